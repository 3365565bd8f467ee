// The user-interface language.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The user-interface language: which installed language table the program loads, where the user's choice
// is stored, and which language's report style sheet the reports use. Languages are installed as folders
// named by their four-digit language id (resources/lang/2057/), holding strings.txt and, for reports,
// KfReportLocalized.xslt.

namespace ondrix::base {
class StringTable;
}

namespace ondrix::konfa {

// Used when nothing installed fits: English (United Kingdom).
inline constexpr uint32_t kFallbackInterfaceLanguage = 2057;

// The id written as exactly four decimal digits, zero-padded.
std::u16string FormatLanguageId(uint32_t id);
// A language name is exactly four decimal digits once its extension (from the last '.') is cut off.
bool IsLanguageName(std::u16string_view name);
// The number formed by the digits from the first digit on; 0 when the name has none.
uint32_t ParseLanguageIdFromName(std::u16string_view name);
// The wanted id when a name carries it, else the first name with the same primary language (low 10 bits),
// else the fallback; names are taken in their order.
uint32_t ChooseLanguage(const std::vector<std::u16string>& names, uint32_t wanted);

// The language folders in the folder that hold the named file, sorted by name.
std::vector<std::u16string> FindLanguageFolders(const std::filesystem::path& folder, const char* fileName);
// The installed language tables.
std::vector<std::u16string> FindLanguageTables(const std::filesystem::path& languageFolder);

// The user's stored choice: the low 16 bits of the UILanguage value under the settings key, when that
// value exists (any type of at least four bytes). Read before the settings table is made.
std::optional<uint32_t> ReadStoredInterfaceLanguage(const std::u16string& settingsKey);
// The language start-up loads: the stored choice, else the user's own language, among those installed.
uint32_t ChooseInterfaceLanguage(const std::filesystem::path& languageFolder, std::optional<uint32_t> stored,
                                 uint32_t userLanguage);
// Whether the id's table is installed with the program.
bool IsUiLanguageAvailable(uint32_t id);
// The language tables of the id from the program's language folder; null when they are not installed.
std::shared_ptr<const base::StringTable> LoadInterfaceLanguage(uint32_t id);

} // namespace ondrix::konfa
