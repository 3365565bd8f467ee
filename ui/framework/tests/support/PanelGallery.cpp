// konfa-panel-gallery OUTPUT_FOLDER SUFFIX: shows a two- and a three-panel comparison view over generated
// documents on the display it is given and writes a PNG of each (NAME-SUFFIX.png).

#include "foundation/StringTable.h"
#include "settings/KonfaConfig.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/GlobalResources.h"
#include "ui/framework/tests/support/GalleryCapture.h"
#include "ui/framework/tests/support/TestPanelView.h"

#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/sizer.h>

#include <cstdio>
#include <filesystem>
#include <string>

using namespace ondrix::konfa;

namespace {

using ondrix::konfa::gallery::SaveWindow;
using ondrix::konfa::gallery::Settle;

// One comparison window: the view fills the frame; scrolled a little way in, with a linking hint.
bool Shoot(CKonfaConfig& config, TestComparison& comparison, const std::filesystem::path& file, bool stacked,
           int scrollLine, bool panning = false) {
    auto* frame =
        new wxFrame(nullptr, wxID_ANY, "konfa", wxPoint(0, 0), wxSize(ScaleSize(980), ScaleSize(560)));
    auto* view = new TestPanelView(frame, config, comparison);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(view, 1, wxEXPAND);
    frame->SetSizer(sizer);
    // The arrangement, hints and flags are set before the frame is shown, so the first paint
    // already has them.
    view->SetStackedLayout(stacked);
    // The hint lies a few lines below the scroll target: for scrollLine 20 it runs from 26 to 27,
    // so it is in view after the scroll.
    view->SetHints(0, {{scrollLine + 6, scrollLine + 7}});
    view->SetModified(1, true);
    view->SetReadOnly(0, true);
    frame->Show();
    Settle();
    view->OnInitialUpdate();
    // All three borders are emptied first, so the message shown next is the only one in the
    // picture.
    view->GetPanelBorder(0)->ClearInformation();
    view->GetPanelBorder(2)->ClearInformation();
    view->GetPanelBorder(1)->ClearInformation();
    view->GetPanelBorder(1)->ShowInformation(
        {u"The second file changed on disk after it was compared.", false});
    // Computes the layout again with the message in place, before the scroll position is set.
    view->RecalcLayout();
    Settle();
    TestTextPanel* panel = view->GetTestPanel(1);
    panel->ScrollTo(0, scrollLine * panel->GetLineHeight(),
                    CScrollingPanel::kLinked | CScrollingPanel::kRepaintNow);
    view->GetPanel(1)->SetFocus();
    if (panning) {
        // The middle button pans: the round indicator at the anchor.
        wxSize size = view->GetPanel(2)->GetClientSize();
        view->GetPanel(2)->HandleMiddleDown(size.GetWidth() / 2, size.GetHeight() / 2);
        // Stops the timer straight away so that the panel does not scroll on during Settle and the
        // picture keeps its position.
        view->GetPanel(2)->StopPanTimer();
    }
    Settle();
    bool saved = SaveWindow(frame, file);
    // Called whether or not panning was started, and before the frame is destroyed.
    view->GetPanel(2)->EndPanning();
    frame->Destroy();
    Settle();
    return saved;
}

} // namespace

int main(int argc, char** argv) {
    std::filesystem::path out;
    std::string suffix;
    if (!ondrix::konfa::gallery::StartGallery(argc, argv, "konfa-panel-gallery", out, suffix))
        return 2;
    int status = 0;
    {
        ondrix::base::SetCurrentResourceModule(ondrix::base::LoadLanguageStrings(2057));
        auto config = std::make_shared<CKonfaConfig>();
        // Installed globally because the view is not handed the resources. They must be there
        // before the first Shoot.
        SetGlobalResources(std::make_shared<CGlobalResources>(config));
        // Both comparisons live outside Shoot, which takes them by reference; the two-sided one
        // serves for two pictures.
        TestComparison two(400, 7, false);
        TestComparison three(400, 9, true);
        if (!Shoot(*config, two, out / ("panels-two-" + suffix + ".png"), false, 20))
            status = 1;
        if (!Shoot(*config, three, out / ("panels-three-" + suffix + ".png"), false, 20, true))
            status = 1;
        if (!Shoot(*config, two, out / ("panels-stacked-" + suffix + ".png"), true, 60))
            status = 1;
        // Drops the global reference before wxEntryCleanup, so the resources do not outlast wx.
        SetGlobalResources(nullptr);
    }
    wxEntryCleanup();
    return status;
}
