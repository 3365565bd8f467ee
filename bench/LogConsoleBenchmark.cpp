// konfa-bench-logconsole [LINES] [THREADS]: a burst of LINES log lines (10,000 unless given) posted at once
// by THREADS threads (8) into the log console, timed on the UI thread: the longest single step of its
// event loop (a slice of a batch appended, the console painted) while the burst is delivered, the number
// of appends and the time until the last line shows. Run on a display (scripts/run-under-xvfb 1 96 ...).

#include "app/KonfaApp.h"
#include "app/LogConsole.h"
#include "foundation/StringTable.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace ondrix::konfa;

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The console window with its appends counted and timed.
class CountingWindow : public ILogConsoleWindow {
public:
    CountingWindow(std::unique_ptr<ILogConsoleWindow> window, std::atomic<size_t>& lines, int& appends,
                   double& longestAppend)
        : m_window(std::move(window)), m_lines(lines), m_appends(appends), m_longestAppend(longestAppend) {}
    size_t GetTextLength() const override { return m_window->GetTextLength(); }
    void ClearText() override { m_window->ClearText(); }
    void AppendText(const std::u16string& text) override {
        auto start = Clock::now();
        m_window->AppendText(text);
        m_longestAppend = std::max(m_longestAppend, Ms(Clock::now() - start));
        ++m_appends;
        m_lines += static_cast<size_t>(std::count(text.begin(), text.end(), u'\n'));
    }
    void ShowWindow() override { m_window->ShowWindow(); }
    void CallAfterPaint(std::function<void()> call) override { m_window->CallAfterPaint(std::move(call)); }

private:
    std::unique_ptr<ILogConsoleWindow> m_window;
    std::atomic<size_t>& m_lines;
    int& m_appends;
    double& m_longestAppend;
};

} // namespace

int main(int argc, char** argv) {
    const size_t lines = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10000;
    const size_t threads = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 8;
    wxApp::SetInstance(new wxApp());
    int wxArgc = 1;
    char* wxArgv[] = {argv[0], nullptr};
    if (!wxEntryStart(wxArgc, wxArgv))
        return 2;
    wxTheApp->CallOnInit();
    ondrix::base::SetCurrentResourceModule(ondrix::base::LoadLanguageStrings(2057));
    {
        WxUiMailbox mailbox;
        std::atomic<size_t> shown{0};
        int appends = 0;
        double longestAppend = 0;
        auto log = std::make_shared<LogThread>(&mailbox, [&] {
            return std::make_unique<CountingWindow>(CreateLogConsoleWindow(), shown, appends, longestAppend);
        });
        wxGUIEventLoop loop;
        wxEventLoopActivator active(&loop);
        // One step of the UI thread: one event of the toolkit, then the calls posted to it.
        auto step = [&] {
            auto start = Clock::now();
            loop.DispatchTimeout(1);
            wxTheApp->ProcessPendingEvents();
            return Ms(Clock::now() - start);
        };
        auto runFor = [&](double ms) {
            auto end = Clock::now() + std::chrono::microseconds(static_cast<long>(ms * 1000));
            while (Clock::now() < end)
                step();
        };
        // The console made and shown once, as after the program's first warning.
        log->PostLogLine(u"The archive library cannot be used; archives are read with libarchive instead.");
        while (shown.load() < 1)
            step();
        runFor(500);
        shown = 0;
        appends = 0;
        longestAppend = 0;

        auto start = Clock::now();
        std::vector<std::thread> posters;
        for (size_t t = 0; t < threads; ++t)
            posters.emplace_back([&, t] {
                for (size_t i = t; i < lines; i += threads)
                    log->PostLogLine(u"The member docs/part-" + std::u16string(1, u'a' + t % 26) +
                                     u" of archive " + std::u16string(1, u'0' + i % 10) +
                                     u" could not be read: error 79 (ZIP bad CRC)");
            });
        double longest = 0;
        int over = 0; // steps longer than a frame of 60 Hz
        auto frame = [&] {
            double ms = step();
            longest = std::max(longest, ms);
            over += ms > 16 ? 1 : 0;
        };
        while (shown.load() < lines)
            frame();
        double delivered = Ms(Clock::now() - start);
        // The paints that follow the last batch count too.
        auto settle = Clock::now() + std::chrono::milliseconds(300);
        while (Clock::now() < settle)
            frame();
        for (auto& poster : posters)
            poster.join();
        printf("lines %zu threads %zu appends %d last line shown %.1f ms longest step %.2f ms steps over 16 "
               "ms %d longest append %.2f ms\n",
               lines, threads, appends, delivered, longest, over, longestAppend);
        log->Quit();
        runFor(100);
    }
    wxEntryCleanup();
    return 0;
}
