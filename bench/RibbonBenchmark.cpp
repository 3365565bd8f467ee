// konfa-bench-ribbon [FRAMES]: the main window's ribbon from the installed markup, timed on the UI thread:
// a full repaint of the ribbon on each of its pages (FRAMES times each, 100 unless given), the switch to each
// page with its first paint, and the idle pass that reads every button's state. Prints the median and the
// longest of each in milliseconds. Run on a display (scripts/run-under-xvfb 1 96 ..., and 2 96 ...).

#include "foundation/StringTable.h"
#include "settings/KonfaConfig.h"
#include "ui/framework/GlobalResources.h"
#include "ui/framework/ToolBars.h"
#include "ui/mainframe/CommandImageTable.h"
#include "ui/mainframe/MainFrame.h"
#include "ui/mainframe/Ribbon.h"

#include <wx/app.h>
#include <wx/init.h>
#include <wx/ribbon/bar.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace ondrix;
using namespace ondrix::konfa;

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Figures {
    std::vector<double> samples;
    void Add(double ms) { samples.push_back(ms); }
    void Print(const char* what) {
        std::sort(samples.begin(), samples.end());
        std::printf("%-34s median %7.3f ms  longest %7.3f ms  (%zu)\n", what, samples[samples.size() / 2],
                    samples.back(), samples.size());
    }
};

void Pump() {
    for (int i = 0; i < 5; ++i)
        wxTheApp->Yield(true);
}

} // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    wxApp::SetInstance(new wxApp());
    int wxArgc = 1;
    char* wxArgv[] = {argv[0], nullptr};
    if (!wxEntryStart(wxArgc, wxArgv))
        return 2;
    wxTheApp->CallOnInit();
    wxInitAllImageHandlers();
    base::SetCurrentResourceModule(base::LoadLanguageStrings(2057));
    auto config = std::make_shared<CKonfaConfig>();
    SetGlobalResources(std::make_shared<CGlobalResources>(config));
    SetCommandImages(std::make_shared<CCommandImageTable>());
    SetRibbonResource(LoadRibbonMarkupFile(base::GetResourceDirectory() / "lang" / "2057" / "ribbon.txt"));
    {
        auto* frame = new CMainFrame(*config, nullptr);
        frame->SetSize(wxSize(1280, 800));
        frame->Show();
        Pump();
        wxRibbonBar* bar = frame->GetRibbonHolder().GetBar();
        if (bar == nullptr) {
            std::fprintf(stderr, "no ribbon (markup missing?)\n");
            return 1;
        }
        std::printf("ribbon %d x %d at content scale %.1f, %zu pages, %zu buttons\n", bar->GetSize().x,
                    bar->GetSize().y, bar->GetContentScaleFactor(), bar->GetPageCount(),
                    frame->GetRibbonHolder().GetButtons().size());
        Figures repaint, pageSwitch, idle;
        for (size_t page = 0; page < bar->GetPageCount(); ++page) {
            auto start = Clock::now();
            bar->SetActivePage(page);
            bar->Update();
            pageSwitch.Add(Ms(Clock::now() - start));
            Pump();
            for (int i = 0; i < frames; ++i) {
                start = Clock::now();
                // Every window of the ribbon painted again, as after being uncovered.
                bar->Refresh(true);
                bar->Update();
                repaint.Add(Ms(Clock::now() - start));
            }
        }
        for (int i = 0; i < frames; ++i) {
            auto start = Clock::now();
            InvalidateRibbon(frame->GetRibbonHolder());
            idle.Add(Ms(Clock::now() - start));
        }
        repaint.Print("ribbon repaint (every page)");
        pageSwitch.Print("page switch with its first paint");
        idle.Print("idle pass (every button's state)");
        frame->Destroy();
        Pump();
    }
    SetRibbonResource(nullptr);
    SetCommandImages(nullptr);
    SetGlobalResources(nullptr);
    wxEntryCleanup();
    return 0;
}
