// The side panel that shows rows of text with a caret and a selection.
#include "ui/textview/TextPanel.h"

#include "settings/KonfaConfig.h"
#include "settings/SettingIds.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/GlobalResources.h"

#include <wx/caret.h>
#include <wx/window.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <climits>

namespace ondrix::konfa {

// Turns keyboard, mouse, focus and timer events into caret and selection changes. The event
// handlers pass plain values to HandleTextKey, HandleLeftDown, HandleDrag and HandleLeftUp, and
// most caret moves end in SetSelection, which clamps the positions, scrolls, redraws the affected
// rows and places the caret. Text coordinates differ from client coordinates by the scroll offset
// and the text origin, so conversions must apply both. The remembered point, kept in client
// coordinates, gives vertical and page moves their column. A drag lasts while the mouse is
// captured and the button flags are set.
CTextPanel::CTextPanel(wxWindow* parent, CPanelComparisonView* view, int side)
    : CScrollingPanel(parent, view, side) {
    SetCursor(wxCursor(wxCURSOR_IBEAM));
    Bind(wxEVT_KEY_DOWN, &CTextPanel::OnKeyDown, this);
    Bind(wxEVT_LEFT_DOWN, &CTextPanel::OnLeftDown, this);
    Bind(wxEVT_LEFT_UP, &CTextPanel::OnLeftUp, this);
    Bind(wxEVT_MOTION, &CTextPanel::OnMotion, this);
    Bind(wxEVT_LEFT_DCLICK, &CTextPanel::OnDoubleClick, this);
    Bind(wxEVT_SET_FOCUS, &CTextPanel::OnSetFocus, this);
    Bind(wxEVT_KILL_FOCUS, &CTextPanel::OnKillFocus, this);
}

// HandleLeftDown registers the panel as a timer client, and a panel destroyed in the middle of a
// drag would otherwise stay registered.
CTextPanel::~CTextPanel() {
    GetApplicationServices().RemoveTimerClient(this);
}

// Makes room for the margin images plus a small gap, with a scaled minimum of 14 that also applies
// when no resources are loaded.
int CTextPanel::GetMarkerColumnWidth() {
    auto resources = GetGlobalResources();
    const int icons = resources ? resources->GetImpl().marginImages.GetImageSize() + ScaleSize(2) : 0;
    return std::max(ScaleSize(14), icons);
}

// The client x at which unscrolled text starts. Hit testing, caret placement and wrapping all use
// it, so a new column in the margin has to be added here.
int CTextPanel::GetTextOriginX() const {
    int x = GetMarkerColumnWidth();
    if (m_view != nullptr && m_view->GetConfig().longs[longsetting::kShowLineNums] != 0)
        x += GetLineNumberWidth();
    return x;
}

// Without wrapping the width is INT_MAX, so no line reaches it. The lower bound of 1 covers a
// window narrower than its margin.
int CTextPanel::GetWrapWidth() const {
    return IsWrapText() ? std::max(1, GetClientSize().GetWidth() - GetTextOriginX()) : INT_MAX;
}

// With x = 100, a scroll offset of 50 and a text origin of 40, the text x is 110.
PanelPosition CTextPanel::PositionFromClientPoint(int x, int y) {
    return PositionFromPoint(x + m_x - GetTextOriginX(), y + m_y);
}

// The reverse of PositionFromClientPoint. Client coordinates are stored so that a page move can
// find the text now under the same spot of the window.
void CTextPanel::RememberCaretPoint(const PanelPosition& position) {
    Point p = PointFromPosition(position);
    m_rememberedPoint = {p.x + GetTextOriginX() - m_x, p.y - m_y};
}

// The rectangle is updated even while the caret is not shown; the wxCaret itself is only touched
// while the panel has the focus.
void CTextPanel::ShowCaretAt(const PanelPosition& position, bool moveImeWindow) {
    Point p = CaretPointFromPosition(position);
    int x = p.x + GetTextOriginX() - m_x;
    int y = p.y - m_y;
    int height = GetLineHeight();
    int width = std::max(2, ScaleSize(2));
    m_caretRect = {x, y, x + width, y + height};
    if (!m_caretShown)
        return;
    wxCaret* caret = GetCaret();
    if (caret == nullptr) {
        caret = new wxCaret(this, width, height);
        // The window owns the caret from here on, so it is not deleted in this class.
        SetCaret(caret);
    } else if (caret->GetSize() != wxSize(width, height)) {
        caret->SetSize(width, height);
    }
    caret->Move(x, y);
    // wxCaret counts its Show and Hide calls. Showing it only when it is invisible keeps the
    // single Hide in OnKillFocus sufficient.
    if (!caret->IsVisible())
        caret->Show();
    if (moveImeWindow && m_imContext != nullptr) {
        // The input method's composition window follows the caret.
        GdkRectangle area{x, y, width, height};
        gtk_im_context_set_cursor_location(m_imContext, &area);
    }
}

void CTextPanel::UpdateCaret() {
    // The caret is clamped again because the text may have become shorter since the position was
    // stored.
    ShowCaretAt(ClampTextPosition(m_caret), true);
}

// The caret is placed in client coordinates, so it has to be moved whenever the content scrolls
// under it.
void CTextPanel::OnScrolled(bool, bool) {
    UpdateCaret();
}

// Accepts the two positions in either order and repaints whole lines from the first to the last,
// cut to the visible area. If that area is empty, nothing is repainted.
void CTextPanel::InvalidateRows(const PanelPosition& a, const PanelPosition& b) {
    const PanelPosition& first = PositionLess(a, b) ? a : b;
    const PanelPosition& last = PositionLess(a, b) ? b : a;
    int top = GetLineTop(first.line) - m_y;
    int bottom = GetLineTop(last.line + 1) - m_y;
    // Lines without height would give an empty strip, so at least one row height is used.
    if (bottom <= top)
        bottom = top + GetLineHeight();
    wxSize client = GetClientSize();
    top = std::max(top, 0);
    bottom = std::min(bottom, client.GetHeight());
    if (bottom > top)
        RefreshRect(wxRect(0, top, client.GetWidth(), bottom - top), false);
}

// Stores the new ends, scrolls if asked, then repaints as little as it can. Passing the same
// position twice clears the selection.
void CTextPanel::SetSelection(PanelPosition anchor, PanelPosition caret, bool makeVisible, bool caretOnly) {
    PanelPosition clampedAnchor = ClampTextPosition(anchor);
    PanelPosition clampedCaret = ClampTextPosition(caret);
    bool repaired = !SamePlace(clampedAnchor, anchor) || !SamePlace(clampedCaret, caret);
    PanelPosition oldAnchor = m_anchor, oldCaret = m_caret;
    // Both ends are stored before scrolling, because OnScrolled places the caret from m_caret.
    m_anchor = clampedAnchor;
    m_caret = clampedCaret;
    if (makeVisible)
        EnsureVisible(m_anchor, m_caret, caretOnly);
    // A position that had to be clamped points outside the current text, so the whole panel is
    // redrawn instead of single rows.
    if (repaired) {
        Refresh();
    } else {
        bool hadSelection = !SamePlace(oldAnchor, oldCaret);
        bool hasSelection = !SamePlace(m_anchor, m_caret);
        if (hadSelection || hasSelection) {
            if (!SamePlace(oldAnchor, m_anchor))
                InvalidateRows(oldAnchor, m_anchor);
            if (!SamePlace(oldCaret, m_caret))
                InvalidateRows(oldCaret, m_caret);
            // When a selection appears or disappears, both the old and the new extent need
            // repainting, not just the rows between the moved ends.
            if (hadSelection != hasSelection) {
                InvalidateRows(oldAnchor, oldCaret);
                InvalidateRows(m_anchor, m_caret);
            }
        }
    }
    UpdateCaret();
    // Paints at once instead of waiting for the event loop, unless the window is frozen.
    if (AreUpdatesEnabled())
        Update();
}

// Works out the scroll offset without scrolling. The other point is handled before the target, so
// the target wins when both do not fit in the window. Wrapped text is not scrolled sideways.
Point CTextPanel::ComputeScrollToShow(Point origin, Point target, Point other, bool targetOnly) const {
    wxSize client = GetClientSize();
    const int h = GetLineHeight();
    if (!IsWrapText()) {
        int w = client.GetWidth() - GetTextOriginX();
        auto horizontal = [&](const Point& p) {
            // Keeps 16 pixels between the point and the edge it crossed: with a text width of 400
            // and offset 0, a point at 450 gives 450 - 400 + 16 = 66.
            if (p.x < origin.x)
                origin.x = std::max(0, p.x - 16);
            else if (p.x >= origin.x + w)
                origin.x = p.x - w + 16;
        };
        if (!targetOnly)
            horizontal(other);
        horizontal(target);
    }
    // The height less one row, so that the target row is shown whole: in a window of 500 with rows
    // of 18, a point at 600 gives the offset 600 - 482 = 118.
    int band = client.GetHeight() - h;
    auto vertical = [&](const Point& p) {
        if (p.y < origin.y)
            origin.y = p.y;
        else if (p.y > origin.y + band)
            origin.y = p.y - band;
    };
    if (!targetOnly)
        vertical(other);
    vertical(target);
    return origin;
}

void CTextPanel::EnsureVisible(const PanelPosition& other, const PanelPosition& target, bool targetOnly) {
    Point t = PointFromPosition(target);
    // Selecting a line from the margin puts the caret at its end; treating x as 0 keeps a long
    // line from scrolling the view to the right.
    if (m_marginSelection)
        t.x = 0;
    Point o = targetOnly ? t : PointFromPosition(other);
    Point origin = ComputeScrollToShow({m_x, m_y}, t, o, targetOnly);
    if (origin.x != m_x || origin.y != m_y)
        ScrollTo(origin.x, origin.y, kLinked);
}

// Without shift the anchor follows the caret and the selection collapses; with shift the anchor
// stays and the selection grows or shrinks.
void CTextPanel::MoveTo(const PanelPosition& position, bool shift) {
    RememberCaretPoint(position);
    SetSelection(shift ? m_anchor : position, position, true, true);
}

void CTextPanel::MoveToLineStart(bool shift) {
    if (HasSideLines())
        MoveTo({0, 0, m_caret.line}, shift);
}

void CTextPanel::MoveToLineEnd(bool shift) {
    if (HasSideLines())
        MoveTo(GetLineEnd(m_caret.line), shift);
}

void CTextPanel::MoveToDocumentStart(bool shift) {
    if (HasSideLines())
        MoveTo({0, 0, 0}, shift);
}

void CTextPanel::MoveToDocumentEnd(bool shift) {
    if (HasSideLines())
        MoveTo(GetDocumentEnd(), shift);
}

// At column 0 the caret goes to one column before the GetLineEnd of the previous line, the same
// stop at which MoveRight leaves a line: an end column of 11 gives 10. At the start of the text
// the position stays, but a move without shift still clears the selection.
void CTextPanel::MoveLeft(bool shift, bool) {
    if (!HasSideLines())
        return;
    PanelPosition p = m_caret;
    if (p.column > 0)
        --p.column;
    else if (p.line > 0)
        p = {std::max<int64_t>(0, GetLineEnd(p.line - 1).column - 1), 0, p.line - 1};
    MoveTo(p, shift);
}

void CTextPanel::MoveRight(bool shift, bool) {
    if (!HasSideLines())
        return;
    PanelPosition p = m_caret;
    if (p.column < GetLineEnd(p.line).column - 1)
        ++p.column;
    else if (p.line < GetDocumentEnd().line)
        p = {0, 0, p.line + 1};
    MoveTo(p, shift);
}

// Scrolls first and then takes the position under the remembered client point, so the caret keeps
// its place in the window while the text moves. The remembered point is not changed, so repeated
// page moves keep their column.
void CTextPanel::MovePageUp(bool shift) {
    if (!HasSideLines())
        return;
    PanelPosition p;
    if (m_y > 0) {
        ScrollTo(m_x, std::max(0, m_y - GetClientSize().GetHeight()), kLinked);
        p = PositionFromClientPoint(m_rememberedPoint.x, m_rememberedPoint.y);
    } else {
        // The view is already at the top, so the caret goes to the first row instead.
        p = PositionFromPoint(m_rememberedPoint.x + m_x - GetTextOriginX(), 0);
    }
    SetSelection(shift ? m_anchor : p, p, false, false);
}

void CTextPanel::MovePageDown(bool shift) {
    if (!HasSideLines())
        return;
    PanelPosition p;
    int client = GetClientSize().GetHeight();
    // While there is content below the window the view scrolls by its height; after that the caret
    // goes to the bottom of the content.
    if (m_y < m_contentHeight - client) {
        ScrollTo(m_x, m_y + client, kLinked);
        p = PositionFromClientPoint(m_rememberedPoint.x, m_rememberedPoint.y);
    } else {
        p = PositionFromPoint(m_rememberedPoint.x + m_x - GetTextOriginX(), m_contentHeight);
    }
    SetSelection(shift ? m_anchor : p, p, false, false);
}

// Probes the text one row height at a time until it meets another row. Several steps can be
// needed, because a row with a collapsed bar or padding is taller than one step.
void CTextPanel::MoveVertically(bool down, bool shift) {
    if (!HasSideLines())
        return;
    const int height = m_contentHeight;
    Point c = PointFromPosition(m_caret);
    // The column comes from the remembered point rather than the caret.
    int x = m_rememberedPoint.x + m_x - GetTextOriginX();
    int step = down ? GetLineHeight() : -GetLineHeight();
    PanelPosition p = m_caret;
    // From a caret with this placement, down goes to the start of the same line without probing.
    if (down && (m_caret.placement & 0xFF) == 2) {
        p = {0, 0, m_caret.line};
    } else {
        int y = c.y;
        for (;;) {
            y += step;
            // Past the first or last row the search stops with the last position found.
            if (y < 0 || y > height)
                break;
            p = PositionFromPoint(x, y);
            if (p.line != m_caret.line || PointFromPosition(p).y != c.y)
                break;
        }
    }
    // Returning here leaves an existing selection alone when there is no row to move to.
    if (SamePlace(p, m_caret) && (p.placement & 0xFF) == (m_caret.placement & 0xFF))
        return;
    Point row = PointFromPosition(p);
    // Only y follows the new row. Keeping x lets the caret return to its old column after passing
    // through shorter lines.
    m_rememberedPoint = {m_rememberedPoint.x, row.y - m_y};
    SetSelection(shift ? m_anchor : p, p, true, true);
}

// Returns true when the key was used up, and OnKeyDown passes the others on. Keys not listed here
// go to HandleKeyDown.
bool CTextPanel::HandleTextKey(int keyCode, bool shift, bool control) {
    if (IsPanning())
        EndPanning();
    // With this setting Ctrl and the arrow keys merge and step between changes; without it Ctrl+Up
    // and Ctrl+Down scroll by a line and leave the caret where it is.
    const bool mergeKeys =
        m_view != nullptr && m_view->GetConfig().longs[longsetting::kCursorKeysForMerging] != 0;
    switch (keyCode) {
    case WXK_PAGEUP:
        if (control)
            GoToPreviousChange(true, false);
        else
            MovePageUp(shift);
        return true;
    case WXK_PAGEDOWN:
        if (control)
            GoToNextChange(true, false);
        else
            MovePageDown(shift);
        return true;
    case WXK_END:
        control ? MoveToDocumentEnd(shift) : MoveToLineEnd(shift);
        return true;
    case WXK_HOME:
        control ? MoveToDocumentStart(shift) : MoveToLineStart(shift);
        return true;
    case WXK_LEFT:
        if (control && mergeKeys)
            shift ? ApplyMergeLeftShifted() : ApplyMergeLeft();
        else
            MoveLeft(shift, control);
        return true;
    case WXK_RIGHT:
        if (control && mergeKeys)
            shift ? ApplyMergeRightShifted() : ApplyMergeRight();
        else
            MoveRight(shift, control);
        return true;
    case WXK_UP:
        if (control && mergeKeys)
            GoToPreviousChange(true, false);
        else if (control)
            OnLineUp(m_view != nullptr ? m_view->GetVerticalScrollBar(m_side) : nullptr);
        else
            MoveVertically(false, shift);
        return true;
    case WXK_DOWN:
        if (control && mergeKeys)
            GoToNextChange(true, false);
        else if (control)
            OnLineDown(m_view != nullptr ? m_view->GetVerticalScrollBar(m_side) : nullptr);
        else
            MoveVertically(true, shift);
        return true;
    case WXK_INSERT:
        // Ctrl is tested first, so Ctrl+Shift+Insert copies. Insert alone is reported as unused.
        if (control)
            Copy();
        else if (shift)
            Paste();
        else
            return false;
        return true;
    case WXK_DELETE:
        // Cutting needs Shift without Ctrl; any other combination with this key deletes.
        shift && !control ? Cut() : Delete();
        return true;
    default:
        break;
    }
    if (control && !shift) {
        // Key-down events carry the upper-case letter whether or not Shift is held, so comparing
        // with capitals is enough.
        switch (keyCode) {
        case 'A':
            SelectAll();
            return true;
        case 'C':
            Copy();
            return true;
        case 'V':
            Paste();
            return true;
        case 'X':
            Cut();
            return true;
        default:
            break;
        }
    }
    return HandleKeyDown(keyCode, control);
}

// Remembers the point of the position that was hit, not the raw mouse point, so later vertical
// moves start from the character's own column.
void CTextPanel::PlaceCaretAtPoint(int x, int y, bool extend) {
    PanelPosition p = PositionFromClientPoint(x, y);
    Point point = PointFromPosition(p);
    m_rememberedPoint = {point.x + GetTextOriginX() - m_x, point.y - m_y};
    SetSelection(extend ? m_anchor : p, p, true, true);
}

// If HandleLeftButtonDown takes the press, no drag starts: m_buttonDown is not set here, and
// OnLeftDown captures the mouse only when it is set.
void CTextPanel::HandleLeftDown(int x, int y, bool shift) {
    if (IsPanning())
        EndPanning();
    if (HandleLeftButtonDown(x, y, shift))
        return;
    // The first placement runs with the flag off and finds the line; the second runs with it on,
    // so EnsureVisible does not scroll sideways.
    m_marginSelection = false;
    PlaceCaretAtPoint(x, y, shift);
    m_marginSelection = IsInMargin(x);
    if (m_marginSelection) {
        // A press in the margin selects the whole line: anchor at its start, caret at its end.
        PanelPosition start{0, 0, m_caret.line};
        // With shift the earlier anchor stays, so the selection extends by whole lines from there.
        if (!shift)
            m_anchor = start;
        PlaceCaretAtPoint(x, y, true);
    }
    // The timer keeps the selection growing while the pointer rests outside the window;
    // HandleLeftUp unregisters it.
    GetApplicationServices().AddTimerClient(this);
    m_buttonDown = true;
    m_selecting = true;
}

void CTextPanel::HandleDrag(int x, int y) {
    if (m_buttonDown && m_selecting)
        PlaceCaretAtPoint(x, y, true);
}

void CTextPanel::HandleLeftUp() {
    GetApplicationServices().RemoveTimerClient(this);
    m_buttonDown = false;
    m_selecting = false;
}

// Extends the selection and scrolls one line per tick while the pointer is above or below the
// window, where a resting mouse sends no motion events. Without the mouse capture it does nothing
// and returns true.
bool CTextPanel::OnTimer() {
    if (!HasCapture())
        return true;
    wxPoint cursor = ScreenToClient(wxGetMousePosition());
    if (cursor.y < 0) {
        PlaceCaretAtPoint(cursor.x, cursor.y, true);
        OnLineUp(m_view != nullptr ? m_view->GetVerticalScrollBar(m_side) : nullptr);
    } else if (cursor.y >= GetClientSize().GetHeight()) {
        PlaceCaretAtPoint(cursor.x, cursor.y, true);
        OnLineDown(m_view != nullptr ? m_view->GetVerticalScrollBar(m_side) : nullptr);
    }
    return false;
}

namespace {
// Shared by every panel of the program: consecutive drag notifications inside an edge zone.
int g_dragScrollCount = 0;
} // namespace

// Scrolls once the pointer has stayed near an edge: the first nine consecutive calls only count,
// and from the tenth on each call scrolls and returns true. A call outside the edge zones resets
// the count.
bool CTextPanel::DragScrollStep(int x, int y) {
    wxSize client = GetClientSize();
    int horizontal = 0, vertical = 0;
    if (!IsWrapText()) {
        // The left zone is the whole margin, while the other zones are 16 pixels wide. Left and up
        // are skipped when the view is already at that end.
        if (x < GetTextOriginX() && m_x > 0)
            horizontal = -1;
        else if (x >= client.GetWidth() - 16)
            horizontal = 1;
    }
    if (y < 16 && m_y > 0)
        vertical = -1;
    else if (y >= client.GetHeight() - 16)
        vertical = 1;
    if (horizontal == 0 && vertical == 0) {
        g_dragScrollCount = 0;
        return false;
    }
    // The count stops at 10, so scrolling goes on with each further call.
    if (g_dragScrollCount < 10)
        ++g_dragScrollCount;
    if (g_dragScrollCount < 10)
        return false;
    CNewScrollBar* hBar = m_view != nullptr ? m_view->GetHorizontalScrollBar(m_side) : nullptr;
    CNewScrollBar* vBar = m_view != nullptr ? m_view->GetVerticalScrollBar(m_side) : nullptr;
    if (horizontal < 0)
        OnLineUp(hBar);
    else if (horizontal > 0)
        OnLineDown(hBar);
    // Both directions are handled independently, so a corner scrolls diagonally.
    if (vertical < 0)
        OnLineUp(vBar);
    else if (vertical > 0)
        OnLineDown(vBar);
    return true;
}

bool CTextPanel::IsViewStacked() {
    return m_view != nullptr && m_view->IsStackedLayout();
}

bool CTextPanel::GoToChange(int direction, bool ctrl) {
    return GoToChangeInDirection(direction, false, false, ctrl);
}

void CTextPanel::FocusAndGoToChange(int direction, bool ctrl) {
    SetFocus();
    GoToChangeInDirection(direction, false, true, ctrl);
}

void CTextPanel::OnKeyDown(wxKeyEvent& event) {
    // Skipping lets wxWidgets go on processing a key that the panel did not use.
    if (!HandleTextKey(event.GetKeyCode(), event.ShiftDown(), event.ControlDown()))
        event.Skip();
}

void CTextPanel::OnLeftDown(wxMouseEvent& event) {
    SetFocus();
    HandleLeftDown(event.GetX(), event.GetY(), event.ShiftDown());
    // The capture keeps motion events coming when a drag leaves the window. It is taken only after
    // HandleLeftDown has really started a selection.
    if (m_buttonDown && !HasCapture())
        CaptureMouse();
    event.Skip();
}

void CTextPanel::OnLeftUp(wxMouseEvent& event) {
    // wxWidgets does not allow releasing a mouse that is not captured, and a press handled
    // elsewhere may not have captured it.
    if (HasCapture())
        ReleaseMouse();
    HandleLeftUp();
    event.Skip();
}

void CTextPanel::OnMotion(wxMouseEvent& event) {
    // Motion without the capture means that no drag is running, so leftover drag state is dropped
    // before it can extend a selection.
    if (!HasCapture()) {
        m_marginSelection = false;
        m_buttonDown = false;
    } else {
        HandleDrag(event.GetX(), event.GetY());
    }
    HandleMouseMoveOver(event.GetX(), event.GetY());
    event.Skip();
}

void CTextPanel::OnDoubleClick(wxMouseEvent& event) {
    if (!HandleDoubleClick(event.GetX(), event.GetY()))
        event.Skip();
}

void CTextPanel::OnSetFocus(wxFocusEvent& event) {
    event.Skip();
    if (!m_caretShown) {
        // Must be set before UpdateCaret, because ShowCaretAt stops early while the flag is off.
        m_caretShown = true;
        UpdateCaret();
    }
    Refresh();
}

void CTextPanel::OnKillFocus(wxFocusEvent& event) {
    event.Skip();
    if (m_caretShown) {
        // The caret exists only after ShowCaretAt has created it, so it can still be null here.
        if (wxCaret* caret = GetCaret())
            caret->Hide();
        m_caretShown = false;
    }
    Refresh();
}

} // namespace ondrix::konfa
