// The texts of the file managers' items in the user's language.
#pragma once

#include "foundation/StringTable.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

// The items have tables of their own beside the program's (lang/<language id>/shellcompare.txt); English
// (2057) is the program's table itself, and any text a language's table lacks comes from it.

namespace shellcompare {

inline constexpr uint32_t kEnglishLanguage = 2057;

// The language the items show in for the wanted one: a table of exactly that language, else the last of
// the same primary language (the low 10 bits), else English.
uint32_t FindItemsLanguage(const std::vector<uint32_t>& available, uint32_t wanted);

// The languages under the folder that have a table of the items, English always among them.
std::vector<uint32_t> ItemsLanguages(const std::filesystem::path& languageFolder);

// The items' texts in the wanted language over the English ones; null when not even English is installed.
std::shared_ptr<const ondrix::base::StringTable> LoadItemsTexts(const std::filesystem::path& languageFolder,
                                                                uint32_t wanted);

} // namespace shellcompare
