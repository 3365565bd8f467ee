// The four line-state styles bound to a canvas, and fading toward the unchanged background.
#include "ui/framework/RecordingCanvas.h"
#include "ui/framework/TextContext.h"

#include <gtest/gtest.h>

namespace ondrix::konfa {
namespace {

LogFont Font(const char16_t* face, int height) {
    LogFont font;
    font.faceName = face;
    font.height = height;
    return font;
}

// Unchanged and changed share one font, inserted and removed another, while all four text colours
// differ. The selection test depends on this to tell font changes from colour changes.
struct Fixture {
    RecordingCanvas canvas;
    Colour white = MakeRgb(255, 255, 255);
    StateStyle unchanged{Font(u"Mono", -13), MakeRgb(0, 0, 0), MakeRgb(255, 255, 255)};
    StateStyle changed{Font(u"Mono", -13), MakeRgb(128, 0, 0), MakeRgb(218, 205, 230)};
    StateStyle inserted{Font(u"Mono Bold", -13), MakeRgb(0, 128, 0), MakeRgb(209, 232, 207)};
    StateStyle removed{Font(u"Mono Bold", -13), MakeRgb(255, 0, 0), MakeRgb(243, 230, 216)};
};

TEST(TextContext, SelectsEachFontAndColourOnce) {
    Fixture f;
    f.canvas.SelectFont(Font(u"Before", -10));
    f.canvas.SetTextColour(MakeRgb(1, 2, 3));
    {
        // The inner scope lets the context's destructor run before the last two checks, which look
        // for the font and colour selected beforehand.
        CTextContext context(f.canvas, f.unchanged, f.changed, f.inserted, f.removed, false, nullptr);
        // Drops what the constructor recorded, so that only the style changes below are counted.
        f.canvas.Clear();
        context.SelectChangedStyle(); // same font as unchanged: only the colour changes
        context.SelectInsertedStyle();
        context.SelectInsertedStyle(); // nothing again
        context.SelectRemovedStyle();  // same font as inserted
        using K = DrawCall::Kind;
        EXPECT_EQ(f.canvas.CallsOf(K::SelectFont).size(), 1u);
        EXPECT_EQ(f.canvas.CallsOf(K::SelectFont)[0].font.faceName, u"Mono Bold");
        // Changed, inserted and removed each set a colour once; the repeated inserted style sets
        // none.
        ASSERT_EQ(f.canvas.CallsOf(K::SetTextColour).size(), 3u);
        EXPECT_EQ(f.canvas.CallsOf(K::SetTextColour)[2].colour, MakeRgb(255, 0, 0));
    }
    // The canvas gets back what it had.
    EXPECT_EQ(f.canvas.GetFont().faceName, u"Before");
    EXPECT_EQ(f.canvas.GetTextColour(), MakeRgb(1, 2, 3));
}

TEST(TextContext, FadedTextBlendsTowardTheUnchangedBackground) {
    Fixture f;
    CTextContext context(f.canvas, f.unchanged, f.changed, f.inserted, f.removed, false, nullptr, 128);
    context.SetFaded(true);
    context.SelectRemovedStyle();
    // With a fade of 128 out of 256 the red text meets the white background half way: green is (0
    // * 128 + 255 * 128) / 256 = 127, and red stays 255.
    EXPECT_EQ(f.canvas.GetTextColour(), MakeRgb(255, 127, 127));
    EXPECT_EQ(context.GetStateBackgroundColour(0), f.white);
    // A state without a style has the background colour 0, not an error.
    EXPECT_EQ(context.GetStateBackgroundColour(7), 0u);
}

TEST(TextContext, FillStateBackground) {
    Fixture f;
    CTextContext context(f.canvas, f.unchanged, f.changed, f.inserted, f.removed, false, nullptr);
    f.canvas.Clear();
    // The arguments are two states, then left, right, top and bottom, while the rectangle compared
    // below is ordered left, top, right, bottom.
    context.FillStateBackground(0, 0, 0, 100, 0, 16);
    context.FillStateBackground(2, 3, 0, 100, 16, 32);
    context.FillStateBackground(5, 5, 0, 100, 32, 48); // no style: nothing drawn
    context.FillStateBackground(1, 9, 0, 100, 48, 64); // an unknown state contributes black
    context.SetFaded(true);
    context.FillStateBackground(1, 1, 0, 100, 64, 80);
    auto fills = f.canvas.CallsOf(DrawCall::Kind::FillRect);
    ASSERT_EQ(fills.size(), 4u);
    EXPECT_EQ(fills[0].colour, f.white);
    EXPECT_EQ(fills[0].rect, (Rect{0, 0, 100, 16}));
    // Two different states are drawn as the average of their backgrounds, channel by channel: (209
    // + 243) / 2 = 226 for red.
    EXPECT_EQ(fills[1].colour, MakeRgb((209 + 243) / 2, (232 + 230) / 2, (207 + 216) / 2));
    EXPECT_EQ(fills[1].rect, (Rect{0, 16, 100, 32}));
    EXPECT_EQ(fills[2].colour, MakeRgb(109, 103, 115));
    // This context was built without a fade amount, and the blend is still half way, as with 128:
    // red becomes 236.
    EXPECT_EQ(fills[3].colour, MakeRgb((218 * 128 + 255 * 128) / 256, (205 * 128 + 255 * 128) / 256,
                                       (230 * 128 + 255 * 128) / 256));
}

TEST(LineDrawer, HalfPixelOffsetOnOddScales) {
    RecordingCanvas canvas;
    // A line one pixel wide centred on 20.5 covers exactly the row from 20 to 21. Two pixels
    // centred on 20 already end on whole pixels, so that drawer needs no offset.
    GraphicsLineDrawer atOne(canvas, MakeRgb(144, 144, 144), 1, 0.5);
    atOne.DrawHorizontalLine(0, 100, 20);
    GraphicsLineDrawer atTwo(canvas, MakeRgb(144, 144, 144), 2, 0.0);
    atTwo.DrawHorizontalLine(0, 100, 20);
    atTwo.FillRoundedRect(1, 2, 30, 40, 4, MakeRgb(1, 2, 3));
    auto lines = canvas.CallsOf(DrawCall::Kind::SmoothLine);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].x1, 0.5);
    EXPECT_EQ(lines[0].y1, 20.5);
    // The offset moves both ends inwards, from 0 to 0.5 and from 100 to 99.5.
    EXPECT_EQ(lines[0].x2, 99.5);
    EXPECT_EQ(lines[0].width, 1);
    EXPECT_EQ(lines[1].y1, 20.0);
    EXPECT_EQ(lines[1].x2, 100.0);
    auto rounded = canvas.CallsOf(DrawCall::Kind::RoundedRect);
    ASSERT_EQ(rounded.size(), 1u);
    // The recorded call carries the corner radius in extra.
    EXPECT_EQ(rounded[0].extra, 4);
}

} // namespace
} // namespace ondrix::konfa
