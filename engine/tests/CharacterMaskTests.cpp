// Character masks: counts and tests, ranges and complements, copies and moves.
#include "engine/rules/CharacterMask.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace ondrix::konfa::engine;

namespace {

// Masks of sizes around word boundaries, empty to many words, set at random and compared with a plain
// array of flags.
TEST(CharacterMask, CountsAndTestsAsAnArrayOfFlags) {
    std::mt19937 random(3);
    for (uint64_t size : {0, 1, 31, 32, 33, 63, 64, 65, 95, 96, 97, 1000, 4096, 100'003}) {
        for (int density : {0, 1, 50, 100}) {
            CharacterMask mask(size);
            std::vector<bool> flags(size, false);
            for (uint64_t i = 0; i < size; ++i) {
                if (static_cast<int>(random() % 100) < density) {
                    mask.Set(i);
                    flags[i] = true;
                }
            }
            mask.Set(size);     // past the end: ignored
            mask.Set(size + 7); // likewise
            uint64_t clear = 0;
            for (uint64_t i = 0; i < size; ++i) {
                ASSERT_EQ(mask.Test(i), flags[i]) << size << " at " << i;
                clear += flags[i] ? 0 : 1;
            }
            EXPECT_FALSE(mask.Test(size));
            EXPECT_EQ(mask.CountClear(), clear) << size << " density " << density;
        }
    }
}

TEST(CharacterMask, RangesAndTheComplementOfAnother) {
    CharacterMask mask(70);
    mask.SetRange(30, 40);
    mask.SetRange(65, 200); // cut at the end
    EXPECT_EQ(mask.CountClear(), 70u - 10u - 5u);
    CharacterMask selected(70);
    selected.SetRange(0, 35);
    CharacterMask combined = mask;
    combined.SetWhereClearIn(selected); // everything from 35 on is set now
    EXPECT_EQ(combined.CountClear(), 30u);
    for (uint64_t i = 0; i < 70; ++i) {
        EXPECT_EQ(combined.Test(i), i >= 30) << i;
    }
    // The padding past the 70 bits stays clear, so the count is of the mask's own bits.
    EXPECT_EQ(combined.Words().size(), 3u);
    EXPECT_EQ(combined.Words()[2] >> 6, 0u);
}

TEST(CharacterMask, CopiesAreIndependentAndMovesLeaveAnEmptyMask) {
    CharacterMask original(100);
    original.Set(3);
    CharacterMask copy(original);
    copy.Set(4);
    EXPECT_TRUE(copy.Test(3));
    EXPECT_FALSE(original.Test(4));
    CharacterMask assigned(5);
    assigned = original;
    EXPECT_EQ(assigned.Size(), 100u);
    EXPECT_TRUE(assigned.Test(3));
    assigned = assigned;
    EXPECT_TRUE(assigned.Test(3));
    CharacterMask moved(std::move(copy));
    EXPECT_TRUE(moved.Test(4));
    EXPECT_EQ(copy.Size(), 0u);
    EXPECT_FALSE(copy.Test(4));
    EXPECT_EQ(copy.CountClear(), 0u);
}

} // namespace
