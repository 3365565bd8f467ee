// Importing earlier versions' settings: which version, from which places, and the marker that decides.
#include "settings/Migration.h"

#include "platform/registry/RegistryStore.h"
#include "settings/ExpressionPresets.h"
#include "settings/SettingIds.h"
#include "settings/tests/RegistryTestHelpers.h"
#include "settings/tests/SettingsTestEnvironment.h"

#include <gtest/gtest.h>

using namespace ondrix::konfa;
using namespace konfa::testing;
using ondrix::platform::RegistryStore;

namespace {

const std::u16string kKonfa60 = u"Software\\Ondrix\\Konfa\\6.0";
const std::u16string kTavlo47 = u"Software\\Ondrix\\Tavlo\\4.7";

// Each test plants registry values in an in-memory store, runs the start sequence through StartUp
// and looks at the resulting table. The store is set up anew on both sides of a test so that
// planted keys do not carry over.
class MigrationTest : public ::testing::Test {
protected:
    void SetUp() override { RegistryStore::UseInMemory(); }
    void TearDown() override { RegistryStore::UseInMemory(); }

    // The application's start: construct, load, then migrate.
    static CKonfaConfig StartUp() {
        CKonfaConfig config;
        // Loading has to come before migrating: the migration decides by the marker in the table,
        // and until the load that marker is only the constructor's default, whatever the registry
        // holds.
        config.Load(kLongSettingCount);
        MigrateOldSettings(config);
        return config;
    }

    // Writes the font text that makes an old key count as present. Without it the key's other
    // values are ignored, so a test that wants an import calls this first or plants S0 itself.
    static void MarkPresent(const std::u16string& key) {
        PutValue(HKEY_CURRENT_USER, key, u"UnchangedFont", REG_SZ, TextBytes(u"9.Old Font"));
    }

    SettingsTestEnvironment environment;
};

TEST_F(MigrationTest, ANewUserGetsTheOldSlotsAsTheExpressionList) {
    // An untouched table supplies the slots' default texts, so the expectations follow the
    // defaults instead of repeating them.
    CKonfaConfig fresh;
    CKonfaConfig config = StartUp();
    EXPECT_EQ(config.longs[longsetting::kUpgrade40], 701);
    // The eight slots that hold an expression by default; the two empty ones make no rule.
    auto list = GetRegularExpressionOptions(config);
    ASSERT_EQ(list.size(), 8u);
    for (int k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        // Expressions start at string slot 107 and descriptions at 117. The two empty slots are
        // the last ones, 115 and 116, so rule k still lines up with slot 107 + k and no index
        // shifts.
        EXPECT_EQ(list[k].Expression, fresh.strings[107 + k]);
        EXPECT_EQ(list[k].Description, fresh.strings[117 + k]);
        EXPECT_EQ(list[k].Sample, u"");
        EXPECT_EQ(list[k].Fields, u"*");
        EXPECT_FALSE(list[k].Enabled);
        EXPECT_EQ(list[k].Inline, k == 1);
    }
    EXPECT_EQ(list[0].Expression, uR"(^[ \t]*$)");
    EXPECT_EQ(list[7].Description, u"resource 187");
    for (const auto& rule : list) {
        EXPECT_NE(rule.Expression, u"");
    }
    // The list replaces the seven presets and stays in memory until the next save.
    EXPECT_NE(config.strings[stringsetting::kRegularExpressions],
              fresh.strings[stringsetting::kRegularExpressions]);
    // Nothing may have been written under the application's own key: the migration works on the
    // table in memory alone.
    EXPECT_TRUE(ValueNames(HKEY_CURRENT_USER, kSettingsKey).empty());
}

TEST_F(MigrationTest, TheNewestEarlierVersionIsImported) {
    MarkPresent(kTavlo47);
    PutValue(HKEY_CURRENT_USER, kTavlo47, u"IgnWhitespace", REG_DWORD, DwordBytes(1));
    // Set only in the older key. The expectation of 0 for slot 37 below shows that one key is
    // imported and that gaps in it are not filled from the next older one.
    PutValue(HKEY_CURRENT_USER, kTavlo47, u"IgnoreCase", REG_DWORD, DwordBytes(1));
    MarkPresent(kKonfa60);
    PutValue(HKEY_CURRENT_USER, kKonfa60, u"IgnWhitespace", REG_DWORD, DwordBytes(4));
    CKonfaConfig config = StartUp();
    EXPECT_EQ(config.longs[15], 4);
    EXPECT_EQ(config.longs[37], 0);
    EXPECT_EQ(config.strings[0], u"9.Old Font");
    // The import must not leave the table attached to the key it was read from.
    EXPECT_EQ(config.GetBaseKey(), kSettingsKey);
    EXPECT_EQ(config.longs[longsetting::kUpgrade40], 701);
}

TEST_F(MigrationTest, AnOldKeyIsReadFromAllThreePlacesWithTheIntegerIndexNamesOfVersionSix) {
    // S0 is the index name of string slot 0. As a text value it also marks the key as present, so
    // MarkPresent is not needed here.
    PutValue(HKEY_CURRENT_USER, kKonfa60, u"S0", REG_SZ, TextBytes(u"8.Font"));
    PutValue(HKEY_LOCAL_MACHINE, kKonfa60, u"IgnoreCase", REG_DWORD, DwordBytes(1));
    PutValue(HKEY_LOCAL_MACHINE, kKonfa60 + u"\\Corvel", u"TabExpandVal", REG_DWORD, DwordBytes(2));
    PutValue(HKEY_CURRENT_USER, kKonfa60, u"L100", REG_DWORD, DwordBytes(100));
    PutValue(HKEY_CURRENT_USER, kKonfa60, u"L200", REG_DWORD, DwordBytes(200));
    PutValue(HKEY_CURRENT_USER, kKonfa60, u"DisableFileOverwriteChecks", REG_DWORD, DwordBytes(1));
    // Fills one of the two slots that are empty by default, so the list grows from eight rules to
    // nine and this one comes last. ApplyRegexp9 becomes its Enabled flag.
    PutValue(HKEY_CURRENT_USER, kKonfa60, u"Regexp9", REG_SZ, TextBytes(u"old rule"));
    PutValue(HKEY_CURRENT_USER, kKonfa60, u"ApplyRegexp9", REG_DWORD, DwordBytes(1));
    CKonfaConfig defaults;
    CKonfaConfig config = StartUp();
    EXPECT_EQ(config.strings[0], u"8.Font");
    EXPECT_EQ(config.longs[37], 1);
    EXPECT_EQ(config.longs[12], 2);
    EXPECT_EQ(config.longs[100], 100);
    EXPECT_EQ(config.longs[200], defaults.longs[200]); // beyond version 6's index names
    EXPECT_EQ(config.longs[321], 1);                   // a name is read whatever its index
    // The imported slots go into the expression list; the one left empty makes no rule.
    auto list = GetRegularExpressionOptions(config);
    ASSERT_EQ(list.size(), 9u);
    EXPECT_EQ(list[8].Expression, u"old rule");
    EXPECT_TRUE(list[8].Enabled);
}

TEST_F(MigrationTest, OnlyAFontTextMarksAKeyAsPresent) {
    // Four near misses follow: the right name with a number type, a value other than the font, a
    // font text under the machine root only, and an expandable text. None of them may mark a key
    // as present.
    PutValue(HKEY_CURRENT_USER, kKonfa60, u"S0", REG_DWORD, DwordBytes(1));
    PutValue(HKEY_CURRENT_USER, kKonfa60, u"IgnWhitespace", REG_DWORD, DwordBytes(4));
    PutValue(HKEY_LOCAL_MACHINE, kTavlo47, u"UnchangedFont", REG_SZ, TextBytes(u"machine only"));
    PutValue(HKEY_CURRENT_USER, kTavlo47, u"UnchangedFont", REG_EXPAND_SZ, TextBytes(u"expandable"));
    EXPECT_FALSE(IsOldSettingsKeyPresent(kKonfa60));
    EXPECT_FALSE(IsOldSettingsKeyPresent(kTavlo47));
    CKonfaConfig config = StartUp();
    // Still the default 8 and not the 4 planted above, because a key that does not count as
    // present is not imported at all.
    EXPECT_EQ(config.longs[15], 8);
    // A text value with no data at all still counts: name, type and root decide, not the content.
    PutValue(HKEY_CURRENT_USER, u"Software\\Ondrix\\Konfa\\5.0 Evaluation", u"S0", REG_SZ, {});
    EXPECT_TRUE(IsOldSettingsKeyPresent(u"Software\\Ondrix\\Konfa\\5.0 Evaluation"));
    EXPECT_EQ(OldSettingsKeys().size(), 22u);
    EXPECT_EQ(OldSettingsKeys().front(), u"Software\\Ondrix\\Konfa\\6.5");
    EXPECT_EQ(OldSettingsKeys().back(), u"Software\\Ondrix\\Tavlo\\4.0");
}

// Below 700, negative numbers included, the old key is imported and the rule list rebuilt; exactly
// 700 rebuilds the list only; from 701 on neither happens.
TEST_F(MigrationTest, TheMarkerDecidesWhatRuns) {
    struct Case {
        int32_t marker;
        bool imports;
        bool rebuildsList;
    } cases[] = {
        {0, true, true},    {699, true, true},   {-5, true, true},
        {700, false, true}, {701, false, false}, {9999, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.marker);
        RegistryStore::UseInMemory();
        MarkPresent(kKonfa60);
        PutValue(HKEY_CURRENT_USER, kKonfa60, u"IgnWhitespace", REG_DWORD, DwordBytes(4));
        // The old key's own marker does not count: the one loaded before the import does.
        PutValue(HKEY_CURRENT_USER, kKonfa60, u"Upgrade40", REG_DWORD, DwordBytes(701));
        // Registry numbers are unsigned, so -5 is stored as 0xFFFFFFFB. It has to come back as a
        // signed number, or it would look newer than 701 and nothing would run.
        PutValue(HKEY_CURRENT_USER, kSettingsKey, u"Upgrade40", REG_DWORD,
                 DwordBytes(static_cast<uint32_t>(c.marker)));
        PutValue(HKEY_CURRENT_USER, kSettingsKey, u"RegularExpressions", REG_SZ, TextBytes(u"stored list"));
        CKonfaConfig config = StartUp();
        EXPECT_EQ(config.longs[15], c.imports ? 4 : 8);
        EXPECT_EQ(config.strings[stringsetting::kRegularExpressions] != u"stored list", c.rebuildsList);
        // Holds for the case that starts at 9999 too: the marker is set to 701, not merely raised
        // to it.
        EXPECT_EQ(config.longs[longsetting::kUpgrade40], 701);
    }
}

TEST_F(MigrationTest, ConvertOldRegularExpressionSettingsTakesAllTenSlots) {
    CKonfaConfig config;
    for (int k = 0; k < 10; ++k) {
        config.strings[107 + k] = u"expression " + std::u16string(1, char16_t(u'0' + k));
        config.strings[117 + k] = u"description";
        config.strings[152 + k] = u"sample";
        config.strings[162 + k] = u"1,3-4";
        config.longs[77 + k] = k % 2;
        // Slots 0, 3, 6 and 9 get -7: any nonzero number must read as inline, not just 1.
        config.longs[173 + k] = k % 3 == 0 ? -7 : 0;
    }
    // Slot 3 loses its expression but keeps its description and sample, so it still makes a rule
    // and the count stays ten.
    config.strings[110].clear();
    auto list = RegularExpressionOption::ParseList(ConvertOldRegularExpressionSettings(config), {});
    ASSERT_EQ(list.size(), 10u);
    for (int k = 0; k < 10; ++k) {
        EXPECT_EQ(list[k].Expression, config.strings[107 + k]);
        EXPECT_EQ(list[k].Sample, u"sample");
        EXPECT_EQ(list[k].Fields, u"1,3-4");
        EXPECT_EQ(list[k].Enabled, k % 2 != 0);
        EXPECT_EQ(list[k].Inline, k % 3 == 0);
    }
}

// One slot in the middle of ten filled ones is varied. It is dropped when expression, description
// and sample are empty and the fields text is empty or "*"; any other text in one of them keeps
// it.
TEST_F(MigrationTest, ASlotWithNothingInItMakesNoRule) {
    struct Case {
        const char16_t* expression;
        const char16_t* description;
        const char16_t* sample;
        const char16_t* fields;
        bool rule;
    } cases[] = {
        {u"", u"", u"", u"*", false},        {u"", u"", u"", u"", false},
        {u"x+", u"", u"", u"*", true},       {u"", u"kept description", u"", u"*", true},
        {u"", u"", u"a sample", u"*", true}, {u"", u"", u"", u"2", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(&c - cases);
        CKonfaConfig config;
        for (int k = 0; k < 10; ++k) {
            config.strings[107 + k] = u"slot " + std::u16string(1, char16_t(u'0' + k));
        }
        config.strings[107 + 4] = c.expression;
        config.strings[117 + 4] = c.description;
        config.strings[152 + 4] = c.sample;
        config.strings[162 + 4] = c.fields;
        // Both flags are set in every case, so the cases without a rule also show that flags alone
        // do not keep a slot.
        config.longs[77 + 4] = 1;
        config.longs[173 + 4] = 1;
        auto list = RegularExpressionOption::ParseList(ConvertOldRegularExpressionSettings(config), {});
        ASSERT_EQ(list.size(), c.rule ? 10u : 9u);
        // A dropped slot leaves no gap: slot 5 moves up to position 4, while the slots before it
        // stay where they are.
        EXPECT_EQ(list[4].Expression, c.rule ? std::u16string(c.expression) : u"slot 5");
        EXPECT_EQ(list[3].Expression, u"slot 3");
    }
}

} // namespace
