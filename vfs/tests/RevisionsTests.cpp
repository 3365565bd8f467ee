// Asking file systems for a location's earlier versions: which are asked, in what order, and the cache.
#include "settings/SettingIds.h"
#include "vfs/tests/VfsTestSupport.h"

using namespace konfa::testing;
using ondrix::base::GENERIC_READ;
using ondrix::konfa::RevisionGroup;
using ondrix::konfa::VirtualFileSystemRegistry;
using ondrix::platform::ComPtr;

namespace {

// The local file system's ProgID and another plug-in's, both served by the test module; "other" names the
// same ProgID as "test", so it is asked once.
constexpr const char* kRevisionList = "[.]\nprogid=Konfa7.Win32VFS.1\nversionsdescription=Snapshots\n"
                                      "[test]\nprogid=KonfaTest.TestFS.1\nversionsdescription=Test history\n"
                                      "[zzz]\nprogid=KonfaTest.TestFS.1\nversionsdescription=Never\n";

class RevisionsTest : public RegistryTest {
protected:
    void SetUp() override {
        RegistryTest::SetUp();
        RegisterTestClasses({u"Konfa7.Win32VFS.1"});
        m_registry = Load(kRevisionList);
    }

    uint64_t Asked() {
        ComPtr<ISequentialStream> stream =
            m_registry->OpenFileStream(u"test://counter/revisions", GENERIC_READ, 3);
        char buffer[32];
        uint32_t read = 0;
        stream->Read(buffer, sizeof buffer, &read);
        return std::stoull(std::string(buffer, read));
    }

    std::shared_ptr<VirtualFileSystemRegistry> m_registry;
};

} // namespace

TEST_F(RevisionsTest, ByDefaultOnlyTheLocalFileSystemIsAsked) {
    uint64_t before = Asked();
    EXPECT_TRUE(m_registry->HasVersions(u"test://rev/a", false));
    EXPECT_EQ(Asked() - before, 1u);
    std::vector<RevisionGroup> groups = m_registry->GetVersions(u"test://rev/a", false);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].heading, u"Snapshots");
}

TEST_F(RevisionsTest, TheUrlsOwnFileSystemComesFirstAndEachProgIdIsAskedOnce) {
    m_settings->SetLong(ondrix::konfa::longsetting::kIncludeOtherFilesystemVersions, 1);
    uint64_t before = Asked();
    std::vector<RevisionGroup> groups = m_registry->GetVersions(u"test://rev/b", false);
    EXPECT_EQ(Asked() - before, 2u);
    ASSERT_EQ(groups.size(), 2u);
    // "test" sorts after "." but it is the URL's own file system.
    EXPECT_EQ(groups[0].heading, u"Test history");
    EXPECT_EQ(groups[1].heading, u"Snapshots");
    // Index 1 cannot be read and is skipped; the third revision has no comment but keeps the rest.
    ASSERT_EQ(groups[0].revisions.size(), 2u);
    const auto& first = groups[0].revisions[0];
    EXPECT_EQ(first.numberResult, S_OK);
    EXPECT_EQ(first.number.ToString(), u"r0");
    EXPECT_EQ(first.comment.ToString(), u"comment 0");
    EXPECT_EQ(first.url.ToString(), u"test://files/rev0");
    const auto& third = groups[0].revisions[1];
    EXPECT_EQ(third.commentResult, E_FAIL);
    EXPECT_TRUE(third.comment.IsNull());
    EXPECT_EQ(third.nameResult, S_OK);
    EXPECT_EQ(third.name.ToString(), u"revision 2");
    EXPECT_EQ(third.snapshotDateResult, S_OK);
    EXPECT_EQ(third.snapshotDate.dwLowDateTime, 102u);

    // With the local file system switched off only the others are asked.
    m_registry->ClearCaches();
    m_settings->SetLong(ondrix::konfa::longsetting::kShowVersionsInPlugin, 0);
    groups = m_registry->GetVersions(u"/home/x", false);
    EXPECT_TRUE(groups.empty());
    groups = m_registry->GetVersions(u"test://rev/c", false);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].heading, u"Test history");
}

TEST_F(RevisionsTest, AnswersAreCachedUntilCleared) {
    uint64_t before = Asked();
    EXPECT_FALSE(m_registry->HasVersions(u"test://files/none", false));
    EXPECT_FALSE(m_registry->HasVersions(u"test://files/none", false));
    EXPECT_EQ(Asked() - before, 1u);
    // The flag is part of the key.
    EXPECT_FALSE(m_registry->HasVersions(u"test://files/none", true));
    EXPECT_EQ(Asked() - before, 2u);
    // A list of no revisions adds no group and also answers HasVersions.
    EXPECT_TRUE(m_registry->GetVersions(u"test://rev0/x", false).empty());
    EXPECT_FALSE(m_registry->HasVersions(u"test://rev0/x", false));
    EXPECT_EQ(Asked() - before, 3u);
    m_registry->ClearCaches();
    EXPECT_FALSE(m_registry->HasVersions(u"test://files/none", false));
    EXPECT_EQ(Asked() - before, 4u);
    // An empty URL asks nobody.
    EXPECT_FALSE(m_registry->HasVersions(u"", false));
    EXPECT_TRUE(m_registry->GetVersions(u"", false).empty());
    EXPECT_EQ(Asked() - before, 4u);
}

TEST_F(RevisionsTest, AFailingConnectFailsTheQuestionAndLeavesTheCache) {
    RegisterTestClasses({u"Konfa7.Win32VFS.1"});
    auto registry = Load("[.]\nprogid=KonfaTest.RefusingFS.1\n[test]\nprogid=KonfaTest.TestFS.1\n");
    m_settings->SetLong(ondrix::konfa::longsetting::kIncludeOtherFilesystemVersions, 1);
    EXPECT_THROW(registry->HasVersions(u"test://rev/a", false), ondrix::base::FileException);
    EXPECT_THROW(registry->HasVersions(u"test://rev/a", false), ondrix::base::FileException);
}
