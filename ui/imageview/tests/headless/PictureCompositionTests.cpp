// What an image panel shows, pixel by pixel, without a display.
#include "engine/picture/PictureEngine.h"
#include "engine/text/TextEngineSettings.h"
#include "foundation/StringTable.h"
#include "platform/Utf.h"
#include "platform/imaging/Image.h"
#include "platform/imaging/tests/ToolRunner.h"
#include "tests/support/LocalFileSystemFake.h"
#include "tests/support/TempDir.h"
#include "ui/imageview/PictureComposition.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

// What an image panel shows, pixel by pixel, without a display: the checkerboard cells, the tints of
// differing pixels, transparency, hidden pixels, the blend of the neighbouring images, the areas outside a
// smaller image; the differing pixels read back from the composed strips agree with ImageMagick's count,
// and the strips composed on parallel tasks equal those composed one after another.

namespace ondrix::konfa {
namespace {

using ::konfa::testing::RunTool;
using ::konfa::testing::ScopedLocalFileSystem;
using ::konfa::testing::TempDir;
using platform::imaging::DecodedImage;
using platform::imaging::Picture;

struct Rgba {
    uint8_t red = 0, green = 0, blue = 0, alpha = 255;
};

// A picture in memory: w x h pixels of the fill colour.
struct Pixels {
    uint32_t width, height;
    std::vector<Rgba> values;
    bool alpha = false;
    Pixels(uint32_t w, uint32_t h, Rgba fill, bool withAlpha = false)
        : width(w), height(h), values(size_t{w} * h, fill), alpha(withAlpha) {}
    Rgba& At(uint32_t x, uint32_t y) { return values[size_t{y} * width + x]; }
};

std::shared_ptr<engine::IMImage> MakeImage(const Pixels& p) {
    auto picture = std::make_shared<Picture>(p.width, p.height, p.alpha);
    for (uint32_t y = 0; y < p.height; ++y) {
        uint8_t* row = picture->Row(y);
        for (uint32_t x = 0; x < p.width; ++x) {
            const Rgba& v = p.values[size_t{y} * p.width + x];
            row[4 * x] = v.blue;
            row[4 * x + 1] = v.green;
            row[4 * x + 2] = v.red;
            row[4 * x + 3] = p.alpha ? v.alpha : 255;
        }
    }
    auto decoded = std::make_shared<DecodedImage>();
    decoded->frames.push_back(picture);
    auto image = std::make_shared<engine::IMImage>(decoded);
    image->hasAlpha = p.alpha;
    return image;
}

// An engine over the pictures, both pairs compared as a comparison job compares them.
std::shared_ptr<engine::PictureEngine> MakeEngine(const std::vector<Pixels>& pictures) {
    auto engine = std::make_shared<engine::PictureEngine>();
    for (size_t i = 0; i < pictures.size(); ++i)
        engine->impl->images[i] = MakeImage(pictures[i]);
    engine->Compare(0, 0, 1);
    engine->Compare(1, 1, 2);
    return engine;
}

uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) {
    return (r << 16) | (g << 8) | b;
}

struct Area {
    std::vector<uint32_t> pixels;
    int32_t width = 0;
    uint32_t At(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

Area Compose(const engine::PictureEngine& engine, int side, bool threeWay, PictureDisplay display,
             int32_t width, int32_t height, int32_t x0 = 0, int32_t y0 = 0, Checkerboard board = {}) {
    Area area;
    area.width = width;
    ComposePictureArea(engine, GetPanelSources(side, threeWay), display, board, x0, y0, width, height,
                       area.pixels);
    return area;
}

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kSilver = 0xC0C0C0;
constexpr int kBoth = kShowSamePixels | kShowDifferingPixels;

TEST(PictureComposition, DefaultCheckerboardHasTenPixelCellsWhiteOnTheDiagonal) {
    auto engine = MakeEngine({});
    const Area area = Compose(*engine, 0, false, {kBoth, 0}, 40, 30);
    struct Case {
        int32_t x, y;
        uint32_t colour;
    };
    for (const Case& c :
         {Case{0, 0, kWhite}, Case{9, 9, kWhite}, Case{10, 0, kSilver}, Case{0, 10, kSilver},
          Case{10, 10, kWhite}, Case{19, 9, kSilver}, Case{20, 0, kWhite}, Case{39, 29, kSilver},
          Case{25, 15, kSilver}, Case{35, 25, kSilver}, Case{30, 29, kSilver}}) {
        EXPECT_EQ(area.At(c.x, c.y), c.colour) << c.x << "," << c.y;
    }
    // The settings choose cell size and colours (0x00BBGGRR).
    const Area custom =
        Compose(*engine, 0, false, {kBoth, 0}, 8, 8, 0, 0, Checkerboard{4, 2, 0x0000FF, 0xFF0000});
    EXPECT_EQ(custom.At(0, 0), Rgb(255, 0, 0));
    EXPECT_EQ(custom.At(4, 0), Rgb(0, 0, 255));
    EXPECT_EQ(custom.At(3, 2), Rgb(0, 0, 255));
    EXPECT_EQ(custom.At(4, 2), Rgb(255, 0, 0));
}

// With the default options a differing white pixel shows as RGB(159, 159, 159); tinted lighter a
// differing black pixel shows as RGB(128, 128, 128); same pixels are never tinted.
TEST(PictureComposition, TintsOfDifferingPixels) {
    Pixels white(2, 1, {255, 255, 255}), black(2, 1, {0, 0, 0});
    black.At(1, 0) = {255, 255, 255};
    auto engine = MakeEngine({white, black});
    struct Case {
        int side;
        int tint;
        uint32_t differing; // pixel (0, 0)
        uint32_t same;      // pixel (1, 0)
    };
    for (const Case& c : {Case{0, 2, Rgb(159, 159, 159), kWhite}, Case{1, 1, Rgb(128, 128, 128), kWhite},
                          Case{1, 2, Rgb(32, 32, 32), kWhite}, Case{0, 0, kWhite, kWhite},
                          Case{1, 0, Rgb(0, 0, 0), kWhite}, Case{0, 1, kWhite, kWhite}}) {
        const Area area = Compose(*engine, c.side, false, {WithTintMode(kBoth, c.tint), 0}, 2, 1);
        EXPECT_EQ(area.At(0, 0), c.differing) << c.side << " tint " << c.tint;
        EXPECT_EQ(area.At(1, 0), c.same) << c.side << " tint " << c.tint;
    }
}

TEST(PictureComposition, TransparentPixelsShowTheCheckerboard) {
    Pixels a(12, 1, {200, 0, 0, 0}, true);
    a.At(11, 0) = {200, 0, 0, 128};
    auto engine = MakeEngine({a, a});
    const Area area = Compose(*engine, 0, false, {kBoth, 0}, 12, 1);
    EXPECT_EQ(area.At(0, 0), kWhite);
    EXPECT_EQ(area.At(10, 0), kSilver);
    // Half transparent over silver: (192 x 127 + 200 x 128) / 255, (192 x 127) / 255 twice.
    EXPECT_EQ(area.At(11, 0), Rgb((192 * 127 + 200 * 128) / 255, 192 * 127 / 255, 192 * 127 / 255));
}

TEST(PictureComposition, HiddenPixelsAndTheBlend) {
    Pixels a(2, 1, {10, 20, 30}), b(2, 1, {10, 20, 30});
    b.At(0, 0) = {250, 100, 0};
    auto engine = MakeEngine({a, b});
    // Hiding same pixels blanks them to the checkerboard; hiding both leaves only the checkerboard (and the
    // tint of the differing one).
    Area area = Compose(*engine, 0, false, {kShowDifferingPixels, 0}, 2, 1);
    EXPECT_EQ(area.At(0, 0), Rgb(10, 20, 30));
    EXPECT_EQ(area.At(1, 0), kWhite);
    area = Compose(*engine, 0, false, {kShowSamePixels, 0}, 2, 1);
    EXPECT_EQ(area.At(0, 0), kWhite);
    EXPECT_EQ(area.At(1, 0), Rgb(10, 20, 30));
    area = Compose(*engine, 0, false, {WithTintMode(0, 2), 0}, 2, 1);
    EXPECT_EQ(area.At(0, 0), Rgb(159, 159, 159));
    EXPECT_EQ(area.At(1, 0), kWhite);
    // A full blend over an opaque neighbour shows the neighbour, then the tint.
    area = Compose(*engine, 0, false, {kBoth, 100}, 2, 1);
    EXPECT_EQ(area.At(0, 0), Rgb(250, 100, 0));
    area = Compose(*engine, 0, false, {WithTintMode(kBoth, 2), 100}, 2, 1);
    EXPECT_EQ(area.At(0, 0), Rgb((250 * 127 + 64 * 128) / 255, (100 * 127 + 64 * 128) / 255, 64 * 128 / 255));
    // Half way: (own x 50 + neighbour x 50) / 100.
    area = Compose(*engine, 0, false, {kBoth, 50}, 2, 1);
    EXPECT_EQ(area.At(0, 0), Rgb((10 + 250) / 2, (20 + 100) / 2, 30 / 2));
}

// The middle panel of three blends the average of both neighbours and marks the pixels of both pairs.
TEST(PictureComposition, MiddleOfThreeUsesBothNeighboursAndBothPairs) {
    Pixels a(3, 1, {0, 0, 0}), b(3, 1, {0, 0, 0}), c(3, 1, {0, 0, 0});
    a.At(0, 0) = {100, 100, 100};
    c.At(2, 0) = {200, 200, 200};
    auto engine = MakeEngine({a, b, c});
    const Area tinted = Compose(*engine, 1, true, {WithTintMode(kBoth, 1), 0}, 3, 1);
    EXPECT_EQ(tinted.At(0, 0), Rgb(128, 128, 128));
    EXPECT_EQ(tinted.At(1, 0), Rgb(0, 0, 0));
    EXPECT_EQ(tinted.At(2, 0), Rgb(128, 128, 128));
    const Area blended = Compose(*engine, 1, true, {kBoth, 100}, 3, 1);
    EXPECT_EQ(blended.At(0, 0), Rgb(50, 50, 50));
    EXPECT_EQ(blended.At(2, 0), Rgb(100, 100, 100));
    // The first and last panels see only their own pair.
    const Area first = Compose(*engine, 0, true, {WithTintMode(kBoth, 1), 0}, 3, 1);
    EXPECT_EQ(first.At(2, 0), Rgb(0, 0, 0));
}

// A 10 x 10 image against a 20 x 20 one: outside its image the first panel shows the checkerboard, tinted
// where the pair marks the pixels as differing; the scroll position moves the image coordinates.
TEST(PictureComposition, AreaOutsideTheSmallerImage) {
    Pixels small(10, 10, {255, 255, 255}), large(20, 20, {255, 255, 255});
    auto engine = MakeEngine({small, large});
    const Area area = Compose(*engine, 0, false, PictureDisplay{}, 25, 25);
    EXPECT_EQ(area.At(5, 5), kWhite);
    // Silver tinted darker: (192 x 127 + 64 x 128) / 255 = 127.
    EXPECT_EQ(area.At(15, 5), Rgb(127, 127, 127));
    EXPECT_EQ(area.At(5, 15), Rgb(127, 127, 127));
    EXPECT_EQ(area.At(15, 15), Rgb(159, 159, 159));
    EXPECT_EQ(area.At(22, 22), kWhite);
    EXPECT_EQ(area.At(22, 12), kSilver);
    const Area scrolled = Compose(*engine, 0, false, PictureDisplay{}, 5, 5, 13, 3);
    EXPECT_EQ(scrolled.At(0, 0), area.At(13, 3));
    EXPECT_EQ(scrolled.At(4, 4), area.At(17, 7));
}

class PictureOracle : public ::testing::Test {
protected:
    void SetUp() override { base::SetCurrentResourceModule(base::LoadLanguageStrings(2057)); }
    void TearDown() override { base::SetCurrentResourceModule(nullptr); }
    std::string WritePng(const std::string& name, const Pixels& p) {
        std::string ppm = "P6\n" + std::to_string(p.width) + " " + std::to_string(p.height) + "\n255\n";
        for (const Rgba& v : p.values) {
            ppm += static_cast<char>(v.red);
            ppm += static_cast<char>(v.green);
            ppm += static_cast<char>(v.blue);
        }
        const std::string source = dir.Write(name + ".ppm", ppm).string();
        const std::string out = (dir / (name + ".png")).string();
        EXPECT_EQ(RunTool({"convert", source, "PNG24:" + out}), 0);
        return out;
    }
    TempDir dir;
    ScopedLocalFileSystem fileSystem;
};

// The differing pixels counted from the composed strips of the second panel (same and differing pixels
// hidden, tinted darker: a differing pixel is a tinted checkerboard cell, every other one a plain cell)
// equal ImageMagick's count, for pairs decoded from real PNG files.
TEST_F(PictureOracle, DifferingPixelsOfTheComposedStripsAgreeWithImageMagick) {
    std::mt19937 random(31);
    for (int round = 0; round < 6; ++round) {
        const uint32_t w = 1 + random() % 300, h = 1 + random() % 400;
        Pixels a(w, h, {});
        for (Rgba& v : a.values)
            v = {static_cast<uint8_t>(random()), static_cast<uint8_t>(random()),
                 static_cast<uint8_t>(random())};
        Pixels b = a;
        const uint32_t changes = static_cast<uint32_t>(random() % (w * h / 4 + 2));
        for (uint32_t i = 0; i < changes; ++i) {
            Rgba& v = b.values[random() % b.values.size()];
            (round % 2 == 0 ? v.red : v.blue) ^= static_cast<uint8_t>(1 + random() % 255);
        }
        const std::string pa = WritePng("a" + std::to_string(round), a);
        const std::string pb = WritePng("b" + std::to_string(round), b);
        const std::string metric = (dir / "metric.txt").string();
        const int status = RunTool({"compare", "-metric", "AE", pa, pb, "null:"}, {}, {}, metric);
        ASSERT_TRUE(status == 0 || status == 1);
        const uint64_t magick = std::strtoull(TempDir::Read(metric).c_str(), nullptr, 10);

        engine::PictureEngine engine;
        const std::u16string ua = platform::Utf8ToUtf16(pa), ub = platform::Utf8ToUtf16(pb);
        engine.SetFiles(ua, ub, u"");
        engine.LoadAndCompare(ua, ub, u"");
        ASSERT_TRUE(engine.GetErrors(0).empty());
        const Area area = Compose(engine, 1, false, {WithTintMode(0, 2), 0}, static_cast<int32_t>(w),
                                  static_cast<int32_t>(h));
        uint64_t differing = 0;
        for (uint32_t pixel : area.pixels) {
            if (pixel != kWhite && pixel != kSilver)
                ++differing;
        }
        EXPECT_EQ(differing, magick) << w << "x" << h;
    }
}

// Strips composed on parallel tasks equal those composed one after another, strip borders included.
TEST(PictureComposition, ParallelStripsEqualOneAfterAnother) {
    std::mt19937 random(5);
    Pixels a(301, 700, {}, true), b(280, 650, {});
    for (Rgba& v : a.values)
        v = {static_cast<uint8_t>(random()), static_cast<uint8_t>(random()), 7,
             static_cast<uint8_t>(random())};
    for (Rgba& v : b.values)
        v = {static_cast<uint8_t>(random() % 2), 3, 9};
    auto engine = MakeEngine({a, b, a});
    const PictureDisplay display{WithTintMode(kBoth, 1), 40};
    engine::SetEngineParallelTasks(true);
    const Area parallel = Compose(*engine, 1, true, display, 333, 777, 3, 5);
    engine::SetEngineParallelTasks(false);
    const Area sequential = Compose(*engine, 1, true, display, 333, 777, 3, 5);
    engine::SetEngineParallelTasks(true);
    EXPECT_EQ(parallel.pixels, sequential.pixels);
}

} // namespace
} // namespace ondrix::konfa
