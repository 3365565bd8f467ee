// Hexadecimal numbers typed into dialogs.
#pragma once

#include <wx/string.h>

#include <cstdint>
#include <optional>

// Hexadecimal numbers typed into dialogs: offsets of files of any size, so 64 bits wide.

namespace ondrix::konfa {

// Reads a number as "%X" does (blanks first, an optional 0x, then the digits up to the first character that
// is not one) but refuses a number that does not fit 64 bits instead of wrapping it. Nothing when the text
// holds no digit at that place or the number is too large.
std::optional<uint64_t> ParseHexValue(const wxString& text);
// Upper-case digits, at least minimumDigits of them with leading zeros.
wxString FormatHexValue(uint64_t value, int minimumDigits = 1);

} // namespace ondrix::konfa
