// A line with the units the rules leave out masked, and the numbers found in it for the tolerance.
#pragma once

#include "engine/rules/CharacterMask.h"
#include "engine/rules/ColumnRanges.h"
#include "engine/EngineBase.h"
#include "engine/rules/Expression.h"
#include "engine/text/LineStore.h"

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

namespace ondrix::konfa::engine {

// A number found in a line for the numeric-tolerance comparison.
struct NumberToken {
    char16_t prefix = 0; // the alphabetic character just before the number, else 0
    uint64_t start = 0;
    uint64_t end = 0;
    double value = 0.0;
};

// A line as a comparison sees it: the line and one bit per UTF-16 unit of its text (line ending
// included), set for the units the comparison must not look at.
class MaskedLine {
public:
    // Masks the exclude expressions' selected sub-matches, the line ending (option 0x8) and the
    // whitespace the option flags ask for.
    MaskedLine(uint32_t optionFlags, const Line& line, const ExpressionList& excludeExpressions);
    // The same and the column ranges: the form prepared lines use.
    MaskedLine(uint32_t optionFlags, const Line& line, const ExpressionList& excludeExpressions,
               const ColumnRangeList& columnRanges);

    // With pairing expressions: when one matches, everything but the selected sub-matches of the matches
    // is masked and pairingMatched is set. An empty list, or no match, changes nothing.
    void ApplyIncludeExpressions(const ExpressionList& includeExpressions);

    // Steps over the unmasked characters of the line, up to the bound that begin() gives.
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = char16_t;
        using difference_type = std::ptrdiff_t;
        using pointer = const char16_t*;
        using reference = const char16_t&;

        const_iterator() = default;
        const_iterator(uint64_t position, uint64_t bound, const MaskedLine* line, uint32_t flags)
            : position(position), bound(bound), line(line), flags(flags) {}

        reference operator*() const { return line->line->text[position]; }
        const_iterator& operator++();
        const_iterator operator++(int) {
            const_iterator old = *this;
            ++*this;
            return old;
        }
        bool operator==(const const_iterator& other) const { return position == other.position; }
        bool operator!=(const const_iterator& other) const { return position != other.position; }

        uint64_t GetPosition() const { return position; }
        uint64_t GetBound() const { return bound; }
        uint32_t GetFlags() const { return flags; }

    private:
        uint64_t position = 0;
        uint64_t bound = 0;
        const MaskedLine* line = nullptr;
        uint32_t flags = 0;
    };

    // The first unmasked character and the bound one past the last one, below the text's length (less
    // the line ending with option 0x8).
    const_iterator begin(uint32_t flags) const;
    const_iterator end(uint32_t flags) const;

    // Characters whose bit is clear, over the whole text including the line ending.
    uint64_t CountUnmasked() const { return mask.CountClear(); }
    bool IsMasked(uint64_t position) const { return mask.Test(position); }

    // Turns the change records of a character comparison of the unmasked characters of [rangeStart,
    // rangeEnd) into spans of this line: masked stretches become Unchanged spans, the records' counts
    // on the given side are counted in unmasked characters.
    void EmitSpans(const std::vector<ChangeRecord>& records, int side, uint64_t rangeStart, uint64_t rangeEnd,
                   InlineSpanList& list) const;

    // Appends the unmasked characters of [start, end) to out, normalised: with option 0x100 every
    // white-space character but CR and LF becomes a space; any other character is case folded with
    // option 0x4.
    void AppendNormalizedText(uint32_t optionFlags, std::u16string& out, uint64_t start, uint64_t end) const;

    // Reads a number from the unmasked characters at position (moved past it), below limit.
    bool ReadNumber(uint64_t& position, uint64_t limit, double& value) const;
    // Equal but for the masked characters and numbers that differ by at most the tolerance.
    bool EqualsWithTolerance(const MaskedLine& other, uint32_t optionFlags, double tolerance) const;
    // The numbers of the content (the text without its line ending).
    void CollectNumbers(std::vector<NumberToken>& numbers) const;

    const Line* line;
    CharacterMask mask;
    bool pairingMatched = false;

private:
    void ApplyExcludeExpressions(const ExpressionList& expressions);
    void ApplyWhitespaceRules(uint32_t optionFlags);
    uint64_t GetLimit(uint32_t flags) const;
};

// Whether two characters compare equal: with whitespaceAsSpace every whitespace character but CR and LF
// counts as a space; with foldCase A to Z equal a to z.
bool CharsEqual(bool whitespaceAsSpace, bool foldCase, char16_t first, char16_t second);

} // namespace ondrix::konfa::engine
