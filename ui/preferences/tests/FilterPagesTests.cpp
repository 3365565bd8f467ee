// The folder filters page driven as a user would: a new scheme (a name in use refused), patterns added,
// edited, moved and removed, Cancel after New leaving no row, a scheme chosen and applied; then a folder
// comparison over real files uses the applied scheme.
#include "ui/preferences/FilterPages.h"

#include "folderscan/FolderScan.h"
#include "foundation/VirtualFileSystem.h"
#include "settings/SettingIds.h"
#include "tests/support/TempDir.h"
#include "ui/preferences/tests/support/RichPagesFixture.h"
#include "vfs/VirtualFileSystemRegistry.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/textctrl.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>

using namespace ondrix::konfa;
using namespace ondrix::konfa::testing;

namespace {

// Drives the folder filters page with steps run by DriveModal, then checks the scheme text it
// stored. The helpers look up the page, its pattern list and its scheme choice when called,
// because the steps are built before the dialog runs. Values seen along the way go into locals
// that are checked after the dialog has closed. The longest test ends by feeding a scheme list
// through CompareFolders, which scans two real folders and reports the rows that were compared or
// filtered.
class FilterPageTest : public RichPagesTest {
protected:
    CFolderComparisons_Filters* Page() { return FindPage<CFolderComparisons_Filters>(); }
    wxListCtrl* List() { return Page()->GetPatternList(); }
    wxChoice* Combo() { return static_cast<wxChoice*>(Page()->FindWindow(2124)); }
    bool Enabled(int id) { return Page()->FindWindow(id)->IsEnabled(); }
    // Counted row by row: the toolkit's own count lags behind rows deleted and inserted.
    long SelectedCount() {
        long count = 0;
        for (long row = 0; row < List()->GetItemCount(); ++row)
            count += RowSelected(List(), row) ? 1 : 0;
        return count;
    }
    // Callers use column 1 for the kind and column 2 for the pattern text; the result follows the
    // order of the rows, which the move checks depend on.
    std::vector<std::u16string> Texts(long column) {
        std::vector<std::u16string> texts;
        for (long row = 0; row < List()->GetItemCount(); ++row)
            texts.push_back(FromWx(List()->GetItemText(row, static_cast<int>(column))));
        return texts;
    }
    // The edit of the dialog showing, typed over.
    static std::vector<DialogStep> TypeInto(int id, const wxString& text) {
        // Expects the dialog to have put the focus in this edit already and fails if it has not,
        // so the initial focus is tested too. Selecting all lets the typing replace an earlier
        // entry.
        return {[id] {
                    wxWindow* edit = wxWindow::FindFocus();
                    ASSERT_NE(edit, nullptr);
                    ASSERT_EQ(edit->GetId(), id);
                    static_cast<wxTextCtrl*>(edit)->SelectAll();
                },
                [text] { TypeText(text); }};
    }
    // The dialog is looked up when the step runs. It cannot be captured earlier, since it does not
    // exist while the list of steps is being built.
    template <class Dialog> static DialogStep ClickIn(int id) {
        return [id] { ClickControl(*FindShowingDialog<Dialog>(), id); };
    }
};

void Append(std::vector<DialogStep>& steps, const std::vector<DialogStep>& more) {
    steps.insert(steps.end(), more.begin(), more.end());
}

// Rows of a folder comparison of the two folders with the scheme text: "path" for a row compared, "path
// filtered" for one the scheme left out.
std::set<std::string> CompareFolders(const std::filesystem::path& left, const std::filesystem::path& right,
                                     const std::u16string& schemes, const std::filesystem::path& work) {
    ::setenv("KONFA_FSPROVIDER_MODULE", FSPROVIDER_MODULE_PATH, 1);
    auto registry = std::make_shared<VirtualFileSystemRegistryWin32>();
    // The provider list is written into the test's own folder with a single entry, so the scan
    // does not depend on a list installed on the machine.
    std::filesystem::path list = work / "vfsproviders.ini";
    std::ofstream(list) << "[.]\nprogid=Konfa7.Win32VFS.1\nurlseparators=/\n";
    registry->LoadPluginList(list.string(), u"Software\\Ondrix\\Konfa\\7.0");
    // The registry is global. It is set before the scan and reset to null at the end, so that no
    // later test finds this one still in place.
    ondrix::base::SetVirtualFileSystemRegistry(registry);
    // The least a scan needs from its job: it is never abandoned, progress and status texts are
    // dropped, and the mutex is a real one because the scan may lock it.
    class Job : public FolderScanJob {
    public:
        bool IsAbandoned() override { return false; }
        void ReportProgress(int) override {}
        void Abandon() override {}
        void SetStatusText(const std::u16string&) override {}
        std::mutex& GetMutex() override { return mutex; }
        std::mutex mutex;
    } job;
    FolderScanSettings settings;
    settings.patternFilterSchemes = schemes;
    // Widens the path byte by byte, which is right for ASCII paths only.
    auto url = [](const std::filesystem::path& path) {
        std::string text = path.string();
        return std::u16string(text.begin(), text.end());
    };
    auto record = std::make_shared<FolderDiffInfo>(url(left), url(right), u"", false);
    // Run is called directly, and the results are read from the record once it has returned.
    FolderScan(*registry, job, record, settings).Run();
    std::set<std::string> rows;
    for (const FinishedResult& result : record->finishedResults) {
        // A finished result names its node by id only, so the path has to be fetched from the
        // tree.
        ResultNode* node = record->tree->FindNode(result.nodeId);
        std::string path;
        // Path parts are separated by the character with code 1, which is turned into a slash:
        // code 1 followed by "main.c" becomes "/main.c".
        for (char16_t c : node->GetRelativePath())
            path += c == 1 ? '/' : static_cast<char>(c);
        // The set sorts the rows, so the order in which the scan finishes them does not affect the
        // comparison.
        rows.insert(path + (result.row.results[0] == kPairFiltered ? " filtered" : ""));
    }
    ondrix::base::SetVirtualFileSystemRegistry(nullptr);
    return rows;
}

TEST_F(FilterPageTest, ASchemeIsMadeEditedChosenAndAppliedAndTheFolderComparisonUsesIt) {
    wxString refusal;
    std::vector<std::u16string> schemesAfterNew, patternsAfterNew, kindsAfterEdit, patternsAfterMoves;
    // Each flag starts as the opposite of the value expected below, so a step that is skipped
    // cannot pass unnoticed.
    bool upAtTop = true, downAtTop = false, editWithTwo = true, removeWithTwo = false;
    long rowsAfterCancel = -1;
    wxString newPatternTitle;
    std::vector<DialogStep> steps = {[&] { ChoosePage<CFolderComparisons_Filters>(); },
                                     [&] { ClickControl(*dialog, 2213); },
                                     WaitForDialog<CNewSchemeDialog>("the new scheme's name")};
    // A name that differs from the default scheme's only in letter case is refused.
    Append(steps, TypeInto(2214, "all FILES and folders"));
    Append(steps,
           {ClickIn<CNewSchemeDialog>(IDOK), WaitForMessageBox(), [&] { refusal = ShowingMessageBoxText(); },
            [] { AnswerMessageBox(); }, WaitForNoMessageBox()});
    // The refusal leaves the name dialog open with the focus in its edit, so the second name is
    // typed over the first without opening the dialog again.
    Append(steps, TypeInto(2214, "Sources"));
    Append(steps, {ClickIn<CNewSchemeDialog>(IDOK), WaitForNoDialog<CNewSchemeDialog>("the name taken"),
                   [&] {
                       // The new scheme is listed first, before the default one, and starts with
                       // two "**" patterns.
                       for (unsigned i = 0; i < Combo()->GetCount(); ++i)
                           schemesAfterNew.push_back(FromWx(Combo()->GetString(i)));
                       patternsAfterNew = Texts(2);
                       ClickControl(*dialog, 2212);
                   },
                   WaitForDialog<CEditPatternDialog>("the new pattern"),
                   [&] {
                       CEditPatternDialog* editor = FindShowingDialog<CEditPatternDialog>();
                       newPatternTitle = editor->GetTitle();
                       // The dialog is given its choices directly, with no click on the lists; the
                       // pattern text is typed afterwards and OK takes all three.
                       static_cast<wxChoice*>(editor->FindWindow(2236))->SetSelection(1); // exclude
                       static_cast<wxChoice*>(editor->FindWindow(2235))->SetSelection(0); // files
                   }});
    Append(steps, TypeInto(2234, "*.o"));
    Append(steps,
           {ClickIn<CEditPatternDialog>(IDOK), WaitForNoDialog<CEditPatternDialog>("the pattern added"),
            // New, then Cancel: no row stays.
            [&] { ClickControl(*dialog, 2212); }, WaitForDialog<CEditPatternDialog>("another pattern"),
            ClickIn<CEditPatternDialog>(IDCANCEL),
            WaitForNoDialog<CEditPatternDialog>("the pattern cancelled"),
            [&] {
                // Two patterns from the new scheme plus "*.o" make three; a row left by the
                // cancelled pattern would make four.
                rowsAfterCancel = List()->GetItemCount();
                // The new row is selected: edit it.
                ClickControl(*dialog, 2098);
            },
            WaitForDialog<CEditPatternDialog>("the pattern's editor"),
            [&] {
                CEditPatternDialog* editor = FindShowingDialog<CEditPatternDialog>();
                static_cast<wxChoice*>(editor->FindWindow(2235))->SetSelection(2); // files and folders
            },
            ClickIn<CEditPatternDialog>(IDOK), WaitForNoDialog<CEditPatternDialog>("the pattern edited"),
            [&] {
                kindsAfterEdit = Texts(1);
                // The pattern stands in row 2, so two moves up bring it to the top. Each is a
                // separate step, and the wait that follows needs both to have been handled.
                ClickControl(*dialog, 2209);
            },
            [&] { ClickControl(*dialog, 2209); },
            WaitFor([&] { return RowSelected(List(), 0) && !Enabled(2209); }, "the pattern at the top"),
            [&] {
                // At the top there is nowhere further up to go, so only the button for moving down
                // stays enabled.
                upAtTop = Enabled(2209);
                downAtTop = Enabled(2208);
                patternsAfterMoves = Texts(2);
                // The second row joins the selection, as a click with Ctrl adds it; the list tells
                // the page of the change.
                List()->SetItemState(1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
                Page()->UpdateButtons();
            },
            WaitFor([&] { return SelectedCount() == 2 && Enabled(2081); }, "two patterns selected"),
            [&] {
                // Editing works on a single pattern and is disabled with two selected, while
                // removing accepts several.
                editWithTwo = Enabled(2098);
                removeWithTwo = Enabled(2081);
                // Rows 0 and 1 are "*.o" and the "**" for folders. Removing them leaves the "**"
                // for files, the one pattern the stored scheme is checked for.
                ClickControl(*dialog, 2081);
            },
            WaitFor([&] { return List()->GetItemCount() == 1; }, "two patterns removed"),
            [&] {
                // Choose the default scheme, then "Sources" again: each becomes the first.
                Combo()->SetSelection(1);
                // SetSelection changes the choice without sending an event, so the page would not
                // notice. The event is built by hand with the index and the sender a user's choice
                // would carry.
                wxCommandEvent event(wxEVT_CHOICE, 2124);
                event.SetInt(1);
                event.SetEventObject(Combo());
                Combo()->ProcessWindowEvent(event);
            },
            [&] {
                // Index 1 is a different scheme this time: the step before moved the default one
                // to the front and "Sources" to second place. Choosing it brings "Sources" back to
                // the front.
                Combo()->SetSelection(1);
                wxCommandEvent event(wxEVT_CHOICE, 2124);
                event.SetInt(1);
                event.SetEventObject(Combo());
                Combo()->ProcessWindowEvent(event);
            },
            [&] { ClickControl(*dialog, COptionsDialog::kApplyId); },
            WaitFor([&] { return !host.applied.empty(); }, "the scheme applied"),
            [&] { ClickControl(*dialog, IDOK); }});
    int result = DriveModal(
        *dialog, [&] { return dialog->DoModal(); }, steps);
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(refusal, "A scheme of that name exists already. Choose another name.");
    EXPECT_EQ(schemesAfterNew, (std::vector<std::u16string>{u"Sources", u"All Files and Folders"}));
    EXPECT_EQ(patternsAfterNew, (std::vector<std::u16string>{u"**", u"**"}));
    EXPECT_EQ(newPatternTitle, "New Pattern");
    // Only the pattern confirmed with OK has added a row.
    EXPECT_EQ(rowsAfterCancel, 3);
    EXPECT_EQ(kindsAfterEdit, (std::vector<std::u16string>{u"Folders", u"Files", u"Files and folders"}));
    EXPECT_EQ(patternsAfterMoves, (std::vector<std::u16string>{u"*.o", u"**", u"**"}));
    EXPECT_FALSE(upAtTop);
    EXPECT_TRUE(downAtTop);
    EXPECT_FALSE(editWithTwo);
    EXPECT_TRUE(removeWithTwo);

    // The applied text lists "Sources" first, with the exclude pattern and the files' "**" left.
    std::u16string stored = host.settings.GetString(stringsetting::kPatternFilterSchemes);
    std::vector<engine::PatternsScheme> schemes;
    engine::ParseFilterSchemes(stored, schemes);
    ASSERT_EQ(schemes.size(), 2u);
    EXPECT_EQ(schemes[0].name, u"Sources");
    ASSERT_EQ(schemes[0].patterns.size(), 1u);
    // Apply and the closing OK each leave one entry. The change flags are looked for in the first,
    // the one made by Apply.
    ASSERT_EQ(host.applied.size(), 2u);
    EXPECT_NE(host.applied[0] & CKonfaConfig::GetStringChangeFlags(stringsetting::kPatternFilterSchemes), 0u);

    // A scheme that includes the files' "**" and leaves out "*.o", on real folders.
    konfa::testing::TempDir work;
    // Write returns the path of the file, so its parent is the left folder to compare.
    std::string left = work.Write("left/main.c", "int main;\n").parent_path().string();
    work.Write("left/main.o", "1\n");
    work.Write("right/main.c", "int main;\n");
    work.Write("right/main.o", "2\n");
    // The exclude pattern was removed on the page, so the scheme gets both patterns here before it
    // is used. The include pattern admits everything and the exclude pattern then takes "*.o" out
    // again.
    schemes[0].patterns = {{engine::pfInclude, engine::pmFilesAndFolders, u"**"},
                           {engine::pfExclude, engine::pmFiles, u"*.o"}};
    // Both files exist on both sides. "main.o" differs in content but is reported as filtered, and
    // "main.c" is compared as usual.
    EXPECT_EQ(CompareFolders(left, work / "right", engine::SerializeFilterSchemes(schemes), work.Path()),
              (std::set<std::string>{"/main.c", "/main.o filtered"}));
}

TEST_F(FilterPageTest, UnreadableTextShowsTheDefaultListAndAnUntouchedPageWritesNothing) {
    // The text is set before Rebuild, so that the dialog is made anew with the unreadable list in
    // its settings.
    host.settings.SetString(stringsetting::kPatternFilterSchemes, u"7\nnot a scheme list\n");
    Rebuild();
    std::vector<std::u16string> shown;
    int result = DriveModal(*dialog, [&] { return dialog->DoModal(); },
                            {[&] { ChoosePage<CFolderComparisons_Filters>(); },
                             [&] {
                                 for (unsigned i = 0; i < Combo()->GetCount(); ++i)
                                     shown.push_back(FromWx(Combo()->GetString(i)));
                                 ClickControl(*dialog, IDOK);
                             }});
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(shown, (std::vector<std::u16string>{u"All Files and Folders"}));
    // The default list was only shown. Closing with OK and no edit must leave the stored text as
    // it was, even though it cannot be read.
    EXPECT_EQ(host.settings.GetString(stringsetting::kPatternFilterSchemes), u"7\nnot a scheme list\n");
}

TEST_F(FilterPageTest, RemovingTheLastSchemeLeavesTheDefaultOne) {
    std::vector<std::u16string> patterns;
    int result =
        DriveModal(*dialog, [&] { return dialog->DoModal(); },
                   {[&] { ChoosePage<CFolderComparisons_Filters>(); }, [&] { ClickControl(*dialog, 2082); },
                    [&] {
                        // The removal leaves no scheme to show, so the page fills in the default
                        // one, recognizable by its two "**" patterns.
                        patterns = Texts(2);
                        ClickControl(*dialog, IDOK);
                    }});
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(patterns, (std::vector<std::u16string>{u"**", u"**"}));
    std::vector<engine::PatternsScheme> schemes;
    // Read back from the settings, to show that the default scheme was stored and not only
    // displayed.
    engine::ParseFilterSchemes(host.settings.GetString(stringsetting::kPatternFilterSchemes), schemes);
    ASSERT_EQ(schemes.size(), 1u);
    EXPECT_EQ(schemes[0].name, u"All Files and Folders");
    // 7 is no include or exclude value, and the function answers with a fixed word for it.
    EXPECT_EQ(FolderFilterIncludeExcludeText(7), u"Unknown");
    EXPECT_EQ(FolderFilterKindText(engine::pmFolders), u"Folders");
}

} // namespace
