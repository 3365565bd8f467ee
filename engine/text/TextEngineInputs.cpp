// The text engine's inputs: streams over files or memory and the encoding each file is read in.
#include "engine/SequentialStreamOnMemory.h"
#include "engine/SettingIds.h"
#include "engine/text/DiffTextLines.h"
#include "engine/text/LineReading.h"
#include "engine/text/TextEngineSettings.h"
#include "engine/text/XmlFormatter.h"
#include "foundation/BufferedFileReader.h"
#include "foundation/CharacterEncoding.h"
#include "foundation/CodePageTable.h"
#include "foundation/EncodingDetection.h"
#include "foundation/EncodingLists.h"
#include "foundation/EncodingLocales.h"
#include "foundation/Exceptions.h"
#include "foundation/StringIds.h"
#include "foundation/VirtualFileSystem.h"
#include "interfaces/Konfa70VFS.h"
#include "platform/FileSnapshot.h"
#include "platform/com/Stream.h"

#include <sys/stat.h>

#include <tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

namespace ondrix::konfa::engine {

using platform::ComPtr;

namespace {

constexpr HRESULT kFileNotFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
// Plain file attributes, for a URL whose item could not be looked up.
constexpr int32_t kPlainFileAttributes = 128;
// Encoding detection looks at this many bytes.
constexpr size_t kDetectionBytes = 4096;
// The quick comparison reads the two streams in blocks of this size.
constexpr uint32_t kQuickCompareBlock = 128 * 1024;
// Local files all smaller than this are read one after the other on the calling thread.
constexpr uint64_t kInTurnFileBytes = 64 * 1024;

const char16_t* const kNoStreamTexts[3] = {u"No stream for first file.", u"No stream for second file.",
                                           u"No stream for third file."};
const char16_t* const kBufferNames[3] = {u"first buffer", u"second buffer", u"third buffer"};

// How a side's warning names what was read: the file's path, or the buffer.
std::u16string WarningSubject(const DiffTextLines& engine, int file) {
    const std::u16string path = engine.urls[static_cast<size_t>(file)].GetFullPath();
    return path.empty() ? u"The " + std::u16string(kBufferNames[file]) : path;
}

std::shared_ptr<CharacterEncoding> OrDefault(std::shared_ptr<CharacterEncoding> encoding) {
    return encoding ? encoding : GetDefaultEncoding();
}

// The XML formatting of a file read with a warning: the formatter's own warning replaces it, and
// without one the file keeps it.
void ReformatXmlKeepingWarning(DiffTextLines& engine, int file) {
    const std::u16string readWarning = engine.GetWarningText(file);
    ReformatUndoData discarded;
    engine.ReformatXml(file, discarded);
    if (!readWarning.empty() && engine.GetWarningText(file).empty()) {
        engine.SetWarning(file, readWarning);
    }
}

} // namespace

namespace {

// Text in a legacy code page: more bytes that cannot start or continue a UTF-8 sequence than well-formed
// sequences of more than one byte. A UTF-8 file with a few stray bytes stays UTF-8 (its stray bytes are
// kept as they are); in text of the days before UTF-8 a well-formed sequence is a rare accident. A
// sequence cut short by the end of the bytes counts for neither.
bool LooksLegacy(const char* text, size_t count) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    size_t wellFormed = 0;
    size_t stray = 0;
    size_t i = 0;
    while (i < count) {
        const uint8_t lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        size_t length = 0;
        uint8_t low = 0x80;
        uint8_t high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        }
        size_t good = length == 0 ? 0 : 1;
        while (good > 0 && good < length && i + good < count) {
            const uint8_t next = bytes[i + good];
            if (next < (good == 1 ? low : 0x80) || next > (good == 1 ? high : 0xBF)) {
                break;
            }
            ++good;
        }
        if (length != 0 && good == length) {
            ++wellFormed;
            i += length;
        } else if (length != 0 && i + good == count) {
            break; // cut short by the end of what was read
        } else {
            ++stray;
            ++i;
            // The bytes left can make at most one well-formed sequence of every two.
            if (stray > wellFormed + (count - i) / 2) {
                return true;
            }
        }
    }
    return stray > wellFormed;
}

// UTF-8 without a mark as the default encoding, not as an encoding the user chose for the file.
bool IsDefaultUtf8(const std::shared_ptr<CharacterEncoding>& encoding) {
    if (!encoding || encoding->codePage != base::CP_UTF8 || encoding->bom) {
        return false;
    }
    const auto fallback = GetDefaultEncoding();
    return fallback->codePage == base::CP_UTF8 && !fallback->bom;
}

} // namespace

std::u16string FormatLegacyReadWarning(const std::u16string& file, const CharacterEncoding& encoding) {
    return file + u" is not valid UTF-8 and was read as " + encoding.GetCharsetName() +
           u", the legacy encoding of the system's language";
}

std::u16string FormatUndecodableBytesWarning(const std::u16string& file, const CharacterEncoding& encoding) {
    return file + u" contains bytes that are not valid " + encoding.GetCharsetName();
}

std::shared_ptr<CharacterEncoding> DetectStreamEncoding(std::shared_ptr<CharacterEncoding> encoding,
                                                        IBufferedFileReader& reader, bool* legacy) {
    if (legacy) {
        *legacy = false;
    }
    char bytes[kDetectionBytes];
    size_t count = 0;
    reader.Read(bytes, sizeof bytes, count);
    if (count == 0) {
        return encoding;
    }
    std::shared_ptr<CharacterEncoding> found;
    size_t markLength = 0;
    if (!GetSkipContentEncodingCheck()) {
        found = DetectByteOrderMark(bytes, count, markLength);
    }
    if (!found) {
        markLength = 0;
        found = DetectEncoding(bytes, count, count == kDetectionBytes);
    }
    // UTF-8 as the default cannot read text written before it: every accented letter would be a byte
    // that does not decode. Such bytes are taken to be in the code page the user's language had then.
    if (!found && !GetSkipContentEncodingCheck() && IsDefaultUtf8(encoding) && LooksLegacy(bytes, count)) {
        found = GetEncoding(base::LegacyCodePageOfUserLanguage(), false);
        if (legacy) {
            *legacy = true;
        }
    }
    // Everything after the mark is read again, in order.
    reader.UnreadBytes(reinterpret_cast<const uint8_t*>(bytes) + markLength, count - markLength);
    return found ? found : encoding;
}

namespace {

// A file read with the encoding the user chose: its own byte-order mark is taken as the mark (the encoding
// then keeps it), any other bytes are text.
std::shared_ptr<CharacterEncoding> TakeOwnByteOrderMark(std::shared_ptr<CharacterEncoding> encoding,
                                                        IBufferedFileReader& reader) {
    const std::string mark = CharacterEncoding::GetBomBytes(encoding->codePage);
    if (mark.empty() || GetSkipContentEncodingCheck()) {
        return encoding;
    }
    char bytes[8];
    size_t count = 0;
    reader.Read(bytes, std::min(mark.size(), sizeof bytes), count);
    if (count == mark.size() && std::memcmp(bytes, mark.data(), count) == 0) {
        return encoding->bom ? encoding : GetEncoding(encoding->codePage, true);
    }
    for (size_t i = count; i > 0; --i) {
        reader.UnreadByte(static_cast<uint8_t>(bytes[i - 1]));
    }
    return encoding;
}

} // namespace

void DiffTextLines::CompareStreams(const std::array<base::FileSystemItemInfo, 3>& items,
                                   const EncodingArray& givenEncodings) {
    if (used) {
        AddError(u"Engine already in use.", E_UNEXPECTED, -2);
        return;
    }
    encodings = givenEncodings;
    urls = items;
    std::array<ComPtr<ISequentialStream>, 3> streams;
    std::array<HRESULT, 3> results{};
    std::array<std::u16string, 3> texts;
    for (size_t f = 0; f < 3; ++f) {
        if (urls[f].GetFullPath().empty()) {
            results[f] = kFileNotFound;
            continue;
        }
        ComPtr<IStream> opened;
        results[f] = urls[f].OpenStream(&opened, texts[f]);
        if (SUCCEEDED(results[f])) {
            streams[f] = SequentialFace(opened.Get());
            if (!streams[f]) {
                results[f] = kFileNotFound;
                texts[f] = kNoStreamTexts[f];
            }
        }
    }
    if (std::all_of(results.begin(), results.end(), [](HRESULT hr) { return FAILED(hr); })) {
        for (int f = 0; f < 3; ++f) {
            AddError(texts[f], results[f], f);
        }
        return;
    }
    try {
        for (int f = 0; f < 3; ++f) {
            if (FAILED(results[f])) {
                // A file that cannot be opened is compared as empty.
                streams[f] = EmptySequentialStream();
                AddError(texts[f], results[f], f);
            }
        }
        if (SUCCEEDED(results[0]) && SUCCEEDED(results[1]) &&
            (optionFlags & TextOptionQuickComparison) != 0) {
            QuickCompare(streams[0].Get(), streams[1].Get());
            return;
        }
        std::array<std::shared_ptr<CBufferedFileReader>, 3> readers;
        std::atomic<bool> failed{false};
        ForEachFile(true, [&](int f) {
            if (!OpenSideReader(f, streams[f].Get(), readers[f])) {
                failed = true;
            }
        });
        if (failed) {
            return;
        }
        used = true;
        LoadAndCompare({readers[0].get(), readers[1].get(), readers[2].get()});
        CountChangedBlocks();
    } catch (...) {
        RecordException(-2, stringid::kErrorShortNotice);
    }
}

bool DiffTextLines::OpenSideReader(int file, ISequentialStream* stream,
                                   std::shared_ptr<CBufferedFileReader>& reader) {
    try {
        reader = std::make_shared<CBufferedFileReader>(stream, urls[file].GetFullPath());
        bool legacy = false;
        encodings[file] = DetectStreamEncoding(OrDefault(encodings[file]), *reader, &legacy);
        if (legacy) {
            SetWarning(file, FormatLegacyReadWarning(WarningSubject(*this, file), *encodings[file]));
        }
        return true;
    } catch (...) {
        RecordException(file, stringid::kErrorShortTitled);
        return false;
    }
}

void DiffTextLines::CompareFiles(const std::array<std::u16string, 3>& fileUrls,
                                 const EncodingArray& givenEncodings) {
    std::array<base::FileSystemItemInfo, 3> items;
    for (int f = 0; f < 3; ++f) {
        try {
            base::RequireVirtualFileSystemRegistry()->GetFileInfo(fileUrls[f], false, items[f]);
        } catch (const base::FileException&) {
            items[f] = base::FileSystemItemInfo();
            items[f].SetFullPath(fileUrls[f]);
            items[f].attributes = kPlainFileAttributes;
        } catch (const base::Win32Exception& e) {
            AddError(e.GetShortMessage(stringid::kErrorShortNotice), static_cast<HRESULT>(e.GetErrorCode()),
                     f);
            items[f] = base::FileSystemItemInfo();
            items[f].SetFullPath(fileUrls[f]);
            items[f].attributes = kPlainFileAttributes;
        }
    }
    CompareStreams(items, givenEncodings);
}

void DiffTextLines::CompareUrls(const std::array<const base::FileSystemItemInfo*, 3>& items,
                                const EncodingArray& givenEncodings, bool asGiven) {
    try {
        for (int f = 0; f < 3; ++f) {
            if (!items[f]) {
                continue;
            }
            ClearErrors(f);
            base::FileSystemItemInfo refreshed;
            try {
                base::RequireVirtualFileSystemRegistry()->GetFileInfo(items[f]->GetFullPath(), true,
                                                                      refreshed);
                urls[f] = refreshed;
            } catch (const base::Win32Exception&) {
                urls[f] = *items[f];
                urls[f].attributes = kPlainFileAttributes;
                lines[f].Clear();
                ForgetLineTally(f);
            }
            encodings[f] = givenEncodings[f];
        }
        std::array<std::shared_ptr<CBufferedFileReader>, 3> readers;
        for (int f = 0; f < 3; ++f) {
            if (!items[f]) {
                continue;
            }
            ComPtr<IStream> opened;
            std::u16string text;
            HRESULT hr = urls[f].OpenStream(&opened, text);
            if (!text.empty()) {
                AddError(text, hr, f);
            }
            if (FAILED(hr)) {
                lines[f].Clear();
                ForgetLineTally(f);
            }
            if (ComPtr<ISequentialStream> stream = SequentialFace(opened.Get())) {
                readers[f] = std::make_shared<CBufferedFileReader>(stream.Get(), urls[f].GetFullPath());
                bool legacy = false;
                encodings[f] = asGiven ? TakeOwnByteOrderMark(OrDefault(encodings[f]), *readers[f])
                                       : DetectStreamEncoding(OrDefault(encodings[f]), *readers[f], &legacy);
                if (legacy) {
                    SetWarning(f, FormatLegacyReadWarning(WarningSubject(*this, f), *encodings[f]));
                }
            }
        }
        LoadAndCompareSequential({readers[0].get(), readers[1].get(), readers[2].get()});
        CountChangedBlocks();
    } catch (...) {
        RecordException(-2, stringid::kErrorShortNotice);
    }
}

void DiffTextLines::CompareBuffers(const EncodingArray& givenEncodings, bool threeFiles) {
    if (used) {
        AddError(u"Engine already in use.", E_UNEXPECTED, -2);
        return;
    }
    const std::shared_ptr<CharacterEncoding> unicode = GetEncoding(base::CP_UTF16LE, true);
    encodings = {unicode, unicode, unicode};
    bool bound = true;
    try {
        for (int f = 0; f < (threeFiles ? 3 : 2); ++f) {
            ComPtr<IFile> file;
            base::RequireVirtualFileSystemRegistry()->BindFile(std::u16string(), false, &file);
            urls[f] = base::FileSystemItemInfo::FromFile(file.Get());
        }
    } catch (...) {
        RecordException(-1, stringid::kErrorShortTitled);
        bound = false;
    }
    if (bound) {
        try {
            std::array<ComPtr<ISequentialStream>, 3> streams = {
                EmptySequentialStream(), EmptySequentialStream(), EmptySequentialStream()};
            if ((optionFlags & TextOptionQuickComparison) != 0) {
                QuickCompare(streams[0].Get(), streams[1].Get());
            } else {
                std::array<std::unique_ptr<CBufferedFileReader>, 3> readers;
                for (int f = 0; f < 3; ++f) {
                    readers[f] = std::make_unique<CBufferedFileReader>(streams[f].Get(), kBufferNames[f]);
                }
                used = true;
                LoadAndCompare({readers[0].get(), readers[1].get(), readers[2].get()});
                CountChangedBlocks();
            }
        } catch (...) {
            RecordException(-2, stringid::kErrorShortNotice);
        }
    }
    encodings = givenEncodings;
}

namespace {

// A local file read from a mapping, from where its reader stands: no snapshot when it is not mapped.
struct MappedRest {
    std::unique_ptr<platform::FileSnapshot> snapshot;
    const uint8_t* bytes = nullptr;
    size_t size = 0;
};

// A file too small to share kLeastSharedLineBytes is read as before: mapping costs more than reading it.
MappedRest MapRest(IBufferedFileReader& reader) {
    MappedRest rest;
    auto* buffered = dynamic_cast<CBufferedFileReader*>(&reader);
    struct stat status {};
    if (!buffered || buffered->GetLocalDescriptor() < 0 ||
        ::fstat(buffered->GetLocalDescriptor(), &status) != 0 ||
        static_cast<uint64_t>(status.st_size) < kLeastSharedLineBytes) {
        return rest;
    }
    auto snapshot =
        platform::FileSnapshot::Map(buffered->GetLocalDescriptor(), std::numeric_limits<size_t>::max());
    uint64_t position = 0;
    if (!snapshot || !buffered->GetPositionInFile(snapshot->Bytes(), snapshot->Size(), position)) {
        return rest;
    }
    rest.bytes = snapshot->Bytes() + position;
    rest.size = static_cast<size_t>(snapshot->Size() - position);
    rest.snapshot = std::move(snapshot);
    return rest;
}

bool SameEncoding(const CharacterEncoding& a, const CharacterEncoding& b) {
    return typeid(a) == typeid(b) && a.codePage == b.codePage && a.bom == b.bom;
}

// Whether every reader given reads a local file smaller than `bytes`: such files are read in turn, sooner
// than the parallel tasks would start.
bool AllSmallLocalFiles(const std::array<IBufferedFileReader*, 3>& readers, uint64_t bytes) {
    for (IBufferedFileReader* reader : readers) {
        if (!reader) {
            continue;
        }
        auto* buffered = dynamic_cast<CBufferedFileReader*>(reader);
        struct stat status {};
        if (!buffered || buffered->GetLocalDescriptor() < 0 ||
            ::fstat(buffered->GetLocalDescriptor(), &status) != 0 || !S_ISREG(status.st_mode) ||
            static_cast<uint64_t>(status.st_size) >= bytes) {
            return false;
        }
    }
    return true;
}

// Whether there is no reader or it gives no byte (the byte it gave is given back).
bool IsEmptyOrMissing(IBufferedFileReader* reader) {
    if (!reader) {
        return true;
    }
    uint8_t byte = 0;
    size_t count = 0;
    reader->Read(&byte, 1, count);
    if (count == 0) {
        return true;
    }
    reader->UnreadByte(byte);
    return false;
}

} // namespace

void DiffTextLines::LoadAndCompare(const std::array<IBufferedFileReader*, 3>& readers) {
    if (readers[0] && readers[1] && SameEncoding(*OrDefault(encodings[0]), *OrDefault(encodings[1])) &&
        IsEmptyOrMissing(readers[2])) {
        LoadPairAndCompare(readers);
        return;
    }
    LoadEachAndCompare(readers);
}

void DiffTextLines::LoadPairAndCompare(const std::array<IBufferedFileReader*, 3>& readers) {
    // Two local files are read from mappings, so that the lines they share are decoded once; any other
    // pair is read as it is decoded.
    std::array<MappedRest, 2> mapped;
    mapped[0] = MapRest(*readers[0]);
    if (mapped[0].snapshot) {
        mapped[1] = MapRest(*readers[1]);
    }
    if (!mapped[1].snapshot) {
        mapped = {};
        LoadEachAndCompare(readers);
        return;
    }
    ReportProgress(1);
    // The third file is missing or empty, as LoadEachAndCompare leaves it.
    lines[2].Clear();
    m_lineTallies[2].Clear();
    lineEndingCounts[2] = {};
    longestLine[2] = 0;
    std::atomic<bool> failed{false};
    std::array<LineReadingCounts, 2> counts;
    SharedLines shared;
    // Taking the mappings down takes a millisecond or two (the system waits on every processor that ran
    // the reading's threads): with parallel tasks it runs on a task of its own beside what follows, and
    // is over before this returns.
    tbb::task_group unmapping;
    struct WaitFor {
        tbb::task_group& tasks;
        ~WaitFor() { tasks.wait(); }
    } waitForUnmapping{unmapping};
    auto unmap = [&] {
        auto held = std::make_shared<std::array<MappedRest, 2>>(std::move(mapped));
        mapped = {};
        if (parallelTasks) {
            unmapping.run([held] { *held = {}; });
        }
    };
    if (!IsAbandoned()) {
        try {
            // File 1's lines are read Inserted against the empty file 2, as the comparison leaves them.
            Line inserted;
            inserted.SetStateAgainstNext(DiffConstants::Inserted);
            ReadLineRecordsOfPair({mapped[0].bytes, mapped[1].bytes}, {mapped[0].size, mapped[1].size},
                                  OrDefault(encodings[0]), ReadingRules(), *this, {&lines[0], &lines[1]},
                                  {&counts[0], &counts[1]}, shared, inserted.flags);
            unmap();
            for (int f = 0; f < 2; ++f) {
                KeepReadingCounts(f, counts[static_cast<size_t>(f)]);
            }
            if (readers[2] && !FinishLoadedFile(2)) {
                failed = true;
            }
            if ((optionFlags & TextOptionReformatXml) == 0) {
                // Edits then update the statistics from the lines they change, starting from what reading
                // counted.
                for (int f = 0; f < 2; ++f) {
                    TakeReadingTally(f, counts[static_cast<size_t>(f)]);
                }
            } else {
                ForEachFile(true, [&](int f) {
                    if (f < 2 && !FinishLoadedFile(f)) {
                        failed = true;
                    }
                });
            }
        } catch (const ExAbandoned&) {
            // the cancellation is noticed below
        } catch (...) {
            RecordException(-2, stringid::kErrorShortNotice);
            failed = true;
        }
    }
    mapped = {};
    ReportProgress(30);
    PollAbandoned();
    if (!failed) {
        // The lines read as copies stay so up to the comparison unless XML formatting rewrote them.
        if ((optionFlags & TextOptionReformatXml) == 0) {
            m_readSharedEnds = {shared.head, shared.tail};
            m_linesAsRead = true;
        }
        struct Forget {
            SharedEnds& ends;
            bool& asRead;
            ~Forget() {
                ends = {};
                asRead = false;
            }
        } forget{m_readSharedEnds, m_linesAsRead};
        RunComparison();
    }
}

void DiffTextLines::LoadEachAndCompare(const std::array<IBufferedFileReader*, 3>& readers) {
    ReportProgress(1);
    std::atomic<bool> failed{false};
    ForEachFile(!AllSmallLocalFiles(readers, kInTurnFileBytes), [&](int f) {
        if (!readers[f]) {
            lines[f].Clear();
            m_lineTallies[static_cast<size_t>(f)].Clear();
            lineEndingCounts[f] = {};
            longestLine[f] = 0;
        } else if (!LoadFile(f, *readers[f])) {
            failed = true;
        }
    });
    ReportProgress(30);
    PollAbandoned();
    if (!failed) {
        RunComparison();
    }
}

bool DiffTextLines::LoadFile(int file, IBufferedFileReader& reader) {
    if (IsAbandoned()) {
        return true;
    }
    try {
        ReadLines(file, lines[file], reader, encodings[file]);
    } catch (const ExAbandoned&) {
        return true; // the caller notices the cancellation
    } catch (...) {
        RecordException(file, stringid::kErrorShortNotice);
        return false;
    }
    return FinishLoadedFile(file);
}

bool DiffTextLines::FinishLoadedFile(int file) {
    if (IsAbandoned()) {
        return true;
    }
    try {
        if (optionFlags & TextOptionReformatXml) {
            ReformatXmlKeepingWarning(*this, file);
        }
        // Edits then update the statistics from the lines they change.
        RebuildLineTally(file);
        return true;
    } catch (const ExAbandoned&) {
        return true; // the caller notices the cancellation
    } catch (...) {
        RecordException(file, stringid::kErrorShortNotice);
        return false;
    }
}

void DiffTextLines::LoadAndCompareSequential(const std::array<IBufferedFileReader*, 3>& readers) {
    for (int f = 0; f < 3; ++f) {
        if (!readers[f]) {
            continue;
        }
        LineChunkList fresh;
        try {
            ReadLines(f, fresh, *readers[f], encodings[f]);
        } catch (const ExAbandoned&) {
            throw;
        } catch (...) {
            // The comparison goes on with the lines read so far.
            RecordException(f, stringid::kErrorShortNotice);
        }
        lines[f] = std::move(fresh);
        if (optionFlags & TextOptionReformatXml) {
            try {
                ReformatXmlKeepingWarning(*this, f);
            } catch (const ExAbandoned&) {
                throw;
            } catch (...) {
                RecordException(f, stringid::kErrorShortNotice);
            }
        }
        RebuildLineTally(f);
    }
    RunComparison();
}

LineReadingRules DiffTextLines::ReadingRules() const {
    LineReadingRules rules;
    if (ReadIntegerSetting(longsetting::kSoftLineBreakLimitEnabled) != 0 &&
        (optionFlags & TextOptionReformatXml) == 0) {
        const int32_t limit = ReadIntegerSetting(longsetting::kSoftLineBreakLimit);
        rules.longestPiece = limit > 0 ? static_cast<uint64_t>(limit) : 5120;
    }
    rules.searchDeclarations = ReadIntegerSetting(longsetting::kAutodetectResourceEncodings) != 0;
    // Large files are decoded a slice at a time on parallel tasks.
    rules.sliceBytes = parallelTasks ? size_t{1} << 20 : 0;
    return rules;
}

void DiffTextLines::KeepReadingCounts(int file, const LineReadingCounts& counts) {
    ForgetLineTally(file);
    lineEndingCounts[static_cast<size_t>(file)] = counts.lineEndings;
    longestLine[static_cast<size_t>(file)] = counts.longestLine;
    if (counts.undecodableBytes) {
        SetWarning(file,
                   FormatUndecodableBytesWarning(WarningSubject(*this, file), *counts.undecodableBytes));
    }
}

void DiffTextLines::ReadLines(int file, LineChunkList& list, IBufferedFileReader& reader,
                              std::shared_ptr<CharacterEncoding> encoding) {
    list.Clear();
    const LineReadingRules rules = ReadingRules();
    LineReadingCounts counts;
    try {
        ReadLineRecords(reader, OrDefault(std::move(encoding)), rules, *this, list, counts);
    } catch (...) {
        KeepReadingCounts(file, counts);
        throw;
    }
    KeepReadingCounts(file, counts);
}

uint64_t DiffTextLines::CountLines(IBufferedFileReader& reader, std::shared_ptr<CharacterEncoding> encoding) {
    std::shared_ptr<CharacterEncoding> detected =
        DetectStreamEncoding(OrDefault(std::move(encoding)), reader);
    LineChunkList records;
    ReadLines(0, records, reader, detected);
    return records.Size();
}

namespace {

// Whether the encoding's lines end at single bytes and its bytes below 0x80 stand for themselves, as
// the line reader reads bytes where they lie; kept per code page on each thread, since finding out
// decodes every 7-bit byte.
bool ReadsBytewise(const CharacterEncoding& encoding) {
    if (typeid(encoding) != typeid(CharacterEncoding) || encoding.bom) {
        return false;
    }
    const uint32_t codePage = base::ResolveCodePage(encoding.codePage);
    if (base::GetCodeUnitShape(codePage).size != 1) {
        return false;
    }
    thread_local std::vector<std::pair<uint32_t, bool>> known;
    for (const auto& [page, bytewise] : known) {
        if (page == codePage) {
            return bytewise;
        }
    }
    const bool bytewise = DecodesAsciiAsItself(encoding);
    known.emplace_back(codePage, bytewise);
    return bytewise;
}

// Whether the bytes could spell a code-page pragma once decoded: a '#' followed by the pragma's words,
// each byte either the word's 7-bit character in either case or one of 0x80 and above (whatever that
// decodes to).
bool MaySpellPragma(const uint8_t* bytes, size_t size) {
    static constexpr std::string_view kWords = "pragma code_page(";
    for (const uint8_t* at = bytes;
         (at = static_cast<const uint8_t*>(std::memchr(at, '#', static_cast<size_t>(bytes + size - at))));
         ++at) {
        const size_t left = static_cast<size_t>(bytes + size - at) - 1;
        size_t k = 0;
        for (; k < kWords.size() && k < left; ++k) {
            const uint8_t c = at[1 + k];
            const uint8_t lower = c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + ('a' - 'A')) : c;
            if (c < 0x80 && lower != static_cast<uint8_t>(kWords[k])) {
                break;
            }
        }
        if (k == kWords.size()) {
            return true;
        }
        if (at + 1 >= bytes + size) {
            break;
        }
    }
    return false;
}

// Lines as the line reader cuts them: CR LF, CR and LF end one, a last line without an ending counts.
// Every LF and CR ends a line but an LF right after a CR.
uint64_t CountLineEnds(const uint8_t* bytes, size_t size) {
    if (size == 0) {
        return 0;
    }
    uint64_t lines = static_cast<uint64_t>(std::count(bytes, bytes + size, uint8_t{'\n'}));
    for (const uint8_t* at = bytes;
         (at = static_cast<const uint8_t*>(std::memchr(at, '\r', static_cast<size_t>(bytes + size - at))));) {
        ++at;
        if (at == bytes + size || *at != '\n') {
            ++lines;
        }
    }
    if (bytes[size - 1] != '\n' && bytes[size - 1] != '\r') {
        ++lines;
    }
    return lines;
}

} // namespace

uint64_t DiffTextLines::CountLines(const uint8_t* bytes, size_t size,
                                   std::shared_ptr<CharacterEncoding> encoding) {
    CBufferedFileReaderOnMemory reader(bytes, size);
    std::shared_ptr<CharacterEncoding> detected =
        DetectStreamEncoding(OrDefault(std::move(encoding)), reader);
    const LineReadingRules rules = ReadingRules();
    // An encoding with a mark has left the mark read; these have none.
    if (ReadsBytewise(*detected) && rules.longestPiece == LineReadingRules().longestPiece &&
        !(rules.searchDeclarations && MaySpellPragma(bytes, size))) {
        return CountLineEnds(bytes, size);
    }
    LineChunkList records;
    ReadLines(0, records, reader, detected);
    return records.Size();
}

void DiffTextLines::QuickCompare(ISequentialStream* first, ISequentialStream* second) {
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[2 * kQuickCompareBlock]);
    if (!buffer) {
        AddError(std::u16string(), E_OUTOFMEMORY, -2);
        return;
    }
    bool differ = false;
    ISequentialStream* streams[2] = {first, second};
    // Two devices that never end (/dev/zero twice) would never differ: they are read up to their limit.
    const uint64_t limits[2] = {GetStreamReadLimit(first), GetStreamReadLimit(second)};
    uint64_t totals[2] = {0, 0};
    for (;;) {
        PollAbandoned();
        uint32_t counts[2] = {0, 0};
        bool readFailed = false;
        for (int side = 0; side < 2 && !readFailed; ++side) {
            // A stream may bring fewer bytes than asked before its end (pipes, network file systems):
            // a block is full, or ends where a read brings nothing.
            uint8_t* block = buffer.get() + side * kQuickCompareBlock;
            for (;;) {
                uint32_t came = 0;
                HRESULT hr =
                    streams[side]->Read(block + counts[side], kQuickCompareBlock - counts[side], &came);
                if (FAILED(hr)) {
                    AddError(std::u16string(), hr, side);
                    readFailed = true;
                    break;
                }
                counts[side] += std::min(came, kQuickCompareBlock - counts[side]);
                if (came == 0 || counts[side] == kQuickCompareBlock) {
                    break;
                }
            }
        }
        if (readFailed) {
            return;
        }
        for (int side = 0; side < 2; ++side) {
            totals[side] += counts[side];
            if (totals[side] > limits[side]) {
                const base::FileException error =
                    NonRegularFileTooLarge(urls[static_cast<size_t>(side)].GetFullPath(), limits[side]);
                AddError(error.GetShortMessage(stringid::kErrorShortNotice),
                         static_cast<HRESULT>(error.GetErrorCode()), side);
                return;
            }
        }
        if (counts[0] != counts[1] ||
            std::memcmp(buffer.get(), buffer.get() + kQuickCompareBlock, counts[0]) != 0) {
            differ = true;
            break;
        }
        if (counts[0] == 0) {
            break;
        }
    }
    if (differ) {
        changes[0] = {ChangeRecord(0, 0, 1, 0, Removed), ChangeRecord(1, 0, 0, 1, Inserted)};
        changedBlocks[0] = 1;
        changedBlocks[1] = 0;
    }
}

} // namespace ondrix::konfa::engine
