// Editing a text document on real files.
#include "documents/FileComparisonDoc.h"
#include "documents/JobController.h"
#include "documents/MergeCommands.h"
#include "documents/TextCommands.h"
#include "documents/UiMailbox.h"
#include "documents/tests/DocumentTestSupport.h"
#include "engine/text/DiffTextLines.h"
#include "foundation/CharacterEncoding.h"
#include "foundation/StringTable.h"
#include "platform/Utf.h"
#include "tests/support/LocalFileSystemFake.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <random>

// Editing a text document on real files: commands through the document's history, saving sides, and
// the modified state that closing relies on.

namespace ondrix::konfa {
namespace {

using namespace testing;
using ::konfa::testing::ScopedLocalFileSystem;
using ::konfa::testing::TempDir;

// Each line's text still contains its own line ending, so plain concatenation gives the exact text
// of the side. A side holding one empty line and a side with no lines both give an empty string,
// which is why tests check Size() separately.
std::u16string Text(const engine::DiffTextLines& result, int side) {
    std::u16string text;
    for (uint64_t i = 0; i < result.lines[side].Size(); ++i) {
        text += result.lines[side][i].text.str();
    }
    return text;
}

// Besides what RecordingView records, this view keeps a copy of each CommandEffect and a running
// balance of change brackets, so tests can inspect what a command told its views.
struct EffectView : RecordingView {
    std::vector<CommandEffect> effects;
    int openChanges = 0;
    void OnUpdate(CView* sender, intptr_t hint, void* object) override {
        RecordingView::OnUpdate(sender, hint, object);
        if (const CommandEffect* effect = UnpackUpdate<CommandEffect>(hint, object)) {
            effects.push_back(*effect);
        }
        // An opening bracket adds one and a closing one takes one away, so the count is back at
        // zero only when openings and closings balance.
        if (auto bracket = UnpackUpdate<ChangeBracketRecord>(hint, object)) {
            openChanges += bracket->ends ? -1 : 1;
        }
    }
};

class Editing : public ::testing::Test {
protected:
    // The string table is in place before the document exists, because commands take their display
    // names from it. Automatic deletion is switched off since the unique_ptr owns the document and
    // a second delete would be fatal.
    void SetUp() override {
        auto table = std::make_shared<base::StringTable>();
        table->Set(232, u"Change encoding");
        base::SetCurrentResourceModule(table);
        document = std::make_unique<CFileComparisonDoc>(DocumentServices{&jobs, &user, &shell, &frame, &box});
        document->SetAutoDelete(false);
        document->AddView(&view);
    }
    // The document goes first, while the view, the services it was given by pointer and the string
    // table are still there.
    void TearDown() override {
        document.reset();
        base::SetCurrentResourceModule(nullptr);
    }
    std::u16string Write(const std::string& name, const std::string& bytes) {
        return platform::Utf8ToUtf16(dir.Write(name, bytes).string());
    }
    // An empty middle text means a two-way comparison, so a third file without content cannot be
    // opened this way. The request is synchronous, so the result is ready on return. A failing
    // ASSERT here leaves only this helper, and the calling test carries on.
    void Open(const std::string& left, const std::string& right, const std::string& middle = "") {
        a = Write("a.txt", left);
        b = Write("b.txt", right);
        c = middle.empty() ? u"" : Write("c.txt", middle);
        document->Compare(a, b, c, request::Synchronous);
        ASSERT_TRUE(document->GetComparisonResult());
    }
    // Lines and columns count from zero, and equal from and to positions make it an insertion. The
    // edit goes through the command manager, so each call is one undo step.
    void Replace(int side, TextPosition from, TextPosition to, const std::u16string& text) {
        document->GetCommandManager().Execute(std::make_unique<CCmdReplaceText>(
            u"Typing", document.get(), side, text, from, to, kEditedLineMark));
    }
    std::u16string Side(int side) { return Text(*document->GetComparisonResult(), side); }

    // Declaration order matters from here on: jobs takes the address of box, and the document,
    // declared after the services and the view it points to, is destroyed before them.
    TempDir dir;
    ScopedLocalFileSystem fileSystem;
    TestUiMailbox box;
    JobController jobs{&box};
    ScriptedUser user;
    StubShell shell;
    StubFrame frame;
    EffectView view;
    std::unique_ptr<CFileComparisonDoc> document;
    std::u16string a, b, c;
};

TEST_F(Editing, ReplacementsFollowTheLineRules) {
    Open("abc\r\nlast", "x\n");
    // Typing one character in the middle of a line.
    Replace(0, {0, 1}, {0, 1}, u"Z");
    EXPECT_EQ(Side(0), u"aZbc\r\nlast");
    ASSERT_FALSE(view.effects.empty());
    EXPECT_EQ(view.effects.back().rewrittenLineCount, 1);
    // The caret ends behind the inserted text: column 1 plus one character gives 2.
    EXPECT_EQ(view.effects.back().caretColumn, 2);
    // Pasting two lines at column 2 of a line that ends in CR LF.
    Replace(0, {0, 2}, {0, 2}, u"1\r\n2");
    EXPECT_EQ(Side(0), u"aZ1\r\n2bc\r\nlast");
    EXPECT_EQ(view.effects.back().caretLine, 1);
    EXPECT_EQ(view.effects.back().caretColumn, 1);
    // The count is set for an edit that stays inside its line, as above, and is empty here, where
    // the number of lines changed.
    EXPECT_FALSE(view.effects.back().rewrittenLineCount.has_value());
    // Replacing at the end of the last line with a text that ends in a line ending.
    Replace(0, {2, 4}, {2, 4}, u"!\n");
    EXPECT_EQ(Side(0), u"aZ1\r\n2bc\r\nlast!\n");
    // The inserted text ends in a line ending, so an empty line follows it: three lines of text
    // plus that one make four.
    EXPECT_EQ(document->GetComparisonResult()->lines[0].Size(), 4u);
    // Deleting everything keeps one empty line.
    Replace(0, {0, 0}, {3, 0}, u"");
    EXPECT_EQ(Side(0), u"");
    EXPECT_EQ(document->GetComparisonResult()->lines[0].Size(), 1u);
    // Undo selects what it restored.
    document->GetCommandManager().Undo();
    EXPECT_EQ(Side(0), u"aZ1\r\n2bc\r\nlast!\n");
    EXPECT_EQ(view.effects.back().selectionEndLine, 3);
    EXPECT_EQ(view.openChanges, 0);
}

// The range from column 1 to 2 covers the "b", so this replaces a character instead of inserting
// one. The wrapper has to pass on the name and the line mark of the command inside it.
TEST_F(Editing, TypingIsOneReplacementUnderItsName) {
    Open("abc\n", "x\n");
    document->GetCommandManager().Execute(std::make_unique<CCmdTypeText>(std::make_unique<CCmdReplaceText>(
        u"Typing", document.get(), 0, u"Z", TextPosition{0, 1}, TextPosition{0, 2}, kEditedLineMark)));
    EXPECT_EQ(Side(0), u"aZc\n");
    EXPECT_TRUE(document->IsSideModified(0));
    EXPECT_FALSE(document->IsSideModified(1));
    EXPECT_EQ(document->GetCommandManager().GetUndoName(), u"Typing");
    EXPECT_EQ(document->GetComparisonResult()->lines[0][0].GetBookmark().GetType(), kEditedLineMark);
    document->GetCommandManager().Undo();
    EXPECT_EQ(Side(0), u"abc\n");
    // Undoing the only edit must also bring back the unmodified state, not just the text.
    EXPECT_FALSE(document->IsModified());
    document->GetCommandManager().Redo();
    EXPECT_EQ(Side(0), u"aZc\n");
}

TEST_F(Editing, BookmarksAreSetAndRestoredWithoutModifyingTheSide) {
    // This replaces the table from SetUp, because the bookmark command finds its undo name under
    // entry 317.
    auto table = std::make_shared<base::StringTable>();
    table->Set(317, u"Bookmark");
    base::SetCurrentResourceModule(table);
    Open("l0\nl1\nl2\nl3\n", "x\n");
    // The reference and the lambdas built on it are used across all commands below, so they rely
    // on the line container staying in place through execute, undo and redo.
    auto& lines = document->GetComparisonResult()->lines[0];
    auto type = [&](uint64_t i) { return lines[i].GetBookmark().GetType(); };
    auto comment = [&](uint64_t i) { return lines[i].GetBookmark().GetComment(); };
    auto& manager = document->GetCommandManager();
    // Line 1 already carries bit 16 with a note; line 3 bit 1.
    lines[1].SetBookmark(16, 127, u"note");
    // Both bookmarks are set directly on the lines, outside the history, so they are the starting
    // state that undo has to come back to.
    lines[3].SetBookmark(1, 127, u"");

    // Bit 1 over lines 0-2, keeping each line's comment.
    view.effects.clear();
    manager.Execute(std::make_unique<CCmdSetBookmark>(document.get(), 0, 0, 3, 1, 1, false, u""));
    EXPECT_EQ(manager.GetUndoName(), u"Bookmark");
    EXPECT_EQ(type(0), 1);
    // Bit 16 lies outside the mask and survives: 16 + 1 = 17.
    EXPECT_EQ(type(1), 17);
    EXPECT_EQ(comment(1), u"note");
    EXPECT_EQ(type(2), 1);
    EXPECT_EQ(type(3), 1);
    EXPECT_FALSE(document->IsModified()); // no content changed
    ASSERT_EQ(view.effects.size(), 1u);
    EXPECT_EQ(view.effects[0].side, 0);
    EXPECT_EQ(view.effects[0].repaintSide, true);
    // A bookmark leaves the change records alone, so this field stays unset and the views are only
    // asked to repaint the side.
    EXPECT_FALSE(view.effects[0].changesChanged.has_value());

    // A comment of its own on line 2 (flags and mask 0 keep the bits).
    manager.Execute(std::make_unique<CCmdSetBookmark>(document.get(), 0, 2, 3, 0, 0, true, u"why"));
    EXPECT_EQ(type(2), 1);
    EXPECT_EQ(comment(2), u"why");

    // Clearing every bit of the range (lines past the side's end are left alone).
    manager.Execute(std::make_unique<CCmdSetBookmark>(document.get(), 0, 0, 10, 0, 127, false, u""));
    // Flags 0 with mask 127 clear all bits used here. The comments go too, although the command
    // brought none of its own: a line left without bits keeps no comment.
    for (uint64_t i = 0; i < 4; ++i) {
        EXPECT_EQ(type(i), 0) << i;
        EXPECT_EQ(comment(i), u"") << i;
    }
    manager.Undo();
    EXPECT_EQ(type(2), 1);
    EXPECT_EQ(comment(2), u"why");
    EXPECT_EQ(type(3), 1);
    manager.Undo();
    EXPECT_EQ(comment(2), u"");
    manager.Undo();
    EXPECT_EQ(type(0), 0);
    EXPECT_EQ(type(1), 16);
    EXPECT_EQ(comment(1), u"note");
    EXPECT_EQ(type(2), 0);
    EXPECT_EQ(type(3), 1);
    manager.Redo();
    EXPECT_EQ(type(0), 1);
    EXPECT_EQ(type(1), 17);
    EXPECT_FALSE(document->IsModified());

    // Undo clears what the range holds then, whatever set it in between.
    manager.Execute(std::make_unique<CCmdSetBookmark>(document.get(), 0, 0, 1, 0, 0, false, u""));
    lines[0].SetBookmark(64, 127, u"later");
    manager.Undo();
    EXPECT_EQ(type(0), 1);
    EXPECT_EQ(comment(0), u"");
}

TEST_F(Editing, UndoAndRedoGiveTheIdenticalTextAfterManyEdits) {
    Open("alpha\nbeta\ngamma\n", "alpha\nBETA\ngamma\n", "alpha\nbeta\n");
    // The fixed seed gives the same edits on every run, so a failure can be repeated.
    std::mt19937 random(7);
    // Entry i holds the text of all three sides after i edits, and entry 0 is the text as loaded.
    std::vector<std::array<std::u16string, 3>> states{{Side(0), Side(1), Side(2)}};
    // The last piece contains a lone carriage return, so line handling is also tried on something
    // that is neither LF nor CR LF.
    const std::u16string pieces[] = {u"x", u"\n", u"\r\n", u"yz", u"", u"q\rw"};
    for (int step = 0; step < 60; ++step) {
        int side = static_cast<int>(random() % 3);
        auto& lines = document->GetComparisonResult()->lines[side];
        int64_t count = static_cast<int64_t>(lines.Size());
        int64_t fromLine = count == 0 ? 0 : static_cast<int64_t>(random() % count);
        int64_t toLine = std::min<int64_t>(count - 1, fromLine + static_cast<int64_t>(random() % 2));
        // Line endings are left out of the length, so a random column never falls between CR and
        // LF.
        auto length = [&](int64_t line) {
            return static_cast<int64_t>(lines[line].text.size()) - lines[line].GetLineEndingLength();
        };
        int64_t fromColumn =
            length(fromLine) == 0 ? 0 : static_cast<int64_t>(random() % (length(fromLine) + 1));
        // Within one line at most one character is removed, and none when the column is at the
        // end. Across two lines the end column is free, since any column there lies after the
        // start.
        int64_t toColumn = toLine == fromLine ? fromColumn + (length(toLine) > fromColumn ? 1 : 0)
                                              : static_cast<int64_t>(random() % (length(toLine) + 1));
        Replace(side, {fromLine, fromColumn}, {toLine, toColumn}, pieces[random() % 6]);
        states.push_back({Side(0), Side(1), Side(2)});
    }
    // With 60 edits there are 61 states; the first undo must give state 59 and the last one state
    // 0. This counts on every Replace being its own step, even one that removes and inserts
    // nothing.
    for (size_t i = states.size() - 1; i > 0; --i) {
        document->GetCommandManager().Undo();
        // The extra parentheses keep the macro from splitting its argument at the commas in the
        // array type and the braces.
        ASSERT_EQ((std::array<std::u16string, 3>{Side(0), Side(1), Side(2)}), states[i - 1]) << i;
    }
    EXPECT_FALSE(document->IsModified());
    // Redo walks the same states forward, so each edit must also be repeatable from the text that
    // its undo left.
    for (size_t i = 1; i < states.size(); ++i) {
        document->GetCommandManager().Redo();
        ASSERT_EQ((std::array<std::u16string, 3>{Side(0), Side(1), Side(2)}), states[i]) << i;
    }
}

// Edits share one copy of the change records while they leave them alone. Checked against a mirror of
// the same history whose owner copies the records for every edit and compares them in full: after every
// step (edits inside and across lines, undo, redo, merges, a comparison run again) both hold the same
// records, lines and statistics, and the views hear the same about the records.
struct CopyingOwner : CommandOwner {
    // A clone of the document's result. Commands given this owner edit the clone, so the document
    // never sees them.
    std::shared_ptr<engine::DiffTextLines> engine;
    CFileComparisonDoc* document = nullptr;
    std::vector<CommandEffect> effects;
    engine::DiffTextLines* GetCommandResult() override { return engine.get(); }
    // The document compared again: the mirror takes its new records, as the document's own result does.
    void RecompareAfterCommand(int) override { TakeComparison(); }
    // Effects are stored instead of being sent to views, so they can be set against those
    // EffectView collected for the same step.
    void NotifyEffect(CommandEffect* effect) override { effects.push_back(*effect); }
    // No comparison is made here; the current result of the document is copied, first its base
    // part and then the rest through CopyFrom. The document must therefore have finished its own
    // step before the mirror starts the same one.
    void TakeComparison() {
        const auto& shown = *document->GetComparisonResult();
        static_cast<engine::DiffEngineBase&>(*engine) = shown;
        engine->CopyFrom(shown);
    }
};

TEST_F(Editing, SharedChangeRecordsGiveWhatFullCopiesGive) {
    std::string left, right, middle;
    for (int i = 0; i < 60; ++i) {
        const std::string line = "line " + std::to_string(i) + "\n";
        left += i % 7 == 3 ? "left " + line : line;
        if (i % 11 != 5) {
            right += i % 9 == 4 ? "right " + line : line;
        }
        middle += i % 13 == 6 ? "middle " + line : line;
    }
    const std::u16string pieces[] = {u"x", u"yz", u"", u"\n", u"\r\n", u"a\nb", u"q\rw\n"};
    for (int run = 0; run < 24; ++run) {
        const bool threeWay = run % 2 == 1;
        // The mirror's manager starts empty in each run, so the document's history must too;
        // otherwise an undo could reach into the previous run on one side only.
        if (run > 0) {
            document->GetCommandManager().Clear();
        }
        Open(left, right, threeWay ? middle : "");
        // The mirror is declared before its manager, so the commands that point to it are
        // destroyed first.
        CopyingOwner mirror;
        mirror.document = document.get();
        mirror.engine = CFileComparisonDoc::CloneDiffTextLines(*document->GetComparisonResult());
        CKonfaCommandManager mirrorManager;
        // The run number is the seed, so each run has its own sequence of steps and still repeats
        // exactly.
        std::mt19937 random(static_cast<unsigned>(run));
        const int sides = threeWay ? 3 : 2;
        std::string log;
        for (int step = 0; step < 80; ++step) {
            // Both lists are emptied for each step, so the check at the end compares the effects
            // of that step alone.
            view.effects.clear();
            mirror.effects.clear();
            // Of 20 values, 10 stand for an edit, 3 each for undo and redo, and 2 each for a merge
            // and a new comparison.
            const unsigned what = random() % 20;
            auto& shown = *document->GetComparisonResult();
            if (what < 10) {
                // Mostly typing inside a line; sometimes across lines or with line endings.
                const int side = static_cast<int>(random() % sides);
                const auto& lines = shown.lines[side];
                const int64_t count = static_cast<int64_t>(lines.Size());
                const int64_t fromLine = count == 0 ? 0 : static_cast<int64_t>(random() % count);
                const int64_t toLine = std::min<int64_t>(std::max<int64_t>(count - 1, 0),
                                                         fromLine + (random() % 4 == 0 ? 1 : 0));
                // A side without lines gives length 0, so the random columns below become 0 and no
                // line is read.
                auto length = [&](int64_t line) {
                    return line < count ? static_cast<int64_t>(lines[line].text.size()) -
                                              lines[line].GetLineEndingLength()
                                        : 0;
                };
                const int64_t fromColumn = static_cast<int64_t>(random() % (length(fromLine) + 1));
                const int64_t toColumn =
                    toLine == fromLine
                        ? std::min(length(toLine), fromColumn + static_cast<int64_t>(random() % 2))
                        : static_cast<int64_t>(random() % (length(toLine) + 1));
                // Values 0 to 5 pick only from the first two pieces, which have no line ending; 6
                // to 9 may pick any of the seven.
                const std::u16string& text = pieces[random() % (what < 6 ? 2 : 7)];
                log += "replace " + std::to_string(side) + " " + std::to_string(fromLine) + ":" +
                       std::to_string(fromColumn) + "-" + std::to_string(toLine) + ":" +
                       std::to_string(toColumn) + "\n";
                // A manager takes ownership of its command and a command belongs to one owner, so
                // the same edit is built twice from the same values.
                auto make = [&](CommandOwner* owner) {
                    return std::make_unique<CCmdTypeText>(std::make_unique<CCmdReplaceText>(
                        u"Typing", owner, side, text, TextPosition{fromLine, fromColumn},
                        TextPosition{toLine, toColumn}, kEditedLineMark));
                };
                document->GetCommandManager().Execute(make(document.get()));
                mirrorManager.Execute(make(&mirror));
            } else if (what < 13) {
                log += "undo\n";
                // Undo can be drawn with nothing left to undo and must then leave both sides
                // equal. The document goes first, since the mirror may have to copy its result.
                document->GetCommandManager().Undo();
                mirrorManager.Undo();
            } else if (what < 16) {
                log += "redo\n";
                document->GetCommandManager().Redo();
                mirrorManager.Redo();
            } else if (what < 18) {
                const int pair = threeWay ? static_cast<int>(random() % 2) : 0;
                const auto& records = shown.changes[static_cast<size_t>(pair)];
                // Nothing has been changed yet, so the step can be dropped together with its
                // checks; going on would divide by zero when picking a record.
                if (records.empty()) {
                    continue;
                }
                // This is a copy because the document's merge compares again and replaces the
                // records, while the mirror's command still needs the same block.
                const engine::ChangeRecord block = records[random() % records.size()];
                const int target = static_cast<int>(random() % 2);
                const int mode = static_cast<int>(random() % 4);
                log += "merge " + std::to_string(pair) + " " + std::to_string(target) + " " +
                       std::to_string(mode) + "\n";
                // The document's merge compares again; the mirror's then takes that comparison.
                document->GetCommandManager().Execute(std::make_unique<CCmdMergeChange>(
                    u"Merge", block, pair, target, mode, 4, 126, false, document.get()));
                mirrorManager.Execute(std::make_unique<CCmdMergeChange>(u"Merge", block, pair, target, mode,
                                                                        4, 126, false, &mirror));
            } else {
                log += "compare again\n";
                // This comparison is not a command, so nothing calls RecompareAfterCommand and the
                // mirror has to be brought up to date by hand.
                document->RecompareLoadedText(0, false);
                mirror.TakeComparison();
            }
            const auto& expected = *mirror.engine;
            const auto& actual = *document->GetComparisonResult();
            ASSERT_EQ(actual.changes, expected.changes) << log;
            ASSERT_EQ(actual.lineEndingCounts, expected.lineEndingCounts) << log;
            ASSERT_EQ(actual.longestLine, expected.longestLine) << log;
            for (int side = 0; side < 3; ++side) {
                ASSERT_EQ(Text(actual, side), Text(expected, side)) << log;
            }
            // Equal sizes are required first, because the loop uses one index for both lists.
            ASSERT_EQ(view.effects.size(), mirror.effects.size()) << log;
            for (size_t i = 0; i < view.effects.size(); ++i) {
                ASSERT_EQ(view.effects[i].changesChanged, mirror.effects[i].changesChanged) << log;
                ASSERT_EQ(view.effects[i].caretLine, mirror.effects[i].caretLine) << log;
            }
        }
    }
}

TEST_F(Editing, SavedSidesAreExactAndTheSavePointHolds) {
    // The length is needed because the text contains zero bytes, at which a plain C string would
    // end: 2 bytes of mark plus 6 for each line make 14. The literal is split because the "a"
    // would otherwise be read as another hex digit of the escape before it.
    const std::string utf16 = std::string("\xFF\xFE"
                                          "a\0\r\0\n\0b\0\r\0\n\0",
                                          14);
    Open(utf16, "a\nb\n");
    // Unchanged, the side is written back byte for byte.
    ASSERT_TRUE(document->WriteSide(0, a, 3, nullptr));
    EXPECT_EQ(TempDir::Read(dir / "a.txt"), utf16);
    // Edit A, save, undo, edit B, undo, redo: B is not what was saved.
    Replace(0, {0, 0}, {0, 1}, u"A");
    EXPECT_TRUE(document->IsSideModified(0));
    ASSERT_TRUE(document->WriteSide(0, a, 3, nullptr));
    // Saving makes the current point in the history the unmodified one, without removing the undo
    // step.
    EXPECT_FALSE(document->IsSideModified(0));
    EXPECT_EQ(TempDir::Read(dir / "a.txt"), std::string("\xFF\xFE"
                                                        "A\0\r\0\n\0b\0\r\0\n\0",
                                                        14));
    // Its own save is not taken for a change on disk.
    for (const auto& update : view.updates) {
        EXPECT_NE(update.hint, UpdateHint::ChangedOnDisk);
    }
    document->GetCommandManager().Undo();
    // The file now holds "A" but the text is back to "a", so going behind the save point counts as
    // a modification.
    EXPECT_TRUE(document->IsSideModified(0));
    // This edit takes the place of the undone "A". After the undo and redo below, the history is
    // one step deep, just as it was when saving, so depth alone would wrongly report the side as
    // saved.
    Replace(0, {0, 0}, {0, 1}, u"B");
    document->GetCommandManager().Undo();
    document->GetCommandManager().Redo();
    EXPECT_TRUE(document->IsSideModified(0));
    EXPECT_TRUE(document->IsModified());
}

TEST_F(Editing, ChangingTheEncodingIsOneUndoStep) {
    Open("caf\xC3\xA9\nplain\n", "x\n");
    document->ChangeEncoding(GetEncoding(20127, false), 0);
    EXPECT_EQ(Side(0).substr(0, 3), u"caf");
    // The test only requires that the accented letter does not survive the change, and leaves open
    // what appears instead.
    EXPECT_NE(Side(0), u"caf\u00E9\nplain\n");
    EXPECT_EQ(document->GetSideEncoding(0)->codePage, 20127u);
    EXPECT_TRUE(document->IsSideModified(0));
    EXPECT_EQ(document->GetCommandManager().GetUndoName(), u"Change encoding");
    document->GetCommandManager().Undo();
    EXPECT_EQ(Side(0), u"caf\u00E9\nplain\n");
    // Text and encoding change in one step, so a single undo has to restore both.
    EXPECT_EQ(document->GetSideEncoding(0)->codePage, 65001u);
    EXPECT_FALSE(document->GetCommandManager().CanUndo());
    EXPECT_FALSE(document->IsSideModified(0));
    // The same choice again changes nothing.
    document->ChangeEncoding(GetEncoding(65001, false), 0);
    // After the undo the history had nothing to undo, so a recorded step, even one without effect,
    // would show up here.
    EXPECT_FALSE(document->GetCommandManager().CanUndo());
}

TEST_F(Editing, CopyingAWholeSideAndBack) {
    Open("1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n", "a\nb\nc\nd\n");
    document->GetCommandManager().Execute(
        std::make_unique<CCmdReplaceFile>(u"Copy", false, 0, 1, document.get()));
    // Ten lines replace four, so the target side has to grow with the copy and shrink again on
    // undo.
    EXPECT_EQ(Side(1), Side(0));
    // The change records must be current as soon as the command has run, both here and after the
    // undo.
    EXPECT_FALSE(document->GetComparisonResult()->HasChanges());
    EXPECT_TRUE(document->IsSideModified(1));
    document->GetCommandManager().Undo();
    EXPECT_EQ(Side(1), u"a\nb\nc\nd\n");
    EXPECT_TRUE(document->GetComparisonResult()->HasChanges());
}

TEST_F(Editing, ReformattingXmlIsOneStepAndUndoesExactly) {
    Open("plain text\n", "plain text\n", "<a><b>x</b><c/></a>\n");
    document->ReformatXML();
    // The call names no side, so a side that is not XML has to come through untouched.
    EXPECT_EQ(Side(0), u"plain text\n");
    // Only a break into several lines is required, so the exact layout is free to change.
    EXPECT_GT(document->GetComparisonResult()->lines[2].Size(), 1u);
    EXPECT_TRUE(document->IsSideModified(2));
    document->GetCommandManager().Undo();
    EXPECT_EQ(Side(2), u"<a><b>x</b><c/></a>\n");
    // One undo must clear the modified state of the whole document, not just that of the third
    // side.
    EXPECT_FALSE(document->IsModified());
}

} // namespace
} // namespace ondrix::konfa
