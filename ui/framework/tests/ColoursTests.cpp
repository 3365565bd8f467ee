// Colour arithmetic shared by every window.
#include "ui/framework/Colours.h"
#include "ui/framework/DisplayMetrics.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace ondrix::konfa {
namespace {

TEST(Colours, BlendColor) {
    EXPECT_EQ(BlendColor(MakeRgb(0, 0, 0), MakeRgb(255, 255, 255), 50), MakeRgb(127, 127, 127));
    EXPECT_EQ(BlendColor(MakeRgb(255, 255, 255), MakeRgb(0, 0, 0), 35), MakeRgb(166, 166, 166));
    EXPECT_EQ(BlendColor(MakeRgb(10, 20, 30), MakeRgb(200, 100, 0), 0), MakeRgb(10, 20, 30));
    EXPECT_EQ(BlendColor(MakeRgb(10, 20, 30), MakeRgb(200, 100, 0), 100), MakeRgb(200, 100, 0));
}

TEST(Colours, BlendMergedColor) {
    Colour white = MakeRgb(255, 255, 255);
    EXPECT_EQ(BlendMergedColor(MakeRgb(255, 0, 0), true, white, 128), MakeRgb(255, 127, 127));
    EXPECT_EQ(BlendMergedColor(MakeRgb(255, 0, 0), false, white, 128), MakeRgb(255, 0, 0));
    EXPECT_EQ(BlendMergedColor(white, true, white, 128), white);
    EXPECT_EQ(BlendMergedColor(MakeRgb(0, 0, 0), true, white, 256), MakeRgb(0, 0, 0));
}

TEST(Colours, HighContrastOverviewColor) {
    EXPECT_EQ(HighContrastOverviewColor(MakeRgb(255, 255, 255), true), MakeRgb(127, 127, 127));
    EXPECT_EQ(HighContrastOverviewColor(MakeRgb(255, 200, 200), true), MakeRgb(255, 63, 63));
    EXPECT_EQ(HighContrastOverviewColor(MakeRgb(255, 200, 200), false), MakeRgb(255, 200, 200));
    EXPECT_EQ(HighContrastOverviewColor(MakeRgb(40, 40, 40), true), MakeRgb(40, 40, 40));
    EXPECT_EQ(HighContrastOverviewColor(MakeRgb(0, 0, 0), true), MakeRgb(0, 0, 0));
    // Already saturated colours keep their hue and value.
    EXPECT_EQ(HighContrastOverviewColor(MakeRgb(0, 0, 255), true), MakeRgb(0, 0, 255));
}

TEST(Colours, SeparatorsFollowTheTheme) {
    EXPECT_EQ(GetSeparatorLightColor(), BlendColor(SystemButtonFace(), SystemButtonShadow(), 35));
    EXPECT_EQ(GetSeparatorDarkColor(), BlendColor(SystemButtonFace(), SystemButtonShadow(), 85));
}

TEST(DisplayMetrics, Buckets) {
    struct Case {
        double dpi;
        int bucket;
    } cases[] = {{72, 96},   {96, 96},   {119.9, 96}, {120, 120}, {143, 120},
                 {144, 144}, {191, 144}, {192, 192},  {300, 192}};
    for (const Case& c : cases)
        EXPECT_EQ(DpiBucketOf(c.dpi), c.bucket) << c.dpi;
}

TEST(DisplayMetrics, HalfPixelOffsetAndScaledSizes) {
    int saved = GetDisplayDpi();
    for (int dpi : {96, 120, 144}) {
        SetDisplayDpi(dpi);
        EXPECT_EQ(GetHalfPixelOffset(), 0.5) << dpi;
    }
    SetDisplayDpi(192);
    EXPECT_EQ(GetHalfPixelOffset(), 0.0);
    SetDisplayDpi(120);
    EXPECT_EQ(ScaleSize(13), 16); // 16.25 truncated
    SetDisplayDpi(saved);
}

// The text scale the test runner asked for (96 plain, 144 for 1.5) is what the program reads.
TEST(DisplayMetrics, ReadsTheToolkitsFontResolution) {
    const char* dpiScale = std::getenv("GDK_DPI_SCALE");
    double expected = dpiScale ? 96 * std::stod(dpiScale) : 96;
    EXPECT_EQ(GetDisplayDpi(), DpiBucketOf(expected));
}

TEST(DisplayMetrics, MonitorWorkArea) {
    Rect onScreen = GetMonitorWorkArea({10, 10, 50, 50});
    EXPECT_FALSE(onScreen.IsEmpty());
    // Far off every screen: the nearest monitor's work area.
    EXPECT_EQ(GetMonitorWorkArea({100000, 100000, 100010, 100010}), onScreen);
    EXPECT_GT(GetFontLineHeight(std::nullopt), 8);
}

TEST(DisplayMetrics, WindowsAreFittedIntoTheWorkArea) {
    // A 1600 x 1000 screen less a 30-pixel panel along its top.
    const Rect area{0, 30, 1600, 1000};
    struct Case {
        Rect wanted;
        Rect placed;
    } cases[] = {
        {{100, 100, 1200, 800}, {100, 100, 1200, 800}},      // fits: left alone
        {{0, 0, 2200, 1416}, {0, 30, 1600, 1000}},           // larger than the screen
        {{-500, 50, 500, 750}, {0, 50, 1000, 750}},          // partly off the left edge
        {{1000, 600, 2000, 1200}, {600, 400, 1600, 1000}},   // off the bottom right corner
        {{3000, 3000, 3400, 3300}, {1200, 700, 1600, 1000}}, // on a monitor that is gone
        {{10, 0, 1610, 500}, {0, 30, 1600, 530}},            // exactly as wide, above the panel
    };
    for (const auto& c : cases)
        EXPECT_EQ(FitIntoWorkArea(c.wanted, area), c.placed)
            << c.wanted.left << "," << c.wanted.top << " " << c.wanted.Width() << "x" << c.wanted.Height();
    // Without a known work area the rectangle stays as it is.
    EXPECT_EQ(FitIntoWorkArea({5, 5, 5000, 5000}, Rect{}), (Rect{5, 5, 5000, 5000}));
}

} // namespace
} // namespace ondrix::konfa
