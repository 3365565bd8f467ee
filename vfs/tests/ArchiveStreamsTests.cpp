// The archive streams: a member read as a window of a data file, and the whole-file stream the readers
// write their data files through.

#include "platform/Errors.h"
#include "platform/Utf.h"
#include "platform/com/Bstr.h"
#include "tests/support/TempDir.h"
#include "vfs/archive/ArchiveMessages.h"
#include "vfs/archive/ArchiveReaders.h"
#include "vfs/archive/ArchiveStreams.h"

#include <fcntl.h>
#include <gtest/gtest.h>

using namespace ondrix::konfa;
using konfa::testing::TempDir;
using ondrix::platform::ComPtr;

namespace {

// Reads, seeks and writes through streams over a 20-byte data file, and checks the listing tree
// and format lookup that archive readers rely on. SetUp writes the file before each stream test,
// and Window() opens a fresh five-byte window on every call, so no position carries over between
// cases. The listing tests feed member paths through SplitMemberPath into InsertListingItem, then
// walk the finished tree from Root() or look entries up with FindEntry. The order of insertion
// matters there, because a later member can replace an earlier one.
class ArchiveStreamsTest : public ::testing::Test {
protected:
    // The letters start at offset 10, right after the ten digits, so a read straying outside the
    // window "abcde" shows up as a '9' or an 'f'.
    void SetUp() override { path = dir.Write("data", "0123456789abcdefghij").string(); }

    // The window "abcde" (offset 10, length 5).
    ComPtr<WindowedFileStream> Window() {
        ComPtr<WindowedFileStream> window(new WindowedFileStream());
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and so
        // can't stand in a function that returns one.
        EXPECT_EQ(window->OpenWindow(path, 10, 5), S_OK);
        return window;
    }

    // gtest builds a new fixture for each test and SetUp writes the data file again, so a test
    // that changes the file doesn't disturb the others.
    TempDir dir;
    std::string path;
};

TEST_F(ArchiveStreamsTest, AWindowReadsItsMemberExactlyAndThenNothing) {
    auto window = Window();
    char buffer[16] = {};
    uint32_t got = 99;
    EXPECT_EQ(window->Read(buffer, 3, &got), S_OK);
    EXPECT_EQ(std::string(buffer, got), "abc");
    // Asks for 16 bytes with only two left: the short read is still S_OK, and the count alone
    // tells how much came.
    EXPECT_EQ(window->Read(buffer, sizeof buffer, &got), S_OK);
    EXPECT_EQ(std::string(buffer, got), "de");
    // The end of the window is S_OK with a count of 0, not an error, although the data file goes
    // on with "fghij".
    EXPECT_EQ(window->Read(buffer, sizeof buffer, &got), S_OK);
    EXPECT_EQ(got, 0u);
    // The 7-Zip side may leave out the count.
    EXPECT_EQ(static_cast<ILib7zInStream*>(window.Get())->Read(buffer, 1, nullptr), S_OK);
}

// Windows over members already open (the data file opened once, or bytes in memory) read the same as
// windows that open the data file, each at its own position, and a window past the data's end fails.
TEST_F(ArchiveStreamsTest, WindowsOverOneSharedSourceReadTheirOwnMembers) {
    HRESULT hr = E_FAIL;
    auto file = MemberData::OpenFile(path, hr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_TRUE(file);
    const std::string text = "0123456789abcdefghij";
    auto memory = std::make_shared<const MemberData>(std::vector<uint8_t>(text.begin(), text.end()));
    // Both sources must have the same pointer type for this list to compile, which is why the
    // memory one is made as const MemberData.
    for (const auto& source : {file, memory}) {
        ComPtr<WindowedFileStream> first(new WindowedFileStream());
        ComPtr<WindowedFileStream> second(new WindowedFileStream());
        first->OpenWindow(source, 10, 5);
        second->OpenWindow(source, 2, 3);
        char buffer[16] = {};
        uint32_t got = 0;
        EXPECT_EQ(first->Read(buffer, 2, &got), S_OK);
        EXPECT_EQ(std::string(buffer, got), "ab");
        EXPECT_EQ(second->Read(buffer, sizeof buffer, &got), S_OK);
        EXPECT_EQ(std::string(buffer, got), "234");
        // The first window goes on at its own position 2 although the second has read from the
        // same source in between.
        EXPECT_EQ(first->Read(buffer, sizeof buffer, &got), S_OK);
        EXPECT_EQ(std::string(buffer, got), "cde");
        // Four back from the window's end is 5 - 4 = 1, which is the 'b'.
        EXPECT_EQ(first->Seek(-4, 2, nullptr), S_OK);
        EXPECT_EQ(first->Read(buffer, 1, &got), S_OK);
        EXPECT_EQ(std::string(buffer, got), "b");
        uint32_t written = 7;
        EXPECT_EQ(first->Write("x", 1, &written), STG_E_ACCESSDENIED);
        ComPtr<WindowedFileStream> beyond(new WindowedFileStream());
        // The window would cover bytes 18 to 22 of 20. The Read fails as a whole rather than
        // handing out the two bytes that exist.
        beyond->OpenWindow(source, 18, 5);
        EXPECT_EQ(beyond->Read(buffer, sizeof buffer, &got), STG_E_READFAULT);
    }
    // hr still holds the S_OK of the first open, so the failed open has to overwrite it as well as
    // return null.
    EXPECT_EQ(MemberData::OpenFile((dir / "missing").string(), hr), nullptr);
    EXPECT_TRUE(FAILED(hr));
}

TEST_F(ArchiveStreamsTest, WindowSeeksStayInsideTheWindow) {
    // The position is compared only where the result is S_OK; the zeros in the failing rows are
    // filler. Offset 5, the end itself, is a valid position, while 6 and -1 are not. From the end,
    // -1 gives 5 - 1 = 4, and an origin of 3 is refused whatever the offset.
    struct Case {
        int64_t offset;
        uint32_t origin;
        HRESULT result;
        uint64_t position;
    } cases[] = {
        {0, 0, S_OK, 0},          {5, 0, S_OK, 5},         {6, 0, E_INVALIDARG, 0},
        {-1, 0, E_INVALIDARG, 0}, {-1, 2, S_OK, 4},        {1, 2, E_INVALIDARG, 0},
        {2, 1, S_OK, 2},          {7, 3, E_INVALIDARG, 0}, {INT64_MAX, 1, E_INVALIDARG, 0},
    };
    for (const Case& c : cases) {
        // A new window for each case, so that origin 1 counts from position 0 and {2, 1} ends at
        // 2.
        auto window = Window();
        uint64_t position = 77;
        EXPECT_EQ(window->Seek(c.offset, c.origin, &position), c.result) << c.offset << " " << c.origin;
        if (c.result == S_OK) {
            EXPECT_EQ(position, c.position);
        }
    }
    auto window = Window();
    // The caller may leave out the resulting position, and the seek still takes effect: the next
    // read gives the last byte.
    ASSERT_EQ(window->Seek(-1, 2, nullptr), S_OK);
    char last = 0;
    uint32_t got = 0;
    EXPECT_EQ(window->Read(&last, 1, &got), S_OK);
    EXPECT_EQ(last, 'e');
}

TEST_F(ArchiveStreamsTest, WindowsAreReadOnlyAndOfferNoSequentialSevenZipSide) {
    auto window = Window();
    // Starts nonzero to show that a refused write sets the count to 0.
    uint32_t written = 5;
    EXPECT_EQ(window->Write("x", 1, &written), STG_E_ACCESSDENIED);
    EXPECT_EQ(written, 0u);
    // A missing count pointer is reported ahead of the refusal to write.
    EXPECT_EQ(window->Write("x", 1, nullptr), E_POINTER);
    void* object = nullptr;
    EXPECT_EQ(window->QueryInterface(IID_ILib7zSequentialInStream, &object), E_NOINTERFACE);
    EXPECT_EQ(window->QueryInterface(IID_ILib7zInStream, &object), S_OK);
    // QueryInterface handed out a reference of its own, which has to be given back here since no
    // ComPtr holds it.
    static_cast<IUnknown*>(object)->Release();
    EXPECT_EQ(dir.Read(dir / "data"), "0123456789abcdefghij");
}

TEST_F(ArchiveStreamsTest, AFileStreamAfterCloseAndASecondOpenAreUnexpected) {
    ComPtr<FileStream> stream(new FileStream());
    ASSERT_EQ(stream->Open(path, O_RDWR), S_OK);
    // The refused second open leaves the first one working, as the seek and the write below show.
    EXPECT_EQ(stream->Open(path, O_RDWR), E_UNEXPECTED);
    uint64_t position = 0;
    EXPECT_EQ(stream->Seek(0, 2, &position), S_OK);
    EXPECT_EQ(position, 20u);
    // The failed seek must leave the position at 20, or the '!' would land inside the old text
    // instead of after it.
    EXPECT_EQ(stream->Seek(0, 3, &position), E_INVALIDARG);
    uint32_t written = 0;
    EXPECT_EQ(stream->Write("!", 1, &written), S_OK);
    EXPECT_EQ(written, 1u);
    // This call must write nothing: the file ends with a single '!' when it is read back below.
    EXPECT_EQ(stream->Write("!", 1, nullptr), E_POINTER);
    EXPECT_EQ(stream->Close(), S_OK);
    char byte = 0;
    uint32_t got = 0;
    EXPECT_EQ(stream->Read(&byte, 1, &got), E_UNEXPECTED);
    EXPECT_EQ(stream->Seek(0, 0, nullptr), E_UNEXPECTED);
    EXPECT_EQ(stream->Write("!", 1, &written), E_UNEXPECTED);
    EXPECT_EQ(dir.Read(dir / "data"), "0123456789abcdefghij!");
}

// A write that finds the disk full (/dev/full) says so, beside the stream's own message.
TEST_F(ArchiveStreamsTest, AFullDiskIsNamedAsSuch) {
    ComPtr<FileStream> stream(new FileStream());
    ASSERT_EQ(stream->Open("/dev/full", O_WRONLY), S_OK);
    uint32_t written = 0;
    const HRESULT hr = stream->Write("0123456789", 10, &written);
    EXPECT_EQ(hr, HRESULT_FROM_WIN32(ERROR_DISK_FULL));
    EXPECT_EQ(written, 0u);
    ComPtr<IErrorInfo> info;
    // GetErrorInfo takes the calling thread's current error object, so it has to follow the failed
    // write before another call can replace it.
    ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
    ondrix::platform::Bstr text;
    ASSERT_EQ(info->GetDescription(&text), S_OK);
    const std::string description = ondrix::platform::Utf16ToUtf8(text.ToString());
    const std::string reason = ondrix::platform::Utf16ToUtf8(
        ondrix::platform::SystemErrorText(static_cast<uint32_t>(HRESULT_FROM_WIN32(ERROR_DISK_FULL)))
            .value());
    // Cuts line breaks off the end of the system text before searching, as the description needn't
    // have them in the same place.
    EXPECT_NE(description.find(reason.substr(0, reason.find_last_not_of("\r\n") + 1)), std::string::npos)
        << description;
    EXPECT_NE(description.find("space"), std::string::npos) << description;
}

// A reader whose listing is filled by hand.
class HandListing : public ArchiveBase {
public:
    // Opens nothing: the overrides only make the class complete enough to create, and the entries
    // come from InsertListingItem.
    HRESULT Open(IHost*, VirtualFileSystemRegistryWin32&, IUnknown*, const std::u16string&) override {
        return S_OK;
    }
    HRESULT ExtractItem(IHost*, VirtualFileSystemRegistryWin32&, const ArchivePathInfo&,
                        IFileStream**) override {
        return E_NOTIMPL;
    }
    bool NeedsFullExtraction() override { return true; }
    const ArchiveEntry& Root() const { return m_root; }
};

TEST(ArchiveListing, FolderTimesRiseWithTheirMembersAndDotsNeverLeaveTheRoot) {
    HandListing listing;
    listing.InsertListingItem(ArchiveBase::SplitMemberPath(u"a/b/c.txt"), 0, 500, 3, true);
    listing.InsertListingItem(ArchiveBase::SplitMemberPath(u"x/y.txt"), 1, std::nullopt, 1, true);
    listing.InsertListingItem(ArchiveBase::SplitMemberPath(u"../../up.txt"), 2, 100, 2, true);
    listing.InsertListingItem(ArchiveBase::SplitMemberPath(u"./a//./b\\d.txt"), 3, 200, 4, true);
    listing.InsertListingItem(ArchiveBase::SplitMemberPath(u".."), 4, 900, 0, false);

    const ArchiveEntry& root = listing.Root();
    // The latest member time below the root, 500. The 900 belongs to "..", which adds no entry and
    // no time.
    EXPECT_EQ(root.time, 500u);
    EXPECT_EQ(root.children.size(), 3u);
    EXPECT_EQ(root.children.count(u".."), 0u);
    EXPECT_EQ(root.children.at(u"a").time, 500u);
    // Holds c.txt and d.txt: empty and "." parts are dropped and a backslash separates like a
    // slash, so "./a//./b\d.txt" lands in a/b.
    EXPECT_EQ(root.children.at(u"a").children.at(u"b").children.size(), 2u);
    // Its only member has no time, so there is nothing to raise the folder from 0.
    EXPECT_EQ(root.children.at(u"x").time, 0u);
    EXPECT_EQ(root.children.at(u"up.txt").itemIndex, 2u);
    auto [name, entry] = listing.FindEntry(u"a\\b/d.txt");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(name, u"d.txt");
    EXPECT_EQ(entry->size, 4u);
    // Names are looked up with their case, so "A" doesn't find "a".
    EXPECT_EQ(listing.FindEntry(u"A/b/d.txt").second, nullptr);
}

// The tree as lines "path kind size index time", depth first in the listing's order.
void DumpTree(const ArchiveEntry& entry, const std::u16string& path, std::vector<std::string>& lines) {
    for (const auto& [name, child] : entry.children) {
        std::u16string full = path + u"/" + name;
        lines.push_back(std::string(full.begin(), full.end()) + (child.isFile ? " file " : " folder ") +
                        std::to_string(child.size) + " " + std::to_string(child.itemIndex) + " " +
                        std::to_string(child.time));
        // Descends into files too, because an entry listed as a file can still hold children, as
        // "a/b" does below.
        DumpTree(child, full, lines);
    }
}

TEST(ArchiveListing, MembersSharingFoldersWithTheirPredecessorsLandWhereTheirPathsSay) {
    // Consecutive members sharing folders, folders whose names differ only by case or follow dots, a
    // file entered over a folder that held the previous members, and members below that file.
    const char16_t* members[] = {
        u"a/b/x.txt",           u"a/b/y.txt",       u"a/b/c/deep.txt", u"a/b",
        u"a/b/after.txt",       u"a/b/c/again.txt", u"A/b/x.txt",      u"a/B/x.txt",
        u"./a/./b/dots.txt",    u"a/c/z.txt",       u"a/x.txt",        u"a/c/z.txt",
        u"q/r/s/t.txt",         u"q/r/u.txt",       u"q/r/",           u"q/../q/r/s/v.txt",
        u"a/b/x.txt/under.txt",
    };
    HandListing listing;
    uint32_t index = 0;
    for (const char16_t* member : members) {
        const bool isFile = std::u16string(member).back() != u'/';
        // Size, index and time all follow from the member's place: "a/x.txt" at index 10 gets size
        // 11 and time 200, so each expected line tells which insertion made it.
        listing.InsertListingItem(ArchiveBase::SplitMemberPath(member), index, 100 + index * 10, index + 1,
                                  isFile);
        ++index;
    }
    std::vector<std::string> lines;
    DumpTree(listing.Root(), u"", lines);
    // Entering "a/b" as a file drops what it held, so y.txt and c/deep.txt are gone, while later
    // members gather below it and raise its time from 130 to 260. The second "a/c/z.txt" replaces
    // the first. ".." is dropped, not resolved, so "q/../q/r/s/v.txt" lands in /q/q/r/s. "q/r/"
    // gives the existing folder its own size and index and keeps its children.
    const std::vector<std::string> expected = {
        "/A folder 0 0 160",
        "/A/b folder 0 0 160",
        "/A/b/x.txt file 7 6 160",
        "/a folder 0 0 260",
        "/a/B folder 0 0 170",
        "/a/B/x.txt file 8 7 170",
        "/a/b file 4 3 260",
        "/a/b/after.txt file 5 4 140",
        "/a/b/c folder 0 0 150",
        "/a/b/c/again.txt file 6 5 150",
        "/a/b/dots.txt file 9 8 180",
        "/a/b/x.txt folder 0 0 260",
        "/a/b/x.txt/under.txt file 17 16 260",
        "/a/c folder 0 0 210",
        "/a/c/z.txt file 12 11 210",
        "/a/x.txt file 11 10 200",
        "/q folder 0 0 250",
        "/q/q folder 0 0 250",
        "/q/q/r folder 0 0 250",
        "/q/q/r/s folder 0 0 250",
        "/q/q/r/s/v.txt file 16 15 250",
        "/q/r folder 15 14 240",
        "/q/r/s folder 0 0 220",
        "/q/r/s/t.txt file 13 12 220",
        "/q/r/u.txt file 14 13 230",
    };
    EXPECT_EQ(lines, expected);
}

TEST(ArchiveFormats, TheTableFindsFormatsByTheEndOfTheName) {
    // libarchive is compared only for names that are found. The case of the ending doesn't matter,
    // but a bare "zip" without a dot isn't an archive name.
    struct Case {
        const char16_t* name;
        bool found;
        bool libarchive;
    } cases[] = {
        {u"x.ZIP", true, true},    {u"x.tar.gz", true, true}, {u"x.TAR.Z", true, true},
        {u"x.7z", true, false},    {u"x.rar", true, false},   {u"x.udf", true, false},
        {u"x.iso", true, true},    {u"x.txt", false, false},  {u"zip", false, false},
        {u"x.tar.bz", true, true},
    };
    for (const Case& c : cases) {
        auto format = FindArchiveFormat(c.name);
        EXPECT_EQ(format.has_value(), c.found);
        if (format) {
            EXPECT_EQ(format->readWithLibArchive, c.libarchive);
        }
    }
}

} // namespace
