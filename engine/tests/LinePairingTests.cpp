// Pairing the lines of changed blocks: records, one-sided surplus lines, field matches and pair costs.
#include "engine/text/LinePairing.h"
#include "engine/text/SearchWork.h"
#include "engine/text/TextOptionFlags.h"
#include "engine/tests/DescribeRecords.h"

#include <gtest/gtest.h>

#include <limits>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

using namespace ondrix::konfa::engine;
using konfa::testing::Describe;

namespace {

// Checks how the lines of a changed block are matched up and which inline spans they are left
// with. A Block builds two line lists and a context pointing at them, Pair runs the engine over
// the whole block, and the tests read both the returned records and the spans written into the
// lines. Fixed cases cover costs, thresholds, windows and expression keys. Generated lines go both
// to the engine and to a plain reference pairing kept here, or to runs with and without parallel
// scoring, and the outputs must be equal. Cancellation tests plug in advisors that stop a run or
// measure the work between polls.
constexpr uint32_t kSimple = TextOptionSimpleInlineChanges;
constexpr uint32_t kDetailed = TextOptionDetailedInlineChanges;
constexpr uint32_t kNumbers = TextOptionNumericTolerance;
constexpr uint32_t kTopDown = TextOptionTopDownInlineComparisons;
constexpr uint32_t kSymmetricTopDown = TextOptionTopDownForSymmetricalBlocks;
constexpr uint32_t kExactPairing = TextOptionExactMatchWhenPairing;

// A changed block: every line of both sides has state Changed against the other side.
struct Block {
    // Index 0 is the first side and 1 the second. The context stores the addresses of these two
    // lists, so a copied or moved Block would go on working with the lists of the one it came
    // from.
    LineChunkList lines[2];
    InlineComparisonContext context;

    // The empty test has to come first, because back() may not be called on an empty string; such
    // a line gets 0, like one without a final newline. The first side's state is set against the
    // next side and the second side's against the previous one, in line with the span slots read
    // in Results.
    Block(const std::vector<std::u16string>& first, const std::vector<std::u16string>& second,
          uint32_t flags = kDetailed) {
        for (const std::u16string& text : first) {
            lines[0]
                .EmplaceBack(text, text.empty() || text.back() != u'\n' ? 0u : 1u)
                .SetStateAgainstNext(DiffConstants::Changed);
        }
        for (const std::u16string& text : second) {
            lines[1]
                .EmplaceBack(text, text.empty() || text.back() != u'\n' ? 0u : 1u)
                .SetStateAgainstPrevious(DiffConstants::Changed);
        }
        context.lines = {&lines[0], &lines[1]};
        context.optionFlags = flags;
        context.numericTolerance = 0.002 + 2.220446049250313e-14;
        // A pair that costs more than this loses its detail. "ab" against "aX" costs 2/6 and keeps
        // it, while "cd" against "ab" costs 4/6, so both of those lines get one span over the
        // whole line.
        context.costThreshold = 0.5;
        // Compared with the product of the two line counts. The small blocks here stay far below
        // it and are paired exhaustively; a test that wants the recursive pairing lowers it.
        context.blockSizeThreshold = 100000;
    }

    // Besides returning the records, the pairing writes states and spans into the lines. To
    // compare two runs, build a separate Block for each rather than calling this twice.
    ChangeList Pair() {
        ChangeList records;
        PairChangeBlock(context, 0, lines[0].Size(), 0, lines[1].Size(), records);
        return records;
    }

    // Per line of a side: 'n' no span list, '3' or '2' one span over the whole line in that state,
    // 'p' anything else (the detail of a paired line).
    std::string Results(int side) {
        std::string result;
        for (uint64_t i = 0; i < lines[side].Size(); ++i) {
            const Line& line = lines[side].At(i);
            // The first side keeps its spans against the other side in slot 1, the second side in
            // slot 0. Reading the wrong slot would show a line as having no list.
            const InlineSpanList* list = line.GetSpans(side == 0 ? 1 : 0);
            if (!list) {
                // All conditions must hold for a digit: a single span from 0 to the end of the
                // text, line ending included, in state 2 or 3. A list with no spans falls through
                // to 'p'.
                result += 'n';
            } else if (list->spans.size() == 1 && list->spans[0].begin == 0 &&
                       list->spans[0].end == line.text.size() &&
                       list->spans[0].state >= DiffConstants::Inserted) {
                result += static_cast<char>('0' + list->spans[0].state);
            } else {
                result += 'p';
            }
        }
        return result;
    }

    // Every span of every line, for comparing two runs.
    std::string AllSpans() {
        // Writes both slots of both sides, so a span stored in the wrong slot shows up as a
        // difference too. A span from 0 to 2 in state 2 in slot 0 prints as "0/0-2=2". A missing
        // list and an empty one print alike.
        std::ostringstream out;
        for (int side = 0; side < 2; ++side) {
            for (uint64_t i = 0; i < lines[side].Size(); ++i) {
                const Line& line = lines[side].At(i);
                out << side << ':' << i << ':' << line.flags << '[';
                for (int slot = 0; slot < 2; ++slot) {
                    if (line.GetSpans(slot)) {
                        for (const InlineSpan& span : line.GetSpans(slot)->spans) {
                            out << slot << '/' << span.begin << '-' << span.end << '=' << int(span.state)
                                << ' ';
                        }
                    }
                }
                out << "]\n";
            }
        }
        return out.str();
    }
};

// The records of a pairing cover the block in order, without gaps or overlaps.
void ExpectTiling(const ChangeList& records, uint64_t n, uint64_t m) {
    // Holds where the next record has to start on each side. For {0,0,1,1,1}{1,1,0,1,2}{1,2,1,1,1}
    // it moves from 0,0 to 1,1, to 1,2 and to 2,3; a one-sided record advances one side only.
    uint64_t next[2] = {0, 0};
    for (const ChangeRecord& r : records) {
        // Copies: the record's fields are packed.
        const uint64_t start0 = r.start[0];
        const uint64_t start1 = r.start[1];
        EXPECT_EQ(start0, next[0]) << Describe(records);
        EXPECT_EQ(start1, next[1]) << Describe(records);
        next[0] += r.count[0];
        next[1] += r.count[1];
    }
    // Catches records that stop early. An empty record list passes only for a block with no lines
    // on either side.
    EXPECT_EQ(next[0], n);
    EXPECT_EQ(next[1], m);
}

struct PairingCase {
    const char* name;
    std::vector<std::u16string> first;
    std::vector<std::u16string> second;
    uint32_t flags;
    // One group per record in the form {first start, second start, first count, second count,
    // state}, where state 1 is changed, 2 inserted and 3 removed.
    std::string records;
    // One letter per line, in the notation of Block::Results, so the string is as long as the side
    // has lines.
    std::string firstResults;
    std::string secondResults;
};

class BlockPairing : public testing::TestWithParam<PairingCase> {};

TEST_P(BlockPairing, RecordsAndLineResults) {
    const PairingCase& c = GetParam();
    Block block(c.first, c.second, c.flags);
    ChangeList records = block.Pair();
    EXPECT_EQ(Describe(records), c.records);
    ExpectTiling(records, c.first.size(), c.second.size());
    EXPECT_EQ(block.Results(0), c.firstResults);
    EXPECT_EQ(block.Results(1), c.secondResults);
    // The largest block among the cases has 3 x 5 = 15 line pairs, far below the threshold of
    // 100000, so the recursive pairing must not have been used.
    EXPECT_FALSE(block.context.blockLimitExceeded);
}

// The costs quoted below are sums of changed shares. In diagonal_cheaper, "same text" against
// "bbbb" changes 13 of 15 characters and "aaaa" against "same text" 11 of 15, together 24/15 =
// 1.6. In straight_cheaper the shares are 2/6 and 4/6, together 1.0. Newlines count as characters.
// The case name becomes part of the test's name, so it must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, BlockPairing,
    testing::Values(
        PairingCase{"line_inserted_in_the_middle",
                    {u"alpha beta\n", u"gamma delta\n", u"epsilon\n"},
                    {u"alpha beta!\n", u"zzzz qqqq\n", u"gamma delta?\n", u"epsilon.\n"},
                    kDetailed,
                    "{0,0,1,1,1}{1,1,0,1,2}{1,2,1,1,1}{2,3,1,1,1}",
                    "ppp",
                    "p2pp"},
        PairingCase{"line_removed_at_the_top",
                    {u"obsolete header\n", u"int a = 1;\n", u"int b = 2;\n"},
                    {u"int a = 10;\n", u"int b = 20;\n"},
                    kDetailed,
                    "{0,0,1,0,3}{1,0,1,1,1}{2,1,1,1,1}",
                    "3pp",
                    "pp"},
        // Equal lines across the diagonal: leaving two lines alone (1.5) beats two poor pairs (1.6).
        PairingCase{"diagonal_cheaper",
                    {u"same text\n", u"aaaa\n"},
                    {u"bbbb\n", u"same text\n"},
                    kDetailed,
                    "{0,0,0,1,2}{0,1,1,1,1}{1,2,1,0,3}",
                    "p3",
                    "2p"},
        // ... but two fair pairs (1.0) beat it; the second pair's detail is dropped by the threshold.
        PairingCase{"straight_cheaper",
                    {u"ab\n", u"cd\n"},
                    {u"aX\n", u"ab\n"},
                    kDetailed,
                    "{0,0,1,1,1}{1,1,1,1,1}",
                    "p3",
                    "p2"},
        PairingCase{
            "one_against_one_always_paired", {u"abc\n"}, {u"xyz\n"}, kDetailed, "{0,0,1,1,1}", "3", "2"},
        PairingCase{"three_against_one",
                    {u"one\n", u"two\n", u"three\n"},
                    {u"two!\n"},
                    kDetailed,
                    "{0,0,1,0,3}{1,0,1,1,1}{2,1,1,0,3}",
                    "3p3",
                    "p"},
        PairingCase{"one_against_three",
                    {u"two!\n"},
                    {u"one\n", u"two\n", u"three\n"},
                    kDetailed,
                    "{0,0,0,1,2}{0,1,1,1,1}{1,2,0,1,2}",
                    "p",
                    "2p2"},
        PairingCase{"simple_mode",
                    {u"x = compute(a);\n", u"log(x);\n"},
                    {u"y = 0;\n", u"x = compute(b);\n", u"log(x);\n"},
                    kSimple,
                    "{0,0,0,1,2}{0,1,1,1,1}{1,2,1,1,1}",
                    "pp",
                    "2pp"},
        // Top-down pairs in order whatever the lines say; surplus lines are one-sided.
        PairingCase{"top_down_three_against_five",
                    {u"a\n", u"b\n", u"c\n"},
                    {u"a1\n", u"b1\n", u"c1\n", u"d\n", u"e\n"},
                    kDetailed | kTopDown,
                    "{0,0,1,1,1}{1,1,1,1,1}{2,2,1,1,1}{3,3,0,1,2}{3,4,0,1,2}",
                    "ppp",
                    "ppp22"},
        PairingCase{"top_down_three_against_one",
                    {u"a\n", u"b\n", u"c\n"},
                    {u"a1\n"},
                    kDetailed | kTopDown,
                    "{0,0,1,1,1}{1,1,1,0,3}{2,1,1,0,3}",
                    "p33",
                    "p"},
        PairingCase{"symmetric_top_down",
                    {u"same text\n", u"aaaa\n"},
                    {u"bbbb\n", u"same text\n"},
                    kDetailed | kSymmetricTopDown,
                    "{0,0,1,1,1}{1,1,1,1,1}",
                    "33",
                    "22"},
        PairingCase{"symmetric_top_down_uneven",
                    {u"one\n", u"two\n", u"three\n"},
                    {u"two!\n"},
                    kDetailed | kSymmetricTopDown,
                    "{0,0,1,0,3}{1,0,1,1,1}{2,1,1,0,3}",
                    "3p3",
                    "p"}),
    [](const testing::TestParamInfo<PairingCase>& info) { return std::string(info.param.name); });

TEST(BlockPairingTopDown, SurplusLinesTakeTheirOneSidedState) {
    Block block({u"a\n"}, {u"a1\n", u"d\n", u"e\n"}, kDetailed | kTopDown);
    block.Pair();
    EXPECT_EQ(block.lines[1].At(0).GetStateAgainstPrevious(), DiffConstants::Changed);
    for (uint64_t j = 1; j < 3; ++j) {
        const Line& line = block.lines[1].At(j);
        EXPECT_EQ(line.GetStateAgainstPrevious(), DiffConstants::Inserted);
        ASSERT_TRUE(line.GetSpans(0));
        // The span runs to 2 because the newline after the single letter belongs to it.
        EXPECT_EQ(line.GetSpans(0)->spans, (std::vector<InlineSpan>{{0, 2, DiffConstants::Inserted}}));
    }
}

TEST(BlockPairingExpressions, ExactMatchRequiresEqualSelectedFields) {
    auto keys = std::make_shared<ExpressionList>();
    // The key is the word before the equals sign, picked out as field 1 of the expression. What
    // follows the sign has no part in it, which the third case relies on.
    keys->emplace_back(std::make_shared<RegularExpr>(u"^(\\w+)=", 0u), ParseFieldList(u"1"));
    struct Case {
        std::u16string first;
        std::u16string second;
        uint32_t flags;
        std::string records;
    };
    const Case cases[] = {
        // Different keys: pairing would cost 100, leaving both alone 1.5.
        {u"alpha=1\n", u"beta=1\n", kDetailed | kExactPairing, "{0,0,1,0,3}{1,0,0,1,2}"},
        // Without exact matching a one-line block always pairs.
        {u"alpha=1\n", u"beta=1\n", kDetailed, "{0,0,1,1,1}"},
        // Equal keys pair whatever the rest says.
        {u"alpha=1\n", u"alpha=22222\n", kDetailed | kExactPairing, "{0,0,1,1,1}"},
    };
    for (const Case& c : cases) {
        // The expressions are set on the context after the Block is built and before Pair, so the
        // same lines and flags could be run without them.
        Block block({c.first}, {c.second}, c.flags);
        block.context.pairingExpressions = keys;
        EXPECT_EQ(Describe(block.Pair()), c.records);
    }
}

TEST(BlockPairingScores, PairCostIsTheShareOfChangedCharacters) {
    struct Case {
        std::u16string first;
        std::u16string second;
        double cost;
    };
    // Characters of both sides are counted, newlines included. "abc" against "xyz" has 8
    // characters, of which the two newlines match, giving 6/8; "abcd" against "abXd" has 10, of
    // which c and X differ, giving 2/10. Two empty lines have a total of 0 and must still cost 0
    // rather than the result of a division by zero.
    const Case cases[] = {
        {u"abc\n", u"abc\n", 0.0},
        {u"abc\n", u"xyz\n", 6.0 / 8.0},
        {u"abcd\n", u"abXd\n", 2.0 / 10.0},
        {u"", u"", 0.0},
        // White-space runs compare as one space in the pairing, whatever the options.
        {u"a  b\n", u"a b\n", 0.0},
    };
    for (const Case& c : cases) {
        // The Block keeps its default flags, which do not include whitespace collapsing. The last
        // case therefore shows that building the masked line for pairing brings it in.
        Block block({c.first}, {c.second});
        MaskedLine first = BuildPairingMaskedLine(block.context, block.lines[0].At(0));
        MaskedLine second = BuildPairingMaskedLine(block.context, block.lines[1].At(0));
        PairingScratch scratch;
        EXPECT_DOUBLE_EQ(ScoreLinePair(block.context, first, second, scratch), c.cost);
    }
}

TEST(BlockPairingSimilarity, FewerChangedThanMatchedCharacters) {
    struct Case {
        std::u16string first;
        std::u16string second;
        bool similar;
    };
    const Case cases[] = {
        {u"int value = 1;\n", u"int value = 2;\n", true},
        {u"abcdef\n", u"uvwxyz\n", false},
        {u"abcd\n", u"abxy\n", true}, // 4 changed, 6 matched
        {u"abc\n", u"axy\n", false},  // 4 changed, 4 matched
    };
    for (const Case& c : cases) {
        Block block({c.first}, {c.second});
        // The comparison is strict: 4 changed against 6 matched is similar, 4 against 4 is not.
        // The matched counts include the newline of both lines, so "abcd" and "abxy" share a, b
        // and the newline, twice 3.
        EXPECT_EQ(AreLinesSimilar(block.context, 0, 0, false, false), c.similar)
            << std::string(c.first.begin(), c.first.end());
    }
}

TEST(BlockPairingThreshold, ProductAtTheThresholdIsExhaustiveOneMoreIsRecursive) {
    const std::vector<std::u16string> first = {u"a1\n", u"b1\n", u"c1\n"};
    const std::vector<std::u16string> second = {u"a2\n", u"b2\n", u"c2\n", u"d2\n"};
    {
        Block block(first, second);
        // 3 x 4 lines make exactly 12 pairs. A product equal to the threshold still goes the
        // exhaustive way, and largestBlockProduct then keeps its 0.
        block.context.blockSizeThreshold = 12;
        block.Pair();
        EXPECT_FALSE(block.context.blockLimitExceeded);
        EXPECT_EQ(block.context.largestBlockProduct, 0u);
    }
    {
        Block block(first, second);
        block.context.blockSizeThreshold = 11;
        // Starts from a smaller value left by an earlier block, which the product of 12 must
        // replace.
        block.context.largestBlockProduct = 5;
        ChangeList records = block.Pair();
        EXPECT_TRUE(block.context.blockLimitExceeded);
        EXPECT_EQ(block.context.largestBlockProduct, 12u);
        ExpectTiling(records, 3, 4);
    }
}

TEST(BlockPairingThreshold, AHugeThresholdNeverBuildsAMatrixPastTheCap) {
    // 2049 x 2049 lines is just past the cap; a threshold from a saved file cannot lift it.
    std::vector<std::u16string> first;
    std::vector<std::u16string> second;
    // The number keeps the lines of a side distinct, and the leading letter keeps a line from
    // being equal to one on the other side.
    for (int i = 0; i < 2049; ++i) {
        const std::string n = std::to_string(i);
        first.push_back(u"a" + std::u16string(n.begin(), n.end()) + u"\n");
        second.push_back(u"b" + std::u16string(n.begin(), n.end()) + u"\n");
    }
    // 2049 x 2049 is 4,198,401. If the cap were raised to that or beyond, the block would be
    // paired exhaustively and the checks below would no longer test the cap, so the test stops
    // here first.
    ASSERT_GT(uint64_t{2049} * 2049, kMaxExhaustivePairingCells);
    // Runs once with a window size of 0 and once with 2^40, far more than the block has lines, so
    // that a large window cannot lead round the cap either.
    for (int64_t window : {int64_t{0}, int64_t{1} << 40}) {
        Block block(first, second);
        block.context.blockSizeThreshold = std::numeric_limits<int32_t>::max();
        block.context.windowSize = window;
        ChangeList records = block.Pair();
        EXPECT_TRUE(block.context.blockLimitExceeded) << window;
        ExpectTiling(records, 2049, 2049);
    }
}

TEST(BlockPairingWindows, UnpairedLinesAfterAWindowsLastPairGoToTheNextWindow) {
    // The first window (2 x 2) leaves "aaaa" alone after its last pair; the next window starts right
    // after that pair and pairs it with "aaaa!".
    Block block({u"same text\n", u"aaaa\n"}, {u"bbbb\n", u"same text\n", u"aaaa!\n"});
    // In the first window the diagonal wins as in diagonal_cheaper, 1.5 against 1.6. If "aaaa"
    // were settled there as removed, "aaaa!" would be left without a partner and the records would
    // end in {1,2,1,0,3}{2,2,0,1,2}.
    block.context.windowSize = 2;
    ChangeList records = block.Pair();
    EXPECT_EQ(Describe(records), "{0,0,0,1,2}{0,1,1,1,1}{1,2,1,1,1}");
    EXPECT_EQ(block.Results(0), "pp");
    EXPECT_EQ(block.Results(1), "2pp");
}

TEST(BlockPairingWindows, WindowsCoverUnevenBlocks) {
    std::vector<std::u16string> first;
    std::vector<std::u16string> second;
    for (int i = 0; i < 9; ++i) {
        first.push_back(u"line number " + std::u16string(1, static_cast<char16_t>(u'a' + i)) + u"\n");
    }
    for (int i = 0; i < 4; ++i) {
        // Steps by two letters, giving a, c, e and g, so the partners of these lines lie ever
        // further from the same index on the first side.
        second.push_back(u"line number " + std::u16string(1, static_cast<char16_t>(u'a' + 2 * i)) + u"!\n");
    }
    Block block(first, second);
    block.context.windowSize = 3;
    // The windows run out on the short side first. Only the coverage is checked, not which lines
    // become partners.
    ExpectTiling(block.Pair(), first.size(), second.size());
}

std::vector<std::u16string> SameLines(const std::u16string& text, int count) {
    return std::vector<std::u16string>(static_cast<size_t>(count), text);
}

TEST(BlockPairingRecursive, LopsidedRemainderIsNotPaired) {
    // The sides share nothing but the newline, so no pair is similar. With more than 24 lines on
    // one side, and twice the other side's 10 being less than 30, the remainder stays one Changed
    // record.
    Block block(SameLines(u"abcdefgh\n", 30), SameLines(u"stuvwxyz\n", 10));
    block.context.blockSizeThreshold = 0;
    // The single record is Changed, yet the lines carry one-sided spans, since none of them has a
    // partner to be compared with.
    EXPECT_EQ(Describe(block.Pair()), "{0,0,30,10,1}");
    EXPECT_EQ(block.Results(0), std::string(30, '3'));
    EXPECT_EQ(block.Results(1), std::string(10, '2'));
    EXPECT_TRUE(block.context.blockLimitExceeded);
    EXPECT_EQ(block.context.largestBlockProduct, 300u);
}

TEST(BlockPairingRecursive, LessLopsidedRemainderIsSplitFurther) {
    // Twice 15 is 30, which is not less than 30, so this block is just past the edge at which a
    // remainder is left whole, and it gets split.
    Block block(SameLines(u"abcdefgh\n", 30), SameLines(u"stuvwxyz\n", 15));
    block.context.blockSizeThreshold = 0;
    ChangeList records = block.Pair();
    EXPECT_GT(records.size(), 1u);
    ExpectTiling(records, 30, 15);
    for (const ChangeRecord& r : records) {
        EXPECT_NE(r.GetBlockState(), DiffConstants::Unchanged);
    }
    EXPECT_EQ(block.Results(0), std::string(30, '3'));
    EXPECT_EQ(block.Results(1), std::string(15, '2'));
}

TEST(BlockPairingRecursive, PeelsSimilarPairsOffBothEndsThenSplits) {
    // The ends are tried in turn: 0 with 0, then 3 with 4, then 1 with 1, after which both ends
    // fail. What remains is "zzzz" against two lines, which the split takes apart into one removed
    // and two single inserted records.
    Block block({u"line 1\n", u"line 2\n", u"zzzz\n", u"line 4\n"},
                {u"line 1!\n", u"line 2!\n", u"yyyy\n", u"qqqq\n", u"line 4!\n"});
    block.context.blockSizeThreshold = 0;
    ChangeList records = block.Pair();
    EXPECT_EQ(Describe(records), "{0,0,1,1,1}{1,1,1,1,1}{2,2,1,0,3}{3,2,0,1,2}{3,3,0,1,2}{3,4,1,1,1}");
    EXPECT_EQ(block.Results(0), "pp3p");
    EXPECT_EQ(block.Results(1), "pp22p");
}

// Lines from a small vocabulary, so that a block has similar and dissimilar pairs.
std::vector<std::u16string> RandomLines(std::mt19937& random, int count) {
    static const std::u16string words[] = {u"alpha", u"beta", u"gamma", u"delta", u"1.5", u"2.25",
                                           u"x",     u"y",    u"=",     u"(",     u")",   u"return"};
    std::uniform_int_distribution<int> wordCount(1, 8);
    // The results of the standard distributions are not fixed by the C++ standard, so another
    // library may give other lines for the same seed. Tests built on these lines should not expect
    // particular records.
    std::uniform_int_distribution<size_t> pick(0, std::size(words) - 1);
    std::vector<std::u16string> lines;
    for (int i = 0; i < count; ++i) {
        std::u16string line;
        for (int w = wordCount(random); w > 0; --w) {
            line += words[pick(random)] + u" ";
        }
        lines.push_back(line + u"\n");
    }
    return lines;
}

TEST(BlockPairingParallel, ParallelAndSequentialScoringGiveTheSameResults) {
    std::mt19937 random(11);
    const uint32_t flagSets[] = {kDetailed, kSimple, kDetailed | kNumbers};
    for (int round = 0; round < 6; ++round) {
        // The six rounds run each flag set twice. The set repeats every three rounds and windows
        // are used in odd rounds, so each set is tried once with windows and once without.
        const std::vector<std::u16string> first = RandomLines(random, 15 + round * 3);
        const std::vector<std::u16string> second = RandomLines(random, 20 + round);
        const uint32_t flags = flagSets[round % 3];
        Block parallel(first, second, flags);
        Block sequential(first, second, flags);
        sequential.context.parallelScoring = false;
        if (round % 2 == 1) {
            parallel.context.windowSize = sequential.context.windowSize = 12;
        }
        // The smallest block, in round 0, has 15 x 20 = 300 pairs. A block too small for parallel
        // scoring would make both runs take the same path, and the comparison would prove nothing.
        ASSERT_GT(first.size() * second.size(), kParallelScoringCells);
        ChangeList parallelRecords = parallel.Pair();
        ChangeList sequentialRecords = sequential.Pair();
        EXPECT_EQ(Describe(parallelRecords), Describe(sequentialRecords)) << "round " << round;
        // Equal records are not enough, since the display detail of a pair is stored in the lines
        // and not in its record.
        EXPECT_EQ(parallel.AllSpans(), sequential.AllSpans()) << "round " << round;
        ExpectTiling(parallelRecords, first.size(), second.size());
    }
}

// Abandons the comparison at the given poll, counting polls from every thread.
class AbandonAfter : public AbandonedAdvisor {
public:
    explicit AbandonAfter(int polls) : m_left(polls) {}
    // fetch_sub returns the value before the subtraction. With 50 polls granted, polls 1 to 50 see
    // 50 down to 1 and go on; the 51st sees 0 and abandons, and so do the polls after it.
    bool IsAbandoned() override { return m_left.fetch_sub(1) <= 0; }
    void ReportProgress(int) override {}
    void Abandon() override { m_left = 0; }

private:
    // Atomic because scoring threads poll at the same time; a lost decrement would shift the poll
    // at which the run stops.
    std::atomic<int> m_left;
};

TEST(BlockPairingCancellation, AbandonedScoringRaisesOnTheCallersThread) {
    std::mt19937 random(2);
    const std::vector<std::u16string> first = RandomLines(random, 20);
    const std::vector<std::u16string> second = RandomLines(random, 20);
    for (bool parallelScoring : {true, false}) {
        Block block(first, second);
        block.context.parallelScoring = parallelScoring;
        // The 20 x 20 lines have to bring about more than 50 polls. With fewer, the run would end
        // normally and nothing would be thrown.
        AbandonAfter advisor(50);
        Abandonable engine;
        engine.advisor = &advisor;
        // The context holds only a pointer to the engine, and the engine one to the advisor, so
        // both must live until Pair is done.
        block.context.engine = &engine;
        // Only an exception on this thread is seen here, so with parallel scoring an abandonment
        // noticed by a worker has to be carried over to the caller.
        EXPECT_THROW(block.Pair(), ExAbandoned);
    }
}

// The similarity test as it was first built, kept as the reference: the character ranges are counted
// with the character engine's records (an exact search bounded by the line pair's budget).
bool ReferenceSimilar(const InlineComparisonContext& context, const MaskedLine& first,
                      const MaskedLine& second) {
    // Whitespace runs are collapsed for pairing whatever the options say, while simple mode and
    // exact matching are read from the context's own flags.
    const uint32_t flags = context.optionFlags | TextOptionCollapseWhitespace;
    const bool simpleMode = (context.optionFlags & kSimple) != 0;
    const bool ignoreLineEndings = (flags & TextOptionIgnoreLineEndings) != 0;
    const uint64_t lx = ignoreLineEndings ? first.line->GetContentLength() : first.line->text.size();
    const uint64_t ly = ignoreLineEndings ? second.line->GetContentLength() : second.line->text.size();
    // Such pairs get the simple comparison. The first two tests need the shorter line to exceed
    // 128 characters and the longer one to be more than three times as long, for example 200
    // against 601. The last applies from 30,000 characters in total.
    const bool lopsided = (ly > 128 && 3 * ly < lx) || (lx > 128 && 3 * lx < ly) || lx + ly > 29999;
    // Exact matching needs the option and a match of the pairing expressions in both lines;
    // otherwise the counts decide.
    const bool exact =
        first.pairingMatched && second.pairingMatched && (context.optionFlags & kExactPairing) != 0;
    uint64_t matched = 0;
    uint64_t changed = 0;
    // Feeds the two counters only. The callbacks for spans are empty because this function answers
    // a question and leaves the lines as they are.
    auto simply = [&](uint64_t a0, uint64_t a1, uint64_t b0, uint64_t b1) {
        CompareCharRangeSimply(
            flags, a0, a1, b0, b1, first, second,
            [&](uint64_t m, uint64_t c) {
                matched += m;
                changed += c;
            },
            [](uint64_t, uint64_t, LineState) {}, [](uint64_t, uint64_t, LineState) {});
    };
    // One budget serves the whole line pair, so a costly range leaves less for the ranges after
    // it. Once it is used up, the remaining ranges are compared simply.
    SearchBudget budget;
    CompareMaskedLines(
        first, second, flags, context.numericTolerance,
        [&](uint64_t a0, uint64_t a1, uint64_t b0, uint64_t b1) {
            if (simpleMode || lopsided || budget.remaining == 0) {
                simply(a0, a1, b0, b1);
                return;
            }
            std::u16string textA;
            std::u16string textB;
            first.AppendNormalizedText(flags, textA, a0, a1);
            second.AppendNormalizedText(flags, textB, b0, b1);
            if (exact) {
                if (textA != textB) {
                    // Used as a flag here. Replacing an earlier count does no harm, because in the
                    // exact case only zero or not zero matters at the end.
                    changed = 1;
                }
                return;
            }
            ChangeList records;
            // When the bounded search returns false, the simple comparison supplies the counts for
            // this range.
            if (!CompareNormalizedRanges(flags, textA, textB, budget, records, matched, changed)) {
                simply(a0, a1, b0, b1);
            }
        },
        [&](uint64_t a0, uint64_t a1, uint64_t b0, uint64_t b1, LineState state, bool count) {
            if (count) {
                (state == DiffConstants::Unchanged ? matched : changed) += (a1 - a0) + (b1 - b0);
            }
        },
        budget);
    // Strictly fewer changed than matched characters, so two lines with nothing counted, 0 against
    // 0, are not similar unless matched exactly.
    return exact ? changed == 0 : changed < matched;
}

// The recursive pairing as it was first built, on ReferenceSimilar: every test made afresh, one at a time.
class ReferenceRecursivePairing {
public:
    explicit ReferenceRecursivePairing(InlineComparisonContext& context) : m_context(context) {}

    ChangeList Pair(uint64_t aEnd, uint64_t bEnd) {
        ChangeList records;
        struct Range {
            // a to b is the half-open range of lines on the first side, e to d the one on the
            // second. Note the order of the members when filling one in by position.
            uint64_t a, b, e, d;
        };
        std::vector<Range> pending{{0, aEnd, 0, bEnd}};
        ScanProgressInfo scan;
        while (!pending.empty()) {
            Range r = pending.back();
            pending.pop_back();
            bool topFailed = false;
            bool bottomFailed = false;
            // A failed end is not tried again. Its two lines stay the same while the other end
            // moves inwards, so a new test would give the same answer.
            while (r.a < r.b && r.e < r.d && !(topFailed && bottomFailed)) {
                if (!topFailed) {
                    // A successful test with this argument also writes the inline detail of the
                    // pair into both lines, so nothing is left to do for it but the record.
                    if (Similar(r.a, r.e, true)) {
                        records.emplace_back(r.a, r.e, 1, 1, DiffConstants::Changed);
                        ++r.a;
                        ++r.e;
                    } else {
                        topFailed = true;
                    }
                }
                // The ranges are checked again because the pair just taken at the top may have
                // been the last. With one line on each side, the bottom would otherwise take the
                // same pair a second time.
                if (r.a < r.b && r.e < r.d && !bottomFailed) {
                    if (Similar(r.b - 1, r.d - 1, true)) {
                        records.emplace_back(r.b - 1, r.d - 1, 1, 1, DiffConstants::Changed);
                        --r.b;
                        --r.d;
                    } else {
                        bottomFailed = true;
                    }
                }
            }
            const uint64_t n = r.b - r.a;
            const uint64_t m = r.d - r.e;
            // Stops at an empty side or a lopsided remainder. 30 lines against 10 stop here since
            // 20 < 30; 30 against 15 go on to be split, and so do 24 against 1, as the size test
            // needs more than 24.
            if (n == 0 || m == 0 || (n > 24 && 2 * m < n) || (m > 24 && 2 * n < m)) {
                // After the peeling has used up both sides there is nothing to record, and a
                // record with two zero counts must not appear.
                if (n != 0 || m != 0) {
                    records.emplace_back(r.a, r.e, n, m,
                                         m == 0   ? DiffConstants::Removed
                                         : n == 0 ? DiffConstants::Inserted
                                                  : DiffConstants::Changed);
                }
                // Runs for the Changed remainder too, since its lines have no partners: the first
                // side's lines show as removed, the second side's as inserted.
                for (uint64_t i = r.a; i < r.b; ++i) {
                    m_context.lines[0]->At(i).SetInlineState(1, DiffConstants::Removed);
                }
                for (uint64_t j = r.e; j < r.d; ++j) {
                    m_context.lines[1]->At(j).SetInlineState(0, DiffConstants::Inserted);
                }
                continue;
            }
            scan.Reserve(0, static_cast<int32_t>(n), 0, static_cast<int32_t>(m));
            auto equal = [&](int32_t x, int32_t y) {
                // The search works with coordinates from 0, which are shifted back to line numbers
                // here. No detail is written, because a pair tested during the search need not
                // become a pair in the result.
                return Similar(r.a + static_cast<uint64_t>(x), r.e + static_cast<uint64_t>(y), false);
            };
            // Lines that are similar count as equal for the search, which yields the point at
            // which the range is cut in two.
            const SplitPoint split =
                FindMiddleSnakeOf(0, static_cast<int32_t>(n), 0, static_cast<int32_t>(m), equal, scan, -1)
                    .main;
            const uint64_t x = r.a + static_cast<uint64_t>(split.x);
            const uint64_t y = r.e + static_cast<uint64_t>(split.y);
            // The lower part is pushed first so that the upper part is popped first. The split
            // must not be 0,0 or n,m, for then one part would be the same range again and the loop
            // would not end.
            pending.push_back(Range{x, r.b, y, r.d});
            pending.push_back(Range{r.a, x, r.e, y});
        }
        std::stable_sort(records.begin(), records.end(), [](const ChangeRecord& x, const ChangeRecord& y) {
            return x.start[0] != y.start[0] ? x.start[0] < y.start[0] : x.start[1] < y.start[1];
        });
        return records;
    }

private:
    bool Similar(uint64_t x, uint64_t y, bool compareInline) {
        // Both masked lines are built anew for each test and nothing is remembered from one to the
        // next, which keeps this pairing independent of any reuse in the engine.
        const MaskedLine first = BuildPairingMaskedLine(m_context, m_context.lines[0]->At(x));
        const MaskedLine second = BuildPairingMaskedLine(m_context, m_context.lines[1]->At(y));
        const bool similar = ReferenceSimilar(m_context, first, second);
        if (similar && compareInline) {
            CompareLinePairInline(m_context, x, y, &first, &second);
        }
        return similar;
    }

    // Refers to the context of the caller's Block, whose lines receive the spans. The reference
    // therefore needs a Block of its own, or its results would mix with the engine's.
    InlineComparisonContext& m_context;
};

// Lines of a block to pair: variants of a few base lines (similar to each other and to nothing else)
// mixed with unrelated lines, some of them long; numbers for the numeric option.
std::vector<std::u16string> VariedLines(std::mt19937& random, const std::vector<std::u16string>& bases,
                                        int count, size_t longLength) {
    std::vector<std::u16string> lines;
    for (int i = 0; i < count; ++i) {
        std::u16string line;
        // Half of the draws give a variant of a base line. Without base lines these too become
        // random lines, which is how the tests make the base lines themselves.
        const unsigned kind = random() % 4;
        if (kind < 2 && !bases.empty()) {
            line = bases[random() % bases.size()];
            // Applies none to five edits. The check for an empty line comes before the next
            // position is drawn, since a remainder by a size of 0 is undefined.
            for (unsigned edit = random() % 6; edit > 0 && !line.empty(); --edit) {
                const size_t at = random() % line.size();
                switch (random() % 3) {
                case 0:
                    line[at] = static_cast<char16_t>(u'a' + random() % 26);
                    break;
                case 1:
                    line.insert(at, 1, static_cast<char16_t>(u'A' + random() % 26));
                    break;
                default:
                    // Removes one to three characters; near the end of the line, erase takes only
                    // what is left.
                    line.erase(at, 1 + random() % 3);
                }
            }
        } else {
            // With a longLength of 700, a long line has 350 to 1049 characters before its newline.
            // The other lines have 1 to 90.
            const size_t length =
                kind == 3 && longLength > 0 ? longLength / 2 + random() % longLength : 1 + random() % 90;
            for (size_t c = 0; c < length; ++c) {
                const unsigned pick = random() % 12;
                line.push_back(pick == 0   ? u' '
                               : pick == 1 ? static_cast<char16_t>(u'0' + random() % 10)
                                           : static_cast<char16_t>(u'a' + random() % 26));
            }
        }
        lines.push_back(line + u"\n");
    }
    return lines;
}

TEST(BlockPairingReference, SimilarityEqualsTheCharacterEnginesCount) {
    std::mt19937 random(31);
    const uint32_t flagSets[] = {kDetailed, kDetailed | kNumbers, kDetailed | TextOptionIgnoreCase,
                                 kDetailed | TextOptionIgnoreLineEndings, kSimple};
    std::vector<std::u16string> bases = VariedLines(random, {}, 4, 400);
    int similar = 0;
    int tests = 0;
    for (uint32_t flags : flagSets) {
        const std::vector<std::u16string> first = VariedLines(random, bases, 24, 700);
        const std::vector<std::u16string> second = VariedLines(random, bases, 24, 700);
        Block block(first, second, flags);
        for (uint64_t x = 0; x < first.size(); ++x) {
            const MaskedLine a = BuildPairingMaskedLine(block.context, block.lines[0].At(x));
            for (uint64_t y = 0; y < second.size(); ++y) {
                const MaskedLine b = BuildPairingMaskedLine(block.context, block.lines[1].At(y));
                const bool expected = ReferenceSimilar(block.context, a, b);
                // The overload taking masked lines gets the line numbers as well. No inline detail
                // is asked for, so the lines stay unchanged and one Block can serve all pairs of a
                // flag set.
                ASSERT_EQ(AreLinesSimilar(block.context, a, b, x, y, false, (flags & kSimple) != 0), expected)
                    << "flags " << flags << " pair " << x << ", " << y;
                similar += expected ? 1 : 0;
                // Five flag sets of 24 x 24 pairs give 2880 tests, so the two limits below are 72
                // and 2808. Without them, lines that are all similar or all different would pass
                // while testing little.
                ++tests;
            }
        }
    }
    // Both answers occur often.
    EXPECT_GT(similar, tests / 40);
    EXPECT_LT(similar, tests - tests / 40);
}

TEST(BlockPairingReference, RecursivePairingGivesTheReferencesRecordsAndSpans) {
    std::mt19937 random(37);
    const uint32_t flagSets[] = {kDetailed, kDetailed | kNumbers, kSimple, kDetailed | TextOptionIgnoreCase};
    for (int round = 0; round < 40; ++round) {
        // The flag set changes with a period of 4 and the long lines come every third round, so
        // each flag set is run both with long lines and without.
        const std::vector<std::u16string> bases = VariedLines(random, {}, 1 + round % 9, 300);
        const std::vector<std::u16string> first =
            VariedLines(random, bases, 1 + static_cast<int>(random() % 45), round % 3 == 0 ? 600 : 0);
        const std::vector<std::u16string> second =
            VariedLines(random, bases, 1 + static_cast<int>(random() % 45), round % 3 == 0 ? 600 : 0);
        const uint32_t flags = flagSets[round % 4];
        Block reference(first, second, flags);
        // The reference does not go through PairChangeBlock and so needs no threshold; its Block
        // only supplies lines and context and receives the spans.
        const ChangeList expected =
            ReferenceRecursivePairing(reference.context).Pair(first.size(), second.size());
        for (bool parallel : {true, false}) {
            // A fresh Block for each run, because the spans of the previous run would still be in
            // its lines.
            Block block(first, second, flags);
            // Any block with lines on both sides has a product above 0, so even a 1 x 1 block
            // takes the recursive way.
            block.context.blockSizeThreshold = 0;
            block.context.parallelScoring = parallel;
            const ChangeList records = block.Pair();
            ASSERT_EQ(Describe(records), Describe(expected)) << "round " << round << " parallel " << parallel;
            ASSERT_EQ(block.AllSpans(), reference.AllSpans())
                << "round " << round << " parallel " << parallel;
        }
    }
}

TEST(BlockPairingReference, WithExpressionRulesTheRecursivePairingGivesTheReferencesResults) {
    // Ignored digits, and a leading word as the pairing key (exact or not): lines are then tested one at a
    // time, in the search's order.
    auto ignored = std::make_shared<ExpressionList>();
    ignored->emplace_back(std::make_shared<RegularExpr>(u"[0-9]+", 0u), ParseFieldList(u"*"));
    auto keys = std::make_shared<ExpressionList>();
    // The key is a single lower-case letter at the start of the line. Lines starting with a space,
    // a digit or a capital have no match for it.
    keys->emplace_back(std::make_shared<RegularExpr>(u"^([a-z])", 0u), ParseFieldList(u"1"));
    std::mt19937 random(47);
    int pairs = 0;
    for (int round = 0; round < 12; ++round) {
        const std::vector<std::u16string> bases = VariedLines(random, {}, 4, 0);
        const std::vector<std::u16string> first = VariedLines(random, bases, 10 + round * 3, 0);
        const std::vector<std::u16string> second = VariedLines(random, bases, 12 + round * 2, 0);
        const uint32_t flags = kDetailed | (round % 2 == 0 ? kExactPairing : 0u);
        Block reference(first, second, flags);
        Block block(first, second, flags);
        for (Block* b : {&reference, &block}) {
            // Rounds 0, 1 and 2 of each three use the ignore rule alone, both rules, and the key
            // alone. As exact matching alternates, all six combinations occur twice in twelve
            // rounds.
            b->context.ignoreExpressions = round % 3 != 2 ? ignored : nullptr;
            b->context.pairingExpressions = round % 3 != 0 ? keys : nullptr;
        }
        const ChangeList expected =
            ReferenceRecursivePairing(reference.context).Pair(first.size(), second.size());
        block.context.blockSizeThreshold = 0;
        const ChangeList records = block.Pair();
        ASSERT_EQ(Describe(records), Describe(expected)) << "round " << round;
        ASSERT_EQ(block.AllSpans(), reference.AllSpans()) << "round " << round;
        // Counts records of one line against one line, whatever their state. The final check asks
        // for more than one per round on average, so that the equal results are not just blocks
        // without pairs.
        pairs += static_cast<int>(std::count_if(records.begin(), records.end(), [](const ChangeRecord& r) {
            return r.count[0] == 1 && r.count[1] == 1;
        }));
    }
    EXPECT_GT(pairs, 12);
}

TEST(BlockPairingReference, UnrelatedLinesAreSearchedOnAllCoresWithTheSameResults) {
    // Nothing similar but a few pairs: the middle-snake searches test most pairs, in tiles.
    std::mt19937 random(41);
    for (int round = 0; round < 4; ++round) {
        const std::vector<std::u16string> bases = VariedLines(random, {}, 3, 0);
        std::vector<std::u16string> first = VariedLines(random, {}, 60 + round * 10, 0);
        std::vector<std::u16string> second = VariedLines(random, {}, 50 + round * 15, 0);
        for (int k = 0; k < 3; ++k) {
            // The same base line goes to a random place on each side, giving equal lines that may
            // lie far apart or cross. A later draw can hit the same place, so there may be fewer
            // than three.
            first[random() % first.size()] = bases[static_cast<size_t>(k)];
            second[random() % second.size()] = bases[static_cast<size_t>(k)];
        }
        Block reference(first, second);
        const ChangeList expected =
            ReferenceRecursivePairing(reference.context).Pair(first.size(), second.size());
        Block block(first, second);
        // Forces the recursive pairing, since the largest block here, 90 x 95 = 8550 pairs, would
        // be scored exhaustively under the default.
        block.context.blockSizeThreshold = 0;
        const ChangeList records = block.Pair();
        ASSERT_EQ(Describe(records), Describe(expected)) << "round " << round;
        ASSERT_EQ(block.AllSpans(), reference.AllSpans()) << "round " << round;
    }
}

// Counts the work (WorkDone) each thread does between two of its polls and keeps the largest stretch.
// Work before a thread's first poll is not seen; every unit of parallel work polls when it starts.
class WorkCountingAdvisor : public AbandonedAdvisor {
public:
    void Start() {
        // Sets the starting point for the calling thread. Without it that thread's first poll
        // would only create its entry, and the work before that poll would be missed.
        std::lock_guard lock(m_mutex);
        m_last[std::this_thread::get_id()] = WorkDone();
    }
    // The stretch after the calling thread's last poll counts too.
    void Finish() { IsAbandoned(); }
    bool IsAbandoned() override {
        // Read before the lock is taken. The difference is always formed between two readings of
        // the same thread, as the map is keyed by thread.
        const uint64_t done = WorkDone();
        std::lock_guard lock(m_mutex);
        // Here first tells whether this poll created the entry. A new entry has no earlier
        // reading, so a stretch is measured only from the second poll on.
        auto [entry, first] = m_last.try_emplace(std::this_thread::get_id(), done);
        if (!first) {
            m_largest = std::max(m_largest, done - entry->second);
            entry->second = done;
        }
        ++m_polls;
        return false;
    }
    void ReportProgress(int) override {}
    void Abandon() override {}

    // Reads without the lock, so it is meant for the time after Pair has returned and no worker
    // polls any more.
    uint64_t Largest() const { return m_largest; }
    uint64_t Polls() const { return m_polls; }

private:
    std::mutex m_mutex;
    std::unordered_map<std::thread::id, uint64_t> m_last;
    uint64_t m_largest = 0;
    uint64_t m_polls = 0;
};

// Lines of lower-case words that have nothing in common but what chance gives.
std::vector<std::u16string> UnrelatedLines(std::mt19937& random, int count, size_t length) {
    std::vector<std::u16string> lines;
    for (int i = 0; i < count; ++i) {
        std::u16string line;
        // Leaves room for the newline, so a line has exactly the requested length, for example
        // 4,999 characters and the newline for 5,000.
        while (line.size() + 1 < length) {
            line.push_back(random() % 6 == 0 ? u' ' : static_cast<char16_t>(u'a' + random() % 26));
        }
        lines.push_back(line + u"\n");
    }
    return lines;
}

TEST(BlockPairingCancellation, NoStageGoesLongWithoutPolling) {
    // A bound that stands for a few milliseconds: about a million equality tests of the character
    // search, or word steps of the similarity count (bench/README.md gives their pace).
    constexpr uint64_t kMostWorkBetweenPolls = uint64_t{1} << 20;
    const uint32_t defaults = kDetailed | TextOptionCollapseWhitespace | TextOptionIgnoreLineEndings;
    struct Case {
        const char* name;
        int lines;
        size_t length;
        int64_t threshold;
        bool parallel;
    };
    // The threshold selects the way: 100000 keeps these small blocks exhaustive, 0 makes them
    // recursive. 16 x 16 lines are 256 pairs, enough for parallel scoring, whereas 3 x 3 are only
    // 9.
    const Case cases[] = {
        // Scored (on all cores past 200 pairs), then every pair compared for display: the long
        // character searches.
        {"exhaustive, 16 x 16 lines of 1,500", 16, 1500, 100000, true},
        {"exhaustive on one thread, 3 x 3 lines of 5,000", 3, 5000, 100000, false},
        // Paired recursively: similarity tests in tiles on all cores, or one at a time.
        {"recursive, 24 x 24 lines of 5,000", 24, 5000, 0, true},
        {"recursive on one thread, 12 x 12 lines of 5,000", 12, 5000, 0, false},
        {"recursive, 120 x 120 lines of 300", 120, 300, 0, true},
        {"top-down, 3 x 3 lines of 5,000", 3, 5000, 100000, false},
    };
    std::mt19937 random(43);
    for (const Case& c : cases) {
        const std::vector<std::u16string> first = UnrelatedLines(random, c.lines, c.length);
        const std::vector<std::u16string> second = UnrelatedLines(random, c.lines, c.length);
        // The option is taken from the case's name, so renaming the top-down case would change
        // what it tests.
        const bool topDown = std::string(c.name).starts_with("top-down");
        Block block(first, second, defaults | (topDown ? kTopDown : 0u));
        block.context.blockSizeThreshold = c.threshold;
        block.context.parallelScoring = c.parallel;
        // New for every case, so neither the largest stretch nor a thread's last reading carries
        // over from the case before.
        WorkCountingAdvisor advisor;
        Abandonable engine;
        engine.advisor = &advisor;
        block.context.engine = &engine;
        const uint64_t before = WorkDone();
        advisor.Start();
        block.Pair();
        // Must come before Largest is read; otherwise a long stretch between the last poll and the
        // return of Pair would go unnoticed.
        advisor.Finish();
        EXPECT_LE(advisor.Largest(), kMostWorkBetweenPolls) << c.name;
        // The inputs are slow ones: many times the bound of work on this thread alone.
        if (!c.parallel) {
            // WorkDone here tells only of this thread's work, so the check makes sense only when
            // no work goes to others. It asks for more than 10 x 2^20, about 10.5 million units,
            // as a smaller input could meet the bound without polling at all.
            EXPECT_GT(WorkDone() - before, 10 * kMostWorkBetweenPolls) << c.name;
        }
        EXPECT_GT(advisor.Polls(), 10u) << c.name;
    }
}

} // namespace
