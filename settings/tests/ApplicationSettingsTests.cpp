#include "settings/ApplicationSettings.h"

#include "foundation/FileType.h"
#include "settings/tests/SettingsTestEnvironment.h"

#include <gtest/gtest.h>

using namespace ondrix::konfa;

namespace {

TEST(ApplicationSettingsTest, TheFileTypeTableIsReadFromTheApplicationsTableAtEveryUse) {
    konfa::testing::SettingsTestEnvironment environment;
    EXPECT_EQ(GetApplicationSettings(), nullptr);

    auto config = std::make_shared<CKonfaConfig>();
    SetApplicationSettings(config);
    EXPECT_EQ(GetApplicationSettings(), config);
    EXPECT_EQ(LoadFileTypesFromPreferences(), GetDefaultFileTypes());

    std::vector<FileType> own = {FileType(1, 2, u"*.own", u"")};
    config->SetString(setting::Win32ComparisonFileTypes, FormatFileTypes(own));
    EXPECT_EQ(LoadFileTypesFromPreferences(), own);

    SetApplicationSettings(nullptr);
    EXPECT_EQ(LoadFileTypesFromPreferences(), GetDefaultFileTypes());
}

} // namespace
