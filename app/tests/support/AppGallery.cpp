// konfa-app-gallery OUTPUT_FOLDER SUFFIX: the application's own windows over made-up data, written as
// dialog-NAME-SUFFIX.png at the display's device resolution: the versions dialog while it loads and with
// the versions of two file systems listed; the log console with a few lines (console-SUFFIX.png).

#include "app/LogConsole.h"
#include "app/VersionsDialog.h"
#include "documents/UiMailbox.h"
#include "foundation/StringTable.h"
#include "settings/KonfaConfig.h"
#include "ui/framework/GlobalResources.h"
#include "ui/framework/tests/support/GalleryCapture.h"

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/listctrl.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

using namespace ondrix::konfa;
using ondrix::konfa::gallery::SaveWindow;
using ondrix::konfa::gallery::Settle;

namespace {

// The headings count as rows in the list control: "Git" is row 0, its current version 3f2a9c1 is
// row 1 and "Snapshots" is row 4.
std::vector<VersionsListGroup> Versions() {
    return {
        {u"Git",
         {{u"3f2a9c1", u"14/03/2024 16:42:10", u"Anna Berg", u"Read the settings before the first window",
           u"git:///home/user/src/konfa/app/main.cpp@3f2a9c1", true},
          {u"a81d0e7", u"12/03/2024 09:15:33", u"Ben Ortiz", u"Start-up order as documented",
           u"git:///home/user/src/konfa/app/main.cpp@a81d0e7"},
          {u"5c0b2f4", u"02/03/2024 18:01:07", u"Anna Berg", u"First version",
           u"git:///home/user/src/konfa/app/main.cpp@5c0b2f4"}}},
        {u"Snapshots",
         {{u"142", u"15/03/2024 00:00:02", u"", u"Snapshot from 15/03/2024 00:00:02",
           u"/home/.snapshots/142/snapshot/user/src/konfa/app/main.cpp"},
          {u"141", u"14/03/2024 00:00:01", u"", u"Snapshot from 14/03/2024 00:00:01",
           u"/home/.snapshots/141/snapshot/user/src/konfa/app/main.cpp"}}},
    };
}

// A failure is reported and returned but doesn't stop the run, so the remaining pictures are still
// attempted and main ends with status 1.
bool Shoot(wxDialog* dialog, const std::filesystem::path& file) {
    bool saved = SaveWindow(dialog, file);
    if (!saved)
        fprintf(stderr, "could not save %s\n", file.c_str());
    return saved;
}

} // namespace

int main(int argc, char** argv) {
    std::filesystem::path out;
    std::string suffix;
    // StartGallery fills in the folder and the suffix. Status 2 means that the gallery didn't
    // start, as opposed to 1 for a picture that is missing.
    if (!ondrix::konfa::gallery::StartGallery(argc, argv, "konfa-app-gallery", out, suffix, true))
        return 2;
    int status = 0;
    {
        ondrix::base::SetCurrentResourceModule(ondrix::base::LoadLanguageStrings(2057));
        SetGlobalResources(std::make_shared<CGlobalResources>(std::make_shared<CKonfaConfig>()));
        TestUiMailbox mailbox;
        JobController jobs(&mailbox);
        auto* frame = new wxFrame(nullptr, wxID_ANY, "konfa", wxPoint(0, 0), wxSize(200, 100));
        std::mutex gate;
        // The mutex serves as a gate: it is locked before the dialog exists, so the job can't
        // deliver its versions before the loading picture is taken.
        gate.lock();
        auto* dialog = new CVersionsDialog(frame, jobs, u"git:///home/user/src/konfa/app/main.cpp@3f2a9c1",
                                           [&gate](const std::shared_ptr<ComparisonInfo>& info) {
                                               // Blocks the job until main unlocks the gate. The
                                               // procedure holds the gate by reference, so it must
                                               // have finished before the gate goes out of scope.
                                               std::lock_guard wait(gate);
                                               auto* job =
                                                   static_cast<VersionsDiffInfo*>(info->GetJob().get());
                                               std::lock_guard lock(info->GetMutex());
                                               job->versions = Versions();
                                           });
        dialog->Move(0, 0);
        // Show returns at once, unlike a modal run, so main can go on to take the pictures and
        // handle the events itself through Settle.
        dialog->Show();
        Settle(30);
        if (!Shoot(dialog, out / ("dialog-versions-loading-" + suffix + ".png")))
            status = 1;
        // The unlock has to happen on the thread that took the lock, and only after the loading
        // picture has been attempted.
        gate.unlock();
        // The list appears only after the finished job has been reaped on this thread. The loop
        // gives up after 200 rounds, so a stuck job can't hold it for ever.
        for (int i = 0; i < 200 && !dialog->GetList()->IsShown(); ++i) {
            mailbox.Drain();
            jobs.ReapCompletedJobs();
            Settle(1);
        }
        // Row 0 is a heading, so row 1 is the first version that can be chosen.
        dialog->GetList()->SetItemState(1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        Settle(30);
        if (!Shoot(dialog, out / ("dialog-versions-" + suffix + ".png")))
            status = 1;
        dialog->Destroy();
        frame->Destroy();
        // Top-level windows are deleted later, from the event loop, after Destroy; this gives the
        // loop a chance to do so.
        Settle();

        // The log console after a few archive warnings.
        auto log = std::make_shared<LogThread>(&mailbox, [] { return CreateLogConsoleWindow(); });
        log->PostLogLine(u"The archive /home/user/src/old-release.zip could not be listed: error 84 "
                         u"(Truncated ZIP file header)");
        log->PostLogLine(u"The member docs/manual.pdf of /home/user/src/old-release.zip could not be read: "
                         u"error 79 (ZIP bad CRC)");
        log->PostLogLine(
            u"The archive library /usr/lib/p7zip/7z.so has a layout this program does not speak; "
            u"libarchive reads the archives");
        // The log was given this mailbox, so it is drained on the main thread before the console
        // window is looked for.
        mailbox.Drain();
        Settle(30);
        wxWindow* console = nullptr;
        // The window made by the factory isn't handed back to main, so it is found by its title,
        // which must match this text exactly.
        for (wxWindow* window : wxTopLevelWindows)
            if (window->GetLabel() == "Ondrix Konfa Console")
                console = window;
        if (console == nullptr || !SaveWindow(console, out / ("console-" + suffix + ".png")))
            status = 1;
        // The log is ended and pending events are handled before the global resources are dropped.
        log->Quit();
        Settle();
        SetGlobalResources(nullptr);
    }
    // The block above has ended by now, so the log, the job controller and the mailbox are
    // destroyed before wxWidgets is shut down.
    wxEntryCleanup();
    return status;
}
