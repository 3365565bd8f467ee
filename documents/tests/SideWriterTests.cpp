// Sides read from real files by the text engine and written back.
#include "documents/SideWriter.h"

#include "documents/tests/DocumentTestSupport.h"
#include "engine/text/DiffTextLines.h"
#include "foundation/BufferedFileWriter.h"
#include "foundation/CharacterEncoding.h"
#include "foundation/Exceptions.h"
#include "foundation/StringIds.h"
#include "foundation/StringTable.h"
#include "foundation/TemporaryFiles.h"
#include "platform/Utf.h"
#include "tests/support/LocalFileSystemFake.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

// Sides read from real files by the text engine and written back: unchanged text must give the same
// bytes, whatever the encoding, byte-order mark, line endings and code-page switches.

namespace ondrix::konfa {
namespace {

using namespace testing;
using ::konfa::testing::ScopedLocalFileSystem;
using ::konfa::testing::TempDir;

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = ::signal(SIGXFSZ, SIG_IGN);
        rlimit lower = m_old;
        lower.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lower);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        ::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old{};
    sighandler_t m_oldHandler;
};

// Runs `body` in a child process and hands back the text it returns ("child failed: ..." when the child
// could not run it). With `asNobody` the child first becomes the user "nobody"; with `ownMounts` it gets
// mounts of its own, so what it mounts goes with it.
std::string InChild(bool asNobody, bool ownMounts, const std::function<std::string()>& body) {
    // A child forked beside other threads could wait forever on a lock one of them held (the memory
    // allocator's, say): the tests read their files on this thread alone.
    const auto threads = std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                       std::filesystem::directory_iterator());
    if (threads != 1) {
        return "child failed: " + std::to_string(threads) + " threads run beside the test";
    }
    const passwd* nobody = ::getpwnam("nobody");
    int ends[2];
    if (::pipe(ends) != 0) {
        return "child failed: pipe";
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ends[0]);
        std::string text;
        // Mounts of its own, which end with it. Where "/" is no mount point (a chroot, many containers) its
        // propagation cannot be changed and stays as it is; the caller takes down what reached its own
        // mounts (TakeDownMountThatReachedUs).
        if (ownMounts &&
            (::unshare(CLONE_NEWNS) != 0 ||
             (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 && errno != EINVAL))) {
            text = "child failed: no mounts of its own";
        } else if (asNobody && (!nobody || ::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 ||
                                ::setuid(nobody->pw_uid) != 0)) {
            text = "child failed: cannot become nobody";
        } else {
            try {
                text = body();
            } catch (const base::Win32Exception& e) {
                text = "child failed: " + platform::Utf16ToUtf8(e.GetDetail());
            }
        }
        (void)!::write(ends[1], text.data(), text.size());
        // _exit runs no destructors, so a temporary folder the child made for itself (the save's backup
        // goes there) is removed here; one it shares with the test's process stays for that process.
        try {
            const std::string temporary = GetTemporaryFolder();
            if (temporary.find("/konfa-tmp-" + std::to_string(::getpid()) + "-") != std::string::npos) {
                std::error_code ignored;
                std::filesystem::remove_all(temporary, ignored);
            }
        } catch (const base::Win32Exception&) {
        }
        ::_exit(0);
    }
    ::close(ends[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(ends[0], buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(ends[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return text;
}

// After a child with mounts of its own: a mount that reached this process's mounts on the folder (its file
// system shares mounts with others) is taken down, so the folder can go.
void TakeDownMountThatReachedUs(const std::filesystem::path& folder) {
    struct stat inside {};
    struct stat outside {};
    if (::stat(folder.c_str(), &inside) != 0 || ::stat(folder.parent_path().c_str(), &outside) != 0 ||
        inside.st_dev == outside.st_dev) {
        return;
    }
    ::umount2(folder.c_str(), MNT_DETACH);
}

// What a save did: "saved", "declined", or the exception's code and text.
std::string Outcome(const std::function<bool()> save) {
    try {
        return save() ? "saved" : "declined";
    } catch (const base::FileException& e) {
        char code[16];
        std::snprintf(code, sizeof code, "%08X", e.GetErrorCode());
        return std::string(code) + " " + platform::Utf16ToUtf8(e.GetShortMessage(stringid::kErrorShort));
    }
}

class SideWriter : public ::testing::Test {
protected:
    void SetUp() override {
        auto table = std::make_shared<base::StringTable>();
        table->Set(stringid::kOverwriteReadOnlyQuestion, u"%1 is read-only. Overwrite?");
        table->Set(stringid::kErrorShort, u"%2");
        table->Set(64721, u"%1 is not yours to replace.");
        base::SetCurrentResourceModule(table);
    }
    void TearDown() override { base::SetCurrentResourceModule(nullptr); }
    std::u16string Url(const std::string& name) { return platform::Utf8ToUtf16((dir / name).string()); }
    // Reads the file as side 0 (the other side is empty), with the encoding when one is given.
    std::unique_ptr<engine::DiffTextLines> Read(const std::string& name,
                                                std::shared_ptr<CharacterEncoding> encoding = nullptr) {
        auto result = std::make_unique<engine::DiffTextLines>(0);
        result->parallelTasks = false;
        result->CompareFiles({Url(name), Url("empty"), u""}, {encoding, nullptr, nullptr});
        return result;
    }
    bool Write(const engine::DiffTextLines& result, const std::string& name, int32_t lineEnding = 3,
               std::shared_ptr<CharacterEncoding> encoding = nullptr, SideWriteOptions options = {}) {
        if (!encoding) {
            encoding = result.encodings[0];
        }
        options.followCodePageDeclarations = true;
        return WriteSideToUrl(result, 0, Url(name), lineEnding, encoding, result.encodings[0].get(), options,
                              &user);
    }
    std::vector<std::string> FolderEntries() {
        std::vector<std::string> names;
        for (auto& entry : std::filesystem::directory_iterator(dir.Path())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir dir;
    ScopedLocalFileSystem fileSystem;
    ScriptedUser user;
    void SetUpEmpty() { dir.Write("empty", ""); }
};

TEST_F(SideWriter, UnchangedSidesAreWrittenByteForByte) {
    SetUpEmpty();
    struct Case {
        const char* name;
        std::string bytes;
        std::shared_ptr<CharacterEncoding> encoding;
    } cases[] = {
        {"utf8-lf", "caf\xC3\xA9\nline two\nlast", nullptr},
        {"utf8-bom-crlf", "\xEF\xBB\xBF\xC3\xA9t\xC3\xA9\r\nsecond\r\n", nullptr},
        {"utf16le-bom",
         std::string("\xFF\xFE"
                     "a\0\r\0\n\0\xE9\0\n\0",
                     12),
         nullptr},
        {"utf16be-bom", std::string("\xFE\xFF\0a\0\n\0b", 8), nullptr},
        {"cp1252",
         "na\xEFve\r\nfa\xE7"
         "ade\n\x80 euro\n",
         GetEncoding(1252, false)},
        {"mixed-endings", "one\rtwo\r\nthree\nfour", nullptr},
        {"undecodable-utf8", "ok\n\xFF\xFE broken \xC3\n", GetEncoding(65001, false)},
        {"empty-file", "", nullptr},
    };
    for (const auto& c : cases) {
        dir.Write(c.name, c.bytes);
        auto result = Read(c.name, c.encoding);
        ASSERT_TRUE(result->GetErrors(0).empty()) << c.name;
        dir.Write(std::string(c.name) + ".out", "old");
        ASSERT_TRUE(Write(*result, std::string(c.name) + ".out"));
        EXPECT_EQ(TempDir::Read(dir / (std::string(c.name) + ".out")), c.bytes) << c.name;
        // And over the file itself.
        ASSERT_TRUE(Write(*result, c.name));
        EXPECT_EQ(TempDir::Read(dir / c.name), c.bytes) << c.name;
    }
}

TEST_F(SideWriter, LineEndingModesAndASaveEncoding) {
    SetUpEmpty();
    dir.Write("a", "x\r\ny\rz\nlast");
    auto result = Read("a", GetEncoding(65001, false));
    ASSERT_TRUE(Write(*result, "lf", 2));
    EXPECT_EQ(TempDir::Read(dir / "lf"), "x\ny\nz\nlast");
    ASSERT_TRUE(Write(*result, "crlf", 0));
    EXPECT_EQ(TempDir::Read(dir / "crlf"), "x\r\ny\r\nz\r\nlast");
    ASSERT_TRUE(Write(*result, "utf16", 3, GetEncoding(1200, true)));
    EXPECT_EQ(TempDir::Read(dir / "utf16"), std::string("\xFF\xFEx\0\r\0\n\0y\0\r\0z\0\n\0l\0a\0s\0t\0", 24));
}

TEST_F(SideWriter, CodePageDeclarationsSwitchWhereTheReaderSwitched) {
    SetUpEmpty();
    // Line 2 declares 1252: the bytes after it are 1252 text; a declaration past line 1000 is not
    // looked at when none came before, so its following bytes stay UTF-8.
    std::string early = "caf\xC3\xA9\n#pragma code_page(1252)\nna\xEFve\n";
    std::string late;
    for (int i = 0; i < 1005; ++i) {
        late += "line\n";
    }
    late += "#pragma code_page(1252)\ncaf\xC3\xA9\n";
    for (auto [name, bytes] : {std::pair{"early.rc", early}, {"late.rc", late}}) {
        dir.Write(name, bytes);
        auto result = Read(name, GetEncoding(65001, false));
        ASSERT_TRUE(Write(*result, std::string(name) + ".out"));
        EXPECT_EQ(TempDir::Read(dir / (std::string(name) + ".out")), bytes) << name;
    }
    auto result = Read("early.rc", GetEncoding(65001, false));
    EXPECT_EQ(result->lines[0][2].text.str(), u"na\u00EFve\n");
}

TEST_F(SideWriter, ASymbolicLinkStaysALinkAndModeOwnerAndAttributesStay) {
    SetUpEmpty();
    dir.Write("real.txt", "old\n");
    ASSERT_EQ(::chmod((dir / "real.txt").c_str(), 0640), 0);
    ASSERT_EQ(::setxattr((dir / "real.txt").c_str(), "user.konfa.note", "kept", 4, 0), 0);
    std::filesystem::create_symlink(dir / "real.txt", dir / "link.txt");
    dir.Write("new", "new text\n");
    auto result = Read("new");
    ASSERT_TRUE(Write(*result, "link.txt"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.txt"));
    EXPECT_EQ(TempDir::Read(dir / "real.txt"), "new text\n");
    struct stat after {};
    ASSERT_EQ(::stat((dir / "real.txt").c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    char value[16] = {};
    EXPECT_EQ(::getxattr((dir / "real.txt").c_str(), "user.konfa.note", value, sizeof value), 4);
    EXPECT_EQ(std::string(value), "kept");
    EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"empty", "link.txt", "new", "real.txt"}));
}

TEST_F(SideWriter, HardLinkedFilesStayOneFile) {
    SetUpEmpty();
    dir.Write("one.txt", "old\n");
    std::filesystem::create_hard_link(dir / "one.txt", dir / "two.txt");
    dir.Write("new", "new\n");
    auto result = Read("new");
    ASSERT_TRUE(Write(*result, "one.txt"));
    EXPECT_EQ(TempDir::Read(dir / "two.txt"), "new\n");
    EXPECT_EQ(std::filesystem::hard_link_count(dir / "one.txt"), 2u);
    EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"empty", "new", "one.txt", "two.txt"}));
}

TEST_F(SideWriter, AFailingDiskLeavesTheOldFileWhole) {
    SetUpEmpty();
    std::string big(20000, 'x');
    dir.Write("big", big + "\n");
    auto result = Read("big");
    for (bool linked : {false, true}) {
        dir.Write("target.txt", "old contents\n");
        if (linked) {
            std::filesystem::create_hard_link(dir / "target.txt", dir / "other.txt");
        }
        {
            FileSizeLimit limit(4096);
            EXPECT_THROW(Write(*result, "target.txt"), base::Win32Exception) << linked;
        }
        EXPECT_EQ(TempDir::Read(dir / "target.txt"), "old contents\n") << linked;
        auto expected = linked ? std::vector<std::string>{"big", "empty", "other.txt", "target.txt"}
                               : std::vector<std::string>{"big", "empty", "target.txt"};
        EXPECT_EQ(FolderEntries(), expected) << linked;
    }
}

TEST_F(SideWriter, ReadOnlyTargetsAskFirst) {
    SetUpEmpty();
    dir.Write("new", "new\n");
    auto result = Read("new");
    dir.Write("ro.txt", "old\n");
    ASSERT_EQ(::chmod((dir / "ro.txt").c_str(), 0444), 0);
    user.answers = {MessageAnswer::Cancel};
    EXPECT_FALSE(Write(*result, "ro.txt"));
    EXPECT_EQ(TempDir::Read(dir / "ro.txt"), "old\n");
    ASSERT_EQ(user.asked.size(), 1u);
    EXPECT_EQ(user.asked[0].text, Url("ro.txt") + u" is read-only. Overwrite?");
    user.answers = {MessageAnswer::Ok};
    EXPECT_TRUE(Write(*result, "ro.txt"));
    EXPECT_EQ(TempDir::Read(dir / "ro.txt"), "new\n");
    struct stat after {};
    ASSERT_EQ(::stat((dir / "ro.txt").c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0644u);
    // With the checks off nothing is asked and the mode stays.
    ASSERT_EQ(::chmod((dir / "ro.txt").c_str(), 0444), 0);
    user.asked.clear();
    SideWriteOptions options;
    options.disableOverwriteChecks = true;
    EXPECT_TRUE(Write(*result, "ro.txt", 3, nullptr, options));
    EXPECT_TRUE(user.asked.empty());
    ASSERT_EQ(::stat((dir / "ro.txt").c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0444u);
}

TEST_F(SideWriter, ANewFileGetsTheUsualMode) {
    SetUpEmpty();
    dir.Write("new", "n\n");
    auto result = Read("new");
    mode_t mask = ::umask(022);
    ASSERT_TRUE(Write(*result, "fresh.txt"));
    ::umask(mask);
    struct stat after {};
    ASSERT_EQ(::stat((dir / "fresh.txt").c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0644u);
}

TEST_F(SideWriter, AFileTheUserMayNotWriteIsAskedAboutAndKeepsItsOwner) {
    if (::geteuid() != 0 || !::getpwnam("nobody")) {
        GTEST_SKIP() << "needs root to make a file of root's and a user \"nobody\" to save it as";
    }
    SetUpEmpty();
    dir.Write("new", "new\n");
    auto result = Read("new");
    // Root's 0644 file in a folder everyone may write: nobody may replace it, but not write it.
    ::chmod(dir.Path().c_str(), 0755);
    dir.Write("open/root.txt", "old\n");
    ::chmod((dir / "open").c_str(), 0777);
    for (MessageAnswer answer : {MessageAnswer::Cancel, MessageAnswer::Ok}) {
        const std::string outcome = InChild(true, false, [&] {
            user.answers = {answer};
            std::string text = Outcome([&] { return Write(*result, "open/root.txt"); });
            return text + " asked " + std::to_string(user.asked.size());
        });
        const std::string url = (dir / "open/root.txt").string();
        EXPECT_EQ(outcome, answer == MessageAnswer::Cancel
                               ? "declined asked 1"
                               : "80070005 " + url + " is not yours to replace. asked 1");
        EXPECT_EQ(TempDir::Read(dir / "open/root.txt"), "old\n");
        struct stat after {};
        ASSERT_EQ(::stat((dir / "open/root.txt").c_str(), &after), 0);
        EXPECT_EQ(after.st_uid, 0u);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "open"),
                                std::filesystem::directory_iterator()),
                  1);
    }
}

TEST_F(SideWriter, AWholeTextReplacesItsFileAndIsRefusedInAClosedFolderWhenAsked) {
    dir.Write("open/merged.txt", "old\n");
    const auto body = [](CBufferedFileWriter& writer) { writer.Write("new\r\n", 5); };
    SideWriteOptions options;
    options.refuseClosedFolder = true;
    ASSERT_TRUE(WriteTextToUrl(Url("open/merged.txt"), body, options, nullptr));
    EXPECT_EQ(TempDir::Read(dir / "open/merged.txt"), "new\r\n");
    if (::geteuid() != 0 || !::getpwnam("nobody")) {
        GTEST_SKIP() << "needs root to close a folder to a user \"nobody\" who may write the file in it";
    }
    // The file is the user's to write, its folder is not: it is neither replaced nor rewritten in place.
    ::chmod(dir.Path().c_str(), 0755);
    dir.Write("closed/theirs.txt", "old\n");
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_EQ(::chown((dir / "closed/theirs.txt").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    ::chmod((dir / "closed").c_str(), 0755);
    const std::string outcome = InChild(true, false, [&] {
        return Outcome([&] { return WriteTextToUrl(Url("closed/theirs.txt"), body, options, nullptr); });
    });
    EXPECT_NE(outcome, "saved");
    EXPECT_EQ(TempDir::Read(dir / "closed/theirs.txt"), "old\n");
}

TEST_F(SideWriter, AWritableFileInAFolderTheUserMayNotWriteIsSavedInPlace) {
    if (::geteuid() != 0 || !::getpwnam("nobody")) {
        GTEST_SKIP() << "needs root to close a folder to a user \"nobody\" who saves in it";
    }
    SetUpEmpty();
    dir.Write("new", "new text\n");
    auto result = Read("new");
    ::chmod(dir.Path().c_str(), 0755);
    dir.Write("closed/theirs.txt", "old\n");
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_EQ(::chown((dir / "closed/theirs.txt").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    ::chmod((dir / "closed").c_str(), 0755);
    struct stat before {};
    ASSERT_EQ(::stat((dir / "closed/theirs.txt").c_str(), &before), 0);
    EXPECT_EQ(
        InChild(true, false, [&] { return Outcome([&] { return Write(*result, "closed/theirs.txt"); }); }),
        "saved");
    EXPECT_EQ(TempDir::Read(dir / "closed/theirs.txt"), "new text\n");
    struct stat after {};
    ASSERT_EQ(::stat((dir / "closed/theirs.txt").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, nobody->pw_uid);
    EXPECT_TRUE(user.asked.empty());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "closed"),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(SideWriter, DanglingLinksWriteTheirTargetAndLoopsFailLeavingTheLink) {
    SetUpEmpty();
    dir.Write("new", "new\n");
    auto result = Read("new");
    std::filesystem::create_directories(dir / "sub");
    std::filesystem::create_symlink("sub/made.txt", dir / "dangling.txt");
    std::filesystem::create_symlink(dir / "sub/absolute.txt", dir / "absolute-link.txt");
    std::filesystem::create_symlink("dangling.txt", dir / "chain.txt");
    struct Case {
        const char* link;
        const char* written;
    } cases[] = {{"dangling.txt", "sub/made.txt"},
                 {"absolute-link.txt", "sub/absolute.txt"},
                 {"chain.txt", "sub/made.txt"}};
    for (const Case& c : cases) {
        ASSERT_TRUE(Write(*result, c.link)) << c.link;
        EXPECT_TRUE(std::filesystem::is_symlink(dir / c.link)) << c.link;
        EXPECT_EQ(TempDir::Read(dir / c.written), "new\n") << c.link;
    }
    std::filesystem::create_symlink("loop-b.txt", dir / "loop-a.txt");
    std::filesystem::create_symlink("loop-a.txt", dir / "loop-b.txt");
    std::filesystem::create_symlink("self.txt", dir / "self.txt");
    for (const char* link : {"loop-a.txt", "self.txt"}) {
        const std::string outcome = Outcome([&] { return Write(*result, link); });
        EXPECT_EQ(outcome, "80070781 The file name could not be resolved; the links may form a loop.")
            << link;
        EXPECT_TRUE(std::filesystem::is_symlink(dir / link)) << link;
    }
    EXPECT_EQ(std::filesystem::read_symlink(dir / "loop-a.txt"), "loop-b.txt");
}

TEST_F(SideWriter, AFullDiskIsToldAsNoSpaceLeftAndTheOldFileStays) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to mount a small file system of its own";
    }
    SetUpEmpty();
    dir.Write("big", std::string(200000, 'x') + "\n");
    auto result = Read("big");
    std::filesystem::create_directories(dir / "small");
    const std::string small = (dir / "small").string();
    for (bool linked : {false, true}) {
        const std::string outcome = InChild(false, true, [&] {
            if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) {
                return std::string("skip: tmpfs cannot be mounted: ") + std::strerror(errno);
            }
            dir.Write("small/target.txt", "old contents\n");
            if (linked) {
                std::filesystem::create_hard_link(dir / "small/target.txt", dir / "small/other.txt");
            }
            std::string text = Outcome([&] { return Write(*result, "small/target.txt"); });
            text += " | " + TempDir::Read(dir / "small/target.txt");
            for (auto& entry : std::filesystem::directory_iterator(dir / "small")) {
                text += " " + entry.path().filename().string();
            }
            return text;
        });
        TakeDownMountThatReachedUs(small);
        if (outcome.rfind("skip: ", 0) == 0) {
            GTEST_SKIP() << outcome;
        }
        std::string expected = "80070070 There is not enough space on the disk. | old contents\n";
        EXPECT_EQ(outcome.substr(0, expected.size()), expected) << linked;
        EXPECT_EQ(outcome.find("konfa-"), std::string::npos) << outcome;
    }
}

// A hard-linked file is rewritten in place after a copy of it beside it: a disk too full for that copy is
// told as a full disk, as the write itself is, and neither the file nor its folder changes.
TEST_F(SideWriter, ADiskTooFullForTheCopyBeforeARewriteIsToldAsFull) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to mount a small file system of its own";
    }
    SetUpEmpty();
    dir.Write("new", "new contents\n");
    auto result = Read("new");
    std::filesystem::create_directories(dir / "small");
    const std::string small = (dir / "small").string();
    const std::string old(40000, 'o');
    const std::string outcome = InChild(false, true, [&] {
        if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) {
            return std::string("skip: tmpfs cannot be mounted: ") + std::strerror(errno);
        }
        dir.Write("small/target.txt", old);
        std::filesystem::create_hard_link(dir / "small/target.txt", dir / "small/other.txt");
        std::string text = Outcome([&] { return Write(*result, "small/target.txt"); });
        text += TempDir::Read(dir / "small/target.txt") == old ? " | old contents" : " | changed";
        for (auto& entry : std::filesystem::directory_iterator(dir / "small")) {
            text += " " + entry.path().filename().string();
        }
        return text;
    });
    if (outcome.rfind("skip: ", 0) == 0) {
        GTEST_SKIP() << outcome;
    }
    const std::string expected = "80070070 There is not enough space on the disk. | old contents";
    EXPECT_EQ(outcome.substr(0, expected.size()), expected) << outcome;
    EXPECT_EQ(outcome.find("konfa-"), std::string::npos) << outcome;
}

} // namespace
} // namespace ondrix::konfa
