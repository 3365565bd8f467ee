// Compares two strings of UTF-16 code units and describes the result the way the text engine describes files.
#pragma once

#include "engine/EngineBase.h"
#include "engine/LineSearch.h"

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

namespace ondrix::konfa::engine {

// Compares two strings of UTF-16 code units and describes the result the way the text engine describes
// files: per pair of neighbouring inputs a change list whose elements are code units, and a LineState
// per code unit. File 2 is always empty here; callers read pair 0. The strings are not copied: they
// must stay valid until Compare returns.
class DiffCharLines : public DiffEngine {
public:
    // Only option 0x4 (IgnoreCase: A to Z equal a to z) is looked at.
    explicit DiffCharLines(uint32_t optionFlags = 0) : DiffEngine(optionFlags) {}
    ~DiffCharLines() override = default;
    DiffCharLines(const DiffCharLines&) = delete;
    DiffCharLines& operator=(const DiffCharLines&) = delete;

    // Compares the first string (file 0) with the second (file 1). A second call records "Engine already
    // in use." and changes nothing. Failures of the engine's own (no memory for the state arrays) become
    // error entries, the results then being incomplete.
    void Compare(const char16_t* first, uint64_t firstLength, const char16_t* second, uint64_t secondLength);

    // State of code unit `element` of file pair + index; throws std::out_of_range past the string.
    LineState GetLineState(int pair, int index, uint64_t element) const override;

    // The comparison proper, for pair 0 and then pair 1.
    void Run();
    // The exact search over [firstStart, firstEnd) of file `pair` and [secondStart, secondEnd) of file
    // pair + 1: state 1 for every unit outside the common subsequence found.
    void MarkUnmatched(int pair, uint64_t firstStart, uint64_t firstEnd, uint64_t secondStart,
                       uint64_t secondEnd, ScanProgressInfo& scan);
    // One middle-snake step of that search over a range whose sides are non-empty and whose first and
    // last units differ.
    SplitResult FindMiddleSnake(int pair, int32_t xStart, int32_t xEnd, int32_t yStart, int32_t yEnd,
                                ScanProgressInfo& scan);
    // direction 0 slides the runs of file `pair` against file pair + 1, direction 1 the other way.
    void SlideChangeBoundaries(int pair, int direction);
    void ClassifyUnmatchedRuns(int pair);
    // The pair's change list from the classified states: alternating unchanged and changed runs that
    // partition both strings.
    ChangeList BuildChangeRecords(int pair) const;

    // The searches count their equality tests into the work meter (SearchWork.h) and poll the advisor
    // as it fills, so that a long comparison can be cancelled.
    // Equality tests the searches may make before the comparison stops unfinished; 0 means no bound.
    // Two long, wholly different strings cost about the square of their length, so a caller that must
    // stay within a time bound sets one and falls back to a cheaper comparison when it is reached.
    uint64_t searchStepLimit = 0;
    // Equality tests made so far by the searches.
    uint64_t GetSearchSteps() const { return m_searchSteps; }
    // The search stopped at searchStepLimit: the states and change lists are incomplete.
    bool IsSearchLimitReached() const { return m_searchLimitReached; }

    // [0] file 0 against file 1, [1] file 1 against file 0, [2] file 1 against file 2, [3] file 2 against
    // file 1: one byte per unit of file (k + 1) / 2.
    std::array<std::unique_ptr<uint8_t[]>, 4> charStates;
    std::array<const char16_t*, 3> texts{};
    std::array<uint64_t, 3> lengths{};

private:
    uint64_t StepLimit() const;

    uint64_t m_searchSteps = 0;
    bool m_searchLimitReached = false;
};

// The length of a longest common subsequence of two strings of code units, units being equal as in
// DiffCharLines (the same value; with foldCase the same CaseFoldTable entry). The same length as the
// character engine's matched units on either string, found without a search: after the common ends,
// the units of one string are the bits of 64-bit words, and each unit of the other string updates all of
// them in one pass of additions over the words (the bit-parallel method). `work` receives the word steps
// the count takes (words times units of the other string, after the common ends), which depend only on
// the strings. When they would exceed workLimit nothing is counted and the result is empty. The steps
// go into the work meter, which polls `engine` (when not null) for cancellation.
std::optional<uint64_t> CountCommonUnits(const char16_t* first, uint64_t firstLength, const char16_t* second,
                                         uint64_t secondLength, bool foldCase, uint64_t workLimit,
                                         uint64_t& work, const Abandonable* engine = nullptr);

} // namespace ondrix::konfa::engine
