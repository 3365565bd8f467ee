// Columns left out of a comparison.
#include "engine/rules/ColumnRanges.h"

#include "foundation/MessageFormatter.h"

#include <unicode/uchar.h>

#include <algorithm>

namespace ondrix::konfa::engine {

namespace {

// Turns the text of a column list into a sorted list of 0-based, end-exclusive ranges.
// ParseColumnRanges drops the white space, reads one item after another and hands its range to
// InsertColumnRange, which keeps the list sorted and merged whatever order the items come in. A
// malformed text ends the parse with an exception, which LoadColumnRanges turns into an empty
// list.
constexpr uint32_t kInvalidArgument = 0x80070057; // E_INVALIDARG
// Columns beyond this are all the same to any line; the bound keeps the arithmetic clear of the open end.
constexpr uint64_t kLargestColumn = uint64_t(1) << 62;

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// Leaves position behind the last digit. Callers check for a digit first, since without one the
// result would be a plain 0.
uint64_t ReadColumn(const std::u16string& text, size_t& position) {
    uint64_t value = 0;
    while (position < text.size() && IsDigit(text[position])) {
        value = std::min<uint64_t>(value * 10 + (text[position] - u'0'), kLargestColumn);
        ++position;
    }
    return value;
}

} // namespace

ExBadRanges::ExBadRanges(const std::u16string& text)
    : base::Win32Exception(kInvalidArgument,
                           base::MessageFormatter(u"The column list \"%1\" is not valid.").Arg(text).Str()) {}

ExUnexpectedChar::ExUnexpectedChar(const std::u16string& text, size_t position)
    : ExBadRanges(text), m_position(position) {}

void InsertColumnRange(ColumnRangeList& ranges, ColumnRange range) {
    for (auto it = ranges.begin(); it != ranges.end(); ++it) {
        // Ends are exclusive, so equality here means touching: inserting [8, 9) into [0, 8), [9,
        // 10) first gives [0, 9), then swallows [9, 10) and leaves [0, 10).
        if (it->second >= range.first && it->first <= range.second) {
            it->first = std::min(it->first, range.first);
            it->second = std::max(it->second, range.second);
            auto next = it + 1;
            while (next != ranges.end() && next->first <= it->second) {
                it->second = std::max(it->second, next->second);
                // Erasing invalidates the iterators from the erased range on, so the loop goes on
                // from the returned one.
                next = ranges.erase(next);
                it = next - 1;
            }
            return;
        }
        if (range.second < it->first) {
            ranges.insert(it, range);
            return;
        }
    }
    ranges.push_back(range);
}

ColumnRangeList ParseColumnRanges(const std::u16string& original) {
    std::u16string text;
    for (char16_t c : original) {
        // Dropping white space before parsing joins digits: "1 0" is column 10.
        if (!u_isspace(c)) {
            text.push_back(c);
        }
    }
    ColumnRangeList ranges;
    size_t position = 0;
    while (position < text.size()) {
        if (!IsDigit(text[position])) {
            throw ExUnexpectedChar(original, position);
        }
        uint64_t first = ReadColumn(text, position);
        uint64_t last = first;
        bool open = false;
        if (position < text.size() && text[position] == u'-') {
            ++position;
            if (position < text.size() && IsDigit(text[position])) {
                last = ReadColumn(text, position);
            } else {
                // "80-" gets here, and so does "5-x", whose x then fails the comma test below.
                open = true;
            }
        }
        if (position < text.size()) {
            if (text[position] != u',') {
                throw ExUnexpectedChar(original, position);
            }
            ++position;
            if (position == text.size()) {
                throw ExBadRanges(original); // an empty item after a trailing comma
            }
        }
        // Column 0 counts as column 1, which also keeps first - 1 from wrapping round.
        first = std::max<uint64_t>(first, 1);
        ColumnRange range{first - 1, first};
        if (open) {
            // "1-8" becomes {0, 8}. In a reversed item such as "8-3" neither branch applies, and
            // {7, 8}, the first column alone, stays.
            range.second = kColumnRangeOpenEnd;
        } else if (last >= first) {
            range.second = last;
        }
        InsertColumnRange(ranges, range);
    }
    return ranges;
}

ColumnRangeList LoadColumnRanges(const std::u16string& text) {
    try {
        return ParseColumnRanges(text);
    } catch (const ExBadRanges&) {
        return {};
    }
}

} // namespace ondrix::konfa::engine
