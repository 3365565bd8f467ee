// The panel that shows one side of a binary comparison as a hex dump.
#pragma once

#include "ui/binaryview/BinaryRows.h"
#include "ui/textview/FileComparisonView.h"
#include "ui/textview/TextPanel.h"

#include <array>
#include <memory>
#include <set>
#include <utility>
#include <vector>

// The panel that shows one side of a binary comparison as a hex dump: per row the address, one number
// cell per element and one character per byte, coloured by each element's state; the caret and the
// selection over whole elements; the outlines of the change blocks and this panel's pieces of the
// connectors between the panels.

namespace ondrix::konfa {

class CBinaryComparisonView;
namespace engine {
class BinaryEngine;
struct ChangeRecord;
} // namespace engine

// Its horizontal scroll bar always shows: rows are as wide as they need.
class CBinaryPanelBorder : public CFilePanelBorder {
public:
    using CFilePanelBorder::CFilePanelBorder;
    bool HasHorizontalScrollBar() const override { return true; }
};

class CBinaryPanel : public CTextPanel {
public:
    CBinaryPanel(wxWindow* parent, CBinaryComparisonView* view, int side);
    ~CBinaryPanel() override;

    engine::BinaryEngine* GetEngine() const;
    bool HasComparison() const { return GetEngine() != nullptr; }
    BinaryRowGeometry GetGeometry() const;
    BinaryColumnMetrics GetColumnMetrics() const;
    uint64_t GetRowCount() const { return HasComparison() ? GetGeometry().RowCount() : 0; }
    uint64_t GetRowStartOffset(uint64_t row) const;
    uint64_t OffsetToRow(uint64_t offset) const;
    uint64_t PositionToOffset(const PanelPosition& position) const;
    PanelPosition OffsetToPosition(uint64_t offset, bool atEnd) const;
    int GetRowHeight() const { return m_rowHeight; }
    int GetAddressWidth() const { return m_addressWidth; }
    int GetColumns() const { return m_columns; }
    int GetRequestedColumns() const { return m_requestedColumns; }
    // The height the rows were last laid out or sized for: while a resize is handled, the client height
    // before it.
    int GetShownHeight() const { return m_shownHeight < 0 ? GetClientSize().GetHeight() : m_shownHeight; }
    void SetColumns(int requested, int inEffect);
    int ComputeAutoColumns() const;
    // Fonts, metrics, the automatic column count, the extents and the caret.
    void RecalculateLayout();
    void UpdateScrollExtent();
    void GoToOffset(uint64_t offset);
    bool NavigateToChange(int direction, bool fromCaret, bool move, bool onThisSideOnly);
    // Bookmarks by row: a row's flags are the OR of its bookmarks' flags; a row's bookmark sits on its
    // first byte. Every change is one undoable step of the document.
    uint32_t GetRowBookmarkFlags(uint64_t row, uint32_t mask) const;
    void SetRowBookmarks(uint64_t firstRow, uint64_t endRow, uint8_t flags, uint8_t mask,
                         const std::u16string& comment);
    void ClearBookmarks(uint64_t firstRow, uint64_t endRow);
    // The comment of the row's first bookmark; a new comment for it, its flags kept (nothing on a row
    // without bookmarks).
    std::u16string GetRowBookmarkComment(uint64_t row) const;
    void SetRowBookmarkComment(uint64_t row, const std::u16string& comment);
    // The selected rows [first, end): a selection that ends at the start of a row leaves that row out.
    std::pair<uint64_t, uint64_t> GetSelectedRows() const;
    // Asks for a comment (the first one of the selected rows offered) and bookmarks every selected row
    // with it; false when nothing changed.
    bool EditBookmarkComment();
    // The row whose bookmark marker holds the client point (rows whose markers offer a menu only).
    bool HitTestBookmarkMarker(int x, int y, uint64_t& row) const;
    // The marker menu of a row: editing its comment. Running its command is true when the comment changed.
    bool RunMarkerMenuCommand(uint32_t id, uint64_t row);
    // A right click at the client point: the marker menu on a marker, else the side's context menu.
    void ShowContextMenu(int x, int y);
    void ClearAllBookmarks();
    void ToggleBookmark();
    // Moves the caret to the next (or previous) row with a bookmark, from the other end when none
    // follows; false when the side has none.
    bool GoToBookmark(bool next);
    // The row of the other side of the link that corresponds to a row here.
    uint64_t MapRowToOtherSide(uint64_t row, int link) const;

    // The change's outline here: polygons of the number and the character column (plain and inflated)
    // and the connector points; the class is 0 above the area, 2 below it, 1 otherwise.
    struct ChangeOutline {
        std::array<std::vector<std::pair<double, double>>, 4> polygons;
        std::array<Point, 2> connector;
    };
    int ComputeChangeOutline(const engine::ChangeRecord& change, int sideOfPair,
                             ChangeOutline& outline) const;
    // Calls back for every change of the link drawn in this panel or its partner: index, outline here,
    // connector point here and there (client coordinates of each panel).
    void ForEachChangeOutline(
        int link, int sideOfPair,
        const std::function<void(size_t, const ChangeOutline&, const ChangeOutline&)>& callback) const;
    // This panel's share of the link's connectors on a canvas whose origin is the linking window's (x0
    // is the linking window's left edge in this panel's client coordinates).
    void DrawChangeConnectors(ICanvas& canvas, int link, int x0, int y0) const;
    // Recomputes the changes under the mouse or the caret; true when the point is inside.
    bool UpdateHover(Point client);
    bool IsHighlighted(int link, size_t change) const;
    const std::set<size_t>& GetHoverChanges(int link) const { return m_hover[static_cast<size_t>(link)]; }

    // Whether runs of cells draw their texts as one string (tests compare it with a text per cell).
    void SetTextRuns(bool on) { m_textRuns = on; }
    bool HasUniformGlyphs() const { return m_uniformNumbers; }

    // CScrollingPanel
    bool HasEngineResult() const override { return HasComparison(); }
    int64_t GetLineCount(int side) const override;
    int GetLineHeight() const override { return m_rowHeight; }
    int GetLineNumberWidth() const override { return m_addressWidth; }
    int AdjustScroll(int& x, int& y, int& width, int& height, int flags) override;
    void AlignPanel(CScrollingPanel* other) override;
    bool GoToChangeInDirection(int direction, bool fromCaret, bool move, bool skipInsertions) override {
        return NavigateToChange(direction, fromCaret, move, skipInsertions);
    }
    void ScrollLineToCentre(int64_t line) override;
    void OnScrolled(bool horizontal, bool vertical) override;
    void Draw(ICanvas& canvas, const Rect& update) override;
    bool PaintsLinkedScrollOnce() const override { return true; }

    // CTextPanel
    int GetLineTop(int64_t line) const override { return static_cast<int>(line * m_rowHeight); }
    int64_t LineFromY(int y) const override;
    PanelPosition PositionFromPoint(int x, int y) override;
    Point PointFromPosition(const PanelPosition& position) override;
    PanelPosition GetLineEnd(int64_t line) const override;
    PanelPosition GetDocumentEnd() const override;
    PanelPosition ClampTextPosition(const PanelPosition& position) const override;
    void SelectAll() override;
    void ShowCaretAt(const PanelPosition& position, bool moveImeWindow) override;

private:
    void PaintRows(ICanvas& canvas, const Rect& update);
    void DrawChangeOutlines(ICanvas& canvas);
    CBinaryPanel* GetPartner(int link) const;
    // The state of element `element` of this side against its neighbour (and, for the middle side of
    // three, against side 2).
    std::pair<int, int> ElementStates(uint64_t element) const;

    CBinaryComparisonView* m_binaryView;
    int m_requestedColumns = 16;
    int m_columns = 16;
    int m_shownHeight = -1;
    int m_rowHeight = 16;
    int m_descent = 0;
    int m_addressWidth = 0;
    int m_gap = 1;
    int m_digitWidth = 10;
    // Whether the number texts' glyphs, and each byte's character, are one digit wide in every state.
    bool m_uniformNumbers = false;
    std::array<bool, 256> m_uniformCharacters{};
    bool m_textRuns = true;
    // Per link, the (side within the pair, change) whose outlines the last paint drew, and the changes
    // under the mouse or the caret.
    std::array<std::set<std::pair<int, size_t>>, 2> m_drawn;
    std::array<std::set<size_t>, 2> m_hover;
    wxTimer m_hoverTimer;
    // The mouse pointer in client coordinates as last seen over the panel; (-1, -1) when it left.
    Point m_mouse{-1, -1};
};

} // namespace ondrix::konfa
