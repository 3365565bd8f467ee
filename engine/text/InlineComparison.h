// The comparison of two paired lines character by character.
#pragma once

#include "engine/rules/ColumnRanges.h"
#include "engine/EngineBase.h"
#include "engine/rules/Expression.h"
#include "engine/LineSearch.h"
#include "engine/text/LineStore.h"
#include "engine/rules/MaskedLine.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// The comparison of two paired lines character by character. A line pair is compared in three layers:
// CompareMaskedLines lines up the numbers of both lines (numeric-tolerance option) and hands the
// character ranges around them to a range callback; the range callback compares two ranges with the
// character engine or by common prefix and suffix only; a span callback receives the equal, changed and
// one-sided parts and either appends spans to the lines (display) or counts characters (similarity).

namespace ondrix::konfa::engine {

// A non-owning reference to a callable, cheap to pass on hot paths. The callable must outlive it.
template <class Signature> class FunctionRef;

template <class R, class... Args> class FunctionRef<R(Args...)> {
public:
    template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef> && std::is_invocable_r_v<R, F&, Args...>)
        FunctionRef(F&& callable) // NOLINT: converts implicitly, like a function pointer
        : m_object(const_cast<void*>(static_cast<const void*>(std::addressof(callable)))),
          m_call([](void* object, Args... args) -> R {
              return (*static_cast<std::remove_reference_t<F>*>(object))(std::forward<Args>(args)...);
          }) {}

    R operator()(Args... args) const { return m_call(m_object, std::forward<Args>(args)...); }

private:
    void* m_object;
    R (*m_call)(void*, Args...);
};

// (first start, first end, second start, second end): character positions in the two lines.
using CharRangeCallback = FunctionRef<void(uint64_t, uint64_t, uint64_t, uint64_t)>;
// (first start, first end, second start, second end, state, count): count tells whether the lengths go
// into the counters.
using CharSpanCallback = FunctionRef<void(uint64_t, uint64_t, uint64_t, uint64_t, LineState, bool)>;
// (matched, changed) increments.
using CharCountCallback = FunctionRef<void(uint64_t, uint64_t)>;
// (start, end, state) for one line.
using LineSpanCallback = FunctionRef<void(uint64_t, uint64_t, LineState)>;

// The character engine is used on a range pair only below this many characters (both ranges together).
constexpr uint64_t kCharacterEngineRangeLimit = 10000;

// Steps that the exact searches may spend on one line pair: equality tests of the number tokens and of
// the character engine, and in the pairing's similarity tests word steps of the bit-parallel count
// (CountCommonUnits), which tests 64 characters in one. A range pair under kCharacterEngineRangeLimit
// with nothing in common takes the character engine about 25 to 30 million, a quarter of it, so ordinary
// lines are compared exactly; it binds only where one line pair would otherwise cost a time that grows
// with the square of its length (many long ranges between numbers). A similarity test, at most 29,999
// characters, takes under 4 million word steps, so the budget leaves it exact. A search that runs out of
// it, or a count that would, gives way to the linear comparison.
constexpr uint64_t kLinePairSearchBudget = uint64_t{1} << 27;

// The work of the searches of one line pair and how much of the budget is left.
struct SearchBudget {
    uint64_t remaining = kLinePairSearchBudget;
    uint64_t used = 0;      // steps made
    bool exhausted = false; // a search gave way to the linear comparison for want of budget
    // Polled for cancellation as the searches go (SearchWork.h); null for none.
    const Abandonable* engine = nullptr;

    void Spend(uint64_t steps) {
        used += steps;
        remaining = steps >= remaining ? 0 : remaining - steps;
    }
};

// What the inline stage reads of the text engine for one file pair, in the computing orientation: the
// pair's first file and its second file. The caller (the text engine) fills it from its options record
// and keeps everything it points to alive and unchanged while the stage runs.
struct InlineComparisonContext {
    uint32_t optionFlags = 0;
    double numericTolerance = 0.0;
    // Inline detail whose share of changed characters reaches this is dropped (0 to 1).
    double costThreshold = 0.75;
    // Largest block (first-side lines times second-side lines) paired exhaustively.
    int64_t blockSizeThreshold = 30;
    // Lines per side of one exhaustive window; 0 pairs a block in one go.
    int64_t windowSize = 0;
    std::shared_ptr<const ExpressionList> ignoreExpressions;
    std::shared_ptr<const ExpressionList> pairingExpressions;
    // Used with ignoreExpressions when a line has no prepared masked line.
    const ColumnRangeList* columnRanges = nullptr;
    // [0] the first file's lines, [1] the second file's.
    std::array<LineChunkList*, 2> lines{};
    // The masked lines prepared for the comparison, one per line; null builds them when needed.
    std::array<const std::vector<MaskedLine>*, 2> preparedLines{};
    // Cancellation; null for none.
    const Abandonable* engine = nullptr;
    // Scores large exhaustive pairings on the parallel task runtime; the in-process library's build
    // clears it and scores on the calling thread with the same results.
    bool parallelScoring = true;

    // Pairing statistics: a block was too large for exhaustive pairing, and the largest such block.
    // The caller resets them at the start of a comparison.
    bool blockLimitExceeded = false;
    uint64_t largestBlockProduct = 0;

    void PollAbandoned() const {
        if (engine != nullptr) {
            engine->PollAbandoned();
        }
    }
};

// Lines up the numbers of both lines when the numeric-tolerance option (0x1000) is set and hands the
// rest to `range`; `span` receives the parts the number pass settles and, last, the line endings.
void CompareMaskedLines(const MaskedLine& first, const MaskedLine& second, uint32_t optionFlags,
                        double tolerance, CharRangeCallback range, CharSpanCallback span,
                        SearchBudget& budget);

// The comparison by common prefix and suffix of [a0, a1) of the first line and [b0, b1) of the second.
void CompareCharRangeSimply(uint32_t optionFlags, uint64_t a0, uint64_t a1, uint64_t b0, uint64_t b1,
                            const MaskedLine& first, const MaskedLine& second, CharCountCallback count,
                            LineSpanCallback firstSpan, LineSpanCallback secondSpan);

// The character engine on two range texts already normalised (MaskedLine::AppendNormalizedText), bounded
// by what is left of the budget, which must not be 0. On success the engine's records go to `records`
// and their characters are added to matched and changed. False when the engine did not finish (the
// budget's exhausted flag is set when it ran out): the caller then compares the ranges simply.
bool CompareNormalizedRanges(uint32_t optionFlags, const std::u16string& first, const std::u16string& second,
                             SearchBudget& budget, ChangeList& records, uint64_t& matched, uint64_t& changed);

// The display comparison of two masked lines: the spans of both lines and the matched and changed
// character counts.
struct LinePairSpans {
    InlineSpanList first;
    InlineSpanList second;
    uint64_t matched = 0;
    uint64_t changed = 0;
    SearchBudget budget;
};

// The range callback of the display comparison: the character engine (option 0x20, ranges under
// kCharacterEngineRangeLimit, budget left) or the simple comparison.
void CompareCharRangeForDisplay(uint32_t optionFlags, const MaskedLine& first, const MaskedLine& second,
                                uint64_t a0, uint64_t a1, uint64_t b0, uint64_t b1, LinePairSpans& result);

// Compares two masked lines for display, dropping the detail when the share of changed characters
// reaches costThreshold. The searches poll `engine` (null: none) for cancellation.
LinePairSpans CompareMaskedLinesForDisplay(const MaskedLine& first, const MaskedLine& second,
                                           uint32_t optionFlags, double tolerance, double costThreshold,
                                           const Abandonable* engine = nullptr);

// Compares line `firstLine` of the pair's first file with line `secondLine` of its second file and
// stores the spans: the first line's in its slot 1, the second line's in its slot 0. Returns the search
// work it took. A caller that holds the lines' pairing masked lines may pass them (or null): where one
// masks exactly what the display masks, it is used instead of masking the line again.
SearchBudget CompareLinePairInline(const InlineComparisonContext& context, uint64_t firstLine,
                                   uint64_t secondLine, const MaskedLine* firstPairing = nullptr,
                                   const MaskedLine* secondPairing = nullptr);

// The masked line of a line for display: the prepared one, else the given pairing masked line when it
// serves for display, else one built from the context's options.
const MaskedLine& GetDisplayMaskedLine(const InlineComparisonContext& context, int side, uint64_t line,
                                       std::unique_ptr<MaskedLine>& holder,
                                       const MaskedLine* pairing = nullptr);

// Whether a line's pairing masked line (BuildPairingMaskedLine) masks exactly what its display masked
// line does: the option word already collapses white space, no column is left out and no pairing
// expression narrowed it. Both masks are then the union of the same rules.
bool PairingLineServesForDisplay(const InlineComparisonContext& context, const MaskedLine& pairing);

// The masked line the pairing compares: the options plus 0x100 (white-space runs compare as one space),
// the ignore expressions, no column ranges, then the pairing expressions.
MaskedLine BuildPairingMaskedLine(const InlineComparisonContext& context, const Line& line);

} // namespace ondrix::konfa::engine
