// Merges on a text document over real files.
#include "documents/MergeCommands.h"

#include "documents/JobController.h"
#include "documents/UiMailbox.h"
#include "documents/tests/DocumentTestSupport.h"
#include "engine/text/DiffTextLines.h"
#include "engine/text/TextOptionFlags.h"
#include "foundation/StringTable.h"
#include "platform/Utf.h"
#include "settings/EngineConfiguration.h"
#include "tests/support/LocalFileSystemFake.h"
#include "tests/support/MergeTriples.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

// Merges on a text document over real files: every mode of one block, everything into the base, and
// conflict marks, each undone and redone to the identical text.

namespace ondrix::konfa {
namespace {

using namespace testing;
using ::konfa::testing::ScopedLocalFileSystem;
using ::konfa::testing::TempDir;

// Joins the lines of one side. Each line keeps its own line ending, so the result can be compared
// directly with the text a file was written with.
std::u16string Text(const engine::DiffTextLines& result, int side) {
    std::u16string text;
    for (uint64_t i = 0; i < result.lines[side].Size(); ++i) {
        text += result.lines[side][i].text.str();
    }
    return text;
}

class Merging : public ::testing::Test {
protected:
    void SetUpStrings() {
        auto table = std::make_shared<base::StringTable>();
        table->Set(233, u"conflict %1 / %2");
        table->Set(474, u"line %1");
        table->Set(475, u"lines %1-%2");
        table->Set(390, u"merged");
        base::SetCurrentResourceModule(table);
    }
    void SetUp() override {
        SetUpStrings();
        // The document works with pointers to members of this fixture, which therefore have to
        // outlive it.
        document = std::make_unique<CFileComparisonDoc>(DocumentServices{&jobs, &user, &shell, &frame, &box});
        // The unique_ptr owns the document and deletes it in TearDown, so it must not also delete
        // itself.
        document->SetAutoDelete(false);
        document->AddView(&view);
    }
    void TearDown() override {
        // The document goes first, while the string table is still set and its view and services
        // still exist.
        document.reset();
        base::SetCurrentResourceModule(nullptr);
    }
    // An empty right text gives a comparison of two files, otherwise of three. The file names are
    // the same each time, so a second call in one test overwrites the earlier files.
    void Open(const std::string& left, const std::string& middle, const std::string& right = "") {
        auto a = platform::Utf8ToUtf16(dir.Write("a.txt", left).string());
        auto b = platform::Utf8ToUtf16(dir.Write("b.txt", middle).string());
        auto c = right.empty() ? std::u16string() : platform::Utf8ToUtf16(dir.Write("c.txt", right).string());
        // Synchronous makes the result ready when the call returns, so a test can go straight on
        // to read it. A failed check below leaves only this helper, not the test that called it.
        document->Compare(a, b, c, request::Synchronous | request::Fresh);
        ASSERT_TRUE(document->GetComparisonResult());
    }
    engine::DiffTextLines& Result() { return *document->GetComparisonResult(); }
    // Returns a copy, so the record stays usable while a merge changes the result. When there is
    // no change, the test fails and an empty record comes back.
    engine::ChangeRecord FirstChange(int pair) {
        for (const auto& record : Result().changes[pair]) {
            if (record.GetBlockState() != engine::DiffConstants::Unchanged) {
                return record;
            }
        }
        ADD_FAILURE() << "no change";
        return {};
    }
    // Worked out from the current result, so it must be called after Open and before the merge
    // that uses the regions. The conflict count is dropped here; the tests ask the command or the
    // document for it.
    std::vector<ChangeRegion> Regions(bool shift) {
        std::vector<ChangeRegion> regions;
        size_t conflicts = 0;
        MergeChangeRegions(Result(), conflicts, regions, shift);
        return regions;
    }
    CKonfaCommandManager& Manager() { return document->GetCommandManager(); }

    TempDir dir;
    ScopedLocalFileSystem fileSystem;
    TestUiMailbox box;
    JobController jobs{&box};
    ScriptedUser user;
    StubShell shell;
    StubFrame frame;
    RecordingView view;
    std::unique_ptr<CFileComparisonDoc> document;
};

TEST_F(Merging, EveryModeOfOneBlockUndoesAndRedoes) {
    struct Case {
        int mode;
        // The left has X where the middle has Y. Mode 0 replaces Y by X, mode 1 puts X before Y,
        // mode 2 puts it after Y, and mode 3 removes the block altogether.
        const char16_t* right;
    } cases[] = {{0, u"a\nX\nc\n"}, {1, u"a\nX\nY\nc\n"}, {2, u"a\nY\nX\nc\n"}, {3, u"a\nc\n"}};
    for (const auto& c : cases) {
        // Opened anew for each mode, because the redo at the end of the previous round leaves the
        // middle side merged.
        Open("a\nX\nc\n", "a\nY\nc\n");
        auto block = FirstChange(0);
        Manager().Execute(
            std::make_unique<CCmdMergeChange>(u"Merge", block, 0, 1, c.mode, 8, 126, false, document.get()));
        EXPECT_EQ(Text(Result(), 1), c.right) << c.mode;
        EXPECT_TRUE(document->IsSideModified(1));
        EXPECT_FALSE(document->IsSideModified(0));
        Manager().Undo();
        EXPECT_EQ(Text(Result(), 1), u"a\nY\nc\n") << c.mode;
        // One undo leads back to the state as opened, so no side counts as modified any more.
        EXPECT_FALSE(document->IsModified());
        Manager().Redo();
        EXPECT_EQ(Text(Result(), 1), c.right) << c.mode;
    }
}

TEST_F(Merging, OneSidedChangesGoIntoTheBaseAndUndoRestoresEverything) {
    Open("1\nLEFT\n3\n4\n5\n", "1\n2\n3\n4\n5\n", "1\n2\n3\n4\nRIGHT\nextra\n");
    auto before = std::array<std::u16string, 3>{Text(Result(), 0), Text(Result(), 1), Text(Result(), 2)};
    auto command =
        std::make_unique<CCmdMergeIntoBase>(u"Merge into base", false, Regions(true), document.get());
    // The manager takes over the command. This pointer stays good only while the command is kept
    // in the undo history.
    auto* merge = command.get();
    Manager().Execute(std::move(command));
    EXPECT_EQ(merge->GetConflictCount(), 0);
    EXPECT_EQ(Text(Result(), 1), u"1\nLEFT\n3\n4\nRIGHT\nextra\n");
    // The type tells where a line came from: LEFT at index 1 has 72 and RIGHT at index 4 has 68.
    // The merge also marks the left side, whose text it does not change.
    EXPECT_EQ(Result().lines[1][1].GetBookmark().GetType(), 72);
    EXPECT_EQ(Result().lines[1][4].GetBookmark().GetType(), 68);
    EXPECT_EQ(Result().lines[0][0].GetBookmark().GetType(), 64);
    EXPECT_TRUE(document->IsSideModified(1));
    Manager().Undo();
    EXPECT_EQ((std::array<std::u16string, 3>{Text(Result(), 0), Text(Result(), 1), Text(Result(), 2)}),
              before);
    // Equal text is not enough: undo must also take back the bookmarks, on all three sides.
    for (int side = 0; side < 3; ++side) {
        for (uint64_t i = 0; i < Result().lines[side].Size(); ++i) {
            EXPECT_EQ(Result().lines[side][i].GetBookmark().GetType(), 0) << side << " " << i;
        }
    }
    EXPECT_FALSE(document->IsModified());
}

TEST_F(Merging, ConflictsAreMarkedAndCounted) {
    Open("1\nleft\n3\n", "1\n2\n3\n", "1\nright\n3\n");
    auto command =
        std::make_unique<CCmdMergeIntoBase>(u"Merge into base", false, Regions(true), document.get());
    auto* merge = command.get();
    Manager().Execute(std::move(command));
    EXPECT_EQ(merge->GetConflictCount(), 1);
    EXPECT_EQ(CountConflictMarks(Result(), 0), 1u);
    EXPECT_EQ(CountConflictMarks(Result(), 1), 1u);
    EXPECT_EQ(Result().lines[1][1].GetBookmark().GetComment(), u"conflict line 2 / line 2");
    // Three panels after a merge into the base: the summary counts the conflict once, though each side
    // marks it.
    struct ThreePanels : RecordingView, IPanelComparisonView {
        int GetPanelCount() const override { return 3; }
        bool SaveSide(int, bool, const std::u16string&) override { return true; }
    } panels;
    document->RemoveView(&view);
    document->AddView(&panels);
    auto table = std::make_shared<base::StringTable>();
    table->Set(726, u"%1 conflict mark");
    table->Set(727, u"%1 conflict marks");
    // Replaces the fixture's table, which has no texts for the summary. SetUpStrings brings the
    // old one back before conflicts are marked again.
    base::SetCurrentResourceModule(table);
    EXPECT_TRUE(document->HasMergeIntoBaseCommand());
    EXPECT_EQ(document->GetSummaryText(), u"1 conflict mark");
    // The panels are a local object, so the document must let go of them before the test ends.
    document->RemoveView(&panels);
    document->AddView(&view);
    SetUpStrings();
    Manager().Undo();
    // Marking twice leaves one set of marks.
    Manager().Execute(std::make_unique<CCmdMarkConflicts>(u"Mark", Regions(false), document.get()));
    Manager().Execute(std::make_unique<CCmdMarkConflicts>(u"Mark", Regions(false), document.get()));
    for (int side = 0; side < 3; ++side) {
        EXPECT_EQ(CountConflictMarks(Result(), side), 1u) << side;
    }
    EXPECT_FALSE(document->IsModified()); // marks change no content
    // Each marking is a command of its own, so it takes two undos to get back to no marks.
    Manager().Undo();
    Manager().Undo();
    for (int side = 0; side < 3; ++side) {
        EXPECT_EQ(CountConflictMarks(Result(), side), 0u) << side;
    }
}

TEST_F(Merging, SavingASideWithUnresolvedConflictsAsksFirstWhenTheSettingSaysSo) {
    auto table = std::make_shared<base::StringTable>();
    table->Set(233, u"conflict %1 / %2");
    table->Set(474, u"line %1");
    table->Set(475, u"lines %1-%2");
    table->Set(724, u"%1 conflicts left");
    table->Set(725, u"%1 conflict left");
    // Takes the place of the fixture's table, so it repeats the texts used for the marks and adds
    // the two questions. One conflict uses text 725 and more than one uses 724; the same number is
    // expected as the help id.
    base::SetCurrentResourceModule(table);
    struct Case {
        const char* left;
        const char* right;
        uint64_t conflicts;
        const char16_t* question;
        uint32_t message;
    } cases[] = {
        {"1\nleft\n3\n", "1\nright\n3\n", 1, u"1 conflict left", 725},
        {"1\nL1\n3\nL2\n5\n", "1\nR1\n3\nR2\n5\n", 2, u"2 conflicts left", 724},
    };
    for (const auto& c : cases) {
        const std::string base = c.conflicts == 1 ? "1\n2\n3\n" : "1\n2\n3\n4\n5\n";
        Open(c.left, base, c.right);
        Manager().Execute(
            std::make_unique<CCmdMergeIntoBase>(u"Merge into base", false, Regions(true), document.get()));
        ASSERT_EQ(document->CountConflictMarks(1), c.conflicts);
        const auto target = dir / "merged.txt";
        const auto url = platform::Utf8ToUtf16(target.string());
        // Removed so that the file's existence tells what the next WriteSide did. Removing a file
        // that is not there is no error.
        std::filesystem::remove(target);
        user.asked.clear();

        // With the warning on, Cancel writes nothing and keeps the side modified.
        shell.settings.longs[267] = 1;
        ASSERT_TRUE(document->IsSideModified(1));
        user.answers = {MessageAnswer::Cancel};
        // A refused question makes the write return false, before the target is created.
        EXPECT_FALSE(document->WriteSide(1, url, 3, nullptr));
        ASSERT_EQ(user.asked.size(), 1u);
        EXPECT_EQ(user.asked[0].text, c.question);
        EXPECT_EQ(user.asked[0].buttons, MessageButtons::OkCancel);
        EXPECT_EQ(user.asked[0].icon, MessageIcon::Information);
        EXPECT_EQ(user.asked[0].helpId, c.message);
        EXPECT_FALSE(std::filesystem::exists(target));
        EXPECT_TRUE(document->IsSideModified(1));

        // OK writes the side as it is, conflicts and all.
        user.answers = {MessageAnswer::Ok};
        ASSERT_TRUE(document->WriteSide(1, url, 3, nullptr));
        EXPECT_EQ(TempDir::Read(target), platform::Utf16ToUtf8(Text(Result(), 1)));
        EXPECT_FALSE(document->IsSideModified(1));
        // Writing the side leaves the marks in place. Sides run from 0 to 2, and asking for side 3
        // gives 0.
        EXPECT_EQ(document->CountConflictMarks(0), c.conflicts);
        EXPECT_EQ(document->CountConflictMarks(3), 0u);

        // With the warning off (the default), the marks are written without a question.
        user.asked.clear();
        std::filesystem::remove(target);
        shell.settings.longs[267] = 0;
        ASSERT_TRUE(document->WriteSide(1, url, 3, nullptr));
        EXPECT_TRUE(user.asked.empty());
        EXPECT_TRUE(std::filesystem::exists(target));

        // A side without conflict marks is never asked about.
        shell.settings.longs[267] = 1;
        // Takes back the merge together with its marks. The setting is on again, so the missing
        // question is due to the missing marks alone.
        Manager().Undo();
        EXPECT_EQ(document->CountConflictMarks(1), 0u);
        ASSERT_TRUE(document->WriteSide(1, url, 3, nullptr));
        EXPECT_TRUE(user.asked.empty());
        // The settings last for the whole test, so the default is put back for the next case.
        shell.settings.longs[267] = 0;
    }
}

// Merging into the base under the default options, which hide changes of white space and line endings:
// the merge keeps every edit of both sides all the same. A clean merge writes what git merge-file
// writes, byte for byte; a triple git finds in conflict is counted by the document before the merge,
// left unmerged by it, and its conflict is marked on the base's lines.
TEST_F(Merging, TheMergedBaseIsGitsMergeWithTheEditsTheOptionsHide) {
    const uint32_t flags = engine::GetTextComparisonFlags(shell.settings);
    // The test means something only if the defaults really hide such edits, so it stops here if
    // they do not.
    ASSERT_NE(flags & engine::TextOptionCollapseWhitespace, 0u);
    ASSERT_NE(flags & engine::TextOptionIgnoreLineEndings, 0u);
    std::vector<::konfa::testing::MergeTriple> triples = ::konfa::testing::SmallTriplesWithHiddenEdits();
    for (auto& triple : ::konfa::testing::RealTriplesWithHiddenEdits()) {
        triples.push_back(std::move(triple));
    }
    const auto target = dir / "merged.txt";
    const auto url = platform::Utf8ToUtf16(target.string());
    for (const auto& triple : triples) {
        SCOPED_TRACE(triple.name);
        const ::konfa::testing::GitMerge git = ::konfa::testing::GitMergeFile(triple, dir.Path());
        Open(triple.left, triple.base, triple.right);
        ASSERT_TRUE(document->GetConflictCount().has_value());
        // Only whether there are conflicts is compared, not how many. This count is taken before
        // the merge, the one below from the command after it.
        EXPECT_EQ(*document->GetConflictCount() > 0, git.conflicts > 0);
        auto command =
            std::make_unique<CCmdMergeIntoBase>(u"Merge into base", false, Regions(true), document.get());
        auto* merge = command.get();
        Manager().Execute(std::move(command));
        EXPECT_EQ(merge->GetConflictCount() > 0, git.conflicts > 0);
        if (git.conflicts == 0) {
            // All triples share one target, so the previous output is removed and the text read
            // below can only come from this merge.
            std::filesystem::remove(target);
            ASSERT_TRUE(document->WriteSide(1, url, 3, nullptr));
            EXPECT_EQ(TempDir::Read(target), git.text);
        } else {
            EXPECT_GT(document->CountConflictMarks(1), 0u);
        }
    }
}

} // namespace
} // namespace ondrix::konfa
