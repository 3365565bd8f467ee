// One side of a text comparison.
#pragma once

#include "engine/text/LineStore.h"
#include "ui/framework/SidePopupMenu.h"
#include "ui/textview/ExpandedLineCache.h"
#include "ui/textview/MergeButtons.h"
#include "ui/textview/MergingTip.h"
#include "ui/textview/PanelFind.h"
#include "ui/textview/PanelMarkers.h"
#include "ui/textview/PanelMenuItem.h"
#include "ui/textview/PanelTextDrag.h"
#include "ui/textview/StyledLine.h"
#include "ui/textview/TextLayout.h"
#include "ui/textview/TextPanel.h"

#include <optional>
#include <string>
#include <vector>

// One side of a text comparison: its lines painted with their states, in-line changes, markers and
// line numbers; hit testing and caret placement through the styled line drawing; linked scrolling and
// change navigation; typing and the clipboard, each one undo step through the document's commands. The
// panel owns a collaborator for each separate concern, each with its own state, and forwards to them what
// other classes ask of it: find and replace (CPanelFind), the merge buttons and merging (CPanelMergeButtons),
// the line markers (CPanelMarkers) and dragging text (CPanelTextDrag).

namespace ondrix::konfa {

class CFileComparisonView;
class CTextContext;

// A side's text as other programs read it: every line ending a line feed.
std::u16string PlainTextOf(const std::u16string& stored);

class CFilePanel : public CTextPanel, public ITextLayoutSide {
public:
    static constexpr int kMergeReplace = CPanelMergeButtons::kMergeReplace;
    static constexpr int kMergePrepend = CPanelMergeButtons::kMergePrepend;
    static constexpr int kMergeAppend = CPanelMergeButtons::kMergeAppend;
    static constexpr int kMergeDelete = CPanelMergeButtons::kMergeDelete;

    CFilePanel(wxWindow* parent, CFileComparisonView* view, int side);
    ~CFilePanel() override;

    CFileComparisonView* GetFileView() const { return m_fileView; }
    const engine::Line* GetLine(int64_t line) const;
    // The line's text without its ending.
    std::u16string GetLineText(int64_t line) const;
    // The state of a line against the panel's reference neighbour (A) and, in the middle of three, the next
    // file (B).
    int GetLineStateA(const engine::Line& line) const;
    int GetLineStateB(const engine::Line& line) const;
    // The line of the pair's other file that corresponds to a line of this side: through the block that
    // holds it, proportionally within the block; past every block the other file's line count.
    int64_t GetCorrespondingLine(int64_t line, int pair) const;

    // ITextLayoutSide
    int GetLayoutSide() const override { return m_side; }
    int GetCollapsedBarHeight() const override;
    int MeasureWrappedLineHeight(int64_t line) override;
    // After the side's text changed: the display form of the line last drawn or measured is made again.
    void ForgetExpandedLine() { m_expanded.Invalidate(); }

    // CScrollingPanel
    bool HasEngineResult() const override;
    int64_t GetLineCount(int side) const override;
    int GetLineHeight() const override;
    int GetLineNumberWidth() const override;
    bool IsWrapText() const override;
    int AdjustScroll(int& x, int& y, int& width, int& height, int flags) override;
    void AlignPanel(CScrollingPanel* other) override;
    bool GoToChangeInDirection(int direction, bool fromCaret, bool move, bool skipInsertions) override;
    void ScrollLineToCentre(int64_t line) override;
    void OnScrollPositionChanged(bool horizontal, bool vertical) override;
    void Draw(ICanvas& canvas, const Rect& update) override;

    // CTextPanel
    int GetLineTop(int64_t line) const override;
    int64_t LineFromY(int y) const override;
    PanelPosition PositionFromPoint(int x, int y) override;
    Point PointFromPosition(const PanelPosition& position) override;
    PanelPosition GetLineEnd(int64_t line) const override;
    PanelPosition GetDocumentEnd() const override;
    PanelPosition ClampTextPosition(const PanelPosition& position) const override;
    void MoveToLineStart(bool shift) override;
    void MoveLeft(bool shift, bool byWord) override;
    void MoveRight(bool shift, bool byWord) override;
    void Copy() override;
    void Cut() override;
    void Paste() override;
    void SelectAll() override;
    void Delete() override;
    void ApplyMergeLeftShifted() override;
    void ApplyMergeRightShifted() override;
    void ApplyMergeLeft() override;
    void ApplyMergeRight() override;
    bool HandleLeftButtonDown(int x, int y, bool shift) override;
    bool HandleDoubleClick(int x, int y) override;

    // Painting.
    void Paint(ICanvas& canvas, const Rect& clip, int64_t firstLine);
    int GetRightMarginWidth() const;
    void ValidateSelection();
    void InvalidateMergeButtonColumn();
    void CentreLine(int64_t line, bool includePaddingAbove);

    // Editing: typed text replaces the selection; Backspace and Delete remove a character or the selection.
    void TypeText(const std::u16string& text);
    void Backspace();
    void DeleteForward();
    void InsertLineBreak();
    // Replaces the selection with the text as one undo step; false when the side may not be edited.
    bool ReplaceSelection(const std::u16string& text, const std::u16string& undoName, bool typing);
    std::u16string GetSelectedText() const;
    // Asks once per side of this window before a read-only side is edited; true when editing may go on.
    bool ConfirmEditable();
    // The side's preferred line ending: the prevailing one of its lines.
    std::u16string GetPreferredLineEnding() const;
    // The text with every line ending made the side's preferred one.
    std::u16string ConvertLineEndings(const std::u16string& text) const;

    // Tab and the indent commands (FilePanelIndent.cpp): Tab over a selection of several lines indents
    // them (unindents with Shift), elsewhere it types a tab; with tab editing off it moves the focus.
    void TypeTab(bool shift);
    void OnCtrlTab();
    // The selected lines: the selection's first to last line, less the last when the selection ends at
    // its start and covers more than one line.
    void GetSelectedLines(int64_t& first, int64_t& last) const;
    // Widens or narrows the leading white space of the lines by the block indent, as one undo step.
    void IndentLines(int64_t first, int64_t last, bool indent);
    void IndentSelectedLines(bool indent);
    // Decodes the side (or every side) again with the encoding the user chooses, as one undo step.
    void OnEditLanguage();

    // Find and replace (CPanelFind): literal text, with match case and whole word.
    std::u16string GetFindText() const { return m_find.GetFindText(); }
    static bool MatchesAt(std::u16string_view line, size_t column, std::u16string_view text, bool matchCase,
                          bool wholeWord);
    bool FindForward(const std::u16string& text, bool matchCase, bool wholeWord) {
        return m_find.FindForward(text, matchCase, wholeWord);
    }
    bool FindBackward(const std::u16string& text, bool matchCase, bool wholeWord) {
        return m_find.FindBackward(text, matchCase, wholeWord);
    }
    bool ReplaceAndFindNext(const std::u16string& text, const std::u16string& replacement, bool matchCase,
                            bool wholeWord) {
        return m_find.ReplaceAndFindNext(text, replacement, matchCase, wholeWord);
    }
    int64_t ReplaceAll(const std::u16string& text, const std::u16string& replacement, bool matchCase,
                       bool wholeWord, bool inSelection) {
        return m_find.ReplaceAll(text, replacement, matchCase, wholeWord, inSelection);
    }
    // The side's lines, which the text search reads; no lines before a comparison result.
    const engine::LineChunkList& GetSideLines() const;

    // Merging (CPanelMergeButtons).
    std::vector<MergeButton> GetMergeButtons() const { return m_mergeButtons.GetMergeButtons(); }
    std::optional<MergeButton> FindMergeButton(int64_t line, int from, int to, bool pull, int mode) const {
        return m_mergeButtons.FindMergeButton(line, from, to, pull, mode);
    }
    bool MergeAtLine(int64_t line, int from, int to, bool pull, int mode) {
        return m_mergeButtons.MergeAtLine(line, from, to, pull, mode);
    }
    bool HasMergeButtonAt(int64_t line, int from, int to, bool pull) const {
        return m_mergeButtons.HasMergeButtonAt(line, from, to, pull);
    }
    // Whether Copy to Left or Copy to Right (towardsRight) has a block to merge at the caret.
    bool CanMergeAtCaretTowards(bool towardsRight) const {
        return m_mergeButtons.CanMergeAtCaretTowards(towardsRight);
    }
    void MergeChangeBlock(const MergeButton& button, bool pull, int mode) {
        m_mergeButtons.MergeChangeBlock(button, pull, mode);
    }
    bool RunMergeCommand(const engine::ChangeRecord& change, int pair, int targetPosition, int mode,
                         uint8_t mark) {
        return m_mergeButtons.RunMergeCommand(change, pair, targetPosition, mode, mark);
    }
    int GetMergeMode() const { return m_mergeButtons.GetMergeMode(); }
    // The modifier keys the view saw held; true when the buttons' kind changed with them.
    bool SetMergeModifierState(int state) { return m_mergeButtons.SetModifierState(state); }
    void DeleteChange() { m_mergeButtons.DeleteChange(); }

    // Dragging text (CPanelTextDrag): a press inside the selection starts a drag once the pointer moves; the
    // drop inserts the text at the drop point and a move removes it from where it came, all one undo step.
    bool IsPointInSelection(int x, int y) { return m_drag.IsPointInSelection(x, y); }
    void BeginTextDrag() { m_drag.BeginTextDrag(); }
    void EndTextDrag(bool moved) { m_drag.EndTextDrag(moved); }
    bool DropText(int x, int y, const std::u16string& text) { return m_drag.DropText(x, y, text); }
    bool IsDragging() const { return m_drag.IsDragging(); }

    // The context menu of the text: its commands in order (an id of 0 is a separator), each enabled as the
    // view's command states say.
    using MenuItem = PanelMenuItem;
    std::vector<MenuItem> BuildContextMenu();
    void ShowContextMenu(int x, int y);
    // The entries of the panel's context menu after the side's own: editing, merging, bookmarks and
    // changes, swapping, running a program on all files, the linking hints and the merge buttons.
    std::vector<SidePopupEntry> BuildViewPopupEntries();
    // One dropped saved comparison, options file or comparison list opens as File > Open would open it;
    // other files go to the sides as the panel base shares them out.
    bool OnDropData(const std::vector<std::u16string>& paths) override;
    static bool IsProgramDocumentName(const std::u16string& path);

    // Bookmarks and marks on the selected lines (CPanelMarkers).
    void ToggleBookmark() { m_markers.ToggleBookmark(); }
    void EditBookmarkComment() { m_markers.EditBookmarkComment(); }
    void MarkResolved() { m_markers.MarkResolved(); }
    void SetMarkers(int64_t from, int64_t to, uint8_t value, uint8_t mask, bool setComment,
                    const std::u16string& comment) {
        m_markers.SetMarkers(from, to, value, mask, setComment, comment);
    }
    void DeleteBookmarks() { m_markers.DeleteBookmarks(); }
    bool AllSelectedLinesHave(uint8_t mask) const { return m_markers.AllSelectedLinesHave(mask); }
    bool GoToMarkedLine(bool forward, uint8_t mask) { return m_markers.GoToMarkedLine(forward, mask); }

    // The merge button menu: a right click on a button records it, and the menu's commands merge its block
    // in one mode, or (in the middle of three files) take the blocks of both outer files one after the
    // other as one undo step. A command whose button has gone (edited, scrolled away, compared again) does
    // nothing.
    std::optional<MergeButton> HitTestMergeButton(int x, int y) const {
        return m_mergeButtons.HitTestMergeButton(x, y);
    }
    bool IsMergeButtonPresent(const MergeButton& button) const {
        return m_mergeButtons.IsMergeButtonPresent(button);
    }
    void SetMenuMergeButton(const MergeButton& button) { m_mergeButtons.SetMenuMergeButton(button); }
    std::vector<MenuItem> BuildMergeButtonMenu() { return m_mergeButtons.BuildMergeButtonMenu(); }
    void ShowMergeButtonMenu(const MergeButton& button, int x, int y) {
        m_mergeButtons.ShowMergeButtonMenu(button, x, y);
    }
    bool IsMergeButtonCommandEnabled(uint32_t id) const {
        return m_mergeButtons.IsMergeButtonCommandEnabled(id);
    }
    bool RunMergeButtonCommand(uint32_t id) { return m_mergeButtons.RunMergeButtonCommand(id); }
    // A left press on a button shows it pressed while the pointer stays on it; releasing it there merges the
    // block in the panel's merge mode, releasing it elsewhere merges nothing.
    bool PressMergeButton(int x, int y) { return m_mergeButtons.PressMergeButton(x, y); }
    void TrackMergeButtonPress(int x, int y) { m_mergeButtons.TrackMergeButtonPress(x, y); }
    bool ReleaseMergeButton(int x, int y) { return m_mergeButtons.ReleaseMergeButton(x, y); }
    bool IsMergeButtonShownPressed(const MergeButton& button) const {
        return m_mergeButtons.IsMergeButtonShownPressed(button);
    }
    // The pairs of the panel's buttons, each with the position of its own file: the directions in which
    // the settings let it merge.
    std::vector<std::pair<int, int>> MergeButtonPairs() const { return m_mergeButtons.MergeButtonPairs(); }
    MergeButtonPlacement GetMergeButtonPlacement() const { return m_mergeButtons.GetMergeButtonPlacement(); }
    // The tip over the merge buttons follows the pointer moving over the panel with no button held.
    CMergingTip& GetMergingTip() { return m_mergeButtons.GetMergingTip(); }
    void TrackMergingTip(int x, int y) { m_mergeButtons.TrackMergingTip(x, y); }

    // Line markers (CPanelMarkers): a line's marker bits and comment, the marker menu and the marker tip.
    uint32_t LineHasMarkers(int64_t line, uint32_t mask) const {
        return m_markers.LineHasMarkers(line, mask);
    }
    std::u16string GetMarkerComment(int64_t line) const { return m_markers.GetMarkerComment(line); }
    bool HitTestLineMarker(int x, int y, int64_t& line) const {
        return m_markers.HitTestLineMarker(x, y, line);
    }
    std::vector<MenuItem> BuildMarkerMenu() const { return m_markers.BuildMarkerMenu(); }
    bool RunMarkerMenuCommand(uint32_t id, int64_t line) { return m_markers.RunMarkerMenuCommand(id, line); }
    bool ShowMarkerMenu(int x, int y) { return m_markers.ShowMarkerMenu(x, y); }
    int64_t MarkerToolTipAt(int x, int y, std::u16string& text) const {
        return m_markers.MarkerToolTipAt(x, y, text);
    }
    void UpdateMarkerToolTip(int x, int y) { m_markers.UpdateMarkerToolTip(x, y); }

private:
    friend class CPanelFind;
    friend class CPanelTextDrag;
    friend class CPanelMarkers;
    friend class CPanelMergeButtons;
    struct PaintSpans;
    void DrawLineMarkerIcons(ICanvas& canvas, int x, int y, uint32_t marks);
    // Measures the wrapped lines about to show; when that moves anything, the panels take their new
    // heights and alignment once the paint is done.
    void MeasureShownLines();
    void DrawMergeButtons(ICanvas& canvas);
    void DrawChangeBoundaryLines(ICanvas& canvas);
    void FillPaddingTo(ICanvas& canvas, int& lowestPainted, int y, int textLeft);
    const engine::InlineSpanList* SpansFor(const engine::Line& line, int slot, int state,
                                           engine::InlineSpanList& buffer) const;
    struct LineDrawSetup;
    void RunStyledLine(struct StyledLineRequest& request, ICanvas& canvas, int64_t line, const Rect& textRect,
                       uint64_t selStart, uint64_t selEnd, const Rect* clip);
    void MoveWord(bool forward, bool shift);
    void OnChar(wxKeyEvent& event);
    void OnKeyDownEdit(wxKeyEvent& event);
    void OnContextMenu(wxContextMenuEvent& event);
    std::shared_ptr<CTextContext> MakeContext(ICanvas& canvas);
    std::vector<std::pair<int, int>> PairsOfSide() const;

    struct Measuring;
    ICanvas& MeasuringCanvas();
    std::unique_ptr<Measuring> m_measuring;
    CFileComparisonView* m_fileView;
    CPanelFind m_find{*this};
    CPanelTextDrag m_drag{*this};
    CPanelMarkers m_markers{*this};
    CPanelMergeButtons m_mergeButtons{*this};
    ExpandedLineCache m_expanded;
    StyledLineLayoutCache m_lineLayouts;
    engine::InlineSpanList m_bufferA;
    engine::InlineSpanList m_bufferB;
    bool m_remeasurePending = false;
    // The pointer moving: the tips over buttons and markers, and a drag the press may start.
    void OnMotion(wxMouseEvent& event);
};

} // namespace ondrix::konfa
