// Dragging text out of a file panel and dropping text or files onto it.
#pragma once

#include "ui/textview/TextPanel.h"

#include <wx/gdicmn.h>

#include <string>

class wxDropTarget;
class wxMouseEvent;

// Dragging text out of a file panel and dropping text or files onto it: a press inside the selection starts
// a drag once the pointer moves past a few pixels (a release before that places the caret); the drop inserts
// the text at the drop point and a move removes it from where it came, all one undo step. Files dropped on
// the panel open a comparison.

namespace ondrix::konfa {

class CFilePanel;

class CPanelTextDrag {
public:
    explicit CPanelTextDrag(CFilePanel& panel) : m_panel(panel) {}

    // The panel's drop target, which the panel owns once set.
    wxDropTarget* MakeDropTarget();

    // Whether the client point lies inside the selection's text (not in the margin).
    bool IsPointInSelection(int x, int y);
    // A left press at the client point: true when it lies on the selection, which may start a drag.
    bool Press(int x, int y, bool shift);
    // The left button released: a press that started no drag places the caret there.
    void Release(int x, int y);
    // The pointer moved: a pending press far enough away starts the drag.
    void Motion(wxMouseEvent& event);

    void BeginTextDrag();
    void EndTextDrag(bool moved);
    bool DropText(int x, int y, const std::u16string& text);
    bool IsDragging() const { return m_dragging; }

private:
    void StartTextDrag();

    CFilePanel& m_panel;
    bool m_dragPending = false;
    bool m_dragging = false;
    wxPoint m_dragStart;
    PanelPosition m_dragFrom;
    PanelPosition m_dragTo;
    bool m_droppedHere = false;
};

} // namespace ondrix::konfa
