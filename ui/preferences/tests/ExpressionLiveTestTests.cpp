// The live test of the expression editors: the fields text read and written, the check rule of the fields
// list, and the sample as the comparison sees it under the rule and the comparison options.
#include "ui/preferences/ExpressionLiveTest.h"

#include "engine/text/TextOptionFlags.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ondrix::konfa;
using namespace ondrix::konfa::engine;

namespace {

// Tries expressions on sample texts and compares the outcome with fixed values. RunLiveTest takes
// an expression, a sample and a fields text, and its result carries the ticked rows, the fields
// text as rewritten and the sample as it remains. Row 0 stands for the whole match and row n for
// group n, a numbering shared by IsFieldSelected, ApplyFieldCheckRule and FieldsTextFromChecks.
// The cases share no state, so their order does not matter.
std::vector<bool> Checks(const LiveTestResult& test) {
    std::vector<bool> checks;
    for (const LiveTestRow& row : test.rows)
        checks.push_back(row.checked);
    return checks;
}

TEST(IsFieldSelected, ReadsStarsNumbersAndRanges) {
    // Index 0 is the whole match. A star counts only when it stands alone: "*,1" selects neither
    // row 0 nor row 1. In "1-2,4" the range gives rows 1 and 2, the single number gives row 4, and
    // row 3 stays out.
    const struct {
        const char16_t* fields;
        std::vector<bool> rows; // rows 0..n
    } cases[] = {
        {u"*", {true, false, false}},
        {u"1-2,4", {false, true, true, false, true, false}},
        {u"3", {false, false, false, true, false}},
        {u"2-2", {false, false, true, false}},
        {u"1,x,3", {false, true, false, false}}, // reading stops at an item that is no number
        {u"", {false, false}},
        {u"*,1", {false, false}},
        {u"10-12", {false, false, false, false, false, false, false, false, false, false, true, true, true}},
        {u"4-2", {false, false, false, false, false}}, // an empty range selects nothing
    };
    for (const auto& c : cases)
        for (size_t n = 0; n < c.rows.size(); ++n)
            EXPECT_EQ(IsFieldSelected(c.fields, n), c.rows[n])
                << std::string(c.fields, c.fields + std::char_traits<char16_t>::length(c.fields)) << " row "
                << n;
}

TEST(FieldsList, RangesReadAreWrittenAsSingleNumbersAndFewerGroupsDropAField) {
    const struct {
        const char16_t* expression;
        const char16_t* fields;
        std::vector<bool> checks;
        const char16_t* written;
    } cases[] = {
        {u"(a)(b)(c)(d)", u"1-2,4", {false, true, true, false, true}, u"1,2,4"},
        {u"(a)(b)(c)(d)", u"*", {true, false, false, false, false}, u"*"},
        {u"(a)(b)", u"1-2,4", {false, true, true}, u"1,2"},
        {u"(a)", u"2", {false, false}, u"*"}, // the only field is gone: the text says the whole match
        {u"abc", u"1", {true}, u"*"},         // a single row is always ticked
        {u"(x)(y)", u"2", {false, false, true}, u"2"}, // no match still lists every group
    };
    // The row count follows the expression, not the fields text: "(a)(b)" gives three rows, so the
    // 4 in "1-2,4" has no row to tick and the text comes back as "1,2".
    for (const auto& c : cases) {
        LiveTestResult test = RunLiveTest(LiveTestKind::Exclude, c.expression, u"abcd", c.fields, 0, false);
        ASSERT_TRUE(test.compiles);
        EXPECT_EQ(Checks(test), c.checks);
        EXPECT_EQ(test.fields, c.written);
    }
}

TEST(FieldsList, TheWholeMatchCannotBeClearedAndTickingItClearsTheGroups) {
    std::vector<bool> checks = {true, false, false, false};
    // The rule runs after a tick has changed and is told which row it was, so the test flips the
    // entry first. Ticking row 2 clears row 0, and clearing the last group ticks row 0 again.
    checks[2] = true;
    ApplyFieldCheckRule(checks, 2);
    EXPECT_EQ(checks, (std::vector<bool>{false, false, true, false}));
    EXPECT_EQ(FieldsTextFromChecks(checks), u"2");
    checks[2] = false;
    ApplyFieldCheckRule(checks, 2);
    EXPECT_EQ(checks, (std::vector<bool>{true, false, false, false}));
    EXPECT_EQ(FieldsTextFromChecks(checks), u"*");
    checks[0] = false;
    ApplyFieldCheckRule(checks, 0);
    EXPECT_TRUE(checks[0]);
    checks = {true, true, false, true};
    ApplyFieldCheckRule(checks, 0);
    EXPECT_EQ(checks, (std::vector<bool>{true, false, false, false}));
}

TEST(LiveTest, ANewRuleRemovesTheWholeLineOrKeepsItForPairing) {
    LiveTestResult exclude = RunLiveTest(LiveTestKind::Exclude, u".*", u"a sample line", u"*", 0, false);
    ASSERT_EQ(exclude.rows.size(), 1u);
    EXPECT_TRUE(exclude.rows[0].checked);
    EXPECT_EQ(exclude.rows[0].matched, u"a sample line");
    EXPECT_EQ(exclude.result, u"");
    // Exclude yields what lies outside the match and Pairing what lies inside it, so the same
    // expression gives an empty text above and the full line here.
    LiveTestResult pairing = RunLiveTest(LiveTestKind::Pairing, u".*", u"a sample line", u"*", 0, false);
    EXPECT_EQ(pairing.result, u"a sample line");
}

TEST(LiveTest, TheSelectedFieldsOfEveryMatchAreLeftOutOrKept) {
    // The expression matches twice, at "id=12" and "id=345". The rows show the first match only,
    // hence "12", while the result covers both: Exclude drops the two numbers and Pairing joins
    // them to "12345".
    const std::u16string sample = u"id=12 name=x id=345 end";
    LiveTestResult exclude = RunLiveTest(LiveTestKind::Exclude, u"(id)=(\\d+)", sample, u"2", 0, false);
    ASSERT_EQ(exclude.rows.size(), 3u);
    EXPECT_EQ(exclude.rows[1].matched, u"id");
    EXPECT_EQ(exclude.rows[2].matched, u"12");
    EXPECT_EQ(exclude.result, u"id= name=x id= end");
    LiveTestResult pairing = RunLiveTest(LiveTestKind::Pairing, u"(id)=(\\d+)", sample, u"2", 0, false);
    EXPECT_EQ(pairing.result, u"12345");
    LiveTestResult unmatched = RunLiveTest(LiveTestKind::Pairing, u"(zz)(q)", sample, u"1", 0, false);
    EXPECT_EQ(unmatched.rows.size(), 3u);
    EXPECT_EQ(unmatched.result, sample); // no match masks nothing more
}

TEST(LiveTest, FollowsTheComparisonOptions) {
    LiveTestResult folded =
        RunLiveTest(LiveTestKind::Pairing, u"abc", u"xx ABC", u"*", TextOptionIgnoreCase, true);
    EXPECT_EQ(folded.rows[0].matched, u"ABC");
    EXPECT_EQ(folded.result, u"abc");
    // The expression q occurs neither in this sample nor in the next, so whatever changes in the
    // result comes from the option alone.
    LiveTestResult spaced =
        RunLiveTest(LiveTestKind::Exclude, u"q", u"a\t\tb", u"*", TextOptionCollapseWhitespace, false);
    EXPECT_EQ(spaced.result.find(u'\t'), std::u16string::npos);
    EXPECT_EQ(spaced.result.front(), u'a');
    EXPECT_EQ(spaced.result.back(), u'b');
    LiveTestResult leading =
        RunLiveTest(LiveTestKind::Exclude, u"q", u"   text", u"*", TextOptionIgnoreLeadingWhitespace, false);
    EXPECT_EQ(leading.result, u"text");
}

TEST(LiveTest, AnInvalidOrHopelessExpressionGivesNoResult) {
    LiveTestResult invalid = RunLiveTest(LiveTestKind::Exclude, u"(", u"abc", u"1", 0, false);
    EXPECT_FALSE(invalid.compiles);
    EXPECT_TRUE(invalid.result.empty());
    EXPECT_EQ(invalid.fields, u"1");
    EXPECT_FALSE(ExpressionCompiles(u"(", false));
    EXPECT_TRUE(ExpressionCompiles(u"(a)", false));
    // Nested stars over thirty letters with no b to end on can split the run in exponentially many
    // ways, so the search gives up. The expression still compiles, which tells this case from the
    // invalid one above.
    LiveTestResult hopeless =
        RunLiveTest(LiveTestKind::Exclude, u"(a*)*b", std::u16string(30, u'a'), u"*", 0, false);
    EXPECT_TRUE(hopeless.compiles);
    EXPECT_TRUE(hopeless.searchGaveUp);
    EXPECT_TRUE(hopeless.rows.empty());
    EXPECT_TRUE(hopeless.result.empty());
}

} // namespace
