#pragma once

#include "engine/LineStore.h"
#include "engine/MaskedLine.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace ondrix::konfa::engine {

// The reduced text of a line: the characters the comparison looks at, mapped as it compares them
// (white space as a space with option 0x100, A to Z folded with option 0x4). Two lines are equal for
// the comparison exactly when their reduced texts are equal.
//
// Without ignore expressions and column ranges a line's mask follows from the option word alone, so
// the reduction reads the line's text directly instead of a masked line; both give the same text.
class LineReduction {
public:
    explicit LineReduction(uint32_t optionFlags);

    // True when the reduced text of a line is its text as it stands (less the line ending with
    // option 0x8): no white-space or case rule applies.
    bool IsPlain() const { return m_plain; }

    // The reduced text of a line under the option word's own rules.
    void Reduce(const Line& line, std::u16string& out) const;
    // The reduced text of a masked line: its unmasked characters, mapped.
    void Reduce(const MaskedLine& line, std::u16string& out) const;

    // The characters a plain reduction takes, without copying them.
    std::u16string_view PlainView(const Line& line) const {
        return std::u16string_view(line.text.data(), static_cast<size_t>(Limit(line)));
    }
    // The line's length less its line ending with option 0x8.
    uint64_t Limit(const Line& line) const {
        return m_ignoreLineEndings ? line.GetContentLength() : line.text.size();
    }

    char16_t Map(char16_t c) const;

private:
    uint32_t m_flags;
    bool m_plain;
    bool m_ignoreLineEndings;
    bool m_whitespaceAsSpace;
    bool m_foldCase;
};

// A 64-bit hash of a sequence of units: equal texts have equal hashes.
uint64_t HashUnits(const char16_t* units, size_t count);

} // namespace ondrix::konfa::engine
