#include "documents/UiMailbox.h"
#include "documents/UserQuestions.h"
#include "folderscan/FolderComparisonDoc.h"
#include "folderscan/tests/ScanTestSupport.h"

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>

// The folder comparison document over trees each test lays out: its scan runs as a job of the job
// controller and its tree is installed when the UI thread (the test, through its mailbox) reaps the
// completion; cancellation, listing errors answered through the question interface, re-compare of rows.

using namespace ondrix::konfa;
namespace fs = std::filesystem;
using Dc = ondrix::konfa::engine::DiffConstants;

namespace {

// Drops the calling thread's power to read any file whatever its mode (tests run as root); threads it
// starts meanwhile inherit the reduced rights.
class WithoutFileOverride {
public:
    WithoutFileOverride() {
        header.version = _LINUX_CAPABILITY_VERSION_3;
        header.pid = 0;
        syscall(SYS_capget, &header, saved);
        __user_cap_data_struct reduced[2] = {saved[0], saved[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        syscall(SYS_capset, &header, reduced);
    }
    ~WithoutFileOverride() { syscall(SYS_capset, &header, saved); }

private:
    __user_cap_header_struct header{};
    __user_cap_data_struct saved[2]{};
};

class ScriptedQuestions : public IUserQuestions {
public:
    MessageAnswer Ask(const std::u16string& text, MessageButtons, MessageIcon, uint32_t) override {
        ++asked;
        lastText = text;
        return answer;
    }
    MessageAnswer answer = MessageAnswer::Yes;
    int asked = 0;
    std::u16string lastText;
};

class RecordingListener : public IFolderComparisonListener {
public:
    void OnResultsInstalled(bool retest) override { ++(retest ? retests : installs); }
    void OnScanEnded(bool retest, const std::u16string& errors) override {
        ++ended;
        endedRetest = retest;
        endErrors = errors;
    }
    int installs = 0;
    int retests = 0;
    int ended = 0;
    bool endedRetest = false;
    std::u16string endErrors;
};

class FolderDocTest : public konfa::testing::LocalFilesTest {
protected:
    std::unique_ptr<CFolderComparisonDoc> MakeDoc(const std::string& left, const std::string& right,
                                                  FolderScanSettings settings = FolderScanSettings()) {
        DocumentServices services;
        services.jobs = &jobs;
        services.questions = &questions;
        services.mailbox = &mailbox;
        fs::create_directories(dir / left);
        fs::create_directories(dir / right);
        auto doc = std::make_unique<CFolderComparisonDoc>(services, *registry, settings);
        doc->SetFolders(Url(dir / left), Url(dir / right), u"");
        doc->SetListener(&listener);
        return doc;
    }
    // Plays the UI thread until the document has no job left (or a generous limit has passed).
    bool RunUntilDone(CFolderComparisonDoc& doc) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (doc.HasRunningJobs()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            mailbox.WaitForPost(std::chrono::milliseconds(50));
            mailbox.Drain();
        }
        return true;
    }
    std::map<std::u16string, ResultNode*> RowsByPath(const IndexedTree& tree) {
        std::map<std::u16string, ResultNode*> rows;
        for (auto& [id, node] : tree.nodesById) {
            rows[node->GetRelativePath()] = node;
        }
        return rows;
    }
    void LayOutPair() {
        Write("l/same.txt", "same\n");
        Write("r/same.txt", "same\n");
        Write("l/diff.txt", "left\n");
        Write("r/diff.txt", "rite\n");
        Write("l/only_l.txt", "1\n2\n");
        Write("r/only_r.txt", "1\n");
        Write("l/sub/inner.txt", "in\n");
        Write("r/sub/inner.txt", "in\n");
    }

    TestUiMailbox mailbox;
    JobController jobs{&mailbox};
    ScriptedQuestions questions;
    RecordingListener listener;
};

TEST_F(FolderDocTest, ScanIsInstalledWhenTheUiThreadReapsIt) {
    LayOutPair();
    auto doc = MakeDoc("l", "r");
    ASSERT_NE(doc->StartScan(), 0);
    EXPECT_TRUE(doc->HasRunningJobs());
    // The worker's result waits for the UI thread: nothing is installed before the mailbox is drained.
    ASSERT_TRUE(mailbox.WaitForPost(std::chrono::seconds(30)));
    EXPECT_EQ(doc->GetTree(), nullptr);
    ASSERT_TRUE(RunUntilDone(*doc));
    ASSERT_EQ(listener.installs, 1);
    ASSERT_NE(doc->GetTree(), nullptr);

    auto rows = RowsByPath(*doc->GetTree());
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_FALSE(ResultRow::PairDiffers(rows[u"\u0001same.txt"]->results[0]));
    EXPECT_EQ(rows[u"\u0001same.txt"]->results[0], 0);
    EXPECT_TRUE(ResultRow::PairDiffers(rows[u"\u0001diff.txt"]->results[0]));
    EXPECT_EQ(rows[u"\u0001only_l.txt"]->kinds[1], kKindAbsent);
    EXPECT_EQ(rows[u"\u0001sub\u0001inner.txt"]->results[0], 0);

    engine::FolderComparisonChangeSummary all;
    doc->GatherStatistics(0, 1, 0, all, true);
    EXPECT_EQ(all.files[Dc::Unchanged], 2u);
    EXPECT_EQ(all.files[Dc::Changed], 1u);
    EXPECT_EQ(all.files[Dc::Removed], 1u);
    EXPECT_EQ(all.files[Dc::Inserted], 1u);

    // The status counts walk the shown rows, once per change of the tree.
    EXPECT_EQ(doc->GetStatistics(0).files[Dc::Changed], 0u);
    for (auto& [path, node] : rows) {
        doc->GetTree()->SetShown(node, path != u"\u0001only_r.txt");
    }
    const auto& shown = doc->GetStatistics(0);
    EXPECT_EQ(shown.files[Dc::Changed], 1u);
    EXPECT_EQ(shown.files[Dc::Removed], 1u);
    EXPECT_EQ(shown.files[Dc::Inserted], 0u);
    const uint32_t gathered = doc->GetStatisticsGatherCount();
    doc->GetStatistics(0);
    doc->GetStatistics(1);
    EXPECT_EQ(doc->GetStatisticsGatherCount(), gathered);
}

TEST_F(FolderDocTest, CancelledScanInstallsNothing) {
    LayOutPair();
    auto doc = MakeDoc("l", "r");
    ASSERT_NE(doc->StartScan(), 0);
    doc->CancelComparisons();
    EXPECT_FALSE(doc->HasRunningJobs());
    ASSERT_TRUE(jobs.WaitForJobs());
    mailbox.Drain();
    EXPECT_EQ(doc->GetTree(), nullptr);
    EXPECT_EQ(listener.installs, 0);
    EXPECT_EQ(listener.ended, 0);

    // A new scan cancels the one still running: only the newest tree is installed.
    const int first = doc->StartScan();
    const int second = doc->StartScan();
    ASSERT_NE(first, 0);
    ASSERT_NE(second, 0);
    EXPECT_TRUE(jobs.IsJobCancelled(first));
    ASSERT_TRUE(RunUntilDone(*doc));
    EXPECT_EQ(listener.installs, 1);
    EXPECT_NE(doc->GetTree(), nullptr);
}

TEST_F(FolderDocTest, UnreadableFolderIsAskedAboutThroughTheMailbox) {
    struct Case {
        MessageAnswer answer;
        bool installed;
    };
    for (Case c : {Case{MessageAnswer::Yes, true}, Case{MessageAnswer::No, true},
                   Case{MessageAnswer::Cancel, false}}) {
        SCOPED_TRACE(static_cast<int>(c.answer));
        fs::remove_all(dir / "l");
        fs::remove_all(dir / "r");
        Write("l/a.txt", "a\n");
        Write("r/a.txt", "a\n");
        Write("l/locked/x.txt", "x\n");
        Write("r/locked/x.txt", "x\n");
        ::chmod((dir / "l/locked").c_str(), 0);
        FolderScanSettings settings;
        settings.multiprocessorFolderComparisons = 0;
        auto doc = MakeDoc("l", "r", settings);
        questions = ScriptedQuestions();
        questions.answer = c.answer;
        listener = RecordingListener();
        {
            WithoutFileOverride reduced;
            ASSERT_NE(doc->StartScan(), 0);
        }
        ASSERT_TRUE(RunUntilDone(*doc));
        ::chmod((dir / "l/locked").c_str(), 0755);
        EXPECT_EQ(questions.asked, 1);
        EXPECT_NE(questions.lastText.find(u"locked"), std::u16string::npos);
        EXPECT_EQ(doc->GetTree() != nullptr, c.installed);
        EXPECT_EQ(listener.installs, c.installed ? 1 : 0);
        if (c.installed) {
            auto rows = RowsByPath(*doc->GetTree());
            // The skipped folder keeps its row, without the children of the side that could not be read.
            ASSERT_TRUE(rows.count(u"\u0001locked"));
            EXPECT_EQ(rows[u"\u0001locked\u0001x.txt"]->kinds[0], kKindAbsent);
        } else {
            EXPECT_EQ(listener.ended, 1);
            EXPECT_TRUE(listener.endErrors.empty());
        }
    }
}

TEST_F(FolderDocTest, OpenQuestionEndsWhenTheScanIsCancelledOrTheDocumentCloses) {
    Write("l/locked/x.txt", "x\n");
    Write("r/locked/x.txt", "x\n");
    ::chmod((dir / "l/locked").c_str(), 0);
    FolderScanSettings settings;
    settings.multiprocessorFolderComparisons = 0;
    for (bool close : {false, true}) {
        SCOPED_TRACE(close);
        questions = ScriptedQuestions();
        auto doc = MakeDoc("l", "r", settings);
        {
            WithoutFileOverride reduced;
            ASSERT_NE(doc->StartScan(), 0);
        }
        // The question is posted and left unanswered; the scan waits for it.
        ASSERT_TRUE(mailbox.WaitForPost(std::chrono::seconds(30)));
        if (close) {
            doc.reset();
        } else {
            doc->CancelComparisons();
        }
        // The worker ends without the UI thread answering anything.
        jobs.SetShutdownLimit(std::chrono::seconds(30));
        EXPECT_TRUE(jobs.WaitForJobs());
        mailbox.Drain();
        // A closed document's question is never put to the user.
        if (close) {
            EXPECT_EQ(questions.asked, 0);
        }
        if (doc) {
            EXPECT_EQ(doc->GetTree(), nullptr);
        }
    }
    ::chmod((dir / "l/locked").c_str(), 0755);
}

TEST_F(FolderDocTest, RecompareRefreshesChangedRowsAndRescansFolders) {
    LayOutPair();
    auto doc = MakeDoc("l", "r");
    ASSERT_NE(doc->StartScan(), 0);
    ASSERT_TRUE(RunUntilDone(*doc));
    auto rows = RowsByPath(*doc->GetTree());
    ASSERT_EQ(rows[u"\u0001same.txt"]->results[0], 0);
    const uint32_t sameId = rows[u"\u0001same.txt"]->id;
    const uint32_t subId = rows[u"\u0001sub"]->id;
    const uint32_t diffId = rows[u"\u0001diff.txt"]->id;
    const auto diffResult = rows[u"\u0001diff.txt"]->results[0];
    for (auto& [path, node] : rows) {
        doc->GetTree()->SetShown(node, true);
    }
    EXPECT_EQ(doc->GetStatistics(0).files[Dc::Changed], 1u);
    const uint32_t gathered = doc->GetStatisticsGatherCount();

    Write("r/same.txt", "diff\n"); // same size and time, other bytes
    Write("r/sub/added.txt", "new\n");
    EXPECT_EQ(doc->RecompareRows({987654321u}), 0); // no such row
    ASSERT_NE(doc->RecompareRows({sameId, subId}), 0);
    ASSERT_TRUE(RunUntilDone(*doc));
    EXPECT_EQ(listener.retests, 1);

    rows = RowsByPath(*doc->GetTree());
    ASSERT_TRUE(rows.count(u"\u0001same.txt"));
    EXPECT_EQ(rows[u"\u0001same.txt"]->id, sameId);
    EXPECT_TRUE(ResultRow::PairDiffers(rows[u"\u0001same.txt"]->results[0]));
    // Rows not given keep what they had.
    EXPECT_EQ(rows[u"\u0001diff.txt"]->id, diffId);
    EXPECT_EQ(rows[u"\u0001diff.txt"]->results[0], diffResult);
    // The given folder was listed again: its new file is a row of the tree, compared.
    ASSERT_TRUE(rows.count(u"\u0001sub\u0001added.txt"));
    EXPECT_EQ(rows[u"\u0001sub\u0001added.txt"]->kinds[0], kKindAbsent);
    EXPECT_EQ(rows[u"\u0001sub\u0001inner.txt"]->results[0], 0);
    EXPECT_EQ(doc->GetTree()->FindNode(rows[u"\u0001sub\u0001added.txt"]->id),
              rows[u"\u0001sub\u0001added.txt"]);

    engine::FolderComparisonChangeSummary all;
    doc->GatherStatistics(0, 1, 0, all, true);
    EXPECT_EQ(all.files[Dc::Changed], 2u);
    EXPECT_EQ(all.files[Dc::Inserted], 2u);
    // The tree changed, so the status counts are gathered again.
    doc->GetStatistics(0);
    EXPECT_EQ(doc->GetStatisticsGatherCount(), gathered + 1);
}

TEST_F(FolderDocTest, HiddenKeysAreHeldOnce) {
    auto doc = MakeDoc("l", "r");
    doc->HideFile(u"\u0001"
                  "a",
                  true);
    doc->HideFile(u"\u0001"
                  "a",
                  true);
    doc->HideFile(u"\u0001"
                  "a",
                  false);
    EXPECT_TRUE(doc->GetHiddenFiles().empty());
}

} // namespace
