// konfa-bench-image A.png B.png [C.png]: the image comparison window's work without a display.
//
// Times what stands between the start of an image comparison and its first painted screen (decoding the
// files on parallel tasks, comparing both pairs, composing every panel of a 1600 x 1000 window at device
// scale 2), then panning: every panel composed again at positions 32 logical pixels apart, the median and
// worst frame reported. Composition is the panels' own code; only the copy to the screen is left out.

#include "engine/picture/PictureEngine.h"
#include "foundation/StringTable.h"
#include "platform/Utf.h"
#include "tests/support/LocalFileSystemFake.h"
#include "ui/imageview/PictureComposition.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

using namespace ondrix::konfa;
using Clock = std::chrono::steady_clock;

namespace {

double Milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        fprintf(stderr, "usage: %s A.png B.png [C.png]\n", argv[0]);
        return 2;
    }
    ondrix::base::SetCurrentResourceModule(ondrix::base::LoadLanguageStrings(2057));
    ::konfa::testing::ScopedLocalFileSystem fileSystem;
    const std::u16string a = ondrix::platform::Utf8ToUtf16(argv[1]);
    const std::u16string b = ondrix::platform::Utf8ToUtf16(argv[2]);
    const std::u16string c = argc == 4 ? ondrix::platform::Utf8ToUtf16(argv[3]) : std::u16string();
    const bool threeWay = !c.empty();
    const int panels = threeWay ? 3 : 2;
    // A 1600 x 1000 window at device scale 2: each panel about a third or a half of the width, less the
    // path bar, the options bar and the scroll bars.
    const int scale = 2;
    const int panelWidth = (1600 - 60) / panels * scale;
    const int panelHeight = (1000 - 120) * scale;

    const auto start = Clock::now();
    engine::PictureEngine engine;
    engine.SetFiles(a, b, c);
    engine.LoadAndCompare(a, b, c);
    const auto compared = Clock::now();
    std::vector<std::vector<uint32_t>> screens(static_cast<size_t>(panels));
    for (int side = 0; side < panels; ++side)
        ComposePictureArea(engine, GetPanelSources(side, threeWay), PictureDisplay{}, Checkerboard{}, 0, 0,
                           panelWidth, panelHeight, screens[static_cast<size_t>(side)]);
    const auto firstScreen = Clock::now();
    for (int side = 0; side < 3; ++side)
        for (const auto& error : engine.GetErrors(side))
            if (side < panels)
                fprintf(stderr, "side %d: %s\n", side, ondrix::platform::Utf16ToUtf8(error.text).c_str());
    printf("differing pixels: pair 0 %llu", static_cast<unsigned long long>(engine.impl->results[0]->differingPixels));
    if (threeWay)
        printf(", pair 1 %llu", static_cast<unsigned long long>(engine.impl->results[1]->differingPixels));
    printf("\nload and compare: %.0f ms; first screen (%d panels of %d x %d device pixels): %.0f ms; "
           "start to first screen: %.0f ms\n",
           Milliseconds(compared - start), panels, panelWidth, panelHeight, Milliseconds(firstScreen - compared),
           Milliseconds(firstScreen - start));

    // Panning diagonally, 32 logical pixels a frame, every panel composed again.
    std::vector<double> frames;
    for (int step = 1; step <= 120; ++step) {
        const int offset = step * 32 * scale;
        const auto before = Clock::now();
        for (int side = 0; side < panels; ++side)
            ComposePictureArea(engine, GetPanelSources(side, threeWay), PictureDisplay{}, Checkerboard{}, offset,
                               offset, panelWidth, panelHeight, screens[static_cast<size_t>(side)]);
        frames.push_back(Milliseconds(Clock::now() - before));
    }
    std::vector<double> sorted = frames;
    std::sort(sorted.begin(), sorted.end());
    printf("panning frames (%zu): median %.1f ms, worst %.1f ms\n", sorted.size(), sorted[sorted.size() / 2],
           sorted.back());
    ondrix::base::SetCurrentResourceModule(nullptr);
    return 0;
}
