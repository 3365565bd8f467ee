// Whole scans of trees built by each test.
#include "folderscan/FolderScan.h"
#include "folderscan/tests/ScanTestSupport.h"
#include "foundation/StringIds.h"
#include "platform/Utf.h"
#include "vfs/tests/ArchiveTestSupport.h"

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <thread>

// Whole scans of trees built by each test: row kinds on two and three sides, filters, links, pipes,
// listing errors answered by an owner, cancellation at each stage, and the re-compare of given rows.

using namespace ondrix::konfa;
using ondrix::base::FileException;
namespace fs = std::filesystem;

namespace {

// The job as the scan sees it: cancelled after a given number of polls, when asked.
class TestJob : public FolderScanJob {
public:
    bool IsAbandoned() override {
        if (polls.fetch_add(1) >= cancelAfterPolls && cancelAfterPolls >= 0) {
            cancelled = true;
        }
        return cancelled;
    }
    void ReportProgress(int percent) override { progress = percent; }
    void Abandon() override { cancelled = true; }
    void SetStatusText(const std::u16string& text) override {
        std::lock_guard lock(mutex);
        status = text;
    }
    std::mutex& GetMutex() override { return mutex; }

    std::atomic<bool> cancelled{false};
    std::atomic<int64_t> polls{0};
    int64_t cancelAfterPolls = -1;
    std::atomic<int> progress{0};
    std::mutex mutex;
    std::u16string status;
};

// An owner that answers every question with a fixed answer, or never, or goes away.
class TestOwner : public ScanErrorOwner {
public:
    explicit TestOwner(int answer) : answer(answer) {}
    std::future<int> AskAboutScanError(FileException) override {
        std::promise<int> promise;
        std::future<int> future = promise.get_future();
        std::lock_guard lock(mutex);
        if (answer >= 0) {
            promise.set_value(answer);
        } else {
            pending.push_back(std::move(promise));
        }
        ++asked;
        return future;
    }
    void GoAway() {
        std::lock_guard lock(mutex);
        pending.clear();
    }
    int answer;
    std::atomic<size_t> asked{0};
    std::mutex mutex;
    std::vector<std::promise<int>> pending;
};

// Drops the calling thread's power to read any file whatever its mode (tests run as root).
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

class FolderScanTest : public konfa::testing::LocalFilesTest {
protected:
    // Listing on the calling thread only (the rights a test takes away belong to one thread).
    static FolderScanSettings OnThisThread() {
        FolderScanSettings s;
        s.multiprocessorFolderComparisons = 0;
        return s;
    }
    std::u16string Root(const std::string& name) {
        fs::create_directories(dir / name);
        return Url(dir / name);
    }
    std::shared_ptr<FolderDiffInfo> Scan(const std::string& a, const std::string& b,
                                         const std::string& c = "",
                                         FolderScanSettings s = FolderScanSettings()) {
        auto record = std::make_shared<FolderDiffInfo>(Root(a), Root(b), c.empty() ? u"" : Root(c), false);
        if (owner) {
            record->ownerWindow = owner;
        }
        FolderScan(*registry, job, record, konfa::testing::ForThisBuild(s)).Run();
        return record;
    }
    // "path kinds results" of every node in tree order, with the finished row's results.
    static std::map<std::u16string, const FinishedResult*>
    ById(const FolderDiffInfo& record, std::map<uint32_t, const FinishedResult*>& byId) {
        for (const FinishedResult& result : record.finishedResults) {
            byId[result.nodeId] = &result;
        }
        return {};
    }
    static std::vector<std::string> Rows(const FolderDiffInfo& record) {
        std::map<uint32_t, const FinishedResult*> byId;
        ById(record, byId);
        std::vector<std::string> rows;
        if (!record.tree) {
            return rows;
        }
        for (ResultNode* node = record.tree->firstRoot; node; node = node->Next(false, 1)) {
            std::u16string path = node->GetRelativePath();
            std::string line;
            for (char16_t c : path) {
                line += c == 1 ? '/' : static_cast<char>(c);
            }
            const ResultRow& row = byId.count(node->id) ? byId[node->id]->row : node->Row();
            line += " " + std::to_string(row.kinds[0]) + std::to_string(row.kinds[1]) +
                    std::to_string(row.kinds[2]);
            for (int pair = 0; pair < 3; ++pair) {
                line += " " + std::to_string(row.results[pair]);
            }
            rows.push_back(line);
        }
        return rows;
    }

    TestJob job;
    std::shared_ptr<TestOwner> owner;
};

} // namespace

TEST_F(FolderScanTest, TwoSidesGiveEveryRowKindPairedByExactName) {
    Write("l/same.txt", "same\n");
    Write("r/same.txt", "same\n");
    Write("l/changed.txt", "one\ntwo\n");
    Write("r/changed.txt", "one\nTWO\n");
    Write("l/left.txt", "only left\n");
    Write("r/right.txt", "only right\n");
    Write("l/Readme.TXT", "a\n");
    Write("r/readme.txt", "a\n");
    Write("l/Docs/inner.txt", "x\n");
    Write("r/Docs", "a file named like the folder\n");
    fs::create_directories(dir / "l/empty");
    fs::create_directories(dir / "r/empty");
    auto record = Scan("l", "r");
    EXPECT_FALSE(record->failed);
    std::vector<std::string> expected = {
        "/Docs 100 0 0 0",
        "/Docs/inner.txt 200 0 0 0",
        "/empty 110 0 0 0",
        "/changed.txt 22"
        "0 1 0 0",
        "/Docs 020 0 0 0",
        "/left.txt 200 0 0 0",
        "/Readme.TXT 200 0 0 0",
        "/readme.txt 020 0 0 0",
        "/right.txt 020 0 0 0",
        "/same.txt 22"
        "0 0 0 0",
    };
    EXPECT_EQ(Rows(*record), expected);
    EXPECT_EQ(record->finishedResults.size(), expected.size());
    EXPECT_EQ(record->tree->rows.size(), 0u); // nothing is shown before the view decides
    EXPECT_TRUE(record->allErrors.empty());
}

TEST_F(FolderScanTest, ThreeSidesAndNewestFiles) {
    Write("a/f.txt", "base\n", 1600000000);
    Write("b/f.txt", "base\n", 1600000000);
    Write("c/f.txt", "theirs\n", 1700000000);
    Write("b/g.txt", "middle only\n");
    FolderScanSettings s;
    s.gatherStatisticsForInsertedAndRemovedFiles = 1;
    auto record = Scan("a", "b", "c", s);
    std::vector<std::string> expected = {"/f.txt 223 0 1 1", "/g.txt 020 1 1 -1"};
    EXPECT_EQ(Rows(*record), expected);
}

TEST_F(FolderScanTest, FiltersHideRowsAndFoldersAreNotEntered) {
    Write("l/a.obj", "1\n");
    Write("r/a.obj", "2\n");
    Write("l/a.c", "1\n");
    Write("r/a.c", "1\n");
    Write("l/obj/deep.txt", "1\n");
    FolderScanSettings s;
    s.patternFilterSchemes = u"0\n1\n0\nf\n3\n0\n0\n1\n**\n0\n0\n0\n*.c\n0\n1\n2\nobj\n";
    auto record = Scan("l", "r", "", s);
    std::vector<std::string> expected = {"/obj 100 -2 -2 -2", "/a.c 220 0 0 0", "/a.obj 220 -2 -2 -2"};
    EXPECT_EQ(Rows(*record), expected);

    s.scanConcealedFolders = 1;
    s.scanConcealedFiles = 1;
    record = Scan("l", "r", "", s);
    expected = {"/obj 100 -2 -2 -2", "/obj/deep.txt 200 0 0 0", "/a.c 220 0 0 0",
                "/a.obj 220 -4 0 0"}; // *.obj is compared by bytes
    EXPECT_EQ(Rows(*record), expected);
}

TEST_F(FolderScanTest, TopLevelOnlyListsNoSubfolder) {
    Write("l/sub/x.txt", "1\n");
    Write("l/y.txt", "1\n");
    FolderScanSettings s;
    s.topLevelFilesOnly = 1;
    auto record = Scan("l", "r", "", s);
    std::vector<std::string> expected = {"/sub 100 0 0 0", "/y.txt 200 0 0 0"};
    EXPECT_EQ(Rows(*record), expected);
}

TEST_F(FolderScanTest, ErrorsIgnoredWithoutAskingAreRecordedOnTheRowAndTheSide) {
    // Ignoring all errors (as konfa-folderdiff and automation scan) means not asking, not forgetting:
    // each folder that cannot be listed is in the lists of its side and fails the pairs of its row.
    Write("l/locked/x.txt", "1\n");
    Write("l/ok.txt", "1\n");
    Write("r/ok.txt", "1\n");
    Write("r/locked/x.txt", "1\n");
    Write("m/locked/x.txt", "1\n");
    Write("afile", "not a folder\n");
    fs::permissions(dir / "l/locked", fs::perms::none);
    fs::permissions(dir / "m/locked", fs::perms::none);
    struct Case {
        std::string sides[3];
        std::vector<std::string> rows;
        size_t sideErrors[3];
        std::string subject; // of the first error
    } cases[] = {
        {{"l", "r", ""},
         {"/locked 110 -1 0 0", "/locked/x.txt 020 0 0 0", "/ok.txt 220 0 0 0"},
         {1, 0, 0},
         "l/locked"},
        {{"missing", "r", ""},
         {"/locked 010 0 0 0", "/locked/x.txt 020 0 0 0", "/ok.txt 020 0 0 0"},
         {1, 0, 0},
         "missing"},
        {{"r", "afile", ""},
         {"/locked 100 0 0 0", "/locked/x.txt 200 0 0 0", "/ok.txt 200 0 0 0"},
         {0, 1, 0},
         "afile"},
        {{"l", "r", "m"},
         {"/locked 111 -1 -1 -1", "/locked/x.txt 020 0 0 0", "/ok.txt 220 0 0 0"},
         {1, 0, 1},
         "l/locked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sides[0] + " " + c.sides[1] + " " + c.sides[2]);
        std::u16string roots[3];
        for (int side = 0; side < 3; ++side) {
            roots[side] = c.sides[side].empty() ? u"" : Url(dir / c.sides[side]);
        }
        auto record = std::make_shared<FolderDiffInfo>(roots[0], roots[1], roots[2], true);
        std::thread([&] {
            WithoutFileOverride reduced;
            FolderScan(*registry, job, record, konfa::testing::ForThisBuild(OnThisThread())).Run();
        }).join();
        EXPECT_FALSE(record->failed);
        EXPECT_EQ(Rows(*record), c.rows);
        size_t all = 0;
        for (int side = 0; side < 3; ++side) {
            EXPECT_EQ(record->sideErrors[side].size(), c.sideErrors[side]) << side;
            all += c.sideErrors[side];
        }
        ASSERT_EQ(record->allErrors.size(), all);
        EXPECT_EQ(record->allErrors[0].GetSubject(), Url(dir / c.subject));
        EXPECT_NE(record->allErrors[0].GetErrorCode(), 0u);
        // The failed folder row says why, in the text the completion shows.
        const ResultNode* first = record->tree->firstRoot;
        if (first->Row().results[0] == kPairFailed) {
            EXPECT_EQ(first->Row().errorTexts[0],
                      record->allErrors[0].GetShortMessage(ondrix::stringid::kErrorShort));
        }
    }
    fs::permissions(dir / "l/locked", fs::perms::owner_all);
    fs::permissions(dir / "m/locked", fs::perms::owner_all);
}

TEST_F(FolderScanTest, LinkLoopsAndPipesEndTheScan) {
    Write("l/sub/x.txt", "1\n");
    fs::create_directory_symlink("..", dir / "l/sub/up");
    fs::create_directories(dir / "r");
    fs::create_directory_symlink(dir / "l", dir / "r/loop");
    ASSERT_EQ(::mkfifo((dir / "l/pipe").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir / "r/pipe").c_str(), 0600), 0);
    auto record = Scan("l", "r");
    EXPECT_FALSE(record->failed);
    std::set<std::string> paths;
    for (const std::string& row : Rows(*record)) {
        paths.insert(row.substr(0, row.find(' ')));
    }
    std::set<std::string> expected = {"/sub", "/sub/up", "/sub/x.txt", "/loop", "/pipe"};
    EXPECT_EQ(paths, expected);
}

TEST_F(FolderScanTest, UnreadableFoldersAreAskedAbout) {
    Write("l/a/x.txt", "1\n");
    Write("l/b/y.txt", "1\n");
    Write("l/c.txt", "1\n");
    fs::permissions(dir / "l/a", fs::perms::none);
    fs::permissions(dir / "l/b", fs::perms::none);
    // A folder skipped after a question is the user's choice; one skipped without asking (after "skip
    // all") is recorded, on its row and in the lists.
    struct Case {
        int answer;
        size_t questions;
        bool tree;
        size_t errors;
        const char* rowOfB;
    } cases[] = {{kScanErrorSkip, 2, true, 0, "/b 100 0 0 0"},
                 {kScanErrorSkipAll, 1, true, 1, "/b 100 -1 0 0"},
                 {kScanErrorStop, 1, false, 0, ""}};
    for (const Case& c : cases) {
        owner = std::make_shared<TestOwner>(c.answer);
        std::shared_ptr<FolderDiffInfo> record;
        std::thread([&] {
            WithoutFileOverride reduced;
            record = Scan("l", "r", "", OnThisThread());
        }).join();
        EXPECT_EQ(owner->asked, c.questions) << c.answer;
        EXPECT_EQ(record->tree != nullptr, c.tree);
        EXPECT_EQ(record->allErrors.size(), c.errors);
        EXPECT_EQ(record->sideErrors[0].size(), c.errors);
        EXPECT_FALSE(record->failed);
        if (c.tree) {
            std::vector<std::string> expected = {"/a 100 0 0 0", c.rowOfB, "/c.txt 200 0 0 0"};
            EXPECT_EQ(Rows(*record), expected);
        }
    }
    // No owner: the scan stops; an owner that goes away or a cancelled job ends the wait.
    owner = nullptr;
    std::shared_ptr<FolderDiffInfo> record;
    std::thread([&] {
        WithoutFileOverride reduced;
        record = Scan("l", "r", "", OnThisThread());
    }).join();
    EXPECT_EQ(record->tree, nullptr);

    owner = std::make_shared<TestOwner>(-1);
    std::thread scanning([&] {
        WithoutFileOverride reduced;
        record = Scan("l", "r", "", OnThisThread());
    });
    while (owner->asked == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    owner->GoAway(); // the owner's window closes without an answer
    scanning.join();
    EXPECT_EQ(record->tree, nullptr);

    std::thread cancelling([&] {
        WithoutFileOverride reduced;
        record = Scan("l", "r", "", OnThisThread());
    });
    while (owner->asked < 2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    job.cancelled = true;
    cancelling.join();
    EXPECT_EQ(record->tree, nullptr);
    fs::permissions(dir / "l/a", fs::perms::owner_all);
    fs::permissions(dir / "l/b", fs::perms::owner_all);
}

TEST_F(FolderScanTest, CancellationAtEachStage) {
    for (int i = 0; i < 30; ++i) {
        Write("l/d" + std::to_string(i % 3) + "/f" + std::to_string(i), "x" + std::to_string(i) + "\n");
        Write("r/d" + std::to_string(i % 3) + "/f" + std::to_string(i), "y" + std::to_string(i) + "\n");
    }
    TestJob counting;
    {
        auto record = std::make_shared<FolderDiffInfo>(Root("l"), Root("r"), u"", false);
        FolderScan(*registry, counting, record, konfa::testing::ForThisBuild(FolderScanSettings())).Run();
        ASSERT_EQ(record->finishedResults.size(), 33u);
    }
    int64_t total = counting.polls;
    // Listing polls once per item (66), building once per node (33), comparing before each row.
    struct Case {
        int64_t after;
        bool tree;
    } cases[] = {{0, false}, {40, false}, {70, false}, {99, true}, {110, true}};
    for (const Case& c : cases) {
        ASSERT_LT(c.after, total);
        job.polls = 0;
        job.cancelled = false;
        job.cancelAfterPolls = c.after;
        FolderScanSettings s;
        s.multiprocessorFolderComparisons = 0;
        auto record = Scan("l", "r", "", s);
        EXPECT_EQ(record->tree != nullptr, c.tree) << c.after;
        EXPECT_TRUE(record->allErrors.empty());
        EXPECT_FALSE(record->failed);
        if (c.tree) {
            EXPECT_LT(record->finishedResults.size(), 33u);
            size_t notCompared = 0;
            for (ResultNode* node = record->tree->firstRoot; node; node = node->Next(false, 1)) {
                notCompared += node->results[0] == kPairNotCompared;
            }
            EXPECT_GT(notCompared, 0u);
        }
    }
}

TEST_F(FolderScanTest, SequentialComparisonsRunInTreeOrder) {
    for (int i = 0; i < 20; ++i) {
        Write("l/f" + std::to_string(i), "1\n");
        Write("r/f" + std::to_string(i), "2\n");
    }
    FolderScanSettings s;
    s.multiprocessorFolderComparisons = 0;
    auto record = Scan("l", "r", "", s);
    std::vector<uint32_t> order;
    for (ResultNode* node = record->tree->firstRoot; node; node = node->Next(false, 1)) {
        order.push_back(node->id);
    }
    std::vector<uint32_t> finished;
    for (const FinishedResult& result : record->finishedResults) {
        finished.push_back(result.nodeId);
    }
    EXPECT_EQ(finished, order);
    auto parallel = Scan("l", "r");
    EXPECT_EQ(Rows(*parallel), Rows(*record));
}

TEST_F(FolderScanTest, UnsortedOrderIsTheOrderOfAFreshScan) {
    // Names whose order by exact name and by name in any letter case differ, in folders and files, and
    // names that differ only in letter case.
    for (const std::string side : {"l", "r"}) {
        for (const char* name : {"b.txt", "B.txt", "a.txt", "C.txt", "_x", "Zed/in", "alpha/in", "Beta/y",
                                 "Beta/X", "Beta/_z"}) {
            Write(side + "/" + name, side == "l" ? "left\n" : "right\n");
        }
    }
    Write("l/c.txt", "left only\n");
    Write("r/D.txt", "right only\n");
    auto record = Scan("l", "r");
    const std::vector<std::string> scanned = Rows(*record);
    // Folders first, then names in any letter case; names that differ only in case are rows of their own.
    const std::vector<std::string> expected = {
        "/alpha 110 0 0 0",  "/alpha/in 220 1 0 0", "/Beta 110 0 0 0",  "/Beta/_z 220 1 0 0",
        "/Beta/X 220 1 0 0", "/Beta/y 220 1 0 0",   "/Zed 110 0 0 0",   "/Zed/in 220 1 0 0",
        "/_x 220 1 0 0",     "/a.txt 220 1 0 0",    "/B.txt 220 1 0 0", "/b.txt 220 1 0 0",
        "/C.txt 220 1 0 0",  "/c.txt 200 0 0 0",    "/D.txt 020 0 0 0",
    };
    EXPECT_EQ(scanned, expected);
    record->tree->LockUpdates(true);
    // By the first side's name, descending: another order.
    record->tree->SortChildren(0x10 | 0x04 | 2, record->tree->firstRoot);
    EXPECT_NE(Rows(*record), scanned);
    record->tree->SortChildren(0, record->tree->firstRoot);
    EXPECT_EQ(Rows(*record), scanned);
    record->tree->LockUpdates(false);
    EXPECT_EQ(Rows(*Scan("l", "r")), scanned);
}

namespace {

// Every link of the tree agrees with its neighbours, and the id map holds exactly the tree's nodes.
void ExpectWellFormed(const IndexedTree& tree) {
    size_t count = 0;
    std::function<void(const ResultNode*, const ResultNode*)> walk = [&](const ResultNode* first,
                                                                         const ResultNode* parent) {
        const ResultNode* previous = nullptr;
        for (const ResultNode* node = first; node; node = node->next) {
            ++count;
            EXPECT_EQ(node->parent, parent);
            EXPECT_EQ(node->previous, previous);
            EXPECT_EQ(tree.FindNode(node->id), node);
            EXPECT_TRUE(node->HasAnySide());
            walk(node->firstChild, node);
            previous = node;
        }
    };
    walk(tree.firstRoot, nullptr);
    EXPECT_EQ(tree.NodeCount(), count);
}

} // namespace

TEST_F(FolderScanTest, NestedFoldersListedSideBySideGiveTheRowsOfAListingInPlace) {
    // Folders on some sides only, a folder against a file, a filtered folder, a link, at three levels.
    for (int i = 0; i < 4; ++i) {
        const std::string d = "d" + std::to_string(i);
        for (int j = 0; j < 3; ++j) {
            const std::string e = d + "/e" + std::to_string(j);
            for (int k = 0; k < 5; ++k) {
                const std::string f = e + "/f" + std::to_string(k) + ".c";
                if ((i + j + k) % 4 != 0) {
                    Write("a/" + f, "1\n");
                }
                if ((i + j + k) % 4 != 1) {
                    Write("b/" + f, (i + k) % 3 ? "1\n" : "2\n");
                }
                if ((i * j + k) % 3 != 0) {
                    Write("c/" + f, "1\n");
                }
            }
        }
    }
    Write("a/d1/clash", "a file\n");
    Write("b/d1/clash/inner.c", "1\n");
    Write("a/obj/x.txt", "1\n");
    Write("c/obj/y.txt", "1\n");
    fs::create_directory_symlink(dir / "a", dir / "b/d2/loop");
    FolderScanSettings filtered;
    filtered.patternFilterSchemes = u"0\n1\n0\nf\n3\n0\n0\n1\n**\n0\n0\n0\n*.c\n0\n1\n2\nobj\n";
    for (bool threeWay : {false, true}) {
        SCOPED_TRACE(threeWay ? "three sides" : "two sides");
        FolderScanSettings sequential = filtered;
        sequential.multiprocessorFolderComparisons = 0;
        auto inPlace = Scan("a", "b", threeWay ? "c" : "", sequential);
        ASSERT_NE(inPlace->tree, nullptr);
        ExpectWellFormed(*inPlace->tree);
        const std::vector<std::string> rows = Rows(*inPlace);
        // 4 * (1 + 3 * (1 + 5)) rows below the d folders, the clash as two rows, its child, obj, the link.
        EXPECT_EQ(rows.size(), 4u * 19u + 2u + 1u + 1u + 1u);
        EXPECT_EQ(
            std::count(rows.begin(), rows.end(), "/obj 10" + std::string(threeWay ? "1" : "0") + " -2 -2 -2"),
            1);
        for (int run = 0; run < 3; ++run) {
            auto sideBySide = Scan("a", "b", threeWay ? "c" : "", filtered);
            ASSERT_NE(sideBySide->tree, nullptr);
            ExpectWellFormed(*sideBySide->tree);
            EXPECT_EQ(Rows(*sideBySide), rows);
            EXPECT_TRUE(sideBySide->allErrors.empty());
        }
    }
}

TEST_F(FolderScanTest, ScansStoppedWhileFoldersAreListedSideBySideEndCleanly) {
    for (int i = 0; i < 60; ++i) {
        const std::string path =
            "d" + std::to_string(i % 4) + "/e" + std::to_string(i % 3) + "/f" + std::to_string(i);
        Write("l/" + path, "x\n");
        Write("r/" + path, i % 5 ? "x\n" : "y\n");
    }
    TestJob counting;
    {
        auto record = std::make_shared<FolderDiffInfo>(Root("l"), Root("r"), u"", false);
        FolderScan(*registry, counting, record, konfa::testing::ForThisBuild(FolderScanSettings())).Run();
        ASSERT_NE(record->tree, nullptr);
    }
    const int64_t total = counting.polls;
    // Stopped at moments spread over the listing and the comparisons: every scan ends, reports no error
    // and, once it has handed over a tree, a whole one.
    for (int64_t after = 0; after < total; after += std::max<int64_t>(total / 25, 1)) {
        SCOPED_TRACE(after);
        job.polls = 0;
        job.cancelled = false;
        job.cancelAfterPolls = after;
        auto record = Scan("l", "r");
        EXPECT_FALSE(record->failed);
        EXPECT_TRUE(record->allErrors.empty());
        if (record->tree) {
            ExpectWellFormed(*record->tree);
            EXPECT_EQ(record->tree->NodeCount(), 4u + 12u + 60u);
        }
    }
}

TEST_F(FolderScanTest, ItemsMadeInSmallBatchesGiveTheSameRows) {
    for (int i = 0; i < 12; ++i) {
        Write("l/d" + std::to_string(i % 3) + "/f" + std::to_string(i), "x\n");
        Write("r/d" + std::to_string(i % 3) + "/f" + std::to_string(i), i % 4 ? "x\n" : "y\n");
    }
    Write("l/only.txt", "1\n");
    FolderScanSettings sequential;
    sequential.multiprocessorFolderComparisons = 0;
    // Without a filter, and with one that names a path (which reads the rows of the folders above a
    // row, in the same batch or an earlier one, and the row's own): the files f1 and f10 of the folder d1
    // are hidden.
    for (const std::u16string& filter :
         {std::u16string(), std::u16string(u"0\n1\n0\nf\n3\n0\n0\n1\n**\n0\n0\n0\n**\n0\n1\n0\nd1/f1*\n")}) {
        SCOPED_TRACE(filter.empty() ? "no filter" : "a filter of paths");
        sequential.patternFilterSchemes = filter;
        auto whole = Scan("l", "r", "", sequential);
        ASSERT_EQ(whole->finishedResults.size(), 16u);
        if (!filter.empty()) {
            const std::vector<std::string> rows = Rows(*whole);
            EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                                    [](const std::string& row) {
                                        return row.rfind("/d1/", 0) == 0 &&
                                               row.find(" " + std::to_string(kPairFiltered)) !=
                                                   std::string::npos;
                                    }),
                      2);
        }
        for (bool parallel : {false, true}) {
            for (size_t batch : {size_t{1}, size_t{3}, size_t{16}, size_t{17}}) {
                SCOPED_TRACE(std::to_string(batch) + (parallel ? " parallel" : ""));
                FolderScanSettings s;
                s.patternFilterSchemes = filter;
                s.multiprocessorFolderComparisons = parallel ? 1 : 0;
                auto record = std::make_shared<FolderDiffInfo>(Root("l"), Root("r"), u"", false);
                TestJob batched;
                FolderScan scan(*registry, batched, record, konfa::testing::ForThisBuild(s));
                scan.SetItemBatchSize(batch);
                scan.Run();
                EXPECT_EQ(Rows(*record), Rows(*whole));
                // Rows of the batches before the tree was handed over are in the tree; the last batch's
                // rows come back as finished rows.
                std::vector<uint32_t> order, finished;
                for (ResultNode* node = record->tree->firstRoot; node; node = node->Next(false, 1)) {
                    order.push_back(node->id);
                }
                for (const FinishedResult& result : record->finishedResults) {
                    finished.push_back(result.nodeId);
                }
                const size_t lastBatch = 16 % batch == 0 ? std::min<size_t>(batch, 16) : 16 % batch;
                std::vector<uint32_t> lastNodes(order.end() - static_cast<std::ptrdiff_t>(lastBatch),
                                                order.end());
                if (!parallel) {
                    // One item at a time in tree order.
                    EXPECT_EQ(finished, lastNodes);
                    // Progress counts across the batches: the last of 16 rows is 15 * 100 / 16 percent.
                    EXPECT_EQ(batched.progress, 93);
                }
                std::sort(finished.begin(), finished.end());
                std::sort(lastNodes.begin(), lastNodes.end());
                EXPECT_EQ(finished, lastNodes);
            }
        }
    }
    sequential.patternFilterSchemes.clear();
    // Cancelled in the first of several batches: the tree is still handed over, and the rows not
    // compared keep "not compared".
    TestJob counting;
    {
        auto record = std::make_shared<FolderDiffInfo>(Root("l"), Root("r"), u"", false);
        FolderScan(*registry, counting, record, konfa::testing::ForThisBuild(sequential)).Run();
    }
    TestJob cancelling;
    // Cancelled 14 polls before the end of a whole scan: among the first rows compared.
    cancelling.cancelAfterPolls = counting.polls - 14;
    auto record = std::make_shared<FolderDiffInfo>(Root("l"), Root("r"), u"", false);
    FolderScan scan(*registry, cancelling, record, konfa::testing::ForThisBuild(sequential));
    scan.SetItemBatchSize(4);
    scan.Run();
    ASSERT_NE(record->tree, nullptr);
    EXPECT_FALSE(record->failed);
    // The rows compared before the stop were written into the tree, which the scan still held.
    EXPECT_TRUE(record->finishedResults.empty());
    size_t notCompared = 0, compared = 0;
    for (ResultNode* node = record->tree->firstRoot; node; node = node->Next(false, 1)) {
        notCompared += node->results[0] == kPairNotCompared;
        compared += !node->HasFolderSide() && node->results[0] != kPairNotCompared;
    }
    EXPECT_GT(notCompared, 10u);
    EXPECT_GT(compared, 0u);
}

// Two tars of one chain of 150 folders with 200-character names (paths far longer than a local file
// system takes): each level's row names its folder as its archive does, the files at the bottom and halfway
// down pair and compare by their bytes, and no row holds the path of the folders above it again.
TEST_F(FolderScanTest, AChainOfFoldersInsideArchivesComparesLevelByLevel) {
    constexpr int kDepth = 150;
    const std::string make =
        "import io, sys, tarfile\n"
        "depth = int(sys.argv[1])\n"
        "chain = '/'.join(('d%03d' % i) + 'x' * 196 for i in range(depth))\n"
        "for side, leaf in (('l', b'left\\n'), ('r', b'right\\n')):\n"
        "    with tarfile.open(side + '.tar', 'w', format=tarfile.PAX_FORMAT) as t:\n"
        "        members = [(chain + '/leaf.txt', leaf), (chain + '/same.txt', b'same\\n')]\n"
        "        if side == 'l':\n"
        "            middle = '/'.join(chain.split('/')[:depth // 2])\n"
        "            members.append((middle + '/middle.txt', b'only here\\n'))\n"
        "        for name, data in members:\n"
        "            info = tarfile.TarInfo(name); info.size = len(data)\n"
        "            t.addfile(info, io.BytesIO(data))\n";
    ASSERT_EQ(konfa::testing::RunTool(dir.Path(), {"/usr/bin/python3", "-c", make, std::to_string(kDepth)}),
              0);
    const std::u16string roots[2] = {u"archive:(" + Url(dir / "l.tar") + u")",
                                     u"archive:(" + Url(dir / "r.tar") + u")"};
    // The program's own filter, and one that names a path (which makes the rows' paths for it).
    for (const std::u16string& filter :
         {ondrix::konfa::engine::DefaultFilterSchemesText(),
          std::u16string(u"0\n1\n0\nf\n3\n0\n0\n1\n**\n0\n0\n0\n**\n0\n1\n0\nd149*/**\n")}) {
        SCOPED_TRACE(ondrix::platform::Utf16ToUtf8(filter));
        for (bool parallel : {false, true}) {
            FolderScanSettings s;
            s.patternFilterSchemes = filter;
            s.multiprocessorFolderComparisons = parallel ? 1 : 0;
            auto record = std::make_shared<FolderDiffInfo>(roots[0], roots[1], u"", false);
            FolderScan(*registry, job, record, konfa::testing::ForThisBuild(s)).Run();
            ASSERT_FALSE(record->failed)
                << ondrix::platform::Utf16ToUtf8(FolderErrorHolder::GetErrorText(record->allErrors));
            std::map<uint32_t, const FinishedResult*> byId;
            for (const FinishedResult& result : record->finishedResults) {
                byId[result.nodeId] = &result;
            }
            std::vector<std::string> files;
            int folders = 0;
            for (ResultNode* node = record->tree->firstRoot; node; node = node->Next(false, 1)) {
                const ResultRow& row = byId.count(node->id) ? byId[node->id]->row : node->Row();
                int depth = 0;
                for (const ResultNode* above = node->parent; above; above = above->parent) {
                    ++depth;
                }
                for (int side = 0; side < 2; ++side) {
                    if (!row.HasItem(side)) {
                        continue;
                    }
                    // Each row's URL is its folder's and its name, as the archive names its members.
                    const std::u16string folder =
                        node->parent ? node->parent->items[side].GetFullPath() : roots[side];
                    ASSERT_EQ(row.items[side].GetLocation(), folder) << depth;
                    ASSERT_EQ(row.items[side].GetFullPath(), folder + u"/" + row.items[side].GetBasename());
                    // What it holds of its own is its name's, not the path above it.
                    EXPECT_LT(row.items[side].Text().size(), 1000u) << depth;
                }
                if (row.HasFolderSide()) {
                    ++folders;
                    EXPECT_EQ(row.items[0].GetBasename().substr(0, 4),
                              ondrix::platform::Utf8ToUtf16("d" +
                                                            std::string(depth < 10    ? "00"
                                                                        : depth < 100 ? "0"
                                                                                      : "") +
                                                            std::to_string(depth)));
                    continue;
                }
                files.push_back(
                    std::to_string(depth) + " " +
                    ondrix::platform::Utf16ToUtf8(row.items[row.HasItem(0) ? 0 : 1].GetBasename()) + " " +
                    std::to_string(row.kinds[0]) + std::to_string(row.kinds[1]) + " " +
                    std::to_string(row.results[0]));
            }
            EXPECT_EQ(folders, kDepth);
            // The middle file is on the left only; at the bottom one pair differs and one is equal. The
            // filter naming the deepest folder's path hides the files below it.
            const bool pathFilter = filter.find(u"d149") != std::u16string::npos;
            const std::string bottom = std::to_string(kDepth);
            std::vector<std::string> expected = {
                std::to_string(kDepth / 2) + " middle.txt 20 0",
                bottom + " leaf.txt 22 " + (pathFilter ? std::to_string(kPairFiltered) : "1"),
                bottom + " same.txt 22 " + (pathFilter ? std::to_string(kPairFiltered) : "0")};
            std::sort(files.begin(), files.end());
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(files, expected) << (parallel ? "parallel" : "in turn");
        }
    }
}

TEST_F(FolderScanTest, RecompareRefreshesGivenRows) {
    Write("l/gone.txt", "1\n2\n");
    Write("r/gone.txt", "1\n2\n");
    Write("l/new.txt", "n\n");
    Write("l/sub/a.txt", "a\n");
    Write("r/sub/a.txt", "a\n");
    Write("l/skip.obj", "a\n");
    FolderScanSettings s;
    s.gatherStatisticsForInsertedAndRemovedFiles = 1;
    auto first = Scan("l", "r", "", s);
    ASSERT_TRUE(first->tree);

    fs::remove(dir / "r/gone.txt");
    Write("r/new.txt", "N\n");
    Write("r/sub/b.txt", "b\n");
    auto record = std::make_shared<FolderDiffInfo>(first->sideRoots[0], first->sideRoots[1], u"", false);
    std::map<std::u16string, uint32_t> ids;
    for (const FinishedResult& result : first->finishedResults) {
        ResultNode* node = first->tree->FindNode(result.nodeId);
        ids[node->GetRelativePath()] = node->id;
    }
    FolderScan maker(*registry, job, first, konfa::testing::ForThisBuild(s));
    IFileSystem* none[3] = {nullptr, nullptr, nullptr};
    for (const char16_t* name : {u"\x01gone.txt", u"\x01new.txt", u"\x01sub", u"\x01skip.obj"}) {
        record->items.push_back(
            maker.MakeFileCompareItem(*first->tree->FindNode(ids[name]), none, first->sideRoots));
    }
    record->givenItemsOnly = true;
    s.patternFilterSchemes = u"0\n1\n0\nf\n3\n0\n0\n1\n**\n0\n0\n0\n**\n0\n1\n0\n*.obj\n";
    FolderScan(*registry, job, record, konfa::testing::ForThisBuild(s)).Run();
    const auto& results = record->finishedResults;
    ASSERT_EQ(results.size(), 6u); // gone, new, sub with its subtree, a.txt, b.txt, skip.obj
    EXPECT_EQ(results[0].row.kinds[1], 0);
    EXPECT_EQ(results[0].row.results[0], 1);
    EXPECT_EQ(results[0].row.summaries[0].lines[engine::DiffConstants::Removed][0], 2u);
    EXPECT_EQ(results[1].row.kinds[1], 2);
    EXPECT_EQ(results[1].row.results[0], 1);
    EXPECT_EQ(results[2].nodeId, ids[u"\x01sub"]);
    ASSERT_TRUE(results[2].subtree);
    EXPECT_EQ(results[2].subtree->nodesById.size(), 2u);
    std::set<uint32_t> subtreeIds;
    for (auto& [id, node] : results[2].subtree->nodesById) {
        subtreeIds.insert(id);
    }
    EXPECT_TRUE(subtreeIds.count(results[3].nodeId) && subtreeIds.count(results[4].nodeId));
    EXPECT_EQ(results[5].row.results[0], kPairFiltered);

    // A cancelled re-compare stops before the next row.
    record->finishedResults.clear();
    job.cancelAfterPolls = 0;
    FolderScan(*registry, job, record, konfa::testing::ForThisBuild(s)).Run();
    EXPECT_TRUE(record->finishedResults.empty());
    EXPECT_FALSE(record->failed);
}

TEST(FolderRecord, ErrorTextAndSides) {
    ondrix::base::SetCurrentResourceModule(ondrix::base::LoadLanguageStrings(2057));
    FolderDiffInfo record(u"/a", u"/b", u"", false);
    EXPECT_EQ(record.GetFolderUrl(3), u"");
    EXPECT_FALSE(record.IsThreeWay());
    FolderErrorHolder::AddError(record.allErrors, FileException(5, u"/a", u"first"));
    FolderErrorHolder::AddError(record.allErrors, FileException(5, u"/b", u"second"));
    std::u16string text = FolderErrorHolder::GetErrorText(record.allErrors);
    size_t firstEnd = text.find(u"\n\n");
    ASSERT_NE(firstEnd, std::u16string::npos);
    EXPECT_EQ(text.substr(text.size() - 2), u"\n\n");
    EXPECT_NE(text.find(u"second", firstEnd), std::u16string::npos);
    EXPECT_EQ(FolderErrorHolder::GetErrorText({}), u"");
    ondrix::base::SetCurrentResourceModule(nullptr);
}
