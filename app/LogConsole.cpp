// The log console's pending lines, their batches on the UI thread and the program's log.
#include "app/LogConsole.h"

#include "foundation/DateTime.h"
#include "foundation/Url.h"

#include <ctime>

namespace ondrix::konfa {

namespace {

SYSTEMTIME UtcNow() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm parts{};
    gmtime_r(&now.tv_sec, &parts);
    SYSTEMTIME time{};
    time.wYear = static_cast<uint16_t>(parts.tm_year + 1900);
    time.wMonth = static_cast<uint16_t>(parts.tm_mon + 1);
    time.wDayOfWeek = static_cast<uint16_t>(parts.tm_wday);
    time.wDay = static_cast<uint16_t>(parts.tm_mday);
    time.wHour = static_cast<uint16_t>(parts.tm_hour);
    time.wMinute = static_cast<uint16_t>(parts.tm_min);
    time.wSecond = static_cast<uint16_t>(parts.tm_sec);
    time.wMilliseconds = static_cast<uint16_t>(now.tv_nsec / 1000000);
    return time;
}

std::mutex& ApplicationLogLock() {
    static std::mutex lock;
    return lock;
}

std::shared_ptr<LogThread>& ApplicationLog() {
    static std::shared_ptr<LogThread> log;
    return log;
}

} // namespace

LogThread::LogThread(IUiMailbox* mailbox, WindowMaker makeWindow)
    : m_mailbox(mailbox), m_makeWindow(std::move(makeWindow)) {}

LogThread::~LogThread() = default;

std::u16string LogThread::FormatLogLine(const std::u16string& dateTime, const std::u16string& text) {
    // A text control on this desktop ends lines with a line feed alone.
    return dateTime + u" " + text + u"\n";
}

void LogThread::PostLogLine(const std::u16string& text) {
    // The clock is read before the lock, so a waiting poster stamps the moment it posted.
    SYSTEMTIME now = UtcNow();
    // Lines come from every subsystem; none of them keeps a location's password.
    std::u16string line = FormatLogLine(base::FormatLocalDateTime(now, true), base::StripUrlPassword(text));
    bool wake = false;
    {
        std::lock_guard lock(m_mutex);
        m_pending.push_back(std::move(line));
        if (m_quit.load())
            return;
        // One wake-up in flight at a time: lines posted before it runs join its batch.
        wake = !m_wakeUpPosted && m_mailbox != nullptr;
        if (wake)
            m_wakeUpPosted = true;
    }
    if (wake)
        m_mailbox->Post([weak = weak_from_this()] {
            if (auto self = weak.lock())
                self->DeliverPendingLines();
        });
}

void LogThread::Quit() {
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_window.reset();
}

size_t LogThread::PendingCount() {
    std::lock_guard lock(m_mutex);
    return m_pending.size();
}

void LogThread::DeliverPendingLines() {
    std::vector<std::u16string> lines;
    {
        std::lock_guard lock(m_mutex);
        if (m_quit.load())
            return;
        // A batch still being appended goes on; this one follows it.
        if (m_batchNext < m_batch.size())
            return;
        lines.swap(m_pending);
        if (lines.empty()) {
            m_wakeUpPosted = false;
            return;
        }
    }
    if (!m_window && m_makeWindow)
        m_window = m_makeWindow();
    if (!m_window) {
        std::lock_guard lock(m_mutex);
        m_wakeUpPosted = false;
        return;
    }
    // The limit is looked at once a batch: a batch longer than it is shown whole.
    if (m_window->GetTextLength() > kTextLimit)
        m_window->ClearText();
    m_batch = std::move(lines);
    m_batchNext = 0;
    AppendSlice();
    if (m_window)
        m_window->ShowWindow();
}

void LogThread::AppendSlice() {
    if (!m_window || m_quit.load())
        return;
    std::u16string joined;
    while (m_batchNext < m_batch.size() &&
           (joined.empty() || joined.size() + m_batch[m_batchNext].size() <= kSliceCharacters))
        joined += m_batch[m_batchNext++];
    if (!joined.empty())
        m_window->AppendText(joined);
    auto next = [weak = weak_from_this()](void (LogThread::*step)()) {
        return [weak, step] {
            if (auto self = weak.lock())
                (self.get()->*step)();
        };
    };
    if (m_batchNext < m_batch.size()) {
        m_window->CallAfterPaint(next(&LogThread::AppendSlice));
        return;
    }
    m_batch.clear();
    m_batchNext = 0;
    {
        std::lock_guard lock(m_mutex);
        // Lines posted while the batch went in found a wake-up in flight: they are the next batch.
        if (m_pending.empty()) {
            m_wakeUpPosted = false;
            return;
        }
    }
    m_window->CallAfterPaint(next(&LogThread::DeliverPendingLines));
}

void SetApplicationLog(std::shared_ptr<LogThread> log) {
    std::shared_ptr<LogThread> previous;
    std::lock_guard lock(ApplicationLogLock());
    previous = std::move(ApplicationLog());
    ApplicationLog() = std::move(log);
}

void PostApplicationLogLine(const std::u16string& text) {
    std::shared_ptr<LogThread> log;
    {
        std::lock_guard lock(ApplicationLogLock());
        log = ApplicationLog();
    }
    if (log)
        log->PostLogLine(text);
}

} // namespace ondrix::konfa
