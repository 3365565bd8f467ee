// konfa-dialog-gallery OUTPUT_FOLDER SUFFIX: opens every common dialog, filled as a view would fill it, and
// writes a PNG of each (dialog-NAME-SUFFIX.png) at the display's device resolution.

#include "foundation/StringTable.h"
#include "settings/ApplicationSettings.h"
#include "settings/KonfaConfig.h"
#include "ui/framework/GlobalResources.h"
#include "ui/framework/tests/support/GalleryCapture.h"
#include "ui/mainframe/FindDialogs.h"
#include "ui/mainframe/MessageBox.h"
#include "ui/mainframe/RunProgramDialog.h"
#include "ui/mainframe/SaveChanges.h"
#include "ui/mainframe/SelectDialogs.h"
#include "ui/mainframe/SmallDialogs.h"

#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/utils.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

using namespace ondrix::konfa;

namespace {

using ondrix::konfa::gallery::SaveWindow;
using ondrix::konfa::gallery::Settle;

// Shows the dialog without a modal loop (it initialises as it shows), writes its picture and closes it.
bool Photograph(wxDialog* dialog, const std::filesystem::path& file,
                const std::function<void()>& afterShow = {}) {
    // The dialog must come from new and is given up here: this function destroys it whether or not
    // the picture could be written, so a caller sets its fields beforehand and does not touch the
    // pointer again.
    dialog->Move(0, 0);
    dialog->Show();
    // Show only starts the work: the toolkit maps, lays out and paints as its events are handled,
    // so a picture taken right away could be blank or half drawn.
    Settle();
    // An empty function counts as false, so a dialog without an extra step is pictured as it first
    // shows. A step that changes it needs a second round of events before the change is painted.
    if (afterShow) {
        afterShow();
        Settle();
    }
    // The result is kept rather than returned at once, so that a failed picture still closes its
    // dialog and does not leave it over the next one.
    bool saved = SaveWindow(dialog, file);
    // Destroying a top-level window only queues its deletion; the events handled next carry it
    // out.
    dialog->Destroy();
    Settle();
    if (!saved)
        fprintf(stderr, "could not save %s\n", file.c_str());
    return saved;
}

} // namespace

// Exits with 2 if the start fails, 1 if at least one picture could not be written, and 0
// otherwise.
int main(int argc, char** argv) {
    std::filesystem::path out;
    std::string suffix;
    if (!ondrix::konfa::gallery::StartGallery(argc, argv, "konfa-dialog-gallery", out, suffix))
        return 2;
    // Declared outside the block because it is returned after the block's objects are gone.
    int status = 0;
    {
        // The strings, settings and resources are put in place before the first dialog is
        // constructed.
        ondrix::base::SetCurrentResourceModule(ondrix::base::LoadLanguageStrings(2057));
        auto settings = std::make_shared<CKonfaConfig>();
        SetApplicationSettings(settings);
        SetGlobalResources(std::make_shared<CGlobalResources>(settings));
        // Written through the same shared object that was handed over above, so no second call is
        // needed to pass these values on.
        settings->strings[9] = u"CompareFiles";
        settings->strings[10] = u"TODO";
        settings->strings[19] = u"CompareItems";
        // Owner of most of the dialogs below; it is never shown itself.
        auto* frame = new wxFrame(nullptr, wxID_ANY, "konfa", wxPoint(0, 0), wxSize(200, 100));
        // With the suffix "dark", "about" becomes dialog-about-dark.png in the output folder.
        auto name = [&](const std::string& dialog) {
            return out / ("dialog-" + dialog + "-" + suffix + ".png");
        };
        // A failure is remembered and the run goes on, so one bad picture does not cost the
        // others.
        auto shoot = [&](wxDialog* dialog, const std::string& dialogName,
                         const std::function<void()>& after = {}) {
            if (!Photograph(dialog, name(dialogName), after))
                status = 1;
        };

        shoot(new CMessageBox(frame,
                              "The file \"report.txt\" was changed by another program.\nLoad it again?",
                              "konfa", MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON1),
              "messagebox-question");
        shoot(new CMessageBox(frame, "Replace the file \"notes.txt\" in the right folder?", "konfa",
                              MB_YESALLNOALLCANCEL | MB_ICONWARNING | MB_HELP),
              "messagebox-yestoall");
        shoot(new CMessageBox(frame, "The text is not a hexadecimal number.", "konfa", MB_OK | MB_ICONERROR),
              "messagebox-error");
        shoot(new CMessageBox(frame, "The comparison is up to date.", "konfa",
                              MB_ABORTRETRYIGNORE | MB_ICONINFORMATION | MB_DEFBUTTON2),
              "messagebox-information");

        shoot(new CAboutDlg(frame), "about");
        {
            // Both values lie within their maximums: 17 of 120 and 21 of 131.
            CAddHintDialog* hint = CAddHintDialog::CreateLines(frame);
            hint->firstMaximum = 120;
            hint->secondMaximum = 131;
            hint->firstValue = 17;
            hint->secondValue = 21;
            shoot(hint, "addhint-lines");
        }
        {
            CAddHintDialog* hint = CAddHintDialog::CreateOffsets(frame);
            // Offsets beyond 32 bits: the first maximum is 4,886,718,345, and the first value,
            // 4,294,967,296, is the smallest number that needs a 33rd bit.
            hint->firstMaximum = 0x1'2345'6789ULL;
            hint->secondMaximum = 0x1'2345'0000ULL;
            hint->firstValue = 0x1'0000'0000ULL;
            hint->secondValue = 0xFF00;
            shoot(hint, "addhint-offsets");
        }
        {
            auto* pair = new CAddHintPairDialog(frame);
            pair->pair = 1;
            shoot(pair, "addhint-pair");
        }
        {
            auto* comment = new CBookmarkComment(frame);
            comment->comment = u"Check the rounding here";
            shoot(comment, "bookmark-comment");
        }
        shoot(new CLaunchWarningDialog(frame), "launch-warning");
        shoot(new CTutorialsAndOverviewsDlg(nullptr), "tutorials");
        {
            auto* save = new CSaveChanges();
            save->entries = {{u"/home/user/src/hello.c", true}, {u"", true}};
            shoot(save, "save-changes");
        }
        {
            auto* merged = new CSaveMergedFile();
            merged->entries = {{u"/home/user/src/base.c", false},
                               {u"/home/user/src/merged.c", true},
                               {u"/home/user/src/theirs.c", false}};
            shoot(merged, "save-merged");
        }
        {
            auto* run = new CRunProgramDialog(frame);
            // One string with two paths; the quotes keep the path with a space together.
            run->firstPreset = u"/home/user/src/hello.c \"/home/user/src/hello new.c\"";
            run->secondPreset = u"/home/user/src/hello.c";
            shoot(run, "run-program");
        }
        {
            auto* select = new CSelectDialog(frame);
            select->masks = {0x20 | 0x10, 0x20, 0};
            shoot(select, "select-three-sides");
        }
        {
            auto* select = new CSelectDialog(frame);
            // The masks repeat those of the picture before, so the two can be compared for what
            // this flag changes.
            select->threeWay = false;
            select->masks = {0x20 | 0x10, 0x20, 0};
            shoot(select, "select-two-sides");
        }
        {
            auto* visibility = new CVisibilityFilter(frame);
            visibility->threeWay = true;
            visibility->masks = {0x10 | 0x8, 0x10 | 0x4, 0x100};
            visibility->hideUnchanged = true;
            shoot(visibility, "visibility");
        }
        {
            auto* find = new CFindTextDialog(frame);
            find->initialText = u"CompareFiles";
            shoot(find, "find");
        }
        {
            auto* replace = new CReplaceTextDialog(frame);
            replace->initialText = u"CompareFiles";
            replace->SetScopeRange({{3, 0}, {9, 4}});
            shoot(replace, "replace");
        }
        {
            CGotoLineDialog* line = CGotoLineDialog::CreateLine(frame);
            line->value = 1204;
            shoot(line, "goto-line");
            CGotoLineDialog* offset = CGotoLineDialog::CreateOffset(frame);
            offset->value = 0x1'2345'6789ULL;
            shoot(offset, "goto-offset");
        }
        // The frame goes first, and its queued deletion is carried out before the resources and
        // settings are withdrawn.
        frame->Destroy();
        Settle();
        SetGlobalResources(nullptr);
        SetApplicationSettings(nullptr);
    }
    // Runs after the block has released its own reference to the settings; no window or other
    // toolkit object may be used from here on.
    wxEntryCleanup();
    return status;
}
