// What the preferences ask of the program: the plug-ins' options, 7-Zip's library, the saved passwords
// and the options files.
#include "app/KonfaApp.h"

#include "foundation/RegistryHelpers.h"
#include "foundation/VirtualFileSystem.h"
#include "platform/com/Bstr.h"
#include "vfs/SavedPasswords.h"
#include "vfs/VirtualFileSystemRegistry.h"

#include <gio/gio.h>

namespace ondrix::konfa {

namespace {

// The Secret Service's name on the session bus.
constexpr char kSecretServiceName[] = "org.freedesktop.secrets";

// Null when there is no registry or it is of another kind, so callers test the result before using
// it.
std::shared_ptr<VirtualFileSystemRegistry> FileSystems() {
    return std::dynamic_pointer_cast<VirtualFileSystemRegistry>(base::GetVirtualFileSystemRegistry());
}

// The plug-in's configuration; null without file systems.
platform::ComPtr<IHostConfig> ConfigOf(const std::u16string& config) {
    auto registry = FileSystems();
    return registry ? registry->CreateHostConfig(config) : nullptr;
}

// A value the configuration did not give is missing (the plug-in's default holds, which the page shows as
// 0 or empty), unless it is stored and could not be read (another type): then it is left alone.
bool StoredButUnreadable(const std::u16string& config, const std::u16string& name) {
    auto registry = FileSystems();
    return registry &&
           base::RegGetValueSize(registry->GetRegistryRoot() + u"\\" + config + u"\\" + name) != 0;
}

// Asks the session bus one of two questions. With a name, the method takes a string and answers
// with a boolean; with null, it takes nothing and answers with a list of names, which is searched
// for the Secret Service. The call blocks for up to 2000 milliseconds.
bool AnswersOnBus(GDBusConnection* bus, const char* method, const char* name) {
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", method,
                                                  name != nullptr ? g_variant_new("(s)", name) : nullptr,
                                                  nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    // An error or a timeout gives no reply and counts as a no.
    if (reply == nullptr)
        return false;
    bool found = false;
    if (name != nullptr) {
        // The "b" format writes a gboolean, which is an int, so a C++ bool would be too small
        // here.
        gboolean owned = FALSE;
        g_variant_get(reply, "(b)", &owned);
        found = owned != FALSE;
    } else {
        GVariantIter* names = nullptr;
        g_variant_get(reply, "(as)", &names);
        const char* each = nullptr;
        // "&s" lends a pointer into the reply instead of copying the string, so the reply may be
        // released only after the loop.
        while (!found && g_variant_iter_next(names, "&s", &each))
            found = g_strcmp0(each, kSecretServiceName) == 0;
        g_variant_iter_free(names);
    }
    g_variant_unref(reply);
    return found;
}

} // namespace

// Three outcomes: the stored number, 0 for a value that is missing, and no value when there is no
// configuration or the stored one can't be read as a number. Callers must keep the last two apart,
// or they would overwrite a setting they could not read.
std::optional<int32_t> CKonfaApp::ReadPluginLong(const std::u16string& config, const std::u16string& name) {
    platform::ComPtr<IHostConfig> host = ConfigOf(config);
    if (!host)
        return std::nullopt;
    platform::Bstr key(name);
    int32_t value = 0;
    if (SUCCEEDED(host->get_Long(key.Get(), &value)))
        return value;
    if (StoredButUnreadable(config, name))
        return std::nullopt;
    return 0;
}

// Works as ReadPluginLong does, with the empty string for a missing value. An empty result can
// thus also be a stored empty string, while no value means that nothing can be said about it.
std::optional<std::u16string> CKonfaApp::ReadPluginString(const std::u16string& config,
                                                          const std::u16string& name) {
    platform::ComPtr<IHostConfig> host = ConfigOf(config);
    if (!host)
        return std::nullopt;
    platform::Bstr key(name);
    platform::Bstr value;
    if (SUCCEEDED(host->get_String(key.Get(), value.Out())))
        return value.ToString();
    if (StoredButUnreadable(config, name))
        return std::nullopt;
    return std::u16string();
}

// Without file systems there is no configuration and nothing is written.
void CKonfaApp::WritePluginLong(const std::u16string& config, const std::u16string& name, int32_t value) {
    if (platform::ComPtr<IHostConfig> host = ConfigOf(config)) {
        platform::Bstr key(name);
        host->put_Long(key.Get(), value);
    }
}

void CKonfaApp::WritePluginString(const std::u16string& config, const std::u16string& name,
                                  const std::u16string& value) {
    if (platform::ComPtr<IHostConfig> host = ConfigOf(config)) {
        platform::Bstr key(name);
        platform::Bstr text(value);
        host->put_String(key.Get(), text.Get());
    }
}

// Answers by really loading the library, so it is more than a query. Another kind of registry
// makes the cast null and the answer false.
bool CKonfaApp::CanLoad7zLibrary() {
    auto registry = std::dynamic_pointer_cast<VirtualFileSystemRegistryWin32>(FileSystems());
    return registry && registry->Load7zLibrary() != nullptr;
}

std::vector<SavedCredentials> CKonfaApp::GetSavedCredentials() {
    return GetSavedCredentialsList();
}

void CKonfaApp::SetSavedCredentials(std::vector<SavedCredentials> list) {
    SetSavedCredentialsList(std::move(list));
}

// Passwords can be kept if the Secret Service runs now or if the bus can start it on demand. The
// caller waits for the answers, up to two seconds for each of the two questions.
bool CKonfaApp::CanKeepCredentials() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr)
        return false;
    // The running service is asked for first; the list of names that can be started is fetched
    // only if that fails.
    bool reachable = AnswersOnBus(bus, "NameHasOwner", kSecretServiceName) ||
                     AnswersOnBus(bus, "ListActivatableNames", nullptr);
    // Gives back only the reference taken here: the session bus connection is shared within the
    // process and stays open for its other users.
    g_object_unref(bus);
    return reachable;
}

// The window passed in is not used; the result is that of the prompt for the options file.
bool CKonfaApp::PromptLoadOptions(wxWindow*) {
    return PromptLoadOptionsFile();
}

void CKonfaApp::PromptSaveOptions(wxWindow*) {
    PromptSaveOptionsFile();
}

} // namespace ondrix::konfa
