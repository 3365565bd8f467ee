// The host object a connected plug-in receives.
#pragma once

#include "foundation/Exceptions.h"
#include "interfaces/Konfa70VFS.h"
#include "platform/com/ClassFactory.h"
#include "vfs/HostServices.h"
#include "vfs/VirtualFileSystemSettings.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ondrix::konfa {

// The host object a connected plug-in receives: its parent window, its configuration values in the
// registry, saved credentials, credential notices, progress text and cancellation of the calling
// thread's job. Free-threaded; members answer HRESULTs without error information.
class CFileSystemHost final
    : public platform::ComObject<IHost, IHostUI, IHostConfig, IHostCredentials, IHostProgress> {
public:
    // `services` may be null (no application: nothing shown); null `settings` mean the application's
    // settings table.
    CFileSystemHost(std::shared_ptr<IPluginHostServices> services,
                    std::shared_ptr<IIntegerSettings> settings);

    // Stores the registry root and derives the configuration name: the name without a final ".<digits>"
    // ("Konfa7.FTPFS.1" gives "Konfa7.FTPFS"); any other name stays whole.
    void Initialise(const std::u16string& progIdOrName, const std::u16string& registryRoot);
    void SetParentWindow(HWND window);
    const std::u16string& GetConfigName() const { return m_configName; }

    // IHostUI
    HRESULT get_WindowHandle(HWND* window) override;
    // IHostConfig: values under HKEY_CURRENT_USER\<registry root>\<configuration name>.
    HRESULT get_String(BSTR keyName, BSTR* value) override;
    HRESULT put_String(BSTR keyName, BSTR value) override;
    HRESULT get_Long(BSTR keyName, int32_t* value) override;
    HRESULT put_Long(BSTR keyName, int32_t value) override;
    HRESULT get_Double(BSTR keyName, double* value) override;
    HRESULT put_Double(BSTR keyName, double value) override;
    // IHostCredentials
    HRESULT GetCredentials(ServerType serverType, BSTR serverHint, BSTR usernameHint, BSTR* username,
                           BSTR* password, BSTR* server) override;
    HRESULT SetCredentials(ServerType serverType, BSTR server, BSTR username, BSTR password) override;
    HRESULT ReportCredentialsProblem(BSTR message) override;
    HRESULT PromptForCredentials(ServerType serverType, BSTR server, BSTR username) override;
    // IHostProgress
    HRESULT put_StatusText(BSTR text) override;
    HRESULT put_Progress(int32_t percent) override;
    HRESULT get_Abandoned(VARIANT_BOOL* abandoned) override;

    // The context of a credentials notice: the integer setting that enables that kind of notice.
    class CredentialsContext : public CWhimperContext {
    public:
        CredentialsContext(int settingIndex, std::shared_ptr<IPluginHostServices> services,
                           std::shared_ptr<IIntegerSettings> settings);
        // Do-not-show-again turns the setting to 0, anything else to 1.
        void OnDismissed(bool suppress) override;
        // Opens the preferences at the page where saved credentials are edited.
        void OnClicked() override;
        bool IsWanted() override;
        int GetSettingIndex() const { return m_settingIndex; }

    private:
        int m_settingIndex;
        std::shared_ptr<IPluginHostServices> m_services;
        std::shared_ptr<IIntegerSettings> m_settings;
    };

private:
    std::u16string ValuePath(BSTR keyName) const;
    int32_t Setting(int index) const;
    void Notify(const std::u16string& body, int settingIndex);

    std::shared_ptr<IPluginHostServices> m_services;
    std::shared_ptr<IIntegerSettings> m_settings;
    std::u16string m_configName;
    std::u16string m_registryRoot;
    std::atomic<HWND> m_parentWindow{nullptr};
    platform::ModuleLockHolder m_moduleLock;
};

// A list of URLs handed to a plug-in.
class CUrlCollection final : public platform::ComObject<IUrlCollection> {
public:
    explicit CUrlCollection(std::vector<std::u16string> urls);
    HRESULT get_Count(int32_t* count) override;
    HRESULT get_Item(int32_t index, BSTR* url) override;

private:
    const std::vector<std::u16string> m_urls;
};

// The cancellation answer of one copy: false once the copy's cancel event is signalled; true with no
// event and after Detach (the copy call has returned).
class CContinueOperation final : public platform::ComObject<IContinueOperation> {
public:
    explicit CContinueOperation(base::CEventSemaphore* cancelEvent);
    HRESULT get_Continue(VARIANT_BOOL* continueOperation) override;
    void Detach();
    // Whether the plug-in was ever told to stop.
    bool WasStopped() const { return m_stopped.load(); }

private:
    std::mutex m_lock;
    base::CEventSemaphore* m_cancelEvent;
    std::atomic<bool> m_stopped{false};
};

// True when the event is signalled; no event or a failed test is false.
bool IsCancelSignalled(base::CEventSemaphore* cancelEvent);

} // namespace ondrix::konfa
