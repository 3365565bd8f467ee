// Feeds arbitrary bytes as an archive file on disk and reads it as comparisons do, through the program's
// file-system registry with the standard plug-in module for local files: the archive is listed as a
// folder, every member is read, and members that are archives themselves are opened in turn (a few levels
// deep). The first byte picks the file name's ending and the reader (7-Zip, or libarchive with the high
// bit); damaged archives fail with the registry's exception or read short, and whatever the bytes,
// nothing faults.

#include "foundation/Exceptions.h"
#include "interfaces/Konfa70VFS.h"
#include "platform/Utf.h"
#include "platform/com/Bstr.h"
#include "platform/registry/RegistryStore.h"
#include "settings/SettingIds.h"
#include "tests/support/TempDir.h"
#include "vfs/VirtualFileSystemRegistry.h"
#include "vfs/VirtualFileSystemSettings.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

using namespace ondrix;
using ondrix::konfa::VirtualFileSystemRegistryWin32;
using platform::Bstr;
using platform::ComPtr;

namespace {

constexpr int kDeepestArchive = 3;
constexpr int32_t kMostItems = 64;
constexpr size_t kMostBytesRead = 1 << 20;

const char16_t* const kEndings[] = {u".zip", u".tar", u".tgz",  u".tar.gz",
                                    u".7z",  u".jar", u".cpio", u".iso"};

// The registry over a work folder that goes with everything in it when the run ends.
struct Fixture {
    ::konfa::testing::TempDir folder;
    std::shared_ptr<ondrix::konfa::DefaultIntegerSettings> settings =
        std::make_shared<ondrix::konfa::DefaultIntegerSettings>();
    std::shared_ptr<VirtualFileSystemRegistryWin32> registry;

    Fixture() {
        ::setenv("KONFA_FSPROVIDER_MODULE", KONFA_FUZZ_FSPROVIDER_MODULE, 1);
        platform::RegistryStore::UseInMemory();
        const std::filesystem::path list = folder / "vfsproviders.ini";
        std::ofstream(list) << "[.]\nprogid=Konfa7.Win32VFS.1\nurlseparators=/\n";
        // A failing read fails at once: no retries after a pause.
        settings->SetLong(ondrix::konfa::longsetting::kRetryFileIO, 0);
        registry = std::make_shared<VirtualFileSystemRegistryWin32>();
        registry->SetSettings(settings);
        registry->LoadPluginList(list.string(), u"Software\\Ondrix\\Konfa\\7.0");
    }
};

Fixture& TheFixture() {
    static Fixture fixture;
    return fixture;
}

bool IsArchiveName(const std::u16string& name) {
    for (const char16_t* ending : kEndings) {
        const std::u16string_view text(ending);
        if (name.size() > text.size() && name.compare(name.size() - text.size(), text.size(), text) == 0) {
            return true;
        }
    }
    return false;
}

void ReadMember(VirtualFileSystemRegistryWin32& registry, const std::u16string& url) {
    try {
        ComPtr<ISequentialStream> stream = registry.OpenFileStream(url, kGenericRead, kOpenExisting);
        if (!stream) {
            return;
        }
        char buffer[16384];
        size_t total = 0;
        while (total < kMostBytesRead) {
            uint32_t got = 0;
            if (FAILED(stream->Read(buffer, sizeof buffer, &got)) || got == 0) {
                break;
            }
            if (got > sizeof buffer) {
                abort();
            }
            total += got;
        }
    } catch (const base::Win32Exception&) {
    }
}

void Walk(VirtualFileSystemRegistryWin32& registry, const std::u16string& url, int archiveDepth,
          int folderDepth) {
    ComPtr<IFolderContents> contents;
    try {
        ComPtr<IFolder> folder =
            registry.BindFolder(url, true, nullptr, ondrix::konfa::kFileSystemFlagArchiveRoot);
        if (!folder || FAILED(folder->get_Contents(&contents)) || !contents) {
            return;
        }
    } catch (const base::Win32Exception&) {
        return;
    }
    int32_t count = 0;
    if (FAILED(contents->get_Count(&count)) || count < 0) {
        return;
    }
    for (int32_t i = 0; i < count && i < kMostItems; ++i) {
        ComPtr<IFileSystemItem> item;
        if (FAILED(contents->get_Item(i, &item)) || !item) {
            continue;
        }
        Bstr name;
        item->get_Basename(&name);
        const std::u16string child = url + u"/" + name.ToString();
        if (ComPtr<IFile> file = item.As<IFile>()) {
            ReadMember(registry, child);
            if (archiveDepth < kDeepestArchive && IsArchiveName(name.ToString())) {
                Walk(registry, child, archiveDepth + 1, 0);
            }
        } else if (folderDepth < 8) {
            Walk(registry, child, archiveDepth, folderDepth + 1);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    Fixture& fixture = TheFixture();
    const char16_t* ending = kEndings[(data[0] & 0x7F) % std::size(kEndings)];
    fixture.settings->SetLong(ondrix::konfa::longsetting::kArchiveComparisonLibrary,
                              (data[0] & 0x80) != 0 ? 2 : 1);
    const std::filesystem::path path = fixture.folder / ("input" + platform::Utf16ToUtf8(ending));
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }
    Walk(*fixture.registry, platform::Utf8ToUtf16(path.string()), 0, 0);
    std::filesystem::remove(path);
    return 0;
}
