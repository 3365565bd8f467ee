// The merging decisions of a file panel over its merge buttons.
#include "ui/textview/MergeDecisions.h"

namespace ondrix::konfa {

// Works merge choices out from the buttons and values passed in, changing no state. A partner
// button enables the two commands that replace with both outer blocks, and the same button and
// partner then feed the split into two merges. A merge at the caret needs no button, just the
// panel's side and direction.
std::optional<MergeButton> FindPartnerMergeButton(const MergeButton& button,
                                                  std::span<const MergeButton> buttons, bool middleOfThree) {
    if (!middleOfThree)
        return std::nullopt;
    const int s = button.sourcePosition;
    for (const MergeButton& other : buttons) {
        const int o = other.sourcePosition;
        if (other.pair != button.pair && other.change.start[o] == button.change.start[s] &&
            other.change.count[o] == button.change.count[s])
            return other;
    }
    return std::nullopt;
}

bool IsMergeMenuCommandEnabled(MergeMenuCommand command, const MergeButton* button, bool hasPartner) {
    if (button == nullptr)
        return false;
    switch (command) {
    case MergeMenuCommand::Append:
    case MergeMenuCommand::Delete:
    case MergeMenuCommand::Prepend:
        return button->change.count[button->sourcePosition] != 0;
    case MergeMenuCommand::Replace:
        return true;
    case MergeMenuCommand::ReplaceWithLeftThenRight:
    case MergeMenuCommand::ReplaceWithRightThenLeft:
        return hasPartner;
    }
    return false;
}

std::pair<MergeButton, MergeButton> OuterBlockMerges(const MergeButton& button, const MergeButton& partner,
                                                     bool leftFirst) {
    // The middle panel's buttons belong to pairs 0 and 1, and pair 0 is the one shared with the
    // left file, so either button may be passed first.
    const MergeButton& towardsLeft = button.pair == 0 ? button : partner;
    const MergeButton& towardsRight = button.pair == 0 ? partner : button;
    MergeButton first = leftFirst ? towardsLeft : towardsRight;
    MergeButton second = leftFirst ? towardsRight : towardsLeft;
    // The buttons point from the middle file outwards; swapping makes the outer file the source
    // and the middle file the target.
    std::swap(first.sourcePosition, first.targetPosition);
    std::swap(second.sourcePosition, second.targetPosition);
    second.change.start[second.targetPosition] =
        first.change.start[first.targetPosition] + first.change.count[first.sourcePosition];
    second.change.count[second.targetPosition] = 0;
    return {first, second};
}

MergeDirection MergeTowards(int side, int panelCount, bool towardsRight) {
    if (towardsRight)
        return {side, side + 1, side + 1 == panelCount};
    return {side, side - 1, side == 0};
}

} // namespace ondrix::konfa
