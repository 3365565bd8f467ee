// The folder comparison document over trees each test lays out.
#include "documents/FolderComparisonDoc.h"
#include "documents/UiMailbox.h"
#include "documents/UserQuestions.h"
#include "folderscan/FolderListRules.h"
#include "folderscan/RowVisibility.h"
#include "folderscan/tests/ScanTestSupport.h"
#include "foundation/ByteStream.h"
#include "platform/Utf.h"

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
    void OnTreeHandedOver() override { ++handedOver; }
    void OnScanEnded(bool retest, const std::u16string& errors) override {
        ++ended;
        endedRetest = retest;
        endErrors = errors;
    }
    int installs = 0;
    int retests = 0;
    int handedOver = 0;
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
        auto doc = std::make_unique<CFolderComparisonDoc>(services, *registry,
                                                          konfa::testing::ForThisBuild(settings));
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

TEST_F(FolderDocTest, RunningScanHandsItsTreeOverBeforeItCompletes) {
    LayOutPair();
    auto doc = MakeDoc("l", "r");
    const int id = doc->StartScan();
    ASSERT_NE(id, 0);
    // The scan tells the UI thread first that it has handed over its tree, before its completion.
    ASSERT_TRUE(mailbox.WaitForPost(std::chrono::seconds(30)));
    ASSERT_TRUE(mailbox.RunOne());
    EXPECT_EQ(listener.handedOver, 1);
    EXPECT_EQ(listener.installs, 0);
    // The worker has ended and posted its completion, which the UI thread has not reaped: a look at the
    // running job takes the tree and the rows the scan finished after handing it over.
    ASSERT_TRUE(mailbox.WaitForPost(std::chrono::seconds(30)));
    std::shared_ptr<ComparisonInfo> info = jobs.GetJobInfo(id);
    ASSERT_NE(info, nullptr);
    CFolderComparisonDoc::ResultsUpdate first = doc->UpdateResults(info);
    EXPECT_TRUE(first.treeTaken);
    EXPECT_FALSE(first.changedRows.empty()) << "the last batch's rows come as finished rows";
    ASSERT_NE(doc->GetTree(), nullptr);
    std::shared_ptr<IndexedTree> taken = doc->GetTree();
    auto rows = RowsByPath(*taken);
    EXPECT_TRUE(ResultRow::PairDiffers(rows[u"\u0001diff.txt"]->results[0]));
    EXPECT_EQ(rows[u"\u0001same.txt"]->results[0], 0);
    // Nothing new arrived: a second look changes nothing.
    EXPECT_FALSE(doc->UpdateResults(info).Any());
    EXPECT_EQ(listener.installs, 0);

    // The completion keeps the tree taken and tells the listener once.
    ASSERT_TRUE(RunUntilDone(*doc));
    EXPECT_EQ(listener.installs, 1);
    EXPECT_EQ(listener.handedOver, 1);
    EXPECT_EQ(doc->GetTree(), taken);
    EXPECT_EQ(RowsByPath(*doc->GetTree()).size(), 6u);
    // A job the document no longer runs is not looked at.
    EXPECT_FALSE(doc->UpdateResults(info).Any());
}

TEST_F(FolderDocTest, RecomparedRowOnNoSideLeavesTheTree) {
    LayOutPair();
    auto doc = MakeDoc("l", "r");
    ASSERT_NE(doc->StartScan(), 0);
    ASSERT_TRUE(RunUntilDone(*doc));
    auto rows = RowsByPath(*doc->GetTree());
    const uint32_t goneId = rows[u"\u0001same.txt"]->id;
    const uint32_t diffId = rows[u"\u0001diff.txt"]->id;
    fs::remove(dir / "l/same.txt");
    fs::remove(dir / "r/same.txt");
    Write("r/diff.txt", "left\n");
    ASSERT_NE(doc->RecompareRows({goneId, diffId}), 0);
    ASSERT_TRUE(RunUntilDone(*doc));
    EXPECT_EQ(listener.retests, 1);
    EXPECT_EQ(doc->GetTree()->FindNode(goneId), nullptr);
    ASSERT_NE(doc->GetTree()->FindNode(diffId), nullptr);
    EXPECT_EQ(doc->GetTree()->FindNode(diffId)->results[0], 0);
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
    for (Case c : {Case{MessageAnswer::Yes, true}, Case{MessageAnswer::YesToAll, true},
                   Case{MessageAnswer::No, false}, Case{MessageAnswer::Cancel, false}}) {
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
        EXPECT_NE(questions.lastText.find(u"skip this folder"), std::u16string::npos)
            << ondrix::platform::Utf16ToUtf8(questions.lastText);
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

TEST_F(FolderDocTest, AScanStoppedAtAQuestionLeavesTheNextScanToAskAgain) {
    Write("l/a.txt", "a\n");
    Write("r/a.txt", "b\n");
    for (const char* locked : {"l/locked1/x.txt", "l/locked2/x.txt", "r/locked1/x.txt", "r/locked2/x.txt"})
        Write(locked, "x\n");
    ::chmod((dir / "l/locked1").c_str(), 0);
    ::chmod((dir / "l/locked2").c_str(), 0);
    // The folders are listed side by side: No stops the first scan at its first question, and the other
    // folder's listing, waiting to ask, stops without a question; the next scan asks about both folders
    // and installs.
    auto doc = MakeDoc("l", "r");
    struct Step {
        MessageAnswer answer;
        int questions;
        bool installed;
    } steps[] = {{MessageAnswer::No, 1, false}, {MessageAnswer::Yes, 2, true}};
    for (const Step& step : steps) {
        SCOPED_TRACE(static_cast<int>(step.answer));
        questions = ScriptedQuestions();
        questions.answer = step.answer;
        listener = RecordingListener();
        {
            WithoutFileOverride reduced;
            ASSERT_NE(doc->StartScan(), 0);
        }
        ASSERT_TRUE(RunUntilDone(*doc));
        EXPECT_EQ(questions.asked, step.questions);
        EXPECT_EQ(listener.installs, step.installed ? 1 : 0);
    }
    ::chmod((dir / "l/locked1").c_str(), 0755);
    ::chmod((dir / "l/locked2").c_str(), 0755);
}

TEST_F(FolderDocTest, FoldersSkippedWithoutAskingAreReportedWhenTheScanIsInstalled) {
    Write("l/a.txt", "a\n");
    Write("r/a.txt", "a\n");
    Write("l/locked/x.txt", "x\n");
    Write("l/locked2/x.txt", "x\n");
    ::chmod((dir / "l/locked").c_str(), 0);
    ::chmod((dir / "l/locked2").c_str(), 0);
    FolderScanSettings settings;
    settings.multiprocessorFolderComparisons = 0;
    auto doc = MakeDoc("l", "r", settings);
    questions.answer = MessageAnswer::YesToAll; // skip this one and all after it
    {
        WithoutFileOverride reduced;
        ASSERT_NE(doc->StartScan(), 0);
    }
    ASSERT_TRUE(RunUntilDone(*doc));
    ::chmod((dir / "l/locked").c_str(), 0755);
    ::chmod((dir / "l/locked2").c_str(), 0755);
    EXPECT_EQ(questions.asked, 1);
    ASSERT_TRUE(doc->GetTree());
    // The folder skipped without a question is not forgotten: its error waits for the completion.
    const std::u16string errors = doc->GetLastErrors();
    EXPECT_NE(errors.find(u"locked2"), std::u16string::npos);
    EXPECT_EQ(errors.find(u"locked\""), std::u16string::npos);
    auto rows = RowsByPath(*doc->GetTree());
    EXPECT_EQ(rows[u"\u0001locked2"]->results[0], kPairFailed);
    EXPECT_EQ(rows[u"\u0001locked"]->results[0], 0);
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

// The rows a scan finishes arrive while the UI thread sorts the tree it has taken by one column after
// another and hides and shows its unchanged rows; the sides are then swapped and the shown rows compared
// again while it does so once more. Every row ends with what its files say: the workers kept to the
// finished-row entries and never read the tree handed over (ThreadSanitizer runs this test too).
TEST_F(FolderDocTest, RowsArriveWhileTheTreeIsSortedHiddenAndSwapped) {
    // Ten folders of thirty files of 1,500 lines, every third pair differing in one line; five files of
    // the first folder only on the left, five of the second only on the right.
    auto lines = [](int changed) {
        std::string text;
        for (int i = 0; i < 1500; ++i) {
            text += (i == changed ? "changed " : "line ") + std::to_string(i) + "\n";
        }
        return text;
    };
    struct Truth {
        bool left, right, differs;
    };
    std::map<std::u16string, Truth> truth;
    for (int d = 0; d < 10; ++d) {
        for (int f = 0; f < 30; ++f) {
            const std::string name = "d" + std::to_string(d) + "/f" + std::to_string(100 + f) + ".txt";
            const Truth row{!(d == 1 && f >= 25), !(d == 0 && f >= 25), f % 3 == 0};
            if (row.left) {
                Write("l/" + name, lines(-1));
            }
            if (row.right) {
                Write("r/" + name, lines(row.differs ? 700 : -1));
            }
            std::string key = "\x01" + name;
            key[key.find('/')] = '\x01';
            truth[ondrix::platform::Utf8ToUtf16(key)] = row;
        }
    }
    auto doc = MakeDoc("l", "r");

    // The view's part while a job runs: each look takes what the job finished; then the tree is sorted by
    // the next column (names, times descending, changes, the second side's names descending) and the rule
    // hides the unchanged rows or shows them again.
    auto play = [&](int id) {
        const int32_t orders[] = {0x15, 0x1A, 0x51, 0x26};
        int step = 0;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (doc->HasRunningJobs() && std::chrono::steady_clock::now() < deadline) {
            if (std::shared_ptr<ComparisonInfo> info = jobs.GetJobInfo(id)) {
                doc->UpdateResults(info);
            }
            if (std::shared_ptr<IndexedTree> tree = doc->GetTree()) {
                tree->LockUpdates(true);
                tree->SortChildren(orders[step % 4], tree->firstRoot);
                tree->LockUpdates(false);
                VisibilityRule rule;
                rule.showUnchanged = step % 2 == 1;
                ApplyVisibilityRule(*tree, rule, false, nullptr, nullptr, nullptr);
                ++step;
            }
            mailbox.WaitForPost(std::chrono::milliseconds(1));
            mailbox.Drain();
        }
        return !doc->HasRunningJobs();
    };
    // Each file row's sides and result as its files give them (sides swapped when asked).
    auto expectRows = [&](bool swapped, const char* when) {
        std::shared_ptr<IndexedTree> tree = doc->GetTree();
        ASSERT_NE(tree, nullptr) << when;
        EXPECT_EQ(tree->NodeCount(), truth.size() + 10) << when;
        auto rows = RowsByPath(*tree);
        for (const auto& [key, row] : truth) {
            ASSERT_TRUE(rows.count(key)) << when << ": " << ondrix::platform::Utf16ToUtf8(key);
            const ResultNode& node = *rows[key];
            const bool first = swapped ? row.right : row.left;
            const bool second = swapped ? row.left : row.right;
            EXPECT_EQ(node.kinds[0] != kKindAbsent, first)
                << when << ": " << ondrix::platform::Utf16ToUtf8(key);
            EXPECT_EQ(node.kinds[1] != kKindAbsent, second)
                << when << ": " << ondrix::platform::Utf16ToUtf8(key);
            if (first && second) {
                EXPECT_EQ(ResultRow::PairDiffers(node.results[0]), row.differs || swapped)
                    << when << ": " << ondrix::platform::Utf16ToUtf8(key);
            }
        }
    };

    const int scan = doc->StartScan();
    ASSERT_NE(scan, 0);
    ASSERT_TRUE(play(scan));
    expectRows(false, "after the scan");

    // Every row shown and every folder open, so that every file row is compared again; the second side's
    // files that were the same now differ.
    std::shared_ptr<IndexedTree> tree = doc->GetTree();
    ShowRowsExcept(*tree, {});
    for (const auto& [id, node] : tree->nodesById) {
        if (node->HasFolderSide()) {
            tree->SetExpanded(node, true);
        }
    }
    for (const auto& [key, row] : truth) {
        if (row.right && !row.differs) {
            std::string name = ondrix::platform::Utf16ToUtf8(key).substr(1);
            name[name.find('\x01')] = '/';
            Write("r/" + name, lines(1499));
        }
    }
    SwapTreeSides(*tree, 0, 1);
    doc->SetFolders(Url(dir / "r"), Url(dir / "l"), u"");
    const std::vector<uint32_t> displayed = DisplayedFileRows(*tree);
    EXPECT_EQ(displayed.size(), truth.size());
    const int recompare = doc->RecompareRows(displayed);
    ASSERT_NE(recompare, 0);
    ASSERT_TRUE(play(recompare));
    expectRows(true, "after the swapped re-compare");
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

struct HintView : CView {
    void OnUpdate(CView*, intptr_t hint, void*) override { hints.push_back(UnpackUpdate(hint)); }
    std::vector<UpdateHint> hints;
};

class RecordingSink : public CFolderComparisonEventSink {
public:
    void RevokeUserControl() override { calls += "revoke "; }
    void OnClose() override { calls += "close "; }
    void OnComparisonComplete(uint32_t result) override {
        calls += "complete" + std::to_string(result) + " ";
    }
    void OnComparisonAbandoned() override { calls += "abandoned "; }
    void OnRetestComplete() override { calls += "retest "; }
    std::string calls;
};

TEST_F(FolderDocTest, TitleIsMadeFromTitlesOrFolders) {
    auto doc = MakeDoc("l", "r");
    // Two folders: "%1 - %2" of the URLs, each shortened in the middle to 32 characters.
    const std::u16string left = Url(dir / "l"), right = Url(dir / "r");
    auto shortened = [](const std::u16string& url) {
        return url.size() <= 32 ? url : url.substr(0, 14) + u"..." + url.substr(url.size() - 15);
    };
    std::u16string title = doc->GetTitle();
    EXPECT_EQ(title.size(), shortened(left).size() + 3 + shortened(right).size())
        << ondrix::platform::Utf16ToUtf8(title);
    EXPECT_NE(title.find(u" - "), std::u16string::npos);
    EXPECT_EQ(title.substr(title.size() - 2), u"/r");
    std::u16string full;
    doc->BuildTitle(full, 0);
    EXPECT_EQ(full, left + u" - " + right);

    doc->SetSideTitle(0, u"Mine");
    doc->SetSideTitle(1, u"Theirs");
    EXPECT_EQ(doc->GetTitle(), u"Mine - Theirs");
    doc->SetSideTitle(2, u"Base");
    EXPECT_EQ(doc->GetTitle(), u"Mine - Theirs - Base");

    // A side with neither title nor folder: "(no folder)" for the first two, nothing for the third.
    doc->SetSideTitle(0, u"");
    doc->SetSideTitle(2, u"");
    doc->SetFolders(u"", Url(dir / "r"), u"");
    EXPECT_EQ(doc->GetTitle(), u"(no folder) - Theirs");
}

TEST_F(FolderDocTest, SummaryCountsTheShownFilesOfEachPair) {
    LayOutPair();
    auto doc = MakeDoc("l", "r");
    EXPECT_EQ(doc->GetSummaryText(), u"");
    ASSERT_NE(doc->StartScan(), 0);
    ASSERT_TRUE(RunUntilDone(*doc));
    for (auto& [path, node] : RowsByPath(*doc->GetTree())) {
        doc->GetTree()->SetShown(node, true);
    }
    ++doc->GetTree()->generation;
    EXPECT_EQ(doc->GetSummaryText(), u"1 removal, 1 insertion, 1 change");
    Write("l/only_l2.txt", "x\n");
    Write("l/diff2.txt", "x\n");
    Write("r/diff2.txt", "y\n");
    Write("b/same.txt", "same\n");
    doc->SetFolders(Url(dir / "l"), Url(dir / "r"), Url(dir / "b"));
    ASSERT_NE(doc->StartScan(), 0);
    ASSERT_TRUE(RunUntilDone(*doc));
    for (auto& [path, node] : RowsByPath(*doc->GetTree())) {
        doc->GetTree()->SetShown(node, true);
    }
    ++doc->GetTree()->generation;
    // Pair 0 (left, right), then pair 1 (right, base): same.txt is on all three; the right's other four
    // files are not in the base, so of pair 1 they are present on its first side only.
    EXPECT_EQ(doc->GetSummaryText(),
              u"2 removals, 1 insertion, 2 changes; 4 removals, 0 insertions, 0 changes");
}

TEST_F(FolderDocTest, SavedStateComesBackWithRowsKeysTitlesAndFolders) {
    LayOutPair();
    auto doc = MakeDoc("l", "r");
    ASSERT_NE(doc->StartScan(), 0);
    ASSERT_TRUE(RunUntilDone(*doc));
    auto rows = RowsByPath(*doc->GetTree());
    doc->GetTree()->SetShown(rows[u"\u0001diff.txt"], true);
    doc->GetTree()->SetShown(rows[u"\u0001sub"], true);
    doc->GetTree()->SetExpanded(rows[u"\u0001sub"], true);
    doc->HideFile(u"\u0001same.txt", true);
    doc->HideFile(u"\u0001sub\u0001inner.txt", true);
    doc->SetSideTitle(1, u"Theirs");
    doc->SetShowHiddenItems(true);
    // A folder URL with a password is stored without it.
    doc->SetFolders(Url(dir / "l"), u"ftp://ann:s3cret@host/r", u"");

    // Saved without the settings record (a document without an application has none).
    const std::u16string statePath = (dir / "state").u16string();
    {
        ondrix::base::ByteStream archive(statePath, true, kStateWithoutSettingsFlag);
        doc->SerializeState(archive);
        archive.Close();
    }
    std::string raw = dir.Read(dir / "state");
    std::vector<uint8_t> bytes(raw.begin(), raw.end());
    EXPECT_EQ(raw.find("s3cret"), std::string::npos);
    EXPECT_EQ(raw.find(std::string("s\0"
                                   "3\0"
                                   "c\0"
                                   "r\0"
                                   "e\0"
                                   "t\0",
                                   12)),
              std::string::npos);

    HintView view;
    auto loaded = MakeDoc("l2", "r2");
    loaded->AddView(&view);
    {
        ondrix::base::ByteStream archive(statePath, false, kStateWithoutSettingsFlag);
        loaded->SerializeState(archive);
    }
    EXPECT_EQ(loaded->GetFolders()[0], Url(dir / "l"));
    EXPECT_EQ(loaded->GetFolders()[1], u"ftp://ann@host/r");
    EXPECT_EQ(loaded->GetSideTitles()[1], u"Theirs");
    EXPECT_TRUE(loaded->GetShowHiddenItems());
    EXPECT_EQ(loaded->GetHiddenFiles(),
              (std::set<std::u16string>{u"\u0001same.txt", u"\u0001sub\u0001inner.txt"}));
    EXPECT_NE(loaded->GetTitle().find(u" - Theirs"), std::u16string::npos);
    ASSERT_NE(loaded->GetTree(), nullptr);
    auto again = RowsByPath(*loaded->GetTree());
    ASSERT_EQ(again.size(), rows.size());
    for (auto& [path, node] : rows) {
        ASSERT_TRUE(again.count(path)) << ondrix::platform::Utf16ToUtf8(path);
        EXPECT_TRUE(ResultRow::Equals(node->Row(), again[path]->Row()));
        EXPECT_EQ(node->flags & ResultNode::kStoredFlags, again[path]->flags & ResultNode::kStoredFlags);
    }
    EXPECT_TRUE(again[u"\u0001sub"]->IsExpanded());
    // The views hear of a two-way comparison loaded, then refresh.
    EXPECT_EQ(view.hints, (std::vector<UpdateHint>{UpdateHint::TwoSides, UpdateHint::Refresh}));

    // A record cut anywhere, or one whose key count is larger than its bytes, changes nothing.
    auto untouched = MakeDoc("l", "r");
    const std::u16string title = untouched->GetTitle();
    for (size_t cut : {size_t{9}, bytes.size() / 3, bytes.size() / 2, bytes.size() - 1}) {
        Write("part", raw.substr(0, cut));
        EXPECT_ANY_THROW({
            ondrix::base::ByteStream archive((dir / "part").u16string(), false, kStateWithoutSettingsFlag);
            untouched->SerializeState(archive);
        }) << cut;
        EXPECT_EQ(untouched->GetTree(), nullptr);
        EXPECT_EQ(untouched->GetTitle(), title);
        EXPECT_TRUE(untouched->GetHiddenFiles().empty());
    }
}

TEST_F(FolderDocTest, AutomationOwnerHearsOfResultsAbandonsAndClosing) {
    LayOutPair();
    HintView view; // outlives the document
    auto doc = MakeDoc("l", "r");
    RecordingSink sink;
    doc->NotifyAutomationEvents(false, 2); // no owner yet: nothing
    doc->SetEventSink(&sink);
    doc->NotifyAutomationEvents(false, 6);
    doc->NotifyAutomationEvents(true, 0);
    EXPECT_EQ(sink.calls, "complete6 retest ");
    sink.calls.clear();
    // Abandoning with nothing running tells the owner nothing.
    doc->AbandonComparisons();
    EXPECT_EQ(sink.calls, "");
    ASSERT_NE(doc->StartScan(), 0);
    doc->AbandonComparisons();
    EXPECT_FALSE(doc->HasRunningJobs());
    EXPECT_EQ(sink.calls, "abandoned ");
    ASSERT_TRUE(jobs.WaitForJobs());
    mailbox.Drain();
    sink.calls.clear();
    // Closing a window its owner holds: the owner is told, and the document stays for it to release.
    doc->AddView(&view);
    doc->OnCloseDocument();
    EXPECT_EQ(sink.calls, "revoke close ");
    EXPECT_EQ(view.hints, (std::vector<UpdateHint>{UpdateHint::ClosedWhileAutomated}));
    EXPECT_EQ(doc->GetFolders()[0], Url(dir / "l"));
}

TEST_F(FolderDocTest, SubtreeCopyShowsTheRowsBelowAFolderWithoutScanning) {
    LayOutPair();
    Write("l/sub/deeper/a.txt", "1\n");
    Write("r/sub/deeper/a.txt", "2\n");
    Write("r/sub/only_r.txt", "r\n");
    HintView view; // outlives the documents
    auto source = MakeDoc("l", "r");
    ASSERT_NE(source->StartScan(), 0);
    ASSERT_TRUE(RunUntilDone(*source));
    auto rows = RowsByPath(*source->GetTree());
    ResultNode* sub = rows[u"\u0001sub"];
    ASSERT_NE(sub, nullptr);
    // The user's state on the rows: shown and expanded travel with the copy, marks and comments do not.
    source->GetTree()->SetShown(rows[u"\u0001sub\u0001deeper"], true);
    source->GetTree()->SetExpanded(rows[u"\u0001sub\u0001deeper"], true);
    rows[u"\u0001sub\u0001inner.txt"]->Set(0x41, 0x7F, u"look here");
    rows[u"\u0001sub\u0001inner.txt"]->flags |= 0x30;

    // A scan of other folders is running in the new document: it is cancelled and installs nothing.
    Write("elsewhere/x.txt", "x\n");
    auto doc = MakeDoc("elsewhere", "r");
    doc->AddView(&view);
    ASSERT_NE(doc->StartScan(), 0);
    // What the copy must hold, by relative path from the folder (the files on disk change meanwhile, which a
    // scan would see and the copy must not).
    std::map<std::u16string, const ResultNode*> expected;
    for (const auto& [path, node] : rows) {
        const std::u16string prefix = u"\u0001sub\u0001";
        if (path.compare(0, prefix.size(), prefix) == 0) {
            expected[path.substr(prefix.size() - 1)] = node;
        }
    }
    Write("r/sub/deeper/a.txt", "1\n");
    doc->InstallSubtreeCopy(*sub);
    EXPECT_FALSE(doc->HasRunningJobs());
    ASSERT_TRUE(jobs.WaitForJobs());
    mailbox.Drain();
    EXPECT_EQ(listener.installs, 1); // the source's scan only
    EXPECT_EQ(view.hints, (std::vector<UpdateHint>{UpdateHint::SubtreeResults}));

    const std::shared_ptr<IndexedTree> tree = doc->GetTree();
    ASSERT_NE(tree, nullptr);
    auto copied = RowsByPath(*tree);
    ASSERT_EQ(copied.size(), expected.size());
    ASSERT_EQ(copied.size(), 4u);
    for (const auto& [path, original] : expected) {
        ASSERT_TRUE(copied.count(path)) << ondrix::platform::Utf16ToUtf8(path);
        const ResultNode* copy = copied[path];
        EXPECT_TRUE(ResultRow::Equals(copy->Row(), original->Row())) << ondrix::platform::Utf16ToUtf8(path);
        EXPECT_EQ(copy->flags, original->flags & ResultNode::kStoredFlags);
        EXPECT_FALSE(copy->HasData());
        // Fresh ids: the source's tree keeps its own nodes under its ids.
        EXPECT_EQ(source->GetTree()->FindNode(copy->id), nullptr);
        EXPECT_EQ(tree->FindNode(copy->id), copy);
    }
    // The folder's children are the copy's top level; the row index is built over them.
    EXPECT_EQ(copied[u"\u0001deeper"]->parent, nullptr);
    EXPECT_EQ(copied[u"\u0001deeper\u0001a.txt"]->parent, copied[u"\u0001deeper"]);
    EXPECT_TRUE(ResultRow::PairDiffers(copied[u"\u0001deeper\u0001a.txt"]->results[0]));
    EXPECT_EQ(tree->lockCount, 0u);
    EXPECT_FALSE(tree->rows.empty());
    // The source's rows are untouched.
    EXPECT_EQ(rows[u"\u0001sub\u0001inner.txt"]->GetComment(), u"look here");
    EXPECT_EQ(RowsByPath(*source->GetTree()).size(), rows.size());
}

TEST_F(FolderDocTest, FolderBasenameComesFromTheFileSystemOrIsTheUrl) {
    auto doc = MakeDoc("left-folder", "r");
    EXPECT_EQ(doc->GetFolderBasename(0), u"left-folder");
    EXPECT_EQ(doc->GetFolderBasename(7), u"left-folder");
    EXPECT_EQ(doc->GetFolderBasename(1), u"r");
    doc->SetFolders(u"", Url(dir / "r"), u"");
    EXPECT_EQ(doc->GetFolderBasename(0), u"");
}

} // namespace

TEST_F(FolderDocTest, ScanResultNamesEveryComparedFolderThatCouldNotBeListed) {
    Write("l/a.txt", "a\n");
    Write("r/a.txt", "a\n");
    Write("base/a.txt", "a\n");
    struct Case {
        const char* left;
        const char* right;
        const char* third;
        uint32_t result;
    };
    // Bit 0 an error, bits 1-3 the first, second or third folder could not be listed.
    const Case cases[] = {
        {"l", "r", "", 0},
        {"l", "gone", "", 1 | 4},
        {"gone", "r", "", 1 | 2},
        {"l", "gone", "missing", 1 | 4 | 8},
        {"gone", "r", "base", 1 | 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.left) + " " + c.right + " " + c.third);
        questions = ScriptedQuestions();
        auto doc = MakeDoc("l", "r");
        doc->SetFolders(Url(dir / c.left), Url(dir / c.right), *c.third ? Url(dir / c.third) : u"");
        // Folders that cannot be listed are recorded without a question.
        doc->SetIgnoreAllErrors(true);
        ASSERT_NE(doc->StartScan(), 0);
        ASSERT_TRUE(RunUntilDone(*doc));
        EXPECT_EQ(questions.asked, 0);
        EXPECT_EQ(doc->GetLastResult(), c.result);
    }
}
