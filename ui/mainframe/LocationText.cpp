#include "ui/mainframe/LocationText.h"

#include <map>

namespace ondrix::konfa {

namespace {

constexpr char16_t kMask[] = u"\u2022\u2022\u2022\u2022\u2022\u2022";

// The password of one authority: where it lies in the URL and who it belongs to ("user@host").
struct Password {
    size_t first; // after the ':'
    size_t last;  // the '@'
    std::u16string owner;
};

// The same walk over "scheme://user:password@host" authorities as the stripping of stored URLs.
std::vector<Password> FindPasswords(const std::u16string& url) {
    std::vector<Password> found;
    for (size_t scheme = url.find(u"://"); scheme != std::u16string::npos;
         scheme = url.find(u"://", scheme + 1)) {
        size_t authority = scheme + 3;
        size_t end = url.find_first_of(u"/?#", authority);
        if (end == std::u16string::npos) {
            end = url.size();
        }
        size_t at = url.find_last_of(u'@', end == 0 ? 0 : end - 1);
        if (at == std::u16string::npos || at < authority || at >= end) {
            continue;
        }
        size_t colon = url.find(u':', authority);
        if (colon != std::u16string::npos && colon < at) {
            found.push_back(
                {colon + 1, at, url.substr(authority, colon - authority) + url.substr(at, end - at)});
        }
    }
    return found;
}

} // namespace

bool HasUrlPassword(const std::u16string& url) {
    return !FindPasswords(url).empty();
}

std::u16string MaskUrlPasswords(const std::u16string& url) {
    std::u16string result = url;
    std::vector<Password> passwords = FindPasswords(url);
    for (auto it = passwords.rbegin(); it != passwords.rend(); ++it) {
        result.replace(it->first, it->last - it->first, kMask);
    }
    return result;
}

std::u16string RestoreUrlPasswords(const std::u16string& shown, const std::vector<std::u16string>& known) {
    std::map<std::u16string, std::u16string> byOwner;
    for (const std::u16string& url : known) {
        for (const Password& password : FindPasswords(url)) {
            byOwner[password.owner] = url.substr(password.first, password.last - password.first);
        }
    }
    std::u16string result = shown;
    std::vector<Password> passwords = FindPasswords(shown);
    for (auto it = passwords.rbegin(); it != passwords.rend(); ++it) {
        if (shown.compare(it->first, it->last - it->first, kMask) != 0) {
            continue;
        }
        auto real = byOwner.find(it->owner);
        if (real != byOwner.end()) {
            result.replace(it->first, it->last - it->first, real->second);
        }
    }
    return result;
}

std::vector<RecentComparison> ReadRecentComparisons(const std::u16string& settingText, size_t limit) {
    std::vector<std::u16string> lines;
    size_t start = 0;
    while (start < settingText.size()) {
        size_t end = settingText.find(u'\n', start);
        if (end == std::u16string::npos) {
            lines.push_back(settingText.substr(start));
            break;
        }
        lines.push_back(settingText.substr(start, end - start));
        start = end + 1;
    }
    std::vector<RecentComparison> entries;
    if (lines.size() < 2) {
        return entries;
    }
    // The count: leading '-' signs flip the sign; a negative count never runs out.
    const std::u16string& countLine = lines[1];
    size_t position = 0;
    bool negative = false;
    while (position < countLine.size() && countLine[position] == u'-') {
        negative = !negative;
        ++position;
    }
    unsigned long long count = 0;
    while (position < countLine.size() && countLine[position] >= u'0' && countLine[position] <= u'9') {
        count = count * 10 + static_cast<unsigned>(countLine[position] - u'0');
        ++position;
    }
    size_t line = 2;
    for (unsigned long long read = 0;
         line < lines.size() && (negative || read < count) && entries.size() < limit; ++read) {
        RecentComparison entry;
        for (size_t side = 0; side < 3 && line + 1 < lines.size(); ++side, line += 2) {
            const std::u16string& location = lines[line];
            entry.present[side] = !location.empty() && location[0] == u'T';
            entry.locations[side] = location.empty() ? std::u16string() : location.substr(1);
        }
        entries.push_back(entry);
        if (line + 1 >= lines.size()) {
            break;
        }
    }
    return entries;
}

} // namespace ondrix::konfa
