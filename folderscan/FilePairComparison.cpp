// Whether the files of each pair of a folder-comparison row differ and by how much.
#include "folderscan/FilePairComparison.h"

#include "engine/text/DiffTextLines.h"
#include "engine/text/TextOptionFlags.h"
#include "folderscan/ResultTree.h"
#include "foundation/BufferedFileReader.h"
#include "foundation/CharacterEncoding.h"
#include "foundation/EncodingLists.h"
#include "foundation/Exceptions.h"
#include "foundation/FileType.h"
#include "foundation/MessageFormatter.h"
#include "foundation/StringIds.h"
#include "foundation/VirtualFileSystem.h"
#include "platform/com/Stream.h"
#include "settings/EngineConfiguration.h"
#include "settings/KonfaConfig.h"
#include "vfs/FilterPrograms.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>

namespace ondrix::konfa {

using base::FileSystemItemInfo;
using engine::DiffTextLines;
using engine::LineState;

namespace {

// Decides for each pair of a row's three sides whether the files differ, by how much and with how
// many lines. A pair is judged by size and time first; when the settings ask for content,
// equal-sized files may be settled by a byte check, and what remains goes to the text engine. A
// file without a counterpart is only read for its line count. Failures become error entries in the
// pair's result, which the row stores as joined text. The byte check lends its caller a view into
// a buffer of the calling thread, so that view must be used before the thread's next check.
constexpr HRESULT kOperationAborted = MakeHResult(0x800703E3u);
// Both bits are cleared together when the settings turn the breaking of change blocks off.
constexpr uint32_t kOptionBreakBlocks = 0x10 | 0x20;
constexpr uint32_t kOptionXml = 0x200;
constexpr uint32_t kOptionNumericTolerance = 0x1000;
constexpr uint32_t kOptionRecordPrefix = 0x2000;
// Options under which equal bytes always mean one unchanged block of every line; others (XML
// reformatting, for one) change the lines the engine counts, so those pairs go to the engine.
constexpr uint32_t kFastPathOptions = ~(kOptionXml | kOptionRecordPrefix);

// Keeps the calling thread's filter-program switch for the length of one comparison.
class FilterProgramsSwitch {
public:
    explicit FilterProgramsSwitch(bool suppressed) { SetFilterProgramsSuppressed(suppressed); }
    // The destructor writes false and not a remembered earlier value, so two of these must not be
    // nested on one thread.
    ~FilterProgramsSwitch() { SetFilterProgramsSuppressed(false); }
};

// Used when no content was read: one block on either side of the pair, and no line counts, since
// none are known.
engine::ChangeSummary OneBlock(LineState state) {
    engine::ChangeSummary summary;
    summary.blocks[state][0] = 1;
    summary.blocks[state][1] = 1;
    return summary;
}

int32_t FileTypeKindOf(const FileSystemItemInfo& a, const FileSystemItemInfo& b) {
    // Built at the first call and kept for the life of the process; file types changed later do
    // not reach it.
    static const std::vector<FileType> table = FileTypesInForce();
    std::vector<FileTypeMatchNames> names = {{a.GetComparableFullPath(), a.GetComparableBasename()},
                                             {b.GetComparableFullPath(), b.GetComparableBasename()}};
    return ChooseFileTypeKind(table, names);
}

// One side of the byte check: the file's own descriptor when the registry can open it plainly (a
// regular local file), else the file's stream. Either reads the same bytes; only the stream costs a
// file-system object, a bind and the registry's settings on every open.
class ByteSource {
public:
    ByteSource() = default;
    // The object owns its descriptor and closes it in the destructor; a copy would close the same
    // one twice.
    ByteSource(const ByteSource&) = delete;
    ByteSource& operator=(const ByteSource&) = delete;
    ~ByteSource() {
        if (m_descriptor >= 0) {
            ::close(m_descriptor);
        }
    }

    // False when the file cannot be opened.
    bool Open(base::IVirtualFileSystemRegistry& registry, const FileSystemItemInfo& item) {
        const std::u16string url = item.GetFullPath();
        // A negative descriptor means the file cannot be opened plainly, which is no failure yet:
        // the stream is tried next.
        m_descriptor = registry.OpenPlainLocalFile(url);
        if (m_descriptor >= 0) {
            return true;
        }
        try {
            registry.OpenFileStream(url, 0x80000000u, 3, &m_stream);
        } catch (const base::Win32Exception&) {
            // The reason is dropped here. The caller only learns that the byte check is
            // impossible, and the engine meets the failure again when it opens the file.
            m_stream = nullptr;
        }
        return m_stream != nullptr;
    }

    // Reads up to `size` bytes, fewer only at the end of the file; false on a read failure.
    bool ReadChunk(char* buffer, uint32_t size, uint32_t& got) {
        got = 0;
        // A single read may return less than was asked for before the end of the file. The loop
        // fills the buffer regardless, because SameBytes takes a short chunk as the end of the
        // file and compares chunks by position.
        while (got < size) {
            uint32_t part = 0;
            if (m_descriptor >= 0) {
                const ssize_t n = ::read(m_descriptor, buffer + got, size - got);
                if (n < 0) {
                    // A signal interrupted the read before it moved any bytes, so the same request
                    // is simply repeated.
                    if (errno == EINTR) {
                        continue;
                    }
                    return false;
                }
                part = static_cast<uint32_t>(n);
            } else if (FAILED(m_stream->Read(buffer + got, size - got, &part))) {
                return false;
            }
            // Zero bytes mean the end of the file. What was gathered so far is still a valid,
            // shorter chunk.
            if (part == 0) {
                break;
            }
            got += part;
        }
        return true;
    }

private:
    int m_descriptor = -1;
    platform::ComPtr<IStream> m_stream;
};

// Whether two files of equal size hold equal bytes; nullopt when either cannot be read (the engine then
// records why). `whole` receives the first file's bytes when they fit in one chunk, else nothing.
std::optional<bool> SameBytes(const FileSystemItemInfo& a, const FileSystemItemInfo& b,
                              std::optional<std::string_view>& whole) {
    whole.reset();
    std::shared_ptr<base::IVirtualFileSystemRegistry> registry;
    try {
        registry = base::RequireVirtualFileSystemRegistry();
    } catch (const base::Win32Exception&) {
        return std::nullopt;
    }
    ByteSource first, second;
    if (!first.Open(*registry, a) || !second.Open(*registry, b)) {
        return std::nullopt;
    }
    constexpr uint32_t kChunk = 1 << 16;
    // One pair of buffers per thread, kept between pairs: a folder scan compares many small files.
    thread_local const std::unique_ptr<char[]> buffers(new char[2 * kChunk]);
    // The two files use separate halves of one allocation. A view handed out through `whole`
    // points into the first half and is overwritten by the next call on this thread.
    char* const xData = buffers.get();
    char* const yData = buffers.get() + kChunk;
    uint64_t total = 0;
    uint32_t firstChunk = 0;
    while (true) {
        uint32_t gotX = 0, gotY = 0;
        if (!first.ReadChunk(xData, kChunk, gotX) || !second.ReadChunk(yData, kChunk, gotY)) {
            return std::nullopt;
        }
        // The lengths can differ although the listed sizes were equal, for instance when a file
        // changed after it was listed. Testing them first also keeps memcmp to bytes that both
        // files delivered.
        if (gotX != gotY || std::memcmp(xData, yData, gotX) != 0) {
            return false;
        }
        // Reached by an empty file and by sizes that are a multiple of the chunk. For 65536 bytes
        // the second round reads nothing and total equals firstChunk, so the whole file is handed
        // out; for 131072 bytes the totals differ and nothing is.
        if (gotX == 0) {
            // The buffer still holds the first chunk when there was only one.
            if (total == firstChunk) {
                whole = std::string_view(xData, firstChunk);
            }
            return true;
        }
        // True in the first round only, since a round that reads nothing has already returned.
        if (total == 0) {
            firstChunk = gotX;
        }
        total += gotX;
        // With 70000 bytes the second chunk holds 4464 and the total no longer equals the first
        // chunk of 65536, so `whole` stays empty; a file of 100 bytes ends in the first round and
        // is handed out.
        if (gotX < kChunk) {
            // A short chunk ends where both streams said they had nothing more: no read is left to make.
            if (total == firstChunk) {
                whole = std::string_view(xData, firstChunk);
            }
            return true;
        }
    }
}

// The lines of a file whose pair holds the same bytes, as the engine would count them comparing the
// pair: one side read alone, its encoding detected and its lines cut as the engine does.
uint64_t LinesOfEqualPair(const FileSystemItemInfo& item, std::optional<std::string_view> whole,
                          uint32_t options) {
    DiffTextLines engine(options);
    // An empty file also arrives here as a present view of length zero; only a missing view makes
    // the file be opened again.
    if (whole) {
        return engine.CountLines(reinterpret_cast<const uint8_t*>(whole->data()), whole->size(),
                                 GetDefaultEncoding());
    }
    platform::ComPtr<IStream> stream;
    std::u16string errorText;
    HRESULT hr = item.OpenStream(&stream, errorText);
    if (FAILED(hr) || !stream) {
        // A call that reports success but yields no stream is raised as E_POINTER, so the error
        // never carries a success code.
        throw base::Win32Exception(static_cast<uint32_t>(FAILED(hr) ? hr : E_POINTER));
    }
    CBufferedFileReader reader(stream.Get(), item.GetFullPath());
    return engine.CountLines(reader, GetDefaultEncoding());
}

std::u16string JoinErrors(const engine::ErrorList& errors) {
    std::u16string text;
    for (const engine::ErrorEntry& entry : errors) {
        if (!text.empty()) {
            text += u'\n';
        }
        // An entry without text of its own gets the system's message for its code, so it does not
        // end up as a blank line.
        text +=
            entry.text.empty() ? base::GetSystemErrorMessage(static_cast<uint32_t>(entry.code)) : entry.text;
    }
    return text;
}

uint64_t LinesOfFile(const DiffTextLines& engine, int side) {
    uint64_t lines = 0;
    // The flags are not looked at, so records that hold no change add their lines too.
    for (const engine::ChangeRecord& record : engine.changes[0]) {
        lines += record.count[side];
    }
    return lines;
}

} // namespace

bool IsSpecialFile(const FileSystemItemInfo& item) {
    return item.attributes != -1 && (item.attributes & kAttributeSystem) != 0 &&
           (item.attributes & kAttributeDirectory) == 0;
}

bool SizesOrTimesDiffer(const FileSystemItemInfo& a, const FileSystemItemInfo& b,
                        const FolderScanSettings& settings) {
    return a.size != b.size ||
           !ModificationTimesEqual(a.modificationTime, b.modificationTime, settings.timestampTolerance,
                                   settings.timestampDaylightSavings != 0);
}

PairResult CompareFilePair(const FileSystemItemInfo& a, const FileSystemItemInfo& b,
                           const FolderScanSettings& settings) {
    PairResult result;
    // The verdict by size and time stands when no content is read, and it also decides below
    // whether reading is worthwhile.
    result.differs = SizesOrTimesDiffer(a, b, settings);
    bool readContent =
        settings.thoroughComparison == fctAlwaysThorough ||
        (settings.thoroughComparison == fctThoroughOnlyIfTimestampsAndSizesDifferent && result.differs);
    // A special file on either side is not opened even under the always-thorough setting; the pair
    // then counts as one block, changed or unchanged.
    if (!readContent || IsSpecialFile(a) || IsSpecialFile(b)) {
        result.summary =
            OneBlock(result.differs ? engine::DiffConstants::Changed : engine::DiffConstants::Unchanged);
        result.changeCount = result.differs ? 1 : 0;
        return result;
    }

    uint32_t options = settings.config ? engine::GetTextComparisonFlags(*settings.config) : 0;
    if (settings.breakChangeBlocks == 0) {
        options &= ~kOptionBreakBlocks;
    }
    // Rounds up to whole KiB: 1 and 1024 bytes give 1, 1025 bytes give 2. A limit of 2 is
    // therefore reached by a file of 1025 bytes.
    auto kib = [](uint64_t size) { return static_cast<uint32_t>((size + 1023) / 1024); };
    bool byteMode = settings.bytesOnly;
    if (settings.quickDiffForLargeFiles != 0 &&
        (kib(a.size) >= static_cast<uint32_t>(settings.quickDiffLimit) ||
         kib(b.size) >= static_cast<uint32_t>(settings.quickDiffLimit))) {
        byteMode = true;
    }
    // In byte mode the type table is not consulted, so none of the options that depend on the file
    // type are added.
    int32_t kind = byteMode ? FileTypeBinary : FileTypeKindOf(a, b);
    if (kind == FileTypeBinary || kind == FileTypeImage) {
        byteMode = true;
    }
    options |= kind == FileTypeXml ? kOptionXml : 0;
    options |= kind == FileTypeNumericTolerance ? kOptionNumericTolerance : 0;
    options |= kind == FileTypeRecordPrefix ? kOptionRecordPrefix : 0;
    if (byteMode) {
        options |= engine::TextOptionQuickComparison;
    }

    // Declared outside the try block so that it covers every open and read below and is put back
    // on each way out, exceptions included.
    FilterProgramsSwitch filterPrograms(settings.useFilterProgramsInFolderComparisons == 0);
    try {
        // Files of equal size are first read whole; equal bytes settle the pair as the engine would.
        if (settings.byteEqualFastPath && a.size == b.size) {
            std::optional<std::string_view> whole;
            std::optional<bool> same = SameBytes(a, b, whole);
            // Comparing the optional with true sends both "different" and "could not be read" on
            // to the engine. Byte mode reports no lines, so the summary and line counts keep their
            // initial values.
            if (same == true && byteMode) {
                result.differs = false;
                result.changeCount = 0;
                return result;
            }
            // Equal bytes are one unchanged block of every line under these options, however the
            // bytes decode: only the number of lines needs reading, from one side.
            std::optional<uint64_t> lines;
            // Holds only when no excluded bit is set. Options 0x1000 pass unchanged, while 0x1200
            // is masked to 0x1000, differs and goes to the engine.
            if (same == true && options == (options & kFastPathOptions)) {
                try {
                    lines = LinesOfEqualPair(a, whole, options);
                } catch (const engine::ExAbandoned&) {
                    // Rethrown so that the catch-all below does not take an abandoned comparison
                    // for a read failure and start the engine on it.
                    throw;
                } catch (...) {
                    // The engine reads the pair and records what went wrong.
                }
            }
            if (lines) {
                result.differs = false;
                result.changeCount = 0;
                result.lineCounts[0] = result.lineCounts[1] = *lines;
                // Two empty files are equal but have no block at all, so the summary stays empty.
                if (*lines) {
                    result.summary.blocks[engine::DiffConstants::Unchanged][0] = 1;
                    result.summary.blocks[engine::DiffConstants::Unchanged][1] = 1;
                    result.summary.lines[engine::DiffConstants::Unchanged][0] = *lines;
                    result.summary.lines[engine::DiffConstants::Unchanged][1] = *lines;
                }
                return result;
            }
        }

        std::shared_ptr<DiffTextLines> engine;
        for (int attempt = 0;; ++attempt) {
            // A new engine for every attempt, so that errors and partial changes of a failed one
            // are not carried over.
            engine = std::make_shared<DiffTextLines>(options);
            if (!byteMode && settings.config) {
                engine::ConfigureTextEngine(engine, *settings.config);
            }
            engine::EncodingArray encodings = {GetDefaultEncoding(), GetDefaultEncoding(),
                                               GetDefaultEncoding()};
            try {
                engine->CompareStreams({a, b, FileSystemItemInfo()}, encodings);
            } catch (const base::Win32Exception&) {
                // recorded in the engine's errors
            }
            // Only transient errors are retried. With retryFileIO at 2, attempts 0 and 1 may be
            // repeated and attempt 2 is final, which makes at most three comparisons.
            if (attempt < settings.retryFileIO && engine->HasTransientIoError()) {
                std::this_thread::sleep_for(
                    std::chrono::milliseconds(std::max(settings.retryFileIODelay, 0)));
                continue;
            }
            break;
        }
        // The content now overrules size and time: files with equal text but different times no
        // longer count as different.
        result.differs = engine->HasChanges();
        result.summary = engine::ChangeSummary(*engine, 0);
        result.lineCounts[0] = LinesOfFile(*engine, 0);
        result.lineCounts[1] = LinesOfFile(*engine, 1);
        for (const engine::ErrorEntry& entry : engine->GetErrors(-1)) {
            // Keeps errors of the pair's two sides and general ones (-1); the third side was
            // passed as an empty item.
            if (entry.side >= -1 && entry.side <= 1) {
                result.errors.push_back(entry);
            }
        }
        // Tested first, because counts from a comparison that broke off would mean nothing; -1
        // marks the pair as failed.
        if (engine->HasFatalErrors()) {
            result.changeCount = -1;
        } else if (byteMode) {
            result.changeCount = result.differs ? int64_t{kPairDiffersUncounted} : 0;
        } else if (settings.showLineCountChanges == 0) {
            // Must run before changedBlocks is read, as it is what does the counting.
            engine->CountChangedBlocks();
            result.changeCount = static_cast<int64_t>(engine->changedBlocks[0]);
        } else {
            int64_t changed = 0;
            for (const engine::ChangeRecord& record : engine->changes[0]) {
                if ((record.flags & 3u) == 0) {
                    continue;
                }
                for (int side = 0; side < 2; ++side) {
                    for (uint64_t line = record.start[side]; line < record.start[side] + record.count[side];
                         ++line) {
                        // A changed record can contain unchanged lines, so each line is asked for
                        // its own state. Both sides add up: two changed lines on the left against
                        // three on the right give 5.
                        if (engine->GetLineState(0, side, line) != engine::DiffConstants::Unchanged) {
                            ++changed;
                        }
                    }
                }
            }
            result.changeCount = changed;
        }
    } catch (const engine::ExAbandoned&) {
    } catch (const base::Win32Exception& e) {
        result.errors.push_back(
            {-1, static_cast<HRESULT>(e.GetErrorCode()), e.GetShortMessage(stringid::kErrorShortNotice)});
    } catch (const std::bad_alloc&) {
    }
    return result;
}

PairResult SummariseOneSidedFile(const FileSystemItemInfo& item, int sideOfPair,
                                 engine::AbandonedAdvisor* advisor) {
    PairResult result;
    if (IsSpecialFile(item)) {
        // Never opened: it counts as one-sided, without lines.
        result.differs = true;
        result.changeCount = 1;
        // The first side of a pair stands for the old state, so a file found only there is
        // removed; one found only on the second side is inserted.
        LineState state = sideOfPair == 0 ? engine::DiffConstants::Removed : engine::DiffConstants::Inserted;
        result.summary.blocks[state][sideOfPair] = 1;
        return result;
    }
    platform::ComPtr<IStream> stream;
    std::u16string errorText;
    HRESULT hr = item.OpenStream(&stream, errorText);
    if (FAILED(hr) || !stream) {
        result.errors.push_back({-1, FAILED(hr) ? hr : E_POINTER, errorText});
        return result;
    }
    try {
        CBufferedFileReader reader(stream.Get(), item.GetFullPath());
        std::shared_ptr<CharacterEncoding> encoding = GetDefaultEncoding();
        uint64_t lines = 0;
        while (true) {
            // Asked before the first line and then after every 1024 lines, so a long file can be
            // abandoned without a query for each line.
            if (lines % 1024 == 0 && advisor && advisor->IsAbandoned()) {
                // Caught further down in this function, so the abandonment is returned as an error
                // entry and not thrown to the caller.
                throw base::Win32Exception(static_cast<uint32_t>(kOperationAborted));
            }
            if (!encoding->SkipLine(reader)) {
                break;
            }
            ++lines;
        }
        // Filled in only after the whole file was read; a failure midway leaves no partial line
        // count. An empty file still counts as one block with zero lines.
        result.differs = true;
        result.changeCount = 1;
        LineState state = sideOfPair == 0 ? engine::DiffConstants::Removed : engine::DiffConstants::Inserted;
        result.summary.blocks[state][sideOfPair] = 1;
        result.summary.lines[state][sideOfPair] = lines;
        result.lineCounts[sideOfPair] = lines;
    } catch (const base::FileException& e) {
        result.errors.push_back(
            {-1, static_cast<HRESULT>(e.GetErrorCode()), e.GetShortMessage(stringid::kErrorShortTitled)});
    } catch (const base::Win32Exception& e) {
        result.errors.push_back(
            {-1, static_cast<HRESULT>(e.GetErrorCode()), e.GetShortMessage(stringid::kErrorShortNotice)});
    }
    return result;
}

namespace {

// Writes count, summary and error text together, so a pair that had no errors also clears the
// row's earlier error text.
void StorePair(ResultRow& row, int pair, const PairResult& result) {
    row.results[pair] = result.changeCount;
    row.SetChangeSummary(pair, result.summary);
    row.errorTexts.Set(pair, JoinErrors(result.errors));
}

// At most one of the two sides is present here, since the caller compares pairs that have both.
// With neither present, an empty result is stored.
void SummariseOneSidedPair(int firstSide, int secondSide, int pair, const bool present[3], ResultRow& row,
                           engine::AbandonedAdvisor* advisor) {
    PairResult result;
    if (present[firstSide]) {
        result = SummariseOneSidedFile(row.items[firstSide], 0, advisor);
        row.lineCounts[firstSide] = result.lineCounts[0];
    } else if (present[secondSide]) {
        result = SummariseOneSidedFile(row.items[secondSide], 1, advisor);
        row.lineCounts[secondSide] = result.lineCounts[1];
    }
    StorePair(row, pair, result);
}

} // namespace

void CompareRowFiles(const bool present[3], ResultRow& row, bool threeWay, const FolderScanSettings& settings,
                     engine::AbandonedAdvisor* advisor) {
    bool gather = settings.gatherStatisticsForInsertedAndRemovedFiles != 0;
    struct PairSides {
        int first, second;
        int oneSidedFirst, oneSidedSecond;
        bool needsThreeWay;
    } pairs[3] = {{0, 1, 0, 1, false}, {1, 2, 1, 2, true}, {0, 2, 2, 0, true}};
    // For the pair of sides 0 and 2 the one-sided order is reversed: a file only on side 2 is
    // counted as removed and one only on side 0 as inserted, while a comparison of both still
    // takes side 0 first.
    for (int pair = 0; pair < 3; ++pair) {
        const PairSides& p = pairs[pair];
        // Two present files are compared whatever threeWay says; that flag only holds back the
        // one-sided statistics of the pairs involving side 2.
        if (present[p.first] && present[p.second]) {
            PairResult result = CompareFilePair(row.items[p.first], row.items[p.second], settings);
            StorePair(row, pair, result);
            // A side belongs to two pairs, so a later pair writes over the line count an earlier
            // one stored.
            row.lineCounts[p.first] = result.lineCounts[0];
            row.lineCounts[p.second] = result.lineCounts[1];
        } else if (gather && (!p.needsThreeWay || threeWay)) {
            SummariseOneSidedPair(p.oneSidedFirst, p.oneSidedSecond, pair, present, row, advisor);
        } else {
            // Only the count is reset here; the pair's summary and error text are left as they
            // are.
            row.results[pair] = 0;
        }
    }
    row.RankModificationTimes(settings.timestampTolerance, settings.timestampDaylightSavings != 0);
}

} // namespace ondrix::konfa
