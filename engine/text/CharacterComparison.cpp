// Compares two strings of UTF-16 code units and describes the result the way the text engine describes files.
#include "engine/text/CharacterComparison.h"

#include "engine/ChangeBlockRefinement.h"
#include "engine/text/SearchWork.h"
#include "engine/text/TextOptionFlags.h"
#include "foundation/CharacterTables.h"
#include "foundation/Exceptions.h"
#include "foundation/StringIds.h"

#include <bit>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

namespace ondrix::konfa::engine {

namespace {

// Thrown by the equality test when the step limit is reached; caught by Compare.
struct SearchLimitReached {};

// Equality of the units of two strings by position, counting every test against the limit and into
// the work meter, which polls the engine for cancellation.
struct UnitEqual {
    const char16_t* first;
    const char16_t* second;
    bool fold;
    SearchStepMeter* meter;

    bool operator()(int32_t x, int32_t y) const {
        if (!meter->Step()) {
            throw SearchLimitReached{};
        }
        char16_t a = first[x];
        char16_t b = second[y];
        return a == b || (fold && base::CaseFoldTable[a] == base::CaseFoldTable[b]);
    }
};

// The units of one string as the classes the sliding compares.
struct UnitClasses {
    const char16_t* text;
    bool fold;
    char16_t operator[](uint64_t i) const { return fold ? base::CaseFoldTable[text[i]] : text[i]; }
};

// One state array seen through the accessors of the refinement passes.
struct ByteStates {
    uint8_t* states;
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

// The masks of the bit-parallel count, kept by each thread between counts.
struct CommonUnitsScratch {
    std::vector<uint32_t> slotOf;    // per unit value: its slot + 1 among the bit string's units, or 0
    std::vector<char16_t> keys;      // the units that have a slot
    std::vector<uint64_t> masks;     // dense: per slot, a bit per position of the bit string
    std::vector<uint32_t> starts;    // sparse: per slot, where its positions start in `positions`
    std::vector<uint32_t> positions; // sparse: the bit string's positions, grouped by slot
    std::vector<uint64_t> row;       // sparse: the mask of the current unit, zero between rows
    std::vector<uint64_t> bits;      // the state words
};

// Words of masks a thread keeps between counts; more is given back.
constexpr uint64_t kKeptMaskWords = uint64_t{1} << 15;

// Clears the slots handed out, also when a poll throws, and gives back large masks.
struct SlotReset {
    CommonUnitsScratch& scratch;
    ~SlotReset() {
        for (char16_t key : scratch.keys) {
            scratch.slotOf[key] = 0;
        }
        scratch.keys.clear();
        if (scratch.masks.capacity() > kKeptMaskWords) {
            std::vector<uint64_t>().swap(scratch.masks);
        }
        if (scratch.positions.capacity() > kKeptMaskWords) {
            std::vector<uint32_t>().swap(scratch.positions);
            std::vector<uint32_t>().swap(scratch.starts);
            std::vector<uint64_t>().swap(scratch.row);
        }
    }
};

// Dense masks take up to this many words (2 MiB); beyond (many distinct units in a long string) each
// unit's mask is set up from its positions when its row comes.
constexpr uint64_t kDenseMaskWords = uint64_t{1} << 18;
// Word steps gathered before they go into the work meter.
constexpr uint64_t kCountStepsPerMeter = 4096;

// One row of the count, for a unit of the other string; mask has the bit string's positions holding that
// unit. After the rows so far, the cleared bits of `bits` number the units of a longest common
// subsequence of the bit string and those rows; (bits + (bits & mask)) | (bits & ~mask), the carries
// running from word to word, takes the next row in.
inline void CountRow(uint64_t* bits, const uint64_t* mask, uint64_t words) {
    uint64_t carry = 0;
    for (uint64_t k = 0; k < words; ++k) {
        const uint64_t v = bits[k];
        const uint64_t m = mask[k];
        const unsigned __int128 sum = static_cast<unsigned __int128>(v) + (v & m) + carry;
        carry = static_cast<uint64_t>(sum >> 64);
        bits[k] = static_cast<uint64_t>(sum) | (v & ~m);
    }
}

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

void DiffCharLines::Compare(const char16_t* first, uint64_t firstLength, const char16_t* second,
                            uint64_t secondLength) {
    if (used) {
        AddError(u"Engine already in use.", E_UNEXPECTED, -2);
        return;
    }
    used = true;
    texts = {first, second, nullptr};
    lengths = {first ? firstLength : 0, second ? secondLength : 0, 0};
    try {
        for (size_t k = 0; k < charStates.size(); ++k) {
            charStates[k] = AllocateStates(lengths[(k + 1) / 2]);
        }
        Run();
        CountChangedBlocks();
    } catch (const SearchLimitReached&) {
        m_searchLimitReached = true;
    } catch (const base::Win32Exception& e) {
        AddError(e.GetShortMessage(stringid::kErrorShortNotice), static_cast<HRESULT>(e.GetErrorCode()), -2);
    }
}

LineState DiffCharLines::GetLineState(int pair, int index, uint64_t element) const {
    CheckPair(pair);
    if (index != 0 && index != 1) {
        throw std::out_of_range("index out of range");
    }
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
        MarkUnmatched(pair, 0, n, 0, m, scan);
        SlideChangeBoundaries(pair, 0);
        SlideChangeBoundaries(pair, 1);
        ClassifyUnmatchedRuns(pair);
        // The passes after the search read every unit a few times.
        AddWork(n + m, this);
    }
    for (int pair = 0; pair < 2; ++pair) {
        changes[pair] = BuildChangeRecords(pair);
    }
}

void DiffCharLines::MarkUnmatched(int pair, uint64_t firstStart, uint64_t firstEnd, uint64_t secondStart,
                                  uint64_t secondEnd, ScanProgressInfo& scan) {
    CheckPair(pair);
    if (firstStart > firstEnd || firstEnd > lengths[pair] || secondStart > secondEnd ||
        secondEnd > lengths[pair + 1]) {
        throw std::out_of_range("search range outside the strings");
    }
    SearchStepMeter meter(m_searchSteps, StepLimit(), this);
    UnitEqual equal{texts[pair], texts[pair + 1], (optionFlags & TextOptionIgnoreCase) != 0, &meter};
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
    SearchStepMeter meter(m_searchSteps, StepLimit(), this);
    UnitEqual equal{texts[pair], texts[pair + 1], (optionFlags & TextOptionIgnoreCase) != 0, &meter};
    return FindMiddleSnakeOf(xStart, xEnd, yStart, yEnd, equal, scan, -1);
}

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

uint64_t DiffCharLines::StepLimit() const {
    return searchStepLimit == 0 ? std::numeric_limits<uint64_t>::max() : searchStepLimit;
}

std::optional<uint64_t> CountCommonUnits(const char16_t* first, uint64_t firstLength, const char16_t* second,
                                         uint64_t secondLength, bool foldCase, uint64_t workLimit,
                                         uint64_t& work, const Abandonable* engine) {
    auto key = [foldCase](char16_t unit) -> char16_t { return foldCase ? base::CaseFoldTable[unit] : unit; };
    uint64_t common = 0;
    while (firstLength != 0 && secondLength != 0 && key(*first) == key(*second)) {
        ++first;
        ++second;
        --firstLength;
        --secondLength;
        ++common;
    }
    while (firstLength != 0 && secondLength != 0 &&
           key(first[firstLength - 1]) == key(second[secondLength - 1])) {
        --firstLength;
        --secondLength;
        ++common;
    }
    work = 0;
    if (firstLength == 0 || secondLength == 0) {
        return common;
    }
    // The string whose words make fewer steps holds the bits; on a tie the first.
    const uint64_t firstWork = (firstLength + 63) / 64 * secondLength;
    const uint64_t secondWork = (secondLength + 63) / 64 * firstLength;
    if (secondWork < firstWork) {
        std::swap(first, second);
        std::swap(firstLength, secondLength);
    }
    const uint64_t words = (firstLength + 63) / 64;
    work = words * secondLength;
    if (work > workLimit) {
        return std::nullopt;
    }
    if (firstLength > std::numeric_limits<uint32_t>::max()) {
        throw base::OutOfMemoryException(u"The text is too long to compare by character.");
    }

    thread_local CommonUnitsScratch scratch;
    if (scratch.slotOf.empty()) {
        scratch.slotOf.assign(uint64_t{1} << 16, 0);
    }
    SlotReset reset{scratch};
    for (uint64_t i = 0; i < firstLength; ++i) {
        const char16_t unit = key(first[i]);
        if (scratch.slotOf[unit] == 0) {
            scratch.keys.push_back(unit);
            scratch.slotOf[unit] = static_cast<uint32_t>(scratch.keys.size());
        }
    }
    const uint64_t slots = scratch.keys.size();
    const bool dense = slots * words <= kDenseMaskWords;
    if (dense) {
        scratch.masks.assign(slots * words, 0);
        for (uint64_t i = 0; i < firstLength; ++i) {
            const uint64_t slot = scratch.slotOf[key(first[i])] - 1;
            scratch.masks[slot * words + i / 64] |= uint64_t{1} << (i % 64);
        }
    } else {
        scratch.starts.assign(slots + 1, 0);
        for (uint64_t i = 0; i < firstLength; ++i) {
            ++scratch.starts[scratch.slotOf[key(first[i])]];
        }
        for (uint64_t slot = 0; slot < slots; ++slot) {
            scratch.starts[slot + 1] += scratch.starts[slot];
        }
        // starts[s] is where slot s's positions begin; filling moves it to where they end.
        scratch.positions.resize(firstLength);
        for (uint64_t i = 0; i < firstLength; ++i) {
            const uint64_t slot = scratch.slotOf[key(first[i])] - 1;
            scratch.positions[scratch.starts[slot]++] = static_cast<uint32_t>(i);
        }
        // Back to the beginnings: slot s's positions are [starts[s], starts[s + 1]).
        for (uint64_t slot = slots; slot > 0; --slot) {
            scratch.starts[slot] = scratch.starts[slot - 1];
        }
        scratch.starts[0] = 0;
        scratch.row.assign(words, 0);
    }
    scratch.bits.assign(words, ~uint64_t{0});
    uint64_t* const bits = scratch.bits.data();

    uint64_t pending = firstLength;
    for (uint64_t j = 0; j < secondLength; ++j) {
        const uint32_t slot = scratch.slotOf[key(second[j])];
        if (slot != 0) {
            if (dense) {
                CountRow(bits, scratch.masks.data() + (slot - 1) * words, words);
            } else {
                uint64_t* const row = scratch.row.data();
                const uint32_t* const from = scratch.positions.data() + scratch.starts[slot - 1];
                const uint32_t* const to = scratch.positions.data() + scratch.starts[slot];
                for (const uint32_t* p = from; p != to; ++p) {
                    row[*p / 64] |= uint64_t{1} << (*p % 64);
                }
                CountRow(bits, row, words);
                for (const uint32_t* p = from; p != to; ++p) {
                    row[*p / 64] = 0;
                }
            }
        }
        pending += words;
        if (pending >= kCountStepsPerMeter) {
            AddWork(pending, engine);
            pending = 0;
        }
    }
    AddWork(pending, engine);
    // The bits past the string's end stay set; every cleared bit ends a unit of the subsequence.
    uint64_t set = 0;
    for (uint64_t k = 0; k < words; ++k) {
        set += static_cast<uint64_t>(std::popcount(bits[k]));
    }
    return common + words * 64 - set;
}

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
