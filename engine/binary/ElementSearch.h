#pragma once

#include "engine/ChangeBlockRefinement.h"
#include "engine/LineSearch.h"
#include "engine/binary/BinaryEngine.h"
#include "engine/binary/ByteScans.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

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

// Elements x of the first and y of the second sequence of a search range, by position in the range.
template <class T> struct ElementEqual {
    const uint8_t* first;
    const uint8_t* second;
    SearchPoll* poll;

    bool operator()(int32_t x, int32_t y) const {
        return ElementsEqual(LoadElement<T>(first, static_cast<uint64_t>(x)),
                             LoadElement<T>(second, static_cast<uint64_t>(y)));
    }
};

// The search's snakes over elements: integer elements a word at a time. Counts the work for the polls.
template <bool kForward, class T>
int32_t FollowSnake(int32_t x, int32_t k, int32_t limit, const ElementEqual<T>& equal) {
    int32_t end = x;
    if constexpr (std::is_integral_v<T>) {
        constexpr size_t kSize = sizeof(T);
        if constexpr (kForward) {
            if (x < limit) {
                const size_t n = static_cast<size_t>(limit - x) * kSize;
                const size_t same = EqualPrefixBytes(equal.first + static_cast<size_t>(x) * kSize,
                                                     equal.second + static_cast<size_t>(x - k) * kSize, n);
                end = x + static_cast<int32_t>(same / kSize);
            }
        } else {
            if (x > limit) {
                const size_t n = static_cast<size_t>(x - limit) * kSize;
                const size_t same = EqualSuffixBytes(equal.first + static_cast<size_t>(x) * kSize,
                                                     equal.second + static_cast<size_t>(x - k) * kSize, n);
                end = x - static_cast<int32_t>(same / kSize);
            }
        }
    } else if constexpr (kForward) {
        while (end < limit && equal(end, end - k)) {
            ++end;
        }
    } else {
        while (end > limit && equal(end - 1, end - k - 1)) {
            --end;
        }
    }
    equal.poll->Add(1 + static_cast<uint64_t>(kForward ? end - x : x - end) / 256);
    return end;
}

// A file's elements by index, for the refinement passes: a[i] == b[j] is element equality.
template <class T> struct ElementView {
    const uint8_t* base;
    T operator[](uint64_t index) const { return LoadElement<T>(base, index); }
};

// A state vector for the refinement passes: 0 is matched, anything else changed.
struct ElementStates {
    uint8_t* states;

    bool IsChanged(uint64_t i) const { return states[i] != 0; }
    LineState Get(uint64_t i) const { return static_cast<LineState>(states[i]); }
    void Set(uint64_t i, LineState state) { states[i] = static_cast<uint8_t>(state); }
    // Matched elements from i on before end.
    uint64_t UnchangedRun(uint64_t i, uint64_t end) const {
        return ZeroPrefixBytes(states + i, states + i, end - i);
    }
    // Elements matched in both from i here and j in the other on, before the ends.
    uint64_t UnchangedRunWith(uint64_t i, uint64_t end, const ElementStates& other, uint64_t j,
                              uint64_t otherEnd) const {
        return ZeroPrefixBytes(states + i, other.states + j, std::min(end - i, otherEnd - j));
    }
};

// The search's view of the pair being compared. For pair 1 the first sequence is file 2.
struct BinaryEngine::PairSearch {
    const uint8_t* first = nullptr;
    const uint8_t* second = nullptr;
    uint8_t* firstStates = nullptr;
    uint8_t* secondStates = nullptr;
    ScanProgressInfo scan;
    int64_t costLimit = 0;
    int64_t processed = 0;
    int64_t total = 0;
    int lastReported = -1;
    const BinaryEngine* engine = nullptr;
    SearchPoll poll;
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
