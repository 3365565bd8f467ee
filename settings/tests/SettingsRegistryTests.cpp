// Settings loaded from the registry: machine, user and partner keys, names over index names, type rules.
#include "settings/KonfaConfig.h"

#include "platform/registry/RegistryStore.h"
#include "settings/SettingIds.h"
#include "settings/tests/OddValues.h"
#include "settings/tests/RegistryTestHelpers.h"
#include "settings/tests/SettingsTestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <set>

using namespace ondrix::konfa;
using namespace konfa::testing;
using ondrix::platform::RegistryStore;

namespace {

// Checks how CKonfaConfig loads its integer, string and double slots from the registry and saves
// them back. Loading tests plant raw values with PutValue, call Load and compare slots; saving
// tests inspect what was written with GetValue and ValueNames. The first fixture works on a store
// in memory, the second on hive files in a private folder, which lets it cover failed writes,
// batches and the raw file contents. The choice of store is shared by the whole process, so both
// fixtures leave it in memory when they finish.
const std::u16string kPartnerKey = kSettingsKey + u"\\Corvel";

class SettingsRegistryTest : public ::testing::Test {
protected:
    // UseInMemory also discards what the store held, so each test starts with an empty registry
    // and leaves none of its values to the next.
    void SetUp() override { RegistryStore::UseInMemory(); }
    void TearDown() override { RegistryStore::UseInMemory(); }

    SettingsTestEnvironment environment;
};

// Load lets the user's value replace the machine's, and the partner's replace both. With 1, 4 and
// 2 planted, slot 15 ends at 2; with nothing planted it keeps its default of 8. The partner key
// lies below the settings key in the machine hive.
TEST_F(SettingsRegistryTest, MachineThenUserThenPartnerOverride) {
    struct Case {
        std::optional<uint32_t> machine, user, partner;
        int32_t expected;
    } cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, 8}, // the default
        {1, std::nullopt, std::nullopt, 1},
        {1, 4, std::nullopt, 4},
        {1, 4, 2, 2},
        {std::nullopt, 4, 2, 2},
        {std::nullopt, std::nullopt, 2, 2},
    };
    for (const auto& c : cases) {
        // Empties the store, or the values of the previous case would still take part.
        RegistryStore::UseInMemory();
        if (c.machine) {
            PutValue(HKEY_LOCAL_MACHINE, kSettingsKey, u"IgnWhitespace", REG_DWORD, DwordBytes(*c.machine));
        }
        if (c.user) {
            PutValue(HKEY_CURRENT_USER, kSettingsKey, u"IgnWhitespace", REG_DWORD, DwordBytes(*c.user));
        }
        if (c.partner) {
            PutValue(HKEY_LOCAL_MACHINE, kPartnerKey, u"IgnWhitespace", REG_DWORD, DwordBytes(*c.partner));
        }
        CKonfaConfig config;
        config.Load(kLongSettingCount);
        EXPECT_EQ(config.longs[15], c.expected);
    }
    // The partner key under the user hive means nothing.
    RegistryStore::UseInMemory();
    PutValue(HKEY_CURRENT_USER, kPartnerKey, u"IgnWhitespace", REG_DWORD, DwordBytes(2));
    CKonfaConfig config;
    config.Load(kLongSettingCount);
    EXPECT_EQ(config.longs[15], 8);
}

// An index name is a letter for the kind of value and the slot number, so L15 and IgnWhitespace
// both fill slot 15.
TEST_F(SettingsRegistryTest, TheNameWinsOverTheIndexNameInEveryPlace) {
    PutValue(HKEY_CURRENT_USER, kSettingsKey, u"L15", REG_DWORD, DwordBytes(2));
    CKonfaConfig indexOnly;
    indexOnly.Load(kLongSettingCount);
    EXPECT_EQ(indexOnly.longs[15], 2);

    PutValue(HKEY_CURRENT_USER, kSettingsKey, u"IgnWhitespace", REG_DWORD, DwordBytes(4));
    // An index name of the partner key is still read before every name.
    PutValue(HKEY_LOCAL_MACHINE, kPartnerKey, u"L15", REG_DWORD, DwordBytes(1));
    PutValue(HKEY_CURRENT_USER, kSettingsKey, u"S185", REG_SZ, TextBytes(u"by index"));
    PutValue(HKEY_CURRENT_USER, kSettingsKey, u"D13", REG_BINARY, DoubleBytes(0.25));
    CKonfaConfig both;
    both.Load(kLongSettingCount);
    // The index names give 2 from the user and then 1 from the partner key, and the user's named
    // value then sets 4. If Load finished one key before the next, the partner's 1 would win.
    EXPECT_EQ(both.longs[15], 4);
    // Neither this slot nor the double below has a named value planted, so their index names
    // stand.
    EXPECT_EQ(both.strings[185], u"by index");
    EXPECT_EQ(both.doubles[13], 0.25);
}

// An integer accepts any type with at most 4 bytes, a string only REG_SZ, and a double only
// REG_BINARY of exactly 8 bytes. A value that breaks its rule is skipped and the slot keeps its
// default: 8, an empty text or 0.002 in these cases.
TEST_F(SettingsRegistryTest, ValuesAreReadByTheirTypeRules) {
    struct Case {
        const char* what;
        const char16_t* name;
        DWORD type;
        std::vector<uint8_t> data;
        char kind; // 'L', 'S' or 'D'
        int index;
        int32_t expectedLong;        // 'L'
        std::u16string expectedText; // 'S'
        double expectedDouble;       // 'D'
    } cases[] = {
        {"dword", u"IgnWhitespace", REG_DWORD, DwordBytes(0xFFFFFFFF), 'L', 15, -1},
        {"text of 4 bytes is an integer", u"IgnWhitespace", REG_SZ, TextBytes(u"1"), 'L', 15, 49},
        {"longer text is ignored", u"IgnWhitespace", REG_SZ, TextBytes(u"12"), 'L', 15, 8},
        {"short binary", u"IgnWhitespace", REG_BINARY, {0x34, 0x12}, 'L', 15, 0x1234},
        {"no data", u"IgnWhitespace", REG_DWORD, {}, 'L', 15, 0},
        {"qword is too long", u"IgnWhitespace", REG_QWORD, std::vector<uint8_t>(8, 1), 'L', 15, 8},
        {"string", u"DefaultEncoding", REG_SZ, TextBytes(u"utf-8"), 'S', 185, 0, u"utf-8"},
        {"expandable string is ignored", u"DefaultEncoding", REG_EXPAND_SZ, TextBytes(u"x"), 'S', 185, 0,
         u""},
        {"binary is not a string", u"DefaultEncoding", REG_BINARY, TextBytes(u"x"), 'S', 185, 0, u""},
        {"dword is not a string", u"DefaultEncoding", REG_DWORD, DwordBytes(65), 'S', 185, 0, u""},
        {"empty data is the empty text", u"ColumnsFilteredOut", REG_SZ, {}, 'S', 172, 0, u""},
        {"the last unit is taken as the terminator", u"DefaultEncoding", REG_SZ, TextBytes(u"ab", false), 'S',
         185, 0, u"a"},
        {"units after a NUL are kept", u"DefaultEncoding", REG_SZ, TextBytes(std::u16string(u"a\0b", 3)), 'S',
         185, 0, std::u16string(u"a\0b", 3)},
        {"double as binary of 8 bytes", u"NumericTolerance", REG_BINARY, DoubleBytes(1.5), 'D', 13, 0, u"",
         1.5},
        {"double as dword is ignored", u"NumericTolerance", REG_DWORD, DwordBytes(1), 'D', 13, 0, u"", 0.002},
        {"double as qword is ignored", u"NumericTolerance", REG_QWORD, DoubleBytes(1.5), 'D', 13, 0, u"",
         0.002},
        {"binary of 4 bytes is ignored", u"NumericTolerance", REG_BINARY, DwordBytes(1), 'D', 13, 0, u"",
         0.002},
        {"binary of 9 bytes is ignored", u"NumericTolerance", REG_BINARY, std::vector<uint8_t>(9, 0), 'D', 13,
         0, u"", 0.002},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The same rules must hold for both hives, so each case runs once per root on a fresh
        // store.
        for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
            RegistryStore::UseInMemory();
            PutValue(root, kSettingsKey, c.name, c.type, c.data);
            CKonfaConfig config;
            config.Load(kLongSettingCount);
            switch (c.kind) {
            case 'L':
                EXPECT_EQ(config.longs[c.index], c.expectedLong);
                break;
            case 'S':
                // The comparison covers the full length, so a NUL inside the text counts as a unit
                // like the others. ColumnsFilteredOut serves the empty case because its default is
                // not empty, which tells a value that was read from one that was skipped.
                EXPECT_TRUE(config.strings[c.index] == c.expectedText);
                break;
            default:
                EXPECT_EQ(config.doubles[c.index], c.expectedDouble);
                break;
            }
        }
    }
}

// The argument of Load limits only the integer index names. With the version 6 count, L172 is read
// while L173 and L200 are not; string and double index names and all named values load as usual.
TEST_F(SettingsRegistryTest, ALoadOfVersionSixReadsOnlyItsIntegerIndexNames) {
    PutValue(HKEY_CURRENT_USER, kSettingsKey, u"L172", REG_DWORD, DwordBytes(5));
    PutValue(HKEY_CURRENT_USER, kSettingsKey, u"L173", REG_DWORD, DwordBytes(6));
    PutValue(HKEY_CURRENT_USER, kSettingsKey, u"L200", REG_DWORD, DwordBytes(7));
    PutValue(HKEY_CURRENT_USER, kSettingsKey, u"S219", REG_SZ, TextBytes(u"pairing"));
    PutValue(HKEY_CURRENT_USER, kSettingsKey, u"D12", REG_BINARY, DoubleBytes(0.75));
    PutValue(HKEY_CURRENT_USER, kSettingsKey, u"DisableFileOverwriteChecks", REG_DWORD, DwordBytes(1));
    CKonfaConfig config;
    config.Load(kVersion6LongSettingCount);
    EXPECT_EQ(config.longs[172], 5);
    EXPECT_EQ(config.longs[173], 0);
    // A fresh table supplies the default, so the test need not repeat its number.
    EXPECT_EQ(config.longs[200], CKonfaConfig().longs[200]);
    EXPECT_EQ(config.strings[219], u"pairing");
    EXPECT_EQ(config.doubles[12], 0.75);
    // Slot 321 lies far above the limit but is reached through its name,
    // DisableFileOverwriteChecks.
    EXPECT_EQ(config.longs[321], 1);

    // The same registry with the full count shows that the two skipped values were readable all
    // along.
    CKonfaConfig full;
    full.Load(kLongSettingCount);
    EXPECT_EQ(full.longs[173], 6);
    EXPECT_EQ(full.longs[200], 7);
}

// A reserved slot is filled through its index name, from the machine hive as well as the user's.
TEST_F(SettingsRegistryTest, ReservedSlotsLoadFromTheirIndexNames) {
    PutValue(HKEY_LOCAL_MACHINE, kSettingsKey, u"L30", REG_DWORD, DwordBytes(30));
    PutValue(HKEY_CURRENT_USER, kSettingsKey, u"S9", REG_SZ, TextBytes(u"searched"));
    CKonfaConfig config;
    config.Load(kLongSettingCount);
    EXPECT_EQ(config.longs[30], 30);
    EXPECT_EQ(config.strings[9], u"searched");
}

TEST_F(SettingsRegistryTest, AnEmptyRegistryKeepsEveryValueAndMergingIsAlwaysOn) {
    CKonfaConfig defaults;
    CKonfaConfig config;
    config.longs[15] = 3; // a reload keeps what the registry does not hold
    config.Load(kLongSettingCount);
    EXPECT_EQ(config.longs[15], 3);
    // Undoes the change above so that the whole table can be compared with the defaults.
    config.longs[15] = defaults.longs[15];
    ExpectSameValues(defaults, config, false);

    PutValue(HKEY_CURRENT_USER, kSettingsKey, u"MergingEnabled", REG_DWORD, DwordBytes(0));
    // Both the stored value and the slot are 0 here, so the 1 after loading can come from neither
    // of them.
    config.longs[longsetting::kMergingEnabled] = 0;
    config.Load(kLongSettingCount);
    EXPECT_EQ(config.longs[longsetting::kMergingEnabled], 1);
}

// In the registry an empty name stands for a key's default value. Here a read through it sets the
// target to zero or an empty text, unlike a value missing during Load, which leaves its slot
// alone. A write reports success without storing anything.
TEST_F(SettingsRegistryTest, EmptyValueNamesClearTheTargetAndWriteNothing) {
    CKonfaConfig config;
    int32_t number = 5;
    std::u16string text = u"x";
    double real = 1.0;
    config.ReadLong(u"", number);
    config.ReadString(u"", text);
    config.ReadDouble(u"", real);
    EXPECT_EQ(number, 0);
    EXPECT_EQ(text, u"");
    EXPECT_EQ(real, 0.0);
    EXPECT_TRUE(config.WriteLong(u"", 1));
    EXPECT_TRUE(config.WriteString(u"", u"x"));
    EXPECT_TRUE(config.WriteDouble(u"", 1.0));
    EXPECT_TRUE(ValueNames(HKEY_CURRENT_USER, kSettingsKey).empty());
}

TEST_F(SettingsRegistryTest, SaveWritesEveryNamedSettingWithItsTypeAndKeepsIndexNames) {
    // Save must leave this older value in place, so it is expected among the names below.
    PutValue(HKEY_CURRENT_USER, kSettingsKey, u"L15", REG_DWORD, DwordBytes(2));
    CKonfaConfig config;
    config.longs[15] = 4;
    config.longs[30] = 99; // reserved: never saved
    config.strings[stringsetting::kFirewallPassword] = u"secret";
    ASSERT_TRUE(config.Save());

    // A set, because the order of enumeration does not matter here. Comparing whole sets catches a
    // setting that was not written as well as a name that should not be there.
    std::set<std::u16string> names;
    for (const auto& name : ValueNames(HKEY_CURRENT_USER, kSettingsKey)) {
        names.insert(name);
    }
    std::set<std::u16string> expected = {u"L15"};
    for (const auto* list :
         {&CKonfaConfig::LongNames(), &CKonfaConfig::StringNames(), &CKonfaConfig::DoubleNames()}) {
        for (const auto& [name, index] : *list) {
            // Setting names are widened character by character, which is enough for ASCII names.
            expected.insert(std::u16string(name.begin(), name.end()));
        }
    }
    // The firewall password is never stored in the clear.
    expected.erase(u"FirewallPassword");
    EXPECT_EQ(names, expected);
    // Save writes to the user hive only.
    EXPECT_TRUE(ValueNames(HKEY_LOCAL_MACHINE, kSettingsKey).empty());

    auto number = GetValue(HKEY_CURRENT_USER, kSettingsKey, u"SaveChangesWindowSize");
    ASSERT_TRUE(number);
    EXPECT_EQ(number->type, REG_DWORD);
    // The default of this slot is -1, stored as the unsigned 32-bit pattern.
    EXPECT_EQ(number->data, DwordBytes(0xFFFFFFFF));
    auto text = GetValue(HKEY_CURRENT_USER, kSettingsKey, u"ColumnsFilteredOut");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->type, REG_SZ);
    // The stored data includes the terminating NUL. Load drops the last unit of a string, so a
    // text saved without it would come back one character short.
    EXPECT_EQ(text->data, TextBytes(u"1-8,10,12,14,80-"));
    auto real = GetValue(HKEY_CURRENT_USER, kSettingsKey, u"NumericTolerance");
    ASSERT_TRUE(real);
    EXPECT_EQ(real->type, REG_BINARY);
    EXPECT_EQ(real->data, DoubleBytes(0.002));

    // The named value overrides the index name it left in place.
    CKonfaConfig reloaded;
    reloaded.Load(kLongSettingCount);
    EXPECT_EQ(reloaded.longs[15], 4);
    // Slot 30 was 99 when saved, but it has no name to be saved under and comes back as its
    // default.
    EXPECT_EQ(reloaded.longs[30], 0);
}

// The password slot is closed under both of its names and in both hives. Load passes over the
// planted values, and WriteString refuses with false, whereas it answers an empty name with true.
TEST_F(SettingsRegistryTest, TheFirewallPasswordIsNeitherReadNorWritten) {
    PutValue(HKEY_CURRENT_USER, kSettingsKey, u"FirewallPassword", REG_SZ, TextBytes(u"clear"));
    PutValue(HKEY_LOCAL_MACHINE, kSettingsKey, u"S151", REG_SZ, TextBytes(u"clear too"));
    CKonfaConfig config;
    config.Load(kLongSettingCount);
    EXPECT_EQ(config.strings[stringsetting::kFirewallPassword], u"");
    EXPECT_FALSE(config.WriteString(u"FirewallPassword", u"secret"));
    EXPECT_FALSE(config.WriteString(u"S151", u"secret"));
    // A refused write leaves the old value as it was; removing it is left to Save.
    EXPECT_EQ(GetValue(HKEY_CURRENT_USER, kSettingsKey, u"FirewallPassword")->data, TextBytes(u"clear"));
    EXPECT_FALSE(GetValue(HKEY_CURRENT_USER, kSettingsKey, u"S151"));
}

TEST_F(SettingsRegistryTest, SaveLongWritesOnlyTheShellSwitch) {
    CKonfaConfig config;
    config.longs[longsetting::kshellcompare] = 0;
    // Changed from its default to show that SaveLong does not store it.
    config.longs[15] = 1;
    ASSERT_TRUE(config.SaveLong());
    EXPECT_EQ(ValueNames(HKEY_CURRENT_USER, kSettingsKey), std::vector<std::u16string>{u"shellcompare"});
    EXPECT_EQ(GetValue(HKEY_CURRENT_USER, kSettingsKey, u"shellcompare")->data, DwordBytes(0));
}

TEST_F(SettingsRegistryTest, AnotherBaseKeyReadsAndWritesThere) {
    const std::u16string other = u"Software\\Ondrix\\Konfa\\6.0";
    PutValue(HKEY_CURRENT_USER, other, u"IgnWhitespace", REG_DWORD, DwordBytes(1));
    CKonfaConfig config;
    // The base key must be set before Load; it then serves both reading and writing, as the marker
    // shows.
    config.SetBaseKey(other);
    config.Load(kLongSettingCount);
    EXPECT_EQ(config.longs[15], 1);
    EXPECT_TRUE(config.WriteLong(u"Marker", 7));
    EXPECT_TRUE(GetValue(HKEY_CURRENT_USER, other, u"Marker"));
    EXPECT_FALSE(GetValue(HKEY_CURRENT_USER, kSettingsKey, u"Marker"));
}

// Through the hive files a user and an administrator have, in a private folder.
class SettingsHiveFileTest : public ::testing::Test {
protected:
    // The members are set up in the order of their declaration, whatever the order in this list.
    // The store is switched to files last, once the paths and both folders exist.
    SettingsHiveFileTest()
        : user("KONFA_USER_HIVE", (environment.Folder() / "home/user.reg").string()),
          machine("KONFA_MACHINE_HIVE", (environment.Folder() / "etc/machine.reg").string()) {
        std::filesystem::create_directories(environment.Folder() / "home");
        std::filesystem::create_directories(environment.Folder() / "etc");
        RegistryStore::UseFiles();
    }
    // This body runs before the members are destroyed, so the store lets go of the files while the
    // folder and variables still exist.
    ~SettingsHiveFileTest() override { RegistryStore::UseInMemory(); }

    // Must stay the first member: the two variables below take their paths from its folder. It is
    // also destroyed last, after both variables have gone.
    SettingsTestEnvironment environment;
    ScopedEnvironmentVariable user;
    ScopedEnvironmentVariable machine;
};

TEST_F(SettingsHiveFileTest, ASaveThenLoadReproducesEveryValueBitForBit) {
    // The seeds share one hive file, so each later save must also replace every value the previous
    // one left there.
    for (uint32_t seed : {0u, 1u, 5u}) {
        SCOPED_TRACE(seed);
        CKonfaConfig saved;
        FillWithOddValues(saved, seed);
        ASSERT_TRUE(saved.Save());
        ASSERT_TRUE(std::filesystem::exists(environment.Folder() / "home/user.reg"));
        // Neither saving nor creating the table may bring a machine file into being.
        EXPECT_FALSE(std::filesystem::exists(environment.Folder() / "etc/machine.reg"));

        CKonfaConfig loaded;
        loaded.Load(kLongSettingCount);
        CKonfaConfig expected = saved; // MergingEnabled 1, as every load makes it
        // The password is not stored, so the loaded table holds the default, not the odd value
        // from the fill.
        expected.strings[stringsetting::kFirewallPassword] =
            CKonfaConfig().strings[stringsetting::kFirewallPassword];
        ExpectSameValues(expected, loaded, true);
    }
}

TEST_F(SettingsHiveFileTest, TheMachineFilePresetsValuesAndThePartnerKeyOverridesThem) {
    // Writing the machine hive from a test stands in for the administrator's tool.
    PutValue(HKEY_LOCAL_MACHINE, kSettingsKey, u"IgnoreCase", REG_DWORD, DwordBytes(1));
    PutValue(HKEY_LOCAL_MACHINE, kSettingsKey, u"IgnWhitespace", REG_DWORD, DwordBytes(1));
    PutValue(HKEY_LOCAL_MACHINE, kPartnerKey, u"TabExpandVal", REG_DWORD, DwordBytes(3));
    PutValue(HKEY_CURRENT_USER, kSettingsKey, u"IgnWhitespace", REG_DWORD, DwordBytes(2));
    PutValue(HKEY_CURRENT_USER, kSettingsKey, u"TabExpandVal", REG_DWORD, DwordBytes(6));

    CKonfaConfig loaded;
    loaded.Load(kLongSettingCount);
    // Only the machine file sets slot 37, so its 1 stands. In slot 15 the user's 2 replaces the
    // machine's 1, and in slot 12 the partner's 3 replaces the user's 6.
    EXPECT_EQ(loaded.longs[37], 1);
    EXPECT_EQ(loaded.longs[15], 2);
    EXPECT_EQ(loaded.longs[12], 3);

    // A save writes what was loaded under the user's key; the partner key still wins afterwards.
    loaded.longs[12] = 5;
    ASSERT_TRUE(loaded.Save());
    // The preset came from the machine file but is now stored for the user as well. From here on
    // the user's copy hides later changes to the machine's value.
    EXPECT_EQ(GetValue(HKEY_CURRENT_USER, kSettingsKey, u"IgnoreCase")->data, DwordBytes(1));
    EXPECT_EQ(GetValue(HKEY_CURRENT_USER, kSettingsKey, u"TabExpandVal")->data, DwordBytes(5));
    CKonfaConfig again;
    again.Load(kLongSettingCount);
    // The user's key now holds 5, yet the partner's 3 is applied after it.
    EXPECT_EQ(again.longs[12], 3);
}

TEST_F(SettingsHiveFileTest, AFailedWriteIsReportedAndLeavesTheTableAlone) {
    // The user hive's folder is a file: nothing can be written there, whoever runs the test.
    environment.Folder().Write("blocked", "a file");
    // Takes effect although the store was switched to files earlier, because the path is looked up
    // when the hive is used.
    ScopedEnvironmentVariable blocked("KONFA_USER_HIVE",
                                      (environment.Folder() / "blocked/user.reg").string());
    CKonfaConfig config;
    config.longs[15] = 1;
    // All three ways of writing must report the failure; none may alter the table.
    EXPECT_FALSE(config.Save());
    EXPECT_FALSE(config.SaveLong());
    EXPECT_FALSE(config.WriteLong(u"IgnWhitespace", 1));
    EXPECT_EQ(config.longs[15], 1);
    // Reading a hive that cannot exist finds nothing and changes nothing.
    config.Load(kLongSettingCount);
    EXPECT_EQ(config.longs[15], 1);
}

TEST_F(SettingsHiveFileTest, ASaveThatCannotBeStoredIsReportedAndTheNextOneStoresEverything) {
    // The hive can be read and its folder written, but its lock cannot be taken: every value is
    // accepted into the save's batch and only storing the batch fails.
    const auto lock = environment.Folder() / "home/user.reg.lock";
    // A folder under the lock's name cannot be opened as a lock file.
    std::filesystem::create_directories(lock);
    CKonfaConfig saved;
    FillWithOddValues(saved, 3);
    CKonfaConfig before; // filled alike: a copy would differ in MergingEnabled
    FillWithOddValues(before, 3);
    EXPECT_FALSE(saved.Save());
    // A failed save must not disturb the table, because the second attempt below stores from it.
    ExpectSameValues(before, saved, true);
    EXPECT_FALSE(std::filesystem::exists(environment.Folder() / "home/user.reg"));
    // The failed batch is dropped as a whole, so its values do not show up in later reads either.
    EXPECT_TRUE(ValueNames(HKEY_CURRENT_USER, kSettingsKey).empty());

    // Once the folder is gone the same table can be saved again, with no need to set anything
    // anew.
    std::filesystem::remove(lock);
    ASSERT_TRUE(saved.Save());
    CKonfaConfig loaded;
    loaded.Load(kLongSettingCount);
    CKonfaConfig expected = saved;
    expected.strings[stringsetting::kFirewallPassword] =
        CKonfaConfig().strings[stringsetting::kFirewallPassword];
    ExpectSameValues(expected, loaded, true);
}

// A password an earlier version or a hand edit left in the clear leaves the user's hive file with the
// next save, under its name and its index name alike; the user's other values stay.
TEST_F(SettingsHiveFileTest, ASaveRemovesAFirewallPasswordLeftInTheClear) {
    PutValue(HKEY_CURRENT_USER, kSettingsKey, u"FirewallPassword", REG_SZ, TextBytes(u"clear-secret"));
    PutValue(HKEY_CURRENT_USER, kSettingsKey, u"S151", REG_SZ, TextBytes(u"index-secret"));
    PutValue(HKEY_CURRENT_USER, kSettingsKey, u"Marker", REG_DWORD, DwordBytes(7));
    const auto userFile = environment.Folder() / "home/user.reg";
    // Proves that the text can be found in the raw file; without this, its absence after the save
    // would mean nothing.
    ASSERT_NE(TempDir::Read(userFile).find("clear-secret"), std::string::npos);

    CKonfaConfig config;
    config.Load(kLongSettingCount);
    ASSERT_TRUE(config.Save());
    // Reads the file itself, as a lookup by name would not show whether the text is still
    // somewhere in it.
    const std::string stored = TempDir::Read(userFile);
    EXPECT_EQ(stored.find("clear-secret"), std::string::npos);
    EXPECT_EQ(stored.find("index-secret"), std::string::npos);
    EXPECT_FALSE(GetValue(HKEY_CURRENT_USER, kSettingsKey, u"FirewallPassword"));
    EXPECT_FALSE(GetValue(HKEY_CURRENT_USER, kSettingsKey, u"S151"));
    // Save removes the two password names only; a value it does not know stays.
    EXPECT_EQ(GetValue(HKEY_CURRENT_USER, kSettingsKey, u"Marker")->data, DwordBytes(7));
    // The user name beside the password is still saved like other settings.
    EXPECT_TRUE(GetValue(HKEY_CURRENT_USER, kSettingsKey, u"FirewallUsername"));
    // Nothing to remove: the next save still succeeds.
    EXPECT_TRUE(config.Save());
}

TEST_F(SettingsHiveFileTest, ASaveInsideACallersBatchIsStoredWhenThatBatchEnds) {
    CKonfaConfig saved;
    FillWithOddValues(saved, 4);
    {
        // Save gathers its values in a batch of its own. Inside this outer batch it reports
        // success as soon as they are accepted, and nothing reaches the file until the outer one
        // is committed.
        ondrix::platform::RegistryWriteBatch batch;
        ASSERT_TRUE(saved.Save());
        ASSERT_TRUE(saved.WriteLong(u"Marker", 7));
        EXPECT_FALSE(std::filesystem::exists(environment.Folder() / "home/user.reg"));
        // Commit returns the result of storing. In nested use this is where a failed write would
        // show, since Save has already returned true.
        ASSERT_EQ(batch.Commit(), ERROR_SUCCESS);
    }
    CKonfaConfig loaded;
    loaded.Load(kLongSettingCount);
    CKonfaConfig expected = saved;
    expected.strings[stringsetting::kFirewallPassword] =
        CKonfaConfig().strings[stringsetting::kFirewallPassword];
    ExpectSameValues(expected, loaded, true);
    // The single write made after Save belongs to the same batch and is stored with it.
    EXPECT_EQ(GetValue(HKEY_CURRENT_USER, kSettingsKey, u"Marker")->data, DwordBytes(7));
}

} // namespace
