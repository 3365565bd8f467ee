// What the settings table's constructor takes from its surroundings.
#include "settings/SettingDefaults.h"

#include "foundation/EncodingLocales.h"
#include "foundation/Environment.h"
#include "foundation/StringTable.h"
#include "platform/Utf.h"

#include <unicode/uloc.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace ondrix::konfa {

namespace {

// One lock guards the three callbacks. Each is empty until its setter has been called, and the
// readers below then use a default.
struct Sources {
    std::mutex lock;
    std::function<int()> colourDepth;
    std::function<std::u16string()> filterSchemes;
    std::function<std::u16string()> genericLanguages;
};

// Built on the first call, so a setter may run even during static initialisation of another source
// file.
Sources& GetSources() {
    static Sources sources;
    return sources;
}

// Holds the lock only while copying, so the caller runs the callback unlocked. A callback may thus
// call a setter without deadlocking on the non-recursive mutex, and replacing the source does not
// destroy a function that is still running.
template <typename T> T Copy(const T& source) {
    std::lock_guard<std::mutex> guard(GetSources().lock);
    return source;
}

constexpr uint32_t kFallbackLanguage = 2057;
// The low ten bits of a Windows language id are the primary language: 2055 (0x807) and 1031
// (0x407) both give 7.
constexpr uint32_t kPrimaryLanguageMask = 0x3FF;

} // namespace

void SetDisplayColourDepthSource(std::function<int()> bitsPerPixel) {
    std::lock_guard<std::mutex> guard(GetSources().lock);
    GetSources().colourDepth = std::move(bitsPerPixel);
}

void SetDefaultFilterSchemesTextSource(std::function<std::u16string()> source) {
    std::lock_guard<std::mutex> guard(GetSources().lock);
    GetSources().filterSchemes = std::move(source);
}

void SetBuiltInGenericLanguagesTextSource(std::function<std::u16string()> source) {
    std::lock_guard<std::mutex> guard(GetSources().lock);
    GetSources().genericLanguages = std::move(source);
}

// Without a source, or when it reports 0 or less, the display counts as high colour. 8 bits give
// false, 15 and 16 give true.
bool IsHighColourDisplay() {
    auto source = Copy(GetSources().colourDepth);
    if (!source) {
        return true;
    }
    int bits = source();
    return bits <= 0 || bits > 14;
}

std::u16string DefaultFilterSchemesText() {
    auto source = Copy(GetSources().filterSchemes);
    return source ? source() : std::u16string();
}

std::u16string BuiltInGenericLanguagesText() {
    auto source = Copy(GetSources().genericLanguages);
    return source ? source() : std::u16string();
}

// Gives the full path of the first match in PATH order, or an empty string. A name with a slash is
// refused, since it would be a path and not a name to search for.
std::string FindProgramOnPath(std::string_view name) {
    if (name.empty() || name.find('/') != std::string_view::npos) {
        return {};
    }
    std::string path;
    if (const char* value = std::getenv("PATH")) {
        path = value;
    } else {
        // Used only when PATH is unset, not when it is empty. The size from confstr includes the
        // terminating null, which the last resize drops.
        size_t n = ::confstr(_CS_PATH, nullptr, 0);
        if (n > 0) {
            path.resize(n);
            ::confstr(_CS_PATH, path.data(), n);
            path.resize(n - 1);
        }
    }
    size_t start = 0;
    // The last entry sets start to size + 1, which ends the loop; a trailing colon yields one
    // more, empty entry.
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        std::string folder = path.substr(start, end - start);
        start = end + 1;
        // Empty and relative entries name the current folder: a program found there is not one the
        // user installed, so they are passed over.
        if (folder.empty() || folder[0] != '/') {
            continue;
        }
        std::string candidate = folder + (folder.back() == '/' ? "" : "/") + std::string(name);
        struct stat info {};
        // Directories can pass the X_OK test too, hence the check for a regular file; stat follows
        // symbolic links.
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

// The order is the preference: FindFirst takes the earliest name it can find.
const std::vector<std::string_view>& TextEditorCandidates() {
    static const std::vector<std::string_view> names = {
        "gnome-text-editor", "gedit",   "kate",  "kwrite", "mousepad", "xed", "pluma",
        "featherpad",        "leafpad", "geany",
    };
    return names;
}

const std::vector<std::string_view>& ImageEditorCandidates() {
    static const std::vector<std::string_view> names = {"kolourpaint", "pinta", "drawing", "mtpaint", "gimp"};
    return names;
}

namespace {

// Each name is searched through the whole PATH before the next, so gedit in the last folder beats
// kate in the first.
std::u16string FindFirst(const std::vector<std::string_view>& names) {
    for (auto name : names) {
        std::string found = FindProgramOnPath(name);
        if (!found.empty()) {
            return platform::Utf8ToUtf16(found);
        }
    }
    return {};
}

} // namespace

std::u16string FindTextEditor() {
    return FindFirst(TextEditorCandidates());
}

std::u16string FindImageEditor() {
    return FindFirst(ImageEditorCandidates());
}

uint32_t GetUserUILanguage() {
    // "de_CH.UTF-8@euro" gives "de_CH"; nothing set, "C" and "POSIX" give the POSIX locale.
    const std::string name = base::GetUserLocaleId("LC_MESSAGES");
    if (name == "en_US_POSIX") {
        return base::kLanguageEnglishUnitedStates;
    }
    uint32_t id = uloc_getLCID(name.c_str());
    // The low 16 bits are the language id; the bits above hold the sort order. A locale ICU cannot
    // map gives 0 and becomes US English.
    return id != 0 ? (id & 0xFFFF) : base::kLanguageEnglishUnitedStates;
}

// Folders count when their name is a decimal id and they hold strings.txt. A folder that cannot be
// read gives an empty list, not an exception.
std::vector<uint32_t> InstalledLanguages(const std::filesystem::path& languageFolder) {
    std::vector<uint32_t> ids;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(languageFolder, ec), end; !ec && it != end;
         it.increment(ec)) {
        std::string name = it->path().filename().string();
        // Five digits hold any 16-bit id and keep stoul from overflowing.
        if (name.empty() || name.size() > 5 ||
            !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        // Kept apart from ec, which the loop tests: trouble with one entry must not end the
        // listing.
        std::error_code fileError;
        if (std::filesystem::is_regular_file(it->path() / "strings.txt", fileError)) {
            ids.push_back(static_cast<uint32_t>(std::stoul(name)));
        }
    }
    // Directory order is unspecified; sorting makes the choice among related languages repeatable.
    std::sort(ids.begin(), ids.end());
    return ids;
}

// An exact match wins, then the first id with the same primary language: 2055 with 1031 and 3079
// installed gives 1031. The fallback is returned without checking that it is installed.
uint32_t ChooseAvailableLanguage(uint32_t languageId, const std::vector<uint32_t>& installed) {
    if (std::find(installed.begin(), installed.end(), languageId) != installed.end()) {
        return languageId;
    }
    for (uint32_t id : installed) {
        if ((id & kPrimaryLanguageMask) == (languageId & kPrimaryLanguageMask)) {
            return id;
        }
    }
    return kFallbackLanguage;
}

// Returns the id to use, not a yes or no, and reads the folder again on each call.
uint32_t IsLanguageAvailable(const std::filesystem::path& languageFolder, uint32_t languageId) {
    return ChooseAvailableLanguage(languageId, InstalledLanguages(languageFolder));
}

uint32_t DefaultUserInterfaceLanguage() {
    return IsLanguageAvailable(base::GetResourceDirectory() / "lang", GetUserUILanguage());
}

} // namespace ondrix::konfa
