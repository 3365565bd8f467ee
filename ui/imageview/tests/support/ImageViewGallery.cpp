// konfa-imageview-gallery OUTPUT_FOLDER SUFFIX: compares drawn landscapes in the image view and writes a PNG
// of each window: two-way and three-way with the default darker tint (imageview-two-SUFFIX.png,
// imageview-three-SUFFIX.png), without tint and tinted lighter (imageview-tint-none-SUFFIX.png,
// imageview-tint-lighter-SUFFIX.png), and three-way with half of the neighbours blended in and same pixels
// hidden (imageview-blend-SUFFIX.png).

#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/tests/support/GalleryCapture.h"
#include "ui/imageview/tests/support/ImageViewFixture.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

using namespace ondrix::konfa;

namespace {

using ondrix::konfa::gallery::SaveWindow;
using ondrix::konfa::gallery::Settle;

bool Shoot(const std::filesystem::path& file, bool threeWay,
           const std::function<void(PictureControlPanel&)>& set) {
    testing::ImageViewHarness h;
    const auto a = h.WritePicture("ours/landscape.png", testing::MakeScene(300, 210, 0));
    const auto b = h.WritePicture("base/landscape.png", testing::MakeScene(300, 210, 1, true));
    const auto c = h.WritePicture("theirs/landscape.png", testing::MakeScene(300, 210, 2));
    if (threeWay)
        h.OpenPaths(a, b, c, ScaleSize(1180), ScaleSize(560));
    else
        h.OpenPaths(a, b, u"", ScaleSize(900), ScaleSize(520));
    h.frame->SetTitle(threeWay ? "landscape.png — three images" : "landscape.png — two images");
    set(*h.view->GetOptionsBar());
    h.Panel(0)->SetFocus();
    Settle();
    return SaveWindow(h.frame, file);
}

} // namespace

int main(int argc, char** argv) {
    std::filesystem::path out;
    std::string suffix;
    if (!ondrix::konfa::gallery::StartGallery(argc, argv, "konfa-imageview-gallery", out, suffix))
        return 2;
    int status = 0;
    auto keep = [](PictureControlPanel&) {};
    auto untinted = [](PictureControlPanel& bar) { bar.CycleTint(); };
    auto lighter = [](PictureControlPanel& bar) {
        bar.CycleTint();
        bar.CycleTint();
    };
    auto blend = [](PictureControlPanel& bar) {
        bar.SetShowSame(false);
        bar.SetBlendPosition(50);
    };
    if (!Shoot(out / ("imageview-two-" + suffix + ".png"), false, keep))
        status = 1;
    if (!Shoot(out / ("imageview-three-" + suffix + ".png"), true, keep))
        status = 1;
    if (!Shoot(out / ("imageview-tint-none-" + suffix + ".png"), false, untinted))
        status = 1;
    if (!Shoot(out / ("imageview-tint-lighter-" + suffix + ".png"), false, lighter))
        status = 1;
    if (!Shoot(out / ("imageview-blend-" + suffix + ".png"), true, blend))
        status = 1;
    wxEntryCleanup();
    return status;
}
