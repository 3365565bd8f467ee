// The stored form of a binary comparison inside saved comparisons. Saved comparisons are files users
// exchange: loading reads everything into locals, checks that it fits together (formats, states against
// the data, records tiling the files, counters against the records) and only then replaces the engine.
#include "engine/SavedResults.h"
#include "engine/binary/BinaryEngine.h"

#include "foundation/ByteStream.h"
#include "foundation/MessageFormatter.h"
#include "foundation/StringIds.h"

#include <algorithm>
#include <utility>

namespace ondrix::konfa::engine {

namespace {

// Version, position, and a bookmark without comment (version, type, comment flag).
constexpr uint64_t kStoredBookmarkEntryBytes = 8 + 8 + 8 + 1;
// The size of one stored anchor for ReadCount: a version and two 64-bit offsets, 24 bytes. It has
// to follow what SerializeAnchors writes per entry.
constexpr uint64_t kStoredAnchorBytes = 8 + 2 * 8;

// These two overloads let SerializeByteVector fill either container through one name, since
// BinaryData gives out writable bytes only through MutableData here.
uint8_t* WritableBytes(StateVector& vector) {
    return vector.data();
}
uint8_t* WritableBytes(BinaryData& bytes) {
    return bytes.MutableData();
}

// Stored as a version, a 64-bit count and the raw bytes. Loading fills a local and moves it over
// the target last, so a read that throws leaves the target as it was.
template <class Vector> void SerializeByteVector(base::ByteStream& archive, Vector& bytes) {
    archive.SerializeVersion(1);
    if (archive.IsStoring()) {
        archive.WriteInt64(bytes.size());
        archive.Write(bytes.data(), bytes.size());
        return;
    }
    uint64_t count = 0;
    archive.ReadCount(count, 1);
    Vector loaded;
    // For a StateVector the allocator's construct leaves the new elements unwritten, so resize
    // costs no extra pass before Read overwrites them.
    loaded.resize(static_cast<size_t>(count));
    archive.Read(WritableBytes(loaded), loaded.size());
    bytes = std::move(loaded);
}

// The map hands out its entries by ascending position, so equal sets are stored in the same order.
void SerializeBookmarkSet(base::ByteStream& archive, BinaryBookmarkSet& set) {
    archive.SerializeVersion(1);
    if (archive.IsStoring()) {
        archive.WriteInt64(set.size());
        for (auto& [position, bookmark] : set) {
            archive.WriteInt64(position);
            bookmark.Serialize(archive);
        }
        return;
    }
    uint64_t count = 0;
    archive.ReadCount(count, kStoredBookmarkEntryBytes);
    BinaryBookmarkSet loaded;
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t position = 0;
        archive.ReadInt64(position);
        Bookmark bookmark;
        bookmark.Serialize(archive);
        // A position that occurs twice in the record keeps its later bookmark, which holds the set
        // to one entry per position.
        loaded.insert_or_assign(position, std::move(bookmark));
    }
    set = std::move(loaded);
}

void SerializeAnchors(base::ByteStream& archive, BinaryOptions::AnchorList& anchors) {
    archive.SerializeVersion(1);
    if (archive.IsStoring()) {
        archive.WriteInt64(anchors.size());
        for (auto& [first, second] : anchors) {
            // Each anchor carries a version of its own besides the list's, so loading must read
            // one per entry to stay in step.
            archive.SerializeVersion(1);
            archive.WriteInt64(first).WriteInt64(second);
        }
        return;
    }
    uint64_t count = 0;
    archive.ReadCount(count, kStoredAnchorBytes);
    BinaryOptions::AnchorList loaded;
    loaded.reserve(static_cast<size_t>(count));
    for (uint64_t i = 0; i < count; ++i) {
        archive.SerializeVersion(1);
        // The names refer to the pair inside the list, so the reads below fill the new element in
        // place.
        auto& [first, second] = loaded.emplace_back();
        archive.ReadInt64(first).ReadInt64(second);
    }
    anchors = std::move(loaded);
}

// The records of a pair must tile both files in order, each shaped as its state says.
void CheckRecordsTile(const base::ByteStream& archive, const ChangeList& records, uint64_t firstCount,
                      uint64_t secondCount, int pair) {
    // The first element of each file that no record has covered yet. It never passes the file's
    // count, which keeps the subtractions in the loop from wrapping. For files of 5 and 8
    // elements, an unchanged record of 5 and 5 followed by an inserted one of 0 and 3 moves it
    // from {0, 0} to {5, 5} to {5, 8}, and the pair fits.
    uint64_t next[2] = {0, 0};
    bool fits = true;
    for (const ChangeRecord& r : records) {
        const uint64_t start0 = r.start[0];
        const uint64_t start1 = r.start[1];
        const uint64_t count0 = r.count[0];
        const uint64_t count1 = r.count[1];
        const LineState state = r.GetBlockState();
        // The last branch takes every state other than the three named before it. Whatever the
        // state, a record that passes covers at least one element.
        const bool shaped = state == DiffConstants::Unchanged  ? count0 == count1 && count0 != 0
                            : state == DiffConstants::Changed  ? count0 != 0 && count1 != 0
                            : state == DiffConstants::Inserted ? count0 == 0 && count1 != 0
                                                               : count1 == 0 && count0 != 0;
        // The counts are compared with what is left instead of being added first, because a huge
        // stored count could wrap the sum. With 5 of 8 elements covered, a count of 2^64 - 1 would
        // add up to 4, but it is plainly more than the 3 left.
        if (!shaped || start0 != next[0] || start1 != next[1] || count0 > firstCount - next[0] ||
            count1 > secondCount - next[1]) {
            fits = false;
            break;
        }
        next[0] += count0;
        next[1] += count1;
    }
    // Records that stop short of either file's end are refused too; an empty list passes only when
    // both files are empty. The message numbers files from 1, so pair 1 is reported as files 2 and
    // 3.
    if (!fits || next[0] != firstCount || next[1] != secondCount) {
        ThrowDamagedResult(archive, base::MessageFormatter(stringid::kSavedRecordsNotTiling)
                                        .Arg(static_cast<int32_t>(pair + 1))
                                        .Arg(static_cast<int32_t>(pair + 2))
                                        .Str());
    }
}

} // namespace

void BinaryOptions::Serialize(base::ByteStream& archive) {
    archive.SerializeVersion(1);
    if (archive.IsStoring()) {
        archive.Serialize(columns).Serialize(elementFormat).Serialize(diagLimit);
        archive.Serialize(extraValue).Serialize(extraFlag);
        SerializeAnchors(archive, anchors[0]);
        SerializeAnchors(archive, anchors[1]);
        return;
    }
    // The options are read into a local, so a bad format or a failed read leaves the current ones
    // unchanged.
    BinaryOptions loaded;
    archive.Serialize(loaded.columns).Serialize(loaded.elementFormat).Serialize(loaded.diagLimit);
    archive.Serialize(loaded.extraValue).Serialize(loaded.extraFlag);
    // No search exists for another format, and readers size elements by it.
    if (loaded.elementFormat < Byte || loaded.elementFormat > Double) {
        ThrowDamagedResult(
            archive, base::MessageFormatter(stringid::kSavedValueInvalid).Arg(loaded.elementFormat).Str());
    }
    SerializeAnchors(archive, loaded.anchors[0]);
    SerializeAnchors(archive, loaded.anchors[1]);
    columns = loaded.columns;
    elementFormat = loaded.elementFormat;
    diagLimit = loaded.diagLimit;
    extraValue = loaded.extraValue;
    extraFlag = loaded.extraFlag;
    anchors = std::move(loaded.anchors);
}

void BinaryEngine::Serialize(base::ByteStream& archive) {
    if (archive.IsStoring()) {
        archive.SerializeVersion(2);
        DiffEngineBase::Serialize(archive);
        options.Serialize(archive);
        for (BinaryData& bytes : data) {
            SerializeByteVector(archive, bytes);
        }
        for (StateVector& vector : states) {
            SerializeByteVector(archive, vector);
        }
        archive.WriteInt64(changedBlocks[0]).WriteInt64(changedBlocks[1]);
        archive.Serialize(reservedA).Serialize(reservedB);
        // Storing dereferences all three sets, so none of the pointers may be null.
        for (auto& set : bookmarks) {
            SerializeBookmarkSet(archive, *set);
        }
        return;
    }

    const int version = archive.SerializeVersion(2);
    DiffEngineBase base;
    // A version 1 record holds two base records in a row. Both are read into the same object, the
    // second replacing the first, so that the stream stands at the options next.
    if (version == 1) {
        base.Serialize(archive); // superseded by the record that follows
    }
    base.Serialize(archive);
    BinaryOptions loadedOptions;
    loadedOptions.Serialize(archive);
    std::array<BinaryData, 3> loadedData;
    for (BinaryData& bytes : loadedData) {
        SerializeByteVector(archive, bytes);
    }
    std::array<StateVector, 4> loadedStates;
    for (StateVector& vector : loadedStates) {
        SerializeByteVector(archive, vector);
    }
    uint64_t counters[2] = {0, 0};
    int32_t loadedA = 0;
    int32_t loadedB = 0;
    archive.ReadInt64(counters[0]).ReadInt64(counters[1]);
    archive.Serialize(loadedA).Serialize(loadedB);
    std::array<std::shared_ptr<BinaryBookmarkSet>, 3> loadedBookmarks;
    for (auto& set : loadedBookmarks) {
        set = std::make_shared<BinaryBookmarkSet>();
        SerializeBookmarkSet(archive, *set);
    }

    // Everything read: does it fit together?
    const size_t size = GetBinaryElementSize(loadedOptions.elementFormat);
    // Pair p compares files p and p + 1, so the middle file is measured in both rounds. The counts
    // round up: 10 bytes in elements of 4 give (10 + 3) / 4 = 3. The division relies on the format
    // having been checked while the options were read.
    for (int p = 0; p < 2; ++p) {
        // A short last element counts as one.
        const uint64_t counts[2] = {(loadedData[static_cast<size_t>(p)].size() + size - 1) / size,
                                    (loadedData[static_cast<size_t>(p) + 1].size() + size - 1) / size};
        for (int side = 0; side < 2; ++side) {
            // Pair 1, side 0 is vector 2 and belongs to the second file, which the message below
            // names as p + side + 1 = 2.
            const StateVector& vector = loadedStates[static_cast<size_t>(2 * p + side)];
            const bool valid = vector.size() == counts[side] &&
                               std::all_of(vector.begin(), vector.end(),
                                           [](uint8_t s) { return s <= DiffConstants::Removed; });
            if (!valid) {
                ThrowDamagedResult(archive, base::MessageFormatter(stringid::kSavedBinaryStatesInvalid)
                                                .Arg(static_cast<int32_t>(p + side + 1))
                                                .Str());
            }
        }
        const ChangeList& records = base.changes[static_cast<size_t>(p)];
        CheckRecordsTile(archive, records, counts[0], counts[1], p);
        const auto changed =
            static_cast<uint64_t>(std::count_if(records.begin(), records.end(), [](const ChangeRecord& r) {
                return r.GetBlockState() != Unchanged;
            }));
        // The counter must equal the number of records that are not Unchanged: unchanged, changed,
        // unchanged, inserted makes 2.
        if (counters[p] != changed) {
            ThrowDamagedResult(archive,
                               base::MessageFormatter(stringid::kSavedValueInvalid).Arg(counters[p]).Str());
        }
    }

    // The advisor belongs to this engine and not to the saved comparison, so it is put back after
    // the base assignment, whatever the loaded base holds.
    AbandonedAdvisor* const keptAdvisor = advisor;
    DiffEngineBase::operator=(base);
    advisor = keptAdvisor;
    // The progress callback, readLimit and mapFrom are not part of the record and keep their
    // present values.
    options = std::move(loadedOptions);
    data = std::move(loadedData);
    states = std::move(loadedStates);
    changedBlocks[0] = counters[0];
    changedBlocks[1] = counters[1];
    reservedA = loadedA;
    reservedB = loadedB;
    bookmarks = std::move(loadedBookmarks);
}

} // namespace ondrix::konfa::engine
