// The text view with its real dialogs, driven as a user would.
#include "app/TextViewDialogs.h"
#include "platform/Utf.h"
#include "settings/ApplicationSettings.h"
#include "ui/framework/FilePrintout.h"
#include "ui/mainframe/DialogServices.h"
#include "ui/mainframe/DialogTexts.h"
#include "ui/mainframe/Encodings.h"
#include "ui/mainframe/FileDialogs.h"
#include "ui/mainframe/LanguageDialog.h"
#include "ui/mainframe/tests/support/DialogDriver.h"
#include "ui/mainframe/tests/support/EntryPointDriver.h"
#include "ui/textview/tests/support/TextViewFixture.h"

#include <gtest/gtest.h>

#include <wx/combobox.h>
#include <wx/filectrl.h>
#include <wx/listbox.h>
#include <wx/print.h>
#include <wx/textctrl.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

// The text view with its real dialogs, driven as a user would: the dialogs act on the view's active panel.

namespace ondrix::konfa {
namespace {

using namespace ondrix::konfa::testing;

// The file chooser keeps its own settings; on a test server they stay in memory.
const bool kSettingsInMemory = setenv("GSETTINGS_BACKEND", "memory", 1) == 0;

// Fills a dialog's field by its control id. The assertion ends only this helper: a missing control
// is recorded as a failure and the caller's steps go on. An id that is not a combo box must belong
// to a text control, since the cast is not checked.
void SetBox(wxDialog& dialog, int id, const wxString& text) {
    wxWindow* window = dialog.FindWindow(id);
    ASSERT_NE(window, nullptr) << id;
    if (auto* combo = dynamic_cast<wxComboBox*>(window))
        combo->SetValue(text);
    else
        static_cast<wxTextCtrl*>(window)->SetValue(text);
}

// Runs the harness's view with its dialogs installed, while the services and settings are global
// pointers. TearDown clears both before the harness member is destroyed, so the globals never
// refer to settings that are gone.
class TextViewDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        (void)kSettingsInMemory;
        SetDialogServices(std::make_shared<CRecordingDialogServices>());
        SetApplicationSettings(h.settings());
    }
    void TearDown() override {
        SetApplicationSettings(nullptr);
        SetDialogServices(nullptr);
    }
    // Opens the files and gives the view its dialogs, the left panel focused at the start.
    CFilePanel* Open(const std::string& left, const std::string& right) {
        h.Open(left, right);
        // The view exists only after the harness has opened the files, so its dialogs can be
        // installed only now.
        InstallTextViewDialogs(*h.view, h.shell.settings);
        CFilePanel* panel = h.Panel(0);
        panel->SetFocus();
        panel->SetSelection({0, 0, 0}, {0, 0, 0}, true, true);
        TextViewHarness::Settle();
        return panel;
    }
    TextViewHarness h;
};

TEST_F(TextViewDialogs, FindSelectsTheMatchAndFindNextGoesOnFromIt) {
    CFilePanel* left = Open("one\ntwo cat\nthree cat\n", "x\n");
    // The first function opens the dialog and does not return until it closes, so the steps that
    // fill and click it are handed over beforehand and run while it is open.
    DriveEntryPoint(
        [&] {
            h.view->Find(false);
            return 0;
        },
        {[](wxDialog& dialog) { SetBox(dialog, 2285, "cat"); },
         [](wxDialog& dialog) { ClickControl(dialog, IDOK); }});
    EXPECT_EQ(left->GetSelectionStart().line, 1);
    EXPECT_EQ(left->GetSelectionStart().column, 4);
    EXPECT_EQ(left->GetSelectedText(), u"cat");
    // The text searched for is also stored in the settings.
    EXPECT_EQ(h.shell.settings.strings[9], u"cat");
    h.view->OnCommand(ID_EDIT_FIND_AGAIN);
    EXPECT_EQ(left->GetSelectionStart().line, 2);
    EXPECT_EQ(left->GetSelectionStart().column, 6);
}

TEST_F(TextViewDialogs, AFailedFindKeepsTheDialogOpenAndTheCaretWhereItWas) {
    CFilePanel* left = Open("one\ntwo cat\n", "x\n");
    bool openAfterMiss = false;
    DriveEntryPoint(
        [&] {
            h.view->Find(false);
            return 0;
        },
        {[](wxDialog& dialog) { SetBox(dialog, 2285, "mouse"); },
         [](wxDialog& dialog) { ClickControl(dialog, IDOK); },
         [&](wxDialog& dialog) {
             // This step runs after the failed search, so a dialog that is still modal here was
             // not closed by the miss. It then has to be cancelled, or Find would not return.
             openAfterMiss = dialog.IsModal();
             ClickControl(dialog, IDCANCEL);
         }});
    EXPECT_TRUE(openAfterMiss);
    // The one message shown must name the text that was not found.
    ASSERT_EQ(h.services->asked.size(), 1u);
    EXPECT_NE(h.services->asked[0].find(u"mouse"), std::u16string::npos);
    EXPECT_EQ(left->GetSelectionStart().line, 0);
    EXPECT_FALSE(left->HasSelection());
}

TEST_F(TextViewDialogs, ReplaceReplacesTheFoundTextThenReplaceAllTheRestAsOneStep) {
    CFilePanel* left = Open("a cat\nthe cat\nno cat\n", "x\n");
    DriveEntryPoint(
        [&] {
            h.view->Find(true);
            return 0;
        },
        {[](wxDialog& dialog) { SetBox(dialog, 2285, "cat"); },
         [](wxDialog& dialog) { SetBox(dialog, 2267, "dog"); },
         [](wxDialog& dialog) { ClickControl(dialog, IDOK); },
         [](wxDialog& dialog) { ClickControl(dialog, 2264); },
         [](wxDialog& dialog) { ClickControl(dialog, IDCANCEL); }});
    EXPECT_EQ(h.SideText(0), u"a dog\nthe cat\nno cat\n");
    EXPECT_EQ(left->GetSelectionStart().line, 1);
    EXPECT_EQ(left->GetSelectedText(), u"cat");

    // The search box is not filled this time; the dialog comes up still looking for "cat". The
    // button 2265 then replaces the two that remain.
    DriveEntryPoint(
        [&] {
            h.view->Find(true);
            return 0;
        },
        {[](wxDialog& dialog) { SetBox(dialog, 2267, "bird"); },
         [](wxDialog& dialog) { ClickControl(dialog, 2265); }});
    EXPECT_EQ(h.SideText(0), u"a dog\nthe bird\nno bird\n");
    // A single undo must bring back both replacements, while the earlier "dog" stays because it
    // was a step of its own.
    h.view->OnCommand(ID_EDIT_UNDO);
    EXPECT_EQ(h.SideText(0), u"a dog\nthe cat\nno cat\n");
}

TEST_F(TextViewDialogs, GoToLineMovesTheCaretToTheLineTyped) {
    CFilePanel* left = Open("1\n2\n3\n4\n5\n", "1\n");
    wxString shown;
    DriveEntryPoint(
        [&] {
            h.view->GoToLine();
            return 0;
        },
        {[&](wxDialog& dialog) {
             // The proposed number is read before it is overwritten; it is the caret's line
             // counted from 1.
             shown = static_cast<wxTextCtrl*>(dialog.FindWindow(2191))->GetValue();
             SetBox(dialog, 2191, "4");
         },
         [](wxDialog& dialog) { ClickControl(dialog, IDOK); }});
    EXPECT_EQ(shown, "1");
    EXPECT_EQ(left->GetCaretPosition().line, 3);
    EXPECT_EQ(left->GetCaretPosition().column, 0);
}

TEST_F(TextViewDialogs, TheBookmarkCommentTypedIsKeptOnTheLine) {
    CFilePanel* left = Open("one\ntwo\n", "x\n");
    DriveEntryPoint(
        [&] {
            left->EditBookmarkComment();
            return 0;
        },
        {[](wxDialog& dialog) { SetBox(dialog, 2035, "look here"); },
         [](wxDialog& dialog) { ClickControl(dialog, IDOK); }});
    EXPECT_EQ(h.Result().lines[0].At(0).GetBookmark().GetComment(), u"look here");
}

TEST_F(TextViewDialogs, SaveAsWritesTheSideWhereTheUserChose) {
    Open("kept\r\ntext\r\n", "x\n");
    bool saved = false;
    // Ctrl+A selects the proposed name so that typing replaces it, and the empty step gives the
    // dialog time between inputs. Return is pressed only once the file control reports chosen.txt;
    // earlier it could accept another name.
    DriveEntryPoint(
        [&] {
            saved = h.view->SaveSideTo(0, true, u"");
            return 0;
        },
        {[](wxDialog& dialog) { FocusDialog(dialog); }, [](wxDialog&) {},
         [](wxDialog&) { PressKey('A', wxMOD_CONTROL); }, [](wxDialog&) { TypeText("chosen.txt"); },
         WaitUntil([](wxDialog& dialog) {
             auto* files = static_cast<wxFileCtrl*>(dialog.FindWindow(CEncodingFileDialog::IDC_FILES));
             return files->GetFilename() == "chosen.txt";
         }),
         [](wxDialog&) { PressKey(WXK_RETURN); }});
    EXPECT_TRUE(saved);
    // The bytes are compared to show that the line ends are still CR LF.
    EXPECT_EQ(::konfa::testing::TempDir::Read(h.dir / "chosen.txt"), "kept\r\ntext\r\n");
    // After saving under a new name the side belongs to the new file.
    EXPECT_EQ(h.view->GetSideFullPath(0), platform::Utf8ToUtf16((h.dir / "chosen.txt").string()));
}

// Not a dialog, but the same window in the program: an option that changes what counts as a difference
// compares the open files again, one that does not leaves the result alone.
TEST_F(TextViewDialogs, IgnoringCaseComparesTheOpenFilesAgain) {
    Open("Same\nother\n", "same\nother\n");
    // Counts the left side's change records that have either of the two lowest flag bits set,
    // which serves as the number of differences.
    auto changed = [&] {
        int count = 0;
        for (const engine::ChangeRecord& record : h.Result().changes[0])
            count += (record.flags & 3) != 0 ? 1 : 0;
        return count;
    };
    // Comparisons run as jobs that post their results to the box, so it must be drained for the
    // view to see them. The wait is at most 200 times 20 ms, about 4 seconds, and the last drain
    // picks up what was posted just as the jobs ended.
    auto settle = [&] {
        for (int i = 0; i < 200 && h.document->HasRunningJobs(); ++i) {
            h.box.WaitForPost(std::chrono::milliseconds(20));
            h.box.Drain();
        }
        h.box.Drain();
    };
    ASSERT_EQ(changed(), 1);
    // The search options change no comparison.
    uint32_t flags = h.shell.settings.SetLong(47, 1);
    h.view->TakeUpdate(PackUpdate(SettingsChangedRecord{flags}));
    // Checked straight after the update without settling, since a comparison, if one was started,
    // would still show as running.
    EXPECT_FALSE(h.document->HasRunningJobs());
    flags = h.shell.settings.SetLong(37, 1);
    // The view learns what changed from these flags alone; with zero flags the update below would
    // prove nothing.
    ASSERT_NE(flags, 0u);
    h.view->TakeUpdate(PackUpdate(SettingsChangedRecord{flags}));
    settle();
    // "Same" and "same" now count as equal, and they were the only difference.
    EXPECT_EQ(changed(), 0);
    // Turning the option off must bring the difference back, so the files are compared again in
    // both directions.
    flags = h.shell.settings.SetLong(37, 0);
    h.view->TakeUpdate(PackUpdate(SettingsChangedRecord{flags}));
    settle();
    EXPECT_EQ(changed(), 1);
}

// The encoding dialog: the row of 1252 in the list by language, chosen with OK.
int Row1252() {
    CEncodings encodings;
    // Sorted by name, as the dialog's list by language is, so that the index found here is the row
    // to select there.
    encodings.SortByName();
    for (size_t i = 0; i < encodings.localeList.size(); ++i)
        if (encodings.localeList[i]->codePage == 1252)
            return static_cast<int>(i);
    // The caller asserts that the row is not negative before using it.
    return -1;
}

std::vector<OpenDialogStep> ChooseEncodingRow(int row, bool allSides) {
    // The order matters: the list has to be switched to languages first, because the row number is
    // only right in that order. The row is captured by value since the steps run after this
    // function has returned.
    std::vector<OpenDialogStep> steps{
        [](wxDialog& dialog) { ClickControl(dialog, CLanguageDialog::IDC_BY_LANGUAGE); },
        [row](wxDialog& dialog) {
            static_cast<wxListBox*>(dialog.FindWindow(CLanguageDialog::IDC_LIST))->SetSelection(row);
        }};
    if (allSides)
        steps.push_back([](wxDialog& dialog) { ClickControl(dialog, CLanguageDialog::IDC_APPLY_TO_ALL); });
    steps.push_back([](wxDialog& dialog) { ClickControl(dialog, IDOK); });
    return steps;
}

TEST_F(TextViewDialogs, ASideIsReadAgainWithTheEncodingChosenInTheDialog) {
    Open("caf\xC3\xA9\n", "na\xC3\xAFve\n");
    int row = Row1252();
    ASSERT_GE(row, 0);
    DriveEntryPoint(
        [&] {
            h.view->OnCommand(ID_FIRSTFILEMENU_REOPENFIRSTFILEWITHENCODING);
            return 0;
        },
        ChooseEncodingRow(row, false));
    // The bytes C3 A9 are one character in UTF-8 but two in code page 1252, U+00C3 and U+00A9. The
    // right side was not asked for and keeps its UTF-8 reading.
    EXPECT_EQ(h.SideText(0), u"caf\u00C3\u00A9\n");
    EXPECT_EQ(h.document->GetSideEncoding(0)->codePage, 1252u);
    EXPECT_EQ(h.SideText(1), u"na\u00EFve\n");
    // Decoding every side with the encoding is one undo step.
    DriveEntryPoint(
        [&] {
            h.view->OnCommand(ID_EDIT_LANGUAGE);
            return 0;
        },
        ChooseEncodingRow(row, true));
    EXPECT_EQ(h.document->GetSideEncoding(1)->codePage, 1252u);
    // 65001 is the UTF-8 code page. The right side returning to it after one undo shows that it
    // was part of the same step as the left.
    h.view->OnCommand(ID_EDIT_UNDO);
    EXPECT_EQ(h.document->GetSideEncoding(1)->codePage, 65001u);
}

// Printing to a PDF writes every page of both sides, and a file that cannot be written leaves nothing
// behind and says so; a preview still open goes with the printing that showed it.
TEST_F(TextViewDialogs, PrintingToAFileWritesThePdfWholeOrNothing) {
    std::string left, right;
    for (int i = 0; i < 120; ++i) {
        left += "left " + std::to_string(i) + "\n";
        // Every ninth line differs, from 0 to 117, so "right 117" is the last text found only on
        // the right side and "left 119" is the last line of all. Finding both in the PDF shows
        // that neither side was cut short.
        right += (i % 9 != 0 ? "left " : "right ") + std::to_string(i) + "\n";
    }
    Open(left, right);
    TextViewPrinting printing(*h.view, h.shell.settings);
    FilePrintOptions options = GetFilePrintOptions(h.shell.settings);
    const std::filesystem::path target = h.dir / "printed.pdf";
    ASSERT_TRUE(printing.PrintToPdf(platform::Utf8ToUtf16(target.string()), options));
    // No partial file may stay beside the finished one.
    EXPECT_FALSE(std::filesystem::exists(target.string() + ".part"));
    std::string text;
    {
        // The closing dash makes pdftotext write to its standard output, which the pipe reads. The
        // tool has to be installed, or the text stays empty and the searches below fail.
        std::string command = "pdftotext -layout '" + target.string() + "' -";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char buffer[4096];
        size_t read = 0;
        while ((read = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            text.append(buffer, read);
        pclose(pipe);
    }
    EXPECT_NE(text.find("left 119"), std::string::npos);
    EXPECT_NE(text.find("right 117"), std::string::npos);

    // A folder that does not exist: the question box tells why, and no file is made.
    const std::filesystem::path missing = h.dir / "no such folder" / "printed.pdf";
    bool told = false;
    // The message is modal, so PrintToPdf returns only after the step has ended it. The flag shows
    // that a message really came up.
    DriveEntryPoint(
        [&] { return printing.PrintToPdf(platform::Utf8ToUtf16(missing.string()), options) ? 1 : 0; },
        {[&](wxDialog& dialog) {
            told = true;
            dialog.EndModal(IDOK);
        }});
    EXPECT_TRUE(told);
    EXPECT_FALSE(std::filesystem::exists(missing));
    // Neither the target nor its partial file may remain after the failure.
    EXPECT_FALSE(std::filesystem::exists(missing.string() + ".part"));

    // The preview goes with its printing.
    wxWeakRef<wxPreviewFrame> preview;
    {
        // The inner block ends the printing's life while its preview is still open, which is the
        // case under test.
        TextViewPrinting previewing(*h.view, h.shell.settings);
        previewing.ShowPreview();
        preview = previewing.GetPreviewFrame();
        ASSERT_NE(preview.get(), nullptr);
        TextViewHarness::Settle();
    }
    // The weak reference becomes null when the window is destroyed. No events are handled between
    // the end of the block and this check, so the frame must be gone at once and not merely queued
    // for deletion.
    EXPECT_EQ(preview.get(), nullptr);
}

} // namespace
} // namespace ondrix::konfa
