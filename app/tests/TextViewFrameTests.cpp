// The text view in the main window as the program shows it.
#include "app/TextViewDialogs.h"
#include "documents/DocumentBase.h"
#include "settings/ApplicationSettings.h"
#include "settings/SettingIds.h"
#include "ui/mainframe/DialogServices.h"
#include "ui/mainframe/MainFrame.h"
#include "ui/mainframe/MainStatusBar.h"
#include "ui/mainframe/ModalDialog.h"
#include "ui/mainframe/tests/support/DialogDriver.h"
#include "ui/mainframe/tests/support/EntryPointDriver.h"
#include "ui/textview/tests/support/TextViewFixture.h"

#include <gtest/gtest.h>

#include <wx/menu.h>
#include <wx/textctrl.h>

#include <filesystem>

// The text view in the main window as the program shows it: the menu bar's entries of the view's commands
// are on where the view can act, the side entries carry the sides' names, and choosing an entry runs it.

namespace ondrix::konfa {
namespace {

using namespace ondrix::konfa::testing;

constexpr uint32_t kReportCommand = 33185;
constexpr uint32_t kNewBinaryComparison = 33097;
constexpr uint32_t kFirstWindowEntry = 33211;

int MenuItemId(uint32_t command) {
    return command >= 0x8000 ? static_cast<int>(command) - 0x8000 : static_cast<int>(command);
}

class TextViewInFrame : public ::testing::Test {
protected:
    void SetUp() override {
        SetDialogServices(std::make_shared<CRecordingDialogServices>());
        SetApplicationSettings(h.settings());
        CKonfaConfig& config = h.shell.settings;
        frame = new CMainFrame(config, [this, &config](wxWindow* parent, CKonfaDocTemplate&, CDocument&) {
            view = new CFileComparisonView(parent, config);
            InstallTextViewDialogs(*view, config);
            return view;
        });
        frame->confirmClose = [](CComparisonWindow*) { return true; };
        docTemplate = std::make_unique<CKonfaDocTemplate>(160, u"Konfa.FileComparison", [this] {
            return std::make_unique<CFileComparisonDoc>(
                DocumentServices{&h.jobs, &h.user, &h.shell, &h.stubFrame, &h.box});
        });
        frame->Show();
        Settle();
    }
    void TearDown() override {
        frame->CloseAllComparisonWindows();
        frame->Destroy();
        Settle();
        docTemplate.reset();
        SetApplicationSettings(nullptr);
        SetDialogServices(nullptr);
    }
    // A comparison window over two files in a folder deeper than a menu entry shows.
    void Open(const std::string& left, const std::string& right) {
        std::filesystem::create_directories(h.dir / "a folder with a longer name");
        a = h.Write("a folder with a longer name/left.txt", left);
        b = h.Write("a folder with a longer name/right.txt", right);
        document = static_cast<CFileComparisonDoc*>(docTemplate->CreateComparison(*frame));
        ASSERT_NE(document, nullptr);
        Settle(2);
        ASSERT_NE(view, nullptr);
        document->Compare(a, b, u"", request::Synchronous);
        Settle(2);
        view->RecalcLayout();
        Settle(2);
    }
    // The menu bar's item of a command after the menus asked for the states of their items.
    wxMenuItem* Item(uint32_t command) {
        wxMenuBar* bar = frame->GetMenuBar();
        for (size_t i = 0; i < bar->GetMenuCount(); ++i)
            bar->GetMenu(i)->UpdateUI(frame);
        return bar->FindItem(MenuItemId(command));
    }
    void Choose(uint32_t command) {
        wxCommandEvent chosen(wxEVT_MENU, MenuItemId(command));
        chosen.SetEventObject(frame);
        frame->GetEventHandler()->ProcessEvent(chosen);
    }

    TextViewHarness h;
    std::unique_ptr<CKonfaDocTemplate> docTemplate;
    CMainFrame* frame = nullptr;
    CFileComparisonView* view = nullptr;
    CFileComparisonDoc* document = nullptr;
    std::u16string a, b;
};

TEST_F(TextViewInFrame, TheViewsMenuEntriesAreOnAndTheSaveEntriesNameTheSides) {
    Open("one\ntwo\n", "one\nTWO\n");
    h.shell.settings.strings[stringsetting::kSearchHistory] = u"two";
    struct Case {
        uint32_t command;
        bool enabled;
    };
    const Case cases[] = {
        {ID_EDIT_FIND, true},        {ID_EDIT_FIND_AGAIN, true},   {ID_EDIT_FIND_BACK, true},
        {ID_EDIT_REPLACE, true},     {ID_GOTO_LINE, true},         {ID_FILE_SAVE_AAA, true},
        {ID_FILE_SAVE_TO_AAA, true}, {ID_FILE_SAVE_BBB, true},     {ID_FILE_SAVE_TO_BBB, true},
        {ID_FILE_SAVE_CCC, false},   {ID_FILE_SAVE_TO_CCC, false}, {ID_FILE_SAVE, false},
        {ID_EDIT_PASTE, true},       {ID_EDIT_NEXT_EDIT, true},    {ID_EDIT_DELETE_BOOKMARKS, true},
    };
    for (const Case& c : cases) {
        wxMenuItem* item = Item(c.command);
        ASSERT_NE(item, nullptr) << c.command;
        EXPECT_EQ(item->IsEnabled(), c.enabled) << c.command << " " << item->GetItemLabelText();
    }
    // The side entries carry the file's place, shortened in the middle.
    std::string save = Item(ID_FILE_SAVE_AAA)->GetItemLabelText().utf8_string();
    EXPECT_EQ(save.rfind("Save /", 0), 0u) << save;
    EXPECT_NE(save.find("..."), std::string::npos) << save;
    EXPECT_EQ(save.substr(save.size() - 8), "left.txt") << save;
    std::string saveAs = Item(ID_FILE_SAVE_TO_BBB)->GetItemLabelText().utf8_string();
    EXPECT_EQ(saveAs.substr(saveAs.size() - 15), "right.txt As...") << saveAs;
    EXPECT_EQ(Item(ID_FILE_SAVE_CCC)->GetItemLabelText(), "Save Third File");
    // A title in place of the file, its ampersand shown as it is.
    document->SetPanelTitles(u"Mine & Theirs", u"", u"");
    EXPECT_EQ(Item(ID_FILE_SAVE_AAA)->GetItemLabelText(), "Save Mine & Theirs");
}

TEST_F(TextViewInFrame, SaveIsOnOnceTheActiveSideHasEditsAndChoosingItWritesTheSide) {
    Open("one\n", "two\n");
    CFilePanel* left = view->GetFilePanel(0);
    left->SetFocus();
    Settle(2);
    left->SetSelection({0, 0, 0}, {0, 0, 0}, true, true);
    left->TypeText(u"new ");
    ASSERT_TRUE(Item(ID_FILE_SAVE)->IsEnabled());
    Choose(ID_FILE_SAVE);
    EXPECT_EQ(::konfa::testing::TempDir::Read(h.dir / "a folder with a longer name" / "left.txt"),
              "new one\n");
    EXPECT_FALSE(Item(ID_FILE_SAVE)->IsEnabled()) << "nothing left to save";
}

TEST_F(TextViewInFrame, ChoosingGoToLineFromTheMenuAsksForTheLine) {
    Open("1\n2\n3\n4\n", "1\n");
    CFilePanel* left = view->GetFilePanel(0);
    left->SetFocus();
    Settle(2);
    DriveEntryPoint(
        [&] {
            Choose(ID_GOTO_LINE);
            return 0;
        },
        {[](wxDialog& dialog) { static_cast<wxTextCtrl*>(dialog.FindWindow(2191))->SetValue("3"); },
         [](wxDialog& dialog) { ClickControl(dialog, IDOK); }});
    EXPECT_EQ(left->GetCaretPosition().line, 2);
}

TEST_F(TextViewInFrame, ThePathFieldsStayEnabledAndTakeTypedTextWhileTheFrameUpdatesItsCommands) {
    Open("one\n", "two\n");
    // The frame's idle pass asks every window for its state; the fields' own ids are no commands.
    frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    Settle(2);
    for (int id : {2050, 2051}) {
        auto* field = dynamic_cast<wxTextCtrl*>(wxWindow::FindWindowById(id, view));
        ASSERT_NE(field, nullptr) << id;
        EXPECT_TRUE(field->IsEnabled()) << id;
        EXPECT_TRUE(field->IsEditable()) << id;
    }
    auto* left = static_cast<wxTextCtrl*>(wxWindow::FindWindowById(2050, view));
    left->SetFocus();
    left->SetInsertionPointEnd();
    left->WriteText("x");
    EXPECT_EQ(left->GetValue().Last(), 'x');
    // The menu items and the toolbar buttons still follow the commands.
    EXPECT_TRUE(Item(ID_EDIT_FIND)->IsEnabled());
    EXPECT_FALSE(Item(ID_FILE_SAVE)->IsEnabled());
}

TEST_F(TextViewInFrame, TheMenusCarryTheViewsSideEditingAndReportCommands) {
    Open("one\n", "two\n");
    CFilePanel* left = view->GetFilePanel(0);
    left->SetFocus();
    Settle(2);
    struct Case {
        uint32_t command;
        bool enabled;
    };
    const Case cases[] = {
        {ID_FILE_SAVE_AS, true},
        {ID_EDIT_INDENT, true},
        {ID_EDIT_UNINDENT, true},
        {ID_EDIT_LANGUAGE, true},
        {ID_FIRSTFILEMENU_REOPENFIRSTFILEWITHENCODING, true},
        {ID_SECONDFILEMENU_REOPENSECONDFILEWITHENCODING, true},
        // A two-way comparison has no third file to read again.
        {ID_THIRDFILEMENU_REOPENTHIRDFILEWITHENCODING, false},
        {kReportCommand, true},
        {ID_MARK_CONFLICTS, false},
    };
    for (const Case& c : cases) {
        wxMenuItem* item = Item(c.command);
        ASSERT_NE(item, nullptr) << c.command;
        EXPECT_EQ(item->IsEnabled(), c.enabled) << c.command << " " << item->GetItemLabelText();
    }
    // Indent from the menu indents the caret's line of the active side.
    left->SetSelection({0, 0, 0}, {0, 0, 0}, true, true);
    Choose(ID_EDIT_INDENT);
    EXPECT_TRUE(document->IsModified());
    // A new binary comparison is its own command, not the view's "view as binary".
    EXPECT_EQ(frame->GetMenuBar()->FindMenuItem("File", "New Binary Comparison"),
              MenuItemId(kNewBinaryComparison));
}

TEST_F(TextViewInFrame, TheStatusBarShowsTheActiveSidesLineColumnAndEncoding) {
    h.shell.settings.longs[11] = 1; // tabs expanded
    h.shell.settings.longs[12] = 4; // to stops of four
    Open("one\n\tx\n", "one\ntwo\nthree\n");
    CMainStatusBar* bar = frame->GetMainStatusBar();
    ASSERT_NE(bar, nullptr);
    CFilePanel* left = view->GetFilePanel(0);
    left->SetFocus();
    Settle(2);
    // After the tab: the fifth column of the second of two lines.
    left->SetSelection({1, 0, 1}, {1, 0, 1}, true, true);
    frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    Settle(4);
    EXPECT_EQ(bar->GetPaneText(111), "Ln 2 of 2");
    EXPECT_EQ(bar->GetPaneText(108), "Col 5");
    EXPECT_FALSE(bar->IsPaneDisabled(109));
    EXPECT_FALSE(bar->GetPaneText(109).empty());
    // The other side's caret.
    CFilePanel* right = view->GetFilePanel(1);
    right->SetFocus();
    Settle(2);
    right->SetSelection({0, 0, 2}, {0, 0, 2}, true, true);
    frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    Settle(4);
    EXPECT_EQ(bar->GetPaneText(111), "Ln 3 of 3");
    EXPECT_EQ(bar->GetPaneText(108), "Col 1");
}

TEST_F(TextViewInFrame, AChangeBlockTooLargeToCompareWithinItsLinesTurnsTheIndicatorOnAndASmallOneOff) {
    h.shell.settings.longs[313] = 100; // the largest block compared within its lines
    std::string left, right;
    for (int i = 0; i < 12; ++i) {
        left += "left line " + std::to_string(i) + "\n";
        right += "other text " + std::to_string(i * 7) + "\n";
    }
    Open(left, right);
    EXPECT_TRUE(h.services->indicatorOn);
    EXPECT_GE(h.services->indicatorValue, 144u);
    EXPECT_NE(h.services->indicatorText.find(u"144"), std::u16string::npos);
    // A comparison with one changed line leaves nothing out.
    Open("one\ntwo\n", "one\nTWO\n");
    EXPECT_FALSE(h.services->indicatorOn) << h.services->indicatorValue;
}

TEST_F(TextViewInFrame, TheWindowKeepsAMinimumSizeAndAnEmptyComparisonIsTitledByItsKind) {
    frame->SetSize(wxSize(100, 80));
    Settle(2);
    EXPECT_GE(frame->GetSize().x, 320);
    EXPECT_GE(frame->GetSize().y, 320);
    document = static_cast<CFileComparisonDoc*>(docTemplate->CreateComparison(*frame));
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->GetTitle(), u"File Comparison 1");
}

TEST_F(TextViewInFrame, TheWindowMenuListsTheComparisonsBeforeItOpens) {
    Open("one\n", "two\n");
    Open("three\n", "four\n");
    wxMenuBar* bar = frame->GetMenuBar();
    wxMenu* windows = bar->GetMenu(static_cast<size_t>(bar->FindMenu("Window")));
    ASSERT_NE(windows, nullptr);
    // No opening of the menu: its entries are already there when GTK measures it.
    int numbered = 0;
    for (wxMenuItem* item : windows->GetMenuItems())
        if (item->GetId() >= MenuItemId(kFirstWindowEntry) &&
            item->GetId() < MenuItemId(kFirstWindowEntry) + 20)
            ++numbered;
    EXPECT_EQ(numbered, 2);
    wxMenuItem* current = windows->FindItem(MenuItemId(kFirstWindowEntry));
    ASSERT_NE(current, nullptr);
    EXPECT_TRUE(current->IsChecked());
    frame->CloseAllComparisonWindows();
    Settle(2);
    EXPECT_EQ(windows->FindItem(MenuItemId(kFirstWindowEntry)), nullptr);
}

} // namespace
} // namespace ondrix::konfa
