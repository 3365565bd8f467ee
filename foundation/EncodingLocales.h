// The user's locale from the environment and the locales installed on the machine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ondrix::base {

// The locale name the C library takes from the environment: the first of LC_ALL, LC_CTYPE and LANG
// that is set and not empty ("de_DE.UTF-8@euro"); empty when none is.
std::string GetLocaleNameFromEnvironment();

// The language identifier of English, United States: the one taken when nothing names another.
inline constexpr uint32_t kLanguageEnglishUnitedStates = 1033;

// The user's locale as a Windows locale identifier (1033 for English, United States), which stored
// encoding identifiers carry. Taken from LC_ALL, LC_CTYPE or LANG through ICU's identifier table;
// 1033 when the locale is the C locale or has no identifier.
uint32_t GetUserDefaultLcid();
// Pins the user's locale identifier (tests); 0 goes back to the environment's.
void SetUserDefaultLcid(uint32_t lcid);

// The Windows ANSI code page that goes with a locale identifier: 1252 for the Western languages, 1250
// for Central European ones, 932 for Japanese... 0 for a locale whose script has no ANSI code page
// (Hindi, Georgian...) or an identifier ICU does not know.
uint32_t GetLocaleAnsiCodePage(uint32_t lcid);

// The code page text in the user's language was written in before UTF-8: the ANSI code page of the
// user's locale (1252 for the Western languages, 1251 for Cyrillic, 1253 Greek, 932 Japanese...), 1252
// for a language without one, so that every byte still reads as some character.
uint32_t LegacyCodePageOfUserLanguage();

// One installed locale: ICU's locales that have a Windows identifier, one per identifier.
struct InstalledLocale {
    uint32_t lcid;
    std::u16string displayName; // "English (United States)"
};
// In ascending order of identifier.
std::vector<InstalledLocale> GetInstalledLocales();

} // namespace ondrix::base
