// The process-wide character tables indexed by a UTF-16 unit, among them which units are white space.
#include "foundation/CharacterTables.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <mutex>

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

namespace {

// Zero until built: zero-initialised storage costs nothing until a page of it is written.
constinit std::array<unsigned char, 65536> whiteSpaceTable{};

// Marks the separator categories range by range as ICU's data stores them, rather than asking for
// each of the 65536 units: the same answers as IsWhiteSpaceCharacter, at a small part of the cost.
UBool MarkSeparatorRange(const void*, UChar32 start, UChar32 limit, UCharCategory type) {
    if (type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR) {
        for (UChar32 c = std::max<UChar32>(start, 0x100); c < std::min<UChar32>(limit, 0xFFFF); ++c) {
            whiteSpaceTable[static_cast<size_t>(c)] = 1;
        }
    }
    return limit < 0xFFFF;
}

} // namespace

const unsigned char* detail::BuildWhiteSpaceTable() noexcept {
    // Built exactly once, even when threads race to the first use.
    static std::once_flag built;
    std::call_once(built, [] {
        for (size_t i = 0; i < 0x100; ++i) {
            whiteSpaceTable[i] = IsLatin1WhiteSpace(static_cast<char16_t>(i)) ? 1 : 0;
        }
        u_enumCharTypes(MarkSeparatorRange, nullptr);
        whiteSpaceTable[0x3000] = 1;
    });
    whiteSpaceTableData.store(whiteSpaceTable.data(), std::memory_order_release);
    return whiteSpaceTable.data();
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
