// Texts with %NAME% references to environment variables expanded, and paths in their actual case.
#include "foundation/Environment.h"

#include "foundation/CharacterTables.h"
#include "platform/Utf.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>

namespace ondrix::base {

namespace {

// The variable's value, or false when it is not defined. A name that cannot be a variable name ('='
// or NUL inside, or empty) is never defined: getenv would otherwise match part of another entry.
bool LookUpVariable(std::u16string_view name, std::u16string& value) {
    if (name.empty() || name.find(u'=') != std::u16string_view::npos ||
        name.find(u'\0') != std::u16string_view::npos) {
        return false;
    }
    const char* found = std::getenv(platform::Utf16ToUtf8(name).c_str());
    if (!found) {
        return false;
    }
    value = platform::Utf8ToUtf16(found);
    return true;
}

bool EqualsFolded(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (CaseFoldTable[a[i]] != CaseFoldTable[b[i]]) {
            return false;
        }
    }
    return true;
}

// Finds the component inside the folder (given with its trailing separator): true with the stored name
// when it exists exactly or when it is the single case-insensitive match.
bool FindStoredName(const std::string& folder, std::u16string_view component, std::u16string& stored) {
    struct stat st;
    if (::lstat((folder + platform::Utf16ToUtf8(component)).c_str(), &st) == 0) {
        stored.assign(component);
        return true;
    }
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
    if (!dir) {
        return false;
    }
    int matches = 0;
    while (dirent* entry = ::readdir(dir.get())) {
        std::u16string name = platform::Utf8ToUtf16(entry->d_name);
        if (name == u"." || name == u"..") {
            continue;
        }
        if (EqualsFolded(name, component)) {
            if (++matches > 1) {
                return false;
            }
            stored = std::move(name);
        }
    }
    return matches == 1;
}

} // namespace

std::u16string ExpandEnvironment(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        size_t open = text.find(u'%', i);
        if (open == std::u16string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, open - i));
        size_t close = text.find(u'%', open + 1);
        if (close == std::u16string_view::npos) {
            out.append(text.substr(open));
            break;
        }
        std::u16string value;
        if (LookUpVariable(text.substr(open + 1, close - open - 1), value)) {
            out.append(value);
        } else {
            out.append(text.substr(open, close - open + 1));
        }
        i = close + 1;
    }
    return out;
}

std::string GetUserLocaleId(const char* categoryVariable) {
    std::string name;
    for (const char* variable : {"LC_ALL", categoryVariable, "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') {
            name = value;
            break;
        }
    }
    name = name.substr(0, name.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX") {
        return "en_US_POSIX";
    }
    return name;
}

std::u16string GetPathWithActualCase(std::u16string_view path, std::u16string_view separators) {
    auto isSeparator = [&](char16_t c) { return separators.find(c) != std::u16string_view::npos; };
    std::u16string out;
    if (path.empty() || !isSeparator(path[0])) {
        out.assign(path);
        return out;
    }
    size_t i = 0;
    while (i < path.size()) {
        size_t componentStart = i + 1;
        size_t next = componentStart;
        while (next < path.size() && !isSeparator(path[next])) {
            ++next;
        }
        std::u16string_view component = path.substr(componentStart, next - componentStart);
        out.push_back(path[i]);
        if (component == u"." || component == u"..") {
            out.append(component);
            i = next;
            continue;
        }
        // A trailing separator leaves an empty component, which is never found: the separator stays.
        std::u16string stored;
        if (component.empty() || !FindStoredName(platform::Utf16ToUtf8(out), component, stored)) {
            out.append(path.substr(componentStart));
            return out;
        }
        out.append(stored);
        i = next;
    }
    return out;
}

} // namespace ondrix::base
