// Matching names against wildcard patterns and lists of them.
#pragma once

#include <string>
#include <string_view>

namespace ondrix::base {

// True when the whole name matches the whole pattern. '*' matches any run of units (the empty run too),
// '?' exactly one unit, every other unit one name unit equal to it after case folding (A-Z only).
// There is no escape character. An empty pattern matches only an empty name.
bool WildcardMatch(const char16_t* name, const char16_t* patternFirst, const char16_t* patternLast);
bool WildcardMatch(std::u16string_view name, std::u16string_view pattern);

// True when the name matches one of the patterns of the list. Patterns are separated by ';' or ',';
// a separator between double quotes belongs to the pattern and the quotes themselves are dropped.
// One space right after a separator is skipped; other spaces belong to the patterns.
bool MatchesAnyWildcard(std::u16string_view patternList, const char16_t* name);
bool MatchesAnyWildcard(std::u16string_view patternList, std::u16string_view name);

} // namespace ondrix::base
