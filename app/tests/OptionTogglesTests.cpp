// The option commands of the menus that flip one setting each.
#include "app/OptionToggles.h"

#include "settings/KonfaConfig.h"

#include <gtest/gtest.h>

namespace ondrix::konfa {
namespace {

TEST(OptionToggles, FlipsGiveOneFromZeroAndZeroFromAnyOtherValueWithTheSettingsChangeFlags) {
    CKonfaConfig config;
    config.longs[37] = 5;
    uint32_t flags = ApplyOptionToggle(config, 33157);
    EXPECT_EQ(config.longs[37], 0);
    EXPECT_EQ(flags, CKonfaConfig::GetLongChangeFlags(37));
    EXPECT_FALSE(IsOptionToggleChecked(config, 33157));
    ApplyOptionToggle(config, 33157);
    EXPECT_EQ(config.longs[37], 1);
    EXPECT_TRUE(IsOptionToggleChecked(config, 33157));
    // Shown line endings are checked while the hiding setting is 0.
    config.longs[25] = 0;
    EXPECT_TRUE(IsOptionToggleChecked(config, 33164));
}

TEST(OptionToggles, WhiteSpaceBitsToggleAndSignificantClearsThemWithoutFlagsWhenAlreadyClear) {
    CKonfaConfig config;
    config.longs[15] = 0;
    ApplyOptionToggle(config, 33166);
    ApplyOptionToggle(config, 33237);
    EXPECT_EQ(config.longs[15], 5);
    EXPECT_TRUE(IsOptionToggleChecked(config, 33237));
    EXPECT_FALSE(IsOptionToggleChecked(config, 33168));
    ApplyOptionToggle(config, 33166);
    EXPECT_EQ(config.longs[15], 4);
    EXPECT_NE(ApplyOptionToggle(config, 33168), 0u);
    EXPECT_EQ(config.longs[15], 0);
    EXPECT_EQ(ApplyOptionToggle(config, 33168), 0u);
    EXPECT_TRUE(IsOptionToggleChecked(config, 33168));
}

TEST(OptionToggles, WrappingByWordAndByCharacter) {
    struct Case {
        int wrap, word;
        uint32_t command;
        int wrapAfter, wordAfter;
    } cases[] = {
        {0, 0, 33170, 1, 1}, {1, 1, 33170, 0, 0}, {1, 0, 33170, 1, 1},
        {0, 0, 33169, 1, 0}, {1, 0, 33169, 0, 0}, {1, 1, 33169, 1, 0},
    };
    for (const auto& c : cases) {
        CKonfaConfig config;
        config.longs[213] = c.wrap;
        config.longs[215] = c.word;
        ApplyOptionToggle(config, c.command);
        EXPECT_EQ(config.longs[213], c.wrapAfter) << c.command << " from " << c.wrap << c.word;
        EXPECT_EQ(config.longs[215], c.wordAfter) << c.command << " from " << c.wrap << c.word;
    }
}

TEST(OptionToggles, OnlyTheOptionCommandsAreToggles) {
    EXPECT_TRUE(IsOptionToggle(33155));
    EXPECT_TRUE(IsOptionToggle(33325));
    EXPECT_FALSE(IsOptionToggle(33181));
    EXPECT_FALSE(IsOptionToggle(57603));
}

} // namespace
} // namespace ondrix::konfa
