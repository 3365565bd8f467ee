// The log console: time-stamped diagnostic lines from any thread, shown in a console window of their own.
#pragma once

#include "documents/UiMailbox.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// konfa keeps no log file: diagnostic lines (the archive file systems' warnings) go to a console window.
// Any thread posts a line into the pending list; one wake-up at a time goes through the UI mailbox, and the
// UI thread takes everything pending by then as one batch. A batch is appended in slices of a few thousand
// characters with the toolkit's input and painting between them, so a burst of lines never holds the UI
// thread for long; lines posted meanwhile form the next batch, taken when this one is in. The window
// belongs to the UI thread alone (GTK's windows live on one thread); it is made with the first batch,
// shown by every batch and only hidden when the user closes it.

namespace ondrix::konfa {

// The console window as the log sees it; called on the UI thread only.
class ILogConsoleWindow {
public:
    virtual ~ILogConsoleWindow() = default;
    // Characters of text the window holds.
    virtual size_t GetTextLength() const = 0;
    virtual void ClearText() = 0;
    // Appends at the end and scrolls the end into view.
    virtual void AppendText(const std::u16string& text) = 0;
    virtual void ShowWindow() = 0;
    // Runs the call on the UI thread later, once the toolkit has handled its input and painted; calls
    // run in the order given, and never once the window is gone.
    virtual void CallAfterPaint(std::function<void()> call) = 0;
};

class LogThread : public std::enable_shared_from_this<LogThread> {
public:
    // Above this many characters of older text, the next batch starts a fresh text.
    static constexpr size_t kTextLimit = 10240;
    // A slice of a batch: whole lines, as many as fit in this many characters, and at least one.
    static constexpr size_t kSliceCharacters = 4096;

    using WindowMaker = std::function<std::unique_ptr<ILogConsoleWindow>()>;
    LogThread(IUiMailbox* mailbox, WindowMaker makeWindow);
    ~LogThread();
    LogThread(const LogThread&) = delete;
    LogThread& operator=(const LogThread&) = delete;

    // Any thread: appends a line stamped with the local date and time; after Quit the line stays pending.
    void PostLogLine(const std::u16string& text);
    // UI thread, at shut-down: no batch is delivered any more and the window goes.
    void Quit();
    // UI thread: takes every pending line as a batch and appends its first slice, the others following
    // after paints (what a wake-up runs).
    void DeliverPendingLines();

    // The line as posted: "<local date> <local time> <text>" and a line break.
    static std::u16string FormatLogLine(const std::u16string& dateTime, const std::u16string& text);

    // For tests: the window, once the first batch made it.
    ILogConsoleWindow* GetWindow() const { return m_window.get(); }
    size_t PendingCount();

private:
    // UI thread: appends the batch's next slice and arranges for what follows it.
    void AppendSlice();

    IUiMailbox* m_mailbox;
    WindowMaker m_makeWindow;
    std::recursive_mutex m_mutex;
    std::vector<std::u16string> m_pending; // guarded by m_mutex
    bool m_wakeUpPosted = false;           // guarded by m_mutex
    std::atomic<bool> m_quit{false};
    std::unique_ptr<ILogConsoleWindow> m_window; // UI thread only
    std::vector<std::u16string> m_batch;         // UI thread only: the batch being appended
    size_t m_batchNext = 0;                      // UI thread only: its first line not appended yet
};

// The console frame: "Ondrix Konfa Console", 640 x 320 at (32, 32), a multi-line text in 8-point
// monospace; its close box hides it.
std::unique_ptr<ILogConsoleWindow> CreateLogConsoleWindow();

// The program's log, while it has one (set by start-up, cleared by shut-down); lines posted without one
// go nowhere.
void SetApplicationLog(std::shared_ptr<LogThread> log);
void PostApplicationLogLine(const std::u16string& text);

} // namespace ondrix::konfa
