// konfa-bench-binary A B [C]: the binary comparison window's painting over a pair (or three files) of any
// size, on a display (bench/run-binary-view-bench runs it under Xvfb at device scale 2).
//
// Compares the files in a real binary view of a 1600 x 1000 window, then times the first screen after the
// result is installed (laying out the panels for it and painting every window: the panels, the linking
// windows and the vertical scroll bars with their change maps, each into the off-screen bitmap the
// double-buffered paint uses), and page-down frames through the middle of the files: the page-down arrow
// of the first panel's bar scrolls the linked panels and every window repaints on the display, one page per
// frame; then the same pages painted off-screen. Median and worst frames are printed. Of the page-downs on
// the display it also prints where the time goes: inside the windows' paint handlers, inside the toolkit's
// drawing of the frame (its expose handling, which runs the handlers), and the X server's own processor
// time per page (read from /proc for the server of $DISPLAY).

#include "platform/Utf.h"
#include "ui/binaryview/tests/support/BinaryViewFixture.h"
#include "ui/framework/WxCanvas.h"

#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/image.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace ondrix::konfa;

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// One repaint of everything the view shows, each window into its own buffer as the paint handlers do.
void PaintFrame(CBinaryComparisonView& view, std::vector<wxBitmap>& buffers,
                std::vector<double>* panels = nullptr, std::vector<double>* others = nullptr) {
    size_t next = 0;
    auto begin = Clock::now();
    double panelTime = 0;
    // At the windows' device scale, as the display's buffers are.
    const double scale = view.GetBinaryPanel(0)->GetContentScaleFactor();
    auto buffer = [&](wxSize size) -> wxBitmap& {
        wxBitmap& bitmap = buffers[next++];
        if (!bitmap.IsOk() || bitmap.GetLogicalWidth() != size.GetWidth() ||
            bitmap.GetLogicalHeight() != size.GetHeight()) {
            bitmap = wxBitmap();
            bitmap.CreateWithDIPSize(wxSize(std::max(1, size.GetWidth()), std::max(1, size.GetHeight())),
                                     scale, 24);
        }
        return bitmap;
    };
    for (int side = 0; side < view.GetPanelCount(); ++side) {
        CBinaryPanel* panel = view.GetBinaryPanel(side);
        wxSize size = panel->GetClientSize();
        wxMemoryDC dc(buffer(size));
        auto panelBegin = Clock::now();
        panel->PaintInto(dc, {0, 0, size.GetWidth(), size.GetHeight()});
        panelTime += Milliseconds(Clock::now() - panelBegin);
        CNewScrollBar* bar = view.GetVerticalScrollBar(side);
        wxSize barSize = bar->GetClientSize();
        wxMemoryDC barDc(buffer(barSize));
        WxCanvas barCanvas(barDc);
        bar->DrawBar(barCanvas);
    }
    for (int i = 0; i + 1 < view.GetPanelCount(); ++i) {
        CLinesWin* lines = view.GetLinesWin(i);
        wxSize size = lines->GetClientSize();
        wxMemoryDC dc(buffer(size));
        WxCanvas canvas(dc);
        lines->Draw(canvas, size.GetWidth(), size.GetHeight());
    }
    if (panels != nullptr)
        panels->push_back(panelTime);
    if (others != nullptr)
        others->push_back(Milliseconds(Clock::now() - begin) - panelTime);
}

// Times the paint events of a window: pushed in front of it, it hands each paint to the window and
// adds the time it took.
class PaintTimer : public wxEvtHandler {
public:
    PaintTimer(double& total, const bool& paintNothing) : m_total(total), m_paintNothing(paintNothing) {}
    bool ProcessEvent(wxEvent& event) override {
        if (event.GetEventType() != wxEVT_PAINT || GetNextHandler() == nullptr)
            return wxEvtHandler::ProcessEvent(event);
        if (m_paintNothing) {
            // The toolkit's part of a frame alone: the window takes the paint and draws nothing.
            wxPaintDC dc(static_cast<wxWindow*>(static_cast<wxPaintEvent&>(event).GetEventObject()));
            return true;
        }
        auto begin = Clock::now();
        bool done = GetNextHandler()->ProcessEvent(event);
        m_total += Milliseconds(Clock::now() - begin);
        return done;
    }

private:
    double& m_total;
    const bool& m_paintNothing;
};

// The toolkit's drawing of the top-level window: from its draw signal to the end of its default drawing,
// which draws every child window.
struct DrawTimer {
    Clock::time_point begin;
    double total = 0;
    static gboolean Before(GtkWidget*, cairo_t*, gpointer self) {
        static_cast<DrawTimer*>(self)->begin = Clock::now();
        return FALSE;
    }
    static gboolean After(GtkWidget*, cairo_t*, gpointer self) {
        auto* timer = static_cast<DrawTimer*>(self);
        timer->total += Milliseconds(Clock::now() - timer->begin);
        return FALSE;
    }
};

// The process id of the X server this process was started beside (scripts/run-under-xvfb starts Xvfb and
// the program as children of one shell), 0 when there is none.
pid_t DisplayServer() {
    const pid_t parent = getppid();
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return 0;
    pid_t found = 0;
    while (dirent* entry = readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(atoi(entry->d_name));
        if (pid <= 0)
            continue;
        std::ifstream in("/proc/" + std::string(entry->d_name) + "/stat");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open)
            continue;
        const std::string name = text.substr(open + 1, close - open - 1);
        std::istringstream fields(text.substr(close + 2));
        std::string state;
        pid_t ppid = 0;
        fields >> state >> ppid;
        if (ppid == parent && (name == "Xvfb" || name == "Xorg")) {
            found = pid;
            break;
        }
    }
    closedir(proc);
    return found;
}

// Processor time (user + system) of a process so far, in milliseconds.
double ProcessCpuMs(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i == 14 || i == 15)
            ticks += std::stod(field);
    return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Figures {
    double median = 0, worst = 0;
};

Figures Summarise(std::vector<double> times) {
    Figures f;
    if (times.empty())
        return f;
    std::sort(times.begin(), times.end());
    f.median = times[times.size() / 2];
    f.worst = times.back();
    return f;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        fprintf(stderr, "usage: %s A B [C]\n", argv[0]);
        return 2;
    }
    wxApp::SetInstance(new wxApp());
    int wxArgc = 1;
    char* wxArgv[] = {argv[0], nullptr};
    if (!wxEntryStart(wxArgc, wxArgv)) {
        fprintf(stderr, "konfa-bench-binary needs a display\n");
        return 2;
    }
    wxTheApp->CallOnInit();
    wxInitAllImageHandlers();
    // CELL_GLYPHS=0: the rows' texts are shaped as whole strings, as before glyphs were kept per character.
    const char* cellGlyphs = getenv("CELL_GLYPHS");
    WxCanvas::SetCellGlyphs(cellGlyphs == nullptr || strcmp(cellGlyphs, "0") != 0);
    const int frames = 60;
    {
        testing::BinaryViewHarness h;
        h.ShowView(1600, 1000);
        const std::u16string a = ondrix::platform::Utf8ToUtf16(argv[1]);
        const std::u16string b = ondrix::platform::Utf8ToUtf16(argv[2]);
        const std::u16string c = argc == 4 ? ondrix::platform::Utf8ToUtf16(argv[3]) : std::u16string();
        const auto start = Clock::now();
        h.document->CompareWithOptions(a, b, c, request::Synchronous, h.view->GetBarOptions());
        const auto installed = Clock::now();
        engine::BinaryEngine* engine = h.view->GetEngine();
        if (engine == nullptr) {
            fprintf(stderr, "no result\n");
            return 1;
        }
        std::vector<wxBitmap> buffers(10);
        // The first screen: the panels laid out for the result, then every window painted.
        h.view->RecalcLayout();
        h.view->ApplyOptionsBar();
        const auto laidOut = Clock::now();
        PaintFrame(*h.view, buffers);
        const auto painted = Clock::now();
        CBinaryPanel* first = h.view->GetBinaryPanel(0);
        const int page = first->GetClientSize().GetHeight();
        printf("%s: %zu + %zu change records; compared in %.0f ms\n", c.empty() ? "two-way" : "three-way",
               engine->changes[0].size(), engine->changes[1].size(), Milliseconds(installed - start));
        printf("window %d x %d at device scale %.0f: panels %d x %d, %d columns, %d rows a page\n",
               h.frame->GetClientSize().GetWidth(), h.frame->GetClientSize().GetHeight(),
               first->GetContentScaleFactor(), first->GetClientSize().GetWidth(), page, first->GetColumns(),
               page / std::max(1, first->GetRowHeight()));
        printf("first screen after the result is installed: %.2f ms (layout %.2f ms, paint %.2f ms)\n",
               Milliseconds(painted - installed), Milliseconds(laidOut - installed),
               Milliseconds(painted - laidOut));
        h.Settle();

        const int64_t middle = first->GetContentHeight() / 2;
        first->ScrollTo(0, static_cast<int>(std::min<int64_t>(middle, INT32_MAX / 2)),
                        CScrollingPanel::kLinked);
        h.Settle();
        // Where a page-down's time goes: the paint handlers of every window the view draws, the
        // toolkit's drawing of the frame around them, the X server's processor time.
        double handlers = 0;
        bool paintNothing = false;
        std::vector<std::unique_ptr<PaintTimer>> paintTimers;
        auto timePaints = [&](wxWindow* window) {
            paintTimers.push_back(std::make_unique<PaintTimer>(handlers, paintNothing));
            window->PushEventHandler(paintTimers.back().get());
        };
        std::vector<wxWindow*> timed;
        for (int side = 0; side < h.view->GetPanelCount(); ++side) {
            timed.push_back(h.view->GetBinaryPanel(side));
            timed.push_back(h.view->GetVerticalScrollBar(side));
        }
        for (int i = 0; i + 1 < h.view->GetPanelCount(); ++i)
            timed.push_back(h.view->GetLinesWin(i));
        for (wxWindow* window : timed)
            timePaints(window);
        DrawTimer drawTimer;
        GtkWidget* top = h.frame->GetHandle();
        const gulong before = g_signal_connect(top, "draw", G_CALLBACK(DrawTimer::Before), &drawTimer);
        const gulong after = g_signal_connect_after(top, "draw", G_CALLBACK(DrawTimer::After), &drawTimer);
        const pid_t server = DisplayServer();
        const double serverBefore = server != 0 ? ProcessCpuMs(server) : 0;
        const double ownBefore = ProcessCpuMs(getpid());
        std::vector<double> times, inHandlers, inDraw;
        for (int i = 0; i < frames; ++i) {
            const double handlersBefore = handlers, drawBefore = drawTimer.total;
            auto begin = Clock::now();
            first->SetControlOverride(0);
            first->OnPageDown(h.view->GetVerticalScrollBar(0));
            times.push_back(Milliseconds(Clock::now() - begin));
            inHandlers.push_back(handlers - handlersBefore);
            inDraw.push_back(drawTimer.total - drawBefore);
        }
        const double serverCpu = server != 0 ? ProcessCpuMs(server) - serverBefore : 0;
        const double ownCpu = ProcessCpuMs(getpid()) - ownBefore;
        // The same windows repainted with nothing drawn in them: what the toolkit and the server cost
        // for a frame of this size whatever the windows draw.
        paintNothing = true;
        const double emptyServerBefore = server != 0 ? ProcessCpuMs(server) : 0;
        std::vector<double> empty;
        for (int i = 0; i < frames; ++i) {
            auto begin = Clock::now();
            for (wxWindow* window : timed)
                window->Refresh();
            first->Update();
            empty.push_back(Milliseconds(Clock::now() - begin));
        }
        const double emptyServerCpu = server != 0 ? ProcessCpuMs(server) - emptyServerBefore : 0;
        paintNothing = false;
        g_signal_handler_disconnect(top, before);
        g_signal_handler_disconnect(top, after);
        for (wxWindow* window : timed)
            window->PopEventHandler();
        Figures f = Summarise(times);
        printf("page down on the display (scroll + repaint of every window): median %.2f ms, worst %.2f ms "
               "(%d pages)\n",
               f.median, f.worst, frames);
        Figures ph = Summarise(inHandlers), pd = Summarise(inDraw);
        printf("  of it: the paint handlers %.2f ms (worst %.2f), the toolkit's drawing of the frame %.2f ms "
               "(worst %.2f) (medians); processor time a page: the X server %s, this process %.1f ms\n",
               ph.median, ph.worst, pd.median, pd.worst,
               server != 0 ? (std::to_string(serverCpu / frames).substr(0, 5) + " ms").c_str() : "not found",
               ownCpu / frames);
        Figures fe = Summarise(empty);
        printf("the same windows repainted drawing nothing: median %.2f ms, worst %.2f ms; the X server's "
               "processor time a frame %.2f ms\n",
               fe.median, fe.worst, server != 0 ? emptyServerCpu / frames : 0.0);
        times.clear();
        for (int i = 0; i < frames; ++i) {
            auto begin = Clock::now();
            first->OnPageDown(h.view->GetVerticalScrollBar(0));
            PaintFrame(*h.view, buffers);
            times.push_back(Milliseconds(Clock::now() - begin));
        }
        f = Summarise(times);
        printf("page down, then the whole window off-screen: median %.2f ms, worst %.2f ms (%d pages)\n",
               f.median, f.worst, frames);
        // The off-screen paint alone: the panels scroll without repainting on the display.
        std::vector<double> panels, others;
        times.clear();
        for (int i = 0; i < frames; ++i) {
            first->ScrollTo(first->GetScrollX(), first->GetScrollY() + page, CScrollingPanel::kLinked);
            auto begin = Clock::now();
            PaintFrame(*h.view, buffers, &panels, &others);
            times.push_back(Milliseconds(Clock::now() - begin));
        }
        f = Summarise(times);
        Figures p = Summarise(panels), o = Summarise(others);
        printf("the whole window off-screen alone: median %.2f ms, worst %.2f ms; the panels %.2f ms, the "
               "bars and linking windows %.2f ms (medians, %d pages)\n",
               f.median, f.worst, p.median, o.median, frames);
    }
    wxEntryCleanup();
    return 0;
}
