// Generated pairs of trees compared by content.
#include "folderscan/FolderScan.h"
#include "folderscan/tests/ScanTestSupport.h"

#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>

// Generated pairs of trees compared by content: the paths the scan finds differing or on one side only
// are exactly those GNU diff -rq reports.

using namespace ondrix::konfa;
namespace fs = std::filesystem;

// Makes random folder trees from fixed seeds, scans each pair, runs the system's diff on the same
// pair and requires equal findings. Both results are reduced to sets of strings such as "only /b1"
// or "differ /a0", so the order of reporting does not matter. The diff side comes from parsing its
// printed lines, the scan side from walking the tree together with the finished rows. Paths in
// both start with a slash below the root, which lets left and right paths compare equal.
extern char** environ;

namespace {

class NeverCancelled : public FolderScanJob {
public:
    bool IsAbandoned() override { return false; }
    void ReportProgress(int) override {}
    void Abandon() override {}
    void SetStatusText(const std::u16string&) override {}
    std::mutex& GetMutex() override { return mutex; }
    std::mutex mutex;
};

// Returns what diff prints on standard output; its standard error is not redirected, so messages
// there never enter the report.
std::string RunDiff(const fs::path& left, const fs::path& right) {
    int pipeFds[2];
    EXPECT_EQ(::pipe(pipeFds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::string l = left.string(), r = right.string();
    const char* argv[] = {"/usr/bin/diff", "-rq", l.c_str(), r.c_str(), nullptr};
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    std::string out;
    char buffer[4096];
    ssize_t got;
    // Reading ends only when no write end is open, hence the parent closes its own copy first.
    // Waiting for the child before draining the pipe could hang once a long report fills it.
    while ((got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) {
        out.append(buffer, static_cast<size_t>(got));
    }
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return out;
}

// "differ <path>" and "only <path>" from diff's report; a directory against a file counts as two
// one-sided paths, as the scan gives two rows.
std::set<std::string> DiffFindings(const std::string& report, const fs::path& left, const fs::path& right) {
    std::set<std::string> findings;
    // Cuts off whichever root the path starts with: the left root followed by "/a0/b1" becomes
    // "/a0/b1", and a root itself becomes empty.
    auto relative = [&](std::string path) {
        for (const fs::path& root : {left, right}) {
            std::string prefix = root.string();
            if (path.compare(0, prefix.size(), prefix) == 0) {
                return path.substr(prefix.size());
            }
        }
        return path;
    };
    size_t start = 0;
    while (start < report.size()) {
        size_t end = report.find('\n', start);
        std::string line = report.substr(start, end - start);
        start = end == std::string::npos ? report.size() : end + 1;
        if (line.rfind("Files ", 0) == 0) {
            size_t and_ = line.find(" and ");
            findings.insert("differ " + relative(line.substr(6, and_ - 6)));
        } else if (line.rfind("Only in ", 0) == 0) {
            // With "Only in L/b1: c2", where L is the left root, the folder is "/b1" and the
            // finding "only /b1/c2". Directly in a root the folder is empty, giving "only /c2".
            size_t colon = line.find(": ");
            std::string folder = relative(line.substr(8, colon - 8));
            findings.insert("only " + folder + "/" + line.substr(colon + 2));
        } else if (line.rfind("File ", 0) == 0) {
            size_t is = line.find(" is a ");
            std::string path = relative(line.substr(5, is - 5));
            findings.insert("only " + path + " (folder)");
            findings.insert("only " + path + " (file)");
        } else {
            ADD_FAILURE() << "unexpected diff line: " << line;
        }
    }
    return findings;
}

// Relative paths separate their parts with character 1. The narrowing cast suffices because the
// generated names are ASCII.
std::string Path(const ResultNode& node) {
    std::string text;
    for (char16_t c : node.GetRelativePath()) {
        text += c == 1 ? '/' : static_cast<char>(c);
    }
    return text;
}

class ScanOracleTest : public konfa::testing::LocalFilesTest {
protected:
    // A random tree below `base` on both sides with shared, changed and one-sided items.
    void Generate(std::mt19937& random, const fs::path& l, const fs::path& r, int depth) {
        fs::create_directories(l);
        fs::create_directories(r);
        int count = static_cast<int>(random() % 6) + 1;
        for (int i = 0; i < count; ++i) {
            std::string name = std::string(1, "aAbBc"[random() % 5]) + std::to_string(random() % 4);
            // A name can be drawn twice, and one-sided items exist in one tree only, so both are
            // checked. Without this a later item could land on an earlier one of another kind.
            if (fs::exists(l / name) || fs::exists(r / name)) {
                continue;
            }
            unsigned kind = random() % 10;
            std::string content = "line " + std::to_string(random() % 3) + "\n";
            // At depth 3 no more folders are made; kinds 0 and 1 then fall to the last branch and
            // become files with changed bytes.
            if (kind < 2 && depth < 3) {
                Generate(random, l / name, r / name, depth + 1);
            } else if (kind == 2) {
                dir.Write(fs::relative(l / name, dir.Path()).string(), content);
            } else if (kind == 3) {
                dir.Write(fs::relative(r / name / "inside", dir.Path()).string(), content);
            } else if (kind == 4) {
                fs::create_directories(l / name);
                dir.Write(fs::relative(r / name, dir.Path()).string(), content);
            } else {
                dir.Write(fs::relative(l / name, dir.Path()).string(), content);
                // Same bytes, a changed byte, a byte-order mark, or another length.
                std::string other = kind == 5   ? content
                                    : kind == 6 ? "\xEF\xBB\xBF" + content
                                    : kind == 7 ? content + "more\n"
                                                : "LINE" + content.substr(4);
                dir.Write(fs::relative(r / name, dir.Path()).string(), other);
            }
        }
    }
};

} // namespace

TEST_F(ScanOracleTest, DifferingAndOneSidedPathsEqualDiffRq) {
    size_t findings = 0;
    for (unsigned seed = 1; seed <= 12; ++seed) {
        std::mt19937 random(seed);
        fs::path l = dir / ("l" + std::to_string(seed));
        fs::path r = dir / ("r" + std::to_string(seed));
        Generate(random, l, r, 0);

        FolderScanSettings settings;
        // diff counts a byte-order mark as a difference, so the scan must compare plain bytes too.
        settings.bytesOnly = true;
        settings.thoroughComparison = fctAlwaysThorough;
        auto record = std::make_shared<FolderDiffInfo>(Url(l), Url(r), u"", false);
        NeverCancelled job;
        FolderScan(*registry, job, record, konfa::testing::ForThisBuild(settings)).Run();
        ASSERT_TRUE(record->tree);
        std::map<uint32_t, const ResultRow*> finished;
        for (const FinishedResult& result : record->finishedResults) {
            finished[result.nodeId] = &result.row;
        }
        std::set<std::string> found;
        for (ResultNode* node = record->tree->firstRoot; node; node = node->Next(false, 1)) {
            // Throws if a node has no finished row. Rows of earlier batches go into the tree
            // instead, so this relies on the scan fitting in one batch.
            const ResultRow& row = *finished.at(node->id);
            bool left = row.kinds[0] != 0, right = row.kinds[1] != 0;
            // diff names a one-sided folder once and does not descend, while the scan has a row
            // for each item below it. For a right-only "/b1/inside" just "/b1" may count.
            bool parentOnBothSides =
                !node->parent || (node->parent->kinds[0] != 0 && node->parent->kinds[1] != 0);
            if (left != right && parentOnBothSides) {
                bool typeConflict = false;
                // A folder against a file gives two sibling rows with the same path; the suffix
                // keeps them apart in the set. Top-level nodes have no parent, so their siblings
                // start at the first root.
                ResultNode* sibling = node->parent ? node->parent->firstChild : record->tree->firstRoot;
                for (; sibling; sibling = sibling->next) {
                    typeConflict |= sibling != node && Path(*sibling) == Path(*node);
                }
                std::string suffix = typeConflict ? (row.HasFolderSide() ? " (folder)" : " (file)") : "";
                found.insert("only " + Path(*node) + suffix);
            } else if (left && right && !row.HasFolderSide() && row.results[0] != 0) {
                found.insert("differ " + Path(*node));
            }
        }
        EXPECT_EQ(found, DiffFindings(RunDiff(l, r), l, r)) << "seed " << seed;
        findings += found.size();
    }
    // The trees are not trivially alike.
    EXPECT_GT(findings, 40u);
}
