// The versions dialog with a job that lists made-up versions once the test lets it.
#include "app/VersionsDialog.h"

#include "documents/UiMailbox.h"
#include "foundation/StringTable.h"
#include "settings/KonfaConfig.h"
#include "ui/framework/GlobalResources.h"
#include "ui/mainframe/tests/support/DialogDriver.h"

#include <gtest/gtest.h>

#include <wx/listctrl.h>

#include <condition_variable>
#include <mutex>

// The versions dialog with a job that lists made-up versions once the test lets it.

namespace ondrix::konfa {
namespace {

using namespace ondrix::konfa::testing;

// A gate the job waits at until the test opens it.
struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    void Open() {
        {
            // The flag changes under the mutex, so a thread in Pass can't miss the change between
            // testing the flag and going to sleep.
            std::lock_guard lock(mutex);
            open = true;
        }
        opened.notify_all();
    }
    void Pass() {
        std::unique_lock lock(mutex);
        // The predicate lets a job that arrives after Open go straight through, and sends a
        // spurious wake-up back to waiting.
        opened.wait(lock, [this] { return open; });
    }
};

// Each heading takes a row of its own in the list control, so the rows are 0 "Git", 1 abc123, 2
// def456, 3 "Snapshots" and 4 version 7. Only def456 sets the last field, which marks it as
// current.
std::vector<VersionsListGroup> TwoFileSystems() {
    return {
        {u"Git",
         {{u"abc123", u"01/03/2024 12:00:00", u"anna", u"Fix the parser", u"git:///r/a.txt@abc123"},
          {u"def456", u"02/03/2024 08:30:05", u"ben", u"First", u"git:///r/a.txt@def456", true}}},
        {u"Snapshots", {{u"7", u"03/03/2024 09:00:00", u"", u"Snapshot from 03/03/2024", u"/.snap/7/a.txt"}}},
    };
}

class VersionsDialog : public ::testing::Test {
protected:
    void SetUp() override {
        base::SetCurrentResourceModule(base::LoadLanguageStrings(2057));
        SetGlobalResources(std::make_shared<CGlobalResources>(std::make_shared<CKonfaConfig>()));
    }
    void TearDown() override { SetGlobalResources(nullptr); }

    // The job: waits at the gate, then lists the versions.
    JobProcedure Listing(std::shared_ptr<Gate> gate) {
        // The procedure shares ownership of the gate, so the mutex and condition variable last as
        // long as the procedure does, even past the end of the dialog.
        return [gate](const std::shared_ptr<ComparisonInfo>& info) {
            // The wait comes before the lock on the job's information, so a job held at the gate
            // doesn't hold that mutex as well.
            gate->Pass();
            auto* job = static_cast<VersionsDiffInfo*>(info->GetJob().get());
            std::lock_guard lock(info->GetMutex());
            job->versions = TwoFileSystems();
        };
    }
    // Completions reach the dialog when the interface thread reaps them, as the program's idle pass does.
    DialogStep WaitForList(CVersionsDialog& dialog) {
        // The condition does work as well as checking: each evaluation drains the mailbox, reaps
        // finished jobs and only then looks at the list. The dialog is captured by reference and
        // must outlive the step.
        return WaitFor(
            [this, &dialog] {
                mailbox.Drain();
                jobs.ReapCompletedJobs();
                return dialog.GetList()->IsShown();
            },
            "the list of versions");
    }

    TestUiMailbox mailbox;
    // Declared after the mailbox it points to, so it is destroyed first.
    JobController jobs{&mailbox};
};

bool OkEnabled(wxDialog& dialog) {
    return dialog.FindWindow(IDOK)->IsEnabled();
}

TEST_F(VersionsDialog, ListsEachFileSystemUnderItsHeadingAndGivesTheChosenVersion) {
    auto gate = std::make_shared<Gate>();
    CVersionsDialog dialog(nullptr, jobs, u"git:///r/a.txt@def456", Listing(gate));
    bool loadingHidesTheList = false;
    bool okDisabledWhileLoading = false;
    int result = DriveModal(dialog, [&] { return dialog.DoModal(); },
                            {[&] {
                                 // Both states must be read before the gate opens, because the job
                                 // can finish at any moment afterwards. They are kept in locals
                                 // and checked once the dialog has closed.
                                 loadingHidesTheList = !dialog.GetList()->IsShown();
                                 okDisabledWhileLoading = !OkEnabled(dialog);
                                 gate->Open();
                             },
                             WaitForList(dialog),
                             [&] {
                                 wxListCtrl* list = dialog.GetList();
                                 // A failed ASSERT here leaves only this lambda, not the whole
                                 // test.
                                 ASSERT_EQ(list->GetItemCount(), 5);
                                 EXPECT_EQ(list->GetItemText(0), "Git");
                                 EXPECT_EQ(list->GetItemText(3), "Snapshots");
                                 EXPECT_EQ(list->GetItemText(2, 3), "First");
                                 wxListItem current;
                                 // Row 2 is def456. The mask asks for the image alone: 5 is
                                 // expected on the current version and -1, no image, on its
                                 // neighbour.
                                 current.SetId(2);
                                 current.SetMask(wxLIST_MASK_IMAGE);
                                 list->GetItem(current);
                                 EXPECT_EQ(current.GetImage(), 5) << "the version compared now is marked";
                                 wxListItem other;
                                 other.SetId(1);
                                 other.SetMask(wxLIST_MASK_IMAGE);
                                 list->GetItem(other);
                                 EXPECT_EQ(other.GetImage(), -1);
                                 EXPECT_FALSE(OkEnabled(dialog)) << "nothing is selected yet";
                                 list->SetFocus();
                                 // The heading gets the focus as well as the selection, so that
                                 // the Down key pressed later moves from row 0 to row 1, the first
                                 // real version.
                                 list->SetItemState(0, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                                                    wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
                             },
                             [&] {
                                 EXPECT_FALSE(OkEnabled(dialog)) << "a heading is no version";
                                 PressKey(WXK_RETURN);
                             },
                             [&] {
                                 EXPECT_TRUE(dialog.IsModal()) << "Enter on a heading does nothing";
                                 dialog.GetList()->SetFocus();
                                 PressKey(WXK_DOWN);
                             },
                             WaitFor([&] { return OkEnabled(dialog); }, "OK enabled by a selected version"),
                             [&] { PressKey(WXK_RETURN); }});
    EXPECT_TRUE(loadingHidesTheList);
    EXPECT_TRUE(okDisabledWhileLoading);
    EXPECT_EQ(result, IDOK);
    // Row 1 was chosen with the keyboard, so the result is abc123 and not def456, which the dialog
    // was opened with.
    EXPECT_EQ(dialog.GetChosenUrl(), u"git:///r/a.txt@abc123");
}

TEST_F(VersionsDialog, ClosingWhileLoadingCancelsTheJobAndItsCompletionGoesNowhere) {
    auto gate = std::make_shared<Gate>();
    int jobId = 0;
    {
        CVersionsDialog dialog(nullptr, jobs, u"/a.txt", Listing(gate));
        int result = DriveModal(dialog, [&] { return dialog.DoModal(); }, {[&] {
                                    // The id is read while the dialog is open, because the checks
                                    // on the job come after the dialog has been destroyed.
                                    jobId = dialog.GetJobId();
                                    ClickControl(dialog, IDCANCEL);
                                }});
        EXPECT_EQ(result, IDCANCEL);
        EXPECT_NE(jobId, 0);
    }
    EXPECT_TRUE(jobs.IsJobCancelled(jobId));
    // Opening the gate only now guarantees that the job was still unfinished when the dialog
    // closed. The checks above are EXPECTs, so the gate opens even if one of them failed.
    gate->Open();
    // The completion is reaped here with no dialog left to receive it. The limit of 100 rounds
    // turns a job that never ends into a failed check instead of a hang.
    for (int i = 0; i < 100 && jobs.HasActiveJobs(); ++i) {
        mailbox.Drain();
        jobs.ReapCompletedJobs();
        Settle(1);
    }
    EXPECT_FALSE(jobs.HasActiveJobs());
}

} // namespace
} // namespace ondrix::konfa
