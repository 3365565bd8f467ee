// Tables for the merging decisions over merge buttons, without a window.
#include "ui/textview/MergeDecisions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The merging decisions over merge buttons, without a window: the menu's enabled commands, the partner of
// a button in the middle panel of three files, the two merges of replacing with both outer blocks, and the
// files a merge at the caret goes between.

namespace ondrix::konfa {
namespace {

// A button of a pair over the block at starts {s0, s1} with counts {c0, c1}, its own file at `source`.
MergeButton Button(int pair, int source, uint64_t s0, uint64_t s1, uint64_t c0, uint64_t c1) {
    MergeButton button;
    button.pair = pair;
    button.sourcePosition = source;
    button.targetPosition = 1 - source;
    button.change = engine::ChangeRecord(s0, s1, c0, c1, engine::LineState{});
    return button;
}

TEST(MergeDecisions, MenuCommandsAreEnabledByTheBlockAndThePartner) {
    struct Case {
        MergeMenuCommand command;
        bool hasButton;
        uint64_t ownLines;
        bool hasPartner;
        bool enabled;
    };
    using C = MergeMenuCommand;
    const Case cases[] = {
        {C::Replace, true, 0, false, true},
        {C::Replace, false, 3, true, false},
        {C::Prepend, true, 3, false, true},
        {C::Prepend, true, 0, true, false},
        {C::Append, true, 1, false, true},
        {C::Append, true, 0, false, false},
        {C::Delete, true, 2, false, true},
        {C::Delete, true, 0, true, false},
        {C::Delete, false, 2, true, false},
        {C::ReplaceWithLeftThenRight, true, 2, true, true},
        {C::ReplaceWithLeftThenRight, true, 2, false, false},
        {C::ReplaceWithRightThenLeft, true, 0, true, true},
        {C::ReplaceWithRightThenLeft, false, 0, true, false},
    };
    for (const Case& c : cases) {
        // The own file is the second of the pair; the other file's count must not matter.
        MergeButton button = Button(0, 1, 5, 7, 9, c.ownLines);
        const std::string what = "command " + std::to_string(static_cast<int>(c.command)) + ", own lines " +
                                 std::to_string(c.ownLines) + (c.hasButton ? "" : ", no button") +
                                 (c.hasPartner ? ", partner" : "");
        EXPECT_EQ(IsMergeMenuCommandEnabled(c.command, c.hasButton ? &button : nullptr, c.hasPartner),
                  c.enabled)
            << what;
    }
}

TEST(MergeDecisions, ThePartnerIsTheOtherPairsButtonOverTheSameMiddleLines) {
    // Middle file lines 20..21: the left pair's button has the middle file second, the right pair's first.
    const MergeButton clicked = Button(0, 1, 10, 20, 3, 2);
    const std::vector<MergeButton> buttons = {
        Button(0, 1, 10, 20, 3, 2), // the clicked one itself
        Button(1, 0, 20, 30, 3, 4), // other pair, same start, other count
        Button(1, 0, 21, 30, 2, 4), // other pair, other start
        Button(1, 0, 20, 31, 2, 5), // the partner
        Button(0, 1, 40, 20, 1, 2), // same pair, same middle lines
    };
    struct Case {
        const char* what;
        std::vector<MergeButton> buttons;
        bool middleOfThree;
        std::optional<uint64_t> partnerStart; // the partner's start in the right file
    };
    const Case cases[] = {
        {"all buttons", buttons, true, 31},
        {"not the middle panel of three", buttons, false, std::nullopt},
        {"no partner among them", {buttons[0], buttons[1], buttons[2], buttons[4]}, true, std::nullopt},
        {"no buttons", {}, true, std::nullopt},
    };
    for (const Case& c : cases) {
        std::optional<MergeButton> partner = FindPartnerMergeButton(clicked, c.buttons, c.middleOfThree);
        ASSERT_EQ(partner.has_value(), c.partnerStart.has_value()) << c.what;
        if (partner) {
            EXPECT_EQ(partner->pair, 1) << c.what;
            EXPECT_EQ(partner->change.start[1], *c.partnerStart) << c.what;
        }
    }
    // Partners find each other from either side.
    std::optional<MergeButton> back = FindPartnerMergeButton(buttons[3], buttons, true);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->pair, 0);
    EXPECT_EQ(back->change.start[1], 20u);
}

TEST(MergeDecisions, ReplacingWithBothOuterBlocksPutsTheSecondRightAfterTheFirst) {
    // Middle lines 20..21; the left file has 3 lines there (from 10), the right file 4 (from 30).
    const MergeButton left = Button(0, 1, 10, 20, 3, 2);
    const MergeButton right = Button(1, 0, 20, 30, 2, 4);
    struct Merge {
        int pair;
        int source; // the outer file's position, copied from
        uint64_t targetStart;
        uint64_t targetCount;
        uint64_t sourceCount;
    };
    struct Case {
        bool leftFirst;
        Merge first;
        Merge second;
    };
    const Case cases[] = {
        // The left block replaces the middle one; the right block goes in after its 3 lines.
        {true, {0, 0, 20, 2, 3}, {1, 1, 23, 0, 4}},
        // The right block replaces the middle one; the left block goes in after its 4 lines.
        {false, {1, 1, 20, 2, 4}, {0, 0, 24, 0, 3}},
    };
    for (const Case& c : cases) {
        // The same two merges whichever of the two buttons the menu was opened on.
        for (bool onLeft : {true, false}) {
            const std::string what = std::string(c.leftFirst ? "left first" : "right first") +
                                     (onLeft ? ", menu on the left pair" : ", menu on the right pair");
            auto [first, second] = onLeft ? OuterBlockMerges(left, right, c.leftFirst)
                                          : OuterBlockMerges(right, left, c.leftFirst);
            for (auto [merge, expected] : {std::pair{first, c.first}, std::pair{second, c.second}}) {
                EXPECT_EQ(merge.pair, expected.pair) << what;
                EXPECT_EQ(merge.sourcePosition, expected.source) << what;
                EXPECT_EQ(merge.targetPosition, 1 - expected.source) << what;
                EXPECT_EQ(merge.change.start[merge.targetPosition], expected.targetStart) << what;
                EXPECT_EQ(merge.change.count[merge.targetPosition], expected.targetCount) << what;
                EXPECT_EQ(merge.change.count[merge.sourcePosition], expected.sourceCount) << what;
            }
        }
    }
}

TEST(MergeDecisions, AMergeAtTheCaretGoesToTheNeighbourOrPullsAtTheOuterEdge) {
    struct Case {
        int side;
        int panels;
        bool towardsRight;
        MergeDirection expected;
    };
    const Case cases[] = {
        {0, 2, true, {0, 1, false}}, {0, 2, false, {0, -1, true}}, {1, 2, false, {1, 0, false}},
        {1, 2, true, {1, 2, true}},  {1, 3, true, {1, 2, false}},  {1, 3, false, {1, 0, false}},
        {2, 3, true, {2, 3, true}},  {2, 3, false, {2, 1, false}}, {0, 3, false, {0, -1, true}},
    };
    for (const Case& c : cases) {
        MergeDirection d = MergeTowards(c.side, c.panels, c.towardsRight);
        const std::string what = "side " + std::to_string(c.side) + " of " + std::to_string(c.panels) +
                                 (c.towardsRight ? ", right" : ", left");
        EXPECT_EQ(d.from, c.expected.from) << what;
        EXPECT_EQ(d.to, c.expected.to) << what;
        EXPECT_EQ(d.pull, c.expected.pull) << what;
    }
}

} // namespace
} // namespace ondrix::konfa
