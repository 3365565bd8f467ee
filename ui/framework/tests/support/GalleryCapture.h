// What every gallery program does to take a picture of a window.
#pragma once

#include "platform/ToolkitDrawing.h"

#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/utils.h>
#include <wx/window.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

// What every gallery program does to take a picture of a window: let the toolkit paint it, then read the
// window's pixels back from the X server and write them as a PNG.
namespace ondrix::konfa::gallery {

// Reads the gallery's two arguments (the output folder, made when missing, and the suffix of its file
// names) and starts wx; false, after saying why, when the program cannot go on. With memorySettings the
// toolkit's own settings are kept in memory, so the desktop's stored choices do not change the pictures.
inline bool StartGallery(int argc, char** argv, const char* name, std::filesystem::path& out,
                         std::string& suffix, bool memorySettings = false) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s OUTPUT_FOLDER SUFFIX\n", name);
        return false;
    }
    out = argv[1];
    suffix = argv[2];
    std::filesystem::create_directories(out);
    if (memorySettings)
        setenv("GSETTINGS_BACKEND", "memory", 1);
    // The toolkit opens the display as the program has it do.
    ondrix::platform::KeepToolkitOffGl();
    wxApp::SetInstance(new wxApp());
    int wxArgc = 1;
    char* wxArgv[] = {argv[0], nullptr};
    if (!wxEntryStart(wxArgc, wxArgv))
        return false;
    wxTheApp->CallOnInit();
    wxInitAllImageHandlers();
    return true;
}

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
