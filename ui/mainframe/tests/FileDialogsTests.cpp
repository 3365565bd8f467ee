// The file dialogs: saving by file type, replacing files, encodings and line endings, two files at once.
#include "ui/framework/UiText.h"
#include "ui/mainframe/DialogPrompts.h"
#include "ui/mainframe/DialogServices.h"
#include "ui/mainframe/FileDialogs.h"
#include "ui/mainframe/tests/support/DialogDriver.h"
#include "ui/mainframe/tests/support/EntryPointDriver.h"

#include "foundation/StringTable.h"
#include "settings/KonfaConfig.h"
#include "tests/support/LocalFileSystemFake.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <wx/choice.h>
#include <wx/filectrl.h>
#include <wx/frame.h>

#include <gtk/gtk.h>

#include <cstdlib>
#include <memory>

using namespace ondrix::konfa;
using namespace ondrix::konfa::testing;

namespace {

// The file chooser keeps its own settings; on a test server they stay in memory.
const bool kSettingsInMemory = setenv("GSETTINGS_BACKEND", "memory", 1) == 0;

// Goes through UTF-8, so file names beyond ASCII survive as long as the path's bytes are UTF-8.
std::u16string U16(const std::filesystem::path& path) {
    return FromWx(wxString::FromUTF8(path.string()));
}

// The cast is unchecked, so this may be called just for a dialog that holds a file control under
// IDC_FILES, as the open and save dialogs here do.
wxFileCtrl* FilesOf(wxDialog& dialog) {
    return static_cast<wxFileCtrl*>(dialog.FindWindow(CEncodingFileDialog::IDC_FILES));
}

// The chooser has listed the folder it shows (it selects the first entry then).
bool Listed(wxDialog& dialog) {
    wxArrayString paths;
    FilesOf(dialog)->GetPaths(paths);
    return !paths.empty();
}

// The user picks an entry of a drop-down list.
void Pick(wxDialog& dialog, int id, int index) {
    auto* choice = static_cast<wxChoice*>(dialog.FindWindow(id));
    // Selecting from code sends no event in wxWidgets. The choice event below, carrying the same
    // index, is what makes the dialog react as it would to a user.
    choice->SetSelection(index);
    wxCommandEvent picked(wxEVT_CHOICE, id);
    picked.SetEventObject(choice);
    picked.SetInt(index);
    choice->GetEventHandler()->ProcessEvent(picked);
}

// The user picks another file type in the chooser's list.
void ChooseFileType(wxDialog& dialog, int index) {
    wxFileCtrl* files = FilesOf(dialog);
    files->SetFilterIndex(index);
    // As in Pick, changing the control is not enough: the event with the new index tells the
    // dialog's handler that the type has changed.
    wxFileCtrlEvent changed(wxEVT_FILECTRL_FILTERCHANGED, files, files->GetId());
    changed.SetFilterIndex(index);
    files->GetEventHandler()->ProcessEvent(changed);
}

// Runs the open and save functions against a temporary folder, with questions and messages caught
// by hooks instead of shown. Those functions make their dialog themselves, so DriveEntryPoint
// hands each step the dialog that is showing, and the results come back through the reference
// arguments a test passes in.
class FileDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        ondrix::base::SetCurrentResourceModule(ondrix::base::LoadLanguageStrings(2057));
        services = std::make_shared<CRecordingDialogServices>();
        SetDialogServices(services);
        // The hook reads answer when the question is put, not when it is installed, so a step can
        // change the reply while the dialog is open.
        SetDialogQuestionAsker([this](wxWindow*, const wxString& text) {
            questions.push_back(text);
            return answer;
        });
        SetDialogMessageShower([this](wxWindow*, const wxString& text) { messages.push_back(text); });
        frame = new wxFrame(nullptr, wxID_ANY, "comparison", wxPoint(0, 0), wxSize(400, 300));
        frame->Show();
        Settle();
    }
    // Both hooks capture this fixture, so they are taken out before it is destroyed; otherwise a
    // later dialog would call into a dead object.
    void TearDown() override {
        SetDialogQuestionAsker(nullptr);
        SetDialogMessageShower(nullptr);
        SetDialogServices(nullptr);
        frame->Destroy();
        Settle(3);
    }

    std::shared_ptr<CRecordingDialogServices> services;
    ::konfa::testing::ScopedLocalFileSystem fileSystem;
    ::konfa::testing::TempDir folder;
    // New for each test, so a folder remembered under one of the setting numbers cannot carry over
    // into the next test.
    CKonfaConfig config;
    wxFrame* frame = nullptr;
    std::vector<wxString> questions;
    std::vector<wxString> messages;
    // False refuses a replacement until a test sets it to true.
    bool answer = false;
};

TEST_F(FileDialogs, SavingFollowsTheFileTypeButAllFilesKeepsTheExtension) {
    folder.Write("report.htm", "<p>old</p>");
    // The setting holds pairs of label and pattern separated by bars. Counted from 0, Web pages is
    // type 0, Text files is type 1 and All files is type 2, the indexes used in the steps below.
    config.SetString(194, u"Web pages (*.htm)|*.htm;*.html|Text files (*.txt)|*.txt|All files (*)|*||");
    std::u16string out;
    LineEndingStyle style = LineEndingAsIs;
    auto encoding = GetDefaultEncoding();
    wxString nameAfterText, nameAfterAll;
    int result = DriveEntryPoint(
        [&] {
            return ShowSaveFileDialog(frame, u"Save the left file", U16(folder / "report.htm"), out, style,
                                      encoding, 206, config);
        },
        {[&](wxDialog& dialog) { FocusDialog(dialog); }, [&](wxDialog& dialog) { ChooseFileType(dialog, 1); },
         [&](wxDialog& dialog) { nameAfterText = FilesOf(dialog)->GetFilename(); },
         [&](wxDialog& dialog) { ChooseFileType(dialog, 2); },
         [&](wxDialog& dialog) { nameAfterAll = FilesOf(dialog)->GetFilename(); },
         [&](wxDialog& dialog) { ClickControl(dialog, IDOK); }, [](wxDialog&) {}, [](wxDialog&) {}});
    EXPECT_EQ(result, IDOK);
    // Type 1 has the pattern *.txt, so report.htm turns into report.txt.
    EXPECT_EQ(nameAfterText, "report.txt");
    // The pattern of All files names no extension, so the .txt from the step before stays; going
    // back to .htm would be wrong too.
    EXPECT_EQ(nameAfterAll, "report.txt");
    EXPECT_EQ(out, U16(folder / "report.txt"));
    // Only report.htm exists in the folder. The name saved to is report.txt, so there is nothing
    // to replace and no question.
    EXPECT_TRUE(questions.empty());
}

TEST_F(FileDialogs, ReplacingAFileIsAskedAndTheChosenEncodingAndLineEndingsComeBack) {
    folder.Write("report.htm", "<p>old</p>");
    std::u16string out;
    LineEndingStyle style = LineEndingAsIs;
    auto encoding = GetDefaultEncoding();
    bool openAfterNo = false;
    wxString lineEndingAtStart;
    // The first OK meets answer == false, so the replacement is refused and the dialog stays. The
    // last step turns the answer to true and presses OK again, which asks a second time and then
    // closes.
    int result = DriveEntryPoint(
        [&] {
            return ShowSaveFileDialog(frame, u"Save", U16(folder / "report.htm"), out, style, encoding, 206,
                                      config);
        },
        {[&](wxDialog& dialog) {
             // Read before the pick in the same step, so it shows how LineEndingAsIs was presented
             // at the start.
             lineEndingAtStart =
                 static_cast<wxChoice*>(dialog.FindWindow(CEncodingFileDialog::IDC_LINE_ENDING))
                     ->GetStringSelection();
             Pick(dialog, CEncodingFileDialog::IDC_LINE_ENDING, 3);
         },
         [&](wxDialog& dialog) { Pick(dialog, CEncodingFileDialog::IDC_ENCODING, 4); },
         [&](wxDialog& dialog) { ClickControl(dialog, IDOK); }, [](wxDialog&) {},
         [&](wxDialog& dialog) {
             // Still modal after the refusal: saying no returns the user to the dialog instead of
             // ending it.
             openAfterNo = dialog.IsModal();
             answer = true;
             ClickControl(dialog, IDOK);
         }});
    EXPECT_EQ(result, IDOK);
    EXPECT_TRUE(openAfterNo);
    // One question for each press of OK. The assertion stops the test here if there are none,
    // since the next line reads the first.
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_TRUE(questions[0].Contains("report.htm")) << questions[0];
    EXPECT_EQ(lineEndingAtStart, "Keep as they are");
    EXPECT_EQ(out, U16(folder / "report.htm"));
    // Row 3 of the line endings, picked in the first step, comes back through the reference
    // argument.
    EXPECT_EQ(style, LineEndingCr);
    EXPECT_EQ(encoding->codePage, 1200u); // the fifth entry: UTF-16 little-endian with mark
    EXPECT_TRUE(encoding->bom);
    // The folder of the saved file is stored under the setting number passed to the call, with a
    // slash at its end.
    EXPECT_EQ(config.GetString(206), U16(folder.Path()) + u"/");
}

TEST_F(FileDialogs, ANameTypedIntoTheChooserIsSavedTo) {
    std::u16string out;
    LineEndingStyle style = LineEndingCrLf;
    auto encoding = GetDefaultEncoding();
    int result = DriveEntryPoint(
        [&] {
            // A location ending in a slash names a folder and no file, so the name has to come
            // from the typing. Select-all comes first so that the typed text replaces whatever the
            // field holds, and Return waits until the control reports the full name.
            return ShowSaveFileDialog(frame, u"Save", U16(folder.Path()) + u"/", out, style, encoding, 0,
                                      config);
        },
        {[&](wxDialog& dialog) { FocusDialog(dialog); }, [](wxDialog&) {},
         [&](wxDialog&) { PressKey('A', wxMOD_CONTROL); }, [&](wxDialog&) { TypeText("notes.txt"); },
         WaitUntil([](wxDialog& dialog) { return FilesOf(dialog)->GetFilename() == "notes.txt"; }),
         [&](wxDialog&) { PressKey(WXK_RETURN); }});
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(out, U16(folder / "notes.txt"));
    // No line ending was picked, so the style passed in comes back as it was.
    EXPECT_EQ(style, LineEndingCrLf);
    EXPECT_TRUE(questions.empty());
}

TEST_F(FileDialogs, TwoFilesChosenForTheSecondSideFillItAndTheFirst) {
    auto a = folder.Write("a.txt", "a\n");
    auto b = folder.Write("b.txt", "b\n");
    // The second side holds a folder without a file, which is where the chooser is expected to
    // start.
    std::vector<std::u16string> locations{u"", U16(folder.Path())};
    auto utf16 = GetEncoding(1200, true);
    std::vector<std::shared_ptr<CharacterEncoding>> encodings{GetDefaultEncoding(), utf16};
    wxString startFolder;
    // The arguments 1 and 2 are the side being chosen, counted from 0, and the number of sides.
    // The folder is listed some time after the dialog opens, so the steps wait for a first path
    // before clicking, and for both paths before pressing OK.
    int result = DriveEntryPoint(
        [&] { return ShowOpenFileDialog(frame, 541u, locations, encodings, 1, 2, 206, config); },
        {WaitUntil(Listed), [&](wxDialog& dialog) { startFolder = FilesOf(dialog)->GetDirectory(); },
         [&](wxDialog& dialog) { FocusDialog(dialog); },
         [&](wxDialog& dialog) { ClickWindow(FilesOf(dialog)); },
         [](wxDialog&) { PressKey('A', wxMOD_CONTROL); }, WaitUntil([](wxDialog& dialog) {
             wxArrayString paths;
             FilesOf(dialog)->GetPaths(paths);
             return paths.size() == 2;
         }),
         [&](wxDialog& dialog) { ClickControl(dialog, IDOK); }});
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(startFolder, wxString::FromUTF8(folder.Path().string()));
    // Files are dealt out from the chosen side onward, wrapping round: a.txt goes to side 1 and
    // b.txt to side (1 + 1) % 2 = 0.
    EXPECT_EQ(locations[1], U16(a));
    EXPECT_EQ(locations[0], U16(b));
    // Side 0 began with the default encoding. It takes over the one of the chosen side, since one
    // encoding box serves all the files picked.
    EXPECT_TRUE(IsSameEncodingEntry(encodings[0].get(), utf16.get()));
    EXPECT_TRUE(IsSameEncodingEntry(encodings[1].get(), utf16.get()));
    EXPECT_EQ(config.GetString(206), U16(folder.Path()) + u"/");
}

TEST_F(FileDialogs, FilesBeyondTheSidesOfAThreeWayComparisonAreLeftOut) {
    std::vector<std::filesystem::path> files;
    for (const char* name : {"1.txt", "2.txt", "3.txt", "4.txt"})
        files.push_back(folder.Write(name, "x\n"));
    // All three sides are filled beforehand, so the checks below can tell a replaced location from
    // one left alone.
    std::vector<std::u16string> locations{u"/kept/base", u"/kept/mine", U16(folder.Path())};
    std::vector<std::shared_ptr<CharacterEncoding>> encodings{nullptr, nullptr, GetDefaultEncoding()};
    // Side 2 of three is chosen. The wait for four paths makes sure that the selection holds one
    // file more than there are sides.
    int result = DriveEntryPoint(
        [&] { return ShowOpenFileDialog(frame, 541u, locations, encodings, 2, 3, 207, config); },
        {WaitUntil(Listed), [&](wxDialog& dialog) { FocusDialog(dialog); },
         [&](wxDialog& dialog) { ClickWindow(FilesOf(dialog)); },
         [](wxDialog&) { PressKey('A', wxMOD_CONTROL); }, WaitUntil([](wxDialog& dialog) {
             wxArrayString paths;
             FilesOf(dialog)->GetPaths(paths);
             return paths.size() == 4;
         }),
         [&](wxDialog& dialog) { ClickControl(dialog, IDOK); }});
    EXPECT_EQ(result, IDOK);
    // the chosen side first, then the sides after it, wrapping round
    EXPECT_EQ(locations[2], U16(files[0]));
    // Side (2 + 1) % 3 = 0 gets the second file and side 1 the third; the fourth has no side left
    // and is dropped.
    EXPECT_EQ(locations[0], U16(files[1]));
    EXPECT_EQ(locations[1], U16(files[2]));
    // This side started with a null encoding, so filling it has to supply one as well.
    EXPECT_NE(encodings[0], nullptr);
    EXPECT_EQ(config.GetString(207), U16(folder.Path()) + u"/");
}

TEST_F(FileDialogs, AFileNameTypedInTheLocationFieldIsOpened) {
    auto a = folder.Write("typed.txt", "x\n");
    // Stored without a slash at the end, unlike the form the dialogs write, and still accepted as
    // the start folder.
    config.SetString(127, U16(folder.Path()));
    std::vector<std::u16string> locations{u"", u""};
    std::vector<std::shared_ptr<CharacterEncoding>> encodings{GetDefaultEncoding(), GetDefaultEncoding()};
    wxString startFolder;
    // Ctrl+L opens the location field of the GTK chooser. The name typed there has no folder, so
    // it is resolved against the folder being shown.
    int result = DriveEntryPoint(
        [&] { return ShowOpenFileDialog(frame, 541u, locations, encodings, 0, 2, 127, config); },
        {WaitUntil(Listed), [&](wxDialog& dialog) { startFolder = FilesOf(dialog)->GetDirectory(); },
         [&](wxDialog& dialog) { FocusDialog(dialog); }, [&](wxDialog&) { PressKey('L', wxMOD_CONTROL); },
         [](wxDialog&) {}, [&](wxDialog&) { TypeText("typed.txt"); }, [](wxDialog&) {}, [](wxDialog&) {},
         [&](wxDialog&) { PressKey(WXK_RETURN); }});
    EXPECT_EQ(result, IDOK);
    // a location without a folder starts in the folder remembered for the side
    EXPECT_EQ(startFolder, wxString::FromUTF8(folder.Path().string()));
    EXPECT_EQ(locations[0], U16(a));
    // A single file fills the chosen side alone; the other side keeps its empty location.
    EXPECT_EQ(locations[1], u"");
}

TEST_F(FileDialogs, TheLocationButtonAsksForATypedLocationAndChangesNothing) {
    // A folder that differs from that of the location, so storing the shown folder by mistake
    // would be noticed below.
    config.SetString(127, u"/remembered");
    std::vector<std::u16string> locations{U16(folder / "x.txt"), u""};
    auto encoding = GetEncoding(1200, true);
    std::vector<std::shared_ptr<CharacterEncoding>> encodings{encoding, GetDefaultEncoding()};
    // Another encoding is picked before the button is clicked, so there is a pending change that
    // must not reach the caller.
    int result = DriveEntryPoint(
        [&] { return ShowOpenFileDialog(frame, 541u, locations, encodings, 0, 2, 127, config); },
        {[&](wxDialog& dialog) { Pick(dialog, CEncodingFileDialog::IDC_ENCODING, 1); },
         [&](wxDialog& dialog) { ClickControl(dialog, CEncodingFileDialog::IDC_LOCATION); }});
    // A result of its own, apart from IDOK and IDCANCEL, tells the caller to ask for the location
    // in another way.
    EXPECT_EQ(result, kLocationRequested);
    EXPECT_EQ(locations[0], U16(folder / "x.txt"));
    // Compares pointers: the side still holds the very object passed in, not row 1 picked in the
    // dialog.
    EXPECT_EQ(encodings[0], encoding);
    EXPECT_EQ(config.GetString(127), u"/remembered");

    // A recognisable text instead of an empty one, so that clearing the output would count as a
    // change too.
    std::u16string out = u"unchanged";
    LineEndingStyle style = LineEndingLf;
    result = DriveEntryPoint(
        [&] {
            return ShowSaveFileDialog(frame, u"Save", U16(folder / "x.txt"), out, style, encoding, 0, config);
        },
        {[&](wxDialog& dialog) { ClickControl(dialog, CEncodingFileDialog::IDC_LOCATION); }});
    EXPECT_EQ(result, kLocationRequested);
    EXPECT_EQ(out, u"unchanged");
}

TEST_F(FileDialogs, EscapeTheCloseRequestAndAMissingFileLeaveTheSides) {
    std::vector<std::u16string> locations{U16(folder / "x.txt"), u""};
    std::vector<std::shared_ptr<CharacterEncoding>> encodings{nullptr, nullptr};
    // Starts as the opposite of the expected value, so the test fails if the step does not run.
    bool encodingEnabled = true;
    int result = DriveEntryPoint(
        [&] { return ShowOpenFileDialog(frame, 541u, locations, encodings, 0, 2, 0, config); },
        {[&](wxDialog& dialog) {
             encodingEnabled = dialog.FindWindow(CEncodingFileDialog::IDC_ENCODING)->IsEnabled();
             FocusDialog(dialog);
         },
         [&](wxDialog&) { PressKey(WXK_ESCAPE); }});
    EXPECT_EQ(result, IDCANCEL);
    // Both sides have a null encoding here, and the box is then shown disabled.
    EXPECT_FALSE(encodingEnabled);

    // Pressing OK on a missing file shows a message and keeps the dialog open, which is why
    // another step is needed to close it.
    result = DriveEntryPoint(
        [&] { return ShowOpenFileDialog(frame, 541u, locations, encodings, 0, 2, 0, config); },
        {[](wxDialog&) {}, [&](wxDialog& dialog) { FocusDialog(dialog); },
         [&](wxDialog&) { PressKey('L', wxMOD_CONTROL); }, [](wxDialog&) {},
         [&](wxDialog&) { TypeText("missing.txt"); }, [](wxDialog&) {},
         [&](wxDialog& dialog) { ClickControl(dialog, IDOK); }, [](wxDialog&) {},
         [&](wxDialog& dialog) { RequestClose(dialog); }});
    EXPECT_EQ(result, IDCANCEL);
    // The vector collects over both runs, so one message also means that Escape in the first run
    // showed none.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].Contains("missing.txt")) << messages[0];
    EXPECT_EQ(locations[0], U16(folder / "x.txt"));
    EXPECT_EQ(encodings[0], nullptr);
}

TEST_F(FileDialogs, HelpOpensTheFileDialogTopic) {
    std::vector<std::u16string> locations{u"", u""};
    std::vector<std::shared_ptr<CharacterEncoding>> encodings{nullptr, nullptr};
    // Opening the help does not close the dialog; the second step does, so that the call can
    // return.
    DriveEntryPoint([&] { return ShowOpenFileDialog(frame, 541u, locations, encodings, 0, 2, 0, config); },
                    {[&](wxDialog& dialog) { ClickControl(dialog, kHelpButtonId); },
                     [&](wxDialog& dialog) { ClickControl(dialog, IDCANCEL); }});
    EXPECT_EQ(services->topics, std::vector<uint32_t>{0x20030});
}

} // namespace
