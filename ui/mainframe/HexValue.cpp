// Hexadecimal numbers typed into dialogs.
#include "ui/mainframe/HexValue.h"

namespace ondrix::konfa {

namespace {
// Converts between text and 64-bit hexadecimal numbers, with DigitValue giving 0 to 15 for a digit
// in either case and -1 for any other character, which is how the parser finds the end.
int DigitValue(wxUniChar c) {
    if (c >= '0' && c <= '9')
        return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<int>(c - 'a') + 10;
    if (c >= 'A' && c <= 'F')
        return static_cast<int>(c - 'A') + 10;
    return -1;
}
} // namespace

std::optional<uint64_t> ParseHexValue(const wxString& text) {
    size_t i = 0, n = text.length();
    while (i < n && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                     text[i] == '\v' || text[i] == '\f'))
        ++i;
    // The prefix is skipped only when a digit follows: "0x1F" gives 31, while "0xg" is read as the
    // 0 before the x.
    if (i + 2 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        DigitValue(text[i + 2]) >= 0)
        i += 2;
    if (i >= n || DigitValue(text[i]) < 0)
        return std::nullopt;
    uint64_t value = 0;
    for (; i < n && DigitValue(text[i]) >= 0; ++i) {
        // Above this limit the top four bits are in use and the shift would lose them. Leading
        // zeros do not count towards it.
        if (value > (UINT64_MAX >> 4))
            return std::nullopt;
        value = (value << 4) | static_cast<uint64_t>(DigitValue(text[i]));
    }
    return value;
}

// The star takes the width from minimumDigits: 255 with 4 gives 00FF.
wxString FormatHexValue(uint64_t value, int minimumDigits) {
    return wxString::Format("%0*llX", minimumDigits, static_cast<unsigned long long>(value));
}

} // namespace ondrix::konfa
