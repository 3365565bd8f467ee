// Tests of a batch's copy run to and from an FTP server on loopback, with names no local tree would give.
#include "folderscan/ResultTree.h"
#include "folderscan/operations/CopyFilesModel.h"
#include "folderscan/operations/FileOperationItems.h"
#include "folderscan/tests/ScanTestSupport.h"
#include "interfaces/Konfa70VFS.h"
#include "platform/Utf.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <set>

extern char** environ;

using namespace ondrix::konfa;
namespace fs = std::filesystem;

namespace {

// pyftpdlib on loopback (the plug-in's own test server) serving a folder of the test to one user; with
// hostile names every listing also holds them.
class LoopbackFtpServer {
public:
    LoopbackFtpServer(const fs::path& root, const std::vector<std::string>& hostileNames) {
        std::vector<std::string> args = {
            "/usr/bin/python3",
            (konfa::testing::SourceDir() / "plugins/fsprovider/tests/data/ftp_server.py").string(),
            "--root",
            root.string(),
            "--user",
            "copier",
            "--password",
            "pw"};
        for (const std::string& name : hostileNames) {
            args.push_back("--hostile-name");
            args.push_back(name);
        }
        std::vector<char*> argv;
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        int out[2];
        if (::pipe(out) != 0) {
            ADD_FAILURE() << "pipe";
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            m_pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (FILE* reader = ::fdopen(out[0], "r")) {
            char line[64] = {};
            if (std::fgets(line, sizeof line, reader)) {
                std::sscanf(line, "PORT %d", &m_port);
            }
            std::fclose(reader);
        }
        EXPECT_NE(m_port, 0) << "the FTP server did not start";
    }
    ~LoopbackFtpServer() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
    }
    LoopbackFtpServer(const LoopbackFtpServer&) = delete;
    LoopbackFtpServer& operator=(const LoopbackFtpServer&) = delete;

    std::u16string Url(const std::string& path) const {
        return ondrix::platform::Utf8ToUtf16("ftp://copier:pw@127.0.0.1:" + std::to_string(m_port) + "/" +
                                             path);
    }

private:
    pid_t m_pid = -1;
    int m_port = 0;
};

// Every file below the folder by its path from there, as the bytes the file system holds.
std::set<std::string> FilesBelow(const fs::path& folder) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            files.insert(fs::relative(entry.path(), folder).string());
        }
    }
    return files;
}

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

class CopyFilesRemoteTest : public konfa::testing::LocalFilesTest {
protected:
    std::string PluginList() const override {
        return "[.]\nprogid=Konfa7.Win32VFS.1\nurlseparators=/\n"
               "[ftp]\nprogid=Konfa7.FTPFS.1\nurlseparators=/\n";
    }
    static std::u16string Url(const fs::path& path) { return ondrix::platform::Utf8ToUtf16(path.string()); }

    ResultNode& Node(const ondrix::base::FileSystemItemInfo& item, ResultNode* parent) {
        nodes.push_back(std::make_unique<ResultNode>());
        ResultNode& node = *nodes.back();
        node.parent = parent;
        node.SetItem(0, item);
        node.kinds[0] = (item.attributes & kAttributeDirectory) != 0 ? kKindFolder : kKindFile;
        return node;
    }
    // A row for each item below the folder as its listings give it, each file planned for copying.
    void PlanFilesBelow(const std::u16string& url, ResultNode* parent) {
        ondrix::platform::ComPtr<IFolder> folder = registry->BindFolder(url, true, nullptr, 0);
        ASSERT_TRUE(folder);
        ondrix::platform::ComPtr<IFolderContents> contents;
        ASSERT_TRUE(SUCCEEDED(folder->get_Contents(&contents)));
        int32_t count = 0;
        contents->get_Count(&count);
        for (int32_t i = 0; i < count; ++i) {
            ondrix::platform::ComPtr<IFileSystemItem> item;
            contents->get_Item(i, &item);
            ResultNode& node = Node(ondrix::base::FileSystemItemInfo(item.Get()), parent);
            listed.push_back(node.items[0].GetRawBasename());
            if (node.kinds[0] == kKindFolder) {
                PlanFilesBelow(node.items[0].GetFullPath(), &node);
            } else {
                model.plan.push_back(CopyFilesPlanEntry{CopyFilesOperation::kCopy, &node, 0, 1});
            }
        }
    }
    std::vector<CopyFilesLogItem> Errors() const {
        std::vector<CopyFilesLogItem> lines;
        for (size_t i = 0; i < model.log.Count(); ++i) {
            if (model.log.GetItem(i).kind == CopyFilesLogItem::kError) {
                lines.push_back(model.log.GetItem(i));
            }
        }
        return lines;
    }
    // Whether an error line's subject names the row path (its names joined by "/").
    bool Refused(const std::string& rowPath) const {
        const std::u16string wanted = ondrix::platform::Utf8ToUtf16(rowPath);
        const std::vector<CopyFilesLogItem> errors = Errors();
        return std::any_of(errors.begin(), errors.end(), [&](const CopyFilesLogItem& line) {
            return line.subject.find(wanted) != std::u16string::npos;
        });
    }

    std::vector<std::unique_ptr<ResultNode>> nodes;
    std::vector<std::u16string> listed;
    CopyFilesModel model;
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
    model.SetSideRoots(Url(dir / "A"), server.Url("B"), u"");
    RunCopyPlan(model, *registry);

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
    EXPECT_EQ(FilesBelow(dir / "server/B"), expected);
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
    ondrix::platform::ComPtr<IFolder> root = registry->BindFolder(server.Url(""), true, nullptr, 0);
    ASSERT_TRUE(root);
    ondrix::platform::ComPtr<IFolderContents> contents;
    ASSERT_TRUE(SUCCEEDED(root->get_Contents(&contents)));
    int32_t count = 0;
    contents->get_Count(&count);
    for (int32_t i = 0; i < count; ++i) {
        ondrix::platform::ComPtr<IFileSystemItem> item;
        contents->get_Item(i, &item);
        ondrix::base::FileSystemItemInfo info(item.Get());
        if (info.GetRawBasename() == u"top") {
            top = info;
        }
    }
    ASSERT_NE(top.attributes & kAttributeDirectory, 0) << "the server's folder is listed";
    ResultNode& row = Node(top, nullptr);
    model.plan.push_back(CopyFilesPlanEntry{CopyFilesOperation::kCopy, &row, 0, 1});
    model.SetSideRoots(server.Url(""), Url(dir / "B"), u"");
    RunCopyPlan(model, *registry);

    EXPECT_EQ(FilesBelow(dir / "B"), (std::set<std::string>{"top/-rf.txt", "top/\xff.txt", "top/ok.txt",
                                                            "top/decoy", "top/sub/s.txt", "top/sub/decoy"}));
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
    EXPECT_EQ(FilesBelow(dir / "server"),
              (std::set<std::string>{"top/-rf.txt", "top/\xff.txt", "top/ok.txt", "top/decoy",
                                     "top/sub/s.txt", "top/sub/decoy"}));
}

} // namespace
