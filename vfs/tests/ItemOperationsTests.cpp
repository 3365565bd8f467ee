// Item operations through the registry: retries on sharing violations, missing items, copies.
#include "settings/SettingIds.h"
#include "vfs/tests/VfsTestSupport.h"

#include "foundation/FileSystemItemInfo.h"
#include "interfaces/Konfa70VFS.h"
#include "platform/Utf.h"
#include "vfs/FileSystemHost.h"

#include <sys/stat.h>

using namespace konfa::testing;
using ondrix::base::FileException;
using ondrix::base::GENERIC_READ;
using ondrix::base::GENERIC_WRITE;
using ondrix::konfa::VirtualFileSystemRegistry;
using ondrix::platform::Bstr;
using ondrix::platform::ComPtr;

namespace {

// The HRESULT form of Win32 error 32, ERROR_SHARING_VIOLATION: failure bit, facility 7, code 0x20.
constexpr uint32_t kSharingViolation = 0x80070020u;

// Loads a fresh registry for each test and does its file work through that registry, so the
// helpers touch the same plug-ins and counters as the calls under test. A helper call between
// reading a counter and calling Since therefore shifts the result.
class ItemOperationsTest : public RegistryTest {
protected:
    void SetUp() override {
        RegistryTest::SetUp();
        RegisterTestClasses();
        // Tests here ask for up to 5 retries, so the delay between attempts is kept at 1 to stop
        // them from adding up to a noticeable wait.
        m_settings->SetLong(ondrix::konfa::longsetting::kRetryFileIODelay, 1);
        // The extra "." entry handles local paths and schemes without an entry of their own; it
        // uses a test plug-in class too, so its work can show up in the counters.
        m_registry = Load(std::string(kTestList) +
                          "[.]\nprogid=KonfaTest.TestFS.1\ndescription=Local\nurlseparators=/\n");
    }

    // The ASSERT macros leave only this helper, not the calling test; a failed write is reported,
    // and the test then goes on without the file.
    void Write(const std::u16string& url, const std::string& bytes) {
        ComPtr<ISequentialStream> stream = m_registry->OpenFileStream(url, GENERIC_WRITE, kCreateAlways);
        uint32_t written = 0;
        ASSERT_EQ(stream->Write(bytes.data(), static_cast<uint32_t>(bytes.size()), &written), S_OK);
        // Closing is checked separately because an error that appears only when the data is
        // finished would be lost if the stream were merely released.
        ASSERT_EQ(stream.As<IFileStream>()->Close(), S_OK);
    }
    // Lets the exception of a failed open pass through, which the tests use by calling Read inside
    // Thrown.
    std::string Read(const std::u16string& url) {
        ComPtr<ISequentialStream> stream = m_registry->OpenFileStream(url, GENERIC_READ, kOpenExisting);
        std::string bytes;
        char buffer[4096];
        uint32_t read = 0;
        // A full buffer means more may follow, and a short read ends the loop. A file of 300000
        // bytes takes 73 full reads and one of 992 bytes; a file of exactly 4096 bytes needs a
        // second read that returns 0.
        do {
            EXPECT_TRUE(SUCCEEDED(stream->Read(buffer, sizeof buffer, &read)));
            bytes.append(buffer, read);
        } while (read == sizeof buffer);
        return bytes;
    }
    // GetAttributes reports failure by its return value instead of throwing, so a failure of
    // whatever kind counts here as "does not exist".
    bool Exists(const std::u16string& url) {
        return m_registry->GetAttributes(url) != INVALID_FILE_ATTRIBUTES;
    }
    // The counter is itself a file in the test file system, holding a decimal number. Reading it
    // costs one bind and one connect, which Since subtracts again.
    uint64_t Counter(const char16_t* name) {
        return std::stoull(Read(std::u16string(u"test://counter/") + name));
    }
    // How much a counter grew since `before` was read, leaving out the bind and connect of reading it.
    uint64_t Since(uint64_t before, const char16_t* name) { return Counter(name) - before - 1; }
    // Takes 100-nanosecond FILETIME ticks and splits them into halves: 0x01D1234500000000 becomes
    // low 0 and high 0x01D12345. The file must exist already, because it is bound with mustExist.
    void SetTime(const std::u16string& url, uint64_t ticks) {
        ComPtr<IFile> file = m_registry->BindFile(url, true, nullptr, 0);
        ASSERT_EQ(file.As<IFileSystemItemExt>()->put_ModificationTime(
                      FILETIME{static_cast<uint32_t>(ticks), static_cast<uint32_t>(ticks >> 32)}),
                  S_OK);
    }
    uint64_t Time(const std::u16string& url) {
        ondrix::base::FileSystemItemInfo info;
        m_registry->GetFileInfo(url, true, nullptr, info, 0);
        return info.modificationTime;
    }

    std::shared_ptr<VirtualFileSystemRegistry> m_registry;
};

// Repeats the letters a to w. The period 23 divides neither 4096 nor 10240, so a lost or swapped
// block shows as a mismatch: the byte at index 10240 is 'f', not 'a'.
std::string Pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>('a' + i % 23);
    }
    return bytes;
}

// Sorted because directory_iterator gives no fixed order. Comparing the whole list also reveals
// temporary files left beside a target.
std::vector<std::string> FolderEntries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// The URL says how many binds fail before one succeeds, and the setting says how many retries are
// allowed. Binding succeeds when retries are at least failures: 2 failures with 2 retries pass on
// the third attempt, while with 1 retry the second attempt is the last.
TEST_F(ItemOperationsTest, BindRetriesSharingViolations) {
    struct Case {
        int failures;
        int retries;
        bool succeeds;
    } cases[] = {{2, 2, true}, {2, 1, false}, {2, 0, false}, {0, 0, true}, {3, 5, true}};
    // Three cases use 2 failures, so the running number gives each its own URL and no case meets
    // an item that an earlier one has already tried.
    int id = 0;
    for (const Case& c : cases) {
        // Changed while the registry is loaded, so the registry has to read the setting for each
        // operation and not just once at load time.
        m_settings->SetLong(ondrix::konfa::longsetting::kRetryFileIO, c.retries);
        std::u16string url = u"test://busy/" + ondrix::platform::Utf8ToUtf16(std::to_string(c.failures)) +
                             u"/f" + ondrix::platform::Utf8ToUtf16(std::to_string(id++));
        uint64_t before = Counter(u"binds");
        if (c.succeeds) {
            ComPtr<IFile> file = m_registry->BindFile(url, false, nullptr, 0);
            Bstr name;
            file.As<IFileSystemItem>()->get_Basename(&name);
            // The same file-system object saw every attempt.
            EXPECT_EQ(name.ToString(),
                      u"attempt-" + ondrix::platform::Utf8ToUtf16(std::to_string(c.failures + 1)));
            // With 2 failures and a counter that stood at 10, three attempts and the second
            // reading bring it to 14, and 14 - 10 - 1 is 3.
            EXPECT_EQ(Since(before, u"binds"), static_cast<uint64_t>(c.failures + 1));
        } else {
            FileException e = Thrown([&] { m_registry->BindFile(url, false, nullptr, 0); });
            EXPECT_EQ(e.GetErrorCode(), kSharingViolation);
            // The first attempt is not a retry, so 1 allowed retry makes 2 binds and 0 retries
            // make 1.
            EXPECT_EQ(Since(before, u"binds"), static_cast<uint64_t>(c.retries + 1));
        }
    }
}

// Separates errors worth retrying from final ones, this time for folders. Access denied
// (0x80070005) ends after one bind; the lost network name (0x80070040) and the sharing violation
// (0x80070020) are tried until the retries run out.
TEST_F(ItemOperationsTest, OtherFailuresAreNotRetried) {
    m_settings->SetLong(ondrix::konfa::longsetting::kRetryFileIO, 5);
    for (const char16_t* url :
         {u"test://fail/80070005/x", u"test://fail/80070040/x", u"test://fail/80070020/x"}) {
        uint64_t before = Counter(u"binds");
        FileException e = Thrown([&] { m_registry->BindFolder(url, true, nullptr, 0); });
        bool transient = e.GetErrorCode() != 0x80070005u;
        // The 6 is one first attempt plus the 5 retries set above.
        EXPECT_EQ(Since(before, u"binds"), transient ? 6u : 1u) << ondrix::platform::Utf16ToUtf8(url);
    }
}

// Here binding works and opening is what fails, twice for the "2" in the URL. The item written
// under files/ is reached by the same last name under busyopen/.
TEST_F(ItemOperationsTest, OpenRetriesSharingViolationsOnTheSameFile) {
    Write(u"test://files/busyopen", "payload");
    m_settings->SetLong(ondrix::konfa::longsetting::kRetryFileIO, 2);
    EXPECT_EQ(Read(u"test://busyopen/2/busyopen"), "payload");
    m_settings->SetLong(ondrix::konfa::longsetting::kRetryFileIO, 1);
    // The two busy opens happen again although the previous Read got past them, and a single retry
    // covers only the first. The error that comes out is the plug-in's own, with its detail text.
    FileException e = Thrown([&] { Read(u"test://busyopen/2/busyopen"); });
    EXPECT_EQ(e.GetErrorCode(), kSharingViolation);
    EXPECT_EQ(e.GetDetail(), u"The test file is busy.");
}

TEST_F(ItemOperationsTest, EmptyUrlThatMustExistFailsBeforeAnyPlugin) {
    uint64_t connects = Counter(u"connects");
    // Both failing calls are measured against one reading of the counter, so the 0 below covers
    // BindFile and BindFolder together.
    FileException e = Thrown([&] { m_registry->BindFile(u"", true, nullptr, 0); });
    EXPECT_EQ(e.GetErrorCode(), 0x80070002u);
    e = Thrown([&] { m_registry->BindFolder(u"", true, nullptr, 0); });
    EXPECT_EQ(e.GetErrorCode(), 0x80070002u);
    EXPECT_EQ(Since(connects, u"connects"), 0u);
    // Without mustExist the plug-in of the empty URL is asked.
    connects = Counter(u"connects");
    m_registry->BindFile(u"", false, nullptr, 0);
    EXPECT_EQ(Since(connects, u"connects"), 1u);
}

// A successful bind without mustExist says nothing about existence; the missing file is noticed
// only when it is opened. Both routes end in the same "file not found" code.
TEST_F(ItemOperationsTest, MissingFileBindsUnlessItMustExistAndThenCannotBeRead) {
    ComPtr<IFile> file = m_registry->BindFile(u"test://files/never-written", false, nullptr, 0);
    EXPECT_TRUE(file);
    FileException e = Thrown([&] { Read(u"test://files/never-written"); });
    EXPECT_EQ(e.GetErrorCode(), 0x80070002u);
    e = Thrown([&] { m_registry->BindFile(u"test://files/never-written", true, nullptr, 0); });
    EXPECT_EQ(e.GetErrorCode(), 0x80070002u);
}

TEST_F(ItemOperationsTest, CopyWithinOneFileSystemIsThePluginsCopy) {
    Write(u"test://files/plugin-src", "by plug-in");
    // The flags must reach the plug-in unchanged. It records them in decimal in .lastflags, so
    // 0x801 is read back as 2049.
    m_registry->CopyFile(u"test://files/plugin-src", u"test://files/plugin-dst", 0x801, nullptr, nullptr);
    EXPECT_EQ(Read(u"test://files/plugin-dst"), "by plug-in");
    EXPECT_EQ(Read(u"test://files/.lastflags"), "2049");
    // A file system without IFileSystemCopyEx copies through IFileSystem::CopyFile.
    Write(u"bare://files/plugin-src", "bare");
    m_registry->CopyFile(u"bare://files/plugin-src", u"bare://files/plugin-dst", 0x801, nullptr, nullptr);
    EXPECT_EQ(Read(u"bare://files/plugin-dst"), "bare");
    // The record is shared by both schemes: "none" in place of 2049 shows that the bare copy ran
    // in the plug-in and received no flags.
    EXPECT_EQ(Read(u"test://files/.lastflags"), "none");
}

TEST_F(ItemOperationsTest, CancelledPluginCopyIsReportedAsCancelled) {
    Write(u"test://files/cancel-src", "x");
    ondrix::base::CEventSemaphore cancel(true);
    // Set once before the loop; both passes rely on the event still being set.
    cancel.Set();
    // The plug-in stops with ERROR_OPERATION_ABORTED; one that stops but answers S_OK is not believed.
    for (const char16_t* destination : {u"test://files/cancel-dst", u"test://files/liar-dst"}) {
        FileException e = Thrown(
            [&] { m_registry->CopyFile(u"test://files/cancel-src", destination, 0, nullptr, &cancel); });
        EXPECT_TRUE(e.IsCancellation());
        // Win32 error 995 (0x3E3), ERROR_OPERATION_ABORTED, as an HRESULT. The registry gives this
        // code even for the destination whose plug-in answered S_OK.
        EXPECT_EQ(e.GetErrorCode(), 0x800703E3u);
        EXPECT_EQ(e.GetDetail(), u"The copy of \"test://files/cancel-src\" to \"" +
                                     std::u16string(destination) + u"\" was cancelled.");
        EXPECT_FALSE(Exists(destination));
    }
}

TEST_F(ItemOperationsTest, PluginCopyFailureNamesBothFiles) {
    FileException e = Thrown([&] {
        m_registry->CopyFile(u"test://files/absent", u"test://files/absent-copy", 0, nullptr, nullptr);
    });
    EXPECT_EQ(e.GetErrorCode(), 0x80070002u);
    // A copy has two files to blame, so the subject quotes source and destination, while the
    // detail keeps the plug-in's own wording.
    EXPECT_EQ(e.GetSubject(), u"\"test://files/absent\" to \"test://files/absent-copy\"");
    EXPECT_EQ(e.GetDetail(), u"No such test file to copy.");
}

TEST_F(ItemOperationsTest, StreamedCopyBetweenFileSystemsKeepsBytesAndTime) {
    // Same ProgID, another description: two file systems, so the copy is streamed.
    const std::string bytes = Pattern(300000);
    // A marker that a plug-in copy would overwrite with its flags; finding it intact at the end
    // proves that the copy was streamed.
    Write(u"test://files/.lastflags", "unset");
    Write(u"test://files/stream-src", bytes);
    // Set after the write so that writing cannot change it; the copy has to carry exactly this
    // time to the destination.
    SetTime(u"test://files/stream-src", 0x01D1234500000000ull);
    m_registry->CopyFile(u"test://files/stream-src", u"test2://files/stream-dst", 0, nullptr, nullptr);
    EXPECT_EQ(Read(u"test2://files/stream-dst"), bytes);
    EXPECT_EQ(Time(u"test2://files/stream-dst"), 0x01D1234500000000ull);
    // The plug-in's own copy was not used.
    EXPECT_EQ(Read(u"test://files/.lastflags"), "unset");
}

// The event is set before each copy starts, yet files of up to 10240 bytes are copied whole. It is
// looked at only when a full block is done and more data follows, so 10241 bytes, one block plus
// one byte, is the smallest size that stops.
TEST_F(ItemOperationsTest, StreamedCopyTestsCancellationEvery10240Bytes) {
    ondrix::base::CEventSemaphore cancel(true);
    cancel.Set();
    struct Case {
        size_t size;
        bool cancelled;
    } cases[] = {{0, false}, {1, false}, {10240, false}, {10241, true}, {50000, true}};
    for (const Case& c : cases) {
        // The size in the name keeps the cases apart, so a file finished by one case cannot be
        // mistaken for a partial file of another.
        std::u16string suffix = ondrix::platform::Utf8ToUtf16(std::to_string(c.size));
        std::u16string source = u"test://files/stop-" + suffix;
        std::u16string destination = u"test2://files/stop-" + suffix;
        Write(source, Pattern(c.size));
        if (c.cancelled) {
            FileException e = Thrown([&] { m_registry->CopyFile(source, destination, 0, nullptr, &cancel); });
            EXPECT_TRUE(e.IsCancellation()) << c.size;
            // No partial file is left behind.
            EXPECT_FALSE(Exists(destination)) << c.size;
        } else {
            m_registry->CopyFile(source, destination, 0, nullptr, &cancel);
            EXPECT_EQ(Read(destination), Pattern(c.size));
        }
    }
}

TEST_F(ItemOperationsTest, FailedStreamedCopyLeavesNoPartialFile) {
    // Twice the 100000 bytes the destination accepts, so the failure comes in the middle of the
    // copy, after data has been written.
    Write(u"test://files/big", Pattern(200000));
    // The destination stream fails once 100000 bytes are written.
    FileException e = Thrown([&] {
        m_registry->CopyFile(u"test://files/big", u"test2://failwrite/100000/partial", 0, nullptr, nullptr);
    });
    EXPECT_NE(e.GetErrorCode(), 0u);
    // A write error must stay distinguishable from a cancellation, or callers would take a broken
    // copy for one the user stopped.
    EXPECT_FALSE(e.IsCancellation());
    EXPECT_FALSE(Exists(u"test://files/partial"));
}

TEST_F(ItemOperationsTest, StreamedCopyToALocalFileReplacesItOnlyWhenComplete) {
    const std::string bytes = Pattern(70000);
    Write(u"test://files/local-src", bytes);
    SetTime(u"test://files/local-src", 0x01D1234500000000ull);
    // Spaces, quotes and a backslash are ordinary characters in a POSIX file name and must survive
    // the way from URL to path unchanged.
    auto target = m_dir / "out dir" / "target 'x' \\ name.txt";
    // The copy does not create missing folders itself, so the parent has to exist first.
    std::filesystem::create_directories(target.parent_path());
    std::u16string targetUrl = ondrix::platform::Utf8ToUtf16(target.string());

    // A new file.
    m_registry->CopyFile(u"test://files/local-src", targetUrl, 0, nullptr, nullptr);
    EXPECT_EQ(TempDir::Read(target), bytes);
    EXPECT_EQ(FolderEntries(target.parent_path()), std::vector<std::string>{target.filename().string()});
    struct stat st;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // Converts Unix time to FILETIME ticks: 116444736000000000 is the span from 1601 to 1970 in
    // units of 100 nanoseconds, a second is 10000000 ticks, and nanoseconds are divided by 100.
    EXPECT_EQ(116444736000000000ull + static_cast<uint64_t>(st.st_mtim.tv_sec) * 10000000ull +
                  static_cast<uint64_t>(st.st_mtim.tv_nsec) / 100,
              0x01D1234500000000ull);

    // An existing file keeps its permissions.
    m_dir.Write("out dir/target 'x' \\ name.txt", "old");
    ::chmod(target.c_str(), 0640);
    m_registry->CopyFile(u"test://files/local-src", targetUrl, 0, nullptr, nullptr);
    EXPECT_EQ(TempDir::Read(target), bytes);
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The mask drops the file type bits of st_mode. 0640 differs from 0600 and 0644, the usual
    // modes of new files, so a replacement that took a default mode would be noticed.
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // A cancelled copy leaves the old file as it was and nothing beside it.
    m_dir.Write("out dir/target 'x' \\ name.txt", "old");
    // The source has 70000 bytes, well over one 10240-byte block. A source that fitted into one
    // block would be copied in full despite the set event.
    ondrix::base::CEventSemaphore cancel(true);
    cancel.Set();
    FileException e =
        Thrown([&] { m_registry->CopyFile(u"test://files/local-src", targetUrl, 0, nullptr, &cancel); });
    EXPECT_TRUE(e.IsCancellation());
    EXPECT_EQ(TempDir::Read(target), "old");
    EXPECT_EQ(FolderEntries(target.parent_path()), std::vector<std::string>{target.filename().string()});
}

TEST_F(ItemOperationsTest, StreamedCopyThroughASymbolicLinkReplacesTheFileItLeadsTo) {
    Write(u"test://files/link-src", "new");
    auto real = m_dir.Write("real.txt", "old");
    auto link = m_dir / "link.txt";
    std::filesystem::create_symlink(real, link);
    m_registry->CopyFile(u"test://files/link-src", ondrix::platform::Utf8ToUtf16(link.string()), 0, nullptr,
                         nullptr);
    // Replacing the path by name would turn the link into a plain file and leave real.txt old, so
    // the link and the file behind it are both checked.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(TempDir::Read(real), "new");
}

TEST_F(ItemOperationsTest, StreamedCopyIntoAMissingFolderFailsCleanly) {
    Write(u"test://files/nofolder-src", "x");
    auto target = m_dir / "missing" / "out.txt";
    FileException e = Thrown([&] {
        m_registry->CopyFile(u"test://files/nofolder-src", ondrix::platform::Utf8ToUtf16(target.string()), 0,
                             nullptr, nullptr);
    });
    EXPECT_EQ(e.GetErrorCode(), 0x80070002u);
    // The failed copy must not have created the folder on its way.
    EXPECT_FALSE(std::filesystem::exists(m_dir / "missing"));
}

TEST_F(ItemOperationsTest, DeleteItemAndItems) {
    Write(u"test://files/del-a", "a");
    m_registry->DeleteItem(u"test://files/del-a", true, false, nullptr);
    EXPECT_FALSE(Exists(u"test://files/del-a"));
    // A missing item cannot be deleted.
    FileException e = Thrown([&] { m_registry->DeleteItem(u"test://files/del-a", true, false, nullptr); });
    EXPECT_EQ(e.GetErrorCode(), 0x80070002u);

    Write(u"test://files/del-cancel", "c");
    e = Thrown([&] { m_registry->DeleteItem(u"test://files/del-cancel", false, false, nullptr); });
    EXPECT_TRUE(e.IsCancellation());
    EXPECT_EQ(e.GetDetail(), u"Deleting \"test://files/del-cancel\" was cancelled.");
    // A cancelled deletion leaves the item in place, which also means that the DeleteItems call
    // below still finds it.
    EXPECT_TRUE(Exists(u"test://files/del-cancel"));

    Write(u"test://files/del-b", "b");
    Write(u"test://files/del-c", "c");
    m_registry->DeleteItems(u"test://files/",
                            ComPtr<IUrlCollection>(new ondrix::konfa::CUrlCollection(
                                {u"test://files/del-b", u"test://files/del-c"})),
                            true, false, nullptr);
    EXPECT_FALSE(Exists(u"test://files/del-b"));
    EXPECT_FALSE(Exists(u"test://files/del-c"));
    e = Thrown([&] {
        m_registry->DeleteItems(
            u"test://files/",
            ComPtr<IUrlCollection>(new ondrix::konfa::CUrlCollection({u"test://files/del-cancel"})), false,
            false, nullptr);
    });
    EXPECT_TRUE(e.IsCancellation());
}

TEST_F(ItemOperationsTest, Attributes) {
    Write(u"test://files/attr", "a");
    EXPECT_EQ(m_registry->GetAttributes(u"test://files/attr"), FILE_ATTRIBUTE_NORMAL);
    m_registry->SetAttributes(u"test://files/attr", FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(m_registry->GetAttributes(u"test://files/attr"), FILE_ATTRIBUTE_READONLY);
    uint32_t code = 0;
    EXPECT_EQ(m_registry->GetAttributes(u"test://files/none", &code), INVALID_FILE_ATTRIBUTES);
    // Asking for attributes gives "path not found" (3), unlike opening a missing file, which gives
    // "file not found" (2). The code comes back through the optional pointer, with no exception.
    EXPECT_EQ(code, 0x80070003u);
    m_registry->CreateFolder(u"test://files/folder", nullptr);
    EXPECT_EQ(m_registry->GetAttributes(u"test://files/folder"), FILE_ATTRIBUTE_DIRECTORY);
    Write(u"test://files/readonly-attributes", "r");
    FileException e = Thrown([&] { m_registry->SetAttributes(u"test://files/readonly-attributes", 0); });
    EXPECT_EQ(e.GetDetail(), u"The test attributes cannot change.");
}

TEST_F(ItemOperationsTest, ComparableNames) {
    struct Case {
        std::u16string url;
        std::u16string fullPath;
        std::u16string name;
    } cases[] = {
        {u"test://files/dir/Name.txt", u"fs:test://files/dir/Name.txt", u"fs:Name.txt"},
        {u"test://cmpfail-full/dir/n", u"before", u"fs:n"},
        {u"bare://files/dir/Name.txt", u"item:bare://files/dir/Name.txt", u"item:Name.txt"},
        {u"bare://cmpfail-full/d/n", u"before", u"item:n"},
    };
    for (const Case& c : cases) {
        std::u16string fullPath = u"before";
        std::u16string name = u"before";
        m_registry->GetComparableNames(c.url, fullPath, name);
        EXPECT_EQ(fullPath, c.fullPath);
        EXPECT_EQ(name, c.name);
    }
    for (const char16_t* url : {u"test://cmpfail-name/n", u"bare://cmpfail-name/n"}) {
        std::u16string fullPath, name;
        FileException e = Thrown([&] { m_registry->GetComparableNames(url, fullPath, name); });
        EXPECT_EQ(e.GetDetail(), u"The test name cannot be compared.");
        EXPECT_EQ(e.GetErrorCode(), static_cast<uint32_t>(E_FAIL));
    }
}

TEST_F(ItemOperationsTest, CapabilityLevels) {
    using ondrix::konfa::kCapabilityUnknown;
    // The rows fit a level read as bits: without bit 1 nothing holds, so 6 gives three times no; 5
    // is supported only, 3 adds efficient, and full needs 7. A failing plug-in and a reported
    // 65535 both become kCapabilityUnknown, which answers no to every question.
    struct Case {
        std::u16string url;
        uint32_t level;
        bool supported, efficient, full;
    } cases[] = {
        {u"test://cap/5/x", 5, true, false, false},
        {u"test://cap/3/x", 3, true, true, false},
        {u"test://cap/7/x", 7, true, true, true},
        {u"test://cap/6/x", 6, false, false, false},
        {u"test://capfail/x", kCapabilityUnknown, false, false, false},
        {u"test://cap/65535/x", kCapabilityUnknown, false, false, false},
        {u"nobody://x", 1, true, false, false}, // an unregistered scheme goes to the local entry
    };
    for (const Case& c : cases) {
        EXPECT_EQ(m_registry->GetCapability({c.url}, ifsGetAttributes), c.level);
        EXPECT_EQ(m_registry->IsCapabilitySupported(c.url, ifsGetAttributes), c.supported);
        EXPECT_EQ(m_registry->IsCapabilityEfficient(c.url, ifsGetAttributes), c.efficient);
        EXPECT_EQ(m_registry->HasFullCapability(c.url, ifsGetAttributes), c.full);
    }
    // With no URLs there is no one to ask, and the answer is unknown instead of an exception.
    EXPECT_EQ(m_registry->GetCapability({}, ifsGetAttributes), kCapabilityUnknown);
    // Capability questions never connect the file system.
    uint64_t connects = Counter(u"connects");
    m_registry->GetCapability({u"test://cap/7/x", u"test://cap/1/y"}, ifsGetLastModified);
    EXPECT_EQ(Since(connects, u"connects"), 0u);
}

TEST_F(ItemOperationsTest, JoiningPaths) {
    // The "|" can come only from the plug-in, so this shows that its answer is returned as it is.
    EXPECT_EQ(m_registry->AppendPathToUrl(u"test://files/d", u"sub/x"), u"test://files/d|sub/x");
    // The plug-in declines: the registry joins with the first separator.
    EXPECT_EQ(m_registry->AppendPathToUrl(u"test://noappend/d", u"sub/x"), u"test://noappend/d/sub/x");
    // Without a base URL a plain path is joined, and a separator already at its end is not
    // doubled.
    EXPECT_EQ(m_registry->AppendPathToUrl(nullptr, u"/home/a/", u"b"), u"/home/a/b");
    // A registry with no entries has no configured separator to take and still joins with "/".
    VirtualFileSystemRegistry empty;
    EXPECT_EQ(empty.AppendPathToUrl(u"/home/a", u"b"), u"/home/a/b");
}

TEST_F(ItemOperationsTest, TemporaryNamesPropertiesAndIcons) {
    std::u16string temporary;
    m_registry->GetTemporaryFileName(u"test://files/t", temporary);
    EXPECT_EQ(temporary, u"test://files/t.tmp");
    FileException e = Thrown([&] { m_registry->GetTemporaryFileName(u"test://files/notemp", temporary); });
    EXPECT_EQ(e.GetDetail(), u"The test file system has no temporary names.");
    Write(u"test://files/props", "p");
    // For properties and icons, false means that the plug-in did not handle the request; it is an
    // ordinary answer and does not throw.
    EXPECT_FALSE(m_registry->ShowItemProperties(u"test://files/props", nullptr));
    void* list = nullptr;
    int32_t index = -1;
    EXPECT_FALSE(m_registry->GetItemIcon(u"test://files/props", false, false, &list, &index, nullptr));
    EXPECT_FALSE(m_registry->IsArchiveFile(u"test://files/props", u"props.zip"));
}

TEST_F(ItemOperationsTest, TheFoundationReachesFilesThroughTheRegistry) {
    Write(u"test://files/foundation", "through the foundation");
    // From here the process-wide registry is the one under test, and the foundation's narrower
    // interface has to reach the same files.
    ondrix::base::SetVirtualFileSystemRegistry(m_registry);
    auto registry = ondrix::base::RequireVirtualFileSystemRegistry();
    ondrix::base::FileSystemItemInfo info;
    registry->GetFileInfo(u"test://files/foundation", true, info);
    EXPECT_EQ(info.size, 22u);
    EXPECT_EQ(info.GetBasename(), u"foundation");
    // The file system would give "fs:" for this scheme, so "item:" shows that the file information
    // takes its comparable name from the item.
    EXPECT_EQ(info.GetComparableBasename(), u"item:foundation");

    ComPtr<IStream> stream;
    // The blanks around the URL are deliberate: they must be trimmed before the entry is looked
    // up.
    registry->OpenFileStream(u"  test://files/foundation ", GENERIC_READ, kOpenExisting, &stream);
    char buffer[64] = {};
    uint32_t read = 0;
    // S_FALSE marks a read that got less than asked, here 22 of 64 bytes. It is still a success
    // code, so the count has to be used.
    EXPECT_EQ(stream->Read(buffer, sizeof buffer, &read), S_FALSE);
    EXPECT_EQ(std::string(buffer, read), "through the foundation");
    // A plug-in stream that cannot seek says so instead of pretending.
    EXPECT_EQ(stream->Seek(0, STREAM_SEEK_SET, nullptr), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(stream.As<IFileStream>()->Close(), S_OK);

    std::u16string errorText;
    ComPtr<IStream> missing;
    ondrix::base::FileSystemItemInfo absent;
    absent.SetFullPath(u"test://files/absent-for-foundation");
    // This route reports failure by HRESULT and text and does not throw. Only the start of the
    // text is compared, so more may follow the plug-in's message.
    EXPECT_EQ(absent.OpenStream(&missing, errorText), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(errorText.find(u"No such test file."), 0u);
    // The process-wide pointer outlives the test and must be cleared, or later tests would see
    // this registry. The checks above are EXPECTs, which do not return, so a failed one still gets
    // here.
    ondrix::base::SetVirtualFileSystemRegistry(nullptr);
}
