#include "foundation/VirtualFileSystem.h"
#include "vfs/SavedPasswords.h"
#include "vfs/VirtualFileSystemRegistry.h"

#include <memory>
#include <string>

namespace ondrix::konfa {

void StartFileSystems(const std::u16string& registryRoot) {
    LoadSavedCredentials(registryRoot);
    auto registry = std::make_shared<VirtualFileSystemRegistryWin32>();
    registry->LoadInstalledPluginList(registryRoot);
    base::SetVirtualFileSystemRegistry(registry);
}

bool SaveFileSystemPasswords(const std::u16string& registryRoot) {
    return SaveSavedCredentials(registryRoot);
}

void StopFileSystems() {
    base::SetVirtualFileSystemRegistry(nullptr);
}

} // namespace ondrix::konfa
