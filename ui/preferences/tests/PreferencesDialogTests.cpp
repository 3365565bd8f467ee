// The preferences dialog driven as a user would: leaving a page with a refused value, when Apply turns on
// and off, pages built as they are first shown, categories that stay open, and OK without a change.
#include "ui/preferences/PreferencesDialog.h"

#include "platform/registry/RegistryStore.h"
#include "settings/SettingIds.h"
#include "tests/support/TempDir.h"
#include "ui/mainframe/tests/support/DialogTestFixture.h"
#include "ui/preferences/PreferencePages.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/textctrl.h>
#include <wx/treectrl.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sys/stat.h>
#include <vector>

using namespace ondrix::konfa;
using namespace ondrix::konfa::testing;

namespace {

// Hands the dialog a settings object the tests can read directly and logs the changes the dialog
// announces. Nothing is acted on, so a test checks both what was stored and how often it was
// announced.
class RecordingHost : public IPreferencesHost {
public:
    CKonfaConfig& GetSettings() override { return settings; }
    void ApplyPreferenceChanges(SettingChangeFlags flags) override { applied.push_back(flags); }
    CKonfaConfig settings;
    // One entry for a call, in call order. The size therefore counts the announcements, and an
    // entry of 0 still shows that a call was made.
    std::vector<SettingChangeFlags> applied;
};

// Builds a fresh dialog with its pages over an in-memory registry for each test. The tests hand
// lists of steps to DriveModal, which plays them while DoModal runs; the steps note what they saw
// in local variables, and the expectations are checked after the dialog has closed.
class PreferencesDialogTest : public DialogTest {
protected:
    void SetUp() override {
        // Comes before the values are loaded and the pages added, so that neither works from
        // registry files.
        ondrix::platform::RegistryStore::UseInMemory();
        DialogTest::SetUp();
        values = std::make_unique<PreferenceValues>(PreferenceValues::Load(host.settings, u""));
        context = std::make_unique<PreferencesContext>(PreferencesContext{*values, host});
        dialog = std::make_unique<CPreferencesDialog>(frame, host, *values);
        AddPreferencePages(*dialog, *context);
    }
    void TearDown() override {
        // The dialog was created with the fixture's frame as its parent, so it is destroyed here,
        // before the base class tears down, and not later with the members.
        dialog.reset();
        DialogTest::TearDown();
    }

    // Looks a page up by the id of its title, so the tests do not depend on tree positions.
    // Returns null when no added page has that title.
    COptionsPage* Page(uint32_t titleId) {
        for (const auto& entry : dialog->GetPages())
            if (entry.page->GetTitleId() == titleId)
                return entry.page;
        return nullptr;
    }
    // Shows the page as a click in the tree does (for pages that can be left without a question).
    void ChoosePage(uint32_t titleId) { dialog->SelectPage(dialog->GetPageIndex(Page(titleId))); }
    // Home in the tree: the first page, through the keyboard, so that a refusal's message box runs its loop
    // outside the step.
    std::vector<DialogStep> HomeInTree() {
        // Focus and key press are two steps, so the focus change can take effect before the key is
        // sent to whatever holds the focus.
        return {[this] { dialog->GetTree()->SetFocus(); }, [] { PressKey(WXK_HOME); }};
    }
    // The cast is unchecked and FindWindow gives null for an id that does not exist yet. Pages are
    // built when first shown, so the page that owns the control has to be shown before this is
    // used.
    wxTextCtrl* Edit(int id) { return static_cast<wxTextCtrl*>(dialog->FindWindow(id)); }

    // Members are destroyed in reverse order, so the declaration order matters: the dialog is made
    // from the host and the values, and the context from both, and they have to be declared ahead
    // of whatever uses them.
    RecordingHost host;
    std::unique_ptr<PreferenceValues> values;
    std::unique_ptr<PreferencesContext> context;
    std::unique_ptr<CPreferencesDialog> dialog;
};

// Title ids serve two ways: Page() compares them with GetTitleId(), and MessageText() turns them
// into the text that SelectPageByTitle() looks for.
constexpr uint32_t kLinesTitle = 188;
constexpr uint32_t kEditingTitle = 318;
constexpr uint32_t kMaintenanceTitle = 159;
constexpr uint32_t kGeneralTitle = 193;

TEST_F(PreferencesDialogTest, ARefusedValueKeepsThePageUntilItIsMended) {
    dialog->SelectPageByTitle(FromWx(MessageText(kEditingTitle)));
    wxString refusal;
    // Both pointers start as null, which matches no real page, so a step that did not run shows up
    // as a failed expectation.
    COptionsPage* shownAfterRefusal = nullptr;
    COptionsPage* shownAfterMend = nullptr;
    // 0 lies just below the accepted range of 1 to 255. ChangeValue sets the text without sending
    // a text event, so the refusal has to come from the check made on leaving the page.
    std::vector<DialogStep> steps = {[&] { Edit(2107)->ChangeValue("0"); }};
    for (DialogStep step : HomeInTree())
        steps.push_back(step);
    // The message box is waited for before its text is read, and waited out before the page is
    // examined; otherwise the step could look at the dialog while the box is still up.
    std::vector<DialogStep> rest = {WaitForMessageBox(), [&] { refusal = ShowingMessageBoxText(); },
                                    [] { AnswerMessageBox(); }, WaitForNoMessageBox(),
                                    [&] {
                                        shownAfterRefusal = dialog->GetSelectedPage();
                                        // 4 is within the range, so the second Home is allowed to
                                        // leave the page.
                                        Edit(2107)->ChangeValue("4");
                                    }};
    steps.insert(steps.end(), rest.begin(), rest.end());
    for (DialogStep step : HomeInTree())
        steps.push_back(step);
    // The page change follows from a key press and may not be done when the next step comes up, so
    // the step that presses OK is held back until the first page is selected.
    steps.push_back(
        WaitFor([&] { return dialog->GetSelectedPage() == Page(kLinesTitle); }, "the first page"));
    steps.push_back([&] {
        shownAfterMend = dialog->GetSelectedPage();
        ClickControl(*dialog, IDOK);
    });
    int result = DriveModal(
        *dialog, [&] { return dialog->DoModal(); }, steps);
    EXPECT_EQ(refusal, "Enter a whole number from 1 to 255.");
    EXPECT_EQ(shownAfterRefusal, Page(kEditingTitle));
    EXPECT_EQ(shownAfterMend, Page(kLinesTitle));
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(host.settings.longs[longsetting::kTabExpandVal], 4);
    // An assertion and not an expectation, because the next line reads element 0.
    ASSERT_EQ(host.applied.size(), 1u);
    // The flags are a bit set that may hold other bits as well, so the test asks for an overlap
    // with the tab width's flags and not for equality.
    EXPECT_NE(host.applied[0] & CKonfaConfig::GetLongChangeFlags(longsetting::kTabExpandVal), 0u);
}

TEST_F(PreferencesDialogTest, ApplyTurnsOnForABoxNotForAPushButtonAndOffOnceApplied) {
    dialog->SelectPageByTitle(FromWx(MessageText(kMaintenanceTitle)));
    // Each flag starts as the opposite of what is expected, so a step that is skipped cannot pass
    // by accident.
    bool atStart = true, afterPushButton = true, afterBox = false, afterApply = true;
    // Kept from before the dialog runs, as the value the box has to flip.
    int32_t tabs = host.settings.longs[longsetting::kExpandTabs];
    wxButton* apply = nullptr;
    int result = DriveModal(*dialog, [&] { return dialog->DoModal(); },
                            {[&] {
                                 // Kept in the outer variable because the later steps and waits
                                 // test the same button.
                                 apply = dialog->GetApplyButton();
                                 atStart = apply->IsEnabled();
                                 ClickControl(*dialog, 2407); // Clear Histories... asks first
                             },
                             WaitForMessageBox(), [] { PressKey(WXK_ESCAPE); }, WaitForNoMessageBox(),
                             [&] {
                                 afterPushButton = apply->IsEnabled();
                                 ChoosePage(kEditingTitle);
                             },
                             [&] { ClickControl(*dialog, 2106); },
                             WaitFor([&] { return apply->IsEnabled(); }, "Apply on after the box"),
                             [&] {
                                 // The wait before this has already seen the button on; the value
                                 // is kept for the expectation at the end.
                                 afterBox = apply->IsEnabled();
                                 ClickControl(*dialog, COptionsDialog::kApplyId);
                             },
                             WaitFor([&] { return !apply->IsEnabled(); }, "Apply off after applying"),
                             [&] {
                                 afterApply = apply->IsEnabled();
                                 // This second click changes the box again after Apply. Escape
                                 // then has to drop that change while leaving the applied one in
                                 // place.
                                 ClickControl(*dialog, 2106); // ticked back, then cancelled
                             },
                             [] { PressKey(WXK_ESCAPE); }});
    EXPECT_FALSE(atStart);
    EXPECT_FALSE(afterPushButton);
    EXPECT_TRUE(afterBox);
    EXPECT_FALSE(afterApply);
    EXPECT_EQ(result, IDCANCEL);
    // Cancel keeps what Apply stored.
    EXPECT_EQ(host.settings.longs[longsetting::kExpandTabs], 1 - tabs);
    // The one entry comes from Apply; cancelling adds none.
    EXPECT_EQ(host.applied.size(), 1u);
}

TEST_F(PreferencesDialogTest, PagesAreBuiltAsTheyShowAndCategoriesStayOpen) {
    // othersBuilt starts as true and is cleared inside the first step, so it ends false only if
    // that step ran and found no other page built.
    bool othersBuilt = true, editingBuilt = false, stillExpanded = false;
    int result = DriveModal(*dialog, [&] { return dialog->DoModal(); },
                            {[&] {
                                 othersBuilt = false;
                                 // The first page is left out because it is the one on show when
                                 // the dialog opens. A single built page among the rest is enough
                                 // to make the flag true.
                                 for (const auto& entry : dialog->GetPages())
                                     othersBuilt = othersBuilt ||
                                                   (entry.page != Page(kLinesTitle) && entry.page->IsBuilt());
                                 ChoosePage(kEditingTitle);
                             },
                             [&] {
                                 editingBuilt = Page(kEditingTitle)->IsBuilt();
                                 wxTreeCtrl* tree = dialog->GetTree();
                                 wxTreeItemIdValue cookie;
                                 // The categories are the children of the root item, and the first
                                 // of them holds for the check. The cookie is the enumeration
                                 // state that GetFirstChild requires, though no further child is
                                 // asked for.
                                 wxTreeItemId category = tree->GetFirstChild(tree->GetRootItem(), cookie);
                                 // Collapsing is asked of the control itself and the state read
                                 // straight afterwards, so the category has to withstand the
                                 // request and not be opened again later.
                                 tree->Collapse(category);
                                 stillExpanded = tree->IsExpanded(category);
                             },
                             [] { PressKey(WXK_ESCAPE); }});
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_FALSE(othersBuilt);
    EXPECT_TRUE(editingBuilt);
    EXPECT_TRUE(stillExpanded);
    // Showing pages and cancelling must not announce a change.
    EXPECT_TRUE(host.applied.empty());
}

TEST_F(PreferencesDialogTest, OkWithNothingChangedWritesNothingAndStillTellsTheWindows) {
    // A full copy, because OK works on host.settings itself.
    CKonfaConfig before = host.settings;
    // The editing page is shown first so that OK also passes over a page that has been built and
    // filled, where a careless write-back would show.
    int result = DriveModal(*dialog, [&] { return dialog->DoModal(); },
                            {[&] { ChoosePage(kEditingTitle); }, [&] { ClickControl(*dialog, IDOK); }});
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(host.settings.longs, before.longs);
    EXPECT_EQ(host.settings.strings, before.strings);
    // Exactly one call with no flag set: an empty list would mean that the windows were not told,
    // and any other value that a change was reported.
    EXPECT_EQ(host.applied, std::vector<SettingChangeFlags>{0});
}

// The snapshot switch runs setup on Apply and OK only, never on leaving the page or on Cancel; after setup
// the box shows what the machine has, so a failed or declined run leaves it as it was, with the reason.
TEST_F(PreferencesDialogTest, TheSnapshotSwitchRunsSetupOnApplyAndShowsTheMachinesState) {
    konfa::testing::TempDir programs;
    const std::string calls = (programs / "calls").string();
    const std::string status = (programs / "status").string();
    // Not created here: the file first appears when the setup script succeeds, so the dialog
    // starts without a machine setting.
    const std::string machine = (programs / "machine.reg").string();
    // Setup stores the machine's switch as it succeeds.
    for (const char* state : {"on", "off"})
        programs.Write(state,
                       std::string("#konfa-hive 1\nkey \"Software\"\nkey \"Software\\Ondrix\"\n"
                                   "key \"Software\\Ondrix\\Konfa\"\nkey \"Software\\Ondrix\\Konfa\\7.0\"\n"
                                   "value \"EnableSnapshots\" dword ") +
                           (state[1] == 'n' ? "1" : "0") + "\n");
    // A shell script takes the place of setup. It logs its arguments as one line, reads its exit
    // code from the status file, and on 0 copies the "on" or "off" file over the machine's. With
    // "-enable-snapshots true" and status 0, $2 is "true" and "on" is copied; with status 5 the
    // machine file stays as it is. The temporary stream closes at the end of the statement, so the
    // script is fully written before it can be run.
    std::ofstream(programs / "setup")
        << "#!/bin/sh\necho \"$*\" >> " << calls << "\ncode=$(cat " << status
        << ")\nif [ \"$code\" = 0 ]; then if [ \"$2\" = true ]; then cp " << (programs / "on").string() << " "
        << machine << "; else cp " << (programs / "off").string() << " " << machine
        << "; fi; fi\nexit $code\n";
    std::ofstream(programs / "snapkeeper") << "#!/bin/sh\n";
    ::chmod((programs / "setup").c_str(), 0755);
    ::chmod((programs / "snapkeeper").c_str(), 0755);
    // Opening the stream empties the file, so it holds one code at a time, and the script reads it
    // afresh on each run.
    auto setStatus = [&](int code) { std::ofstream(status) << code << "\n"; };
    // The script writes one line per run, so the newlines count the runs; before the first run the
    // count has to be 0.
    auto callCount = [&] {
        std::string text = konfa::testing::TempDir::Read(calls);
        return std::count(text.begin(), text.end(), '\n');
    };
    setStatus(0);
    ::setenv("KONFA_PROGRAM_DIR", programs.Path().c_str(), 1);
    ::setenv("KONFA_MACHINE_HIVE", machine.c_str(), 1);
    ::setenv("KONFA_USER_HIVE", (programs / "user.reg").c_str(), 1);
    // Switched after the hive paths are in the environment, so that the store can find them.
    ondrix::platform::RegistryStore::UseFiles();
    // The dialog over the machine as it is now (no snapshots).
    dialog.reset();
    // The old dialog is destroyed first, so two dialogs with the same control ids are not alive
    // under the frame together. The new one starts without pages and needs them added again.
    dialog = std::make_unique<CPreferencesDialog>(frame, host, *values);
    AddPreferencePages(*dialog, *context);
    // Looked up on each use, and valid once the general page has been shown.
    auto box = [&] { return static_cast<wxCheckBox*>(dialog->FindWindow(2475)); };
    wxString failure, declined;
    bool boxEnabled = false, onAfterApply = false, onAfterFailure = false, onAfterDecline = false;
    // A count cannot be negative, so -1 tells a skipped step from a true 0.
    long callsAfterLeaving = -1;
    std::vector<DialogStep> steps = {
        [&] { ChoosePage(kGeneralTitle); },
        [&] {
            boxEnabled = box()->IsEnabled();
            ClickControl(*dialog, 2475);
        },
        // Leaving the page runs nothing.
        [&] { ChoosePage(kEditingTitle); }, [&] { callsAfterLeaving = callCount(); },
        [&] { ChoosePage(kGeneralTitle); }, [&] { ClickControl(*dialog, COptionsDialog::kApplyId); },
        WaitFor([&] { return callCount() == 1 && !dialog->GetApplyButton()->IsEnabled(); },
                "setup switching on"),
        [&] {
            onAfterApply = box()->GetValue();
            // Setup fails: the box shows the machine's state, still on.
            setStatus(5);
            // The box is on after the successful run, so this click unticks it and the next Apply
            // asks setup for "false".
            ClickControl(*dialog, 2475);
        },
        [&] { ClickControl(*dialog, COptionsDialog::kApplyId); }, WaitForMessageBox(),
        [&] { failure = ShowingMessageBoxText(); }, [] { AnswerMessageBox(); }, WaitForNoMessageBox(),
        [&] {
            onAfterFailure = box()->GetValue();
            // Declined.
            setStatus(126);
            // The failed run put the tick back, so the click unticks the box once more and Apply
            // has a change to carry out.
            ClickControl(*dialog, 2475);
        },
        [&] { ClickControl(*dialog, COptionsDialog::kApplyId); }, WaitForMessageBox(),
        [&] { declined = ShowingMessageBoxText(); }, [] { AnswerMessageBox(); }, WaitForNoMessageBox(),
        [&] {
            onAfterDecline = box()->GetValue();
            // Unticked and cancelled: nothing runs.
            setStatus(0);
            // Status 0 would let setup succeed and be logged, so a run caused by Cancel would show
            // as a fourth line in the log.
            ClickControl(*dialog, 2475);
        },
        [&] { ClickControl(*dialog, IDCANCEL); }};
    int result = DriveModal(
        *dialog, [&] { return dialog->DoModal(); }, steps);
    // The store goes back to memory before the variables that name its files are removed, which
    // leaves the process as the other tests expect it.
    ondrix::platform::RegistryStore::UseInMemory();
    ::unsetenv("KONFA_PROGRAM_DIR");
    ::unsetenv("KONFA_MACHINE_HIVE");
    ::unsetenv("KONFA_USER_HIVE");
    EXPECT_TRUE(boxEnabled);
    EXPECT_EQ(callsAfterLeaving, 0);
    EXPECT_TRUE(onAfterApply);
    EXPECT_TRUE(onAfterFailure);
    EXPECT_TRUE(onAfterDecline);
    EXPECT_EQ(result, IDCANCEL);
    // Three lines for three presses of Apply: switched on, failed, declined. Leaving the page and
    // cancelling add none.
    EXPECT_EQ(konfa::testing::TempDir::Read(calls),
              "-enable-snapshots true\n-enable-snapshots false\n-enable-snapshots false\n");
    EXPECT_EQ(failure,
              "Setup could not switch periodic snapshots (exit status 5).\n\nPermission to use this item was "
              "refused.");
    // Just the part with the status is compared here, not the whole message.
    EXPECT_NE(declined.Find("exit status 126"), wxNOT_FOUND);
}

} // namespace
