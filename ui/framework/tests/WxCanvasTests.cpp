// Real drawing into bitmaps: line-state colours, half-pixel lines, measuring and themed drawing.
#include "foundation/StringTable.h"
#include "settings/KonfaConfig.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/GlobalResources.h"
#include "ui/framework/TextContext.h"
#include "ui/framework/ThemedDrawing.h"
#include "ui/framework/WxCanvas.h"

#include <gtest/gtest.h>

#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/settings.h>

// Real drawing into bitmaps: what the panels paint must land on the pixels the recording canvas promises.

namespace ondrix::konfa {
namespace {

// Packs the three separate channel bytes with MakeRgb, so a pixel can be compared directly with
// the colours of the settings.
Colour Pixel(const wxImage& image, int x, int y) {
    return MakeRgb(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

TEST(WxCanvas, LineStateRowsShowTheirColours) {
    auto config = std::make_shared<CKonfaConfig>();
    // The entry has to be in place before the resources are constructed from the settings on the
    // next line.
    config->strings[0] = u"10.DejaVu Sans Mono";
    CGlobalResources resources(config, base::GetResourceDirectory() / "artwork", 0);
    const int rowHeight = 20;
    wxBitmap bitmap(300, 4 * rowHeight);
    {
        // The canvas and the device context live in an inner block because the bitmap must be
        // deselected from the memory context before ConvertToImage reads it.
        wxMemoryDC dc(bitmap);
        WxCanvas canvas(dc);
        auto context = MakeTextContext(canvas, *config, resources, nullptr);
        const std::u16string texts[] = {u"unchanged line", u"changed line", u"inserted line",
                                        u"removed line"};
        for (int state = 0; state < 4; ++state) {
            // Rows touch without gaps: state 2 fills y from 40 up to 60, and its text starts at
            // 42.
            context->FillStateBackground(state, state, 0, 300, state * rowHeight, (state + 1) * rowHeight);
            context->SelectStyle(state);
            canvas.DrawText(4, state * rowHeight + 2, texts[state]);
        }
    }
    wxImage image = bitmap.ConvertToImage();
    for (int state = 0; state < 4; ++state) {
        // The backgrounds of states 0 to 3 sit side by side from entry 6, so state 3 is checked
        // against entry 9.
        Colour background = static_cast<Colour>(config->longs[static_cast<size_t>(6 + state)]);
        // Right of the text the row is its state's background only.
        EXPECT_EQ(Pixel(image, 290, state * rowHeight + rowHeight / 2), background) << state;
        // The text left ink of the state's text colour family (dark) on the row.
        int ink = 0;
        // Any pixel that differs from the background counts, blended glyph edges included. The
        // scan stops at x = 150, well left of the column checked above.
        for (int x = 4; x < 150; ++x)
            for (int y = state * rowHeight; y < (state + 1) * rowHeight; ++y)
                ink += Pixel(image, x, y) != background ? 1 : 0;
        EXPECT_GT(ink, 30) << state;
    }
}

TEST(WxCanvas, HalfPixelLineFillsOneRow) {
    wxBitmap bitmap(100, 40);
    {
        wxMemoryDC dc(bitmap);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        WxCanvas canvas(dc);
        // With the offset of 0.5 a line one pixel thick at y = 20 is centred on 20.5 and covers
        // exactly row 20. Centred on 20 it would spread over rows 19 and 20.
        GraphicsLineDrawer drawer(canvas, MakeRgb(0, 0, 0), 1, 0.5);
        drawer.DrawHorizontalLine(10, 90, 20);
    }
    wxImage image = bitmap.ConvertToImage();
    EXPECT_EQ(Pixel(image, 50, 20), MakeRgb(0, 0, 0));
    EXPECT_EQ(Pixel(image, 50, 19), MakeRgb(255, 255, 255));
    EXPECT_EQ(Pixel(image, 50, 21), MakeRgb(255, 255, 255));
}

TEST(WxCanvas, MeasuresAndCaches) {
    wxBitmap bitmap(10, 10);
    wxMemoryDC dc(bitmap);
    WxCanvas canvas(dc);
    LogFont font;
    font.faceName = u"DejaVu Sans Mono";
    font.height = -13;
    canvas.SelectFont(font);
    TextExtent one = canvas.MeasureText(u"abcd");
    TextExtent two = canvas.MeasureText(u"abcdabcd");
    EXPECT_GT(one.width, 0);
    EXPECT_EQ(two.width, 2 * one.width); // a monospaced face
    // Asks for the first text again after a different one, so a remembered width has to belong to
    // its own text.
    EXPECT_EQ(canvas.MeasureText(u"abcd").width, one.width);
    EXPECT_GE(canvas.GetLineHeight(), 13);
    // Non-ASCII text measures as itself, not as replacement marks.
    EXPECT_GT(canvas.MeasureText(u"ĀĒĪŌŪ").width, 0);
}

TEST(ThemedDrawing, ClassicSizeGripAndEditBorder) {
    // The look is shared by the whole process, so it is switched back at the end. The EXPECT
    // checks do not leave the test when they fail, which means the reset is still reached.
    ui::SetClassicLook(true);
    wxBitmap bitmap(40, 40);
    {
        wxMemoryDC dc(bitmap);
        DrawDialogSizeGrip(nullptr, dc, {0, 0, 40, 40});
        DrawThemedEditBorder(nullptr, dc, {2, 2, 20, 20}, true);
    }
    wxImage image = bitmap.ConvertToImage();
    Colour shadow = ColourOf(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW));
    // Row j has j + 1 dots, top at bottom − 13 + 4j, the k-th spanning right − 5 − 4k.
    for (int j = 0; j < 3; ++j)
        for (int k = 0; k <= j; ++k)
            EXPECT_EQ(Pixel(image, 40 - 5 - 4 * k, 40 - 13 + 4 * j), shadow) << j << "," << k;
    // Column 2 is the left edge of the border's rectangle and row 10 lies between its top and
    // bottom, so this pixel belongs to the vertical side.
    EXPECT_EQ(Pixel(image, 2, 10), MakeRgb(86, 157, 229));
    ui::SetClassicLook(false);
    EXPECT_TRUE(ui::IsWindowThemeActive(nullptr));
}

TEST(ThemedDrawing, ThemedButtonDrawsSomething) {
    wxFrame frame(nullptr, wxID_ANY, "button");
    wxBitmap bitmap(80, 30);
    {
        wxMemoryDC dc(bitmap);
        // The red fill gives the bitmap a known content, so any other colour at the centre must
        // come from the button.
        dc.SetBackground(*wxRED_BRUSH);
        dc.Clear();
        DrawThemedPushButton(&frame, dc, {0, 0, 80, 30}, std::nullopt, false, true, false);
    }
    wxImage image = bitmap.ConvertToImage();
    EXPECT_NE(Pixel(image, 40, 15), MakeRgb(255, 0, 0));
}

} // namespace
} // namespace ondrix::konfa
