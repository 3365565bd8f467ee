// The user-interface language.
#include "app/InterfaceLanguage.h"

#include "platform/registry/Registry.h"
#include "platform/registry/RegistryStore.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace ondrix::konfa {
namespace {

using ::konfa::testing::TempDir;

// Creates a language folder with one file in it. The name of that file matters: with anything but
// the default the folder has no table and must not count as a language.
void Install(const std::filesystem::path& folder, const std::string& name, const char* file = "strings.txt") {
    std::filesystem::create_directories(folder / name);
    std::ofstream(folder / name / file) << "# table\n";
}

// The family is the low ten bits of the id. 3079 is 0x0C07 and 1031 is 0x0407, both family 7, so
// the German table serves Austria; 3081 and 2057 share family 9. The user's language is consulted
// when nothing is stored, not when the stored one is missing.
TEST(InterfaceLanguage, TheWantedLanguageElseOneOfItsFamilyElseEnglish) {
    TempDir dir;
    Install(dir.Path(), "1031");
    Install(dir.Path(), "2057");
    struct Case {
        std::optional<uint32_t> stored;
        uint32_t user;
        uint32_t expected;
    } cases[] = {
        {3079, 1033, 1031},         // German (Austria): the German table
        {1036, 1031, 2057},         // French is not installed: English, not the user's German
        {std::nullopt, 1031, 1031}, // nothing stored: the user's own language decides
        {std::nullopt, 3081, 2057}, // English (Australia): the installed English
        {2057, 1031, 2057},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseInterfaceLanguage(dir.Path(), c.stored, c.user), c.expected)
            << c.stored.value_or(0) << " " << c.user;
}

TEST(InterfaceLanguage, OnlyFourDigitFoldersWithTheirTablesAreLanguages) {
    TempDir dir;
    Install(dir.Path(), "2057");
    Install(dir.Path(), "1031.bak");
    Install(dir.Path(), "20571");
    Install(dir.Path(), "0999");
    Install(dir.Path(), "1036", "KfReportLocalized.xslt"); // a style sheet without its tables
    // The result is in ascending order, not in the order of creation: 0999 was installed after
    // 2057.
    EXPECT_EQ(FindLanguageTables(dir.Path()), (std::vector<std::u16string>{u"0999", u"2057"}));
    // 1031.bak does not stand in for 1031, so even a user who stored German and has German gets
    // English.
    EXPECT_EQ(ChooseInterfaceLanguage(dir.Path(), 1031, 1031), 2057u);
    // Folder names are compared as numbers, so 999 finds 0999.
    EXPECT_EQ(ChooseInterfaceLanguage(dir.Path(), 999, 1031), 999u);
    // A missing folder is not an error: 2057 is the answer even with no table there.
    EXPECT_EQ(ChooseInterfaceLanguage(dir.Path() / "missing", 1031, 1031), 2057u);
}

TEST(InterfaceLanguage, IdsAreWrittenWithFourDigitsAndReadFromTheFirstDigit) {
    EXPECT_EQ(FormatLanguageId(1033), u"1033");
    // Padding to four digits keeps the text in the form that IsLanguageName accepts and the
    // folders use.
    EXPECT_EQ(FormatLanguageId(7), u"0007");
    EXPECT_EQ(ParseLanguageIdFromName(u"lang1031.dll"), 1031u);
    EXPECT_EQ(ParseLanguageIdFromName(u"none"), 0u);
    EXPECT_TRUE(IsLanguageName(u"2057"));
    EXPECT_FALSE(IsLanguageName(u"205a"));
    EXPECT_FALSE(IsLanguageName(u"205"));
}

TEST(InterfaceLanguage, TheStoredChoiceIsTheLowWordOfTheValueWhateverItsType) {
    // Has to come before the first registry access, so that the test neither reads nor changes the
    // user's stored settings.
    platform::RegistryStore::UseInMemory();
    const std::u16string key = u"Software\\Ondrix\\Konfa\\7.0";
    EXPECT_EQ(ReadStoredInterfaceLanguage(key), std::nullopt);
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle,
                             nullptr),
              ERROR_SUCCESS);
    // A bit above the low word is set on purpose: 0x10407 must come back as 0x0407, which is 1031.
    uint32_t value = 0x10407;
    RegSetValueEx(handle, u"UILanguage", 0, REG_DWORD, reinterpret_cast<const uint8_t*>(&value), 4);
    EXPECT_EQ(ReadStoredInterfaceLanguage(key), 0x0407u);
    // Little-endian, lowest byte first: 09 04 reads as 0x0409, which is 1033.
    const uint8_t bytes[4] = {0x09, 0x04, 0, 0};
    RegSetValueEx(handle, u"UILanguage", 0, REG_BINARY, bytes, 4);
    EXPECT_EQ(ReadStoredInterfaceLanguage(key), 0x0409u);
    // The low word would fit into these two bytes, yet a value shorter than four bytes counts as
    // nothing stored.
    RegSetValueEx(handle, u"UILanguage", 0, REG_BINARY, bytes, 2);
    EXPECT_EQ(ReadStoredInterfaceLanguage(key), std::nullopt) << "too short to hold a language";
    RegCloseKey(handle);
}

} // namespace
} // namespace ondrix::konfa
