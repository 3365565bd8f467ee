// The window members every automation object shares: the main frame's, or a comparison's.
#pragma once

#include <cstdint>
#include <string>

typedef struct _GVariant GVariant;
class wxFrame;

// Active, Visible, Minimized, Maximized, Left, Top, Width, Height (each Get and Set), Restore: the frame's
// state and rectangle in screen pixels. The application restores its main window before it moves or
// sizes it (the rectangle read first); a comparison moves the frame that holds it as it stands.

namespace ondrix::konfa::automation {

// The frame's X window, 0 without one.
uint64_t FrameWindowHandle(wxFrame* frame);

// Answers a frame member (the window state and rectangle); false when the member is none of them.
// restoreBeforeMove: the application's rule for Left, Top, Width and Height.
bool CallFrameMember(wxFrame* frame, const std::string& method, GVariant* parameters, bool restoreBeforeMove,
                     GVariant*& reply);

} // namespace ondrix::konfa::automation
