// Buttons, edit borders and size grips drawn the way the desktop theme draws its own.
#include "ui/framework/ThemedDrawing.h"

#include "ui/framework/WxCanvas.h"

#include <wx/dc.h>
#include <wx/renderer.h>
#include <wx/settings.h>
#include <wx/window.h>

namespace ondrix::ui {

namespace {
// Draws push buttons, edit borders and dialog size grips. Buttons and edit borders go through
// wxRendererNative while this flag is off and a window is given, and are drawn by hand otherwise;
// the grip is drawn by hand in either case. Frame and Fill do much of the hand drawing and leave
// their pen or brush set on the DC, so code after them must select its own. Right and bottom edges
// of a Rect lie just outside it.
bool g_classicLook = false;
}

bool IsWindowThemeActive(wxWindow*) {
    return !g_classicLook;
}
void SetClassicLook(bool classic) {
    g_classicLook = classic;
}

} // namespace ondrix::ui

namespace ondrix::konfa {

namespace {

wxColour System(wxSystemColour which) {
    return wxSystemSettings::GetColour(which);
}

void Frame(wxDC& dc, const Rect& r, const wxColour& topLeft, const wxColour& bottomRight) {
    dc.SetPen(wxPen(topLeft));
    // DrawLine leaves out its end point, so each line stops where the next begins. For a rect 0,
    // 0, 4, 4 the left line covers rows 3 to 1 and the top one columns 0 to 2; the last runs to
    // left - 1 to reach column 0. The top right and bottom left corners end up in the bottomRight
    // colour.
    dc.DrawLine(r.left, r.bottom - 1, r.left, r.top);
    dc.DrawLine(r.left, r.top, r.right - 1, r.top);
    dc.SetPen(wxPen(bottomRight));
    dc.DrawLine(r.right - 1, r.top, r.right - 1, r.bottom - 1);
    dc.DrawLine(r.right - 1, r.bottom - 1, r.left - 1, r.bottom - 1);
}

void Fill(wxDC& dc, const Rect& r, const wxColour& colour) {
    // Without the transparent pen, DrawRectangle would outline the area in whatever pen was last
    // set.
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(colour));
    dc.DrawRectangle(r.left, r.top, r.Width(), r.Height());
}

wxRect ToWx(const Rect& r) {
    return wxRect(r.left, r.top, r.Width(), r.Height());
}

} // namespace

void DrawThemedPushButton(wxWindow* window, wxDC& dc, const Rect& rect, std::optional<Colour> fill,
                          bool pressed, bool enabled, bool hot) {
    if (rect.IsEmpty())
        return;
    if (ui::IsWindowThemeActive(window) && window != nullptr) {
        Fill(dc, rect, fill ? WxColour(*fill) : System(wxSYS_COLOUR_BTNFACE));
        int flags = !enabled  ? int(wxCONTROL_DISABLED)
                    : hot     ? int(wxCONTROL_CURRENT)
                    : pressed ? int(wxCONTROL_PRESSED)
                              : 0;
        wxRendererNative::Get().DrawPushButton(window, dc, ToWx(rect), flags);
        return;
    }
    Rect r = rect;
    if (pressed) {
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        Frame(dc, r, System(wxSYS_COLOUR_BTNSHADOW), System(wxSYS_COLOUR_BTNSHADOW));
        r = {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
        Frame(dc, r, System(wxSYS_COLOUR_BTNFACE), System(wxSYS_COLOUR_BTNFACE));
    } else {
        Frame(dc, r, System(wxSYS_COLOUR_3DLIGHT), System(wxSYS_COLOUR_3DDKSHADOW));
        r = {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
        Frame(dc, r, System(wxSYS_COLOUR_BTNHIGHLIGHT), System(wxSYS_COLOUR_BTNSHADOW));
    }
    // Two one-pixel frames are drawn by now, so a 20 by 10 button has a 16 by 6 face left to fill.
    r = {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    Fill(dc, r, System(wxSYS_COLOUR_BTNFACE));
}

void DrawDialogSizeGrip(wxWindow*, wxDC& dc, const Rect& clientRect) {
    // GTK windows have no grip of their own; every look draws the six-dot triangle toward the corner.
    Fill(dc, clientRect, System(wxSYS_COLOUR_BTNFACE));
    for (int j = 0; j < 3; ++j) {
        // Row j has j + 1 dots, 1 + 2 + 3 = 6 in all, at 13, 9 and 5 pixels above the bottom, each
        // row growing leftwards from the right edge.
        for (int k = 0; k <= j; ++k) {
            int top = clientRect.bottom - 13 + 4 * j;
            int left = clientRect.right - 5 - 4 * k;
            // The highlight goes first, one pixel down and right; the shadow then covers the pixel
            // they share.
            Fill(dc, {left + 1, top + 1, left + 3, top + 3}, System(wxSYS_COLOUR_BTNHIGHLIGHT));
            Fill(dc, {left, top, left + 2, top + 2}, System(wxSYS_COLOUR_BTNSHADOW));
        }
    }
}

void DrawThemedEditBorder(wxWindow* window, wxDC& dc, const Rect& rect, bool focused) {
    if (rect.IsEmpty())
        return;
    if (ui::IsWindowThemeActive(window) && window != nullptr) {
        wxRendererNative::Get().DrawTextCtrl(window, dc, ToWx(rect), focused ? int(wxCONTROL_FOCUSED) : 0);
        return;
    }
    wxColour colour = focused ? wxColour(86, 157, 229) : wxColour(171, 173, 179);
    dc.SetPen(wxPen(colour));
    // Keeps what is already drawn inside the border.
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(rect.left, rect.top, rect.Width(), rect.Height());
}

} // namespace ondrix::konfa
