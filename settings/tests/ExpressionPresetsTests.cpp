// The built-in expression rules (seven) and line-pairing rules (five).
#include "settings/ExpressionPresets.h"

#include "settings/ApplicationSettings.h"
#include "settings/SettingIds.h"
#include "settings/tests/SettingsTestEnvironment.h"

#include <gtest/gtest.h>

#include <regex>

using namespace ondrix::konfa;
using konfa::testing::SettingsTestEnvironment;

namespace {

// Keeps one char per UTF-16 unit and drops the high byte, so only ASCII text survives unchanged;
// nothing is encoded as UTF-8. The pairing test needs it because std::regex has standard traits
// for char and wchar_t but none for char16_t.
std::string Narrow(const std::u16string& text) {
    return std::string(text.begin(), text.end());
}

class ExpressionPresetsTest : public ::testing::Test {
protected:
    SettingsTestEnvironment environment;
};

TEST_F(ExpressionPresetsTest, TheStoredDefaultReadsBackAsTheSevenExpressionPresets) {
    auto presets = GetDefaultRegularExpressions();
    ASSERT_EQ(presets->size(), 7u);
    // Parses the stored text instead of comparing the list with itself, so the two forms are held
    // against each other. The empty list passed second cannot supply the seven rules counted next.
    auto parsed = RegularExpressionOption::ParseList(DefaultRegularExpressionsText(), {});
    ASSERT_EQ(parsed.size(), 7u);
    // Rule order is part of the check: the text of resource 269 must belong to rule 1, the one
    // inline rule.
    const uint32_t descriptions[] = {216, 269, 647, 648, 696, 273, 187};
    for (size_t i = 0; i < parsed.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(parsed[i] == (*presets)[i]);
        EXPECT_EQ(parsed[i].Description, SettingsTestEnvironment::ResourceText(descriptions[i]));
        EXPECT_EQ(parsed[i].Sample, u"");
        EXPECT_EQ(parsed[i].Fields, u"*");
        EXPECT_FALSE(parsed[i].Enabled);
        EXPECT_EQ(parsed[i].Inline, i == 1);
    }
    // Takes optional blanks, two slashes and the rest of the line, provided no double quote
    // follows: it finds the comment in x = 1; // note but nothing in "a//b", where a quote still
    // stands before the line end.
    EXPECT_EQ(parsed[1].Expression, uR"([ \t]*//[^"]*$)");
    EXPECT_EQ(CKonfaConfig().strings[stringsetting::kRegularExpressions], DefaultRegularExpressionsText());
}

TEST_F(ExpressionPresetsTest, TheListsAreSharedAndMadeOnce) {
    // Raw pointers are compared because equal contents would also pass for two separate lists.
    EXPECT_EQ(GetDefaultPairingExpressions().get(), GetDefaultPairingExpressions().get());
    EXPECT_EQ(GetDefaultRegularExpressions().get(), GetDefaultRegularExpressions().get());
}

TEST_F(ExpressionPresetsTest, PairingPresetsCaptureTheirKeysFromTheirOwnSamples) {
    auto presets = GetDefaultPairingExpressions();
    ASSERT_EQ(presets->size(), 5u);
    // The text expected in capture group 1, in preset order. The third sample starts with 05169
    // but its key is 5169, so the expression must leave the leading zero outside the group.
    const char* keys[] = {"Rulvan", "IDS_Description", "5169", "SOME_IDENTIFIER123", "IDC_SomeControl"};
    for (size_t i = 0; i < presets->size(); ++i) {
        const auto& preset = (*presets)[i];
        SCOPED_TRACE(Narrow(preset.Expression));
        EXPECT_EQ(preset.Fields, u"1");
        EXPECT_FALSE(preset.Enabled);
        EXPECT_TRUE(preset.Inline);
        std::smatch match;
        // Has to be a named variable: the match holds iterators into this string and is read after
        // the search.
        std::string sample = Narrow(preset.Sample);
        ASSERT_TRUE(std::regex_search(sample, match, std::regex(Narrow(preset.Expression))));
        EXPECT_EQ(match[1].str(), keys[i]);
    }
    EXPECT_EQ((*presets)[1].Description, uR"(<key> in: "<key>" = <value>)");
    EXPECT_EQ((*presets)[2].Sample, uR"(05169; "You can find some apples in the ...")");
    EXPECT_EQ(CKonfaConfig().strings[stringsetting::kPairingRegularExpressions],
              DefaultPairingExpressionsText());
}

TEST_F(ExpressionPresetsTest, AccessorsFallBackToThePresetsAndStoreOnlyChanges) {
    CKonfaConfig config;
    config.strings[stringsetting::kRegularExpressions] = u"not a list";
    config.strings[stringsetting::kPairingRegularExpressions] = u"";
    EXPECT_EQ(GetRegularExpressionOptions(config), *GetDefaultRegularExpressions());
    EXPECT_EQ(GetPairingExpressionOptions(config), *GetDefaultPairingExpressions());

    RegularExpressionOptions list = {RegularExpressionOption(u"a+", u"as", u"aaa", u"*", true, false)};
    EXPECT_EQ(SetRegularExpressionOptions(config, list), 0x803u);
    // Setting the list already stored returns 0, so a nonzero result tells the caller that the
    // table really changed.
    EXPECT_EQ(SetRegularExpressionOptions(config, list), 0u);
    EXPECT_EQ(GetRegularExpressionOptions(config), list);
    EXPECT_EQ(SetPairingExpressionOptions(config, list), 0x803u);
    EXPECT_EQ(GetPairingExpressionOptions(config), list);

    // The forms without a table use the application's.
    EXPECT_EQ(GetRegularExpressionOptions(), *GetDefaultRegularExpressions());
    auto application = std::make_shared<CKonfaConfig>(config);
    SetApplicationSettings(application);
    EXPECT_EQ(GetRegularExpressionOptions(), list);
    // The application's table still holds the custom list copied from config, so going back to the
    // presets counts as a change.
    EXPECT_EQ(SetPairingExpressionOptions(*GetDefaultPairingExpressions()), 0x803u);
    EXPECT_EQ(GetPairingExpressionOptions(), *GetDefaultPairingExpressions());
    // The application's table outlives the test body; left in place, it would feed the forms
    // without a table in later tests.
    SetApplicationSettings(nullptr);
}

} // namespace
