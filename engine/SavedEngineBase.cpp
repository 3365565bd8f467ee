// The stored records of the engine base: change lists, errors, encodings and URLs, and the option
// word, used flag and counters of the text and character engines.
#include "engine/EngineBase.h"
#include "engine/SavedResults.h"

#include "foundation/ByteStream.h"
#include "foundation/CharacterEncoding.h"
#include "foundation/EncodingLists.h"
#include "foundation/Exceptions.h"
#include "foundation/MessageFormatter.h"
#include "foundation/StringIds.h"

#include <array>
#include <utility>

namespace ondrix::konfa::engine {

namespace {

// Stores and loads the engine base's results, with the archive's direction choosing the branch in
// each record's function. DiffEngine::Serialize starts with DiffEngineBase::Serialize, which runs
// two change lists, the errors, then an encoding and a URL for each side. The order of these calls
// is the stored format, so both branches must keep the same sequence. Lists and the base's parts
// are loaded into locals and exchanged with the members at the end, so damaged data throws before
// the old result is touched.
constexpr uint32_t kInvalidData = 0x8007000Du;

} // namespace

void ThrowDamagedResult(const base::ByteStream& archive, const std::u16string& detail) {
    throw base::FileException(kInvalidData, archive.GetName(), detail);
}

LineState CheckedSavedState(const base::ByteStream& archive, uint64_t value) {
    // The test uses all 64 bits before the cast, so a stored 0x100000001 is refused and cannot
    // lose its high half and pass as 1.
    if (value > DiffConstants::Removed) {
        ThrowDamagedResult(archive, base::MessageFormatter(stringid::kSavedStateInvalid).Arg(value).Str());
    }
    return static_cast<LineState>(value);
}

void ChangeRecord::Serialize(base::ByteStream& archive) {
    archive.SerializeVersion(1);
    if (archive.IsStoring()) {
        archive.WriteInt64(start[0]).WriteInt64(count[0]).WriteInt64(start[1]).WriteInt64(count[1]);
        archive.WriteInt64(GetBlockState()).WriteInt64(GetReportState());
        return;
    }
    // Packed fields take no references: read into locals.
    uint64_t values[4] = {};
    uint64_t states[2] = {};
    for (uint64_t& value : values) {
        archive.ReadInt64(value);
    }
    archive.ReadInt64(states[0]).ReadInt64(states[1]);
    // Both states are checked before the first field is assigned, so a record that throws here
    // keeps its previous contents.
    const LineState blockState = CheckedSavedState(archive, states[0]);
    const LineState reportState = CheckedSavedState(archive, states[1]);
    start[0] = values[0];
    count[0] = values[1];
    start[1] = values[2];
    count[1] = values[3];
    SetBlockState(blockState);
    SetReportState(reportState);
}

void SerializeChangeList(base::ByteStream& archive, ChangeList& list) {
    archive.SerializeVersion(1);
    if (archive.IsStoring()) {
        archive.WriteInt64(list.size());
        for (ChangeRecord& record : list) {
            record.Serialize(archive);
        }
        return;
    }
    uint64_t count = 0;
    // The count is held against the data left before memory is reserved for it. A record takes at
    // least 56 bytes, so with 560 bytes left a count of 11 is refused.
    archive.ReadCount(count, kStoredChangeRecordBytes);
    ChangeList loaded;
    loaded.reserve(static_cast<size_t>(count));
    for (uint64_t i = 0; i < count; ++i) {
        loaded.emplace_back().Serialize(archive);
    }
    list = std::move(loaded);
}

void ErrorHolder::SerializeErrors(base::ByteStream& archive) {
    // Held through the whole record in either direction, so the stored count matches the entries
    // that follow it; an exception releases it.
    std::lock_guard lock(mutex);
    archive.SerializeVersion(1);
    if (archive.IsStoring()) {
        archive.WriteInt64(errors.size());
        for (ErrorEntry& entry : errors) {
            archive.Serialize(entry.side).Serialize(entry.code).WriteString(entry.text);
        }
        return;
    }
    uint64_t count = 0;
    archive.ReadCount(count, kStoredErrorBytes);
    ErrorList loaded;
    loaded.reserve(static_cast<size_t>(count));
    for (uint64_t i = 0; i < count; ++i) {
        ErrorEntry& entry = loaded.emplace_back();
        archive.Serialize(entry.side).Serialize(entry.code).ReadString(entry.text);
        // Sides name a file (0-2), the inputs as a group (-1) or the engine (-2); readers index by them.
        if (entry.side < -2 || entry.side > 2) {
            ThrowDamagedResult(archive,
                               base::MessageFormatter(stringid::kSavedValueInvalid).Arg(entry.side).Str());
        }
    }
    errors = std::move(loaded);
}

void DiffEngineBase::Serialize(base::ByteStream& archive) {
    archive.SerializeVersion(1);
    if (archive.IsStoring()) {
        archive.SerializeVersion(1);
        SerializeChangeList(archive, changes[0]);
        SerializeChangeList(archive, changes[1]);
        archive.SerializeVersion(1);
        SerializeErrors(archive);
        for (size_t side = 0; side < 3; ++side) {
            // A file without an encoding stores an empty identifier and loads back without one.
            archive.WriteString(encodings[side] ? encodings[side]->GetId() : std::u16string());
            urls[side].Serialize(archive);
        }
        return;
    }
    archive.SerializeVersion(1);
    std::array<ChangeList, 2> loadedChanges;
    SerializeChangeList(archive, loadedChanges[0]);
    SerializeChangeList(archive, loadedChanges[1]);
    archive.SerializeVersion(1);
    // A separate holder brings its own mutex, so this engine's errors are not locked while the
    // archive is read, only for the swap below.
    ErrorHolder loadedErrors;
    loadedErrors.SerializeErrors(archive);
    std::array<std::shared_ptr<CharacterEncoding>, 3> loadedEncodings;
    std::array<base::FileSystemItemInfo, 3> loadedUrls;
    for (size_t side = 0; side < 3; ++side) {
        std::u16string id;
        archive.ReadString(id);
        if (!id.empty()) {
            loadedEncodings[side] = GetEncodingById(id, false);
        }
        loadedUrls[side].Serialize(archive);
    }
    // Taken out before the first swap because building the list may allocate: a failure here still
    // leaves this engine's result as it was. The swaps then leave the old values in the locals,
    // which release them on return.
    ErrorList loadedList = loadedErrors.GetErrors(-1);
    changes.swap(loadedChanges);
    {
        std::lock_guard lock(mutex);
        errors.swap(loadedList);
    }
    encodings.swap(loadedEncodings);
    urls.swap(loadedUrls);
}

// Unlike the base part, these fields load straight into the members, after the base's lists have
// already been replaced. A caller that needs all or nothing loads into a separate engine first, as
// DiffTextLines::Serialize does.
void DiffEngine::Serialize(base::ByteStream& archive) {
    archive.SerializeVersion(1);
    DiffEngineBase::Serialize(archive);
    archive.Serialize(optionFlags).Serialize(used);
    archive.Serialize(changedBlocks[0]).Serialize(changedBlocks[1]);
}

} // namespace ondrix::konfa::engine
