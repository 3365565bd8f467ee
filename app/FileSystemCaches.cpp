// Empties the caches of the registered file systems when their settings change.
#include "app/KonfaApp.h"

#include "vfs/VirtualFileSystemRegistry.h"

namespace ondrix::konfa {

namespace {

constexpr uint32_t kFileSystemCachesChanged = 0x1000;
constexpr uint32_t kArchivesChanged = 0x2000;

} // namespace

void ResetFileSystemCaches(uint32_t changeFlags) {
    auto registry =
        std::dynamic_pointer_cast<VirtualFileSystemRegistry>(base::GetVirtualFileSystemRegistry());
    if (!registry)
        return;
    if ((changeFlags & kFileSystemCachesChanged) != 0)
        registry->ClearCaches();
    if ((changeFlags & kArchivesChanged) != 0)
        registry->ReleaseArchives();
}

} // namespace ondrix::konfa
