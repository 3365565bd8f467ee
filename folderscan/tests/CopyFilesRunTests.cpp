// Tests of a batch's copy run over local trees: destinations, replace questions, marks, cancel and the log.
#include "folderscan/ResultTree.h"
#include "folderscan/operations/CopyFilesModel.h"
#include "folderscan/operations/FileOperationItems.h"
#include "folderscan/operations/PostedReplacePrompter.h"
#include "folderscan/tests/CopyRunTestSupport.h"
#include "interfaces/Konfa70VFS.h"
#include "platform/Utf.h"

#include <sys/stat.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <thread>

using namespace ondrix::konfa;
namespace fs = std::filesystem;

namespace {

// Answers the questions from a script, recording what was asked.
class ScriptedPrompter : public IReplacePrompter {
public:
    explicit ScriptedPrompter(std::vector<ReplaceAnswer> answers) : answers(std::move(answers)) {}
    // The question is recorded before the script is consulted, so `asked` also counts a question
    // the script has no answer for. Such a question gets kCancel, which stops the run, and the
    // test sees one question too many.
    ReplaceAnswer AskReplace(ReplaceQuestion question, const CopyFilesStatus& status) override {
        asked.push_back(question);
        destinations.push_back(status.second);
        if (next >= answers.size()) {
            return ReplaceAnswer::kCancel;
        }
        return answers[next++];
    }
    std::vector<ReplaceAnswer> answers;
    // Index of the next unused answer; it stays at answers.size() once the script is used up.
    size_t next = 0;
    std::vector<ReplaceQuestion> asked;
    std::vector<std::u16string> destinations;
};

// Side 0 lives under dir/"A" and side 1 under dir/"B". The base class holds each row through a
// unique_ptr, so the references handed out here stay valid while more rows are added, until
// StartOver drops them.
class CopyFilesRunTest : public konfa::testing::CopyRunTest {
protected:
    // A row node for a file or folder on side 0 (and side 1 when `right` names one), under `parent`.
    ResultNode& Row(const fs::path& left, const fs::path& right = {}, ResultNode* parent = nullptr) {
        // Listed looks the item up in its parent folder's listing, so the file or folder must be
        // on disk before its row is made; a missing one fails the test.
        ResultNode& node = Node(Listed(left), parent);
        // Replaces the kind that Node took from the item's attributes. is_directory follows links,
        // so a link to a folder counts as a folder here.
        node.kinds[0] = fs::is_directory(left) ? kKindFolder : kKindFile;
        // symlink_status looks at the link itself, so a link whose target is missing still counts
        // as present. A `right` that does not exist leaves side 1 of the row empty without failing
        // the test.
        if (!right.empty() && fs::exists(fs::symlink_status(right))) {
            node.SetItem(1, Listed(right));
            node.kinds[1] = fs::is_directory(right) ? kKindFolder : kKindFile;
        }
        return node;
    }
    void Run(IReplacePrompter* prompter = nullptr) {
        // Set on every run, so a run without a prompter does not keep the one of an earlier run.
        model.prompter = prompter;
        RunBetween(Url(dir / "A"), Url(dir / "B"));
    }
};

TEST_F(CopyFilesRunTest, AFileGoesToTheSamePlaceOnTheOtherSideMakingItsFolders) {
    fs::path source = Write("A/deep/er/a.txt", "alpha\n");
    Write("B/keep.txt", "kept\n");
    ResultNode& deep = Row(dir / "A/deep");
    ResultNode& er = Row(dir / "A/deep/er", {}, &deep);
    ResultNode& file = Row(source, {}, &er);
    // Of the three rows just the file is planned; the two folder rows give it its path through
    // their parent links. B/deep and B/deep/er are therefore made by the run itself, and the
    // single mark expected below shows that they get none of their own.
    PlanCopy(file);
    Run();
    EXPECT_EQ(konfa::testing::TempDir::Read(dir / "B/deep/er/a.txt"), "alpha\n");
    EXPECT_EQ(model.GetThreadState(), CopyFilesModel::kFinished);
    EXPECT_TRUE(Lines(CopyFilesLogItem::kError).empty());
    EXPECT_TRUE(Lines(CopyFilesLogItem::kWarning).empty());
    const std::vector<CopyFilesRowMark> marks = model.TakeMarks();
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].node, &file);
    EXPECT_EQ(marks[0].flags, kRowMarkCopiedUp);
}

TEST_F(CopyFilesRunTest, TheAnswersToTheReplaceQuestionDecideEachExistingFile) {
    struct Case {
        const char* name;
        std::vector<ReplaceAnswer> answers;
        size_t questions;
        std::string replaced; // per row: r replaced, k kept
        int32_t state;
    };
    const Case cases[] = {
        {"yes no yes",
         {ReplaceAnswer::kYes, ReplaceAnswer::kNo, ReplaceAnswer::kYes},
         3,
         "rkr",
         CopyFilesModel::kFinished},
        {"yes to all", {ReplaceAnswer::kYesToAll}, 1, "rrr", CopyFilesModel::kFinished},
        {"no to all", {ReplaceAnswer::kNoToAll}, 1, "kkk", CopyFilesModel::kFinished},
        {"no, then yes to all",
         {ReplaceAnswer::kNo, ReplaceAnswer::kYesToAll},
         2,
         "krr",
         CopyFilesModel::kFinished},
        {"yes, then cancel",
         {ReplaceAnswer::kYes, ReplaceAnswer::kCancel},
         2,
         "rkk",
         CopyFilesModel::kStopped},
    };
    // Traced for "no, then yes to all": f0 is asked and kept (k), f1 is asked and replaced (r),
    // and f2 is replaced without a question (r), which gives "krr" after 2 questions. With "yes,
    // then cancel" the question about f1 ends the run, so f1 and f2 both keep their old text:
    // "rkk".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartOver();
        for (int i = 0; i < 3; ++i) {
            const std::string name = "f" + std::to_string(i) + ".txt";
            Write("A/" + name, "new\n");
            Write("B/" + name, "old\n");
            PlanCopy(Row(dir / "A" / name, dir / "B" / name));
        }
        ScriptedPrompter prompter(c.answers);
        Run(&prompter);
        EXPECT_EQ(prompter.asked.size(), c.questions);
        for (ReplaceQuestion question : prompter.asked) {
            EXPECT_EQ(question, ReplaceQuestion::kFile);
        }
        std::string replaced;
        for (int i = 0; i < 3; ++i) {
            replaced +=
                konfa::testing::TempDir::Read(dir / "B" / ("f" + std::to_string(i) + ".txt")) == "new\n"
                    ? 'r'
                    : 'k';
        }
        EXPECT_EQ(replaced, c.replaced);
        EXPECT_EQ(model.GetThreadState(), c.state);
    }
}

TEST_F(CopyFilesRunTest, ReadOnlyDestinationsHaveTheirOwnQuestion) {
    // Yes to all for ordinary files does not cover a read-only one; no to all for ordinary files skips it.
    for (ReplaceAnswer first : {ReplaceAnswer::kYesToAll, ReplaceAnswer::kNoToAll}) {
        StartOver();
        Write("A/plain.txt", "new\n");
        Write("B/plain.txt", "old\n");
        Write("A/locked.txt", "new\n");
        fs::path locked = dir / "B/locked.txt";
        // On the second pass the file is still there from the first and may be read-only, so it is
        // made writable before Write puts the old text back.
        if (fs::exists(locked)) {
            fs::permissions(locked, fs::perms::owner_all);
        }
        Write("B/locked.txt", "old\n");
        fs::permissions(locked, fs::perms::owner_read);
        // The order of the two entries matters: plain.txt has to meet the script's first answer,
        // so that the "to all" answer is already in force when locked.txt is reached.
        PlanCopy(Row(dir / "A/plain.txt", dir / "B/plain.txt"));
        PlanCopy(Row(dir / "A/locked.txt", locked));
        // The second answer is used up just in the yes-to-all pass. After no to all the read-only
        // file raises no question, so kYes stays unused and one question is counted.
        ScriptedPrompter prompter({first, ReplaceAnswer::kYes});
        Run(&prompter);
        if (first == ReplaceAnswer::kYesToAll) {
            ASSERT_EQ(prompter.asked.size(), 2u);
            EXPECT_EQ(prompter.asked[1], ReplaceQuestion::kProtectedFile);
            EXPECT_EQ(konfa::testing::TempDir::Read(locked), "new\n");
            EXPECT_EQ(konfa::testing::TempDir::Read(dir / "B/plain.txt"), "new\n");
        } else {
            EXPECT_EQ(prompter.asked.size(), 1u);
            EXPECT_EQ(konfa::testing::TempDir::Read(locked), "old\n");
            EXPECT_EQ(Lines(CopyFilesLogItem::kWarning).size(), 2u);
        }
    }
}

TEST_F(CopyFilesRunTest, WithoutQuestionsFilesAreReplacedButAFolderIsStillAsked) {
    Write("A/x.txt", "new\n");
    Write("B/x.txt", "old\n");
    Write("A/dir", "a file where the other side has a folder\n");
    Write("B/dir/inside.txt", "kept\n");
    PlanCopy(Row(dir / "A/x.txt", dir / "B/x.txt"));
    // The row is made without side 1, so the run has to find the folder in the way on disk rather
    // than from the row.
    PlanCopy(Row(dir / "A/dir"));
    // This setting covers files alone: x.txt is replaced without a question, while replacing a
    // folder by a file still needs an answer. The one scripted kNo goes to that folder question.
    model.askAlways = false;
    ScriptedPrompter prompter({ReplaceAnswer::kNo});
    Run(&prompter);
    ASSERT_EQ(prompter.asked.size(), 1u);
    EXPECT_EQ(prompter.asked[0], ReplaceQuestion::kFolder);
    EXPECT_EQ(konfa::testing::TempDir::Read(dir / "B/x.txt"), "new\n");
    EXPECT_EQ(konfa::testing::TempDir::Read(dir / "B/dir/inside.txt"), "kept\n");
}

TEST_F(CopyFilesRunTest, AFolderIsCopiedBreadthFirstWithItsLinksAsLinks) {
    Write("A/top/one.txt", "1\n");
    Write("A/top/sub/two.txt", "2\n");
    // By name this file comes after "sub", so a depth-first walk in name order would copy
    // sub/two.txt before it. Breadth first, two.txt has to come last, which is what the check on
    // the log looks for.
    Write("A/top/zzz.txt", "3\n");
    // A link to an ancestor would loop if it were walked.
    fs::create_directory_symlink("..", dir / "A/top/sub/up");
    fs::create_symlink("one.txt", dir / "A/top/alias.txt");
    PlanCopy(Row(dir / "A/top"));
    Run();
    EXPECT_EQ(konfa::testing::TempDir::Read(dir / "B/top/one.txt"), "1\n");
    EXPECT_EQ(konfa::testing::TempDir::Read(dir / "B/top/sub/two.txt"), "2\n");
    EXPECT_TRUE(fs::is_symlink(dir / "B/top/sub/up"));
    EXPECT_EQ(fs::read_symlink(dir / "B/top/sub/up"), fs::path(".."));
    EXPECT_EQ(fs::read_symlink(dir / "B/top/alias.txt"), fs::path("one.txt"));
    // Every file of top is copied before the file of its subfolder.
    std::vector<std::u16string> copied;
    for (size_t i = 0; i < model.log.Count(); ++i) {
        CopyFilesLogItem line = model.log.GetItem(i);
        // Folder names and the link "up" hold no ".txt" and drop out here; alias.txt passes the
        // filter along with the real files.
        if (line.kind == CopyFilesLogItem::kProgress && line.subject.find(u".txt") != std::u16string::npos) {
            copied.push_back(line.subject);
        }
    }
    // back() on an empty vector is undefined, so the test has to stop here if no line matched.
    ASSERT_FALSE(copied.empty());
    EXPECT_NE(copied.back().find(u"sub/two.txt"), std::u16string::npos);
    EXPECT_TRUE(Lines(CopyFilesLogItem::kError).empty());
}

TEST_F(CopyFilesRunTest, NamesAndLinksThatLeadOutOfTheTargetAreRefusedWithALine) {
    fs::path source = Write("A/evil.txt", "x\n");
    Write("outside/placeholder", "");
    // This row is not planned itself; its item serves as the template whose name is changed for
    // each bad name below.
    ResultNode& hostile = Row(source);
    // A listing name as an archive or a server could give it.
    for (const std::u16string& name :
         {std::u16string(u"../x"), std::u16string(u".."), std::u16string(u"/etc/x")}) {
        // With "../x" joined to the target, the copy would land in dir/"x", beside B; the check
        // after the run looks for that file.
        PlanCopy(Renamed(hostile.items[0], name));
    }
    // A folder of the target that is a link out of it.
    fs::create_directories(dir / "B");
    fs::create_directory_symlink(dir / "outside", dir / "B/sub");
    Write("A/sub/y.txt", "y\n");
    ResultNode& sub = Row(dir / "A/sub");
    // The name y.txt is harmless here. It is the folder B/sub, a link to dir/"outside", that would
    // carry the copy to outside/y.txt.
    PlanCopy(Row(dir / "A/sub/y.txt", {}, &sub));
    Run();
    // Three lines for the three changed names and one for the file below the linked folder.
    EXPECT_EQ(Lines(CopyFilesLogItem::kError).size(), 4u);
    EXPECT_FALSE(fs::exists(dir / "x"));
    EXPECT_FALSE(fs::exists(dir / "outside/y.txt"));
    for (const CopyFilesRowMark& mark : model.TakeMarks()) {
        EXPECT_EQ(mark.flags, kRowMarkNotDone);
    }
}

// Between local folders a name may hold any byte but "/" and NUL: line breaks, tabs and trailing blanks
// are ordinary names, copied as they stand, in a folder of such a name too.
TEST_F(CopyFilesRunTest, NamesWithLineBreaksAreCopiedBetweenLocalFolders) {
    const std::vector<std::string> names = {"line\nbreak.txt", "carriage\rreturn.txt",
                                            "tab\tand trailing blank ", "\nleading.txt"};
    for (const std::string& name : names) {
        PlanCopy(Row(Write("A/" + name, name + "\n")));
    }
    fs::create_directories(dir / "A/folder\nname");
    ResultNode& folder = Row(dir / "A/folder\nname");
    // The folder's row is a parent and not a plan entry, so the run must make a folder with a line
    // break in its name on the other side.
    PlanCopy(Row(Write("A/folder\nname/inner\n.txt", "inner\n"), {}, &folder));
    Run();
    for (const std::string& name : names) {
        EXPECT_EQ(konfa::testing::TempDir::Read(dir / "B" / name), name + "\n") << name;
    }
    EXPECT_EQ(konfa::testing::TempDir::Read(dir / "B/folder\nname/inner\n.txt"), "inner\n");
    // Each error line becomes a failure of its own with its message and subject, so a failed run
    // shows which name was turned down.
    for (const CopyFilesLogItem& line : Errors()) {
        ADD_FAILURE() << ondrix::platform::Utf16ToUtf8(line.message) << ": "
                      << ondrix::platform::Utf16ToUtf8(line.subject);
    }
}

TEST_F(CopyFilesRunTest, DeleteEntriesRemoveTheirSidesItemAndLeaveAGoneOneAlone) {
    Write("A/gone.txt", "x\n");
    Write("A/locked.txt", "y\n");
    // On POSIX systems removing a file needs write permission on its folder, not on the file, so a
    // read-only file can still be deleted.
    fs::permissions(dir / "A/locked.txt", fs::perms::owner_read);
    ResultNode& gone = Row(dir / "A/gone.txt");
    ResultNode& locked = Row(dir / "A/locked.txt");
    // Removed after its row was made, since Row needs the item on disk. This stands for a file
    // that vanished between the scan and the run.
    fs::remove(dir / "A/gone.txt");
    // A delete concerns one side, so both side numbers are 0.
    model.plan.push_back(CopyFilesPlanEntry{CopyFilesOperation::kDelete, &gone, 0, 0});
    model.plan.push_back(CopyFilesPlanEntry{CopyFilesOperation::kDelete, &locked, 0, 0});
    Run();
    EXPECT_FALSE(fs::exists(dir / "A/locked.txt"));
    EXPECT_TRUE(Lines(CopyFilesLogItem::kError).empty());
    const std::vector<CopyFilesRowMark> marks = model.TakeMarks();
    // The file that was already gone yields neither an error line nor a mark; the one mark belongs
    // to the file the run deleted.
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].node, &locked);
    EXPECT_EQ(marks[0].flags, kRowMarkDeleted);
}

TEST_F(CopyFilesRunTest, ACancelledRunStopsBeforeItsNextEntry) {
    Write("A/a.txt", "a\n");
    PlanCopy(Row(dir / "A/a.txt"));
    // The request comes before the run starts, and starting the run must not clear it. PrepareRun
    // does clear it, which StartOver relies on when a model is used again.
    model.Cancel();
    Run();
    EXPECT_EQ(model.GetThreadState(), CopyFilesModel::kStopped);
    EXPECT_FALSE(fs::exists(dir / "B/a.txt"));
    model.PrepareRun();
    EXPECT_FALSE(model.IsCancelled());
}

// Writes each character as its own byte followed by a zero byte, 'S' as 53 00, which is right for
// ASCII alone.
std::string Utf16LittleEndian(const std::string& ascii) {
    std::string bytes;
    for (char c : ascii) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

TEST_F(CopyFilesRunTest, TheLogSavesAsUtf16WithAByteOrderMarkAndCrLf) {
    CopyFilesLog log;
    log.Append(CopyFilesLogItem(u"Started"));
    log.Append(CopyFilesLogItem(CopyFilesLogItem::kError, u"Could not copy", u"a.txt", u"denied"));
    const std::u16string text = log.Text();
    EXPECT_EQ(text, u"Started\nError: Could not copy: a.txt (denied)\n");
    // Text() ends its lines with LF; the encoded file starts with the bytes FF FE and has CR LF at
    // each line end.
    const std::string expected = std::string("\xFF\xFE", 2) +
                                 Utf16LittleEndian("Started\r\nError: Could not copy: a.txt (denied)\r\n");
    EXPECT_EQ(EncodeLogFile(text), expected);
    // Text beyond ASCII keeps its code units, low byte first; a CR LF already there stays one.
    EXPECT_EQ(EncodeLogFile(u"\u00e9\u4e2d\r\n"),
              std::string("\xFF\xFE\xE9\x00\x2D\x4E\x0D\x00\x0A\x00", 10));
    // The log holds two items, so index 2 lies past its end; asking for it gives a plain item.
    EXPECT_EQ(log.GetItem(2).kind, CopyFilesLogItem::kPlain);
    EXPECT_TRUE(log.HasWarningsOrErrors());
}

// The worker asks on its thread; the answers come from a loop that stands for the UI thread.
TEST_F(CopyFilesRunTest, PostedQuestionsAreAnsweredOnTheUiThreadAndCancelEndsAWaitingOne) {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> posted;
    // Called on the worker's thread while the loop below takes calls out on the test's thread, so
    // `posted` is touched only with `mutex` held.
    auto post = [&](std::function<void()> call) {
        std::lock_guard<std::mutex> guard(mutex);
        posted.push_back(std::move(call));
        wake.notify_all();
    };
    // A plain int is enough: the asking callback runs inside the posted calls, and the loop below
    // makes those on the test's own thread.
    int asked = 0;
    for (int i = 0; i < 2; ++i) {
        Write("A/f" + std::to_string(i), "new\n");
        Write("B/f" + std::to_string(i), "old\n");
        PlanCopy(Row(dir / "A" / ("f" + std::to_string(i)), dir / "B" / ("f" + std::to_string(i))));
    }
    PostedReplacePrompter prompter(post, [&](ReplaceQuestion, const CopyFilesStatus&) {
        ++asked;
        return ReplaceAnswer::kYes;
    });
    // RunBetween is not used because it would run the plan on this thread, which must stay free to
    // handle the posted questions.
    model.SetSideRoots(Url(dir / "A"), Url(dir / "B"), u"");
    model.prompter = &prompter;
    std::thread worker([&] { RunCopyPlan(model, *registry); });
    // The first question is answered; the second is ended by Cancel before its posted call runs.
    int handled = 0;
    while (model.GetThreadState() < CopyFilesModel::kFinished) {
        std::unique_lock<std::mutex> lock(mutex);
        // The end of the run does not notify `wake`, so the wait is limited to 20 ms and the loop
        // then looks at the thread state again.
        wake.wait_for(lock, std::chrono::milliseconds(20), [&] { return !posted.empty(); });
        if (posted.empty()) {
            continue;
        }
        std::function<void()> call = std::move(posted.front());
        posted.pop_front();
        // The lock is released before the call is made, so the worker can post its next question
        // while this thread is still busy with the answer.
        lock.unlock();
        if (handled++ == 0) {
            call();
        } else {
            // Cancel releases the worker while its question is still queued. The queued call is
            // made afterwards all the same and must not ask any more, which is why `asked` stays
            // at 1.
            prompter.Cancel();
            call();
        }
    }
    // Joined before the results are read and before the prompter, queue and mutex that the worker
    // uses go out of scope.
    worker.join();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(model.GetThreadState(), CopyFilesModel::kStopped);
    EXPECT_EQ(konfa::testing::TempDir::Read(dir / "B/f0"), "new\n");
    EXPECT_EQ(konfa::testing::TempDir::Read(dir / "B/f1"), "old\n");
}

} // namespace
