// konfa-bench-statistics: the statistics window of a 200,000-line comparison, from its command to its page
// shown.

// The text view holds a comparison of two 200,000-line files with 1,000 scattered changes. Each open is
// what command 33200 does: the view's statistics document, its page made by the report style sheet, the
// window made and its page loaded by the web engine; the time runs until the engine says the page has
// loaded (its first paint follows in the same turn of the loop). The first open of the run starts the web
// engine's processes and is given apart from the medians of the opens after it.
// Usage (needs a display): scripts/run-under-xvfb 1 96 build-bench/bench/konfa-bench-statistics [OPENS]

#include "bench/CorpusGenerator.h"
#include "bench/Random.h"
#include "reports/HtmlReport.h"
#include "ui/reports/StatisticsDialog.h"
#include "ui/textview/tests/support/TextViewFixture.h"

#include <wx/app.h>
#include <wx/init.h>
#include <wx/timer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace ondrix::konfa;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// One open: the milliseconds until the page was shown (negative when it never was within a minute).
double OpenOnce(CFileComparisonView& view) {
    const auto start = Clock::now();
    std::u16string title, xml;
    view.GetStatistics(title, xml);
    CStatisticsDialog dialog(&view, title, xml);
    double shown = -1;
    wxTimer poll;
    poll.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (dialog.GetHtmlView().IsPageShown()) {
            shown = Ms(Clock::now() - start);
            poll.Stop();
            dialog.EndModal(wxID_CANCEL);
        } else if (Clock::now() - start > std::chrono::seconds(60)) {
            poll.Stop();
            dialog.EndModal(wxID_CANCEL);
        }
    });
    poll.Start(1);
    dialog.DoModal();
    return shown;
}

} // namespace

int main(int argc, char** argv) {
    const int opens = argc > 1 ? std::max(2, std::atoi(argv[1])) : 11;
    wxApp::SetInstance(new wxApp());
    int wxArgc = 1;
    char* wxArgv[] = {argv[0], nullptr};
    if (!wxEntryStart(wxArgc, wxArgv))
        return 2;
    wxTheApp->CallOnInit();
    int status = 0;
    {
        testing::TextViewHarness h;
        std::vector<std::string> lines =
            ondrix::konfa::bench::SplitLines(ondrix::konfa::bench::GenerateCorpus('a', 1, 1.0).first);
        lines.resize(std::min<size_t>(lines.size(), 200000));
        std::string left, right;
        ondrix::konfa::bench::Random random(7);
        std::vector<bool> changed(lines.size());
        for (int i = 0; i < 1000; ++i)
            changed[random.Below(changed.size())] = true;
        for (size_t i = 0; i < lines.size(); ++i) {
            left += lines[i] + "\n";
            right += (changed[i] ? "changed: " + lines[i] : lines[i]) + "\n";
        }
        h.Open(left, right, "", 1200, 800);
        std::vector<double> times;
        for (int open = 0; open < opens; ++open) {
            const double ms = OpenOnce(*h.view);
            if (ms < 0)
                status = 1;
            times.push_back(ms);
        }
        // Where an open's time goes: the view's document, and the style sheet's page of it.
        std::vector<double> documents, pages;
        for (int i = 0; i < 5; ++i) {
            std::u16string title, xml;
            auto start = Clock::now();
            h.view->GetStatistics(title, xml);
            documents.push_back(Ms(Clock::now() - start));
            start = Clock::now();
            const std::u16string html = RenderStatisticsHtml(xml);
            pages.push_back(Ms(Clock::now() - start));
        }
        std::sort(documents.begin(), documents.end());
        std::sort(pages.begin(), pages.end());
        std::printf("%zu lines per side: first open %.0f ms (goal <= 1000)\n", lines.size(), times.front());
        std::printf("of an open: statistics document %.1f ms, its page %.1f ms (medians of 5)\n",
                    documents[2], pages[2]);
        std::vector<double> later(times.begin() + 1, times.end());
        std::sort(later.begin(), later.end());
        std::printf("opens after it: median %.0f ms of %zu (fastest %.0f, slowest %.0f; goal <= 200)\n",
                    later[later.size() / 2], later.size(), later.front(), later.back());
    }
    wxEntryCleanup();
    return status;
}
