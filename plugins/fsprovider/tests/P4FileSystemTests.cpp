// The Perforce file system against a stand-in client placed first on PATH (no Perforce server or
// client is available here): the stand-in answers the commands from texts shaped like the client's own
// output and records every call, so the tests see which arguments and which environment reach it.

#include "platform/Errors.h"
#include "plugins/fsprovider/tests/VcsTestSupport.h"
#include "plugins/fsprovider/vcsobjects/P4FileSystem.h"

#include <fstream>

using namespace ondrix::fsprovider;
using namespace ondrix::fsprovider::testing;
namespace fs = std::filesystem;

namespace {

class P4FileSystem : public ::testing::Test {
protected:
    void SetUp() override {
        fs::copy_file(konfa::testing::SourceDir() / "plugins/fsprovider/tests/data/p4/fake-p4", bin / "p4");
        fs::permissions(bin / "p4", fs::perms::owner_all);
        savedPath = std::getenv("PATH");
        ::setenv("PATH", (bin.Path().string() + ":" + savedPath).c_str(), 1);
        ::setenv("FAKE_P4_LOG", (bin / "calls").c_str(), 1);
    }
    void TearDown() override { ::setenv("PATH", savedPath.c_str(), 1); }

    std::vector<std::string> Calls() {
        std::vector<std::string> calls;
        std::ifstream in(bin / "calls");
        std::string line;
        while (std::getline(in, line)) {
            calls.push_back(line);
        }
        return calls;
    }

    konfa::testing::TempDir bin;
    std::string savedPath;
    ComPtr<FakeHost> host{new FakeHost};
    ComPtr<IFileSystem> fileSystem = MakeFileSystem<P4FileSystemObject>(host.Get());
    const std::string server = "p4://jane:s3cret@host1:1666/";
};

TEST_F(P4FileSystem, FilesBindAndReadWithThePasswordInTheEnvironmentOnly) {
    ComPtr<IFile> file;
    ASSERT_EQ(BindFile(fileSystem.Get(), U16(server + "depot/main/a.c"), true, file), S_OK)
        << U8(TakeErrorDescription());
    ItemFacts facts = Facts(file.Get());
    EXPECT_EQ(facts.size, 6u);
    EXPECT_EQ(facts.attributes, 129u);
    EXPECT_EQ(facts.modified, TicksOfUnixSeconds(1600000000));
    HRESULT hr = E_FAIL;
    EXPECT_EQ(ReadUrl(fileSystem.Get(), U16(std::string(server + "depot/main/a.c#1")), hr), "one\n");
    EXPECT_EQ(hr, S_OK);
    std::vector<std::string> calls = Calls();
    ASSERT_GE(calls.size(), 3u);
    for (const std::string& call : calls) {
        EXPECT_NE(call.find("\"-u\", \"jane\", \"-p\", \"host1:1666\""), std::string::npos) << call;
        EXPECT_NE(call.find("\"P4PASSWD\": \"s3cret\""), std::string::npos) << call;
        EXPECT_EQ(call.find("s3cret", call.find("]")), call.find("s3cret\"}"))
            << call; // not in the arguments
        EXPECT_EQ(call.substr(0, call.find("]")).find("s3cret"), std::string::npos) << call;
    }
    // A file deleted at its head revision is not found.
    EXPECT_EQ(BindFile(fileSystem.Get(), U16(server + "depot/main/gone.c"), true, file),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(BindFile(fileSystem.Get(), U16(server + "depot/main"), true, file),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(TakeErrorDescription().find(u"s3cret"), std::u16string::npos);
}

TEST_F(P4FileSystem, FoldersListFilesAtTheirRevisionAndSubfoldersAtTheFolders) {
    auto items = List(fileSystem.Get(), U16(server + "depot/main"));
    ASSERT_EQ(items.size(), 3u);
    ItemFacts a = Facts(items[0].Get());
    EXPECT_EQ(a.fullPath, U16(server + "//depot/main/a.c#3"));
    EXPECT_EQ(a.basename, u"a.c#3");
    ItemFacts umlaut = Facts(items[1].Get());
    EXPECT_EQ(umlaut.basename, u"Grüße.txt#1");
    EXPECT_EQ(umlaut.modified, TicksOfUnixSeconds(4102444800)); // past 2038
    ItemFacts sub = Facts(items[2].Get());
    EXPECT_EQ(sub.attributes, 16u);
    EXPECT_EQ(sub.fullPath, U16(server + "//depot/main/sub"));
    HRESULT hr = E_FAIL;
    EXPECT_EQ(ReadUrl(fileSystem.Get(), umlaut.fullPath, hr), "ü\n");
    items = List(fileSystem.Get(), U16(server + "depot/main@20"));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(Facts(items[1].Get()).basename, u"sub@20");
    // The root is a folder without a client run; its contents are the depots.
    ComPtr<IFolder> root;
    ASSERT_EQ(BindFolder(fileSystem.Get(), u"p4:////", true, root), S_OK);
    ComPtr<IFileStream> stream;
    ComPtr<IFile> file;
    ASSERT_EQ(BindFile(fileSystem.Get(), U16(server + "depot/main/a.c"), false, file), S_OK);
    EXPECT_EQ(file->Open(kGenericRead, kOpenAlways, &stream), E_INVALIDARG);
    Bstr text;
    file.As<IFileSystemItemComparableUrl>()->get_ComparableFullPath(&text);
    EXPECT_EQ(text.ToString(), U16(server + "depot/main/a.c"));
}

TEST_F(P4FileSystem, TheHistoryComesWithTheWorkingCopyAndServerTimesInUtc) {
    std::vector<RevisionRow> rows =
        RevisionsOf(fileSystem.Get(), U16(std::string(server + "depot/main/a.c#1")));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].number, u"Working Copy");
    EXPECT_EQ(rows[0].url, u"/home/jane/ws/main/a.c");
    EXPECT_EQ(rows[0].date, 0u);
    EXPECT_EQ(rows[1].number, u"3");
    EXPECT_EQ(rows[1].url, U16(server + "//depot/main/a.c#3"));
    EXPECT_EQ(rows[1].comment, u"30: third line one\nwith a tab");
    EXPECT_EQ(rows[1].name, u"jane@ws1");
    // 2026/01/02 03:04:05 on a server at +0100.
    EXPECT_EQ(rows[1].date, TicksOfUnixSeconds(1767323045 - 3600));
    EXPECT_EQ(rows[2].number, u"1");
    EXPECT_EQ(rows[2].comment, u"10");
    EXPECT_EQ(rows[2].name, u"bob@ws2");
    // A local path is resolved by the client; a URL of another kind runs nothing.
    rows = RevisionsOf(fileSystem.Get(), u"/home/jane/ws/main/a.c");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].url, u"p4:////depot/main/a.c#3");
    size_t before = Calls().size();
    EXPECT_FALSE(HasRevisions(fileSystem.Get(), u"svn://h/r/a.c"));
    EXPECT_EQ(Calls().size(), before);
    EXPECT_FALSE(HasRevisions(fileSystem.Get(), U16(server + "depot/none.c")));
}

TEST_F(P4FileSystem, AWrongPasswordIsReportedToTheHostWithoutShowingIt) {
    HRESULT hr = S_OK;
    ReadUrl(fileSystem.Get(), U16(std::string("p4://jane:wrong@host1:1666/depot/main/a.c")), hr);
    EXPECT_EQ(hr, E_FAIL);
    std::u16string message = TakeErrorDescription();
    EXPECT_NE(message.find(u"Options > Application > Credentials"), std::u16string::npos) << U8(message);
    EXPECT_EQ(message.find(u"wrong"), std::u16string::npos);
    ASSERT_EQ(host->reportedProblems.size(), 1u);
    EXPECT_EQ(host->reportedProblems[0].rfind(u"Perforce: ", 0), 0u);
}

TEST_F(P4FileSystem, PathsThatLookLikeOptionsStayPaths) {
    HRESULT hr = S_OK;
    ReadUrl(fileSystem.Get(), U16(server + "-o/tmp/x"), hr);
    EXPECT_EQ(hr, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    std::vector<std::string> calls = Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_NE(calls.back().find("\"print\", \"-q\", \"//-o/tmp/x\""), std::string::npos) << calls.back();
    ::setenv("PATH", "/nonexistent", 1);
    EXPECT_FALSE(HasRevisions(fileSystem.Get(), U16(server + "depot/main/a.c")));
    ComPtr<IFolder> folder;
    ASSERT_EQ(BindFolder(fileSystem.Get(), U16(server + "depot/main"), false, folder), S_OK);
    ComPtr<IFolderContents> contents;
    EXPECT_EQ(folder->get_Contents(&contents), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_NE(TakeErrorDescription().find(u"Can't find the Perforce command line utility"),
              std::u16string::npos);
}

TEST(P4Uri, PartsOfTheUrl) {
    P4Uri uri(u"p4://jane@host1:1666/depot/a.c#3");
    EXPECT_EQ(uri.User(), u"jane");
    EXPECT_EQ(uri.Password(), u"");
    EXPECT_EQ(uri.HostAndPort(), u"host1:1666");
    EXPECT_EQ(uri.Path(), u"depot/a.c#3");
    EXPECT_EQ(ToDepotPath(uri.Path()), u"//depot/a.c#3");
    EXPECT_EQ(uri.Clone()->ToString(), u"p4://jane@host1:1666/depot/a.c");
    P4Uri bare(u"p4:////depot/a.c");
    EXPECT_EQ(bare.HostAndPort(), u"");
    EXPECT_EQ(ToDepotPath(bare.Path()), u"//depot/a.c");
    ComPtr<FakeHost> host{new FakeHost};
    ClientCommand command = BuildP4Command(host.Get(), &uri);
    EXPECT_EQ(command.arguments, (std::vector<std::string>{"-u", "jane", "-p", "host1:1666"}));
    EXPECT_TRUE(command.environment.empty());
    try {
        P4Uri capital(u"P4://host/a");
        ADD_FAILURE();
    } catch (const ComException& e) {
        EXPECT_EQ(e.Message(), u"Invalid Perforce URI \"P4://host/a\".");
    }
}

TEST(P4Output, FilelogRecordsSkipDeletionsAndIntegrationLines) {
    OsHandle fd(
        DescriptorOver("//d/a.c\n... #2 change 5 edit on 2038/06/01 00:00:00 by u@w (text)\n\n\tx\n\n"
                       "... ... copy from //d/b.c#1\n... #1 change 4 add on 1999/12/31 23:00:00 by v@w\n"));
    std::u16string depot;
    std::vector<RevisionInfo> list = ParseP4FileLog(fd.Get(), depot, -3600);
    EXPECT_EQ(depot, u"//d/a.c");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].Comment, u"5: x");
    EXPECT_EQ(TicksFromFileTime(list[0].ModificationDate), TicksOfUnixSeconds(2158963200 + 3600));
    EXPECT_EQ(list[1].Comment, u"4");
    OsHandle info(DescriptorOver("Server date: 2026/01/02 03:04:05 -0530 IST\n"));
    EXPECT_EQ(ParseP4ServerOffset(info.Get()), -(5 * 3600 + 30 * 60));
}

} // namespace
