// The owner-drawn list of a folder comparison's rows, with its own column header.
#pragma once

#include "folderscan/FolderListRules.h"
#include "folderscan/ResultTree.h"
#include "ui/folderview/FolderChangeMap.h"
#include "ui/framework/Canvas.h"
#include "ui/framework/GlobalResources.h"
#include "ui/framework/ListSelection.h"
#include "ui/framework/NewScrollBar.h"

#include <wx/timer.h>
#include <wx/window.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

// The list in the middle of a folder comparison window: one row per visible node of the results tree, a
// column group per side under a header of its own (click to sort, drag a boundary to resize), rows in the
// settings' state colours and fonts, expand glyphs, keys and mouse selection, and the change map the
// shared scroll bar draws along its track.

namespace ondrix::konfa {

class CKonfaConfig;

// What the list tells the view.
class CFolderListBoxSink {
public:
    virtual ~CFolderListBoxSink() = default;
    // Whether the selected rows' items were deleted (the user may say no).
    virtual bool DeleteSelection() = 0;
    virtual void OpenSelection() = 0;
    virtual void HideSelection() = 0;
    virtual void ToggleRowMark() = 0;
    virtual void RowsChanged() = 0;
    virtual void RowDoubleClicked(ResultNode* node) = 0;
    virtual void ExpansionChanged(ResultNode* node) = 0;
    virtual void FocusRowChanged(ResultNode* node) = 0;
    virtual void FocusPreviousControl() = 0;
    virtual void FocusNextControl() = 0;
    virtual void SelectAll(bool keep) = 0;
    // Folders dropped on the list: one replaces the side under the pointer, two or three become the sides.
    virtual void FoldersDropped(const std::vector<std::u16string>& folders, int side) = 0;
    // The context menu of the selected rows' items on the side, at a client point of the list.
    virtual void ShowRowMenu(int side, int x, int y) = 0;
    // The menu of a marked row's margin (its comment), at a client point of the list.
    virtual void ShowRowMarkMenu(ResultNode* node, int x, int y) = 0;
};

class CFolderListBox : public wxWindow,
                       public CGlobalResourcesUser,
                       public IndexedTreeEvents,
                       public INewScrollBarDelegate {
public:
    // The column header and column model.
    class Header {
    public:
        class EventListener {
        public:
            virtual ~EventListener() = default;
            virtual void LayoutChanged() = 0;
            virtual void SortOrderChanged(int32_t order) = 0;
        };
        // Where a sub-column lies (client x, right exclusive); empty when hidden.
        struct Column {
            int left = 0;
            int right = 0;
        };
        struct Group {
            int left = 0;
            int right = 0;
            Column name, stamps, changes;
        };

        void Layout(int marginWidth);
        const Group& GetGroup(int group) const { return m_groups.at(static_cast<size_t>(group)); }
        int GroupCount() const { return threeWay ? 3 : 2; }
        bool HasChangesColumn(int group) const { return showChanges && (threeWay || group != 1); }
        // (group, sub-column) of a header cell at x; nullopt outside every cell.
        std::optional<std::pair<int, int>> HitTestCell(int x) const;
        // (group, sub-column boundary) within a few pixels of x.
        std::optional<std::pair<int, int>> HitTestSplitter(int x, int slack) const;

        EventListener* listener = nullptr;
        Rect rect;
        bool threeWay = false;
        bool showStamps = false;
        bool showChanges = true;
        std::array<float, 2> twoWayFractions{0.5f, 0.5f};
        std::array<float, 3> threeWayFractions{1 / 3.0f, 1 / 3.0f, 1 / 3.0f};
        // {file stamps, changes} per pair: 0 and 1 two-way, 3 to 5 three-way.
        std::array<std::array<int, 2>, 6> subColumnWidths{
            {{156, 48}, {156, 48}, {156, 48}, {156, 48}, {156, 48}, {156, 48}}};
        int32_t sortOrder = 0;

    private:
        std::array<Group, 3> m_groups{};
    };

    CFolderListBox(wxWindow* parent, wxWindowID id, CKonfaConfig& config);
    ~CFolderListBox() override;

    void SetSink(CFolderListBoxSink* sink) { m_sink = sink; }
    // Called before the list reads nodes that are not rows (folders opened, changes searched, nodes
    // selected): the view finishes what it has yet to decide about them.
    void SetBeforeTreeWalk(std::function<void()> hook) { m_beforeTreeWalk = std::move(hook); }
    void SetScrollBar(CNewScrollBar* bar) { m_scrollBar = bar; }
    Header& GetHeader() { return m_header; }
    void SetThreeWay(bool threeWay);

    // The tree shown; never null (an empty tree stands for no results).
    const std::shared_ptr<IndexedTree>& GetResults() const { return m_tree; }
    void SetResults(std::shared_ptr<IndexedTree> tree);
    void ClearResults();

    void Expand(ResultNode* node);
    void Collapse(ResultNode* node);
    void ExpandAll();
    void CollapseAll();
    void EnsureNodeVisible(ResultNode* node);
    // Sorts the children of node (the top level when null) by the order; nothing for order 0 unless forced.
    void SortChildren(int32_t order, ResultNode* node, bool force);
    // Closes a bracket opened by locking the tree: sorts what was queued, numbers the rows and refreshes.
    void ApplyPendingSorts();
    void QueueSort(ResultNode* parent) { m_pendingSorts.insert(parent); }
    void Refresh(bool eraseBackground = true, const wxRect* rect = nullptr) override;

    ResultNode* GetFocusRow() const { return m_focus; }
    ResultNode* GetTopRow() const { return m_top; }
    CListSelection& GetSelection() { return m_selection; }
    bool IsRowSelected(const ResultNode* node) const { return m_selection.IsSelected(node); }
    void SetFocusRow(ResultNode* node);
    // The Delete key: the sink deletes the selection, then the row after the focus row becomes the focus,
    // the anchor and the one selected row (none after the last row).
    void DeleteAndFocusNextRow();
    // Moves the focus to the row; selects it alone, or extends from the anchor with shift, or only moves
    // the focus with control.
    void MoveFocusTo(ResultNode* node, bool shift, bool control);
    void SelectRowRange(int first, int last);
    void SetRowSelected(ResultNode* node, bool selected);
    // Selects the nodes (after clearing the selection unless told to keep it), opening the folders that
    // hide them, and scrolls the first into view; returns how many were selected.
    size_t SelectNodes(const std::vector<ResultNode*>& nodes, bool keep);
    // Turns over the selection of the nodes.
    void InvertSelection(const std::vector<ResultNode*>& nodes);

    int VisibleRowCount() const;
    void ScrollRows(int count);
    void EnsureRowVisible(int row);
    void ClampScrollPosition();
    void UpdateScrollBar();
    int GetTopRowNumber() const { return m_top ? RowNumberOf(m_top) : 0; }
    // A shown row's number in the tree's rows.
    int RowNumberOf(const ResultNode* node) const { return m_tree->RowIndexOf(node); }

    void UpdateChangeNeighbours();
    ResultNode* GetNextChange() {
        UpdateChangeNeighbours();
        return m_nextChange;
    }
    ResultNode* GetPreviousChange() {
        UpdateChangeNeighbours();
        return m_previousChange;
    }
    void GoToNextChange();
    void GoToPreviousChange();
    // The change map is made again at the scroll bar's next paint.
    void DiscardChangeMap();
    const FolderChangeMap& GetChangeMap() const { return m_changeMap; }

    int RowHeight() const { return m_rowHeight; }
    int HeaderHeight() const { return m_header.rect.bottom; }
    int MarginWidth() const;
    // The right end of the columns: the scroll bar lies over the strip right of it.
    int ColumnAreaRight() const;
    // The row at a client point (null outside rows).
    ResultNode* HitTestRow(int y) const;
    // Input as the event handlers receive it; also driven by tests. A key the list has no use for
    // (false) goes on to the window's accelerators.
    bool HandleKey(int keyCode, bool shift, bool control);
    void HandleLeftDown(int x, int y, bool shift, bool control);
    void HandleDoubleClick(int x, int y);
    // A right press: a row not yet selected is first clicked as with the left button; then the menu.
    void HandleRightDown(int x, int y, bool shift, bool control);
    // The menu at a client point: a marked row's margin menu in the margin, else the items' menu of the
    // side under the point (the first side off the name and changes cells); nothing off the rows.
    void ShowContextMenuAt(int x, int y);
    // The side whose cells lie under a client x (0 when none does).
    int SideAt(int x) const;
    // The selected visible rows' items on the side, as full paths or plain names, with their folder; empty
    // when they lie in different folders.
    void CollectSelectedItems(int side, bool fullPaths, std::vector<std::u16string>& items,
                              std::u16string& folder) const;
    // The full paths of the selected visible rows' items on the side, top to bottom, wherever they lie: what
    // a drag of the rows out of the list hands over.
    std::vector<std::u16string> DraggedPaths(int side) const;
    // An Alt press on a row: the row is selected alone unless it already is, and moving the pointer on
    // drags the selected rows' items of the side under the press out of the list. False off the rows and
    // on an expand glyph, which the plain press handles.
    bool HandleAltPress(int x, int y);
    bool IsDraggingOut() const { return m_draggingOut; }
    // Dropped paths: the folders among them (at most three) go to the sink; false when there is none.
    bool DropPaths(int x, int y, const std::vector<std::u16string>& paths);
    // The tip of the cell at a client point: a name's full path (" [LINK]" after a link), a changes
    // cell's count or why it has none; empty elsewhere and when tips are turned off.
    std::u16string TipText(int x, int y) const;

    // Paints the header, rows and the area below them that lie in the update rectangle of the client area.
    void PaintContent(ICanvas& canvas, wxDC* dc, const Rect& update);
    // Draws a row onto a printed page as the list paints it, without selection or focus: its columns
    // stretched from the list's width to the row's, its fonts scaled by fontFactor, and the row's number
    // before it when asked for.
    void PrintRow(ICanvas& canvas, wxDC* dc, const ResultNode& node, Rect row, int number, bool numbered,
                  double fontFactor);
    // The list's fonts of the four row states: the printed rows are as tall as the tallest.
    std::vector<LogFont> GetStateFonts() const;

    // CGlobalResourcesUser
    void OnGlobalResourcesChanged() override;
    // IndexedTreeEvents
    void OnRemovingNode(ResultNode* node) override;
    void OnTreeChanged() override;
    void OnRemovingChildren(ResultNode* node) override;
    void OnChildrenChanged() override;
    // INewScrollBarDelegate
    void OnLineUp(CNewScrollBar* bar) override;
    void OnLineDown(CNewScrollBar* bar) override;
    void OnPageUp(CNewScrollBar* bar) override;
    void OnPageDown(CNewScrollBar* bar) override;
    void OnThumbTrack(CNewScrollBar* bar, int64_t position) override;
    void OnDrawTrack(CNewScrollBar* bar, ICanvas& canvas, const Rect& track) override;

private:
    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnMouse(wxMouseEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnFocusChange(wxFocusEvent& event);
    void DragHeaderBoundary(int x);
    // One step of a drag selection to the row at (or beyond) client y.
    void DragSelectTo(int y);
    void DragSelectToPointer();
    void DragRowsOut();
    void EndDragSelection();
    void ShowTipAt(int x, int y);
    void UpdateMetrics();
    // Each draws what lies in the update rectangle (and may draw more around it).
    void PaintHeader(ICanvas& canvas, wxDC* dc, const Rect& update);
    void PaintRow(ICanvas& canvas, wxDC* dc, const ResultNode& node, const Rect& row, const Rect& update);
    void DrawImage(wxDC* dc, int index, int x, int y, bool dimmed);
    // The item's icon from the application's icons; a generic one asks for a repaint half a second on.
    void DrawItemIcon(wxDC* dc, const base::FileSystemItemInfo& item, bool open, int x, int y, int side,
                      bool dimmed);
    Colour Background(RowState state) const;
    // A row's colour in the change map: the midpoint of its left pair's colour and its right pair's.
    Colour ChangeMapColour(size_t row) const;
    // Before a folder opens or closes: the number of the row after it, while the change map can be
    // mended there rather than made again (0 when the folder is not a row, so no row changes).
    std::optional<size_t> ChangeMapMendPoint(ResultNode* node) const;
    // After it opened or closed: its rows mended in the change map (or the map discarded).
    void MendChangeMap(std::optional<size_t> at, size_t rowsBefore);
    // What `Refresh` does, the change map kept when told.
    void RefreshRows(bool keepChangeMap);
    Colour TextColour(RowState state) const;
    LogFont CellFont(const ResultNode& node, int side) const;
    bool UsesFolderColours() const;
    bool IsExpandable(const ResultNode& node) const;
    void Relocate(ResultNode*& pointer, ResultNode* node, bool childrenOnly);
    void InvalidateNeighbours() { m_neighboursValid = false; }
    void BeforeTreeWalk() {
        if (m_beforeTreeWalk) {
            m_beforeTreeWalk();
        }
    }
    ResultNode* RowAt(int number) const;
    void NotifyFocus(ResultNode* previous);

    CKonfaConfig& m_config;
    CFolderListBoxSink* m_sink = nullptr;
    CNewScrollBar* m_scrollBar = nullptr;
    std::shared_ptr<IndexedTree> m_tree;
    ResultNode* m_top = nullptr;
    ResultNode* m_focus = nullptr;
    ResultNode* m_anchor = nullptr;
    bool m_neighboursValid = false;
    ResultNode* m_previousChange = nullptr;
    ResultNode* m_nextChange = nullptr;
    CListSelection m_selection;
    Header m_header;
    std::set<ResultNode*> m_pendingSorts;
    // The change map's runs, made when first needed and mended as folders open and close.
    FolderChangeMap m_changeMap;
    std::function<void()> m_beforeTreeWalk;
    // A folder is being closed: the tree's news of it repaints nothing yet.
    bool m_folding = false;
    int m_rowHeight = 18;
    int m_wheelDelta = 0;
    // A header boundary being dragged: (group, sub-column) and where the drag started.
    std::optional<std::pair<int, int>> m_headerDrag;
    int m_dragStartX = 0;
    bool m_dragSelecting = false;
    // An Alt press waiting for the pointer to move far enough to drag the rows out: the side and the point.
    std::optional<int> m_dragOutSide;
    int m_dragOutX = 0;
    int m_dragOutY = 0;
    // The list's own rows are being dragged out: dropped back on the list they change nothing.
    bool m_draggingOut = false;
    wxTimer m_dragTimer;
    wxTimer m_iconTimer;
    std::u16string m_tipText;
};

} // namespace ondrix::konfa
