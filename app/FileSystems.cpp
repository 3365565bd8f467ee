// Starting and stopping the file systems, saving their passwords and asking for earlier versions.
#include "foundation/VirtualFileSystem.h"
#include "vfs/SavedPasswords.h"
#include "vfs/VirtualFileSystemRegistry.h"

#include <memory>
#include <string>
#include <vector>

namespace ondrix::konfa {

namespace {
// The list as it was read at start-up: it is written back only when it changed.
std::vector<SavedCredentials>& ListAtStart() {
    static std::vector<SavedCredentials> list;
    return list;
}
} // namespace

void StartFileSystems(const std::u16string& registryRoot) {
    LoadSavedCredentials(registryRoot);
    ListAtStart() = GetSavedCredentialsList();
    auto registry = std::make_shared<VirtualFileSystemRegistryWin32>();
    registry->LoadInstalledPluginList(registryRoot);
    base::SetVirtualFileSystemRegistry(registry);
}

bool SaveFileSystemPasswords(const std::u16string& registryRoot) {
    if (GetSavedCredentialsList() == ListAtStart())
        return true;
    if (!SaveSavedCredentials(registryRoot))
        return false;
    ListAtStart() = GetSavedCredentialsList();
    return true;
}

bool LocationHasVersions(const std::u16string& location) {
    auto registry =
        std::dynamic_pointer_cast<VirtualFileSystemRegistry>(base::GetVirtualFileSystemRegistry());
    return registry != nullptr && registry->HasVersions(location, false);
}

void StopFileSystems() {
    base::SetVirtualFileSystemRegistry(nullptr);
}

} // namespace ondrix::konfa
