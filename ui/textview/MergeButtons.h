// The merge buttons of a file panel.
#pragma once

#include "engine/EngineBase.h"
#include "ui/framework/Canvas.h"
#include "ui/textview/PanelMenuItem.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// The merge buttons of a file panel: what one button stands for, where the buttons sit (a column at the
// panel's right edge, sized by the display scale and placed in a block's first line by the text font), and
// what a press on one leaves behind until the mouse button is released; and the panel's collaborator that
// owns them: the buttons shown, pressing them, their menu and tip, and merging a block with the panel's
// neighbours.

namespace ondrix::konfa {

class CFilePanel;
class CMergingTip;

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

// The merge buttons of one file panel and merging its blocks: the buttons shown in the panel's merge mode,
// pressing one with the left button (it merges when released over it), the menu of a right-clicked button,
// the tip over them, and merging the block at a line or at the caret with a neighbouring file, each one
// undo step through the document's commands.
class CPanelMergeButtons {
public:
    static constexpr int kMergeReplace = 0;
    static constexpr int kMergePrepend = 1;
    static constexpr int kMergeAppend = 2;
    static constexpr int kMergeDelete = 3;

    explicit CPanelMergeButtons(CFilePanel& panel);
    // The pointer events of the buttons on the panel.
    void BindMouse();

    // The buttons in view, top to bottom per pair.
    std::vector<MergeButton> GetMergeButtons() const;
    // The buttons just painted: every button in view, which the tip follows.
    const std::vector<MergeButton>& UpdatePaintedButtons();
    std::optional<MergeButton> FindMergeButton(int64_t line, int from, int to, bool pull, int mode) const;
    bool MergeAtLine(int64_t line, int from, int to, bool pull, int mode);
    bool HasMergeButtonAt(int64_t line, int from, int to, bool pull) const;
    // Whether Copy to Left or Copy to Right (towardsRight) has a block to merge at the caret.
    bool CanMergeAtCaretTowards(bool towardsRight) const;
    // Merges the block at the caret with the side's left or right neighbour.
    void MergeAtCaretTowards(bool towardsRight, int mode);
    void MergeChangeBlock(const MergeButton& button, bool pull, int mode);
    bool RunMergeCommand(const engine::ChangeRecord& change, int pair, int targetPosition, int mode,
                         uint8_t mark);
    // The mode a click merges in and the buttons show: the held modifier keys' when any are held (Shift
    // prepends, Ctrl appends, both delete), else the mode of the last keyboard merge.
    int GetMergeMode() const { return m_modifierState != 0 ? m_modifierState : m_mergeMode; }
    // The modifier keys held (0 none, 1 Shift, 2 Ctrl, 3 both); true when that changed the buttons.
    bool SetModifierState(int state);
    int GetModifierState() const { return m_modifierState; }
    void DeleteChange();

    // The merge button menu.
    std::optional<MergeButton> HitTestMergeButton(int x, int y) const;
    bool IsMergeButtonPresent(const MergeButton& button) const;
    void SetMenuMergeButton(const MergeButton& button) { m_menuButton = button; }
    std::vector<PanelMenuItem> BuildMergeButtonMenu();
    void ShowMergeButtonMenu(const MergeButton& button, int x, int y);
    bool IsMergeButtonCommandEnabled(uint32_t id) const;
    bool RunMergeButtonCommand(uint32_t id);
    // Pressing a button with the left mouse button.
    bool PressMergeButton(int x, int y);
    void TrackMergeButtonPress(int x, int y);
    bool ReleaseMergeButton(int x, int y);
    bool IsMergeButtonShownPressed(const MergeButton& button) const;
    // The pairs of the panel's buttons, each with the position of its own file: the directions in which
    // the settings let it merge.
    std::vector<std::pair<int, int>> MergeButtonPairs() const;
    MergeButtonPlacement GetMergeButtonPlacement() const;
    // The tip over the merge buttons follows the pointer moving over the panel with no button held.
    CMergingTip& GetMergingTip() { return *m_tip; }
    void TrackMergingTip(int x, int y);

private:
    void SetMergeButtonPress(const MergeButtonPress& press);
    // The arrow over a button, the I-beam of the text again once the pointer leaves it.
    void UpdateMergeButtonCursor(int x, int y);
    // The other button of the recorded middle block (towards the other outer file), if there is one.
    std::optional<MergeButton> FindPartnerButton() const;
    void MergeBothOuterBlocks(bool leftFirst);

    CFilePanel& m_panel;
    int m_mergeMode = kMergeReplace;
    int m_modifierState = 0;
    std::vector<MergeButton> m_paintedButtons;
    std::optional<MergeButton> m_menuButton;
    std::shared_ptr<CMergingTip> m_tip;
    MergeButtonPress m_press;
    bool m_arrowOverButton = false;
};

} // namespace ondrix::konfa
