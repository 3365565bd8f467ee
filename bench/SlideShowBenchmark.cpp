// konfa-bench-slideshow: the HTML slide show of a large pair against the HTML report of the same pair, in one
// run.

// The pair is corpus a's first text (200,000 lines at scale 1) against itself with 1,000 lines changed at
// scattered places. Each round writes the HTML report and then the slide show (1024 × 768 slides, only
// pages with changes, as a user's defaults give them), both from the same comparison; the figures are the
// medians of the rounds, the ratio of the slide show to the HTML report, the longest time the window thread
// spent on one round of its events while a slide show ran on a thread of its own (what the window waits for
// at most), and how long a cancellation takes to end a slide show.
// Usage (needs a display): scripts/run-under-xvfb 1 96 build-bench/bench/konfa-bench-slideshow [ROUNDS]

#include "bench/CorpusGenerator.h"
#include "bench/Random.h"
#include "foundation/StringTable.h"
#include "reports/HtmlReport.h"
#include "reports/ReportOptions.h"
#include "reports/ReportSource.h"
#include "reports/SlideShowReport.h"
#include "settings/KonfaConfig.h"
#include "settings/SettingDefaults.h"
#include "settings/SettingIds.h"
#include "ui/framework/GlobalResources.h"
#include "ui/reports/SlidePainter.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/init.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

using namespace ondrix::konfa;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// What the timed painter measured; kept by the benchmark, as the painter ends with its report.
struct PainterTimes {
    double layout = 0;
    double longest = 0;
    int count = 0;
};

// The program's painter, timed slide by slide.
class TimedPainter : public ISlidePainter {
public:
    TimedPainter(std::unique_ptr<ISlidePainter> inner, PainterTimes& times)
        : m_inner(std::move(inner)), m_times(times) {}
    int BeginSlides(const SlideLayoutOptions& options, const std::function<bool()>& cancelled) override {
        const auto start = Clock::now();
        const int slides = m_inner->BeginSlides(options, cancelled);
        m_times.layout = Ms(Clock::now() - start);
        return slides;
    }
    bool PaintSlide(int index, SlidePixels& pixels, const std::function<bool()>& cancelled) override {
        const auto start = Clock::now();
        const bool painted = m_inner->PaintSlide(index, pixels, cancelled);
        m_times.longest = std::max(m_times.longest, Ms(Clock::now() - start));
        ++m_times.count;
        return painted;
    }
    void EndSlides() override { m_inner->EndSlides(); }

private:
    std::unique_ptr<ISlidePainter> m_inner;
    PainterTimes& m_times;
};

// Cancels once the given number of slides was painted, and notes when.
class CancelAfter : public CSilentReportProgress {
public:
    CancelAfter(const int& painted, int after) : m_painted(painted), m_after(after) {}
    bool IsCancelled() override {
        if (m_painted >= m_after && !m_asked) {
            m_asked = true;
            askedAt = Clock::now();
        }
        return m_asked;
    }
    Clock::time_point askedAt;

private:
    const int& m_painted;
    int m_after;
    bool m_asked = false;
};

// Cancels once the given time has passed since it was made, and notes when it first said so.
class CancelLater : public CSilentReportProgress {
public:
    explicit CancelLater(Clock::duration after) : m_at(Clock::now() + after) {}
    bool IsCancelled() override {
        if (!m_asked && Clock::now() >= m_at) {
            m_asked = true;
            askedAt = Clock::now();
        }
        return m_asked;
    }
    Clock::time_point askedAt = Clock::now();

private:
    Clock::time_point m_at;
    bool m_asked = false;
};

// Handles the window events on this thread until the report has ended; the longest time one round of
// handling took.
double LongestEventHandling(const std::atomic<bool>& ended) {
    wxEventLoop loop;
    wxEventLoopActivator active(&loop);
    double longest = 0;
    while (!ended) {
        const auto start = Clock::now();
        bool handled = false;
        while (loop.Pending()) {
            loop.Dispatch();
            handled = true;
        }
        if (wxTheApp->HasPendingEvents()) {
            wxTheApp->ProcessPendingEvents();
            handled = true;
        }
        longest = std::max(longest, Ms(Clock::now() - start));
        if (!handled)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return longest;
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    wxApp::SetInstance(new wxApp());
    int wxArgc = 1;
    char* wxArgv[] = {argv[0], nullptr};
    if (!wxEntryStart(wxArgc, wxArgv))
        return 2;
    wxTheApp->CallOnInit();
    wxInitAllImageHandlers();
    ondrix::base::SetCurrentResourceModule(ondrix::base::LoadLanguageStrings(DefaultUserInterfaceLanguage()));
    int status = 0;
    {
        auto config = std::make_shared<CKonfaConfig>();
        SetGlobalResources(std::make_shared<CGlobalResources>(config));
        const std::filesystem::path folder =
            std::filesystem::temp_directory_path() / ("konfa-bench-slideshow-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        std::vector<std::string> lines =
            ondrix::konfa::bench::SplitLines(ondrix::konfa::bench::GenerateCorpus('a', 1, 1.0).first);
        lines.resize(std::min<size_t>(lines.size(), 200000));
        std::vector<std::string> changed = lines;
        ondrix::konfa::bench::Random random(7);
        for (int i = 0; i < 1000; ++i) {
            std::string& line = changed[random.Below(changed.size())];
            line = "changed " + std::to_string(i) + ": " + line;
        }
        auto write = [&](const char* name, const std::vector<std::string>& text) {
            std::ofstream out(folder / name, std::ios::binary);
            for (const std::string& line : text)
                out << line << '\n';
            return (folder / name).u16string();
        };
        const std::u16string paths[3] = {write("first.txt", lines), write("second.txt", changed), u""};
        auto start = Clock::now();
        LocalFileReportSource source(paths, false, *config);
        std::printf("%zu lines per side, 1000 changed; compared in %.0f ms (not part of the figures)\n",
                    lines.size(), Ms(Clock::now() - start));

        std::vector<double> html, slides, ratios, longest, layouts, stalls;
        int slideCount = 0;
        for (int round = 0; round < rounds; ++round) {
            CReportGenerator_FileComparison_HTML htmlReport(source, *config);
            htmlReport.SetLineEndingStyle(2);
            htmlReport.SetWriter(
                MakeReportWriter((folder / "report.html").u16string(), u"text/html", u"utf-8"));
            CSilentReportProgress htmlProgress;
            start = Clock::now();
            if (!htmlReport.Generate(htmlProgress))
                status = 1;
            html.push_back(Ms(Clock::now() - start));

            PainterTimes times;
            CReportGenerator_FileComparison_HtmlSlideShow show(
                source, *config, [&times](const IReportSource& s, const CKonfaConfig& c) {
                    return std::make_unique<TimedPainter>(MakeSlidePainterFactory()(s, c), times);
                });
            show.SetLineEndingStyle(2);
            show.SetWriter(MakeReportWriter((folder / "slides.html").u16string(), u"text/html", u"utf-8"));
            CSilentReportProgress progress;
            start = Clock::now();
            // The report runs on a thread of its own, as the program's report job does, while this thread
            // handles the window events it hands over; the longest single handling is the window's stall.
            std::atomic<bool> ended{false};
            bool generated = false;
            std::thread job([&] {
                generated = show.Generate(progress);
                ended = true;
                wxWakeUpIdle();
            });
            stalls.push_back(LongestEventHandling(ended));
            job.join();
            if (!generated) {
                std::fprintf(stderr, "slide show failed: %s\n",
                             std::string(progress.errorText.begin(), progress.errorText.end()).c_str());
                status = 1;
            }
            slides.push_back(Ms(Clock::now() - start));
            ratios.push_back(slides.back() / html.back());
            longest.push_back(times.longest);
            layouts.push_back(times.layout);
            slideCount = times.count;
            std::printf("round %d: HTML %.0f ms, slide show %.0f ms (%d slides; on the report's thread: "
                        "layout %.0f ms, "
                        "longest slide %.1f ms; window thread's longest event %.1f ms), ratio %.2f\n",
                        round + 1, html.back(), slides.back(), slideCount, layouts.back(), longest.back(),
                        stalls.back(), ratios.back());
        }
        std::printf(
            "medians of %d: HTML report %.0f ms, slide show %.0f ms, ratio %.2f (goal <= 2), %d slides\n",
            rounds, Median(html), Median(slides), Median(ratios), slideCount);
        std::printf("report's thread: layout %.0f ms, then at most %.1f ms per slide; window thread: longest "
                    "event handled while the report ran %.1f ms (goal <= 50)\n",
                    Median(layouts), Median(longest), Median(stalls));

        // Cancel once 20 slides are painted: the time from the question answered to the report's end.
        int painted = 0;
        PainterTimes cancelledTimes;
        CReportGenerator_FileComparison_HtmlSlideShow show(
            source, *config, [&painted, &cancelledTimes](const IReportSource& s, const CKonfaConfig& c) {
                struct Counting : TimedPainter {
                    Counting(std::unique_ptr<ISlidePainter> inner, PainterTimes& times, int& n)
                        : TimedPainter(std::move(inner), times), n(n) {}
                    bool PaintSlide(int index, SlidePixels& pixels,
                                    const std::function<bool()>& cancelled) override {
                        const bool done = TimedPainter::PaintSlide(index, pixels, cancelled);
                        ++n;
                        return done;
                    }
                    int& n;
                };
                return std::make_unique<Counting>(MakeSlidePainterFactory()(s, c), cancelledTimes, painted);
            });
        show.SetWriter(MakeReportWriter((folder / "cancelled.html").u16string(), u"text/html", u"utf-8"));
        CancelAfter cancel(painted, 20);
        show.Generate(cancel);
        std::printf("cancel after 20 slides: ended %.0f ms after it was seen (goal <= 200), files left: %s\n",
                    Ms(Clock::now() - cancel.askedAt),
                    std::filesystem::exists(folder / "cancelled.html") ? "yes" : "none");

        // Cancel 100 ms after the start, while the comparison is being laid out.
        CReportGenerator_FileComparison_HtmlSlideShow early(source, *config, MakeSlidePainterFactory());
        early.SetWriter(MakeReportWriter((folder / "early.html").u16string(), u"text/html", u"utf-8"));
        CancelLater later(std::chrono::milliseconds(100));
        early.Generate(later);
        std::printf(
            "cancel 100 ms after the start (during the layout): ended %.0f ms after it was seen (goal <= "
            "200), files left: %s\n",
            Ms(Clock::now() - later.askedAt),
            std::filesystem::exists(folder / "early.html") ? "yes" : "none");
        std::filesystem::remove_all(folder);
        SetGlobalResources(nullptr);
    }
    wxEntryCleanup();
    return status;
}
