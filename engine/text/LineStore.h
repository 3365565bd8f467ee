// The line store of a compared text: lines, their text blocks, inline spans and bookmarks.
#pragma once

#include "engine/EngineBase.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace ondrix::konfa::engine {

// The user's bookmark on a line or byte position: a handle to data that exists exactly while its type
// (low 7 bits used) is non-zero. Copies never share data.
class Bookmark {
public:
    Bookmark() = default;
    Bookmark(const Bookmark& other) { Clone(other); }
    Bookmark(Bookmark&& other) noexcept = default;
    Bookmark& operator=(const Bookmark& other);
    Bookmark& operator=(Bookmark&& other) noexcept = default;

    // New type = (type & mask) | (old type & ~mask); a zero type frees the data. The comment is replaced
    // whenever a bookmark remains.
    void Set(uint8_t type, uint8_t mask, const std::u16string& comment);
    std::u16string GetComment() const { return m_data ? m_data->comment : std::u16string(); }
    uint8_t GetType() const { return m_data ? static_cast<uint8_t>(m_data->type & 0x7Fu) : 0; }
    bool HasData() const { return m_data != nullptr; }

    // Saved results: the type, whether there is a comment, and the comment when there is one. Loading
    // refuses a type above 0x7F.
    void Serialize(base::ByteStream& archive);

private:
    struct Data {
        std::u16string comment;
        uint8_t type = 0;
    };

    void Clone(const Bookmark& other);

    std::unique_ptr<Data> m_data;
};

// The state of a character range [begin, end) of one line against one neighbouring file.
struct InlineSpan {
    uint64_t begin = 0;
    uint64_t end = 0;
    LineState state = DiffConstants::Unchanged;

    bool operator==(const InlineSpan& other) const = default;

    // Saved results: begin, end, and the state as one byte. Loading refuses a state above 3; the line
    // that owns the span checks its range.
    void Serialize(base::ByteStream& archive);
};

// The character-level result of one line against one neighbour: spans in ascending, non-overlapping order
// and, once syntax colouring stores a style, one style byte per character up to the last span's end.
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
};

// Room for the texts of many lines in one allocation, shared by counted references: a file's lines
// are decoded one after another into a few large blocks instead of one allocation per line. A text
// in a block never changes once a line refers to it.
class SharedTextBlock {
public:
    // A block with room for `capacity` units and one reference, held by the caller.
    static SharedTextBlock* Create(size_t capacity);

    char16_t* Data() { return reinterpret_cast<char16_t*>(this + 1); }
    size_t Capacity() const { return m_capacity; }
    void AddRef() { m_references.fetch_add(1, std::memory_order_relaxed); }
    void Release() {
        if (m_references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            Destroy();
        }
    }
    // Many references at once, for a writer that hands them out one line at a time.
    void AddRefs(uint32_t count) { m_references.fetch_add(count, std::memory_order_relaxed); }
    void ReleaseRefs(uint32_t count) {
        if (count != 0 && m_references.fetch_sub(count, std::memory_order_acq_rel) == count) {
            Destroy();
        }
    }

private:
    explicit SharedTextBlock(size_t capacity) : m_capacity(capacity) {}
    void Destroy();

    std::atomic<uint32_t> m_references{1};
    size_t m_capacity;
};

// The characters of one line, read-only: either a stretch of a shared block or a block of its own.
// Copies share the characters; replacing the text (assignment, assign) never changes what other
// copies see.
class LineText {
public:
    using value_type = char16_t;
    using size_type = size_t;
    using const_iterator = const char16_t*;
    using iterator = const char16_t*;
    static constexpr size_t npos = std::u16string::npos;

    LineText() = default;
    explicit LineText(std::u16string_view text) { assign(text.data(), text.size()); }
    explicit LineText(const std::u16string& text) { assign(text.data(), text.size()); }
    explicit LineText(const char16_t* text) : LineText(std::u16string_view(text)) {}
    // The longest text: lengths are kept in 32 bits, so a line takes 32 bytes.
    static constexpr size_t kMaxSize = 0xFFFFFFFFu;

    // `count` (at most kMaxSize) units at `data` inside `block`; takes a reference to the block.
    LineText(SharedTextBlock* block, const char16_t* data, size_t count)
        : m_data(data), m_block(block), m_size(static_cast<uint32_t>(count)) {
        if (m_block) {
            m_block->AddRef();
        }
    }
    // The same with a reference to the block the caller already holds and gives to the text.
    struct AdoptReference {};
    LineText(SharedTextBlock* block, const char16_t* data, size_t count, AdoptReference)
        : m_data(data), m_block(block), m_size(static_cast<uint32_t>(count)) {}
    LineText(const LineText& other) : m_data(other.m_data), m_block(other.m_block), m_size(other.m_size) {
        if (m_block) {
            m_block->AddRef();
        }
    }
    LineText(LineText&& other) noexcept
        : m_data(std::exchange(other.m_data, u"")), m_block(std::exchange(other.m_block, nullptr)),
          m_size(std::exchange(other.m_size, 0u)) {}
    LineText& operator=(const LineText& other) {
        LineText copy(other);
        swap(copy);
        return *this;
    }
    LineText& operator=(LineText&& other) noexcept {
        LineText moved(std::move(other));
        swap(moved);
        return *this;
    }
    LineText& operator=(std::u16string_view text) {
        assign(text.data(), text.size());
        return *this;
    }
    LineText& operator=(const std::u16string& text) { return *this = std::u16string_view(text); }
    LineText& operator=(const char16_t* text) { return *this = std::u16string_view(text); }
    ~LineText() {
        if (m_block) {
            m_block->Release();
        }
    }

    // Replaces the text by a copy of the units in a block of its own; throws std::length_error beyond
    // kMaxSize units.
    void assign(const char16_t* data, size_t count);
    void swap(LineText& other) noexcept {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_block, other.m_block);
    }

    size_t size() const { return m_size; }
    size_t length() const { return m_size; }
    bool empty() const { return m_size == 0; }
    const char16_t* data() const { return m_data; }
    // The shared block the text lies in; null for a text of its own or none.
    SharedTextBlock* GetBlock() const { return m_block; }
    const char16_t& operator[](size_t i) const { return m_data[i]; }
    const char16_t* begin() const { return m_data; }
    const char16_t* end() const { return m_data + m_size; }
    std::u16string_view view() const { return std::u16string_view(m_data, m_size); }
    std::u16string str() const { return std::u16string(m_data, m_size); }
    std::u16string substr(size_t position, size_t count = npos) const {
        return std::u16string(view().substr(position, count));
    }
    operator std::u16string_view() const { return view(); }
    operator std::u16string() const { return str(); }

    friend bool operator==(const LineText& a, const LineText& b) { return a.view() == b.view(); }
    friend bool operator==(const LineText& a, std::u16string_view b) { return a.view() == b; }
    friend bool operator==(const LineText& a, const std::u16string& b) { return a.view() == b; }
    friend bool operator==(const LineText& a, const char16_t* b) {
        return a.view() == std::u16string_view(b);
    }

private:
    // Never null, so that an empty text still has a valid position to search.
    const char16_t* m_data = u"";
    SharedTextBlock* m_block = nullptr;
    uint32_t m_size = 0;
};

// The parts of a line that few lines have: the bookmark and the character-level results. A line keeps
// them out of its own record, so that lines without them stay small.
struct LineExtras {
    Bookmark bookmark;
    std::unique_ptr<InlineSpanList> spans[2];

    LineExtras() = default;
    // Copies never share lists or bookmark data.
    LineExtras(const LineExtras& other);
    LineExtras& operator=(const LineExtras&) = delete;

    bool IsEmpty() const { return !bookmark.HasData() && !spans[0] && !spans[1]; }
};

// One text line of a compared file: its characters followed by its line ending, the character-level
// results against the previous (slot 0) and next (slot 1) file, its bookmark, and a flags word:
// bits 0-1 lineEndingLength, 2-3 stateAgainstPrevious, 4-5 stateAgainstNext, 8-15 indentLevel.
struct Line {
    // The flags word shares the text's padding: a line is 32 bytes, and files hold millions of lines.
    [[no_unique_address]] LineText text;
    uint16_t flags = 0;

    Line() = default;
    // The text already ends with its line ending of the given length (0, 1 or 2).
    Line(std::u16string text, unsigned lineEndingLength);
    Line(const char16_t* first, const char16_t* last, unsigned lineEndingLength);
    Line(LineText text, unsigned lineEndingLength);
    Line(const Line& other);
    Line& operator=(const Line& other);
    Line(Line&&) noexcept = default;
    Line& operator=(Line&&) noexcept = default;

    // The slot's list, null when there is none. Reading never allocates.
    const InlineSpanList* GetSpans(int slot) const {
        return m_extras ? m_extras->spans[slot].get() : nullptr;
    }
    // The slot's owner, for writers: makes room for the line's extras when it has none yet.
    std::unique_ptr<InlineSpanList>& Spans(int slot) { return Extras().spans[slot]; }
    // Drops the slot's list, if any.
    void ResetSpans(int slot) {
        if (m_extras) {
            m_extras->spans[slot].reset();
            ReleaseEmptyExtras();
        }
    }

    // The line's bookmark; an empty one when it has none.
    const Bookmark& GetBookmark() const { return m_extras ? m_extras->bookmark : kNoBookmark; }
    // As Bookmark::Set on the line's bookmark.
    void SetBookmark(uint8_t type, uint8_t mask, const std::u16string& comment);
    void SetBookmark(const Bookmark& bookmark);
    void SetBookmark(Bookmark&& bookmark);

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
    // Slot 0: against the previous file; slot 1: against the next file.
    LineState GetState(int slot) const {
        return slot == 0 ? GetStateAgainstPrevious() : GetStateAgainstNext();
    }
    void SetState(int slot, LineState state) {
        slot == 0 ? SetStateAgainstPrevious(state) : SetStateAgainstNext(state);
    }
    unsigned GetIndentLevel() const { return flags >> 8; }
    void SetIndentLevel(unsigned level) {
        flags = static_cast<uint16_t>((flags & 0xFFu) | ((level & 0xFFu) << 8));
    }

    // Length of the text without its line ending. A line ending longer than the text (never made by the
    // readers) counts as the whole text.
    uint64_t GetContentLength() const {
        uint64_t ending = GetLineEndingLength();
        return text.size() > ending ? text.size() - ending : 0;
    }

    // The text becomes the first contentLength + endingLength characters.
    void SetText(const char16_t* characters, uint64_t contentLength, unsigned endingLength);
    // One span over the whole text in that state, or no list when it is the slot's own state.
    void SetInlineState(int slot, LineState state);
    // Keeps a copy of the list unless all its spans have the slot's own state.
    void SetInlineSpans(int slot, const InlineSpanList& list);
    // Exchanges the two neighbour slots, first swapping Inserted and Removed in the given slot.
    void SwapNeighbourSlots(int slot);

    // Saved results: bookmark, text, the four flag fields as 16-bit values, then each slot's span list
    // when present (style buffers are not stored). Loading checks every field against the line's text
    // (line ending within the text, states 0-3, spans ordered and inside the text) before it replaces
    // the line, and keeps flag bits 6-7.
    void Serialize(base::ByteStream& archive);

private:
    static const Bookmark kNoBookmark;

    LineExtras& Extras() {
        if (!m_extras) {
            m_extras = std::make_unique<LineExtras>();
        }
        return *m_extras;
    }
    // Frees the extras once nothing is left in them.
    void ReleaseEmptyExtras() {
        if (m_extras && m_extras->IsEmpty()) {
            m_extras.reset();
        }
    }

    std::unique_ptr<LineExtras> m_extras;
};

static_assert(sizeof(void*) != 8 || sizeof(Line) == 32, "a line record is 32 bytes");

// Elements a chunk holds unless told otherwise: 4096, or fewer so that its storage stays below 128 KiB.
// The C library maps each allocation of that size or more apart, and every such mapping holds up the
// page faults of the other threads (the lines of a large file are read on many at once).
template <class T>
inline constexpr size_t kDefaultChunkCapacity = std::min<size_t>(4096,
                                                                 ((size_t{128} << 10) - 64) / sizeof(T));

// A fixed block of Capacity elements with free room at both ends; elements occupy [first, last) of the
// storage, which is allocated once.
template <class T, size_t Capacity = kDefaultChunkCapacity<T>, class Alloc = std::allocator<T>> class Chunk {
    static_assert(std::is_nothrow_move_constructible_v<T> && std::is_nothrow_move_assignable_v<T>,
                  "chunk elements move without failing");

public:
    static constexpr size_t kCapacity = Capacity;

    Chunk() : storage(std::allocator_traits<Alloc>::allocate(alloc, Capacity)) {}
    ~Chunk() {
        DestroyRange(first, last);
        std::allocator_traits<Alloc>::deallocate(alloc, storage, Capacity);
    }
    Chunk(const Chunk&) = delete;
    Chunk& operator=(const Chunk&) = delete;

    uint64_t Size() const { return last - first; }
    T& operator[](uint64_t position) { return storage[first + position]; }
    const T& operator[](uint64_t position) const { return storage[first + position]; }
    T* Data() { return storage + first; }
    const T* Data() const { return storage + first; }

    void PushBack(const T& value) { EmplaceBack(value); }
    void PushBack(T&& value) { EmplaceBack(std::move(value)); }
    template <class... Args> T& EmplaceBack(Args&&... args) {
        if (last == Capacity) {
            throw std::out_of_range("chunk is full");
        }
        T* slot = ::new (static_cast<void*>(storage + last)) T(std::forward<Args>(args)...);
        ++last;
        return *slot;
    }

    // Inserts n copies of value before position (counted from first), taking room on the side with fewer
    // elements to move first. Requires n <= Capacity - Size().
    void Insert(uint64_t position, uint64_t n, const T& value);
    // Removes n elements from position on; the elements in front of them move toward the back.
    void Erase(uint64_t position, uint64_t n);

    uint64_t first = 0;
    uint64_t last = 0;
    Alloc alloc;
    T* storage;

private:
    void DestroyRange(uint64_t from, uint64_t to) {
        for (uint64_t i = from; i < to; ++i) {
            storage[i].~T();
        }
    }
    // Move-constructs the element at slot `from` into the raw slot `to` and destroys the source.
    void Relocate(uint64_t from, uint64_t to) noexcept {
        ::new (static_cast<void*>(storage + to)) T(std::move(storage[from]));
        storage[from].~T();
    }
};

template <class T, size_t Capacity, class Alloc>
void Chunk<T, Capacity, Alloc>::Insert(uint64_t position, uint64_t n, const T& value) {
    if (n == 0) {
        return;
    }
    uint64_t size = Size();
    if (position > size) {
        throw std::out_of_range("index out of range");
    }
    if (n > Capacity - size) {
        throw std::out_of_range("chunk is full");
    }
    uint64_t after = size - position;
    uint64_t frontRoom = first;
    uint64_t backRoom = Capacity - last;
    uint64_t a = 0;
    uint64_t b = 0;
    if (position > after) {
        b = std::min(backRoom, n);
        a = std::min(frontRoom, n - b);
    } else {
        a = std::min(frontRoom, n);
        b = std::min(backRoom, n - a);
    }
    // Front elements move toward the front, frontmost first; back elements toward the back, last first.
    for (uint64_t i = 0; i < position && a > 0; ++i) {
        Relocate(first + i, first + i - a);
    }
    for (uint64_t i = after; i > 0 && b > 0; --i) {
        Relocate(first + position + i - 1, first + position + i - 1 + b);
    }
    uint64_t oldFirst = first;
    first -= a;
    last += b;
    uint64_t made = 0;
    try {
        for (; made < n; ++made) {
            ::new (static_cast<void*>(storage + first + position + made)) T(value);
        }
    } catch (...) {
        // Undo: drop the copies made so far and move the elements back where they were.
        DestroyRange(first + position, first + position + made);
        for (uint64_t i = 1; i <= after && b > 0; ++i) {
            Relocate(first + position + n + i - 1, oldFirst + position + i - 1);
        }
        for (uint64_t i = position; i > 0 && a > 0; --i) {
            Relocate(first + i - 1, oldFirst + i - 1);
        }
        first = oldFirst;
        last = oldFirst + size;
        throw;
    }
}

template <class T, size_t Capacity, class Alloc>
void Chunk<T, Capacity, Alloc>::Erase(uint64_t position, uint64_t n) {
    if (n == 0) {
        return;
    }
    for (uint64_t i = position; i > 0; --i) {
        storage[first + i - 1 + n] = std::move(storage[first + i - 1]);
    }
    DestroyRange(first, first + n);
    first += n;
}

template <class T> class ChunkedArrayIterator;

// An ordered list of shared, fixed-capacity chunks with the global index of each chunk's first element:
// insertion or removal in the middle moves at most one chunk's elements, lookups are a binary search.
template <class T> class ChunkedArray {
public:
    using ChunkType = Chunk<T>;
    static constexpr uint64_t kChunkCapacity = ChunkType::kCapacity;

    struct ChunkEntry {
        std::shared_ptr<ChunkType> chunk;
        uint64_t firstIndex = 0;
    };

    ChunkedArray() = default;
    ChunkedArray(const ChunkedArray& other) { Assign(other); }
    ChunkedArray& operator=(const ChunkedArray& other) {
        Assign(other);
        return *this;
    }
    ChunkedArray(ChunkedArray&& other) noexcept
        : entries(std::move(other.entries)), count(std::exchange(other.count, 0)) {}
    ChunkedArray& operator=(ChunkedArray&& other) noexcept {
        entries = std::move(other.entries);
        count = std::exchange(other.count, 0);
        return *this;
    }

    uint64_t Size() const { return count; }
    bool Empty() const { return count == 0; }

    T& At(uint64_t i) {
        const ChunkEntry& entry = entries[FindChunk(i)];
        return (*entry.chunk)[i - entry.firstIndex];
    }
    const T& At(uint64_t i) const { return const_cast<ChunkedArray*>(this)->At(i); }
    T& operator[](uint64_t i) { return At(i); }
    const T& operator[](uint64_t i) const { return At(i); }

    // Position in `entries` of the chunk that holds element i.
    size_t FindChunk(uint64_t i) const;

    // Inserts n copies of value before element a; a equal to the count appends.
    void Insert(uint64_t a, uint64_t n, const T& value);
    void Remove(uint64_t a, uint64_t n);
    // An element-by-element copy in fresh chunks; chunks are never shared between arrays.
    void Assign(const ChunkedArray& other);

    void PushBack(const T& value) { EmplaceBack(value); }
    void PushBack(T&& value) { EmplaceBack(std::move(value)); }
    template <class... Args> T& EmplaceBack(Args&&... args) {
        if (entries.empty() || entries.back().chunk->last == kChunkCapacity) {
            entries.push_back(ChunkEntry{std::make_shared<ChunkType>(), count});
        }
        T& element = entries.back().chunk->EmplaceBack(std::forward<Args>(args)...);
        ++count;
        return element;
    }
    void Clear() {
        entries.clear();
        count = 0;
    }
    // Moves the elements of other behind these, chunk by chunk; other is left empty.
    void Append(ChunkedArray&& other) {
        entries.reserve(entries.size() + other.entries.size());
        for (ChunkEntry& entry : other.entries) {
            const uint64_t size = entry.chunk->Size();
            if (size != 0) {
                entries.push_back(ChunkEntry{std::move(entry.chunk), count});
                count += size;
            }
        }
        other.Clear();
    }

    ChunkedArrayIterator<T> begin();
    ChunkedArrayIterator<T> end();
    // Iterator at element i (the end iterator for i equal to the count).
    ChunkedArrayIterator<T> IteratorAt(uint64_t i);

    std::vector<ChunkEntry> entries;
    uint64_t count = 0;

private:
    void Renumber(size_t from, uint64_t firstIndex) {
        for (size_t e = from; e < entries.size(); ++e) {
            entries[e].firstIndex = firstIndex;
            firstIndex += entries[e].chunk->Size();
        }
    }
};

template <class T> size_t ChunkedArray<T>::FindChunk(uint64_t i) const {
    if (i >= count) {
        throw std::out_of_range("array index is out of range");
    }
    // Chunks filled by appending are all full: try the direct guess before searching.
    size_t guess = static_cast<size_t>(i / kChunkCapacity);
    if (guess < entries.size()) {
        const ChunkEntry& entry = entries[guess];
        if (i >= entry.firstIndex && i - entry.firstIndex < entry.chunk->Size()) {
            return guess;
        }
    }
    size_t low = 0;
    size_t high = entries.size();
    while (low < high) {
        size_t middle = (low + high) / 2;
        const ChunkEntry& entry = entries[middle];
        if (i < entry.firstIndex) {
            high = middle;
        } else if (i - entry.firstIndex >= entry.chunk->Size()) {
            low = middle + 1;
        } else {
            return middle;
        }
    }
    throw std::out_of_range("array index is out of range");
}

template <class T> void ChunkedArray<T>::Insert(uint64_t a, uint64_t n, const T& value) {
    if (a == count) {
        for (uint64_t k = 0; k < n; ++k) {
            PushBack(value);
        }
        return;
    }
    if (a > count) {
        throw std::out_of_range("index out of range");
    }
    if (n == 0) {
        return;
    }
    size_t e = FindChunk(a);
    ChunkType& chunk = *entries[e].chunk;
    if (n <= kChunkCapacity - chunk.Size()) {
        chunk.Insert(a - entries[e].firstIndex, n, value);
        count += n;
        Renumber(e, entries[e].firstIndex);
        return;
    }
    if (a != entries[e].firstIndex) {
        // Split: the elements in front of a go to a chunk of their own before e.
        uint64_t front = a - entries[e].firstIndex;
        auto head = std::make_shared<ChunkType>();
        for (uint64_t k = 0; k < front; ++k) {
            head->PushBack(std::move(chunk[k]));
        }
        entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(e),
                       ChunkEntry{head, entries[e].firstIndex});
        ++e;
        entries[e].chunk->Erase(0, front);
        entries[e].firstIndex = a;
    }
    size_t current = e;
    uint64_t left = n;
    while (left > 0) {
        uint64_t take = std::min<uint64_t>(left, kChunkCapacity);
        auto fresh = std::make_shared<ChunkType>();
        fresh->Insert(0, take, value);
        entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(current),
                       ChunkEntry{std::move(fresh), entries[current].firstIndex});
        left -= take;
        count += take;
    }
    Renumber(current, entries[current].firstIndex);
}

template <class T> void ChunkedArray<T>::Remove(uint64_t a, uint64_t n) {
    if (n == 0) {
        return;
    }
    if (count < a || count - a < n) {
        throw std::out_of_range("removing too much");
    }
    size_t first = FindChunk(a);
    uint64_t firstIndex = entries[first].firstIndex;
    count -= n;
    size_t c = first;
    while (n > 0) {
        ChunkEntry& entry = entries[c];
        uint64_t size = entry.chunk->Size();
        uint64_t k = 0;
        if (a != entry.firstIndex || n < size) {
            k = std::min(n, entry.firstIndex + size - a);
            entry.chunk->Erase(a - entry.firstIndex, k);
            ++c;
        } else {
            k = size;
            entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(c));
        }
        n -= k;
        a += k;
    }
    if (first < entries.size()) {
        Renumber(first, firstIndex);
    }
}

template <class T> void ChunkedArray<T>::Assign(const ChunkedArray& other) {
    if (this == &other) {
        return;
    }
    std::vector<ChunkEntry> copies;
    copies.reserve(other.entries.size());
    for (const ChunkEntry& entry : other.entries) {
        auto fresh = std::make_shared<ChunkType>();
        // Keep the source chunk's layout, so later edits behave the same on both arrays.
        fresh->first = fresh->last = entry.chunk->first;
        for (uint64_t k = 0; k < entry.chunk->Size(); ++k) {
            fresh->EmplaceBack((*entry.chunk)[k]);
        }
        copies.push_back(ChunkEntry{std::move(fresh), entry.firstIndex});
    }
    entries = std::move(copies);
    count = other.count;
}

// {entry, offset within that chunk}; the end iterator is {entries.size(), 0}. Steps of fewer than 20
// places walk, longer moves jump through the index.
template <class T> class ChunkedArrayIterator {
public:
    ChunkedArrayIterator() = default;
    ChunkedArrayIterator(ChunkedArray<T>* array, size_t entry, uint64_t offset)
        : m_array(array), m_entry(entry), m_offset(offset) {}

    void Advance(int64_t n);
    ChunkedArrayIterator& operator++() {
        Advance(1);
        return *this;
    }
    ChunkedArrayIterator& operator--() {
        Advance(-1);
        return *this;
    }
    T& operator*() const { return (*m_array->entries[m_entry].chunk)[m_offset]; }
    T* operator->() const { return &**this; }
    bool operator==(const ChunkedArrayIterator& other) const {
        return m_entry == other.m_entry && m_offset == other.m_offset;
    }

    bool IsEnd() const { return m_entry >= m_array->entries.size(); }
    // Global index of the element (the count at the end).
    uint64_t GetIndex() const {
        return IsEnd() ? m_array->count : m_array->entries[m_entry].firstIndex + m_offset;
    }
    size_t GetEntry() const { return m_entry; }
    ChunkedArray<T>* GetArray() const { return m_array; }
    uint64_t GetOffset() const { return m_offset; }

private:
    ChunkedArray<T>* m_array = nullptr;
    size_t m_entry = 0;
    uint64_t m_offset = 0;
};

template <class T> void ChunkedArrayIterator<T>::Advance(int64_t n) {
    auto& entries = m_array->entries;
    if (n >= -19 && n <= -1) {
        for (int64_t k = 0; k < -n; ++k) {
            if (m_offset == 0) {
                if (m_entry == 0) {
                    throw std::out_of_range("array index is out of range");
                }
                --m_entry;
                m_offset = entries[m_entry].chunk->Size() - 1;
            } else {
                --m_offset;
            }
        }
    } else if (n >= 1 && n <= 19) {
        for (int64_t k = 0; k < n && m_entry < entries.size(); ++k) {
            if (++m_offset == entries[m_entry].chunk->Size()) {
                ++m_entry;
                m_offset = 0;
            }
        }
    } else if (n != 0) {
        uint64_t index = GetIndex() + static_cast<uint64_t>(n);
        if (index == m_array->count) {
            m_entry = entries.size();
            m_offset = 0;
        } else {
            m_entry = m_array->FindChunk(index);
            m_offset = index - entries[m_entry].firstIndex;
        }
    }
}

template <class T> ChunkedArrayIterator<T> ChunkedArray<T>::begin() {
    return ChunkedArrayIterator<T>(this, 0, 0);
}

template <class T> ChunkedArrayIterator<T> ChunkedArray<T>::end() {
    return ChunkedArrayIterator<T>(this, entries.size(), 0);
}

template <class T> ChunkedArrayIterator<T> ChunkedArray<T>::IteratorAt(uint64_t i) {
    if (i == count) {
        return end();
    }
    size_t e = FindChunk(i);
    return ChunkedArrayIterator<T>(this, e, i - entries[e].firstIndex);
}

using LineChunkList = ChunkedArray<Line>;
using LineIterator = ChunkedArrayIterator<Line>;

// Fast sequential access to one state field of a side's lines: remembers the chunk of the last access,
// so walks in either direction cost no lookup inside a chunk. Slot 0 reads stateAgainstPrevious, slot 1
// stateAgainstNext.
class LineStateAccess {
public:
    LineStateAccess(LineChunkList& lines, int slot) : m_lines(lines), m_shift(slot == 0 ? 2 : 4) {}

    LineState Get(uint64_t i) { return static_cast<LineState>((Flags(i) >> m_shift) & 3u); }
    void Set(uint64_t i, LineState state) {
        uint16_t& flags = Flags(i);
        flags = static_cast<uint16_t>((flags & ~(3u << m_shift)) | ((state & 3u) << m_shift));
    }
    bool IsChanged(uint64_t i) { return ((Flags(i) >> m_shift) & 3u) != 0; }
    Line& LineAt(uint64_t i) {
        Locate(i);
        return m_base[i - m_begin];
    }

private:
    uint16_t& Flags(uint64_t i) {
        Locate(i);
        return m_base[i - m_begin].flags;
    }
    void Locate(uint64_t i) {
        if (i - m_begin >= m_size) {
            size_t e = m_lines.FindChunk(i);
            auto& entry = m_lines.entries[e];
            m_base = entry.chunk->Data();
            m_begin = entry.firstIndex;
            m_size = entry.chunk->Size();
        }
    }

    LineChunkList& m_lines;
    unsigned m_shift;
    Line* m_base = nullptr;
    uint64_t m_begin = 0;
    uint64_t m_size = 0;
};

// A caret or selection position of the text panels. Positions are ordered by line + 1 (so the all-ones
// line stands before line 0), then column.
struct TextPosition {
    uint64_t column = 0;
    uint8_t flag = 0;
    uint64_t line = 0;

    bool operator==(const TextPosition& other) const = default;
};

bool IsBefore(const TextPosition& a, const TextPosition& b);

// Text was inserted at from and now ends at to.
TextPosition AdjustPositionForInsertion(const TextPosition& position, const TextPosition& from,
                                        const TextPosition& to);
// The text from `from` to `to` was deleted.
TextPosition AdjustPositionForDeletion(const TextPosition& position, const TextPosition& from,
                                       const TextPosition& to);

} // namespace ondrix::konfa::engine
