// The host object a connected plug-in receives.
#include "vfs/FileSystemHost.h"

#include "foundation/MessageFormatter.h"
#include "foundation/RegistryHelpers.h"
#include "foundation/StringIds.h"
#include "foundation/StringTable.h"
#include "settings/KonfaConfig.h"
#include "settings/SettingIds.h"

#include <cstring>

namespace ondrix::konfa {

using platform::Bstr;
using platform::GuardedCall;

namespace {

// Answers a plug-in's calls about its window, configuration, credentials, status text and
// cancellation by passing them to the application's services, the registry or the settings table.
// Initialise has to run before the configuration members, because they build their registry paths
// from the two strings it stores. Failures go one of two ways: value and credential lookups return
// them as HRESULTs, while notices, status text and stored credentials swallow them. A credentials
// notice carries a context that writes the user's do-not-show-again choice into the same setting
// that gates the next notice. Two small objects serve URL lists and the cancellation of a copy.
std::u16string Text(BSTR bstr) {
    // The length comes from the BSTR itself, so embedded null characters survive; a null BSTR
    // reads as an empty string.
    return bstr ? std::u16string(bstr, SysStringLen(bstr)) : std::u16string();
}

// On success the caller owns the new BSTR and must free it. An empty text still gives a real,
// zero-length BSTR, so a null result means that memory ran out.
HRESULT NewBstr(const std::u16string& text, BSTR* out) {
    *out = SysAllocStringLen(text.data(), static_cast<uint32_t>(text.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

// Runs a member whose failures must never reach the plug-in: whatever happens, S_OK.
template <class Body> HRESULT NeverFails(Body&& body) noexcept {
    // The guard's own HRESULT is dropped: it is here to keep exceptions from crossing the COM
    // boundary.
    GuardedCall([&] {
        body();
        return S_OK;
    });
    return S_OK;
}

} // namespace

// Null settings are replaced here, so Setting needs no test. Null services stay null, so each use
// of them has to be tested.
CFileSystemHost::CFileSystemHost(std::shared_ptr<IPluginHostServices> services,
                                 std::shared_ptr<IIntegerSettings> settings)
    : m_services(std::move(services)),
      m_settings(settings ? std::move(settings) : std::make_shared<ApplicationIntegerSettings>()) {}

// ValuePath reads both strings without a lock, so this must be finished before other threads use
// the configuration members.
void CFileSystemHost::Initialise(const std::u16string& progIdOrName, const std::u16string& registryRoot) {
    m_registryRoot = registryRoot;
    size_t dot = progIdOrName.rfind(u'.');
    bool versioned = dot != std::u16string::npos && dot + 1 < progIdOrName.size();
    // In "Konfa7.FTPFS.1" the last dot is at 12 and the one character after it is a digit, so the
    // first 12 characters are kept. "Konfa7.FTPFS" fails at "F" and a name ending in a dot has
    // nothing to test, so both stay whole. Without a dot the flag is already false and the loop
    // does not run.
    for (size_t i = dot + 1; versioned && i < progIdOrName.size(); ++i) {
        versioned = progIdOrName[i] >= u'0' && progIdOrName[i] <= u'9';
    }
    m_configName = versioned ? progIdOrName.substr(0, dot) : progIdOrName;
}

void CFileSystemHost::SetParentWindow(HWND window) {
    m_parentWindow.store(window);
}

HRESULT CFileSystemHost::get_WindowHandle(HWND* window) {
    if (!window) {
        return E_POINTER;
    }
    *window = m_parentWindow.load();
    // The main window is only a fallback. If there is none, or asking for it fails, the plug-in
    // still gets S_OK, with a null window.
    if (!*window && m_services) {
        GuardedCall([&] {
            *window = m_services->GetMainWindow();
            return S_OK;
        });
    }
    return S_OK;
}

// With root "R", name "Konfa7.FTPFS" and key "Port" this gives "R\Konfa7.FTPFS\Port". The getters
// and setters share it, so a value is read back from where it was written.
std::u16string CFileSystemHost::ValuePath(BSTR keyName) const {
    return m_registryRoot + u"\\" + m_configName + u"\\" + Text(keyName);
}

HRESULT CFileSystemHost::get_String(BSTR keyName, BSTR* value) {
    if (!value) {
        return E_POINTER;
    }
    *value = nullptr;
    return GuardedCall([&] {
        std::u16string text;
        if (!base::RegGetString(HKEY_CURRENT_USER, ValuePath(keyName), text)) {
            return E_FAIL;
        }
        return NewBstr(text, value);
    });
}

HRESULT CFileSystemHost::put_String(BSTR keyName, BSTR value) {
    return GuardedCall([&] { return base::RegSetString(ValuePath(keyName), Text(value)) ? S_OK : E_FAIL; });
}

HRESULT CFileSystemHost::get_Long(BSTR keyName, int32_t* value) {
    if (!value) {
        return E_POINTER;
    }
    *value = 0;
    return GuardedCall([&] {
        uint32_t stored = 0;
        // The registry holds the value unsigned; the cast below restores the sign, so a stored
        // 0xFFFFFFFF comes back as -1.
        if (!base::RegGetDword(HKEY_CURRENT_USER, ValuePath(keyName), stored)) {
            return E_FAIL;
        }
        *value = static_cast<int32_t>(stored);
        return S_OK;
    });
}

HRESULT CFileSystemHost::put_Long(BSTR keyName, int32_t value) {
    return GuardedCall([&] { return base::RegSetDword(ValuePath(keyName), value) ? S_OK : E_FAIL; });
}

HRESULT CFileSystemHost::get_Double(BSTR keyName, double* value) {
    if (!value) {
        return E_POINTER;
    }
    *value = 0;
    return GuardedCall([&] {
        std::u16string path = ValuePath(keyName);
        double stored = 0;
        // The stored size must be exactly the 8 bytes of a double. A value of another size gives
        // E_FAIL and leaves the result at 0.
        if (base::RegGetValueSize(path) != sizeof(double) ||
            !base::RegGetBinary(path, &stored, sizeof(double))) {
            return E_FAIL;
        }
        *value = stored;
        return S_OK;
    });
}

HRESULT CFileSystemHost::put_Double(BSTR keyName, double value) {
    return GuardedCall([&] { return base::RegSetDouble(ValuePath(keyName), value) ? S_OK : E_FAIL; });
}

HRESULT CFileSystemHost::GetCredentials(ServerType serverType, BSTR serverHint, BSTR usernameHint,
                                        BSTR* username, BSTR* password, BSTR* server) {
    if (!username || !password || !server) {
        return E_POINTER;
    }
    return GuardedCall([&]() -> HRESULT {
        std::optional<SavedCredential> found;
        if (m_services) {
            found = m_services->FindSavedCredentials(serverType, Text(serverHint), Text(usernameHint));
        }
        // Having no services and finding no match give the same answer, so a plug-in cannot tell
        // them apart.
        if (!found) {
            return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        }
        // All three strings are built before the first one is handed over. If building one throws,
        // the earlier ones free themselves and no output has been written. After Detach the caller
        // owns them.
        Bstr user(found->username);
        Bstr secret(found->password);
        Bstr host(found->server);
        *username = user.Detach();
        *password = secret.Detach();
        *server = host.Detach();
        return S_OK;
    });
}

HRESULT CFileSystemHost::SetCredentials(ServerType, BSTR server, BSTR username, BSTR password) {
    return NeverFails([&] {
        if (m_services) {
            m_services->StoreSavedCredentials(Text(server), Text(username), Text(password));
        }
    });
}

int32_t CFileSystemHost::Setting(int index) const {
    return m_settings->GetLong(index);
}

// The setting index travels with the notice, so that dismissing it changes the setting which its
// sender checked. Both kinds of notice use the same key.
void CFileSystemHost::Notify(const std::u16string& body, int settingIndex) {
    if (!m_services) {
        return;
    }
    WhimperNotification notice;
    notice.title = base::LoadResourceString(stringid::kCredentialsHeading);
    notice.text = body;
    notice.key = u"whimperCredentials";
    notice.imageIndex = 0;
    notice.context = std::make_shared<CredentialsContext>(settingIndex, m_services, m_settings);
    notice.offerSuppress = true;
    m_services->SendNotification(notice);
}

HRESULT CFileSystemHost::ReportCredentialsProblem(BSTR message) {
    return NeverFails([&] {
        if (Setting(longsetting::kBadCredentialsWarningTrayIconEnabled) == 0) {
            return;
        }
        Notify(Text(message) + u"\n\n" + base::LoadResourceString(stringid::kCredentialsProblemHint),
               longsetting::kBadCredentialsWarningTrayIconEnabled);
    });
}

// Only sends a notice; no credentials come back through this call, and S_OK does not tell whether
// anything was shown.
HRESULT CFileSystemHost::PromptForCredentials(ServerType serverType, BSTR server, BSTR username) {
    return NeverFails([&] {
        if (Setting(longsetting::kNeedCredentialsWarningTrayIconEnabled) == 0) {
            return;
        }
        std::u16string host = Text(server);
        // The separate Perforce text is chosen only when the server is empty as well; a Perforce
        // request with a server name uses the general text.
        uint32_t id = host.empty() && serverType == stPerforce ? stringid::kCredentialsNeededPerforce
                                                               : stringid::kCredentialsNeeded;
        Notify(base::MessageFormatter(id).Arg(Text(username)).Arg(host).Str(),
               longsetting::kNeedCredentialsWarningTrayIconEnabled);
    });
}

HRESULT CFileSystemHost::put_StatusText(BSTR text) {
    return NeverFails([&] {
        if (!m_services) {
            return;
        }
        // The calling thread's job comes first. Without one, only the UI thread may set the main
        // status text; text from other threads is dropped.
        if (auto job = m_services->GetThreadJob(std::this_thread::get_id())) {
            job->SetStatusText(Text(text));
        } else if (m_services->IsUiThread()) {
            m_services->SetMainStatusText(Text(text));
        }
    });
}

HRESULT CFileSystemHost::put_Progress(int32_t) {
    return E_NOTIMPL;
}

HRESULT CFileSystemHost::get_Abandoned(VARIANT_BOOL* abandoned) {
    if (!abandoned) {
        return E_POINTER;
    }
    *abandoned = VARIANT_FALSE;
    GuardedCall([&] {
        if (m_services) {
            // The job is looked up by the calling thread, so a plug-in has to ask on the thread
            // that runs the job. A failed lookup reads as not abandoned.
            if (auto job = m_services->GetThreadJob(std::this_thread::get_id()); job && job->IsCancelled()) {
                *abandoned = VARIANT_TRUE;
            }
        }
        return S_OK;
    });
    return S_OK;
}

CFileSystemHost::CredentialsContext::CredentialsContext(int settingIndex,
                                                        std::shared_ptr<IPluginHostServices> services,
                                                        std::shared_ptr<IIntegerSettings> settings)
    : m_settingIndex(settingIndex), m_services(std::move(services)),
      m_settings(settings ? std::move(settings) : std::make_shared<ApplicationIntegerSettings>()) {}

void CFileSystemHost::CredentialsContext::OnDismissed(bool suppress) {
    // An index outside the settings table is ignored, so a notice without a valid setting can
    // still be dismissed.
    if (m_settingIndex >= 0 && m_settingIndex < kLongSettingCount) {
        m_settings->SetLong(m_settingIndex, suppress ? 0 : 1);
    }
}

void CFileSystemHost::CredentialsContext::OnClicked() {
    if (m_services) {
        m_services->ShowPreferencesDialog(base::LoadResourceString(stringid::kCredentialsPageTitle));
    }
}

// Reads the setting afresh, so a notice sent earlier stops being wanted once the user has turned
// its kind off.
bool CFileSystemHost::CredentialsContext::IsWanted() {
    int32_t value = m_settings->GetLong(m_settingIndex);
    return value != 0;
}

CUrlCollection::CUrlCollection(std::vector<std::u16string> urls) : m_urls(std::move(urls)) {}

HRESULT CUrlCollection::get_Count(int32_t* count) {
    if (!count) {
        return E_POINTER;
    }
    *count = static_cast<int32_t>(m_urls.size());
    return S_OK;
}

HRESULT CUrlCollection::get_Item(int32_t index, BSTR* url) {
    if (!url) {
        return E_POINTER;
    }
    *url = nullptr;
    // Indexes start at 0: with three URLs, 0 to 2 are valid, while 3 and -1 give E_INVALIDARG and
    // a null string.
    if (index < 0 || static_cast<size_t>(index) >= m_urls.size()) {
        return E_INVALIDARG;
    }
    return NewBstr(m_urls[static_cast<size_t>(index)], url);
}

bool IsCancelSignalled(base::CEventSemaphore* cancelEvent) {
    return cancelEvent && cancelEvent->TestSignalled();
}

CContinueOperation::CContinueOperation(base::CEventSemaphore* cancelEvent) : m_cancelEvent(cancelEvent) {}

HRESULT CContinueOperation::get_Continue(VARIANT_BOOL* continueOperation) {
    if (!continueOperation) {
        return E_POINTER;
    }
    *continueOperation = VARIANT_TRUE;
    // Held through the test of the event, so Detach cannot return while a call is still using it.
    std::lock_guard lock(m_lock);
    if (IsCancelSignalled(m_cancelEvent)) {
        // Set only when the plug-in is actually given the answer to stop, and not cleared by
        // Detach.
        m_stopped = true;
        *continueOperation = VARIANT_FALSE;
    }
    return S_OK;
}

// The event is not owned here. Its owner must call this before destroying it; later calls then
// answer that the copy may continue.
void CContinueOperation::Detach() {
    std::lock_guard lock(m_lock);
    m_cancelEvent = nullptr;
}

} // namespace ondrix::konfa
