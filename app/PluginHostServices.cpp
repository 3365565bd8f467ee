// What the program gives the file-system plug-ins through their host: jobs, status, notices, passwords.
#include "app/PluginHostServices.h"

#include "documents/JobController.h"
#include "documents/UiMailbox.h"
#include "foundation/Url.h"
#include "vfs/SavedPasswords.h"

namespace ondrix::konfa {

void JobOfThread::SetStatusText(const std::u16string& text) {
    // A plug-in's progress text names the location it works on; the job shows it without its password.
    m_info->SetStatusText(base::StripUrlPassword(text));
}

// Asks the comparison on each call and keeps no copy, so a plug-in that polls this sees a
// cancellation made after it got the job.
bool JobOfThread::IsCancelled() const {
    return m_info->IsCancelled();
}

// White space is only remembered when met and written before the next visible character. A run
// thus becomes one space, and white space at either end disappears: " a\r\n\r\n b " gives "a b".
std::u16string FormatNoticeLine(const WhimperNotification& notice) {
    std::u16string body;
    bool pendingSpace = false;
    for (char16_t c : notice.text) {
        if (c == u'\n' || c == u'\r' || c == u'\t' || c == u' ') {
            // Stays false while the body is empty, which drops leading white space.
            pendingSpace = !body.empty();
            continue;
        }
        if (pendingSpace)
            body += u' ';
        pendingSpace = false;
        body += c;
    }
    // With only one of the two parts there is nothing to separate, so the colon is left out.
    // Passwords are stripped from the joined line, which covers the title too.
    if (notice.title.empty() || body.empty())
        return base::StripUrlPassword(notice.title + body);
    return base::StripUrlPassword(notice.title + u": " + body);
}

// The jobs and the mailbox are borrowed pointers, so Detach must come before they are destroyed.
// The object has to be owned by a shared_ptr: OnUiThread posts with a weak pointer to it, and
// without an owner the posted calls would do nothing.
ApplicationHostServices::ApplicationHostServices(JobControllerBase* jobs, IUiMailbox* mailbox,
                                                 Windows windows)
    : m_jobs(jobs), m_mailbox(mailbox), m_windows(std::move(windows)) {}

// Calls already posted read m_windows when they run and then find empty functions, which is why
// each user of Windows tests a function before calling it. The main window is atomic because
// GetMainWindow reads it without the lock.
void ApplicationHostServices::Detach() {
    std::lock_guard lock(m_lock);
    m_jobs = nullptr;
    m_mailbox = nullptr;
    m_windows = Windows{};
    m_mainWindow.store(nullptr);
}

std::shared_ptr<IHostJob> ApplicationHostServices::GetThreadJob(std::thread::id thread) {
    // The controller knows its workers by the system's thread id, which only the thread itself can tell.
    if (thread != std::this_thread::get_id())
        return nullptr;
    // Held through the lookup, so that Detach can't clear m_jobs between the test and its use.
    std::lock_guard lock(m_lock);
    if (m_jobs == nullptr)
        return nullptr;
    // Null for a thread that runs no job, and the plug-in then gets no job either.
    std::shared_ptr<ComparisonInfo> info = m_jobs->GetThreadJobInfo(JobControllerBase::CurrentThreadId());
    if (!info)
        return nullptr;
    // The returned object shares ownership of the comparison information, which therefore lives as
    // long as the plug-in keeps the job.
    return std::make_shared<JobOfThread>(std::move(info));
}

// After Detach the answer is false on every thread, the UI thread included.
bool ApplicationHostServices::IsUiThread() {
    std::lock_guard lock(m_lock);
    return m_mailbox != nullptr && m_mailbox->IsUiThread();
}

void ApplicationHostServices::OnUiThread(std::function<void(const Windows&)> call) {
    IUiMailbox* mailbox = nullptr;
    Windows windows;
    {
        // Only the copying is done under the lock. The mutex is not recursive, so a window
        // function that came back into these services while it was held would deadlock.
        std::lock_guard lock(m_lock);
        mailbox = m_mailbox;
        windows = m_windows;
    }
    if (mailbox == nullptr)
        return;
    // On the UI thread the call has finished when this returns; from other threads it is only
    // queued.
    if (mailbox->IsUiThread()) {
        call(windows);
        return;
    }
    // The weak pointer lets a queued call outlive the services without keeping them alive; it then
    // does nothing.
    mailbox->Post([weak = weak_from_this(), call = std::move(call)] {
        auto self = weak.lock();
        if (!self)
            return;
        // Fetched again here, not captured when posting, so that a Detach in between takes effect.
        Windows windows;
        {
            std::lock_guard lock(self->m_lock);
            windows = self->m_windows;
        }
        call(windows);
    });
}

void ApplicationHostServices::SetMainStatusText(const std::u16string& shown) {
    OnUiThread([text = base::StripUrlPassword(shown)](const Windows& windows) {
        if (windows.showStatusText)
            windows.showStatusText(text);
    });
}

void ApplicationHostServices::SendNotification(const WhimperNotification& notice) {
    if (notice.context && !notice.context->IsWanted())
        return;
    // The archive file systems' warnings are diagnostic lines: they go to the log console.
    if (notice.key == u"archive") {
        // Copied out so that the lock is free while the line is posted. It runs on the calling
        // thread, without the detour through OnUiThread.
        std::function<void(const std::u16string&)> postLogLine;
        {
            std::lock_guard lock(m_lock);
            postLogLine = m_windows.postLogLine;
        }
        if (postLogLine)
            postLogLine(FormatNoticeLine(notice));
        // An archive warning ends here even without a log console; it never reaches the
        // notification bar or the status bar.
        return;
    }
    // The notice is captured by value because the call may run after the caller's notice is gone.
    OnUiThread([notice](const Windows& windows) {
        if (windows.notify)
            windows.notify(notice);
        else if (windows.showStatusText)
            windows.showStatusText(FormatNoticeLine(notice));
    });
}

void ApplicationHostServices::ShowPreferencesDialog(const std::u16string& pageTitle) {
    // Without a showPreferences function the request is dropped silently.
    OnUiThread([pageTitle](const Windows& windows) {
        if (windows.showPreferences)
            windows.showPreferences(pageTitle);
    });
}

std::optional<SavedCredential>
ApplicationHostServices::FindSavedCredentials(ServerType type, const std::u16string& serverHint,
                                              const std::u16string& usernameHint) {
    SavedCredential found;
    // The qualified name reaches the free function, which the member of the same name hides. It
    // fills the user name, password and server of the result, which is handed out only on success.
    if (!ondrix::konfa::FindSavedCredentials(type, serverHint, usernameHint, found.username, found.password,
                                             found.server))
        return std::nullopt;
    return found;
}

void ApplicationHostServices::StoreSavedCredentials(const std::u16string& server,
                                                    const std::u16string& username,
                                                    const std::u16string& password) {
    // Unqualified, this would call the member itself with the same arguments and recurse without
    // end.
    ondrix::konfa::StoreSavedCredentials(server, username, password);
}

} // namespace ondrix::konfa
