// Numbers as text.
#pragma once

#include <cstdint>
#include <string>

namespace ondrix::base {

// Numbers as text. None of these depends on the process locale: no digit grouping, '.' as decimal
// point, ASCII digits.

std::u16string IntToString(int32_t value);     // "%d"
std::u16string UIntToString(uint32_t value);   // "%u"
std::u16string UInt64ToString(uint64_t value); // "%llu"
std::u16string UInt64ToHex(uint64_t value);    // at least eight upper-case hexadecimal digits
std::u16string FormatDouble(double value);     // "%f": six digits after the '.'

// Every leading '-' flips the sign (nothing else is skipped, white space included); then the ASCII
// digits up to the first other unit, accumulated in 32-bit arithmetic that wraps. 0 without digits.
int32_t ParseInt(const char16_t* text);
// The same over [first, last); an empty range gives 0.
int32_t ParseSignedDecimal(const char16_t* first, const char16_t* last);
// The number a "%lf" scan reads from the start of the text's UTF-8 form (leading white space skipped,
// '.' as decimal point, what follows the number ignored); 0 when there is none.
double ParseDouble(const std::u16string& text);

// A new GUID in registry form without braces: 36 characters, upper-case hexadecimal digits and four
// hyphens.
std::u16string NewGuidString();

} // namespace ondrix::base
