// The preferences' value table: each transform both ways, the copy-back of changed values only, the reset
// to defaults and the canonical column-range text.
#include "ui/preferences/PreferenceValues.h"

#include "engine/rules/ColumnRanges.h"
#include "platform/registry/RegistryStore.h"
#include "settings/SettingIds.h"
#include "settings/tests/RegistryTestHelpers.h"
#include "settings/tests/SettingsTestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace ondrix::konfa;
using namespace konfa::testing;
using ondrix::platform::RegistryStore;

namespace {

namespace L = longsetting;
namespace S = stringsetting;

// Cuts each UTF-16 unit down to one char, which keeps ASCII text intact and nothing beyond it.
// That is enough for the texts compared and printed here.
std::string Narrow(const std::u16string& text) {
    return std::string(text.begin(), text.end());
}

// Starts every test with a registry in memory and puts a new one in place afterwards, so that
// values written by one test do not reach the next.
class PreferenceValuesTest : public ::testing::Test {
protected:
    void SetUp() override { RegistryStore::UseInMemory(); }
    void TearDown() override { RegistryStore::UseInMemory(); }

    // As a member it is constructed before SetUp runs and destroyed after TearDown.
    SettingsTestEnvironment environment;
};

// One row checks both directions: setting and partner give page, and page gives back and
// backPartner. The way back need not return to the start, which is why the results have fields of
// their own.
struct TransformCase {
    PageTransform transform;
    int32_t setting;
    // The second setting that InlineDirection reads along with the first; it is 0 in the rows of
    // the other transforms.
    int32_t partner;
    int32_t page;
    // What the page value gives back (setting, partner).
    int32_t back;
    int32_t backPartner;
};

TEST(PageTransforms, EachTransformBothWays) {
    // Several rows lose information on purpose. Negation turns 7 into 0 and back into 1, TwoIsTrue
    // turns 0 into 0 and back into 1, and ExchangeOneAndTwo turns 5 into 0. BlendPercent runs
    // backwards: 128 of 256 is 50, and 100 is 39.06 % of 256, so 60.94 is cut to 60, while 40 % of
    // 256 is 102.4 and is cut to 102. InlineDirection looks at the partner when the setting is 0.
    const TransformCase cases[] = {
        {PageTransform::Same, 42, 0, 42, 42, 0},
        {PageTransform::Negation, 0, 0, 1, 0, 0},
        {PageTransform::Negation, 1, 0, 0, 1, 0},
        {PageTransform::Negation, 7, 0, 0, 1, 0},
        {PageTransform::TwoIsTrue, 2, 0, 1, 2, 0},
        {PageTransform::TwoIsTrue, 1, 0, 0, 1, 0},
        {PageTransform::TwoIsTrue, 0, 0, 0, 1, 0},
        {PageTransform::InlineDirection, 1, 0, 1, 1, 0},
        {PageTransform::InlineDirection, 1, 1, 1, 1, 0},
        {PageTransform::InlineDirection, 0, 1, 2, 0, 1},
        {PageTransform::InlineDirection, 0, 0, 0, 0, 0},
        // 316.2 rounded up; its square is not what was stored.
        {PageTransform::SquareRoot, 100000, 0, 317, 100489, 0},
        {PageTransform::SquareRoot, 100, 0, 10, 100, 0},
        {PageTransform::SquareRoot, 0, 0, 0, 0, 0},
        {PageTransform::BlendPercent, 128, 0, 50, 128, 0},
        // 60.9 % shows as 60, which goes back as 102.
        {PageTransform::BlendPercent, 100, 0, 60, 102, 0},
        {PageTransform::BlendPercent, 0, 0, 100, 0, 0},
        {PageTransform::BlendPercent, 256, 0, 0, 256, 0},
        {PageTransform::ExchangeOneAndTwo, 1, 0, 2, 1, 0},
        {PageTransform::ExchangeOneAndTwo, 2, 0, 1, 2, 0},
        {PageTransform::ExchangeOneAndTwo, 5, 0, 0, 0, 0},
        {PageTransform::Boolean, 9, 0, 1, 1, 0},
        {PageTransform::Boolean, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "transform " << static_cast<int>(c.transform) << " setting "
                                          << c.setting << " partner " << c.partner);
        EXPECT_EQ(ToPageValue(c.transform, c.setting, c.partner), c.page);
        // Starts from the page value in the table, so an error in one direction does not hide or
        // cause one in the other. For SquareRoot the result is also limited: 46341 squared is
        // 2147488281, above the largest 32-bit value of 2147483647.
        auto [back, partner] = ToSettingValue(c.transform, c.page);
        EXPECT_EQ(back, c.back);
        EXPECT_EQ(partner, c.backPartner);
    }
    // The greatest square root squares past the integer range: the setting takes the largest value.
    EXPECT_EQ(ToSettingValue(PageTransform::SquareRoot, 46341).first, 2147483647);
}

TEST_F(PreferenceValuesTest, PagesShowTheirSettingsThroughTheTransforms) {
    CKonfaConfig settings;
    settings.SetLong(L::kExhaustiveInlineComparisonsChangeBlockSizeThreshold, 100000);
    settings.SetLong(L::kMergedBlendFactor, 128);
    settings.SetLong(L::kThoroughComparison, 1);
    settings.SetLong(L::kHideCRLF, 1);
    settings.SetLong(L::kTopDownInlineComparisons, 0);
    settings.SetLong(L::kTopDownInlineComparisonsForSymmetricalChangeBlocks, 1);
    // The default encoding comes in as a separate argument and is then found under its string id
    // like any other text.
    PreferenceValues values = PreferenceValues::Load(settings, u"2::0::65001::0");
    EXPECT_EQ(values.Long(L::kExhaustiveInlineComparisonsChangeBlockSizeThreshold), 317);
    EXPECT_EQ(values.Long(L::kMergedBlendFactor), 50);
    EXPECT_EQ(values.Long(L::kThoroughComparison), 2);
    EXPECT_EQ(values.Long(L::kHideCRLF), 0);
    // One page value stands for two settings: the first is 0 and its partner 1, which makes 2.
    EXPECT_EQ(values.Long(L::kTopDownInlineComparisons), 2);
    EXPECT_EQ(values.String(S::kDefaultEncoding), u"2::0::65001::0");
    EXPECT_EQ(values.String(S::kColumnsFilteredOut), settings.GetString(S::kColumnsFilteredOut));
    // A setting that the table does not hold is an error, not a silent 0, so a page cannot show a
    // value that was never loaded.
    EXPECT_THROW(values.Long(L::kUpgrade40), std::out_of_range);
}

TEST_F(PreferenceValuesTest, UntouchedValuesAreNeverWrittenBack) {
    CKonfaConfig settings;
    // Values that would change on a round trip: 100000 shows as 317 and would return as 100489,
    // and the blend factor 100 shows as 60 and would return as 102. They survive only if Store
    // compares the page value with the one it loaded before converting anything.
    settings.SetLong(L::kExhaustiveInlineComparisonsChangeBlockSizeThreshold, 100000);
    settings.SetLong(L::kMergedBlendFactor, 100);
    settings.SetLong(L::kThoroughComparison, 1);
    settings.SetLong(L::kChangedBgnd, 0x112233);
    // Differs from the first side. Copying an unchanged first side over the others would wipe out
    // 0x445566.
    settings.SetLong(L::kChangedBgnd + 113, 0x445566); // the second side's
    settings.SetString(S::kChangedFont, u"Mono,10");
    settings.SetString(S::kChangedFont + 138, u"Serif,12");
    // NaN is not equal to itself, so a plain comparison would take this untouched value for a
    // changed one.
    settings.doubles[doublesetting::kNumericTolerance] = std::nan("");
    CKonfaConfig before = settings;
    PreferenceValues values = PreferenceValues::Load(settings, u"any");
    EXPECT_EQ(values.Store(settings), 0u);
    EXPECT_EQ(settings.longs, before.longs);
    EXPECT_EQ(settings.strings, before.strings);
    // Checked on its own with isnan, because comparing the doubles for equality would fail even
    // for an unchanged NaN.
    EXPECT_TRUE(std::isnan(settings.doubles[doublesetting::kNumericTolerance]));
}

TEST_F(PreferenceValuesTest, ChangedValuesGoBackWithTheirFlagsAndOtherSides) {
    CKonfaConfig settings;
    settings.SetLong(L::kExhaustiveInlineComparisonsChangeBlockSizeThreshold, 100000);
    settings.SetLong(L::kTabExpandVal, 8);
    settings.SetLong(L::kHideCRLF, 1);
    PreferenceValues values = PreferenceValues::Load(settings, u"");
    // The assignments hold page values, not settings. Store turns this 10 into 100, and the 2 for
    // the inline direction below into the pair 0 and 1.
    values.Long(L::kExhaustiveInlineComparisonsChangeBlockSizeThreshold) = 10;
    values.Long(L::kTabExpandVal) = 3;
    values.Long(L::kHideCRLF) = 1; // show line endings
    values.Long(L::kChangedBgnd) = 0x00FF00;
    values.Long(L::kTopDownInlineComparisons) = 2;
    values.String(S::kInsertedFont) = u"Sans,9";
    values.Double(doublesetting::kNumericTolerance) = 0.5;
    SettingChangeFlags flags = values.Store(settings);
    EXPECT_EQ(settings.longs[L::kExhaustiveInlineComparisonsChangeBlockSizeThreshold], 100);
    EXPECT_EQ(settings.longs[L::kTabExpandVal], 3);
    EXPECT_EQ(settings.longs[L::kHideCRLF], 0);
    EXPECT_EQ(settings.longs[L::kTopDownInlineComparisons], 0);
    EXPECT_EQ(settings.longs[L::kTopDownInlineComparisonsForSymmetricalChangeBlocks], 1);
    // Offsets from the first side's id to the same colour of the other sides. For the fonts they
    // are 138 and 142, so the two lists of offsets cannot be exchanged.
    for (int side : {0, 113, 117})
        EXPECT_EQ(settings.longs[static_cast<size_t>(L::kChangedBgnd + side)], 0x00FF00) << side;
    for (int side : {0, 138, 142})
        EXPECT_EQ(settings.strings[static_cast<size_t>(S::kInsertedFont + side)], u"Sans,9") << side;
    EXPECT_EQ(settings.doubles[doublesetting::kNumericTolerance], 0.5);
    SettingChangeFlags expected = CKonfaConfig::GetLongChangeFlags(L::kTabExpandVal) |
                                  CKonfaConfig::GetLongChangeFlags(L::kHideCRLF) |
                                  CKonfaConfig::GetLongChangeFlags(L::kChangedBgnd) |
                                  CKonfaConfig::GetStringChangeFlags(S::kInsertedFont) |
                                  CKonfaConfig::GetDoubleChangeFlags(doublesetting::kNumericTolerance);
    // Asks that the expected bits are there and lets others through, since settings changed above
    // but not named in the mask may add flags of their own.
    EXPECT_EQ(flags & expected, expected);
    // A second store of the same values writes nothing.
    EXPECT_EQ(values.Store(settings), 0u);
}

TEST_F(PreferenceValuesTest, ASettingChangedElsewhereSurvivesAnApplyOfOtherValues) {
    CKonfaConfig settings;
    // Loaded as 0, so the table keeps 0 for it even after the live setting has become 1.
    settings.SetLong(L::kIgnoreCase, 0);
    PreferenceValues values = PreferenceValues::Load(settings, u"");
    // Automation changes the setting while the dialog is open; the user changes another one.
    settings.SetLong(L::kIgnoreCase, 1);
    values.Long(L::kTabExpandVal) = 2;
    // Writes the tab width alone. Writing the whole table would put the old 0 back over the 1 set
    // elsewhere.
    values.Store(settings);
    EXPECT_EQ(settings.longs[L::kIgnoreCase], 1);
    // Changed on the page and back again before Apply counts as untouched.
    values.Long(L::kShowLineNums) = 1 - values.Long(L::kShowLineNums);
    values.Long(L::kShowLineNums) = 1 - values.Long(L::kShowLineNums);
    int32_t shown = settings.longs[L::kShowLineNums];
    // The live value is moved away from the loaded one after the page value has returned to it. If
    // Store took the two edits for a change, it would write the old value back and the last check
    // would fail.
    settings.SetLong(L::kShowLineNums, 1 - shown);
    values.Store(settings);
    EXPECT_EQ(settings.longs[L::kShowLineNums], 1 - shown);
}

TEST_F(PreferenceValuesTest, ResetPutsEveryDefaultBackAndUpgradeAt700) {
    CKonfaConfig defaults;
    CKonfaConfig settings;
    // The style values below are kept under this key, and the reset has to know where to find
    // them.
    settings.SetBaseKey(kSettingsKey);
    // Moves the integers away from their defaults; the loops below do the same for texts and
    // doubles, so one that the reset leaves out is noticed.
    for (int i = 0; i < kLongSettingCount; ++i)
        settings.longs[static_cast<size_t>(i)] += 3;
    for (int i = 0; i < kStringSettingCount; ++i)
        settings.strings[static_cast<size_t>(i)] += u"x";
    for (int i = 0; i < kDoubleSettingCount; ++i)
        settings.doubles[static_cast<size_t>(i)] = std::nan("");
    // Four names around the rule for removal. The first two begin with "style." in different
    // letter case and hold text, so they go. "stylesheet" lacks the dot and "style.dword" is a
    // number, so both stay.
    PutValue(HKEY_CURRENT_USER, kSettingsKey, u"style.cpp.Comment", REG_SZ, TextBytes(u"bold"));
    PutValue(HKEY_CURRENT_USER, kSettingsKey, u"STYLE.xml.Tag", REG_SZ, TextBytes(u"italic"));
    PutValue(HKEY_CURRENT_USER, kSettingsKey, u"stylesheet", REG_SZ, TextBytes(u"kept"));
    PutValue(HKEY_CURRENT_USER, kSettingsKey, u"style.dword", REG_DWORD, DwordBytes(1));
    SettingChangeFlags flags = ResetSettingsToDefaults(settings, defaults);
    EXPECT_NE(flags, 0u);
    // One integer is the exception: kUpgrade40 must be 700 after a reset, whatever its default is.
    // Index and message are tied together so that a failure names the setting.
    for (int i = 0; i < kLongSettingCount; ++i)
        EXPECT_EQ(settings.longs[static_cast<size_t>(i)],
                  i == L::kUpgrade40 ? 700 : defaults.longs[static_cast<size_t>(i)])
            << "integer " << i;
    EXPECT_EQ(settings.strings, defaults.strings);
    for (int i = 0; i < kDoubleSettingCount; ++i)
        EXPECT_EQ(settings.doubles[static_cast<size_t>(i)], defaults.doubles[static_cast<size_t>(i)]) << i;
    EXPECT_FALSE(GetValue(HKEY_CURRENT_USER, kSettingsKey, u"style.cpp.Comment"));
    EXPECT_FALSE(GetValue(HKEY_CURRENT_USER, kSettingsKey, u"STYLE.xml.Tag"));
    EXPECT_TRUE(GetValue(HKEY_CURRENT_USER, kSettingsKey, u"stylesheet"));
    EXPECT_TRUE(GetValue(HKEY_CURRENT_USER, kSettingsKey, u"style.dword"));
}

TEST(ColumnRangeText, NormalizedTexts) {
    // Ranges are sorted, and those that overlap or touch are joined: 3-6 and 4-9 give 3-9, 1-3 and
    // 4-5 give 1-5. A range of one column shrinks to its number. An open end takes in what
    // follows, so 90- and 85-95 become 85-. Blanks go, and empty text stays empty.
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"10, 1-8", u"1-8,10"},   {u"5-5", u"5"},
        {u"80-", u"80-"},          {u"1-8,10,12,14,80-", u"1-8,10,12,14,80-"},
        {u" 3 - 6 , 4-9", u"3-9"}, {u"1-3,4-5", u"1-5"},
        {u"90-,85-95", u"85-"},    {u"", u""},
    };
    for (const auto& [typed, canonical] : cases)
        EXPECT_EQ(Narrow(NormalizeColumnRanges(typed)), Narrow(canonical)) << Narrow(typed);
}

TEST(ColumnRangeText, TheFaultIsFoundInTheTypedText) {
    // Positions count from 0 and include the blanks as typed. In "1, 2, x" the x is at 6, whereas
    // without its two blanks it would be at 4; in "3 -4;" the semicolon is at 4.
    const std::pair<std::u16string, size_t> cases[] = {
        {u"1-x", 2},
        {u"1, 2, x", 6},
        {u"a", 0},
        {u"3 -4;", 4},
    };
    for (const auto& [typed, at] : cases) {
        // Caught by hand because the position inside the exception is needed as well as its type.
        try {
            NormalizeColumnRanges(typed);
            // Reached when no exception came; without it, a wrong text that was accepted would
            // pass unnoticed.
            ADD_FAILURE() << Narrow(typed) << " was taken";
        } catch (const ondrix::konfa::engine::ExUnexpectedChar& error) {
            // The position in the exception goes through TypedPosition first, which relates it to
            // the text as the user typed it, where the caret has to go.
            EXPECT_EQ(TypedPosition(typed, error.GetPosition()), at) << Narrow(typed);
        }
    }
    // A trailing comma has no character at fault.
    EXPECT_THROW(NormalizeColumnRanges(u"1,"), ondrix::konfa::engine::ExBadRanges);
}

} // namespace

namespace {

// Plug-in options kept in a map; a name not in it cannot be read.
class MapPluginOptions : public IPluginOptions {
public:
    std::optional<int32_t> ReadPluginLong(const std::u16string& config, const std::u16string& name) override {
        // The key joins configuration and name, so options with the same name in two plug-ins stay
        // apart and a write to the wrong plug-in is seen.
        auto found = longs.find(config + u"/" + name);
        return found != longs.end() ? std::optional<int32_t>(found->second) : std::nullopt;
    }
    std::optional<std::u16string> ReadPluginString(const std::u16string& config,
                                                   const std::u16string& name) override {
        auto found = texts.find(config + u"/" + name);
        return found != texts.end() ? std::optional<std::u16string>(found->second) : std::nullopt;
    }
    void WritePluginLong(const std::u16string& config, const std::u16string& name, int32_t value) override {
        longs[config + u"/" + name] = value;
        // Keeps the order of the writes and any repeats, which the maps cannot show.
        written.push_back(Narrow(config + u"/" + name));
    }
    void WritePluginString(const std::u16string& config, const std::u16string& name,
                           const std::u16string& value) override {
        texts[config + u"/" + name] = value;
        written.push_back(Narrow(config + u"/" + name));
    }
    std::map<std::u16string, int32_t> longs;
    std::map<std::u16string, std::u16string> texts;
    std::vector<std::string> written;
};

TEST(PluginPreferences, OnlyReadableOptionsTheUserChangedAreWrittenThroughTheirTransform) {
    MapPluginOptions plugins;
    plugins.longs = {{u"Konfa7.Win32VFS/IterateStreams", 1}, {u"Konfa7.FTPFS/UseActive", 0}};
    plugins.texts = {{u"Konfa7.FTPFS/Proxy", u"p:1"}, {u"Konfa7.FTPFS/ProxyBypassList", u""}};
    // The settings passed in are a temporary that is gone after this statement, so the table has
    // to hold copies of whatever it needs.
    PreferenceValues values = PreferenceValues::Load(CKonfaConfig(), u"");
    values.LoadPluginOptions(plugins);
    // Passive mode shows the negation of "UseActive"; "UseProxy" cannot be read.
    EXPECT_EQ(values.Plugin(u"UseActive").value, 1);
    EXPECT_TRUE(values.Plugin(u"UseActive").readable);
    EXPECT_FALSE(values.Plugin(u"UseProxy").readable);
    EXPECT_EQ(values.Plugin(u"IterateStreams").value, 1);

    values.StorePluginOptions(plugins);
    EXPECT_TRUE(plugins.written.empty()) << "nothing changed";

    // The page value 0 means passive mode off, so the negation stores 1 for "UseActive".
    values.Plugin(u"UseActive").value = 0;
    values.Plugin(u"UseProxy").value = 1; // unreadable: never written, whatever the page holds
    values.Plugin(u"Proxy").valueText = u"q:2";
    values.StorePluginOptions(plugins);
    // Exactly two writes: "ProxyBypassList" and "IterateStreams" could be read but were not
    // changed, and "UseProxy" was changed but could not be read.
    EXPECT_EQ(plugins.written, (std::vector<std::string>{"Konfa7.FTPFS/UseActive", "Konfa7.FTPFS/Proxy"}));
    EXPECT_EQ(plugins.longs[u"Konfa7.FTPFS/UseActive"], 1);
    EXPECT_EQ(plugins.longs.count(u"Konfa7.FTPFS/UseProxy"), 0u);
    EXPECT_EQ(plugins.texts[u"Konfa7.FTPFS/Proxy"], u"q:2");

    // Stored values count as loaded: a second store writes nothing.
    plugins.written.clear();
    values.StorePluginOptions(plugins);
    EXPECT_TRUE(plugins.written.empty());

    // Works on the plug-ins themselves and not on the value table. The zeros are stored values
    // without a transform: "UseActive" goes from 1 to 0, which a page would show as passive mode
    // on, and the proxy text "q:2" becomes empty.
    ResetPluginOptions(plugins);
    EXPECT_EQ(plugins.longs[u"Konfa7.Win32VFS/IterateStreams"], 0);
    EXPECT_EQ(plugins.longs[u"Konfa7.FTPFS/UseActive"], 0);
    EXPECT_EQ(plugins.longs[u"Konfa7.FTPFS/UseProxy"], 0);
    EXPECT_EQ(plugins.texts[u"Konfa7.FTPFS/Proxy"], u"");
    EXPECT_EQ(plugins.texts[u"Konfa7.FTPFS/ProxyBypassList"], u"");
}

TEST(CredentialPreferences, TheListGoesBackOnlyWhenTheUserChangedIt) {
    PreferenceValues values = PreferenceValues::Load(CKonfaConfig(), u"");
    std::vector<SavedCredentials> list = {{stDefault, u"a", u"u", u"p"}, {stPerforce, u"b", u"v", u""}};
    // Sets the list that later edits are compared with.
    values.LoadCredentials(list);
    EXPECT_FALSE(values.TakeChangedCredentials().has_value());
    // Edited and edited back: no change.
    values.Credentials()[0].password = u"q";
    // Back to the loaded password. The contents decide, so having been edited in between does not
    // count as a change.
    values.Credentials()[0].password = u"p";
    EXPECT_FALSE(values.TakeChangedCredentials().has_value());
    values.Credentials()[1].serverType = stDefault;
    // Gives the whole list, not just the entry that differs, because the host replaces its list as
    // a whole.
    std::optional<std::vector<SavedCredentials>> changed = values.TakeChangedCredentials();
    ASSERT_TRUE(changed.has_value());
    EXPECT_EQ((*changed)[1].serverType, stDefault);
    // Taking the list also makes it the new state to compare with. Otherwise Apply followed by OK
    // would store the same list twice.
    EXPECT_FALSE(values.TakeChangedCredentials().has_value()) << "taken once";
}

} // namespace
