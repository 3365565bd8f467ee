// One file copied through the program's file-system registry, as every copy in konfa is: the installed
// plug-in list beside the program decides which file system serves each URL (local paths, ftp://...).
// For timing FTP transfers against other tools; see bench/README.md.

#include "foundation/Exceptions.h"
#include "platform/Utf.h"
#include "platform/registry/RegistryStore.h"
#include "vfs/VirtualFileSystemRegistry.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: konfa-ftpcopy SOURCE-URL DESTINATION-URL\n");
        return 2;
    }
    ondrix::platform::RegistryStore::UseInMemory();
    ondrix::konfa::VirtualFileSystemRegistryWin32 registry;
    registry.LoadInstalledPluginList(u"Software\\Ondrix\\Konfa\\7.0");
    try {
        registry.CopyFile(ondrix::platform::Utf8ToUtf16(argv[1]), ondrix::platform::Utf8ToUtf16(argv[2]), 0,
                          nullptr, nullptr);
    } catch (const ondrix::base::FileException& e) {
        std::fprintf(stderr, "konfa-ftpcopy: %s\n", ondrix::platform::Utf16ToUtf8(e.GetFullMessage(0)).c_str());
        return 1;
    }
    return 0;
}
