// What the host offers plug-ins: the comparison job they work for and saved credentials.
#pragma once

#include "foundation/WhimperNotification.h"
#include "interfaces/Konfa70VFS.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace ondrix::konfa {

// A comparison job as the host sees it: where progress text goes and whether it was cancelled.
class IHostJob {
public:
    virtual ~IHostJob() = default;
    // Replaces the job's status text (under the job's own lock).
    virtual void SetStatusText(const std::u16string& text) = 0;
    virtual bool IsCancelled() const = 0;
};

// One saved credential.
struct SavedCredential {
    std::u16string username;
    std::u16string password;
    std::u16string server;
};

// What the plug-in host needs of the application: the main window, the job a worker thread runs, the
// status bar, the notification bar, the preferences dialog and the saved passwords. Every member may be
// called from any thread; the default answers are those of a program without windows (konfaip's host,
// and tests): no window, no job, nothing shown, nothing saved.
class IPluginHostServices {
public:
    virtual ~IPluginHostServices() = default;

    virtual HWND GetMainWindow() { return nullptr; }
    // The job whose worker thread is `thread`; null when the thread runs no job.
    virtual std::shared_ptr<IHostJob> GetThreadJob(std::thread::id) { return nullptr; }
    virtual bool IsUiThread() { return false; }
    // Called on the UI thread only.
    virtual void SetMainStatusText(const std::u16string&) {}
    // Hands the notice to the notification bar and returns once the bar has taken it.
    virtual void SendNotification(const WhimperNotification&) {}
    // Opens the preferences dialog at the page with this title.
    virtual void ShowPreferencesDialog(const std::u16string&) {}
    virtual std::optional<SavedCredential> FindSavedCredentials(ServerType,
                                                                const std::u16string& /*serverHint*/,
                                                                const std::u16string& /*usernameHint*/) {
        return std::nullopt;
    }
    virtual void StoreSavedCredentials(const std::u16string& /*server*/, const std::u16string& /*username*/,
                                       const std::u16string& /*password*/) {}
};

} // namespace ondrix::konfa
