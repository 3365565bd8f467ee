// Window tests run inside a started wx application (on the private X server the test runner provides).
#include "platform/ToolkitDrawing.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>

// Window tests run inside a started wx application (on the private X server the test runner provides), so
// windows can be created, shown and painted; the event loop is pumped by the tests that need it.

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // The toolkit opens the display as the program has it do.
    ondrix::platform::KeepToolkitOffGl();
    wxApp::SetInstance(new wxApp());
    int wxArgc = 1;
    char* wxArgv[] = {argv[0], nullptr};
    if (!wxEntryStart(wxArgc, wxArgv)) {
        fprintf(stderr, "cannot start the window system (no display?)\n");
        return 2;
    }
    wxTheApp->CallOnInit();
    wxInitAllImageHandlers();
    int result = RUN_ALL_TESTS();
    wxEntryCleanup();
    return result;
}
