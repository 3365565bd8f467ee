// The process-wide character tables indexed by a UTF-16 unit, among them which units are white space.
#pragma once

#include <array>
#include <atomic>

namespace ondrix::base {

// The two process-wide tables of 65536 entries, indexed by a UTF-16 unit, that every case-insensitive
// or white-space-aware comparison reads. Neither needs a start-up call to be correct: the case-fold
// table is constant data, and the white-space table builds itself on first use (the build is
// thread-safe; afterwards a read is one load and an index, no lock).

// U+0041..U+005A map to U+0061..U+007A, every other unit to itself: case-insensitive comparisons fold
// A to Z only, the same way for every user and every language.
extern const std::array<char16_t, 65536> CaseFoldTable;

namespace detail {
inline std::atomic<const unsigned char*> whiteSpaceTableData{nullptr};
const unsigned char* BuildWhiteSpaceTable() noexcept;
} // namespace detail

// 1 for U+0009..U+000D, U+0020, U+0085, U+00A0, U+3000 and every unit of U+0100..U+FFFE that
// IsWhiteSpaceCharacter accepts; 0 for all others, U+FFFF included.
class WhiteSpaceTableView {
public:
    const unsigned char* Data() const noexcept {
        const unsigned char* data = detail::whiteSpaceTableData.load(std::memory_order_acquire);
        return data != nullptr ? data : detail::BuildWhiteSpaceTable();
    }
    unsigned char operator[](char16_t unit) const noexcept { return Data()[unit]; }
    static constexpr size_t size() noexcept { return 65536; }
};

inline constexpr WhiteSpaceTableView WhiteSpaceTable{};

// Builds the tables at start-up so that no later reader pays for the first use.
void InitCharacterTables() noexcept;

// White space as the character data classifies it: U+0009..U+000D, U+0020, U+0085, U+00A0, and from
// U+0100 to U+FFFE the space, line and paragraph separators (Unicode categories Zs, Zl, Zp).
bool IsWhiteSpaceCharacter(char16_t unit) noexcept;

// A digit: U+0030..U+0039, U+00B2, U+00B3, U+00B9, and from U+0100 to U+FFFE every unit whose Unicode
// numeric type is Decimal or Digit (decimal digits of every script, and the super-, sub-script and
// circled digits that share the numeric type of the superscripts above).
bool IsDigitCharacter(char16_t unit) noexcept;

} // namespace ondrix::base
