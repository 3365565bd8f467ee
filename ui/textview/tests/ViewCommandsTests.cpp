// The text view's command states and texts as menus and buttons ask for them.
#include "foundation/CharacterEncoding.h"
#include "settings/SettingIds.h"
#include "ui/framework/NewScrollBar.h"
#include "ui/textview/tests/support/TextViewFixture.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <wx/textctrl.h>
#include <wx/uiaction.h>

// The text view's command states and texts as menus and buttons ask for them, and its commands for
// saving the active side elsewhere, tab and block indent, marking conflicts, the text the find dialog
// opens with, and reading or decoding sides with another encoding.

namespace ondrix::konfa {
namespace {

using testing::ScriptedServices;
using testing::TextViewHarness;

std::string Utf8(const std::u16string& text) {
    return platform::Utf16ToUtf8(text);
}

struct RecordingDialogs : ITextViewDialogs {
    int ShowSaveFileDialog(const std::u16string&, std::u16string&, int&, std::shared_ptr<CharacterEncoding>&,
                           int folderSetting) override {
        saveFolders.push_back(folderSetting);
        return 2; // cancelled
    }
    int ShowSaveFileUrlDialog(const std::u16string&, std::u16string&, int&,
                              std::shared_ptr<CharacterEncoding>&, int) override {
        return 2;
    }
    bool ShowFindDialog(bool, FindRequest& request) override {
        findTexts.push_back(request.text);
        return false;
    }
    bool ShowBookmarkCommentDialog(std::u16string&) override { return false; }
    bool ShowGoToLineDialog(int64_t&) override { return false; }
    bool ShowEncodingDialog(std::shared_ptr<CharacterEncoding>& encoding, bool& allSides) override {
        offered.push_back(encoding ? encoding->codePage : 0);
        if (!choose)
            return false;
        encoding = choose;
        allSides = chooseAll;
        return true;
    }
    bool Print(PrintKind kind) override {
        prints.push_back(kind);
        return printed;
    }
    std::vector<int> saveFolders;
    std::vector<std::u16string> findTexts;
    std::vector<PrintKind> prints;
    std::vector<uint32_t> offered;
    std::shared_ptr<CharacterEncoding> choose;
    bool chooseAll = false;
    bool printed = true;
};

struct HistoryServices : ScriptedServices {
    void AddToFileComparisonHistory(const std::vector<SideLocation>& sides, int limit) override {
        history.push_back(sides);
        limits.push_back(limit);
    }
    CDocTemplate* FindDocTemplateForPaths(const SideLocation[3]) override { return templateForPaths; }
    void LoadUrlsIntoComparison(CDocTemplate*, const SideLocation[3], int) override { ++openedElsewhere; }
    std::vector<std::vector<SideLocation>> history;
    std::vector<int> limits;
    int ShowOpenFileDialog(CView*, const std::u16string&, SideLocation[3], int side, int, int) override {
        openDialogSides.push_back(side);
        return 2; // cancelled
    }
    std::u16string ShowSaveComparisonDialog(CView*, const std::u16string&, const std::u16string&) override {
        return comparisonTarget;
    }
    void OpenDocumentFile(const std::u16string&) override { ++openedByName; }
    // A drop opens the file as dropped: an options file asks before it replaces the settings.
    void OpenDroppedFile(const std::u16string& path) override { openedDocuments.push_back(path); }
    std::vector<std::u16string> openedDocuments;
    int openedByName = 0;
    CDocTemplate* templateForPaths = nullptr;
    int openedElsewhere = 0;
    std::vector<int> openDialogSides;
    std::u16string comparisonTarget;
};

struct ViewCommands : ::testing::Test {
    TextViewHarness h;
    RecordingDialogs dialogs;
    std::shared_ptr<HistoryServices> services = std::make_shared<HistoryServices>();

    ViewCommands() {
        h.dialogs = &dialogs;
        SetApplicationServices(services);
    }
    CommandState State(uint32_t id) {
        CommandState state;
        state.id = id;
        EXPECT_TRUE(h.view->OnUpdateCommand(state)) << "the view answers for " << id;
        return state;
    }
    void Focus(int side) {
        h.Panel(side)->SetFocus();
        TextViewHarness::Settle(2);
        ASSERT_EQ(h.view->GetActivePanel(), h.Panel(side));
    }
    void Select(int side, PanelPosition anchor, PanelPosition caret) {
        h.Panel(side)->SetSelection(anchor, caret, true, true);
    }
};

// The save entries of each side: on once the side was read, named after the side's title, else its file
// (shortened in the middle), else the side's default name.
TEST_F(ViewCommands, EachSidesSaveEntriesAreOnAndNamedAfterTheSide) {
    std::filesystem::create_directories(h.dir / "a folder with a longer name");
    const std::u16string leftPath = h.Write("a folder with a longer name/left.txt", "one\n");
    h.OpenPaths(leftPath, h.Write("a folder with a longer name/right.txt", "two\n"), u"");
    const std::string left = Utf8(leftPath);
    ASSERT_GT(left.size(), 32u) << "the test's files lie deeper than a menu shows";
    struct Case {
        uint32_t id;
        bool enabled;
        std::string start;
        std::string end;
    };
    const Case cases[] = {
        {ID_FILE_SAVE_AAA, true, "Save ", "left.txt"},
        {ID_FILE_SAVE_TO_AAA, true, "Save ", "left.txt As..."},
        {ID_FILE_SAVE_BBB, true, "Save ", "right.txt"},
        {ID_FILE_SAVE_TO_BBB, true, "Save ", "right.txt As..."},
        {ID_FILE_SAVE_CCC, false, "Save Third File", ""},
        {ID_FILE_SAVE_TO_CCC, false, "Save Third File As...", ""},
    };
    for (const Case& c : cases) {
        CommandState state = State(c.id);
        EXPECT_EQ(state.enabled, c.enabled) << c.id;
        ASSERT_TRUE(state.text.has_value()) << c.id;
        std::string text = Utf8(*state.text);
        EXPECT_EQ(text.rfind(c.start, 0), 0u) << text;
        EXPECT_TRUE(text.size() >= c.end.size() &&
                    text.compare(text.size() - c.end.size(), c.end.size(), c.end) == 0)
            << text;
        if (c.enabled) {
            // The path is shortened in the middle to 32 characters.
            std::string name = text.substr(5, text.find(" As...") == std::string::npos ? std::string::npos
                                                                                       : text.size() - 5 - 6);
            EXPECT_EQ(name.size(), 32u) << text;
            EXPECT_NE(name.find("..."), std::string::npos) << text;
            EXPECT_EQ(name.substr(0, 5), left.substr(0, 5)) << text;
        }
    }
    // A title names the side; an ampersand in it is shown, not taken for an access key.
    h.document->SetPanelTitles(u"Mine & Theirs", u"", u"");
    EXPECT_EQ(State(ID_FILE_SAVE_AAA).text, u"Save Mine && Theirs");
    EXPECT_EQ(State(ID_FILE_SAVE_TO_AAA).text, u"Save Mine && Theirs As...");
}

TEST_F(ViewCommands, ASideThatCouldNotBeReadCannotBeSaved) {
    std::u16string present = h.Write("present.txt", "one\n");
    std::u16string missing = platform::Utf8ToUtf16((h.dir / "missing.txt").string());
    h.OpenPaths(present, missing, u"");
    EXPECT_TRUE(State(ID_FILE_SAVE_AAA).enabled);
    EXPECT_FALSE(State(ID_FILE_SAVE_BBB).enabled);
    EXPECT_FALSE(State(ID_FILE_SAVE_TO_BBB).enabled);
}

// Save follows the active side's edits, Save As the active side's save-as entry, and Save As saves the
// active side where the user says.
TEST_F(ViewCommands, SaveAndSaveAsFollowTheActiveSide) {
    h.Open("one\n", "two\n", "three\n");
    ASSERT_EQ(h.view->GetPanelCount(), 3);
    Focus(1);
    EXPECT_FALSE(State(ID_FILE_SAVE).enabled) << "nothing edited";
    EXPECT_TRUE(State(ID_FILE_SAVE_AS).enabled);
    Select(1, {0, 0, 0}, {0, 0, 0});
    h.Panel(1)->TypeText(u"x");
    EXPECT_TRUE(State(ID_FILE_SAVE).enabled);
    Focus(0);
    EXPECT_FALSE(State(ID_FILE_SAVE).enabled) << "the left side has no edits";
    // Save As asks where to save the active side: the save dialog of each side remembers its own folder.
    h.view->OnCommand(ID_FILE_SAVE_AS);
    Focus(2);
    h.view->OnCommand(ID_FILE_SAVE_AS);
    EXPECT_EQ(dialogs.saveFolders, (std::vector<int>{127, 207}));
}

// Entries that need text, a search, a result or three files.
TEST_F(ViewCommands, FindGoToAndTheOtherEntriesAreOnWhereTheyCanAct) {
    h.Open("", "alpha\nbeta\n");
    h.shell.settings.strings[stringsetting::kSearchHistory].clear();
    struct Case {
        uint32_t id;
        bool onEmptySide;
        bool onSideWithLines;
        bool withSearch;
    };
    const Case cases[] = {
        {ID_EDIT_FIND, false, true, true},
        {ID_EDIT_REPLACE, false, true, true},
        {ID_EDIT_FIND_AGAIN, false, false, true},
        {ID_EDIT_FIND_BACK, false, false, true},
        {ID_GOTO_LINE, true, true, true},
        {ID_EDIT_INDENT, false, true, true},
        {ID_EDIT_UNINDENT, false, true, true},
        {ID_EDIT_LANGUAGE, false, true, true},
        {ID_EDIT_NEXT_EDIT, false, true, true},
        {ID_EDIT_PREVIOUS_EDIT, false, true, true},
        {ID_EDIT_BOOKMARK_COMMENT, false, true, true},
        {ID_EDIT_DELETE_BOOKMARKS, false, true, true},
        {ID_EDIT_MARK_RESOLVED, false, true, true},
        {ID_EDIT_NEXT_CONFLICT, false, false, false},
        {ID_EDIT_PREVIOUS_CONFLICT, false, false, false},
        {ID_MARK_CONFLICTS, false, false, false},
        {ID_FIRSTFILEMENU_REOPENFIRSTFILEWITHENCODING, true, true, true},
        {ID_SECONDFILEMENU_REOPENSECONDFILEWITHENCODING, true, true, true},
        // A two-way comparison has no third file.
        {ID_THIRDFILEMENU_REOPENTHIRDFILEWITHENCODING, false, false, false},
        {ID_CTRL_TAB, true, true, true},
        {ID_EDIT_PASTE, true, true, true},
    };
    for (const Case& c : cases) {
        h.shell.settings.strings[stringsetting::kSearchHistory].clear();
        Focus(0);
        EXPECT_EQ(State(c.id).enabled, c.onEmptySide) << c.id << " on a side without lines";
        Focus(1);
        EXPECT_EQ(State(c.id).enabled, c.onSideWithLines) << c.id << " on a side with lines";
        h.shell.settings.strings[stringsetting::kSearchHistory] = u"beta";
        EXPECT_EQ(State(c.id).enabled, c.withSearch) << c.id << " once something was searched for";
    }
}

TEST_F(ViewCommands, ConflictEntriesAreOnInThreeWayComparisonsWithConflicts) {
    h.Open("one\nLEFT\nthree\n", "one\ntwo\nthree\n", "one\nRIGHT\nthree\n");
    Focus(0);
    EXPECT_TRUE(State(ID_EDIT_NEXT_CONFLICT).enabled);
    EXPECT_TRUE(State(ID_MARK_CONFLICTS).enabled);
    EXPECT_TRUE(State(ID_THIRDFILEMENU_REOPENTHIRDFILEWITHENCODING).enabled);
    h.Open("one\nLEFT\nthree\n", "one\ntwo\nthree\n", "one\ntwo\nthree\n");
    EXPECT_FALSE(State(ID_MARK_CONFLICTS).enabled) << "no conflict";
}

TEST_F(ViewCommands, MarkingConflictsMarksTheirLinesAsOneUndoStep) {
    h.Open("one\nLEFT\nthree\n", "one\ntwo\nthree\n", "one\nRIGHT\nthree\n");
    ASSERT_EQ(h.view->GetPanelCount(), 3);
    h.view->OnCommand(ID_MARK_CONFLICTS);
    for (int side = 0; side < 3; ++side) {
        EXPECT_EQ(h.Result().lines[static_cast<size_t>(side)].At(1).GetBookmark().GetType() & 0x20, 0x20)
            << side;
        EXPECT_EQ(h.Result().lines[static_cast<size_t>(side)].At(0).GetBookmark().GetType() & 0x20, 0)
            << side;
    }
    EXPECT_FALSE(h.document->IsSideModified(1)) << "marks are not edits";
    h.document->GetCommandManager().Undo();
    for (int side = 0; side < 3; ++side)
        EXPECT_EQ(h.Result().lines[static_cast<size_t>(side)].At(1).GetBookmark().GetType() & 0x20, 0)
            << side;
}

// The find dialog opens with the selection within a line, else the word at the caret.
TEST_F(ViewCommands, TheFindDialogOpensWithTheSelectionOrTheWordAtTheCaret) {
    h.Open("int some_value = other(42);\nsecond line\n", "x\n");
    h.shell.settings.strings[stringsetting::kSearchHistory] = u"earlier search";
    Focus(0);
    struct Case {
        PanelPosition anchor;
        PanelPosition caret;
        std::u16string text;
    };
    const Case cases[] = {
        {{6, 0, 0}, {6, 0, 0}, u"some_value"},                                   // inside a word
        {{4, 0, 0}, {4, 0, 0}, u"some_value"},                                   // at its start
        {{14, 0, 0}, {14, 0, 0}, u"some_value"},                                 // just after it
        {{15, 0, 0}, {15, 0, 0}, u""},                                           // between two blanks
        {{23, 0, 0}, {23, 0, 0}, u"42"},         {{0, 0, 0}, {3, 0, 0}, u"int"}, // a selection within a line
        {{17, 0, 0}, {22, 0, 1}, u"line"}, // over two lines: the word at the caret
        {{0, 0, 0}, {8, 0, 0}, u"int some"},
    };
    for (const Case& c : cases) {
        Select(0, c.anchor, c.caret);
        h.view->OnCommand(ID_EDIT_FIND);
        ASSERT_FALSE(dialogs.findTexts.empty());
        EXPECT_EQ(Utf8(dialogs.findTexts.back()), Utf8(c.text)) << c.caret.column << "," << c.caret.line;
    }
    h.view->OnCommand(ID_EDIT_REPLACE);
    EXPECT_EQ(Utf8(dialogs.findTexts.back()), "int some");
}

// Block indent and unindent: white space measured with the tab width, tabs kept where they fit, one undo
// step, and the whole lines selected afterwards.
TEST_F(ViewCommands, IndentAndUnindentTheSelectedLines) {
    h.shell.settings.longs[longsetting::kTabExpandVal] = 8;
    h.shell.settings.longs[longsetting::kBlockIndent] = 2;
    struct Case {
        const char* what;
        std::string text;
        PanelPosition anchor;
        PanelPosition caret;
        uint32_t command;
        std::u16string expected;
        PanelPosition selectedTo;
    };
    const Case cases[] = {
        {"indent: the end line at column 0 is not selected",
         "a\nb\nc\nd\n",
         {1, 0, 0},
         {0, 0, 2},
         ID_EDIT_INDENT,
         u"  a\n  b\nc\nd\n",
         {0, 0, 2}},
        {"unindent of a tab gives spaces",
         "\tx\n",
         {0, 0, 0},
         {1, 0, 0},
         ID_EDIT_UNINDENT,
         u"      x\n",
         {7, 0, 0}},
        {"indent keeps the tab",
         "  \tx\ny\n",
         {0, 0, 0},
         {1, 0, 1},
         ID_EDIT_INDENT,
         u"  \t  x\n  y\n",
         {3, 0, 1}},
        {"unindent keeps what fits",
         "  \tx\n   y\n",
         {0, 0, 0},
         {1, 0, 1},
         ID_EDIT_UNINDENT,
         u"      x\n y\n",
         {2, 0, 1}},
        {"unindent removes at most the white space",
         " a\n\r\nb\r\n",
         {0, 0, 0},
         {1, 0, 2},
         ID_EDIT_UNINDENT,
         u"a\n\r\nb\r\n",
         {1, 0, 2}},
        {"line endings stay",
         "a\r\nb\rc\n",
         {0, 0, 0},
         {1, 0, 2},
         ID_EDIT_INDENT,
         u"  a\r\n  b\r  c\n",
         {3, 0, 2}},
    };
    for (const Case& c : cases) {
        h.Open(c.text, "other\n");
        Focus(0);
        Select(0, c.anchor, c.caret);
        h.view->OnCommand(c.command);
        EXPECT_EQ(Utf8(h.SideText(0)), Utf8(c.expected)) << c.what;
        CFilePanel* panel = h.Panel(0);
        EXPECT_EQ(panel->GetSelectionStart().line, c.anchor.line) << c.what;
        EXPECT_EQ(panel->GetSelectionStart().column, 0) << c.what;
        EXPECT_EQ(panel->GetSelectionEnd().line, c.selectedTo.line) << c.what;
        EXPECT_EQ(panel->GetSelectionEnd().column, c.selectedTo.column) << c.what;
        ASSERT_TRUE(h.document->GetCommandManager().CanUndo()) << c.what;
        h.document->GetCommandManager().Undo();
        EXPECT_EQ(h.SideText(0), platform::Utf8ToUtf16(c.text)) << c.what << ": one undo step";
        EXPECT_FALSE(h.document->GetCommandManager().CanUndo()) << c.what;
    }
}

TEST_F(ViewCommands, UnindentOfLinesWithoutLeadingWhiteSpaceChangesNothing) {
    h.Open("a\nb\n", "other\n");
    Focus(0);
    Select(0, {1, 0, 0}, {1, 0, 1});
    h.view->OnCommand(ID_EDIT_UNINDENT);
    EXPECT_EQ(h.SideText(0), u"a\nb\n");
    EXPECT_FALSE(h.document->GetCommandManager().CanUndo());
    EXPECT_EQ(h.Panel(0)->GetSelectionEnd().column, 1) << "not even the selection changes";
}

// A read-only side asks first; declined, neither the text nor the selection changes.
TEST_F(ViewCommands, IndentingAReadOnlySideAsksFirst) {
    h.Open("a\nb\nc\n", "other\n");
    h.document->SetReadOnlyOverride(0, true);
    Focus(0);
    Select(0, {1, 0, 0}, {1, 0, 1});
    services->answers = {kAnswerNo};
    h.view->OnCommand(ID_EDIT_INDENT);
    EXPECT_EQ(services->asked.size(), 1u);
    EXPECT_EQ(h.SideText(0), u"a\nb\nc\n");
    EXPECT_EQ(h.Panel(0)->GetSelectionStart().column, 1);
    EXPECT_EQ(h.Panel(0)->GetSelectionEnd().line, 1);
    services->answers = {kAnswerYes};
    h.view->OnCommand(ID_EDIT_INDENT);
    EXPECT_EQ(h.SideText(0), u"  a\n  b\nc\n");
}

// Ctrl+Tab types a tab whatever the Tab key does, or indents a selection of several lines.
TEST_F(ViewCommands, TheCtrlTabCommandTypesATab) {
    h.shell.settings.longs[longsetting::kTabKeyEditing] = 0;
    h.Open("ab\ncd\n", "other\n");
    Focus(0);
    Select(0, {1, 0, 0}, {1, 0, 0});
    h.view->OnCommand(ID_CTRL_TAB);
    EXPECT_EQ(h.SideText(0), u"a\tb\ncd\n");
    Select(0, {0, 0, 0}, {1, 0, 1});
    h.view->OnCommand(ID_CTRL_TAB);
    EXPECT_EQ(h.SideText(0), u"  a\tb\n  cd\n");
}

// Real keys: with tab editing off Tab goes to the next control; with it on Tab types or indents, and
// Shift+Tab unindents.
TEST_F(ViewCommands, TheTabKeyMovesTheFocusOrEditsAsTheSettingSays) {
    h.Open("ab\ncd\n", "other\n");
    CFilePanel* left = h.Panel(0);
    Focus(0);
    if (wxWindow::FindFocus() != left)
        GTEST_SKIP() << "the window system gives the panel no focus";
    wxUIActionSimulator sim;
    h.shell.settings.longs[longsetting::kTabKeyEditing] = 0;
    Select(0, {1, 0, 0}, {1, 0, 0});
    sim.Char(WXK_TAB);
    TextViewHarness::Settle();
    EXPECT_EQ(h.SideText(0), u"ab\ncd\n");
    EXPECT_NE(wxWindow::FindFocus(), left) << "the focus moved on";

    h.shell.settings.longs[longsetting::kTabKeyEditing] = 1;
    Focus(0);
    Select(0, {1, 0, 0}, {1, 0, 0});
    sim.Char(WXK_TAB);
    TextViewHarness::Settle();
    EXPECT_EQ(h.SideText(0), u"a\tb\ncd\n");
    Select(0, {0, 0, 0}, {1, 0, 1});
    sim.Char(WXK_TAB);
    TextViewHarness::Settle();
    EXPECT_EQ(h.SideText(0), u"  a\tb\n  cd\n");
    Select(0, {0, 0, 0}, {1, 0, 1});
    sim.Char(WXK_TAB, wxMOD_SHIFT);
    TextViewHarness::Settle();
    EXPECT_EQ(h.SideText(0), u"a\tb\ncd\n");
}

// Reading a side again with the encoding the user chooses: the file is read with it, the path field
// keeps it, the comparison enters the history; with the all-sides choice every side is read again.
TEST_F(ViewCommands, ReopeningASideWithAChosenEncodingReadsItAgainAndEntersTheHistory) {
    h.Open("caf\xC3\xA9\n", "na\xC3\xAFve\n");
    dialogs.choose = GetEncoding(1252, false);
    h.view->OnCommand(ID_FIRSTFILEMENU_REOPENFIRSTFILEWITHENCODING);
    ASSERT_EQ(dialogs.offered.size(), 1u);
    EXPECT_EQ(dialogs.offered[0], 65001u) << "the dialog opens on the side's encoding";
    EXPECT_EQ(h.SideText(0), u"caf\u00C3\u00A9\n");
    EXPECT_EQ(h.SideText(1), u"na\u00EFve\n") << "the other side is left";
    EXPECT_EQ(h.view->GetPathFieldEncoding(0), 1252u);
    ASSERT_EQ(services->history.size(), 1u);
    ASSERT_EQ(services->history[0].size(), 2u);
    EXPECT_EQ(services->history[0][0], (SideLocation{h.a, 1252}));
    EXPECT_EQ(services->history[0][1].location, h.b);
    EXPECT_EQ(services->limits[0], 20);

    dialogs.chooseAll = true;
    h.view->OnCommand(ID_SECONDFILEMENU_REOPENSECONDFILEWITHENCODING);
    EXPECT_EQ(h.SideText(1), u"na\u00C3\u00AFve\n");
    EXPECT_EQ(h.view->GetPathFieldEncoding(1), 1252u);

    // Cancelled: nothing is read again.
    dialogs.choose = nullptr;
    h.view->OnCommand(ID_FIRSTFILEMENU_REOPENFIRSTFILEWITHENCODING);
    EXPECT_EQ(services->history.size(), 2u);
}

TEST_F(ViewCommands, ReopeningEverySideAsksFirstWhenAnySideHasEdits) {
    h.Open("one\n", "two\n");
    Select(1, {0, 0, 0}, {0, 0, 0});
    h.Panel(1)->TypeText(u"X");
    dialogs.choose = GetEncoding(1252, false);
    dialogs.chooseAll = true;
    services->answers = {kAnswerNo};
    h.view->OnCommand(ID_FIRSTFILEMENU_REOPENFIRSTFILEWITHENCODING);
    EXPECT_EQ(services->asked.size(), 1u);
    EXPECT_EQ(h.SideText(1), u"Xtwo\n");
    EXPECT_TRUE(services->history.empty());
}

// Decoding a side with another encoding is an edit of the text, all chosen sides one undo step.
TEST_F(ViewCommands, ChangingTheEncodingOfSidesIsOneUndoStep) {
    h.Open("caf\xC3\xA9\n", "\xE2\x82\xAC\n");
    Focus(0);
    dialogs.choose = GetEncoding(1252, false);
    dialogs.chooseAll = true;
    h.view->OnCommand(ID_EDIT_LANGUAGE);
    EXPECT_EQ(h.document->GetSideEncoding(0)->codePage, 1252u);
    EXPECT_EQ(h.document->GetSideEncoding(1)->codePage, 1252u);
    EXPECT_EQ(h.view->GetPathFieldEncoding(0), 1252u);
    EXPECT_EQ(h.view->GetPathFieldEncoding(1), 1252u);
    h.document->GetCommandManager().Undo();
    EXPECT_EQ(h.document->GetSideEncoding(0)->codePage, 65001u);
    EXPECT_EQ(h.document->GetSideEncoding(1)->codePage, 65001u);
    EXPECT_FALSE(h.document->GetCommandManager().CanUndo());
    // Only the active side without the all-sides choice.
    dialogs.chooseAll = false;
    Focus(1);
    h.view->OnCommand(ID_EDIT_LANGUAGE);
    EXPECT_EQ(h.document->GetSideEncoding(0)->codePage, 65001u);
    EXPECT_EQ(h.document->GetSideEncoding(1)->codePage, 1252u);
}

// The keyboard's browser keys on a panel: search asks what to find, forward and back go from change to
// change, refresh reads the files again.
TEST_F(ViewCommands, TheBrowserKeysFindMoveBetweenChangesAndReadTheFilesAgain) {
    CKonfaDocTemplate textFiles(160, u"Konfa.FileComparison", [] { return nullptr; });
    services->templateForPaths = &textFiles;
    h.Open("one\ntwo\nthree\nfour\nfive\n", "one\nTWO\nthree\nFOUR\nfive\n");
    Focus(0);
    Select(0, {0, 0, 0}, {0, 0, 0});
    auto press = [&](int key) {
        wxKeyEvent event(wxEVT_KEY_DOWN);
        event.m_keyCode = key;
        event.SetEventObject(h.Panel(0));
        h.Panel(0)->GetEventHandler()->ProcessEvent(event);
        for (int i = 0; i < 200 && h.document->HasRunningJobs(); ++i) {
            h.box.WaitForPost(std::chrono::milliseconds(20));
            h.box.Drain();
        }
        h.box.Drain();
        TextViewHarness::Settle();
    };
    const size_t asked = dialogs.findTexts.size();
    press(WXK_BROWSER_SEARCH);
    EXPECT_EQ(dialogs.findTexts.size(), asked + 1) << "search asks what to find";
    press(WXK_BROWSER_FORWARD);
    EXPECT_EQ(h.Panel(0)->GetSelectionStart().line, 1);
    press(WXK_BROWSER_FORWARD);
    EXPECT_EQ(h.Panel(0)->GetSelectionStart().line, 3);
    press(WXK_BROWSER_BACK);
    EXPECT_EQ(h.Panel(0)->GetSelectionStart().line, 1);
    h.dir.Write("left.txt", "one\nTWO\nthree\nFOUR\nfive\n");
    press(WXK_BROWSER_REFRESH);
    EXPECT_EQ(h.SideText(0), u"one\nTWO\nthree\nFOUR\nfive\n");
    EXPECT_FALSE(h.Result().HasChanges());
    EXPECT_EQ(services->openedElsewhere, 0);
}

// Refresh compares the files again in this window, as the application finds them to be text files: what
// changed on disk shows and no other window opens; with unsaved edits the user is asked first, and a
// cancelled question keeps the edits.
TEST_F(ViewCommands, RefreshComparesAgainInThisWindowAskingAboutEditsFirst) {
    CKonfaDocTemplate textFiles(160, u"Konfa.FileComparison", [] { return nullptr; });
    services->templateForPaths = &textFiles;
    h.Open("a\nb\n", "a\nc\n");
    h.dir.Write("right.txt", "a\nd\n");
    // The comparison runs as a job whose result comes back through the mailbox.
    auto finish = [&] {
        for (int i = 0; i < 200 && h.document->HasRunningJobs(); ++i) {
            h.box.WaitForPost(std::chrono::milliseconds(20));
            h.box.Drain();
        }
        h.box.Drain();
        TextViewHarness::Settle();
    };
    EXPECT_TRUE(h.view->OnCommand(ID_VIEW_REFRESH));
    finish();
    EXPECT_EQ(services->openedElsewhere, 0);
    EXPECT_EQ(h.SideText(1), u"a\nd\n");
    EXPECT_EQ(h.SideText(0), u"a\nb\n");

    Select(0, {0, 0, 0}, {0, 0, 0});
    h.Panel(0)->TypeText(u"X");
    h.dir.Write("right.txt", "a\ne\n");
    h.user.saveAnswer = MessageAnswer::Cancel;
    h.view->OnCommand(ID_VIEW_REFRESH);
    finish();
    ASSERT_EQ(h.user.saveRowsAsked.size(), 1u);
    ASSERT_EQ(h.user.saveRowsAsked[0].size(), 1u);
    EXPECT_EQ(h.user.saveRowsAsked[0][0].url, h.a);
    EXPECT_EQ(h.SideText(0), u"Xa\nb\n");
    EXPECT_EQ(h.SideText(1), u"a\nd\n");
    // Told to let the edits go, the files are read again.
    h.user.saveAnswer = MessageAnswer::No;
    h.view->OnCommand(ID_VIEW_REFRESH);
    finish();
    EXPECT_EQ(h.SideText(0), u"a\nb\n");
    EXPECT_EQ(h.SideText(1), u"a\ne\n");
    EXPECT_EQ(services->openedElsewhere, 0);
}

// File > Open asks for a new file in the place of the side that has the focus; printing is on once there is
// a result and each print command asks for its own kind of print; the comparison can be saved to a file
// once there is a result.
TEST_F(ViewCommands, OpenPrintAndSaveComparisonEntriesDoWhatTheySay) {
    h.Open("a\nb\n", "a\nc\n");
    Focus(1);
    EXPECT_TRUE(State(ID_FILE_OPEN).enabled);
    EXPECT_TRUE(h.view->OnCommand(ID_FILE_OPEN));
    EXPECT_EQ(services->openDialogSides, std::vector<int>{1});
    using Kind = ITextViewDialogs::PrintKind;
    for (auto [id, kind] :
         {std::pair{ID_FILE_PRINT, Kind::Dialog}, std::pair{ID_FILE_PRINT_DIRECT, Kind::Direct},
          std::pair{ID_FILE_PRINT_PREVIEW, Kind::Preview}}) {
        EXPECT_TRUE(State(static_cast<uint32_t>(id)).enabled) << id;
        dialogs.prints.clear();
        EXPECT_TRUE(h.view->OnCommand(static_cast<uint32_t>(id)));
        EXPECT_EQ(dialogs.prints, std::vector<Kind>{kind}) << id;
    }
    EXPECT_TRUE(State(ID_FILE_SAVE_COMPARISON).enabled);
    services->comparisonTarget = platform::Utf8ToUtf16((h.dir / "saved.cmp7").string());
    EXPECT_TRUE(h.view->OnCommand(ID_FILE_SAVE_COMPARISON));
    EXPECT_GT(std::filesystem::file_size(h.dir / "saved.cmp7"), 0u);
}

// One dropped file of the program's own kinds opens as a document, whatever the case of its ending; a file
// of another kind, or two files, do not.
TEST_F(ViewCommands, ADroppedSavedComparisonOrOptionsFileOpensAsADocument) {
    h.Open("a\n", "b\n");
    CFilePanel* panel = h.view->GetFilePanel(0);
    const char16_t* const documents[] = {u"/t/x.cmp7", u"/t/Y.KOP7", u"/t/z.Comparison7",
                                         u"/t/o.KonfaOptions7", u"/t/l.lobrekcomparison"};
    for (const char16_t* name : documents) {
        services->openedDocuments.clear();
        EXPECT_TRUE(panel->OnDropData({name}));
        EXPECT_EQ(services->openedDocuments, std::vector<std::u16string>{name});
    }
    services->openedDocuments.clear();
    panel->OnDropData({u"/t/x.cmp7.txt"});
    panel->OnDropData({u"/t/x.cmp7", u"/t/y.cmp7"});
    EXPECT_TRUE(services->openedDocuments.empty());
    // Every one went as a drop, none as a file opened by name.
    EXPECT_EQ(services->openedByName, 0);
}

// The recent-comparisons menu of a path field, chosen from with real keys: with no history its one entry
// browses for the field's file.
TEST_F(ViewCommands, TheHistoryMenuWithoutHistoryBrowsesForTheFieldsFile) {
    h.Open("a\n", "b\n");
    wxUIActionSimulator keys;
    wxTimer typing;
    typing.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        keys.Char(WXK_DOWN);
        keys.Char(WXK_RETURN);
    });
    typing.StartOnce(400);
    h.view->ShowHistory(1, ID_PATH_BROWSE_SECOND);
    TextViewHarness::Settle();
    EXPECT_EQ(services->openDialogSides, std::vector<int>{1});
}

} // namespace
} // namespace ondrix::konfa

namespace ondrix::konfa {
namespace {

// Whatever height the window has, a found text is shown whole: not on a last row the panel cuts off.
TEST_F(ViewCommands, AFoundTextIsScrolledFullyIntoView) {
    std::string lines;
    for (int i = 0; i < 120; ++i)
        lines += "row " + std::to_string(i) + (i % 10 == 7 || i == 119 ? " needle" : "") + "\n";
    struct Case {
        const char* what;
        std::string left;
        std::string right;
        bool wrap;
    };
    const Case cases[] = {
        {"the same lines on both sides", lines, lines, false},
        {"a short other side", lines, "row 0\n", false},
        {"lines wrapped", lines, lines, true},
        // A byte that is not UTF-8: the side shows a note above its lines.
        {"a note over the side", "caf\xE9\n" + lines, lines, false},
        {"a long last line", lines + std::string(400, 'w') + " needle\n", lines, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        h.shell.settings.longs[213] = c.wrap ? 1 : 0;
        h.Open(c.left, c.right);
        CFilePanel* left = h.Panel(0);
        for (int height = 300; height < 300 + 2 * left->GetLineHeight(); height += 3) {
            h.frame->SetClientSize(700, height);
            h.Settle();
            left->SetSelection({0, 0, 0}, {0, 0, 0}, true, true);
            for (int found = 0; found < 12; ++found) {
                ASSERT_TRUE(left->FindForward(u"needle", true, false));
                const int64_t line = left->GetSelectionStart().line;
                const int64_t top = h.view->GetLineY(0, line) - left->GetScrollY();
                EXPECT_GE(top, 0) << "line " << line << " at height " << height;
                EXPECT_LE(top + left->GetLineHeight(), left->GetClientSize().GetHeight())
                    << "line " << line << " at height " << height;
                // Nothing covers the panel's rows: its window lies inside its parent, above any bar.
                wxRect panel = left->GetScreenRect();
                EXPECT_LE(panel.GetBottom(), left->GetParent()->GetScreenRect().GetBottom()) << height;
                if (CNewScrollBar* bar = h.view->GetHorizontalScrollBar(0);
                    bar != nullptr && bar->IsShown()) {
                    EXPECT_FALSE(panel.Intersects(bar->GetScreenRect())) << height;
                }
            }
        }
    }
}

} // namespace
} // namespace ondrix::konfa
