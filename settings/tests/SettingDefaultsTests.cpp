// What the settings table's constructor takes from its surroundings.
#include "settings/SettingDefaults.h"

#include "settings/KonfaConfig.h"
#include "settings/tests/SettingsTestEnvironment.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using namespace ondrix::konfa;
using konfa::testing::MakeProgram;
using konfa::testing::ScopedEnvironmentVariable;
using konfa::testing::TempDir;

namespace {

// Checks the defaults a settings table takes from its machine: the interface language, the editors
// found on PATH and the colours for the display depth. Most tests call one choosing function
// directly, with temporary folders and scoped environment variables in place of the real machine;
// the last builds whole CKonfaConfig tables and looks at the slots that result. The sources for
// colour depth and default texts are set through free functions, so they must be in place before a
// table is built.
TEST(SettingDefaultsTest, LanguageFallsBackToTheSamePrimaryLanguageThenToBritishEnglish) {
    struct Case {
        uint32_t user;
        std::vector<uint32_t> installed;
        uint32_t expected;
    } cases[] = {
        {1031, {1033, 2057}, 2057}, // German: no German table, so the fallback
        {1031, {2055, 2057}, 2055}, // Swiss German shares the primary language
        {1031, {1031, 2055}, 1031}, // exact id first
        {2055, {1031, 3079}, 1031}, // the first installed one of the primary language
        {1033, {2057}, 2057},       {1036, {}, 2057}, {0, {2057}, 2057},
    };
    // Windows language ids keep the primary language in their low 10 bits: 1031 is 0x407 and 2055
    // is 0x807, both 7, while 1033 and 2057 share 9. An empty list still gives 2057, so the result
    // need not be an installed id.
    for (const auto& c : cases) {
        EXPECT_EQ(ChooseAvailableLanguage(c.user, c.installed), c.expected) << c.user;
    }
}

TEST(SettingDefaultsTest, InstalledLanguagesAreFoldersWithAStringTable) {
    TempDir folder;
    folder.Write("2057/strings.txt", "");
    folder.Write("1033/strings.txt", "");
    folder.Write("1031/readme.txt", "");     // no table
    folder.Write("english/strings.txt", ""); // not an id
    // The name is a valid id, so only the check for a folder rules it out.
    folder.Write("1036", "a file, not a folder");
    // Ascending order, although 2057 was written first.
    EXPECT_EQ(InstalledLanguages(folder.Path()), (std::vector<uint32_t>{1033, 2057}));
    EXPECT_EQ(InstalledLanguages(folder / "missing"), std::vector<uint32_t>{});
    // The function returns the id to use, not a yes or no: the folder 1031 has no table, so German
    // ends at 2057.
    EXPECT_EQ(IsLanguageAvailable(folder.Path(), 1031), 2057u);
    EXPECT_EQ(IsLanguageAvailable(folder.Path(), 4105), 1033u); // English (Canada): first English table
}

// LC_ALL beats LC_MESSAGES, which beats LANG, and an empty text passes the choice on. Encoding and
// modifier are ignored. An unknown locale gives 1033 here, unlike the 2057 fallback among
// installed tables.
TEST(SettingDefaultsTest, UserLanguageComesFromTheLocaleEnvironment) {
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        uint32_t expected;
    } cases[] = {
        {"", "", "de_CH.UTF-8", 2055},
        {"", "", "en_GB.UTF-8@euro", 2057},
        {"", "", "fr_FR", 1036},
        {"", "de_DE.UTF-8", "fr_FR", 1031},
        {"ja_JP.UTF-8", "de_DE.UTF-8", "fr_FR", 1041},
        {"", "", "C", 1033},
        {"", "", "POSIX", 1033},
        {"", "", "C.UTF-8", 1033},
        {"", "", "", 1033},
        {"", "", "zz_ZZ", 1033},
    };
    for (const auto& c : cases) {
        // All three are set in each pass, so the locale of the machine running the test cannot
        // leak in.
        ScopedEnvironmentVariable lcAll("LC_ALL", c.lcAll);
        ScopedEnvironmentVariable lcMessages("LC_MESSAGES", c.lcMessages);
        ScopedEnvironmentVariable lang("LANG", c.lang);
        EXPECT_EQ(GetUserUILanguage(), c.expected) << c.lcAll << "|" << c.lcMessages << "|" << c.lang;
    }
}

TEST(SettingDefaultsTest, ProgramsAreFoundOnlyAsExecutableFilesInAbsolutePathFolders) {
    TempDir folder;
    std::string inB = MakeProgram(folder, "b/tool").string();
    MakeProgram(folder, "a/other");
    // Comes before b on PATH, so the search must pass over it and go on.
    folder.Write("a/tool", "not executable");
    // Folders usually carry execute permission too, so a test of permissions alone would accept
    // this one.
    std::filesystem::create_directories(folder / "c/tool"); // a folder of that name
    std::string relative = "rel";
    ScopedEnvironmentVariable path("PATH", (folder / "c").string() + "::" + relative + ":" +
                                               (folder / "a").string() + ":" + (folder / "b").string() + "/");
    // The entry for b ends in a slash; the result must not contain a double one.
    EXPECT_EQ(FindProgramOnPath("tool"), inB.substr(0, inB.rfind('/')) + "/tool");
    EXPECT_EQ(FindProgramOnPath("other"), (folder / "a/other").string());
    EXPECT_EQ(FindProgramOnPath("missing"), "");
    EXPECT_EQ(FindProgramOnPath(""), "");
    EXPECT_EQ(FindProgramOnPath("b/tool"), ""); // names only, never paths
}

TEST(SettingDefaultsTest, EditorsFollowTheOrderOfPreference) {
    TempDir folder;
    {
        ScopedEnvironmentVariable path("PATH", (folder / "bin").string());
        EXPECT_EQ(FindTextEditor(), u"");
        EXPECT_EQ(FindImageEditor(), u"");
    }
    // Geany is created first and sorts first, yet mousepad must win, so only the preference list
    // can decide. Gimp and pinta are set up the same way.
    MakeProgram(folder, "bin/geany");
    MakeProgram(folder, "bin/mousepad");
    MakeProgram(folder, "bin/gimp");
    MakeProgram(folder, "bin/pinta");
    ScopedEnvironmentVariable path("PATH", (folder / "bin").string());
    // Widens byte by byte, which holds for ASCII paths.
    auto expected = [&](const char* name) {
        std::string text = (folder / "bin" / name).string();
        return std::u16string(text.begin(), text.end());
    };
    EXPECT_EQ(FindTextEditor(), expected("mousepad"));
    EXPECT_EQ(FindImageEditor(), expected("pinta"));
    EXPECT_EQ(TextEditorCandidates().front(), "gnome-text-editor");
}

TEST(SettingDefaultsTest, HighColourUnlessTheScreenHasFourteenBitsOrFewer) {
    struct Case {
        int bits;
        bool high;
    } cases[] = {{-1, true},  {0, true},  {1, false}, {8, false},
                 {14, false}, {15, true}, {16, true}, {32, true}};
    for (const auto& c : cases) {
        // The source refers to an element of cases, so it must be removed before the test returns.
        SetDisplayColourDepthSource([&] { return c.bits; });
        EXPECT_EQ(IsHighColourDisplay(), c.high) << c.bits;
    }
    SetDisplayColourDepthSource(nullptr);
    EXPECT_TRUE(IsHighColourDisplay());
}

TEST(SettingDefaultsTest, TheTableTakesTheLanguageRuleAndTheDisplayDepth) {
    konfa::testing::SettingsTestEnvironment environment;
    environment.SetColourDepth(8);
    CKonfaConfig lowColour;
    EXPECT_EQ(lowColour.longs[7], 0xC0C0C0);
    EXPECT_EQ(lowColour.longs[8], 0xFFE8B7);
    EXPECT_EQ(lowColour.longs[9], 0xC0DCC0);
    EXPECT_EQ(lowColour.longs[199], 0xC0C0C0); // folder colours copy the display's choice
    EXPECT_EQ(lowColour.longs[231], 2055);     // de_DE with 2057 and 2055 installed
    // The constructor picks the colours, so the new depth needs a new table.
    environment.SetColourDepth(16);
    CKonfaConfig highColour;
    EXPECT_EQ(highColour.longs[7], 0xE6CDDA);
    EXPECT_EQ(highColour.longs[8], 0xCFE8D1);
    EXPECT_EQ(highColour.longs[9], 0xD8E6F3);
    {
        // Only 2057 and 1033 installed, German user: the fallback.
        konfa::testing::TempDir resources;
        resources.Write("lang/2057/strings.txt", "");
        resources.Write("lang/1033/strings.txt", "");
        ScopedEnvironmentVariable resourceDir("KONFA_RESOURCE_DIR", resources.Path().string());
        ScopedEnvironmentVariable lang("LANG", "de_DE.UTF-8");
        // The temporary table is built while both variables are in force.
        EXPECT_EQ(CKonfaConfig().longs[231], 2057);
    }
    // Without the subsystems above, their default texts are empty.
    SetDefaultFilterSchemesTextSource(nullptr);
    SetBuiltInGenericLanguagesTextSource(nullptr);
    CKonfaConfig bare;
    EXPECT_EQ(bare.strings[195], u"");
    EXPECT_EQ(bare.strings[213], u"");
}

} // namespace
