// Columns left out of a comparison.
#pragma once

#include "foundation/Exceptions.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ondrix::konfa::engine {

// Columns left out of a comparison: (first, end) pairs of 0-based columns, end exclusive; an end of all
// ones runs to the end of the line. Sorted; ranges neither overlap nor touch.
using ColumnRange = std::pair<uint64_t, uint64_t>;
using ColumnRangeList = std::vector<ColumnRange>;

constexpr uint64_t kColumnRangeOpenEnd = ~uint64_t(0);

// A column list that cannot be read.
class ExBadRanges : public base::Win32Exception {
public:
    explicit ExBadRanges(const std::u16string& text);
};

// A column list with a character where none may stand; the position counts in the text with its white
// space dropped, as the parser reads it.
class ExUnexpectedChar : public ExBadRanges {
public:
    ExUnexpectedChar(const std::u16string& text, size_t position);
    size_t GetPosition() const { return m_position; }

private:
    size_t m_position;
};

// Reads a column list such as "1-8,10,12,14,80-" (1-based columns, "N-" open to the end of the line).
// White space is ignored. Raises ExUnexpectedChar at a character out of place, ExBadRanges for an item
// missing after a trailing comma.
ColumnRangeList ParseColumnRanges(const std::u16string& text);

// As ParseColumnRanges, but a malformed text gives an empty list.
ColumnRangeList LoadColumnRanges(const std::u16string& text);

// Adds a range to a sorted list, merging it with the ranges it overlaps or touches.
void InsertColumnRange(ColumnRangeList& ranges, ColumnRange range);

} // namespace ondrix::konfa::engine
