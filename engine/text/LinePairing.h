// The pairing of the lines of a change block that has lines on both sides.
#pragma once

#include "engine/EngineBase.h"
#include "engine/text/InlineComparison.h"
#include "engine/LineSearch.h"
#include "engine/rules/MaskedLine.h"

#include <cstdint>
#include <string>
#include <vector>

// The pairing of the lines of a change block that has lines on both sides: which line of the first file
// corresponds to which line of the second, and which lines have none. Paired lines are compared inline;
// unpaired lines get a whole-line inline state. Every treatment also appends the block's change records
// in line order: one per paired line pair (Changed) and one per unpaired line (Removed on the first
// side, Inserted on the second); the recursive pairing reports a remainder it gives up on as one record.
// Blocks are [aStart, aEnd) of the context's first file and [bStart, bEnd) of its second.

namespace ondrix::konfa::engine {

// The working strings and search vectors of one thread of the pairing's scoring.
struct PairingScratch {
    std::u16string first;
    std::u16string second;
    ScanProgressInfo scan;
};

// Cost of leaving one line of a block unpaired; the cost of pairing two lines is the share of their
// characters that differ (0 to 1), or kExactPairingMismatchCost.
constexpr double kUnpairedLineCost = 0.75;
constexpr double kExactPairingMismatchCost = 100.0;
// Exhaustive pairings of more cells than this are scored on the parallel task runtime.
constexpr uint64_t kParallelScoringCells = 200;
// The scoring compares character ranges of more than this many characters (both together) linearly.
constexpr uint64_t kScoringRangeLimit = 9999;
// Cost limit of the scoring's character search.
constexpr int64_t kScoringCostLimit = 20;

// The pairing of a block of kind Changed when inline comparison is on: top-down (option 0x800, or
// 0x8000 with equal line counts) or PairChangedLines.
void PairChangeBlock(InlineComparisonContext& context, uint64_t aStart, uint64_t aEnd, uint64_t bStart,
                     uint64_t bEnd, ChangeList& records);

// The i-th line of each side with each other; surplus lines become Removed (first side) or Inserted
// (second side) in their records, their whole-line inline states and their line states.
void PairLinesTopDown(InlineComparisonContext& context, uint64_t aStart, uint64_t aEnd, uint64_t bStart,
                      uint64_t bEnd, ChangeList& records);

// Exhaustive pairing up to the context's blockSizeThreshold (in windows when windowSize is set),
// recursive pairing above it (which sets the context's statistics).
void PairChangedLines(InlineComparisonContext& context, uint64_t aStart, uint64_t aEnd, uint64_t bStart,
                      uint64_t bEnd, ChangeList& records);

// A minimum-cost alignment of the block's lines by character similarity.
void PairLinesExhaustively(InlineComparisonContext& context, uint64_t aStart, uint64_t aEnd, uint64_t bStart,
                           uint64_t bEnd, ChangeList& records);

// Peels similar pairs off both ends, splits the rest at a middle snake of similar lines and gives up on
// lopsided remainders.
void PairLinesRecursively(InlineComparisonContext& context, uint64_t aStart, uint64_t aEnd, uint64_t bStart,
                          uint64_t bEnd, ScanProgressInfo& scan, ChangeList& records);

// The cost of pairing two lines, from their pairing masked lines (BuildPairingMaskedLine).
double ScoreLinePair(const InlineComparisonContext& context, const MaskedLine& first,
                     const MaskedLine& second, PairingScratch& scratch);

// The alignment of an exhaustive pairing: pair costs of every line pair in, chosen steps out.
// The most cells one exhaustive scoring matrix may have, whatever the block-size threshold says;
// larger blocks are paired recursively.
inline constexpr uint64_t kMaxExhaustivePairingCells = uint64_t{1} << 22;

class PairingMatrix {
public:
    enum Step : uint8_t { None = 0, Pair = 1, FirstAlone = 2, SecondAlone = 3 };

    PairingMatrix(uint64_t firstLines, uint64_t secondLines);

    uint64_t FirstLines() const { return m_n; }
    uint64_t SecondLines() const { return m_m; }
    // Pair cost of first-side line i and second-side line j lives in cell i + j * n.
    double& PairCost(uint64_t i, uint64_t j) { return m_pairCost[i + j * m_n]; }
    std::vector<double>& PairCosts() { return m_pairCost; }
    // Alignment cost from point (i, j) to the end, and the step chosen there.
    double Cost(uint64_t i, uint64_t j) const { return m_cost[i + j * (m_n + 1)]; }
    Step ChosenStep(uint64_t i, uint64_t j) const { return m_step[i + j * (m_n + 1)]; }

    // Fills costs and steps: ties go to pairing, then to leaving the first-side line alone. Counts its
    // cells into the work meter, which polls `engine` (null: none).
    void AlignLinePairs(const Abandonable* engine = nullptr);

private:
    uint64_t m_n;
    uint64_t m_m;
    std::vector<double> m_pairCost;
    std::vector<double> m_cost;
    std::vector<Step> m_step;
};

// Whether two lines are similar enough to pair (fewer changed than matched characters; with exact
// pairing-expression matching, none changed). compareInline compares a similar pair inline;
// simpleMode counts by common prefix and suffix only.
bool AreLinesSimilar(const InlineComparisonContext& context, uint64_t firstLine, uint64_t secondLine,
                     bool compareInline, bool simpleMode);
// The same on pairing masked lines already built.
bool AreLinesSimilar(const InlineComparisonContext& context, const MaskedLine& first,
                     const MaskedLine& second, uint64_t firstLine, uint64_t secondLine, bool compareInline,
                     bool simpleMode);

} // namespace ondrix::konfa::engine
