// Small operations on UTF-16 texts.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace ondrix::base {

// Small operations on UTF-16 texts. Comparisons are by UTF-16 unit; the "NoCase" forms map both units
// through CaseFoldTable first, so only A to Z fold.

// Without leading and trailing white space (IsWhiteSpaceCharacter).
std::u16string Trim(const std::u16string& text);
// Without the trailing run of units that occur in the set.
std::u16string TrimTrailing(const std::u16string& text, const std::u16string& set);
// The pieces between ';' separators, in order; empty pieces are dropped, nothing is trimmed.
std::vector<std::u16string> SplitAtSemicolons(const std::u16string& text);
// Copy with the inserted text before unit min(position, size).
std::u16string WithInserted(const std::u16string& text, size_t position, const std::u16string& inserted);
// Copy without the units [p, p + n), p = min(position, size), n = min(count, size - p).
std::u16string WithErased(const std::u16string& text, size_t position, size_t count);
std::u16string ToLowerWithTable(const std::u16string& text);

// These five share one form so that callers can pick one as a predicate by their case and
// whole-text flags.
bool StartsWith(const std::u16string& text, const std::u16string& prefix);
bool StartsWithNoCase(const std::u16string& text, const std::u16string& prefix);
bool EqualsNoCase(const std::u16string& a, const std::u16string& b);
bool Contains(const std::u16string& text, const std::u16string& part);
bool ContainsNoCase(const std::u16string& text, const std::u16string& part);

// The first position p >= min(start, size(text) - size(part)) where part matches; npos when none or
// when part is longer than text. A start past the last possible position starts there.
size_t FindNoCase(const std::u16string& text, const std::u16string& part, size_t start);
// -1, 0 or 1; when one text is a prefix of the other, the shorter is less.
int CompareNoCase(const std::u16string& a, const std::u16string& b);

} // namespace ondrix::base
