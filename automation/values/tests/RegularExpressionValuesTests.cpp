// The user's expression rules in the settings table, and one rule as a client holds it.
#include "automation/values/RegularExpressionValues.h"

#include "settings/ExpressionPresets.h"
#include "settings/KonfaConfig.h"
#include "settings/SettingIds.h"
#include "settings/tests/SettingsTestEnvironment.h"

#include <gtest/gtest.h>

using namespace ondrix::konfa;
using namespace ondrix::konfa::automation;

namespace {

// Exercises adding, changing and removing rules in a configuration, and what each does to rules
// bound earlier. Every test starts with a fresh configuration, but the generation is shared by the
// whole process, so tests compare it with a value read just before instead of a fixed number. The
// environment is declared first, so it exists before the configuration is built and outlives it.
class RegularExpressionValuesTest : public ::testing::Test {
protected:
    konfa::testing::SettingsTestEnvironment environment;
    CKonfaConfig config;
};

TEST_F(RegularExpressionValuesTest, AddAppendsAndReturnsTheOldCount) {
    size_t before = ReadRegularExpressions(config).size();
    RegularExpressionRule rule;
    ASSERT_TRUE(rule.Write(config, [](RegularExpressionOption& value) { value.Expression = u"^#"; }));
    // Writing to a free-standing rule must not reach the setting, which still equals that of a new
    // configuration.
    EXPECT_EQ(config.strings[stringsetting::kRegularExpressions],
              CKonfaConfig().strings[stringsetting::kRegularExpressions]);
    EXPECT_EQ(AddRegularExpression(config, *rule.Read(config)), before);
    auto list = ReadRegularExpressions(config);
    ASSERT_EQ(list.size(), before + 1);
    EXPECT_EQ(list.back().Expression, u"^#");
    // Fields the change did not touch keep the defaults of a new record.
    EXPECT_EQ(list.back().Description, u"");
    EXPECT_EQ(list.back().Fields, u"*");
    EXPECT_FALSE(list.back().Enabled);
    EXPECT_FALSE(list.back().Inline);
}

TEST_F(RegularExpressionValuesTest, ABoundRuleWritesThroughToTheSetting) {
    RegularExpressionRule bound = RegularExpressionRule::BoundTo(2);
    ASSERT_TRUE(bound.Write(config, [](RegularExpressionOption& value) { value.Description = u"changed"; }));
    EXPECT_EQ(ReadRegularExpressions(config)[2].Description, u"changed");
    EXPECT_EQ(bound.Read(config)->Description, u"changed");
    // Write stores the whole list again, so a neighbour is checked for staying as it was.
    EXPECT_EQ(ReadRegularExpressions(config)[1].Description,
              GetDefaultRegularExpressions()->at(1).Description);
}

TEST_F(RegularExpressionValuesTest, ARemovalInvalidatesEveryRuleBoundBeforeIt) {
    RegularExpressionRule before = RegularExpressionRule::BoundTo(0);
    RegularExpressionRule freeStanding;
    size_t count = ReadRegularExpressions(config).size();
    // An index equal to the count is one past the end; the refusal must leave the generation, and
    // so the bound rule, as it was.
    EXPECT_FALSE(RemoveRegularExpression(config, static_cast<int64_t>(count)));
    EXPECT_TRUE(before.IsValid(config));
    uint64_t generation = RegularExpressionGeneration();
    // Removes the last entry although the rule is bound to the first: its index still fits, but
    // the counter does not record which entry went, so the rule ends all the same.
    ASSERT_TRUE(RemoveRegularExpression(config, static_cast<int64_t>(count) - 1));
    EXPECT_EQ(RegularExpressionGeneration(), generation + 1);
    EXPECT_FALSE(before.IsValid(config));
    EXPECT_FALSE(before.Read(config));
    EXPECT_FALSE(before.Write(config, [](RegularExpressionOption& value) { value.Expression = u"x"; }));
    EXPECT_TRUE(freeStanding.IsValid(config));
    RegularExpressionRule after = RegularExpressionRule::BoundTo(0);
    EXPECT_TRUE(after.IsValid(config));
    EXPECT_EQ(ReadRegularExpressions(config).size(), count - 1);
    // Adding keeps the generation, so bound rules stay valid.
    AddRegularExpression(config, RegularExpressionOption());
    EXPECT_TRUE(after.IsValid(config));
    // Bound in the current generation, so only the index check can refuse it.
    EXPECT_FALSE(RegularExpressionRule::BoundTo(count + 5).IsValid(config));
}

} // namespace
