// URL texts.
#include "foundation/Url.h"

#include <vector>

#include "foundation/CharacterTables.h"
#include "foundation/Exceptions.h"
#include "foundation/VirtualFileSystem.h"
#include "platform/com/Unknown.h"

#include <string_view>

namespace ondrix::base {

namespace {

// Splits, normalizes and probes URL texts, and removes user names and passwords from them. Which
// units separate folders depends on the URL, so the splitting functions ask the virtual file
// system registry for them and share FindLastOf, which never looks inside an archive root. The
// folder probes rest on CanBindFolder, which turns a failed bind into a plain no. The two
// credential strippers share FindUrlUserInfo, which only reports positions, and cut their own
// ranges from the result.
constexpr std::u16string_view kArchivePrefix = u"archive:";

bool StartsWithArchivePrefix(const std::u16string& url) {
    if (url.size() < kArchivePrefix.size()) {
        return false;
    }
    for (size_t i = 0; i < kArchivePrefix.size(); ++i) {
        // Only the URL's unit is folded, so kArchivePrefix itself must stay in lower case.
        if (CaseFoldTable[url[i]] != kArchivePrefix[i]) {
            return false;
        }
    }
    return true;
}

// Length of the archive root "archive:(outer)" at the start of the URL; 0 when it is none.
size_t ArchiveRootLength(const std::u16string& url) {
    if (!StartsWithArchivePrefix(url) || url.size() <= kArchivePrefix.size() ||
        url[kArchivePrefix.size()] != u'(') {
        return 0;
    }
    // The root ends at the first ')' after the opening one. For "archive:(C)x" the search starts
    // at 9, finds 10 and the length is 11.
    size_t close = url.find(u')', kArchivePrefix.size() + 1);
    return close == std::u16string::npos ? 0 : close + 1;
}

// Gives the index of the last unit that occurs in characters, looking no further back than index
// floor. Counting i one past the tested unit lets the loop end at floor 0 without wrapping.
size_t FindLastOf(const std::u16string& url, const std::u16string& characters, size_t floor) {
    for (size_t i = url.size(); i > floor; --i) {
        if (characters.find(url[i - 1]) != std::u16string::npos) {
            return i - 1;
        }
    }
    return std::u16string::npos;
}

// Where SplitUrl and GetUrlBaseName cut: the position after the last separator (or ':' with
// alsoAtColon), else after an archive root; npos when there is neither.
size_t FindSplitPosition(IVirtualFileSystemRegistry& registry, const std::u16string& url, bool alsoAtColon) {
    size_t root = ArchiveRootLength(url);
    std::u16string stops = registry.GetUrlSeparators(url);
    if (alsoAtColon) {
        stops.push_back(u':');
    }
    // Starting at the root keeps separators of the outer path from cutting. With '/' as separator,
    // "archive:(/a/b.zip)c/d" has root 18 and cuts at 20, leaving "d". Without the "/d" nothing is
    // found and the cut falls at 18, leaving "c".
    size_t found = FindLastOf(url, stops, root);
    if (found != std::u16string::npos) {
        return found + 1;
    }
    return root > 0 ? root : std::u16string::npos;
}

} // namespace

size_t Url::FindLastSeparator(const std::u16string& url) {
    if (url.empty()) {
        return std::u16string::npos;
    }
    auto registry = RequireVirtualFileSystemRegistry();
    return FindLastOf(url, registry->GetUrlSeparators(url), ArchiveRootLength(url));
}

void Url::EnsureTrailingSeparator(std::u16string& url) {
    // A URL ending in ':' is left as it is, and so is an empty one, so neither gains a separator.
    if (url.empty() || url.back() == u':') {
        return;
    }
    std::u16string separators = RequireVirtualFileSystemRegistry()->GetUrlSeparators(url);
    if (separators.empty() || separators.find(url.back()) != std::u16string::npos) {
        return;
    }
    // The first separator the registry lists is the one appended, so their order matters.
    url.push_back(separators[0]);
}

std::u16string GetUrlBaseName(const std::u16string& url) {
    if (url.empty()) {
        return std::u16string();
    }
    size_t cut = FindSplitPosition(*RequireVirtualFileSystemRegistry(), url, false);
    // A URL without a cut gives an empty name here, whereas SplitUrl returns the whole URL as the
    // name. One that ends in a separator also gives an empty name.
    return cut == std::u16string::npos ? std::u16string() : url.substr(cut);
}

void SplitUrl(const std::u16string& url, std::u16string& folder, std::u16string& name) {
    size_t cut = std::u16string::npos;
    if (!url.empty()) {
        auto registry = RequireVirtualFileSystemRegistry();
        // For plug-in URLs a ':' also ends the folder part, so text right after the colon becomes
        // the name.
        cut = FindSplitPosition(*registry, url, registry->IsPluginFileSystemUrl(url));
    }
    if (cut == std::u16string::npos) {
        folder.clear();
        name = url;
        return;
    }
    // Copies first: url may be one of the out arguments.
    std::u16string head = url.substr(0, cut);
    // The separator stays at the end of the folder, so folder followed by name spells the original
    // URL again.
    std::u16string tail = url.substr(cut);
    folder = std::move(head);
    name = std::move(tail);
}

std::u16string NormalizeLocalPath(const std::u16string& url) {
    if (url.empty()) {
        return url;
    }
    auto registry = RequireVirtualFileSystemRegistry();
    // Plug-in URLs keep their trailing separators untouched.
    if (registry->IsPluginFileSystemUrl(url)) {
        return url;
    }
    std::u16string separators = registry->GetUrlSeparators(url);
    size_t end = url.size();
    // With '/' as separator, "/a//" stops at end 2 and becomes "/a/". A text made only of
    // separators stops at 0 and keeps one.
    while (end > 0 && separators.find(url[end - 1]) != std::u16string::npos) {
        --end;
    }
    // Keep the first separator of the trailing run.
    return end < url.size() ? url.substr(0, end + 1) : url;
}

bool IsArchiveOrPluginUrl(const std::u16string& url) {
    // The prefix alone decides, without a '(' after it, and such URLs are answered without asking
    // the registry.
    if (StartsWithArchivePrefix(url)) {
        return true;
    }
    return RequireVirtualFileSystemRegistry()->IsPluginFileSystemUrl(url);
}

bool CanBindFolder(const std::u16string& url) {
    try {
        platform::ComPtr<IUnknown> folder;
        RequireVirtualFileSystemRegistry()->BindFolder(url, true, &folder);
        return true;
    } catch (...) {
        // A probe: every failure to bind means "not a folder".
        return false;
    }
}

HRESULT ProbeFolderUrl(const std::u16string& url) {
    // S_FALSE is a success code too, so callers must compare with S_OK instead of using SUCCEEDED.
    return CanBindFolder(url) ? S_OK : S_FALSE;
}

void GetExistingFolder(const std::u16string& url, std::u16string& folder, std::u16string& name) {
    if (CanBindFolder(url)) {
        std::u16string copy = url;
        folder = std::move(copy);
        name.clear();
        return;
    }
    // The folder from this split is not probed itself.
    SplitUrl(url, folder, name);
}

std::u16string GetComparablePathForJob(const std::u16string& url) {
    if (url.empty()) {
        return url;
    }
    try {
        std::u16string fullPath;
        std::u16string basename;
        RequireVirtualFileSystemRegistry()->GetComparableNames(url, fullPath, basename);
        return fullPath;
    } catch (const Win32Exception&) {
        // A Win32Exception falls back to the URL as given, and other exceptions pass on to the
        // caller.
        return url;
    }
}

std::vector<UrlUserInfo> FindUrlUserInfo(std::u16string_view text) {
    // Characters a URL's authority never holds unescaped end it inside a longer text.
    constexpr std::u16string_view kAuthorityEnds = u"/\\?#)\"'<> \t\r\n";
    std::vector<UrlUserInfo> found;
    for (size_t scheme = text.find(u"://"); scheme != std::u16string_view::npos;
         scheme = text.find(u"://", scheme + 1)) {
        const size_t authority = scheme + 3;
        size_t end = text.find_first_of(kAuthorityEnds, authority);
        if (end == std::u16string_view::npos) {
            end = text.size();
        }
        // An empty authority is skipped, so end - 1 below never falls before its start.
        if (end == authority) {
            continue;
        }
        // Taking the last '@' keeps an unescaped '@' within a password on the credentials' side.
        // The backward search can run past the authority into earlier text, which the next check
        // rejects.
        const size_t at = text.find_last_of(u'@', end - 1);
        if (at == std::u16string_view::npos || at < authority) {
            continue;
        }
        const size_t colon = text.find(u':', authority);
        found.push_back({authority, colon < at ? colon : std::u16string::npos, at, end});
    }
    return found;
}

std::u16string StripUrlPassword(const std::u16string& url) {
    // The cuts are made from the back so the earlier positions stay valid.
    std::u16string result = url;
    const std::vector<UrlUserInfo> found = FindUrlUserInfo(url);
    for (auto it = found.rbegin(); it != found.rend(); ++it) {
        if (it->colon != std::u16string::npos) {
            result.erase(it->colon, it->at - it->colon);
        }
    }
    return result;
}

std::u16string StripUrlCredentials(const std::u16string& text) {
    std::u16string result = text;
    const std::vector<UrlUserInfo> found = FindUrlUserInfo(text);
    // Goes backwards for the same reason as StripUrlPassword, since each erase shifts the text
    // behind it.
    for (auto it = found.rbegin(); it != found.rend(); ++it) {
        result.erase(it->user, it->at + 1 - it->user);
    }
    return result;
}

} // namespace ondrix::base
