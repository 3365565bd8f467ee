// The scheduler driven through a runner the test pumps.
#include "ui/textview/syntax/ColouringScheduler.h"

#include "SyntaxTestSupport.h"
#include "ui/textview/syntax/GenericLexer.h"
#include "ui/textview/syntax/SyntaxColouring.h"

#include <gtest/gtest.h>

#include <random>

// The scheduler driven through a runner the test pumps: colours arrive slice by slice, shown lines
// first, and the end result equals one whole pass.

namespace {

using namespace syntax_test;

// Runs the colouring scheduler over engines filled with generated structured text and compares the
// styles it leaves with those of PrepareSyntaxColouring, which colours everything in one call. The
// style text below ties .st to the generic lexer, Program makes the documents, and
// QueuedSliceRunner holds the slices until a test calls RunOne or RunAll, so a test decides how
// far colouring has got when it looks, cancels, restarts or takes lines out. A time budget of zero
// makes a slice one step long, which keeps the stops repeatable.
const char* kStyleFile = "lexers=generic\r\n"
                         "lexer.*.st=generic\r\n"
                         "keywords.*.st=IF THEN ELSE END_IF\r\n"
                         "keywords2.*.st=VAR END_VAR\r\n"
                         "keywords3.*.st=:= + - * / ( ) ;\r\n"
                         "keywords4.*.st=//\r\n"
                         "keywords5.*.st=(*\r\n"
                         "keywords6.*.st=*)\r\n"
                         "keywords7.*.st=true\r\n";

// The source of user definitions gives an empty map, so the result rests on kStyleFile alone and
// not on any language settings.
std::unique_ptr<Styles> TestStyles() {
    auto styles = std::make_unique<Styles>();
    styles->SetUserDefinitionsSource([] { return PropertyMap(); });
    styles->Parse(ondrix::platform::Utf8ToUtf16(kStyleFile));
    return styles;
}

// A structured-text program of `lines` lines with comments and strings that span lines.
std::string Program(size_t lines, uint32_t seed) {
    // The standard fixes the numbers mt19937 gives for a seed, so two calls with the same
    // arguments build the same text. The restart test needs this: it calls Program(500, 3) twice
    // and compares the styles of both engines.
    std::mt19937 random(seed);
    // Comments and strings open and close in separate pieces, so one begun on a line may run over
    // many more until another piece ends it. That makes the lexer's state at a slice boundary
    // matter.
    const char* pieces[] = {"VAR x := 1; ",
                            "IF a THEN b := 'str' ; END_IF ",
                            "(* open ",
                            "comment *) ",
                            "// line note ",
                            "'open string ",
                            "' ",
                            "12.5e3 + y ",
                            "\"q\\\"r\" ",
                            "\xC3\xA9t\xC3\xA9 "};
    std::string text;
    for (size_t line = 0; line < lines; ++line) {
        size_t count = random() % 4;
        for (size_t i = 0; i < count; ++i) {
            text += pieces[random() % std::size(pieces)];
        }
        // Each line gets exactly one line break, even with no pieces on it, so Program(1000, 9)
        // has the 1000 lines that the range test counts up to.
        text += (random() % 5 == 0) ? "\r\n" : "\n";
    }
    return text;
}

const std::array<std::u16string, 3> kNames = {u".st", u".st", u".txt"};

TEST(ColouringScheduler, SlicedColouringEqualsOneWholePass) {
    auto styles = TestStyles();
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        const std::string left = Program(400 + seed * 37, seed);
        const std::string right = Program(300, seed + 100);
        auto whole = EngineOf(left, right);
        PrepareSyntaxColouring(*whole, kNames, *styles, LexerCatalogue::Instance(), true);
        // The left side has at least 437 lines, so even steps of 256 cannot finish in one slice.
        // Small steps put stops inside open comments and strings.
        for (uint64_t step : {1u, 3u, 17u, 256u}) {
            auto sliced = EngineOf(left, right);
            QueuedSliceRunner runner;
            SyntaxColouringScheduler scheduler(runner, {std::chrono::microseconds(0), step});
            scheduler.Start(sliced, kNames, *styles, LexerCatalogue::Instance(), true);
            EXPECT_FALSE(scheduler.IsComplete());
            size_t slices = runner.RunAll();
            EXPECT_TRUE(scheduler.IsComplete());
            EXPECT_GT(slices, 1u);
            for (int side = 0; side < 2; ++side) {
                EXPECT_EQ(SideStyles(*sliced, side), SideStyles(*whole, side))
                    << "seed " << seed << " step " << step;
            }
        }
        // The side whose own name has no language borrows its neighbour's.
        EXPECT_NE(StyleOfText(*whole, 1, "VAR"), 0);
    }
}

TEST(ColouringScheduler, ReportsLinesAsTheyAreDoneAndFinishes) {
    auto styles = TestStyles();
    auto engine = EngineOf(Program(1000, 9));
    QueuedSliceRunner runner;
    SyntaxColouringScheduler scheduler(runner, {std::chrono::microseconds(0), 100});
    std::vector<std::pair<uint64_t, uint64_t>> coloured;
    bool completed = false;
    scheduler.SetLinesColoured([&](int side, uint64_t first, uint64_t last) {
        EXPECT_EQ(side, 0);
        coloured.emplace_back(first, last);
    });
    scheduler.SetCompleted([&] { completed = true; });
    scheduler.Start(engine, {u".st", u"", u""}, *styles, LexerCatalogue::Instance(), true);
    ASSERT_EQ(runner.Waiting(), 1u);
    // The first step makes the side's lexer, the next colours its first lines.
    runner.RunOne();
    EXPECT_EQ(scheduler.FinalLines(0), 0u);
    runner.RunOne();
    EXPECT_FALSE(completed);
    // A step here covers 100 lines, but the last few may not be final yet, so anything from 90 to
    // 100 passes.
    EXPECT_GE(scheduler.FinalLines(0), 90u);
    EXPECT_LE(scheduler.FinalLines(0), 100u);
    runner.RunAll();
    EXPECT_TRUE(completed);
    ASSERT_FALSE(coloured.empty());
    // Reported ranges follow on from each other and cover the side.
    EXPECT_EQ(coloured.front().first, 0u);
    for (size_t i = 1; i < coloured.size(); ++i) {
        // The end of a range is the line after its last one: a range from 0 to 95 must be followed
        // by one from 95, with no gap and no overlap.
        EXPECT_EQ(coloured[i].first, coloured[i - 1].second);
    }
    EXPECT_EQ(coloured.back().second, 1000u);
    // With no time budget every slice takes exactly one step: making the lexer, colouring, and finding
    // nothing left.
    EXPECT_EQ(scheduler.GetStatistics().slices, coloured.size() + 2);
}

TEST(ColouringScheduler, CancelAndRestartDropWorkUnderWay) {
    auto styles = TestStyles();
    auto engine = EngineOf(Program(500, 3));
    QueuedSliceRunner runner;
    SyntaxColouringScheduler scheduler(runner, {std::chrono::microseconds(0), 50});
    scheduler.Start(engine, {u".st", u"", u""}, *styles, LexerCatalogue::Instance(), true);
    runner.RunOne();
    scheduler.Cancel();
    // Complete means that no work is left to do, not that every line is coloured: so far only the
    // lexer has been made.
    EXPECT_TRUE(scheduler.IsComplete());
    const auto partial = SideStyles(*engine, 0);
    runner.RunAll();
    EXPECT_EQ(SideStyles(*engine, 0), partial);
    // Starting again replaces the first run: its waiting slice does nothing.
    scheduler.Start(engine, {u".st", u"", u""}, *styles, LexerCatalogue::Instance(), true);
    scheduler.Start(engine, {u".st", u"", u""}, *styles, LexerCatalogue::Instance(), true);
    runner.RunAll();
    EXPECT_TRUE(scheduler.IsComplete());
    auto whole = EngineOf(Program(500, 3));
    PrepareSyntaxColouring(*whole, {u".st", u"", u""}, *styles, LexerCatalogue::Instance(), true);
    EXPECT_EQ(SideStyles(*engine, 0), SideStyles(*whole, 0));
}

TEST(ColouringScheduler, LinesTakenOutWhileColouringBeginTheSideAgain) {
    auto styles = TestStyles();
    auto engine = EngineOf(Program(600, 5));
    QueuedSliceRunner runner;
    SyntaxColouringScheduler scheduler(runner, {std::chrono::microseconds(0), 50});
    scheduler.Start(engine, {u".st", u"", u""}, *styles, LexerCatalogue::Instance(), true);
    runner.RunOne();
    runner.RunOne();
    runner.RunOne();
    engine->lines[0].Remove(10, 500);
    runner.RunAll();
    EXPECT_TRUE(scheduler.IsComplete());
    // Lines that kept their styles from before are overwritten where the new pass gives others.
    auto whole = EngineOf("");
    whole->lines[0] = engine->lines[0];
    for (uint64_t line = 0; line < whole->lines[0].Size(); ++line) {
        // Slot 1 holds the styles of side 0. Emptying it lets the expected pass start from bare
        // lines, so no style left by the interrupted run can slip into the expected result.
        whole->lines[0].At(line).ResetSpans(1);
    }
    PrepareSyntaxColouring(*whole, {u".st", u"", u""}, *styles, LexerCatalogue::Instance(), true);
    const auto expected = SideStyles(*whole, 0);
    const auto actual = SideStyles(*engine, 0);
    ASSERT_EQ(actual.size(), expected.size());
    EXPECT_EQ(actual, expected);
}

TEST(ColouringScheduler, NothingToDoWhenOffOrWithoutLanguage) {
    auto styles = TestStyles();
    QueuedSliceRunner runner;
    SyntaxColouringScheduler scheduler(runner, {});
    auto engine = EngineOf("VAR x\n", "VAR y\n");
    scheduler.Start(engine, kNames, *styles, LexerCatalogue::Instance(), false);
    // With colouring off, or with no language for any side, Start must queue no slice at all, and
    // a scheduler without work counts as complete.
    EXPECT_EQ(runner.Waiting(), 0u);
    scheduler.Start(engine, {u".txt", u".txt", u""}, *styles, LexerCatalogue::Instance(), true);
    EXPECT_EQ(runner.Waiting(), 0u);
    EXPECT_TRUE(scheduler.IsComplete());
    PrepareSyntaxColouring(*engine, kNames, *styles, LexerCatalogue::Instance(), false);
    for (int side = 0; side < 3; ++side) {
        for (uint64_t line = 0; line < engine->lines[static_cast<size_t>(side)].Size(); ++line) {
            EXPECT_EQ(engine->lines[static_cast<size_t>(side)].At(line).GetSpans(0), nullptr);
            EXPECT_EQ(engine->lines[static_cast<size_t>(side)].At(line).GetSpans(1), nullptr);
        }
    }
}

TEST(ColouringScheduler, WholePassColoursEverySideWithItsLexer) {
    auto styles = TestStyles();
    auto engine = EngineOf("VAR a := 1; (* c *)\r\n", "IF b THEN\n", "x\n");
    // The second name is in capitals and must still find the *.st definition. A word's style
    // follows the list it stands in: VAR from keywords2 gives Keyword2, THEN from keywords gives
    // Keyword.
    PrepareSyntaxColouring(*engine, {u".st", u".ST", u".txt"}, *styles, LexerCatalogue::Instance(), true);
    EXPECT_EQ(StyleOfText(*engine, 0, "VAR"), generic_style::Keyword2);
    EXPECT_EQ(StyleOfText(*engine, 0, ":="), generic_style::Operator);
    EXPECT_EQ(StyleOfText(*engine, 0, "(* c *)"), generic_style::BlockComment);
    EXPECT_EQ(StyleOfText(*engine, 1, "THEN"), generic_style::Keyword);
    // Side 2 borrows side 0's language.
    EXPECT_EQ(StyleOfText(*engine, 2, "x"), generic_style::Identifier);
}

} // namespace
