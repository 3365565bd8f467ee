// Mapped snapshots of files: the bytes stay those of the moment of mapping whatever others do to the file
// afterwards (overwrite, truncate, from this process or another), reading them never faults, and a file
// somebody holds open for writing is not mapped at all.
#include "platform/FileSnapshot.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

extern char** environ;

using konfa::testing::TempDir;
using ondrix::platform::FileSnapshot;

namespace {

std::string RandomBytes(size_t n, uint64_t seed) {
    std::mt19937_64 random(seed);
    std::string bytes(n, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random() & 0xFF);
    }
    return bytes;
}

// Runs a program with arguments and waits for it; its exit status.
int RunProgram(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::unique_ptr<FileSnapshot> MapPath(const std::string& path, uint64_t largest = uint64_t{1} << 40) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    auto snapshot = FileSnapshot::Map(fd, largest);
    ::close(fd);
    return snapshot;
}

bool SameBytes(const FileSnapshot& snapshot, const std::string& bytes) {
    return snapshot.Size() == bytes.size() && std::memcmp(snapshot.Bytes(), bytes.data(), bytes.size()) == 0;
}

TEST(FileSnapshotTest, KeepsItsBytesWhateverHappensToTheFile) {
    // Sizes that end inside a page and on a page's end.
    const std::string original = RandomBytes(3 * 1024 * 1024 + 123, 7);
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> change;
    };
    const Case cases[] = {
        {"emptied and rewritten here",
         [](const std::string& path) {
             const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
             ASSERT_GE(fd, 0);
             const std::string other = RandomBytes(1000, 9);
             ASSERT_EQ(::write(fd, other.data(), other.size()), static_cast<ssize_t>(other.size()));
             ::close(fd);
         }},
        {"cut by truncate() here",
         [](const std::string& path) { ASSERT_EQ(::truncate(path.c_str(), 10), 0); }},
        {"emptied by another process",
         [](const std::string& path) {
             ASSERT_EQ(RunProgram({"/bin/sh", "-c", ": > \"$0\"", path}), 0);
         }},
        {"overwritten in place by another process",
         [](const std::string& path) {
             ASSERT_EQ(RunProgram({"/bin/sh", "-c",
                                   "printf 'ZZZZZZZZ' | dd of=\"$0\" bs=1 seek=4096 conv=notrunc 2>/dev/null",
                                   path}),
                       0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.Write("file.bin", original).string();
        auto snapshot = MapPath(path);
        ASSERT_TRUE(snapshot);
        ASSERT_TRUE(SameBytes(*snapshot, original));
        EXPECT_FALSE(snapshot->IsPrivateCopy());
        c.change(path);
        EXPECT_NE(TempDir::Read(path), original);
        // Every byte is still readable and still the old one.
        EXPECT_TRUE(snapshot->IsPrivateCopy());
        EXPECT_TRUE(SameBytes(*snapshot, original));
        snapshot->Populate(0, snapshot->Size());
        EXPECT_TRUE(SameBytes(*snapshot, original));
    }
}

// An open for writing that must not wait is refused while the file is held, as by any lease holder; the
// snapshot takes its private copy on that notice, so the next attempt succeeds.
TEST(FileSnapshotTest, AnOpenThatMustNotWaitSucceedsOnItsSecondAttempt) {
    const std::string original = RandomBytes(1 << 20, 13);
    TempDir dir;
    const std::string path = dir.Write("file.bin", original).string();
    auto snapshot = MapPath(path);
    ASSERT_TRUE(snapshot);
    int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        EXPECT_EQ(errno, EWOULDBLOCK);
        for (int i = 0; i < 1000 && !snapshot->IsPrivateCopy(); ++i) {
            ::usleep(1000);
        }
        fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    }
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 0), 0);
    ::close(fd);
    EXPECT_TRUE(snapshot->IsPrivateCopy());
    EXPECT_TRUE(SameBytes(*snapshot, original));
}

// A notice that names no file (SIGIO, which the system sends when it cannot queue the lease signal)
// copies every mapping and does not end the process.
TEST(FileSnapshotTest, ANoticeNamingNoFileCopiesEveryMapping) {
    const std::string original = RandomBytes(300000, 17);
    TempDir dir;
    auto first = MapPath(dir.Write("a.bin", original).string());
    auto second = MapPath(dir.Write("b.bin", original).string());
    ASSERT_TRUE(first && second);
    ASSERT_EQ(::raise(SIGIO), 0);
    EXPECT_TRUE(first->IsPrivateCopy());
    EXPECT_TRUE(second->IsPrivateCopy());
    EXPECT_TRUE(SameBytes(*first, original));
    ASSERT_EQ(::truncate((dir / "a.bin").c_str(), 0), 0);
    EXPECT_TRUE(SameBytes(*first, original));
}

TEST(FileSnapshotTest, ReplacingOrRemovingTheNameLeavesTheMapping) {
    const std::string original = RandomBytes(200000, 3);
    TempDir dir;
    const std::string path = dir.Write("file.bin", original).string();
    auto first = MapPath(path);
    ASSERT_TRUE(first);
    // A save that writes a new file and renames it over the old one: the old file lives on, unchanged.
    dir.Write("new.bin", "new content");
    ASSERT_EQ(::rename((dir / "new.bin").c_str(), path.c_str()), 0);
    EXPECT_TRUE(SameBytes(*first, original));
    EXPECT_FALSE(first->IsPrivateCopy());
    auto second = MapPath(path);
    ASSERT_TRUE(second);
    EXPECT_TRUE(SameBytes(*second, "new content"));
    ASSERT_EQ(::unlink(path.c_str()), 0);
    EXPECT_TRUE(SameBytes(*second, "new content"));
    first.reset();
    EXPECT_TRUE(SameBytes(*second, "new content"));
}

TEST(FileSnapshotTest, FilesThatCannotBeHeldAreNotMapped) {
    TempDir dir;
    const std::string path = dir.Write("file.bin", RandomBytes(100000, 5)).string();
    {
        // Somebody has it open for writing: no lease, no mapping.
        const int writer = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        EXPECT_FALSE(MapPath(path));
        ::close(writer);
    }
    EXPECT_TRUE(MapPath(path));
    EXPECT_FALSE(MapPath(path, 99999)) << "larger than allowed";
    EXPECT_FALSE(MapPath(dir.Write("empty.bin", "").string())) << "empty";
    const std::string fifo = (dir / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    EXPECT_FALSE(FileSnapshot::Map(reader, uint64_t{1} << 40)) << "a pipe";
    ::close(reader);
    EXPECT_FALSE(FileSnapshot::Map(-1, uint64_t{1} << 40));
}

TEST(FileSnapshotTest, SeveralSnapshotsOfOneFileAllKeepTheirBytes) {
    const std::string original = RandomBytes(1 << 20, 11);
    TempDir dir;
    const std::string path = dir.Write("file.bin", original).string();
    std::vector<std::unique_ptr<FileSnapshot>> snapshots;
    for (int i = 0; i < 5; ++i) {
        snapshots.push_back(MapPath(path));
        ASSERT_TRUE(snapshots.back());
    }
    snapshots[2].reset();
    ASSERT_EQ(::truncate(path.c_str(), 0), 0);
    for (const auto& snapshot : snapshots) {
        if (snapshot) {
            EXPECT_TRUE(snapshot->IsPrivateCopy());
            EXPECT_TRUE(SameBytes(*snapshot, original));
        }
    }
}

} // namespace
