// The pairing of the lines of a change block that has lines on both sides.
#include "engine/text/LinePairing.h"

#include "engine/text/CharacterComparison.h"
#include "engine/text/SearchWork.h"
#include "engine/text/TextOptionFlags.h"

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>
#include <unordered_map>

namespace ondrix::konfa::engine {

namespace {

constexpr int kFirstSideSlot = 1;  // a first-file line keeps its state against the next file
constexpr int kSecondSideSlot = 0; // a second-file line against the previous file

// Lines whose lengths differ this much, or that are this long together, are compared linearly when
// the pairing tests their similarity.
constexpr uint64_t kLopsidedMinimum = 128;
// The test is strictly greater, so two lines of exactly 29,999 units together are still counted
// exactly and 30,000 go to the linear comparison.
constexpr uint64_t kSimilarityLengthLimit = 29999;
// A recursive remainder more than twice as long on one side as on the other, and longer than this, is
// not paired.
constexpr uint64_t kRecursiveLopsidedMinimum = 24;
// The two sides of a block are masked at once when they hold this many units together.
constexpr uint64_t kParallelMaskingUnits = uint64_t{1} << 16;

// Both figures add up the units of the two lines: five characters equal on both sides add 10 to
// matched. For a pair under the exact rule, changed serves as a flag and its size means nothing.
struct CharCounts {
    uint64_t matched = 0;
    uint64_t changed = 0;
};

// Both lines matched a pairing expression and such lines must agree exactly.
bool IsExactPairing(const InlineComparisonContext& context, const MaskedLine& first,
                    const MaskedLine& second) {
    // One matching line is not enough: if the other matched no pairing expression, the pair is
    // scored by its share of changed characters like any other.
    return first.pairingMatched && second.pairingMatched &&
           (context.optionFlags & TextOptionExactMatchWhenPairing) != 0;
}

// The pairing masked lines are built with white-space runs collapsed, so the comparisons over them
// must use the same option word. Passing the plain flags would compare texts under a rule their
// masks were not built for.
uint32_t PairingFlags(const InlineComparisonContext& context) {
    return context.optionFlags | TextOptionCollapseWhitespace;
}

void CountSimply(uint32_t flags, const MaskedLine& first, const MaskedLine& second, uint64_t a0, uint64_t a1,
                 uint64_t b0, uint64_t b1, CharCounts& counts) {
    // Just the counts are wanted, so both span callbacks do nothing. The lambdas are temporaries
    // that FunctionRef merely refers to; they live until this call has returned, which is long
    // enough.
    CompareCharRangeSimply(
        flags, a0, a1, b0, b1, first, second,
        [&counts](uint64_t matched, uint64_t changed) {
            // Added, not assigned: the number pass can split one line pair into several ranges,
            // and each of them reports here.
            counts.matched += matched;
            counts.changed += changed;
        },
        [](uint64_t, uint64_t, LineState) {}, [](uint64_t, uint64_t, LineState) {});
}

// The counting span callback: equal parts to matched, the others to changed.
auto CountingSpan(CharCounts& counts) {
    // The returned lambda holds counts by reference, so counts must outlive it. Callers create it
    // inside the CompareMaskedLines call, next to a local CharCounts.
    return [&counts](uint64_t a0, uint64_t a1, uint64_t b0, uint64_t b1, LineState state, bool count) {
        // Spans with count false are ignored, since their lengths do not belong in the counters.
        // An unchanged span of [3, 7) and [4, 8) adds 4 + 4 = 8 to matched.
        if (count) {
            (state == DiffConstants::Unchanged ? counts.matched : counts.changed) += (a1 - a0) + (b1 - b0);
        }
    };
}

// Compares positions of the two normalised texts in the scratch buffers, which must not be
// refilled while the search runs. The meter is held by pointer so that copies of this object count
// on the same one.
struct UnitsEqual {
    const char16_t* first;
    const char16_t* second;
    SearchStepMeter* meter;
    bool operator()(int32_t x, int32_t y) const {
        meter->Step();
        return first[x] == second[y];
    }
};

// Takes the place of a record list when only the amount of unmatched text matters: the half-open
// runs of either side are summed up and their positions forgotten.
struct MarkCounter {
    uint64_t marked = 0;
    void MarkFirst(int32_t from, int32_t to) { marked += static_cast<uint64_t>(to - from); }
    void MarkSecond(int32_t from, int32_t to) { marked += static_cast<uint64_t>(to - from); }
    void Resolved(uint64_t) {}
};

// The scoring's count of one character range pair.
void ScoreCharRange(uint32_t flags, bool exact, const MaskedLine& first, const MaskedLine& second,
                    uint64_t a0, uint64_t a1, uint64_t b0, uint64_t b1, PairingScratch& scratch,
                    const Abandonable* engine, CharCounts& counts) {
    // The limit covers both ranges together and is measured before normalisation. Above it the
    // count is linear, even for an exact pair.
    if ((a1 - a0) + (b1 - b0) > kScoringRangeLimit) {
        CountSimply(flags, first, second, a0, a1, b0, b1, counts);
        return;
    }
    // The buffers are reused from cell to cell to save allocations. AppendNormalizedText appends,
    // so without clearing, the text of the previous range would stay in front.
    scratch.first.clear();
    scratch.second.clear();
    first.AppendNormalizedText(flags, scratch.first, a0, a1);
    second.AppendNormalizedText(flags, scratch.second, b0, b1);
    // Any difference is enough to refuse an exact pair, so no search is made. Setting 1 marks the
    // mismatch, and a later range that agrees leaves the mark in place.
    if (exact) {
        if (scratch.first != scratch.second) {
            counts.changed = 1;
        }
        return;
    }
    const int32_t n = static_cast<int32_t>(scratch.first.size());
    const int32_t m = static_cast<int32_t>(scratch.second.size());
    scratch.scan.Reserve(0, n, 0, m);
    MarkCounter marks;
    // The step count is local and dropped afterwards: with the largest 64-bit value as its limit
    // it sets no practical bound, and nothing is charged to the line pair's budget. The meter also
    // carries the engine for cancellation.
    uint64_t steps = 0;
    SearchStepMeter meter(steps, std::numeric_limits<uint64_t>::max(), engine);
    MarkUnmatchedOf(0, n, 0, m, UnitsEqual{scratch.first.data(), scratch.second.data(), &meter}, scratch.scan,
                    kScoringCostLimit, false, marks);
    // Marks come from both sides, as does n + m. For "abcd" against "abxd" the c and the x are
    // marked: changed grows by 2 and matched by 8 - 2 = 6.
    counts.changed += marks.marked;
    counts.matched += static_cast<uint64_t>(n + m) - marks.marked;
}

// The similarity test's count of one character range pair. The character engine's matched units are a
// longest common subsequence of the two texts, whatever its alignment: the bit-parallel count gives the
// same figures in a fraction of the time. Its word steps are charged to the budget.
void CountCharRangeChanges(uint32_t flags, bool exact, bool linear, const MaskedLine& first,
                           const MaskedLine& second, uint64_t a0, uint64_t a1, uint64_t b0, uint64_t b1,
                           SearchBudget& budget, CharCounts& counts) {
    // Checked for each range, so a line pair may have its first ranges counted exactly and the
    // rest linearly once the budget is spent.
    if (linear || budget.remaining == 0) {
        CountSimply(flags, first, second, a0, a1, b0, b1, counts);
        return;
    }
    std::u16string textA;
    std::u16string textB;
    first.AppendNormalizedText(flags, textA, a0, a1);
    second.AppendNormalizedText(flags, textB, b0, b1);
    if (exact) {
        if (textA != textB) {
            counts.changed = 1;
        }
        return;
    }
    uint64_t work = 0;
    const std::optional<uint64_t> common =
        CountCommonUnits(textA.data(), textA.size(), textB.data(), textB.size(),
                         (flags & TextOptionIgnoreCase) != 0, budget.remaining, work, budget.engine);
    // No value means the count would not fit in what is left of the budget. The range is counted
    // linearly instead and nothing is charged, so a shorter range later in the same line pair can
    // still be counted exactly.
    if (!common) {
        budget.exhausted = true;
        CountSimply(flags, first, second, a0, a1, b0, b1, counts);
        return;
    }
    budget.Spend(work);
    // A common unit exists once in each text, hence the factor 2. Texts of 10 and 8 units with 6
    // in common give 12 matched and 18 - 12 = 6 changed.
    counts.matched += 2 * *common;
    counts.changed += textA.size() + textB.size() - 2 * *common;
}

// Maps the side to the slot that faces the other file: side 0 writes slot 1, side 1 writes slot 0.
// These are the slots CompareLinePairInline fills for paired lines, so a line has its result in
// one place whether it was paired or not.
void SetWholeLineState(InlineComparisonContext& context, int side, uint64_t line, LineState state) {
    context.lines[side]->At(line).SetInlineState(side == 0 ? kFirstSideSlot : kSecondSideSlot, state);
}

// Element k of the result belongs to line start + k. The callers rely on this when they index the
// masked lines by position in the block.
std::vector<MaskedLine> BuildPairingMaskedLines(const InlineComparisonContext& context, int side,
                                                uint64_t start, uint64_t end) {
    std::vector<MaskedLine> lines;
    lines.reserve(end - start);
    for (uint64_t i = start; i < end; ++i) {
        const Line& line = context.lines[side]->At(i);
        lines.push_back(BuildPairingMaskedLine(context, line));
        AddWork(line.text.size(), context.engine);
    }
    return lines;
}

// Expression searches record the first reason one gave up, which must not depend on the order in which
// lines are masked: with expressions, lines are masked in the order of their first use, on one thread.
bool HasExpressions(const InlineComparisonContext& context) {
    // A null list and an empty list both count as having no expressions.
    return (context.ignoreExpressions && !context.ignoreExpressions->empty()) ||
           (context.pairingExpressions && !context.pairingExpressions->empty());
}

// Masking reads every unit of the lines, and a minified file is one line of megabytes: the two sides
// are masked on two threads when they are long, unless there are expressions.
bool MaskSidesAtOnce(const InlineComparisonContext& context, uint64_t aStart, uint64_t aEnd, uint64_t bStart,
                     uint64_t bEnd) {
    if (!context.parallelScoring || HasExpressions(context)) {
        return false;
    }
    // The sum stops as soon as the threshold is reached, so a large block is not walked to its end
    // just to take this decision. When the first side alone reaches it, the second loop does not
    // run.
    uint64_t units = 0;
    for (uint64_t i = aStart; i < aEnd && units < kParallelMaskingUnits; ++i) {
        units += context.lines[0]->At(i).text.size();
    }
    for (uint64_t j = bStart; j < bEnd && units < kParallelMaskingUnits; ++j) {
        units += context.lines[1]->At(j).text.size();
    }
    return units >= kParallelMaskingUnits;
}

void CheckBlock(const InlineComparisonContext& context, uint64_t aStart, uint64_t aEnd, uint64_t bStart,
                uint64_t bEnd) {
    // The null tests come first because Size() is called on the same pointers. Refusing a start
    // beyond its end keeps the unsigned subtractions of the callers from wrapping; equal start and
    // end pass, so a side may be empty.
    if (context.lines[0] == nullptr || context.lines[1] == nullptr || aStart > aEnd || bStart > bEnd ||
        aEnd > context.lines[0]->Size() || bEnd > context.lines[1]->Size()) {
        throw std::out_of_range("index out of range");
    }
}

// Scores every cell of the matrix: cell k pairs first-side line k mod n with second-side line k div n.
void ScoreCells(const InlineComparisonContext& context, const std::vector<MaskedLine>& firsts,
                const std::vector<MaskedLine>& seconds, PairingMatrix& matrix) {
    // An empty first side gives zero cells, so the division and remainder by n below are not
    // reached.
    const uint64_t n = firsts.size();
    const uint64_t cells = n * seconds.size();
    std::vector<double>& costs = matrix.PairCosts();
    auto score = [&](uint64_t k, PairingScratch& scratch) {
        context.PollAbandoned();
        costs[k] = ScoreLinePair(context, firsts[k % n], seconds[k / n], scratch);
    };
    if (context.parallelScoring && cells > kParallelScoringCells) {
        // The scratch buffers are overwritten by every scoring, so each worker thread needs its
        // own. A score depends on its two lines and the options, not on the thread or the order,
        // so both branches fill in the same costs.
        tbb::enumerable_thread_specific<PairingScratch> scratches;
        tbb::parallel_for(tbb::blocked_range<uint64_t>(0, cells),
                          [&](const tbb::blocked_range<uint64_t>& range) {
                              PairingScratch& scratch = scratches.local();
                              for (uint64_t k = range.begin(); k != range.end(); ++k) {
                                  score(k, scratch);
                              }
                          });
    } else {
        PairingScratch scratch;
        for (uint64_t k = 0; k < cells; ++k) {
            score(k, scratch);
        }
    }
}

// The recursive pairing of one block: the pairing masked lines are built once, on first use, and every
// similarity found is remembered, so that no pair is tested twice. Similarity depends on nothing but the
// two lines and the options, so what is remembered, and when, changes no result.
class RecursivePairing {
public:
    // The cache vectors start with one null entry per line of the block, and Masked fills them on
    // demand. Tile testing is switched off with expressions because it would mask lines ahead of
    // their first use in the search and change the masking order.
    RecursivePairing(InlineComparisonContext& context, uint64_t aStart, uint64_t aEnd, uint64_t bStart,
                     uint64_t bEnd)
        : m_context(context), m_aStart(aStart), m_bStart(bStart), m_first(aEnd - aStart),
          m_second(bEnd - bStart), m_simple((context.optionFlags & TextOptionSimpleInlineChanges) != 0),
          m_tiles(context.parallelScoring && !HasExpressions(context)) {}

    // Takes line numbers of the files, not of the block. The search asks with compareInline false
    // and the peeling with true, so a pair already known to be similar still gets its inline
    // comparison here when it is actually paired. AreLinesSimilar is told not to do that itself,
    // or it would be skipped for remembered pairs.
    bool Similar(uint64_t x, uint64_t y, bool compareInline) {
        const uint8_t known = Known(x, y);
        bool similar = known == kSimilar;
        if (known == kUnknown) {
            similar = AreLinesSimilar(m_context, Masked(0, x), Masked(1, y), x, y, false, m_simple);
            Remember(x, y, similar);
        }
        if (similar && compareInline) {
            CompareLinePairInline(m_context, x, y, &Masked(0, x), &Masked(1, y));
        }
        return similar;
    }

    // Works off an explicit stack instead of calling itself, so deep splits do not use up the call
    // stack. Each range is first peeled at both ends; what remains is either given up or split in
    // two at the middle snake. Records come out in working order and the caller sorts them.
    void Run(uint64_t a, uint64_t b, uint64_t e, uint64_t d, ScanProgressInfo& scan, ChangeList& records) {
        std::vector<Range> pending{{a, b, e, d}};
        while (!pending.empty()) {
            Range r = pending.back();
            pending.pop_back();
            // Peel takes the bounds by reference and narrows them, so n and m below measure the
            // remainder and not the range that was popped.
            Peel(r.a, r.b, r.e, r.d, records);
            const uint64_t n = r.b - r.a;
            const uint64_t m = r.d - r.e;
            // With n = 30, a second side of 14 lines is given up since 28 < 30, while 15 lines are
            // still searched. A longer side of 24 lines or fewer is searched whatever the
            // proportion. The kMaxSearchLength tests must precede the casts to 32 bits below.
            if (n == 0 || m == 0 || (n > kRecursiveLopsidedMinimum && 2 * m < n) ||
                (m > kRecursiveLopsidedMinimum && 2 * n < m) || n > static_cast<uint64_t>(kMaxSearchLength) ||
                m > static_cast<uint64_t>(kMaxSearchLength)) {
                GiveUp(r.a, r.b, r.e, r.d, records);
                continue;
            }
            // Positions of the search are relative to the remainder, so they fit its 32-bit range.
            const int32_t xEnd = static_cast<int32_t>(n);
            const int32_t yEnd = static_cast<int32_t>(m);
            scan.Reserve(0, xEnd, 0, yEnd);
            // The misses are counted per remainder: each search starts with single tests again and
            // has to earn the switch to whole tiles.
            m_searchMisses = 0;
            auto equal = [this, &r](int32_t x, int32_t y) {
                return SimilarInSearch(r, r.a + static_cast<uint64_t>(x), r.e + static_cast<uint64_t>(y));
            };
            const SplitPoint split = FindMiddleSnakeOf(0, xEnd, 0, yEnd, equal, scan, -1).main;
            const uint64_t x = r.a + static_cast<uint64_t>(split.x);
            const uint64_t y = r.e + static_cast<uint64_t>(split.y);
            // The later part is pushed first so that the earlier part is popped and worked on
            // first. The two parts meet at (x, y) and share no line.
            pending.push_back(Range{x, r.b, y, r.d});
            pending.push_back(Range{r.a, x, r.e, y});
        }
    }

private:
    // Half-open line ranges: [a, b) of the first file and [e, d) of the second.
    struct Range {
        uint64_t a, b, e, d;
    };

    // What is known of a pair: untested, similar or not.
    static constexpr uint8_t kUnknown = 0;
    static constexpr uint8_t kSimilar = 1;
    static constexpr uint8_t kDissimilar = 2;
    // Pairs are remembered in tiles of kTileSide x kTileSide; at most kMaxTiles tiles are kept (about
    // 100 MB), after which the memory starts afresh.
    static constexpr uint64_t kTileSide = 8;
    static constexpr uint64_t kMaxTiles = uint64_t{1} << 20;
    using Tile = std::array<uint8_t, kTileSide * kTileSide>;

    // For the pair (20, 9), relative to the block, the tile is (2, 1), with 2 in the upper half of
    // the key and 1 in the lower. TileIndex gives 4 * 8 + 1 = 33 within it.
    static uint64_t TileKey(uint64_t x, uint64_t y) { return (x / kTileSide) << 32 | (y / kTileSide); }
    static size_t TileIndex(uint64_t x, uint64_t y) { return (x % kTileSide) * kTileSide + y % kTileSide; }

    // Successive questions often fall into the same tile, so the last one found is kept to save
    // the hash lookup. The pointer survives later insertions because an unordered_map does not
    // move its elements when it rehashes; clearing the map is what ends its life.
    Tile* FindTile(uint64_t key) {
        if (m_lastTile != nullptr && m_lastKey == key) {
            return m_lastTile;
        }
        auto found = m_known.find(key);
        if (found == m_known.end()) {
            return nullptr;
        }
        m_lastKey = key;
        m_lastTile = &found->second;
        return m_lastTile;
    }

    Tile& MakeTile(uint64_t key) {
        // Starting afresh loses answers but no correctness: a forgotten pair is simply tested
        // again with the same outcome. The remembered pointer must be dropped with the tiles it
        // points into. The old key may stay, since FindTile tests the pointer first.
        if (m_known.size() >= kMaxTiles) {
            m_known.clear();
            m_lastTile = nullptr;
        }
        Tile& tile = m_known.try_emplace(key).first->second; // zero-filled: every pair unknown
        m_lastKey = key;
        m_lastTile = &tile;
        return tile;
    }

    // x and y relative to the block.
    uint8_t Known(uint64_t x, uint64_t y) {
        // Keys count from the start of the block, so tile borders lie at multiples of 8 from
        // there. TestTile computes its borders in the same way.
        x -= m_aStart;
        y -= m_bStart;
        const Tile* tile = FindTile(TileKey(x, y));
        return tile == nullptr ? kUnknown : (*tile)[TileIndex(x, y)];
    }

    void Remember(uint64_t x, uint64_t y, bool similar) {
        x -= m_aStart;
        y -= m_bStart;
        const uint64_t key = TileKey(x, y);
        Tile* tile = FindTile(key);
        // The tile may be absent even if the pair was looked up just before, since a lookup
        // creates none and a clearing may have come in between.
        if (tile == nullptr) {
            tile = &MakeTile(key);
        }
        (*tile)[TileIndex(x, y)] = similar ? kSimilar : kDissimilar;
    }

    // The equality of the middle-snake search over remainder r. A search that has needed more tests
    // than the remainder has lines is exploring widely: from then on, an untested pair has the untested
    // pairs of its tile inside the remainder tested with it, on all cores.
    bool SimilarInSearch(const Range& r, uint64_t x, uint64_t y) {
        // Reported for remembered answers too, so that a long search running over known pairs
        // still counts as work.
        AddWork(1, m_context.engine);
        const uint8_t known = Known(x, y);
        if (known != kUnknown) {
            return known == kSimilar;
        }
        // In a remainder of 40 by 60 lines the first 100 untested pairs are tested one by one, and
        // the next one brings its tile along. Remembered pairs do not count as misses.
        if (m_tiles && m_searchMisses >= (r.b - r.a) + (r.d - r.e)) {
            return TestTile(r, x, y);
        }
        ++m_searchMisses;
        return Similar(x, y, false);
    }

    // Returns the similarity of (x, y).
    bool TestTile(const Range& r, uint64_t x, uint64_t y) {
        const uint64_t x0 = std::max(r.a, x - (x - m_aStart) % kTileSide);
        const uint64_t y0 = std::max(r.e, y - (y - m_bStart) % kTileSide);
        const uint64_t x1 = std::min(r.b, x - (x - m_aStart) % kTileSide + kTileSide);
        const uint64_t y1 = std::min(r.d, y - (y - m_bStart) % kTileSide + kTileSide);
        struct Test {
            uint64_t x, y;
            const MaskedLine* first;
            const MaskedLine* second;
            bool similar;
        };
        // The masked lines are fetched here, on the calling thread, because Masked fills its cache
        // without a lock. The pointers stay valid: each masked line is a heap object of its own
        // and the cache vectors are not resized.
        std::vector<Test> tests;
        for (uint64_t i = x0; i < x1; ++i) {
            for (uint64_t j = y0; j < y1; ++j) {
                if (Known(i, j) == kUnknown) {
                    tests.push_back(Test{i, j, &Masked(0, i), &Masked(1, j), false});
                }
            }
        }
        // A grain of 1 lets each test become its own task, as the cost of a test varies with the
        // length of its lines. A task writes just its own entry, and with compareInline false no
        // spans are stored.
        tbb::parallel_for(
            tbb::blocked_range<size_t>(0, tests.size(), 1), [&](const tbb::blocked_range<size_t>& range) {
                for (size_t k = range.begin(); k != range.end(); ++k) {
                    Test& t = tests[k];
                    t.similar = AreLinesSimilar(m_context, *t.first, *t.second, t.x, t.y, false, m_simple);
                }
            });
        // The answers go into the map after the parallel part has ended, since the map has no lock
        // either. The pair asked for is among the tests because the caller found it unknown. Its
        // answer is taken from there, so a clearing of the memory during this loop cannot lose it.
        bool similar = false;
        for (const Test& t : tests) {
            Remember(t.x, t.y, t.similar);
            similar = similar || (t.x == x && t.y == y && t.similar);
        }
        return similar;
    }

    // Builds the masked line at its first use and keeps it as long as this object lives, so
    // references handed out stay valid. It must be called from one thread at a time.
    const MaskedLine& Masked(int side, uint64_t line) {
        std::vector<std::unique_ptr<MaskedLine>>& cache = side == 0 ? m_first : m_second;
        std::unique_ptr<MaskedLine>& slot = cache[line - (side == 0 ? m_aStart : m_bStart)];
        if (!slot) {
            const Line& text = m_context.lines[side]->At(line);
            slot = std::make_unique<MaskedLine>(BuildPairingMaskedLine(m_context, text));
            AddWork(text.text.size(), m_context.engine);
        }
        return *slot;
    }

    // Similar pairs off the top and the bottom, alternating, until a test fails at both ends.
    void Peel(uint64_t& a, uint64_t& b, uint64_t& e, uint64_t& d, ChangeList& records) {
        // A failed end stays failed: taking a pair off the bottom does not alter the pair at the
        // top, and the other way round. If lines remain on both sides afterwards, the first pair
        // and the last pair are both known to be dissimilar.
        bool topFailed = false;
        bool bottomFailed = false;
        while (a < b && e < d && !(topFailed && bottomFailed)) {
            if (!topFailed) {
                if (Similar(a, e, true)) {
                    records.emplace_back(a, e, 1, 1, DiffConstants::Changed);
                    ++a;
                    ++e;
                } else {
                    topFailed = true;
                }
            }
            // The bounds are tested again because the top step may have taken the last line of a
            // side; b - 1 would then name a line already paired. With a single pair left that
            // failed at the top, the same pair is asked for again and answered from memory.
            if (a < b && e < d && !bottomFailed) {
                if (Similar(b - 1, d - 1, true)) {
                    records.emplace_back(b - 1, d - 1, 1, 1, DiffConstants::Changed);
                    --b;
                    --d;
                } else {
                    bottomFailed = true;
                }
            }
        }
    }

    void GiveUp(uint64_t a, uint64_t b, uint64_t e, uint64_t d, ChangeList& records) {
        if (a == b && e == d) {
            return; // nothing left: no empty record
        }
        // An empty second side makes the rest removed, an empty first side makes it inserted. With
        // lines [4, 6) against the empty range at 9 the record starts at (4, 9) with lengths 2 and
        // 0.
        LineState kind = e == d   ? DiffConstants::Removed
                         : a == b ? DiffConstants::Inserted
                                  : DiffConstants::Changed;
        // One record covers the whole remainder, so a Changed record from here can have several
        // lines and different lengths per side. The lines themselves are marked removed or
        // inserted below, as none of them has a partner.
        records.emplace_back(a, e, b - a, d - e, kind);
        for (uint64_t i = a; i < b; ++i) {
            SetWholeLineState(m_context, 0, i, DiffConstants::Removed);
        }
        for (uint64_t j = e; j < d; ++j) {
            SetWholeLineState(m_context, 1, j, DiffConstants::Inserted);
        }
    }

    InlineComparisonContext& m_context;
    uint64_t m_aStart;
    uint64_t m_bStart;
    // One entry per line of the block, indexed by line number less the block's start; null until
    // Masked builds it.
    std::vector<std::unique_ptr<MaskedLine>> m_first;
    std::vector<std::unique_ptr<MaskedLine>> m_second;
    bool m_simple;
    bool m_tiles;
    std::unordered_map<uint64_t, Tile> m_known;
    uint64_t m_lastKey = 0;
    // Points into m_known, so whatever removes tiles must reset it.
    Tile* m_lastTile = nullptr;
    // Untested pairs that the current search has tested singly; Run sets it back to 0 before each
    // search.
    uint64_t m_searchMisses = 0;
};

} // namespace

// Gives 0 for lines without a difference and rises with the share of changed characters. The
// budget here serves the number pass of CompareMaskedLines; ScoreCharRange has its own limits and
// does not draw on it.
double ScoreLinePair(const InlineComparisonContext& context, const MaskedLine& first,
                     const MaskedLine& second, PairingScratch& scratch) {
    const uint32_t flags = PairingFlags(context);
    const bool exact = IsExactPairing(context, first, second);
    CharCounts counts;
    SearchBudget budget;
    budget.engine = context.engine;
    CompareMaskedLines(
        first, second, flags, context.numericTolerance,
        [&](uint64_t a0, uint64_t a1, uint64_t b0, uint64_t b1) {
            ScoreCharRange(flags, exact, first, second, a0, a1, b0, b1, scratch, context.engine, counts);
        },
        CountingSpan(counts), budget);
    // A mismatch of an exact pair gets a fixed cost in place of the share, so one differing
    // character weighs as much as a wholly different line.
    if (exact && counts.changed != 0) {
        return kExactPairingMismatchCost;
    }
    // Ten changed characters in two lines of 20 unmasked characters each give 10 / 40 = 0.25. Two
    // lines with everything masked cost 0, which also avoids dividing by zero.
    const uint64_t characters = first.CountUnmasked() + second.CountUnmasked();
    return characters == 0 ? 0.0 : static_cast<double>(counts.changed) / static_cast<double>(characters);
}

// Costs and steps belong to the points between lines, the ends included, so they need one more row
// and column than the pair costs. For 3 by 2 lines that is 6 pair costs and 4 * 3 = 12 points.
PairingMatrix::PairingMatrix(uint64_t firstLines, uint64_t secondLines)
    : m_n(firstLines), m_m(secondLines), m_pairCost(firstLines * secondLines, 0.0),
      m_cost((firstLines + 1) * (secondLines + 1), 0.0), m_step((firstLines + 1) * (secondLines + 1), None) {}

// Fills in, for each point (i, j), the least cost of settling the first side's lines from i on and
// the second side's from j on, with the first step towards it. The pair costs must be complete
// before this runs. ChosenStep then lets the caller walk from (0, 0) to the end without searching.
void PairingMatrix::AlignLinePairs(const Abandonable* engine) {
    const uint64_t n = m_n;
    const uint64_t m = m_m;
    // Two row lengths are in use: the points have n + 1 per row, the pair costs n. Mixing them up
    // would read a neighbouring line's cost.
    const uint64_t stride = n + 1;
    // From the end backwards: every point's successors are known when it is evaluated.
    for (uint64_t j = m + 1; j-- > 0;) {
        AddWork(stride, engine);
        for (uint64_t i = n + 1; i-- > 0;) {
            const uint64_t cell = i + j * stride;
            if (i == n && j == m) {
                m_cost[cell] = 0.0;
                m_step[cell] = None;
            } else if (i == n) {
                // One side is used up, so each remaining line of the other stands alone and there
                // is no choice to make.
                m_cost[cell] = static_cast<double>(m - j) * kUnpairedLineCost;
                m_step[cell] = SecondAlone;
            } else if (j == m) {
                m_cost[cell] = static_cast<double>(n - i) * kUnpairedLineCost;
                m_step[cell] = FirstAlone;
            } else {
                // The comparisons are strict, so on a tie pairing wins over leaving lines alone,
                // and the first side's line goes before the second's. For the last line of each
                // side, a pair that costs exactly twice kUnpairedLineCost is still paired.
                double best = m_pairCost[i + j * n] + m_cost[(i + 1) + (j + 1) * stride];
                Step step = Pair;
                const double firstAlone = kUnpairedLineCost + m_cost[(i + 1) + j * stride];
                if (firstAlone < best) {
                    best = firstAlone;
                    step = FirstAlone;
                }
                const double secondAlone = kUnpairedLineCost + m_cost[i + (j + 1) * stride];
                if (secondAlone < best) {
                    best = secondAlone;
                    step = SecondAlone;
                }
                m_cost[cell] = best;
                m_step[cell] = step;
            }
        }
    }
}

// Finds the cheapest pairing of the block: masks both sides, scores every pair, aligns, then walks
// the chosen steps and emits records in line order. Time and memory grow with the product of the
// line counts, so PairChangedLines limits the size first.
void PairLinesExhaustively(InlineComparisonContext& context, uint64_t aStart, uint64_t aEnd, uint64_t bStart,
                           uint64_t bEnd, ChangeList& records) {
    CheckBlock(context, aStart, aEnd, bStart, bEnd);
    context.PollAbandoned();
    const uint64_t n = aEnd - aStart;
    const uint64_t m = bEnd - bStart;
    PairingMatrix matrix(n, m);
    // Kept for the inline comparison of the pairs, which can often use them as they are.
    std::vector<MaskedLine> firsts;
    std::vector<MaskedLine> seconds;
    // With one side empty there is no cell to score, so nothing is masked. The alignment then
    // consists of single lines and the walk emits one-sided records alone.
    if (n != 0 && m != 0) {
        if (MaskSidesAtOnce(context, aStart, aEnd, bStart, bEnd)) {
            tbb::parallel_invoke([&] { firsts = BuildPairingMaskedLines(context, 0, aStart, aEnd); },
                                 [&] { seconds = BuildPairingMaskedLines(context, 1, bStart, bEnd); });
        } else {
            firsts = BuildPairingMaskedLines(context, 0, aStart, aEnd);
            seconds = BuildPairingMaskedLines(context, 1, bStart, bEnd);
        }
        ScoreCells(context, firsts, seconds, matrix);
    }
    context.PollAbandoned();
    matrix.AlignLinePairs(context.engine);
    context.PollAbandoned();

    // Positions are relative to the block. Each step moves at least one of them forward by a line,
    // so the walk ends at (n, m).
    uint64_t i = 0;
    uint64_t j = 0;
    while (i < n || j < m) {
        switch (matrix.ChosenStep(i, j)) {
        case PairingMatrix::Pair:
            // Between pairs: the comparison of one pair polls as it goes, but a block has many.
            context.PollAbandoned();
            records.emplace_back(aStart + i, bStart + j, 1, 1, DiffConstants::Changed);
            CompareLinePairInline(context, aStart + i, bStart + j, &firsts[i], &seconds[j]);
            ++i;
            ++j;
            break;
        case PairingMatrix::FirstAlone:
            // The side without a line still gets its current position as start, with length 0,
            // which places the record between that side's lines.
            records.emplace_back(aStart + i, bStart + j, 1, 0, DiffConstants::Removed);
            SetWholeLineState(context, 0, aStart + i, DiffConstants::Removed);
            ++i;
            break;
        case PairingMatrix::SecondAlone:
            records.emplace_back(aStart + i, bStart + j, 0, 1, DiffConstants::Inserted);
            SetWholeLineState(context, 1, bStart + j, DiffConstants::Inserted);
            ++j;
            break;
        case PairingMatrix::None:
            // AlignLinePairs leaves None at (n, m) alone, where the loop has already ended;
            // meeting it here means the alignment is broken. Throwing avoids a loop that no longer
            // advances.
            throw std::logic_error("pairing alignment left a point without a step");
        }
    }
}

void PairLinesRecursively(InlineComparisonContext& context, uint64_t aStart, uint64_t aEnd, uint64_t bStart,
                          uint64_t bEnd, ScanProgressInfo& scan, ChangeList& records) {
    CheckBlock(context, aStart, aEnd, bStart, bEnd);
    // The list may already hold records of earlier blocks, so just the part added from here on is
    // sorted.
    const size_t firstNew = records.size();
    RecursivePairing pairing(context, aStart, aEnd, bStart, bEnd);
    pairing.Run(aStart, aEnd, bStart, bEnd, scan, records);
    // Peeling emits pairs from the bottom before the lines between them are settled, so the
    // records need ordering. The second start decides when the first ones agree: an insertion at
    // (5, 7) takes no first-side line and must precede the pair (5, 9).
    std::stable_sort(records.begin() + static_cast<std::ptrdiff_t>(firstNew), records.end(),
                     [](const ChangeRecord& x, const ChangeRecord& y) {
                         return x.start[0] != y.start[0] ? x.start[0] < y.start[0] : x.start[1] < y.start[1];
                     });
}

void PairChangedLines(InlineComparisonContext& context, uint64_t aStart, uint64_t aEnd, uint64_t bStart,
                      uint64_t bEnd, ChangeList& records) {
    CheckBlock(context, aStart, aEnd, bStart, bEnd);
    const uint64_t n = aEnd - aStart;
    const uint64_t m = bEnd - bStart;
    const uint64_t size = n * m;
    // The threshold may come from a saved comparison another person sent: whatever it says, one
    // scoring matrix never grows past kMaxExhaustivePairingCells (17 bytes a cell).
    const uint64_t window = context.windowSize > 0 ? static_cast<uint64_t>(context.windowSize) : 0;
    // Windows of 10 lines on a block of 40 by 50 need matrices of at most 100 cells, not 2,000.
    // The square can wrap for a huge window, 2^32 giving 0, which is why the condition below also
    // tests the window by itself.
    const uint64_t largestMatrix = window > 0 ? std::min(size, window * window) : size;
    // A block exactly at the threshold is still paired exhaustively: with 30, a block of 5 by 6
    // lines is, one of 5 by 7 is not. A negative threshold sends every block to the recursive
    // pairing. The threshold is compared with the whole block even when windows are used.
    if (context.blockSizeThreshold < 0 || size > static_cast<uint64_t>(context.blockSizeThreshold) ||
        largestMatrix > kMaxExhaustivePairingCells || (window > 0 && window > kMaxExhaustivePairingCells)) {
        context.blockLimitExceeded = true;
        context.largestBlockProduct = std::max(context.largestBlockProduct, size);
        ScanProgressInfo scan;
        PairLinesRecursively(context, aStart, aEnd, bStart, bEnd, scan, records);
        return;
    }
    if (context.windowSize <= 0) {
        PairLinesExhaustively(context, aStart, aEnd, bStart, bEnd, records);
        return;
    }
    uint64_t a = aStart;
    uint64_t b = bStart;
    while (a < aEnd || b < bEnd) {
        // When one side has run out its window is 0 lines long, and the remaining lines of the
        // other come out as single lines.
        const uint64_t windowA = std::min(window, aEnd - a);
        const uint64_t windowB = std::min(window, bEnd - b);
        const size_t before = records.size();
        PairLinesExhaustively(context, a, a + windowA, b, b + windowB, records);
        // Lines left unpaired after the window's last pair are paired again with the next window.
        size_t lastPair = records.size();
        // Searches backwards for the last pair of this window and stops at the records it added.
        // In exhaustive pairing a Changed record is a pair of single lines.
        for (size_t k = records.size(); k-- > before;) {
            if (records[k].GetBlockState() == DiffConstants::Changed) {
                lastPair = k;
                break;
            }
        }
        // If the last pair of a window is (6, 8), the records after it are dropped and the next
        // window starts at (7, 9). The dropped lines are covered again there and get their states
        // anew. Otherwise a line near the window's edge would be left alone though its partner
        // lies just beyond.
        if (lastPair != records.size()) {
            a = records[lastPair].start[0] + 1;
            b = records[lastPair].start[1] + 1;
            records.resize(lastPair + 1);
        } else {
            // Without a pair there is nothing to resume from, so the records stay and the whole
            // window is passed. At least one side has a line in it, which keeps the loop
            // advancing.
            a += windowA;
            b += windowB;
        }
    }
}

// Pairs lines by position without looking at their similarity. No pairing masked lines are built,
// so CompareLinePairInline is called without them.
void PairLinesTopDown(InlineComparisonContext& context, uint64_t aStart, uint64_t aEnd, uint64_t bStart,
                      uint64_t bEnd, ChangeList& records) {
    CheckBlock(context, aStart, aEnd, bStart, bEnd);
    uint64_t i = aStart;
    uint64_t j = bStart;
    for (; i < aEnd && j < bEnd; ++i, ++j) {
        context.PollAbandoned();
        records.emplace_back(i, j, 1, 1, DiffConstants::Changed);
        CompareLinePairInline(context, i, j);
    }
    // At most one of the two loops below has work. For 5 lines against 3, three pairs are made,
    // then two removals whose second start stays at bEnd.
    for (; i < aEnd; ++i) {
        records.emplace_back(i, j, 1, 0, DiffConstants::Removed);
        Line& line = context.lines[0]->At(i);
        line.SetInlineState(kFirstSideSlot, DiffConstants::Removed);
        // Besides the inline state, the line's own state against the next file is set here; the
        // loop below does the same towards the previous file.
        line.SetStateAgainstNext(DiffConstants::Removed);
    }
    for (; j < bEnd; ++j) {
        records.emplace_back(i, j, 0, 1, DiffConstants::Inserted);
        Line& line = context.lines[1]->At(j);
        line.SetInlineState(kSecondSideSlot, DiffConstants::Inserted);
        line.SetStateAgainstPrevious(DiffConstants::Inserted);
    }
}

void PairChangeBlock(InlineComparisonContext& context, uint64_t aStart, uint64_t aEnd, uint64_t bStart,
                     uint64_t bEnd, ChangeList& records) {
    const uint32_t flags = context.optionFlags;
    // The general top-down option is tested first and applies to blocks of any shape. The
    // symmetrical one falls through to pairing by similarity when the line counts differ.
    if ((flags & TextOptionTopDownInlineComparisons) != 0) {
        PairLinesTopDown(context, aStart, aEnd, bStart, bEnd, records);
    } else if ((flags & TextOptionTopDownForSymmetricalBlocks) != 0 && aEnd - aStart == bEnd - bStart) {
        // Equal counts: top-down pairs every line and leaves none over.
        PairLinesTopDown(context, aStart, aEnd, bStart, bEnd, records);
    } else {
        PairChangedLines(context, aStart, aEnd, bStart, bEnd, records);
    }
}

bool AreLinesSimilar(const InlineComparisonContext& context, const MaskedLine& first,
                     const MaskedLine& second, uint64_t firstLine, uint64_t secondLine, bool compareInline,
                     bool simpleMode) {
    context.PollAbandoned();
    const uint32_t flags = PairingFlags(context);
    const bool ignoreLineEndings = (flags & TextOptionIgnoreLineEndings) != 0;
    // With line endings ignored the length is taken without them, so that the ending does not push
    // a line over one of the limits below.
    const uint64_t lx = ignoreLineEndings ? first.line->GetContentLength() : first.line->text.size();
    const uint64_t ly = ignoreLineEndings ? second.line->GetContentLength() : second.line->text.size();
    // Linear counting is chosen when the shorter line has more than 128 units and the longer is
    // over three times as long: 200 against 601 is, 200 against 600 is not. Lines of 100 and 1,000
    // units are still counted exactly.
    const bool lopsided = (ly > kLopsidedMinimum && 3 * ly < lx) || (lx > kLopsidedMinimum && 3 * lx < ly) ||
                          lx + ly > kSimilarityLengthLimit;
    const bool exact = IsExactPairing(context, first, second);
    CharCounts counts;
    // Each test starts with a full budget, so its outcome does not depend on the tests made before
    // it. RecursivePairing needs this to remember answers and to test pairs in parallel.
    SearchBudget budget;
    budget.engine = context.engine;
    CompareMaskedLines(
        first, second, flags, context.numericTolerance,
        [&](uint64_t a0, uint64_t a1, uint64_t b0, uint64_t b1) {
            CountCharRangeChanges(flags, exact, simpleMode || lopsided, first, second, a0, a1, b0, b1, budget,
                                  counts);
        },
        CountingSpan(counts), budget);
    // More must match than differ, and a tie is dissimilar. Lines of 10 and 8 units with 6 in
    // common have 6 changed against 12 matched and pass; with 4 in common it is 10 against 8 and
    // they fail. If nothing was counted at all, 0 < 0 fails too, whereas an exact pair passes with
    // no change.
    const bool similar = exact ? counts.changed == 0 : counts.changed < counts.matched;
    if (similar && compareInline) {
        CompareLinePairInline(context, firstLine, secondLine, &first, &second);
    }
    return similar;
}

// Takes line numbers and masks both lines for this one test. Code that tests the same lines
// repeatedly should keep the masked lines and call the other overload, as RecursivePairing does.
bool AreLinesSimilar(const InlineComparisonContext& context, uint64_t firstLine, uint64_t secondLine,
                     bool compareInline, bool simpleMode) {
    const MaskedLine first = BuildPairingMaskedLine(context, context.lines[0]->At(firstLine));
    const MaskedLine second = BuildPairingMaskedLine(context, context.lines[1]->At(secondLine));
    return AreLinesSimilar(context, first, second, firstLine, secondLine, compareInline, simpleMode);
}

} // namespace ondrix::konfa::engine
