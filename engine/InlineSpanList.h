#pragma once

#include "engine/DiffConstants.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace ondrix::konfa::engine {

// The state of a character range [begin, end) of one line against one neighbouring file.
struct InlineSpan {
    uint64_t begin = 0;
    uint64_t end = 0;
    LineState state = DiffConstants::Unchanged;

    bool operator==(const InlineSpan& other) const = default;
};

// The character-level result of one line against one neighbour: spans in ascending, non-overlapping
// order and, once syntax colouring stores a style, one style byte per character up to the last span's
// end.
struct InlineSpanList {
    std::vector<InlineSpan> spans;
    std::unique_ptr<uint8_t[]> styleBuffer;

    InlineSpanList() = default;
    InlineSpanList(const InlineSpanList& other);
    InlineSpanList& operator=(const InlineSpanList& other);
    InlineSpanList(InlineSpanList&&) noexcept = default;
    InlineSpanList& operator=(InlineSpanList&&) noexcept = default;

    // Length of the style buffer: the end of the last span.
    uint64_t GetStyleLength() const { return spans.empty() ? 0 : spans.back().end; }
    // Appends a span; the styles no longer fit the spans, so the style buffer goes.
    void AppendSpan(uint64_t begin, uint64_t end, LineState state);
};

} // namespace ondrix::konfa::engine
