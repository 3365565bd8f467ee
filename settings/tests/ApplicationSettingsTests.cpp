// The application's one settings table.
#include "settings/ApplicationSettings.h"

#include "engine/text/TextEngineSettings.h"
#include "foundation/EncodingDetection.h"
#include "foundation/FileType.h"
#include "settings/SettingIds.h"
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
    config->SetString(stringsetting::kWin32ComparisonFileTypes, FormatFileTypes(own));
    EXPECT_EQ(LoadFileTypesFromPreferences(), own);

    SetApplicationSettings(nullptr);
    EXPECT_EQ(LoadFileTypesFromPreferences(), GetDefaultFileTypes());
}

TEST(ApplicationSettingsTest, EnginesAndFoundationReadTheApplicationsTableAtEveryUse) {
    konfa::testing::SettingsTestEnvironment environment;
    auto config = std::make_shared<CKonfaConfig>();
    SetApplicationSettings(config);
    EXPECT_EQ(engine::ReadIntegerSetting(longsetting::kSoftLineBreakLimit), 5120);
    EXPECT_DOUBLE_EQ(engine::ReadFloatingPointSetting(doublesetting::kNumericTolerance), 0.002);
    EXPECT_FALSE(GetSkipContentEncodingCheck());

    config->SetLong(longsetting::kSoftLineBreakLimit, 77);
    config->SetLong(longsetting::kDiagLimit, 9);
    config->doubles[doublesetting::kNumericTolerance] = 0.5;
    config->SetLong(longsetting::kSkipContentEncodingCheck, 1);
    EXPECT_EQ(engine::ReadIntegerSetting(longsetting::kSoftLineBreakLimit), 77);
    EXPECT_EQ(engine::ReadIntegerSetting(longsetting::kDiagLimit), 9);
    EXPECT_DOUBLE_EQ(engine::ReadFloatingPointSetting(doublesetting::kNumericTolerance), 0.5);
    EXPECT_TRUE(GetSkipContentEncodingCheck());
    EXPECT_EQ(engine::ReadIntegerSetting(-1), 0);
    EXPECT_EQ(engine::ReadIntegerSetting(kLongSettingCount), 0);

    SetApplicationSettings(nullptr);
    EXPECT_EQ(engine::ReadIntegerSetting(longsetting::kSoftLineBreakLimit), 5120);
    EXPECT_EQ(engine::ReadIntegerSetting(longsetting::kDiagLimit), 0);
    EXPECT_FALSE(GetSkipContentEncodingCheck());
}

} // namespace
