// konfa-bindiff [OPTIONS] FILE1 FILE2 [FILE3]: the binary engine with default options as a whole
// process, so that it can be timed against other tools. Prints one line for pair 0 (the first two files):
//   blocks=B removed=R inserted=I
// B counts the change blocks that are not Unchanged; R and I count the elements of those blocks (Removed,
// Inserted and Changed) on the first and the second side.
// Options, for checking that ways of searching give the same records:
//   --records FILE    writes every record of pair 0 to FILE, one a line: start0 start1 count0 count1 state
//   --pass-width N    the search's passes take N diagonals at a time (1 or 16; default the widest)
//   --sequential      the search runs on the calling thread alone
//
// The files are opened through a small registry of local paths, so the engine reads them as it reads any
// file a file system opens: CompareFiles, one stream per file. The process exits without taking the
// engine apart (the system reclaims it).

#include "engine/LineSearch.h"
#include "engine/binary/BinaryEngine.h"
#include "engine/text/TextEngineSettings.h"
#include "foundation/Exceptions.h"
#include "foundation/FileSystemItemInfo.h"
#include "foundation/StringIds.h"
#include "foundation/StringTable.h"
#include "foundation/VirtualFileSystem.h"
#include "platform/Utf.h"
#include "platform/com/Stream.h"
#include "settings/ApplicationSettings.h"

#include <sys/stat.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

using namespace ondrix::konfa;
using namespace ondrix::konfa::engine;
namespace base = ondrix::base;
namespace platform = ondrix::platform;

namespace {

constexpr uint32_t kFileNotFound = 0x80070002u;

// Local paths only: what CompareFiles asks of a registry.
class LocalPaths final : public base::IVirtualFileSystemRegistry {
public:
    void BindFile(const std::u16string& url, bool, IFile**) override { Refuse(url); }
    void BindFolder(const std::u16string& url, bool, IUnknown**) override { Refuse(url); }
    void GetFileInfo(const std::u16string& url, bool, base::FileSystemItemInfo& info) override {
        struct stat status {};
        if (::stat(platform::Utf16ToUtf8(url).c_str(), &status) != 0) {
            Refuse(url);
        }
        info = base::FileSystemItemInfo();
        info.SetFullPath(url);
        info.attributes = 128;
        info.size = static_cast<uint64_t>(status.st_size);
    }
    void OpenFileStream(const std::u16string& url, uint32_t, uint32_t, IStream** stream) override {
        if (FAILED(platform::CreateFileStream(platform::Utf16ToUtf8(url), platform::FileStreamMode::Read,
                                              stream))) {
            Refuse(url);
        }
    }
    void GetComparableNames(const std::u16string& url, std::u16string& fullPath,
                            std::u16string& basename) override {
        fullPath = url;
        basename = url;
    }
    std::u16string GetUrlSeparators(const std::u16string&) override { return u"/"; }
    bool IsPluginFileSystemUrl(const std::u16string&) override { return false; }

private:
    [[noreturn]] static void Refuse(const std::u16string& url) {
        throw base::FileException(kFileNotFound, url, std::u16string());
    }
};

} // namespace

int main(int argc, char** argv) {
    const char* recordsPath = nullptr;
    int first = 1;
    for (; first < argc && std::strncmp(argv[first], "--", 2) == 0; ++first) {
        const std::string option = argv[first];
        if (option == "--records" && first + 1 < argc) {
            recordsPath = argv[++first];
        } else if (option == "--pass-width" && first + 1 < argc) {
            SetSnakePassWidth(std::atoi(argv[++first]));
        } else if (option == "--sequential") {
            SetEngineParallelTasks(false);
        } else {
            first = argc;
        }
    }
    argv += first - 1;
    argc -= first - 1;
    if (argc < 3 || argc > 4) {
        std::fprintf(
            stderr,
            "usage: konfa-bindiff [--records FILE] [--pass-width N] [--sequential] FILE1 FILE2 [FILE3]\n");
        return 2;
    }
    try {
        // The language table every error text is made from (British English, as konfa-folderdiff).
        base::SetCurrentResourceModule(base::LoadLanguageStrings(2057));
        // A device or a pipe is read up to the user's limit of such files, as in the program.
        UseStoredNonRegularFileReadLimit();
        base::SetVirtualFileSystemRegistry(std::make_shared<LocalPaths>());
        auto* engine = new BinaryEngine();
        std::u16string paths[3];
        for (int f = 0; f < argc - 1; ++f) {
            paths[f] = platform::Utf8ToUtf16(argv[f + 1]);
        }
        engine->CompareFiles(paths[0], paths[1], paths[2], BinaryOptions());

        // A two-file comparison records its missing third file; that is no failure.
        ErrorList errors;
        for (const ErrorEntry& entry : engine->GetErrors(-1)) {
            if (!(argc == 3 && entry.side == 2 && entry.code == static_cast<HRESULT>(kFileNotFound))) {
                errors.push_back(entry);
            }
        }
        if (!errors.empty()) {
            std::fprintf(stderr, "konfa-bindiff: %s\n",
                         platform::Utf16ToUtf8(ErrorHolder::FormatErrors(errors, u"; ", -1)).c_str());
            return 2;
        }
        uint64_t blocks = 0;
        uint64_t removed = 0;
        uint64_t inserted = 0;
        for (const ChangeRecord& record : engine->changes[0]) {
            if (record.GetReportState() == DiffConstants::Unchanged) {
                continue;
            }
            ++blocks;
            removed += record.count[0];
            inserted += record.count[1];
        }
        if (recordsPath) {
            std::FILE* out = std::fopen(recordsPath, "w");
            if (!out) {
                std::fprintf(stderr, "konfa-bindiff: cannot write %s\n", recordsPath);
                return 2;
            }
            // Millions of lines for a pair of libraries: formatted into a buffer, not one fprintf each.
            std::vector<char> buffer(size_t{1} << 20);
            size_t used = 0;
            bool written = true;
            for (const ChangeRecord& record : engine->changes[0]) {
                if (buffer.size() - used < 128) {
                    written = written && std::fwrite(buffer.data(), 1, used, out) == used;
                    used = 0;
                }
                char* at = buffer.data() + used;
                char* const end = buffer.data() + buffer.size();
                for (const uint64_t value :
                     {record.start[0], record.start[1], record.count[0], record.count[1]}) {
                    at = std::to_chars(at, end, value).ptr;
                    *at++ = ' ';
                }
                at = std::to_chars(at, end, static_cast<int>(record.GetBlockState())).ptr;
                *at++ = '\n';
                used = static_cast<size_t>(at - buffer.data());
            }
            written = written && std::fwrite(buffer.data(), 1, used, out) == used;
            if (std::fclose(out) != 0 || !written) {
                std::fprintf(stderr, "konfa-bindiff: cannot write %s\n", recordsPath);
                return 2;
            }
        }
        std::printf("blocks=%llu removed=%llu inserted=%llu\n", static_cast<unsigned long long>(blocks),
                    static_cast<unsigned long long>(removed), static_cast<unsigned long long>(inserted));
        return 0;
    } catch (const base::Win32Exception& error) {
        std::fprintf(
            stderr, "konfa-bindiff: %s\n",
            platform::Utf16ToUtf8(error.GetShortMessage(ondrix::stringid::kErrorShortNotice)).c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "konfa-bindiff: %s\n", error.what());
    } catch (const ExAbandoned&) {
        std::fprintf(stderr, "konfa-bindiff: abandoned\n");
    } catch (...) {
        std::fprintf(stderr, "konfa-bindiff: failed\n");
    }
    return 2;
}
