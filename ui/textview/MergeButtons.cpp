// The merge buttons of a file panel.
#include "ui/textview/MergeButtons.h"

#include "documents/FileComparisonDoc.h"
#include "documents/MergeCommands.h"
#include "documents/TextCommands.h"
#include "engine/text/DiffTextLines.h"
#include "foundation/StringIds.h"
#include "foundation/StringTable.h"
#include "platform/Utf.h"
#include "settings/KonfaConfig.h"
#include "settings/SettingIds.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/MenuItemIds.h"
#include "ui/framework/UiText.h"
#include "ui/textview/ConflictRuns.h"
#include "ui/textview/FileComparisonView.h"
#include "ui/textview/FilePanel.h"
#include "ui/textview/LineMarks.h"
#include "ui/textview/MergeDecisions.h"
#include "ui/textview/MergingTip.h"

#include <wx/caret.h>
#include <wx/menu.h>

#include <algorithm>

namespace ondrix::konfa {

namespace {

// Works out the merge buttons beside a panel's change blocks from the current comparison result,
// follows presses on them and carries out the merges. The button list is built anew for painting,
// for hit tests and before a button's merge runs, and buttons are matched by value, so an outdated
// one is simply not found. Clicks, caret commands and menu choices meet in MergeChangeBlock, which
// chooses the panel to change; RunMergeCommand then runs the document commands there. The current
// press, the button of the menu and the merge mode are kept between events.
bool Contains(const Rect& r, int x, int y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

} // namespace

// The rectangle and the change record count too, so a button that was scrolled or whose block has
// changed is a different one.
bool SameMergeButton(const MergeButton& a, const MergeButton& b) {
    const Rect &r = a.rect, &q = b.rect;
    return r.left == q.left && r.top == q.top && r.right == q.right && r.bottom == q.bottom &&
           a.pair == b.pair && a.sourcePosition == b.sourcePosition && a.targetPosition == b.targetPosition &&
           a.change == b.change;
}

int MergeButtonPlacement::ColumnLeft(bool leftwardsInMiddle) const {
    // Measured from the right edge. With unscaled sizes and a width of 400 the column starts at
    // 384, or at 373 beside the concealed changes column. The middle panel's leftward buttons
    // stand one button further left, at 368 or 357, so that both directions fit side by side.
    int left = clientWidth - ScaleSize(1) - ScaleSize(15) - (concealedColumn ? ScaleSize(11) : 0);
    if (leftwardsInMiddle)
        left -= ScaleSize(1) + ScaleSize(15);
    return left;
}

int MergeButtonPlacement::OffsetInLine() const {
    // Unscaled, a line height of 18 with a descent of 4 passes both tests (13 >= 11 and 4 >= 3)
    // and gives an offset of 2.
    const int unit = ScaleSize(1), height = ScaleSize(14), aboveBaseLine = ScaleSize(11);
    // The arrow's lower part goes below the base line when the descent has room for it.
    if (lineHeight - descent - unit >= aboveBaseLine && descent >= height - aboveBaseLine)
        return lineHeight - descent - aboveBaseLine - unit;
    // Otherwise the button is centred in the line. A line lower than the button gives a negative
    // offset, so the button then reaches above its line.
    return (lineHeight - height - unit) / 2;
}

Rect MergeButtonPlacement::ButtonRect(int left, int blockTop, int blockBottom) const {
    // A block of no height, or of one pixel, has no line to stand in; its button is centred on the
    // block's edge instead, 7 pixels above it when unscaled.
    const bool flat = blockBottom == blockTop || blockBottom - 1 == blockTop;
    const int top = flat ? blockTop - ScaleSize(15) / 2 : blockTop + OffsetInLine();
    return {left, top, left + ScaleSize(15), top + ScaleSize(14)};
}

// ---------------------------------------------------------------------------------------------------------
// The panel's buttons

CPanelMergeButtons::CPanelMergeButtons(CFilePanel& panel)
    : m_panel(panel), m_tip(std::make_shared<CMergingTip>(&panel)) {}

// Pairs whose merge direction is switched off are left out. FindMergeButton walks this list as
// well, so the setting also governs the caret commands and deleting, not only what is painted.
std::vector<std::pair<int, int>> CPanelMergeButtons::MergeButtonPairs() const {
    const CKonfaConfig& config = m_panel.m_fileView->GetConfig();
    std::vector<std::pair<int, int>> pairs;
    for (auto [pair, position] : m_panel.PairsOfSide()) {
        // A panel's own file is the left one of a pair when its buttons merge to the right.
        const bool rightwards = position == 0;
        if (config.longs[rightwards ? longsetting::kAllowMergingLeftToRight
                                    : longsetting::kAllowMergingRightToLeft] != 0)
            pairs.emplace_back(pair, position);
    }
    return pairs;
}

MergeButtonPlacement CPanelMergeButtons::GetMergeButtonPlacement() const {
    const CKonfaConfig& config = m_panel.m_fileView->GetConfig();
    const TextLayout& layout = m_panel.m_fileView->GetLayout();
    MergeButtonPlacement placement;
    placement.clientWidth = m_panel.GetClientSize().GetWidth();
    placement.lineHeight = layout.lineHeight;
    placement.descent = layout.descent;
    // The concealed changes column takes up room only while text is not wrapped, so both settings
    // decide whether the buttons move left.
    placement.concealedColumn = config.longs[longsetting::kIndicateConcealedChanges] != 0 &&
                                config.longs[longsetting::kWrapText] == 0;
    return placement;
}

std::vector<MergeButton> CPanelMergeButtons::GetMergeButtons() const {
    std::vector<MergeButton> buttons;
    const engine::DiffTextLines* result = m_panel.m_fileView->GetResult();
    if (result == nullptr || m_panel.m_fileView->GetConfig().longs[longsetting::kMergingEnabled] == 0)
        return buttons;
    const MergeButtonPlacement placement = GetMergeButtonPlacement();
    const int unit = ScaleSize(1);
    // Blocks are placed in content coordinates, so the scroll offset is added to the panel's
    // height. The extra button height keeps a flat block just below the edge, whose button still
    // reaches into view.
    const int64_t limit =
        static_cast<int64_t>(m_panel.m_y) + m_panel.GetClientSize().GetHeight() + ScaleSize(14);
    const bool middle = m_panel.m_side == 1 && m_panel.m_fileView->IsThreeWayComparison();
    // The clamp comes before the cast: a negative line would become a huge unsigned number.
    const uint64_t topLine = static_cast<uint64_t>(std::max<int64_t>(0, m_panel.LineFromY(m_panel.m_y)));
    for (auto [pair, position] : MergeButtonPairs()) {
        const engine::ChangeList& records = result->changes[static_cast<size_t>(pair)];
        if (records.empty())
            continue;
        // From the block before the top line's: an empty block just above it has its button on the line.
        size_t i = engine::FindChangeContaining(records, position, topLine);
        // An index of 0, or one past the end when no block was found, starts the walk at the first
        // record.
        i = i > 0 && i < records.size() ? i - 1 : 0;
        const int left = placement.ColumnLeft(middle && position == 1);
        for (; i < records.size(); ++i) {
            const int64_t top = m_panel.m_fileView->GetChangeTop(pair, position, i) + unit;
            // Relies on the records being in ascending order: once one lies below the limit, the
            // later ones do too.
            if (top > limit)
                break;
            const engine::ChangeRecord& record = records[i];
            // FindMergeButton has the same test, so the caret commands pass over the same records
            // that get no button here.
            if ((record.flags & 0xC) == 0)
                continue;
            const int64_t bottom = m_panel.m_fileView->GetChangeBottom(pair, position, i) + unit;
            MergeButton button;
            button.change = record;
            button.pair = pair;
            button.sourcePosition = position;
            button.targetPosition = 1 - position;
            button.rect = placement.ButtonRect(left, static_cast<int>(top - m_panel.m_y),
                                               static_cast<int>(bottom - m_panel.m_y));
            // An empty block at the very top keeps its whole button on the panel.
            const int contentTop = -m_panel.m_y;
            if (button.rect.top < contentTop) {
                // The bottom moves first because the distance is taken from the old top. Unscaled
                // and not scrolled, a flat block at content top 0 gives a button from -6 to 8,
                // which becomes 0 to 14.
                button.rect.bottom += contentTop - button.rect.top;
                button.rect.top = contentTop;
            }
            buttons.push_back(button);
        }
    }
    return buttons;
}

// Meant for the moment of painting: the tip gets its rectangles from the very list that is
// painted, so tips and buttons agree. Each legend is told whether its merge goes to a file further
// right.
const std::vector<MergeButton>& CPanelMergeButtons::UpdatePaintedButtons() {
    m_paintedButtons = GetMergeButtons();
    std::vector<CMergingTip::Entry> entries;
    for (const MergeButton& button : m_paintedButtons)
        entries.push_back(
            {button.rect, std::make_shared<CMergingTipLegend>(button.TargetFile() > button.SourceFile(),
                                                              m_panel.GetContentScaleFactor())});
    m_tip->SetEntries(std::move(entries));
    return m_paintedButtons;
}

// Asks a fresh list rather than the painted one, so the answer fits the present scroll position
// and result even when a repaint is still due.
std::optional<MergeButton> CPanelMergeButtons::HitTestMergeButton(int x, int y) const {
    for (const MergeButton& button : GetMergeButtons())
        if (Contains(button.rect, x, y))
            return button;
    return std::nullopt;
}

// A button whose panel is scrolled during the press no longer matches and is drawn as not pressed.
bool CPanelMergeButtons::IsMergeButtonShownPressed(const MergeButton& button) const {
    return m_press.valid && m_press.inside && SameMergeButton(m_press.button, button);
}

// ---------------------------------------------------------------------------------------------------------
// Pressing a button

void CPanelMergeButtons::BindMouse() {
    // The handlers skip their events so that the panel's other handlers see them as well. They
    // capture this object, which therefore has to live as long as the panel sends it events. The
    // left button going down is not bound here; PressMergeButton reports whether it took the
    // click.
    m_panel.Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& event) {
        event.Skip();
        ReleaseMergeButton(event.GetX(), event.GetY());
    });
    m_panel.Bind(wxEVT_MOTION, [this](wxMouseEvent& event) {
        event.Skip();
        TrackMergeButtonPress(event.GetX(), event.GetY());
        UpdateMergeButtonCursor(event.GetX(), event.GetY());
    });
    m_panel.Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent& event) {
        event.Skip();
        // Only a press by the left button depends on the capture. The pressed look of an open menu
        // has to outlast a capture loss.
        if (m_press.valid && m_press.byLeftButton)
            SetMergeButtonPress({});
    });
}

void CPanelMergeButtons::SetMergeButtonPress(const MergeButtonPress& press) {
    // The whole image: its edge may reach a pixel past the button at fractional scales.
    auto refresh = [this](const Rect& r) {
        const int image = ScaleSize(16);
        m_panel.RefreshRect(wxRect(r.left, r.top, std::max(r.Width(), image), std::max(r.Height(), image)),
                            false);
    };
    // The old rectangle and its look are kept before the press is overwritten, because the place
    // that loses the pressed look needs a repaint as much as the one that gains it.
    const Rect before = m_press.button.rect;
    const bool wasShown = m_press.valid && m_press.inside;
    m_press = press;
    if (wasShown)
        refresh(before);
    if (m_press.valid && m_press.inside)
        refresh(m_press.button.rect);
}

void CPanelMergeButtons::UpdateMergeButtonCursor(int x, int y) {
    // While the panel pans or a button is held the cursor stays as it is; the next free movement
    // brings it up to date.
    if (m_panel.IsPanning() || m_panel.HasCapture())
        return;
    const bool over = HitTestMergeButton(x, y).has_value();
    // The last state is remembered so that the cursor is set only on entering or leaving a button,
    // not at every movement.
    if (over == m_arrowOverButton)
        return;
    m_arrowOverButton = over;
    m_panel.SetCursor(wxCursor(over ? wxCURSOR_ARROW : wxCURSOR_IBEAM));
}

bool CPanelMergeButtons::PressMergeButton(int x, int y) {
    std::optional<MergeButton> button = HitTestMergeButton(x, y);
    if (!button) {
        // A press elsewhere belongs to the text; it never releases into a button.
        if (m_press.valid)
            SetMergeButtonPress({});
        return false;
    }
    // wxWidgets stacks captures, and the release gives back just one, so a second capture must not
    // be taken. The capture also brings the release here when the mouse has left the panel.
    if (!m_panel.HasCapture())
        m_panel.CaptureMouse();
    SetMergeButtonPress({true, true, true, *button});
    return true;
}

void CPanelMergeButtons::TrackMergeButtonPress(int x, int y) {
    if (!m_press.valid || !m_press.byLeftButton)
        return;
    if (!m_panel.HasCapture()) {
        // The press ended without its release reaching the panel: the pressed look goes.
        SetMergeButtonPress({});
        return;
    }
    MergeButtonPress press = m_press;
    // Dragging off the button only takes away its pressed look; the press stays valid, and
    // dragging back shows it again. A repaint is asked for only when this changes.
    press.inside = Contains(press.button.rect, x, y);
    if (press.inside != m_press.inside)
        SetMergeButtonPress(press);
}

bool CPanelMergeButtons::ReleaseMergeButton(int x, int y) {
    if (!m_press.valid || !m_press.byLeftButton)
        return false;
    // Copied before the press is cleared, as the comparison below still needs it.
    const MergeButton pressed = m_press.button;
    SetMergeButtonPress({});
    if (m_panel.HasCapture())
        m_panel.ReleaseMouse();
    std::optional<MergeButton> under = HitTestMergeButton(x, y);
    // A release elsewhere, or on a button that has changed since, merges nothing. It still returns
    // true, because the release belonged to a button press and not to the text.
    if (!under || !SameMergeButton(*under, pressed))
        return true;
    // The button comes up before the merge repaints everything around it.
    if (m_panel.AreUpdatesEnabled())
        m_panel.Update();
    wxCaretSuspend hidden(&m_panel);
    // Looked up once more, since the update above ran the panel's painting between the hit test
    // and the merge.
    if (IsMergeButtonPresent(pressed))
        MergeChangeBlock(pressed, false, GetMergeMode());
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// Merging

namespace {

// Whether a block contains the line on the given position of its pair; a block without lines there
// contains the line where it starts and the line just before.
bool BlockContains(const engine::ChangeRecord& record, int position, int64_t line) {
    int64_t start = static_cast<int64_t>(record.start[position]);
    int64_t count = static_cast<int64_t>(record.count[position]);
    if (count == 0)
        return line == start || start == line + 1;
    return start <= line && line < start + count;
}

} // namespace

std::optional<MergeButton> CPanelMergeButtons::FindMergeButton(int64_t line, int from, int to, bool pull,
                                                               int mode) const {
    const engine::DiffTextLines* result = m_panel.m_fileView->GetResult();
    if (result == nullptr || m_panel.m_fileView->GetConfig().longs[longsetting::kMergingEnabled] == 0)
        return std::nullopt;
    // The panel's own file is the source of its buttons; pulling takes the block of the other neighbour.
    int g = to < from ? 1 : -1;
    // With from 1 and to 0, a plain merge looks for the block shared with file 0, a pull for the
    // one shared with file 2.
    int target = pull ? from + g : to;
    for (auto [pair, position] : MergeButtonPairs()) {
        // The file on the other side of the pair: pair 1 at position 0 gives 2, pair 0 at position
        // 1 gives 0. Deleting has no target file, so the first pair with a block at the line
        // serves.
        int other = pair + 1 - position;
        if (mode != kMergeDelete && other != target)
            continue;
        const engine::ChangeList& records = result->changes[static_cast<size_t>(pair)];
        size_t i = records.empty()
                       ? 0
                       : engine::FindChangeContaining(records, position,
                                                      static_cast<uint64_t>(std::max<int64_t>(0, line)));
        if (i >= records.size())
            i = records.size();
        // Looks from two records before the index to two after it, 3 to 7 for an index of 5,
        // because an empty block touching the line can be a neighbour of the one found. An index
        // past the end leaves the last two.
        size_t from_ = i > 2 ? i - 2 : 0;
        for (size_t k = from_; k < records.size() && k < i + 3; ++k) {
            const engine::ChangeRecord& record = records[k];
            if ((record.flags & 0xC) == 0 || !BlockContains(record, position, line))
                continue;
            // No rectangle is set here, so this button serves MergeChangeBlock, which does not
            // read it, but not the comparisons by SameMergeButton.
            MergeButton button;
            button.change = record;
            button.pair = pair;
            button.sourcePosition = position;
            button.targetPosition = 1 - position;
            return button;
        }
    }
    return std::nullopt;
}

// Returns whether the merge mode changed, not whether the state did: different modifier states can
// lead to the same mode.
bool CPanelMergeButtons::SetModifierState(int state) {
    if (state == m_modifierState)
        return false;
    int before = GetMergeMode();
    m_modifierState = state;
    return GetMergeMode() != before;
}

bool CPanelMergeButtons::MergeAtLine(int64_t line, int from, int to, bool pull, int mode) {
    // The mode is stored and the button column repainted before the search, so the new mode stays
    // even when the line has no block to merge.
    if (mode != m_mergeMode) {
        m_mergeMode = mode;
        m_panel.InvalidateMergeButtonColumn();
        if (m_panel.AreUpdatesEnabled())
            m_panel.Update();
    }
    std::optional<MergeButton> button = FindMergeButton(line, from, to, pull, mode);
    if (!button)
        return false;
    MergeChangeBlock(*button, pull, mode);
    return true;
}

bool CPanelMergeButtons::HasMergeButtonAt(int64_t line, int from, int to, bool pull) const {
    // Asks with the replace mode because deleting would accept a block of either neighbour; here
    // the block has to belong to the wanted target.
    return FindMergeButton(line, from, to, pull, kMergeReplace).has_value();
}

void CPanelMergeButtons::MergeChangeBlock(const MergeButton& button, bool pull, int mode) {
    // The position in the pair that is written to. For a button of pair 1 from position 0 to 1, a
    // plain merge changes file 2; a pull changes file 1, the button's own.
    int p = pull ? button.sourcePosition : button.targetPosition;
    int fileT = button.pair + p;
    CFilePanel* panelT = m_panel.m_fileView->GetFilePanel(fileT);
    if (panelT != nullptr) {
        PanelPosition start{0, 0, static_cast<int64_t>(button.change.start[p])};
        // Puts the caret of that panel at the block's first line before the merge changes the
        // lines.
        panelT->SetSelection(start, start, true, true);
    }
    if (mode == kMergeDelete) {
        // Deleting removes the lines on the button's own side, so this panel runs the command and
        // the source position is passed as the target.
        RunMergeCommand(button.change, button.pair, button.sourcePosition, mode, kMergedRemovedMark);
        return;
    }
    int sourceFile = button.pair + (1 - p);
    // The mark tells the direction the lines came in: from file 0 into file 1 they are marked as
    // merged right, from file 2 into file 1 as merged left.
    uint8_t mark = sourceFile < fileT ? kMergedRightMark : kMergedLeftMark;
    if (panelT != nullptr)
        panelT->RunMergeCommand(button.change, button.pair, p, mode, mark);
}

// Must run on the panel whose file is changed, since line endings, the line before the insertion
// and the side all come from it. A result of false means that nothing was changed.
bool CPanelMergeButtons::RunMergeCommand(const engine::ChangeRecord& change, int pair, int targetPosition,
                                         int mode, uint8_t mark) {
    CFileComparisonDoc* document = m_panel.m_fileView->GetFileDocument();
    engine::DiffTextLines* result = m_panel.m_fileView->GetResult();
    if (document == nullptr || result == nullptr || !m_panel.ConfirmEditable())
        return false;
    const std::u16string name = Text(stringid::kMerge, u"Merge");
    bool convert = m_panel.GetLineCount(m_panel.m_side) > 0 &&
                   m_panel.m_fileView->GetConfig().longs[longsetting::kConvertLineEndings] != 0;
    bool fixUp = false;
    int64_t insertion = 0;
    if (mode != kMergeDelete && change.count[1 - targetPosition] != 0) {
        insertion = static_cast<int64_t>(change.start[targetPosition]) +
                    (mode == kMergeAppend ? static_cast<int64_t>(change.count[targetPosition]) : 0);
        const engine::Line* before = m_panel.GetLine(insertion - 1);
        fixUp = insertion > 0 && before != nullptr && before->GetLineEndingLength() == 0;
    }
    // A merge through a conflict takes a side: the conflict is resolved on every side that marks it, as
    // part of the same step (marked before the lines move).
    std::array<std::vector<ConflictRun>, 3> conflicts;
    if (m_panel.m_fileView->IsThreeWayComparison()) {
        for (int position = 0; position < 2 && !HoldsConflictRuns(conflicts); ++position) {
            const int64_t start = static_cast<int64_t>(change.start[position]);
            const int64_t count = static_cast<int64_t>(change.count[position]);
            conflicts = FindConflictRunsAcrossSides(*result, *m_panel.m_fileView, 3, pair + position, start,
                                                    start + std::max<int64_t>(count, 1) - 1);
        }
    }
    const bool resolving = HoldsConflictRuns(conflicts);
    auto& commands = document->GetCommandManager();
    // A plain merge is a single command. Only with further commands around it is an operation
    // opened, and the same condition has to close it below.
    if (fixUp || resolving)
        commands.BeginOperation(name, name);
    if (resolving)
        MarkConflictRunsResolved(*document, conflicts);
    // Read before the merge, which may change the lines it is derived from.
    std::u16string ending = m_panel.GetPreferredLineEnding();
    commands.Execute(std::make_unique<CCmdMergeChange>(name, change, pair, targetPosition, mode, mark,
                                                       kMergeMarkMask, convert, document));
    if (fixUp) {
        // The line is fetched again because the merge may have replaced it. Its number still
        // holds, as the merged lines go in behind it. Equal start and end positions make the
        // command a pure insertion after the line's content.
        const engine::Line* before = m_panel.GetLine(insertion - 1);
        int64_t column = before != nullptr ? static_cast<int64_t>(before->GetContentLength()) : 0;
        commands.Execute(std::make_unique<CCmdReplaceText>(
            name, document, m_panel.m_side, ending, konfa::TextPosition{insertion - 1, column},
            konfa::TextPosition{insertion - 1, column}, kMergeMarkMask));
    }
    if (fixUp || resolving)
        commands.EndOperation();
    return true;
}

void CPanelMergeButtons::MergeAtCaretTowards(bool towardsRight, int mode) {
    MergeDirection direction =
        MergeTowards(m_panel.m_side, m_panel.m_fileView->GetPanelCount(), towardsRight);
    MergeAtLine(m_panel.m_caret.line, direction.from, direction.to, direction.pull, mode);
}

bool CPanelMergeButtons::CanMergeAtCaretTowards(bool towardsRight) const {
    MergeDirection direction =
        MergeTowards(m_panel.m_side, m_panel.m_fileView->GetPanelCount(), towardsRight);
    // Takes its direction from the same MergeTowards call as the merge itself, so a command is
    // offered for the block it would act on.
    return HasMergeButtonAt(m_panel.m_caret.line, direction.from, direction.to, direction.pull);
}

void CPanelMergeButtons::DeleteChange() {
    // From and to are both this panel's side, which works only because the delete mode does not
    // compare the target.
    MergeAtLine(m_panel.m_caret.line, m_panel.m_side, m_panel.m_side, false, kMergeDelete);
}

// ---------------------------------------------------------------------------------------------------------
// The merge button menu

void CPanelMergeButtons::TrackMergingTip(int x, int y) {
    if (m_panel.m_fileView->GetConfig().longs[longsetting::kDisableMergingTips] != 0)
        return;
    m_tip->OnMouseMove(wxPoint(x, y));
}

// The list holds only blocks near the visible part, so a button that was scrolled out of view
// counts as gone.
bool CPanelMergeButtons::IsMergeButtonPresent(const MergeButton& button) const {
    for (const MergeButton& current : GetMergeButtons())
        if (SameMergeButton(current, button))
            return true;
    return false;
}

std::optional<MergeButton> CPanelMergeButtons::FindPartnerButton() const {
    // The button is set when the menu opens and kept afterwards; before the first menu there is no
    // partner to look for.
    if (!m_menuButton)
        return std::nullopt;
    return FindPartnerMergeButton(*m_menuButton, GetMergeButtons(),
                                  m_panel.m_side == 1 && m_panel.m_fileView->IsThreeWayComparison());
}

namespace {

std::optional<MergeMenuCommand> MergeMenuCommandOf(uint32_t id) {
    switch (id) {
    case ID_MERGING_APPEND:
        return MergeMenuCommand::Append;
    case ID_MERGING_DELETE:
        return MergeMenuCommand::Delete;
    case ID_MERGING_PREPEND:
        return MergeMenuCommand::Prepend;
    case ID_MERGING_REPLACE:
        return MergeMenuCommand::Replace;
    case ID_MERGING_REPLACEWITHLEFTTHENRIGHT:
        return MergeMenuCommand::ReplaceWithLeftThenRight;
    case ID_MERGING_REPLACEWITHRIGHTTHENLEFT:
        return MergeMenuCommand::ReplaceWithRightThenLeft;
    default:
        return std::nullopt;
    }
}

} // namespace

bool CPanelMergeButtons::IsMergeButtonCommandEnabled(uint32_t id) const {
    std::optional<MergeMenuCommand> command = MergeMenuCommandOf(id);
    if (!command || !m_menuButton)
        return false;
    // The partner is looked for only for the two commands that need it, because the search builds
    // the whole button list.
    const bool partnered = (*command == MergeMenuCommand::ReplaceWithLeftThenRight ||
                            *command == MergeMenuCommand::ReplaceWithRightThenLeft) &&
                           FindPartnerButton().has_value();
    return IsMergeMenuCommandEnabled(*command, &*m_menuButton, partnered);
}

// The result tells whether the id is a merge menu command, not whether anything was merged.
bool CPanelMergeButtons::RunMergeButtonCommand(uint32_t id) {
    int mode = kMergeReplace;
    switch (id) {
    case ID_MERGING_APPEND:
        mode = kMergeAppend;
        break;
    case ID_MERGING_DELETE:
        mode = kMergeDelete;
        break;
    case ID_MERGING_PREPEND:
        mode = kMergePrepend;
        break;
    case ID_MERGING_REPLACE:
        break;
    case ID_MERGING_REPLACEWITHLEFTTHENRIGHT:
    case ID_MERGING_REPLACEWITHRIGHTTHENLEFT:
        MergeBothOuterBlocks(id == ID_MERGING_REPLACEWITHLEFTTHENRIGHT);
        return true;
    default:
        return false;
    }
    // The result or the scroll position may have changed while the menu was open, so the
    // remembered button has to be present still.
    if (m_menuButton && IsMergeButtonPresent(*m_menuButton))
        MergeChangeBlock(*m_menuButton, false, mode);
    return true;
}

void CPanelMergeButtons::MergeBothOuterBlocks(bool leftFirst) {
    if (!m_menuButton || !IsMergeButtonPresent(*m_menuButton))
        return;
    std::optional<MergeButton> partner = FindPartnerButton();
    CFileComparisonDoc* document = m_panel.m_fileView->GetFileDocument();
    if (!partner || document == nullptr)
        return;
    // Both copy from the outer file into this one; the second goes right after what the first put here.
    auto [first, second] = OuterBlockMerges(*m_menuButton, *partner, leftFirst);
    const std::u16string name =
        leftFirst ? Text(stringid::kReplaceWithLeftThenRight, u"Replace With Left Then Right")
                  : Text(stringid::kReplaceWithRightThenLeft, u"Replace With Right Then Left");
    auto& commands = document->GetCommandManager();
    // Joins both merges into one step. RunMergeCommand may open an operation of its own inside
    // this one, so the command manager has to accept nesting.
    commands.BeginOperation(name, name);
    MergeChangeBlock(first, false, kMergeReplace);
    MergeChangeBlock(second, false, kMergeAppend);
    commands.EndOperation();
}

std::vector<PanelMenuItem> CPanelMergeButtons::BuildMergeButtonMenu() {
    struct Entry {
        uint32_t id;
        uint32_t text;
        const char16_t* fallback;
    };
    // The order here is the order in the menu, and an id of 0 stands for a separator. Texts are
    // looked up each time the menu is built.
    static const Entry kEntries[] = {
        {ID_MERGING_REPLACE, stringid::kMergingReplace, u"&Replace"},
        {ID_MERGING_PREPEND, stringid::kMergingInsertBefore, u"&Insert Before"},
        {ID_MERGING_APPEND, stringid::kMergingAddAfter, u"&Add After"},
        {ID_MERGING_DELETE, stringid::kMergingDelete, u"&Delete"},
        {0, 0, nullptr},
        {ID_MERGING_REPLACEWITHLEFTTHENRIGHT, stringid::kMergingReplaceWithLeftThenRight,
         u"Replace With &Left Then Right"},
        {ID_MERGING_REPLACEWITHRIGHTTHENLEFT, stringid::kMergingReplaceWithRightThenLeft,
         u"Replace With Ri&ght Then Left"},
    };
    std::vector<PanelMenuItem> items;
    for (const Entry& entry : kEntries) {
        if (entry.id == 0) {
            items.push_back({});
            continue;
        }
        items.push_back(
            {entry.id, Text(entry.text, entry.fallback), IsMergeButtonCommandEnabled(entry.id), false});
    }
    return items;
}

void CPanelMergeButtons::ShowMergeButtonMenu(const MergeButton& button, int x, int y) {
    // Has to be set before the menu is built, since the enabled state of each item is judged by
    // this button.
    m_menuButton = button;
    wxMenu menu;
    for (const PanelMenuItem& item : BuildMergeButtonMenu()) {
        if (item.id == 0) {
            menu.AppendSeparator();
            continue;
        }
        menu.Append(MenuItemId(item.id), wxString::FromUTF8(platform::Utf16ToUtf8(item.label)))
            ->Enable(item.enabled);
    }
    // The button stays pressed while its menu is open.
    SetMergeButtonPress({true, false, true, button});
    if (m_panel.AreUpdatesEnabled())
        m_panel.Update();
    // Waits until the menu closes and gives wxID_NONE when nothing was chosen. The pressed look is
    // cleared in both cases, before a command repaints the panel.
    int chosen = m_panel.GetPopupMenuSelectionFromUser(menu, wxPoint(x, y));
    SetMergeButtonPress({});
    if (chosen != wxID_NONE)
        RunMergeButtonCommand(CommandIdOfMenuItem(chosen));
}

} // namespace ondrix::konfa
