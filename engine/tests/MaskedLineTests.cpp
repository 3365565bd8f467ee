// Masking lines under the rules, and iterating over the characters left unmasked.
#include "engine/rules/MaskedLine.h"
#include "engine/text/TextOptionFlags.h"
#include "foundation/CharacterTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

using namespace ondrix::konfa::engine;

namespace {

// The mask as text: 'x' for a masked unit, '.' for one the comparison sees.
std::string MaskText(const MaskedLine& masked) {
    // Builds one output character per UTF-16 unit of the whole text, line ending included, so an
    // expected string has to be as long as the text. For u"ab c\r\n" that is six characters.
    std::string result;
    for (uint64_t i = 0; i < masked.line->text.size(); ++i) {
        result.push_back(masked.IsMasked(i) ? 'x' : '.');
    }
    return result;
}

// The text already contains its line ending, and `ending` only says how many of its last units
// form it: 2 for "\r\n", 1 for "\n", 0 for none.
Line MakeLine(const std::u16string& text, unsigned ending) {
    return Line(text, ending);
}

// The field list chooses which parts of a match the rule selects: u"*" is the whole match, u"2" is
// the second group, and u"1,3-4" is groups 1, 3 and 4.
Expression Rule(const std::u16string& pattern, const std::u16string& fields, uint32_t flags = 0) {
    return Expression(std::make_shared<RegularExpr>(pattern.c_str(), flags), ParseFieldList(fields));
}

// One row of the mask table. `columns` counts from 1 with inclusive ranges, while positions in
// `expected` count from 0, so u"2-3,6" puts an 'x' at indexes 1, 2 and 5.
struct MaskCase {
    const char* name;
    std::u16string text;
    unsigned ending;
    uint32_t flags;
    std::vector<std::pair<std::u16string, std::u16string>> rules; // pattern, fields
    std::u16string columns;
    std::string expected;
};

class MaskBuilding : public testing::TestWithParam<MaskCase> {};

TEST_P(MaskBuilding, MasksWhatTheRulesSelect) {
    const MaskCase& c = GetParam();
    // The mask reads its text through `masked.line`, so the line is a named local that lives until
    // the last MaskText call.
    Line line = MakeLine(c.text, c.ending);
    ExpressionList rules;
    for (const auto& [pattern, fields] : c.rules) {
        rules.push_back(Rule(pattern, fields));
    }
    MaskedLine masked(c.flags, line, rules, ParseColumnRanges(c.columns));
    EXPECT_EQ(MaskText(masked), c.expected);
    if (c.columns.empty()) {
        // The form without columns gives the same mask.
        MaskedLine plain(c.flags, line, rules);
        EXPECT_EQ(MaskText(plain), c.expected);
    }
}

// Short names that keep the case tables readable and give the random test one constant for each of
// its five flag bits.
constexpr uint32_t kLeading = TextOptionIgnoreLeadingWhitespace;
constexpr uint32_t kAll = TextOptionIgnoreAllWhitespace;
constexpr uint32_t kEndings = TextOptionIgnoreLineEndings;
constexpr uint32_t kTrailing = TextOptionIgnoreTrailingWhitespace;
constexpr uint32_t kCollapse = TextOptionCollapseWhitespace;

// In leading_trailing_collapse, the two leading spaces are hidden, 'a' and the first of the three
// inner spaces stay, the next two are hidden, 'b' stays, the two trailing spaces are hidden, and
// "\n" stays because kEndings is off: "xx..xx.xx.". Expressions work on the content only, so \s
// leaves "\r\n" alone, whereas an open column range such as 5- runs on through the ending. The
// last argument turns `name` into the test name, so names must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, MaskBuilding,
    testing::Values(
        MaskCase{"nothing", u"ab c\r\n", 2, 0, {}, u"", "......"},
        MaskCase{"line_ending", u"ab c\r\n", 2, kEndings, {}, u"", "....xx"},
        MaskCase{"line_ending_lf", u"abc\n", 1, kEndings, {}, u"", "...x"},
        MaskCase{"last_line_without_ending", u"abc", 0, kEndings, {}, u"", "..."},
        MaskCase{"collapse_keeps_first_space", u"a  b", 0, kCollapse, {}, u"", "..x."},
        MaskCase{"all_whitespace", u"a  b", 0, kAll, {}, u"", ".xx."},
        MaskCase{"leading", u" \t a b ", 0, kLeading, {}, u"", "xxx...."},
        MaskCase{"leading_and_all", u"  a b\t", 0, kLeading | kAll, {}, u"", "xx.x.x"},
        MaskCase{"trailing", u" a b \t\n", 1, kTrailing, {}, u"", "....xx."},
        MaskCase{"leading_trailing_collapse",
                 u"  a   b  \n",
                 1,
                 kLeading | kTrailing | kCollapse,
                 {},
                 u"",
                 "xx..xx.xx."},
        MaskCase{"all_stops_other_rules", u" a  \r\n", 2, kAll | kTrailing | kEndings, {}, u"", "x.xxxx"},
        MaskCase{"whitespace_beyond_ascii", u"a\u3000\u00A0b", 0, kCollapse, {}, u"", "..x."},
        MaskCase{"whitespace_rules_skip_the_line_ending", u"a \r\n", 2, kAll, {}, u"", ".x.."},
        MaskCase{"whole_match", u"id=42 x", 0, 0, {{u"\\d+", u"*"}}, u"", "...xx.."},
        MaskCase{"every_match", u"1a22b333", 0, 0, {{u"\\d+", u"*"}}, u"", "x.xx.xxx"},
        MaskCase{"selected_group", u"key=value;", 0, 0, {{u"(\\w+)=(\\w+)", u"2"}}, u"", "....xxxxx."},
        MaskCase{"two_groups", u"ab-cd", 0, 0, {{u"(a)(b)-(c)(d)", u"1,3-4"}}, u"", "x..xx"},
        MaskCase{"group_that_did_not_match", u"ac", 0, 0, {{u"a(b)?(c)", u"1-2"}}, u"", ".x"},
        MaskCase{"fields_beyond_the_groups", u"abc", 0, 0, {{u"b", u"0-9"}}, u"", ".x."},
        MaskCase{"expressions_do_not_see_the_ending", u"ab\r\n", 2, 0, {{u"\\s", u"*"}}, u"", "...."},
        MaskCase{"two_expressions", u"a1 b2", 0, 0, {{u"[a-z]", u"*"}, {u"\\d", u"*"}}, u"", "xx.xx"},
        MaskCase{"columns", u"abcdefghij", 0, 0, {}, u"2-3,6", ".xx..x...."},
        MaskCase{"open_column_range", u"abcdefg\r\n", 2, 0, {}, u"5-", "....xxxxx"},
        MaskCase{"columns_past_the_line", u"abc", 0, 0, {}, u"2,10-20", ".x."},
        MaskCase{"columns_and_expressions", u"ab12cd", 0, kEndings, {{u"\\d+", u"*"}}, u"1", "x.xx.."}),
    [](const testing::TestParamInfo<MaskCase>& info) { return std::string(info.param.name); });

// The white-space rules unit by unit, as their options describe them, for checking the mask on long
// random lines.
std::string ReferenceWhitespaceMask(uint32_t flags, const Line& line) {
    // `size` covers the ending and `length` stops before it. The white-space loops use `length`,
    // so "\r" and "\n" are left to the kEndings rule.
    const uint64_t size = line.text.size();
    const uint64_t length = line.GetContentLength();
    auto white = [&line](uint64_t i) { return ondrix::base::WhiteSpaceTable[line.text[i]] != 0; };
    std::string mask(size, '.');
    // This has to come before the kAll branch, which returns early; placed later, kAll with
    // kEndings would leave the ending unmasked.
    if ((flags & kEndings) != 0) {
        std::fill(mask.begin() + static_cast<std::ptrdiff_t>(length), mask.end(), 'x');
    }
    // Once all white space in the content is hidden, the leading, trailing and collapse rules have
    // nothing to add, hence the early return.
    if ((flags & kAll) != 0) {
        for (uint64_t i = 0; i < length; ++i) {
            mask[i] = white(i) ? 'x' : mask[i];
        }
        return mask;
    }
    if ((flags & kLeading) != 0) {
        for (uint64_t i = 0; i < length && white(i); ++i) {
            mask[i] = 'x';
        }
    }
    // `i` is one past the unit being tested, so the unsigned counter can stop at 0 without
    // wrapping. A line with nothing but white space is masked right down to its first unit.
    if ((flags & kTrailing) != 0) {
        for (uint64_t i = length; i > 0 && white(i - 1); --i) {
            mask[i - 1] = 'x';
        }
    }
    // Looks at the text and not at the mask, so a unit is hidden exactly when it and its left
    // neighbour are both white space. In "a  b" only index 2 qualifies and the first space
    // survives. Units hidden by an earlier rule keep their 'x'.
    if ((flags & kCollapse) != 0) {
        for (uint64_t i = 1; i < length; ++i) {
            mask[i] = white(i) && white(i - 1) ? 'x' : mask[i];
        }
    }
    return mask;
}

TEST(MaskedLine, WhitespaceRulesOnLongRandomLinesMatchTheUnitByUnitDefinition) {
    // Long runs of printable ASCII, some with spaces among them (which the rules step over eight units
    // at a time where no space follows white space), broken by the characters around that range and
    // by white space of every kind.
    const std::u16string printableRuns[] = {u"!azAZ09{}~;", u"!azAZ09{}~; "};
    // U+001F and U+007F lie just outside printable ASCII, which spans 0x20 to 0x7E, and 0xD800 is
    // a lone surrogate. "\r" and "\n" are left out, so they occur only as part of the ending
    // appended below.
    const char16_t others[] = {
        u' ',      u'\t',     u'\v',     u'\f',     u'\u0085', u'\u00A0',        u'\u3000',
        u'\u2028', u'\u00E9', u'\u007F', u'\u001F', u'\u0080', char16_t(0xD800), u'\uFFFF'};
    const std::pair<const char16_t*, unsigned> endings[] = {{u"", 0}, {u"\n", 1}, {u"\r\n", 2}};
    // A fixed seed makes each run of the test build the same lines, so the trial number in a
    // failure message is enough to find the line again.
    std::mt19937 random(17);
    for (int trial = 0; trial < 400; ++trial) {
        std::u16string text;
        // A target and not an exact length: the last piece is appended whole, so the content can
        // overshoot by up to 38 units. A target of 0 gives empty content.
        const size_t length = random() % 300;
        while (text.size() < length) {
            if (random() % 3 == 0) {
                // Appends zero to two copies of the same unit. Doubled white space gives the
                // collapse rule something to hide, and an append of nothing just sends the loop
                // round again.
                text.append(random() % 3, others[random() % (sizeof others / sizeof others[0])]);
            } else {
                const std::u16string& printable = printableRuns[random() % 2];
                for (size_t run = random() % 40; run > 0; --run) {
                    text.push_back(printable[random() % printable.size()]);
                }
            }
        }
        const auto& [ending, endingLength] = endings[random() % 3];
        Line line = MakeLine(text + ending, endingLength);
        // Each of the five low bits switches one rule, so 0 to 31 covers every combination,
        // including no rule at all.
        for (uint32_t flags = 0; flags < 32; ++flags) {
            const uint32_t options = ((flags & 1) ? kLeading : 0) | ((flags & 2) ? kAll : 0) |
                                     ((flags & 4) ? kTrailing : 0) | ((flags & 8) ? kCollapse : 0) |
                                     ((flags & 16) ? kEndings : 0);
            // ASSERT ends the test at the first mismatch, which avoids a flood of reports from the
            // 12,800 comparisons.
            ASSERT_EQ(MaskText(MaskedLine(options, line, {})), ReferenceWhitespaceMask(options, line))
                << "trial " << trial << " options " << options;
        }
    }
}

TEST(MaskedLine, IterationStepsOverUnmaskedCharactersOnly) {
    Line line = MakeLine(u"  a1b2  \r\n", 2);
    ExpressionList rules{Rule(u"\\d", u"*")};
    // The spaces at 0-1 and 6-7, the digits at 3 and 5, and the ending at 8-9 are all masked,
    // which leaves 'a' at 2 and 'b' at 4.
    MaskedLine masked(kLeading | kTrailing | kEndings, line, rules);
    std::u16string seen(masked.begin(kEndings), masked.end(kEndings));
    EXPECT_EQ(seen, u"ab");
    EXPECT_EQ(masked.begin(kEndings).GetPosition(), 2u);
    // The bound is one past the last unmasked unit, 'b' at index 4, and not the content length of
    // 8. The masked tail is cut off before iteration starts.
    EXPECT_EQ(masked.begin(kEndings).GetBound(), 5u);
    // Without 0x8 the line ending is inside the limit and its characters are unmasked here.
    MaskedLine keepsEnding(kLeading, line, rules);
    // Only leading white space and the digits are masked here, so the two trailing spaces show up
    // along with the ending.
    std::u16string withEnding(keepsEnding.begin(0), keepsEnding.end(0));
    EXPECT_EQ(withEnding, u"ab  \r\n");
}

TEST(MaskedLine, IterationOverAFullyMaskedLineIsEmpty) {
    Line line = MakeLine(u"   \n", 1);
    MaskedLine masked(kAll | kEndings, line, {});
    // With nothing to visit, begin must already equal end; otherwise a loop would read a masked
    // unit.
    EXPECT_TRUE(masked.begin(kEndings) == masked.end(kEndings));
    EXPECT_EQ(masked.CountUnmasked(), 0u);
    // A line of no units at all must also give an empty range, even with no rule switched on.
    Line empty = MakeLine(u"", 0);
    MaskedLine none(0, empty, {});
    EXPECT_TRUE(none.begin(0) == none.end(0));
}

TEST(MaskedLine, CountUnmaskedCountsTheWholeText) {
    Line line = MakeLine(u"a  b\r\n", 2);
    // Of the six units, collapsing hides only the second space, leaving 5. Adding kEndings hides
    // "\r\n" as well and leaves 3. The count takes no flags of its own, so an unmasked ending is
    // counted.
    EXPECT_EQ(MaskedLine(kCollapse, line, {}).CountUnmasked(), 5u);
    EXPECT_EQ(MaskedLine(kCollapse | kEndings, line, {}).CountUnmasked(), 3u);
    // A run of 100 masked units followed by a single visible one checks that a long masked stretch
    // is counted correctly to its end.
    Line longLine = MakeLine(std::u16string(100, u' ') + u"x", 0);
    EXPECT_EQ(MaskedLine(kLeading, longLine, {}).CountUnmasked(), 1u);
}

TEST(MaskedLine, IncludeExpressionsKeepOnlyTheSelectedFields) {
    Line line = MakeLine(u"ID:42 some text\r\n", 2);
    MaskedLine masked(0, line, {});
    // Include rules work the other way round from the constructor's rules: whatever the chosen
    // fields do not cover becomes masked. Group 1 is "42" at indexes 3 and 4, so the three units
    // before it and the twelve after it are hidden.
    masked.ApplyIncludeExpressions({Rule(u"^ID:(\\d+)", u"1")});
    EXPECT_TRUE(masked.pairingMatched);
    EXPECT_EQ(MaskText(masked), "xxx..xxxxxxxxxxxx"); // the line ending too
}

TEST(MaskedLine, IncludeExpressionThatMatchesNothingChangesNothing) {
    Line line = MakeLine(u"a  b\n", 1);
    MaskedLine masked(kCollapse, line, {});
    std::string before = MaskText(masked);
    // Without a match the mask must stay as it was. Treating "no field selected" as "keep nothing"
    // would hide the whole line.
    masked.ApplyIncludeExpressions({Rule(u"zzz", u"*")});
    EXPECT_FALSE(masked.pairingMatched);
    EXPECT_EQ(MaskText(masked), before);
    // An empty list behaves like a list without a match: the flag stays false and the mask is
    // untouched.
    masked.ApplyIncludeExpressions({});
    EXPECT_FALSE(masked.pairingMatched);
    EXPECT_EQ(MaskText(masked), before);
}

TEST(MaskedLine, IncludeExpressionsCombineWithTheExistingMask) {
    Line line = MakeLine(u"k=1 2", 0);
    ExpressionList exclude{Rule(u"1", u"*")};
    MaskedLine masked(0, line, exclude);
    // Including a field does not uncover what is already hidden. Groups 1 and 2 select indexes 2
    // and 4, but the exclude rule has masked the '1' at index 2, so only the '2' remains visible.
    masked.ApplyIncludeExpressions({Rule(u"k=(\\d) (\\d)", u"1-2")});
    EXPECT_EQ(MaskText(masked), "xxxx.");
}

TEST(MaskedLine, AGivenUpExpressionIsRecordedAndTheOthersStillApply) {
    Line line = MakeLine(std::u16string(40, u'a') + u" 7", 0);
    // The first pattern can split 40 letters 'a' in a huge number of ways and never finds its 'b',
    // so a backtracking matcher gives up on it. The second pattern is cheap and must still mask
    // the '7' at index 41.
    ExpressionList rules{Rule(u"(a|aa)+b", u"*"), Rule(u"\\d", u"*")};
    MaskedLine masked(0, line, rules);
    EXPECT_TRUE(masked.IsMasked(41));
    EXPECT_FALSE(masked.IsMasked(0));
    // The failure is read from the expressions in the caller's list, which is why `rules` is a
    // named variable. An expression that gave up masks nothing and leaves a non-empty message; one
    // that ran normally leaves it empty.
    EXPECT_FALSE(rules.front().GetMatchFailure().empty());
    EXPECT_TRUE(rules.back().GetMatchFailure().empty());
}

TEST(MaskedLine, LineWithUnpairedSurrogatesIsMasked) {
    std::u16string text = u"x";
    text += char16_t(0xD800);
    text += u"12";
    text += char16_t(0xDFFF);
    Line line = MakeLine(text, 0);
    ExpressionList rules{Rule(u"\\d+", u"*")};
    EXPECT_EQ(MaskText(MaskedLine(0, line, rules)), "..xx.");
}

// `consumed` is the position expected after a successful read from 0. A `value` of 0 in a row with
// `read` set means the value is not checked.
struct NumberCase {
    std::u16string text;
    bool read;
    double value;
    uint64_t consumed;
};

TEST(MaskedLine, ReadNumber) {
    // An exponent counts only if digits follow it: "1e-x" reads 1 and stops after one unit. The
    // long rows pin the size limit: 126 units are read and 127 are refused. With 125 digits, a
    // bare "e-" is dropped and the read succeeds, but "e-5" brings the number to 128 units and the
    // whole read fails instead of being cut short. An overflowing "1e999" still counts as read and
    // gives HUGE_VAL.
    const NumberCase cases[] = {
        {u"-1.5e3", true, -1500, 6},
        {u"1e ", true, 1, 1},
        {u"1e-x", true, 1, 1},
        {u"1.2.3", true, 1.2, 3},
        {u"42abc", true, 42, 2},
        {u".5", true, 0.5, 2},
        {u"-.5", true, -0.5, 3},
        {u"5.", true, 5, 2},
        {u"2E+3", true, 2, 1}, // '+' is not part of a number
        {u"3e-2", true, 0.03, 4},
        {u"1-2", true, 1, 1},
        {u"--1", false, 0, 0},
        {u"+1", false, 0, 0},
        {u"-", false, 0, 0},
        {u".", false, 0, 0},
        {u"e5", false, 0, 0},
        {u"abc", false, 0, 0},
        {u"", false, 0, 0},
        {u"1e999", true, HUGE_VAL, 5},
        {std::u16string(126, u'7'), true, 0, 126},
        {std::u16string(127, u'7'), false, 0, 0},
        {std::u16string(125, u'7') + u"e-", true, 0, 125},
        {std::u16string(125, u'7') + u"e-5", false, 0, 0},
    };
    for (const NumberCase& c : cases) {
        Line line = MakeLine(c.text, 0);
        MaskedLine masked(0, line, {});
        uint64_t position = 0;
        // No row expects -7, so a read that returns true without storing a result fails the value
        // check.
        double value = -7;
        bool read = masked.ReadNumber(position, c.text.size(), value);
        // Narrowing to char is enough for the failure message because the texts in the table are
        // all ASCII.
        std::string shown(c.text.begin(), c.text.end());
        EXPECT_EQ(read, c.read) << shown;
        if (read && c.read) {
            EXPECT_EQ(position, c.consumed) << shown;
            if (c.value != 0) {
                EXPECT_DOUBLE_EQ(value, c.value) << shown;
            }
        } else {
            // A failed read must leave the position where it was, so that a caller can go on from
            // the same unit.
            EXPECT_EQ(position, 0u) << shown;
        }
    }
}

TEST(MaskedLine, ReadNumberStopsAtMaskedCharactersAndTheLimit) {
    Line line = MakeLine(u"123456", 0);
    // Column 4 is index 3, so the '4' splits the digits into "123" and "56".
    MaskedLine masked(0, line, {}, ParseColumnRanges(u"4"));
    uint64_t position = 0;
    double value = 0;
    ASSERT_TRUE(masked.ReadNumber(position, 6, value));
    EXPECT_EQ(value, 123);
    EXPECT_EQ(position, 3u);
    EXPECT_FALSE(masked.ReadNumber(position, 6, value)); // starts on the masked column
    position = 4;
    // The limit of 5 ends the number after index 4, although the unmasked '6' follows directly.
    ASSERT_TRUE(masked.ReadNumber(position, 5, value));
    EXPECT_EQ(value, 5);
    // Position, limit and text size are all 6 here, so there is no unit to read and the call must
    // return false.
    position = 6;
    EXPECT_FALSE(masked.ReadNumber(position, 6, value));
}

// `flags` is used twice, to build both masks and again for the comparison, and `tolerance` is the
// allowed difference between two numbers.
struct ToleranceCase {
    const char* name;
    std::u16string first;
    std::u16string second;
    uint32_t flags;
    double tolerance;
    bool equal;
};

class Tolerance : public testing::TestWithParam<ToleranceCase> {};

TEST_P(Tolerance, ComparesNumbersWithinTheTolerance) {
    const ToleranceCase& c = GetParam();
    // Only "\n" is recognised as an ending here, so a row that used "\r\n" would have its "\r"
    // counted as content.
    Line first = MakeLine(c.first, c.first.ends_with(u"\n") ? 1 : 0);
    Line second = MakeLine(c.second, c.second.ends_with(u"\n") ? 1 : 0);
    MaskedLine a(c.flags, first, {});
    MaskedLine b(c.flags, second, {});
    // The comparison runs in one direction only, so the table needs separate rows for a longer or
    // masked tail on either line.
    EXPECT_EQ(a.EqualsWithTolerance(b, c.flags, c.tolerance), c.equal);
}

// Numbers are compared by value and other text unit by unit. 1.000 and 1.001 differ by 0.001,
// which passes at 0.002 and fails at 0.0005, while 1500 and 1.5e3 are equal even at tolerance 0. A
// number facing a letter is a difference whatever the tolerance.
INSTANTIATE_TEST_SUITE_P(
    Cases, Tolerance,
    testing::Values(
        ToleranceCase{"within", u"x = 1.000 y", u"x = 1.001 y", 0, 0.002, true},
        ToleranceCase{"outside", u"x = 1.000 y", u"x = 1.001 y", 0, 0.0005, false},
        ToleranceCase{"identical", u"abc", u"abc", 0, 0, true},
        ToleranceCase{"text_differs", u"abc 1", u"abd 1", 0, 1, false},
        ToleranceCase{"number_against_text", u"a 1", u"a b", 0, 1, false},
        ToleranceCase{"other_is_longer", u"ab", u"abc", 0, 0, false},
        ToleranceCase{"this_is_longer", u"abc", u"ab", 0, 0, false},
        ToleranceCase{"different_notation_same_value", u"v 1500", u"v 1.5e3", 0, 0, true},
        ToleranceCase{"case_folded", u"Value 2", u"vALUE 2.0001", TextOptionIgnoreCase, 0.001, true},
        ToleranceCase{"case_kept", u"Value 2", u"value 2", 0, 0.001, false},
        ToleranceCase{"whitespace_as_space", u"a\t1", u"a 1", TextOptionCollapseWhitespace, 0, true},
        ToleranceCase{"line_endings_ignored", u"a 1\n", u"a 1", TextOptionIgnoreLineEndings, 0, true},
        ToleranceCase{"line_endings_count", u"a 1\n", u"a 1", 0, 0, false},
        ToleranceCase{"masked_whitespace_skipped", u"a  1", u"a 1", TextOptionCollapseWhitespace, 0, true},
        // Hidden characters at the end of either line do not make the lines differ.
        ToleranceCase{"masked_tail_of_other_line", u"a 1.0", u"a 1.0001  ",
                      TextOptionIgnoreTrailingWhitespace, 0.001, true},
        ToleranceCase{"masked_tail_of_this_line", u"a 1.0001 \t", u"a 1", TextOptionIgnoreTrailingWhitespace,
                      0.001, true},
        ToleranceCase{"unmasked_tail_differs", u"a 1.0", u"a 1.0001  ", 0, 0.001, false}),
    [](const testing::TestParamInfo<ToleranceCase>& info) { return std::string(info.param.name); });

TEST(MaskedLine, CollectNumbers) {
    Line line = MakeLine(u"x1 -2.5e1 v3,4 abc\r\n", 2);
    MaskedLine masked(0, line, {});
    std::vector<NumberToken> numbers;
    masked.CollectNumbers(numbers);
    // ASSERT and not EXPECT, because the lines below index into the vector and a shorter one would
    // be read out of bounds.
    ASSERT_EQ(numbers.size(), 4u);
    EXPECT_EQ(numbers[0].prefix, u'x');
    EXPECT_EQ(numbers[0].start, 1u);
    EXPECT_EQ(numbers[0].end, 2u);
    EXPECT_EQ(numbers[0].value, 1);
    EXPECT_EQ(numbers[1].prefix, 0); // a space before it
    // The token starts at its minus sign and `end` is exclusive, so "-2.5e1" covers 3 to 9 and its
    // exponent is part of the value, -25.
    EXPECT_EQ(numbers[1].start, 3u);
    EXPECT_EQ(numbers[1].end, 9u);
    EXPECT_EQ(numbers[1].value, -25);
    EXPECT_EQ(numbers[2].prefix, u'v');
    EXPECT_EQ(numbers[2].value, 3);
    EXPECT_EQ(numbers[3].prefix, 0); // after a comma
    EXPECT_EQ(numbers[3].value, 4);
}

TEST(MaskedLine, CollectNumbersForgetsThePrefixAcrossMaskedCharacters) {
    Line line = MakeLine(u"é5 a#6 b7", 0);
    ExpressionList rules{Rule(u"#", u"*")};
    MaskedLine masked(0, line, rules);
    std::vector<NumberToken> numbers;
    masked.CollectNumbers(numbers);
    ASSERT_EQ(numbers.size(), 3u);
    EXPECT_EQ(numbers[0].prefix, u'é'); // alphabetic beyond ASCII
    // The 'a' at index 3 is separated from the '6' by the masked '#'. If masked units were simply
    // skipped, the prefix would be 'a'; it has to be 0.
    EXPECT_EQ(numbers[1].prefix, 0);
    EXPECT_EQ(numbers[1].start, 5u);
    EXPECT_EQ(numbers[2].prefix, u'b');
}

// A record holds the start on each side, the length on each side, and the kind; `side` picks which
// length applies. Lengths count unmasked units, while the expected spans are positions in the full
// text, masked units included.
struct SpanCase {
    const char* name;
    std::u16string text;
    std::u16string columns; // masked columns
    std::vector<ChangeRecord> records;
    int side;
    uint64_t rangeStart;
    uint64_t rangeEnd;
    std::vector<InlineSpan> expected;
};

class Spans : public testing::TestWithParam<SpanCase> {};

TEST_P(Spans, EmitSpansCountsUnmaskedCharacters) {
    const SpanCase& c = GetParam();
    Line line = MakeLine(c.text, 0);
    MaskedLine masked(0, line, {}, ParseColumnRanges(c.columns));
    InlineSpanList list;
    // Starts with a buffer present so that the check at the end shows EmitSpans drops it when it
    // writes spans.
    list.styleBuffer = std::make_unique<uint8_t[]>(4);
    masked.EmitSpans(c.records, c.side, c.rangeStart, c.rangeEnd, list);
    EXPECT_EQ(list.spans, c.expected);
    EXPECT_EQ(list.styleBuffer, nullptr);
}

using S = DiffConstants;

// In masked_inside_a_record, the four changed units are indexes 0, 3, 4 and 5, so the record is
// split around the masked 1-2, which gets an Unchanged span of its own. Neighbouring spans of the
// same kind are not merged, a record with length 0 on this side leaves an empty span such as {1,
// 1}, and a record that counts too many units is cut off at the end of the range. In the subrange
// row, counting starts at rangeStart, so two units from 2 give {2, 4}.
INSTANTIATE_TEST_SUITE_P(
    Cases, Spans,
    testing::Values(
        SpanCase{"no_mask",
                 u"abcd",
                 u"",
                 {{0, 0, 2, 2, S::Unchanged}, {2, 2, 2, 1, S::Changed}},
                 0,
                 0,
                 4,
                 {{0, 2, S::Unchanged}, {2, 4, S::Changed}}},
        SpanCase{"masked_inside_a_record",
                 u"abcdef",
                 u"2-3",
                 {{0, 0, 4, 4, S::Changed}},
                 0,
                 0,
                 6,
                 {{0, 1, S::Changed}, {1, 3, S::Unchanged}, {3, 6, S::Changed}}},
        SpanCase{"masked_between_records",
                 u"abcd",
                 u"2",
                 {{0, 0, 1, 1, S::Unchanged}, {1, 1, 2, 2, S::Changed}},
                 0,
                 0,
                 4,
                 {{0, 1, S::Unchanged}, {1, 2, S::Unchanged}, {2, 4, S::Changed}}},
        SpanCase{"empty_record_on_this_side",
                 u"ab",
                 u"",
                 {{0, 0, 1, 1, S::Unchanged}, {1, 1, 0, 3, S::Inserted}, {1, 4, 1, 1, S::Unchanged}},
                 0,
                 0,
                 2,
                 {{0, 1, S::Unchanged}, {1, 1, S::Inserted}, {1, 2, S::Unchanged}}},
        SpanCase{"second_side_counts", u"xy", u"", {{0, 0, 5, 2, S::Changed}}, 1, 0, 2, {{0, 2, S::Changed}}},
        SpanCase{"masked_tail",
                 u"abcd",
                 u"4",
                 {{0, 0, 3, 3, S::Unchanged}},
                 0,
                 0,
                 4,
                 {{0, 3, S::Unchanged}, {3, 4, S::Unchanged}}},
        SpanCase{"subrange", u"abcdef", u"", {{0, 0, 2, 2, S::Removed}}, 0, 2, 4, {{2, 4, S::Removed}}},
        SpanCase{"records_count_more_than_the_range",
                 u"abc",
                 u"2",
                 {{0, 0, 9, 9, S::Changed}},
                 0,
                 0,
                 3,
                 {{0, 1, S::Changed}, {1, 2, S::Unchanged}, {2, 3, S::Changed}}}),
    [](const testing::TestParamInfo<SpanCase>& info) { return std::string(info.param.name); });

TEST(CharsEqual, FoldsOnlyAtoZAndTurnsWhitespaceIntoSpace) {
    struct Case {
        bool whitespaceAsSpace;
        bool foldCase;
        char16_t a;
        char16_t b;
        bool equal;
    };
    // '[' and '{' are 0x20 apart just like 'A' and 'a', so folding by flipping that bit without a
    // letter check would wrongly match them. "\r" and "\n" are not turned into a space and differ
    // from each other, even though other white space compares as equal.
    const Case cases[] = {
        {false, false, u'a', u'a', true},      {false, false, u'a', u'A', false},
        {false, true, u'a', u'A', true},       {false, true, u'ä', u'Ä', false},
        {false, true, u'[', u'{', false},      {true, false, u'\t', u' ', true},
        {true, false, u'\u3000', u'\t', true}, {false, false, u'\t', u' ', false},
        {true, false, u'\r', u' ', false},     {true, false, u'\n', u'\n', true},
        {true, true, u'\n', u'\r', false},     {true, false, u'x', u' ', false},
    };
    for (const Case& c : cases) {
        // The units are printed as int because C++20 deletes the narrow stream's output operator
        // for char16_t.
        EXPECT_EQ(CharsEqual(c.whitespaceAsSpace, c.foldCase, c.a, c.b), c.equal)
            << int(c.a) << " " << int(c.b) << " " << c.whitespaceAsSpace << c.foldCase;
    }
}

} // namespace
