// konfa-bars-gallery OUTPUT_FOLDER SUFFIX: a main frame with several comparison tabs (one busy, one under
// the pointer with its close glyph) and a status bar with the text view's panes, the progress control and
// the in-line comparison indicator, written as bars-SUFFIX.png, and the notification bar with an update
// notice, written as notification-SUFFIX.png, the window list and the toolbars' Customise dialog.

#include "foundation/StringTable.h"
#include "settings/KonfaConfig.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/GlobalResources.h"
#include "ui/framework/tests/support/GalleryCapture.h"
#include "ui/framework/tests/support/TestPanelView.h"
#include "ui/mainframe/CommandImageTable.h"
#include "ui/mainframe/CustomizeToolBarDialog.h"
#include "ui/mainframe/MainFrame.h"
#include "ui/mainframe/WhimperWindow.h"
#include "ui/mainframe/WindowList.h"

#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/tooltip.h>
#include <wx/uiaction.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

using namespace ondrix::konfa;
using ondrix::konfa::gallery::SaveWindow;
using ondrix::konfa::gallery::Settle;

namespace {

// A view with the text view's status panes that answers the line and encoding panes.
class GalleryView : public TestPanelView {
public:
    GalleryView(wxWindow* parent, CKonfaConfig& config, TestComparison& comparison)
        : TestPanelView(parent, config, comparison) {
        static const uint32_t panes[] = {0, 33114, 112, 109, 110, 111, 108};
        SetIndicators(panes, 7);
    }
    bool OnUpdateCommand(CommandState& state) override {
        const char16_t* text = state.id == 111   ? u"Ln 12 of 40"
                               : state.id == 109 ? u"UTF-8"
                               : state.id == 108 ? u"Col 7"
                               : state.id == 110 ? u"2 removals, 1 insertion, 3 changes"
                                                 : nullptr;
        if (text != nullptr) {
            state.enabled = true;
            state.text = std::u16string(text);
            return true;
        }
        return TestPanelView::OnUpdateCommand(state);
    }
};

struct PlainDocument : CDocument {};

} // namespace

int main(int argc, char** argv) {
    std::filesystem::path out;
    std::string suffix;
    if (!ondrix::konfa::gallery::StartGallery(argc, argv, "konfa-bars-gallery", out, suffix, true))
        return 2;
    // No tip over the picture.
    wxToolTip::Enable(false);
    int status = 0;
    {
        ondrix::base::SetCurrentResourceModule(ondrix::base::LoadLanguageStrings(2057));
        SetGlobalResources(std::make_shared<CGlobalResources>(std::make_shared<CKonfaConfig>()));
        CKonfaConfig config;
        TestComparison comparison{40, 10, false};
        auto* frame = new CMainFrame(config, [&](wxWindow* parent, CKonfaDocTemplate&, CDocument&) {
            return new GalleryView(parent, config, comparison);
        });
        frame->confirmClose = [](CComparisonWindow*) { return true; };
        CKonfaDocTemplate docTemplate(160, u"Konfa.FileComparison",
                                      [] { return std::make_unique<PlainDocument>(); });
        frame->SetSize(0, 0, ScaleSize(900), ScaleSize(420));
        frame->Show();
        Settle();
        const char16_t* titles[] = {u"/home/user/src/hello.c | /home/user/src-new/hello.c",
                                    u"/home/user/notes.txt | ftp://anna@ftp.example.org/pub/notes.txt",
                                    u"/home/user/src/a/very/long/path/with/many/folders/main.cpp | "
                                    u"/home/user/src-new/a/very/long/path/with/many/folders/main.cpp"};
        for (const char16_t* title : titles) {
            CDocument* document = docTemplate.CreateComparison(*frame);
            if (document == nullptr)
                return 1;
            frame->SetTabTitle(document->GetFirstView(), title);
        }
        Settle();
        std::vector<CComparisonWindow*> windows = frame->GetWindowList();
        // The second tab is busy; the pointer rests on the third.
        frame->AddTabBusyCount(windows[1]->GetView(), 1);
        frame->ActivateComparisonWindow(windows[0]);
        frame->SetStatusText(u"Comparing...");
        CMainStatusBar* bar = frame->GetMainStatusBar();
        Settle();
        bar->SetProgress(40);
        bar->SetIndicator(true, 3000000, u"Some change blocks were too large to compare within their lines.");
        Settle(30);
        CTabPanelControlBar* tabs = frame->GetTabBar();
        wxRect hovered = tabs->GetTabRect(windows[2]);
        wxUIActionSimulator simulator;
        simulator.MouseMove(tabs->ClientToScreen(wxPoint(hovered.x + hovered.width / 2, hovered.height / 2)));
        // The picture is taken before the tab's tip shows.
        Settle(4);
        if (!SaveWindow(frame, out / ("bars-" + suffix + ".png"))) {
            fprintf(stderr, "could not save the bars\n");
            status = 1;
        }
        // The notification bar with an update notice and its do-not-show-again box.
        auto* whimper = new CWhimperWindow([frame]() -> wxWindow* { return frame; });
        WhimperNotification notice;
        notice.title = u"A newer Konfa is available";
        notice.text = u"Build 4989 of Ondrix Konfa is out. Click here to read what is new in it.";
        notice.key = u"updatecheck";
        notice.imageIndex = 1;
        notice.offerSuppress = true;
        whimper->Notify(notice);
        Settle(30);
        if (!SaveWindow(whimper, out / ("notification-" + suffix + ".png"))) {
            fprintf(stderr, "could not save the notification bar\n");
            status = 1;
        }
        whimper->Destroy();
        // The window list, the current window and the last one chosen.
        auto* list = new CWindowList(frame, frame->GetWindowList());
        list->InitDialog();
        list->GetList()->Select(2, true);
        list->Show();
        Settle(30);
        if (!SaveWindow(list, out / ("window-list-" + suffix + ".png"))) {
            fprintf(stderr, "could not save the window list\n");
            status = 1;
        }
        list->Destroy();
        // The toolbars' Customise dialog on the first toolbar.
        SetCommandImages(std::make_shared<CCommandImageTable>());
        auto* customise =
            new CCustomizeToolBarDialog(frame, frame->GetToolBars().GetToolBars(), 0,
                                        [frame](CKonfaToolBar* bar) { frame->LayOutToolBar(bar); });
        customise->InitDialog();
        customise->Show();
        Settle(30);
        if (!SaveWindow(customise, out / ("customise-toolbar-" + suffix + ".png"))) {
            fprintf(stderr, "could not save the Customise dialog\n");
            status = 1;
        }
        customise->Destroy();
        SetCommandImages(nullptr);
        frame->AddTabBusyCount(windows[1]->GetView(), -1);
        frame->CloseAllComparisonWindows();
        frame->Destroy();
        Settle();
    }
    wxEntryCleanup();
    return status;
}
