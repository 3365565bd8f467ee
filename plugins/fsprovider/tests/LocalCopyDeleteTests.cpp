// Copying and deleting local items: content, permissions and times kept, no partial targets, cancelling.
#include "plugins/fsprovider/tests/LocalTestSupport.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace ondrix::fsprovider;
using namespace ondrix::fsprovider::testing;
namespace fs = std::filesystem;

namespace {

// The trash of these tests: a private data folder on the same file system as the trees, set before
// anything asks where the user's data folder is.
const fs::path& TrashHome() {
    static konfa::testing::TempDir home;
    static bool set = [] {
        ::setenv("XDG_DATA_HOME", home.Path().c_str(), 1);
        return true;
    }();
    (void)set;
    return home.Path();
}

// What a copy that its caller stops answers (ERROR_REQUEST_ABORTED), as the system's own copy does.
constexpr HRESULT kCopyAborted = static_cast<HRESULT>(0x800704D3u);

class LocalCopyDelete : public LocalTreeTest {
protected:
    void SetUp() override { TrashHome(); }

    HRESULT Copy(const std::string& from, const std::string& to, uint32_t flags = 0,
                 IContinueOperation* go = nullptr) {
        Bstr source(Url(from)), target(Url(to));
        return fs.As<IFileSystemCopyEx>()->CopyFileEx(source.Get(), target.Get(), flags, go);
    }
    HRESULT Trash(std::vector<std::string> relative, bool recursive) {
        std::vector<std::u16string> urls;
        for (const auto& r : relative) {
            urls.push_back(Url(r));
        }
        ComPtr<FakeUrlCollection> items(new FakeUrlCollection(urls));
        return fs->Delete(items.Get(), VARIANT_TRUE, recursive ? VARIANT_TRUE : VARIANT_FALSE);
    }
    ComPtr<IFileSystemItem> Item(const std::string& relative, bool folder) {
        ComPtr<IFileSystemItem> item;
        if (folder) {
            ComPtr<IFolder> f;
            EXPECT_EQ(BindFolder(fs.Get(), Url(relative), true, f), S_OK);
            item = f.As<IFileSystemItem>();
        } else {
            ComPtr<IFile> f;
            EXPECT_EQ(BindFile(fs.Get(), Url(relative), true, f), S_OK);
            item = f.As<IFileSystemItem>();
        }
        return item;
    }
    bool InTrash(const std::string& name) const {
        return fs::exists(TrashHome() / "Trash/files" / name) &&
               fs::exists(TrashHome() / "Trash/info" / (name + ".trashinfo"));
    }
};

TEST_F(LocalCopyDelete, CopyKeepsContentPermissionsTimeAndStreams) {
    auto source = dir.Write("src.txt", "payload");
    fs::permissions(source, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    struct timespec times[2] = {{0, UTIME_OMIT}, {1400000000, 0}};
    ::utimensat(AT_FDCWD, source.c_str(), times, 0);
    ::setxattr(source.c_str(), "user.notes", "n", 1, 0);
    dir.Write("dst.txt", "to be replaced");

    ASSERT_EQ(Copy("src.txt", "dst.txt"), S_OK);
    EXPECT_EQ(ReadFile(dir / "dst.txt"), "payload");
    EXPECT_EQ(fs::status(dir / "dst.txt").permissions(), fs::status(source).permissions());
    EXPECT_EQ(FileTimeOf(dir / "dst.txt"), FileTimeOf(source));
    char value[4];
    EXPECT_EQ(::getxattr((dir / "dst.txt").c_str(), "user.notes", value, sizeof value), 1);

    Bstr from(Url("src.txt")), to(Url("plain.txt"));
    ASSERT_EQ(fs->CopyFile(from.Get(), to.Get(), nullptr), S_OK);
    EXPECT_EQ(ReadFile(dir / "plain.txt"), "payload");
    EXPECT_TRUE(EntriesStartingWith(dir.Path(), ".kfatmp").empty());
}

TEST_F(LocalCopyDelete, CopyFailuresLeaveNoPartialTarget) {
    dir.Write("src.txt", "payload");
    dir.Write("exists.txt", "keep me");
    fs::create_directory(dir / "folder");

    EXPECT_EQ(Copy("src.txt", "exists.txt", kCopyFileFailIfExists), HRESULT_FROM_WIN32(ERROR_FILE_EXISTS));
    EXPECT_EQ(ReadFile(dir / "exists.txt"), "keep me");

    EXPECT_EQ(Copy("missing.txt", "out.txt"), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(TakeErrorDescription().rfind(
                  u"Failed to copy \"" + Url("missing.txt") + u"\" to \"" + Url("out.txt") + u"\". ", 0),
              0u);
    EXPECT_FALSE(fs::exists(dir / "out.txt"));

    EXPECT_EQ(Copy("src.txt", "no/such/folder/out.txt"), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(Copy("folder", "out.txt"), E_ACCESSDENIED);
    EXPECT_EQ(Copy("src.txt", "folder"), E_ACCESSDENIED);
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
    EXPECT_TRUE(EntriesStartingWith(dir.Path(), ".kfatmp").empty());
}

TEST_F(LocalCopyDelete, ACancelledCopyIsReportedAndLeavesNothing) {
    dir.Write("big.bin", std::string(3 * 1024 * 1024, 'b'));
    dir.Write("old.bin", "previous");
    for (const char* target : {"new.bin", "old.bin"}) {
        ComPtr<FakeContinue> stop(new FakeContinue(0));
        EXPECT_EQ(Copy("big.bin", target, 0, stop.Get()), kCopyAborted) << target;
        EXPECT_EQ(stop->questions, 1);
        EXPECT_EQ(TakeErrorDescription().rfind(u"Failed to copy \"", 0), 0u);
    }
    EXPECT_FALSE(fs::exists(dir / "new.bin"));
    EXPECT_EQ(ReadFile(dir / "old.bin"), "previous");
    EXPECT_TRUE(EntriesStartingWith(dir.Path(), ".kfatmp").empty());

    ComPtr<FakeContinue> go(new FakeContinue(-1));
    EXPECT_EQ(Copy("big.bin", "new.bin", 0, go.Get()), S_OK);
    EXPECT_GT(go->questions, 1);
    EXPECT_EQ(fs::file_size(dir / "new.bin"), 3u * 1024 * 1024);
}

// A batch's copy of a new file, left to the batch's closing sync, keeps what any copy keeps, never
// writes through a link or over a name taken meanwhile, and a stopped copy takes away what it wrote.
TEST_F(LocalCopyDelete, ANewFileOfABatchKeepsWhatACopyKeepsAndIsTakenAwayWhenStopped) {
    auto source = dir.Write("src.txt", "payload");
    fs::permissions(source, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    struct timespec times[2] = {{0, UTIME_OMIT}, {1400000000, 0}};
    ::utimensat(AT_FDCWD, source.c_str(), times, 0);
    ::setxattr(source.c_str(), "user.notes", "n", 1, 0);
    dir.Write("big.bin", std::string(3 * 1024 * 1024, 'b'));
    auto real = dir.Write("real.txt", "linked to");
    fs::create_symlink(real, dir / "link.txt");
    fs::create_symlink(dir / "nowhere.txt", dir / "dangling.txt");
    dir.Write("taken.txt", "keep me");

    ASSERT_EQ(Copy("src.txt", "new.txt", kCopyFileDeferNewFileSync), S_OK);
    EXPECT_EQ(ReadFile(dir / "new.txt"), "payload");
    EXPECT_EQ(fs::status(dir / "new.txt").permissions(), fs::status(source).permissions());
    EXPECT_EQ(FileTimeOf(dir / "new.txt"), FileTimeOf(source));
    char value[4];
    EXPECT_EQ(::getxattr((dir / "new.txt").c_str(), "user.notes", value, sizeof value), 1);

    // Names that are taken go the way every copy goes, as they did without the flag.
    ASSERT_EQ(Copy("src.txt", "link.txt", kCopyFileDeferNewFileSync), S_OK);
    EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
    EXPECT_EQ(ReadFile(real), "payload");
    ASSERT_EQ(Copy("src.txt", "dangling.txt", kCopyFileDeferNewFileSync), S_OK);
    EXPECT_EQ(ReadFile(dir / "dangling.txt"), "payload");
    EXPECT_FALSE(fs::exists(dir / "nowhere.txt"));
    EXPECT_EQ(Copy("src.txt", "taken.txt", kCopyFileDeferNewFileSync | kCopyFileFailIfExists),
              HRESULT_FROM_WIN32(ERROR_FILE_EXISTS));
    EXPECT_EQ(ReadFile(dir / "taken.txt"), "keep me");

    // Stopped after its second block, and failing: nothing is left under the name.
    ComPtr<FakeContinue> stop(new FakeContinue(1));
    EXPECT_EQ(Copy("big.bin", "stopped.bin", kCopyFileDeferNewFileSync, stop.Get()), kCopyAborted);
    EXPECT_EQ(stop->questions, 2);
    EXPECT_FALSE(fs::exists(dir / "stopped.bin"));
    EXPECT_EQ(Copy("missing.txt", "out.txt", kCopyFileDeferNewFileSync),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(fs::exists(dir / "out.txt"));
    EXPECT_TRUE(EntriesStartingWith(dir.Path(), ".kfatmp").empty());
}

TEST_F(LocalCopyDelete, CopiesToAndFromDataStreamsGoThroughStreams) {
    host->longs[u"IterateStreams"] = 1;
    // Small enough for an extended attribute on any file system that has them.
    dir.Write("a.txt", std::string(3000, 'a'));
    dir.Write("b.txt", "b");
    ASSERT_EQ(Copy("a.txt", "b.txt:copy"), S_OK);
    std::vector<char> value(70000);
    EXPECT_EQ(::getxattr((dir / "b.txt").c_str(), "user.copy", value.data(), value.size()), 3000);
    EXPECT_EQ(ReadFile(dir / "b.txt"), "b");

    ASSERT_EQ(Copy("b.txt:copy", "from-stream.txt"), S_OK);
    EXPECT_EQ(ReadFile(dir / "from-stream.txt"), std::string(3000, 'a'));

    // Cancelled after the first block: no stream is created.
    ComPtr<FakeContinue> stop(new FakeContinue(0));
    EXPECT_EQ(Copy("a.txt", "b.txt:cancelled", 0, stop.Get()), kCopyAborted);
    EXPECT_EQ(TakeErrorDescription().rfind(u"Failed to copy \"", 0), 0u);
    EXPECT_LT(::getxattr((dir / "b.txt").c_str(), "user.cancelled", nullptr, 0), 0);
}

TEST_F(LocalCopyDelete, CopyThroughStreamsMovesWholeBlocks) {
    dir.Write("block.bin", std::string(65536, 'z'));
    // Exactly one block: the second read finds the end, and the continuation is asked after each.
    ComPtr<FakeContinue> go(new FakeContinue(-1));
    ASSERT_EQ(CopyThroughStreams(fs.Get(), Url("block.bin"), Url("copy.bin"), go.Get()), S_OK);
    EXPECT_EQ(go->questions, 2);
    EXPECT_EQ(ReadFile(dir / "copy.bin"), std::string(65536, 'z'));

    // Stopped after the first block: the destination is left as it was.
    dir.Write("long.bin", std::string(200000, 'l'));
    ComPtr<FakeContinue> stop(new FakeContinue(0));
    EXPECT_EQ(CopyThroughStreams(fs.Get(), Url("long.bin"), Url("copy.bin"), stop.Get()), kCancelled);
    EXPECT_EQ(ReadFile(dir / "copy.bin"), std::string(65536, 'z'));
    EXPECT_EQ(CopyThroughStreams(fs.Get(), Url("absent"), Url("copy2.bin"), nullptr),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(fs::exists(dir / "copy2.bin"));
    EXPECT_TRUE(EntriesStartingWith(dir.Path(), ".kfatmp").empty());
}

TEST_F(LocalCopyDelete, StreamedCopyBetweenTwoOpenStreams) {
    // What the host does between file systems: read one stream, write the other, then close.
    dir.Write("in.txt", std::string(100000, 'q'));
    ComPtr<IFile> source, target;
    ASSERT_EQ(BindFile(fs.Get(), Url("in.txt"), false, source), S_OK);
    ASSERT_EQ(BindFile(fs.Get(), Url("out.txt"), false, target), S_OK);
    ComPtr<IFileStream> in, out;
    ASSERT_EQ(Open(source.Get(), kGenericRead, kOpenExisting, in), S_OK);
    ASSERT_EQ(Open(target.Get(), kGenericWrite, kCreateAlways, out), S_OK);
    ASSERT_EQ(WriteAll(out.Get(), ReadAll(in.Get())), S_OK);
    ASSERT_EQ(in->Close(), S_OK);
    ASSERT_EQ(out->Close(), S_OK);
    EXPECT_EQ(ReadFile(dir / "out.txt"), std::string(100000, 'q'));
}

// Kills its own process at the given question: a copy killed in the middle of writing its file.
class KillingContinue final : public ondrix::platform::ComObject<IContinueOperation> {
public:
    explicit KillingContinue(int at) : m_at(at) {}
    HRESULT get_Continue(VARIANT_BOOL* keepGoing) override {
        if (++m_questions == m_at) {
            ::kill(::getpid(), SIGKILL);
        }
        *keepGoing = VARIANT_TRUE;
        return S_OK;
    }

private:
    int m_at;
    int m_questions = 0;
};

// A copy killed (SIGKILL) while it writes leaves no file under the target's name, none under any other,
// and an overwritten file as it was; whatever the killed writer left is never an item.
TEST_F(LocalCopyDelete, ACopyKilledHalfWayLeavesNothingBehind) {
    dir.Write("big.bin", std::string(8 * 1024 * 1024, 'k'));
    dir.Write("old.bin", "previous");
    const struct {
        const char* target;
        uint32_t flags;
    } cases[] = {{"new.bin", kCopyFileDeferNewFileSync},
                 {"new2.bin", 0},
                 {"old.bin", kCopyFileDeferNewFileSync},
                 {"old.bin", 0}};
    for (const auto& c : cases) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ComPtr<KillingContinue> kill(new KillingContinue(4));
            Copy("big.bin", c.target, c.flags, kill.Get());
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << c.target;
    }
    EXPECT_FALSE(fs::exists(dir / "new.bin"));
    EXPECT_FALSE(fs::exists(dir / "new2.bin"));
    EXPECT_EQ(ReadFile(dir / "old.bin"), "previous");
    EXPECT_TRUE(EntriesStartingWith(dir.Path(), ".kfatmp").empty());
    std::vector<std::string> names;
    for (const auto& item : List(fs.Get(), root)) {
        Bstr name;
        item->get_Basename(&name);
        names.push_back(ondrix::platform::Utf16ToUtf8(name.ToString()));
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"big.bin", "old.bin"}));
}

// What writers that were killed left beside their targets (files of the temporary name nobody holds) is
// removed by the next copy into that folder and never listed; a writer still at work keeps its file, and
// a user's file that only begins like one is the user's.
TEST_F(LocalCopyDelete, TheNextCopyRemovesWhatKilledWritersLeft) {
    dir.Write("src.txt", "payload");
    dir.Write(".kfatmp-Ab12Cd", "left by a killed writer");
    auto busy = dir.Write(".kfatmp-Busy00", "being written");
    dir.Write(".kfatmp-notes.txt", "the user's");
    int held = ::open(busy.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    std::vector<std::string> listed;
    for (const auto& item : List(fs.Get(), root)) {
        Bstr name;
        item->get_Basename(&name);
        listed.push_back(ondrix::platform::Utf16ToUtf8(name.ToString()));
    }
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{".kfatmp-notes.txt", "src.txt"}));

    ASSERT_EQ(Copy("src.txt", "dst.txt", kCopyFileDeferNewFileSync), S_OK);
    EXPECT_EQ(ReadFile(dir / "dst.txt"), "payload");
    EXPECT_FALSE(fs::exists(dir / ".kfatmp-Ab12Cd"));
    EXPECT_EQ(ReadFile(busy), "being written");
    EXPECT_EQ(ReadFile(dir / ".kfatmp-notes.txt"), "the user's");
    ::close(held);
}

TEST_F(LocalCopyDelete, DeletingToTheTrash) {
    dir.Write("one.txt", "1");
    dir.Write("two words.txt", "2");
    dir.Write("tree/inner/x", "x");
    ASSERT_EQ(Trash({"one.txt", "two words.txt"}, false), S_OK);
    EXPECT_FALSE(fs::exists(dir / "one.txt"));
    EXPECT_TRUE(InTrash("one.txt"));
    EXPECT_TRUE(InTrash("two words.txt"));

    // A folder with contents goes only when recursive. The list fails as one operation, and the system
    // text says why.
    EXPECT_EQ(Trash({"tree"}, false), E_FAIL);
    EXPECT_EQ(TakeErrorDescription(), u"Failed to delete the list of items. The folder is not empty.");
    EXPECT_TRUE(fs::exists(dir / "tree/inner/x"));
    ASSERT_EQ(Trash({"tree"}, true), S_OK);
    EXPECT_FALSE(fs::exists(dir / "tree"));
    EXPECT_TRUE(InTrash("tree"));

    EXPECT_EQ(Trash({}, true), S_OK);
    EXPECT_EQ(Trash({"never-was"}, true), E_FAIL);
    EXPECT_EQ(TakeErrorDescription(), u"Failed to delete the list of items. The file could not be found.");
    // The first item that cannot go stops the list; the items before it are gone.
    dir.Write("gone.txt", "g");
    dir.Write("stays.txt", "s");
    EXPECT_EQ(Trash({"gone.txt", "never-was", "stays.txt"}, true), E_FAIL);
    EXPECT_EQ(TakeErrorDescription(), u"Failed to delete the list of items. The file could not be found.");
    EXPECT_TRUE(InTrash("gone.txt"));
    EXPECT_TRUE(fs::exists(dir / "stays.txt"));
    EXPECT_EQ(fs->Delete(nullptr, VARIANT_TRUE, VARIANT_TRUE), E_POINTER);
}

TEST_F(LocalCopyDelete, ACancelledDeleteIsReportedAsCancelled) {
    dir.Write("first", "1");
    dir.Write("second", "2");
    host->abandonAfter = 1; // the job is cancelled after the first item
    EXPECT_EQ(Trash({"first", "second"}, false), kCancelled);
    EXPECT_EQ(TakeErrorDescription(), u"The operation was cancelled.");
    EXPECT_FALSE(fs::exists(dir / "first"));
    EXPECT_TRUE(fs::exists(dir / "second"));

    dir.Write("tree/a", "a");
    dir.Write("tree/b", "b");
    dir.Write("tree/c/d", "d");
    host->abandonedQuestions = 0;
    host->abandonAfter = 2;
    EXPECT_EQ(Item("tree", true)->Delete(VARIANT_TRUE, VARIANT_TRUE), kCancelled);
    EXPECT_EQ(TakeErrorDescription(), u"The operation was cancelled.");
    EXPECT_TRUE(fs::exists(dir / "tree"));
}

TEST_F(LocalCopyDelete, PermanentDeleteOfFilesAndFolders) {
    dir.Write("file.txt", "x");
    dir.Write("full/a", "a");
    fs::create_directory(dir / "empty");

    EXPECT_EQ(Item("full", true)->Delete(VARIANT_TRUE, VARIANT_FALSE), E_ACCESSDENIED);
    EXPECT_EQ(TakeErrorDescription().rfind(u"Can't delete the file or folder \"" + Url("full") + u"\". ", 0),
              0u);
    EXPECT_EQ(Item("full", true)->Delete(VARIANT_FALSE, VARIANT_FALSE),
              HRESULT_FROM_WIN32(ERROR_DIR_NOT_EMPTY));
    EXPECT_TRUE(fs::exists(dir / "full/a"));

    EXPECT_EQ(Item("file.txt", false)->Delete(VARIANT_TRUE, VARIANT_FALSE), S_OK);
    EXPECT_FALSE(fs::exists(dir / "file.txt"));
    EXPECT_EQ(Item("empty", true)->Delete(VARIANT_FALSE, VARIANT_FALSE), S_OK);
    EXPECT_FALSE(fs::exists(dir / "empty"));
    EXPECT_EQ(Item("full", true)->Delete(VARIANT_TRUE, VARIANT_TRUE), S_OK);
    EXPECT_FALSE(fs::exists(dir / "full"));
    // Removed for good: nothing went to the trash.
    EXPECT_FALSE(InTrash("full"));
}

TEST_F(LocalCopyDelete, RecursiveDeleteNeverFollowsLinksOutOfTheTree) {
    konfa::testing::TempDir outside;
    outside.Write("precious/data.txt", "keep");
    outside.Write("file.txt", "keep too");
    dir.Write("tree/sub/own.txt", "own");
    fs::create_directory_symlink(outside / "precious", dir / "tree/link-to-folder");
    fs::create_symlink(outside / "file.txt", dir / "tree/sub/link-to-file");
    fs::create_symlink(outside / "missing", dir / "tree/dangling");

    ASSERT_EQ(Item("tree", true)->Delete(VARIANT_TRUE, VARIANT_TRUE), S_OK);
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "tree")));
    EXPECT_EQ(ReadFile(outside / "precious/data.txt"), "keep");
    EXPECT_EQ(ReadFile(outside / "file.txt"), "keep too");

    // A link bound as the folder itself: the link goes, not what it leads to.
    fs::create_directory_symlink(outside / "precious", dir / "folder-link");
    ASSERT_EQ(Item("folder-link", true)->Delete(VARIANT_TRUE, VARIANT_TRUE), S_OK);
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "folder-link")));
    EXPECT_EQ(ReadFile(outside / "precious/data.txt"), "keep");
}

} // namespace
