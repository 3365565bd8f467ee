// konfa-bench-archive: an archive read through the archive file system in one process, the way a folder
// comparison reads it: "list" walks every folder of the archive, "read" also opens and reads every file.
// Prints the number of files and bytes seen and the time taken, for comparison with bsdtar and unzip
// (bench/run-archive-bench).

#include "foundation/StringTable.h"
#include "platform/LocalTimeZone.h"
#include "platform/Utf.h"
#include "vfs/VirtualFileSystemRegistry.h"

#include <chrono>
#include <cstdio>
#include <string>

using namespace ondrix;
using platform::ComPtr;

namespace {

struct Totals {
    uint64_t files = 0;
    uint64_t folders = 0;
    uint64_t bytes = 0;
};

bool Walk(IFolder* folder, bool read, Totals& totals, std::vector<char>& buffer) {
    ComPtr<IFolderContents> contents;
    if (FAILED(folder->get_Contents(&contents)) || !contents) {
        return false;
    }
    int32_t count = 0;
    contents->get_Count(&count);
    for (int32_t i = 0; i < count; ++i) {
        ComPtr<IFileSystemItem> item;
        if (FAILED(contents->get_Item(i, &item)) || !item) {
            return false;
        }
        if (ComPtr<IFolder> child = item.As<IFolder>()) {
            ++totals.folders;
            if (!Walk(child.Get(), read, totals, buffer)) {
                return false;
            }
            continue;
        }
        ++totals.files;
        if (!read) {
            continue;
        }
        ComPtr<IFile> file = item.As<IFile>();
        ComPtr<IFileStream> stream;
        if (!file || FAILED(file->Open(0x80000000u, 3, &stream)) || !stream) {
            return false;
        }
        ComPtr<ISequentialStream> bytes = stream.As<ISequentialStream>();
        uint32_t got = 0;
        do {
            if (FAILED(bytes->Read(buffer.data(), static_cast<uint32_t>(buffer.size()), &got))) {
                return false;
            }
            totals.bytes += got;
        } while (got > 0);
        stream->Close();
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // Before any thread: zip members' local times are then converted without a file lookup each.
    platform::PinLocalTimeZone();
    if (argc != 3 || (std::string(argv[1]) != "list" && std::string(argv[1]) != "read")) {
        std::fputs("usage: konfa-bench-archive list|read ARCHIVE\n", stderr);
        return 2;
    }
    base::SetCurrentResourceModule(base::LoadLanguageStrings(2057));
    konfa::VirtualFileSystemRegistryWin32 registry;
    registry.LoadInstalledPluginList(u"Software\\Ondrix\\Konfa\\7.0");
    bool read = std::string(argv[1]) == "read";
    auto started = std::chrono::steady_clock::now();
    Totals totals;
    std::vector<char> buffer(1 << 16);
    try {
        ComPtr<IFolder> root = registry.BindFolder(platform::Utf8ToUtf16(argv[2]), true, nullptr,
                                                   konfa::kFileSystemFlagArchiveRoot);
        if (!Walk(root.Get(), read, totals, buffer)) {
            std::fputs("konfa-bench-archive: the archive could not be read whole\n", stderr);
            return 1;
        }
    } catch (const base::Win32Exception& e) {
        std::fprintf(stderr, "konfa-bench-archive: %s\n", platform::Utf16ToUtf8(e.GetDetail()).c_str());
        return 1;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%llu files %llu folders %llu bytes %.3f s\n", static_cast<unsigned long long>(totals.files),
                static_cast<unsigned long long>(totals.folders),
                static_cast<unsigned long long>(totals.bytes), seconds);
    return 0;
}
