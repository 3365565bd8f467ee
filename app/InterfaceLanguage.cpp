// The user-interface language.
#include "app/InterfaceLanguage.h"

#include "foundation/StringTable.h"
#include "platform/Utf.h"
#include "platform/registry/Registry.h"

#include <algorithm>
#include <cstring>

namespace ondrix::konfa {

namespace {

// Turns the language folders under the resource directory into one loaded string table. At
// start-up the stored choice is read first, ChooseInterfaceLanguage matches it or the user's own
// language against the folder names, and LoadInterfaceLanguage turns the chosen id back into a
// folder name. Directory errors only shorten the list of names, so the choice can still end at the
// fallback id.
constexpr uint32_t kPrimaryLanguageMask = 0x3FF;

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

std::filesystem::path LanguageFolder() {
    return base::GetResourceDirectory() / "lang";
}

} // namespace

std::u16string FormatLanguageId(uint32_t id) {
    std::u16string digits = platform::Utf8ToUtf16(std::to_string(id));
    // The test keeps 4 - size from wrapping below zero: 9 becomes 0009, while a longer number
    // stays as it is.
    if (digits.size() < 4)
        digits.insert(0, 4 - digits.size(), u'0');
    return digits;
}

bool IsLanguageName(std::u16string_view name) {
    // Language folders carry no extension, so the whole name must be the four digits.
    return name.size() == 4 && std::all_of(name.begin(), name.end(), IsDigit);
}

uint32_t ParseLanguageIdFromName(std::u16string_view name) {
    auto digit = std::find_if(name.begin(), name.end(), IsDigit);
    uint32_t id = 0;
    // The bound is checked before multiplying: at most 268435455 * 10 + 9 still fits in 32 bits,
    // and further digits are dropped.
    for (; digit != name.end() && IsDigit(*digit) && id < 0x10000000; ++digit)
        id = id * 10 + static_cast<uint32_t>(*digit - u'0');
    return id;
}

uint32_t ChooseLanguage(const std::vector<std::u16string>& names, uint32_t wanted) {
    // Exact matches are sought through the whole list first; otherwise 1033, sorted earlier, would
    // win over a wanted 2057, since both have 9 in the low ten bits.
    for (const auto& name : names)
        if (ParseLanguageIdFromName(name) == wanted)
            return wanted;
    for (const auto& name : names) {
        uint32_t id = ParseLanguageIdFromName(name);
        if ((id & kPrimaryLanguageMask) == (wanted & kPrimaryLanguageMask))
            return id;
    }
    // Returned even when names lacks it, so loading can still give null.
    return kFallbackInterfaceLanguage;
}

std::vector<std::u16string> FindLanguageFolders(const std::filesystem::path& folder, const char* fileName) {
    std::vector<std::u16string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        std::u16string name = platform::Utf8ToUtf16(it->path().filename().string());
        // Kept apart from error, which ends the loop: a failed check skips just this folder.
        std::error_code fileError;
        if (IsLanguageName(name) && std::filesystem::is_regular_file(it->path() / fileName, fileError))
            names.push_back(name);
    }
    // Directory order is unspecified; sorting keeps the choice among related languages stable.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::u16string> FindLanguageTables(const std::filesystem::path& languageFolder) {
    return FindLanguageFolders(languageFolder, "strings.txt");
}

std::optional<uint32_t> ReadStoredInterfaceLanguage(const std::u16string& settingsKey) {
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, settingsKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    DWORD type = 0;
    uint8_t data[8] = {};
    DWORD size = sizeof data;
    LSTATUS status = RegQueryValueEx(key, u"UILanguage", nullptr, &type, data, &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || size < 4)
        return std::nullopt;
    uint32_t value = 0;
    std::memcpy(&value, data, sizeof value);
    // For example, 0x00010809 gives 0x0809, which is 2057.
    return value & 0xFFFF;
}

uint32_t ChooseInterfaceLanguage(const std::filesystem::path& languageFolder, std::optional<uint32_t> stored,
                                 uint32_t userLanguage) {
    // A stored id replaces the user's language entirely: if nothing fits it, the fallback follows,
    // even when the user's language is installed.
    return ChooseLanguage(FindLanguageTables(languageFolder), stored.value_or(userLanguage));
}

bool IsUiLanguageAvailable(uint32_t id) {
    std::vector<std::u16string> names = FindLanguageTables(LanguageFolder());
    return std::any_of(names.begin(), names.end(),
                       [id](const std::u16string& name) { return ParseLanguageIdFromName(name) == id; });
}

std::shared_ptr<const base::StringTable> LoadInterfaceLanguage(uint32_t id) {
    std::filesystem::path file =
        LanguageFolder() / platform::Utf16ToUtf8(FormatLanguageId(id)) / "strings.txt";
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error))
        return nullptr;
    return base::StringTable::LoadFile(file);
}

} // namespace ondrix::konfa
