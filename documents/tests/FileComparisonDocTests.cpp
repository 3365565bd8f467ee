// The text document end to end on real files in a private folder, with this test as the UI thread.
#include "documents/FileComparisonDoc.h"
#include "documents/JobController.h"
#include "documents/TextCommands.h"
#include "documents/UiMailbox.h"
#include "documents/tests/DocumentTestSupport.h"
#include "engine/text/DiffTextLines.h"
#include "foundation/ByteStream.h"
#include "foundation/CharacterEncoding.h"
#include "foundation/DisplayText.h"
#include "foundation/StringTable.h"
#include "foundation/Url.h"
#include "platform/Utf.h"
#include "settings/KonfaConfig.h"
#include "settings/SettingIds.h"
#include "tests/support/LocalFileSystemFake.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>

// The text document end to end on real files in a private folder, with this test as the UI thread.

namespace ondrix::konfa {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using ::konfa::testing::ScopedLocalFileSystem;
using ::konfa::testing::TempDir;

// A comparison view: records hints and writes sides as the test says.
struct PanelView : RecordingView, IPanelComparisonView {
    int panels = 2;
    std::vector<std::pair<int, std::u16string>> saves;
    std::set<int> failingSides;
    int GetPanelCount() const override { return panels; }
    bool SaveSide(int side, bool, const std::u16string& target) override {
        saves.emplace_back(side, target);
        return failingSides.count(side) == 0;
    }
};

using Sink = RecordingEventSink;

std::u16string Text(const engine::DiffTextLines& result, int side) {
    std::u16string text;
    for (uint64_t i = 0; i < result.lines[side].Size(); ++i) {
        text += result.lines[side][i].text;
    }
    return text;
}

class TextDocument : public ::testing::Test {
protected:
    void SetUp() override {
        auto table = std::make_shared<base::StringTable>();
        table->Set(377, u"%1 | %2");
        table->Set(378, u"%1 | %2 | %3");
        table->Set(525, u"(none)");
        table->Set(320, u"...");
        table->Set(762, u"Save to %1?");
        base::SetCurrentResourceModule(table);
        document = std::make_unique<CFileComparisonDoc>(Services());
        document->SetAutoDelete(false);
        document->AddView(&view);
    }
    void TearDown() override {
        document.reset();
        base::SetCurrentResourceModule(nullptr);
    }
    DocumentServices Services() { return DocumentServices{&jobs, &user, &shell, &frame, &box}; }
    std::u16string Write(const std::string& name, const std::string& bytes) {
        return platform::Utf8ToUtf16(dir.Write(name, bytes).string());
    }
    // Drains the mailbox until the document has no running job.
    void WaitForResult() {
        DrainUntilNoRunningJobs(box, *document);
        ASSERT_FALSE(document->HasRunningJobs());
    }
    void CompareNow(const std::u16string& a, const std::u16string& b, const std::u16string& c = u"") {
        document->Compare(a, b, c, 0xA20);
        WaitForResult();
    }

    TempDir dir;
    ScopedLocalFileSystem fileSystem;
    TestUiMailbox box;
    JobController jobs{&box};
    ScriptedUser user;
    StubShell shell;
    StubFrame frame;
    PanelView view;
    std::unique_ptr<CFileComparisonDoc> document;
};

TEST_F(TextDocument, AsynchronousComparisonIsInstalledOnTheUiThread) {
    auto a = Write("a.txt", "one\ntwo\nthree\n");
    auto b = Write("b.txt", "one\n2\nthree\n");
    CompareNow(a, b);
    auto result = document->GetComparisonResult();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->HasChanges());
    EXPECT_EQ(Text(*result, 1), u"one\n2\nthree\n");
    EXPECT_TRUE(view.Saw(NewResultRecord{0xA20 | request::Fresh}));
    EXPECT_FALSE(document->IsModified());
    EXPECT_EQ(document->GetSideUrl(0), a);
    EXPECT_TRUE(document->IsSideLoaded(0));
    EXPECT_EQ(document->GetTitle(), a + u" | " + b);
    EXPECT_TRUE(document->GetChangeRegions().has_value());
}

TEST_F(TextDocument, SynchronousComparisonLaysOutFirst) {
    auto a = Write("a.txt", "x\n");
    auto b = Write("b.txt", "x\n");
    auto c = Write("c.txt", "y\n");
    document->Compare(a, b, c, request::Synchronous);
    EXPECT_FALSE(document->HasRunningJobs());
    auto hints = view.Hints();
    ASSERT_GE(hints.size(), 3u);
    EXPECT_EQ(hints.front(), UpdateHint::ThreeSides);
    EXPECT_EQ(hints.back(), UpdateHint::ThreeSides);
    ASSERT_TRUE(document->GetComparisonResult());
    EXPECT_EQ(Text(*document->GetComparisonResult(), 2), u"y\n");
}

TEST_F(TextDocument, MissingSideIsReportedNotThrown) {
    auto a = Write("a.txt", "x\n");
    CompareNow(a, platform::Utf8ToUtf16((dir / "absent.txt").string()));
    EXPECT_TRUE(document->IsSideLoaded(0));
    EXPECT_FALSE(document->IsSideLoaded(1));
    EXPECT_FALSE(document->GetAllErrorsText().empty());
    EXPECT_EQ(document->GetMissingFileStatus(), 3);
}

TEST_F(TextDocument, OnlyChangedUrlsOrReloadBitsReload) {
    auto a = Write("a.txt", "old\n");
    auto b = Write("b.txt", "old\n");
    CompareNow(a, b);
    auto first = document->GetComparisonResult();
    Write("a.txt", "new\n");
    document->Compare(a, b, u"", 0xA00);
    WaitForResult();
    EXPECT_EQ(Text(*document->GetComparisonResult(), 0), u"old\n");
    document->Compare(a, b, u"", 0xA40);
    WaitForResult();
    EXPECT_EQ(Text(*document->GetComparisonResult(), 0), u"new\n");
    EXPECT_NE(document->GetComparisonResult(), first);
}

TEST_F(TextDocument, AReplacedResultIsFreedOnceNothingHoldsIt) {
    auto a = Write("a.txt", "one\n");
    auto b = Write("b.txt", "two\n");
    CompareNow(a, b);
    std::weak_ptr<engine::DiffTextLines> first = document->GetComparisonResult();
    // A result someone still holds stays with them.
    std::shared_ptr<engine::DiffTextLines> held = document->GetComparisonResult();
    auto c = Write("c.txt", "three\n");
    CompareNow(a, c);
    ASSERT_NE(document->GetComparisonResult(), held);
    EXPECT_EQ(Text(*held, 1), u"two\n");
    held.reset();
    EXPECT_TRUE(first.expired()) << "the last holder let it go";
    // A result only the document held is taken apart by a worker, not left behind.
    std::weak_ptr<engine::DiffTextLines> second = document->GetComparisonResult();
    CompareNow(a, b);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!second.expired() && std::chrono::steady_clock::now() < limit)
        std::this_thread::yield();
    EXPECT_TRUE(second.expired());
    EXPECT_EQ(Text(*document->GetComparisonResult(), 1), u"two\n");
}

TEST_F(TextDocument, ACancelledComparisonKeepsTheResultAndViews) {
    auto a = Write("a.txt", "a\n");
    auto b = Write("b.txt", "b\n");
    CompareNow(a, b);
    auto shown = document->GetComparisonResult();
    size_t hintsBefore = view.updates.size();
    document->Compare(Write("c.txt", "c\n"), b, u"", 0xA20);
    document->CancelComparisons();
    EXPECT_TRUE(jobs.WaitForJobs());
    box.Drain();
    EXPECT_EQ(document->GetComparisonResult(), shown);
    // Starting cleared the title override (a title update) but nothing was installed.
    for (size_t i = hintsBefore; i < view.updates.size(); ++i) {
        EXPECT_NE(view.updates[i].hint, UpdateHint::NewResult);
    }
}

TEST_F(TextDocument, ReComparisonMergesIntoTheShownResult) {
    auto a = Write("a.txt", "a\nb\n");
    auto b = Write("b.txt", "a\nc\n");
    CompareNow(a, b);
    auto shown = document->GetComparisonResult();
    document->RecompareLoadedText(1, true);
    WaitForResult();
    EXPECT_EQ(document->GetComparisonResult(), shown);
    EXPECT_TRUE(view.Saw(RecompareMergedRecord{1}));
    EXPECT_TRUE(shown->HasChanges());
}

TEST_F(TextDocument, CloseWithoutChangesTellsTheSinkAndCloses) {
    CKonfaDocTemplate docTemplate(160, u"Konfa.FileComparison",
                                  [&] { return std::make_unique<CFileComparisonDoc>(Services()); });
    auto* made = static_cast<CFileComparisonDoc*>(docTemplate.CreateComparison(frame));
    Sink sink;
    made->SetEventSink(&sink);
    auto a = Write("a.txt", "same\n");
    auto b = Write("b.txt", "same\n");
    made->Compare(a, b, u"", request::Synchronous | request::CloseWithoutChanges);
    ASSERT_EQ(sink.completions.size(), 1u);
    EXPECT_FALSE(sink.completions[0].second);
    // Owned by the sink: the window hides, the automation object decides when the document goes.
    EXPECT_EQ(sink.closes, 1);
    EXPECT_EQ(sink.revoked, 1);
    made->SetEventSink(nullptr);
    made->Compare(a, b, u"", request::Synchronous | request::CloseWithoutChanges);
    EXPECT_TRUE(docTemplate.GetDocuments().empty());
}

TEST_F(TextDocument, AComparisonLoadedWithTheClosingChoiceClosesWhenTheFilesAreTheSame) {
    CKonfaDocTemplate textTemplate(160, u"Konfa.FileComparison",
                                   [&] { return std::make_unique<CFileComparisonDoc>(Services()); });
    auto same0 = Write("same0.txt", "same\n");
    auto same1 = Write("same1.txt", "same\n");
    auto other = Write("other.txt", "other\n");
    const struct {
        std::u16string right;
        uint32_t closeFlags;
        size_t left;
    } cases[] = {{same1, request::CloseWithoutChanges, 0},
                 {other, request::CloseWithoutChanges, 1},
                 {same1, 0, 1},
                 // Only the closing choices go through.
                 {same1, request::Synchronous, 1}};
    for (const auto& c : cases) {
        CDocument* made = CFileComparisonDocBase::LoadUrlsIntoComparison(
            textTemplate, frame, {same0, c.right, u""}, {}, c.closeFlags, true);
        ASSERT_NE(made, nullptr);
        auto running = [&] {
            for (CDocument* document : textTemplate.GetDocuments())
                if (static_cast<CFileComparisonDoc*>(document)->HasRunningJobs())
                    return true;
            return false;
        };
        while (running()) {
            box.WaitForPost(std::chrono::milliseconds(10));
            box.Drain();
        }
        box.Drain();
        EXPECT_EQ(textTemplate.GetDocuments().size(), c.left) << "flags " << c.closeFlags;
        for (CDocument* document : std::vector<CDocument*>(textTemplate.GetDocuments()))
            document->OnCloseDocument();
    }
}

TEST_F(TextDocument, EmptyComparisonBeforeAnyFile) {
    EXPECT_TRUE(document->SetUpComparison(true));
    ASSERT_TRUE(document->GetComparisonResult());
    EXPECT_FALSE(document->GetComparisonResult()->HasChanges());
    EXPECT_EQ(document->GetTitle(), u"(none) | (none)");
}

TEST_F(TextDocument, FilesChangedOnDiskAreReportedOnceEachTimeTheyChangeEditedOrNot) {
    auto a = Write("a.txt", "a\n");
    auto b = Write("b.txt", "b\n");
    CompareNow(a, b);
    document->RefreshSideAttributes();
    EXPECT_FALSE(view.Saw(ChangedOnDiskRecord{1}));
    // Side 0 changes on disk an hour later; side 1 too, though the user has edited it: an edited side is
    // reported as well, so that its edits are neither lost nor written over the change unasked.
    struct timespec later[2] = {{0, UTIME_OMIT}, {::time(nullptr) + 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "a.txt").c_str(), later, 0), 0);
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "b.txt").c_str(), later, 0), 0);
    document->SideModified(1);
    document->RefreshSideAttributes();
    EXPECT_TRUE(view.Saw(ChangedOnDiskRecord{3}));
    size_t seen = view.updates.size();
    document->RefreshSideAttributes();
    for (size_t i = seen; i < view.updates.size(); ++i) {
        EXPECT_NE(view.updates[i].hint, UpdateHint::ChangedOnDisk);
    }
    // A time set back (a file restored from a copy) is a change too, reported once.
    struct timespec earlier[2] = {{0, UTIME_OMIT}, {1000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "a.txt").c_str(), earlier, 0), 0);
    document->RefreshSideAttributes();
    document->RefreshSideAttributes();
    size_t reports = 0;
    for (size_t i = seen; i < view.updates.size(); ++i) {
        reports += view.updates[i].hint == UpdateHint::ChangedOnDisk ? 1 : 0;
    }
    EXPECT_EQ(reports, 1u);
    EXPECT_TRUE(view.Saw(ChangedOnDiskRecord{1}));
    // A side that became read-only says so.
    ASSERT_EQ(::chmod((dir / "a.txt").c_str(), 0444), 0);
    document->RefreshSideAttributes();
    EXPECT_TRUE(view.Saw(SideReadOnlyRecord{0}));
    EXPECT_TRUE(document->IsSideReadOnly(0, false));
}

// A file replaced by another of the same size and time (a save through a new file renamed over it) is
// told apart by its identity.
TEST_F(TextDocument, AFileReplacedWithTheSameSizeAndTimeIsAChange) {
    auto a = Write("a.txt", "same\n");
    CompareNow(a, Write("b.txt", "b\n"));
    const auto time = std::filesystem::last_write_time(dir / "a.txt");
    dir.Write("new.txt", "SAME\n");
    std::filesystem::last_write_time(dir / "new.txt", time);
    std::filesystem::rename(dir / "new.txt", dir / "a.txt");
    EXPECT_TRUE(ChangedOnDisk(document->GetReadStamp(0), ReadDiskStamp(a)));
    document->RefreshSideAttributes();
    EXPECT_TRUE(view.Saw(ChangedOnDiskRecord{1}));
    // Nothing known is no change.
    EXPECT_FALSE(ChangedOnDisk(DiskStamp{}, ReadDiskStamp(a)));
    EXPECT_TRUE(ReadDiskStamp(Write("x", "")).known);
    EXPECT_FALSE(ReadDiskStamp(platform::Utf8ToUtf16((dir / "gone").string())).exists);
}

TEST(DiskChanges, EditsAreNeverReloadedUnaskedAndUneditedSidesFollowTheSettings) {
    struct Case {
        const char* what;
        int changed;
        int edited;
        bool check;
        bool automatic;
        DiskChangePlan plan;
    };
    const Case cases[] = {
        {"nothing changed", 0, 3, true, true, {0, 0, 0}},
        {"asked about", 1, 0, true, false, {0, 1, 0}},
        {"reloaded at once", 5, 0, false, true, {5, 0, 0}},
        {"both settings: reloaded", 2, 0, true, true, {2, 0, 0}},
        {"neither setting: left alone", 3, 1, false, false, {0, 0, 0}},
        {"edited: asked even when reloading at once", 3, 2, false, true, {1, 0, 2}},
        {"edited: asked with the check", 3, 1, true, false, {0, 2, 1}},
        {"edits of a side that did not change do not count", 1, 6, true, false, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        const DiskChangePlan plan = PlanDiskChanges(c.changed, c.edited, c.check, c.automatic);
        EXPECT_EQ(plan.reload, c.plan.reload) << c.what;
        EXPECT_EQ(plan.askToReload, c.plan.askToReload) << c.what;
        EXPECT_EQ(plan.askToDiscardEdits, c.plan.askToDiscardEdits) << c.what;
    }
}

// The right side is edited here while another program appends a line to its file; the save asks, and
// only Yes writes over the appended line. No reads the file again, Cancel leaves both.
TEST_F(TextDocument, ASaveOverAFileChangedOnDiskAsksAndKeepsTheChangeUnlessTheUserOverwrites) {
    struct Case {
        const char* what;
        bool check;
        std::vector<MessageAnswer> answers;
        bool written;
        std::string file;
        std::u16string side;
    };
    const Case cases[] = {
        {"cancelled", true, {MessageAnswer::Cancel}, false, "one\ntwo\nappended\n", u"EDIT one\ntwo\n"},
        {"read again", true, {MessageAnswer::No}, false, "one\ntwo\nappended\n", u"one\ntwo\nappended\n"},
        {"written over", true, {MessageAnswer::Yes}, true, "EDIT one\ntwo\n", u"EDIT one\ntwo\n"},
        {"not checked", false, {}, true, "EDIT one\ntwo\n", u"EDIT one\ntwo\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        shell.settings.longs[307] = c.check ? 1 : 0;
        auto a = Write("a.txt", "one\n");
        auto b = Write("b.txt", "one\ntwo\n");
        CompareNow(a, b);
        document->GetCommandManager().Execute(std::make_unique<CCmdReplaceText>(
            u"Typing", document.get(), 1, u"EDIT ", TextPosition{0, 0}, TextPosition{0, 0}, kEditedLineMark));
        ASSERT_TRUE(document->IsSideModified(1));
        {
            std::ofstream append(dir / "b.txt", std::ios::app);
            append << "appended\n";
        }
        user.asked.clear();
        user.answers.assign(c.answers.begin(), c.answers.end());
        EXPECT_EQ(document->WriteSide(1, b, 3, nullptr), c.written);
        EXPECT_EQ(user.asked.size(), c.answers.size());
        EXPECT_EQ(TempDir::Read(dir / "b.txt"), c.file);
        EXPECT_EQ(Text(*document->GetComparisonResult(), 1), c.side);
        // The change was told of (or is gone): coming back to the window does not ask about it again.
        const size_t before = view.updates.size();
        document->RefreshSideAttributes();
        for (size_t i = before; i < view.updates.size(); ++i) {
            EXPECT_NE(view.updates[i].hint, UpdateHint::ChangedOnDisk);
        }
        if (c.written) {
            // Its own save is not a change: the next save asks nothing.
            user.asked.clear();
            EXPECT_TRUE(document->WriteSide(1, b, 3, nullptr));
            EXPECT_TRUE(user.asked.empty());
        }
    }
    // Saved elsewhere, the changed file is not written over and nothing is asked.
    shell.settings.longs[307] = 1;
    auto b = Write("b.txt", "one\n");
    CompareNow(Write("a.txt", "one\n"), b);
    Write("b.txt", "changed\n");
    user.asked.clear();
    auto copy = Write("copy.txt", "");
    EXPECT_TRUE(document->WriteSide(1, copy, 3, nullptr));
    EXPECT_TRUE(user.asked.empty());
    EXPECT_EQ(TempDir::Read(dir / "b.txt"), "changed\n");
    // A file removed since it was read holds nothing to lose: it is written again unasked.
    auto c = Write("c.txt", "one\n");
    CompareNow(Write("a.txt", "one\n"), c);
    std::filesystem::remove(dir / "c.txt");
    EXPECT_TRUE(document->WriteSide(1, c, 3, nullptr));
    EXPECT_TRUE(user.asked.empty());
    EXPECT_EQ(TempDir::Read(dir / "c.txt"), "one\n");
}

// A side that cannot be read names its location in the errors the status bar, the reports and the
// automation show, without the location's password.
TEST_F(TextDocument, ReadErrorsNameALocationWithoutItsPassword) {
    for (const std::u16string url :
         {u"ftp://alice:secret@127.0.0.1:2121/missing.txt", u"svn+ssh://bob:pa55@127.0.0.1/repo/missing.c"}) {
        CompareNow(url, Write("local.txt", "local\n"));
        const std::u16string errors = document->GetReadErrorText();
        EXPECT_FALSE(errors.empty());
        EXPECT_EQ(errors.find(u"secret"), std::u16string::npos) << platform::Utf16ToUtf8(errors);
        EXPECT_EQ(errors.find(u"pa55"), std::u16string::npos) << platform::Utf16ToUtf8(errors);
        EXPECT_NE(errors.find(base::StripUrlPassword(url)), std::u16string::npos)
            << platform::Utf16ToUtf8(errors);
    }
}

// Two files that cannot be found are not "identical": the summary says the comparison failed and the
// errors stay known after the views took the result's.
TEST_F(TextDocument, MissingFilesMakeAFailedComparisonNotAnIdenticalOne) {
    auto table = std::make_shared<base::StringTable>();
    table->Set(395, u"identical");
    table->Set(64801, u"failed");
    base::SetCurrentResourceModule(table);
    CompareNow(platform::Utf8ToUtf16((dir / "gone1.txt").string()),
               platform::Utf8ToUtf16((dir / "gone2.txt").string()));
    EXPECT_EQ(document->GetSummaryText(), u"failed");
    EXPECT_NE(document->GetReadErrorText().find(u"\n"), std::u16string::npos) << "one line per file";
    document->GetComparisonResult()->ClearErrors(-1);
    EXPECT_EQ(document->GetSummaryText(), u"failed");
    // Once the files are there, they are compared.
    Write("gone1.txt", "x\n");
    Write("gone2.txt", "x\n");
    EXPECT_TRUE(document->ReloadSides(3));
    EXPECT_EQ(document->GetReadErrorText(), u"");
    EXPECT_EQ(document->GetSummaryText(), u"identical");
}

class ClosingWithUnsavedSides : public TextDocument {
protected:
    void SetUp() override {
        TextDocument::SetUp();
        a = Write("a.txt", "a\n");
        b = Write("b.txt", "b\n");
        CompareNow(a, b);
        document->SideModified(0);
        ASSERT_TRUE(document->IsModified());
    }
    std::u16string a, b;
};

TEST_F(ClosingWithUnsavedSides, NothingModifiedClosesWithoutQuestions) {
    document->SetModifiedFlag(false);
    EXPECT_TRUE(document->SaveModified());
    EXPECT_TRUE(user.asked.empty());
    EXPECT_TRUE(view.saves.empty());
}

TEST_F(ClosingWithUnsavedSides, AutomaticSavingWritesModifiedSidesAndAFailureKeepsTheWindow) {
    document->SetAutoSaveOnClose(true);
    EXPECT_TRUE(document->SaveModified());
    ASSERT_EQ(view.saves.size(), 1u);
    EXPECT_EQ(view.saves[0], std::make_pair(0, a));
    view.saves.clear();
    view.failingSides = {0};
    EXPECT_FALSE(document->SaveModified());
}

TEST_F(ClosingWithUnsavedSides, AutomaticSavingOfAMiddleSideGoesToTheSaveFileName) {
    document->SetAutoSaveOnClose(true);
    view.panels = 3;
    document->SideModified(1);
    auto merged = Write("merged.txt", "");
    document->SetSaveFileName(merged);
    EXPECT_TRUE(document->SaveModified());
    EXPECT_EQ(view.saves, (std::vector<std::pair<int, std::u16string>>{{0, a}, {1, merged}}));
}

TEST_F(ClosingWithUnsavedSides, ThePromptSavesTickedSidesOrDiscardsOrStays) {
    struct Answering : ScriptedUser {
        MessageAnswer answer = MessageAnswer::Yes;
        std::vector<SaveRow> shown;
        MessageAnswer AskSaveChanges(const std::u16string&, std::vector<SaveRow>& rows) override {
            shown = rows;
            return answer;
        }
    } answering;
    document = nullptr;
    document =
        std::make_unique<CFileComparisonDoc>(DocumentServices{&jobs, &answering, &shell, &frame, &box});
    document->SetAutoDelete(false);
    document->AddView(&view);
    CompareNow(a, b);
    document->SideModified(0);
    EXPECT_TRUE(document->SaveModified());
    ASSERT_EQ(answering.shown.size(), 2u);
    EXPECT_TRUE(answering.shown[0].ticked);
    EXPECT_FALSE(answering.shown[1].ticked);
    EXPECT_EQ(view.saves, (std::vector<std::pair<int, std::u16string>>{{0, a}}));
    answering.answer = MessageAnswer::Cancel;
    EXPECT_FALSE(document->SaveModified());
    EXPECT_TRUE(document->IsModified());
    answering.answer = MessageAnswer::No;
    EXPECT_TRUE(document->SaveModified());
    EXPECT_FALSE(document->IsModified());
}

TEST_F(ClosingWithUnsavedSides, WithNeitherSettingChangesAreDroppedSilently) {
    document->SetPromptForUnsavedFiles(false);
    EXPECT_TRUE(document->SaveModified());
    EXPECT_TRUE(user.asked.empty());
    EXPECT_TRUE(view.saves.empty());
}

TEST_F(TextDocument, SavedStateRoundTripWithASaveFileNameThatMustBeConfirmed) {
    auto a = Write("a.txt", "one\ntwo\n");
    auto b = Write("b.txt", "one\nthree\n");
    auto c = Write("c.txt", "zero\none\n");
    CompareNow(a, b, c);
    document->SetPanelTitles(u"Left", u"", u"Right");
    auto target = Write("out.txt", "");
    document->SetSaveFileName(target);
    std::vector<uint8_t> bytes;
    {
        base::ByteStream archive(bytes, true);
        document->SerializeState(archive);
    }
    PanelView otherView;
    otherView.panels = 3;
    CFileComparisonDoc loaded(Services());
    loaded.SetAutoDelete(false);
    loaded.AddView(&otherView);
    {
        base::ByteStream archive(bytes, false);
        loaded.SerializeState(archive);
    }
    ASSERT_TRUE(loaded.GetComparisonResult());
    for (int side = 0; side < 3; ++side) {
        EXPECT_EQ(Text(*loaded.GetComparisonResult(), side), Text(*document->GetComparisonResult(), side));
    }
    EXPECT_EQ(loaded.GetComparisonResult()->changes[0].size(),
              document->GetComparisonResult()->changes[0].size());
    EXPECT_EQ(loaded.GetPanelTitle(0), u"Left");
    EXPECT_EQ(loaded.GetTitle(), u"Left | " + b + u" | Right");
    EXPECT_TRUE(otherView.Saw(NewResultRecord{2048}));
    EXPECT_EQ(otherView.updates.back().hint, UpdateHint::ThreeSides);
    // The saved name is not written to before the user agreed.
    loaded.SetAutoSaveOnClose(true);
    loaded.SideModified(1);
    user.answers = {MessageAnswer::No};
    EXPECT_FALSE(loaded.SaveModified());
    ASSERT_EQ(user.asked.size(), 1u);
    EXPECT_EQ(user.asked[0].text, u"Save to " + target + u"?");
    EXPECT_TRUE(otherView.saves.empty());
    user.answers = {MessageAnswer::Yes};
    EXPECT_TRUE(loaded.SaveModified());
    EXPECT_EQ(otherView.saves, (std::vector<std::pair<int, std::u16string>>{{1, target}}));
}

struct CountingBar : INotificationBar {
    int warnings = 0;
    bool onUiThread = true;
    TestUiMailbox* box = nullptr;
    WhimperNotification last;
    void Notify(const WhimperNotification& notification) override {
        ++warnings;
        onUiThread = onUiThread && box->IsUiThread();
        last = notification;
    }
};

TEST_F(TextDocument, XmlComparedWithoutWhitespaceWarnsThroughTheMailboxOncePerJob) {
    CountingBar bar;
    bar.box = &box;
    document->notificationBar = &bar;
    auto a = Write("a.xml", "<a> <b/></a>\n");
    auto b = Write("b.xml", "<a><b/></a>\n");
    struct Case {
        int32_t whitespace;
        int warnings;
    } cases[] = {{1, 1}, {4, 1}, {2, 0}, {8, 0}, {0, 0}};
    for (const auto& c : cases) {
        bar.warnings = 0;
        shell.settings.longs[longsetting::kIgnWhitespace] = c.whitespace;
        CompareNow(a, b);
        box.Drain();
        EXPECT_EQ(bar.warnings, c.warnings) << c.whitespace;
        EXPECT_NE(document->GetComparisonResult()->optionFlags & 0x200u, 0u) << c.whitespace;
    }
    EXPECT_TRUE(bar.onUiThread);
    // A re-comparison of the loaded lines never warns.
    shell.settings.longs[longsetting::kIgnWhitespace] = 1;
    bar.warnings = 0;
    document->RecompareLoadedText(0, true);
    WaitForResult();
    box.Drain();
    EXPECT_EQ(bar.warnings, 0);
    // Text files never warn.
    CompareNow(Write("a.txt", "x\n"), Write("b.txt", " x\n"));
    box.Drain();
    EXPECT_EQ(bar.warnings, 0);
}

TEST_F(TextDocument, ReformatWarningKeepsTheDoNotShowAgainChoiceInTheSettings) {
    auto table = std::make_shared<base::StringTable>();
    table->Set(748, u"Whitespace ignored");
    table->Set(749, u"Reformat the XML");
    base::SetCurrentResourceModule(table);
    CountingBar bar;
    bar.box = &box;
    document->notificationBar = &bar;
    shell.settings.longs[longsetting::kIgnWhitespace] = 1;
    ASSERT_EQ(shell.settings.longs[289], 1);
    CompareNow(Write("a.xml", "<a> <b/></a>\n"), Write("b.xml", "<a><b/></a>\n"));
    box.Drain();
    ASSERT_EQ(bar.warnings, 1);
    EXPECT_EQ(bar.last.title, u"Whitespace ignored");
    EXPECT_EQ(bar.last.text, u"Reformat the XML");
    EXPECT_EQ(bar.last.key, u"reformatwarning");
    EXPECT_EQ(bar.last.imageIndex, 1);
    EXPECT_TRUE(bar.last.offerSuppress);
    auto context = bar.last.context;
    ASSERT_TRUE(context);
    EXPECT_TRUE(context->IsWanted());
    // Dismissed without the box ticked: the warning stays on.
    context->OnDismissed(false);
    EXPECT_EQ(shell.settings.longs[289], 1);
    EXPECT_TRUE(context->IsWanted());
    // Ticked: it is turned off in the live settings, and a later warning is not to be shown.
    context->OnDismissed(true);
    EXPECT_EQ(shell.settings.longs[289], 0);
    EXPECT_FALSE(context->IsWanted());
    CompareNow(Write("c.xml", "<a> <c/></a>\n"), Write("d.xml", "<a><c/></a>\n"));
    box.Drain();
    ASSERT_EQ(bar.warnings, 2);
    EXPECT_FALSE(bar.last.context->IsWanted());
    // The action does nothing to the setting.
    bar.last.context->OnClicked();
    EXPECT_EQ(shell.settings.longs[289], 0);
}

TEST_F(TextDocument, CommandsAreRoutedAndSwitchingKindsOpensAComparisonBeside) {
    CDocTemplateList templates;
    templates.Add(std::make_unique<CKonfaDocTemplate>(160, u"Konfa.FileComparison", [&] {
        auto services = Services();
        services.templates = &templates;
        return std::make_unique<CFileComparisonDoc>(services);
    }));
    auto& textTemplate = static_cast<CKonfaDocTemplate&>(*templates.GetTemplates()[0]);
    auto* made = static_cast<CFileComparisonDoc*>(textTemplate.CreateComparison(frame));
    CommandState state;
    state.id = 33245;
    EXPECT_TRUE(made->OnUpdateCommand(state));
    EXPECT_FALSE(state.enabled); // no result yet
    state = {};
    state.id = 57603;
    EXPECT_TRUE(made->OnUpdateCommand(state));
    EXPECT_FALSE(state.enabled);
    state = {};
    state.id = 33234;
    EXPECT_TRUE(made->OnUpdateCommand(state));
    EXPECT_TRUE(state.checked);
    state = {};
    state.id = 33235;
    EXPECT_TRUE(made->OnUpdateCommand(state));
    EXPECT_FALSE(state.checked);
    // The kind it already is: nothing opens.
    EXPECT_TRUE(made->OnCommand(33234));
    EXPECT_EQ(textTemplate.GetDocuments().size(), 1u);
    made->Compare(Write("a.txt", "a\n"), Write("b.txt", "b\n"), u"", request::Synchronous);
    state = {};
    state.id = 33245;
    made->OnUpdateCommand(state);
    EXPECT_TRUE(state.enabled);
    // Another kind that has no template: nothing opens either.
    EXPECT_TRUE(made->OnCommand(33235));
    EXPECT_EQ(textTemplate.GetDocuments().size(), 1u);
    // Opening the same files in a new comparison beside this one.
    auto* beside = static_cast<CFileComparisonDoc*>(CFileComparisonDocBase::LoadUrlsIntoComparison(
        textTemplate, frame, {made->GetSideUrl(0), made->GetSideUrl(1), u""},
        {made->GetSideEncoding(0), made->GetSideEncoding(1), nullptr}));
    ASSERT_NE(beside, nullptr);
    while (beside->HasRunningJobs()) {
        box.WaitForPost(std::chrono::milliseconds(10));
        box.Drain();
    }
    EXPECT_EQ(beside->GetSideUrl(0), made->GetSideUrl(0));
    EXPECT_EQ(textTemplate.GetDocuments().size(), 2u);
}

TEST_F(TextDocument, SummaryOfATwoWayComparison) {
    auto table = std::make_shared<base::StringTable>();
    for (auto [id, text] :
         std::initializer_list<std::pair<uint32_t, const char16_t*>>{{305, u"%1 change"},
                                                                     {308, u"%1 changes"},
                                                                     {309, u"%1 insertion"},
                                                                     {310, u"%1 insertions"},
                                                                     {311, u"%1 removal"},
                                                                     {312, u"%1 removals"},
                                                                     {313, u", "},
                                                                     {395, u"identical"}}) {
        table->Set(id, text);
    }
    base::SetCurrentResourceModule(table);
    EXPECT_EQ(document->GetSummaryText(), u"0 removals, 0 insertions, 0 changes");
    CompareNow(Write("a.txt", "a\nb\nc\nd\n"), Write("b.txt", "a\nB\nc\nd\ne\n"));
    EXPECT_EQ(document->GetSummaryText(), u"0 removals, 1 insertion, 1 change");
    shell.settings.longs[240] = 1;
    EXPECT_EQ(document->GetSummaryText(), u"0 insertions, 1 removal, 1 change");
    CompareNow(Write("a.txt", "same\n"), Write("b.txt", "same\n"));
    EXPECT_EQ(document->GetSummaryText(), u"identical");
}

// A client told of the result (automation's ComparisonComplete) finds the document holding it: its
// next questions are answered from the new result, whatever the views still have to do.
TEST_F(TextDocument, TheClientIsToldOnceTheDocumentHoldsTheResult) {
    struct Asking : RecordingEventSink {
        CFileComparisonDoc* document = nullptr;
        std::vector<std::u16string> firstSides;
        std::vector<bool> modified;
        void OnComparisonComplete(int error, bool changed) override {
            RecordingEventSink::OnComparisonComplete(error, changed);
            engine::DiffTextLines* result = document->GetCommandResult();
            firstSides.push_back(result ? Text(*result, 0) : u"none");
            modified.push_back(document->IsModified());
        }
    } sink;
    sink.document = document.get();
    document->SetEventSink(&sink);
    auto a = Write("a.txt", "first\n");
    auto b = Write("b.txt", "second\n");
    document->Compare(a, b, u"", 0x804);
    document->Compare(b, a, u"", 0x800);
    WaitForResult();
    ASSERT_EQ(sink.completions.size(), 2u);
    EXPECT_EQ(sink.firstSides, (std::vector<std::u16string>{u"first\n", u"second\n"}));
    EXPECT_EQ(sink.modified, (std::vector<bool>{false, false}));
    document->SetEventSink(nullptr);
}

// A comparison waited for is taken in on the calling thread: the client is told and the views have the
// result before anything posted to the mailbox runs.
TEST_F(TextDocument, AComparisonWaitedForIsTakenInAtOnce) {
    Sink sink;
    document->SetEventSink(&sink);
    auto a = Write("a.txt", "first\n");
    auto b = Write("b.txt", "second\n");
    EXPECT_TRUE(document->TakeResultsWithin(std::chrono::seconds(60))) << "nothing running";
    document->Compare(a, b, u"", request::LoadedSavedComparison);
    ASSERT_TRUE(document->HasRunningJobs());
    ASSERT_TRUE(document->TakeResultsWithin(std::chrono::seconds(60)));
    EXPECT_FALSE(document->HasRunningJobs());
    ASSERT_EQ(sink.completions.size(), 1u);
    EXPECT_TRUE(sink.completions[0].second) << "the files differ";
    ASSERT_NE(document->GetComparisonResult(), nullptr);
    EXPECT_EQ(Text(*document->GetComparisonResult(), 1), u"second\n");
    EXPECT_TRUE(view.Saw(NewResultRecord{request::LoadedSavedComparison | request::Fresh}));
    // The completion's own posted call later finds nothing more to do.
    box.Drain();
    EXPECT_EQ(sink.completions.size(), 1u);
    document->SetEventSink(nullptr);

    // A result that closes its document (the files are the same) leaves nothing of it to touch.
    CKonfaDocTemplate docTemplate(160, u"Konfa.FileComparison",
                                  [&] { return std::make_unique<CFileComparisonDoc>(Services()); });
    auto* made = static_cast<CFileComparisonDoc*>(docTemplate.CreateComparison(frame));
    auto same = Write("same.txt", "first\n");
    made->Compare(a, same, u"", request::CloseWithoutChanges);
    EXPECT_TRUE(made->TakeResultsWithin(std::chrono::seconds(60)));
    EXPECT_TRUE(docTemplate.GetDocuments().empty());
}

TEST_F(TextDocument, AutomationDrivesTheComparisonAndHearsEveryOutcome) {
    auto table = std::make_shared<base::StringTable>();
    table->Set(650, u"%3: %2 (%1)");
    table->Set(651, u"%2 (error %1)");
    base::SetCurrentResourceModule(table);
    Sink sink;
    document->SetEventSink(&sink);
    auto a = Write("a.txt", "a\n");
    auto b = Write("b.txt", "b\n");

    // The read-only property locks a side and tells the views once per change.
    document->SetReadOnlyOverride(0, true);
    document->SetReadOnlyOverride(0, true);
    const auto hints = view.Hints();
    EXPECT_EQ(std::count(hints.begin(), hints.end(), UpdateHint::SettingsChanged), 1);
    EXPECT_TRUE(view.Saw(SettingsChangedRecord{321}));
    EXPECT_TRUE(document->IsSideReadOnly(0, false));
    document->SetReadOnlyOverride(0, false);

    // Synchronous: the result is installed and reported before Compare returns.
    document->Compare(a, b, u"", 0x804);
    ASSERT_EQ(sink.completions.size(), 1u);
    EXPECT_EQ(sink.completions[0], (std::pair<int, bool>{document->GetMissingFileStatus(), true}));
    EXPECT_TRUE(view.Saw(NewResultRecord{0x804 | request::Fresh})); // the first loads every side
    EXPECT_FALSE(document->IsSideReadOnly(0, false));

    // Asynchronous: a second request while the first runs abandons it, and only the second reports.
    document->Compare(a, b, u"", 0x800);
    EXPECT_EQ(sink.abandoned, 0);
    document->Compare(b, a, u"", 0x800);
    EXPECT_EQ(sink.abandoned, 1);
    WaitForResult();
    ASSERT_EQ(sink.completions.size(), 2u);
    EXPECT_EQ(document->GetSideUrl(0), b);
    // Nothing runs: a new request abandons nothing.
    document->CancelComparisons();
    EXPECT_EQ(sink.abandoned, 1);

    // A missing side is not fatal: the result is shown and its status reported.
    auto absent = platform::Utf8ToUtf16((dir / "absent.txt").string());
    document->Compare(a, absent, u"", 0x804 | request::CloseOnFatalErrors);
    ASSERT_EQ(sink.completions.size(), 3u);
    EXPECT_EQ(sink.completions[2].first, 3);
    EXPECT_EQ(sink.closes, 0);

    // A side that cannot be read at all is fatal: with 0x1 the window hides for the automation object,
    // which keeps the document.
    auto folder = platform::Utf8ToUtf16(dir.Path().string());
    document->Compare(a, folder, u"", 0x804 | request::CloseOnFatalErrors);
    ASSERT_EQ(sink.completions.size(), 4u);
    EXPECT_EQ(sink.closes, 1);
    EXPECT_EQ(sink.revoked, 1);
    EXPECT_EQ(view.Hints().back(), UpdateHint::ClosedWhileAutomated);
    EXPECT_EQ(document->GetSideUrl(1), absent); // the fatal result was not installed
    document->SetEventSink(nullptr);
}

// A view that prints.
struct PrintingView : RecordingView, IPrintableView {
    std::vector<bool> printed;
    bool answer = true;
    bool Print(bool showPrinterDialog) override {
        printed.push_back(showPrinterDialog);
        return answer;
    }
};

TEST_F(TextDocument, PrintingGoesThroughTheFirstView) {
    EXPECT_FALSE(document->QueryFirstView(true)); // the first view does not print
    CFileComparisonDoc other(Services());
    other.SetAutoDelete(false);
    EXPECT_FALSE(other.QueryFirstView(false)); // no view
    PrintingView printer;
    other.AddView(&printer);
    EXPECT_TRUE(other.QueryFirstView(true));
    printer.answer = false;
    EXPECT_FALSE(other.QueryFirstView(false));
    EXPECT_EQ(printer.printed, (std::vector<bool>{true, false}));
    other.RemoveView(&printer);
}

TEST_F(TextDocument, StatusBarPromptsAndTheSummaryPaneFollowTheSides) {
    auto table = std::make_shared<base::StringTable>();
    for (auto [id, text] :
         std::initializer_list<std::pair<uint32_t, const char16_t*>>{{614, u"Save %1"},
                                                                     {621, u"Save %1 elsewhere"},
                                                                     {320, u"~"},
                                                                     {305, u"%1 change"},
                                                                     {308, u"%1 changes"},
                                                                     {309, u"%1 insertion"},
                                                                     {310, u"%1 insertions"},
                                                                     {311, u"%1 removal"},
                                                                     {312, u"%1 removals"},
                                                                     {313, u", "},
                                                                     {395, u"identical"}}) {
        table->Set(id, text);
    }
    base::SetCurrentResourceModule(table);
    std::u16string text = u"untouched";
    EXPECT_FALSE(document->GetSideMessageText(33104, text)); // no file yet
    EXPECT_EQ(text, u"untouched");

    auto a = Write("a.txt", "a\n");
    auto longName = Write(std::string(120, 'n') + ".txt", "b\n");
    CompareNow(a, longName);
    const struct {
        uint32_t command;
        bool answered;
        std::u16string text;
    } cases[] = {
        {33104, true, u"Save " + a},
        {33110, true, u"Save " + a + u" elsewhere"},
        {33106, true, u"Save " + base::AbbreviateMiddle(longName, 90, u"~")},
        {33111, true, u"Save " + base::AbbreviateMiddle(longName, 90, u"~") + u" elsewhere"},
        {33107, false, u""}, // no third side
        {33112, false, u""},
        {33105, false, u""},
    };
    for (const auto& c : cases) {
        std::u16string prompt;
        EXPECT_EQ(document->GetSideMessageText(c.command, prompt), c.answered) << c.command;
        EXPECT_EQ(prompt, c.text) << c.command;
    }
    std::u16string shortened;
    ASSERT_TRUE(document->FormatSideMessage(1, 614, shortened));
    EXPECT_EQ(shortened.size(), 5u + 90u);
    EXPECT_NE(shortened.find(u'~'), std::u16string::npos);

    // The summary pane is routed like a command: its text goes to the frame showing the first view.
    CommandState pane;
    pane.id = kSummaryPane;
    ASSERT_TRUE(document->OnUpdateCommand(pane));
    EXPECT_TRUE(pane.enabled);
    EXPECT_EQ(pane.text, u"0 removals, 0 insertions, 1 change");
    ASSERT_EQ(frame.summaryTexts.size(), 1u);
    EXPECT_EQ(frame.summaryTexts[0],
              (std::pair<CView*, std::u16string>{&view, u"0 removals, 0 insertions, 1 change"}));
    // Without a text the pane is disabled.
    table->Set(395, u"");
    CompareNow(a, a);
    pane = {};
    pane.id = kSummaryPane;
    ASSERT_TRUE(document->OnUpdateCommand(pane));
    EXPECT_FALSE(pane.enabled);
    // Without a view no frame is told.
    document->RemoveView(&view);
    pane = {};
    pane.id = kSummaryPane;
    document->OnUpdateCommand(pane);
    EXPECT_EQ(frame.summaryTexts.size(), 2u);
    document->AddView(&view);
}

TEST_F(TextDocument, ASideTimeReadAfterItsOwnSaveIsNotAChangeOnDisk) {
    auto a = Write("a.txt", "a\n");
    CompareNow(a, Write("b.txt", "b\n"));
    const uint64_t loaded = document->GetSideModificationTime(0);
    // The file gets a later time, as a save by the view gives it.
    const auto later = std::filesystem::last_write_time(dir / "a.txt") + std::chrono::hours(1);
    std::filesystem::last_write_time(dir / "a.txt", later);
    document->ReadSideModificationTime(0, a, nullptr);
    EXPECT_GT(document->GetSideModificationTime(0), loaded);
    document->RefreshSideAttributes();
    EXPECT_FALSE(view.Saw(ChangedOnDiskRecord{1}));
    // A file that cannot be found changes nothing.
    const uint64_t read = document->GetSideModificationTime(0);
    document->ReadSideModificationTime(0, platform::Utf8ToUtf16((dir / "gone.txt").string()), nullptr);
    document->ReadSideModificationTime(7, a, nullptr);
    EXPECT_EQ(document->GetSideModificationTime(0), read);
}

// A folder comparison as the file documents see one: a document whose view takes folders.
struct FolderView : RecordingView, IFolderComparisonView {
    std::vector<std::array<std::u16string, 3>> folders;
    std::vector<bool> compared;
    void SetFolders(const std::u16string& a, const std::u16string& b, const std::u16string& c,
                    bool compareNow) override {
        folders.push_back({a, b, c});
        compared.push_back(compareNow);
    }
};

struct FolderFrame : StubFrame {
    std::vector<std::unique_ptr<FolderView>> folderViews;
    bool CreateComparisonWindow(CKonfaDocTemplate&, CDocument& document) override {
        folderViews.push_back(std::make_unique<FolderView>());
        document.AddView(folderViews.back().get());
        return true;
    }
};

TEST_F(TextDocument, OpeningFoldersInANewComparisonGivesThemToItsView) {
    struct FolderDocument : CDocumentBase {
        using CDocumentBase::CDocumentBase;
    };
    FolderFrame folderFrame;
    CKonfaDocTemplate folders(171, u"Konfa.FolderComparison",
                              [&] { return std::make_unique<FolderDocument>(Services()); });
    auto* made = CFileComparisonDocBase::LoadUrlsIntoComparison(folders, folderFrame, {u"/l", u"/r", u""},
                                                                {nullptr, nullptr, nullptr});
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(folderFrame.folderViews.size(), 1u);
    auto& folderView = *folderFrame.folderViews[0];
    EXPECT_EQ(folderView.folders, (std::vector<std::array<std::u16string, 3>>{{u"/l", u"/r", u""}}));
    EXPECT_EQ(folderView.compared, std::vector<bool>{true});
    bool toldNew = false;
    for (const auto& update : folderView.updates) {
        toldNew = toldNew || update.hint == UpdateHint::NewDocument;
    }
    EXPECT_TRUE(toldNew);
    made->SetModifiedFlag(false);
    made->OnCloseDocument();
    EXPECT_TRUE(folders.GetDocuments().empty());
}

TEST_F(TextDocument, StartJobAnsweringZeroIsNotRecorded) {
    jobs.FailNextThreadCreation();
    document->Compare(Write("a.txt", "a\n"), Write("b.txt", "b\n"), u"", 0xA20);
    EXPECT_FALSE(document->HasRunningJobs());
    EXPECT_EQ(user.asked.size(), 0u); // the controller was given no questions object
}

} // namespace
} // namespace ondrix::konfa

namespace ondrix::konfa {
namespace {

// Reading a side again with a chosen encoding: the chosen encoding holds even where the bytes would be
// taken for another, and only its own byte-order mark is taken as a mark.
TEST_F(TextDocument, ASideReadAgainWithAChosenEncodingIsReadWithThatEncoding) {
    struct Case {
        const char* what;
        std::string bytes;
        uint32_t codePage;
        std::u16string text;
        bool bom;
    };
    const Case cases[] = {
        {"valid UTF-8 read as 1252", "caf\xC3\xA9\n", 1252, u"caf\u00C3\u00A9\n", false},
        {"an XML declaration does not override", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\xC3\xA9\n", 1252,
         u"<?xml version=\"1.0\" encoding=\"utf-8\"?>\u00C3\u00A9\n", false},
        {"another encoding's mark is text", "\xEF\xBB\xBFx\n", 1252, u"\u00EF\u00BB\u00BFx\n", false},
        {"the encoding's own mark is a mark", "\xEF\xBB\xBF\xC3\xA9\n", 65001, u"\u00E9\n", true},
        {"UTF-16 without a mark", std::string("a\0\n\0", 4), 1200, u"a\n", false},
    };
    auto b = Write("b.txt", "x\n");
    for (const Case& c : cases) {
        auto a = Write("a.txt", c.bytes);
        CompareNow(a, b);
        ASSERT_TRUE(document->RecompareWithEncoding(0, GetEncoding(c.codePage, false))) << c.what;
        const auto& result = *document->GetComparisonResult();
        EXPECT_EQ(Text(result, 0), c.text) << c.what;
        ASSERT_TRUE(document->GetSideEncoding(0)) << c.what;
        EXPECT_EQ(document->GetSideEncoding(0)->codePage, c.codePage) << c.what;
        EXPECT_EQ(document->GetSideEncoding(0)->bom, c.bom) << c.what;
        EXPECT_EQ(Text(result, 1), u"x\n") << c.what << ": the other side is kept";
    }
}

TEST_F(TextDocument, EverySideReadAgainMeansTheSidesThatNameAFile) {
    auto a = Write("a.txt", "\xC3\xA9\n");
    auto b = Write("b.txt", "\xC3\xA8\n");
    CompareNow(a, b);
    const size_t errorsBefore = document->GetComparisonResult()->GetErrors(-1).size();
    ASSERT_TRUE(document->RecompareWithEncoding(-1, GetEncoding(1252, false)));
    const auto& result = *document->GetComparisonResult();
    EXPECT_EQ(Text(result, 0), u"\u00C3\u00A9\n");
    EXPECT_EQ(Text(result, 1), u"\u00C3\u00A8\n");
    EXPECT_EQ(result.GetErrors(-1).size(), errorsBefore)
        << platform::Utf16ToUtf8(result.GetErrorText(u"; ", -1));
}

} // namespace
} // namespace ondrix::konfa
