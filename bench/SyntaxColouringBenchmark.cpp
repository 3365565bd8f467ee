// Syntax colouring of a large C++ comparison on the UI thread.
#include "bench/Random.h"
#include "ui/textview/EditingControlLexers.h"
#include "ui/textview/IdleSliceRunner.h"
#include "ui/textview/syntax/ColouringScheduler.h"
#include "ui/textview/syntax/GenericLexer.h"
#include "ui/textview/syntax/SyntaxColouring.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/timer.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

// Syntax colouring of a large C++ comparison on the UI thread: the time until every line carries its
// colours, the longest slice of work, and the longest gap between the ticks of a 2 ms timer on the same
// event loop (how long the window could not answer). Run under a private X server:
//     scripts/run-under-xvfb 1 96 build/bench/konfa-bench-syntax [lines]

namespace {

using namespace ondrix::konfa;
using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// C++ of a usual shape: functions with comments, strings, numbers, preprocessor lines, and now and then
// a block comment or a disabled branch over several lines. Each seed gives the same text everywhere.
void GenerateSide(engine::LineChunkList& lines, uint64_t count, uint64_t seed) {
    bench::Random random(seed);
    const char* names[] = {"count", "total", "buffer", "result", "index", "width", "offset", "node"};
    auto add = [&](std::string text) {
        std::u16string wide(text.begin(), text.end());
        wide.push_back(u'\n');
        lines.EmplaceBack(std::move(wide), 1u);
    };
    uint64_t function = 0;
    while (lines.Size() < count) {
        const char* name = names[random.Below(8)];
        switch (random.Below(12)) {
        case 0:
            add("#include <vector>");
            break;
        case 1:
            add("/* A note that runs");
            add("   over two lines. */");
            break;
        case 2:
            add("#if 0");
            add("int Disabled" + std::to_string(function) + "() { return -1; }");
            add("#endif");
            break;
        default: {
            add("// Works out the " + std::string(name) + " of the input.");
            add("static int Function" + std::to_string(function++) + "(const std::vector<int>& values) {");
            add("    int " + std::string(name) + " = " + std::to_string(random.Below(1000)) + ";");
            add("    for (size_t i = 0; i < values.size(); ++i) {");
            add("        " + std::string(name) + " += values[i] * 3 + 0x1F; // weighted");
            add("    }");
            add("    const char* label = \"" + std::string(name) + " is ready\";");
            add("    return " + std::string(name) + " > 42 ? " + std::string(name) + " : -1;");
            add("}");
            add("");
        }
        }
    }
}

long PeakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

} // namespace

int main(int argc, char** argv) {
    const uint64_t lineCount = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 2000000;
    wxApp::SetInstance(new wxApp());
    int wxArgc = 1;
    char* wxArgv[] = {argv[0], nullptr};
    if (!wxEntryStart(wxArgc, wxArgv)) {
        std::fprintf(stderr, "cannot start the window system (no display?)\n");
        return 2;
    }
    wxTheApp->CallOnInit();
    {
        LexerCatalogue catalogue;
        catalogue.Register(GenericLexer::Record());
        RegisterEditingControlLexers(catalogue);
        auto styles = LoadStyles();

        auto engine = std::make_shared<engine::DiffTextLines>(0);
        GenerateSide(engine->lines[0], lineCount, 1);
        GenerateSide(engine->lines[1], lineCount, 2);
        const std::array<std::u16string, 3> names = {u".cpp", u".cpp", u""};
        uint64_t characters = 0;
        for (uint64_t i = 0; i < engine->lines[0].Size(); ++i) {
            characters += engine->lines[0].At(i).text.size();
        }
        std::printf(
            "sides: 2 x %llu lines of C++ (%.1f MB of text in side 0), %ld MB peak before colouring\n",
            static_cast<unsigned long long>(lineCount), characters / 1e6, PeakMegabytes());

        WxIdleSliceRunner runner;
        SyntaxColouringScheduler scheduler(runner, {});
        wxGUIEventLoop loop;
        const auto start = Clock::now();
        Clock::time_point firstShown{};
        Clock::time_point done{};
        scheduler.SetLinesColoured([&](int, uint64_t first, uint64_t) {
            if (first == 0 && firstShown == Clock::time_point{}) {
                firstShown = Clock::now();
            }
        });
        scheduler.SetCompleted([&] {
            done = Clock::now();
            loop.ScheduleExit();
        });
        Clock::time_point lastTick = start;
        Clock::duration longestGap{0};
        uint64_t ticks = 0;
        wxTimer timer;
        timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            const auto now = Clock::now();
            longestGap = std::max(longestGap, now - lastTick);
            lastTick = now;
            ++ticks;
        });
        timer.Start(2);
        scheduler.Start(engine, names, *styles, catalogue, true);
        scheduler.SetVisibleLines(0, 0, 60);
        scheduler.SetVisibleLines(1, 0, 60);
        loop.Run();
        timer.Stop();
        const auto& statistics = scheduler.GetStatistics();
        std::printf(
            "sliced on the UI thread: first shown lines coloured after %.1f ms, complete after %.0f ms\n",
            Milliseconds(firstShown - start), Milliseconds(done - start));
        std::printf(
            "  %llu slices, busy %.0f ms, longest slice %.2f ms, longest gap between 2 ms timer ticks "
            "%.2f ms (%llu ticks), %ld MB peak\n",
            static_cast<unsigned long long>(statistics.slices),
            std::chrono::duration<double, std::milli>(statistics.busy).count(),
            std::chrono::duration<double, std::milli>(statistics.longestSlice).count(),
            Milliseconds(longestGap), static_cast<unsigned long long>(ticks), PeakMegabytes());

        // A keystroke in side 0 after the colouring is done: the side is coloured again from the typed
        // line on (with the state its lexer kept there), against colouring everything again from the top.
        auto typeAt = [&](uint64_t line) {
            engine::Line& typed = engine->lines[0].At(line);
            std::u16string text = typed.text.str();
            text.insert(text.begin() + 4, u'x');
            typed.SetText(text.data(), typed.GetContentLength() + 1, typed.GetLineEndingLength());
            typed.SetInlineState(1, engine::DiffConstants::Changed);
        };
        auto runUntilDone = [&](const char* what, auto&& begin) {
            const auto before = scheduler.GetStatistics();
            uint64_t recoloured = 0;
            scheduler.SetLinesColoured(
                [&](int, uint64_t first, uint64_t last) { recoloured += last - first; });
            lastTick = Clock::now();
            longestGap = Clock::duration{0};
            timer.Start(2);
            const auto t0 = Clock::now();
            begin();
            loop.Run();
            timer.Stop();
            const auto& after = scheduler.GetStatistics();
            std::printf("%s: complete again after %.0f ms, %llu lines coloured, busy %.0f ms, longest slice "
                        "%.2f ms, longest gap between timer ticks %.2f ms\n",
                        what, Milliseconds(done - t0), static_cast<unsigned long long>(recoloured),
                        std::chrono::duration<double, std::milli>(after.busy - before.busy).count(),
                        std::chrono::duration<double, std::milli>(after.longestSlice).count(),
                        Milliseconds(longestGap));
        };
        for (const uint64_t line : {lineCount / 2, lineCount - 1000}) {
            const std::string at = "typing at line " + std::to_string(line);
            typeAt(line);
            runUntilDone((at + ", going on from it").c_str(), [&] {
                scheduler.ContinueAfterEdit(engine, 0, line);
                scheduler.SetVisibleLines(0, line - 30, line + 30);
            });
            typeAt(line);
            runUntilDone((at + ", from the top as before").c_str(), [&] {
                scheduler.Start(engine, names, *styles, catalogue, true);
                scheduler.SetVisibleLines(0, line - 30, line + 30);
                scheduler.SetVisibleLines(1, line - 30, line + 30);
            });
        }

        // The comparison run again after typing: every line comes back as a copy without styles, the texts
        // unchanged. The styles the lexers kept go back, against colouring both sides again from the top.
        // (Freeing millions of style arrays leaves the allocator's fast lists full; the first larger free
        // after it merges them, inside whichever slice makes it.)
        auto stripStyles = [&] {
            for (size_t side = 0; side < 2; ++side) {
                for (uint64_t i = 0; i < engine->lines[side].Size(); ++i) {
                    engine->lines[side].At(i).SetInlineState(side == 0 ? 1 : 0,
                                                             engine::DiffConstants::Changed);
                }
            }
        };
        stripStyles();
        runUntilDone("comparison run again, kept styles put back", [&] {
            scheduler.ContinueAfterReload(engine);
            scheduler.SetVisibleLines(0, lineCount / 2 - 30, lineCount / 2 + 30);
            scheduler.SetVisibleLines(1, lineCount / 2 - 30, lineCount / 2 + 30);
        });
        stripStyles();
        runUntilDone("comparison run again, coloured from the top as before", [&] {
            scheduler.Start(engine, names, *styles, catalogue, true);
            scheduler.SetVisibleLines(0, lineCount / 2 - 30, lineCount / 2 + 30);
            scheduler.SetVisibleLines(1, lineCount / 2 - 30, lineCount / 2 + 30);
        });

        // The same sides in one pass each, for comparison: the window would stand still this long.
        auto whole = std::make_shared<engine::DiffTextLines>(0);
        GenerateSide(whole->lines[0], lineCount, 1);
        GenerateSide(whole->lines[1], lineCount, 2);
        const auto wholeStart = Clock::now();
        PrepareSyntaxColouring(*whole, names, *styles, catalogue, true);
        std::printf("one whole pass per side: %.0f ms\n", Milliseconds(Clock::now() - wholeStart));
    }
    wxEntryCleanup();
    return 0;
}
