// Matching names against wildcard patterns and lists of them.
#include "foundation/Wildcard.h"

#include "foundation/CharacterTables.h"

#include <new>

namespace ondrix::base {

bool WildcardMatch(const char16_t* name, const char16_t* patternFirst, const char16_t* patternLast) {
    std::u16string_view nameView = name ? std::u16string_view(name) : std::u16string_view();
    std::u16string_view pattern = patternFirst && patternLast > patternFirst
                                      ? std::u16string_view(patternFirst, patternLast - patternFirst)
                                      : std::u16string_view();
    return WildcardMatch(nameView, pattern);
}

// Greedy matching that remembers only the latest '*': when a later unit fails, the latest '*' takes one
// more name unit and matching resumes behind it. Giving an earlier '*' more units can never help once a
// later '*' has matched, so this finds a match exactly when full backtracking would, in at most
// name length x pattern length steps however many '*' the pattern holds.
bool WildcardMatch(std::u16string_view name, std::u16string_view pattern) {
    size_t n = 0;
    size_t p = 0;
    size_t starPattern = std::u16string_view::npos;
    size_t starName = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            if (p + 1 == pattern.size()) {
                return true;
            }
            starPattern = p++;
            starName = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == u'?' || CaseFoldTable[pattern[p]] == CaseFoldTable[name[n]])) {
            ++p;
            ++n;
        } else if (starPattern != std::u16string_view::npos) {
            p = starPattern + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*') {
        ++p;
    }
    return p == pattern.size();
}

bool MatchesAnyWildcard(std::u16string_view patternList, const char16_t* name) {
    return MatchesAnyWildcard(patternList, name ? std::u16string_view(name) : std::u16string_view());
}

bool MatchesAnyWildcard(std::u16string_view patternList, std::u16string_view name) {
    try {
        std::u16string pattern;
        size_t i = 0;
        while (i < patternList.size()) {
            pattern.clear();
            bool insideQuotes = false;
            for (; i < patternList.size(); ++i) {
                char16_t c = patternList[i];
                if (c == u'"') {
                    insideQuotes = !insideQuotes;
                } else if ((c == u';' || c == u',') && !insideQuotes) {
                    break;
                } else {
                    pattern.push_back(c);
                }
            }
            if (WildcardMatch(name, pattern)) {
                return true;
            }
            if (i < patternList.size()) {
                ++i; // the separator
                if (i < patternList.size() && patternList[i] == u' ') {
                    ++i;
                }
            }
        }
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace ondrix::base
