// konfa-textdiff [-inline] FILE1 FILE2 [FILE3]: the text engine with default settings as a whole
// process, so that it can be timed against other tools. Prints one line for pair 0 (the first two files):
//   blocks=B removed=R inserted=I
// B counts the change blocks that are not Unchanged; R and I count the lines of those blocks on the
// first and the second side.
//
// Without a switch the comparison is line by line alone: option flags 0, the engine's default options.
// With -inline it is what a user with default preferences gets, inline stage included: the option flags
// and options come from a default settings table (whose defaults also compare runs of white space as one
// space and ignore line endings), and the line ends with " spans=S digest=D": S is the number of inline
// spans on pair 0's changed lines (both sides), D a digest (FNV-1a, hexadecimal) of pair 0's change
// records and of every line's states and spans in both files: equal digests, equal results.
//
// The process exits without taking the engine's structures apart (the system reclaims them).
//
// Files are read through the engine's own reader and encoding detection, as CompareStreams does once a
// file system has opened them; the local file is opened here directly.

#include "engine/text/DiffTextLines.h"
#include "foundation/BufferedFileReader.h"
#include "foundation/EncodingLists.h"
#include "foundation/Exceptions.h"
#include "foundation/FileStreams.h"
#include "foundation/MessageFormatter.h"
#include "foundation/StreamBuffer.h"
#include "foundation/StringIds.h"
#include "foundation/StringTable.h"
#include "platform/Utf.h"
#include "platform/com/Stream.h"
#include "settings/ApplicationSettings.h"
#include "settings/EngineConfiguration.h"
#include "settings/KonfaConfig.h"
#include "settings/SettingDefaults.h"

#include <fcntl.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

using namespace ondrix::konfa;
using namespace ondrix::konfa::engine;
namespace base = ondrix::base;
namespace platform = ondrix::platform;

namespace {

struct OpenedFile {
    platform::ComPtr<ISequentialStream> stream;
    std::unique_ptr<CBufferedFileReader> reader;
};

// A file that cannot be opened is reported with the system's own text, like one that cannot be read.
bool Open(const char* path, OpenedFile& file) {
    SmartHandle handle(::open(path, O_RDONLY | O_CLOEXEC));
    if (!handle.IsValid()) {
        const auto code = static_cast<uint32_t>(platform::HResultFromErrno(errno));
        const std::u16string name = platform::Utf8ToUtf16(path);
        throw base::FileException(code, name,
                                  base::MessageFormatter(ondrix::stringid::kFileReadError)
                                      .Arg(name)
                                      .Arg(base::GetSystemErrorMessage(code))
                                      .Str());
    }
    ISequentialStream* raw = nullptr;
    if (FAILED(CreateFileStream(std::move(handle), &raw))) {
        std::fprintf(stderr, "konfa-textdiff: cannot read %s\n", path);
        return false;
    }
    file.stream.Attach(raw);
    file.reader = std::make_unique<CBufferedFileReader>(file.stream.Get(), platform::Utf8ToUtf16(path));
    return true;
}

// Spans of the inline results of pair 0 on lines that are not Unchanged; whole-line states keep no list.
uint64_t CountInlineSpans(DiffTextLines& engine) {
    uint64_t spans = 0;
    for (int side = 0; side < 2; ++side) {
        const int slot = side == 0 ? 1 : 0;
        for (const Line& line : engine.lines[static_cast<size_t>(side)]) {
            if (line.GetState(slot) != DiffConstants::Unchanged && line.GetSpans(slot)) {
                spans += line.GetSpans(slot)->spans.size();
            }
        }
    }
    return spans;
}

// FNV-1a over pair 0's records, then each line of both files: its two states and its spans in both slots.
class ResultDigest {
public:
    void Add(uint64_t value) {
        for (int byte = 0; byte < 8; ++byte) {
            m_hash = (m_hash ^ ((value >> (8 * byte)) & 0xFF)) * 0x100000001B3ull;
        }
    }
    uint64_t Value() const { return m_hash; }

private:
    uint64_t m_hash = 0xCBF29CE484222325ull;
};

uint64_t DigestResults(DiffTextLines& engine) {
    ResultDigest digest;
    for (const ChangeRecord& record : engine.changes[0]) {
        digest.Add(record.start[0]);
        digest.Add(record.start[1]);
        digest.Add(record.count[0]);
        digest.Add(record.count[1]);
        digest.Add(static_cast<uint64_t>(record.GetBlockState()));
        digest.Add(static_cast<uint64_t>(record.GetReportState()));
    }
    for (int side = 0; side < 2; ++side) {
        for (const Line& line : engine.lines[static_cast<size_t>(side)]) {
            for (int slot = 0; slot < 2; ++slot) {
                digest.Add(static_cast<uint64_t>(line.GetState(slot)));
                const InlineSpanList* spans = line.GetSpans(slot);
                digest.Add(spans ? spans->spans.size() : ~uint64_t{0});
                if (spans) {
                    for (const InlineSpan& span : spans->spans) {
                        digest.Add(span.begin);
                        digest.Add(span.end);
                        digest.Add(static_cast<uint64_t>(span.state));
                    }
                }
            }
        }
    }
    return digest.Value();
}

} // namespace

int main(int argc, char** argv) {
    const bool inlineStage = argc > 1 && std::string_view(argv[1]) == "-inline";
    char** paths = argv + (inlineStage ? 2 : 1);
    const int files = argc - (inlineStage ? 2 : 1);
    if (files < 2 || files > 3) {
        std::fprintf(stderr, "usage: konfa-textdiff [-inline] FILE1 FILE2 [FILE3]\n");
        return 2;
    }
    try {
        // The user's language table, as the program loads it: every error text is made from it. It is read
        // when the first text is made.
        base::SetCurrentResourceModuleLoader(
            [] { return base::LoadLanguageStrings(DefaultUserInterfaceLanguage()); });
        // A device or a pipe is read up to the user's limit of such files, as in the program.
        UseStoredNonRegularFileReadLimit();
        std::shared_ptr<DiffTextLines> made;
        if (inlineStage) {
            // Installed as the application's table, as at start-up: the engine reads a few settings itself.
            auto settings = std::make_shared<CKonfaConfig>();
            SetApplicationSettings(settings);
            made = std::make_shared<DiffTextLines>(GetTextComparisonFlags(*settings));
            ConfigureTextEngine(made, *settings);
        } else {
            made = std::make_shared<DiffTextLines>();
        }
        DiffTextLines& engine = *made;
        OpenedFile opened[3];
        std::array<IBufferedFileReader*, 3> readers{};
        for (int f = 0; f < files; ++f) {
            if (!Open(paths[f], opened[f])) {
                return 2;
            }
            engine.encodings[f] = DetectStreamEncoding(GetDefaultEncoding(), *opened[f].reader);
            readers[f] = opened[f].reader.get();
        }
        engine.used = true;
        engine.LoadAndCompare(readers);
        engine.CountChangedBlocks();

        const ErrorList errors = engine.GetErrors(-1);
        if (!errors.empty()) {
            std::fprintf(stderr, "konfa-textdiff: %s\n",
                         platform::Utf16ToUtf8(ErrorHolder::FormatErrors(errors, u"; ", -1)).c_str());
            return 2;
        }
        uint64_t blocks = 0;
        uint64_t removed = 0;
        uint64_t inserted = 0;
        for (const ChangeRecord& record : engine.changes[0]) {
            if (record.GetReportState() == DiffConstants::Unchanged) {
                continue;
            }
            ++blocks;
            removed += record.count[0];
            inserted += record.count[1];
        }
        std::printf("blocks=%llu removed=%llu inserted=%llu", static_cast<unsigned long long>(blocks),
                    static_cast<unsigned long long>(removed), static_cast<unsigned long long>(inserted));
        if (inlineStage) {
            std::printf(" spans=%llu digest=%016llx",
                        static_cast<unsigned long long>(CountInlineSpans(engine)),
                        static_cast<unsigned long long>(DigestResults(engine)));
        }
        std::printf("\n");
        // The engine is left to the system at exit, as one-shot command-line tools leave their buffers:
        // taking apart hundreds of thousands of line records one by one would only delay the exit.
        new std::shared_ptr<DiffTextLines>(std::move(made));
        return 0;
    } catch (const base::Win32Exception& error) {
        std::fprintf(
            stderr, "konfa-textdiff: %s\n",
            platform::Utf16ToUtf8(error.GetShortMessage(ondrix::stringid::kErrorShortNotice)).c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "konfa-textdiff: %s\n", error.what());
    } catch (const ExAbandoned&) {
        std::fprintf(stderr, "konfa-textdiff: abandoned\n");
    } catch (...) {
        std::fprintf(stderr, "konfa-textdiff: failed\n");
    }
    return 2;
}
