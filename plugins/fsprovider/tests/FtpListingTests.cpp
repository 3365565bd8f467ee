// The listing parsers on fixed lines of the kinds real servers send: MLSD facts, Unix "ls -l" lines of
// several servers and DOS/IIS lines, and lines a hostile or broken server might send.

#include "plugins/fsprovider/ftpobjects/FtpListing.h"

#include <gtest/gtest.h>

#include <ctime>
#include <sstream>

using namespace ondrix::fsprovider;
using namespace std::string_literals;

namespace {

uint64_t Ticks(int64_t unixSeconds) {
    return static_cast<uint64_t>(unixSeconds + 11644473600) * 10000000ull;
}

class FtpListingParsers : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    // 2024-06-15 12:00:00 UTC.
    const std::time_t now = 1718452800;
};

TEST_F(FtpListingParsers, MachineListingLines) {
    struct Case {
        const char* line;
        bool parsed;
        const char* name;
        bool folder;
        bool readOnly;
        uint64_t size;
        uint64_t modified;
    } cases[] = {
        {"type=file;size=1234;modify=20200102030405;perm=adfrw; a b.txt", true, "a b.txt", false, false, 1234,
         Ticks(1577934245)},
        {"type=file;size=5;modify=20200102030405.123;perm=r;  lead", true, " lead", false, true, 5,
         Ticks(1577934245)},
        {"Type=dir;Modify=20200102030405;Perm=flcdmpe; dir with space", true, "dir with space", true, false,
         0, Ticks(1577934245)},
        {"type=cdir;modify=20200102030405; .", false, "", false, false, 0, 0},
        {"type=pdir;modify=20200102030405; ..", false, "", false, false, 0, 0},
        {"type=OS.unix=slink:/x;size=3; link", true, "link", false, false, 3, 0},
        {"type=file;size=1;modify=20201340250000; bad date", true, "bad date", false, false, 1, 0},
        {"size=1; no type", false, "", false, false, 0, 0},
        {"type=file;size=99999999999999999999999; huge", true, "huge", false, false, 0, 0},
        {"no facts at all", false, "", false, false, 0, 0},
    };
    for (const Case& c : cases) {
        FtpListEntry entry;
        ASSERT_EQ(ParseMlsdLine(c.line, entry), c.parsed) << c.line;
        if (!c.parsed) {
            continue;
        }
        EXPECT_EQ(entry.name, c.name) << c.line;
        EXPECT_EQ(entry.isFolder, c.folder) << c.line;
        EXPECT_EQ(entry.readOnly, c.readOnly) << c.line;
        EXPECT_EQ(entry.size, c.size) << c.line;
        EXPECT_EQ(entry.modified, c.modified) << c.line;
    }
}

TEST_F(FtpListingParsers, UnixAndDosListLines) {
    struct Case {
        const char* line;
        bool parsed;
        const char* name;
        bool folder;
        bool readOnly;
        uint64_t size;
        int64_t modified; // Unix seconds; -1: not checked
    } cases[] = {
        // vsftpd / GNU ls, with and without the year.
        {"-rw-r--r--    1 1000     1000         1234 Jan 02  2020 a b.txt", true, "a b.txt", false, false,
         1234, 1577923200},
        {"drwxr-xr-x    2 ftp      ftp          4096 Mar 05 14:30 dir with space", true, "dir with space",
         true, false, 0, 1709649000},
        // A date later than tomorrow without a year is last year's.
        {"-rw-r--r--    1 owner    group          10 Dec 24 18:00 gift", true, "gift", false, false, 10,
         1703440800},
        // ProFTPD, owner names with digits, and a read-only file.
        {"-r--r--r--   1 user1 group2   7 Jun 15 11:59 read only", true, "read only", false, true, 7,
         1718452740},
        // No group column.
        {"-rw-r--r--   1 owner   42 Feb  1  2021 nogroup", true, "nogroup", false, false, 42, 1612137600},
        // Names with several spaces inside and at the front; a link keeps its own name.
        {"-rw-r--r--   1 u g   1 Jan  1  2022   two  lead", true, "  two  lead", false, false, 1, 1640995200},
        {"lrwxrwxrwx   1 u g  11 Jan  1  2022 latest -> releases/9", true, "latest", false, false, 11,
         1640995200},
        {"drwxrwsr-x+  3 u g 4096 Jan  1  2022 acl", true, "acl", true, false, 0, 1640995200},
        // IIS in DOS form, two- and four-digit years, 12- and 24-hour times.
        {"01-02-20  03:04PM       <DIR>          Folder Name", true, "Folder Name", true, false, 0,
         1577977440},
        {"01-02-20  12:04AM                 1234 file name.txt", true, "file name.txt", false, false, 1234,
         1577923440},
        {"06-15-2024  23:59                    5 late", true, "late", false, false, 5, 1718495940},
        // Not entries.
        {"total 12", false, "", false, false, 0, -1},
        {"", false, "", false, false, 0, -1},
        {"-rw-r--r--    1 u g 12 Foo 02  2020 badmonth", false, "", false, false, 0, -1},
        {"-rw-r--r--    1 u g 12 Jan 02  2020", false, "", false, false, 0, -1},
        {"13-45-20  03:04PM   <DIR>   bad date", true, "bad date", true, false, 0, 0},
        {"01-02-20  25:04XM   <DIR>   bad time", false, "", false, false, 0, -1},
    };
    for (const Case& c : cases) {
        FtpListEntry entry;
        ASSERT_EQ(ParseListLine(c.line, now, entry), c.parsed) << c.line;
        if (!c.parsed) {
            continue;
        }
        EXPECT_EQ(entry.name, c.name) << c.line;
        EXPECT_EQ(entry.isFolder, c.folder) << c.line;
        EXPECT_EQ(entry.readOnly, c.readOnly) << c.line;
        EXPECT_EQ(entry.size, c.size) << c.line;
        if (c.modified >= 0) {
            EXPECT_EQ(entry.modified, c.modified == 0 ? 0 : Ticks(c.modified)) << c.line;
        }
    }
}

TEST_F(FtpListingParsers, ListTimesAreTheServersLocalTime) {
    ::setenv("TZ", "CET-1", 1);
    ::tzset();
    FtpListEntry entry;
    ASSERT_TRUE(ParseListLine("-rw-r--r-- 1 u g 1 Jan 02  2020 f", now, entry));
    EXPECT_EQ(entry.modified, Ticks(1577923200 - 3600));
    ASSERT_TRUE(ParseMlsdLine("type=file;modify=20200102000000; f", entry));
    EXPECT_EQ(entry.modified, Ticks(1577923200));
}

// Names that are paths, not names, never come out of a listing, whatever the server sends.
TEST_F(FtpListingParsers, HostileNamesAreSkipped) {
    std::string listing = "type=file;size=1; ok\r\n"
                          "type=file;size=1; ../escape\r\n"
                          "type=dir; ..\r\n"
                          "type=dir; .\r\n"
                          "type=file;size=1; a/b\r\n"
                          "type=file;size=1; /etc/passwd\r\n"
                          "type=file;size=1; nul\0inside\r\n"
                          "type=file;size=1; ctl\x01name\r\n"
                          "type=file;size=1; \r\n"
                          "type=file;size=1; "s +
                          std::string(kMaxListingLine, 'x') + "\r\n" + "type=file;size=1; last";
    auto entries = ParseListing(listing, true, now);
    std::vector<std::string> names;
    for (const auto& entry : entries) {
        names.push_back(entry.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"ok", "ctl\x01name", "last"}));

    std::string plain = "drwxr-xr-x 2 u g 4096 Jan 01 2020 ..\n"
                        "drwxr-xr-x 2 u g 4096 Jan 01 2020 .\n"
                        "-rw-r--r-- 1 u g 1 Jan 01 2020 x/../../y\n"
                        "-rw-r--r-- 1 u g 1 Jan 01 2020 fine\n";
    entries = ParseListing(plain, false, now);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "fine");
}

} // namespace

// Against a fake server that lists hostile names: nothing it names leads outside the folder asked for.
#include "plugins/fsprovider/tests/FtpTestSupport.h"

namespace {

using namespace ondrix::fsprovider::testing;

TEST(HostileFtpServer, ListingsAndTreeDeletesStayInsideTheFolder) {
    ::konfa::testing::TempDir dir;
    std::string log = (dir / "commands.log").string();
    FtpServer server(std::string("hostile_ftp_server.py"), std::vector<std::string>{log});
    ComPtr<FakeHost> host{new FakeHost};
    ComPtr<IFileSystem> fs = MakeFtpFileSystem(host.Get());

    std::vector<std::u16string> names;
    for (auto& item : List(fs.Get(), server.Url(""))) {
        names.push_back(Facts(item.Get()).basename);
    }
    std::vector<std::u16string> expected = {u"ok.txt",
                                            u"bad\x01\x7f"
                                            u"date",
                                            u"last.txt", u"victim"};
    EXPECT_EQ(names, expected);

    ComPtr<IFolder> victim;
    ASSERT_EQ(BindFolder(fs.Get(), server.Url("victim"), true, victim), S_OK);
    EXPECT_EQ(victim.As<IFileSystemItem>()->Delete(VARIANT_TRUE, VARIANT_TRUE), S_OK)
        << U8(TakeErrorDescription());
    ConnectionPool::Instance().Clear();

    std::vector<std::string> changes;
    std::istringstream commands(ReadFile(log));
    for (std::string line; std::getline(commands, line);) {
        if (line.rfind("DELE ", 0) == 0 || line.rfind("RMD ", 0) == 0) {
            changes.push_back(line);
        }
    }
    std::vector<std::string> expectedChanges = {"DELE /victim/ok.txt",
                                                "DELE /victim/bad\x01\x7f"
                                                "date",
                                                "DELE /victim/last.txt", "RMD /victim"};
    EXPECT_EQ(changes, expectedChanges);
}

} // namespace

namespace {

// An upload the server does not confirm is a failure, and what the server kept of it is deleted.
TEST(HostileFtpServer, AnUploadTheServerRefusesAtTheEndFails) {
    ::konfa::testing::TempDir dir;
    std::string log = (dir / "commands.log").string();
    FtpServer server(std::string("hostile_ftp_server.py"), std::vector<std::string>{log});
    ComPtr<FakeHost> host{new FakeHost};
    ComPtr<IFileSystem> fs = MakeFtpFileSystem(host.Get());
    ComPtr<IFile> file;
    ASSERT_EQ(BindFile(fs.Get(), server.Url("refused.bin"), false, file), S_OK);
    ComPtr<IFileStream> stream;
    ASSERT_EQ(Open(file.Get(), kGenericWrite, kCreateAlways, stream), S_OK) << U8(TakeErrorDescription());
    ASSERT_EQ(WriteAll(stream.Get(), std::string(200000, 'r')), S_OK);
    EXPECT_TRUE(FAILED(stream->Close()));
    std::u16string text = TakeErrorDescription();
    EXPECT_NE(text.find(u"Failed to write the data to the file stream."), std::u16string::npos) << U8(text);
    EXPECT_NE(text.find(u"451"), std::u16string::npos) << U8(text);
    EXPECT_EQ(stream->Close(), S_OK);
    ConnectionPool::Instance().Clear();
    EXPECT_NE(ReadFile(log).find("DELE /refused.bin"), std::string::npos);
}

} // namespace
