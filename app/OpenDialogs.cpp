// The dialogs through which a comparison view opens a side: the open-file dialog and, when the user asks
// for it there, the location dialog.

#include "app/KonfaApp.h"

#include "foundation/CharacterEncoding.h"
#include "ui/framework/ComparisonView.h"
#include "ui/mainframe/DialogTexts.h"
#include "ui/mainframe/FileDialogs.h"
#include "ui/mainframe/MainFrame.h"

#include <vector>

namespace ondrix::konfa {

namespace {

// The settings that remember the folder last opened into each side.
constexpr int kLastOpenFolder[3] = {127, 206, 207};

// What the dialogs edit in place of the caller's array: two parallel lists indexed by side, filled
// by ToDialog with three entries each.
struct DialogSides {
    std::vector<std::u16string> locations;
    std::vector<std::shared_ptr<CharacterEncoding>> encodings;
};

DialogSides ToDialog(const SideLocation locations[3]) {
    DialogSides sides;
    for (int i = 0; i < 3; ++i) {
        sides.locations.push_back(locations[i].location);
        // Code page 0 means that no encoding was chosen and becomes a null pointer; FromDialog
        // turns null back into 0.
        sides.encodings.push_back(locations[i].encoding != 0 ? GetEncoding(locations[i].encoding, false)
                                                             : nullptr);
    }
    return sides;
}

// Reads three entries from both lists, so a dialog has to leave their lengths as ToDialog made
// them.
void FromDialog(const DialogSides& sides, SideLocation locations[3]) {
    for (size_t i = 0; i < 3; ++i) {
        locations[i].location = sides.locations[i];
        locations[i].encoding = sides.encodings[i] ? sides.encodings[i]->codePage : 0;
    }
}

} // namespace

wxWindow* CKonfaApp::DialogParent(CView* view) const {
    // A view that is itself a window becomes the parent; otherwise, also for a null view, the main
    // frame does.
    if (auto* window = dynamic_cast<wxWindow*>(view))
        return window;
    return GetMainFrame();
}

int CKonfaApp::ShowOpenFileDialog(CView* view, const std::u16string& title, SideLocation locations[3],
                                  int side, int panelCount, int) {
    // The side indexes kLastOpenFolder below, so it has to be checked here.
    if (side < 0 || side > 2 || !m_config)
        return 0;
    DialogSides sides = ToDialog(locations);
    // The qualified name is needed because this method hides the free function of the same name.
    // Any panel count other than 3 is passed on as 2.
    int answer = ondrix::konfa::ShowOpenFileDialog(DialogParent(view), DialogTitle(title), sides.locations,
                                                   sides.encodings, side, panelCount == 3 ? 3 : 2,
                                                   kLastOpenFolder[side], *m_config);
    // The caller is to show the location dialog next. FromDialog has not run, so its locations are
    // still those it passed in.
    if (answer == kLocationRequested)
        return kDialogUseLocationDialog;
    if (answer != IDOK)
        return 0;
    FromDialog(sides, locations);
    return kDialogOk;
}

int CKonfaApp::ShowOpenFileUrlDialog(CView* view, const std::u16string&, SideLocation locations[3],
                                     int side) {
    if (side < 0 || side > 2 || !m_config)
        return 0;
    DialogSides sides = ToDialog(locations);
    // The dialog works on the copies, so any answer other than IDOK leaves the caller's locations
    // untouched.
    if (ondrix::konfa::ShowOpenFileUrlDialog(DialogParent(view), sides.locations, sides.encodings, side,
                                             *m_config) != IDOK)
        return 0;
    FromDialog(sides, locations);
    return kDialogOk;
}

} // namespace ondrix::konfa
