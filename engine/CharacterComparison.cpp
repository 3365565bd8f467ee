/*
 * Compares two strings UTF-16 unit by unit and turns the result into change records. Compare
 * allocates one state byte per unit and side, then Run marks unmatched units, slides the runs of
 * each side, classifies one-sided runs and builds the records from the final states. The states
 * are the shared data: pair p uses arrays 2p and 2p + 1, and the middle text has one array for
 * each pair it belongs to. An optional step limit ends the search through an exception that
 * Compare turns into a flag. An object can be used for one comparison only.
 */
#include "engine/CharacterComparison.h"

#include "engine/ChangeBlockRefinement.h"
#include "engine/TextOptionFlags.h"
#include "foundation/CharacterTables.h"
#include "foundation/Exceptions.h"

#include <new>
#include <stdexcept>

namespace ondrix::konfa::engine {

namespace {

// Thrown by the equality test when the step limit is reached; caught by Compare.
struct SearchLimitReached {};

// Equality of the units of two strings by position, counting every test against the limit.
struct UnitEqual {
    const char16_t* first;
    const char16_t* second;
    bool fold;
    // Points to the engine's counter, so copies of this functor and both pairs draw on one total.
    uint64_t* steps;
    uint64_t limit;

    bool operator()(int32_t x, int32_t y) const {
        // Tested before counting: with a limit of 5, five comparisons are made and the sixth
        // throws.
        if (*steps == limit) {
            throw SearchLimitReached{};
        }
        ++*steps;
        char16_t a = first[x];
        char16_t b = second[y];
        return a == b || (fold && base::CaseFoldTable[a] == base::CaseFoldTable[b]);
    }
};

// The units of one string as the classes the sliding compares.
struct UnitClasses {
    const char16_t* text;
    bool fold;
    // Must fold exactly as UnitEqual does. Otherwise sliding would treat units as different that
    // the search had matched, or the reverse.
    char16_t operator[](uint64_t i) const { return fold ? base::CaseFoldTable[text[i]] : text[i]; }
};

// One state array seen through the accessors of the refinement passes.
struct ByteStates {
    uint8_t* states;
    // Any nonzero state counts as changed, so this still holds once Classify has replaced Changed
    // by Inserted or Removed. With no run-length accessors here, the passes go unit by unit.
    bool IsChanged(uint64_t i) const { return states[i] != 0; }
    LineState Get(uint64_t i) const { return static_cast<LineState>(states[i]); }
    void Set(uint64_t i, LineState state) { states[i] = static_cast<uint8_t>(state); }
};

// Marks the unmatched units of the two sides of a pair with 1.
struct UnitMarker {
    uint8_t* first;
    uint8_t* second;
    void MarkFirst(int32_t from, int32_t to) {
        for (int32_t x = from; x < to; ++x) {
            first[x] = 1;
        }
    }
    void MarkSecond(int32_t from, int32_t to) {
        for (int32_t y = from; y < to; ++y) {
            second[y] = 1;
        }
    }
    void Resolved(uint64_t) {}
};

// The value-initialised array starts every unit as Unchanged, which the marking relies on because
// it only writes unmatched units. An empty text still gets one byte, since a null array means that
// nothing was allocated.
std::unique_ptr<uint8_t[]> AllocateStates(uint64_t length) {
    if (length > static_cast<uint64_t>(kMaxSearchLength)) {
        throw base::OutOfMemoryException(u"The text is too long to compare by character.");
    }
    std::unique_ptr<uint8_t[]> states(new (std::nothrow) uint8_t[length == 0 ? 1 : length]());
    if (!states) {
        throw base::OutOfMemoryException();
    }
    return states;
}

void CheckPair(int pair) {
    if (pair != 0 && pair != 1) {
        throw std::out_of_range("index out of range");
    }
}

} // namespace

// Keeps the pointers without copying the text, so both strings must outlive the call and any later
// search on this object. A null string counts as empty.
void DiffCharLines::Compare(const char16_t* first, uint64_t firstLength, const char16_t* second,
                            uint64_t secondLength) {
    if (used) {
        AddError(u"Engine already in use.", E_UNEXPECTED, -2);
        return;
    }
    // Set before any work, so a failed or interrupted comparison cannot be repeated on the same
    // object.
    used = true;
    texts = {first, second, nullptr};
    lengths = {first ? firstLength : 0, second ? secondLength : 0, 0};
    try {
        for (size_t k = 0; k < charStates.size(); ++k) {
            // Arrays 0 to 3 take the lengths of texts 0, 1, 1 and 2. The third text is empty here,
            // so array 3 has the single spare byte.
            charStates[k] = AllocateStates(lengths[(k + 1) / 2]);
        }
        Run();
        CountChangedBlocks();
    } catch (const SearchLimitReached&) {
        // Run assigns the change lists only at its end, so they are not filled in this case, and
        // the state arrays may hold unfinished marks.
        m_searchLimitReached = true;
    } catch (const base::Win32Exception& e) {
        AddError(e.GetShortMessage(base::IDS_ERROR_SHORT_NOTICE), static_cast<HRESULT>(e.GetErrorCode()), -2);
    }
}

LineState DiffCharLines::GetLineState(int pair, int index, uint64_t element) const {
    CheckPair(pair);
    if (index != 0 && index != 1) {
        throw std::out_of_range("index out of range");
    }
    // For pair 1, index 0 this gives array 2, whose length is lengths[3 / 2], that of the middle
    // text.
    size_t k = static_cast<size_t>(2 * pair + index);
    if (!charStates[k] || element >= lengths[(k + 1) / 2]) {
        throw std::out_of_range("array index is out of range");
    }
    return static_cast<LineState>(charStates[k][element]);
}

void DiffCharLines::Run() {
    for (const std::unique_ptr<uint8_t[]>& states : charStates) {
        if (!states) {
            throw std::logic_error("the character comparison runs only from Compare");
        }
    }
    ScanProgressInfo scan;
    for (int pair = 0; pair < 2; ++pair) {
        uint64_t n = lengths[pair];
        uint64_t m = lengths[pair + 1];
        scan.Reserve(0, static_cast<int64_t>(n), 0, static_cast<int64_t>(m));
        // The order matters: sliding writes plain Changed and Unchanged and would overwrite the
        // one-sided states, so classification comes last. It also needs the final positions to see
        // which runs face each other.
        MarkUnmatched(pair, 0, n, 0, m, scan);
        SlideChangeBoundaries(pair, 0);
        SlideChangeBoundaries(pair, 1);
        ClassifyUnmatchedRuns(pair);
    }
    for (int pair = 0; pair < 2; ++pair) {
        changes[pair] = BuildChangeRecords(pair);
    }
}

void DiffCharLines::MarkUnmatched(int pair, uint64_t firstStart, uint64_t firstEnd, uint64_t secondStart,
                                  uint64_t secondEnd, ScanProgressInfo& scan) {
    CheckPair(pair);
    // Empty ranges are accepted here, unlike in FindMiddleSnake. The bounds are checked while
    // still 64 bits wide, before the casts below.
    if (firstStart > firstEnd || firstEnd > lengths[pair] || secondStart > secondEnd ||
        secondEnd > lengths[pair + 1]) {
        throw std::out_of_range("search range outside the strings");
    }
    UnitEqual equal{texts[pair], texts[pair + 1], (optionFlags & TextOptionIgnoreCase) != 0, &m_searchSteps,
                    searchStepLimit == 0 ? std::numeric_limits<uint64_t>::max() : searchStepLimit};
    UnitMarker marker{charStates[2 * pair].get(), charStates[2 * pair + 1].get()};
    // Exact: no cost limit, so the heuristic never runs.
    MarkUnmatchedOf(static_cast<int32_t>(firstStart), static_cast<int32_t>(firstEnd),
                    static_cast<int32_t>(secondStart), static_cast<int32_t>(secondEnd), equal, scan, -1, true,
                    marker);
}

SplitResult DiffCharLines::FindMiddleSnake(int pair, int32_t xStart, int32_t xEnd, int32_t yStart,
                                           int32_t yEnd, ScanProgressInfo& scan) {
    CheckPair(pair);
    if (xStart < 0 || yStart < 0 || xStart >= xEnd || yStart >= yEnd ||
        static_cast<uint64_t>(xEnd) > lengths[pair] || static_cast<uint64_t>(yEnd) > lengths[pair + 1]) {
        throw std::invalid_argument("the middle-snake search needs two non-empty sides");
    }
    // Uses the same counter as MarkUnmatched, so a call here also uses up the step limit, and
    // reaching it throws out of this method.
    UnitEqual equal{texts[pair], texts[pair + 1], (optionFlags & TextOptionIgnoreCase) != 0, &m_searchSteps,
                    searchStepLimit == 0 ? std::numeric_limits<uint64_t>::max() : searchStepLimit};
    return FindMiddleSnakeOf(xStart, xEnd, yStart, yEnd, equal, scan, -1);
}

// Direction 0 slides the runs of the pair's first text, any other value those of the second. With
// "ab" against "aab" and unit 0 of the second marked, the run moves down to unit 1, because both
// units are 'a', and stops before 'b'.
void DiffCharLines::SlideChangeBoundaries(int pair, int direction) {
    CheckPair(pair);
    const int sliding = pair + (direction == 0 ? 0 : 1);
    const int other = pair + (direction == 0 ? 1 : 0);
    ByteStates runs{charStates[2 * pair + (direction == 0 ? 0 : 1)].get()};
    ByteStates otherRuns{charStates[2 * pair + (direction == 0 ? 1 : 0)].get()};
    UnitClasses classes{texts[sliding], (optionFlags & TextOptionIgnoreCase) != 0};
    refinement::Slide(0, lengths[sliding], 0, lengths[other], classes, runs, otherRuns);
}

void DiffCharLines::ClassifyUnmatchedRuns(int pair) {
    CheckPair(pair);
    ByteStates first{charStates[2 * pair].get()};
    ByteStates second{charStates[2 * pair + 1].get()};
    refinement::Classify(0, lengths[pair], 0, lengths[pair + 1], first, second);
}

// Emit reports start and end positions, while a record stores counts, hence the subtractions. For
// "ab" against "aab" with unit 1 inserted, the middle report (1, 1, 1, 2) becomes starts {1, 1}
// and counts {0, 1}, between two unchanged records of one unit each.
ChangeList DiffCharLines::BuildChangeRecords(int pair) const {
    CheckPair(pair);
    ChangeList records;
    ByteStates first{charStates[2 * pair].get()};
    ByteStates second{charStates[2 * pair + 1].get()};
    refinement::Emit(0, lengths[pair], 0, lengths[pair + 1], first, second,
                     [&records](uint64_t a0, uint64_t b0, uint64_t a1, uint64_t b1, LineState kind) {
                         records.emplace_back(a0, b0, a1 - a0, b1 - b0, kind);
                     });
    return records;
}

} // namespace ondrix::konfa::engine
