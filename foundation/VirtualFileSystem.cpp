#include "foundation/VirtualFileSystem.h"

#include "foundation/Exceptions.h"

#include <mutex>

namespace ondrix::base {

namespace {
std::mutex g_registryLock;
std::shared_ptr<IVirtualFileSystemRegistry> g_registry;
} // namespace

std::shared_ptr<IVirtualFileSystemRegistry> GetVirtualFileSystemRegistry() {
    std::lock_guard lock(g_registryLock);
    return g_registry;
}

void SetVirtualFileSystemRegistry(std::shared_ptr<IVirtualFileSystemRegistry> registry) {
    std::lock_guard lock(g_registryLock);
    g_registry = std::move(registry);
}

std::shared_ptr<IVirtualFileSystemRegistry> RequireVirtualFileSystemRegistry() {
    auto registry = GetVirtualFileSystemRegistry();
    if (!registry) {
        throw Win32Exception(static_cast<uint32_t>(REGDB_E_CLASSNOTREG),
                             u"No file-system registry is installed.");
    }
    return registry;
}

} // namespace ondrix::base
