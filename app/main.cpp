// konfa: compares and merges two or three files.

#include "app/KonfaApp.h"
#include "app/TextViewDialogs.h"
#include "ui/textview/FileComparisonView.h"

#include <wx/app.h>
#include <wx/init.h>

using namespace ondrix::konfa;

namespace {

CComparisonView* MakeTextView(wxWindow* parent, CKonfaConfig& config, CKonfaDocTemplate&, CDocument&) {
    auto* view = new CFileComparisonView(parent, config);
    InstallTextViewDialogs(*view, config);
    return view;
}

} // namespace

int main(int argc, char** argv) {
    SetComparisonViewMaker(&MakeTextView);
    auto* app = new CKonfaApp();
    wxApp::SetInstance(app);
    if (!wxEntryStart(argc, argv))
        return 1;
    int status;
    if (!app->CallOnInit()) {
        // Ended during start-up: handed to the running instance, or refused.
        status = app->GetExitCode();
    } else {
        status = app->OnRun();
        int exitStatus = app->OnExit();
        if (status == 0)
            status = exitStatus;
    }
    wxEntryCleanup();
    return status;
}
