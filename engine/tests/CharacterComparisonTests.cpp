// Comparing two strings unit by unit: records cover both strings, states, and longest common subsequences.
#include "engine/text/CharacterComparison.h"
#include "engine/text/SearchWork.h"
#include "engine/text/TextOptionFlags.h"
#include "engine/tests/ReferenceLcs.h"
#include "foundation/CharacterTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace ondrix::konfa::engine;
using konfa::testing::ReferenceLcs;

namespace {

// Records as {start in file 0, start in file 1, count in file 0, count in file 1, state}.
std::string Describe(const ChangeList& records) {
    // Appends "!" when a record's report state differs from its block state, so an expected string
    // without it also asserts that the two agree. "{1,1,0,1,2}" is one unit inserted at position
    // 1.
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
    // The number of records whose state is not Unchanged; "two_blocks" has one changed and one
    // inserted record, hence 2.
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

// In each list a record starts where the counts before it add up to. For "two_blocks", a matches,
// b is changed to X, cde matches from 2, Y is inserted before position 5 of the first string, and
// f matches at 5 and 6. In "slides_down_removed" the first two a's match and the third, at 2, is
// the removed one. The names become test names, so they must be unique and consist of letters,
// digits and underscores.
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
    // The arguments are pair, side within the pair, and unit index. Side 0 of pair 1 is therefore
    // file 1, the string that was side 1 in pair 0.
    EXPECT_EQ(engine.GetLineState(0, 1, 1), DiffConstants::Inserted);
    EXPECT_EQ(engine.GetLineState(0, 1, 0), DiffConstants::Unchanged);
    EXPECT_EQ(engine.GetLineState(0, 0, 1), DiffConstants::Unchanged);
    // File 1 against the empty file 2.
    EXPECT_EQ(engine.GetLineState(1, 0, 2), DiffConstants::Removed);
    // The first string has two units, so index 2 is just past its end.
    EXPECT_THROW(engine.GetLineState(0, 0, 2), std::out_of_range);
    EXPECT_THROW(engine.GetLineState(2, 0, 0), std::out_of_range);
}

TEST(CharacterComparisonStates, SecondCompareKeepsResultsAndAddsOneError) {
    std::u16string a = u"abc";
    std::u16string b = u"aXc";
    DiffCharLines engine;
    engine.Compare(a.data(), a.size(), b.data(), b.size());
    // A copy, because a reference would follow the engine's list and the comparison below could
    // never fail.
    ChangeList before = engine.changes[0];
    std::u16string c = u"zzz";
    // An engine compares once. The second call does not throw; it leaves the changes alone and
    // adds an error. Had it run, three equal units would have replaced the three records with a
    // single unchanged one.
    engine.Compare(c.data(), c.size(), c.data(), c.size());
    EXPECT_EQ(engine.changes[0], before);
    ErrorList errors = engine.GetErrors(-1);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].text, u"Engine already in use.");
    EXPECT_EQ(errors[0].code, E_UNEXPECTED);
    EXPECT_EQ(errors[0].side, -2);
}

TEST(CharacterComparisonRandom, MatchesAreALongestCommonSubsequenceAndStatesAgreeWithRecords) {
    // The fixed seed makes a failing round repeatable with the same standard library.
    std::mt19937 random(17);
    for (int round = 0; round < 300; ++round) {
        std::uniform_int_distribution<int> length(0, 60);
        // Every third round draws from two letters, which gives many equally long alignments; the
        // others draw from six.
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
            // Each record must begin where the previous one ended on both sides. With the length
            // checks after the loop this proves that the records cover both strings without gap or
            // overlap.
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
                    // The state looked up for each single unit has to be the state of the record
                    // that covers it.
                    ASSERT_EQ(engine.GetLineState(0, side, start[side] + k), kind);
                }
            }
        }
        ASSERT_EQ(next[0], a.size());
        ASSERT_EQ(next[1], b.size());
        // The matched runs are equal and in order on both sides, so they form a common
        // subsequence; having the reference length makes it a longest one.
        ASSERT_EQ(unchanged, ReferenceLcs(a, b)) << "round " << round;
    }
}

TEST(CharacterComparisonLimit, StopsUnfinishedAtTheStepLimit) {
    std::u16string a(3000, u'a');
    std::u16string b(3000, u'b');
    DiffCharLines limited;
    // Has to be set before Compare. Reaching the limit is neither an exception nor an error entry:
    // the search stops at exactly 10000 steps and only IsSearchLimitReached tells. The second
    // engine shows that the same strings need more steps than that when left to finish.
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

// Answers every poll with "abandoned" once it has been asked `polls` times.
class AbandonAfterPolls : public AbandonedAdvisor {
public:
    explicit AbandonAfterPolls(int polls) : m_left(polls) {}
    // The old value is tested and then lowered, so with 3 the first three polls return false and
    // the fourth returns true. Abandon sets the counter to 0, which makes the next poll return
    // true.
    bool IsAbandoned() override { return m_left-- <= 0; }
    void ReportProgress(int) override {}
    void Abandon() override { m_left = 0; }

private:
    int m_left;
};

TEST(CharacterComparisonCancellation, ALongSearchSeesTheCancellation) {
    // Nothing in common: about nine million equality tests.
    const std::u16string a(3000, u'a');
    const std::u16string b(3000, u'b');
    // The engine keeps only a pointer to the advisor, so the advisor is declared first and
    // outlives it.
    AbandonAfterPolls advisor(3);
    DiffCharLines engine;
    engine.advisor = &advisor;
    EXPECT_THROW(engine.Compare(a.data(), a.size(), b.data(), b.size()), ExAbandoned);
    // Seen a few polls in, far from the end of the search.
    EXPECT_LT(engine.GetSearchSteps(), 1000000u);
}

std::u16string RandomUnits(std::mt19937& random, size_t length, char16_t base, int alphabet) {
    // Both bounds are inclusive, hence alphabet - 1. The alphabet must have at least one unit, or
    // the range would be invalid.
    std::uniform_int_distribution<int> unit(0, alphabet - 1);
    std::u16string text;
    for (size_t i = 0; i < length; ++i) {
        text.push_back(static_cast<char16_t>(base + unit(random)));
    }
    return text;
}

// Folds every unit through the table, so that the reference, which knows nothing of case, can give
// the length expected when case is ignored.
std::u16string Folded(const std::u16string& text) {
    std::u16string folded;
    for (char16_t unit : text) {
        folded.push_back(ondrix::base::CaseFoldTable[unit]);
    }
    return folded;
}

// The matched units of the character engine on both strings.
uint64_t EngineMatches(const std::u16string& a, const std::u16string& b, bool fold) {
    DiffCharLines engine(fold ? TextOptionIgnoreCase : 0u);
    engine.Compare(a.data(), a.size(), b.data(), b.size());
    uint64_t matched = 0;
    for (const ChangeRecord& r : engine.changes[0]) {
        if (r.GetBlockState() == DiffConstants::Unchanged) {
            // Adds the units of both sides, so the result is twice the length of the common
            // subsequence; the caller compares it with 2 * expected.
            matched += r.count[0] + r.count[1];
        }
    }
    return matched;
}

uint64_t Count(const std::u16string& a, const std::u16string& b, bool fold) {
    uint64_t work = 0;
    // With the largest possible limit the count has to finish. An empty result fails the check,
    // and value_or then avoids an exception on top of it.
    const std::optional<uint64_t> common =
        CountCommonUnits(a.data(), a.size(), b.data(), b.size(), fold, UINT64_MAX, work);
    EXPECT_TRUE(common.has_value());
    return common.value_or(0);
}

TEST(CommonUnitsCount, EqualsTheLongestCommonSubsequenceAndTheEnginesMatches) {
    std::mt19937 random(23);
    struct Shape {
        int alphabet;
        char16_t base;
        bool fold;
        size_t maxLength;
        int rounds;
    };
    // An alphabet of 58 from A reaches z (65 + 57 = 122), so it has both cases and the six signs
    // between them. The same range runs with and without folding, so the two counts have to follow
    // different references.
    const Shape shapes[] = {
        {2, u'a', false, 300, 150},        // long common runs, carries across words
        {4, u'a', false, 700, 100},        // several words
        {26, u'a', false, 200, 100},       // letters
        {58, u'A', true, 200, 100},        // both cases folded together (A..z)
        {58, u'A', false, 200, 50},        // the same, told apart
        {5000, u'\u4e00', false, 400, 40}, // many distinct units
    };
    for (const Shape& shape : shapes) {
        std::uniform_int_distribution<size_t> length(0, shape.maxLength);
        for (int round = 0; round < shape.rounds; ++round) {
            std::u16string a = RandomUnits(random, length(random), shape.base, shape.alphabet);
            std::u16string b = RandomUnits(random, length(random), shape.base, shape.alphabet);
            // Purely random strings seldom share long runs. In rounds 1, 5, 9 and so on the second
            // string is the first with at most five units replaced.
            if (round % 4 == 1 && !a.empty()) {
                // A variant of the first string: common ends and runs.
                b = a;
                for (int edit = 0; edit < 5 && !b.empty(); ++edit) {
                    b[random() % b.size()] = static_cast<char16_t>(shape.base + random() % shape.alphabet);
                }
            }
            const uint64_t expected = shape.fold ? ReferenceLcs(Folded(a), Folded(b)) : ReferenceLcs(a, b);
            ASSERT_EQ(Count(a, b, shape.fold), expected) << shape.alphabet << " round " << round;
            // The length does not depend on which string comes first, so both orders must give it.
            ASSERT_EQ(Count(b, a, shape.fold), expected) << shape.alphabet << " round " << round;
            if (round % 5 == 0) {
                ASSERT_EQ(2 * expected, EngineMatches(a, b, shape.fold))
                    << shape.alphabet << " round " << round;
            }
        }
    }
}

TEST(CommonUnitsCount, ManyDistinctUnitsInALongStringTakeTheSparseMasks) {
    // 6,000 units from 5,000 distinct values: thousands of masks of 94 words each, more than the dense
    // masks may take.
    std::mt19937 random(5);
    for (int round = 0; round < 2; ++round) {
        std::u16string a = RandomUnits(random, 6000, u'\u4e00', 5000);
        std::u16string b = RandomUnits(random, 5000 + round * 1000, u'\u4e00', 5000);
        if (round == 1) {
            // Units 2000 to 4999 of the first string become units 1000 to 3999 of the second, so
            // at least 3000 units match, but at shifted positions instead of at the common ends.
            b.replace(1000, 3000, a.substr(2000, 3000));
        }
        EXPECT_EQ(Count(a, b, false), ReferenceLcs(a, b)) << round;
    }
}

TEST(CommonUnitsCount, WorkIsWordsTimesUnitsAfterTheCommonEndsAndTheLimitIsKept) {
    // After the common x ... y: 100 units against 70, so 70 rows of 2 words beat 100 rows of 2 words.
    const std::u16string a = u"x" + std::u16string(100, u'a') + u"y";
    const std::u16string b = u"x" + std::u16string(70, u'b') + u"y";
    // Both orders must cost 140 steps, so the cheaper direction has to be found from the lengths
    // and not from the argument order.
    for (bool swapped : {false, true}) {
        const std::u16string& first = swapped ? b : a;
        const std::u16string& second = swapped ? a : b;
        uint64_t work = 0;
        EXPECT_FALSE(
            CountCommonUnits(first.data(), first.size(), second.data(), second.size(), false, 139, work));
        // The refused count still reports the 140 steps it needs, and exactly that limit is enough
        // in the next call. Its result, 2, is the x and the y at the ends.
        EXPECT_EQ(work, 140u);
        EXPECT_EQ(
            CountCommonUnits(first.data(), first.size(), second.data(), second.size(), false, 140, work),
            std::optional<uint64_t>(2));
        EXPECT_EQ(work, 140u);
    }
    // Equal strings, or one inside the other's ends, take no word steps.
    uint64_t work = 1;
    // A limit of 0 suffices because no word steps are needed. The counter starts at 1, so the 0
    // checked below must have been written by the call.
    EXPECT_EQ(CountCommonUnits(a.data(), a.size(), a.data(), a.size(), false, 0, work),
              std::optional<uint64_t>(a.size()));
    EXPECT_EQ(work, 0u);
    // A null pointer goes with length 0; the answer is a count of 0, not an empty result.
    EXPECT_EQ(CountCommonUnits(a.data(), a.size(), nullptr, 0, false, 0, work), std::optional<uint64_t>(0));
}

TEST(CommonUnitsCount, ACancelledCountLeavesTheNextOneRight) {
    std::mt19937 random(9);
    const std::u16string a = RandomUnits(random, 20000, u'a', 26);
    const std::u16string b = RandomUnits(random, 20000, u'a', 26);
    // The first poll lets the count go on and the second abandons it, which is where the bound of
    // two polls' work comes from.
    AbandonAfterPolls advisor(1);
    Abandonable engine;
    engine.advisor = &advisor;
    uint64_t work = 0;
    // WorkDone is a running total that earlier work may have raised, so only the difference is
    // tested.
    const uint64_t before = WorkDone();
    EXPECT_THROW(CountCommonUnits(a.data(), a.size(), b.data(), b.size(), false, UINT64_MAX, work, &engine),
                 ExAbandoned);
    // Two polls' worth of work at most, of more than six million word steps.
    EXPECT_LE(WorkDone() - before, 2 * kWorkPerPoll + 4096);
    const std::u16string c = u"cab";
    const std::u16string d = u"abc";
    // These strings use letters of the cancelled ones, so anything left over from that call could
    // distort the result. The longest common part is "ab", hence 2.
    EXPECT_EQ(Count(c, d, false), 2u);
    EXPECT_EQ(Count(a.substr(0, 500), b.substr(0, 700), false),
              ReferenceLcs(a.substr(0, 500), b.substr(0, 700)));
}

} // namespace
