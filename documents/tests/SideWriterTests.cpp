#include "documents/SideWriter.h"

#include "documents/tests/DocumentTestSupport.h"
#include "engine/text/DiffTextLines.h"
#include "foundation/CharacterEncoding.h"
#include "foundation/Exceptions.h"
#include "foundation/StringTable.h"
#include "platform/Utf.h"
#include "tests/support/LocalFileSystemFake.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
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

class SideWriter : public ::testing::Test {
protected:
    void SetUp() override {
        auto table = std::make_shared<base::StringTable>();
        table->Set(kOverwriteReadOnlyQuestion, u"%1 is read-only. Overwrite?");
        base::SetCurrentResourceModule(table);
    }
    void TearDown() override { base::SetCurrentResourceModule(nullptr); }
    std::u16string Url(const std::string& name) { return platform::Utf8ToUtf16((dir / name).string()); }
    // Reads the file as side 0 (the other side is empty), with the encoding when one is given.
    std::unique_ptr<engine::DiffTextLines> Read(const std::string& name,
                                                std::shared_ptr<CharacterEncoding> encoding = nullptr) {
        auto result = std::make_unique<engine::DiffTextLines>(0);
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

} // namespace
} // namespace ondrix::konfa
