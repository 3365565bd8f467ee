// The application's one settings table.
#include "settings/ApplicationSettings.h"

#include "engine/text/TextEngineSettings.h"
#include "foundation/EncodingDetection.h"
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

TEST(ApplicationSettingsTest, EnginesAndFoundationReadTheApplicationsTableAtEveryUse) {
    konfa::testing::SettingsTestEnvironment environment;
    namespace textsetting = engine::textsetting;
    auto config = std::make_shared<CKonfaConfig>();
    SetApplicationSettings(config);
    EXPECT_EQ(engine::ReadIntegerSetting(textsetting::SoftLineBreakLimit), 5120);
    EXPECT_DOUBLE_EQ(engine::ReadFloatingPointSetting(textsetting::NumericTolerance), 0.002);
    EXPECT_FALSE(GetSkipContentEncodingCheck());

    config->SetLong(textsetting::SoftLineBreakLimit, 77);
    config->SetLong(textsetting::DiagLimit, 9);
    config->doubles[textsetting::NumericTolerance] = 0.5;
    config->SetLong(setting::SkipContentEncodingCheck, 1);
    EXPECT_EQ(engine::ReadIntegerSetting(textsetting::SoftLineBreakLimit), 77);
    EXPECT_EQ(engine::ReadIntegerSetting(textsetting::DiagLimit), 9);
    EXPECT_DOUBLE_EQ(engine::ReadFloatingPointSetting(textsetting::NumericTolerance), 0.5);
    EXPECT_TRUE(GetSkipContentEncodingCheck());
    EXPECT_EQ(engine::ReadIntegerSetting(-1), 0);
    EXPECT_EQ(engine::ReadIntegerSetting(kLongSettingCount), 0);

    SetApplicationSettings(nullptr);
    EXPECT_EQ(engine::ReadIntegerSetting(textsetting::SoftLineBreakLimit), 5120);
    EXPECT_EQ(engine::ReadIntegerSetting(textsetting::DiagLimit), 0);
    EXPECT_FALSE(GetSkipContentEncodingCheck());
}

} // namespace
