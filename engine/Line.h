#pragma once

#include "engine/DiffConstants.h"
#include "engine/InlineSpanList.h"

#include <cstdint>
#include <memory>
#include <string>

namespace ondrix::konfa::engine {

// One text line of a compared file: its characters followed by its line ending, the character-level
// results against the previous (slot 0) and next (slot 1) file, and a flags word:
// bits 0-1 lineEndingLength, 2-3 stateAgainstPrevious, 4-5 stateAgainstNext, 8-15 indentLevel.
struct Line {
    std::u16string text;
    std::unique_ptr<InlineSpanList> spans[2];
    uint16_t flags = 0;

    Line() = default;
    // The text already ends with its line ending of the given length (0, 1 or 2).
    Line(std::u16string text, unsigned lineEndingLength);
    Line(const char16_t* first, const char16_t* last, unsigned lineEndingLength);
    Line(const Line& other);
    Line& operator=(const Line& other);
    Line(Line&&) noexcept = default;
    Line& operator=(Line&&) noexcept = default;

    unsigned GetLineEndingLength() const { return flags & 3u; }
    void SetLineEndingLength(unsigned length) {
        flags = static_cast<uint16_t>((flags & ~3u) | (length & 3u));
    }
    LineState GetStateAgainstPrevious() const { return static_cast<LineState>((flags >> 2) & 3u); }
    void SetStateAgainstPrevious(LineState state) {
        flags = static_cast<uint16_t>((flags & ~0xCu) | ((state & 3u) << 2));
    }
    LineState GetStateAgainstNext() const { return static_cast<LineState>((flags >> 4) & 3u); }
    void SetStateAgainstNext(LineState state) {
        flags = static_cast<uint16_t>((flags & ~0x30u) | ((state & 3u) << 4));
    }
    unsigned GetIndentLevel() const { return flags >> 8; }
    void SetIndentLevel(unsigned level) {
        flags = static_cast<uint16_t>((flags & 0xFFu) | ((level & 0xFFu) << 8));
    }

    // Length of the text without its line ending. A line ending longer than the text (never made by
    // the readers) counts as the whole text.
    uint64_t GetContentLength() const {
        uint64_t ending = GetLineEndingLength();
        return text.size() > ending ? text.size() - ending : 0;
    }
};

} // namespace ondrix::konfa::engine
