#include "foundation/CharacterTables.h"

#include <unicode/uchar.h>

namespace ondrix::base {

namespace {

constexpr std::array<char16_t, 65536> MakeCaseFoldTable() {
    std::array<char16_t, 65536> table{};
    for (size_t i = 0; i < table.size(); ++i) {
        table[i] = static_cast<char16_t>(i);
    }
    for (char16_t c = u'A'; c <= u'Z'; ++c) {
        table[c] = static_cast<char16_t>(c - u'A' + u'a');
    }
    return table;
}

// Below U+0100 the classification is fixed, whatever the character data says.
bool IsLatin1WhiteSpace(char16_t unit) {
    return (unit >= 0x09 && unit <= 0x0D) || unit == 0x20 || unit == 0x85 || unit == 0xA0;
}

// The closest Unicode counterpart of the character-type "space" class: the separator categories.
bool IsSeparatorCategory(char16_t unit) {
    switch (u_charType(unit)) {
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
        return true;
    default:
        return false;
    }
}

} // namespace

constinit const std::array<char16_t, 65536> CaseFoldTable = MakeCaseFoldTable();

const unsigned char* detail::BuildWhiteSpaceTable() noexcept {
    // A function-local static is built exactly once, even when threads race to the first use.
    static const std::array<unsigned char, 65536> table = [] {
        std::array<unsigned char, 65536> t{};
        for (size_t i = 0; i < 0xFFFF; ++i) {
            t[i] = IsWhiteSpaceCharacter(static_cast<char16_t>(i)) ? 1 : 0;
        }
        t[0x3000] = 1;
        return t;
    }();
    whiteSpaceTableData.store(table.data(), std::memory_order_release);
    return table.data();
}

void InitCharacterTables() noexcept {
    (void)WhiteSpaceTable.Data();
}

bool IsWhiteSpaceCharacter(char16_t unit) noexcept {
    if (unit < 0x100) {
        return IsLatin1WhiteSpace(unit);
    }
    return unit != 0xFFFF && IsSeparatorCategory(unit);
}

bool IsDigitCharacter(char16_t unit) noexcept {
    if (unit < 0x100) {
        return (unit >= u'0' && unit <= u'9') || unit == 0xB2 || unit == 0xB3 || unit == 0xB9;
    }
    if (unit == 0xFFFF) {
        return false;
    }
    int type = u_getIntPropertyValue(unit, UCHAR_NUMERIC_TYPE);
    return type == U_NT_DECIMAL || type == U_NT_DIGIT;
}

} // namespace ondrix::base
