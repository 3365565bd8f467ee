// The application's one settings table.
#include "settings/ApplicationSettings.h"

#include "engine/text/TextEngineSettings.h"
#include "foundation/EncodingDetection.h"
#include "foundation/Exceptions.h"
#include "foundation/FileType.h"
#include "settings/SettingIds.h"
#include "settings/tests/SettingsTestEnvironment.h"

#include <gtest/gtest.h>

using namespace ondrix::konfa;

namespace {

// Checks that the file-type, engine and encoding readers take their values from the one settings
// table installed with SetApplicationSettings. The tests keep their own pointer to that table and
// change it after it is installed, so a reader that had cached a value would fail. They also cover
// what is read when no table is installed or a stored value is unusable. Each test ends by
// installing null, which leaves no table behind for the next one.
TEST(ApplicationSettingsTest, TheFileTypeTableIsReadFromTheApplicationsTableAtEveryUse) {
    konfa::testing::SettingsTestEnvironment environment;
    EXPECT_EQ(GetApplicationSettings(), nullptr);

    auto config = std::make_shared<CKonfaConfig>();
    SetApplicationSettings(config);
    EXPECT_EQ(GetApplicationSettings(), config);
    EXPECT_EQ(LoadFileTypesFromPreferences(), GetDefaultFileTypes());

    std::vector<FileType> own = {FileType(1, 2, u"*.own", u"")};
    config->SetString(stringsetting::kWin32ComparisonFileTypes, FormatFileTypes(own));
    // The table is not installed again after the change, so this passes only if the stored text is
    // parsed anew at the call.
    EXPECT_EQ(LoadFileTypesFromPreferences(), own);

    SetApplicationSettings(nullptr);
    EXPECT_EQ(LoadFileTypesFromPreferences(), GetDefaultFileTypes());
}

// The same bad text is met in two ways: LoadFileTypesFromPreferences throws, while
// FileTypesInForce answers with the built-in table.
TEST(ApplicationSettingsTest, AFileTypeListThatCannotBeReadGivesTheDefaultTable) {
    konfa::testing::SettingsTestEnvironment environment;
    auto config = std::make_shared<CKonfaConfig>();
    SetApplicationSettings(config);
    const std::u16string own = FormatFileTypes({FileType(1, 2, u"*.own", u"")});
    // Not hexadecimal, too short, a version above 1, and a whole list cut short.
    for (const std::u16string& stored : {std::u16string(u"zz"), std::u16string(u"0100"),
                                         own.substr(0, own.size() - 40), u"FFFFFFFF" + own.substr(8)}) {
        config->SetString(stringsetting::kWin32ComparisonFileTypes, stored);
        EXPECT_THROW(LoadFileTypesFromPreferences(), ondrix::base::Win32Exception);
        EXPECT_EQ(FileTypesInForce(), GetDefaultFileTypes()) << std::string(stored.begin(), stored.end());
    }
    config->SetString(stringsetting::kWin32ComparisonFileTypes, own);
    EXPECT_EQ(FileTypesInForce(), (std::vector<FileType>{FileType(1, 2, u"*.own", u"")}));
    SetApplicationSettings(nullptr);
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
    // Indices just outside the range, -1 below it and kLongSettingCount one past the last, read as
    // 0 instead of reaching beyond the array.
    EXPECT_EQ(engine::ReadIntegerSetting(-1), 0);
    EXPECT_EQ(engine::ReadIntegerSetting(kLongSettingCount), 0);

    SetApplicationSettings(nullptr);
    // With the table gone the readers return to 5120 and 0, not the 77 and 9 that were last
    // stored.
    EXPECT_EQ(engine::ReadIntegerSetting(longsetting::kSoftLineBreakLimit), 5120);
    EXPECT_EQ(engine::ReadIntegerSetting(longsetting::kDiagLimit), 0);
    EXPECT_FALSE(GetSkipContentEncodingCheck());
}

} // namespace
