// The window members every automation object shares: the main frame's, or a comparison's.
#include "automation/WindowControl.h"

#include "ui/framework/DisplayMetrics.h"

#include <gdk/gdkx.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <wx/frame.h>

namespace ondrix::konfa::automation {

namespace {

// Reads and changes the state and rectangle of a wxFrame on behalf of automation clients.
// CallFrameMember matches the member's name, unpacks the single argument of a setter, and builds a
// reply for getters only. Its return value says whether the name was known, not whether anything
// changed. Without a frame, getters answer false or zero values and setters do nothing.
bool BoolArgument(GVariant* parameters) {
    gboolean value = FALSE;
    g_variant_get(parameters, "(b)", &value);
    return value != FALSE;
}

int32_t IntArgument(GVariant* parameters) {
    gint32 value = 0;
    g_variant_get(parameters, "(i)", &value);
    return value;
}

} // namespace

// A GTK widget has no GdkWindow until it is realised, and on a display backend other than X11
// there is no XID to return; both cases give 0.
uint64_t FrameWindowHandle(wxFrame* frame) {
    if (frame == nullptr || frame->GetHandle() == nullptr)
        return 0;
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(frame->GetHandle()));
    if (window == nullptr || !GDK_IS_X11_WINDOW(window))
        return 0;
    return static_cast<uint64_t>(gdk_x11_window_get_xid(window));
}

void RestoreFrame(wxFrame* frame) {
    if (frame == nullptr)
        return;
    // The two states are tested separately because a window minimised while maximised can carry
    // both.
    if (frame->IsIconized())
        frame->Iconize(false);
    if (frame->IsMaximized())
        frame->Maximize(false);
    frame->Restore();
}

bool CallFrameMember(wxFrame* frame, const std::string& method, GVariant* parameters, GVariant*& reply) {
    // Cleared first, so setters and unknown names leave it null. The getters store a floating
    // reference from g_variant_new, which whoever consumes the reply must sink.
    reply = nullptr;
    wxRect rect = frame != nullptr ? frame->GetScreenRect() : wxRect();
    if (method == "GetMinimized") {
        reply = g_variant_new("(b)", frame != nullptr && frame->IsIconized());
    } else if (method == "SetMinimized") {
        if (frame != nullptr)
            frame->Iconize(BoolArgument(parameters));
    } else if (method == "GetMaximized") {
        reply = g_variant_new("(b)", frame != nullptr && frame->IsMaximized());
    } else if (method == "SetMaximized") {
        if (frame != nullptr) {
            if (BoolArgument(parameters))
                frame->Maximize(true);
            else
                RestoreFrame(frame);
        }
    } else if (method == "GetLeft") {
        reply = g_variant_new("(i)", rect.x);
    } else if (method == "GetTop") {
        reply = g_variant_new("(i)", rect.y);
    } else if (method == "GetWidth") {
        reply = g_variant_new("(i)", rect.width);
    } else if (method == "GetHeight") {
        reply = g_variant_new("(i)", rect.height);
    } else if (method == "SetLeft" || method == "SetTop" || method == "SetWidth" || method == "SetHeight") {
        // Still true: the member is known even though there is no window to move.
        if (frame == nullptr)
            return true;
        // A caller's value is brought within what a window can be before any sum is made of it.
        const bool extent = method == "SetWidth" || method == "SetHeight";
        const int value = extent ? ClampWindowExtent(IntArgument(parameters))
                                 : ClampWindowPosition(IntArgument(parameters));
        // The rectangle was read before the restore: a maximised window keeps its other values.
        if (frame->IsMaximized() || frame->IsIconized())
            RestoreFrame(frame);
        // Each setter changes one value and passes on the rest from the rectangle read at the top.
        // For a frame at 100, 50 sized 800 by 600, SetWidth with 1000 calls SetSize(100, 50, 1000,
        // 600).
        if (method == "SetLeft")
            frame->Move(value, rect.y);
        else if (method == "SetTop")
            frame->Move(rect.x, value);
        else if (method == "SetWidth")
            frame->SetSize(rect.x, rect.y, value, rect.height);
        else
            frame->SetSize(rect.x, rect.y, rect.width, value);
    } else {
        // Reached only when no name matched, with the frame untouched and the reply null.
        return false;
    }
    return true;
}

} // namespace ondrix::konfa::automation
