#pragma once

#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/utils.h>
#include <wx/window.h>

#include <filesystem>

// What every gallery program does to take a picture of a window: let the toolkit paint it, then read the
// window's pixels back from the X server and write them as a PNG.
namespace ondrix::konfa::gallery {

inline void Settle(int rounds = 20) {
    for (int i = 0; i < rounds; ++i) {
        wxTheApp->Yield(true);
        wxMilliSleep(20);
    }
}

inline bool SaveWindow(wxWindow* window, const std::filesystem::path& file) {
    GdkWindow* gdkWindow = gtk_widget_get_window(static_cast<GtkWidget*>(window->GetHandle()));
    if (gdkWindow == nullptr)
        return false;
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(gdkWindow, 0, 0, gdk_window_get_width(gdkWindow),
                                                   gdk_window_get_height(gdkWindow));
    if (pixbuf == nullptr)
        return false;
    bool saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", nullptr, nullptr);
    g_object_unref(pixbuf);
    return saved;
}

} // namespace ondrix::konfa::gallery
