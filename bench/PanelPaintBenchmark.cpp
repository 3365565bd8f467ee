// konfa-bench-panels [LINES] [FRAMES] [uncached]: paints one full screen of a three-way panel view (1600 ×
// 1000) over a generated comparison of LINES lines (2,000,000 unless given) at its top, middle and bottom,
// then pages through it, and prints the time per frame. Run on a display (scripts/run-under-xvfb 1 96 ...).
//
// A frame is what a repaint of the whole window draws: the three panels, the two linking windows and the
// three vertical scroll bars with their change maps, each into the off-screen bitmap the double-buffered
// paint uses.
//
// "uncached" switches the canvas's kept text layouts off, so every text is laid out anew as it is drawn.

#include "foundation/StringTable.h"
#include "settings/KonfaConfig.h"
#include "ui/framework/GlobalResources.h"
#include "ui/framework/WxCanvas.h"
#include "ui/framework/tests/support/TestPanelView.h"

#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/sizer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace ondrix::konfa;

namespace {

using Clock = std::chrono::steady_clock;

void Settle() {
    for (int i = 0; i < 10; ++i) {
        wxTheApp->Yield(true);
        wxMilliSleep(10);
    }
}

// One repaint of everything the view shows, each window into its own buffer as the paint handlers do.
void PaintFrame(TestPanelView& view, std::vector<wxBitmap>& buffers) {
    size_t next = 0;
    auto buffer = [&](wxSize size) -> wxBitmap& {
        wxBitmap& bitmap = buffers[next++];
        if (!bitmap.IsOk() || bitmap.GetWidth() != size.GetWidth() || bitmap.GetHeight() != size.GetHeight())
            bitmap = wxBitmap(std::max(1, size.GetWidth()), std::max(1, size.GetHeight()), 24);
        return bitmap;
    };
    for (int side = 0; side < 3; ++side) {
        TestTextPanel* panel = view.GetTestPanel(side);
        wxSize size = panel->GetClientSize();
        wxMemoryDC dc(buffer(size));
        panel->PaintInto(dc, {0, 0, size.GetWidth(), size.GetHeight()});
        CNewScrollBar* bar = view.GetVerticalScrollBar(side);
        wxSize barSize = bar->GetClientSize();
        wxMemoryDC barDc(buffer(barSize));
        WxCanvas barCanvas(barDc);
        bar->DrawBar(barCanvas);
    }
    for (int i = 0; i < 2; ++i) {
        CLinesWin* lines = view.GetLinesWin(i);
        wxSize size = lines->GetClientSize();
        wxMemoryDC dc(buffer(size));
        WxCanvas canvas(dc);
        lines->Draw(canvas, size.GetWidth(), size.GetHeight());
    }
}

struct Figures {
    double mean = 0, median = 0, worst = 0;
};

Figures Summarise(std::vector<double> times) {
    Figures f;
    if (times.empty())
        return f;
    for (double t : times)
        f.mean += t;
    f.mean /= static_cast<double>(times.size());
    std::sort(times.begin(), times.end());
    f.median = times[times.size() / 2];
    f.worst = times.back();
    return f;
}

double Milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

} // namespace

int main(int argc, char** argv) {
    int64_t lines = argc > 1 ? std::atoll(argv[1]) : 2000000;
    int frames = argc > 2 ? std::atoi(argv[2]) : 60;
    bool cached = !(argc > 3 && std::string(argv[3]) == "uncached");
    WxCanvas::SetTextLayoutCaching(cached);
    wxApp::SetInstance(new wxApp());
    int wxArgc = 1;
    char* wxArgv[] = {argv[0], nullptr};
    if (!wxEntryStart(wxArgc, wxArgv)) {
        fprintf(stderr, "konfa-bench-panels needs a display\n");
        return 2;
    }
    wxTheApp->CallOnInit();
    wxInitAllImageHandlers();
    {
        ondrix::base::SetCurrentResourceModule(ondrix::base::LoadLanguageStrings(2057));
        auto config = std::make_shared<CKonfaConfig>();
        SetGlobalResources(std::make_shared<CGlobalResources>(config));
        auto made = Clock::now();
        TestComparison comparison(lines, 40, true);
        printf("comparison: %lld / %lld / %lld lines, %zu + %zu change records, made in %.0f ms\n",
               static_cast<long long>(comparison.GetLineCount(0)),
               static_cast<long long>(comparison.GetLineCount(1)),
               static_cast<long long>(comparison.GetLineCount(2)), comparison.GetChanges(0).size(),
               comparison.GetChanges(1).size(), Milliseconds(Clock::now() - made));
        auto* frame = new wxFrame(nullptr, wxID_ANY, "bench", wxPoint(0, 0), wxSize(1600, 1000));
        auto* view = new TestPanelView(frame, *config, comparison);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(view, 1, wxEXPAND);
        frame->SetSizer(sizer);
        frame->SetClientSize(1600, 1000);
        frame->Show();
        Settle();
        view->RecalcLayout();
        for (int side = 0; side < 3; ++side)
            view->GetTestPanel(side)->UpdateExtents();
        Settle();
        TestTextPanel* middle = view->GetTestPanel(1);
        int page = middle->GetClientSize().GetHeight();
        printf("window 1600 x 1000: panels %d x %d, line height %d, %d lines a page\n",
               middle->GetClientSize().GetWidth(), page, middle->GetLineHeight(),
               page / middle->GetLineHeight());
        std::vector<wxBitmap> buffers(8);
        // The first frame builds the change maps; later frames blend the cached pictures.
        auto first = Clock::now();
        PaintFrame(*view, buffers);
        printf("first frame (change maps built): %.2f ms\n", Milliseconds(Clock::now() - first));

        int bottom = middle->GetContentHeight() - page;
        const std::pair<const char*, int> places[] = {{"top", 0}, {"middle", bottom / 2}, {"bottom", bottom}};
        for (const auto& [name, y] : places) {
            middle->ScrollTo(0, y, CScrollingPanel::kLinked);
            std::vector<double> times;
            for (int i = 0; i < frames; ++i) {
                auto start = Clock::now();
                PaintFrame(*view, buffers);
                times.push_back(Milliseconds(Clock::now() - start));
            }
            Figures f = Summarise(times);
            printf("full screen at the %-6s: mean %.2f ms, median %.2f ms, worst %.2f ms (%d frames)\n", name,
                   f.mean, f.median, f.worst, frames);
        }
        // New texts on every frame: the panels move on by a page and the whole screen is painted off-screen
        // (every line and number text is one not drawn before, on one side at least).
        {
            std::vector<double> times;
            int y = bottom / 4;
            for (int i = 0; i < frames * 3; ++i) {
                y += page;
                middle->ScrollTo(0, y, CScrollingPanel::kLinked);
                auto start = Clock::now();
                PaintFrame(*view, buffers);
                times.push_back(Milliseconds(Clock::now() - start));
            }
            Figures f = Summarise(times);
            printf("a new page off-screen: mean %.2f ms, median %.2f ms, worst %.2f ms (%d pages)\n", f.mean,
                   f.median, f.worst, frames * 3);
        }
        // Paging as the user sees it: the page-down arrow of the middle panel's bar scrolls the linked panels
        // and repaints every window on the display at once (each window's own buffered paint), one page per
        // frame.
        middle->ScrollTo(0, bottom / 2, CScrollingPanel::kLinked);
        Settle();
        std::vector<double> times;
        for (int i = 0; i < frames * 3; ++i) {
            auto start = Clock::now();
            middle->SetControlOverride(0);
            middle->OnPageDown(view->GetVerticalScrollBar(1));
            times.push_back(Milliseconds(Clock::now() - start));
        }
        Figures f = Summarise(times);
        printf("page down on the display (scroll + repaint of every window): mean %.2f ms, median %.2f ms, "
               "worst "
               "%.2f ms (%d pages)\n",
               f.mean, f.median, f.worst, frames * 3);
        times.clear();
        for (int i = 0; i < frames * 3; ++i) {
            auto start = Clock::now();
            middle->OnPageUp(view->GetVerticalScrollBar(1));
            PaintFrame(*view, buffers);
            times.push_back(Milliseconds(Clock::now() - start));
        }
        f = Summarise(times);
        printf(
            "page up, then the full screen again off-screen: mean %.2f ms, median %.2f ms, worst %.2f ms (%d "
            "pages)\n",
            f.mean, f.median, f.worst, frames * 3);
        WxCanvas::TextLayoutCounts counts = WxCanvas::GetTextLayoutCounts();
        printf("text layouts %s: %llu laid out, %llu reused\n", cached ? "kept" : "not kept",
               static_cast<unsigned long long>(counts.shaped),
               static_cast<unsigned long long>(counts.reused));
        frame->Destroy();
        Settle();
        SetGlobalResources(nullptr);
    }
    wxEntryCleanup();
    return 0;
}
