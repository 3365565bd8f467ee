// Texts shaped for display: shortened in the middle, first lines split off, compared without case.
#pragma once

#include <string>
#include <string_view>

namespace ondrix::base {

// A text of at most maxLength units: longer texts lose their middle, which the ellipsis replaces; the
// first maxLength / 3 - ellipsis / 2 units are kept, and the end fills the rest.
std::u16string AbbreviateMiddle(std::u16string_view text, size_t maxLength, std::u16string_view ellipsis);

// firstLine gets the units before the first '\n' (a '\r' before it stays); the rest after that '\n' is
// returned. Without '\n' the whole text is the first line and the rest is empty.
std::u16string SplitFirstLine(std::u16string_view text, std::u16string& firstLine);

// True when b equals the start of a unit by unit after case folding (A-Z); an empty b is equal. False
// when a is shorter than b.
bool EqualsNoCase(const char16_t* aFirst, const char16_t* aLast, const char16_t* bFirst,
                  const char16_t* bLast);

} // namespace ondrix::base
