// Tables for the runs a line is drawn in and for its layout on a measurer without a display: what the
// in-line changes of one or two neighbours, line endings, long runs and syntax colours make of a line, how
// runs break into rows, and when a kept layout is laid out again.

#include "engine/text/LineStore.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/textview/ExpandedLineCache.h"
#include "ui/textview/StyledLine.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace ondrix::konfa {
namespace {

using engine::DiffConstants;
using engine::InlineSpan;
constexpr uint32_t kLineEndingRun = StyledRun::kLineEndingRun;
constexpr uint32_t kDifference = StyledRun::kDifference;

const Colour kBlack = MakeRgb(0, 0, 0);
const Colour kWhite = MakeRgb(255, 255, 255);
const Colour kNavy = MakeRgb(0, 0, 128);
const Colour kLavender = MakeRgb(230, 230, 250);
const Colour kGreen = MakeRgb(0, 96, 0);
const Colour kPaleGreen = MakeRgb(210, 240, 210);
const Colour kMaroon = MakeRgb(128, 0, 0);
const Colour kPink = MakeRgb(250, 220, 220);
const Colour kKeyword = MakeRgb(0, 0, 255);

// A run made from a span carries these three bits together. The font bit is set even though the
// styles used here hold no font, so the expected runs pair it with an empty font.
constexpr uint32_t kSpan = StyledRun::kSetsText | StyledRun::kSetsBackground | StyledRun::kSetsFont;

// The order of the states matters: the tables below expect unchanged, changed, inserted and
// removed text in these four pairs, in this order. Without an argument there are no syntax
// colours. Only the pointer is handed on, so the array has to live as long as the styles are used.
RunStyles Styles(const std::array<Colour, 256>* syntax = nullptr) {
    RunStyles styles;
    styles.states = {RunStyle{kBlack, kWhite, std::nullopt}, RunStyle{kNavy, kLavender, std::nullopt},
                     RunStyle{kGreen, kPaleGreen, std::nullopt}, RunStyle{kMaroon, kPink, std::nullopt}};
    styles.syntaxColours = syntax;
    return styles;
}

// The columns are half-open, so R(2, 2, ...) is an empty run at column 2. The font stays empty
// whatever the flags say.
StyledRun R(uint64_t start, uint64_t end, uint32_t flags, Colour text, Colour background) {
    return StyledRun{start, end, flags, text, background, std::nullopt};
}

// Text for failure messages. Colours come out as their packed numbers and the font is left out, so
// runs that differ only in their font read the same here.
std::string Describe(const std::vector<StyledRun>& runs) {
    std::string out;
    for (const StyledRun& run : runs)
        out += "[" + std::to_string(run.start) + "," + std::to_string(run.end) + " f" +
               std::to_string(run.flags) + " t" + std::to_string(run.text) + " b" +
               std::to_string(run.background) + "] ";
    return out;
}

// The table fills this with designated initializers, which have to follow the order of
// declaration. Fields with a default stand last so that a case names just what it needs.
struct RunCase {
    const char* what;
    // Includes the line-ending characters, which endingLength counts from the end.
    std::u16string text;
    // Half-open ranges in characters of the unexpanded text, while the expected runs are in
    // columns. The two differ once tabs are expanded.
    std::vector<InlineSpan> spansA;
    std::vector<StyledRun> expected;
    std::vector<InlineSpan> spansB = {}; // empty: no second neighbour
    // Passes the very same list object as both neighbours and takes precedence over spansB.
    bool bIsA = false;                   // the second neighbour is the first one again
    // Also decides whether long runs are cut: 600 columns give runs ending at 256, 512 and 600
    // when this is false, and a single run when it is true.
    bool wrap = false;
    unsigned endingLength = 0;
    bool expandTabs = false;
    // The buffer made from this carries no length, so a case that sets it needs a byte for each
    // character of its text.
    std::vector<uint8_t> styleBytes = {}; // the first neighbour's syntax styles, one per character
};

TEST(BuildRuns, MakesRunsFromChangesEndingsLongRunsAndSyntaxColours) {
    const auto U = DiffConstants::Unchanged;
    const auto C = DiffConstants::Changed;
    const auto I = DiffConstants::Inserted;
    const auto D = DiffConstants::Removed;
    // The difference bit is expected as soon as one neighbour differs, even where the other one is
    // unchanged.
    const uint32_t kDiff = kSpan | kDifference;
    // Entries left at zero count as having no colour. In "int x = y;" the characters from 4 up to
    // 8 have the styles 0, 0, 7 and 0; all fall back to navy, so they form one run although their
    // styles differ.
    std::array<Colour, 256> syntax{};
    syntax[5] = kKeyword; // style 7 has no colour and keeps the line's text colour
    const std::u16string longText(600, u'x');
    // Blended colours are the average of each channel, rounded down. An insertion against the
    // second neighbour is looked up as a removal: maroon with black gives 128 / 2 = 64 for red,
    // and pink with white gives (250 + 255) / 2 = 252 and (220 + 255) / 2 = 237. A removal there
    // is looked up as an insertion, so navy with green gives (0, 48, 64).
    const RunCase cases[] = {
        {.what = "one unchanged span",
         .text = u"abc",
         .spansA = {{0, 3, U}},
         .expected = {R(0, 3, kSpan, kBlack, kWhite)}},
        {.what = "a change in the middle is a difference",
         .text = u"abcdef",
         .spansA = {{0, 2, U}, {2, 4, C}, {4, 6, U}},
         .expected = {R(0, 2, kSpan, kBlack, kWhite), R(2, 4, kDiff, kNavy, kLavender),
                      R(4, 6, kSpan, kBlack, kWhite)}},
        {.what = "an empty span stays a run at its column",
         .text = u"abcd",
         .spansA = {{0, 2, U}, {2, 2, I}, {2, 4, U}},
         .expected = {R(0, 2, kSpan, kBlack, kWhite), R(2, 2, kDiff, kGreen, kPaleGreen),
                      R(2, 4, kSpan, kBlack, kWhite)}},
        {.what = "each line-ending character is a run of its own",
         .text = u"ab\r\n",
         .spansA = {{0, 4, U}},
         .expected = {R(0, 2, kSpan, kBlack, kWhite), R(2, 3, kSpan | kLineEndingRun, kBlack, kWhite),
                      R(3, 4, kSpan | kLineEndingRun, kBlack, kWhite)},
         .endingLength = 2},
        {.what = "the second neighbour blends in with inserted and removed swapped",
         .text = u"abcd",
         .spansA = {{0, 4, U}},
         .expected = {R(0, 2, kSpan, kBlack, kWhite),
                      R(2, 4, kDiff, MakeRgb(64, 0, 0), MakeRgb(252, 237, 237))},
         .spansB = {{0, 2, U}, {2, 4, I}}},
        {.what = "two differences blend both colours",
         .text = u"ab",
         .spansA = {{0, 2, C}},
         .expected = {R(0, 2, kDiff, MakeRgb(0, 48, 64), MakeRgb(220, 235, 230))},
         .spansB = {{0, 2, D}}},
        {.what = "the same neighbour twice is taken once",
         .text = u"ab",
         .spansA = {{0, 2, C}},
         .expected = {R(0, 2, kDiff, kNavy, kLavender)},
         .bIsA = true},
        {.what = "unwrapped, a long run is cut every 256 columns",
         .text = longText,
         .spansA = {{0, 600, U}},
         .expected = {R(0, 256, kSpan, kBlack, kWhite), R(256, 512, kSpan, kBlack, kWhite),
                      R(512, 600, kSpan, kBlack, kWhite)}},
        {.what = "wrapped, a long run stays whole",
         .text = longText,
         .spansA = {{0, 600, U}},
         .expected = {R(0, 600, kSpan, kBlack, kWhite)},
         .wrap = true},
        {.what = "syntax colours change the text colour only where a style has a colour",
         .text = u"int x = y;",
         .spansA = {{0, 4, U}, {4, 10, C}},
         .expected = {R(0, 3, kSpan, kKeyword, kWhite), R(3, 4, kSpan, kBlack, kWhite),
                      R(4, 8, kDiff, kNavy, kLavender), R(8, 10, kDiff, kKeyword, kLavender)},
         .styleBytes = {5, 5, 5, 0, 0, 0, 7, 0, 5, 5}},
        {.what = "spans in characters become columns of the expanded tabs",
         .text = u"a\tb",
         .spansA = {{0, 1, U}, {1, 2, C}, {2, 3, U}},
         .expected = {R(0, 1, kSpan, kBlack, kWhite), R(1, 4, kDiff, kNavy, kLavender),
                      R(4, 5, kSpan, kBlack, kWhite)},
         .expandTabs = true},
    };
    for (const RunCase& c : cases) {
        // A new object for each case, so that no text expanded for an earlier one can show
        // through.
        ExpandedLineCache line;
        // With a tab size of 4, "a\tb" puts the tab in columns 1 to 4 and "b" in column 4, which
        // is how the character span {1, 2} becomes the run from 1 to 4.
        line.Expand(0, c.text, c.endingLength, c.expandTabs, 4, false);
        engine::InlineSpanList a;
        a.spans = c.spansA;
        // Without style bytes the buffer stays null while the syntax colours are still passed
        // below. Such cases expect the plain colours of the line's state.
        if (!c.styleBytes.empty()) {
            a.styleBuffer = std::make_unique<uint8_t[]>(c.styleBytes.size());
            std::copy(c.styleBytes.begin(), c.styleBytes.end(), a.styleBuffer.get());
        }
        engine::InlineSpanList b;
        b.spans = c.spansB;
        // A missing second neighbour is a null pointer, not an empty list.
        const engine::InlineSpanList* second = c.bIsA ? &a : c.spansB.empty() ? nullptr : &b;
        std::vector<StyledRun> runs = BuildRuns(line, &a, second, Styles(&syntax), c.wrap);
        EXPECT_EQ(runs, c.expected) << c.what << ": " << Describe(runs);
    }
}

// Style 5 gives the keyword colour in the table above. Here the styles have no syntax array, so
// the same byte must leave the text black.
TEST(BuildRuns, WithoutSyntaxColoursTheStyleBytesAreNotRead) {
    ExpandedLineCache line;
    line.Expand(0, u"int", 0, false, 4, false);
    engine::InlineSpanList a;
    a.spans = {{0, 3, DiffConstants::Unchanged}};
    a.styleBuffer = std::make_unique<uint8_t[]>(3);
    std::fill_n(a.styleBuffer.get(), 3, uint8_t{5});
    EXPECT_EQ(BuildRuns(line, &a, nullptr, Styles(), false),
              std::vector<StyledRun>{R(0, 3, kSpan, kBlack, kWhite)});
    // A line without spans has no runs, not even for its line ending: it is drawn as background.
    line.Expand(1, u"\n", 1, false, 4, false);
    // A list without spans and a null list have to give the same result.
    engine::InlineSpanList none;
    EXPECT_TRUE(BuildRuns(line, &none, nullptr, Styles(), false).empty());
    EXPECT_TRUE(BuildRuns(line, nullptr, nullptr, Styles(), false).empty());
}

// A measurer without a display: 8 pixels a character, 16 for "W"; counts what it is handed.
struct FixedMeasurer : ITextMeasurer {
    // Does not affect the widths. The cache test writes it directly to stand for another selected
    // font.
    LogFont font;
    // Counts characters, not calls, and is never reset here. A test sets it to 0 before the call
    // it watches; if it is still 0 afterwards, no text was measured.
    uint64_t measured = 0;
    void SelectFont(const LogFont& f) override { font = f; }
    LogFont GetFont() const override { return font; }
    // The width is a plain sum, so expected values can be worked out by hand: "aWb" is 8 + 16 + 8
    // = 32.
    TextExtent MeasureText(const std::u16string& text) override {
        measured += text.size();
        int width = 0;
        for (char16_t c : text)
            width += c == u'W' ? 16 : 8;
        return {width, 16};
    }
    int GetLineHeight() override { return 16; }
    int GetAscent() override { return 13; }
};

// Filled by position, with three neighbouring bools, so a change in the order of the fields would
// silently change what the cases mean.
struct LayoutCase {
    const char* what;
    std::u16string text;
    unsigned endingLength;
    bool wrap;
    bool wordWrap;
    bool showLineEndings;
    int rowWidth;
    // The outer list holds rows and the inner one the pieces of a row, hence the triple braces in
    // the table.
    std::vector<std::vector<std::pair<std::u16string, int64_t>>> rows; // each piece's text and width
};

TEST(LayOutLine, MeasuresRunsAndBreaksThemIntoRows) {
    // The expected widths are in pixels, the 14 of a shown line ending among them, so the
    // resolution is fixed first.
    SetDisplayDpi(96);
    // A row of 44 pixels holds five characters of 8, as a sixth would need 48. Wrapped by words,
    // "abc " takes 32 and "def" would reach 56, so the whole word moves down. A word of 96 pixels
    // fits no row and is split 5, 5 and 2.
    const LayoutCase cases[] = {
        {"unwrapped, one row whatever the width",
         u"abc def",
         0,
         false,
         false,
         false,
         20,
         {{{u"abc def", 56}}}},
        {"a wide character", u"aWb", 0, false, false, false, 100, {{{u"aWb", 32}}}},
        {"wrapped by characters", u"abc def", 0, true, false, false, 44, {{{u"abc d", 40}}, {{u"ef", 16}}}},
        {"wrapped before the word", u"abc def", 0, true, true, false, 44, {{{u"abc ", 32}}, {{u"def", 24}}}},
        {"a word wider than the row is broken by characters",
         u"abcdefghijkl",
         0,
         true,
         true,
         false,
         44,
         {{{u"abcde", 40}}, {{u"fghij", 40}}, {{u"kl", 16}}}},
        {"a shown line ending is 14 pixels",
         u"ab\n",
         1,
         false,
         false,
         true,
         100,
         {{{u"ab", 16}, {u"\n", 14}}}},
        {"a hidden one takes no room", u"ab\n", 1, false, false, false, 100, {{{u"ab", 16}, {u"\n", 0}}}},
    };
    for (const LayoutCase& c : cases) {
        ExpandedLineCache line;
        line.Expand(0, c.text, c.endingLength, false, 4, false);
        engine::InlineSpanList spans;
        // The span covers the line ending too; BuildRuns splits it off into a run of its own,
        // which is why "ab\n" yields two pieces.
        spans.spans = {{0, c.text.size(), DiffConstants::Unchanged}};
        StyledLineOptions options;
        // BuildRuns gets the same flag below. The two have to agree, since runs are cut for
        // unwrapped lines only.
        options.wrap = c.wrap;
        options.wordWrap = c.wordWrap;
        options.showLineEndings = c.showLineEndings;
        FixedMeasurer measurer;
        StyledLineLayout layout =
            LayOutLine(measurer, line.GetText(), BuildRuns(line, &spans, nullptr, Styles(), c.wrap),
                       c.rowWidth, options);
        // The layout reduced to what the table can state. A piece of a broken run has its own
        // columns: "abc def" at 44 pixels gives 0 to 5 and 5 to 7. A hidden line ending still
        // appears, with width 0.
        std::vector<std::vector<std::pair<std::u16string, int64_t>>> rows;
        for (const StyledLineLayout::Row& row : layout.rows) {
            rows.emplace_back();
            for (const StyledLineLayout::Piece& piece : row)
                rows.back().emplace_back(
                    line.GetText().substr(piece.run.start, piece.run.end - piece.run.start), piece.width);
        }
        EXPECT_EQ(rows, c.rows) << c.what;
    }
}

// A kept layout and a fresh one can have the same rows, so the measurer's counter is what tells
// them apart.
TEST(StyledLineLayoutCache, KeepsALayoutUntilSomethingItWasMeasuredFromChanges) {
    SetDisplayDpi(96);
    FixedMeasurer measurer;
    FixedMeasurer other;
    StyledLineLayoutCache cache;
    StyledLineOptions wrapped;
    wrapped.wrap = true;
    auto runsOf = [](std::u16string_view text, Colour colour) {
        return std::vector<StyledRun>{R(0, text.size(), kSpan, colour, kWhite)};
    };
    // Builds new runs for each call, so a layout can be found again only if the cache compares the
    // runs by content and not by address.
    auto rowsOf = [&](ITextMeasurer& m, std::u16string_view text, Colour colour, int width,
                      const StyledLineOptions& options) {
        return cache.Get(m, text, runsOf(text, colour), width, options).rows.size();
    };
    const std::u16string text = u"abcdefghij"; // 80 pixels
    EXPECT_EQ(rowsOf(measurer, text, kBlack, 44, wrapped), 2u);
    // The first call had to measure; from here on the counter shows the second call alone.
    measurer.measured = 0;
    EXPECT_EQ(rowsOf(measurer, text, kBlack, 44, wrapped), 2u);
    EXPECT_EQ(measurer.measured, 0u) << "the same line again is not measured";

    struct Change {
        const char* what;
        std::u16string text;
        Colour colour;
        int width;
        bool wrap;
        bool otherMeasurer;
        bool otherFont;
        size_t rows;
    };
    // Each entry departs from the first call above in the one thing it names. In "abcdefghiW" the
    // second row has 32 pixels after "i" and the wide character would make it 48, so a third row
    // is needed.
    const Change changes[] = {
        {"another text of the same length", u"abcdefghiW", kBlack, 44, true, false, false, 3},
        {"another colour", text, kNavy, 44, true, false, false, 2},
        {"another row width", text, kBlack, 100, true, false, false, 1},
        {"unwrapped", text, kBlack, 44, false, false, false, 1},
        {"another measurer", text, kBlack, 44, true, true, false, 2},
        {"another font selected", text, kBlack, 44, true, false, true, 2},
    };
    for (const Change& c : changes) {
        FixedMeasurer& m = c.otherMeasurer ? other : measurer;
        // The new font stays selected for the calls after the loop as well.
        if (c.otherFont)
            measurer.font.faceName = u"Other";
        StyledLineOptions options;
        options.wrap = c.wrap;
        m.measured = 0;
        EXPECT_EQ(rowsOf(m, c.text, c.colour, c.width, options), c.rows) << c.what;
        EXPECT_GT(m.measured, 0u) << c.what << " is laid out again";
    }
    // Unwrapped, the row width does not change the layout.
    StyledLineOptions unwrapped;
    // Puts an unwrapped layout in the cache, as the loop ended with a wrapped one. The call at 300
    // pixels then has to reuse it without measuring.
    rowsOf(measurer, text, kBlack, 44, unwrapped);
    measurer.measured = 0;
    EXPECT_EQ(rowsOf(measurer, text, kBlack, 300, unwrapped), 1u);
    EXPECT_EQ(measurer.measured, 0u);
}

} // namespace
} // namespace ondrix::konfa
