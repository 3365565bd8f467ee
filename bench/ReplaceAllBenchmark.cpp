// konfa-bench-replaceall [LINES]: Replace All in the text view over a three-way comparison of wrapped lines
// (300 lines unless given, each with twelve "some words"; every fifth line of the third file has 36 and a
// "CHANGED" mark; wrapping on, the default), replacing "words" with "WORDS" in the third file: 5,040
// matches for 300 lines. Times the Replace All (every replacement, the view brought up to date and its
// panels painted), its undo and its redo. Run on a display (scripts/run-under-xvfb 1 96 ...).

#include "ui/textview/tests/support/TextViewFixture.h"

#include <wx/dcmemory.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace ondrix::konfa;

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

std::string Lines(int count, bool changed) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        bool marked = changed && i % 5 == 0;
        text += "line " + std::to_string(i) + (marked ? " CHANGED" : "") + ":";
        for (int k = 0; k < (marked ? 36 : 12); ++k)
            text += " some words";
        text += " end\n";
    }
    return text;
}

void PaintPanels(CFileComparisonView& view) {
    for (int side = 0; side < view.GetPanelCount(); ++side) {
        CFilePanel* panel = view.GetFilePanel(side);
        wxSize size = panel->GetClientSize();
        wxBitmap bitmap(std::max(1, size.GetWidth()), std::max(1, size.GetHeight()), 24);
        wxMemoryDC dc(bitmap);
        panel->PaintInto(dc, {0, 0, size.x, size.y});
    }
}

} // namespace

int main(int argc, char** argv) {
    int lines = argc > 1 ? std::atoi(argv[1]) : 300;
    wxApp::SetInstance(new wxApp());
    int wxArgc = 1;
    char* wxArgv[] = {argv[0], nullptr};
    if (!wxEntryStart(wxArgc, wxArgv))
        return 2;
    wxTheApp->CallOnInit();
    {
        testing::TextViewHarness h;
        h.Open(Lines(lines, false), Lines(lines, false), Lines(lines, true), 1400, 900);
        CFilePanel* right = h.Panel(2);
        right->SetFocus();
        testing::TextViewHarness::Settle();
        auto t0 = Clock::now();
        int64_t count = right->ReplaceAll(u"words", u"WORDS", true, false, false);
        PaintPanels(*h.view);
        double replaced = Ms(Clock::now() - t0);
        auto t1 = Clock::now();
        h.view->OnCommand(ID_EDIT_UNDO);
        PaintPanels(*h.view);
        double undone = Ms(Clock::now() - t1);
        auto t2 = Clock::now();
        h.view->OnCommand(ID_EDIT_REDO);
        PaintPanels(*h.view);
        double redone = Ms(Clock::now() - t2);
        printf("%lld matches in %d lines: Replace All and paint %.1f ms; undo and paint %.1f ms; redo and "
               "paint %.1f ms\n",
               static_cast<long long>(count), lines, replaced, undone, redone);
    }
    wxEntryCleanup();
    return 0;
}
