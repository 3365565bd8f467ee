// The integer settings the virtual file systems read.
#include "settings/ApplicationSettings.h"
#include "settings/SettingIds.h"
#include "vfs/VirtualFileSystemSettings.h"
#include "vfs/tests/VfsTestSupport.h"

using namespace konfa::testing;
using namespace ondrix::konfa;

namespace {

// Checks ApplicationIntegerSettings with and without an application table, and then that a
// registry without settings of its own obeys that table. The table set by SetApplicationSettings
// is shared by the whole process, so TearDown takes it away before the base class cleans up;
// otherwise the test of the defaults would depend on which test ran before it.
class VirtualFileSystemSettingsTest : public RegistryTest {
protected:
    void TearDown() override {
        SetApplicationSettings(nullptr);
        RegistryTest::TearDown();
    }
};

} // namespace

// No table is set here, so the values come from the catalogue. The indexes -1 and 100000 lie
// outside it and must give 0.
TEST_F(VirtualFileSystemSettingsTest, WithoutTheApplicationsTableTheCataloguedDefaults) {
    ApplicationIntegerSettings settings;
    struct Case {
        int index;
        int32_t value;
    } cases[] = {{longsetting::kRetryFileIO, 0},
                 {longsetting::kRetryFileIODelay, 1000},
                 {longsetting::kShowVersionsInPlugin, 1},
                 {longsetting::kODMDelay, 0},
                 {longsetting::kIncludeOtherFilesystemVersions, 0},
                 {longsetting::kBadCredentialsWarningTrayIconEnabled, 1},
                 {longsetting::kNeedCredentialsWarningTrayIconEnabled, 1},
                 {-1, 0},
                 {100000, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(settings.GetLong(c.index), c.value) << c.index;
    }
}

TEST_F(VirtualFileSystemSettingsTest, TheApplicationsTableIsReadAndWritten) {
    auto config = std::make_shared<CKonfaConfig>();
    SetApplicationSettings(config);
    ApplicationIntegerSettings settings;
    EXPECT_EQ(settings.GetLong(longsetting::kRetryFileIODelay),
              config->longs[longsetting::kRetryFileIODelay]);
    config->SetLong(longsetting::kRetryFileIO, 2);
    // Replaces the default of 1000 to keep the wait between the retries below short.
    config->SetLong(longsetting::kRetryFileIODelay, 1);
    EXPECT_EQ(settings.GetLong(longsetting::kRetryFileIO), 2);
    // Writes in the other direction: a value set through the settings object must show up in the
    // table.
    settings.SetLong(longsetting::kNeedCredentialsWarningTrayIconEnabled, 0);
    EXPECT_EQ(config->longs[longsetting::kNeedCredentialsWarningTrayIconEnabled], 0);

    // A registry given no settings of its own follows the application's table.
    RegisterTestClasses();
    // SetSettings is deliberately not called, unlike in the fixture's Load.
    auto registry = std::make_shared<VirtualFileSystemRegistry>();
    registry->LoadPluginList(WriteList(kTestList), kTestRoot);
    ondrix::platform::ComPtr<IFile> file = registry->BindFile(u"test://busy/2/app", false, nullptr, 0);
    ondrix::platform::Bstr name;
    file.As<IFileSystemItem>()->get_Basename(&name);
    // Two retries after the first try make three attempts.
    EXPECT_EQ(name.ToString(), u"attempt-3");
    // The same registry must notice the change: one retry allows two attempts, too few for this
    // URL, so the bind throws.
    config->SetLong(longsetting::kRetryFileIO, 1);
    EXPECT_THROW(registry->BindFile(u"test://busy/2/app-again", false, nullptr, 0),
                 ondrix::base::FileException);
}
