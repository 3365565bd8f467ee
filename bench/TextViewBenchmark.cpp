// konfa-bench-textview [LINES] [TYPINGS]: the text view over a two-way comparison of LINES lines (2,000,000
// unless given) of files on disk. Times (1) from a comparison result being installed in the document to the
// first painted screen (the view lays out every line, then its panels and linking window paint), and (2)
// typing one character into the middle line until the screen shows it (the edit command through the
// document, the layout update and the repaint). Run on a display (scripts/run-under-xvfb 1 96 ...).

#include "documents/TextCommands.h"
#include "ui/framework/WxCanvas.h"
#include "ui/textview/tests/support/TextViewFixture.h"

#include <wx/dcmemory.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace ondrix::konfa;

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Paints what the window shows, each window into its own buffer as a double-buffered paint does.
void PaintScreen(CFileComparisonView& view, std::vector<wxBitmap>& buffers) {
    size_t next = 0;
    auto paint = [&](wxWindow* window, auto&& draw) {
        wxSize size = window->GetClientSize();
        wxBitmap& bitmap = buffers[next++];
        if (!bitmap.IsOk() || bitmap.GetSize() != size)
            bitmap = wxBitmap(std::max(1, size.GetWidth()), std::max(1, size.GetHeight()), 24);
        wxMemoryDC dc(bitmap);
        draw(dc, size);
    };
    for (int side = 0; side < view.GetPanelCount(); ++side)
        paint(view.GetFilePanel(side), [&](wxMemoryDC& dc, wxSize size) {
            view.GetFilePanel(side)->PaintInto(dc, {0, 0, size.x, size.y});
        });
    paint(view.GetLinesWin(0), [&](wxMemoryDC& dc, wxSize size) {
        WxCanvas canvas(dc);
        view.GetLinesWin(0)->Draw(canvas, size.x, size.y);
    });
}

void Report(const char* what, std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    double sum = 0;
    for (double s : samples)
        sum += s;
    printf("%-58s mean %7.2f ms  median %7.2f ms  worst %7.2f ms  (%zu runs)\n", what, sum / samples.size(),
           samples[samples.size() / 2], samples.back(), samples.size());
}

} // namespace

int main(int argc, char** argv) {
    const long lines = argc > 1 ? std::atol(argv[1]) : 2000000;
    const int typings = argc > 2 ? std::atoi(argv[2]) : 40;
    wxApp::SetInstance(new wxApp());
    int wxArgc = 1;
    char* wxArgv[] = {argv[0], nullptr};
    if (!wxEntryStart(wxArgc, wxArgv))
        return 2;
    wxTheApp->CallOnInit();
    {
        testing::TextViewHarness h;
        // Two files: a change block every 40 lines (a changed line, two lines only on the left, two only on
        // the right, in turn).
        std::string left, right;
        left.reserve(static_cast<size_t>(lines) * 40);
        right.reserve(static_cast<size_t>(lines) * 40);
        for (long i = 0; i < lines; ++i) {
            std::string text = "line " + std::to_string(i) + " of the text, with some words in it\n";
            long block = i % 40;
            if (block == 20 && (i / 40) % 3 == 0) {
                left += text;
                right += "line " + std::to_string(i) + " of the text, with other words in it\n";
            } else if (block == 20 && (i / 40) % 3 == 1) {
                left += text;
            } else if (block == 20) {
                right += text;
            } else {
                left += text;
                right += text;
            }
        }
        auto start = Clock::now();
        h.Open(left, right, "", 1600, 1000);
        printf("%ld lines per side; compared and shown in %.0f ms (not part of the figures)\n", lines,
               Ms(Clock::now() - start));
        std::vector<wxBitmap> buffers(4);
        std::vector<double> firstScreen;
        for (int run = 0; run < 5; ++run) {
            auto result = CFileComparisonDoc::CloneDiffTextLines(h.Result());
            auto t0 = Clock::now();
            h.document->InstallComparisonResult(result);
            PaintScreen(*h.view, buffers);
            firstScreen.push_back(Ms(Clock::now() - t0));
        }
        Report("installed result to first painted screen", firstScreen);

        CFilePanel* panel = h.Panel(0);
        panel->SetFocus();
        const int64_t middle = lines / 2;
        panel->ScrollLineToCentre(middle);
        panel->SetSelection({5, 0, middle}, {5, 0, middle}, true, true);
        PaintScreen(*h.view, buffers);
        // Shown means painted on the display: the panels and linking windows are updated at once.
        auto showNow = [&] {
            for (int side = 0; side < h.view->GetPanelCount(); ++side)
                h.view->GetFilePanel(side)->Update();
            h.view->GetLinesWin(0)->Update();
        };
        showNow();
        std::vector<double> typing, edit;
        for (int i = 0; i < typings; ++i) {
            auto t0 = Clock::now();
            panel->TypeText(u"x");
            auto t1 = Clock::now();
            showNow();
            typing.push_back(Ms(Clock::now() - t0));
            edit.push_back(Ms(t1 - t0));
        }
        // The first typing repaints more than later ones: shown apart, and the later ones on their own.
        printf("first typing until shown: %.2f ms\n", typing.front());
        Report("  the typings after the first, until shown",
               std::vector<double>(typing.begin() + 1, typing.end()));
        Report("typing a character into the middle line until shown", typing);
        Report("  of which the edit, the layout and the caret's row", edit);
        if (panel->GetLineText(middle).substr(5, static_cast<size_t>(typings)) !=
            std::u16string(typings, u'x'))
            printf("the typed text is not where it was typed\n");
        // The document's own part: the same edit with no view to tell.
        h.document->RemoveView(h.view);
        std::vector<double> documentOnly;
        for (int i = 0; i < typings; ++i) {
            auto t0 = Clock::now();
            h.document->GetCommandManager().Execute(std::make_unique<CCmdTypeText>(
                std::make_unique<CCmdReplaceText>(u"Typing", h.document.get(), 0, u"y",
                                                  ondrix::konfa::TextPosition{middle, 5},
                                                  ondrix::konfa::TextPosition{middle, 5}, kEditedLineMark)));
            documentOnly.push_back(Ms(Clock::now() - t0));
        }
        Report("  the document's edit alone (no view)", documentOnly);
        // Undoing them, and a line broken in two (Enter) and joined again by its undo.
        std::vector<double> undoOnly, enter, enterUndo;
        for (int i = 0; i < typings; ++i) {
            auto t0 = Clock::now();
            h.document->GetCommandManager().Undo();
            undoOnly.push_back(Ms(Clock::now() - t0));
        }
        for (int i = 0; i < typings; ++i) {
            auto t0 = Clock::now();
            h.document->GetCommandManager().Execute(std::make_unique<CCmdTypeText>(
                std::make_unique<CCmdReplaceText>(u"Typing", h.document.get(), 0, u"\n",
                                                  ondrix::konfa::TextPosition{middle, 5},
                                                  ondrix::konfa::TextPosition{middle, 5}, kEditedLineMark)));
            auto t1 = Clock::now();
            h.document->GetCommandManager().Undo();
            enter.push_back(Ms(t1 - t0));
            enterUndo.push_back(Ms(Clock::now() - t1));
        }
        h.document->AddView(h.view);
        Report("  undoing a typing (no view)", undoOnly);
        Report("  breaking the line (Enter, no view)", enter);
        Report("  undoing the Enter (no view)", enterUndo);
    }
    wxEntryCleanup();
    return 0;
}
