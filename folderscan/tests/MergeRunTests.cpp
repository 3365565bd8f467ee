// Tests of the batched three-way merge: the plan a selection makes, and merged files against git and diff3.
#include "documents/SideWriter.h"
#include "folderscan/ResultTree.h"
#include "folderscan/operations/CopyFilesModel.h"
#include "folderscan/operations/FileOperationItems.h"
#include "folderscan/operations/MergeFilesItem.h"
#include "folderscan/tests/CopyRunTestSupport.h"
#include "foundation/BufferedFileWriter.h"
#include "foundation/StringIds.h"
#include "foundation/StringTable.h"
#include "interfaces/Konfa70VFS.h"
#include "settings/KonfaConfig.h"
#include "tests/support/MergeTriples.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <sys/wait.h>

using namespace ondrix::konfa;
namespace fs = std::filesystem;

namespace {

// Writes beside the target and renames over it, as the application's writer does; merges write on
// several threads at once.
class RenamingWriter : public IMergeTargetWriter {
public:
    // Set by RunPlan before the run starts; Write uses it without a check, and the writer does not
    // own it.
    ondrix::konfa::VirtualFileSystemRegistry* registry = nullptr;
    void Write(const std::u16string& url, const std::function<void(CBufferedFileWriter&)>& body) override {
        // Each target gets its own temporary name, so threads writing different files never share
        // one. It lies in the target's folder, so the rename stays within one file system and
        // replaces the old file in one step.
        const std::u16string temporary = url + u".part";
        {
            // The inner block ends before the rename: the writer is destroyed first, then the
            // stream, so the temporary is finished with before it takes the target's name.
            auto stream =
                registry->OpenFileStream(temporary, ondrix::base::GENERIC_WRITE, ondrix::base::CREATE_ALWAYS);
            CBufferedFileWriter writer(stream.Get(), temporary);
            body(writer);
        }
        // The URL is narrowed one code unit at a time and used as a plain path, which holds only
        // for ASCII names. A failed rename throws, so that write is not counted.
        fs::rename(std::string(temporary.begin(), temporary.end()), std::string(url.begin(), url.end()));
        ++writes;
    }
    // Counts files that reached their final name, not attempts. It is atomic because merges call
    // Write from several threads.
    std::atomic<int> writes = 0;
};

// What a program prints, and its exit status.
std::pair<std::string, int> RunCommand(const std::string& command) {
    // Only standard output is collected. The status is -1 when the shell cannot be started or ends
    // without exiting normally, so a caller that expects 0 fails in both cases.
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        return {out, -1};
    }
    char buffer[4096];
    size_t got = 0;
    // Reading to the end before pclose keeps a program with much output from blocking on a full
    // pipe.
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.append(buffer, got);
    }
    const int status = ::pclose(pipe);
    // pclose returns a wait status, not an exit code. For git merge-file the decoded code is 0 for
    // a clean merge and nonzero for conflicts or an error.
    return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

class MergeRunTest : public konfa::testing::CopyRunTest {
protected:
    // A row of the file `name` on each side that has it (sides A, M, C are 0, 1, 2).
    ResultNode& Row(const std::string& name, std::array<int64_t, 2> results = {1, 1}) {
        // Each node is allocated on its own, so the reference returned here stays valid while
        // later calls add more rows.
        nodes.push_back(std::make_unique<ResultNode>());
        ResultNode& node = *nodes.back();
        const char* sides[3] = {"A", "M", "C"};
        for (int side = 0; side < 3; ++side) {
            const fs::path path = dir / sides[side] / name;
            // The disk is looked at now, so a test must write its files before calling Row. A side
            // without the file keeps no item, which is how additions and deletions are set up.
            if (fs::exists(path)) {
                node.SetItem(side, Listed(path));
                node.kinds[static_cast<size_t>(side)] = kKindFile;
            }
        }
        // The first result compares left with middle, the second middle with right; 1 means
        // changed and 0 means no difference. The default {1, 1} is a file both sides edited, and
        // nothing here checks it against the contents.
        node.results[0] = results[0];
        node.results[1] = results[1];
        return node;
    }
    // Plans every row given and runs the plan through the counting writer. The writer and its
    // registry have to be in place before RunCopyPlan, which uses them. The run overwrites files
    // in M, so anything a test needs from the old middle must be taken beforehand.
    void RunPlan(const std::vector<ResultNode*>& rows) {
        model.SetSideRoots(Url(dir / "A"), Url(dir / "M"), Url(dir / "C"));
        PlanThreeWayMerge(model, rows, [](const ResultNode&) { return true; });
        writer.registry = registry.get();
        model.mergeWriter = &writer;
        RunCopyPlan(model, *registry);
    }
    // The narrow form of the path, for shell commands. Callers put it in single quotes, so it must
    // not contain one.
    std::string Path(const std::string& side, const std::string& name) {
        return (dir / side / name).string();
    }

    RenamingWriter writer;
};

// Thirty lines with edits far apart on each side, in the line ending and with the mark given.
struct Triple {
    std::string left, base, right;
};
Triple SeparatedEdits(const std::string& ending, const std::string& bom) {
    Triple t;
    for (int i = 0; i < 30; ++i) {
        const std::string line = "line " + std::to_string(i) + ending;
        t.base += line;
        t.left += i == 4 ? "left changed 4" + ending : i == 10 ? "" : line;
        t.right += i == 20 ? "right changed 20" + ending + "right inserted" + ending : line;
    }
    // The mark goes on all three texts alike, so it is never an edit itself. A caller that puts a
    // line in front of the result has to pass an empty mark, or the mark would end up inside the
    // text.
    t.left = bom + t.left;
    t.base = bom + t.base;
    t.right = bom + t.right;
    return t;
}

TEST_F(MergeRunTest, SeparatedEditsMergeAsGitAndDiff3Do) {
    struct Case {
        const char* name;
        std::string ending;
        std::string bom;
    };
    const Case cases[] = {{"lf", "\n", ""}, {"crlf", "\r\n", ""}, {"bom", "\n", "\xEF\xBB\xBF"}};
    std::vector<ResultNode*> rows;
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        const Triple t = SeparatedEdits(c.ending, c.bom);
        const std::string name = std::string(c.name) + ".txt";
        Write("A/" + name, t.left);
        Write("M/" + name, t.base);
        Write("C/" + name, t.right);
        // The reference merges are made here because RunPlan later replaces the middle file they
        // read.
        const auto [git, gitStatus] = RunCommand("git merge-file -p '" + Path("A", name) + "' '" +
                                                 Path("M", name) + "' '" + Path("C", name) + "'");
        ASSERT_EQ(gitStatus, 0) << c.name;
        const auto [diff3, diff3Status] = RunCommand("diff3 -m '" + Path("A", name) + "' '" +
                                                     Path("M", name) + "' '" + Path("C", name) + "'");
        ASSERT_EQ(diff3Status, 0) << c.name;
        // The two tools must agree first; after that git's output alone serves as the expected
        // text.
        EXPECT_EQ(git, diff3) << c.name;
        expected.push_back(git);
        rows.push_back(&Row(name));
    }
    RunPlan(rows);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(konfa::testing::TempDir::Read(dir / "M" / (std::string(cases[i].name) + ".txt")),
                  expected[i])
            << cases[i].name;
    }
    EXPECT_EQ(model.log.CountConflicts(), 0u);
    for (const CopyFilesRowMark& mark : model.TakeMarks()) {
        EXPECT_EQ(mark.flags, kRowMarkMerged);
    }
}

// More rows than merge at once, conflicts among them: each merged file is git's merge, each conflicting
// one stays as it was, every row has its mark, and the log's lines come in the rows' order, as if the
// rows had merged one after another.
TEST_F(MergeRunTest, ManyRowsMergeAsGitDoesWithTheirLinesInRowOrder) {
    constexpr int kRows = 150;
    std::vector<ResultNode*> rows;
    std::vector<std::string> names;
    std::vector<std::string> expected;
    for (int i = 0; i < kRows; ++i) {
        // Adding 1000 gives every name the same length, r1000 to r1149, so no name is part of
        // another and a search in the log finds the right row.
        const std::string name = "r" + std::to_string(1000 + i) + ".txt";
        const std::string ending = i % 2 ? "\n" : "\r\n";
        Triple t = SeparatedEdits(ending, "");
        // Rows 3, 10, 17 and so on up to 143 conflict: both sides append a different line at the
        // same place, the end of the file. The other rows get a line at the top of left only,
        // which merges cleanly and makes each expected text unique.
        if (i % 7 == 3) {
            t.left += "left end " + std::to_string(i) + ending;
            t.right += "right end " + std::to_string(i) + ending;
        } else {
            t.left = "row " + std::to_string(i) + ending + t.left;
        }
        Write("A/" + name, t.left);
        Write("M/" + name, t.base);
        Write("C/" + name, t.right);
        const auto [git, status] = RunCommand("git merge-file -p '" + Path("A", name) + "' '" +
                                              Path("M", name) + "' '" + Path("C", name) + "'");
        // Confirms that git sees conflicts in exactly the rows meant to have them, before the
        // merge under test is judged by it.
        ASSERT_EQ(status != 0, i % 7 == 3) << name;
        // For a conflict git prints text with conflict markers. That is discarded, and the
        // untouched base is expected instead.
        expected.push_back(status == 0 ? git : t.base);
        names.push_back(name);
        rows.push_back(&Row(name));
    }
    RunPlan(rows);
    for (int i = 0; i < kRows; ++i) {
        EXPECT_EQ(konfa::testing::TempDir::Read(dir / "M" / names[static_cast<size_t>(i)]),
                  expected[static_cast<size_t>(i)])
            << names[static_cast<size_t>(i)];
    }
    // Counts the rows with i % 7 == 3: (150 + 3) / 7 = 21 in whole numbers. Each has one conflict,
    // which leaves 150 - 21 = 129 files to write.
    EXPECT_EQ(model.log.CountConflicts(), static_cast<uint32_t>((kRows + 3) / 7));
    EXPECT_EQ(writer.writes, kRows - (kRows + 3) / 7);
    // Marks are looked up by node, so their order does not matter here. A row without a mark reads
    // as 0.
    std::map<const ResultNode*, uint32_t> marks;
    for (const CopyFilesRowMark& mark : model.TakeMarks()) {
        marks[mark.node] = mark.flags;
    }
    for (int i = 0; i < kRows; ++i) {
        EXPECT_EQ(marks[rows[static_cast<size_t>(i)]], i % 7 == 3 ? kRowMarkNotDone : kRowMarkMerged) << i;
    }
    // Every line that names a row's file names it after the lines of the rows before it.
    int last = -1;
    size_t named = 0;
    for (size_t line = 0; line < model.log.Count(); ++line) {
        const std::u16string subject = model.log.GetItem(line).subject;
        // The search begins at the row named last, since one row can have several lines. The
        // starting value -1 becomes index 0.
        for (int i = std::max(last, 0); i < kRows; ++i) {
            const std::string& name = names[static_cast<size_t>(i)];
            if (subject.find(std::u16string(name.begin(), name.end())) != std::u16string::npos) {
                EXPECT_GE(i, last) << "line " << line;
                last = i;
                ++named;
                break;
            }
        }
    }
    EXPECT_EQ(last, kRows - 1);
    // With 150 rows this asks for at least 300 lines that name a file.
    EXPECT_GE(named, static_cast<size_t>(2 * kRows)) << "a comparing line and one more for each row";
}

// Under the default options, which hide changes of white space and line endings, every merged file still
// holds every edit of both sides: each is git merge-file's merge byte for byte, and each file git finds in
// conflict is left as it was, its row marked and its conflicts counted in the log.
TEST_F(MergeRunTest, EditsTheOptionsHideAreMergedAsGitMergesThem) {
    // The model keeps only a pointer to these settings, so they must live until the run is over.
    const CKonfaConfig defaults;
    model.settings = &defaults;
    std::vector<konfa::testing::MergeTriple> triples = konfa::testing::SmallTriplesWithHiddenEdits();
    for (auto& triple : konfa::testing::RealTriplesWithHiddenEdits()) {
        triples.push_back(std::move(triple));
    }
    std::vector<ResultNode*> rows;
    std::vector<konfa::testing::GitMerge> expected;
    std::vector<std::string> names;
    int conflicting = 0;
    for (size_t i = 0; i < triples.size(); ++i) {
        // Files are named by index, so nothing depends on the triples' own names being unique or
        // fit for a path; those names serve only to label failures.
        const std::string name = "t" + std::to_string(100 + i) + ".txt";
        Write("A/" + name, triples[i].left);
        Write("M/" + name, triples[i].base);
        Write("C/" + name, triples[i].right);
        expected.push_back(konfa::testing::GitMergeFile(triples[i], dir.Path()));
        // Counts files, not conflicts: a file with three conflicts adds 1, to match the one log
        // line and the one skipped write expected for it below.
        conflicting += expected.back().conflicts > 0 ? 1 : 0;
        names.push_back(name);
        rows.push_back(&Row(name));
    }
    RunPlan(rows);
    std::map<const ResultNode*, uint32_t> marks;
    for (const CopyFilesRowMark& mark : model.TakeMarks()) {
        marks[mark.node] = mark.flags;
    }
    for (size_t i = 0; i < triples.size(); ++i) {
        SCOPED_TRACE(triples[i].name);
        const std::string now = konfa::testing::TempDir::Read(dir / "M" / names[i]);
        if (expected[i].conflicts == 0) {
            EXPECT_EQ(now, expected[i].text);
            EXPECT_EQ(marks[rows[i]], kRowMarkMerged);
        } else {
            EXPECT_EQ(now, triples[i].base) << "a file in conflict is written as if it merged cleanly";
            EXPECT_EQ(marks[rows[i]], kRowMarkNotDone);
        }
    }
    // One conflict line for each file in conflict.
    size_t conflictLines = 0;
    // Counts the lines that report conflicts rather than adding up their numbers, so a file with
    // several conflicts still counts once.
    for (size_t line = 0; line < model.log.Count(); ++line) {
        conflictLines += model.log.GetItem(line).conflicts > 0 ? 1 : 0;
    }
    EXPECT_EQ(conflictLines, static_cast<size_t>(conflicting));
    EXPECT_EQ(writer.writes, static_cast<int>(triples.size()) - conflicting);
}

TEST_F(MergeRunTest, ConflictsAreTheRowsGitRefusesAndNothingIsWrittenForThem) {
    // Both sides change the same line in different ways, the smallest case that cannot merge.
    Write("A/clash.txt", "one\nleft\nthree\n");
    Write("M/clash.txt", "one\ntwo\nthree\n");
    Write("C/clash.txt", "one\nright\nthree\n");
    // Only the exit status matters here, so the marked-up text is thrown away.
    const auto [git, status] =
        RunCommand("git merge-file -p '" + Path("A", "clash.txt") + "' '" + Path("M", "clash.txt") + "' '" +
                   Path("C", "clash.txt") + "' > /dev/null");
    EXPECT_NE(status, 0);
    RunPlan({&Row("clash.txt")});
    EXPECT_EQ(konfa::testing::TempDir::Read(dir / "M/clash.txt"), "one\ntwo\nthree\n");
    EXPECT_EQ(writer.writes, 0);
    EXPECT_EQ(model.log.CountConflicts(), 1u);
    bool named = false;
    for (size_t i = 0; i < model.log.Count(); ++i) {
        // The whole subject must equal the bare file name, so a line that gave the full path would
        // not count.
        named = named || model.log.GetItem(i).subject == u"clash.txt";
    }
    EXPECT_TRUE(named) << "the conflict line names the file by its path below the folders";
}

// Writes as the folder window's merge does (the file replaced whole), and cancels the run once it has
// written `cancelAfter` files, as Cancel in the progress window does between two rows.
class CancellingSideWriter : public IMergeTargetWriter {
public:
    CancellingSideWriter(CopyFilesModel& model, int cancelAfter)
        : m_model(model), m_cancelAfter(cancelAfter) {}
    void Write(const std::u16string& url, const std::function<void(CBufferedFileWriter&)>& body) override {
        SideWriteOptions options;
        options.disableOverwriteChecks = true;
        options.refuseClosedFolder = true;
        WriteTextToUrl(url, body, options, nullptr);
        // The atomic increment gives each write its own number, so exactly one thread sees
        // `cancelAfter` and Cancel is called once. Writes under way on other threads may still
        // finish and take the count higher.
        if (++writes == m_cancelAfter) {
            m_model.Cancel();
        }
    }
    std::atomic<int> writes = 0;

private:
    // Not owned: the model has to outlive this writer.
    CopyFilesModel& m_model;
    const int m_cancelAfter;
};

TEST_F(MergeRunTest, ACancelledMergeLeavesEveryRowWholeOrUntouched) {
    // Far more rows than the five writes that trigger the cancel, so that some are still waiting
    // when the run stops.
    constexpr int kRows = 200;
    constexpr int kCancelAfter = 5;
    std::vector<ResultNode*> rows;
    std::vector<std::string> names, bases, merged;
    for (int i = 0; i < kRows; ++i) {
        const std::string name = "c" + std::to_string(1000 + i) + ".txt";
        const std::string ending = i % 3 ? "\n" : "\r\n";
        // Line endings and marks vary at different steps, 3 and 5, so the rows cover their
        // combinations. The line added below goes to right only, which keeps the merge clean and
        // makes each result unique.
        Triple t = SeparatedEdits(ending, i % 5 == 1 ? "\xEF\xBB\xBF" : "");
        t.right += "right end " + std::to_string(i) + ending;
        Write("A/" + name, t.left);
        Write("M/" + name, t.base);
        Write("C/" + name, t.right);
        const auto [git, status] = RunCommand("git merge-file -p '" + Path("A", name) + "' '" +
                                              Path("M", name) + "' '" + Path("C", name) + "'");
        ASSERT_EQ(status, 0) << name;
        // If a merge equalled its base, the check after the run could not tell a merged file from
        // an untouched one.
        ASSERT_NE(git, t.base) << name;
        names.push_back(name);
        bases.push_back(t.base);
        merged.push_back(git);
        rows.push_back(&Row(name));
    }
    // The last row is the one least likely to be reached. Its time shows whether it was rewritten,
    // even with the same text.
    const auto before = fs::last_write_time(dir / "M" / names.back());

    // RunPlan would install the fixture's own writer, so its steps are repeated here with the
    // cancelling one.
    CancellingSideWriter cancelling(model, kCancelAfter);
    model.SetSideRoots(Url(dir / "A"), Url(dir / "M"), Url(dir / "C"));
    PlanThreeWayMerge(model, rows, [](const ResultNode&) { return true; });
    model.mergeWriter = &cancelling;
    RunCopyPlan(model, *registry);

    EXPECT_EQ(model.GetThreadState(), CopyFilesModel::kStopped);
    std::map<const ResultNode*, uint32_t> marks;
    for (const CopyFilesRowMark& mark : model.TakeMarks()) {
        marks[mark.node] = mark.flags;
    }
    int whole = 0;
    int untouched = 0;
    for (int i = 0; i < kRows; ++i) {
        const size_t at = static_cast<size_t>(i);
        const std::string now = konfa::testing::TempDir::Read(dir / "M" / names[at]);
        // A file must match one of two texts exactly, the full merge or the base; a truncated or
        // mixed file matches neither and fails below. The mark has to agree with what is on disk.
        if (now == merged[at]) {
            ++whole;
            EXPECT_EQ(marks[rows[at]], kRowMarkMerged) << names[at];
        } else {
            ++untouched;
            EXPECT_EQ(now, bases[at]) << names[at] << " is neither merged whole nor as it was";
            EXPECT_NE(marks[rows[at]], kRowMarkMerged) << names[at];
        }
    }
    // The rows that were written are the ones merged; those the run did not reach stay as they were.
    EXPECT_EQ(whole, cancelling.writes.load());
    // At least five rather than exactly five, because merges already running when Cancel is called
    // may still be written.
    EXPECT_GE(whole, kCancelAfter);
    EXPECT_GT(untouched, 0);
    EXPECT_EQ(fs::last_write_time(dir / "M" / names.back()), before);

    // The log ends by saying the run was cancelled.
    ASSERT_GT(model.log.Count(), 0u);
    // The check above guarantees at least one line; on an empty log, Count() - 1 would wrap round
    // to a huge index.
    const CopyFilesLogItem& last = model.log.GetItem(model.log.Count() - 1);
    EXPECT_EQ(last.kind, CopyFilesLogItem::kWarning);
    const std::u16string cancelled = ondrix::base::LoadResourceString(ondrix::stringid::kCopyCancelled);
    // Falls back to the English word when the string table gives nothing for this id.
    EXPECT_EQ(last.message, cancelled.empty() ? u"Cancelled" : cancelled);

    // Nothing but the rows' own files is left in the target folder.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir / "M")) {
        left.push_back(entry.path().filename().string());
    }
    // Directory iteration has no set order. `names` is already sorted, as c1000 to c1199 all have
    // the same length, so a leftover temporary file would show up as a difference.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, names);
}

TEST_F(MergeRunTest, AnOuterFileGoneAfterTheScanLeavesTheMiddleAsItWas) {
    Write("A/gone.txt", "one\nLEFT\nthree\n");
    Write("M/gone.txt", "one\ntwo\nthree\n");
    Write("C/gone.txt", "one\ntwo\nthree\n");
    // The row is made while all three files exist, so it still lists the right side after the file
    // is removed on the next line. Only left was edited, so a merge that took the missing file for
    // unchanged would write LEFT into the middle.
    ResultNode& row = Row("gone.txt");
    fs::remove(dir / "C/gone.txt");
    RunPlan({&row});
    EXPECT_EQ(konfa::testing::TempDir::Read(dir / "M/gone.txt"), "one\ntwo\nthree\n");
    EXPECT_EQ(writer.writes, 0);
    bool error = false;
    for (size_t i = 0; i < model.log.Count(); ++i) {
        error = error || model.log.GetItem(i).kind == CopyFilesLogItem::kError;
    }
    EXPECT_TRUE(error);
    const std::vector<CopyFilesRowMark> marks = model.TakeMarks();
    // Stops the test before marks[0] is read from an empty list.
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].flags, kRowMarkNotDone);
}

TEST_F(MergeRunTest, ThePlanFollowsWhatEachSideHolds) {
    struct Case {
        const char* name;
        bool a, m, c;
        std::array<int64_t, 2> results;
        CopyFilesOperation kind;
        int source;
    };
    // A file one side deleted is deleted from the middle if the other side left it unchanged, but
    // only marked if the other side changed it. A file added on one side is copied from there,
    // side 0 or 2; one added on both is merged without a middle. Deletes and marks name side 1,
    // the middle, as their source.
    const Case cases[] = {
        {"both.txt", true, true, true, {1, 1}, CopyFilesOperation::kMerge, 0},
        {"left-deleted-right-same.txt", false, true, true, {0, 0}, CopyFilesOperation::kDelete, 1},
        {"left-deleted-right-changed.txt", false, true, true, {0, 1}, CopyFilesOperation::kMark, 1},
        {"right-deleted-left-changed.txt", true, true, false, {1, 0}, CopyFilesOperation::kMark, 1},
        {"only-middle.txt", false, true, false, {0, 0}, CopyFilesOperation::kDelete, 1},
        {"added-left.txt", true, false, false, {0, 0}, CopyFilesOperation::kCopy, 0},
        {"added-right.txt", false, false, true, {0, 0}, CopyFilesOperation::kCopy, 2},
        {"added-both.txt", true, false, true, {0, 0}, CopyFilesOperation::kMerge, 0},
    };
    std::vector<ResultNode*> rows;
    for (const Case& c : cases) {
        // Every file has the same contents, so the differences in the expected plan come from
        // which sides exist and from the results given to Row, not from the text.
        if (c.a)
            Write(std::string("A/") + c.name, "x\n");
        if (c.m)
            Write(std::string("M/") + c.name, "x\n");
        if (c.c)
            Write(std::string("C/") + c.name, "x\n");
        rows.push_back(&Row(c.name, c.results));
    }
    // A folder row is never planned.
    nodes.push_back(std::make_unique<ResultNode>());
    nodes.back()->kinds = {kKindFolder, kKindFolder, kKindFolder};
    rows.push_back(nodes.back().get());
    // The plan is made but never run, so no merge writer is needed.
    model.SetSideRoots(Url(dir / "A"), Url(dir / "M"), Url(dir / "C"));
    PlanThreeWayMerge(model, rows, [](const ResultNode&) { return true; });
    // The folder row was passed too, so equal sizes show it was left out. The check also keeps the
    // indexing below in range, where item i must belong to row i.
    ASSERT_EQ(model.plan.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(model.plan[i].kind, cases[i].kind) << cases[i].name;
        EXPECT_EQ(model.plan[i].sourceSide, cases[i].source) << cases[i].name;
    }
}

} // namespace
