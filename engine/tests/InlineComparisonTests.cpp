// The comparison inside changed lines: spans on both lines, ranges, and bounds on huge lines.
#include "engine/text/InlineComparison.h"
#include "engine/text/LinePairing.h"
#include "engine/text/TextOptionFlags.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace ondrix::konfa::engine;

namespace {

// Checks the comparison that marks what differs inside a pair of changed lines. A fixture holds
// one line per side and a context pointing at them; CompareLinePairInline writes spans onto the
// lines themselves and returns the search work it spent, and the tests then read the spans back as
// text or as one state per character. LinePair supplies masked lines made in advance, while
// UnpreparedPair leaves them out so that the comparison has to find or build its own. Since
// results stay on the lines, a test that compares twice builds a new fixture for each run. The
// table covers short lines with exact spans, the bounds tests cover lines of up to five million
// characters, and the last test compares reused masked lines with fresh ones.
constexpr uint32_t kSimple = TextOptionSimpleInlineChanges;
constexpr uint32_t kDetailed = TextOptionDetailedInlineChanges;
constexpr uint32_t kCase = TextOptionIgnoreCase;
constexpr uint32_t kEndings = TextOptionIgnoreLineEndings;
constexpr uint32_t kCollapse = TextOptionCollapseWhitespace;
constexpr uint32_t kAllSpace = TextOptionIgnoreAllWhitespace;
constexpr uint32_t kNumbers = TextOptionNumericTolerance;
// The NumericTolerance setting 0.002 as the engine holds it.
constexpr double kTolerance = 0.002 + 2.220446049250313e-14;

// The pair \r\n has to be tried before the single characters, or "abc\r\n" would give 1 instead of
// 2. The size check keeps the subtraction from wrapping on texts shorter than two characters. Text
// with no ending, and empty text, gives 0.
unsigned LineEndingLength(const std::u16string& text) {
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, u"\r\n") == 0) {
        return 2;
    }
    return !text.empty() && (text.back() == u'\n' || text.back() == u'\r') ? 1 : 0;
}

// One line on each side of a changed block, with their prepared masked lines.
struct LinePair {
    LineChunkList lines[2];
    std::vector<MaskedLine> prepared[2];
    // Holds pointers to the two arrays above, so a LinePair must stay where it was built: a copy's
    // context would still point into the original.
    InlineComparisonContext context;

    LinePair(const std::u16string& a, const std::u16string& b, uint32_t flags,
             const std::vector<std::u16string>& ignorePatterns = {}, double costThreshold = 0.5) {
        // Shared with the context at the end of the constructor, so the expressions outlive it;
        // the same list masks the prepared lines, which keeps both views of the ignored text
        // alike.
        auto ignore = std::make_shared<ExpressionList>();
        for (const std::u16string& pattern : ignorePatterns) {
            ignore->emplace_back(std::make_shared<RegularExpr>(pattern.c_str(), 0u), ParseFieldList(u"*"));
        }
        // The first side is marked against its next file and the second against its previous one.
        // Spans reads the matching slots, 1 for side 0 and 0 for side 1.
        lines[0].EmplaceBack(a, LineEndingLength(a)).SetStateAgainstNext(DiffConstants::Changed);
        lines[1].EmplaceBack(b, LineEndingLength(b)).SetStateAgainstPrevious(DiffConstants::Changed);
        for (int side = 0; side < 2; ++side) {
            prepared[side].emplace_back(flags, lines[side].At(0), *ignore, ColumnRangeList{});
            context.lines[side] = &lines[side];
            context.preparedLines[side] = &prepared[side];
        }
        context.optionFlags = flags;
        // The small excess over 0.002 matters at the boundary: as doubles, 1.002 minus 1.000 comes
        // out slightly above 0.002, yet the table expects those two numbers to count as equal.
        context.numericTolerance = kTolerance;
        context.costThreshold = costThreshold;
        context.ignoreExpressions = ignore;
    }

    // The spans of a side's line against the other side: "begin-end:state ...", or "none".
    std::string Spans(int side) {
        const Line& line = lines[side].At(0);
        const InlineSpanList* list = line.GetSpans(side == 0 ? 1 : 0);
        // A line that was given no span list reads as "none", which differs from the empty string
        // an empty list would give. Two empty lines are the case in the table that expects it.
        if (!list) {
            return "none";
        }
        std::ostringstream out;
        for (const InlineSpan& span : list->spans) {
            // The separator goes before every span but the first, so the text has no trailing
            // space and can be compared directly with the table's strings.
            out << (out.tellp() > 0 ? " " : "") << span.begin << '-' << span.end << ':'
                << static_cast<int>(span.state);
        }
        return out.str();
    }
};

struct InlineCase {
    const char* name;
    std::u16string first;
    std::u16string second;
    uint32_t flags;
    // Each pattern is applied with the field list "*". For "[0-9]+" that masks the whole match, as
    // the masked_digits case shows: 123 and 4567 both come out Unchanged.
    std::vector<std::u16string> ignore;
    // Compared with changed characters over all characters of both lines, endings included.
    // "abcd\n" against "abxy\n" has 4 changed of 10, so 0.4 drops the detail and 0.41 keeps it.
    double costThreshold;
    // Ends are exclusive, and begin equal to end marks a point where only the other line has text.
    // When the detail is dropped, one span covers the whole line, with state 3 on the first side
    // and 2 on the second. Characters left out of the comparison still get spans: collapsing "a
    // b\n" gives the second space its own 2-3:0.
    std::string firstSpans;
    std::string secondSpans;
};

class InlineSpans : public testing::TestWithParam<InlineCase> {};

TEST_P(InlineSpans, OnBothLines) {
    const InlineCase& c = GetParam();
    LinePair pair(c.first, c.second, c.flags, c.ignore, c.costThreshold);
    // The return value tells only about the search effort; the spans are left on the pair's lines.
    // None of these short cases may run out of budget, so their spans come from the full
    // comparison and not from a fallback.
    SearchBudget work = CompareLinePairInline(pair.context, 0, 0);
    EXPECT_EQ(pair.Spans(0), c.firstSpans);
    EXPECT_EQ(pair.Spans(1), c.secondSpans);
    EXPECT_FALSE(work.exhausted);
}

// Neighbouring spans of equal state are not merged when numbers are compared, since the line is
// cut at each number: "x=1.000 y=5\n" gives 0-2, 2-7, 7-10, 10-11 and 11-12. In number_inserted
// the added space and 7 are two pieces, hence two empty spans at 3. The simple comparison sees one
// middle, so in simple_both_ends 12 of 18 characters count as changed; a threshold of 0.5 would
// drop that detail, and 0.75 keeps it.
INSTANTIATE_TEST_SUITE_P(
    Cases, InlineSpans,
    testing::Values(
        // Insertions and deletions: the engine gives the empty span the record's kind, the simple
        // comparison marks the insertion point Removed.
        InlineCase{"engine_insertion",
                   u"abc\n",
                   u"abXc\n",
                   kDetailed,
                   {},
                   0.5,
                   "0-2:0 2-2:2 2-4:0",
                   "0-2:0 2-3:2 3-5:0"},
        InlineCase{"simple_insertion",
                   u"abc\n",
                   u"abXc\n",
                   kSimple,
                   {},
                   0.5,
                   "0-2:0 2-2:3 2-4:0",
                   "0-2:0 2-3:2 3-5:0"},
        InlineCase{"engine_deletion",
                   u"abXc\n",
                   u"abc\n",
                   kDetailed,
                   {},
                   0.5,
                   "0-2:0 2-3:3 3-5:0",
                   "0-2:0 2-2:3 2-4:0"},
        InlineCase{"simple_deletion",
                   u"abXc\n",
                   u"abc\n",
                   kSimple,
                   {},
                   0.5,
                   "0-2:0 2-3:3 3-5:0",
                   "0-2:0 2-2:2 2-4:0"},
        InlineCase{"simple_both_ends",
                   u"[Xab cd]\n",
                   u"[Yab cZ]\n",
                   kSimple,
                   {},
                   0.75,
                   "0-1:0 1-7:1 7-9:0",
                   "0-1:0 1-7:1 7-9:0"},
        InlineCase{"engine_both_ends",
                   u"[Xab cd]\n",
                   u"[Yab cZ]\n",
                   kDetailed,
                   {},
                   0.5,
                   "0-1:0 1-2:1 2-6:0 6-7:1 7-9:0",
                   "0-1:0 1-2:1 2-6:0 6-7:1 7-9:0"},
        InlineCase{"simple_equal", u"abc\n", u"abc\n", kSimple, {}, 0.5, "0-4:0", "0-4:0"},
        // Numbers within the tolerance are equal; beyond it their characters are compared.
        InlineCase{"numbers_within_tolerance",
                   u"x=1.000 y=5\n",
                   u"x=1.002 y=5\n",
                   kDetailed | kNumbers,
                   {},
                   0.5,
                   "0-2:0 2-7:0 7-10:0 10-11:0 11-12:0",
                   "0-2:0 2-7:0 7-10:0 10-11:0 11-12:0"},
        InlineCase{"numbers_beyond_tolerance",
                   u"x=1.000 y=5\n",
                   u"x=1.003 y=5\n",
                   kDetailed | kNumbers,
                   {},
                   0.5,
                   "0-2:0 2-6:0 6-7:1 7-10:0 10-11:0 11-12:0",
                   "0-2:0 2-6:0 6-7:1 7-10:0 10-11:0 11-12:0"},
        InlineCase{"numbers_only_equal_with_tolerance",
                   u"x=1.000 y=5\n",
                   u"x=1.002 y=5\n",
                   kDetailed,
                   {},
                   0.5,
                   "0-6:0 6-7:1 7-12:0",
                   "0-6:0 6-7:1 7-12:0"},
        InlineCase{"number_prefix_letter",
                   u"a1 b2\n",
                   u"a1 c2\n",
                   kDetailed | kNumbers,
                   {},
                   0.5,
                   "0-1:0 1-2:0 2-3:0 3-4:1 4-5:0 5-6:0",
                   "0-1:0 1-2:0 2-3:0 3-4:1 4-5:0 5-6:0"},
        InlineCase{"number_inserted",
                   u"v 1 2\n",
                   u"v 1 7 2\n",
                   kDetailed | kNumbers,
                   {},
                   0.5,
                   "0-2:0 2-3:0 3-3:2 3-3:2 3-4:0 4-5:0 5-6:0",
                   "0-2:0 2-3:0 3-4:2 4-5:2 5-6:0 6-7:0 7-8:0"},
        // Case and white-space options.
        InlineCase{"case_ignored",
                   u"Hello World\n",
                   u"hello world\n",
                   kDetailed | kCase,
                   {},
                   0.5,
                   "0-12:0",
                   "0-12:0"},
        InlineCase{"case_kept",
                   u"Hello World\n",
                   u"hello world\n",
                   kDetailed,
                   {},
                   0.5,
                   "0-1:1 1-6:0 6-7:1 7-12:0",
                   "0-1:1 1-6:0 6-7:1 7-12:0"},
        InlineCase{"simple_case_ignored",
                   u"Hello World\n",
                   u"hello world\n",
                   kSimple | kCase,
                   {},
                   0.5,
                   "0-12:0",
                   "0-12:0"},
        InlineCase{"collapsed_white_space",
                   u"a  b\n",
                   u"a b\n",
                   kDetailed | kCollapse,
                   {},
                   0.5,
                   "0-2:0 2-3:0 3-5:0",
                   "0-4:0"},
        InlineCase{"tab_as_space", u"a\tb\n", u"a b\n", kDetailed | kCollapse, {}, 0.5, "0-4:0", "0-4:0"},
        InlineCase{"tab_is_not_space",
                   u"a\tb\n",
                   u"a b\n",
                   kDetailed,
                   {},
                   0.5,
                   "0-1:0 1-2:1 2-4:0",
                   "0-1:0 1-2:1 2-4:0"},
        InlineCase{"all_white_space_ignored",
                   u"a b c\n",
                   u"abc\n",
                   kDetailed | kAllSpace,
                   {},
                   0.5,
                   "0-1:0 1-2:0 2-3:0 3-4:0 4-6:0",
                   "0-4:0"},
        InlineCase{"line_endings_ignored",
                   u"abc\r\n",
                   u"abc\n",
                   kDetailed | kEndings,
                   {},
                   0.5,
                   "0-3:0 3-5:0",
                   "0-3:0 3-4:0"},
        InlineCase{"line_endings_compared",
                   u"abc\r\n",
                   u"abc\n",
                   kDetailed,
                   {},
                   0.5,
                   "0-3:0 3-4:3 4-5:0",
                   "0-3:0 3-3:3 3-4:0"},
        // Masked characters take no part: lines equal but for them get all-Unchanged spans.
        InlineCase{"masked_digits",
                   u"id=123\n",
                   u"id=4567\n",
                   kDetailed,
                   {u"[0-9]+"},
                   0.5,
                   "0-3:0 3-6:0 6-7:0",
                   "0-3:0 3-7:0 7-8:0"},
        InlineCase{"two_empty_lines", u"", u"", kDetailed, {}, 0.5, "none", "none"},
        // The cost threshold: the share of changed characters at or above it drops the detail.
        InlineCase{"wholly_different", u"abcdef\n", u"uvwxyz\n", kDetailed, {}, 0.5, "0-7:3", "0-7:2"},
        InlineCase{"at_threshold", u"abcd\n", u"abxy\n", kDetailed, {}, 0.4, "0-5:3", "0-5:2"},
        InlineCase{"below_threshold",
                   u"abcd\n",
                   u"abxy\n",
                   kDetailed,
                   {},
                   0.41,
                   "0-2:0 2-4:1 4-5:0",
                   "0-2:0 2-4:1 4-5:0"}),
    [](const testing::TestParamInfo<InlineCase>& info) { return std::string(info.param.name); });

// The character engine's spans and counts over a range pair agree with its records; without it the
// simple comparison reports the same prefix and suffix.
TEST(InlineRanges, SimpleComparisonCountsPrefixSuffixAndMiddle) {
    Line a(u"prefix-AAA-suffix", 0);
    Line b(u"prefix-BBBBB-suffix", 0);
    MaskedLine first(0, a, ExpressionList{});
    MaskedLine second(0, b, ExpressionList{});
    uint64_t matched = 0;
    uint64_t changed = 0;
    std::vector<InlineSpan> spansA;
    std::vector<InlineSpan> spansB;
    CompareCharRangeSimply(
        0, 0, a.text.size(), 0, b.text.size(), first, second,
        [&](uint64_t m, uint64_t c) {
            // Added up and not assigned, so the totals hold however many times the comparison
            // reports.
            matched += m;
            changed += c;
        },
        [&](uint64_t s, uint64_t e, LineState st) {
            spansA.push_back({s, e, st});
        },
        [&](uint64_t s, uint64_t e, LineState st) {
            spansB.push_back({s, e, st});
        });
    // Both counts cover the two sides together: 7 characters of prefix and 7 of suffix on each
    // line give 28 matched, and with the 8 changed that makes 36, the 17 and 19 characters of the
    // lines.
    EXPECT_EQ(matched, 2u * 14u);
    EXPECT_EQ(changed, 3u + 5u);
    EXPECT_EQ(spansA, (std::vector<InlineSpan>{{0, 7, DiffConstants::Unchanged},
                                               {7, 10, DiffConstants::Changed},
                                               {10, 17, DiffConstants::Unchanged}}));
    EXPECT_EQ(spansB, (std::vector<InlineSpan>{{0, 7, DiffConstants::Unchanged},
                                               {7, 12, DiffConstants::Changed},
                                               {12, 19, DiffConstants::Unchanged}}));
}

// Per character, the state the spans of a side give it; fails unless the spans tile the line.
std::vector<LineState> StatesFromSpans(const Line& line, int slot) {
    std::vector<LineState> states;
    // EXPECT does not stop the function, and gtest's ASSERT macros cannot be used in one that
    // returns a value, so the null case needs the explicit return below.
    EXPECT_TRUE(line.GetSpans(slot) != nullptr);
    if (!line.GetSpans(slot)) {
        return states;
    }
    uint64_t next = 0;
    for (const InlineSpan& span : line.GetSpans(slot)->spans) {
        // Each span must start where the last one ended, which rules out gaps and overlaps; the
        // check after the loop makes the last span reach the end of the text. Empty spans pass and
        // add no states.
        EXPECT_EQ(span.begin, next);
        EXPECT_LE(span.begin, span.end);
        states.insert(states.end(), span.end - span.begin, span.state);
        next = span.end;
    }
    EXPECT_EQ(next, line.text.size());
    return states;
}

// The alphabet must not be empty, as its size minus one is the upper bound of the draw. A
// character listed twice is drawn twice as often. The seed fixes the generator's output, but the
// standard leaves the distribution's mapping to the library, so expectations must not rely on
// particular characters.
std::u16string RandomText(std::mt19937& random, size_t length, const std::u16string& alphabet) {
    std::u16string text;
    // The extra place leaves room for the line ending that callers append.
    text.reserve(length + 1);
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
    for (size_t i = 0; i < length; ++i) {
        text.push_back(alphabet[pick(random)]);
    }
    return text;
}

// Digits, signs, the point and the additional e and E let number-like text turn up, which matters
// for the run with numeric tolerance. It has no line break, and '#' and '%' are absent, which the
// scattered-changes test relies on.
const std::u16string kMixedAlphabet = u"abcdefghijklmnopqrstuvwxyz0123456789 .,;-=+eE";

// Two long, wholly different lines stay bounded whatever the options: the searches spend at most the
// line pair's budget, and the results are the linear comparison's.
TEST(InlineBounds, TwoRandomMegabyteLines) {
    std::mt19937 random(5);
    const std::u16string a = RandomText(random, 1 << 20, kMixedAlphabet) + u"\n";
    const std::u16string b = RandomText(random, 1 << 20, kMixedAlphabet) + u"\n";
    for (uint32_t flags : {kDetailed, kSimple, kDetailed | kNumbers | kCase | kCollapse}) {
        SCOPED_TRACE(flags);
        LinePair pair(a, b, flags);
        SearchBudget work = CompareLinePairInline(pair.context, 0, 0);
        EXPECT_LE(work.used, kLinePairSearchBudget);
        // Only the run with numeric tolerance is expected to use up its budget; the other two must
        // finish without running out. The expected spans are the same in all three, so running out
        // may not change the outcome here.
        EXPECT_EQ(work.exhausted, (flags & kNumbers) != 0);
        // At the default threshold of 0.5 nearly everything counts as changed, so each side has
        // just the one whole-line span, its ending included.
        EXPECT_EQ(pair.Spans(0), "0-" + std::to_string(a.size()) + ":3");
        EXPECT_EQ(pair.Spans(1), "0-" + std::to_string(b.size()) + ":2");

        // The pairing's measures of the same pair are bounded too.
        PairingScratch scratch;
        MaskedLine first = BuildPairingMaskedLine(pair.context, pair.lines[0].At(0));
        MaskedLine second = BuildPairingMaskedLine(pair.context, pair.lines[1].At(0));
        // A high score means unlike lines, so these have to come out near the top of the scale,
        // and the similarity check after it must say no.
        EXPECT_GT(ScoreLinePair(pair.context, first, second, scratch), 0.9);
        EXPECT_FALSE(AreLinesSimilar(pair.context, 0, 0, true, (flags & kSimple) != 0));
    }
}

// Many ranges of a few thousand characters between equal numbers: each is under the character
// engine's limit, together they would cost billions of steps. The budget bounds them, and every range
// still gets the right spans (the simple comparison finds the same equal spaces around the letters).
TEST(InlineBounds, ManyWhollyDifferentRangesBetweenEqualNumbers) {
    std::mt19937 random(9);
    std::u16string a;
    std::u16string b;
    // The two alphabets share no letter, so no letter can match and the right answer is known
    // without a second implementation: letters are Changed, while the spaces, the number 42 and
    // the final line break are Unchanged.
    for (int segment = 0; segment < 200; ++segment) {
        a += RandomText(random, 3000, u"abcdefghijklm") + u" 42 ";
        b += RandomText(random, 3000, u"nopqrstuvwxyz") + u" 42 ";
    }
    a += u"\n";
    b += u"\n";
    // Of 600,801 characters on each side 600,000 are changed, a share of about 0.9987. A threshold
    // of 1.0 is needed to keep the detail, as 0.5 would leave a single span per line.
    LinePair pair(a, b, kDetailed | kNumbers, {}, 1.0);
    SearchBudget work = CompareLinePairInline(pair.context, 0, 0);
    EXPECT_LE(work.used, kLinePairSearchBudget);
    // The budget has to run out for this test to mean anything: the per-character check below then
    // covers ranges compared after that point too.
    EXPECT_TRUE(work.exhausted);
    for (int side = 0; side < 2; ++side) {
        const Line& line = pair.lines[side].At(0);
        std::vector<LineState> states = StatesFromSpans(line, side == 0 ? 1 : 0);
        // Stops the test on a mismatch, so the loop below never indexes the text or the states
        // past their end.
        ASSERT_EQ(states.size(), line.text.size());
        for (size_t i = 0; i < states.size(); ++i) {
            char16_t c = line.text[i];
            LineState expected = c >= u'a' && c <= u'z' ? DiffConstants::Changed : DiffConstants::Unchanged;
            ASSERT_EQ(states[i], expected) << "side " << side << " position " << i;
        }
    }
}

// A 5 MB single-line pair differing in 0.1% of its characters: one linear pass, no search work.
TEST(InlineBounds, FiveMegabyteLinePairWithScatteredChanges) {
    std::mt19937 random(3);
    const size_t length = 5u << 20;
    const std::u16string a = RandomText(random, length, kMixedAlphabet);
    std::u16string b = a;
    std::uniform_int_distribution<size_t> where(0, length - 1);
    // Starting values for the minimum and maximum below: the first draw replaces both.
    size_t firstChange = length;
    size_t lastChange = 0;
    for (size_t k = 0; k < length / 1000; ++k) {
        size_t at = where(random);
        // Neither character occurs in the original text, so a position drawn twice goes from '#'
        // to '%' and still differs from the first line. That keeps the recorded first and last
        // positions true ends of the changed stretch.
        b[at] = b[at] == u'#' ? u'%' : u'#';
        firstChange = std::min(firstChange, at);
        lastChange = std::max(lastChange, at);
    }
    {
        LinePair pair(a, b, kDetailed);
        SearchBudget work = CompareLinePairInline(pair.context, 0, 0);
        // Zero work shows that no search was started at all. The linear pass treats everything
        // between the first and last difference as changed, so although about one character in a
        // thousand differs, the share passes 0.5 and the detail is dropped.
        EXPECT_EQ(work.used, 0u);
        EXPECT_EQ(pair.Spans(0), "0-" + std::to_string(length) + ":3");
        EXPECT_EQ(pair.Spans(1), "0-" + std::to_string(length) + ":2");
    }
    {
        // Kept in detail: the common prefix and suffix around one changed middle.
        LinePair pair(a, b, kDetailed, {}, 1.0);
        CompareLinePairInline(pair.context, 0, 0);
        // The span's end is exclusive, hence the 1 added to the last changed position. The
        // expected text has three spans, so it assumes that neither the first nor the last
        // character of the line was changed.
        const std::string middle = std::to_string(firstChange) + "-" + std::to_string(lastChange + 1);
        const std::string expected = "0-" + std::to_string(firstChange) + ":0 " + middle + ":1 " +
                                     std::to_string(lastChange + 1) + "-" + std::to_string(length) + ":0";
        EXPECT_EQ(pair.Spans(0), expected);
        EXPECT_EQ(pair.Spans(1), expected);
    }
    {
        // Paired as a block of one line on each side.
        LinePair pair(a, b, kDetailed);
        pair.context.blockSizeThreshold = 100000;
        ChangeList records;
        // Pairing alone leaves the spans on the lines as well as adding a record:
        // CompareLinePairInline is not called in this block, yet the spans are checked below.
        PairChangedLines(pair.context, 0, 1, 0, 1, records);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0], ChangeRecord(0, 0, 1, 1, DiffConstants::Changed));
        EXPECT_EQ(pair.Spans(0), "0-" + std::to_string(length) + ":3");
    }
}

// A line pair with no prepared masked lines (matching needed none), as the engine hands the inline
// stage its lines under the default options.
struct UnpreparedPair {
    LineChunkList lines[2];
    ColumnRangeList columns;
    // Points at the lines and at the column ranges above, so this object must not be copied or
    // moved either. Its preparedLines are left as they were default-constructed.
    InlineComparisonContext context;

    UnpreparedPair(const std::u16string& a, const std::u16string& b, uint32_t flags,
                   const std::vector<std::u16string>& ignorePatterns, const std::u16string& columnText,
                   const std::vector<std::u16string>& pairingPatterns)
        : columns(ParseColumnRanges(columnText)) {
        auto ignore = std::make_shared<ExpressionList>();
        for (const std::u16string& pattern : ignorePatterns) {
            ignore->emplace_back(std::make_shared<RegularExpr>(pattern.c_str(), 0u), ParseFieldList(u"*"));
        }
        auto pairing = std::make_shared<ExpressionList>();
        for (const std::u16string& pattern : pairingPatterns) {
            // Pairing patterns use field 1 where ignore patterns use "*". The one pattern used
            // here, "^(\\w+):", has a single group, which is "key" in "key: a b".
            pairing->emplace_back(std::make_shared<RegularExpr>(pattern.c_str(), 0u), ParseFieldList(u"1"));
        }
        lines[0].EmplaceBack(a, LineEndingLength(a)).SetStateAgainstNext(DiffConstants::Changed);
        lines[1].EmplaceBack(b, LineEndingLength(b)).SetStateAgainstPrevious(DiffConstants::Changed);
        context.lines = {&lines[0], &lines[1]};
        context.optionFlags = flags;
        context.numericTolerance = kTolerance;
        context.costThreshold = 0.75;
        context.ignoreExpressions = ignore;
        context.pairingExpressions = pairing;
        context.columnRanges = &columns;
    }

    // Unlike LinePair's version this leaves a space after every span, so its text is only good for
    // comparing with another UnpreparedPair, not with the table's strings.
    std::string Spans(int side) {
        const InlineSpanList* list = lines[side].At(0).GetSpans(side == 0 ? 1 : 0);
        if (!list) {
            return "none";
        }
        std::ostringstream out;
        for (const InlineSpan& span : list->spans) {
            out << span.begin << '-' << span.end << ':' << static_cast<int>(span.state) << ' ';
        }
        return out.str();
    }
};

// The inline comparison of a pair takes the lines' pairing masked lines where they mask what the
// display masks, and gives exactly the spans of display masked lines built afresh, whatever the options.
TEST(InlineDisplayLines, PairingMaskedLinesGiveTheSpansOfFreshDisplayLines) {
    struct Setting {
        const char* name;
        uint32_t flags;
        std::vector<std::u16string> ignore;
        std::u16string columns;
        std::vector<std::u16string> pairing;
        // False in two rows: one lacks kCollapse and the other limits the comparison to columns
        // 2-4. Elsewhere a line's pairing form is expected to be fit for display, unless a pairing
        // expression matched that line.
        bool serves; // for lines no pairing expression matches
    };
    const Setting settings[] = {
        {"defaults", kDetailed | kCollapse | kEndings, {}, u"", {}, true},
        {"simple", kSimple | kCollapse | kEndings, {}, u"", {}, true},
        {"ignore_expression", kDetailed | kCollapse, {u"\\d+"}, u"", {}, true},
        {"case_and_ends",
         kDetailed | kCollapse | kCase | TextOptionIgnoreLeadingWhitespace |
             TextOptionIgnoreTrailingWhitespace,
         {},
         u"",
         {},
         true},
        {"all_whitespace", kDetailed | kCollapse | kAllSpace, {}, u"", {}, true},
        {"numbers", kDetailed | kCollapse | kNumbers, {}, u"", {}, true},
        {"no_collapse", kDetailed | kEndings, {}, u"", {}, false},
        {"columns", kDetailed | kCollapse, {}, u"2-4", {}, false},
        {"pairing_expression", kDetailed | kCollapse, {}, u"", {u"^(\\w+):"}, true},
    };
    std::mt19937 random(21);
    std::vector<std::pair<std::u16string, std::u16string>> pairs = {
        {u"key: a  b\tc 12\r\n", u"key: a b  c 13\r\n"},
        {u"  int x = 1;   // one\n", u"\tint  y = 2; // two\n"},
        {u"other:  value\n", u"other: VALUE  \n"},
        {u"abc", u"abd"},
        {u"same  text\n", u"same text\n"},
    };
    // Long lines: under and over the character engine's range limit, with runs of white space.
    for (size_t length : {3000u, 20000u}) {
        // Two spaces and a tab among 14 characters make about one in five white space, so runs
        // that collapsing shortens are common.
        std::u16string a = RandomText(random, length, u"abcdefgh  \t.;=");
        std::u16string b = a;
        for (size_t k = 0; k < length / 100; ++k) {
            // 'x' is not in the alphabet, so every hit is a real change; positions drawn twice
            // only make the changes fewer than one in a hundred. The line ending is appended
            // afterwards and stays equal on both sides.
            b[random() % length] = u'x';
        }
        pairs.emplace_back(a + u"\n", b + u"\n");
    }
    int served = 0;
    for (const Setting& setting : settings) {
        for (const auto& [a, b] : pairs) {
            SCOPED_TRACE(std::string(setting.name) + " line of " + std::to_string(a.size()));
            UnpreparedPair fresh(a, b, setting.flags, setting.ignore, setting.columns, setting.pairing);
            const SearchBudget freshWork = CompareLinePairInline(fresh.context, 0, 0);

            // A second pair from the same input, since the first one's lines already carry their
            // spans.
            UnpreparedPair reused(a, b, setting.flags, setting.ignore, setting.columns, setting.pairing);
            const MaskedLine first = BuildPairingMaskedLine(reused.context, reused.lines[0].At(0));
            const MaskedLine second = BuildPairingMaskedLine(reused.context, reused.lines[1].At(0));
            for (const MaskedLine* masked : {&first, &second}) {
                // Checked per line, because one setting can give both answers: with the pairing
                // expression, the lines starting "key:" and "other:" match and do not serve, while
                // the rest do.
                EXPECT_EQ(PairingLineServesForDisplay(reused.context, *masked),
                          setting.serves && !masked->pairingMatched);
                served += PairingLineServesForDisplay(reused.context, *masked) ? 1 : 0;
            }
            // Both masked lines are passed even when they do not serve, so the comparison must
            // notice that by itself and still give the fresh result.
            const SearchBudget reusedWork = CompareLinePairInline(reused.context, 0, 0, &first, &second);

            EXPECT_EQ(reused.Spans(0), fresh.Spans(0));
            EXPECT_EQ(reused.Spans(1), fresh.Spans(1));
            // Equal work shows that the searches took the same course, which is stronger than
            // merely ending with the same spans.
            EXPECT_EQ(reusedWork.used, freshWork.used);
            EXPECT_EQ(reusedWork.exhausted, freshWork.exhausted);
        }
    }
    // Keeps the test from passing with no line ever reused. By the expectations above 94 lines
    // serve: all 14 in each of six settings, and 10 of 14 with the pairing expression.
    EXPECT_GT(served, 0);
}

} // namespace
