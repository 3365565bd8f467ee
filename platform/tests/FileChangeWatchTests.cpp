// Watches of local files: every change of the file, of its name or of a folder on its path ends
// "unchanged"; what happens to other names beside it does not. Paths that cannot be watched so are refused.
#include "platform/FileChangeWatch.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

using konfa::testing::TempDir;
using ondrix::platform::FileChangeWatch;
namespace fs = std::filesystem;

namespace {

// Checks that a watch on a local file notices changes to the file, its name and the folders above
// it, and ignores other names nearby. Each case builds a fresh tree, takes two watches on the same
// file, applies one change and expects both to report it. Paths are first resolved with canonical,
// because Watch refuses a path that leads through a link and the temporary folder may itself lie
// behind one. canonical throws for a path that does not exist, so the file must be written first.
std::string Real(const fs::path& path) {
    return fs::canonical(path).string();
}

TEST(FileChangeWatchTest, EveryChangeOfTheFileOrItsPathIsSeen) {
    struct Case {
        const char* name;
        std::function<void(const TempDir& dir)> change;
    };
    const Case cases[] = {
        {"written", [](const TempDir& dir) { dir.Write("a/b/archive.zip", "new bytes"); }},
        {"appended to in place",
         [](const TempDir& dir) {
             // Opened without truncation: the name and the file stay the same and only the content
             // grows.
             const int fd = ::open((dir / "a/b/archive.zip").c_str(), O_WRONLY | O_APPEND);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(::write(fd, "x", 1), 1);
             ::close(fd);
         }},
        {"given another time",
         [](const TempDir& dir) {
             // Sets access and modification time alone. The bytes stay as they were, so the change
             // of time must be enough.
             struct utimbuf later {
                 2000000000, 2000000000
             };
             ASSERT_EQ(::utime((dir / "a/b/archive.zip").c_str(), &later), 0);
         }},
        {"replaced by a rename",
         [](const TempDir& dir) {
             // The watched file itself is never written here; its name simply comes to lead to
             // another file.
             dir.Write("a/b/other", "other");
             fs::rename(dir / "a/b/other", dir / "a/b/archive.zip");
         }},
        {"removed and made again",
         [](const TempDir& dir) {
             fs::remove(dir / "a/b/archive.zip");
             dir.Write("a/b/archive.zip", "again");
         }},
        {"its folder renamed", [](const TempDir& dir) { fs::rename(dir / "a/b", dir / "a/c"); }},
        {"a folder further up renamed", [](const TempDir& dir) { fs::rename(dir / "a", dir / "z"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new tree for each case, since the renames leave the old one without the watched path.
        TempDir dir;
        dir.Write("a/b/archive.zip", "old bytes");
        auto watch = FileChangeWatch::Watch(Real(dir / "a/b/archive.zip"));
        ASSERT_TRUE(watch);
        EXPECT_TRUE(watch->Unchanged());
        // Other names beside it and above it change nothing.
        dir.Write("a/b/neighbour.txt", "x");
        fs::remove(dir / "a/b/neighbour.txt");
        dir.Write("a/sibling/file", "y");
        EXPECT_TRUE(watch->Unchanged());
        // A second watch on the same file, taken before the change: neither may use up the notice
        // the other needs.
        auto other = FileChangeWatch::Watch(Real(dir / "a/b/archive.zip"));
        ASSERT_TRUE(other);
        c.change(dir);
        EXPECT_FALSE(watch->Unchanged());
        EXPECT_FALSE(other->Unchanged());
        EXPECT_FALSE(watch->Unchanged()) << "stays changed";
    }
}

TEST(FileChangeWatchTest, PathsThatCannotBeWatchedAreRefused) {
    TempDir dir;
    dir.Write("file", "x");
    const std::string real = Real(dir / "file");
    fs::create_symlink(real, dir / "link");
    // The folder part is already resolved, so the link as last component is the only reason left
    // for the refusal.
    EXPECT_FALSE(FileChangeWatch::Watch((fs::path(Real(dir.Path())) / "link").string())) << "through a link";
    EXPECT_FALSE(FileChangeWatch::Watch("file")) << "relative";
    EXPECT_FALSE(FileChangeWatch::Watch(Real(dir.Path()) + "/./file")) << "with a dot";
    // The name is appended by hand, as resolving a missing file would throw.
    EXPECT_FALSE(FileChangeWatch::Watch(Real(dir.Path()) + "/missing")) << "missing";
    EXPECT_FALSE(FileChangeWatch::Watch("/proc/self/status")) << "not a disk file system";
    // The same file by its resolved path is accepted, so the link, relative and dotted forms above
    // failed because of how they were written.
    EXPECT_TRUE(FileChangeWatch::Watch(real));
}

} // namespace
