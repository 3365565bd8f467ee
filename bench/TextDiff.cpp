// konfa-textdiff FILE1 FILE2 [FILE3]: the text engine with default settings as a whole process, so
// that it can be timed against other tools. Prints one line for pair 0 (the first two files):
//   blocks=B removed=R inserted=I
// B counts the change blocks that are not Unchanged; R and I count the lines of those blocks on the
// first and the second side.
//
// Files are read through the engine's own reader and encoding detection, as CompareStreams does once a
// file system has opened them; the local file is opened here directly.

#include "engine/DiffTextLines.h"
#include "foundation/BufferedFileReader.h"
#include "foundation/EncodingLists.h"
#include "foundation/Exceptions.h"
#include "foundation/FileStreams.h"
#include "platform/Utf.h"
#include "platform/com/Stream.h"

#include <fcntl.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

using namespace ondrix::konfa;
using namespace ondrix::konfa::engine;
namespace base = ondrix::base;
namespace platform = ondrix::platform;

namespace {

struct OpenedFile {
    platform::ComPtr<ISequentialStream> stream;
    std::unique_ptr<CBufferedFileReader> reader;
};

bool Open(const char* path, OpenedFile& file) {
    SmartHandle handle(::open(path, O_RDONLY | O_CLOEXEC));
    if (!handle.IsValid()) {
        std::fprintf(stderr, "konfa-textdiff: cannot open %s: %s\n", path, std::strerror(errno));
        return false;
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

} // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: konfa-textdiff FILE1 FILE2 [FILE3]\n");
        return 2;
    }
    try {
        const int files = argc - 1;
        OpenedFile opened[3];
        DiffTextLines engine;
        std::array<IBufferedFileReader*, 3> readers{};
        for (int f = 0; f < files; ++f) {
            if (!Open(argv[f + 1], opened[f])) {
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
        std::printf("blocks=%llu removed=%llu inserted=%llu\n", static_cast<unsigned long long>(blocks),
                    static_cast<unsigned long long>(removed), static_cast<unsigned long long>(inserted));
        return 0;
    } catch (const base::Win32Exception& error) {
        std::fprintf(stderr, "konfa-textdiff: %s\n",
                     platform::Utf16ToUtf8(error.GetShortMessage(base::IDS_ERROR_SHORT_NOTICE)).c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "konfa-textdiff: %s\n", error.what());
    } catch (const ExAbandoned&) {
        std::fprintf(stderr, "konfa-textdiff: abandoned\n");
    } catch (...) {
        std::fprintf(stderr, "konfa-textdiff: failed\n");
    }
    return 2;
}
