// The display form of a line, the styled line drawing's layout, hit testing and byte marks.
#include "engine/text/DiffTextLines.h"
#include "settings/KonfaConfig.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/RecordingCanvas.h"
#include "ui/framework/TextContext.h"
#include "ui/textview/ExpandedLineCache.h"
#include "ui/textview/StyledLine.h"
#include "ui/textview/TextLayout.h"

#include <gtest/gtest.h>

// The display form of a line, the styled line drawing's layout, hit testing and byte marks, and the
// vertical layout of lines: measured on a recording canvas whose characters are 8 pixels wide.

namespace ondrix::konfa {
namespace {

constexpr int kCharWidth = 8;
constexpr int kLineHeight = 16;

struct LineDrawing : ::testing::Test {
    void SetUp() override { SetDisplayDpi(96); }
    RecordingCanvas canvas{kCharWidth, kLineHeight};
    StateStyle Style(Colour text, Colour background) { return {std::nullopt, text, background}; }
    CTextContext context{canvas,
                         Style(MakeRgb(0, 0, 0), MakeRgb(255, 255, 255)),
                         Style(MakeRgb(0, 0, 128), MakeRgb(230, 230, 250)),
                         Style(MakeRgb(0, 96, 0), MakeRgb(210, 240, 210)),
                         Style(MakeRgb(128, 0, 0), MakeRgb(250, 220, 220)),
                         false,
                         nullptr,
                         128};
    ExpandedLineCache line;

    StyledLineRequest Run(int mode, std::u16string_view text, int width, bool wrap, bool wordWrap, int x = 0,
                          int y = 0, uint64_t column = 0) {
        line.Invalidate();
        line.Expand(0, text, 0, true, 4, false);
        StyledLineRequest request;
        request.mode = mode;
        request.pointX = x;
        request.pointY = y;
        request.column = column;
        engine::InlineSpanList spans;
        spans.spans.push_back({0, text.size(), engine::DiffConstants::Unchanged});
        StyledLineOptions options;
        options.wrap = wrap;
        options.wordWrap = wordWrap;
        DrawStyledLine(request, canvas, line, &spans, nullptr, 0, 0, true, context,
                       {0, 0, width, kLineHeight}, kLineHeight, 3, options, nullptr);
        return request;
    }
};

TEST_F(LineDrawing, TabsExpandToTheirStopsAndWhitespaceCanBeShown) {
    line.Expand(1, u"a\tb", 0, true, 4, false);
    EXPECT_EQ(line.GetText(), u"a   b");
    EXPECT_EQ(line.ColumnOfCharacter(1), 1u);
    EXPECT_EQ(line.ColumnOfCharacter(2), 4u);
    EXPECT_EQ(line.ColumnOfCharacter(3), 5u);
    EXPECT_EQ(line.CharacterOfColumn(3), 1u); // a column inside the tab belongs to the tab
    EXPECT_FALSE(line.IsTabFiller(1));
    EXPECT_TRUE(line.IsTabFiller(2));
    EXPECT_TRUE(line.IsTabFiller(3));
    EXPECT_FALSE(line.IsTabFiller(4));
    // The same line number keeps its form whatever else is asked.
    line.Expand(1, u"a\tb", 0, true, 4, true);
    EXPECT_EQ(line.GetText(), u"a   b");
    line.Expand(2, u"a\tb c", 0, true, 4, true);
    EXPECT_EQ(line.GetText(), u"a\u2192\u00B7\u00B7b\u00B7c");
    line.Expand(3, u"a\tb", 0, false, 4, true);
    EXPECT_EQ(line.GetText(), u"a\u2192b");
    // A stored tab width of 0 counts as the smallest the setting allows.
    line.Expand(4, u"a\tb", 0, true, 0, false);
    EXPECT_EQ(line.GetText(), u"a b");
}

TEST_F(LineDrawing, PointsAndColumnsMapBothWays) {
    struct Case {
        int mode;
        int x;
        int y;
        uint64_t column;
        uint8_t atRunStart;
    };
    const Case cases[] = {
        {StyledLineRequest::ColumnNearest, 12, 5, 2, 0},  // the right half of "b" gives the column after it
        {StyledLineRequest::ColumnUnder, 12, 5, 1, 0},    // the character itself
        {StyledLineRequest::ColumnNearest, -5, 5, 0, 1},  // left of the text
        {StyledLineRequest::ColumnNearest, 500, 5, 6, 0}, // right of the end
        {StyledLineRequest::ColumnNearest, 20, -3, 0, 0}, // above the row
    };
    for (const Case& c : cases) {
        StyledLineRequest request = Run(c.mode, u"abcdef", 400, false, false, c.x, c.y);
        EXPECT_EQ(request.columnResult, c.column) << c.mode << " " << c.x << " " << c.y;
        EXPECT_EQ(request.atRunStart, c.atRunStart) << c.mode << " " << c.x << " " << c.y;
    }
    StyledLineRequest point = Run(StyledLineRequest::PointOfColumn, u"abcdef", 400, false, false, 0, 0, 3);
    EXPECT_EQ(point.resultX, 3 * kCharWidth);
    EXPECT_EQ(point.resultY, 0);
}

TEST_F(LineDrawing, WrappingBreaksRowsByCharactersOrBeforeWords) {
    // 44 pixels hold five characters.
    StyledLineRequest measured = Run(StyledLineRequest::Measure, u"abc def", 44, true, false);
    EXPECT_EQ(measured.bounds.Height(), 2 * kLineHeight);
    StyledLineRequest byCharacter =
        Run(StyledLineRequest::PointOfColumn, u"abc def", 44, true, false, 0, 0, 5);
    EXPECT_EQ(byCharacter.resultY, 0); // "abc d" stays on the first row; its end is column 5
    StyledLineRequest byWord = Run(StyledLineRequest::PointOfColumn, u"abc def", 44, true, true, 0, 0, 5);
    EXPECT_EQ(byWord.resultY, kLineHeight); // the word moved to the second row whole
    EXPECT_EQ(byWord.resultX, kCharWidth);
    // One word wider than the row is broken by characters, each row taking at least one.
    StyledLineRequest longWord = Run(StyledLineRequest::Measure, u"abcdefghijkl", 44, true, true);
    EXPECT_EQ(longWord.bounds.Height(), 3 * kLineHeight);
    // However narrow the panel, a row is 32 pixels wide at the least.
    StyledLineRequest narrow = Run(StyledLineRequest::Measure, u"abcdefghijkl", 3, true, false);
    EXPECT_EQ(narrow.bounds.Height(), 4 * kLineHeight);
}

TEST_F(LineDrawing, UndecodableBytesAreDrawnAsMarksAndNeverAsText) {
    std::u16string text = u"a\xDCFF"
                          u"b";
    EXPECT_EQ(UndecodableByte(0xDCFF), std::optional<uint8_t>(0xFF));
    EXPECT_FALSE(UndecodableByte(u'a').has_value());
    int width = MeasureDrawnText(canvas, text);
    EXPECT_GT(width, 3 * kCharWidth); // the mark holds two hexadecimal digits
    Run(StyledLineRequest::Paint, text, 400, false, false);
    std::u16string drawn;
    for (const DrawCall& call : canvas.CallsOf(DrawCall::Kind::Text))
        drawn += call.text + u"|";
    EXPECT_EQ(drawn, u"a|FF|b|");
    EXPECT_FALSE(canvas.CallsOf(DrawCall::Kind::RoundedRect).empty());
    // Any other unpaired surrogate is drawn as the replacement character; a pair stays whole.
    canvas = RecordingCanvas(kCharWidth, kLineHeight);
    Run(StyledLineRequest::Paint, u"x\xD800y\xD83D\xDE00", 400, false, false);
    drawn.clear();
    for (const DrawCall& call : canvas.CallsOf(DrawCall::Kind::Text))
        drawn += call.text + u"|";
    EXPECT_EQ(drawn, u"x|\uFFFD|y\xD83D\xDE00|");
}

TEST_F(LineDrawing, ASelectionInAnUnfocusedPanelIsHalfwayToWhite) {
    line.Expand(0, u"abcd", 0, true, 4, false);
    engine::InlineSpanList spans;
    spans.spans.push_back({0, 4, engine::DiffConstants::Unchanged});
    StyledLineOptions options;
    options.selection = MakeRgb(0, 100, 200);
    StyledLineRequest request;
    DrawStyledLine(request, canvas, line, &spans, nullptr, 1, 3, false, context, {0, 0, 400, kLineHeight},
                   kLineHeight, 3, options, nullptr);
    bool found = false;
    for (const DrawCall& call : canvas.CallsOf(DrawCall::Kind::FillRect))
        found |= call.rect.left == kCharWidth && call.rect.right == 3 * kCharWidth &&
                 call.colour == MakeRgb(127, 177, 227);
    EXPECT_TRUE(found);
}

// Counts the characters handed to the measurer; "W" is twice as wide as the others.
struct CountingCanvas : RecordingCanvas {
    uint64_t measured = 0;
    TextExtent MeasureText(const std::u16string& text) override {
        measured += text.size();
        int width = 0;
        for (char16_t c : text)
            width += c == u'W' ? 2 * kCharWidth : kCharWidth;
        return {width, kLineHeight};
    }
};

TEST_F(LineDrawing, WrappingALongLineMeasuresInProportionToItsRows) {
    // 200,000 characters in rows of 100: ten characters take 80 pixels, or 88 with a wide one, and the
    // rows are four pixels wider than a hundred of them.
    struct Case {
        const char16_t* pattern;
        int rowWidth;
    };
    for (const Case& c : {Case{u"abcdefghij", 804}, Case{u"abcdefghiW", 884}}) {
        std::u16string text;
        while (text.size() < 200000)
            text += c.pattern;
        CountingCanvas counting;
        CTextContext countingContext{counting,
                                     Style(MakeRgb(0, 0, 0), MakeRgb(255, 255, 255)),
                                     Style(MakeRgb(0, 0, 128), MakeRgb(230, 230, 250)),
                                     Style(MakeRgb(0, 96, 0), MakeRgb(210, 240, 210)),
                                     Style(MakeRgb(128, 0, 0), MakeRgb(250, 220, 220)),
                                     false,
                                     nullptr,
                                     128};
        line.Invalidate();
        line.Expand(0, text, 0, true, 4, false);
        engine::InlineSpanList spans;
        spans.spans.push_back({0, text.size(), engine::DiffConstants::Unchanged});
        StyledLineOptions options;
        options.wrap = true;
        for (int mode : {StyledLineRequest::Measure, StyledLineRequest::Paint}) {
            counting.measured = 0;
            StyledLineRequest request;
            request.mode = mode;
            DrawStyledLine(request, counting, line, &spans, nullptr, 0, 0, true, countingContext,
                           {0, 0, c.rowWidth, kLineHeight}, kLineHeight, 3, options, nullptr);
            EXPECT_EQ(request.bounds.Height(), 2000 * kLineHeight) << mode;
            // Each row's characters are measured a few times over, never the rest of the line again.
            EXPECT_LT(counting.measured, 12 * text.size()) << mode;
        }
        // Every row drawn holds its hundred characters, in order.
        std::u16string drawn;
        int rows = 0;
        for (const DrawCall& call : counting.CallsOf(DrawCall::Kind::Text)) {
            EXPECT_EQ(call.text.size(), 100u);
            drawn += call.text;
            ++rows;
        }
        EXPECT_EQ(rows, 2000);
        EXPECT_TRUE(drawn == text);
    }
}

// A result of the given line counts whose pair 0 holds the records.
std::unique_ptr<engine::DiffTextLines> MakeResult(int64_t left, int64_t right,
                                                  std::vector<engine::ChangeRecord> records) {
    auto result = std::make_unique<engine::DiffTextLines>();
    for (int64_t i = 0; i < left; ++i)
        result->lines[0].PushBack(engine::Line(u"x\n", 1));
    for (int64_t i = 0; i < right; ++i)
        result->lines[1].PushBack(engine::Line(u"x\n", 1));
    result->changes[0] = std::move(records);
    return result;
}

struct FixedSide : ITextLayoutSide {
    int side;
    int bar;
    FixedSide(int s, int b) : side(s), bar(b) {}
    int GetLayoutSide() const override { return side; }
    int GetCollapsedBarHeight() const override { return bar; }
    int MeasureWrappedLineHeight(int64_t) override { return 2 * kLineHeight + 1; }
};

struct Layout : LineDrawing {
    CKonfaConfig config;
    FixedSide s0{0, 4}, s1{1, 4}, s2{2, 4};
    std::array<ITextLayoutSide*, 3> sides{&s0, &s1, &s2};
    std::array<std::optional<LogFont>, 4> fonts;
    TextLayout layout;
};

TEST_F(Layout, GuttersFitTheLineNumbersAndIdenticalFilesCollapseToTheirContext) {
    config.longs[218] = 1; // compact unchanged blocks
    config.longs[219] = 3; // with three lines of context
    auto result =
        MakeResult(100, 100, {engine::ChangeRecord(0, 0, 100, 100, engine::DiffConstants::Unchanged)});
    layout.Recalculate(canvas, fonts, result.get(), false, config, sides);
    EXPECT_EQ(layout.gutterWidths[0], 3 * kCharWidth + 8); // the sample "555"
    EXPECT_EQ(layout.gutterWidths[2], 0);
    for (int64_t line : {0, 1, 2, 97, 98, 99})
        EXPECT_FALSE(layout.IsLineHidden(0, line)) << line;
    for (int64_t line : {3, 50, 96})
        EXPECT_TRUE(layout.IsLineHidden(0, line)) << line;
    EXPECT_EQ(layout.heights[0][97], layout.lineHeight + 4);
    // The hidden lines take no room: the bar above line 97 starts where line 3 would; an offset above it
    // is the last visible line; past the end, the count.
    EXPECT_EQ(layout.LineAtY(0, layout.GetTop(0, 3)), 97);
    EXPECT_EQ(layout.LineAtY(0, layout.GetTop(0, 3) - 1), 2);
    EXPECT_EQ(layout.LineAtY(0, layout.GetTotalHeight(0)), 100);
}

TEST_F(Layout, PaddingKeepsBlocksLevelAndWrappedLinesShiftTheRest) {
    config.longs[255] = 1; // vertical padding
    config.longs[213] = 1; // wrap
    using engine::ChangeRecord;
    auto result = MakeResult(5, 8,
                             {ChangeRecord(0, 0, 1, 1, engine::DiffConstants::Unchanged),
                              ChangeRecord(1, 1, 2, 5, engine::DiffConstants::Changed),
                              ChangeRecord(3, 6, 2, 2, engine::DiffConstants::Unchanged)});
    layout.Recalculate(canvas, fonts, result.get(), false, config, sides);
    const int h = layout.lineHeight;
    EXPECT_EQ(layout.GetTop(0, 3), 6 * h); // below the block of two lines against five
    EXPECT_EQ(layout.GetTop(1, 6), 6 * h);
    // Measuring a wrapped line moves everything below it on its side, and the padding follows.
    TextLayout::FirstMoved moved = TextLayout::NothingMoved();
    layout.MeasureLines(moved, s0, 0, h, false, result.get(), false, config);
    const int wrapped = 2 * kLineHeight + 1;
    EXPECT_EQ(layout.heights[0][0], wrapped);
    EXPECT_EQ(moved[0], 0);
    EXPECT_EQ(layout.GetTop(0, 1), wrapped);
    EXPECT_EQ(layout.GetTop(1, 1), wrapped);
    EXPECT_EQ(layout.GetTop(0, 3), wrapped + 5 * h);
    EXPECT_EQ(layout.GetTop(1, 6), wrapped + 5 * h);
}

} // namespace
} // namespace ondrix::konfa
