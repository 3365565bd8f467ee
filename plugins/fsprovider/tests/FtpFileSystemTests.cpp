// The FTP file system against a real FTP server on loopback (pyftpdlib), started by each test on a
// free port over a private temporary folder.

#include "platform/registry/Registry.h"
#include "platform/registry/RegistryStore.h"
#include "plugins/fsprovider/ftpobjects/FtpOperations.h"
#include "plugins/fsprovider/tests/FtpTestSupport.h"

#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

using namespace ondrix::fsprovider;
using namespace ondrix::fsprovider::testing;
namespace fs = std::filesystem;

// Passes for any HRESULT with the severity bit set, for steps where the failure matters and the
// exact code is left open.
#define EXPECT_FAILED(expression) EXPECT_TRUE(FAILED(expression))

namespace {

// Lookups give this code both for a missing item and for one of the wrong kind, such as a folder
// bound as a file.
constexpr HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

// Members are destroyed in reverse order: the file system goes before the host it was built on,
// and the server before the folder it serves. The member `fs` and the namespace alias `fs` coexist
// because name lookup before `::` ignores variables, so `fs::exists` still means std::filesystem
// while `fs->Delete` means the plug-in. The server starts only when a test asks for it, so files
// can be laid out first.
class FtpTest : public ::testing::Test {
protected:
    // The pool and the limits are process-wide, so both are reset here as well as in TearDown;
    // otherwise a session or time-out left by one test would carry over into the next. The time
    // zone is set before any test starts its server, because plain listings give times in the
    // server's local zone.
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        // Registry values that tests write, such as UseActive or Proxy, go to this in-memory
        // store.
        ondrix::platform::RegistryStore::UseInMemory();
        ConnectionPool::Instance().Clear();
        SetFtpLimits(FtpLimits{});
    }
    // Runs before the members are destroyed, also after a failed ASSERT, so idle sessions are
    // dropped while a server still held by `server` exists.
    void TearDown() override {
        ConnectionPool::Instance().Clear();
        SetFtpLimits(FtpLimits{});
    }

    // The address contains the server's port, so StartServer, or an assignment to `server`, must
    // come first: before that the pointer is null.
    std::u16string Url(const std::string& path) const { return server->Url(path); }

    // The folder is served live, so files a test writes after this call are visible too. With
    // `plainListing` true the server lists in the LIST form instead of MLSD.
    void StartServer(bool plainListing = false) {
        server = std::make_unique<FtpServer>(dir.Path(), plainListing);
    }

    // Failures are recorded with EXPECT rather than ASSERT because the function returns a value,
    // and ASSERT needs a void function. A failed bind or open therefore gives an empty string plus
    // a recorded failure, and the caller's comparison may then fail as well.
    std::string ReadUrl(const std::u16string& url) {
        ComPtr<IFile> file;
        EXPECT_EQ(BindFile(fs.Get(), url, true, file), S_OK) << U8(TakeErrorDescription());
        if (!file) {
            return {};
        }
        ComPtr<IFileStream> stream;
        EXPECT_EQ(Open(file.Get(), kGenericRead, kOpenExisting, stream), S_OK) << U8(TakeErrorDescription());
        std::string content = stream ? ReadAll(stream.Get()) : std::string();
        if (stream) {
            EXPECT_EQ(stream->Close(), S_OK);
        }
        return content;
    }

    // Returns the first failing code instead of recording it, so callers choose how to judge it.
    // The bind does not demand existence because the target may be new. An early return releases
    // the stream without Close, which abandons the upload and leaves no file.
    HRESULT WriteUrl(const std::u16string& url, const std::string& bytes) {
        ComPtr<IFile> file;
        HRESULT hr = BindFile(fs.Get(), url, false, file);
        if (FAILED(hr)) {
            return hr;
        }
        ComPtr<IFileStream> stream;
        hr = Open(file.Get(), kGenericWrite, kCreateAlways, stream);
        if (FAILED(hr)) {
            return hr;
        }
        // Written in pieces, as the host writes.
        for (size_t at = 0; at < bytes.size(); at += 65536) {
            // `substr` shortens the last piece: 300000 bytes go out as four pieces of 65536 and
            // one of 37856. With empty input the loop body never runs, and opening and closing
            // alone must produce the empty file.
            hr = WriteAll(stream.Get(), bytes.substr(at, 65536));
            if (FAILED(hr)) {
                return hr;
            }
        }
        // The result of Close is the result of the upload, since success of the writes alone does
        // not mean that the file is complete.
        return stream->Close();
    }

    ::konfa::testing::TempDir dir;
    std::unique_ptr<FtpServer> server;
    ComPtr<FakeHost> host{new FakeHost};
    ComPtr<IFileSystem> fs = MakeFtpFileSystem(host.Get());
};

// A linear congruential generator with a fixed seed, so the expected content can be rebuilt from
// its size alone. A shorter pattern is a prefix of a longer one: two sizes differ in length, not
// in their common part.
std::string Pattern(size_t size) {
    std::string bytes(size, '\0');
    uint32_t state = 12345;
    for (char& c : bytes) {
        state = state * 1103515245u + 12345u;
        // The top byte is taken because the low bits of such a generator repeat after short
        // periods. From 12345 the first step gives 3554416254 after wrapping at 32 bits, so the
        // first byte is 211.
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

// Established TCP connections of this process to loopback: the sockets among its descriptors that the
// kernel's table lists as connected to 127.0.0.1.
size_t LoopbackConnections() {
    // Socket inode numbers tie the two sources together: the first pass collects those this
    // process holds, the second looks them up in the kernel's table.
    std::set<std::string> inodes;
    if (DIR* fds = ::opendir("/proc/self/fd")) {
        while (dirent* entry = ::readdir(fds)) {
            char target[128] = {};
            std::string link = std::string("/proc/self/fd/") + entry->d_name;
            // `readlink` writes no terminator and returns -1 for entries that are not links, such
            // as "." and "..", so the text is built from the returned length and is empty on
            // failure.
            ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
            std::string text(target, length > 0 ? static_cast<size_t>(length) : 0);
            if (text.rfind("socket:[", 0) == 0) {
                // Cuts the number out of the link text: "socket:[12345]" has 14 characters, so 5
                // are taken from position 8, giving "12345".
                inodes.insert(text.substr(8, text.size() - 9));
            }
        }
        ::closedir(fds);
    }
    // This table holds IPv4 sockets, which suffices for a server addressed as 127.0.0.1. The first
    // line read from it is the column header and is dropped.
    std::ifstream table("/proc/self/net/tcp");
    std::string line;
    std::getline(table, line);
    size_t count = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        // The columns are separated by whitespace, and the inode is the tenth; the ones before it
        // are read mainly to get past them.
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >>
            inode;
        if (state == "01" && remote.rfind("0100007F:", 0) == 0 && inodes.count(inode)) {
            ++count;
        }
    }
    return count;
}

// The parameter goes to StartServer as `plainListing`, so the same expectations hold for both
// listing forms.
class FtpListingForms : public FtpTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FtpListingForms, ListsNamesWithSpacesKindsSizesAndTimes) {
    dir.Write("a b.txt", "12345");
    // Leading and doubled spaces would be lost by a parser that splits a plain listing line at
    // whitespace and joins the name again.
    dir.Write("  two  spaces .txt", "x");
    dir.Write("dir with space/inner.txt", "inner");
    dir.Write("ünïcode.txt", "u");
    // 2020-01-02 00:00:00 UTC: old enough that LIST shows the year instead of the time of day.
    struct timespec times[2] = {{1577923200, 0}, {1577923200, 0}};
    // Sets access and modification time alike, before the server starts, so the expected time does
    // not depend on when the test runs.
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "a b.txt").c_str(), times, 0), 0);
    StartServer(GetParam());

    auto items = List(fs.Get(), Url(""));
    // Keyed by name because the order of a listing is not part of the expectation. Four entries
    // are expected: three files and one folder, whose inner file must not show up at this level.
    std::map<std::u16string, ItemFacts> byName;
    for (auto& item : items) {
        ItemFacts facts = Facts(item.Get());
        byName[facts.basename] = facts;
    }
    ASSERT_EQ(byName.size(), 4u);
    // Checked with ASSERT before the lookups below, since `operator[]` would insert a default
    // entry for a missing name and hide the real cause.
    ASSERT_TRUE(byName.count(u"a b.txt"));
    EXPECT_EQ(byName[u"a b.txt"].size, 5u);
    EXPECT_EQ(byName[u"a b.txt"].attributes, FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(byName[u"a b.txt"].fullPath, Url("a b.txt"));
    // MLSD's time is UTC; LIST's is the server's local time, UTC here.
    EXPECT_EQ(byName[u"a b.txt"].modified, TicksFromUnixTime(1577923200, 0));
    EXPECT_TRUE(byName.count(u"  two  spaces .txt"));
    EXPECT_TRUE(byName.count(u"ünïcode.txt"));
    ASSERT_TRUE(byName.count(u"dir with space"));
    EXPECT_EQ(byName[u"dir with space"].attributes, FILE_ATTRIBUTE_DIRECTORY);

    // Items of a listing find themselves again, also in a subfolder.
    EXPECT_EQ(ReadUrl(Url("a b.txt")), "12345");
    EXPECT_EQ(ReadUrl(Url("dir with space/inner.txt")), "inner");
    auto inner = List(fs.Get(), Url("dir with space"));
    ASSERT_EQ(inner.size(), 1u);
    EXPECT_EQ(Facts(inner[0].Get()).fullPath, Url("dir with space/inner.txt"));
}

// Bool() runs the suite with false and with true, that is with machine-readable and with plain
// listings.
INSTANTIATE_TEST_SUITE_P(MachineAndPlain, FtpListingForms, ::testing::Bool());

// Each content is checked on disk and again through the plug-in, so an error that writing and
// reading have in common cannot cancel itself out.
TEST_F(FtpTest, WritesReadsAndReplacesFiles) {
    StartServer();
    std::string bytes = Pattern(300000);
    ASSERT_EQ(WriteUrl(Url("new file.bin"), bytes), S_OK) << U8(TakeErrorDescription());
    EXPECT_EQ(ReadFile(dir / "new file.bin"), bytes);
    EXPECT_EQ(ReadUrl(Url("new file.bin")), bytes);
    // The shorter content must replace the longer one completely; overwriting in place would leave
    // the old tail after "short".
    ASSERT_EQ(WriteUrl(Url("new file.bin"), "short"), S_OK);
    EXPECT_EQ(ReadFile(dir / "new file.bin"), "short");
    ASSERT_EQ(WriteUrl(Url("empty"), ""), S_OK);
    EXPECT_TRUE(fs::exists(dir / "empty"));
    EXPECT_EQ(ReadUrl(Url("empty")), "");
}

// Covers three ways to fail: a bind that demands existence, a lazy property read, and an open. The
// description must still name the item so that the user can tell which one failed.
TEST_F(FtpTest, MissingItemsAndRefusedOpensNameTheUrlWithoutItsPassword) {
    StartServer();
    ComPtr<IFile> file;
    EXPECT_EQ(BindFile(fs.Get(), Url("missing.txt"), true, file), kNotFound);
    std::u16string text = TakeErrorDescription();
    EXPECT_NE(text.find(u"missing.txt"), std::u16string::npos) << U8(text);
    EXPECT_EQ(text.find(u"s3cret"), std::u16string::npos) << U8(text);
    // The throwing place is named inside the plug-in's sources, not by the build's folder.
    EXPECT_EQ(text.find(u"/plugins/fsprovider/"), std::u16string::npos) << U8(text);

    // Bound without mustExist, the first property read asks the server and fails.
    ASSERT_EQ(BindFile(fs.Get(), Url("missing.txt"), false, file), S_OK);
    uint32_t size = 0;
    EXPECT_EQ(file->get_Size(&size), kNotFound);
    ComPtr<IFileStream> stream;
    // The earlier bind succeeded without asking for existence, so the open itself has to discover
    // that the file is missing.
    EXPECT_FAILED(Open(file.Get(), kGenericRead, kOpenExisting, stream));
    text = TakeErrorDescription();
    EXPECT_NE(text.find(u"missing.txt"), std::u16string::npos) << U8(text);
    EXPECT_EQ(text.find(u"s3cret"), std::u16string::npos) << U8(text);
    // The throwing place is named inside the plug-in's sources, not by the build's folder.
    EXPECT_EQ(text.find(u"/plugins/fsprovider/"), std::u16string::npos) << U8(text);

    // Reading from a file that is to be created anew is contradictory, so the arguments are
    // refused with E_INVALIDARG and not with the not-found code, although the file is missing.
    EXPECT_EQ(Open(file.Get(), kGenericRead, kCreateAlways, stream), E_INVALIDARG);
    text = TakeErrorDescription();
    // The host follows directly after the scheme here, which shows that the user name is removed
    // from the message along with the password.
    EXPECT_NE(text.find(u"ftp://127.0.0.1:"), std::u16string::npos) << U8(text);
    EXPECT_EQ(text.find(u"s3cret"), std::u16string::npos) << U8(text);
    // The throwing place is named inside the plug-in's sources, not by the build's folder.
    EXPECT_EQ(text.find(u"/plugins/fsprovider/"), std::u16string::npos) << U8(text);
    // A stream is opened for one direction; asking for both is refused as an invalid argument.
    EXPECT_EQ(Open(file.Get(), kGenericRead | kGenericWrite, kOpenExisting, stream), E_INVALIDARG);
}

TEST_F(FtpTest, ServerRootAndKindChecks) {
    dir.Write("f.txt", "f");
    dir.Write("d/x", "x");
    StartServer();
    ComPtr<IFolder> folder;
    EXPECT_EQ(BindFolder(fs.Get(), Url(""), true, folder), S_OK);
    ComPtr<IFile> file;
    // The root exists but is a folder, so binding it as a file fails just like binding a missing
    // name. The next two lines check the same mismatch for a subfolder bound as a file and a file
    // bound as a folder.
    EXPECT_EQ(BindFile(fs.Get(), Url(""), true, file), kNotFound);
    EXPECT_EQ(BindFile(fs.Get(), Url("d"), true, file), kNotFound);
    EXPECT_EQ(BindFolder(fs.Get(), Url("f.txt"), true, folder), kNotFound);
    EXPECT_EQ(BindFolder(fs.Get(), Url("d"), true, folder), S_OK);
    // Absolute paths name the same items from the server's root.
    EXPECT_EQ(BindFile(fs.Get(), Url("/d/x"), true, file), S_OK) << U8(TakeErrorDescription());
    EXPECT_EQ(BindFile(fs.Get(), Url("/f.txt"), true, file), S_OK) << U8(TakeErrorDescription());
}

TEST_F(FtpTest, AnInvalidPortOrSchemeIsNoFtpUrl) {
    StartServer();
    ComPtr<IFile> file;
    // 65557 is 65536 + 21, so a port cut to 16 bits would become 21 and look valid. The scheme is
    // compared case-sensitively, hence the refusal of the upper-case form.
    for (const char16_t* url : {u"ftp://127.0.0.1:65557/a", u"ftp://127.0.0.1:99999999/a",
                                u"FTP://127.0.0.1/a", u"http://127.0.0.1/a"}) {
        // Existence is not demanded, so the refusal comes from parsing the URL and not from a
        // failed connection.
        EXPECT_EQ(BindFile(fs.Get(), url, false, file), E_INVALIDARG) << U8(url);
    }
    auto uri = FTPUri::Make(u"ftp://h:65534/x");
    EXPECT_EQ(uri->Port(), 65534);
    // Dropping the credentials keeps the port as it was written, even though 21 is FTP's default.
    EXPECT_EQ(FTPUri::Make(u"ftp://u:pw@h:21/x")->WithoutCredentials()->ToString(), u"ftp://h:21/x");
}

// A name with a line break would be cut at it by the URL's pattern and sent as two command lines: such a
// URL is refused for writing and reading alike, and nothing is made on the server.
TEST_F(FtpTest, ANameWithALineBreakOrNulIsNoFtpUrl) {
    StartServer();
    // U+2028 is the Unicode line separator: it counts as a line break here although it is neither
    // CR nor LF.
    for (const std::u16string name : {u"new\nline.txt", u"cr\rlf.txt", u"sep\u2028x"}) {
        ComPtr<IFile> file;
        EXPECT_EQ(BindFile(fs.Get(), Url("") + name, false, file), E_INVALIDARG) << U8(name);
        ComPtr<IFolder> folder;
        EXPECT_EQ(BindFolder(fs.Get(), Url("") + name, false, folder), E_INVALIDARG) << U8(name);
        EXPECT_THROW(FTPUri::Make(Url("") + name), ComException);
    }
    // A NUL cannot reach the file system through its text argument; the URL is refused all the same.
    EXPECT_THROW(FTPUri::Make(Url("") + std::u16string(u"nul\0x", 5)), ComException);
    EXPECT_TRUE(fs::is_empty(dir.Path()));
}

TEST_F(FtpTest, CreatesFoldersWithAncestorsAndDeletesTrees) {
    dir.Write("a/keep.txt", "k");
    StartServer();
    ComPtr<IFolder> folder;
    // Only "a" exists, so Create has to make both "b c" and "d" below it; the space also checks
    // that such a name survives in the commands.
    ASSERT_EQ(BindFolder(fs.Get(), Url("a/b c/d"), false, folder), S_OK);
    ASSERT_EQ(folder->Create(VARIANT_TRUE), S_OK) << U8(TakeErrorDescription());
    EXPECT_TRUE(fs::is_directory(dir / "a/b c/d"));
    // Creating an existing folder is an error whether or not ancestors may be made, so callers can
    // tell a new folder from an old one.
    EXPECT_EQ(folder->Create(VARIANT_TRUE), HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(folder->Create(VARIANT_FALSE), HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS));
    // A file where the folder should be is no folder created.
    dir.Write("a/file", "f");
    // Binding without demanding existence succeeds even though a file holds the name; the conflict
    // shows only when Create runs.
    ASSERT_EQ(BindFolder(fs.Get(), Url("a/file"), false, folder), S_OK);
    EXPECT_EQ(folder->Create(VARIANT_TRUE), HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS));
    fs::remove(dir / "a/file");
    ASSERT_EQ(BindFolder(fs.Get(), Url("solo"), false, folder), S_OK);
    // No ancestors are needed directly under the root, so the call succeeds with the flag off.
    EXPECT_EQ(folder->Create(VARIANT_FALSE), S_OK);
    EXPECT_TRUE(fs::is_directory(dir / "solo"));

    dir.Write("a/b c/d/deep.txt", "deep");
    ASSERT_EQ(BindFolder(fs.Get(), Url("a"), true, folder), S_OK);
    auto item = folder.As<IFileSystemItem>();
    // With the second argument false a folder that is not empty is refused, and its content must
    // stay untouched. With it true the whole tree goes, including the file three levels down.
    EXPECT_FAILED(item->Delete(VARIANT_TRUE, VARIANT_FALSE));
    EXPECT_TRUE(fs::exists(dir / "a/keep.txt"));
    EXPECT_EQ(item->Delete(VARIANT_TRUE, VARIANT_TRUE), S_OK) << U8(TakeErrorDescription());
    EXPECT_FALSE(fs::exists(dir / "a"));

    dir.Write("one.txt", "1");
    dir.Write("two.txt", "2");
    ComPtr<FakeUrlCollection> urls{new FakeUrlCollection({Url("one.txt"), Url("two.txt")})};
    // Plain files need neither flag. Both URLs go in one call, so the deletion must go on past the
    // first item.
    EXPECT_EQ(fs->Delete(urls.Get(), VARIANT_FALSE, VARIANT_FALSE), S_OK);
    EXPECT_FALSE(fs::exists(dir / "one.txt"));
    EXPECT_FALSE(fs::exists(dir / "two.txt"));
}

TEST_F(FtpTest, ADeleteTheHostAbandonsStopsAsCancelled) {
    dir.Write("t/a.txt", "a");
    dir.Write("t/b.txt", "b");
    StartServer();
    // Set just before the deletion so that the host gives up from the start. The tree must not be
    // reported as deleted, and a.txt must still be there.
    host->abandonAfter = 0;
    ComPtr<FakeUrlCollection> urls{new FakeUrlCollection({Url("t")})};
    EXPECT_EQ(fs->Delete(urls.Get(), VARIANT_TRUE, VARIANT_TRUE),
              HRESULT_FROM_WIN32(ERROR_OPERATION_ABORTED));
    EXPECT_TRUE(fs::exists(dir / "t/a.txt"));
}

TEST_F(FtpTest, CopiesWithinTheServerAndACancelledCopyLeavesNoTarget) {
    // Three full pieces of 65536 bytes and one of 17 give the four questions expected below: the
    // host is asked once per piece, the short last one included.
    std::string bytes = Pattern(65536 * 3 + 17);
    dir.Write("src.bin", bytes);
    StartServer();
    Bstr from(Url("src.bin"));
    Bstr to(Url("copy.bin"));
    ComPtr<FakeContinue> always{new FakeContinue(-1)};
    ASSERT_EQ(fs->CopyFile(from.Get(), to.Get(), always.Get()), S_OK) << U8(TakeErrorDescription());
    EXPECT_EQ(ReadFile(dir / "copy.bin"), bytes);
    EXPECT_EQ(always->questions, 4);

    Bstr cancelled(Url("cancelled.bin"));
    // The copy is allowed to go on once and is then refused, so it stops partway through the four
    // pieces and the partial target has to be removed.
    ComPtr<FakeContinue> once{new FakeContinue(1)};
    EXPECT_EQ(fs->CopyFile(from.Get(), cancelled.Get(), once.Get()),
              HRESULT_FROM_WIN32(ERROR_OPERATION_ABORTED));
    EXPECT_FALSE(fs::exists(dir / "cancelled.bin"));

    // The destination is checked before the source.
    Bstr bad(u"nonsense");
    EXPECT_EQ(fs->CopyFile(bad.Get(), bad.Get(), always.Get()), E_INVALIDARG);
}

TEST_F(FtpTest, AnUploadReleasedWithoutCloseLeavesNoFile) {
    StartServer();
    ComPtr<IFile> file;
    ASSERT_EQ(BindFile(fs.Get(), Url("partial.bin"), false, file), S_OK);
    ComPtr<IFileStream> stream;
    ASSERT_EQ(Open(file.Get(), kGenericWrite, kCreateAlways, stream), S_OK);
    ASSERT_EQ(WriteAll(stream.Get(), Pattern(3 << 20)), S_OK);
    // Drops the test's reference to the stream. The check follows at once, so the unfinished
    // upload has to be ended and its file removed during the release, not later in the background.
    stream = nullptr;
    EXPECT_FALSE(fs::exists(dir / "partial.bin"));
}

TEST_F(FtpTest, AWrongPasswordIsReportedOnceAndNotRetried) {
    dir.Write("f.txt", "f");
    StartServer();
    // The counter is shared by the whole process and never reset here, so tests compare it with a
    // snapshot. It counts accepted logins, which is why a refusal leaves it unchanged.
    uint64_t logins = FTPSession::LoginCount();
    ComPtr<IFile> file;
    EXPECT_EQ(BindFile(fs.Get(), server->Url("f.txt", "wrong"), true, file),
              HRESULT_FROM_WIN32(kFtpErrorIncorrectPassword));
    std::u16string text = TakeErrorDescription();
    EXPECT_NE(text.find(u"The username and/or password is incorrect."), std::u16string::npos) << U8(text);
    EXPECT_EQ(text.find(u"wrong"), std::u16string::npos) << U8(text);
    ASSERT_EQ(host->reportedProblems.size(), 1u);
    // `rfind` with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(host->reportedProblems[0].rfind(u"FTP: ", 0), 0u);
    EXPECT_EQ(FTPSession::LoginCount(), logins);
    // A refused session must not reach the pool, where a later operation could pick it up as
    // logged in.
    EXPECT_EQ(ConnectionPool::Instance().IdleCount(), 0u);
}

// One open of a file binds it, asks for its attributes, time and size, and opens it: with a wrong
// password the server sees one login, and the host hears of the refusal once.
TEST_F(FtpTest, AWrongPasswordIsTriedOnceForAllStepsOfAnOpen) {
    dir.Write("f.txt", "f");
    std::string log = (dir / "server.log").string();
    // Started directly because this test needs the server's log, which StartServer does not offer.
    // The log lies inside the served folder.
    server = std::make_unique<FtpServer>(
        "ftp_server.py", std::vector<std::string>{"--root", dir.Path().string(), "--user", FtpServer::kUser,
                                                  "--password", FtpServer::kPassword, "--log", log});
    constexpr HRESULT kRefused = HRESULT_FROM_WIN32(kFtpErrorIncorrectPassword);
    ComPtr<IFile> file;
    // Succeeds despite the wrong password, because a bind that does not demand existence does not
    // log in.
    ASSERT_EQ(BindFile(fs.Get(), server->Url("f.txt", "wrong"), false, file), S_OK);
    auto item = file.As<IFileSystemItem>();
    uint32_t attributes = 0;
    FILETIME modified{};
    uint32_t size = 0;
    ComPtr<IFileStream> stream;
    // Elements of a braced list are evaluated from left to right, so the four steps run in this
    // order. The first one meets the refusal; the others must return the same code without another
    // login at the server.
    const HRESULT steps[] = {item->get_Attributes(&attributes), item->get_ModificationTime(&modified),
                             file->get_Size(&size), Open(file.Get(), kGenericRead, kOpenExisting, stream)};
    for (HRESULT hr : steps) {
        EXPECT_EQ(hr, kRefused);
    }
    std::u16string text = TakeErrorDescription();
    EXPECT_NE(text.find(u"The username and/or password is incorrect."), std::u16string::npos) << U8(text);
    ASSERT_EQ(host->reportedProblems.size(), 1u);
    EXPECT_EQ(host->reportedProblems[0].rfind(u"FTP: The username and/or password is incorrect.", 0), 0u);
    // The right password is another login, made at once.
    EXPECT_EQ(ReadUrl(Url("f.txt")), "f");
    // The server may log a refusal after its answer has reached the client: the log is read once it holds
    // the later login too.
    std::string logged = ReadFile(log);
    // Rereads the log every 20 milliseconds and gives up after 30 seconds, so a missing entry ends
    // in a failed expectation instead of a hang.
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         logged.find("logged in") == std::string::npos && std::chrono::steady_clock::now() < until;
         logged = ReadFile(log)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    size_t failed = 0;
    // Counts the occurrences, searching on from one character past the last match; four separate
    // attempts would give 4 instead of 1.
    for (size_t at = logged.find("failed login"); at != std::string::npos;
         at = logged.find("failed login", at + 1)) {
        ++failed;
    }
    EXPECT_EQ(failed, 1u) << logged;
}

TEST_F(FtpTest, WithoutAUserTheHostsSavedCredentialsAreUsed) {
    dir.Write("f.txt", "saved");
    StartServer();
    host->savedUser = u"tester";
    host->savedPassword = u"s3cret pass";
    // Credentials are saved per host and port. The hint that the plug-in passes to the host must
    // have this same form for the saved ones to be found.
    host->savedServer = u"127.0.0.1:" + U16(std::to_string(server->Port()));
    std::u16string url = U16("ftp://127.0.0.1:" + std::to_string(server->Port()) + "/f.txt");
    EXPECT_EQ(ReadUrl(url), "saved");
    EXPECT_EQ(host->lastServerHint, host->savedServer);

    // Nothing saved: the host is asked to prompt and the operation fails.
    host->savedUser.clear();
    // Without this the session logged in above could be reused, and the missing credentials would
    // go unnoticed.
    ConnectionPool::Instance().Clear();
    ComPtr<IFile> file;
    EXPECT_EQ(BindFile(fs.Get(), url, true, file), E_ACCESSDENIED);
    EXPECT_EQ(host->promptCalls, 1);
}

TEST_F(FtpTest, ConsecutiveOperationsShareOneLoginUntilTheSessionIdlesOut) {
    dir.Write("f.txt", "f");
    StartServer();
    FtpLimits limits;
    // One second keeps the wait below short, yet the operations before it follow each other
    // quickly enough to stay on one session.
    limits.idleSeconds = 1;
    SetFtpLimits(limits);
    uint64_t logins = FTPSession::LoginCount();
    EXPECT_EQ(ReadUrl(Url("f.txt")), "f");
    EXPECT_EQ(List(fs.Get(), Url("")).size(), 1u);
    ASSERT_EQ(WriteUrl(Url("g.txt"), "g"), S_OK);
    EXPECT_EQ(ReadUrl(Url("g.txt")), "g");
    EXPECT_EQ(FTPSession::LoginCount(), logins + 1);
    EXPECT_EQ(ConnectionPool::Instance().IdleCount(), 1u);

    // A different password is another session.
    ComPtr<IFile> file;
    // The refused login must neither take over the idle session of the right password nor add one
    // of its own.
    EXPECT_FAILED(BindFile(fs.Get(), server->Url("f.txt", "other"), true, file));
    EXPECT_EQ(ConnectionPool::Instance().IdleCount(), 1u);

    // Waits clearly longer than the limit of one second, then asks for expiry explicitly so that
    // the result does not depend on when the pool would do so itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    ConnectionPool::Instance().ExpireIdle();
    EXPECT_EQ(ConnectionPool::Instance().IdleCount(), 0u);
    EXPECT_EQ(ReadUrl(Url("f.txt")), "f");
    // One login before the expiry and one after it; the refused login in between is not counted.
    EXPECT_EQ(FTPSession::LoginCount(), logins + 2);
}

// Threads of the host share the pool: each operation has a session to itself, and every session ends
// up idle in the pool again.
TEST_F(FtpTest, ThreadsShareThePool) {
    StartServer();
    constexpr int kThreads = 4;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop variable changes while the
        // threads run. Each thread has its own file system object, so the pool and the host are
        // what they share.
        threads.emplace_back([&, t] {
            ComPtr<IFileSystem> own = MakeFtpFileSystem(host.Get());
            for (int round = 0; round < 5; ++round) {
                std::string name = "t" + std::to_string(t) + "-" + std::to_string(round);
                // The size depends on the thread, so content mixed up between two threads shows as
                // a wrong length.
                std::string bytes = Pattern(100000 + static_cast<size_t>(t));
                ComPtr<IFile> file;
                ComPtr<IFileStream> stream;
                // The conditions are evaluated in order and stop at the first failure, so a step
                // runs only if the ones before it succeeded. Close belongs to the chain because it
                // completes the upload.
                if (FAILED(BindFile(own.Get(), Url(name), false, file)) ||
                    FAILED(Open(file.Get(), kGenericWrite, kCreateAlways, stream)) ||
                    FAILED(WriteAll(stream.Get(), bytes)) || FAILED(stream->Close())) {
                    ++failures;
                    continue;
                }
                if (FAILED(BindFile(own.Get(), Url(name), true, file)) ||
                    FAILED(Open(file.Get(), kGenericRead, kOpenExisting, stream)) ||
                    ReadAll(stream.Get()) != bytes) {
                    ++failures;
                }
                stream->Close();
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
    // How many sessions remain depends on how far the threads overlapped: at least one, and at
    // most one per thread, since no thread needs two at a time.
    EXPECT_GE(ConnectionPool::Instance().IdleCount(), 1u);
    EXPECT_LE(ConnectionPool::Instance().IdleCount(), static_cast<size_t>(kThreads));
}

TEST_F(FtpTest, TwoOpenStreamsOnOneServerUseTwoSessions) {
    dir.Write("a", "aaa");
    dir.Write("b", "bbb");
    StartServer();
    ComPtr<IFile> a, b;
    ASSERT_EQ(BindFile(fs.Get(), Url("a"), true, a), S_OK);
    ASSERT_EQ(BindFile(fs.Get(), Url("b"), true, b), S_OK);
    ComPtr<IFileStream> sa, sb;
    ASSERT_EQ(Open(a.Get(), kGenericRead, kOpenExisting, sa), S_OK);
    ASSERT_EQ(Open(b.Get(), kGenericRead, kOpenExisting, sb), S_OK);
    // The stream opened second is read first. An FTP control connection carries one transfer at a
    // time, so this works only if each stream has its own session.
    EXPECT_EQ(ReadAll(sb.Get()), "bbb");
    EXPECT_EQ(ReadAll(sa.Get()), "aaa");
    EXPECT_EQ(sa->Close(), S_OK);
    // A second Close is harmless and again reports success; it must not return the session to the
    // pool twice, which the idle count of 2 below confirms.
    EXPECT_EQ(sa->Close(), S_OK);
    EXPECT_EQ(sb->Close(), S_OK);
    EXPECT_EQ(ConnectionPool::Instance().IdleCount(), 2u);
    // After Close a read fails without a crash.
    uint32_t read = 0;
    char buffer[4];
    EXPECT_FAILED(sa.As<ISequentialStream>()->Read(buffer, sizeof buffer, &read));
    // The stream reads sequentially only: asking for the seekable interface gives a null pointer.
    EXPECT_FALSE(sa.As<IStream>());
}

TEST_F(FtpTest, ADownloadClosedBeforeItsEndLeavesTheNextOperationsWorking) {
    dir.Write("big.bin", Pattern(8u << 20));
    dir.Write("small.txt", "small");
    StartServer();
    ComPtr<IFile> file;
    ASSERT_EQ(BindFile(fs.Get(), Url("big.bin"), true, file), S_OK);
    ComPtr<IFileStream> stream;
    ASSERT_EQ(Open(file.Get(), kGenericRead, kOpenExisting, stream), S_OK);
    char buffer[1000];
    uint32_t read = 0;
    // Takes 1000 bytes of 8 MiB, so the transfer is still far from its end when the stream is
    // closed. Leftover data or replies of that transfer must not be taken for the answer to the
    // next command.
    ASSERT_EQ(stream.As<ISequentialStream>()->Read(buffer, sizeof buffer, &read), S_OK);
    EXPECT_EQ(read, sizeof buffer);
    EXPECT_EQ(stream->Close(), S_OK);
    stream = nullptr;
    EXPECT_EQ(ReadUrl(Url("small.txt")), "small");
    EXPECT_EQ(List(fs.Get(), Url("")).size(), 2u);
}

// With a text the value is stored as a string and `number` is ignored; without one it is stored as
// a DWORD. The function returns void because ASSERT needs that, and a failed ASSERT ends this
// helper, not the calling test.
void SetFtpSetting(const char16_t* name, const std::u16string* text, uint32_t number) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"Software\\Ondrix\\Konfa\\7.0\\Konfa7.FTPFS", 0, nullptr, 0,
                             KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    if (text) {
        // The size is in bytes and includes the terminator: a text of 15 characters takes (15 + 1)
        // * 2 = 32 bytes.
        ASSERT_EQ(RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const uint8_t*>(text->c_str()),
                                static_cast<DWORD>((text->size() + 1) * sizeof(char16_t))),
                  ERROR_SUCCESS);
    } else {
        ASSERT_EQ(
            RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const uint8_t*>(&number), sizeof number),
            ERROR_SUCCESS);
    }
    RegCloseKey(key);
}

TEST_F(FtpTest, ActiveModeFromTheUsersSetting) {
    dir.Write("f.txt", "active");
    StartServer();
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"Software\\Ondrix\\Konfa\\7.0\\Konfa7.FTPFS", 0, nullptr, 0,
                             KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The setting is written before the first operation, so no session opened in passive mode is
    // waiting in the pool.
    uint32_t on = 1;
    ASSERT_EQ(
        RegSetValueEx(key, u"UseActive", 0, REG_DWORD, reinterpret_cast<const uint8_t*>(&on), sizeof on),
        ERROR_SUCCESS);
    RegCloseKey(key);
    // Download, listing and upload each use a data connection, so all three are tried in active
    // mode. The listing comes before the upload and therefore still counts one file.
    EXPECT_EQ(ReadUrl(Url("f.txt")), "active");
    EXPECT_EQ(List(fs.Get(), Url("")).size(), 1u);
    ASSERT_EQ(WriteUrl(Url("up.txt"), "uploaded actively"), S_OK);
    EXPECT_EQ(ReadFile(dir / "up.txt"), "uploaded actively");
}

// In active mode the server connects back for every listing; each one ends as soon as the server has
// sent it, never at the stall time-out: 50 in a row on one session, alternating a full and an empty
// folder, and 50 on each of four sessions at once.
TEST_F(FtpTest, ActiveModeListingsEndWhenTheServerHasSentThem) {
    // Five files of 0 to 4000 bytes and the folder "empty" make the six entries expected of a full
    // listing.
    for (int i = 0; i < 5; ++i) {
        dir.Write("f" + std::to_string(i) + ".txt", std::string(static_cast<size_t>(i) * 1000, 'x'));
    }
    fs::create_directories(dir / "empty");
    SetFtpSetting(u"UseActive", nullptr, 1);
    const auto listWithin5Seconds = [&](IFileSystem* files, int round) {
        auto start = std::chrono::steady_clock::now();
        // Odd rounds list the empty folder, where no data arrives before the connection ends, so
        // the end cannot be inferred from content.
        bool empty = round % 2 == 1;
        size_t count = List(files, Url(empty ? "empty/" : "")).size();
        return count == (empty ? 0u : 6u) &&
               std::chrono::steady_clock::now() - start < std::chrono::seconds(5);
    };
    StartServer();
    for (int round = 0; round < 50; ++round) {
        EXPECT_TRUE(listWithin5Seconds(fs.Get(), round)) << round;
    }

    // The idle sessions belong to the server that is about to be replaced.
    ConnectionPool::Instance().Clear();
    server = std::make_unique<FtpServer>(
        "ftp_server.py", std::vector<std::string>{"--root", dir.Path().string(), "--user", FtpServer::kUser,
                                                  "--password", FtpServer::kPassword, "--threaded"});
    std::atomic<int> slow{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            ComPtr<IFileSystem> own = MakeFtpFileSystem(host.Get());
            for (int round = 0; round < 50; ++round) {
                // Adding the thread number shifts the alternation, so neighbouring threads list
                // different folders in the same round. Slow or wrong listings are counted
                // atomically and judged after the threads have joined.
                if (!listWithin5Seconds(own.Get(), round + t)) {
                    ++slow;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(slow.load(), 0);
}

// The proxy of the user's settings carries the control and the data connections; names on the bypass
// list, and a proxy switched on without a name, go direct.
TEST_F(FtpTest, TheProxySettingTunnelsThroughTheProxy) {
    dir.Write("f.txt", "proxied");
    StartServer();
    // The log lies in the served folder, which is why the listing further down counts two items.
    std::string log = (dir / "proxy.log").string();
    FtpServer proxy(std::string("connect_proxy.py"), std::vector<std::string>{log});
    std::u16string address = U16("127.0.0.1:" + std::to_string(proxy.Port()));
    SetFtpSetting(u"UseProxy", nullptr, 1);
    std::u16string empty;
    SetFtpSetting(u"Proxy", &empty, 0);
    EXPECT_EQ(ReadUrl(Url("f.txt")), "proxied");
    EXPECT_EQ(ReadFile(log), "");

    // A session that was opened directly would otherwise be reused, and the new proxy setting
    // would have no effect on it.
    ConnectionPool::Instance().Clear();
    SetFtpSetting(u"Proxy", &address, 0);
    EXPECT_EQ(ReadUrl(Url("f.txt")), "proxied");
    EXPECT_EQ(List(fs.Get(), Url("")).size(), 2u);
    std::string tunnels = ReadFile(log);
    EXPECT_NE(tunnels.find("CONNECT 127.0.0.1:" + std::to_string(server->Port())), std::string::npos)
        << tunnels;

    ConnectionPool::Instance().Clear();
    std::u16string bypass = u"localhost;127.0.0.1";
    SetFtpSetting(u"ProxyBypassList", &bypass, 0);
    // The log already holds the earlier tunnels, so going direct is shown by its size staying the
    // same, not by it being empty.
    size_t before = ReadFile(log).size();
    EXPECT_EQ(ReadUrl(Url("f.txt")), "proxied");
    EXPECT_EQ(ReadFile(log).size(), before);
}

TEST_F(FtpTest, LargeFilesBothWays) {
    std::string bytes = Pattern(64u << 20);
    StartServer();
    ASSERT_EQ(WriteUrl(Url("large.bin"), bytes), S_OK) << U8(TakeErrorDescription());
    EXPECT_EQ(fs::file_size(dir / "large.bin"), bytes.size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of 64 MiB.
    EXPECT_TRUE(ReadUrl(Url("large.bin")) == bytes);
}

// Reads of any size bring the whole file, whether the server sends at full speed or throttled: a
// request larger than what the stream buffers returns what has arrived, and the transfer goes on.
class FtpLargeReads : public FtpTest, public ::testing::WithParamInterface<int> {};

TEST_P(FtpLargeReads, RequestsOfOneEightAndSixtyFourMebibytesBringTheFile) {
    const int throttle = GetParam();
    for (size_t request : {size_t(1) << 20, size_t(8) << 20, size_t(64) << 20}) {
        // The extra 4321 bytes keep the file from being a multiple of the request: 1048576 + 4321
        // bytes cannot be filled by whole requests of 1 MiB, so a short last read always occurs.
        dir.Write("r" + std::to_string(request), Pattern(request + 4321));
    }
    server = std::make_unique<FtpServer>(
        "ftp_server.py",
        std::vector<std::string>{"--root", dir.Path().string(), "--user", FtpServer::kUser, "--password",
                                 FtpServer::kPassword, "--throttle", std::to_string(throttle)});
    // A read that never returns fails the test instead of hanging it.
    std::atomic<bool> finished{false};
    // Checks every 100 milliseconds for up to 1200 rounds, about two minutes in all. After that it
    // makes the host abandon the operation, which lets a waiting read return with an error.
    std::thread watchdog([&] {
        for (int i = 0; i < 1200 && !finished; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!finished) {
            host->abandonAfter = 0;
        }
    });
    for (size_t request : {size_t(1) << 20, size_t(8) << 20, size_t(64) << 20}) {
        ComPtr<IFile> file;
        ASSERT_EQ(BindFile(fs.Get(), Url("r" + std::to_string(request)), true, file), S_OK);
        ComPtr<IFileStream> stream;
        ASSERT_EQ(Open(file.Get(), kGenericRead, kOpenExisting, stream), S_OK);
        auto sequential = stream.As<ISequentialStream>();
        std::vector<char> buffer(request);
        std::string content;
        HRESULT hr = S_OK;
        // `read` starts at 1 only to enter the loop. A short read is not the end; success with
        // zero bytes is.
        for (uint32_t read = 1; read > 0 && SUCCEEDED(hr);) {
            hr = sequential->Read(buffer.data(), static_cast<uint32_t>(request), &read);
            content.append(buffer.data(), read);
        }
        EXPECT_EQ(hr, S_OK) << request << " " << U8(TakeErrorDescription());
        EXPECT_TRUE(content == Pattern(request + 4321)) << request << ": " << content.size();
        EXPECT_EQ(stream->Close(), S_OK);
    }
    // Set before the join, so the watchdog leaves its loop at the next check instead of waiting
    // out its two minutes.
    finished = true;
    watchdog.join();
}

// The value 0 leaves the server unthrottled; 16 << 20 is 16777216.
INSTANTIATE_TEST_SUITE_P(PlainAndThrottled, FtpLargeReads, ::testing::Values(0, 16 << 20));

// A read waiting on a server that stopped sending ends as soon as the host abandons the operation, and
// the stream's connections are closed with it.
TEST_F(FtpTest, AbandoningAStalledReadEndsItAndClosesItsConnections) {
    // Large enough that much of the file is still unsent when the server is halted, so the read
    // has to wait and cannot simply reach the end.
    dir.Write("big.bin", Pattern(32u << 20));
    StartServer();
    // Without the host's word the read would fail only once the stall time-out has passed.
    FtpLimits limits;
    // Well above the one second allowed below, so an end caused by the stall time-out cannot pass
    // for one caused by the host.
    limits.stallSeconds = 5;
    SetFtpLimits(limits);
    // The absolute counts below depend on starting from zero.
    ASSERT_EQ(LoopbackConnections(), 0u);
    ComPtr<IFile> file;
    ASSERT_EQ(BindFile(fs.Get(), Url("big.bin"), true, file), S_OK);
    ComPtr<IFileStream> stream;
    ASSERT_EQ(Open(file.Get(), kGenericRead, kOpenExisting, stream), S_OK);
    auto sequential = stream.As<ISequentialStream>();
    std::vector<char> buffer(8u << 20);
    uint32_t read = 0;
    ASSERT_EQ(sequential->Read(buffer.data(), 65536, &read), S_OK);
    // At least the control connection and the data connection are open during a transfer.
    EXPECT_GE(LoopbackConnections(), 2u);
    // Halts the server process without closing its sockets, so the connections stay established
    // while nothing more arrives.
    server->Signal(SIGSTOP);
    std::atomic<std::chrono::steady_clock::time_point::rep> abandonedAt{0};
    // The time is stored before the host abandons, so the measured delay covers the whole
    // reaction. It is kept as a plain tick count, which fits into an atomic, and is turned back
    // into a time point for the comparison.
    std::thread stop([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        abandonedAt = std::chrono::steady_clock::now().time_since_epoch().count();
        host->abandonAfter = 0;
    });
    HRESULT hr = S_OK;
    // Data already in the buffers still arrives first; the loop reads it off until a call waits
    // and is ended by the host.
    while (SUCCEEDED(hr) && read > 0) {
        hr = sequential->Read(buffer.data(), static_cast<uint32_t>(buffer.size()), &read);
    }
    auto ended = std::chrono::steady_clock::now();
    stop.join();
    EXPECT_EQ(hr, HRESULT_FROM_WIN32(ERROR_OPERATION_ABORTED));
    EXPECT_LT(ended - std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(abandonedAt)),
              std::chrono::seconds(1));
    // Checked before Close, because the failing read itself has to close the connections. The
    // session must not come back through the pool either, as its transfer was cut off.
    EXPECT_EQ(LoopbackConnections(), 0u);
    EXPECT_EQ(stream->Close(), S_OK);
    EXPECT_EQ(ConnectionPool::Instance().IdleCount(), 0u);
    // Lets the halted process run again before the fixture destroys the server object.
    server->Signal(SIGCONT);
}

// A server that goes away or stops answering in the middle of a download fails the read, in time.
TEST_F(FtpTest, AServerGoneOrStalledMidTransferFailsTheRead) {
    dir.Write("big.bin", Pattern(16u << 20));
    for (bool stall : {false, true}) {
        // Each round has a new server, so sessions left from the round before would lead to one
        // that is gone.
        ConnectionPool::Instance().Clear();
        StartServer();
        FtpLimits limits;
        limits.stallSeconds = 2;
        SetFtpLimits(limits);
        ComPtr<IFile> file;
        ASSERT_EQ(BindFile(fs.Get(), Url("big.bin"), true, file), S_OK);
        ComPtr<IFileStream> stream;
        ASSERT_EQ(Open(file.Get(), kGenericRead, kOpenExisting, stream), S_OK);
        auto sequential = stream.As<ISequentialStream>();
        std::vector<char> buffer(65536);
        uint32_t read = 0;
        ASSERT_EQ(sequential->Read(buffer.data(), 65536, &read), S_OK);
        if (stall) {
            // Halting keeps the connection open and silent, so only the time-out can end the read.
            // Stopping in the other branch ends the server instead.
            server->Signal(SIGSTOP);
        } else {
            server->Stop();
        }
        auto start = std::chrono::steady_clock::now();
        HRESULT hr = S_OK;
        // A download cut short must end in an error: success with zero bytes would look like a
        // complete file, and the check below would catch it.
        while (SUCCEEDED(hr) && read > 0) {
            hr = sequential->Read(buffer.data(), 65536, &read);
        }
        EXPECT_FAILED(hr) << stall;
        // A generous bound: it shows that the wait ends, without measuring the time-out of two
        // seconds exactly.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
        EXPECT_EQ(stream->Close(), S_OK);
        if (stall) {
            server->Signal(SIGCONT);
        }
        server.reset();
    }
}

} // namespace
