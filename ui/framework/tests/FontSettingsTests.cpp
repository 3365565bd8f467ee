// The two textual forms of font settings and the way back from a logical font.
#include "ui/framework/FontSettings.h"

#include <gtest/gtest.h>

namespace ondrix::konfa {
namespace {

// Checks how a font setting's text becomes a LogFont and back. CreateFontFromSetting takes either
// a short form, points then a dot then the face, or a comma-separated logical form, and returns an
// empty optional when the text is neither. FormatLogFontString writes the logical form with both
// the device height and that height divided by the scale, which lets the text be read at another
// scale.
TEST(FontSettings, ShortFormHeightFollowsTheResolution) {
    // Short-form heights here follow (points × dpi + 36) / 72, truncated toward zero and negated:
    // 10 at 120 gives 1236 / 72, so -17. For -10 at 96 it is -924 / 72, hence 12 and not 13.
    struct Case {
        int dpi;
        const char16_t* text;
        int height;
    } cases[] = {{96, u"10.Consolas", -13},
                 {120, u"10.Consolas", -17},
                 {144, u"8.Courier New", -16},
                 {96, u"--10.Arial", -13},
                 {96, u"-10.Arial", 12}};
    for (const Case& c : cases) {
        std::optional<LogFont> font = CreateFontFromSetting(c.dpi, c.dpi / 96.0, c.text, false);
        ASSERT_TRUE(font.has_value());
        EXPECT_EQ(font->height, c.height) << c.dpi;
        EXPECT_EQ(font->quality, kQualityProof);
    }
}

TEST(FontSettings, ShortFormMarkersAndFace) {
    LogFont font = CreateFontFromShortDescription(96, u"9.Courier New (Bold)(Italic)", true);
    EXPECT_EQ(font.faceName, u"Courier New");
    EXPECT_EQ(font.weight, kFontWeightBold);
    EXPECT_EQ(font.italic, 1);
    EXPECT_EQ(font.quality, kQualityNonAntialiased);
    LogFont italicFirst = CreateFontFromShortDescription(96, u"9.Mono   (Italic) (Bold)", false);
    EXPECT_EQ(italicFirst.faceName, u"Mono");
    EXPECT_EQ(italicFirst.weight, kFontWeightBold);
    LogFont plain = CreateFontFromShortDescription(96, u"10.DejaVu Sans Mono", false);
    EXPECT_EQ(plain.weight, kFontWeightNormal);
    EXPECT_EQ(plain.italic, 0);
}

TEST(FontSettings, NeitherFormGivesNoFont) {
    EXPECT_FALSE(CreateFontFromSetting(96, 1.0, u"Consolas", false).has_value());
    EXPECT_FALSE(CreateFontFromSetting(96, 1.0, u"", false).has_value());
    // Fewer than fourteen fields.
    EXPECT_FALSE(CreateFontFromSetting(96, 1.0, u"-13,0,0,0,400,Consolas", false).has_value());
}

TEST(FontSettings, LogicalFormWrittenAtOneScaleReadsBackAtAnother) {
    LogFont font;
    font.height = -16;
    font.weight = 400;
    font.faceName = u"Consolas";
    std::u16string text = FormatLogFontString(font, 1.25);
    // -16 / 1.25 is -12.8, written with an underscore for the decimal point. At scale 1 it rounds
    // to -13, and at 1.25 it returns to exactly -16.
    EXPECT_EQ(text.substr(0, 15), u"-16s-12_800000,");
    std::optional<LogFont> back = CreateFontFromSetting(96, 1.0, text, false);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->height, -13);
    EXPECT_EQ(back->faceName, u"Consolas");
    std::optional<LogFont> same = CreateFontFromSetting(120, 1.25, text, false);
    EXPECT_EQ(same->height, -16);
}

TEST(FontSettings, LogicalFormRoundTripsEveryField) {
    // Thirteen numbers come before the face, so the fourteenth field takes the rest of the text,
    // commas included.
    LogFont font{-20, 3, 900, 900, 700, 1, 1, 1, 2, 7, 2, 5, 49, u"Face, with commas, and more"};
    std::optional<LogFont> back = CreateFontFromSetting(96, 1.0, FormatLogFontString(font, 1.0), false);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, font);
    std::optional<LogFont> noAntialiasing =
        CreateFontFromSetting(96, 1.0, FormatLogFontString(font, 1.0), true);
    EXPECT_EQ(noAntialiasing->quality, kQualityNonAntialiased);
}

TEST(FontSettings, PrefixPHeightIsScalable) {
    // The height is given without a device value, so it is multiplied by the scale: -12.5 × 2 =
    // -25.
    std::optional<LogFont> font =
        CreateFontFromSetting(192, 2.0, u"p-12.5,0,0,0,400,0,0,0,0,0,0,0,0,Mono", false);
    ASSERT_TRUE(font.has_value());
    EXPECT_EQ(font->height, -25);
}

// A long face name is kept whole rather than cut into the name of another font.
TEST(FontSettings, LongFaceNamesAreKeptWhole) {
    std::u16string face(80, u'x');
    face = u"Noto Sans Mono CJK Traditional Chinese Extra Condensed " + face;
    LogFont shortForm = CreateFontFromShortDescription(96, u"10." + face, false);
    EXPECT_EQ(shortForm.faceName, face);
    LogFont font;
    font.faceName = face;
    EXPECT_EQ(CreateFontFromSetting(96, 1.0, FormatLogFontString(font, 1.0), false)->faceName, face);
}

TEST(FontSettings, DotsAndUnderscores) {
    // The two are not inverses: the underscore already in the text would come back as a dot.
    EXPECT_EQ(ReplaceDotsWithUnderscores(u"1.5.x_"), u"1_5_x_");
    EXPECT_EQ(ReplaceUnderscoresWithDots(u"1_5.x"), u"1.5.x");
}

} // namespace
} // namespace ondrix::konfa
