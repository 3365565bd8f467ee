// The binary comparison.
#include "engine/binary/BinaryEngine.h"

#include "engine/SequentialStreamOnMemory.h"
#include "engine/binary/ByteScans.h"
#include "engine/binary/ElementSearch.h"
#include "engine/text/TextEngineSettings.h"
#include "foundation/BufferedFileReader.h"
#include "foundation/EncodingLists.h"
#include "foundation/Exceptions.h"
#include "foundation/MessageFormatter.h"
#include "foundation/StreamBuffer.h"
#include "foundation/StringIds.h"
#include "foundation/StringTable.h"
#include "foundation/VirtualFileSystem.h"
#include "platform/FileSnapshot.h"

#include <tbb/parallel_for.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>

#include <sys/stat.h>

namespace ondrix::konfa::engine {

using platform::ComPtr;

namespace {

constexpr HRESULT kFileNotFound = static_cast<HRESULT>(0x80070002u);
constexpr HRESULT kFileTooLarge = static_cast<HRESULT>(0x800700DFu); // ERROR_FILE_TOO_LARGE
// Plain file attributes, for a path whose item could not be looked up.
constexpr int32_t kPlainFileAttributes = 128;
// Reads ask for this much at a time.
constexpr uint64_t kReadBlock = uint64_t{8} << 20;

// The size a stream says it has, as a first guess of how much to read; 0 when it says nothing.
uint64_t SizeHint(ISequentialStream* stream) {
    void* raw = nullptr;
    if (FAILED(stream->QueryInterface(IID_IStream, &raw))) {
        return 0;
    }
    ComPtr<IStream> full;
    full.Attach(static_cast<IStream*>(raw));
    STATSTG stat;
    return SUCCEEDED(full->Stat(&stat, STATFLAG_NONAME)) ? stat.cbSize : 0;
}

// Makes fresh room resident before a stream is read into it, several parts at once: the page faults
// of a large file then happen side by side instead of one by one inside the copying of each read.
void MakeResident(uint8_t* room, size_t size) {
    constexpr size_t kPage = 4096;
    constexpr size_t kSlice = size_t{8} << 20;
    if (size < 4 * kSlice || !GetEngineParallelTasks()) {
        return;
    }
    tbb::parallel_for(size_t{0}, (size + kSlice - 1) / kSlice, [room, size](size_t slice) {
        const size_t end = std::min(size, (slice + 1) * kSlice);
        for (size_t at = slice * kSlice; at < end; at += kPage) {
            room[at] = 0;
        }
    });
}

// Sets n states to the value, leaving alone the pages that already hold it: a block that covers a whole
// file against an empty one is already in that state, and writing it again would copy every shared page
// of its stretch (engine/binary/StateRoom.h).
void SetDifferingStates(uint8_t* states, uint64_t n, uint8_t value) {
    constexpr uint64_t kPiece = 4096;
    for (uint64_t at = 0; at < n; at += kPiece) {
        uint8_t* const piece = states + at;
        const uint64_t length = std::min(kPiece, n - at);
        if (std::any_of(piece, piece + length, [value](uint8_t state) { return state != value; })) {
            std::fill(piece, piece + length, value);
        }
    }
}

} // namespace

size_t GetBinaryElementSize(int32_t elementFormat) {
    switch (elementFormat) {
    case Word:
        return 2;
    case DoubleWord:
    case Float:
        return 4;
    case QuadWord:
    case Double:
        return 8;
    default:
        return 1;
    }
}

BinaryEngine::BinaryEngine() {
    for (auto& set : bookmarks) {
        set = std::make_shared<BinaryBookmarkSet>();
    }
}

BinaryEngine::BinaryEngine(const BinaryEngine& other)
    : DiffEngineBase(other), changedBlocks{other.changedBlocks[0], other.changedBlocks[1]},
      reservedA(other.reservedA), reservedB(other.reservedB), data(other.data), states(other.states),
      options(other.options), readLimit(other.readLimit), mapFrom(other.mapFrom) {
    for (size_t f = 0; f < 3; ++f) {
        bookmarks[f] = std::make_shared<BinaryBookmarkSet>(other.bookmarks[f] ? *other.bookmarks[f]
                                                                              : BinaryBookmarkSet());
    }
}

uint64_t BinaryEngine::GetElementCount(int file) const {
    const uint64_t size = GetElementSize();
    return (data[static_cast<size_t>(file)].size() + size - 1) / size;
}

uint64_t BinaryEngine::GetWholeElementCount(int file) const {
    return data[static_cast<size_t>(file)].size() / GetElementSize();
}

void BinaryEngine::CompareTrailingElements(int pair, WrittenBlocks& firstWritten,
                                           WrittenBlocks& secondWritten) {
    // The bytes after the last whole element of a side are one short element, compared byte by byte
    // against the other side's: files that differ only there must not look identical.
    const uint64_t size = GetElementSize();
    const BinaryData& first = data[static_cast<size_t>(pair)];
    const BinaryData& second = data[static_cast<size_t>(pair) + 1];
    const uint64_t firstTail = first.size() % size;
    const uint64_t secondTail = second.size() % size;
    if (firstTail == 0 && secondTail == 0) {
        return;
    }
    const uint64_t firstIndex = first.size() / size;
    const uint64_t secondIndex = second.size() / size;
    uint8_t* firstStates = states[static_cast<size_t>(2 * pair)].data();
    uint8_t* secondStates = states[static_cast<size_t>(2 * pair + 1)].data();
    if (firstTail != 0 && secondTail != 0) {
        const bool same = firstTail == secondTail &&
                          std::equal(first.data() + firstIndex * size, first.data() + first.size(),
                                     second.data() + secondIndex * size);
        if (!same) {
            firstStates[firstIndex] = Changed;
            secondStates[secondIndex] = Changed;
            firstWritten.Mark(firstIndex);
            secondWritten.Mark(secondIndex);
        }
    } else if (firstTail != 0) {
        firstStates[firstIndex] = Removed;
        firstWritten.Mark(firstIndex);
    } else {
        secondStates[secondIndex] = Inserted;
        secondWritten.Mark(secondIndex);
    }
}

// --- loading ------------------------------------------------------------------------------------------

void BinaryEngine::CompareFiles(const std::u16string& path0, const std::u16string& path1,
                                const std::u16string& path2, const BinaryOptions& newOptions) {
    const std::u16string* paths[3] = {&path0, &path1, &path2};
    std::array<base::FileSystemItemInfo, 3> items;
    for (size_t f = 0; f < 3; ++f) {
        if (paths[f]->empty()) {
            continue; // no file: the open fails and the file is compared as empty
        }
        try {
            base::RequireVirtualFileSystemRegistry()->GetFileInfo(*paths[f], false, items[f]);
        } catch (const base::FileException&) {
            items[f] = base::FileSystemItemInfo();
            items[f].SetFullPath(*paths[f]);
            items[f].attributes = kPlainFileAttributes;
        }
    }
    CompareItems(items[0], items[1], items[2], newOptions);
}

void BinaryEngine::CompareItems(const base::FileSystemItemInfo& item0, const base::FileSystemItemInfo& item1,
                                const base::FileSystemItemInfo& item2, const BinaryOptions& newOptions) {
    options = newOptions;
    LoadItems({&item0, &item1, &item2}, true);
}

void BinaryEngine::LoadFiles(const base::FileSystemItemInfo* item0, const base::FileSystemItemInfo* item1,
                             const base::FileSystemItemInfo* item2, const BinaryOptions& newOptions) {
    options = newOptions;
    LoadItems({item0, item1, item2}, false);
}

void BinaryEngine::Open(int, const base::FileSystemItemInfo& item, ComPtr<ISequentialStream>& stream,
                        HRESULT& result, std::u16string& text) const {
    if (item.GetFullPath().empty() && !item.Exists()) {
        result = kFileNotFound;
        return;
    }
    ComPtr<IStream> opened;
    result = item.OpenStream(&opened, text);
    if (SUCCEEDED(result)) {
        stream = SequentialFace(opened.Get());
        if (!stream) {
            result = kFileNotFound;
            text = u"No stream for file.";
        }
    }
}

void BinaryEngine::LoadItems(const std::array<const base::FileSystemItemInfo*, 3>& items, bool all) {
    std::array<ComPtr<ISequentialStream>, 3> streams;
    std::array<HRESULT, 3> results{};
    std::array<std::u16string, 3> texts;
    for (int f = 0; f < 3; ++f) {
        if (!items[f]) {
            continue;
        }
        if (!all) {
            ClearErrors(f);
        }
        encodings[f] = GetDefaultEncoding();
        urls[f] = *items[f];
        Open(f, *items[f], streams[f], results[f], texts[f]);
    }
    if (all && std::all_of(results.begin(), results.end(), [](HRESULT hr) { return FAILED(hr); })) {
        for (int f = 0; f < 3; ++f) {
            AddError(texts[f], results[f], f);
        }
        return;
    }
    bool any = false;
    for (int f = 0; f < 3; ++f) {
        if (!items[f]) {
            continue;
        }
        any = true;
        if (FAILED(results[f])) {
            // A file that cannot be opened is compared as empty.
            streams[f] = EmptySequentialStream();
            AddError(texts[f], results[f], f);
        }
    }
    if (!any) {
        return;
    }
    ReadSides(streams);
    RunComparison();
}

void BinaryEngine::ReadSides(const std::array<ComPtr<ISequentialStream>, 3>& streams) {
    // The files are read side by side; each keeps its previous content when its reading fails.
    std::array<BinaryData, 3> read;
    std::array<bool, 3> done{};
    std::array<std::exception_ptr, 3> raised;
    // Engines made while parallel tasks are off (the in-process library, ThreadSanitizer runs) read one
    // file after another on the calling thread.
    const bool parallel = GetEngineParallelTasks();
    tbb::task_group tasks;
    for (int f = 0; f < 3; ++f) {
        if (!streams[f]) {
            continue;
        }
        auto readOne = [&, f] {
            try {
                PollAbandoned();
                ReadSide(f, streams[f].Get(), read[f]);
                done[f] = true;
            } catch (const ExAbandoned&) {
                raised[f] = std::current_exception();
            } catch (const base::OutOfMemoryException&) {
                raised[f] = std::current_exception();
            } catch (const std::bad_alloc&) {
                raised[f] = std::make_exception_ptr(base::OutOfMemoryException());
            } catch (const base::Win32Exception& e) {
                AddError(e.GetShortMessage(stringid::kErrorShortNotice),
                         static_cast<HRESULT>(e.GetErrorCode()), f);
            }
        };
        if (parallel) {
            tasks.run(readOne);
        } else {
            readOne();
        }
    }
    tasks.wait();
    for (const std::exception_ptr& exception : raised) {
        if (exception) {
            std::rethrow_exception(exception);
        }
    }
    for (size_t f = 0; f < 3; ++f) {
        if (done[f]) {
            data[f] = std::move(read[f]);
        }
    }
}

void BinaryEngine::ReadSide(int file, ISequentialStream* stream, BinaryData& into) const {
    // Large reads straight into the block, sized from what the stream says it holds. A stream may
    // bring fewer bytes than asked before its end (network file systems, pipes): only a read that
    // brings nothing ends the file.
    const std::u16string& name = urls[static_cast<size_t>(file)].GetFullPath();
    // A device or a pipe is read only up to the lower limit of files that may never end.
    const uint64_t streamLimit = GetStreamReadLimit(stream);
    const uint64_t limit = std::min(readLimit, streamLimit);
    const auto ThrowTooLarge = [&] {
        if (streamLimit < readLimit) {
            throw NonRegularFileTooLarge(name, streamLimit);
        }
        throw base::FileException(static_cast<uint32_t>(kFileTooLarge), name,
                                  base::MessageFormatter(stringid::kBinaryFileTooLarge).Arg(readLimit).Str());
    };
    if (MapSide(stream, into, ThrowTooLarge)) {
        return;
    }
    // The block stands at its room, its bytes unwritten; `filled` counts the bytes read into it.
    BinaryData bytes;
    uint64_t hint = SizeHint(stream);
    if (hint == 0) {
        hint = urls[static_cast<size_t>(file)].size;
    }
    bytes.ResizeForWriting(static_cast<size_t>(std::min(hint, limit)));
    MakeResident(bytes.MutableData(), bytes.size());
    size_t filled = 0;
    const auto read = [&](uint8_t* into, size_t asked) {
        uint32_t came = 0;
        const HRESULT hr = stream->Read(into, static_cast<uint32_t>(asked), &came);
        if (FAILED(hr)) {
            base::ThrowFileExceptionFromErrorInfo(
                hr, name, base::LoadResourceString(stringid::kFileReadError), stream, IID_ISequentialStream);
        }
        return std::min<size_t>(came, asked);
    };
    for (;;) {
        PollAbandoned();
        if (filled == bytes.size()) {
            // Full as announced: see whether anything follows before growing.
            uint8_t probe[4096];
            const size_t came = read(probe, sizeof probe);
            if (came == 0) {
                break;
            }
            if (filled + came > limit) {
                ThrowTooLarge();
            }
            const uint64_t grown = std::min<uint64_t>(limit, std::max<uint64_t>(2 * filled, 1 << 16));
            bytes.ResizeForWriting(static_cast<size_t>(std::max<uint64_t>(grown, filled + came)));
            std::memcpy(bytes.MutableData() + filled, probe, came);
            filled += came;
            continue;
        }
        const size_t came =
            read(bytes.MutableData() + filled, std::min<size_t>(bytes.size() - filled, kReadBlock));
        if (came == 0) {
            break;
        }
        filled += came;
    }
    bytes.ResizeForWriting(filled);
    bytes.shrink_to_fit();
    into = std::move(bytes);
}

bool BinaryEngine::MapSide(ISequentialStream* stream, BinaryData& into,
                           const std::function<void()>& throwTooLarge) const {
    // A local file read from its start is mapped, not copied, when it is large enough to gain from it
    // and the system lets this process hold it unchanged; otherwise it is read.
    void* raw = nullptr;
    if (FAILED(stream->QueryInterface(IID_ILocalFileStream, &raw)) || !raw) {
        return false;
    }
    ComPtr<ILocalFileStream> local;
    local.Attach(static_cast<ILocalFileStream*>(raw));
    const int descriptor = local->GetReadDescriptor();
    struct stat status {};
    if (descriptor < 0 || ::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<uint64_t>(status.st_size) < std::max<uint64_t>(mapFrom, 1)) {
        return false;
    }
    if (static_cast<uint64_t>(status.st_size) > readLimit) {
        throwTooLarge();
    }
    std::unique_ptr<platform::FileSnapshot> snapshot = platform::FileSnapshot::Map(descriptor, readLimit);
    if (!snapshot) {
        return false;
    }
    // Its pages are mapped in now, so the search takes no page faults: slices of 4 MiB, several at once
    // when engine tasks are on, with a poll after every 256 MiB.
    constexpr uint64_t kSlice = uint64_t{4} << 20;
    constexpr uint64_t kSlicesPerPoll = 64;
    const uint64_t size = snapshot->Size();
    const uint64_t slices = (size + kSlice - 1) / kSlice;
    const platform::FileSnapshot& mapped = *snapshot;
    const auto populate = [&mapped, size](uint64_t slice) {
        mapped.Populate(slice * kSlice, std::min(size, (slice + 1) * kSlice));
    };
    for (uint64_t first = 0; first < slices; first += kSlicesPerPoll) {
        PollAbandoned();
        const uint64_t last = std::min(slices, first + kSlicesPerPoll);
        if (GetEngineParallelTasks()) {
            tbb::parallel_for(first, last, populate);
        } else {
            for (uint64_t slice = first; slice < last; ++slice) {
                populate(slice);
            }
        }
    }
    into = BinaryData(std::move(snapshot));
    return true;
}

// --- comparing ----------------------------------------------------------------------------------------

void BinaryEngine::RemoveCrossingAnchors(BinaryOptions::AnchorList& anchors) {
    // The list is sorted by the first component. A pair crosses another exactly when a pair with a
    // smaller first component has a larger second one, or a pair with a larger first component a
    // smaller second one: one pass from each end finds them all (a saved comparison may hold many).
    const size_t n = anchors.size();
    std::vector<bool> crossing(n, false);
    bool seen = false;
    uint64_t largestBefore = 0;
    for (size_t i = 0; i < n;) {
        size_t j = i;
        while (j < n && anchors[j].first == anchors[i].first) {
            ++j;
        }
        for (size_t k = i; k < j; ++k) {
            crossing[k] = crossing[k] || (seen && largestBefore > anchors[k].second);
        }
        for (size_t k = i; k < j; ++k) {
            largestBefore = std::max(largestBefore, anchors[k].second);
        }
        seen = true;
        i = j;
    }
    seen = false;
    uint64_t smallestAfter = 0;
    for (size_t i = n; i > 0;) {
        size_t j = i;
        while (j > 0 && anchors[j - 1].first == anchors[i - 1].first) {
            --j;
        }
        for (size_t k = j; k < i; ++k) {
            crossing[k] = crossing[k] || (seen && smallestAfter < anchors[k].second);
        }
        for (size_t k = j; k < i; ++k) {
            smallestAfter = seen ? std::min(smallestAfter, anchors[k].second) : anchors[k].second;
            seen = true;
        }
        i = j;
    }
    size_t kept = 0;
    for (size_t i = 0; i < n; ++i) {
        if (!crossing[i]) {
            anchors[kept++] = anchors[i];
        }
    }
    anchors.resize(kept);
}

void BinaryEngine::PrepareAnchors(BinaryOptions::AnchorList& anchors) {
    std::stable_sort(anchors.begin(), anchors.end());
    RemoveCrossingAnchors(anchors);
}

void BinaryEngine::CompareRange(uint64_t xStart, uint64_t xEnd, uint64_t yStart, uint64_t yEnd) {
    switch (options.elementFormat) {
    case Word:
        return CompareElementRange<uint16_t>(*m_search, xStart, xEnd, yStart, yEnd);
    case DoubleWord:
        return CompareElementRange<uint32_t>(*m_search, xStart, xEnd, yStart, yEnd);
    case QuadWord:
        return CompareElementRange<uint64_t>(*m_search, xStart, xEnd, yStart, yEnd);
    case Float:
        return CompareElementRange<float>(*m_search, xStart, xEnd, yStart, yEnd);
    case Double:
        return CompareElementRange<double>(*m_search, xStart, xEnd, yStart, yEnd);
    default:
        // Bytes, also for a value that is no format: the element size is then 1 as well.
        return CompareElementRange<uint8_t>(*m_search, xStart, xEnd, yStart, yEnd);
    }
}

void BinaryEngine::RunComparison() {
    PollAbandoned();
    const uint64_t size = GetElementSize();
    std::array<BinaryOptions::AnchorList, 2> anchors = options.anchors;
    std::array<ChangeList, 2> lists;
    // Per state vector, its blocks that may hold a state other than 0.
    std::array<WrittenBlocks, 4> written;
    const bool parallel = GetEngineParallelTasks();
    // Against a missing or empty third file, pair 1 fills file 1's states with one state from end to end:
    // the shared pages of that state are made on another thread while pair 0 is searched.
    tbb::task_group preparing;
    struct AwaitPreparing {
        tbb::task_group& group;
        ~AwaitPreparing() {
            try {
                group.wait();
            } catch (...) {
            }
        }
    } awaitPreparing{preparing};
    if (parallel && GetElementCount(2) == 0 && GetElementCount(1) >= kStateRoomViewsFrom) {
        preparing.run([] {
            try {
                PrepareStateRoomFill(engine::SwapSides(static_cast<uint8_t>(DiffConstants::Inserted)));
            } catch (...) {
                // The fill makes them itself then.
            }
        });
    }
    for (int p = 0; p < 2; ++p) {
        PrepareAnchors(anchors[p]);
        // The search runs over whole elements; a short last element is compared on its own after it.
        const uint64_t nf = GetWholeElementCount(p);
        const uint64_t ng = GetWholeElementCount(p + 1);
        StateVector& firstStates = states[2 * p];
        StateVector& secondStates = states[2 * p + 1];
        // Made at their size, so they come zeroed without being written.
        firstStates = StateVector(static_cast<size_t>(GetElementCount(p)));
        secondStates = StateVector(static_cast<size_t>(GetElementCount(p + 1)));
        written[2 * p] = WrittenBlocks(GetElementCount(p));
        written[2 * p + 1] = WrittenBlocks(GetElementCount(p + 1));
        for (auto& [a, b] : anchors[p]) {
            a = std::min(a / size, nf);
            b = std::min(b / size, ng);
        }
        RemoveCrossingAnchors(anchors[p]);

        // Pair 1 is searched with file 2 first.
        PairSearch search;
        const bool swapped = p == 1;
        search.first = data[swapped ? 2 : 0].data();
        search.second = data[1].data();
        search.firstStates = swapped ? secondStates.data() : firstStates.data();
        search.secondStates = swapped ? firstStates.data() : secondStates.data();
        search.firstWritten = &written[swapped ? 2 * p + 1 : 2 * p];
        search.secondWritten = &written[swapped ? 2 * p : 2 * p + 1];
        search.firstRoomBytes = swapped ? secondStates.size() : firstStates.size();
        search.secondRoomBytes = swapped ? firstStates.size() : secondStates.size();
        search.parallel = parallel;
        search.swapSides = swapped;
        search.costLimit = static_cast<int64_t>(options.diagLimit) * 10;
        search.total = static_cast<int64_t>(nf + ng);
        search.engine = this;
        search.poll.engine = this;
        m_search = &search;
        struct Reset {
            PairSearch*& search;
            ~Reset() { search = nullptr; }
        } reset{m_search};

        const uint64_t n = swapped ? ng : nf;
        const uint64_t m = swapped ? nf : ng;
        search.firstCount = n;
        search.secondCount = m;
        uint64_t prevA = 0;
        uint64_t prevB = 0;
        for (const auto& anchor : anchors[p]) {
            const uint64_t a = swapped ? anchor.second : anchor.first;
            const uint64_t b = swapped ? anchor.first : anchor.second;
            if (a != prevA || b != prevB) {
                CompareRange(prevA, a, prevB, b);
                prevA = a;
                prevB = b;
            }
        }
        if (prevA != n || prevB != m) {
            CompareRange(prevA, n, prevB, m);
        }
        if (search.spanTooLarge) {
            RecordSpanTooLarge(*this);
        }
        CompareTrailingElements(p, written[2 * p], written[2 * p + 1]);
        // A swapped pair's states were stored in the pair's own order (3 only in file 1, 2 only in file 2).
    }
    PollAbandoned();
    for (int p = 0; p < 2; ++p) {
        const uint8_t* firstStates = states[2 * p].data();
        const uint8_t* secondStates = states[2 * p + 1].data();
        // Against an empty file every element of the other is one-sided (the search filled them all, the
        // short last element included): its records are known without reading its states, which for two
        // files are file 1's against the missing third and nobody else reads.
        const OneSided oneSided = !IsSharedStatePagesEnabled()  ? OneSided::Neither
                                  : GetElementCount(p + 1) == 0 ? OneSided::First
                                  : GetElementCount(p) == 0     ? OneSided::Second
                                                                : OneSided::Neither;
        uint64_t prevA = 0;
        uint64_t prevB = 0;
        for (const auto& [a, b] : anchors[p]) {
            if (a != prevA || b != prevB) {
                BuildChangeRecords(prevA, a, prevB, b, firstStates, secondStates, written[2 * p],
                                   written[2 * p + 1], oneSided, lists[p]);
                prevA = a;
                prevB = b;
            }
        }
        BuildChangeRecords(prevA, GetElementCount(p), prevB, GetElementCount(p + 1), firstStates,
                           secondStates, written[2 * p], written[2 * p + 1], oneSided, lists[p]);
    }
    for (int p = 0; p < 2; ++p) {
        // A short last element joins the block of changes that ends its side: every element of that
        // block, on both sides, takes the block's state.
        for (int side = 0; side < 2; ++side) {
            if (data[static_cast<size_t>(p + side)].size() % size == 0) {
                continue;
            }
            for (auto it = lists[p].rbegin(); it != lists[p].rend(); ++it) {
                if (it->count[side] == 0) {
                    continue;
                }
                if (it->GetBlockState() != Unchanged) {
                    for (int s = 0; s < 2; ++s) {
                        uint8_t* vector = states[static_cast<size_t>(2 * p + s)].data();
                        SetDifferingStates(vector + it->start[s], it->count[s],
                                           static_cast<uint8_t>(it->GetBlockState()));
                    }
                }
                break;
            }
        }
    }
    for (int p = 0; p < 2; ++p) {
        changes[p] = std::move(lists[p]);
        changedBlocks[p] = static_cast<uint64_t>(
            std::count_if(changes[p].begin(), changes[p].end(),
                          [](const ChangeRecord& r) { return r.GetBlockState() != Unchanged; }));
    }
    PollAbandoned();
}

void BinaryEngine::BuildChangeRecords(uint64_t a, uint64_t aEnd, uint64_t b, uint64_t bEnd,
                                      const uint8_t* firstStates, const uint8_t* secondStates,
                                      WrittenBlocks& firstWritten, WrittenBlocks& secondWritten,
                                      OneSided oneSided, ChangeList& records) const {
    if (oneSided == OneSided::First) {
        if (a < aEnd) {
            records.emplace_back(a, b, aEnd - a, 0, Removed);
        }
        return;
    }
    if (oneSided == OneSided::Second) {
        if (b < bEnd) {
            records.emplace_back(a, b, 0, bEnd - b, Inserted);
        }
        return;
    }
    const auto changedRun = [](const uint8_t* s, const WrittenBlocks& written, uint64_t i, uint64_t end) {
        return i < end && written.IsWritten(i) ? i + NonZeroPrefixBytes(s + i, end - i) : i;
    };
    ElementStates first{const_cast<uint8_t*>(firstStates), &firstWritten};
    ElementStates second{const_cast<uint8_t*>(secondStates), &secondWritten};
    while (a < aEnd || b < bEnd) {
        if ((a < aEnd && first.IsChanged(a)) || (b < bEnd && second.IsChanged(b))) {
            const uint64_t a2 = changedRun(firstStates, firstWritten, a, aEnd);
            const uint64_t b2 = changedRun(secondStates, secondWritten, b, bEnd);
            const LineState state = a2 > a && b2 > b ? Changed : a2 > a ? Removed : Inserted;
            records.emplace_back(a, b, a2 - a, b2 - b, state);
            a = a2;
            b = b2;
        } else {
            const uint64_t k = refinement::CommonUnchanged(first, a, aEnd, second, b, bEnd);
            if (k == 0) {
                // Matched elements left over on one side only: the search never leaves them; kept
                // one-sided so that the records still cover both files.
                const bool firstLeft = a < aEnd;
                const uint64_t end = firstLeft ? aEnd : bEnd;
                const uint64_t from = firstLeft ? a : b;
                if (firstLeft) {
                    records.emplace_back(a, b, end - from, 0, Removed);
                    a = aEnd;
                } else {
                    records.emplace_back(a, b, 0, end - from, Inserted);
                    b = bEnd;
                }
                continue;
            }
            records.emplace_back(a, b, k, k, Unchanged);
            a += k;
            b += k;
        }
    }
}

// --- bookmarks ----------------------------------------------------------------------------------------

std::shared_ptr<BinaryBookmarkSet> BinaryEngine::GetBookmarks(int file, uint64_t from, uint64_t to) const {
    auto found = std::make_shared<BinaryBookmarkSet>();
    const BinaryBookmarkSet& set = *bookmarks.at(static_cast<size_t>(file));
    for (auto it = set.lower_bound(from); it != set.end() && it->first < to; ++it) {
        found->emplace(it->first, it->second);
    }
    return found;
}

void BinaryEngine::SetBookmark(int file, uint64_t position, uint8_t type, uint8_t mask, bool replaceComment,
                               const std::u16string& comment) {
    BinaryBookmarkSet& set = *bookmarks.at(static_cast<size_t>(file));
    auto it = set.find(position);
    if (it == set.end()) {
        Bookmark bookmark;
        bookmark.Set(type, mask, comment);
        set.emplace(position, std::move(bookmark));
        return;
    }
    Bookmark copy = it->second;
    const std::u16string text = replaceComment ? comment : copy.GetComment();
    const uint8_t newType = static_cast<uint8_t>((type & mask) | (copy.GetType() & ~mask));
    if (newType != 0) {
        copy = Bookmark();
        copy.Set(newType, 0xFF, text);
    } else {
        copy = Bookmark();
    }
    set.erase(it);
    set.emplace(position, std::move(copy));
}

void BinaryEngine::RemoveBookmarks(int file, uint64_t from, uint64_t to) {
    BinaryBookmarkSet& set = *bookmarks.at(static_cast<size_t>(file));
    if (from >= to) {
        return;
    }
    set.erase(set.lower_bound(from), set.lower_bound(to));
}

} // namespace ondrix::konfa::engine
