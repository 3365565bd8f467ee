/*
 * Gives a line's span list deep copies, duplicating the style buffer it owns, and discards those
 * styles when a span is appended.
 */
#include "engine/InlineSpanList.h"

#include <algorithm>

namespace ondrix::konfa::engine {

InlineSpanList::InlineSpanList(const InlineSpanList& other) : spans(other.spans) {
    if (other.styleBuffer) {
        // This reads the new object's own spans, which the initializer list has already copied.
        uint64_t length = GetStyleLength();
        styleBuffer = std::make_unique<uint8_t[]>(length);
        std::copy_n(other.styleBuffer.get(), length, styleBuffer.get());
    }
}

InlineSpanList& InlineSpanList::operator=(const InlineSpanList& other) {
    if (this != &other) {
        InlineSpanList copy(other);
        *this = std::move(copy);
    }
    return *this;
}

void InlineSpanList::AppendSpan(uint64_t begin, uint64_t end, LineState state) {
    spans.push_back(InlineSpan{begin, end, state});
    styleBuffer.reset();
}

} // namespace ondrix::konfa::engine
