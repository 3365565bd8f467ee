// What the program gives the file-system plug-ins through their host: jobs, status, notices, passwords.
#pragma once

#include "vfs/HostServices.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

// What the program gives the file-system plug-ins through their host: the job a worker thread runs (its
// status text and cancellation), the main status bar, notices, the saved passwords and the preferences.
// Until the notification bar exists, a notice is shown as one line in the main status bar.

namespace ondrix::konfa {

class IUiMailbox;
class JobControllerBase;
class ComparisonInfo;

// The job of a worker thread as the plug-in host sees it.
class JobOfThread : public IHostJob {
public:
    explicit JobOfThread(std::shared_ptr<ComparisonInfo> info) : m_info(std::move(info)) {}
    void SetStatusText(const std::u16string& text) override;
    bool IsCancelled() const override;

private:
    std::shared_ptr<ComparisonInfo> m_info;
};

// A notice as one line of the status bar: its heading, then its text with line breaks and blank lines
// turned into single spaces.
std::u16string FormatNoticeLine(const WhimperNotification& notice);

class ApplicationHostServices : public IPluginHostServices,
                                public std::enable_shared_from_this<ApplicationHostServices> {
public:
    // What the windows do for the services; both run on the UI thread only.
    struct Windows {
        std::function<void(const std::u16string&)> showStatusText;
        std::function<void(const std::u16string&)> showMessage;
        // A line for the log console; any thread.
        std::function<void(const std::u16string&)> postLogLine;
        // The notification bar; UI thread. Without it a notice is a line of the main status bar.
        std::function<void(const WhimperNotification&)> notify;
        // The preferences on the page of that title; UI thread.
        std::function<void(const std::u16string&)> showPreferences;
    };

    ApplicationHostServices(JobControllerBase* jobs, IUiMailbox* mailbox, Windows windows);

    // The handle plug-ins get as their parent window; null when there is no main window.
    void SetMainWindow(HWND window) { m_mainWindow.store(window); }
    // Cuts the services off from the jobs and the windows before they go (at shut-down); plug-in work
    // left running afterwards finds no job and shows nothing.
    void Detach();

    HWND GetMainWindow() override { return m_mainWindow.load(); }
    std::shared_ptr<IHostJob> GetThreadJob(std::thread::id thread) override;
    bool IsUiThread() override;
    void SetMainStatusText(const std::u16string& text) override;
    // A notice its context still wants goes to the notification bar (the main status bar when there is
    // none); from a worker thread it is handed to the UI thread.
    void SendNotification(const WhimperNotification& notice) override;
    // The preferences dialog is not there yet: the user is told so.
    void ShowPreferencesDialog(const std::u16string& pageTitle) override;
    std::optional<SavedCredential> FindSavedCredentials(ServerType type, const std::u16string& serverHint,
                                                        const std::u16string& usernameHint) override;
    void StoreSavedCredentials(const std::u16string& server, const std::u16string& username,
                               const std::u16string& password) override;

private:
    // Runs the call with the windows on the UI thread: at once there, else posted.
    void OnUiThread(std::function<void(const Windows&)> call);

    std::mutex m_lock;
    JobControllerBase* m_jobs;
    IUiMailbox* m_mailbox;
    Windows m_windows;
    std::atomic<HWND> m_mainWindow{nullptr};
};

} // namespace ondrix::konfa
