// konfa-bench-frame: frames of the main frame's own windows on a display (scripts/run-under-xvfb 1|2 96 ...):
// a menu of 30 commands with their pictures opened until its first paint, the window list's box with 200
// windows filled and painted and then scrolled and chosen row by row, and each step of a notice's fade.
// Median and worst frames are printed.

#include "foundation/StringTable.h"
#include "settings/KonfaConfig.h"
#include "ui/framework/GlobalResources.h"
#include "ui/mainframe/WhimperWindow.h"
#include "ui/mainframe/WindowList.h"

#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/timer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

using namespace ondrix::konfa;

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

void Print(const char* what, std::vector<double> times) {
    if (times.empty())
        return;
    std::sort(times.begin(), times.end());
    std::printf("%s: median %.2f ms, worst %.2f ms (%zu frames)\n", what, times[times.size() / 2],
                times.back(), times.size());
}

// Lets the toolkit handle everything pending, paints included.
void Settle() {
    for (int i = 0; i < 20; ++i)
        wxTheApp->Yield(true);
}

// Times a popup menu from the call that opens it to the end of its first paint, then closes it.
struct MenuOpening {
    Clock::time_point begin;
    double took = -1;
    GtkWidget* menu = nullptr;
    static gboolean Drawn(GtkWidget*, cairo_t*, gpointer self) {
        auto* opening = static_cast<MenuOpening*>(self);
        if (opening->took < 0) {
            opening->took = Ms(Clock::now() - opening->begin);
            // Closed once the paint has reached the server.
            g_idle_add(
                [](gpointer menu) -> gboolean {
                    gtk_menu_popdown(GTK_MENU(menu));
                    return G_SOURCE_REMOVE;
                },
                opening->menu);
        }
        return FALSE;
    }
};

} // namespace

int main(int argc, char** argv) {
    wxApp::SetInstance(new wxApp());
    int wxArgc = 1;
    char* wxArgv[] = {argv[0], nullptr};
    if (argc > 1 || !wxEntryStart(wxArgc, wxArgv)) {
        std::fprintf(stderr, "usage: %s (on a display)\n", argv[0]);
        return 2;
    }
    wxTheApp->CallOnInit();
    wxInitAllImageHandlers();
    ondrix::base::SetCurrentResourceModule(ondrix::base::LoadLanguageStrings(2057));
    SetGlobalResources(std::make_shared<CGlobalResources>(std::make_shared<CKonfaConfig>()));
    auto resources = GetGlobalResources();
    const int frames = 40;
    {
        auto* frame = new wxFrame(nullptr, wxID_ANY, "konfa", wxDefaultPosition, wxSize(1000, 700));
        frame->Show();
        Settle();
        std::printf("device scale %.0f\n", frame->GetContentScaleFactor());

        // A menu of 30 commands, each with its picture, as the main frame's menus show them.
        const ImageList& images = resources->GetImpl().commandImagesNormal;
        std::vector<double> opened;
        for (int round = 0; round < frames; ++round) {
            wxMenu menu;
            for (int i = 0; i < 30; ++i) {
                auto* item = new wxMenuItem(&menu, 1000 + i,
                                            wxString::Format("Command number %d\tCtrl+%d", i, i % 10));
                if (images.GetImageCount() > 0)
                    item->SetBitmap(images.GetBundle(i % images.GetImageCount()));
                menu.Append(item);
            }
            MenuOpening opening;
            opening.menu = menu.m_menu;
            const gulong handler = g_signal_connect_after(gtk_widget_get_toplevel(menu.m_menu), "draw",
                                                          G_CALLBACK(MenuOpening::Drawn), &opening);
            opening.begin = Clock::now();
            frame->PopupMenu(&menu, 20, 20);
            g_signal_handler_disconnect(gtk_widget_get_toplevel(menu.m_menu), handler);
            if (opening.took >= 0)
                opened.push_back(opening.took);
            Settle();
        }
        Print("menu of 30 commands with pictures, opened to its first paint", opened);

        // The window list's box with 200 windows.
        auto* box = new CustomListBox(frame, wxID_ANY);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(box, 1, wxEXPAND);
        frame->SetSizer(sizer);
        frame->Layout();
        std::vector<CustomListBox::Row> rows;
        const wxBitmapBundle icon = resources->GetImpl().folderCompareImages.GetBundle(2);
        for (int i = 0; i < 200; ++i) {
            std::u16string text = u"/home/user/projects/konfa/source/tree/number/";
            for (char c : std::to_string(i))
                text.push_back(static_cast<char16_t>(c));
            text += u"/a-rather-long-file-name.cpp - "
                    u"/home/user/projects/konfa/other/tree/a-rather-long-file-name.cpp";
            rows.push_back({text, icon});
        }
        Settle();
        auto begin = Clock::now();
        box->SetRows(rows);
        box->Update();
        std::printf("window list of 200 windows filled and painted: %.2f ms\n", Ms(Clock::now() - begin));
        Settle();
        std::vector<double> scrolled, chosen;
        for (int i = 0; i < frames; ++i) {
            begin = Clock::now();
            // Every row shown drawn again, not only the one the scroll uncovers.
            box->ScrollToRow(static_cast<size_t>(i));
            box->Refresh();
            box->Update();
            scrolled.push_back(Ms(Clock::now() - begin));
        }
        box->ScrollToRow(0);
        Settle();
        for (int i = 0; i < frames; ++i) {
            begin = Clock::now();
            box->DeselectAll();
            box->Select(static_cast<size_t>(i), true);
            box->Update();
            chosen.push_back(Ms(Clock::now() - begin));
        }
        Print("window list of 200 windows scrolled by a row, every shown row repainted", scrolled);
        Print("window list of 200 windows, another row chosen", chosen);

        // A notice's fade, tick by tick: the opacity set and the window painted.
        CWhimperWindow* bar = new CWhimperWindow([frame] { return frame; });
        WhimperNotification notice;
        notice.title = u"An update is available";
        notice.text = u"konfa 7.1 can be downloaded. Click here to read what is new in it.";
        notice.key = u"bench";
        notice.imageIndex = 1;
        notice.offerSuppress = true;
        bar->Notify(notice);
        Settle();
        std::vector<double> fade;
        while (bar->IsShowing() && fade.size() < 2000) {
            begin = Clock::now();
            bar->AdvanceFade();
            if (bar->IsShowing())
                bar->Update();
            fade.push_back(Ms(Clock::now() - begin));
        }
        Print("notice fading in, showing and fading out, a tick each", fade);
        bar->Destroy();
        frame->Destroy();
        Settle();
    }
    SetGlobalResources(nullptr);
    wxEntryCleanup();
    return 0;
}
