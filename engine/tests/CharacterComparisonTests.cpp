#include "engine/CharacterComparison.h"
#include "engine/TextOptionFlags.h"
#include "engine/tests/ReferenceLcs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace ondrix::konfa::engine;
using konfa::testing::ReferenceLcs;

namespace {

// Records as {start in file 0, start in file 1, count in file 0, count in file 1, state}.
std::string Describe(const ChangeList& records) {
    std::ostringstream out;
    for (const ChangeRecord& r : records) {
        out << '{' << r.start[0] << ',' << r.start[1] << ',' << r.count[0] << ',' << r.count[1] << ','
            << static_cast<int>(r.GetBlockState()) << (r.GetReportState() == r.GetBlockState() ? "" : "!")
            << '}';
    }
    return out.str();
}

struct CharCase {
    const char* name;
    std::u16string first;
    std::u16string second;
    uint32_t flags;
    std::string records;
    uint64_t changedBlocks;
};

class CharacterComparison : public testing::TestWithParam<CharCase> {};

TEST_P(CharacterComparison, RecordsPartitionBothStrings) {
    const CharCase& c = GetParam();
    DiffCharLines engine(c.flags);
    engine.Compare(c.first.data(), c.first.size(), c.second.data(), c.second.size());
    EXPECT_TRUE(engine.GetErrors(-1).empty());
    EXPECT_EQ(Describe(engine.changes[0]), c.records);
    EXPECT_EQ(engine.changedBlocks[0], c.changedBlocks);
    // Pair 1 compares file 1 with the empty file 2: one Removed block, or nothing.
    EXPECT_EQ(Describe(engine.changes[1]),
              c.second.empty() ? "" : "{0,0," + std::to_string(c.second.size()) + ",0,3}");
}

constexpr uint32_t kCase = TextOptionIgnoreCase;

INSTANTIATE_TEST_SUITE_P(
    Cases, CharacterComparison,
    testing::Values(
        CharCase{"equal", u"abc", u"abc", 0, "{0,0,3,3,0}", 0},
        CharCase{"one_changed", u"abc", u"aXc", 0, "{0,0,1,1,0}{1,1,1,1,1}{2,2,1,1,0}", 1},
        CharCase{"inserted", u"ab", u"aXb", 0, "{0,0,1,1,0}{1,1,0,1,2}{1,2,1,1,0}", 1},
        CharCase{"removed", u"aXb", u"ab", 0, "{0,0,1,1,0}{1,1,1,0,3}{2,1,1,1,0}", 1},
        CharCase{"both_empty", u"", u"", 0, "", 0}, CharCase{"first_empty", u"", u"ab", 0, "{0,0,0,2,2}", 1},
        CharCase{"second_empty", u"ab", u"", 0, "{0,0,2,0,3}", 1},
        CharCase{"case_folded", u"ABC", u"abc", kCase, "{0,0,3,3,0}", 0},
        CharCase{"case_kept", u"ABC", u"abc", 0, "{0,0,3,3,1}", 1},
        // Only A to Z fold.
        CharCase{"fold_is_ascii_only", u"\u00C4x", u"\u00E4x", kCase, "{0,0,1,1,1}{1,1,1,1,0}", 1},
        // An insertion into a run of equal units slides to the run's end.
        CharCase{"slides_down", u"xab", u"xabb", 0, "{0,0,3,3,0}{3,3,0,1,2}", 1},
        CharCase{"slides_down_removed", u"aaab", u"aab", 0, "{0,0,2,2,0}{2,2,1,0,3}{3,2,1,1,0}", 1},
        CharCase{"two_blocks", u"abcdef", u"aXcdeYf", 0,
                 "{0,0,1,1,0}{1,1,1,1,1}{2,2,3,3,0}{5,5,0,1,2}{5,6,1,1,0}", 2}),
    [](const testing::TestParamInfo<CharCase>& info) { return std::string(info.param.name); });

TEST(CharacterComparisonStates, InsertedUnitHasStateTwoOnTheSecondSide) {
    std::u16string a = u"ab";
    std::u16string b = u"aXb";
    DiffCharLines engine;
    engine.Compare(a.data(), a.size(), b.data(), b.size());
    EXPECT_EQ(engine.GetLineState(0, 1, 1), DiffConstants::Inserted);
    EXPECT_EQ(engine.GetLineState(0, 1, 0), DiffConstants::Unchanged);
    EXPECT_EQ(engine.GetLineState(0, 0, 1), DiffConstants::Unchanged);
    // File 1 against the empty file 2.
    EXPECT_EQ(engine.GetLineState(1, 0, 2), DiffConstants::Removed);
    EXPECT_THROW(engine.GetLineState(0, 0, 2), std::out_of_range);
    EXPECT_THROW(engine.GetLineState(2, 0, 0), std::out_of_range);
}

TEST(CharacterComparisonStates, SecondCompareKeepsResultsAndAddsOneError) {
    std::u16string a = u"abc";
    std::u16string b = u"aXc";
    DiffCharLines engine;
    engine.Compare(a.data(), a.size(), b.data(), b.size());
    ChangeList before = engine.changes[0];
    std::u16string c = u"zzz";
    engine.Compare(c.data(), c.size(), c.data(), c.size());
    EXPECT_EQ(engine.changes[0], before);
    ErrorList errors = engine.GetErrors(-1);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].text, u"Engine already in use.");
    EXPECT_EQ(errors[0].code, E_UNEXPECTED);
    EXPECT_EQ(errors[0].side, -2);
}

TEST(CharacterComparisonRandom, MatchesAreALongestCommonSubsequenceAndStatesAgreeWithRecords) {
    std::mt19937 random(17);
    for (int round = 0; round < 300; ++round) {
        std::uniform_int_distribution<int> length(0, 60);
        std::uniform_int_distribution<int> letter(0, round % 3 == 0 ? 1 : 5);
        std::u16string a;
        std::u16string b;
        for (int i = length(random); i > 0; --i) {
            a.push_back(static_cast<char16_t>(u'a' + letter(random)));
        }
        for (int i = length(random); i > 0; --i) {
            b.push_back(static_cast<char16_t>(u'a' + letter(random)));
        }
        DiffCharLines engine;
        engine.Compare(a.data(), a.size(), b.data(), b.size());
        uint64_t unchanged = 0;
        uint64_t next[2] = {0, 0};
        for (const ChangeRecord& r : engine.changes[0]) {
            // Copies: the record's fields are packed.
            const uint64_t start[2] = {r.start[0], r.start[1]};
            const uint64_t count[2] = {r.count[0], r.count[1]};
            ASSERT_EQ(start[0], next[0]);
            ASSERT_EQ(start[1], next[1]);
            next[0] += count[0];
            next[1] += count[1];
            LineState kind = r.GetBlockState();
            if (kind == DiffConstants::Unchanged) {
                ASSERT_EQ(count[0], count[1]);
                ASSERT_EQ(a.substr(start[0], count[0]), b.substr(start[1], count[1]));
                unchanged += count[0];
            }
            for (int side = 0; side < 2; ++side) {
                for (uint64_t k = 0; k < count[side]; ++k) {
                    ASSERT_EQ(engine.GetLineState(0, side, start[side] + k), kind);
                }
            }
        }
        ASSERT_EQ(next[0], a.size());
        ASSERT_EQ(next[1], b.size());
        ASSERT_EQ(unchanged, ReferenceLcs(a, b)) << "round " << round;
    }
}

TEST(CharacterComparisonLimit, StopsUnfinishedAtTheStepLimit) {
    std::u16string a(3000, u'a');
    std::u16string b(3000, u'b');
    DiffCharLines limited;
    limited.searchStepLimit = 10000;
    limited.Compare(a.data(), a.size(), b.data(), b.size());
    EXPECT_TRUE(limited.IsSearchLimitReached());
    EXPECT_EQ(limited.GetSearchSteps(), 10000u);
    EXPECT_TRUE(limited.GetErrors(-1).empty());

    DiffCharLines unlimited;
    unlimited.Compare(a.data(), a.size(), b.data(), b.size());
    EXPECT_FALSE(unlimited.IsSearchLimitReached());
    EXPECT_GT(unlimited.GetSearchSteps(), 10000u);
    EXPECT_EQ(Describe(unlimited.changes[0]), "{0,0,3000,3000,1}");
}

} // namespace
