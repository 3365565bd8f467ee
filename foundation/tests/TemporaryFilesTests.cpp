// Temporary files in one private folder per process.
#include "foundation/TemporaryFiles.h"

#include "platform/Utf.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Checks the temporary folder that belongs to one process: its access rights, the file names
// handed out in it, the reader and writer streams over one file, and its removal. What happens at
// process exit cannot be seen from inside, so RunChild starts this same program again with
// KONFA_TEMPORARY_CHILD set. The initializer of g_childRun notices that, prints the folder through
// a pipe and ends the process before any test starts, and the parent then looks at what is left on
// disk. Tests in one process share a folder and a name counter, so they compare counters only
// relative to each other.
extern char** environ;

using namespace ondrix::konfa;
using ondrix::platform::Utf16ToUtf8;
namespace fs = std::filesystem;

namespace {

// This test program started again as a child: it makes its private folder, puts a file there, prints
// the folder and ends the way KONFA_TEMPORARY_CHILD says ("exit": normally, "crash": without running
// any exit code).
const bool g_childRun = [] {
    // In an ordinary run the variable is unset and the initializer just returns false. In a child
    // it never returns, because both modes end the process here.
    const char* mode = std::getenv("KONFA_TEMPORARY_CHILD");
    if (!mode) {
        return false;
    }
    std::string folder = GetTemporaryFolder();
    auto streams = CreateTemporaryFileStreams();
    std::printf("%s\n", folder.c_str());
    // Output to a pipe is buffered and _exit does not flush it, so without this the crash mode
    // would print nothing.
    std::fflush(stdout);
    if (std::string(mode) == "crash") {
        ::_exit(0);
    }
    // std::exit does not destroy local objects, so the streams are let go by hand before the exit
    // code runs.
    streams = {};
    std::exit(0);
}();

// Runs the child with TMPDIR set to `tmpdir` and returns the folder it printed.
std::string RunChild(const std::string& mode, const std::string& tmpdir) {
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // The inherited copies of these two variables are left out below, since with duplicates it
    // would be unclear which value the child sees.
    std::vector<std::string> env = {"KONFA_TEMPORARY_CHILD=" + mode, "TMPDIR=" + tmpdir};
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        if (entry.rfind("TMPDIR=", 0) != 0 && entry.rfind("KONFA_TEMPORARY_CHILD=", 0) != 0) {
            env.push_back(entry);
        }
    }
    // These pointers reach into the strings of env, which must stay unchanged until the child has
    // been spawned.
    std::vector<char*> envp;
    for (auto& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    std::string self = fs::read_symlink("/proc/self/exe");
    char* argv[] = {self.data(), nullptr};
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    char buffer[512];
    ssize_t n;
    // Read reports the end only once every write end of the pipe is closed, which is why the
    // parent closed its own copy before this loop. Waiting for the child comes after, so a full
    // pipe cannot block it.
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Holds for the crash mode too, because it leaves through _exit with status 0.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

// TMPDIR counts only when it is an absolute path to an existing directory; otherwise the folder is
// expected under /tmp. The result may still end in a slash, which the caller strips.
std::string ExpectedParent() {
    const char* tmpdir = std::getenv("TMPDIR");
    return tmpdir && tmpdir[0] == '/' && fs::is_directory(tmpdir)
               ? fs::path(tmpdir).lexically_normal().string()
               : std::string("/tmp");
}

TEST(TemporaryFilesTest, FolderIsPrivate) {
    std::string folder = GetTemporaryFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    std::string parent = ExpectedParent();
    while (parent.size() > 1 && parent.back() == '/') {
        parent.pop_back();
    }
    // A reverse search limited to position 0 is a prefix test: the name must begin with the
    // parent, the fixed stem and this process's id, with a free suffix.
    EXPECT_EQ(folder.rfind(parent + "/konfa-tmp-" + std::to_string(::getpid()) + "-", 0), 0u) << folder;
    struct stat st {};
    // The trailing slash is cut off because lstat would otherwise follow a symbolic link, and the
    // check must see the entry itself.
    ASSERT_EQ(::lstat(folder.substr(0, folder.size() - 1).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::getuid());
    EXPECT_EQ(GetTemporaryFolder(), folder);
}

TEST(TemporaryFilesTest, NamesCountUpInsideTheFolder) {
    const std::string folder = GetTemporaryFolder();
    std::u16string first = GetTemporaryFileName(u"");
    std::u16string second = GetTemporaryFileName(u"");
    std::u16string third = GetTemporaryFileName(u"xml");
    const std::string prefix = folder + "konfa." + std::to_string(::getpid()) + ".";
    // Parsing stops at the first character that is not a digit, so the counter is found with or
    // without an extension behind it.
    auto counter = [&](const std::u16string& name) {
        std::string path = Utf16ToUtf8(name);
        EXPECT_EQ(path.rfind(prefix, 0), 0u) << path;
        return std::stol(path.substr(prefix.size()));
    };
    EXPECT_EQ(counter(second), counter(first) + 1);
    EXPECT_EQ(counter(third), counter(second) + 1);
    EXPECT_NE(first.back(), u'.');
    EXPECT_EQ(Utf16ToUtf8(third), prefix + std::to_string(counter(third)) + ".xml");
    // Only a name is handed out; creating the file is left to the caller.
    EXPECT_FALSE(fs::exists(Utf16ToUtf8(first)));
}

// Slashes in the extension turn into underscores while dots stay, so the whole text ends up inside
// one file name.
TEST(TemporaryFilesTest, ExtensionCannotLeaveTheFolder) {
    std::string name = Utf16ToUtf8(GetTemporaryFileName(u"../../etc/passwd"));
    EXPECT_EQ(fs::path(name).parent_path().string() + "/", GetTemporaryFolder());
    EXPECT_NE(name.find(".._.._etc_passwd"), std::string::npos) << name;
}

TEST(TemporaryFilesTest, NamesAreUniqueAcrossThreads) {
    // Every thread fills its own list, so the only thing they contend for is the name counter. The
    // outer vector is sized up front and never grows, which keeps the captured references valid.
    std::vector<std::vector<std::u16string>> names(8);
    std::vector<std::thread> threads;
    for (auto& list : names) {
        threads.emplace_back([&list] {
            for (int i = 0; i < 500; ++i) {
                list.push_back(GetTemporaryFileName(u"tmp"));
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    std::set<std::u16string> all;
    for (auto& list : names) {
        all.insert(list.begin(), list.end());
    }
    EXPECT_EQ(all.size(), 8u * 500u);
}

TEST(TemporaryFilesTest, WhatTheWriterWritesTheReaderReads) {
    auto streams = CreateTemporaryFileStreams();
    ASSERT_TRUE(streams.reader && streams.writer);
    const std::string path = Utf16ToUtf8(streams.writer->GetName());
    EXPECT_EQ(streams.reader->GetName(), streams.writer->GetName());
    EXPECT_EQ(fs::path(path).parent_path().string() + "/", GetTemporaryFolder());
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    std::u16string text(100000, u'\u263A');
    streams.writer->WriteText(text);
    streams.writer->Flush();
    // Flush let go of the write stream: the file now lives as long as the reader.
    EXPECT_TRUE(fs::exists(path));
    // Ten spare bytes let the count show where the data really ends: 100000 units make 200000
    // bytes. U+263A is stored low byte first, as 3A 26.
    std::vector<uint8_t> back(text.size() * 2 + 10);
    size_t count = 0;
    streams.reader->Read(back.data(), back.size(), count);
    ASSERT_EQ(count, text.size() * 2);
    EXPECT_EQ(back[0], 0x3A);
    EXPECT_EQ(back[count - 1], 0x26);
    streams.reader.reset();
    EXPECT_FALSE(fs::exists(path));
}

// The writer still holds unflushed text when it is released, so both orders also cover a write
// that is pending at that moment.
TEST(TemporaryFilesTest, FileGoesWithTheLastStreamWhicheverItIs) {
    for (bool readerFirst : {true, false}) {
        auto streams = CreateTemporaryFileStreams();
        const std::string path = Utf16ToUtf8(streams.writer->GetName());
        streams.writer->WriteText(u"unflushed");
        if (readerFirst) {
            streams.reader.reset();
            EXPECT_TRUE(fs::exists(path));
            streams.writer.reset();
        } else {
            streams.writer.reset();
            EXPECT_TRUE(fs::exists(path));
            streams.reader.reset();
        }
        EXPECT_FALSE(fs::exists(path)) << path;
    }
}

TEST(TemporaryFilesTest, FolderGoesAtExitButNotWithAForkedChild) {
    konfa::testing::TempDir tmp;
    std::string folder = RunChild("exit", tmp.Path().string());
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.rfind(tmp.Path().string() + "/konfa-tmp-", 0), 0u) << folder;
    EXPECT_FALSE(fs::exists(folder));

    // A forked copy of this process that exits normally leaves the parent's folder alone.
    std::string mine = GetTemporaryFolder();
    // Empties the stdio buffers before the fork; otherwise the child would inherit pending output
    // and print it a second time when it exits.
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        // A normal exit is needed here, as it runs the exit code inherited from the parent, which
        // _exit would skip.
        std::exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(fs::is_directory(mine));
}

TEST(TemporaryFilesTest, NextStartSweepsWhatACrashLeft) {
    konfa::testing::TempDir tmp;
    std::string crashed = RunChild("crash", tmp.Path().string());
    ASSERT_FALSE(crashed.empty());
    ASSERT_TRUE(fs::is_directory(crashed));
    // RunChild has waited for the first child, so its process is gone when this one starts and
    // finds the folder left behind.
    std::string next = RunChild("exit", tmp.Path().string());
    EXPECT_NE(next, crashed);
    EXPECT_FALSE(fs::exists(crashed));
    EXPECT_FALSE(fs::exists(next));
}

// Lays out one folder for each case. Those to be swept have a lock file that nobody holds, or no
// lock file and an old date. Those to be kept are locked, too young to judge, lacking a numeric
// process id, named with another stem, or only a symbolic link.
TEST(TemporaryFilesTest, SweepTakesOnlyStaleFoldersOfOurs) {
    konfa::testing::TempDir tmp;
    auto makeFolder = [&](const std::string& name, bool withLock) {
        fs::path p = tmp / name;
        fs::create_directory(p);
        fs::permissions(p, fs::perms::owner_all, fs::perm_options::replace);
        tmp.Write(name + "/konfa.1.1", "data");
        if (withLock) {
            tmp.Write(name + "/.lock", "");
        }
        return p;
    };
    auto stale = makeFolder("konfa-tmp-123-abcdef", true);
    auto live = makeFolder("konfa-tmp-124-abcdef", true);
    auto young = makeFolder("konfa-tmp-125-abcdef", false);
    auto old = makeFolder("konfa-tmp-126-abcdef", false);
    auto foreign = makeFolder("konfa-tmp-x-abcdef", true);
    auto other = makeFolder("konfa-test-abcdef", true);
    fs::create_directory_symlink(stale, tmp / "konfa-tmp-127-abcdef");
    // An hour and more without a lock: a process that died while making its folder.
    struct timeval times[2] = {{::time(nullptr) - 7200, 0}, {::time(nullptr) - 7200, 0}};
    // Set after the folder has been filled, because creating a file inside would renew its
    // modification time.
    ASSERT_EQ(::utimes(old.c_str(), times), 0);
    // A live process holds its lock.
    int lock = ::open((live / ".lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    // A flock belongs to the open file and not to the process, so the sweep meets a conflict when
    // it opens the lock file anew, even though it runs in this same process.
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);

    SweepStaleTemporaryFolders(tmp.Path().string());

    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(live / "konfa.1.1"));
    EXPECT_TRUE(fs::exists(young));
    EXPECT_FALSE(fs::exists(old));
    EXPECT_TRUE(fs::exists(foreign));
    EXPECT_TRUE(fs::exists(other));
    // Looks at the link itself, so it holds although the folder it points to has just been
    // removed.
    EXPECT_TRUE(fs::is_symlink(tmp / "konfa-tmp-127-abcdef"));
    ::close(lock);
}

} // namespace
