// Location texts as the location dialogs show them.
#include "ui/mainframe/LocationText.h"

#include "foundation/Url.h"

#include <map>

namespace ondrix::konfa {

namespace {

// RestoreUrlPasswords looks for this exact text, so a password equal to it counts as untouched.
constexpr char16_t kMask[] = u"\u2022\u2022\u2022\u2022\u2022\u2022";

// The password of one authority: where it lies in the URL and who it belongs to ("user@host").
struct Password {
    size_t first; // after the ':'
    size_t last;  // the '@'
    std::u16string owner;
};

// The passwords of a text's URL authorities, found as the stripping of shown and stored URLs finds them.
std::vector<Password> FindPasswords(const std::u16string& url) {
    std::vector<Password> found;
    for (const base::UrlUserInfo& info : base::FindUrlUserInfo(url)) {
        if (info.colon != std::u16string::npos) {
            // For ann:pw@host the range covers pw and the owner becomes ann@host, the key under
            // which the password is found again.
            found.push_back(
                {info.colon + 1, info.at,
                 url.substr(info.user, info.colon - info.user) + url.substr(info.at, info.end - info.at)});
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
    // From the last password to the first: the mask can differ in length from what it replaces,
    // and masking a two-character password shifts later offsets by four.
    for (auto it = passwords.rbegin(); it != passwords.rend(); ++it) {
        result.replace(it->first, it->last - it->first, kMask);
    }
    return result;
}

std::u16string RestoreUrlPasswords(const std::u16string& shown, const std::vector<std::u16string>& known) {
    std::map<std::u16string, std::u16string> byOwner;
    for (const std::u16string& url : known) {
        for (const Password& password : FindPasswords(url)) {
            // When several known URLs share an owner, the last one in the list wins.
            byOwner[password.owner] = url.substr(password.first, password.last - password.first);
        }
    }
    std::u16string result = shown;
    std::vector<Password> passwords = FindPasswords(shown);
    // The ranges were measured in shown; going backwards keeps them valid in result while its tail
    // changes length.
    for (auto it = passwords.rbegin(); it != passwords.rend(); ++it) {
        if (shown.compare(it->first, it->last - it->first, kMask) != 0) {
            continue;
        }
        // An owner with no known password, as after an edit of the host, keeps the mask in the
        // text.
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
    // Empty lines are kept, since a line's meaning depends on its position; a newline at the very
    // end adds no line.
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
            // Anything but a leading T means absent, yet the location behind the flag is still
            // kept.
            entry.present[side] = !location.empty() && location[0] == u'T';
            entry.locations[side] = location.empty() ? std::u16string() : location.substr(1);
        }
        entries.push_back(entry);
        // With at most one line left no further side can be read; going on could add an empty
        // entry.
        if (line + 1 >= lines.size()) {
            break;
        }
    }
    return entries;
}

} // namespace ondrix::konfa
