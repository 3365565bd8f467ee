// The merging decisions of a file panel over its merge buttons, without a window.
#pragma once

#include "ui/textview/MergeButtons.h"

#include <optional>
#include <span>
#include <utility>

// The merging decisions of a file panel over its merge buttons, without a window: which commands of a
// button's menu are enabled, which button of the other pair is its partner, how replacing with both outer
// blocks splits into two merges, and which files a merge at the caret goes between.

namespace ondrix::konfa {

// The commands of a merge button's menu.
enum class MergeMenuCommand {
    Replace,
    Prepend,
    Append,
    Delete,
    ReplaceWithLeftThenRight,
    ReplaceWithRightThenLeft
};

// In the middle panel of three files, the button of the other pair over the same lines of this file: the
// button whose own-file block starts where the given one's does and is as long. Other panels have none.
std::optional<MergeButton> FindPartnerMergeButton(const MergeButton& button,
                                                  std::span<const MergeButton> buttons, bool middleOfThree);

// Whether a menu command can run on the button the menu was opened on (none: nothing runs). Inserting,
// adding and deleting need lines in the button's own file; replacing with both outer blocks needs a partner.
bool IsMergeMenuCommandEnabled(MergeMenuCommand command, const MergeButton* button, bool hasPartner);

// Replacing the middle file's block with both outer ones: the first merge replaces the block with one outer
// file's lines, the second adds the other's right after them. Both copy from their outer file into the
// middle one; `leftFirst` puts the left file's lines first.
std::pair<MergeButton, MergeButton> OuterBlockMerges(const MergeButton& button, const MergeButton& partner,
                                                     bool leftFirst);

// A merge at the caret of a side's panel towards its left or right neighbour: the files it goes between,
// and whether it pulls the neighbour's lines into this side (the outermost panels have no neighbour there).
struct MergeDirection {
    int from = 0;
    int to = 0;
    bool pull = false;
};
MergeDirection MergeTowards(int side, int panelCount, bool towardsRight);

} // namespace ondrix::konfa
