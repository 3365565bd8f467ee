// konfa-bench-completion [FILES]: path completion in a folder of FILES files, up to the list drawn.
// The folder (10,000 files unless given) is made in a temporary folder. For each typed text — the folder
// alone, a first letter every name shares, a prefix of about a hundred names — it times (median and slowest
// of 15) the names a path field offers, that list handed to a text field's completion, and, in a text field
// holding the path field's completer, the last character typed as a key press until the desktop's
// completion pop-up draws itself (on a display: scripts/run-under-xvfb 1 96
// build/bin/konfa-bench-completion).

#include "platform/Utf.h"
#include "ui/framework/PathEdit.h"

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/textctrl.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using namespace ondrix::konfa;

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The desktop's completion pop-up (a window of the toolkit's pop-up kind) while it is on the screen, and
// when it last drew itself.
GtkWidget* g_popup = nullptr;
Clock::time_point g_popupDrawn;
bool g_popupSeen = false;

gboolean OnPopupDrawn(GtkWidget*, cairo_t*, gpointer) {
    g_popupDrawn = Clock::now();
    g_popupSeen = true;
    return FALSE;
}

GtkWidget* ShownPopup() {
    GtkWidget* shown = nullptr;
    GList* tops = gtk_window_list_toplevels();
    for (GList* t = tops; t != nullptr; t = t->next) {
        auto* window = static_cast<GtkWidget*>(t->data);
        if (gtk_window_get_window_type(GTK_WINDOW(window)) == GTK_WINDOW_POPUP &&
            gtk_widget_get_mapped(window))
            shown = window;
    }
    g_list_free(tops);
    if (shown != nullptr && shown != g_popup) {
        g_popup = shown;
        g_signal_connect_after(shown, "draw", G_CALLBACK(OnPopupDrawn), nullptr);
    }
    return shown;
}

// Runs the toolkit's events until the condition holds or the seconds have passed; whether it held.
bool PumpUntil(const std::function<bool()>& condition, double seconds) {
    Clock::time_point end =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (!condition()) {
        if (Clock::now() > end)
            return false;
        g_main_context_iteration(nullptr, FALSE);
    }
    return true;
}

void Pump(double seconds) {
    PumpUntil([] { return false; }, seconds);
}

// A key pressed and let go on the X server, as a keyboard does.
void PressKey(KeySym symbol) {
    Display* display = gdk_x11_get_default_xdisplay();
    KeyCode code = XKeysymToKeycode(display, symbol);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XFlush(display);
}

void Report(const char* what, std::vector<double>& times) {
    std::sort(times.begin(), times.end());
    std::printf(" %s %.1f ms (slowest %.1f)", what, times[times.size() / 2], times.back());
}

} // namespace

int main(int argc, char** argv) {
    long files = argc > 1 ? std::atol(argv[1]) : 10000;
    wxApp::SetInstance(new wxApp());
    int wxArgc = 1;
    char* wxArgv[] = {argv[0], nullptr};
    if (!wxEntryStart(wxArgc, wxArgv))
        return 2;
    wxTheApp->CallOnInit();
    std::filesystem::path folder = std::filesystem::temp_directory_path() / "konfa-bench-completion";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    for (long i = 0; i < files; ++i)
        std::ofstream(folder / ("file_" + std::to_string(i) + ".txt")) << i;
    int status = 0;
    {
        auto* frame = new wxFrame(nullptr, wxID_ANY, "completion", wxPoint(0, 0), wxSize(600, 100));
        auto* field = new wxTextCtrl(frame, wxID_ANY);
        auto* typing = new wxTextCtrl(frame, wxID_ANY, wxEmptyString, wxPoint(0, 40), wxSize(600, 30));
        typing->AutoComplete(NewPathCompleter());
        frame->Show();
        frame->Raise();
        typing->SetFocus();
        if (!PumpUntil([&] { return gtk_widget_has_focus(typing->GetHandle()) != FALSE; }, 10)) {
            std::fprintf(stderr, "the field did not get the keys\n");
            return 1;
        }
        const std::string base = folder.string() + "/";
        for (const std::string& typed : {base, base + "f", base + "file_12"}) {
            std::vector<double> lists, fills, shown;
            size_t offered = 0;
            for (int round = 0; round < 15; ++round) {
                Clock::time_point start = Clock::now();
                std::vector<std::u16string> found = CompletePath(ondrix::platform::Utf8ToUtf16(typed));
                Clock::time_point listed = Clock::now();
                wxArrayString names;
                for (const std::u16string& name : found)
                    names.push_back(wxString::FromUTF8(ondrix::platform::Utf16ToUtf8(name)));
                field->AutoComplete(names);
                Clock::time_point filled = Clock::now();
                lists.push_back(Ms(listed - start));
                fills.push_back(Ms(filled - start));
                offered = found.size();

                // The field with the path field's completer holds all but the last character, without a
                // list; that character then arrives as a key press.
                typing->ChangeValue(wxString::FromUTF8(typed.substr(0, typed.size() - 1)));
                typing->SetInsertionPointEnd();
                // The list the new text brings up is closed again (Escape) before the key is pressed.
                if (PumpUntil([] { return ShownPopup() != nullptr; }, 10)) {
                    PressKey(XK_Escape);
                    PumpUntil([] { return ShownPopup() == nullptr; }, 10);
                }
                Pump(0.05);
                g_popupSeen = false;
                Clock::time_point pressed = Clock::now();
                PressKey(static_cast<KeySym>(static_cast<unsigned char>(typed.back())));
                if (!PumpUntil([] { return ShownPopup() != nullptr && g_popupSeen; }, 10)) {
                    std::fprintf(stderr, "no completion list was drawn for \"%s\" (the field holds \"%s\")\n",
                                 typed.c_str(), typing->GetValue().utf8_string().c_str());
                    status = 1;
                    break;
                }
                shown.push_back(Ms(g_popupDrawn - pressed));
                PressKey(XK_Escape);
                PumpUntil([] { return ShownPopup() == nullptr; }, 10);
            }
            std::printf("typed \"%s\": %zu names;", typed.substr(base.size() - 1).c_str(), offered);
            Report("listed", lists);
            Report("in the field", fills);
            if (!shown.empty())
                Report("key to list drawn", shown);
            std::printf("\n");
            std::fflush(stdout);
        }
        frame->Destroy();
        wxYield();
    }
    std::filesystem::remove_all(folder);
    wxEntryCleanup();
    return status;
}
