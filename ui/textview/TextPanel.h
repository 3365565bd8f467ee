// The side panel that shows rows of text with a caret and a selection.
#pragma once

#include "ui/framework/PanelComparisonView.h"
#include "ui/framework/ScrollingPanel.h"

#include <memory>

// The side panel that shows rows of text with a caret and a selection: caret and anchor, the band
// repainted when they move, scrolling them into view, the caret window and the input method's place, the
// navigation and clipboard keys, and selecting with the mouse. What a row holds is the derived panel's.

namespace ondrix::konfa {

using PanelPosition = CScrollingPanel::CaretPosition;

inline bool PositionLess(const PanelPosition& a, const PanelPosition& b) {
    uint64_t la = static_cast<uint64_t>(a.line + 1), lb = static_cast<uint64_t>(b.line + 1);
    return la != lb ? la < lb : a.column < b.column;
}
inline bool SamePlace(const PanelPosition& a, const PanelPosition& b) {
    return a.line == b.line && a.column == b.column;
}

// What the border's change buttons ask of their panel.
class IFilePanelBorderOwner {
public:
    virtual ~IFilePanelBorderOwner() = default;
    virtual bool IsViewStacked() = 0;
    virtual bool GoToChange(int direction, bool ctrl) = 0;
    virtual void FocusAndGoToChange(int direction, bool ctrl) = 0;
};

class CTextPanel : public CScrollingPanel, public IFilePanelBorderOwner {
public:
    CTextPanel(wxWindow* parent, CPanelComparisonView* view, int side);
    ~CTextPanel() override;

    // Geometry the derived panel supplies (content coordinates).
    virtual int GetLineTop(int64_t line) const = 0;
    virtual int64_t LineFromY(int y) const = 0;
    virtual PanelPosition PositionFromPoint(int x, int y) = 0;
    virtual Point PointFromPosition(const PanelPosition& position) = 0;
    virtual Point CaretPointFromPosition(const PanelPosition& position) {
        return PointFromPosition(position);
    }
    virtual PanelPosition GetLineEnd(int64_t line) const = 0;
    virtual PanelPosition GetDocumentEnd() const = 0;
    virtual PanelPosition ClampTextPosition(const PanelPosition& position) const { return position; }
    virtual int GetCaretLineHeight(int64_t /*line*/) const { return GetLineHeight(); }

    // Caret and selection.
    virtual void ShowCaretAt(const PanelPosition& position, bool moveImeWindow);
    virtual void SetSelection(PanelPosition anchor, PanelPosition caret, bool makeVisible, bool caretOnly);
    virtual void EnsureVisible(const PanelPosition& other, const PanelPosition& target, bool targetOnly);
    Point ComputeScrollToShow(Point origin, Point target, Point other, bool targetOnly) const;
    PanelPosition GetAnchor() const { return m_anchor; }
    PanelPosition GetSelectionStart() const { return PositionLess(m_anchor, m_caret) ? m_anchor : m_caret; }
    PanelPosition GetSelectionEnd() const { return PositionLess(m_anchor, m_caret) ? m_caret : m_anchor; }
    bool HasSelection() const { return !SamePlace(m_anchor, m_caret); }
    int GetTextOriginX() const;
    // The strip left of the line numbers that holds a line's marker icons, wide enough for the icons at
    // the screen's resolution; the numbers begin right of it.
    static int GetMarkerColumnWidth();
    int GetWrapWidth() const;
    PanelPosition PositionFromClientPoint(int x, int y);

    // Keyboard movement; each keeps the anchor with Shift.
    virtual void MoveToLineStart(bool shift);
    virtual void MoveToLineEnd(bool shift);
    virtual void MoveToDocumentStart(bool shift);
    virtual void MoveToDocumentEnd(bool shift);
    virtual void MoveLeft(bool shift, bool byWord);
    virtual void MoveRight(bool shift, bool byWord);
    virtual void MovePageUp(bool shift);
    virtual void MovePageDown(bool shift);
    virtual void MoveVertically(bool down, bool shift);

    // What the keys and buttons run; the derived panel fills them in.
    virtual void Copy() {}
    virtual void Cut() {}
    virtual void Paste() {}
    virtual void SelectAll() {}
    virtual void Delete() {}
    virtual void ApplyMergeLeftShifted() {}
    virtual void ApplyMergeRightShifted() {}
    virtual void ApplyMergeLeft() {}
    virtual void ApplyMergeRight() {}
    virtual void Find() {}
    virtual bool HandleLeftButtonDown(int /*x*/, int /*y*/, bool /*shift*/) { return false; }
    virtual bool HandleDoubleClick(int /*x*/, int /*y*/) { return false; }
    virtual void HandleMouseMoveOver(int /*x*/, int /*y*/) {}
    bool IsInMargin(int x) const { return x + m_x < GetTextOriginX(); }
    bool IsMarginSelection() const { return m_marginSelection; }

    // Input as the event handlers receive it; also driven by tests. Keys are wx key codes.
    bool HandleTextKey(int keyCode, bool shift, bool control);
    void HandleLeftDown(int x, int y, bool shift);
    void HandleDrag(int x, int y);
    void HandleLeftUp();
    void PlaceCaretAtPoint(int x, int y, bool extend);
    // The caret's client rectangle as last placed (x, top, width, height), for tests and the input method.
    Rect GetCaretRect() const { return m_caretRect; }
    Point GetRememberedCaretPoint() const { return m_rememberedPoint; }

    // Auto-scroll while a drag passes near the panel's edges: from the tenth call in an edge zone on, each
    // call scrolls one step; true when it scrolled.
    bool DragScrollStep(int x, int y);
    void DragScroll(int x, int y) override { DragScrollStep(x, y); }

    // CScrollingPanel
    void OnScrolled(bool horizontal, bool vertical) override;
    void UpdateCaret() override;
    CaretPosition GetCaretPosition() const override { return m_caret; }
    bool OnTimer() override;

    // IFilePanelBorderOwner
    bool IsViewStacked() override;
    bool GoToChange(int direction, bool ctrl) override;
    void FocusAndGoToChange(int direction, bool ctrl) override;

protected:
    bool HasSideLines() const { return HasLines(m_side); }
    void RememberCaretPoint(const PanelPosition& position);
    // Repaints the rows between two positions (both included).
    void InvalidateRows(const PanelPosition& a, const PanelPosition& b);
    void MoveTo(const PanelPosition& position, bool shift);

    PanelPosition m_caret;
    PanelPosition m_anchor;
    bool m_caretShown = false;
    Point m_rememberedPoint;
    bool m_marginSelection = false;
    bool m_buttonDown = false;
    bool m_selecting = false;
    Rect m_caretRect;

private:
    void OnKeyDown(wxKeyEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnDoubleClick(wxMouseEvent& event);
    void OnSetFocus(wxFocusEvent& event);
    void OnKillFocus(wxFocusEvent& event);
};

} // namespace ondrix::konfa
