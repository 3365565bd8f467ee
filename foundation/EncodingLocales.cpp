// The user's locale from the environment and the locales installed on the machine.
#include "foundation/EncodingLocales.h"

#include <unicode/uloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

namespace ondrix::base {

namespace {

std::atomic<uint32_t> g_pinnedLcid{0};

// "de_DE.UTF-8@euro" -> "de_DE@euro"; ICU takes POSIX names with a variant after '@'.
std::string IcuLocaleFromPosix(std::string name) {
    size_t dot = name.find('.');
    if (dot != std::string::npos) {
        size_t at = name.find('@', dot);
        name.erase(dot, at == std::string::npos ? std::string::npos : at - dot);
    }
    return name;
}

uint32_t LcidFromEnvironment() {
    std::string posixName = GetLocaleNameFromEnvironment();
    if (posixName.empty()) {
        return kLanguageEnglishUnitedStates;
    }
    std::string name = IcuLocaleFromPosix(posixName);
    if (name == "C" || name == "POSIX") {
        return kLanguageEnglishUnitedStates;
    }
    char canonical[ULOC_FULLNAME_CAPACITY] = {};
    UErrorCode error = U_ZERO_ERROR;
    uloc_canonicalize(name.c_str(), canonical, sizeof canonical - 1, &error);
    uint32_t lcid = U_SUCCESS(error) ? uloc_getLCID(canonical) : 0;
    return lcid != 0 ? lcid : kLanguageEnglishUnitedStates;
}

// Languages and the ANSI code page Windows gives their locales. Latin-script languages that are not
// listed get 1252; languages of other scripts that are not listed have none.
struct LanguageCodePage {
    const char* language;
    uint32_t codePage;
};
constexpr LanguageCodePage kLanguageCodePages[] = {
    {"th", 874},  {"ja", 932},   {"ko", 949},  {"cs", 1250}, {"hu", 1250}, {"pl", 1250},  {"ro", 1250},
    {"hr", 1250}, {"sk", 1250},  {"sl", 1250}, {"sq", 1250}, {"tk", 1250}, {"ru", 1251},  {"uk", 1251},
    {"be", 1251}, {"bg", 1251},  {"mk", 1251}, {"kk", 1251}, {"ky", 1251}, {"tt", 1251},  {"mn", 1251},
    {"ba", 1251}, {"sah", 1251}, {"tg", 1251}, {"el", 1253}, {"tr", 1254}, {"he", 1255},  {"yi", 1255},
    {"ar", 1256}, {"fa", 1256},  {"ur", 1256}, {"ps", 1256}, {"ug", 1256}, {"ckb", 1256}, {"sd", 1256},
    {"et", 1257}, {"lv", 1257},  {"lt", 1257}, {"vi", 1258},
};

std::string Field(int32_t (*get)(const char*, char*, int32_t, UErrorCode*), const char* locale) {
    char buffer[ULOC_FULLNAME_CAPACITY] = {};
    UErrorCode error = U_ZERO_ERROR;
    get(locale, buffer, sizeof buffer - 1, &error);
    return U_SUCCESS(error) ? std::string(buffer) : std::string();
}

uint32_t AnsiCodePageOfLocale(const char* locale) {
    char full[ULOC_FULLNAME_CAPACITY] = {};
    UErrorCode error = U_ZERO_ERROR;
    uloc_addLikelySubtags(locale, full, sizeof full - 1, &error);
    if (U_FAILURE(error)) {
        return 0;
    }
    std::string language = Field(uloc_getLanguage, full);
    std::string script = Field(uloc_getScript, full);
    if (language == "zh") {
        return script == "Hant" ? 950 : 936;
    }
    // Languages written in more than one script take the code page of the script.
    if (script == "Cyrl") {
        return 1251;
    }
    if ((language == "az" || language == "uz") && script == "Latn") {
        return 1254;
    }
    if ((language == "sr" || language == "bs") && script == "Latn") {
        return 1250;
    }
    for (const LanguageCodePage& entry : kLanguageCodePages) {
        if (language == entry.language) {
            return entry.codePage;
        }
    }
    return script == "Latn" ? 1252 : 0;
}

} // namespace

std::string GetLocaleNameFromEnvironment() {
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') {
            return value;
        }
    }
    return {};
}

uint32_t GetUserDefaultLcid() {
    uint32_t pinned = g_pinnedLcid.load(std::memory_order_relaxed);
    if (pinned != 0) {
        return pinned;
    }
    static const uint32_t fromEnvironment = LcidFromEnvironment();
    return fromEnvironment;
}

void SetUserDefaultLcid(uint32_t lcid) {
    g_pinnedLcid.store(lcid, std::memory_order_relaxed);
}

uint32_t GetLocaleAnsiCodePage(uint32_t lcid) {
    char locale[ULOC_FULLNAME_CAPACITY] = {};
    UErrorCode error = U_ZERO_ERROR;
    uloc_getLocaleForLCID(lcid, locale, sizeof locale - 1, &error);
    if (U_FAILURE(error) || locale[0] == '\0') {
        return 0;
    }
    return AnsiCodePageOfLocale(locale);
}

uint32_t LegacyCodePageOfUserLanguage() {
    const uint32_t codePage = GetLocaleAnsiCodePage(GetUserDefaultLcid());
    return codePage != 0 ? codePage : 1252;
}

std::vector<InstalledLocale> GetInstalledLocales() {
    std::map<uint32_t, std::u16string> byLcid;
    int32_t count = uloc_countAvailable();
    for (int32_t i = 0; i < count; ++i) {
        // ICU gives a locale without an identifier of its own the identifier of its language
        // (American Samoa's English has 1033); each identifier is listed under its own locale.
        uint32_t lcid = uloc_getLCID(uloc_getAvailable(i));
        if (lcid == 0 || byLcid.count(lcid) != 0) {
            continue;
        }
        char locale[ULOC_FULLNAME_CAPACITY] = {};
        UErrorCode lookup = U_ZERO_ERROR;
        uloc_getLocaleForLCID(lcid, locale, sizeof locale - 1, &lookup);
        if (U_FAILURE(lookup) || locale[0] == '\0' || uloc_getLCID(locale) != lcid) {
            continue;
        }
        UChar name[256] = {};
        UErrorCode error = U_ZERO_ERROR;
        // The user-interface texts of the system are English, so are the names of the locales.
        int32_t length = uloc_getDisplayName(locale, "en", name, 255, &error);
        if (U_FAILURE(error) || length <= 0) {
            continue;
        }
        byLcid.emplace(lcid, std::u16string(name, static_cast<size_t>(std::min(length, 255))));
    }
    std::vector<InstalledLocale> locales;
    locales.reserve(byLcid.size());
    for (auto& [lcid, name] : byLcid) {
        locales.push_back({lcid, std::move(name)});
    }
    return locales;
}

} // namespace ondrix::base
