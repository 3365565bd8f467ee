// Earlier versions of local files from snapshot trees laid out as plain folders in the shapes snapper
// (btrfs) and ZFS show them.

#include "plugins/fsprovider/ftpobjects/SnapshotRevisions.h"
#include "plugins/fsprovider/tests/LocalTestSupport.h"

#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>

using namespace ondrix::fsprovider;
using namespace ondrix::fsprovider::testing;
namespace fs = std::filesystem;

namespace {

// Checks how earlier versions of a local file are found in snapshot folders, using ordinary
// directories laid out like those of snapper and ZFS. Tests build a live file and its snapshots,
// set file times where they matter, and fetch the answers through Revisions, which copies the COM
// results into plain structures. Where versions exist, the live file comes first and the snapshots
// follow, newest first; where none exist, the list is empty. The last two tests call the path and
// date parsers directly, without files.
void SetTime(const fs::path& path, int64_t seconds) {
    // Element 0 is the access time and element 1 the modification time; both get the same whole
    // second.
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Both times are held as 64-bit FILETIME ticks, so they compare directly with the result of Ticks.
struct Revision {
    std::u16string number, comment, url;
    uint64_t modified = 0, snapshot = 0;
};

// Always fetches the list and asks HasRevisions only when has is given. The two are separate calls
// to the file system, so a test can check that they agree.
std::vector<Revision> Revisions(IFileSystem* fs, const std::u16string& url, bool* has = nullptr) {
    auto revisions = ComPtr<IFileSystem>(fs).As<IFileSystemRevisions>();
    Bstr text(url);
    if (has) {
        VARIANT_BOOL answer = VARIANT_FALSE;
        EXPECT_EQ(revisions->HasRevisions(text.Get(), VARIANT_TRUE, &answer), S_OK);
        *has = answer != VARIANT_FALSE;
    }
    ComPtr<IRevisions> list;
    EXPECT_EQ(revisions->GetRevisions(text.Get(), VARIANT_FALSE, &list), S_OK);
    std::vector<Revision> result;
    int32_t count = 0;
    EXPECT_EQ(list->get_Count(&count), S_OK);
    for (int32_t i = 0; i < count; ++i) {
        ComPtr<IRevision> revision;
        EXPECT_EQ(list->get_Item(i, &revision), S_OK);
        Revision r;
        Bstr value;
        revision->get_Number(&value);
        r.number = value.ToString();
        revision->get_Comment(&value);
        r.comment = value.ToString();
        revision->get_URL(&value);
        r.url = value.ToString();
        FILETIME time{};
        revision->get_ModificationDate(&time);
        r.modified = TicksFromFileTime(time);
        revision->get_SnapshotDate(&time);
        r.snapshot = TicksFromFileTime(time);
        result.push_back(r);
    }
    return result;
}

uint64_t Ticks(int64_t seconds) {
    return TicksFromUnixTime(seconds, 0);
}

class SnapshotTest : public LocalTreeTest {};

// Three snapper snapshots, the file absent from the oldest.
TEST_F(SnapshotTest, SnapperSnapshotsNewestFirstWithTheirInfoTimes) {
    dir.Write("vol/docs/file.txt", "live");
    const int64_t t2 = 1580601600, t3 = 1583107200; // 2020-02-02, 2020-03-02
    dir.Write("vol/.snapshots/1/info.xml", "<?xml version=\"1.0\"?>\n<snapshot>\n  <num>1</num>\n"
                                           "  <date>2020-01-02 00:00:00</date>\n</snapshot>\n");
    // This snapshot has the docs folder but not the file, so it must add no revision, although its
    // info.xml is complete.
    ASSERT_TRUE(fs::create_directories(dir / "vol/.snapshots/1/snapshot/docs"));
    dir.Write("vol/.snapshots/2/info.xml", "<snapshot><date>2020-02-02 00:00:00</date></snapshot>");
    dir.Write("vol/.snapshots/2/snapshot/docs/file.txt", "second");
    // Folder 10 next to folder 2 tells the orders apart: sorted as text, "10" would come before
    // "2" and the newest-first order would be wrong.
    dir.Write("vol/.snapshots/10/info.xml", "<snapshot><date>2020-03-02 00:00:00</date></snapshot>");
    dir.Write("vol/.snapshots/10/snapshot/docs/file.txt", "third");
    // Not snapshots: no number, or no snapshot folder.
    dir.Write("vol/.snapshots/grub-btrfs.cfg", "");
    ASSERT_TRUE(fs::create_directories(dir / "vol/.snapshots/11"));
    // The file is given a time 100 seconds before its snapshot, so a mix-up of modification and
    // snapshot time shows.
    SetTime(dir / "vol/.snapshots/2/snapshot/docs/file.txt", t2 - 100);
    SetTime(dir / "vol/.snapshots/10/snapshot/docs/file.txt", t3 - 100);

    bool has = false;
    auto revisions = Revisions(fs.Get(), Url("vol/docs/file.txt"), &has);
    EXPECT_TRUE(has);
    // The live file and snapshots 10 and 2 make three; snapshot 1 lacks the file, and the other
    // two entries are not snapshots.
    ASSERT_EQ(revisions.size(), 3u);
    EXPECT_EQ(revisions[0].number, u"");
    EXPECT_EQ(revisions[0].comment, u"Working Copy");
    EXPECT_EQ(revisions[0].url, Url("vol/docs/file.txt"));
    EXPECT_EQ(revisions[0].snapshot, 0u);
    // Numbers count the versions found, starting with 1 for the oldest, and are not the folder
    // names: folder 10 becomes "2" and folder 2 becomes "1".
    EXPECT_EQ(revisions[1].number, u"2");
    EXPECT_EQ(revisions[1].url, Url("vol/.snapshots/10/snapshot/docs/file.txt"));
    EXPECT_EQ(revisions[1].snapshot, Ticks(t3));
    EXPECT_EQ(revisions[1].modified, Ticks(t3 - 100));
    EXPECT_EQ(revisions[2].number, u"1");
    EXPECT_EQ(revisions[2].url, Url("vol/.snapshots/2/snapshot/docs/file.txt"));
    EXPECT_EQ(revisions[2].snapshot, Ticks(t2));

    // A revision's URL is an ordinary local path: it reads through the local file system.
    ComPtr<IFile> file;
    ASSERT_EQ(BindFile(fs.Get(), revisions[1].url, true, file), S_OK);
    uint32_t attributes = 0;
    EXPECT_EQ(file.As<IFileSystemItem>()->get_Attributes(&attributes), S_OK);
    // The file is reported as read-only because it lies in a snapshot, although the folder here is
    // an ordinary one the test has just written to.
    EXPECT_EQ(attributes, FILE_ATTRIBUTE_READONLY);
    ComPtr<IFileStream> stream;
    ASSERT_EQ(Open(file.Get(), kGenericRead, kOpenExisting, stream), S_OK);
    EXPECT_EQ(ReadAll(stream.Get()), "third");

    // Asked with a path inside a snapshot, the answer is that of the live file.
    auto fromSnapshot = Revisions(fs.Get(), revisions[2].url);
    ASSERT_EQ(fromSnapshot.size(), 3u);
    EXPECT_EQ(fromSnapshot[0].url, Url("vol/docs/file.txt"));
}

TEST_F(SnapshotTest, ZfsSnapshotsTakeTheTimeOfTheSnapshotFolder) {
    dir.Write("pool/data/a.txt", "live");
    dir.Write("pool/.zfs/snapshot/daily-1/data/a.txt", "one");
    dir.Write("pool/.zfs/snapshot/daily-3/data/a.txt", "three");
    // The snapshot in the middle has the data folder but not the file, so it is left out and does
    // not use up a number: daily-3 is "2" and daily-1 is "1".
    ASSERT_TRUE(fs::create_directories(dir / "pool/.zfs/snapshot/daily-2/data"));
    // Creating entries in a folder changes its modification time, so the times are set after the
    // trees are complete.
    SetTime(dir / "pool/.zfs/snapshot/daily-1", 1000000000);
    SetTime(dir / "pool/.zfs/snapshot/daily-2", 1100000000);
    SetTime(dir / "pool/.zfs/snapshot/daily-3", 1200000000);

    bool has = false;
    auto revisions = Revisions(fs.Get(), Url("pool/data/a.txt"), &has);
    EXPECT_TRUE(has);
    ASSERT_EQ(revisions.size(), 3u);
    EXPECT_EQ(revisions[1].url, Url("pool/.zfs/snapshot/daily-3/data/a.txt"));
    EXPECT_EQ(revisions[1].snapshot, Ticks(1200000000));
    EXPECT_EQ(revisions[1].number, u"2");
    EXPECT_EQ(revisions[2].url, Url("pool/.zfs/snapshot/daily-1/data/a.txt"));
    EXPECT_EQ(revisions[2].number, u"1");

    auto fromSnapshot = Revisions(fs.Get(), Url("pool/.zfs/snapshot/daily-1/data/a.txt"));
    ASSERT_EQ(fromSnapshot.size(), 3u);
    EXPECT_EQ(fromSnapshot[0].url, Url("pool/data/a.txt"));
}

TEST_F(SnapshotTest, FilesWithoutSnapshotsHaveNoRevisionsAtAll) {
    dir.Write("plain/a.txt", "a");
    dir.Write("vol/b.txt", "b");
    // The snapshot exists but does not contain b.txt, so not even the working copy is listed for
    // it.
    ASSERT_TRUE(fs::create_directories(dir / "vol/.snapshots/1/snapshot"));
    for (const std::u16string& url : {Url("plain/a.txt"), Url("vol/b.txt"), std::u16string(u"relative/a.txt"),
                                      std::u16string(u"ftp://host/a.txt"), std::u16string()}) {
        // Starting with true shows that HasRevisions really answers false, also for a relative
        // path, a URL of another kind and an empty string.
        bool has = true;
        EXPECT_TRUE(Revisions(fs.Get(), url, &has).empty()) << U8(url);
        EXPECT_FALSE(has) << U8(url);
    }
}

// A back end that does not answer (here an info.xml that is a pipe nobody writes) costs the caller
// the look-up limit, not a hang.
TEST_F(SnapshotTest, ABackEndThatDoesNotAnswerIsGivenUp) {
    dir.Write("vol/f.txt", "live");
    dir.Write("vol/.snapshots/1/snapshot/f.txt", "old");
    std::string pipe = (dir / "vol/.snapshots/1/info.xml").string();
    // Opening a pipe for reading blocks until someone opens it for writing, which stalls the
    // look-up at info.xml. The file written above has already created the folder for it.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    SetSnapshotLookupLimit(std::chrono::milliseconds(300));
    auto start = std::chrono::steady_clock::now();
    bool has = true;
    EXPECT_TRUE(Revisions(fs.Get(), Url("vol/f.txt"), &has).empty());
    EXPECT_FALSE(has);
    // HasRevisions and GetRevisions may each use up the limit, so about 0.6 seconds are expected;
    // 5 seconds leave room for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // The limit is not tied to the fixture, so it is put back for the tests that follow in the
    // same process.
    SetSnapshotLookupLimit(std::chrono::milliseconds(5000));
    // Let the look-ups that were given up finish: each waits to open the pipe for reading, and a
    // writer that comes and goes releases them.
    for (int i = 0; i < 50; ++i) {
        // With O_NONBLOCK, opening for writing fails at once when no reader is waiting, so the
        // loop cannot hang. Its 50 rounds of 10 ms give late readers about half a second to be
        // released.
        int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) {
            ::close(writer);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

TEST(SnapshotPaths, MapBackToTheLiveFile) {
    // A path is mapped only if a number and then exactly "snapshot" follow .snapshots, or a name
    // of any form follows .zfs/snapshot. Removing that stretch gives the live path:
    // /home/.snapshots/12/snapshot/user/a.txt becomes /home/user/a.txt.
    struct Case {
        std::u16string path;
        bool mapped;
        std::u16string live;
    } cases[] = {
        {u"/home/.snapshots/12/snapshot/user/a.txt", true, u"/home/user/a.txt"},
        {u"/.snapshots/3/snapshot/etc/fstab", true, u"/etc/fstab"},
        {u"/tank/.zfs/snapshot/auto 2020/x/y", true, u"/tank/x/y"},
        {u"/home/.snapshots/abc/snapshot/a", false, u""},
        {u"/home/.snapshots/12/snapshots/a", false, u""},
        {u"/home/.snapshots/12/other/a", false, u""},
        {u"/home/user/a.txt", false, u""},
    };
    for (const Case& c : cases) {
        // The preset text shows that a path which is not mapped leaves the output parameter alone.
        std::u16string live = u"untouched";
        EXPECT_EQ(ParseSnapshotPath(c.path, live), c.mapped) << U8(c.path);
        EXPECT_EQ(live, c.mapped ? c.live : u"untouched") << U8(c.path);
    }
}

TEST(SnapshotPaths, SnapperDates) {
    // The date is read as UTC: 1577836800 for the start of 2020, plus 86400 for one day and 11045
    // for 03:04:05, gives 1577934245.
    EXPECT_EQ(SnapperInfoTime("<snapshot><date>2020-01-02 03:04:05</date></snapshot>"),
              TicksFromUnixTime(1577934245, 0));
    // Zero stands for no usable time. February 31 must be refused and not carried over into March,
    // as mktime-like functions do, and a missing time of day or closing tag is refused as well.
    for (const char* xml :
         {"", "<date></date>", "<date>2020-13-02 03:04:05</date>", "<date>2020-02-31 00:00:00</date>",
          "<date>2020-01-02</date>", "<date>2020-01-02 03:04:05"}) {
        EXPECT_EQ(SnapperInfoTime(xml), 0u) << xml;
    }
}

} // namespace
