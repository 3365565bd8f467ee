// What the settings table's constructor takes from its surroundings.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ondrix::konfa {

// What the settings table's constructor takes from its surroundings. Some default texts belong to
// subsystems that are built on the settings store (the folder scan's filter schemes, the text view's
// generic languages) and the colour depth belongs to the window system; those install a source at
// start-up, before the application's table is made. Without a source the default is empty, and the
// display counts as high-colour (as when there is no screen to ask).

// bitsPerPixel returns the screen's colour depth, or 0 or less when there is no screen.
void SetDisplayColourDepthSource(std::function<int()> bitsPerPixel);
void SetDefaultFilterSchemesTextSource(std::function<std::u16string()> source);
void SetBuiltInGenericLanguagesTextSource(std::function<std::u16string()> source);

// True when there is no screen to ask or it has more than 14 bits per pixel.
bool IsHighColourDisplay();
std::u16string DefaultFilterSchemesText();
std::u16string BuiltInGenericLanguagesText();

// The absolute path of an executable regular file of that name in a folder of $PATH, empty when none.
std::string FindProgramOnPath(std::string_view name);
// The first graphical text editor, respectively image editor, found on $PATH (UTF-16), empty when none.
std::u16string FindTextEditor();
std::u16string FindImageEditor();
// The programs looked for, in order of preference.
const std::vector<std::string_view>& TextEditorCandidates();
const std::vector<std::string_view>& ImageEditorCandidates();

// The user's UI language as a Windows language id, from the locale in LC_ALL, LC_MESSAGES or LANG
// (1033 when none names a language).
uint32_t GetUserUILanguage();
// The ids of the language tables installed in a folder of <id>/strings.txt, ascending.
std::vector<uint32_t> InstalledLanguages(const std::filesystem::path& languageFolder);
// The installed id equal to languageId, else the first installed one with the same primary language
// (low 10 bits), else 2057.
uint32_t ChooseAvailableLanguage(uint32_t languageId, const std::vector<uint32_t>& installed);
// ChooseAvailableLanguage over the languages installed in languageFolder.
uint32_t IsLanguageAvailable(const std::filesystem::path& languageFolder, uint32_t languageId);
// The default of UILanguage: the user's language among those installed with the program.
uint32_t DefaultUserInterfaceLanguage();

} // namespace ondrix::konfa
