// The window members every automation object shares: the main frame's, or a comparison's.
#pragma once

#include <cstdint>
#include <string>

typedef struct _GVariant GVariant;
class wxFrame;

// Active, Visible, Minimized, Maximized, Left, Top, Width, Height (each Get and Set), Restore: the frame's
// state and rectangle in screen pixels. A maximised or minimised frame is restored before it is moved or
// sized (the rectangle read first): the window manager moves no maximised window.

namespace ondrix::konfa::automation {

// The frame's X window, 0 without one.
uint64_t FrameWindowHandle(wxFrame* frame);

// Shows the frame in its normal state: out of the task bar and no longer maximised. The toolkit's Restore
// only brings a minimised window back on this desktop, and leaves a maximised one as it is.
void RestoreFrame(wxFrame* frame);

// Answers a frame member (the window state and rectangle); false when the member is none of them.
bool CallFrameMember(wxFrame* frame, const std::string& method, GVariant* parameters, GVariant*& reply);

} // namespace ondrix::konfa::automation
