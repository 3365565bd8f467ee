// The line store of a compared text: lines, their text blocks, inline spans and bookmarks.
#include "engine/text/LineStore.h"

#include <algorithm>
#include <limits>
#include <new>

namespace ondrix::konfa::engine {

// Manages what a line record owns: a reference-counted text, plus optional extras holding a
// bookmark and up to two span lists. Copies share the text's characters but duplicate bookmarks
// and spans. The line's setters create extras on demand and drop them once empty, so a line
// without extras simply has no bookmark and no spans. Two free functions at the end shift text
// positions after an insertion or deletion.
void Bookmark::Clone(const Bookmark& other) {
    if (other.m_data) {
        m_data = std::make_unique<Data>(*other.m_data);
    }
}

Bookmark& Bookmark::operator=(const Bookmark& other) {
    if (this != &other) {
        // Going through Set reuses data this bookmark already holds; mask 0x7F replaces the seven
        // type bits that GetType reports.
        Set(other.GetType(), 0x7F, other.GetComment());
    }
    return *this;
}

void Bookmark::Set(uint8_t type, uint8_t mask, const std::u16string& comment) {
    uint8_t newType = static_cast<uint8_t>(type & mask);
    if (m_data) {
        // Bits outside the mask survive: old type 0x05 with type 0x02 and mask 0x03 gives 0x02 |
        // 0x04 = 0x06.
        newType = static_cast<uint8_t>(newType | (m_data->type & ~mask));
    }
    if (newType == 0) {
        m_data.reset();
        return;
    }
    if (m_data) {
        m_data->type = newType;
        if (&comment != &m_data->comment) {
            m_data->comment = comment;
        }
    } else {
        m_data = std::make_unique<Data>(Data{comment, newType});
    }
}

InlineSpanList::InlineSpanList(const InlineSpanList& other) : spans(other.spans) {
    if (other.styleBuffer) {
        // The spans are already copied here, so this length also fits the source's buffer.
        uint64_t length = GetStyleLength();
        styleBuffer = std::make_unique<uint8_t[]>(length);
        std::copy_n(other.styleBuffer.get(), length, styleBuffer.get());
    }
}

InlineSpanList& InlineSpanList::operator=(const InlineSpanList& other) {
    if (this != &other) {
        // Copying first means a failed allocation leaves the old spans and styles intact.
        InlineSpanList copy(other);
        *this = std::move(copy);
    }
    return *this;
}

SharedTextBlock* SharedTextBlock::Create(size_t capacity) {
    // Rejects capacities whose byte count, header included, would wrap around and allocate too
    // little.
    if (capacity > (std::numeric_limits<size_t>::max() - sizeof(SharedTextBlock)) / sizeof(char16_t)) {
        throw std::bad_alloc();
    }
    void* memory = ::operator new(sizeof(SharedTextBlock) + capacity * sizeof(char16_t));
    return ::new (memory) SharedTextBlock(capacity);
}

// Runs when the last reference goes. Header and characters share one raw allocation, so the
// destructor call and the release of memory are separate steps.
void SharedTextBlock::Destroy() {
    this->~SharedTextBlock();
    ::operator delete(static_cast<void*>(this));
}

void LineText::assign(const char16_t* data, size_t count) {
    if (count > kMaxSize) {
        throw std::length_error("line too long");
    }
    // The old block lives until fresh is destroyed after the swap, so data may point into the
    // current text. With count 0, fresh keeps its non-null empty string.
    LineText fresh;
    if (count != 0) {
        SharedTextBlock* block = SharedTextBlock::Create(count);
        std::copy_n(data, count, block->Data());
        // Create returns a block with one reference, which fresh takes over without AddRef.
        fresh.m_block = block;
        fresh.m_data = block->Data();
        fresh.m_size = static_cast<uint32_t>(count);
    }
    swap(fresh);
}

Line::Line(std::u16string text, unsigned lineEndingLength) : text(text) {
    SetLineEndingLength(lineEndingLength);
}

Line::Line(const char16_t* first, const char16_t* last, unsigned lineEndingLength)
    : text(std::u16string_view(first, static_cast<size_t>(last - first))) {
    SetLineEndingLength(lineEndingLength);
}

Line::Line(LineText text, unsigned lineEndingLength) : text(std::move(text)) {
    SetLineEndingLength(lineEndingLength);
}

LineExtras::LineExtras(const LineExtras& other) : bookmark(other.bookmark) {
    for (int slot = 0; slot < 2; ++slot) {
        if (other.spans[slot]) {
            spans[slot] = std::make_unique<InlineSpanList>(*other.spans[slot]);
        }
    }
}

// GetBookmark returns this by reference for lines without extras, so it must outlive them all.
const Bookmark Line::kNoBookmark{};

// Bits 6-7 belong to no field and are not copied.
Line::Line(const Line& other) : text(other.text), flags(other.flags & 0xFF3Fu) {
    // Spans() can leave extras with nothing in them; a copy does not carry these along.
    if (other.m_extras && !other.m_extras->IsEmpty()) {
        m_extras = std::make_unique<LineExtras>(*other.m_extras);
    }
}

Line& Line::operator=(const Line& other) {
    if (this != &other) {
        Line copy(other);
        *this = std::move(copy);
    }
    return *this;
}

void Line::SetBookmark(uint8_t type, uint8_t mask, const std::u16string& comment) {
    // With no extras and no type bits to set, the result would be empty, so nothing is allocated.
    if (!m_extras && (type & mask) == 0) {
        return;
    }
    Extras().bookmark.Set(type, mask, comment);
    ReleaseEmptyExtras();
}

void Line::SetBookmark(const Bookmark& bookmark) {
    if (!m_extras && !bookmark.HasData()) {
        return;
    }
    Extras().bookmark = bookmark;
    ReleaseEmptyExtras();
}

void Line::SetBookmark(Bookmark&& bookmark) {
    if (!m_extras && !bookmark.HasData()) {
        return;
    }
    Extras().bookmark = std::move(bookmark);
    ReleaseEmptyExtras();
}

void Line::SetText(const char16_t* characters, uint64_t contentLength, unsigned endingLength) {
    // The text is replaced before the flags, so if assign throws, the old text keeps its matching
    // ending length. Existing spans are not adjusted.
    text.assign(characters, static_cast<size_t>(contentLength + endingLength));
    SetLineEndingLength(endingLength);
}

void Line::SetInlineState(int slot, LineState state) {
    if (state == GetState(slot)) {
        ResetSpans(slot);
        return;
    }
    std::unique_ptr<InlineSpanList>& owned = Spans(slot);
    if (!owned) {
        owned = std::make_unique<InlineSpanList>();
    }
    InlineSpanList& list = *owned;
    list.spans.clear();
    // The buffer's length follows the last span's end, so it cannot outlast the spans it was made
    // for.
    list.styleBuffer.reset();
    list.spans.push_back(InlineSpan{0, text.size(), state});
}

void Line::SetInlineSpans(int slot, const InlineSpanList& list) {
    LineState own = GetState(slot);
    // This also holds for an empty list, which therefore clears the slot. If list is the slot's
    // own, the reset destroys it, so it must not be read afterwards.
    if (std::all_of(list.spans.begin(), list.spans.end(),
                    [own](const InlineSpan& span) { return span.state == own; })) {
        ResetSpans(slot);
        return;
    }
    if (GetSpans(slot) == &list) {
        return;
    }
    std::unique_ptr<InlineSpanList>& owned = Spans(slot);
    if (owned) {
        *owned = list;
    } else {
        owned = std::make_unique<InlineSpanList>(list);
    }
}

void Line::SwapNeighbourSlots(int slot) {
    // The slot number refers to the order before the exchange, so Inserted and Removed are swapped
    // first. For slot 0 with states Inserted and Unchanged, the line ends with Unchanged against
    // previous and Removed against next.
    SetState(slot, SwapInsertedRemoved(GetState(slot)));
    LineState previous = GetStateAgainstPrevious();
    SetStateAgainstPrevious(GetStateAgainstNext());
    SetStateAgainstNext(previous);
    if (m_extras) {
        if (m_extras->spans[slot]) {
            for (InlineSpan& span : m_extras->spans[slot]->spans) {
                span.state = SwapInsertedRemoved(span.state);
            }
        }
        std::swap(m_extras->spans[0], m_extras->spans[1]);
    }
}

bool IsBefore(const TextPosition& a, const TextPosition& b) {
    // The unsigned addition wraps the all-ones line to 0. The flag takes no part in the order.
    uint64_t lineA = a.line + 1;
    uint64_t lineB = b.line + 1;
    return lineA < lineB || (lineA == lineB && a.column < b.column);
}

TextPosition AdjustPositionForInsertion(const TextPosition& position, const TextPosition& from,
                                        const TextPosition& to) {
    // A position exactly at from is not before it, so it moves along to the end of the inserted
    // text.
    if (IsBefore(position, from)) {
        return position;
    }
    TextPosition result = position;
    if (position.line == from.line) {
        result.line = to.line;
        result.column = position.column - from.column + to.column;
        result.flag = 0;
    } else {
        result.line = position.line - from.line + to.line;
    }
    return result;
}

TextPosition AdjustPositionForDeletion(const TextPosition& position, const TextPosition& from,
                                       const TextPosition& to) {
    if (IsBefore(position, from)) {
        return position;
    }
    // Positions inside the deleted range, both ends included, collapse to from and take its flag.
    if (!IsBefore(to, position)) {
        return from;
    }
    TextPosition result = position;
    if (position.line == to.line) {
        result.line = from.line;
        result.column = from.column - to.column + position.column;
        result.flag = 0;
    } else {
        result.line = position.line - to.line + from.line;
    }
    return result;
}

} // namespace ondrix::konfa::engine
