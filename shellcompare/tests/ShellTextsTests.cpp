// The file managers' items in the user's language: which table, what it holds, and the program's menu.
#include "shellcompare/ShellTexts.h"

#include "foundation/StringIds.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

namespace shellcompare {
namespace {

// Checks the language choice at three levels: the bare rule on made-up lists, the merged table
// loaded from the installed language folder, and the menu printed by the real program under a
// given LANG. The folder comes from the resource directory, so the middle tests depend on which
// tables are installed there. The program runs as a child process, because its language follows
// the environment it is started with.
std::filesystem::path Languages() {
    return ondrix::base::GetResourceDirectory() / "lang";
}

TEST(ItemsLanguage, AnExactTableThenTheLastOfTheSamePrimaryLanguageThenEnglish) {
    struct Case {
        std::vector<uint32_t> available;
        uint32_t wanted;
        uint32_t found;
    };
    // The low ten bits decide the near matches: 5127 is 5 * 1024 + 7, and 1031, 2055 and 3079
    // leave 7 as well, while 1041 leaves 17 and 2057 leaves 9.
    const Case cases[] = {
        {{1041, 2057}, 1041, 1041},       // Japanese
        {{1041, 2057}, 1033, 2057},       // English (United States): the English table
        {{1041, 2057}, 1031, 2057},       // German: no table of its own
        {{1041, 2057}, 2057, 2057},       //
        {{2057, 3081}, 1033, 3081},       // another English of the same primary language
        {{1031, 2055, 3079}, 5127, 3079}, // German variants: the last of them wins
        {{1031, 2055, 3079}, 2055, 2055}, // an exact one wins at once
        {{}, 1041, 2057},                 //
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindItemsLanguage(c.available, c.wanted), c.found) << c.wanted;
}

TEST(ItemsTexts, JapaneseTextsOverTheEnglishTable) {
    // Pins the installed set. The loop below counts on it too: 1031 gives English only as long as
    // no German table is installed.
    ASSERT_EQ(ItemsLanguages(Languages()), (std::vector<uint32_t>{1041, 2057}));
    auto japanese = LoadItemsTexts(Languages(), 1041);
    ASSERT_NE(japanese, nullptr);
    EXPECT_EQ(japanese->Get(ondrix::stringid::kShellCompareCommand), u"Ondrix Konfa で比較");
    EXPECT_EQ(japanese->Get(ondrix::stringid::kShellQueueCommand), u"比較キューに追加");
    EXPECT_EQ(japanese->Get(ondrix::stringid::kShellClearQueueCommand), u"比較キューをクリア");
    EXPECT_EQ(japanese->Get(ondrix::stringid::kShellQueuedCount), u" (+ キュー内 %1)");
    // The product's name stays as it is; the program's own texts stay English.
    EXPECT_EQ(japanese->Get(ondrix::stringid::kShellCompareCaption), u"Ondrix Konfa v7.0 Shell Extension");
    // This id is not among the items' texts, so it is never taken from the Japanese table.
    EXPECT_EQ(japanese->Get(ondrix::stringid::kSecondSide), u"Second side");
    for (uint32_t language : {1033u, 1031u, 2057u}) {
        auto english = LoadItemsTexts(Languages(), language);
        ASSERT_NE(english, nullptr);
        EXPECT_EQ(english->Get(ondrix::stringid::kShellCompareCommand), u"Compare with Ondrix Konfa")
            << language;
    }
    EXPECT_EQ(LoadItemsTexts("/nonexistent", 1041), nullptr);
}

// LC_ALL and LC_MESSAGES outrank LANG, so both are removed for the child. The command goes through
// a shell, and the single quotes keep paths with spaces whole. When the pipe cannot be opened the
// result is empty, which fails the searches for expected texts.
std::string MenuUnder(const std::string& lang, const std::string& file) {
    const std::string command = "env -u LC_ALL -u LC_MESSAGES LANG=" + lang + " '" +
                                KONFA_SHELLCOMPARE_PROGRAM + "' menu '" + file + "'";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t read = 0;
        while ((read = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, read);
        pclose(pipe);
    }
    return output;
}

TEST(ItemsTexts, TheMenuOfTheProgramFollowsLang) {
    char pattern[] = "/tmp/konfa-items-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string file = std::string(pattern) + "/a.txt";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // program looks at it.
    std::ofstream(file) << "a\n";
    const std::string japanese = MenuUnder("ja_JP.UTF-8", file);
    EXPECT_NE(japanese.find("\tOndrix Konfa で比較\t選択したファイルまたはフォルダーを比較します。"),
              std::string::npos)
        << japanese;
    EXPECT_NE(japanese.find("\t比較キューに追加\t"), std::string::npos) << japanese;
    // Shows that the Japanese label replaces the English one and is not merely added beside it.
    EXPECT_EQ(japanese.find("Compare with"), std::string::npos) << japanese;
    const std::string english = MenuUnder("en_GB.UTF-8", file);
    EXPECT_NE(english.find("\tCompare with Ondrix Konfa\t"), std::string::npos) << english;
    EXPECT_NE(english.find("\tQueue for Comparison\t"), std::string::npos) << english;
    std::filesystem::remove_all(pattern);
}

} // namespace
} // namespace shellcompare
