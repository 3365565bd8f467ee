// konfa-bench-longline [CHARACTERS...]: the text view over a pair of files holding one long line each
// ("start", the long line, "end"; the right one with an X in the middle of it), wrapping on (the default).
// Times, for each length (10,000, 50,000 and 200,000 characters unless given), opening the pair (comparing
// and showing it) and, from a copy of the result installed in the document, the layout and first painted
// screen. Run on a display (scripts/run-under-xvfb 1 96 ...).

#include "ui/framework/WxCanvas.h"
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

void PaintPanels(CFileComparisonView& view, std::vector<wxBitmap>& buffers) {
    for (int side = 0; side < view.GetPanelCount(); ++side) {
        CFilePanel* panel = view.GetFilePanel(side);
        wxSize size = panel->GetClientSize();
        wxBitmap& bitmap = buffers[static_cast<size_t>(side)];
        if (!bitmap.IsOk() || bitmap.GetSize() != size)
            bitmap = wxBitmap(std::max(1, size.GetWidth()), std::max(1, size.GetHeight()), 24);
        wxMemoryDC dc(bitmap);
        panel->PaintInto(dc, {0, 0, size.x, size.y});
    }
}

} // namespace

int main(int argc, char** argv) {
    std::vector<long> lengths;
    for (int i = 1; i < argc; ++i)
        lengths.push_back(std::atol(argv[i]));
    if (lengths.empty())
        lengths = {10000, 50000, 200000};
    wxApp::SetInstance(new wxApp());
    int wxArgc = 1;
    char* wxArgv[] = {argv[0], nullptr};
    if (!wxEntryStart(wxArgc, wxArgv))
        return 2;
    wxTheApp->CallOnInit();
    {
        testing::TextViewHarness h;
        std::vector<wxBitmap> buffers(3);
        for (long length : lengths) {
            std::string line;
            while (static_cast<long>(line.size()) < length)
                line += "abcdefghij";
            std::string changed = line;
            changed[changed.size() / 2] = 'X';
            auto t0 = Clock::now();
            h.Open("start\n" + line + "\nend\n", "start\n" + changed + "\nend\n", "", 1400, 900);
            double opened = Ms(Clock::now() - t0);
            double worst = 0, sum = 0;
            for (int run = 0; run < 3; ++run) {
                auto result = CFileComparisonDoc::CloneDiffTextLines(h.Result());
                auto t1 = Clock::now();
                h.document->InstallComparisonResult(result);
                PaintPanels(*h.view, buffers);
                double ms = Ms(Clock::now() - t1);
                worst = std::max(worst, ms);
                sum += ms;
            }
            printf(
                "%7ld characters: opened and shown %8.1f ms; installed result to first screen mean %8.1f ms,"
                " worst %8.1f ms\n",
                length, opened, sum / 3, worst);
        }
    }
    wxEntryCleanup();
    return 0;
}
