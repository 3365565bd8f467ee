// The line store's chunked arrays: appending, inserting and removing across chunks, and faults.
#include "engine/text/LineStore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <numeric>
#include <random>
#include <vector>

using namespace ondrix::konfa::engine;

namespace {

// Allocations made while counting is on: a line without bookmark or lists must not allocate to be read.
bool g_countAllocations = false;
// The allocation test sets this to zero before it turns counting on. It is a plain counter without
// synchronisation, so counting belongs around code that runs on one thread.
size_t g_allocations = 0;

} // namespace

// This replaces the global operator for the whole test program, so library allocations count too
// while counting is on. The default array form calls this one, which brings buffers made with
// new[] into the count.
void* operator new(size_t size) {
    if (g_countAllocations) {
        ++g_allocations;
    }
    // malloc may answer a request for zero bytes with null, which would read as a failure here, so
    // such a request asks for one byte.
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    // Callers of this form of operator new don't test for null, so exhaustion has to be reported
    // by throwing.
    throw std::bad_alloc();
}

// Kept out of line: inlined into callers, the compiler would see memory from operator new reach free().
[[gnu::noinline]] void operator delete(void* memory) noexcept {
    std::free(memory);
}

// The compiler may call this form when it knows the object's size. It has to be replaced along
// with the plain one, because both must release memory that came from malloc.
[[gnu::noinline]] void operator delete(void* memory, size_t) noexcept {
    std::free(memory);
}

namespace {

using IntArray = ChunkedArray<int>;
// The fixed sizes expected by the split test below (904, 4096, 3996) hold for a capacity of 4096.
// If the capacity changes, those numbers have to be worked out again, while the expectations
// written with kCap follow by themselves.
constexpr uint64_t kCap = IntArray::kChunkCapacity;

// The elements are read straight from the chunks, past At and the iterators, so the result depends
// on neither firstIndex nor the lookup that uses it.
std::vector<int> Contents(const IntArray& array) {
    std::vector<int> result;
    for (const auto& entry : array.entries) {
        for (uint64_t k = 0; k < entry.chunk->Size(); ++k) {
            result.push_back((*entry.chunk)[k]);
        }
    }
    return result;
}

// Entries in order, firstIndex the running sum, no empty chunk, count the total.
void ExpectConsistent(const IntArray& array) {
    uint64_t index = 0;
    for (const auto& entry : array.entries) {
        EXPECT_EQ(entry.firstIndex, index);
        EXPECT_GT(entry.chunk->Size(), 0u);
        // last is a slot position, not a size: a chunk whose front was removed can hold few
        // elements and still have last at the capacity.
        EXPECT_LE(entry.chunk->last, kCap);
        index += entry.chunk->Size();
    }
    EXPECT_EQ(index, array.count);
}

// The sizes show how elements are spread over chunks, which Contents hides: two arrays with equal
// contents can be split differently.
std::vector<uint64_t> Sizes(const IntArray& array) {
    std::vector<uint64_t> sizes;
    for (const auto& entry : array.entries) {
        sizes.push_back(entry.chunk->Size());
    }
    return sizes;
}

// Each element equals its starting index, so after an edit a value tells where the element stood
// before.
IntArray Sequence(int n) {
    IntArray array;
    for (int k = 0; k < n; ++k) {
        array.PushBack(k);
    }
    return array;
}

// Only std::out_of_range is turned into text. Another exception type passes through and fails the
// calling test, and a call that doesn't throw gives the fixed text at the end.
template <class F> std::string OutOfRangeText(F&& action) {
    try {
        action();
    } catch (const std::out_of_range& e) {
        return e.what();
    }
    return "(no exception)";
}

} // namespace

// One element more than a chunk holds must open a second chunk: the first keeps 4096 elements and
// the second starts at index 4096 with one.
TEST(ChunkedArrayTest, AppendingFillsChunksInOrder) {
    IntArray array = Sequence(static_cast<int>(kCap) + 1);
    ASSERT_EQ(array.entries.size(), 2u);
    EXPECT_EQ(array.entries[0].firstIndex, 0u);
    EXPECT_EQ(array.entries[0].chunk->Size(), kCap);
    EXPECT_EQ(array.entries[1].firstIndex, kCap);
    EXPECT_EQ(array.entries[1].chunk->Size(), 1u);
    EXPECT_EQ(array.At(kCap), static_cast<int>(kCap));
}

TEST(ChunkedArrayTest, LargeInsertIntoFullChunkSplitsIt) {
    IntArray array = Sequence(static_cast<int>(kCap));
    array.Insert(100, 5000, -1);
    // The full chunk is cut at index 100, and the 5000 new elements get chunks of their own
    // between the halves. The part chunk comes first, 5000 - 4096 = 904, then a full one, then the
    // 4096 - 100 = 3996 old elements from behind the cut.
    EXPECT_EQ(Sizes(array), (std::vector<uint64_t>{100, 904, 4096, 3996}));
    std::vector<uint64_t> firsts;
    for (const auto& entry : array.entries) {
        firsts.push_back(entry.firstIndex);
    }
    // Each start is the sum of the sizes before it: 100, 100 + 904 = 1004, 1004 + 4096 = 5100.
    EXPECT_EQ(firsts, (std::vector<uint64_t>{0, 100, 1004, 5100}));
    std::vector<int> expected(100);
    std::iota(expected.begin(), expected.end(), 0);
    expected.insert(expected.end(), 5000, -1);
    for (int k = 100; k < static_cast<int>(kCap); ++k) {
        expected.push_back(k);
    }
    EXPECT_EQ(Contents(array), expected);
    ExpectConsistent(array);
}

TEST(ChunkedArrayTest, InsertTakesRoomOnTheSideWithFewerElementsToMove) {
    // A chunk with free room at both ends: 100 slots in front, the rest behind.
    IntArray array = Sequence(300);
    array.Remove(0, 100);
    // The reference is kept across the three inserts below. They all fit into this chunk, which
    // ends with 410 elements, so the expectations also need the chunk to be changed in place
    // rather than replaced.
    const auto& chunk = *array.entries[0].chunk;
    ASSERT_EQ(chunk.first, 100u);
    ASSERT_EQ(chunk.last, 300u);

    array.Insert(10, 5, -1); // 10 in front, 190 behind: the front moves
    EXPECT_EQ(chunk.first, 95u);
    EXPECT_EQ(chunk.last, 300u);

    array.Insert(200, 5, -2); // 200 in front, 5 behind: the back moves
    EXPECT_EQ(chunk.first, 95u);
    EXPECT_EQ(chunk.last, 305u);

    array.Insert(1, 200, -3); // front room 95 only: the rest comes from the back
    // Of the 200 slots needed, 95 come from the front, taking first to 0, and the other 105 from
    // the back: 305 + 105 = 410.
    EXPECT_EQ(chunk.first, 0u);
    EXPECT_EQ(chunk.last, 410u);
    ExpectConsistent(array);
    EXPECT_EQ(array.At(0), 100);
    EXPECT_EQ(array.At(1), -3);
    // Index 0 keeps the value 100 and the 200 new elements take 1 to 200, so the old second
    // element, 101, follows at 201.
    EXPECT_EQ(array.At(201), 101);
}

TEST(ChunkedArrayTest, RemovalMovesOnlyTheElementsInFront) {
    IntArray array = Sequence(static_cast<int>(kCap) * 3);
    // The address is taken before the removal, to show that the elements behind the gap keep their
    // place in memory and only their index changes.
    int* behind = &array.At(kCap + 600);
    array.Remove(kCap + 100, 500);
    EXPECT_EQ(behind, &array.At(kCap + 100));
    EXPECT_EQ(*behind, static_cast<int>(kCap) + 600);
    // The 100 elements of this chunk in front of the gap moved up by the 500 removed slots, so the
    // free room is now at the chunk's start.
    EXPECT_EQ(array.entries[1].chunk->first, 500u);
    ExpectConsistent(array);

    // Exactly one whole chunk's elements: its entry goes.
    array.Remove(kCap, kCap - 500);
    EXPECT_EQ(array.entries.size(), 2u);
    EXPECT_EQ(array.At(kCap), 2 * static_cast<int>(kCap));
    ExpectConsistent(array);
}

TEST(ChunkedArrayTest, RemovalAcrossChunksDropsEmptiedOnes) {
    IntArray array = Sequence(static_cast<int>(kCap) * 4);
    // The count is made up of 10 elements from the end of the first chunk, two whole chunks, and
    // 10 from the start of the fourth. The emptied chunks lose their entries, and the two cut ones
    // are not joined, though each has 10 free slots.
    array.Remove(kCap - 10, 2 * kCap + 20);
    EXPECT_EQ(Sizes(array), (std::vector<uint64_t>{kCap - 10, kCap - 10}));
    EXPECT_EQ(array.At(kCap - 11), static_cast<int>(kCap) - 11);
    EXPECT_EQ(array.At(kCap - 10), 3 * static_cast<int>(kCap) + 10);
    ExpectConsistent(array);
}

TEST(ChunkedArrayTest, FaultsRaiseTheFixedTexts) {
    IntArray array = Sequence(10);
    // Removing nothing at the very end is allowed. The next calls reach past the end, one by its
    // count and one by its position.
    EXPECT_EQ(OutOfRangeText([&] { array.Remove(10, 0); }), "(no exception)");
    EXPECT_EQ(OutOfRangeText([&] { array.Remove(9, 2); }), "removing too much");
    EXPECT_EQ(OutOfRangeText([&] { array.Remove(11, 1); }), "removing too much");
    // Inserting at index 10, the size, would be an append and is allowed, so 11 is the first bad
    // position.
    EXPECT_EQ(OutOfRangeText([&] { array.Insert(11, 1, 0); }), "index out of range");
    EXPECT_EQ(OutOfRangeText([&] { array.At(10); }), "array index is out of range");
    EXPECT_EQ(OutOfRangeText([&] { array.FindChunk(~0ull); }), "array index is out of range");
    EXPECT_EQ(OutOfRangeText([] { IntArray().At(0); }), "array index is out of range");
    Chunk<int> chunk;
    for (uint64_t k = 0; k < kCap; ++k) {
        chunk.PushBack(1);
    }
    EXPECT_EQ(OutOfRangeText([&] { chunk.PushBack(2); }), "chunk is full");
    // The failed calls must have left the array as it was, in size and in contents.
    EXPECT_EQ(array.Size(), 10u);
    EXPECT_EQ(Contents(array), Contents(Sequence(10)));
}

// A plain vector receives the same edits and serves as the model. The seed is fixed, so a failing
// sequence comes back on the next run with the same standard library.
TEST(ChunkedArrayTest, RandomEditsMatchAVector) {
    std::mt19937 random(12345);
    IntArray array;
    std::vector<int> model;
    int next = 0;
    for (int step = 0; step < 400; ++step) {
        uint64_t size = model.size();
        int what = static_cast<int>(random() % 3);
        // Sizes around the chunk capacity cross chunk boundaries in every way.
        uint64_t n =
            std::uniform_int_distribution<uint64_t>(0, random() % 4 == 0 ? 2 * kCap + 7 : 300)(random);
        // About two edits in three insert, so the array tends to grow. An empty array can only be
        // inserted into, since the removal branch draws from 0 to size - 1, which would wrap at
        // size 0.
        if (what < 2 || size == 0) {
            uint64_t at = std::uniform_int_distribution<uint64_t>(0, size)(random);
            array.Insert(at, n, next);
            model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), n, next);
            // Each insert writes its own number, so a run that lands in the wrong place differs
            // from its neighbours. A single repeated value would hide that.
            ++next;
        } else {
            uint64_t at = std::uniform_int_distribution<uint64_t>(0, size - 1)(random);
            // The draw ignores the position, so it is cut to what is left behind it. Otherwise
            // Remove would throw for removing too much.
            n = std::min(n, size - at);
            array.Remove(at, n);
            model.erase(model.begin() + static_cast<std::ptrdiff_t>(at),
                        model.begin() + static_cast<std::ptrdiff_t>(at + n));
        }
        ASSERT_EQ(array.Size(), model.size());
        // The size is checked after every step, but the full comparison walks all elements and is
        // done on every twentieth step and once after the loop.
        if (step % 20 == 0) {
            ASSERT_EQ(Contents(array), model);
            ExpectConsistent(array);
        }
    }
    ASSERT_EQ(Contents(array), model);
    for (uint64_t k = 0; k < model.size(); k += 97) {
        ASSERT_EQ(array.At(k), model[k]);
    }

    // Iterators reach every element whatever the step width, forward and back.
    for (int64_t step : {1, 7, 19, 20, 333, 5000}) {
        auto it = array.begin();
        for (uint64_t k = 0; k < model.size(); k += static_cast<uint64_t>(step)) {
            ASSERT_EQ(it.GetIndex(), k);
            ASSERT_EQ(*it, model[k]);
            // The last step would pass the end, where a long one throws, so it is left out. The
            // loop ends then anyway, as k grows by the same step.
            if (k + static_cast<uint64_t>(step) <= model.size()) {
                it.Advance(step);
            }
        }
        auto back = array.end();
        // k is unsigned, so the condition has to ensure that a whole step is left before it is
        // subtracted. Elements nearer to the front than one step are not visited.
        for (uint64_t k = model.size(); k >= static_cast<uint64_t>(step); k -= static_cast<uint64_t>(step)) {
            back.Advance(-step);
            ASSERT_EQ(*back, model[k - static_cast<uint64_t>(step)]);
        }
    }

    IntArray copy(array);
    EXPECT_EQ(Contents(copy), model);
    for (size_t e = 0; e < copy.entries.size(); ++e) {
        // A copy must own its chunks. With shared ones, the insert into the copy below would show
        // up in the original.
        EXPECT_NE(copy.entries[e].chunk, array.entries[e].chunk);
    }
    copy.Insert(0, 1, -5);
    EXPECT_EQ(Contents(array), model);
}

TEST(ChunkedArrayTest, IteratorsWalkAndJump) {
    IntArray array = Sequence(static_cast<int>(kCap) + 30);
    auto it = array.IteratorAt(kCap - 5);
    // The iterator starts 5 elements before the chunk boundary, so 19 steps take it 19 - 5 = 14
    // into the second chunk.
    it.Advance(19);
    EXPECT_EQ(it.GetEntry(), 1u);
    EXPECT_EQ(it.GetOffset(), 14u);
    it.Advance(-19);
    EXPECT_EQ(*it, static_cast<int>(kCap) - 5);
    it.Advance(20);
    EXPECT_EQ(*it, static_cast<int>(kCap) + 15);
    // The iterator stands at kCap + 15 and the array has kCap + 30 elements, so 15 more steps land
    // exactly on the end.
    it.Advance(15);
    EXPECT_TRUE(it == array.end());
    it.Advance(5); // stepping past the end stays there
    EXPECT_TRUE(it == array.end());
    // Unlike the short step above, a step of 20 from the end throws. Callers can't rely on the
    // iterator stopping at the end for every step width.
    EXPECT_EQ(OutOfRangeText([&] { it.Advance(20); }), "array index is out of range");

    auto first = array.IteratorAt(kCap);
    ASSERT_EQ(first.GetOffset(), 0u);
    first.Advance(-1);
    EXPECT_EQ(first.GetEntry(), 0u);
    EXPECT_EQ(*first, static_cast<int>(kCap) - 1);

    auto jump = array.IteratorAt(10);
    // This step is longer than a whole chunk: 10 + 4096 + 20 = 4126, the size of the array. Going
    // back 25 gives 4101, which is kCap + 5.
    jump.Advance(static_cast<int64_t>(kCap) + 20);
    EXPECT_TRUE(jump == array.end());
    jump.Advance(-25);
    EXPECT_EQ(*jump, static_cast<int>(kCap) + 5);
}

namespace {

// Copying fails on demand; moving never does.
struct Fragile {
    // The budget is shared by all objects of the type. The large starting value means copies don't
    // fail until a test lowers it.
    static inline int copiesLeft = 1 << 30;
    int value = 0;
    explicit Fragile(int v) : value(v) {}
    Fragile(const Fragile& other) : value(other.value) {
        // With the budget at 5, five copies succeed and the sixth throws. Moves and assignments
        // don't draw on it.
        if (--copiesLeft < 0) {
            throw std::bad_alloc();
        }
    }
    Fragile(Fragile&&) noexcept = default;
    Fragile& operator=(Fragile&&) noexcept = default;
    Fragile& operator=(const Fragile&) = default;
};

} // namespace

TEST(ChunkTest, FailedInsertLeavesTheChunkAsItWas) {
    // The positions are both ends of the ten elements and one in each half, so the failure is met
    // whether elements in front of or behind the position have to move.
    for (uint64_t position : {0u, 3u, 7u, 10u}) {
        Chunk<Fragile, 32> chunk;
        // An empty chunk may start at any slot. Starting at 6 leaves free room in front as well as
        // behind, so inserts can use both sides, and 10 + 12 elements still fit into the 32 slots.
        chunk.first = chunk.last = 6;
        for (int k = 0; k < 10; ++k) {
            chunk.EmplaceBack(k);
        }
        // The insert needs twelve copies and fails on the sixth, when some new elements already
        // exist. These must be destroyed and any moved elements put back.
        Fragile::copiesLeft = 5;
        EXPECT_THROW(chunk.Insert(position, 12, Fragile(-1)), std::bad_alloc);
        Fragile::copiesLeft = 1 << 30;
        EXPECT_EQ(chunk.first, 6u);
        ASSERT_EQ(chunk.Size(), 10u);
        for (int k = 0; k < 10; ++k) {
            EXPECT_EQ(chunk[static_cast<uint64_t>(k)].value, k);
        }
    }
}

// Bits 0-1 hold the length of the line ending, 2-3 the state against the previous side, 4-5 the
// state against the next, and 8-15 the indent level. Inserted is 2 and Removed is 3, hence 2 << 2
// and 3 << 4.
TEST(LineTest, FlagsBits) {
    Line line(u"abc\r\n", 2);
    EXPECT_EQ(line.flags, 2);
    line.SetStateAgainstPrevious(DiffConstants::Inserted);
    EXPECT_EQ(line.flags, 2 | (2 << 2));
    line.SetStateAgainstNext(DiffConstants::Removed);
    EXPECT_EQ(line.flags, 2 | (2 << 2) | (3 << 4));
    line.SetIndentLevel(0xAB);
    EXPECT_EQ(line.flags, 0xAB00 | 2 | (2 << 2) | (3 << 4));
    // Writing one field back to Unchanged must clear only its own bits, so the other three fields
    // are read again afterwards.
    line.SetStateAgainstPrevious(DiffConstants::Unchanged);
    EXPECT_EQ(line.GetStateAgainstNext(), DiffConstants::Removed);
    EXPECT_EQ(line.GetIndentLevel(), 0xABu);
    EXPECT_EQ(line.GetLineEndingLength(), 2u);
    EXPECT_EQ(line.GetContentLength(), 3u);

    line.flags |= 0xC0; // bits 6-7 belong to no field and are not copied
    Line copy(line);
    EXPECT_EQ(copy.flags, line.flags & 0xFF3F);
}

TEST(LineTest, SetTextKeepsTheEnding) {
    Line line;
    const char16_t* text = u"hello\nrest";
    // The two numbers are the content length and the ending length. Together they take 5 + 1 = 6
    // units of the source, so "rest" stays out.
    line.SetText(text, 5, 1);
    EXPECT_EQ(line.text, u"hello\n");
    EXPECT_EQ(line.GetLineEndingLength(), 1u);
    EXPECT_EQ(line.GetContentLength(), 5u);
}

TEST(LineTest, InlineStateKeepsAListOnlyWhenItSaysSomething) {
    Line line(u"abc\n", 1);
    // Slot 1 belongs to the state against the next side. An inline state equal to that line state
    // adds nothing, so no list is kept, and a null list means the whole line has the line's state.
    line.SetInlineState(1, DiffConstants::Unchanged);
    EXPECT_EQ(line.GetSpans(1), nullptr);
    line.SetInlineState(1, DiffConstants::Changed);
    ASSERT_NE(line.GetSpans(1), nullptr);
    // The single span covers all 4 units of the text, the line feed included.
    EXPECT_EQ(line.GetSpans(1)->spans, (std::vector<InlineSpan>{{0, 4, DiffConstants::Changed}}));
    line.SetStateAgainstNext(DiffConstants::Changed);
    // The line state is now Changed too, so the same inline state has become redundant and the
    // list is dropped.
    line.SetInlineState(1, DiffConstants::Changed);
    EXPECT_EQ(line.GetSpans(1), nullptr);
}

TEST(LineTest, InlineSpansAreCopiedDeeplyAndDroppedWhenPlain) {
    Line line(u"abcdef", 0);
    line.SetStateAgainstPrevious(DiffConstants::Changed);
    InlineSpanList plain;
    // Both spans carry the line's own state, so together they say no more than the line does and
    // the list is not kept.
    plain.spans = {{0, 3, DiffConstants::Changed}, {3, 6, DiffConstants::Changed}};
    line.SetInlineSpans(0, plain);
    EXPECT_EQ(line.GetSpans(0), nullptr);

    InlineSpanList mixed;
    mixed.spans = {{0, 2, DiffConstants::Unchanged}, {2, 6, DiffConstants::Changed}};
    mixed.styleBuffer = std::make_unique<uint8_t[]>(6);
    // The last byte is the one marked, so a copy that stopped short of the buffer's end would be
    // noticed.
    mixed.styleBuffer[5] = 7;
    line.SetInlineSpans(0, mixed);
    ASSERT_NE(line.GetSpans(0), nullptr);
    EXPECT_NE(line.GetSpans(0), &mixed);
    EXPECT_EQ(line.GetSpans(0)->spans, mixed.spans);
    EXPECT_EQ(line.GetSpans(0)->styleBuffer[5], 7);
    EXPECT_NE(line.GetSpans(0)->styleBuffer.get(), mixed.styleBuffer.get());

    const InlineSpanList* held = line.GetSpans(0);
    InlineSpanList other;
    other.spans = {{0, 6, DiffConstants::Unchanged}};
    line.SetInlineSpans(0, other); // replaces the contents in place, without a style buffer
    EXPECT_EQ(line.GetSpans(0), held);
    EXPECT_EQ(line.GetSpans(0)->spans, other.spans);
    EXPECT_EQ(line.GetSpans(0)->styleBuffer, nullptr);
    // Here the source is the very list being replaced. The setter must cope with that and keep the
    // list where it is.
    line.SetInlineSpans(0, *line.GetSpans(0));
    EXPECT_EQ(line.GetSpans(0), held);

    Line copy(line);
    ASSERT_NE(copy.GetSpans(0), nullptr);
    EXPECT_NE(copy.GetSpans(0), line.GetSpans(0));
    EXPECT_EQ(copy.GetSpans(0)->spans, line.GetSpans(0)->spans);
}

// Seen from the other side, a removed line is an inserted one. Moving a state to the other slot
// therefore has to turn Removed into Inserted, in the line's state and in its spans, while Changed
// stays as it is.
TEST(LineTest, SwapNeighbourSlotsTurnsRemovedIntoInserted) {
    Line line(u"x\n", 1);
    line.SetStateAgainstNext(DiffConstants::Removed);
    line.SetInlineState(1, DiffConstants::Changed);
    // The added span is empty and stands at the end of the text. It brings a Removed state into
    // the list, next to the Changed span that covers the line.
    line.Spans(1)->spans.push_back({2, 2, DiffConstants::Removed});
    line.SwapNeighbourSlots(1);
    EXPECT_EQ(line.GetStateAgainstPrevious(), DiffConstants::Inserted);
    EXPECT_EQ(line.GetStateAgainstNext(), DiffConstants::Unchanged);
    EXPECT_EQ(line.GetSpans(1), nullptr);
    ASSERT_NE(line.GetSpans(0), nullptr);
    EXPECT_EQ(line.GetSpans(0)->spans[0].state, DiffConstants::Changed);
    EXPECT_EQ(line.GetSpans(0)->spans[1].state, DiffConstants::Inserted);
}

TEST(LineTest, CopiesOwnTheirBookmarkAndListsAndMovesHandThemOver) {
    Line line(u"abcd\n", 1);
    line.SetStateAgainstPrevious(DiffConstants::Changed);
    line.SetInlineState(0, DiffConstants::Inserted);
    line.SetInlineState(1, DiffConstants::Removed);
    line.SetBookmark(0x05, 0x7F, u"note");
    line.flags |= 0xC0;

    Line copy(line);
    Line assigned;
    assigned = line;
    // Copy construction and copy assignment are separate code paths and must give the same result,
    // so both copies go through the same checks.
    for (const Line* other : {&copy, &assigned}) {
        EXPECT_EQ(other->flags, line.flags & 0xFF3F);
        EXPECT_EQ(other->GetBookmark().GetType(), 0x05);
        EXPECT_EQ(other->GetBookmark().GetComment(), u"note");
        for (int slot = 0; slot < 2; ++slot) {
            ASSERT_NE(other->GetSpans(slot), nullptr);
            EXPECT_NE(other->GetSpans(slot), line.GetSpans(slot));
            EXPECT_EQ(other->GetSpans(slot)->spans, line.GetSpans(slot)->spans);
        }
    }
    // The source is changed after copying. Had a copy shared the bookmark or a list with it, the
    // change would show in the copy.
    line.SetBookmark(0x02, 0x7F, u"changed");
    line.Spans(0)->spans.push_back({5, 5, DiffConstants::Changed});
    EXPECT_EQ(copy.GetBookmark().GetType(), 0x05);
    EXPECT_EQ(copy.GetBookmark().GetComment(), u"note");
    EXPECT_EQ(copy.GetSpans(0)->spans.size(), 1u);

    const InlineSpanList* list = line.GetSpans(1);
    Line moved(std::move(line));
    // A move takes the flags whole, including bits 6-7, which a copy leaves out.
    EXPECT_EQ(moved.flags, copy.flags | 0xC0);
    // The same address as before the move shows that the list was handed over and not copied. The
    // source must then let go of it, or both lines would free it.
    EXPECT_EQ(moved.GetSpans(1), list);
    EXPECT_EQ(moved.GetBookmark().GetType(), 0x02);
    EXPECT_EQ(line.GetSpans(0), nullptr);
    EXPECT_EQ(line.GetSpans(1), nullptr);
    EXPECT_FALSE(line.GetBookmark().HasData());

    // Dropping the last list and the bookmark leaves a line like a fresh one; copying it copies nothing.
    moved.ResetSpans(0);
    // Giving the slot the line's own state is the other way to drop a list, next to ResetSpans
    // above.
    moved.SetInlineState(1, moved.GetStateAgainstNext());
    moved.SetBookmark(0, 0x7F, u"");
    Line empty(moved);
    EXPECT_EQ(empty.GetSpans(0), nullptr);
    EXPECT_EQ(empty.GetSpans(1), nullptr);
    EXPECT_FALSE(empty.GetBookmark().HasData());
}

TEST(LineTest, LinesWithoutBookmarkOrListsAllocateNothingToBeReadOrCleared) {
    // Both lines have empty text, so copying one has no characters to allocate for and an
    // allocation counted below comes from the bookmark or the lists.
    const Line line(LineText(), 0);
    Line plain(LineText(), 0);
    g_allocations = 0;
    g_countAllocations = true;
    // The answers are gathered in one flag and checked later, because the test macros may allocate
    // themselves and would disturb the count.
    const bool none = line.GetSpans(0) == nullptr && line.GetSpans(1) == nullptr &&
                      !line.GetBookmark().HasData() && line.GetBookmark().GetType() == 0;
    Line copy(line);
    plain.ResetSpans(0);
    plain.SetInlineState(1, plain.GetStateAgainstNext());
    plain.SetBookmark(0, 0x7F, std::u16string());
    plain.SetBookmark(Bookmark());
    plain.SwapNeighbourSlots(0);
    // Counting stops before the first check, for the same reason.
    g_countAllocations = false;
    EXPECT_TRUE(none);
    EXPECT_EQ(g_allocations, 0u);
}

TEST(BookmarkTest, SetFollowsTheMask) {
    Line line;
    line.SetBookmark(0x01, 0x7F, u"old");
    // The mask names the bits that may change. 0x7E leaves bit 0 alone, so the old 0x01 stays and
    // 0x10 joins it, giving 0x11.
    line.SetBookmark(0x10, 0x7E, u"new");
    EXPECT_EQ(line.GetBookmark().GetType(), 0x11);
    EXPECT_EQ(line.GetBookmark().GetComment(), u"new");
    // With no type bit left the bookmark counts as absent, and the comment passed along is dropped
    // instead of stored.
    line.SetBookmark(0, 0x7F, u"gone");
    EXPECT_FALSE(line.GetBookmark().HasData());
    EXPECT_EQ(line.GetBookmark().GetComment(), u"");

    Bookmark fresh;
    fresh.Set(0x40, 0x40, u"c");
    EXPECT_EQ(fresh.GetType(), 0x40);
    fresh.Set(0x00, 0x3F, u"d"); // mask leaves 0x40 standing; the comment is still replaced
    EXPECT_EQ(fresh.GetType(), 0x40);
    EXPECT_EQ(fresh.GetComment(), u"d");

    Bookmark copy(fresh);
    fresh.Set(0x01, 0x7F, u"changed");
    EXPECT_EQ(copy.GetType(), 0x40);
    EXPECT_EQ(copy.GetComment(), u"d");
    copy = Bookmark();
    EXPECT_FALSE(copy.HasData());
    auto& same = copy; // self-assignment through another name changes nothing
    copy = same;
    EXPECT_FALSE(copy.HasData());
}

TEST(TextPositionTest, Adjustments) {
    // The lambda takes the line first, while TextPosition starts with the column. The flag
    // defaults to 5, a value other than 0, so the cases show where the flag is kept and where it
    // is reset.
    auto P = [](uint64_t line, uint64_t column, uint8_t flag = 5) {
        return TextPosition{column, flag, line};
    };
    struct Case {
        bool insertion;
        TextPosition position, from, to, expected;
    };
    // On the edited line the column moves with the text and the flag becomes 0: an insertion takes
    // column 9 to 9 - 4 + 1 = 6, a deletion takes 8 to 8 - 1 + 4 = 11. Later lines shift by 5 - 2
    // = 3 and keep column and flag. A position inside deleted text becomes the start position,
    // flag included.
    const Case cases[] = {
        // Insertion of text from (2,4) to (5,1).
        {true, P(2, 3), P(2, 4), P(5, 1), P(2, 3)},
        {true, P(2, 4), P(2, 4), P(5, 1), P(5, 1, 0)},
        {true, P(2, 9), P(2, 4), P(5, 1), P(5, 6, 0)},
        {true, P(7, 2), P(2, 4), P(5, 1), P(10, 2)},
        {true, P(~0ull, 0), P(0, 0), P(1, 0), P(~0ull, 0)}, // the all-ones line stands before line 0
        // Deletion of the text from (2,4) to (5,1).
        {false, P(1, 9), P(2, 4), P(5, 1), P(1, 9)},
        {false, P(3, 0), P(2, 4, 1), P(5, 1), P(2, 4, 1)},
        {false, P(5, 1), P(2, 4), P(5, 1), P(2, 4)},
        {false, P(5, 8), P(2, 4), P(5, 1), P(2, 11, 0)},
        {false, P(9, 8), P(2, 4), P(5, 1), P(6, 8)},
    };
    for (const Case& c : cases) {
        TextPosition result = c.insertion ? AdjustPositionForInsertion(c.position, c.from, c.to)
                                          : AdjustPositionForDeletion(c.position, c.from, c.to);
        EXPECT_EQ(result, c.expected) << c.insertion << " " << c.position.line << ":" << c.position.column;
    }
}

TEST(LineStateAccessTest, ReadsAndWritesTheChosenField) {
    LineChunkList lines;
    for (int k = 0; k < 5000; ++k) {
        lines.EmplaceBack(u"l\n", 1u);
    }
    LineStateAccess next(lines, 1);
    LineStateAccess previous(lines, 0);
    // The index is signed so that going below zero ends the loop. It runs 4999, 4992 and so on
    // down to 1, and the line before each visited one gets the other state, so i - 1 never goes
    // below 0.
    for (int64_t i = 4999; i > 0; i -= 7) {
        next.Set(static_cast<uint64_t>(i), DiffConstants::Removed);
        previous.Set(static_cast<uint64_t>(i - 1), DiffConstants::Inserted);
    }
    for (uint64_t i = 0; i < 5000; ++i) {
        bool marked = (4999 - i) % 7 == 0 && i > 0;
        // Line i was written through the other accessor if line i + 1 was visited above. The bound
        // comes first because 4999 - (i + 1) would wrap for the last line.
        bool before = i + 1 < 5000 && (4999 - (i + 1)) % 7 == 0;
        EXPECT_EQ(lines.At(i).GetStateAgainstNext(),
                  marked ? DiffConstants::Removed : DiffConstants::Unchanged);
        EXPECT_EQ(lines.At(i).GetStateAgainstPrevious(),
                  before ? DiffConstants::Inserted : DiffConstants::Unchanged);
        EXPECT_EQ(next.IsChanged(i), marked);
        // The states share the flags with the ending length, which writing through the accessors
        // must leave alone.
        EXPECT_EQ(lines.At(i).GetLineEndingLength(), 1u);
    }
}
