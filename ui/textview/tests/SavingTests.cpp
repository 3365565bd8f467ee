// Saving sides through the view.
#include "foundation/CharacterEncoding.h"
#include "platform/Utf.h"
#include "settings/SettingIds.h"
#include "ui/textview/tests/support/TextViewFixture.h"

#include <gtest/gtest.h>

#include <filesystem>

// Saving sides through the view: byte-exact files in their encodings and line endings, the merge output,
// save-as, and saves that are cancelled or fail; reopening and reloading sides that have edits.

namespace ondrix::konfa {
namespace {

using testing::TextViewHarness;

// Stands in for the user at the view's dialogs: a test sets the fields below before a command
// runs, and the calls answer from them at once instead of opening a window.
struct Dialogs : ITextViewDialogs {
    int ShowSaveFileDialog(const std::u16string&, std::u16string& path, int& lineEnding,
                           std::shared_ptr<CharacterEncoding>& encoding, int) override {
        // Counted before the answer is looked at, so a cancelled dialog counts as shown too.
        ++shown;
        // 1 accepts. With another answer the path, encoding and line ending stay as the caller
        // passed them in, so a test can set newPath and still check that a cancelled save ignores
        // it.
        if (answer == 1) {
            path = newPath;
            if (newEncoding)
                encoding = newEncoding;
            // 0 is a real choice of line ending, so -1 stands for "leave what the view proposed",
            // as a null newEncoding does for the encoding.
            if (newLineEnding >= 0)
                lineEnding = newLineEnding;
        }
        return answer;
    }
    int ShowSaveFileUrlDialog(const std::u16string& title, std::u16string& path, int& lineEnding,
                              std::shared_ptr<CharacterEncoding>& encoding, int folder) override {
        // Both save dialogs share one set of answers and one counter, so a test need not know
        // which of them the view picks.
        return ShowSaveFileDialog(title, path, lineEnding, encoding, folder);
    }
    bool ShowFindDialog(bool, FindRequest& request) override {
        request = find;
        return true;
    }
    bool ShowBookmarkCommentDialog(std::u16string&) override { return false; }
    bool ShowGoToLineDialog(int64_t&) override { return false; }
    int answer = 1;
    int shown = 0;
    std::u16string newPath;
    std::shared_ptr<CharacterEncoding> newEncoding;
    int newLineEnding = -1;
    FindRequest find;
};

struct Saving : ::testing::Test {
    TextViewHarness h;
    Dialogs dialogs;
    void Edit(int side, int64_t line, int64_t column, const std::u16string& text) {
        h.Panel(side)->SetSelection({column, 0, line}, {column, 0, line}, true, true);
        h.Panel(side)->TypeText(text);
    }
    std::string File(const std::string& name) { return ::konfa::testing::TempDir::Read(h.dir / name); }
};

// Each file is edited in its first line and saved in place: every other byte stays as it was.
TEST_F(Saving, EditedSidesAreWrittenByteExactInTheirEncodingAndLineEndings) {
    struct Case {
        const char* what;
        std::string before;
        std::string after;
    };
    // The UTF-16 rows hold zero bytes, so their length is given; without it the string would end
    // at the first zero. "ok" with CR LF is 2 bytes of mark and 4 units of 2 bytes, 10 in all, and
    // the typed X makes it 12. The second row has no line ending after its last line and must not
    // gain one. In the last row the byte EF is followed by a plain "v", which is not valid UTF-8.
    const Case cases[] = {
        {"UTF-8, LF", "caf\xC3\xA9\nline\n", "Xcaf\xC3\xA9\nline\n"},
        {"UTF-8, CR LF", "one\r\ntwo\r\nthree", "Xone\r\ntwo\r\nthree"},
        {"UTF-8 with a mark", "\xEF\xBB\xBFmark\nend\n", "\xEF\xBB\xBFXmark\nend\n"},
        {"UTF-16", std::string("\xFF\xFEo\0k\0\r\0\n\0", 10), std::string("\xFF\xFEX\0o\0k\0\r\0\n\0", 12)},
        {"1252", "na\xEFve\r\nend\r\n", "Xna\xEFve\r\nend\r\n"},
    };
    h.dialogs = &dialogs;
    for (const Case& c : cases) {
        h.Open(c.before, "other\n");
        Edit(0, 0, 0, u"X");
        // Without this check a lost edit would let the "not modified" expectation after the save
        // pass for nothing.
        ASSERT_TRUE(h.document->IsSideModified(0)) << c.what;
        h.view->OnCommand(ID_FILE_SAVE_AAA);
        EXPECT_FALSE(h.document->IsSideModified(0)) << c.what;
        EXPECT_EQ(::konfa::testing::TempDir::Read(platform::Utf16ToUtf8(h.a)), c.after) << c.what;
    }
}

// Each side's save and save-as command writes that side and no other: in place, or where the user says.
TEST_F(Saving, EachSideCommandSavesItsOwnSide) {
    struct Case {
        uint32_t command;
        int side;
        bool saveAs;
    };
    const Case cases[] = {
        {ID_FILE_SAVE_AAA, 0, false},   {ID_FILE_SAVE_BBB, 1, false},   {ID_FILE_SAVE_CCC, 2, false},
        {ID_FILE_SAVE_TO_AAA, 0, true}, {ID_FILE_SAVE_TO_BBB, 1, true}, {ID_FILE_SAVE_TO_CCC, 2, true},
    };
    h.dialogs = &dialogs;
    for (const Case& c : cases) {
        const std::string what = "command " + std::to_string(c.command);
        h.Open("first\n", "second\n", "third\n");
        // All three sides get an edit, so a command that saves one side too many shows up as a
        // side that is no longer modified.
        for (int side = 0; side < 3; ++side)
            Edit(side, 0, 0, u"X");
        // The command's number in the name gives each case a target of its own; a file left by an
        // earlier case cannot satisfy a later one.
        const std::string target = "saved" + std::to_string(c.command) + ".txt";
        dialogs.newPath = platform::Utf8ToUtf16((h.dir / target).string());
        // The counter runs on through all the cases, so the difference is what tells whether this
        // command showed a dialog.
        const int shownBefore = dialogs.shown;
        EXPECT_TRUE(h.view->OnCommand(c.command)) << what;
        EXPECT_EQ(dialogs.shown - shownBefore, c.saveAs ? 1 : 0) << what;
        // The saved side must be clean and the two others must still hold their unsaved edits.
        for (int side = 0; side < 3; ++side)
            EXPECT_EQ(h.document->IsSideModified(side), side != c.side) << what << ", side " << side;
        const std::u16string& written = c.saveAs ? dialogs.newPath
                                                 : (c.side == 0   ? h.a
                                                    : c.side == 1 ? h.b
                                                                  : h.c);
        const char* texts[] = {"Xfirst\n", "Xsecond\n", "Xthird\n"};
        EXPECT_EQ(::konfa::testing::TempDir::Read(platform::Utf16ToUtf8(written)), texts[c.side]) << what;
    }
}

TEST_F(Saving, SaveAsWritesWhereTheUserSaysWithTheChosenEncoding) {
    h.dialogs = &dialogs;
    h.Open("alpha\nbeta\n", "alpha\n");
    dialogs.newPath = platform::Utf8ToUtf16((h.dir / "copy.txt").string());
    dialogs.newEncoding = GetEncoding(1200, true);
    // The file was opened with LF; 0 asks for CR LF, as the expected bytes show.
    dialogs.newLineEnding = 0;
    h.view->OnCommand(ID_FILE_SAVE_TO_AAA);
    // 2 bytes of mark, then "alpha" and "beta" with CR LF, 7 + 6 units of 2 bytes: 28. The literal
    // is split after FE because the "a" that follows is a hex digit and would be read as part of
    // the escape.
    EXPECT_EQ(File("copy.txt"), std::string("\xFF\xFE"
                                            "a\0l\0p\0h\0a\0\r\0\n\0b\0e\0t\0a\0\r\0\n\0",
                                            28));
    // After a save-as that succeeds, the side goes by its new path.
    EXPECT_EQ(h.view->GetPathFieldText(0), dialogs.newPath);
    // A cancelled dialog writes nothing.
    dialogs.answer = 2;
    dialogs.newPath = platform::Utf8ToUtf16((h.dir / "never.txt").string());
    EXPECT_FALSE(h.view->SaveSideTo(0, true, {}));
    EXPECT_FALSE(std::filesystem::exists(h.dir / "never.txt"));
}

TEST_F(Saving, CancelledOrFailedSavesKeepTheSideAndItsEncoding) {
    h.dialogs = &dialogs;
    h.Open("alpha\n", "beta\n");
    Edit(0, 0, 0, u"X");
    // Kept for comparison: the dialog below chooses code page 1200, and a save that does not go
    // through must not leave that choice on the side.
    auto before = h.document->GetSideEncoding(0);
    // A read-only target whose warning is cancelled.
    auto locked = h.dir.Write("locked.txt", "old\n");
    std::filesystem::permissions(locked, std::filesystem::perms::owner_read);
    dialogs.newPath = platform::Utf8ToUtf16(locked.string());
    dialogs.newEncoding = GetEncoding(1200, true);
    // The save dialog itself is accepted here; what is cancelled is the warning that follows it,
    // which takes its answer from h.user.
    h.user.answers = {MessageAnswer::Cancel};
    EXPECT_FALSE(h.view->SaveSideTo(0, true, {}));
    EXPECT_EQ(File("locked.txt"), "old\n");
    EXPECT_EQ(h.document->GetSideEncoding(0)->codePage, before->codePage);
    EXPECT_TRUE(h.document->IsSideModified(0));
    EXPECT_EQ(h.SideText(0), u"Xalpha\n");
    std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
    // A disk that fails the write: the old file stays whole and the side keeps its encoding.
    dialogs.newPath = platform::Utf8ToUtf16((h.dir / "missing-folder" / "out.txt").string());
    // The folder does not exist, so the file cannot be created. The dialog still offers code page
    // 1200, which makes the encoding check below meaningful.
    EXPECT_FALSE(h.view->SaveSideTo(0, true, {}));
    EXPECT_EQ(h.document->GetSideEncoding(0)->codePage, before->codePage);
    // Must stop the test when it fails, since back() on an empty list is undefined.
    ASSERT_FALSE(h.services->asked.empty());
    // The message names the file and the reason, never the error code in the file's place.
    const std::u16string& told = h.services->asked.back();
    EXPECT_NE(told.find(u"\"" + dialogs.newPath + u"\""), std::u16string::npos)
        << platform::Utf16ToUtf8(told);
    EXPECT_EQ(told.find(u"0x8"), std::u16string::npos) << platform::Utf16ToUtf8(told);
    // The failed save-as must not fall back to the side's own file, which still lacks the X.
    EXPECT_EQ(::konfa::testing::TempDir::Read(platform::Utf16ToUtf8(h.a)), "alpha\n");
}

TEST_F(Saving, TheMergeOutputReceivesOnlyTheMergedSide) {
    h.dialogs = &dialogs;
    h.Open("left\n", "base\n", "right\n");
    ASSERT_EQ(h.view->GetPanelCount(), 3);
    std::u16string output = platform::Utf8ToUtf16((h.dir / "merged.txt").string());
    // Gives the middle side another place to be saved; the sides left and right of it keep their
    // own files.
    h.document->SetSaveFileName(output);
    Edit(0, 0, 0, u"L");
    Edit(1, 0, 0, u"M");
    Edit(2, 0, 0, u"R");
    // Save the modified sides, as closing does.
    h.view->TakeUpdate(PackUpdate(UpdateHint::SaveModifiedSides));
    EXPECT_EQ(File("merged.txt"), "Mbase\n");
    EXPECT_EQ(File("left.txt"), "Lleft\n");
    EXPECT_EQ(File("third.txt"), "Rright\n");
    // The middle side was opened from right.txt. Its edit went to merged.txt, so this input stays
    // as it was.
    EXPECT_EQ(File("right.txt"), "base\n");
}

TEST_F(Saving, ReopeningWithAnotherEncodingAsksWhenTheSideHasEdits) {
    h.Open("caf\xC3\xA9\n", "x\n");
    Edit(0, 0, 0, u"X");
    h.services->answers = {kAnswerNo};
    EXPECT_FALSE(h.view->ReopenWithEncoding(0, GetEncoding(1252, false)));
    EXPECT_EQ(h.SideText(0), u"Xcaf\u00E9\n");
    EXPECT_EQ(h.services->asked.size(), 1u);
    h.services->answers = {kAnswerYes};
    // The bytes C3 A9 are one character in UTF-8 but two in 1252, so the text below proves that
    // the file was decoded anew and not just relabelled.
    EXPECT_TRUE(h.view->ReopenWithEncoding(0, GetEncoding(1252, false)));
    // The file is read again: the edit is gone.
    EXPECT_EQ(h.SideText(0), u"caf\u00C3\u00A9\n");
    EXPECT_EQ(h.SideText(0).find(u'X'), std::u16string::npos);
    EXPECT_FALSE(h.document->IsSideModified(0));
    // Without edits there is nothing to lose and nothing to ask.
    EXPECT_TRUE(h.view->ReopenWithEncoding(0, GetEncoding(65001, false)));
    // Still the two questions from above: the third reopening added none.
    EXPECT_EQ(h.services->asked.size(), 2u);
}

TEST_F(Saving, AFileChangedOnDiskIsReloadedOnlyWhenTheUserAgreesWhileItHasEdits) {
    // Automatic reloading is on, yet it must not throw edits away: the side below is modified, so
    // the question comes all the same.
    h.shell.settings.longs[longsetting::kAutomaticallyReloadExternallyModifiedFiles] = 1;
    h.Open("one\n", "two\n");
    Edit(0, 0, 0, u"X");
    h.dir.Write("left.txt", "changed\n");
    h.services->answers = {kAnswerNo};
    h.view->TakeUpdate(PackUpdate(ChangedOnDiskRecord{1}));
    EXPECT_EQ(h.SideText(0), u"Xone\n");
    EXPECT_EQ(h.services->asked.size(), 1u);
    h.services->answers = {kAnswerYes};
    // The earlier No does not settle the matter for good; the same record sent again reloads the
    // side once the answer is Yes.
    h.view->TakeUpdate(PackUpdate(ChangedOnDiskRecord{1}));
    EXPECT_EQ(h.SideText(0), u"changed\n");
}

// Coming back to the window after another program changed a file: a side without edits is read again
// once the user agrees (or at once with automatic reloading), and each change is asked about once.
TEST_F(Saving, ActivatingTheWindowAfterAChangeOnDiskAsksOnceAndReloadsOnYes) {
    h.Open("one\n", "two\n");
    h.dir.Write("left.txt", "changed\n");
    h.services->answers = {kAnswerNo};
    h.view->OnActivateView(true);
    h.Settle();
    ASSERT_EQ(h.services->asked.size(), 1u);
    EXPECT_NE(h.services->asked[0].find(u"left.txt"), std::u16string::npos);
    EXPECT_EQ(h.SideText(0), u"one\n");
    h.view->OnActivateView(true);
    h.Settle();
    EXPECT_EQ(h.services->asked.size(), 1u) << "the same change is not asked about again";
    // A further change on disk makes a new question due, although the one before it was declined.
    h.dir.Write("left.txt", "changed again\n");
    h.services->answers = {kAnswerYes};
    h.view->OnFrameActivated();
    h.Settle();
    EXPECT_EQ(h.services->asked.size(), 2u);
    EXPECT_EQ(h.SideText(0), u"changed again\n");
    h.shell.settings.longs[longsetting::kAutomaticallyReloadExternallyModifiedFiles] = 1;
    h.dir.Write("right.txt", "reloaded unasked\n");
    h.view->OnFrameActivated();
    h.Settle();
    // With automatic reloading on and no edits in the side, the new text arrives and the count
    // stays at 2.
    EXPECT_EQ(h.services->asked.size(), 2u);
    EXPECT_EQ(h.SideText(1), u"reloaded unasked\n");
}

TEST_F(Saving, FilesThatCannotBeFoundShowTheirErrorInTheStatusBar) {
    h.OpenPaths(platform::Utf8ToUtf16((h.dir / "missing1.txt").string()),
                platform::Utf8ToUtf16((h.dir / "missing2.txt").string()), u"");
    ASSERT_FALSE(h.services->statusTexts.empty());
    const std::u16string status = h.services->statusTexts.back();
    EXPECT_NE(status.find(u"missing1.txt"), std::u16string::npos);
    EXPECT_NE(status.find(u"missing2.txt"), std::u16string::npos);
    // Two missing files have no text to tell them apart, but that must not be reported as a
    // finished comparison or as equal files.
    EXPECT_EQ(status.find(u"Comparison finished"), std::u16string::npos);
    EXPECT_EQ(h.document->GetSummaryText().find(u"No differences"), std::u16string::npos);
}

TEST_F(Saving, FindAndReplaceAll) {
    h.dialogs = &dialogs;
    h.Open("cat concat cat\nCat\nthe cat\n", "x\n");
    CFilePanel* left = h.Panel(0);
    left->SetFocus();
    left->SetSelection({0, 0, 0}, {0, 0, 0}, true, true);
    dialogs.find.text = u"cat";
    dialogs.find.wholeWord = true;
    dialogs.find.matchCase = true;
    h.view->Find(false);
    EXPECT_EQ(left->GetSelectionStart().column, 0);
    EXPECT_EQ(left->GetSelectedText(), u"cat");
    h.view->OnCommand(ID_EDIT_FIND_AGAIN);
    EXPECT_EQ(left->GetSelectionStart().column, 11); // "concat" is not a whole word
    h.view->OnCommand(ID_EDIT_FIND_AGAIN);
    EXPECT_EQ(left->GetSelectionStart().line, 2);
    // Replace All in a selection ends where the selection ends, though the replacements lengthen its line.
    left->SetSelection({0, 0, 0}, {11, 0, 0}, true, true);
    // The selection covers "cat concat " and stops before the last "cat" at column 11. The first
    // replacement adds 2 characters, which moves the second match to columns 9 to 12; an end left
    // at 11 would miss it. The end has to move along, to 13 and then 15, where the last "cat" now
    // starts and stays out.
    EXPECT_EQ(left->ReplaceAll(u"cat", u"tiger", false, false, true), 2);
    EXPECT_EQ(left->GetLineText(0), u"tiger contiger cat");
    h.view->OnCommand(ID_EDIT_UNDO);
    EXPECT_EQ(left->GetLineText(0), u"cat concat cat");
    // Without case the capital one matches too; the whole side is one undo step.
    left->SetSelection({0, 0, 0}, {0, 0, 0}, true, true);
    // Whole words this time: two on the first line, "Cat" and the one on the last line make 4, and
    // "concat" is left alone.
    EXPECT_EQ(left->ReplaceAll(u"cat", u"dog", false, true, false), 4);
    EXPECT_EQ(h.SideText(0), u"dog concat dog\ndog\nthe dog\n");
    h.view->OnCommand(ID_EDIT_UNDO);
    EXPECT_EQ(h.SideText(0), u"cat concat cat\nCat\nthe cat\n");
    // Nothing found is said so.
    size_t asked = h.services->asked.size();
    EXPECT_EQ(left->ReplaceAll(u"mouse", u"x", false, false, false), 0);
    // Compared with the count taken just before, so exactly one message belongs to this search.
    EXPECT_EQ(h.services->asked.size(), asked + 1);
}

TEST_F(Saving, ReplaceAllOnAReadOnlySideAsksTheSameQuestionAsAnyEdit) {
    h.Open("a a a\n", "x\n");
    h.document->SetReadOnlyOverride(0, true);
    CFilePanel* left = h.Panel(0);
    h.services->answers = {kAnswerNo};
    // A declined question gives a count of 0 and leaves the text untouched, the same count as when
    // nothing is found.
    EXPECT_EQ(left->ReplaceAll(u"a", u"b", true, false, false), 0);
    EXPECT_EQ(h.SideText(0), u"a a a\n");
    h.services->answers = {kAnswerYes};
    EXPECT_EQ(left->ReplaceAll(u"a", u"b", true, false, false), 3);
    EXPECT_EQ(h.SideText(0), u"b b b\n");
}

} // namespace
} // namespace ondrix::konfa
