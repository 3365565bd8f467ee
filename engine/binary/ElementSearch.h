// The element-level search of the binary engine.
#pragma once

#include "engine/ChangeBlockRefinement.h"
#include "engine/LineSearch.h"
#include "engine/binary/BinaryEngine.h"
#include "engine/binary/ByteScans.h"
#include "engine/binary/PartnerThread.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include <tbb/parallel_invoke.h>

// The element-level search of the binary engine: the search family and the refinement passes over
// elements read straight from a file's bytes. Integer elements compare bit for bit, so long equal
// stretches are crossed a machine word at a time; floating-point elements compare as numbers.

namespace ondrix::konfa::engine {

template <class T> inline T LoadElement(const uint8_t* base, uint64_t index) {
    T value;
    std::memcpy(&value, base + index * sizeof(T), sizeof(T));
    return value;
}

template <class T> constexpr bool ElementsEqual(T a, T b) {
    // Floating-point equality: a NaN equals nothing, +0 equals -0. Integers: bit for bit.
    return a == b;
}

// Polls cancellation from inside the search once enough work has been done since the last poll, so
// an exact search over large, very different files can be stopped between two diagonals.
struct SearchPoll {
    static constexpr uint64_t kWorkPerPoll = uint64_t{1} << 16;
    const Abandonable* engine = nullptr;
    uint64_t work = 0;

    void Add(uint64_t amount) {
        work += amount;
        if (work >= kWorkPerPoll) {
            work = 0;
            engine->PollAbandoned();
        }
    }
};

// What the search has learnt about long snakes of a pair: per diagonal of the whole files, stretches
// of equal elements and whether the pair of elements just before or just after a stretch is known to
// differ. Each level of the divide-and-conquer search crosses the equal stretches of its range again;
// with this, a stretch is crossed once and then looked up. Only facts about the elements are kept, so
// the search's result is the same with it or without it. Each thread searching ranges of the pair keeps
// its own, begun as a copy of the pair's; the lock lets such a copy be taken while the pair's learns.
class SnakeMemory {
public:
    // Only snakes at least this long are remembered; shorter ones are cheaper to follow again.
    static constexpr uint64_t kShortest = 4096;

    struct Known {
        uint64_t reach;  // elements are equal from the position up to (forward) or down to (backward) here
        bool conclusive; // the snake ends at reach: the limit, or a pair known to differ
    };
    // Position x and limit are first-sequence positions in the whole file; diagonal = x - y.
    Known Forward(int64_t diagonal, uint64_t x, uint64_t limit) const;
    Known Backward(int64_t diagonal, uint64_t x, uint64_t limit) const;
    // Elements [start, end) of the diagonal are equal; the pairs at start - 1 and at end differ when said.
    void Record(int64_t diagonal, uint64_t start, uint64_t end, bool differsBefore, bool differsAtEnd);
    // Takes in what another memory of the same pair has learnt, leaving that one empty.
    void Absorb(SnakeMemory& other);
    // Learns everything another memory of the same pair knows.
    void CopyFrom(const SnakeMemory& other);

private:
    struct Run {
        uint64_t end;
        bool differsBefore;
        bool differsAtEnd;
    };
    static constexpr size_t kMostRuns = size_t{1} << 20;
    void RecordLocked(int64_t diagonal, uint64_t start, uint64_t end, bool differsBefore, bool differsAtEnd);
    mutable std::shared_mutex m_lock;
    std::unordered_map<int64_t, std::map<uint64_t, Run>> m_runs;
    size_t m_count = 0;
};

// Whether the search uses its SnakeMemory (on by default); returns the previous setting. For tests that
// compare the results with and without it.
bool SetSnakeMemoryEnabled(bool enabled);
bool IsSnakeMemoryEnabled();
// Whether the search on several threads runs the chain of costly splits of a long range with its two
// directions apart (on by default; the results are the same); returns the previous setting. For tests.
bool SetSplitChainEnabled(bool enabled);
bool IsSplitChainEnabled();
// Whether the search guesses from the pace of a long range's first rounds that its first split's two
// directions will meet before the limit, and then leaves the range to the search without the chain of
// costly splits (on by default; the results are the same); returns the previous setting. For tests.
bool SetSplitPaceGuessEnabled(bool enabled);
bool IsSplitPaceGuessEnabled();

// Elements x of the first and y of the second sequence of a search range, by position in the range.
template <class T> struct ElementEqual {
    const uint8_t* first;
    const uint8_t* second;
    SearchPoll* poll;
    SnakeMemory* memory = nullptr; // null: nothing remembered
    uint64_t xBase = 0;            // the range's first position in the whole first sequence
    int64_t diagonalBase = 0;      // the range's diagonal 0 in the whole files
    // Elements of each file from the range's position 0 to the file's end, and before position 0
    // (each at most kMaxSearchLength).
    int32_t firstAfter = 0;
    int32_t secondAfter = 0;
    int32_t firstBefore = 0;
    int32_t secondBefore = 0;

    // The search may run the two directions of a costly split of a long range on two threads.
    bool twoThreads = false;
    // Where the second direction runs; without one, on the task pool.
    PartnerThread* partner = nullptr;
    // The backward direction's own memory while the two directions run at once (null: none).
    SnakeMemory* backwardMemory = nullptr;

    bool operator()(int32_t x, int32_t y) const {
        return ElementsEqual(LoadElement<T>(first, static_cast<uint64_t>(x)),
                             LoadElement<T>(second, static_cast<uint64_t>(y)));
    }

    // Whether a split over this many elements (both sides) with this cost limit goes to two threads:
    // where the two directions' paths are unlikely to meet before the limit.
    bool BothWaysWorthIt(int64_t elements, int64_t costLimit) const {
        return twoThreads && elements >= 32 * costLimit;
    }
    // Runs forward(equality) and backward(equality) at once, each with its own cancellation polls; only
    // the forward one keeps the pair's SnakeMemory; the backward one has its own when given (long equal
    // stretches, such as padding, are crossed again by every split otherwise), joined to the pair's once
    // both are done (JoinMemories).
    template <class Forward, class Backward> void BothWays(Forward&& forward, Backward&& backward) const {
        // On lines of their own: each is written at every step of its thread.
        alignas(64) SearchPoll forwardPoll{poll->engine};
        alignas(64) SearchPoll backwardPoll{poll->engine};
        ElementEqual forwardEqual = OneWay();
        forwardEqual.poll = &forwardPoll;
        ElementEqual backwardEqual = OneWay();
        backwardEqual.poll = &backwardPoll;
        backwardEqual.memory = backwardMemory;
        const auto forwardRounds = [&] { forward(std::as_const(forwardEqual)); };
        const auto backwardRounds = [&] { backward(std::as_const(backwardEqual)); };
        if (partner) {
            partner->RunBoth(forwardRounds, backwardRounds);
        } else {
            tbb::parallel_invoke(forwardRounds, backwardRounds);
        }
    }
    // Once both directions have run apart: the forward memory, which the search on one thread keeps, takes
    // in what the backward one learnt, so that the split and the ranges it leaves look up the long snakes
    // either direction crossed.
    void JoinMemories() const {
        if (memory && backwardMemory && backwardMemory != memory) {
            memory->Absorb(*backwardMemory);
        }
    }
    ElementEqual OneWay() const {
        ElementEqual copy = *this;
        copy.twoThreads = false;
        copy.partner = nullptr;
        copy.backwardMemory = nullptr;
        return copy;
    }
};

// How many of the count elements from x on (forward) or before x (backward) on diagonal k are equal
// before the first pair that differs: integer elements a word at a time.
template <bool kForward, class T>
int32_t ScanSnake(int32_t x, int32_t k, int32_t count, const ElementEqual<T>& equal) {
    if (count <= 0) {
        return 0;
    }
    if constexpr (std::is_integral_v<T>) {
        constexpr size_t kSize = sizeof(T);
        const size_t n = static_cast<size_t>(count) * kSize;
        const uint8_t* a = equal.first + static_cast<size_t>(x) * kSize;
        const uint8_t* b = equal.second + static_cast<size_t>(x - k) * kSize;
        const size_t same = kForward ? EqualPrefixBytes(a, b, n) : EqualSuffixBytes(a, b, n);
        return static_cast<int32_t>(same / kSize);
    } else {
        int32_t same = 0;
        if constexpr (kForward) {
            while (same < count && equal(x + same, x + same - k)) {
                ++same;
            }
        } else {
            while (same < count && equal(x - same - 1, x - same - k - 1)) {
                ++same;
            }
        }
        return same;
    }
}

// The search's snakes over elements. A snake still equal after its first stretch is looked up in the
// pair's SnakeMemory and what is learnt is kept there. Counts the work for the polls.
template <bool kForward, class T>
int32_t FollowSnake(int32_t x, int32_t k, int32_t limit, const ElementEqual<T>& equal) {
    constexpr int32_t kFirstStretch = 256;
    const int32_t span = kForward ? limit - x : x - limit;
    // Most snakes end at once: the first pair decides without a scan.
    if (span <= 0 || !(kForward ? equal(x, x - k) : equal(x - 1, x - k - 1))) {
        equal.poll->Add(1);
        return x;
    }
    int32_t same = ScanSnake<kForward>(x, k, std::min(span, kFirstStretch), equal);
    if (same == kFirstStretch && span > kFirstStretch) {
        const int64_t diagonal = equal.diagonalBase + k;
        const uint64_t base = equal.xBase;
        const auto global = [base](int32_t position) { return base + static_cast<uint64_t>(position); };
        const int32_t from = kForward ? x + same : x - same;
        SnakeMemory::Known known{global(from), false};
        if (equal.memory) {
            known = kForward ? equal.memory->Forward(diagonal, global(from), global(limit))
                             : equal.memory->Backward(diagonal, global(from), global(limit));
        }
        int32_t reach = static_cast<int32_t>(known.reach - base);
        if (!known.conclusive) {
            const int32_t more =
                ScanSnake<kForward>(reach, k, kForward ? limit - reach : reach - limit, equal);
            reach = kForward ? reach + more : reach - more;
        }
        same = kForward ? reach - x : x - reach;
        if (equal.memory && static_cast<uint64_t>(same) >= SnakeMemory::kShortest) {
            if constexpr (kForward) {
                equal.memory->Record(diagonal, global(x), global(reach), false, reach < limit);
            } else {
                equal.memory->Record(diagonal, global(reach), global(x), reach > limit, false);
            }
        }
    }
    equal.poll->Add(1 + static_cast<uint64_t>(same) / 256);
    return kForward ? x + same : x - same;
}

// The passes over bytes: 16 diagonals at a time (AVX-512) where the processor has it, the search's pass
// width (SetSnakePassWidth) allows and the range leaves room for the wide loads; otherwise one at a time.
// The results are those of the one-diagonal passes.
SnakeOverlap ForwardSnakePass(const SnakePass& p, const ElementEqual<uint8_t>& equal);
SnakeOverlap BackwardSnakePass(const SnakePass& p, const ElementEqual<uint8_t>& equal);
// Whether those passes may read their lanes' bytes through windows instead of gathers where the processor
// has AVX-512 VBMI (on by default; the results are the same); returns the previous setting. For tests.
bool SetByteSnakeWindows(bool enabled);

// A file's elements by index, for the refinement passes: a[i] == b[j] is element equality.
template <class T> struct ElementView {
    const uint8_t* base;
    T operator[](uint64_t index) const { return LoadElement<T>(base, index); }
};

// Exchanges Inserted (2) and Removed (3); other states stay.
constexpr uint8_t SwapSides(uint8_t state) {
    return state >= DiffConstants::Inserted ? static_cast<uint8_t>(state ^ 1u) : state;
}

// A state vector for the refinement passes: 0 is matched, anything else changed. With its map of written
// blocks, stretches nobody wrote are crossed without being read. With swapSides the vector belongs to
// a pair searched in the other order: Inserted and Removed are stored exchanged, so the vector holds the
// pair's own states when the search is done.
struct ElementStates {
    uint8_t* states;
    WrittenBlocks* written = nullptr;
    bool swapSides = false;

    bool IsChanged(uint64_t i) const { return (!written || written->IsWritten(i)) && states[i] != 0; }
    LineState Get(uint64_t i) const {
        if (written && !written->IsWritten(i)) {
            return DiffConstants::Unchanged;
        }
        return static_cast<LineState>(swapSides ? SwapSides(states[i]) : states[i]);
    }
    void Set(uint64_t i, LineState state) {
        const auto stored = static_cast<uint8_t>(state);
        states[i] = swapSides ? SwapSides(stored) : stored;
        if (written && state != DiffConstants::Unchanged) {
            written->Mark(i);
        }
    }
    // Matched elements from i on before end.
    uint64_t UnchangedRun(uint64_t i, uint64_t end) const { return ZeroStatesFrom(states, written, i, end); }
    // Changed elements from i on before end.
    uint64_t ChangedRun(uint64_t i, uint64_t end) const { return NonZeroStatesFrom(states, written, i, end); }
    // Elements matched in both from i here and j in the other on, before the ends.
    uint64_t UnchangedRunWith(uint64_t i, uint64_t end, const ElementStates& other, uint64_t j,
                              uint64_t otherEnd) const {
        return ZeroStatesBoth(states, written, i, other.states, other.written, j,
                              std::min(end - i, otherEnd - j));
    }
};

// The search's view of the pair being compared. For pair 1 the first sequence is file 2.
struct BinaryEngine::PairSearch {
    const uint8_t* first = nullptr;
    const uint8_t* second = nullptr;
    uint8_t* firstStates = nullptr;
    uint8_t* secondStates = nullptr;
    WrittenBlocks* firstWritten = nullptr;
    WrittenBlocks* secondWritten = nullptr;
    // The sizes of the state vectors when they are StateVectors, whose room long one-sided stretches
    // may fill with views of shared pages (engine/binary/StateRoom.h); 0: plain memory, written.
    size_t firstRoomBytes = 0;
    size_t secondRoomBytes = 0;
    // Whether long one-sided stretches may be filled by several tasks.
    bool parallel = false;
    // The pair is searched in the other order (pair 1): Inserted and Removed are stored exchanged.
    bool swapSides = false;
    ScanProgressInfo scan;
    int64_t costLimit = 0;
    int64_t processed = 0;
    int64_t total = 0;
    int lastReported = -1;
    const BinaryEngine* engine = nullptr;
    SearchPoll poll;
    SnakeMemory memory;
    SnakeMemory backwardMemory;
    // The element counts of the first and the second sequence.
    uint64_t firstCount = 0;
    uint64_t secondCount = 0;
    // A range whose differing middle is longer than the search takes, once per pair.
    bool spanTooLarge = false;

    // Counts resolved elements, reports a changed percentage and polls cancellation.
    void Resolved(uint64_t count) {
        if (count == 0) {
            return;
        }
        processed += static_cast<int64_t>(count);
        if (engine->progressCallback && total > 0) {
            const int percent = static_cast<int>(processed * 100 / total);
            if (percent != lastReported) {
                lastReported = percent;
                engine->progressCallback(percent);
            }
        }
        engine->PollAbandoned();
    }
};

// Records that a range of the pair differed over more elements than the search takes.
void RecordSpanTooLarge(BinaryEngine& engine);

// The step of one range for elements of type T.
template <class T>
void CompareElementRange(BinaryEngine::PairSearch& search, uint64_t xStart, uint64_t xEnd, uint64_t yStart,
                         uint64_t yEnd);

} // namespace ondrix::konfa::engine
