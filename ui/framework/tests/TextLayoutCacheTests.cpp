// The canvas keeps the layouts of the texts it drew and draws them again from there.
#include "ui/framework/UiText.h"
#include "ui/framework/WxCanvas.h"
#include "ui/framework/tests/support/PanelFixture.h"

#include <gtest/gtest.h>

#include <wx/dcmemory.h>
#include <wx/image.h>

#include <string>
#include <vector>

// The canvas keeps the layouts of the texts it drew and draws them again from there. Whatever it keeps, the
// pixels must be those of the device context's own text drawing: the same frames are painted with the kept
// layouts switched off and on (and on again, drawn from what was kept) at device scale 1 and 2, and compared
// pixel for pixel.

namespace ondrix::konfa {
namespace {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
};

Picture PictureOf(const wxBitmap& bitmap) {
    wxImage image = bitmap.ConvertToImage();
    Picture picture{image.GetWidth(), image.GetHeight(), {}};
    picture.rgb.assign(image.GetData(), image.GetData() + 3 * static_cast<size_t>(image.GetWidth()) *
                                                              static_cast<size_t>(image.GetHeight()));
    return picture;
}

// The first pixel where the two pictures differ, as "x,y", or "" when they are the same.
std::string FirstDifference(const Picture& a, const Picture& b) {
    if (a.width != b.width || a.height != b.height)
        return "sizes " + std::to_string(a.width) + "x" + std::to_string(a.height) + " and " +
               std::to_string(b.width) + "x" + std::to_string(b.height);
    for (size_t i = 0; i < a.rgb.size(); ++i)
        if (a.rgb[i] != b.rgb[i]) {
            size_t pixel = i / 3;
            return std::to_string(pixel % static_cast<size_t>(a.width)) + "," +
                   std::to_string(pixel / static_cast<size_t>(a.width));
        }
    return "";
}

// How many pixels differ from the first one: something was drawn.
int Ink(const Picture& picture) {
    int ink = 0;
    for (size_t i = 3; i < picture.rgb.size(); i += 3)
        ink += picture.rgb[i] != picture.rgb[0] || picture.rgb[i + 1] != picture.rgb[1] ||
                       picture.rgb[i + 2] != picture.rgb[2]
                   ? 1
                   : 0;
    return ink;
}

wxBitmap ScaledBitmap(int width, int height, double scale) {
    wxBitmap bitmap;
    bitmap.CreateWithDIPSize(wxSize(std::max(1, width), std::max(1, height)), scale, 24);
    return bitmap;
}

struct CachingSwitch {
    explicit CachingSwitch(bool on) { WxCanvas::SetTextLayoutCaching(on); }
    ~CachingSwitch() { WxCanvas::SetTextLayoutCaching(true); }
};

LogFont Font(const char16_t* face, int height, int weight = kFontWeightNormal, bool italic = false,
             bool underline = false, bool strikeOut = false) {
    LogFont font;
    font.faceName = face;
    font.height = height;
    font.weight = weight;
    font.italic = italic ? 1 : 0;
    font.underline = underline ? 1 : 0;
    font.strikeOut = strikeOut ? 1 : 0;
    return font;
}

struct TextCase {
    LogFont font;
    Colour colour;
    std::u16string text;
};

// Texts where shaping matters (kerning, ligatures, combining marks, right-to-left runs, other scripts), the
// font attributes Pango draws itself, and one text drawn again in another colour and in another size.
const std::vector<TextCase>& Cases() {
    static const std::vector<TextCase> cases = {
        {Font(u"DejaVu Sans Mono", -13), MakeRgb(0, 0, 0), u"int main(int argc, char** argv) { return 0; }"},
        {Font(u"DejaVu Sans", -13), MakeRgb(0, 0, 0), u"AVATAR To Wa Yo fi ffl 1234567890"},
        {Font(u"DejaVu Sans", -13), MakeRgb(200, 0, 0), u"AVATAR To Wa Yo fi ffl 1234567890"},
        {Font(u"DejaVu Sans", -20), MakeRgb(0, 0, 160), u"AVATAR To Wa Yo fi ffl 1234567890"},
        {Font(u"DejaVu Sans", -13, kFontWeightBold), MakeRgb(0, 100, 0), u"Bold changed line 42"},
        {Font(u"DejaVu Serif", -13, kFontWeightNormal, true), MakeRgb(90, 0, 90), u"Italic inserted line"},
        {Font(u"DejaVu Sans", -13, kFontWeightNormal, false, true), MakeRgb(0, 0, 0), u"underlined text"},
        {Font(u"DejaVu Sans", -13, kFontWeightNormal, false, false, true), MakeRgb(0, 0, 0), u"struck out"},
        {Font(u"DejaVu Sans", -13), MakeRgb(0, 0, 0),
         u"Cafe\u0301 na\u00EFve \u00C5ngstr\u00F6m \u0100\u0112"},
        {Font(u"DejaVu Sans", -13), MakeRgb(0, 0, 0),
         u"\u05E9\u05DC\u05D5\u05DD abc \u0645\u0631\u062D\u0628\u0627"},
        {Font(u"DejaVu Sans", -13), MakeRgb(0, 0, 0),
         u"\u0416\u0443\u0440\u043D\u0430\u043B \u03B1\u03B2\u03B3 \u2192 \u2260"},
        {Font(u"monospace", -15), MakeRgb(128, 128, 128), u"   1999999"},
        {Font(u"DejaVu Sans Mono", -13), MakeRgb(0, 0, 0), u"int main(int argc, char** argv) { return 0; }"},
    };
    return cases;
}

Picture DrawCases(double scale) {
    const int rowHeight = 28;
    wxBitmap bitmap = ScaledBitmap(520, rowHeight * static_cast<int>(Cases().size() + 1), scale);
    {
        wxMemoryDC dc(bitmap);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        WxCanvas canvas(dc);
        int y = 2;
        for (const TextCase& c : Cases()) {
            canvas.SelectFont(c.font);
            canvas.SetTextColour(c.colour);
            canvas.DrawText(4, y, c.text);
            y += rowHeight;
        }
        // A clipped text keeps only its visible part.
        canvas.SetClip({10, y, 60, y + 10});
        canvas.DrawText(4, y, Cases()[1].text);
        canvas.ResetClip();
    }
    return PictureOf(bitmap);
}

class TextLayoutCacheScale : public ::testing::TestWithParam<double> {};

TEST_P(TextLayoutCacheScale, KeptLayoutsDrawTheSamePixelsAsTheDeviceContext) {
    double scale = GetParam();
    Picture plain;
    {
        CachingSwitch off(false);
        plain = DrawCases(scale);
    }
    ASSERT_EQ(plain.width, static_cast<int>(520 * scale));
    ASSERT_GT(Ink(plain), 2000);
    WxCanvas::TextLayoutCounts before = WxCanvas::GetTextLayoutCounts();
    Picture first = DrawCases(scale);
    Picture again = DrawCases(scale);
    WxCanvas::TextLayoutCounts after = WxCanvas::GetTextLayoutCounts();
    EXPECT_EQ(FirstDifference(plain, first), "");
    EXPECT_EQ(FirstDifference(plain, again), "");
    // Fourteen texts a picture: the first picture lays out twelve (the repeated text in another colour and
    // the text repeated in the same font are drawn from the kept ones), the second lays out none.
    EXPECT_EQ(after.shaped - before.shaped, 12u);
    EXPECT_EQ(after.reused - before.reused, 2u + 14u);
}

// Texts of one-cell characters (a dump's digits and characters) drawn with DrawCellText: the kept glyphs
// put in their cells give the pixels of each character drawn alone at its cell, in plain, bold and italic
// faces and in two sizes; a character the font lacks, a space and an underlined font are drawn from layouts.
// Drawing the texts again, and other texts of the same characters, shapes nothing.
TEST_P(TextLayoutCacheScale, CellTextsDrawEachGlyphWhereItsCharacterAloneWouldStand) {
    double scale = GetParam();
    const std::vector<TextCase> cases = {
        {Font(u"DejaVu Sans Mono", -13), MakeRgb(0, 0, 0), u"0123456789ABCDEF 00 7F .-+eN"},
        {Font(u"DejaVu Sans Mono", -13, kFontWeightBold), MakeRgb(200, 0, 0), u"DEADBEEF 0A0B0C"},
        {Font(u"DejaVu Sans Mono", -13, kFontWeightNormal, true), MakeRgb(0, 0, 160), u"Hello, w\u00F6rld!"},
        {Font(u"DejaVu Sans Mono", -20), MakeRgb(0, 100, 0), u"fi ffl 1234 \u00B7\u00B7"},
        {Font(u"DejaVu Sans Mono", -13), MakeRgb(0, 0, 0), u"ab\uE000cd"},
        {Font(u"DejaVu Sans Mono", -13, kFontWeightNormal, false, true), MakeRgb(0, 0, 0), u"under 42"},
        // Another desktop's monospace faces, whose metrics fall between whole pixels.
        {Font(u"Nimbus Mono PS", -13), MakeRgb(0, 0, 0), u"0123456789ABCDEF 00 7F .-+eN"},
        {Font(u"Nimbus Mono PS", -15, kFontWeightBold), MakeRgb(200, 0, 0), u"DEADBEEF 0A0B0C"},
        {Font(u"Nimbus Mono PS", -20, kFontWeightNormal, true), MakeRgb(0, 0, 160), u"Hello, w\u00F6rld!"},
    };
    auto draw = [&](bool cells) {
        const int rowHeight = 30;
        wxBitmap bitmap = ScaledBitmap(420, rowHeight * static_cast<int>(cases.size()), scale);
        {
            wxMemoryDC dc(bitmap);
            dc.SetBackground(*wxWHITE_BRUSH);
            dc.Clear();
            WxCanvas canvas(dc);
            int y = 2;
            for (const TextCase& c : cases) {
                canvas.SelectFont(c.font);
                canvas.SetTextColour(c.colour);
                const int cell = canvas.MeasureText(u"0").width;
                if (cells) {
                    canvas.DrawCellText(3, y, c.text, cell);
                } else {
                    for (size_t i = 0; i < c.text.size(); ++i)
                        canvas.DrawText(3 + static_cast<int>(i) * cell, y, c.text.substr(i, 1));
                }
                y += rowHeight;
            }
        }
        return PictureOf(bitmap);
    };
    Picture alone = draw(false);
    ASSERT_GT(Ink(alone), 1500);
    WxCanvas::TextLayoutCounts before = WxCanvas::GetTextLayoutCounts();
    Picture placed = draw(true);
    WxCanvas::TextLayoutCounts between = WxCanvas::GetTextLayoutCounts();
    Picture again = draw(true);
    WxCanvas::TextLayoutCounts after = WxCanvas::GetTextLayoutCounts();
    EXPECT_EQ(FirstDifference(alone, placed), "");
    EXPECT_EQ(FirstDifference(alone, again), "");
    EXPECT_GT(between.placed - before.placed, 60u);
    EXPECT_EQ(after.shaped, between.shaped) << "drawn again, the cell texts shape nothing";
    EXPECT_EQ(after.placed - between.placed, between.placed - before.placed);
}

TEST_P(TextLayoutCacheScale, ManyTextsDropTheOldestAndStillDrawRight) {
    double scale = GetParam();
    auto draw = [&](int from, int count) {
        wxBitmap bitmap = ScaledBitmap(200, 20, scale);
        wxMemoryDC dc(bitmap);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        WxCanvas canvas(dc);
        canvas.SelectFont(Font(u"DejaVu Sans Mono", -13));
        for (int i = from; i < from + count; ++i) {
            dc.SetBackground(*wxWHITE_BRUSH);
            dc.Clear();
            canvas.DrawText(2, 2,
                            u"line " + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) +
                                std::u16string(1, static_cast<char16_t>(0x4E00 + i)));
        }
        dc.SelectObject(wxNullBitmap);
        return PictureOf(bitmap);
    };
    // More texts than one font keeps, then the first ones again: they are laid out anew, not mixed up.
    draw(0, 4000);
    Picture cachedLast = draw(0, 1);
    Picture plainLast;
    {
        CachingSwitch off(false);
        plainLast = draw(0, 1);
    }
    EXPECT_EQ(FirstDifference(plainLast, cachedLast), "");
    ASSERT_GT(Ink(cachedLast), 50);
}

TEST_P(TextLayoutCacheScale, ACanvasKeepsItsFontWhileOthersPushItOutOrSetTheirOwnOnTheDeviceContext) {
    double scale = GetParam();
    auto draw = [&]() {
        wxBitmap bitmap = ScaledBitmap(300, 60, scale);
        {
            wxMemoryDC dc(bitmap);
            dc.SetBackground(*wxWHITE_BRUSH);
            dc.Clear();
            WxCanvas canvas(dc);
            canvas.SelectFont(Font(u"DejaVu Sans", -13));
            canvas.DrawText(2, 2, u"first font");
            {
                // Meanwhile another canvas goes through more fonts than are kept.
                wxBitmap other(10, 10);
                wxMemoryDC otherDc(other);
                WxCanvas otherCanvas(otherDc);
                for (int height = 8; height < 60; ++height) {
                    otherCanvas.SelectFont(Font(u"DejaVu Serif", -height));
                    otherCanvas.DrawText(0, 0, u"x");
                }
            }
            canvas.DrawText(2, 20, u"first font");
            // A font put on the device context directly is the one drawn with.
            dc.SetFont(WxFontFromLogFont(Font(u"DejaVu Serif", -20, kFontWeightBold)));
            canvas.DrawText(2, 34, u"first font");
        }
        return PictureOf(bitmap);
    };
    Picture plain;
    {
        CachingSwitch off(false);
        plain = draw();
    }
    Picture cached = draw();
    EXPECT_EQ(FirstDifference(plain, cached), "");
    // Switching the kept layouts off and on again in the middle of a canvas's life.
    wxBitmap bitmap = ScaledBitmap(300, 30, scale);
    wxBitmap expected = ScaledBitmap(300, 30, scale);
    for (bool toggle : {false, true}) {
        wxMemoryDC dc(toggle ? bitmap : expected);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        WxCanvas canvas(dc);
        canvas.SelectFont(Font(u"DejaVu Sans Mono", -15));
        canvas.DrawText(2, 2, u"toggled");
        if (toggle) {
            WxCanvas::SetTextLayoutCaching(false);
            WxCanvas::SetTextLayoutCaching(true);
        }
        canvas.DrawText(2, 2, u"toggled");
    }
    EXPECT_EQ(FirstDifference(PictureOf(expected), PictureOf(bitmap)), "");
}

// A text measured from its kept layout has the size the device context's own measuring gives it, so a text
// cut to fit a width (each shorter start of it with an ellipsis measured in turn) is cut at the same place:
// the drawing texts, a name that breaks its line, one lone character, and every start of a long name with
// an ellipsis in plain and bold faces. Measured once, a text is drawn from the same layout, shaping nothing.
TEST_P(TextLayoutCacheScale, KeptLayoutsMeasureAsTheDeviceContext) {
    double scale = GetParam();
    std::vector<std::pair<LogFont, std::u16string>> texts;
    for (const TextCase& c : Cases())
        texts.emplace_back(c.font, c.text);
    texts.emplace_back(Font(u"DejaVu Sans", -13), u"two\nlines");
    texts.emplace_back(Font(u"DejaVu Sans", -13), u"W");
    const std::u16string name = u"Quarterly report (final) \u2014 Tr\u00E4ume, AVA fi.txt";
    for (const LogFont& font : {Font(u"DejaVu Sans", -12), Font(u"DejaVu Sans", -12, kFontWeightBold),
                                Font(u"DejaVu Serif", -15, kFontWeightNormal, true)})
        for (size_t length = 0; length <= name.size(); ++length)
            texts.emplace_back(font, name.substr(0, length) + u"\u2026");
    wxBitmap bitmap = ScaledBitmap(200, 40, scale);
    wxMemoryDC dc(bitmap);
    WxCanvas canvas(dc);
    WxCanvas::TextLayoutCounts before = WxCanvas::GetTextLayoutCounts();
    size_t measured = 0;
    for (const auto& [font, text] : texts) {
        canvas.SelectFont(font);
        const wxSize own = dc.GetTextExtent(ToWx(text));
        const TextExtent extent = canvas.MeasureText(text);
        EXPECT_EQ(extent.width, own.GetWidth()) << ToWx(text).utf8_str().data();
        EXPECT_EQ(extent.height, own.GetHeight()) << ToWx(text).utf8_str().data();
        measured += text.empty() ? 0 : 1;
    }
    WxCanvas::TextLayoutCounts between = WxCanvas::GetTextLayoutCounts();
    EXPECT_GT(between.shaped + between.reused - before.shaped - before.reused, measured / 2)
        << "the texts were measured from kept layouts";
    canvas.SelectFont(texts.back().first);
    canvas.DrawText(2, 2, texts.back().second);
    EXPECT_EQ(WxCanvas::GetTextLayoutCounts().shaped, between.shaped)
        << "the measured text is drawn as laid out";
}

INSTANTIATE_TEST_SUITE_P(Scales, TextLayoutCacheScale, ::testing::Values(1.0, 2.0));

// Whole frames of a three-way panel view (panels with line numbers, linking windows, scroll bars with their
// change maps), as the paint handlers draw them, at several places and while paging.
struct PanelFramesTest : PanelViewFixture {
    std::vector<Picture> Frame(double scale) {
        std::vector<Picture> pictures;
        auto paint = [&](wxWindow* window, auto&& draw) {
            wxSize size = window->GetClientSize();
            wxBitmap bitmap = ScaledBitmap(size.GetWidth(), size.GetHeight(), scale);
            {
                wxMemoryDC dc(bitmap);
                draw(dc, size);
            }
            pictures.push_back(PictureOf(bitmap));
        };
        for (int side = 0; side < 3; ++side) {
            paint(view->GetTestPanel(side), [&](wxMemoryDC& dc, wxSize size) {
                view->GetTestPanel(side)->PaintInto(dc, {0, 0, size.GetWidth(), size.GetHeight()});
            });
            paint(view->GetVerticalScrollBar(side), [&](wxMemoryDC& dc, wxSize) {
                WxCanvas canvas(dc);
                view->GetVerticalScrollBar(side)->DrawBar(canvas);
            });
        }
        for (int i = 0; i < 2; ++i)
            paint(view->GetLinesWin(i), [&](wxMemoryDC& dc, wxSize size) {
                WxCanvas canvas(dc);
                view->GetLinesWin(i)->Draw(canvas, size.GetWidth(), size.GetHeight());
            });
        return pictures;
    }

    void ExpectSameFrames(const char* where) {
        for (double scale : {1.0, 2.0}) {
            std::vector<Picture> plain;
            {
                CachingSwitch off(false);
                plain = Frame(scale);
            }
            std::vector<Picture> first = Frame(scale);
            std::vector<Picture> again = Frame(scale);
            ASSERT_EQ(first.size(), plain.size());
            ASSERT_GT(Ink(plain[0]), 1000) << where;
            for (size_t i = 0; i < plain.size(); ++i) {
                EXPECT_EQ(FirstDifference(plain[i], first[i]), "")
                    << where << " scale " << scale << " window " << i;
                EXPECT_EQ(FirstDifference(plain[i], again[i]), "")
                    << where << " scale " << scale << " window " << i;
            }
        }
    }
};

TEST_F(PanelFramesTest, FramesAtTheTopInTheMiddleAtTheBottomAndScrolledSidewaysAreUnchanged) {
    MakeGenerated(20000, 40, true);
    TestTextPanel* middle = Panel(1);
    int page = middle->GetClientSize().GetHeight();
    int bottom = middle->GetContentHeight() - page;
    ExpectSameFrames("top");
    middle->ScrollTo(0, bottom / 2 + 7, CScrollingPanel::kLinked);
    ExpectSameFrames("middle");
    middle->ScrollTo(0, bottom, CScrollingPanel::kLinked);
    ExpectSameFrames("bottom");
    middle->ScrollTo(37, bottom / 3, CScrollingPanel::kLinked);
    ExpectSameFrames("sideways");
}

TEST_F(PanelFramesTest, PagingDownDrawsEachPageAsWithoutKeptLayouts) {
    MakeGenerated(20000, 40, true);
    TestTextPanel* middle = Panel(1);
    middle->ScrollTo(0, 1000, CScrollingPanel::kLinked);
    WxCanvas::TextLayoutCounts before = WxCanvas::GetTextLayoutCounts();
    for (int i = 0; i < 4; ++i) {
        middle->SetControlOverride(0);
        middle->OnPageDown(view->GetVerticalScrollBar(1));
        Settle(2);
        ExpectSameFrames(("page " + std::to_string(i + 1)).c_str());
    }
    EXPECT_GT(WxCanvas::GetTextLayoutCounts().reused, before.reused);
}

} // namespace
} // namespace ondrix::konfa
