// The texts of the file managers' items in the user's language.
#include "shellcompare/ShellTexts.h"
#include "foundation/StringIds.h"

#include <algorithm>
#include <string>

namespace shellcompare {

namespace {

// Builds the text table for the items in three stages. LoadItemsTexts copies the English table,
// asks ItemsLanguages which language folders hold a table of the items, and lets FindItemsLanguage
// choose one of them. It then replaces, in the copy, just the ids listed below, so other texts in
// a language's table have no effect. The choice depends on the list being sorted.
constexpr uint32_t kPrimaryLanguageMask = 0x3FF;

// Every text the items show: their labels and tips, the queue count and the two error messages.
constexpr uint32_t kItemsTextIds[] = {
    ondrix::stringid::kShellCompareCommand,   ondrix::stringid::kShellCompareCaption,
    ondrix::stringid::kShellCompareTip,       ondrix::stringid::kShellQueueCommand,
    ondrix::stringid::kShellQueueTip,         ondrix::stringid::kShellClearQueueCommand,
    ondrix::stringid::kShellClearQueueTip,    ondrix::stringid::kShellQueuedCount,
    ondrix::stringid::kShellCannotStartKonfa, ondrix::stringid::kShellCannotCompare,
};

std::filesystem::path ItemsTable(const std::filesystem::path& languageFolder, uint32_t language) {
    return languageFolder / std::to_string(language) / "shellcompare.txt";
}

} // namespace

uint32_t FindItemsLanguage(const std::vector<uint32_t>& available, uint32_t wanted) {
    if (wanted == kEnglishLanguage)
        return kEnglishLanguage;
    uint32_t found = kEnglishLanguage;
    // A later match of the primary language replaces an earlier one, so the order of the list
    // matters. For 1033 the low ten bits are 9, as they are for 2057 and 3081; with both present,
    // 3081 is found.
    for (uint32_t language : available) {
        if (language == wanted)
            return language;
        if ((language & kPrimaryLanguageMask) == (wanted & kPrimaryLanguageMask))
            found = language;
    }
    return found;
}

std::vector<uint32_t> ItemsLanguages(const std::filesystem::path& languageFolder) {
    std::vector<uint32_t> languages{kEnglishLanguage};
    std::error_code error;
    // A folder that cannot be opened sets the error and ends the loop at once, which leaves
    // English alone in the list.
    for (std::filesystem::directory_iterator it(languageFolder, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        // Five digits at most, at least one and nothing else: std::stoul then neither throws nor
        // exceeds 32 bits (99999 at the highest).
        if (name.empty() || name.size() > 5 ||
            !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        const auto language = static_cast<uint32_t>(std::stoul(name));
        std::error_code fileError;
        if (language != kEnglishLanguage &&
            std::filesystem::is_regular_file(ItemsTable(languageFolder, language), fileError))
            languages.push_back(language);
    }
    // A directory is read in no fixed order; sorting makes the last match the highest id on every
    // machine.
    std::sort(languages.begin(), languages.end());
    return languages;
}

std::shared_ptr<const ondrix::base::StringTable> LoadItemsTexts(const std::filesystem::path& languageFolder,
                                                                uint32_t wanted) {
    std::error_code error;
    const std::filesystem::path english = languageFolder / std::to_string(kEnglishLanguage) / "strings.txt";
    if (!std::filesystem::is_regular_file(english, error))
        return nullptr;
    // A copy, because the loop below changes it and the loaded table should stay as it was read.
    auto texts = std::make_shared<ondrix::base::StringTable>(*ondrix::base::StringTable::LoadFile(english));
    const uint32_t language = FindItemsLanguage(ItemsLanguages(languageFolder), wanted);
    if (language == kEnglishLanguage)
        return texts;
    const auto own = ondrix::base::StringTable::LoadFile(ItemsTable(languageFolder, language));
    // The language's own texts over the English ones, id by id.
    for (uint32_t id : kItemsTextIds)
        if (own->Has(id))
            texts->Set(id, own->Get(id));
    return texts;
}

} // namespace shellcompare
