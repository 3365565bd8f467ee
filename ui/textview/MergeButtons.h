// The merge buttons of a file panel.
#pragma once

#include "engine/EngineBase.h"
#include "ui/framework/Canvas.h"

// The merge buttons of a file panel: what one button stands for, where the buttons sit (a column at the
// panel's right edge, sized by the display scale and placed in a block's first line by the text font), and
// what a press on one leaves behind until the mouse button is released.

namespace ondrix::konfa {

// A merge button's block: the change record, the pair, and the positions of the panel's own file (the
// source) and of the other file (the target) in the pair.
struct MergeButton {
    Rect rect;
    engine::ChangeRecord change;
    int pair = 0;
    int sourcePosition = 0;
    int targetPosition = 1;
    int SourceFile() const { return pair + sourcePosition; }
    int TargetFile() const { return pair + targetPosition; }
    bool IsTowardsRight() const { return TargetFile() > SourceFile(); }
};

// The same button: the same place, pair and direction, and the same block (starts, counts and states).
bool SameMergeButton(const MergeButton& a, const MergeButton& b);

// A button pressed with the left mouse button, or right-clicked while its menu is open. It is drawn
// pressed while the pointer is on it; a left press merges when it is released over the same button.
struct MergeButtonPress {
    bool valid = false;
    bool byLeftButton = false;
    bool inside = false;
    MergeButton button;
};

// Where the buttons go in a panel of a given width whose lines have a given height and font descent. All
// sizes are display-scale multiples: a button is 15 wide and 14 high, its column has a gap of 1 at its
// right, the concealed-change column (11) stays right of it, and in the middle panel of three files the
// leftward buttons form a column of their own left of the rightward ones.
struct MergeButtonPlacement {
    int clientWidth = 0;
    int lineHeight = 0;
    int descent = 0;
    bool concealedColumn = false;

    // The left edge of the column of rightward buttons, or of the middle panel's leftward ones.
    int ColumnLeft(bool leftwardsInMiddle) const;
    // The button's distance below the top of its block's first line: its lower part sits below the text's
    // base line when the font leaves room there, else it is centred in the line.
    int OffsetInLine() const;
    // The button of a block whose top and bottom are given in client coordinates (including the one-unit
    // boundary offset): in the block's first line, or centred on the boundary of a block with no height.
    Rect ButtonRect(int left, int blockTop, int blockBottom) const;
};

} // namespace ondrix::konfa
