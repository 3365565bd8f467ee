/*
 * Builds lines from text or a character range and deep-copies them, so that copies never share
 * span lists.
 */
#include "engine/Line.h"

namespace ondrix::konfa::engine {

Line::Line(std::u16string text, unsigned lineEndingLength) : text(std::move(text)) {
    SetLineEndingLength(lineEndingLength);
}

Line::Line(const char16_t* first, const char16_t* last, unsigned lineEndingLength) : text(first, last) {
    SetLineEndingLength(lineEndingLength);
}

// The mask clears bits 6-7 of the flags, so a copy starts with them at zero, whereas a move keeps
// them.
Line::Line(const Line& other) : text(other.text), flags(other.flags & 0xFF3Fu) {
    for (int slot = 0; slot < 2; ++slot) {
        if (other.spans[slot]) {
            spans[slot] = std::make_unique<InlineSpanList>(*other.spans[slot]);
        }
    }
}

Line& Line::operator=(const Line& other) {
    if (this != &other) {
        Line copy(other);
        *this = std::move(copy);
    }
    return *this;
}

} // namespace ondrix::konfa::engine
