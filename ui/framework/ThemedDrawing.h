// Buttons, edit borders and size grips drawn the way the desktop theme draws its own.
#pragma once

#include "ui/framework/Canvas.h"

#include <optional>

// Buttons, edit borders and size grips drawn the way the desktop theme draws its own, with a plain look
// of our own where the theme is not wanted (the classic look) or cannot draw.

class wxDC;
class wxWindow;

namespace ondrix::ui {

// Whether the desktop theme draws the controls; under GTK it always does unless the classic look is forced.
bool IsWindowThemeActive(wxWindow* window);
// For tests and for users who want the plain look: draw without the theme.
void SetClassicLook(bool classic);

} // namespace ondrix::ui

namespace ondrix::konfa {

void DrawThemedPushButton(wxWindow* window, wxDC& dc, const Rect& rect, std::optional<Colour> fill,
                          bool pressed, bool enabled, bool hot);
void DrawDialogSizeGrip(wxWindow* window, wxDC& dc, const Rect& clientRect);
void DrawThemedEditBorder(wxWindow* window, wxDC& dc, const Rect& rect, bool focused);

} // namespace ondrix::konfa
