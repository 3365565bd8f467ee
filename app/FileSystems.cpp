// Starting and stopping the file systems, saving their passwords and asking for earlier versions.
#include "foundation/VirtualFileSystem.h"
#include "vfs/HostServices.h"
#include "vfs/SavedPasswords.h"
#include "vfs/VirtualFileSystemRegistry.h"

#include <chrono>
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

void StartFileSystems(const std::u16string& registryRoot, std::shared_ptr<IPluginHostServices> services) {
    // Without a Secret Service the passwords cannot be kept; the user is told once, as a notice.
    SetSavedPasswordsNotice([services](const std::u16string& text) {
        if (!services)
            return;
        WhimperNotification notice;
        notice.text = text;
        notice.key = u"savedPasswords";
        services->SendNotification(notice);
    });
    LoadSavedCredentials(registryRoot);
    ListAtStart() = GetSavedCredentialsList();
    auto registry = std::make_shared<VirtualFileSystemRegistryWin32>();
    registry->SetHostServices(std::move(services));
    registry->LoadInstalledPluginList(registryRoot);
    base::SetVirtualFileSystemRegistry(registry);
}

bool SaveFileSystemPasswords(const std::u16string& registryRoot, std::chrono::milliseconds limit) {
    if (GetSavedCredentialsList() == ListAtStart())
        return true;
    if (!SaveSavedCredentials(registryRoot, limit))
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
    SetSavedPasswordsNotice(nullptr);
}

} // namespace ondrix::konfa
