// Tests of a batch's copy run to and from an FTP server on loopback, with names no local tree would give.
#include "folderscan/tests/CopyRunTestSupport.h"
#include "platform/Utf.h"
#include "plugins/fsprovider/tests/FtpServerSupport.h"

#include <set>

using namespace ondrix::konfa;
namespace fs = std::filesystem;

namespace {

// The plug-in's test server serving a folder of the test; with hostile names every listing also holds
// them.
class LoopbackFtpServer : public ondrix::fsprovider::testing::FtpServer {
public:
    LoopbackFtpServer(const fs::path& root, const std::vector<std::string>& hostileNames)
        : FtpServer("ftp_server.py", Arguments(root, hostileNames)) {}

private:
    static std::vector<std::string> Arguments(const fs::path& root,
                                              const std::vector<std::string>& hostileNames) {
        std::vector<std::string> args = {"--root", root.string(), "--user", kUser, "--password", kPassword};
        for (const std::string& name : hostileNames) {
            args.push_back("--hostile-name");
            args.push_back(name);
        }
        return args;
    }
};

std::set<std::string> NamesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Names a local tree may hold that a server or the copy could take for something else: a leading dash,
// dots inside, a space, bytes that are no UTF-8, a line break.
const std::vector<std::string> kAwkwardNames = {"-rf.txt", "a..b.txt", "sp ace.txt", "\xff\xfe.txt",
                                                "new\nline.txt"};

class CopyFilesRemoteTest : public konfa::testing::CopyRunTest {
protected:
    std::string PluginList() const override {
        return "[.]\nprogid=Konfa7.Win32VFS.1\nurlseparators=/\n"
               "[ftp]\nprogid=Konfa7.FTPFS.1\nurlseparators=/\n";
    }
    static std::u16string Url(const fs::path& path) { return ondrix::platform::Utf8ToUtf16(path.string()); }
    // Whether an error line's subject names the row path (its names joined by "/", as UTF-8).
    bool Refused(const std::string& rowPath) const {
        return CopyRunTest::Refused(ondrix::platform::Utf8ToUtf16(rowPath));
    }
};

// Local files copied to a folder on the server: each arrives under the target with its name as it is, or,
// where the server's protocol cannot carry the name, is refused with a line; nothing is written elsewhere
// on the server, and no name is cut into another.
TEST_F(CopyFilesRemoteTest, LocalFilesCopiedToAnFtpFolderArriveUnderItByTheirOwnNames) {
    for (const std::string& name : kAwkwardNames) {
        Write("A/" + name, "bytes of " + name + "\n");
    }
    Write("A/sub/inner.txt", "inner\n");
    fs::create_directories(dir / "server/B");
    Write("server/elsewhere.txt", "untouched\n");
    LoopbackFtpServer server(dir / "server", {});
    PlanFilesBelow(Url(dir / "A"), nullptr);
    ASSERT_EQ(model.plan.size(), kAwkwardNames.size() + 1);
    RunBetween(Url(dir / "A"), server.Url("B"));

    std::set<std::string> expected = {"sub/inner.txt"};
    for (const std::string& name : kAwkwardNames) {
        const fs::path arrived = dir / "server/B" / name;
        if (fs::exists(arrived)) {
            EXPECT_EQ(konfa::testing::TempDir::Read(arrived), "bytes of " + name + "\n") << name;
            expected.insert(name);
        } else {
            EXPECT_TRUE(Refused(name)) << "neither copied nor refused with a line: " << name;
        }
    }
    EXPECT_EQ(LocalItemsBelow(dir / "server/B", true), expected);
    EXPECT_EQ(konfa::testing::TempDir::Read(dir / "server/B/sub/inner.txt"), "inner\n");
    // Only names a line break cannot pass through are ever refused.
    EXPECT_GE(expected.size(), kAwkwardNames.size());
    EXPECT_EQ(NamesIn(dir / "server"), (std::set<std::string>{"B", "elsewhere.txt"}));
    EXPECT_EQ(konfa::testing::TempDir::Read(dir / "server/elsewhere.txt"), "untouched\n");
    for (const CopyFilesRowMark& mark : model.TakeMarks()) {
        const std::string name = ondrix::platform::Utf16ToUtf8(mark.node->items[0].GetRawBasename());
        EXPECT_EQ(mark.flags,
                  expected.count(name) + expected.count("sub/" + name) ? kRowMarkCopiedUp : kRowMarkNotDone)
            << name;
    }
}

// A server that lists "../x", "a/b" and ".." in every folder, besides files whose names begin with a dash
// or are no UTF-8: the folder copied from it to a local folder brings the real files under the target by
// their names as they are, copies nothing for a made-up name and writes nothing outside the target.
TEST_F(CopyFilesRemoteTest, AServerListingNamesThatLeadOutOfTheTargetGetsNothingWrittenForThem) {
    const std::vector<std::string> hostile = {"../x", "a/b", ".."};
    for (const std::string& name :
         {std::string("-rf.txt"), std::string("\xff.txt"), std::string("ok.txt"), std::string("decoy"),
          std::string("sub/s.txt"), std::string("sub/decoy")}) {
        Write("server/top/" + name, "served " + name + "\n");
    }
    fs::create_directories(dir / "B");
    LoopbackFtpServer server(dir / "server", hostile);
    // The folder's row as the server's root listing gives it.
    ondrix::base::FileSystemItemInfo top;
    for (const ondrix::base::FileSystemItemInfo& info : Listing(server.Url(""))) {
        if (info.GetRawBasename() == u"top") {
            top = info;
        }
    }
    ASSERT_NE(top.attributes & kAttributeDirectory, 0) << "the server's folder is listed";
    ResultNode& row = Node(top, nullptr);
    PlanCopy(row);
    RunBetween(server.Url(""), Url(dir / "B"));

    EXPECT_EQ(LocalItemsBelow(dir / "B", true),
              (std::set<std::string>{"top/-rf.txt", "top/\xff.txt", "top/ok.txt", "top/decoy",
                                     "top/sub/s.txt", "top/sub/decoy"}));
    EXPECT_EQ(konfa::testing::TempDir::Read(dir / "B/top/\xff.txt"), "served \xff.txt\n");
    EXPECT_EQ(konfa::testing::TempDir::Read(dir / "B/top/-rf.txt"), "served -rf.txt\n");
    // The plug-in's listing leaves out names that cannot name an item of the folder (".." and any holding
    // "/"); one that came through would be refused with a line of its own. No other line is written.
    size_t refusals = 0;
    for (const std::string& folder : {std::string("top/"), std::string("top/sub/")}) {
        for (const std::string& name : hostile) {
            refusals += Refused(folder + name) ? 1 : 0;
        }
    }
    EXPECT_EQ(Errors().size(), refusals);
    // Nothing outside the target: the test's folder holds what it made, the server's folder what it served.
    EXPECT_EQ(NamesIn(dir.Path()), (std::set<std::string>{"B", "server", "vfsproviders.ini"}));
    EXPECT_EQ(NamesIn(dir / "B"), (std::set<std::string>{"top"}));
    EXPECT_EQ(LocalItemsBelow(dir / "server", true),
              (std::set<std::string>{"top/-rf.txt", "top/\xff.txt", "top/ok.txt", "top/decoy",
                                     "top/sub/s.txt", "top/sub/decoy"}));
}

} // namespace
