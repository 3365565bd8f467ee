// Which files and folders the active folder filter (the first scheme) hides.
#include "folderscan/FolderFilter.h"

#include "folderscan/ResultTree.h"
#include "foundation/CharacterTables.h"
#include "foundation/VirtualFileSystem.h"

#include <exception>

namespace ondrix::konfa {

namespace {

// Decides whether the first scheme hides an item by running its entries in order over the item's
// name or relative path. Matches picks the entries that apply to a file or a folder,
// MatchPatternList splits an entry into alternatives, and MatchWildcard simplifies each one before
// MatchFrom searches. The separators of the item's file system are handed down the whole way, and
// U+0001 counts as a separator whatever they are. Matches returns true for hidden, while the
// pattern functions return true for matched.
bool IsSeparator(const std::u16string& separators, char16_t c) {
    return c == u'\x01' || separators.find(c) != std::u16string::npos;
}

char16_t Fold(char16_t c) {
    return base::CaseFoldTable[c];
}

// Backtracking over the two star kinds; positions are indices into text and pattern. `failed` remembers
// the (text, pattern) positions already known not to match, which keeps the search at most quadratic.
bool MatchFrom(const std::u16string& separators, const std::u16string& text, size_t t,
               const std::u16string& pattern, size_t p, std::vector<bool>& failed) {
    // Each row of the table has pattern.size() + 1 cells because p may stand just past the end.
    // With a pattern of 3 units, t = 2 and p = 1 give 2 * 4 + 1 = 9.
    size_t key = t * (pattern.size() + 1) + p;
    if (failed[key]) {
        return false;
    }
    bool matched = false;
    while (true) {
        if (p == pattern.size()) {
            matched = t == text.size();
            break;
        }
        char16_t c = pattern[p];
        if (c == u'*') {
            bool crossesLevels = p + 1 < pattern.size() && pattern[p + 1] == u'*';
            size_t rest = p + (crossesLevels ? 2 : 1);
            // A closing ** takes whatever text is left, separators included, so there is nothing
            // more to try.
            if (crossesLevels && rest == pattern.size()) {
                return true;
            }
            // Starts at k = t so that a star can match nothing, and also tries k at the end of the
            // text, where the rest may still match emptily.
            for (size_t k = t;; ++k) {
                if (MatchFrom(separators, text, k, pattern, rest, failed)) {
                    return true;
                }
                if (k == text.size() || (!crossesLevels && IsSeparator(separators, text[k]))) {
                    break;
                }
            }
            break;
        }
        if (t == text.size()) {
            break;
        }
        // Tested before the separator branch, so a ? also accepts a separator, which a single star
        // does not.
        if (c == u'?') {
            // matches any one unit
        } else if (IsSeparator(separators, c)) {
            // Any separator in the pattern matches any separator in the text; the two characters
            // need not be equal.
            if (!IsSeparator(separators, text[t])) {
                break;
            }
        } else if (Fold(c) != Fold(text[t])) {
            break;
        }
        ++p;
        ++t;
    }
    if (!matched) {
        // The key still names the position this call started from, although t and p have moved on.
        // Successes need no record, since the first one ends the whole search.
        failed[key] = true;
    }
    return matched;
}

// Splits at semicolons and commas outside quotes, drops the quotes and skips one blank after a
// delimiter. For example, *.txt; "a;b" gives *.txt and a;b. Empty text still gives one empty
// pattern, which matches only an empty name.
std::vector<std::u16string> SplitPatterns(const std::u16string& text) {
    std::vector<std::u16string> patterns;
    std::u16string current;
    bool quoted = false;
    bool skipBlank = false;
    for (char16_t c : text) {
        if (skipBlank) {
            skipBlank = false;
            if (c == u' ') {
                continue;
            }
        }
        if (c == u'"') {
            quoted = !quoted;
        } else if (!quoted && (c == u';' || c == u',')) {
            patterns.push_back(current);
            current.clear();
            skipBlank = true;
        } else {
            current += c;
        }
    }
    patterns.push_back(current);
    return patterns;
}

} // namespace

void LoadFilterSchemes(std::vector<engine::PatternsScheme>& schemes, const std::u16string& settingText) {
    schemes.clear();
    try {
        engine::ParseFilterSchemes(settingText, schemes);
    } catch (const std::exception&) {
        // Replaces any schemes that were read before the exception. A valid text with a count of 0
        // does not come here and leaves the list empty, which hides nothing.
        schemes = engine::MakeDefaultFilterSchemes();
    }
}

bool MatchWildcard(const std::u16string& separators, const std::u16string& text,
                   const std::u16string& pattern) {
    // Runs of "**" and "*" behave as one "**"; collapsing them keeps the backtracking polynomial.
    std::u16string simplified;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == u'*' && i + 1 < pattern.size() && pattern[i + 1] == u'*') {
            size_t end = i;
            while (end < pattern.size() && pattern[end] == u'*') {
                ++end;
            }
            if (simplified.size() < 2 || simplified.compare(simplified.size() - 2, 2, u"**") != 0) {
                simplified += u"**";
            }
            i = end - 1;
        } else if (pattern[i] == u'*' && !simplified.empty() && simplified.back() == u'*') {
            continue;
        } else {
            simplified += pattern[i];
        }
    }
    // Sized for the simplified pattern, the same one MatchFrom gets; using the original length
    // would not fit its key calculation. The marks hold for one text and pattern only, so each
    // call starts afresh.
    std::vector<bool> failed((text.size() + 1) * (simplified.size() + 1), false);
    return MatchFrom(separators, text, 0, simplified, 0, failed);
}

bool MatchPatternList(const std::u16string& patternText, const std::u16string& separators,
                      const std::u16string& name, const std::u16string& relativePath) {
    for (std::u16string pattern : SplitPatterns(patternText)) {
        bool isPath = false;
        for (char16_t c : pattern) {
            if (IsSeparator(separators, c)) {
                isPath = true;
                break;
            }
        }
        // A pattern with a separator is tested against the relative path, one without against the
        // bare name.
        if (isPath) {
            if (!IsSeparator(separators, pattern.front())) {
                pattern =
                    u"**" + std::u16string(1, separators.empty() ? u'\x01' : separators.front()) + pattern;
            }
            if (MatchWildcard(separators, relativePath, pattern)) {
                return true;
            }
        } else if (MatchWildcard(separators, name, pattern)) {
            return true;
        }
    }
    return false;
}

std::u16string FolderFilterList::SchemeHead(const base::FileSystemItemInfo& item) {
    constexpr size_t kSchemeBytes = 64;
    std::u16string head = item.GetFullPathHead(kSchemeBytes);
    // If the head holds neither character, the scheme's end is not in it, so the full path is
    // used.
    return head.find_first_of(u":/") == std::u16string::npos ? item.GetFullPath() : head;
}

std::u16string FolderFilterList::RegistrySeparators(const base::FileSystemItemInfo& item) {
    if (auto registry = base::GetVirtualFileSystemRegistry()) {
        return registry->GetUrlSeparators(SchemeHead(item));
    }
    return u"/";
}

bool FolderFilterList::Matches(const std::vector<engine::PatternsScheme>& schemes,
                               const base::FileSystemItemInfo& item, const std::u16string& relativePath,
                               const std::u16string& separators) {
    if (schemes.empty()) {
        return false;
    }
    // The value -1 has every bit set and would pass the directory test, so it is ruled out first
    // and such an item is treated as a file.
    bool folder = item.attributes != -1 && (item.attributes & kAttributeDirectory) != 0;
    std::u16string name = item.GetComparableBasenameRaw();
    // Nothing is included until an entry says so; a scheme with no include entry for files
    // therefore hides every file.
    bool included = false;
    for (const engine::Pattern& entry : schemes.front().patterns) {
        bool applies = entry.match == engine::pmFiles     ? !folder
                       : entry.match == engine::pmFolders ? folder
                                                          : true;
        if (!applies) {
            continue;
        }
        // Only an entry that could flip the current state is matched, so order matters. With
        // include *.cpp followed by exclude test*, test1.cpp is included and then hidden; a later
        // matching include would bring it back.
        if (included && entry.filter == engine::pfExclude) {
            included = !MatchPatternList(entry.pattern, separators, name, relativePath);
        } else if (!included && entry.filter == engine::pfInclude) {
            included = MatchPatternList(entry.pattern, separators, name, relativePath);
        }
    }
    return !included;
}

bool FolderFilterList::Matches(const std::vector<engine::PatternsScheme>& schemes,
                               const base::FileSystemItemInfo& item, const std::u16string& relativePath) {
    return Matches(schemes, item, relativePath, RegistrySeparators(item));
}

bool FolderFilterList::MatchesRow(const std::vector<engine::PatternsScheme>& schemes, const ResultRow& row,
                                  const std::u16string& relativePath, const SeparatorSource& separatorsOf) {
    if (schemes.empty()) {
        return false;
    }
    for (int side = 0; side < 3; ++side) {
        // Separators are asked for each present side, so sides on different file systems are each
        // matched with their own. An absent side's item is never looked at.
        if (row.kinds[side] != 0 &&
            Matches(schemes, row.items[side], relativePath, separatorsOf(row.items[side]))) {
            return true;
        }
    }
    return false;
}

} // namespace ondrix::konfa
