// Which local copies flush their file to the disk before it takes its name, counted at the system call.
#include "plugins/fsprovider/tests/LocalTestSupport.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

using namespace ondrix::fsprovider;
using namespace ondrix::fsprovider::testing;

namespace {

std::atomic<int> g_flushes{0};

} // namespace

// Every fsync of this program is counted, then made: the copies under test call it from the objects
// linked into this program, which reach this definition before the C library's.
extern "C" int fsync(int fd) {
    ++g_flushes;
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace {

class LocalCopyFlush : public LocalTreeTest {
protected:
    // The copy's result and how many flushes it made.
    std::pair<HRESULT, int> Copy(const std::string& from, const std::string& to, uint32_t flags) {
        Bstr source(Url(from)), target(Url(to));
        const int before = g_flushes;
        HRESULT hr = fs.As<IFileSystemCopyEx>()->CopyFileEx(source.Get(), target.Get(), flags, nullptr);
        return {hr, g_flushes - before};
    }
};

TEST_F(LocalCopyFlush, ANewFileWaitsForItsBatchsSyncAReplacedOneIsFlushedFirst) {
    dir.Write("src.txt", "payload");
    dir.Write("old.txt", "to be replaced");
    struct Case {
        const char* target;
        uint32_t flags;
        bool flushed;
    };
    const Case cases[] = {
        // Alone, every copy is durable when it returns.
        {"new1.txt", 0, true},
        {"old.txt", 0, true},
        // In a batch that syncs at its end, a new file is left to that sync...
        {"new2.txt", kCopyFileDeferNewFileSync, false},
        // ...but one that replaces a file never is: a crash must leave the old file or the new one whole.
        {"old.txt", kCopyFileDeferNewFileSync, true},
        {"new3.txt", kCopyFileDeferNewFileSync | kCopyFileFailIfExists, false},
    };
    for (const Case& c : cases) {
        const auto [hr, flushes] = Copy("src.txt", c.target, c.flags);
        ASSERT_EQ(hr, S_OK) << c.target;
        EXPECT_EQ(flushes > 0, c.flushed) << c.target << " " << c.flags;
        EXPECT_EQ(ReadFile(dir / c.target), "payload") << c.target;
    }
    EXPECT_TRUE(EntriesStartingWith(dir.Path(), ".kfatmp").empty());
}

} // namespace
