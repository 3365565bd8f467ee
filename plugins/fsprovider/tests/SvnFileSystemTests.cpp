// The Subversion file system against a real repository made by the test with svnadmin and svn, reached
// through file:// and through svnserve on loopback: folders listed and pinned to revisions, files read
// at the head, at listed revisions, in a tag made after their last change and after their deletion,
// histories, credentials that travel on standard input only, and hostile values that only fail.

#include "platform/Errors.h"
#include "plugins/fsprovider/tests/VcsTestSupport.h"
#include "plugins/fsprovider/vcsobjects/SvnFileSystem.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>

using namespace ondrix::fsprovider;
using namespace ondrix::fsprovider::testing;
namespace fs = std::filesystem;

namespace {

const std::string kBinary("\x00\x01\xff\xfe binary\r\n\x00", 14);

// r1 trunk and tags; r2 the files; r3 a.txt changed (by nobody: its author is removed); r4 gone.txt
// deleted; r5 tags/t1 copied from trunk.
class SvnRepository {
public:
    SvnRepository() {
        root = folder / "repo";
        MustRun({"svnadmin", "create", root.string()}, folder.Path());
        // Revision properties may be changed, so one commit can lose its author.
        folder.Write("repo/hooks/pre-revprop-change", "#!/bin/sh\nexit 0\n");
        fs::permissions(root / "hooks/pre-revprop-change", fs::perms::owner_all);
        url = "file://" + root.string();
        Svn({"mkdir", "-q", "-m", "layout", url + "/trunk", url + "/tags"});
        Svn({"checkout", "-q", url + "/trunk", (folder / "wc").string()});
        fs::path wc = folder / "wc";
        folder.Write("wc/a.txt", "one\n");
        folder.Write("wc/gone.txt", "soon gone\n");
        folder.Write("wc/bin.dat", kBinary);
        folder.Write("wc/Grüße ü.txt", "umlaut\n");
        folder.Write("wc/-dash.txt", "dash\n");
        folder.Write("wc/at@name.txt", "at\n");
        fs::create_directories(wc / "sub");
        folder.Write("wc/sub/b.txt", "bee\n");
        Svn({"add", "-q", "--force", "--", ".", "at@name.txt@"}, wc);
        Svn({"commit", "-q", "-m", "files"}, wc);
        folder.Write("wc/a.txt", "one\ntwo\n");
        Svn({"commit", "-q", "-m", "\n  second\n  line  \n\n"}, wc);
        Svn({"propdel", "-q", "--revprop", "-r", "3", "svn:author", url});
        Svn({"delete", "-q", "-m", "gone", url + "/trunk/gone.txt"});
        Svn({"copy", "-q", "-m", "tag", url + "/trunk", url + "/tags/t1"});
    }
    std::string Svn(std::vector<std::string> arguments, const fs::path& where = {}) {
        arguments.insert(arguments.begin(), {"svn", "--non-interactive"});
        return MustRun(arguments, where.empty() ? folder.Path() : where);
    }
    std::u16string Url(const std::string& path) const {
        return U16("svnfile://" + root.string() + "/" + path);
    }

    konfa::testing::TempDir folder;
    fs::path root;
    std::string url;
};

class SvnFileSystem : public ::testing::Test {
protected:
    static void SetUpTestSuite() { repo = new SvnRepository(); }
    static void TearDownTestSuite() {
        delete repo;
        repo = nullptr;
    }
    std::string Read(const std::u16string& url, HRESULT& hr) { return ReadUrl(fileSystem.Get(), url, hr); }
    std::string Read(const std::string& path) {
        HRESULT hr = E_FAIL;
        std::string content = Read(repo->Url(path), hr);
        EXPECT_EQ(hr, S_OK) << path << " " << U8(TakeErrorDescription());
        return content;
    }

    static SvnRepository* repo;
    ComPtr<FakeHost> host{new FakeHost};
    ComPtr<IFileSystem> fileSystem = MakeFileSystem<SVNFileSystemObject>(host.Get());
};
SvnRepository* SvnFileSystem::repo = nullptr;

TEST_F(SvnFileSystem, FilesReadAtHeadAtARevisionAndEveryKindOfName) {
    EXPECT_EQ(Read("trunk/a.txt"), "one\ntwo\n");
    EXPECT_EQ(Read("trunk/a.txt@2"), "one\n");
    EXPECT_EQ(Read("trunk/a.txt@HEAD"), "one\ntwo\n");
    EXPECT_EQ(Read("trunk/bin.dat"), kBinary);
    EXPECT_EQ(Read("trunk/Grüße ü.txt"), "umlaut\n");
    EXPECT_EQ(Read("trunk/-dash.txt"), "dash\n");
    EXPECT_EQ(Read("trunk/at@name.txt@2"), "at\n");
    EXPECT_EQ(Read("trunk/sub/b.txt"), "bee\n");
}

TEST_F(SvnFileSystem, AFileDeletedSinceAndAFileInALaterTagBothRead) {
    EXPECT_EQ(Read("trunk/gone.txt@2"), "soon gone\n");
    // The tag was made in r5; its a.txt last changed in r3, when the tag did not exist yet.
    EXPECT_EQ(Read("tags/t1/a.txt@3"), "one\ntwo\n");
    HRESULT hr = S_OK;
    Read(repo->Url("trunk/gone.txt"), hr);
    EXPECT_EQ(hr, E_FAIL);
    std::u16string message = TakeErrorDescription();
    EXPECT_NE(message.find(u"An error occurred while accessing \"file://"), std::u16string::npos)
        << U8(message);
}

TEST_F(SvnFileSystem, AFolderListsPinnedEntriesThatReadTheirRevision) {
    auto items = List(fileSystem.Get(), repo->Url("tags/t1"));
    std::map<std::u16string, ItemFacts> byName;
    for (auto& item : items) {
        ItemFacts facts = Facts(item.Get());
        byName[facts.basename] = facts;
    }
    ASSERT_EQ(byName.size(), 6u);
    EXPECT_EQ(byName[u"a.txt@3"].fullPath, repo->Url("tags/t1/a.txt@3"));
    EXPECT_EQ(byName[u"a.txt@3"].size, 8u);
    EXPECT_EQ(byName[u"a.txt@3"].attributes, 129u);
    EXPECT_EQ(byName[u"sub"].attributes, 16u);
    EXPECT_EQ(byName[u"sub"].fullPath, repo->Url("tags/t1/sub"));
    EXPECT_EQ(byName[u"Grüße ü.txt@2"].size, 7u);
    EXPECT_EQ(byName[u"at@name.txt@2"].fullPath, repo->Url("tags/t1/at@name.txt@2"));
    HRESULT hr = E_FAIL;
    for (const auto& [name, facts] : byName) {
        if (facts.attributes != 16u) {
            std::string content = Read(facts.fullPath, hr);
            EXPECT_EQ(hr, S_OK) << U8(name);
            EXPECT_EQ(content.size(), facts.size) << U8(name);
        }
    }
    // A folder bound at a revision gives subfolders at that revision.
    items = List(fileSystem.Get(), repo->Url("trunk@2"));
    bool sawSub = false;
    for (auto& item : items) {
        ItemFacts facts = Facts(item.Get());
        if (facts.basename == u"sub@2") {
            sawSub = true;
            EXPECT_EQ(facts.attributes, 16u);
        }
        if (facts.basename == u"gone.txt@2") {
            EXPECT_EQ(Read(facts.fullPath, hr), "soon gone\n");
        }
    }
    EXPECT_TRUE(sawSub);
}

TEST_F(SvnFileSystem, ItemsKnowTheirKindAndRefuseWhatTheyCannotDo) {
    ComPtr<IFile> file;
    ASSERT_EQ(BindFile(fileSystem.Get(), repo->Url("trunk/a.txt@2"), true, file), S_OK);
    ItemFacts facts = Facts(file.Get());
    EXPECT_EQ(facts.size, 4u);
    EXPECT_EQ(facts.attributes, 129u);
    EXPECT_EQ(facts.basename, u"a.txt@2");
    Bstr text;
    file.As<IFileSystemItemComparableUrl>()->get_ComparableBasename(&text);
    EXPECT_EQ(text.ToString(), u"a.txt");
    ComPtr<IFileStream> stream;
    EXPECT_EQ(file->Open(kGenericWrite, kCreateAlways, &stream), E_INVALIDARG);
    ComPtr<IFolder> folder;
    EXPECT_EQ(BindFolder(fileSystem.Get(), repo->Url("trunk/a.txt"), true, folder),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(BindFile(fileSystem.Get(), repo->Url("trunk/sub"), true, file),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(BindFile(fileSystem.Get(), repo->Url("trunk/none.txt"), true, file), E_FAIL);
    EXPECT_EQ(BindFile(fileSystem.Get(), U16("file://" + repo->root.string() + "/trunk/a.txt"), false, file),
              E_INVALIDARG);
    EXPECT_NE(TakeErrorDescription().find(u"Invalid Subversion URI"), std::u16string::npos);
    ASSERT_EQ(BindFolder(fileSystem.Get(), repo->Url("trunk/"), true, folder), S_OK);
    EXPECT_EQ(folder->Create(VARIANT_FALSE), E_NOTIMPL);
}

TEST_F(SvnFileSystem, HistoriesListNewestFirstAndEachRevisionReads) {
    std::vector<RevisionRow> rows = RevisionsOf(fileSystem.Get(), repo->Url("trunk/a.txt@2"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].number, u"3");
    EXPECT_EQ(rows[0].name, u""); // the commit without author keeps its place in the history
    EXPECT_EQ(rows[0].comment, u"second\n  line");
    EXPECT_EQ(rows[0].url, repo->Url("trunk/a.txt@3"));
    EXPECT_EQ(rows[1].number, u"2");
    EXPECT_EQ(rows[1].comment, u"files");
    EXPECT_GT(rows[0].date, rows[1].date);
    HRESULT hr = E_FAIL;
    EXPECT_EQ(Read(rows[0].url, hr), "one\ntwo\n");
    EXPECT_EQ(Read(rows[1].url, hr), "one\n");
    EXPECT_TRUE(HasRevisions(fileSystem.Get(), repo->Url("tags/t1/a.txt")));
    EXPECT_EQ(RevisionsOf(fileSystem.Get(), repo->Url("tags/t1/a.txt")).size(), 3u);
    EXPECT_FALSE(HasRevisions(fileSystem.Get(), repo->Url("trunk/none.txt")));
    EXPECT_FALSE(HasRevisions(fileSystem.Get(), u"git:///tmp/a.txt"));
}

TEST_F(SvnFileSystem, HostileRevisionsAndPathsOnlyFail) {
    konfa::testing::TempDir elsewhere;
    std::string target = (elsewhere / "written").string();
    for (std::string revision : {"--output=" + target, std::string("-r1"),
                                 std::string("--config-dir=") + target, std::string(" HEAD")}) {
        HRESULT hr = S_OK;
        Read(repo->Url("trunk/a.txt@" + revision), hr);
        EXPECT_EQ(hr, E_FAIL) << revision;
    }
    EXPECT_FALSE(fs::exists(target));
}

TEST(SvnUri, FormsOfTheUrl) {
    struct Case {
        std::u16string text, display, comparable, clone;
    } cases[] = {
        {u"svnhttps://me@server:8443/repo/trunk/a.c@7", u"https://server:8443/repo/trunk/a.c@7",
         u"https://server:8443/repo/trunk/a.c", u"svnhttps://me@server:8443/repo/trunk/a.c"},
        {u"svn://server/repo/file.txt", u"svn://server/repo/file.txt", u"svn://server/repo/file.txt",
         u"svn://server/repo/file.txt"},
        {u"svnfile:///srv/repos/x.txt", u"file:///srv/repos/x.txt", u"file:///srv/repos/x.txt",
         u"svnfile:///srv/repos/x.txt"},
        {u"svn+ssh://u:pw@h/docs/v@2@12", u"svn+ssh://h/docs/v@2@12", u"svn+ssh://h/docs/v@2",
         u"svn+ssh://u:pw@h/docs/v@2"},
        {u"svnhttp://h:80/r", u"http://h:80/r", u"http://h:80/r", u"svnhttp://h:80/r"},
    };
    for (const Case& c : cases) {
        SVNUri uri(c.text);
        EXPECT_EQ(uri.DisplayUri()->ToString(), c.display);
        EXPECT_EQ(uri.ComparableUri()->ToString(), c.comparable);
        EXPECT_EQ(uri.Clone()->ToString(), c.clone);
    }
    for (const char16_t* refused : {u"SVNHTTP://h/r", u"http://h/r", u"svnx://h/r"}) {
        try {
            SVNUri uri(refused);
            ADD_FAILURE() << U8(refused);
        } catch (const ComException& e) {
            EXPECT_EQ(e.GetHResult(), E_INVALIDARG);
            EXPECT_EQ(e.Message().rfind(u"Invalid Subversion URI", 0), 0u);
        }
    }
    try {
        SVNUri uri(u"http://user:secret@h/r");
    } catch (const ComException& e) {
        EXPECT_EQ(e.Message().find(u"secret"), std::u16string::npos);
    }
}

TEST(SvnFileObject, TextsKeepTheUserAndDropOnlyThePathsRevision) {
    ComPtr<IFileSystem> fileSystem = MakeFileSystem<SVNFileSystemObject>();
    ComPtr<IFile> file;
    ASSERT_EQ(BindFile(fileSystem.Get(), u"svn://me@h/r/trunk/a.c@57", false, file), S_OK);
    Bstr text;
    file.As<IFileSystemItemComparableUrl>()->get_ComparableFullPath(&text);
    EXPECT_EQ(text.ToString(), u"svn://me@h/r/trunk/a.c");
    file.As<IFileSystemItem>()->get_Location(&text);
    EXPECT_EQ(text.ToString(), u"svn://me@h/r/trunk");
    file.As<IFileSystemItem>()->get_Basename(&text);
    EXPECT_EQ(text.ToString(), u"a.c@57");
    ASSERT_EQ(BindFile(fileSystem.Get(), u"svn://me@h/r/trunk/a.c", false, file), S_OK);
    file.As<IFileSystemItemComparableUrl>()->get_ComparableFullPath(&text);
    EXPECT_EQ(text.ToString(), u"svn://me@h/r/trunk/a.c");
}

TEST(SvnCommand, AFailingExitCodeFailsEvenWithoutErrorTextAndWarningsDoNot) {
    ClientResult silent;
    silent.exitCode = 1;
    EXPECT_THROW(CheckSvnAuthentication(nullptr, u"svn://h/r", silent), ComException);
    ClientResult warned;
    warned.exitCode = 0;
    warned.errorText = "svn: warning: W200000: something\n";
    EXPECT_NO_THROW(CheckSvnAuthentication(nullptr, u"svn://h/r", warned));
    ClientResult capital;
    capital.exitCode = 1;
    capital.errorText = "Authorization failed";
    try {
        CheckSvnAuthentication(nullptr, u"svn://h/r", capital);
        ADD_FAILURE();
    } catch (const ComException& e) {
        EXPECT_EQ(e.Message().find(u"Credentials"), std::u16string::npos);
    }
}

TEST(SvnTime, TimesWithAndWithoutFractions) {
    struct Case {
        std::u16string text;
        uint64_t ticks;
    } cases[] = {
        {u"2019-03-04T12:34:56.123456Z", TicksOfUnixSeconds(1551702896) + 1234560},
        {u"2019-03-04T12:34:56Z", TicksOfUnixSeconds(1551702896)},
        {u"x 2019-03-04t12:34:56.1z", TicksOfUnixSeconds(1551702896) + 1000000},
        {u"2100-01-01T00:00:00.000000Z", TicksOfUnixSeconds(4102444800)},
        {u"1970-01-01T00:00:00.000000Z", TicksOfUnixSeconds(0)},
        {u"not a time", 0},
        {u"2019-13-04T12:34:56Z", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TicksFromFileTime(ParseSvnTime(c.text)), c.ticks) << U8(c.text);
    }
}

TEST(SvnLogParser, EntriesWithoutAuthorMessageOrDateStayInTheHistory) {
    SvnXmlDocument document(std::string(R"(<?xml version="1.0" encoding="UTF-8"?>
<log>
<logentry revision="15"><author>ann</author><date>2019-03-04T12:34:56.000000Z</date><msg>

  fix  
 more

</msg></logentry>
<logentry revision="9"><date>2019-03-03T00:00:00.000000Z</date></logentry>
<logentry revision="2"><author>bo</author><msg></msg></logentry>
</log>)"));
    SVNUri uri(u"svn://me:pw@h/r/a.c@9");
    std::vector<RevisionInfo> list = ParseSvnLog(uri, document);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].Comment, u"fix  \n more");
    EXPECT_EQ(list[0].URL, u"svn://me:pw@h/r/a.c@15");
    EXPECT_EQ(list[1].Name, u"");
    EXPECT_EQ(list[2].Comment, u"");
    EXPECT_EQ(TicksFromFileTime(list[2].ModificationDate), 0u);
}

TEST(SvnXml, OutputThatIsNotXmlFailsAndEntitiesStayUnexpanded) {
    EXPECT_THROW(SvnXmlDocument(std::string("svn: E170000: nothing")), ComException);
    konfa::testing::TempDir folder;
    folder.Write("secret", "SECRET");
    SvnXmlDocument document("<?xml version=\"1.0\"?><!DOCTYPE log [<!ENTITY x SYSTEM \"file://" +
                            (folder / "secret").string() +
                            "\">]><log><logentry revision=\"1\"><msg>&x;</msg></logentry></log>");
    std::optional<std::u16string> text = document.FindText(nullptr, "//msg");
    EXPECT_EQ(text.value_or(u"").find(u"SECRET"), std::u16string::npos);
}

// --- svnserve on loopback ---

int FreePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

bool Accepts(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

class Svnserve {
public:
    explicit Svnserve(const fs::path& repository) {
        std::ofstream(repository / "conf/svnserve.conf")
            << "[general]\nanon-access = none\nauth-access = read\n"
               "password-db = passwd\nrealm = konfa\n";
        std::ofstream(repository / "conf/passwd") << "[users]\nann = s3cr\"t pw\n";
        port = FreePort();
        std::string portText = std::to_string(port);
        std::string root = repository.string();
        const char* argv[] = {
            "svnserve",       "-d", "--foreground", "--listen-host", "127.0.0.1", "--listen-port",
            portText.c_str(), "-r", root.c_str(),   nullptr};
        ::posix_spawnp(&pid, "svnserve", nullptr, nullptr, const_cast<char**>(argv), environ);
        for (int i = 0; i < 200 && !Accepts(port); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~Svnserve() {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
    std::u16string Url(const std::string& credentials, const std::string& path) const {
        return U16("svn://" + credentials + "@127.0.0.1:" + std::to_string(port) + "/" + path);
    }
    pid_t pid = 0;
    int port = 0;
};

TEST_F(SvnFileSystem, ASvnserveOnLoopbackIsReachedWithThePasswordOnStandardInputOnly) {
    Svnserve server(repo->root);
    std::string password = "s3cr\"t pw";
    HRESULT hr = E_FAIL;
    EXPECT_EQ(Read(server.Url("ann:" + password, "trunk/a.txt@2"), hr), "one\n");
    EXPECT_EQ(hr, S_OK) << U8(TakeErrorDescription());
    auto items = List(fileSystem.Get(), server.Url("ann:" + password, "trunk"));
    EXPECT_EQ(items.size(), 6u);
    if (!items.empty()) {
        // Entries carry the folder's credentials, so they bind again.
        EXPECT_EQ(Facts(items[0].Get()).fullPath.rfind(server.Url("ann:" + password, "trunk/"), 0), 0u);
    }
    std::vector<RevisionRow> rows =
        RevisionsOf(fileSystem.Get(), server.Url("ann:" + password, "trunk/a.txt"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(Read(rows[1].url, hr), "one\n");

    // A wrong password is shown to the user by the host, and the message holds no password.
    Read(server.Url("ann:wrong", "trunk/a.txt"), hr);
    EXPECT_EQ(hr, E_FAIL);
    std::u16string message = TakeErrorDescription();
    EXPECT_NE(message.find(u"Options > Application > Credentials"), std::u16string::npos) << U8(message);
    EXPECT_EQ(message.find(u"wrong"), std::u16string::npos);
    ASSERT_EQ(host->reportedProblems.size(), 1u);
    EXPECT_EQ(host->reportedProblems[0].rfind(u"Subversion: ", 0), 0u);

    // Without a user the host's saved credentials are asked for.
    host->savedUser = u"ann";
    host->savedPassword = U16(password);
    EXPECT_EQ(Read(server.Url("", "trunk/a.txt").replace(6, 1, u""), hr), "one\ntwo\n");
    EXPECT_EQ(host->lastServerHint, u"127.0.0.1");
}

TEST(SvnCommand, ThePasswordTravelsOnStandardInputNeverAsAnArgument) {
    ComPtr<FakeHost> host{new FakeHost};
    ClientCommand command = BuildSvnCommand(host.Get(), SVNUri(u"svn://ann:hunter2 x@h/r"));
    for (const std::string& argument : command.arguments) {
        EXPECT_EQ(argument.find("hunter2"), std::string::npos) << argument;
    }
    EXPECT_EQ(command.input, "hunter2 x\n");
    EXPECT_NE(std::find(command.arguments.begin(), command.arguments.end(), "--no-auth-cache"),
              command.arguments.end());
    EXPECT_NE(std::find(command.arguments.begin(), command.arguments.end(), "--username=ann"),
              command.arguments.end());
    // A local repository asks nobody.
    command = BuildSvnCommand(host.Get(), SVNUri(u"svnfile:///srv/r"));
    EXPECT_EQ(command.arguments, std::vector<std::string>{"--non-interactive"});
    EXPECT_EQ(host->getCredentialsCalls, 0);
    // No user and nothing saved: the request fails before any client runs.
    try {
        BuildSvnCommand(host.Get(), SVNUri(u"svn://h/r"));
        ADD_FAILURE();
    } catch (const ComException& e) {
        EXPECT_EQ(e.GetHResult(), E_ACCESSDENIED);
    }
}

} // namespace
