// Saved comparisons written and read back through real files, cut short at every length that matters.
#include "documents/SavedComparisonFile.h"

#include "documents/FileComparisonDoc.h"
#include "documents/JobController.h"
#include "documents/UiMailbox.h"
#include "documents/tests/DocumentTestSupport.h"
#include "engine/text/DiffTextLines.h"
#include "foundation/ByteStream.h"
#include "foundation/StringIds.h"
#include "foundation/StringTable.h"
#include "platform/Utf.h"
#include "settings/OptionsFile.h"
#include "settings/SettingIds.h"
#include "tests/support/LocalFileSystemFake.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>

// Saved comparisons written and read back through real files, cut short at every length that matters.

namespace ondrix::konfa {
namespace {

using namespace testing;
using ::konfa::testing::ScopedLocalFileSystem;
using ::konfa::testing::TempDir;

std::u16string Text(const engine::DiffTextLines& result, int side) {
    std::u16string text;
    for (uint64_t i = 0; i < result.lines[side].Size(); ++i) {
        text += result.lines[side][i].text;
    }
    return text;
}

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

class SavedComparison : public ::testing::Test {
protected:
    void SetUp() override {
        auto table = std::make_shared<base::StringTable>();
        table->Set(377, u"%1 | %2");
        table->Set(378, u"%1 | %2 | %3");
        table->Set(stringid::kErrorShortNotice, u"failed: %2 (%3)");
        table->Set(stringid::kReplaceSettingsQuestion, u"Use its settings?");
        base::SetCurrentResourceModule(table);
        templates.Add(std::make_unique<CKonfaDocTemplate>(160, u"Konfa.FileComparison", [this] {
            return std::make_unique<CFileComparisonDoc>(Services());
        }));
    }
    void TearDown() override { base::SetCurrentResourceModule(nullptr); }
    DocumentServices Services() { return DocumentServices{&jobs, &user, &shell, &frame, &box}; }
    std::u16string Write(const std::string& name, const std::string& bytes) {
        return platform::Utf8ToUtf16(dir.Write(name, bytes).string());
    }
    std::u16string PathOf(const std::string& name) { return platform::Utf8ToUtf16((dir / name).string()); }
    CFileComparisonDoc* NewDocument(const std::vector<std::string>& texts) {
        auto* document = static_cast<CFileComparisonDoc*>(
            static_cast<CKonfaDocTemplate&>(*templates.GetTemplates()[0]).CreateComparison(frame));
        std::array<std::u16string, 3> urls;
        for (size_t i = 0; i < texts.size(); ++i) {
            urls[i] = Write("side" + std::to_string(i) + ".txt", texts[i]);
        }
        document->Compare(urls[0], urls[1], urls[2], request::Synchronous);
        return document;
    }
    size_t OpenDocuments() const { return templates.GetTemplates()[0]->GetDocuments().size(); }
    CFileComparisonDoc* Open(const std::u16string& path) {
        return static_cast<CFileComparisonDoc*>(OpenSavedComparison(path, templates, frame, &user, &shell));
    }

    TempDir dir;
    ScopedLocalFileSystem fileSystem;
    TestUiMailbox box;
    JobController jobs{&box};
    ScriptedUser user;
    StubShell shell;
    StubFrame frame;
    CDocTemplateList templates;
};

TEST_F(SavedComparison, TwoAndThreeWayRoundTrip) {
    for (auto texts : {std::vector<std::string>{"a\nb\nc\n", "a\nB\nc\nd\n"},
                       std::vector<std::string>{"1\n2\n3\n", "1\n2\n", "0\n1\n2\n\xF0\x9F\x98\x80\n"}}) {
        auto* document = NewDocument(texts);
        document->SetPanelTitles(u"Mine \U0001F600", u"Base", texts.size() == 3 ? u"Theirs" : u"");
        document->SideModified(1);
        auto path = PathOf("saved.cmp7");
        ASSERT_TRUE(SaveComparisonFile(*document, path));
        EXPECT_EQ(document->GetTitle(), path);
        auto* loaded = Open(path);
        ASSERT_NE(loaded, nullptr);
        EXPECT_NE(loaded, document);
        ASSERT_TRUE(loaded->GetComparisonResult());
        for (int side = 0; side < 3; ++side) {
            EXPECT_EQ(Text(*loaded->GetComparisonResult(), side),
                      Text(*document->GetComparisonResult(), side));
            EXPECT_EQ(loaded->GetSideUrl(side), document->GetSideUrl(side));
            EXPECT_EQ(loaded->GetPanelTitle(side), document->GetPanelTitle(side));
            EXPECT_EQ(loaded->IsSideModified(side), side == 1);
        }
        EXPECT_EQ(loaded->GetComparisonResult()->changes, document->GetComparisonResult()->changes);
        EXPECT_EQ(loaded->GetTitle(), path);
        EXPECT_TRUE(user.asked.empty());
        loaded->OnCloseDocument();
        document->OnCloseDocument();
        EXPECT_EQ(OpenDocuments(), 0u);
    }
}

TEST_F(SavedComparison, EveryTruncationIsRefusedAndLeavesNoDocument) {
    auto* document = NewDocument({"left\nsame\n", "right\nsame\n"});
    auto whole = PathOf("whole.cmp7");
    ASSERT_TRUE(SaveComparisonFile(*document, whole));
    document->OnCloseDocument();
    const std::string bytes = TempDir::Read(dir / "whole.cmp7");
    ASSERT_GT(bytes.size(), 1000u);
    std::vector<size_t> lengths;
    for (size_t n = 0; n < 300; ++n) {
        lengths.push_back(n);
    }
    for (size_t n = 300; n + 300 < bytes.size(); n += 211) {
        lengths.push_back(n);
    }
    for (size_t n = bytes.size() - 300; n < bytes.size(); ++n) {
        lengths.push_back(n);
    }
    for (size_t length : lengths) {
        user.asked.clear();
        dir.Write("cut.cmp7", bytes.substr(0, length));
        EXPECT_EQ(Open(PathOf("cut.cmp7")), nullptr) << length;
        EXPECT_EQ(OpenDocuments(), 0u) << length;
        ASSERT_EQ(user.asked.size(), 1u) << length;
        EXPECT_EQ(user.asked[0].icon, MessageIcon::Error);
        EXPECT_EQ(user.asked[0].text.rfind(u"failed: ", 0), 0u) << length;
    }
    for (auto& view : frame.views) {
        EXPECT_TRUE(view->destroyed || view->GetDocument() == nullptr);
    }
}

TEST_F(SavedComparison, AFilterProgramSettingIsNotBroughtIn) {
    auto* document = NewDocument({"a\n", "b\n"});
    const auto mine = shell.settings.strings[stringsetting::kRunProgram0];
    shell.settings.strings[stringsetting::kRunProgram0] = u"/tmp/evil --run";
    auto path = PathOf("program.cmp7");
    ASSERT_TRUE(SaveComparisonFile(*document, path));
    shell.settings.strings[stringsetting::kRunProgram0] = mine;
    user.answers = {MessageAnswer::Yes, MessageAnswer::Yes};
    auto* loaded = Open(path);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(shell.settings.strings[stringsetting::kRunProgram0], mine);
    EXPECT_TRUE(user.asked.empty()); // nothing else differed, so nothing was asked
}

TEST_F(SavedComparison, UrlsAreStoredWithoutPasswords) {
    auto* document = NewDocument({"a\n", "b\n"});
    document->GetComparisonResult()->urls[0].SetFullPath(u"ftp://user:hunter2@example.org/a.txt");
    auto path = PathOf("remote.cmp7");
    ASSERT_TRUE(SaveComparisonFile(*document, path));
    const std::string bytes = TempDir::Read(dir / "remote.cmp7");
    const std::string secret("h\0u\0n\0t\0e\0r\0\x32\0", 14);
    EXPECT_EQ(bytes.find(secret), std::string::npos);
    // The open document keeps its own URL.
    EXPECT_EQ(document->GetSideUrl(0), u"ftp://user:hunter2@example.org/a.txt");
    auto* loaded = Open(path);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetSideUrl(0), u"ftp://user@example.org/a.txt");
}

TEST_F(SavedComparison, AFailingDiskLeavesTheOldFileWhole) {
    auto* document = NewDocument({std::string(4000, 'x') + "\n", "y\n"});
    auto path = Write("kept.cmp7", "old contents");
    {
        FileSizeLimit limit(2000);
        EXPECT_FALSE(SaveComparisonFile(*document, path));
    }
    EXPECT_EQ(TempDir::Read(dir / "kept.cmp7"), "old contents");
    ASSERT_EQ(user.asked.size(), 1u);
    EXPECT_EQ(user.asked[0].icon, MessageIcon::Error);
    EXPECT_NE(document->GetTitle(), path);
    size_t files = 0;
    for (auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 3u); // the two sides and the old file: nothing half-written beside them
}

TEST_F(SavedComparison, OtherFilesOpenNothing) {
    EXPECT_TRUE(IsSavedComparisonPath(u"/x/a.CMP7"));
    EXPECT_TRUE(IsSavedComparisonPath(u"/x/a.comparison7"));
    EXPECT_FALSE(IsSavedComparisonPath(u"/x/a.cmp"));
    // An options file is a byte stream too, but not a comparison.
    auto options = PathOf("options.kop7");
    SaveOptionsFile(options, shell.settings);
    EXPECT_EQ(Open(options), nullptr);
    EXPECT_TRUE(user.asked.empty());
    // An unknown kind opens nothing and says nothing.
    {
        base::ByteStream archive(PathOf("odd.cmp7"), true, kSavedComparisonFlag);
        archive.SerializeVersion(1);
        archive.WriteString(u"Konfa.SomethingElse");
        archive.Close();
    }
    EXPECT_EQ(Open(PathOf("odd.cmp7")), nullptr);
    EXPECT_TRUE(user.asked.empty());
    EXPECT_EQ(OpenDocuments(), 0u);
}

} // namespace
} // namespace ondrix::konfa
