// The one store of artwork, fonts and drawing objects every window shares.
#include "ui/framework/GlobalResources.h"

#include "foundation/StringTable.h"
#include "settings/KonfaConfig.h"
#include "tests/support/TempDir.h"
#include "ui/framework/DisplayMetrics.h"

#include <gtest/gtest.h>

#include <wx/image.h>

#include <filesystem>

namespace ondrix::konfa {
namespace {

// Checks the shared resources built from a config, an artwork directory and a resolution: image
// lists, fonts made from settings, notification of users and the back buffer. Config fills four
// font settings, the last without a size so that it yields no font, and Artwork names the
// directory of drawings. Each test constructs its own CGlobalResources. A font setting edited
// later reaches the users through Refresh, while the back buffer follows its switches without it.
std::shared_ptr<CKonfaConfig> Config() {
    auto config = std::make_shared<CKonfaConfig>();
    config->strings[0] = u"10.DejaVu Sans Mono";
    config->strings[1] = u"10.DejaVu Sans Mono (Bold)";
    config->strings[2] = u"-13s-13_000000,0s0_000000,0,0,700,0,0,0,0,0,0,0,0,DejaVu Sans Mono";
    config->strings[3] = u"DejaVu Sans Mono";
    return config;
}

std::filesystem::path Artwork() {
    return base::GetResourceDirectory() / "artwork";
}

TEST(GlobalResources, ListsHaveTheirCountsOrderAndScaledSizes) {
    for (int dpi : {96, 120, 144, 192}) {
        CGlobalResources resources(Config(), Artwork(), dpi);
        auto& impl = resources.GetImpl();
        struct Expect {
            const ImageList& list;
            int count;
            int nominal;
        } lists[] = {{impl.folderCompareImages, 31, 16},
                     {impl.mergeButtonImages, 14, 16},
                     {impl.panelImages, 5, 16},
                     {impl.marginImages, 20, 16},
                     {impl.commandImagesHot, 84, 16},
                     {impl.commandImagesNormal, 84, 16},
                     {impl.commandImagesDisabled, 84, 16},
                     {impl.spinnerImages, 12, 16},
                     {impl.panningImages, 1, 32},
                     {impl.fillImage, 1, 256}};
        for (const Expect& e : lists) {
            EXPECT_EQ(e.list.GetImageCount(), e.count);
            // Multiplying before dividing keeps the result whole: 16 × 120 / 96 is 20, while 120 /
            // 96 first would give 1 and leave the size at 16.
            EXPECT_EQ(e.list.GetImageSize(), e.nominal * dpi / 96);
        }
        if (dpi == 144) {
            EXPECT_EQ(impl.marginImages.GetImageSize(), 24);
            EXPECT_EQ(impl.panningImages.GetImageSize(), 48);
            EXPECT_EQ(impl.folderCompareImages.GetResourceName(0), "IDB_FCFolderClosed16x16_144");
            EXPECT_EQ(impl.panningImages.GetResourceName(0), "IDB_MIPanningIndicator32x32_144");
        }
    }
    CGlobalResources resources(Config(), Artwork(), 96);
    auto& impl = resources.GetImpl();
    // The index used for each list here is its count less one, so an entry inserted or removed
    // before it would change the name found.
    EXPECT_EQ(impl.folderCompareImages.GetName(30), "HardLinkAdornment");
    EXPECT_EQ(impl.mergeButtonImages.GetName(13), "mrgAppendToLeftPressed");
    EXPECT_EQ(impl.marginImages.GetName(19), "ScrollLineRight");
    EXPECT_EQ(impl.commandImagesHot.GetName(83), "InvertSelection");
    EXPECT_EQ(impl.spinnerImages.GetName(11), "BusySpinner12");
}

// Every drawing is a picture (not empty), drawn at the size asked, crisp at twice the size.
TEST(GlobalResources, DrawingsRenderAtEveryScale) {
    CGlobalResources resources(Config(), Artwork(), 96);
    const ImageList& hot = resources.GetImpl().commandImagesHot;
    for (int i = 0; i < hot.GetImageCount(); ++i) {
        for (double scale : {1.0, 2.0}) {
            wxImage image = hot.GetBitmap(i, scale).ConvertToImage();
            ASSERT_EQ(image.GetWidth(), static_cast<int>(16 * scale));
            if (hot.GetName(i) == "Blank")
                continue;
            int opaque = 0;
            for (int y = 0; y < image.GetHeight(); ++y)
                for (int x = 0; x < image.GetWidth(); ++x)
                    opaque += (!image.HasAlpha() || image.GetAlpha(x, y) > 128) ? 1 : 0;
            // More than 4 solid pixels proves that something was drawn; an image with no alpha
            // channel counts as solid throughout. Blank is skipped above, so it alone may be
            // empty.
            EXPECT_GT(opaque, 4) << hot.GetName(i) << " at " << scale;
        }
    }
}

// The normal list darkens by 252/256 and the disabled list halves alpha, pixel for pixel.
TEST(GlobalResources, CommandListTransforms) {
    CGlobalResources resources(Config(), Artwork(), 96);
    auto& impl = resources.GetImpl();
    int copy = 3;
    wxImage hot = impl.commandImagesHot.GetBitmap(copy).ConvertToImage();
    wxImage normal = impl.commandImagesNormal.GetBitmap(copy).ConvertToImage();
    wxImage disabled = impl.commandImagesDisabled.GetBitmap(copy).ConvertToImage();
    ASSERT_TRUE(hot.HasAlpha());
    int compared = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            if (hot.GetAlpha(x, y) != 255)
                continue;
            // Only fully opaque pixels are compared, where the results are exact: red 200 becomes
            // 50400 >> 8 = 196, and half of 255 is cut to 127.
            EXPECT_EQ(normal.GetRed(x, y), (hot.GetRed(x, y) * 252) >> 8);
            EXPECT_EQ(normal.GetAlpha(x, y), 255);
            EXPECT_EQ(disabled.GetAlpha(x, y), 127);
            EXPECT_EQ(disabled.GetRed(x, y), hot.GetRed(x, y));
            ++compared;
        }
    }
    // Guards against an empty pass: had the loop skipped nearly every pixel, the checks in it
    // would have shown nothing.
    EXPECT_GT(compared, 10);
}

TEST(GlobalResources, StateFontsFromSettings) {
    auto config = Config();
    config->longs[310] = 1; // DisableTextAntialiasing: text fonts only
    config->strings[173] = u"9.DejaVu Sans";
    // At 120 the scale is 1.25, so the 10-point font gets height -17. Setting 173 feeds state font
    // 4, which keeps proof quality although antialiasing is off for the text fonts.
    CGlobalResources resources(config, Artwork(), 120);
    ASSERT_TRUE(resources.GetStateFont(0).has_value());
    EXPECT_EQ(resources.GetStateFont(0)->height, -17);
    EXPECT_EQ(resources.GetStateFont(0)->quality, kQualityNonAntialiased);
    EXPECT_EQ(resources.GetStateFont(1)->weight, kFontWeightBold);
    EXPECT_EQ(resources.GetStateFont(2)->height, -16); // lround(1.25 × −13)
    EXPECT_FALSE(resources.GetStateFont(3).has_value());
    EXPECT_EQ(resources.GetStateFont(4)->faceName, u"DejaVu Sans");
    EXPECT_EQ(resources.GetStateFont(4)->quality, kQualityProof);
}

TEST(GlobalResources, RefreshTellsUsersInOrder) {
    auto config = Config();
    CGlobalResources resources(config, Artwork(), 96);
    std::vector<int> calls;
    struct User : CGlobalResourcesUser {
        std::vector<int>* calls;
        int id;
        const CGlobalResources* resources;
        std::u16string seenFace;
        void OnGlobalResourcesChanged() override {
            calls->push_back(id);
            // Read inside the callback: the new face is visible here only if Refresh rebuilds the
            // fonts before it tells its users.
            seenFace = resources->GetStateFont(0)->faceName;
        }
    } a, b, c;
    a.calls = b.calls = c.calls = &calls;
    a.id = 1, b.id = 2, c.id = 3;
    a.resources = b.resources = c.resources = &resources;
    resources.AddUser(&a);
    resources.AddUser(&b);
    resources.AddUser(&c);
    resources.AddUser(&b);
    resources.RemoveUser(&b); // every occurrence
    config->strings[0] = u"12.Other Face";
    resources.Refresh();
    EXPECT_EQ(calls, (std::vector<int>{1, 3}));
    EXPECT_EQ(a.seenFace, u"Other Face");
}

TEST(GlobalResources, BackBufferGrowsAndNeverShrinks) {
    auto config = Config();
    CGlobalResources resources(config, Artwork(), 96);
    wxBitmap& first = resources.GetBackBuffer(200, 100);
    EXPECT_EQ(first.GetWidth(), 200);
    // 200 x 100 is too low for 300 rows, and the replacement has just the size asked, 50 x 300. So
    // the width drops to 50, and the 10 x 10 request that follows reuses that buffer.
    EXPECT_EQ(resources.GetBackBuffer(50, 300).GetHeight(), 300);
    EXPECT_EQ(resources.GetBackBuffer(10, 10).GetWidth(), 50);
    config->longs[287] = 1; // DisableCachedRetainedRendering
    // With this switch on, a larger buffer is no longer reused: the request gets its own exact
    // width. The next switch hands back the existing buffer even when 500 is asked for.
    EXPECT_EQ(resources.GetBackBuffer(10, 10).GetWidth(), 10);
    config->longs[286] = 1; // DisableRetainedRendering: untouched
    EXPECT_EQ(resources.GetBackBuffer(500, 500).GetWidth(), 10);
}

TEST(GlobalResources, MissingDrawingStopsStartUpWithAFailureCode) {
    ::konfa::testing::TempDir temp;
    // A private copy is damaged, so the artwork that the other tests load stays whole.
    std::filesystem::copy(Artwork(), temp.Path() / "artwork", std::filesystem::copy_options::recursive);
    std::filesystem::remove(temp.Path() / "artwork" / "IDB_MN" / "Undo.svg");
    try {
        CGlobalResources resources(Config(), temp.Path() / "artwork", 96);
        FAIL() << "a missing drawing was not noticed";
    } catch (const ExMissingArtwork& error) {
        EXPECT_NE(std::string(error.what()).find("Undo.svg"), std::string::npos);
        base::SetCurrentResourceModule(base::LoadLanguageStrings(2057));
        // The report ends the process, so it runs in a child process. Nothing set in the child's
        // memory comes back; the callback therefore prints to stderr only when the message names
        // the drawing and gives the advice, and the parent matches that text and the exit code.
        EXPECT_EXIT(ReportMissingArtworkAndExit(error,
                                                [](const std::u16string& text) {
                                                    if (text.find(u"Undo.svg") != std::u16string::npos &&
                                                        text.find(u"install konfa again") !=
                                                            std::u16string::npos)
                                                        fprintf(stderr, "message shown\n");
                                                }),
                    ::testing::ExitedWithCode(kMissingArtworkExitCode), "message shown");
    }
}

} // namespace
} // namespace ondrix::konfa
