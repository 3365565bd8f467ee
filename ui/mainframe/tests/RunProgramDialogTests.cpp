// The dialog that asks for a program and its arguments to open the compared items with.
#include "settings/SettingIds.h"
#include "ui/mainframe/RunProgramDialog.h"
#include "ui/mainframe/tests/support/DialogTestFixture.h"

#include "foundation/ProgramArguments.h"
#include "platform/Utf.h"
#include "ui/mainframe/HistoryCombo.h"

#include <wx/radiobut.h>
#include <wx/textctrl.h>

#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

using namespace ondrix::konfa;
using namespace ondrix::konfa::testing;

namespace {

// Tests the dialog that picks a program and its arguments, and the code that then runs them. The
// dialog tests put history entries or presets in place first, act on the controls while DoModal
// runs, and afterwards compare the displayed texts, the dialog's public fields and the history in
// the settings. The browse dialog is created but not shown, only its properties are read. The last
// test needs no window: it joins file names into one argument line, runs touch with it and looks
// at which files appear.
wxTextCtrl* Arguments(wxDialog& dialog) {
    return static_cast<wxTextCtrl*>(dialog.FindWindow(2010));
}

// Resizing pads a short list with empty strings and cuts a long one, so every history slot is
// written and nothing from an earlier call survives.
void SetHistory(CKonfaConfig& settings, std::vector<std::u16string> entries) {
    entries.resize(kHistoryLength);
    for (int k = 0; k < kHistoryLength; ++k)
        settings.strings[static_cast<size_t>(stringsetting::kRunProgram0 + k)] =
            entries[static_cast<size_t>(k)];
}

TEST_F(DialogTest, RunProgramOpensWithTheMostRecentProgramOrNone) {
    // The filled round comes first, so the empty one also shows that SetHistory cleared the two
    // programs before it.
    for (bool empty : {false, true}) {
        SetHistory(*settings, empty ? std::vector<std::u16string>{}
                                    : std::vector<std::u16string>{u"/usr/bin/meld", u"gedit"});
        CRunProgramDialog dialog(frame);
        wxString shown;
        unsigned listed = 0;
        DriveModal(dialog, [&] { return dialog.DoModal(); }, {[&] {
                       shown = dialog.GetProgramCombo()->GetValue();
                       // Unused slots are empty strings and must not be listed: two entries give a
                       // count of 2, whatever the history length.
                       listed = dialog.GetProgramCombo()->GetCount();
                       ClickControl(dialog, IDCANCEL);
                   }});
        EXPECT_EQ(shown, empty ? "" : "/usr/bin/meld");
        EXPECT_EQ(listed, empty ? 0u : 2u);
    }
}

// Choosing a preset writes its text into the argument box and throws away edits. The text goes
// from the first preset to the second, gains " extra", and is the first preset again after the
// click on 2292.
TEST_F(DialogTest, RunProgramPresetsComeBackAfterTheArgumentsWereEdited) {
    SetHistory(*settings, {u"Gedit"});
    CRunProgramDialog dialog(frame);
    dialog.firstPreset = u"/tmp/left.txt \"/tmp/right side.txt\"";
    dialog.secondPreset = u"/tmp/left.txt";
    wxString initial, second, edited, restored;
    int result = DriveModal(dialog, [&] { return dialog.DoModal(); },
                            {[&] {
                                 initial = Arguments(dialog)->GetValue();
                                 ClickControl(dialog, 2005);
                             },
                             [&] {
                                 second = Arguments(dialog)->GetValue();
                                 // The caret goes to the end so that the typed text is appended to
                                 // the preset. No step sets the focus, so it must already be in
                                 // the box.
                                 Arguments(dialog)->SetInsertionPointEnd();
                             },
                             [] { TypeText(" extra"); },
                             [&] {
                                 // Read before the click, which replaces the edited text.
                                 edited = Arguments(dialog)->GetValue();
                                 ClickControl(dialog, 2292);
                             },
                             [&] {
                                 restored = Arguments(dialog)->GetValue();
                                 // Focus, selection and typing are separate steps; the selection
                                 // makes "gedit" replace the "Gedit" taken from the history.
                                 dialog.GetProgramCombo()->SetFocus();
                             },
                             [&] { dialog.GetProgramCombo()->SelectAll(); }, [] { TypeText("gedit"); },
                             [&] { ClickControl(dialog, 2216); }, [&] { ClickControl(dialog, IDOK); }});
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(initial, "/tmp/left.txt \"/tmp/right side.txt\"");
    EXPECT_EQ(second, "/tmp/left.txt");
    EXPECT_EQ(edited, "/tmp/left.txt extra");
    EXPECT_EQ(restored, "/tmp/left.txt \"/tmp/right side.txt\"");
    EXPECT_EQ(dialog.programPath, u"gedit");
    EXPECT_EQ(dialog.arguments, u"/tmp/left.txt \"/tmp/right side.txt\"");
    EXPECT_EQ(dialog.presetChoice, 0);
    EXPECT_TRUE(dialog.quoteArguments) << "the box starts clear and was ticked";
    // Names that differ in case are different programs.
    EXPECT_EQ(settings->strings[stringsetting::kRunProgram0], u"gedit");
    // The new program goes to the front and moves the older one down. A comparison that ignored
    // case would have merged the two and lost this entry.
    EXPECT_EQ(settings->strings[stringsetting::kRunProgram0 + 1], u"Gedit");
}

TEST_F(DialogTest, RunProgramWithTheFirstPresetDisabledStartsOnTheSecond) {
    CRunProgramDialog dialog(frame);
    dialog.firstPreset = u"a b";
    dialog.secondPreset = u"c";
    // The choice is set along with the disabled flag, so the dialog opens on 2005 and shows "c",
    // the second preset's text.
    dialog.presetChoice = 1;
    dialog.firstPresetDisabled = true;
    bool firstEnabled = true, secondChosen = false;
    wxString shown;
    DriveModal(dialog, [&] { return dialog.DoModal(); },
               {[&] {
                    firstEnabled = dialog.FindWindow(2292)->IsEnabled();
                    secondChosen = static_cast<wxRadioButton*>(dialog.FindWindow(2005))->GetValue();
                    shown = Arguments(dialog)->GetValue();
                    // Gives the dialog the focus so that the Escape in the next step reaches it
                    // and ends the modal loop.
                    FocusDialog(dialog);
                },
                [] { PressKey(WXK_ESCAPE); }});
    EXPECT_FALSE(firstEnabled);
    EXPECT_TRUE(secondChosen);
    EXPECT_EQ(shown, "c");
}

TEST_F(DialogTest, RunProgramBrowsesEveryFileWithoutADefaultExtension) {
    CRunProgramDialog dialog(frame);
    std::unique_ptr<CKonfaFileDialog> browse = dialog.CreateBrowseDialog();
    EXPECT_TRUE(browse->IsOpenDialog());
    EXPECT_TRUE(browse->GetDefaultExtension().empty());
    // A wildcard is a description and a pattern separated by a bar. The '\0' turns off the escape
    // character of wxSplit, which would otherwise treat a backslash specially.
    wxArrayString parts = wxSplit(browse->GetWildcard(), '|', '\0');
    // An assertion that stops the test, because the next line reads the second part.
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[1], "*");
    EXPECT_EQ(browse->GetMessage(), "Choose a Program");
    dialog.Destroy();
}

TEST(RunProgram, ArgumentsRunAsAVectorWithoutAShell) {
    // The process id keeps test runs going on at the same time out of each other's folder.
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("konfa-run-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    // Each name except the first holds something that a shell or a careless split would change: a
    // space, a quote, a backslash, a separator, a substitution, a wildcard or a variable.
    std::vector<std::u16string> names = {u"plain",      u"with space",        u"quote\"d", u"back\\slash",
                                         u"semi;colon", u"$(touch injected)", u"*",        u"dollar $HOME"};
    std::vector<std::u16string> paths;
    for (const std::u16string& name : names)
        paths.push_back(
            ondrix::platform::Utf8ToUtf16((folder / ondrix::platform::Utf16ToUtf8(name)).string()));
    std::u16string line = ondrix::base::JoinProgramArguments(paths);
    // Splitting the joined line must give back the eight paths, plus one element for the program
    // itself, so nine in all.
    EXPECT_EQ(MakeProgramArgumentVector(u"touch", line).size(), paths.size() + 1);
    RunProgramWithArguments(u"touch", line);
    // The files may appear after the call returns, so the test polls every 20 ms for up to ten
    // seconds. A steady clock keeps changes of the system time from altering that limit.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto count = [&] {
        return std::distance(std::filesystem::directory_iterator(folder),
                             std::filesystem::directory_iterator());
    };
    while (count() < static_cast<long>(names.size()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (const std::u16string& name : names)
        EXPECT_TRUE(std::filesystem::exists(folder / ondrix::platform::Utf16ToUtf8(name)))
            << ondrix::platform::Utf16ToUtf8(name);
    // The exact count also catches extra files, such as a "with" left behind if "with space" were
    // cut in two.
    EXPECT_EQ(count(), static_cast<long>(names.size()));
    // A shell would have run the substitution and created this file in the current directory.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "injected"));
    std::filesystem::remove_all(folder);

    // A program that cannot be started has to reach the caller as an exception, not pass silently.
    EXPECT_THROW(RunProgramWithArguments(u"/nonexistent/konfa-program", u"x"), std::system_error);
}

} // namespace
