// The three settings lists shown as menus.
#include "app/SettingsMenus.h"

#include "folderscan/FilterSchemes.h"
#include "settings/ExpressionPresets.h"
#include "settings/KonfaConfig.h"
#include "settings/SettingIds.h"

#include <gtest/gtest.h>

namespace ondrix::konfa {
namespace {

// Stores lists in a CKonfaConfig, runs the menu commands on them by number and reads the outcome
// back from the same config. A command number is the first number of its list plus the entry's
// index: the expressions start at 33254, the pairing expressions at 33327 and the filter schemes
// at 33347. Running a command yields change flags, zero when nothing changed and no value when the
// number belongs to none of the lists. The entries built here give the expression and pairing
// tests their starting state.
RegularExpressionOptions Expressions(size_t count) {
    RegularExpressionOptions list;
    // Entry i is an x followed by i + 1 y's, so no two entries are alike. Even indexes start
    // enabled and odd ones disabled, and index 3 alone has no description.
    for (size_t i = 0; i < count; ++i)
        list.push_back(RegularExpressionOption(u"x" + std::u16string(i + 1, u'y'), i == 3 ? u"" : u"rule",
                                               u"", u"*", i % 2 == 0, true));
    return list;
}

// The menu shows at most 20 entries, so 25 stored ones are cut to the commands 33254 to 33254 + 19
// = 33273.
TEST(SettingsMenus, ListOfTwentyFiveShowsTwentyItemsNumberedFromTheFirstCommand) {
    CKonfaConfig config;
    SetRegularExpressionOptions(config, Expressions(25));
    auto items = SettingsMenuItemsFor(config, kExpressionsManageCommand);
    ASSERT_EQ(items.size(), 20u);
    EXPECT_EQ(items.front().command, 33254);
    EXPECT_EQ(items.back().command, 33273);
    // An entry without a description still shows a text.
    EXPECT_EQ(items[0].text, u"rule");
    // Index 3 is the entry without a description. The test asks for some substitute text but does
    // not fix its wording.
    EXPECT_FALSE(items[3].text.empty());
    EXPECT_NE(items[3].text, u"rule");
    EXPECT_TRUE(SettingsMenuItems({}, 33254).empty());
    // 33000 is no list's manage command, and the answer is an empty list rather than a failure.
    EXPECT_TRUE(SettingsMenuItemsFor(config, 33000).empty());
}

TEST(SettingsMenus, ExpressionCommandTurnsItsEntryOnAndOffAndIdsBeyondTheListChangeNothing) {
    CKonfaConfig config;
    SetRegularExpressionOptions(config, Expressions(3));
    // 33255 - 33254 = 1, and entry 1 starts disabled because its index is odd, so the first run
    // has to enable it.
    auto flags = RunSettingsListCommand(config, 33255);
    ASSERT_TRUE(flags.has_value());
    EXPECT_EQ(*flags, CKonfaConfig::GetStringChangeFlags(stringsetting::kRegularExpressions));
    EXPECT_TRUE(GetRegularExpressionOptions(config)[1].Enabled);
    CommandState state;
    state.id = 33255;
    ASSERT_TRUE(UpdateSettingsListCommand(config, state));
    EXPECT_TRUE(state.checked);
    // The same command is a toggle: the second run takes entry 1 back to disabled.
    RunSettingsListCommand(config, 33255);
    EXPECT_FALSE(GetRegularExpressionOptions(config)[1].Enabled);

    std::u16string before = config.GetString(stringsetting::kRegularExpressions);
    // 33260 would be entry 6 of a list of three. It lies within the expression commands, so it
    // counts as handled, with zero flags and the stored string untouched. 33274 is one past the
    // last command, 33273, and gives no value at all.
    EXPECT_EQ(RunSettingsListCommand(config, 33260), SettingChangeFlags{0});
    EXPECT_EQ(config.GetString(stringsetting::kRegularExpressions), before);
    EXPECT_FALSE(RunSettingsListCommand(config, 33274).has_value());
}

TEST(SettingsMenus, SwitchingOnAPairingExpressionPutsPairingIntoEffectWithAllTheFlags) {
    CKonfaConfig config;
    SetPairingExpressionOptions(config, Expressions(2));
    // With this setting at 0 an enabled pairing expression has no effect. The other two start at 1
    // so that the command's resetting them to 0 can be seen.
    config.longs[longsetting::kSimpleInlineChanges] = 0;
    config.longs[longsetting::kTopDownInlineComparisons] = 1;
    config.longs[longsetting::kTopDownInlineComparisonsForSymmetricalChangeBlocks] = 1;
    // Entry 0 is enabled but not in effect, so its command is unchecked and switches it on.
    EXPECT_FALSE(IsPairingExpressionCommandChecked(config, 33327));
    auto flags = RunSettingsListCommand(config, 33327);
    ASSERT_TRUE(flags.has_value());
    EXPECT_EQ(config.longs[longsetting::kSimpleInlineChanges], 2);
    EXPECT_EQ(config.longs[longsetting::kTopDownInlineComparisons], 0);
    EXPECT_EQ(config.longs[longsetting::kTopDownInlineComparisonsForSymmetricalChangeBlocks], 0);
    // The flags are masked because the command changes several settings at once and its result may
    // carry bits of the others too.
    EXPECT_EQ(*flags & CKonfaConfig::GetLongChangeFlags(longsetting::kSimpleInlineChanges),
              CKonfaConfig::GetLongChangeFlags(longsetting::kSimpleInlineChanges));
    EXPECT_TRUE(IsPairingExpressionCommandChecked(config, 33327));

    // Switching off leaves the inline settings as they are.
    config.longs[longsetting::kSimpleInlineChanges] = 1;
    // The value 1 differs from the 2 that switching on writes, so the check below would notice if
    // switching off wrote this setting as well.
    RunSettingsListCommand(config, 33327);
    EXPECT_FALSE(GetPairingExpressionOptions(config)[0].Enabled);
    EXPECT_EQ(config.longs[longsetting::kSimpleInlineChanges], 1);
    EXPECT_FALSE(IsPairingExpressionCommandChecked(config, 33327));
    // 33340 - 33327 = 13 lies past the two stored entries and reads as unchecked.
    EXPECT_FALSE(IsPairingExpressionCommandChecked(config, 33340));
}

TEST(SettingsMenus, ChoosingAFilterSchemeMakesItFirstAndTheActiveOneIsDisabled) {
    CKonfaConfig config;
    std::vector<engine::PatternsScheme> schemes(4);
    const char16_t* names[] = {u"one", u"two", u"three", u"four"};
    for (size_t i = 0; i < schemes.size(); ++i)
        schemes[i].name = names[i];
    config.strings[stringsetting::kPatternFilterSchemes] = engine::SerializeFilterSchemes(schemes);

    // 33349 - 33347 = 2 picks "three". It moves to the front and the rest keep their order: one,
    // two, four.
    auto flags = RunSettingsListCommand(config, 33349);
    ASSERT_TRUE(flags.has_value());
    EXPECT_NE(*flags, 0u);
    auto items = SettingsMenuItemsFor(config, kFiltersManageCommand);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].text, u"three");
    EXPECT_EQ(items[1].text, u"one");
    EXPECT_EQ(items[2].text, u"two");
    EXPECT_EQ(items[3].text, u"four");
    // The active scheme again changes nothing.
    EXPECT_EQ(RunSettingsListCommand(config, 33347), SettingChangeFlags{0});
    // After the move 33347 stands for "three", the active scheme. It is checked but disabled,
    // since choosing it again would do nothing.
    CommandState active;
    active.id = 33347;
    UpdateSettingsListCommand(config, active);
    EXPECT_TRUE(active.checked);
    EXPECT_FALSE(active.enabled);
    CommandState other;
    other.id = 33348;
    UpdateSettingsListCommand(config, other);
    EXPECT_FALSE(other.checked);
    EXPECT_TRUE(other.enabled);
}

TEST(SettingsMenus, InlineDirectionModesSetThePairOfSettings) {
    struct Case {
        int mode;
        int32_t topDown, symmetrical;
    } cases[] = {{0, 0, 0}, {1, 1, 0}, {2, 0, 1}};
    for (const auto& c : cases) {
        CKonfaConfig config;
        // No mode writes 7, so both settings must really be written, even by mode 0, and the first
        // call must report a change.
        config.longs[longsetting::kTopDownInlineComparisons] = 7;
        config.longs[longsetting::kTopDownInlineComparisonsForSymmetricalChangeBlocks] = 7;
        EXPECT_NE(SetInlineComparisonDirectionMode(config, c.mode), 0u);
        EXPECT_EQ(config.longs[longsetting::kTopDownInlineComparisons], c.topDown);
        EXPECT_EQ(config.longs[longsetting::kTopDownInlineComparisonsForSymmetricalChangeBlocks],
                  c.symmetrical);
        // Repeating the mode finds both values already in place and reports no change.
        EXPECT_EQ(SetInlineComparisonDirectionMode(config, c.mode), 0u);
    }
    CKonfaConfig config;
    // The modes run from 0 to 2; 3 is refused with zero flags.
    EXPECT_EQ(SetInlineComparisonDirectionMode(config, 3), 0u);
}

} // namespace
} // namespace ondrix::konfa
