// The difference search of the engines.
#pragma once

#include "engine/EngineBase.h"
#include "engine/text/LineStore.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <vector>

// The difference search of the engines: a divide-and-conquer middle-snake search (forward and backward
// furthest-reaching paths on the diagonals of the edit graph) driven by an explicit stack of pending
// ranges, with an optional cost limit after which a good, not necessarily minimal, split is taken.
// Elements are addressed by position: x in the first sequence, y in the second; an `Equal` callable
// answers equal(x, y). The same search serves lines, characters, number tokens, similar lines and bytes.

namespace ondrix::konfa::engine {

// Gives back a vector of the search: `mapped` bytes of its own mapping, or (0) a heap block.
struct SearchVectorFree {
    size_t mapped = 0;
    void operator()(int32_t* p) const noexcept;
};

// The forward and backward vectors of the search, indexed by diagonal k = x - y. Reserved once for a
// whole range pair; every sub-range of it then fits.
class ScanProgressInfo {
public:
    // Room for (xEnd - xStart) + (yEnd - yStart) + 3 diagonals from xStart - yEnd - 1 on; reallocates
    // only when the capacity is smaller.
    void Reserve(int64_t xStart, int64_t xEnd, int64_t yStart, int64_t yEnd);
    uint64_t GetCapacity() const { return m_capacity; }

    // Entry 0 of both vectors is diagonal GetOrigin(). Both have kPadding readable entries past the
    // capacity, for passes that load several diagonals at once.
    static constexpr uint64_t kPadding = 32;
    int64_t GetOrigin() const { return m_origin; }
    int32_t* Forward() { return m_forward.get(); }
    int32_t* Backward() { return m_backward.get(); }

    // Throws std::logic_error unless diagonals [lowest, highest] lie inside the reservation.
    void CheckFits(int64_t lowest, int64_t highest) const {
        if (lowest < m_origin || highest >= m_origin + static_cast<int64_t>(m_capacity)) {
            throw std::logic_error("search range outside the reserved diagonals");
        }
    }

private:
    uint64_t m_capacity = 0;
    int64_t m_origin = 0;
    using Vector = std::unique_ptr<int32_t[], SearchVectorFree>;
    // Zeroed entries, null when there is no memory. A large vector is a mapping of its own, so it comes
    // as fresh pages made resident only where the search goes: the heap would hand back used memory,
    // which calloc then clears whole, though a search with few differences reads a few pages of it.
    static Vector AllocateZeroed(uint64_t count);
    Vector m_forward;
    Vector m_backward;
};

// The longest sequence positions the search takes: positions and diagonals are 32-bit.
constexpr int64_t kMaxSearchLength = std::numeric_limits<int32_t>::max() / 2 - 2;

struct SplitPoint {
    bool exactAfter = true;  // the sub-range after the point may be searched with the heuristic off
    bool exactBefore = true; // the same for the sub-range before it
    int32_t y = 0;
    int32_t x = 0;

    bool operator==(const SplitPoint& other) const = default;
};

struct SplitResult {
    std::optional<SplitPoint> extra; // only for the heuristic's two-point result
    SplitPoint main;
};

// An entry of the driver's stack; exact non-zero switches the heuristic off for the range.
struct RangeTask {
    int32_t exact;
    int32_t yEnd;
    int32_t yStart;
    int32_t xEnd;
    int32_t xStart;
};

// One pass of the search over the diagonals hi, hi - 2, ..., lo of the vectors: diagonal k is entry
// k + offset of `own` (the pass's vector) and `other` (the other direction's). When `check` is set,
// the first diagonal in scan order inside [otherMin, otherMax] where the two paths overlap ends the pass.
struct SnakePass {
    int32_t* own;
    const int32_t* other;
    int32_t offset;
    int32_t xStart, xEnd, yStart, yEnd;
    int32_t hi, lo;
    bool check;
    int32_t otherMin, otherMax;
};

struct SnakeOverlap {
    bool found = false;
    int32_t x = 0;
    int32_t k = 0;
};

// Follows the snake of diagonal k from x while the elements stay equal: forward while x < limit,
// comparing x with x - k; backward while x > limit, comparing x - 1 with x - k - 1. Returns its end.
template <bool kForward, class Equal>
int32_t FollowSnake(int32_t x, int32_t k, int32_t limit, const Equal& equal) {
    if constexpr (kForward) {
        while (x < limit && equal(x, x - k)) {
            ++x;
        }
    } else {
        while (x > limit && equal(x - 1, x - k - 1)) {
            --x;
        }
    }
    return x;
}

// Forward: from the top-left corner, x = max(F(k - 1) + 1, F(k + 1)) (equal reach steps from diagonal
// k - 1), then along the snake; an overlap is x >= B(k).
template <class Equal> SnakeOverlap ForwardSnakePass(const SnakePass& p, const Equal& equal) {
    // Locals, not p's fields: stores into the vectors could otherwise alias them.
    int32_t* const own = p.own;
    const int32_t* const other = p.other;
    const int32_t offset = p.offset;
    const int32_t xEnd = p.xEnd;
    const int32_t yEnd = p.yEnd;
    const int32_t lo = p.lo;
    const bool check = p.check;
    const int32_t otherMin = p.otherMin;
    const uint32_t otherSpan = static_cast<uint32_t>(p.otherMax - p.otherMin);
    int32_t thi = own[p.hi + 1 + offset];
    for (int32_t k = p.hi; k >= lo; k -= 2) {
        // Going down by two, F(k - 1) of one step is F(k + 1) of the next.
        const int32_t tlo = own[k - 1 + offset];
        const int32_t x = FollowSnake<true>(std::max(tlo + 1, thi), k, std::min(xEnd, yEnd + k), equal);
        thi = tlo;
        own[k + offset] = x;
        if (check && static_cast<uint32_t>(k - otherMin) <= otherSpan && x >= other[k + offset]) {
            return SnakeOverlap{true, x, k};
        }
    }
    return {};
}

// Backward: from the bottom-right corner, x = min(B(k - 1), B(k + 1) - 1), then back along the snake;
// an overlap is x <= F(k).
template <class Equal> SnakeOverlap BackwardSnakePass(const SnakePass& p, const Equal& equal) {
    int32_t* const own = p.own;
    const int32_t* const other = p.other;
    const int32_t offset = p.offset;
    const int32_t xStart = p.xStart;
    const int32_t yStart = p.yStart;
    const int32_t lo = p.lo;
    const bool check = p.check;
    const int32_t otherMin = p.otherMin;
    const uint32_t otherSpan = static_cast<uint32_t>(p.otherMax - p.otherMin);
    int32_t thi = own[p.hi + 1 + offset];
    for (int32_t k = p.hi; k >= lo; k -= 2) {
        const int32_t tlo = own[k - 1 + offset];
        const int32_t x = FollowSnake<false>(std::min(tlo, thi - 1), k, std::max(xStart, yStart + k), equal);
        thi = tlo;
        own[k + offset] = x;
        if (check && static_cast<uint32_t>(k - otherMin) <= otherSpan && x <= other[k + offset]) {
            return SnakeOverlap{true, x, k};
        }
    }
    return {};
}

// Equality of two class sequences by position.
struct ClassEqual {
    const uint32_t* first;
    const uint32_t* second;
    bool operator()(int32_t x, int32_t y) const { return first[x] == second[y]; }
};

// The line-level passes: 8 (AVX2) or 16 (AVX-512F) diagonals at a time where the processor allows, with
// the same results.
SnakeOverlap ForwardSnakePass(const SnakePass& p, const ClassEqual& equal);
SnakeOverlap BackwardSnakePass(const SnakePass& p, const ClassEqual& equal);
// Diagonals per step of the line-level passes: 1, 8 or 16; by default the widest the processor supports.
// Setting a width the processor lacks takes the next narrower one. Returns the previous width. For
// tests and measurements.
int GetSnakePassWidth();
int SetSnakePassWidth(int lanes);

// One middle-snake search over a range whose sides are both non-empty and whose first and last elements
// differ. costLimit <= 0 means exact.
template <class Equal>
SplitResult FindMiddleSnakeOf(int32_t xStart, int32_t xEnd, int32_t yStart, int32_t yEnd, Equal equal,
                              ScanProgressInfo& scan, int64_t costLimit) {
    const int32_t dmin = xStart - yEnd;
    const int32_t dmax = xEnd - yStart;
    const int32_t fmid = xStart - yStart;
    const int32_t bmid = xEnd - yEnd;
    const bool odd = ((fmid - bmid) & 1) != 0;
    scan.CheckFits(static_cast<int64_t>(dmin) - 1, static_cast<int64_t>(dmax) + 1);

    // Diagonal k is entry k - dmin + 1 of fd and bd; every k used lies in [dmin - 1, dmax + 1].
    const int64_t shift = static_cast<int64_t>(dmin) - 1 - scan.GetOrigin();
    int32_t* const fd = scan.Forward() + shift;
    int32_t* const bd = scan.Backward() + shift;
    const int32_t offset = 1 - dmin;
    const auto F = [fd, offset](int32_t k) -> int32_t& { return fd[k + offset]; };
    const auto B = [bd, offset](int32_t k) -> int32_t& { return bd[k + offset]; };

    F(fmid) = xStart;
    B(bmid) = xEnd;
    int32_t fmin = fmid;
    int32_t fmax = fmid;
    int32_t bmin = bmid;
    int32_t bmax = bmid;

    // One round of each direction: widen the window by one diagonal each side (or narrow it at the
    // range's edge), then one pass; with check, an overlap with the other direction's paths ends it.
    const auto forwardRound = [&](const Equal& eq, bool check) {
        if (fmax < dmax) {
            F(fmax + 2) = xStart - 1;
            ++fmax;
        } else {
            --fmax;
        }
        if (fmin > dmin) {
            F(fmin - 2) = xStart - 1;
            --fmin;
        } else {
            ++fmin;
        }
        // Without checks the other direction's window is not read: it may be moving on another thread.
        return ForwardSnakePass(SnakePass{fd, bd, offset, xStart, xEnd, yStart, yEnd, fmax, fmin,
                                          check && odd, check ? bmin : 0, check ? bmax : 0},
                                eq);
    };
    const auto backwardRound = [&](const Equal& eq, bool check) {
        if (bmax < dmax) {
            B(bmax + 2) = xEnd + 1;
            ++bmax;
        } else {
            --bmax;
        }
        if (bmin > dmin) {
            B(bmin - 2) = xEnd + 1;
            --bmin;
        } else {
            ++bmin;
        }
        return BackwardSnakePass(SnakePass{bd, fd, offset, xStart, xEnd, yStart, yEnd, bmax, bmin,
                                           check && !odd, check ? fmin : 0, check ? fmax : 0},
                                 eq);
    };

    // The furthest any diagonal of a direction's window has got, as x + y: the greatest forward, the least
    // backward. An overlap on diagonal k is F(k) >= B(k), which needs the forward reach at least the
    // backward one.
    const auto forwardReach = [&] {
        int64_t reach = std::numeric_limits<int64_t>::min();
        for (int32_t k = fmax; k >= fmin; k -= 2) {
            reach = std::max(reach, 2 * static_cast<int64_t>(F(k)) - k);
        }
        return reach;
    };
    const auto backwardReach = [&] {
        int64_t reach = std::numeric_limits<int64_t>::max();
        for (int32_t k = bmax; k >= bmin; k -= 2) {
            reach = std::min(reach, 2 * static_cast<int64_t>(B(k)) - k);
        }
        return reach;
    };

    for (int64_t c = 1;; ++c) {
        bool together = false;
        if constexpr (requires { equal.BothWays([](const Equal&) {}, [](const Equal&) {}); }) {
            // A costly split of a long range: the two directions' rounds up to the limit on two threads,
            // without overlap checks. A direction's furthest reach on a diagonal only grows with the
            // rounds, so if no diagonal reached by both holds F(k) >= B(k) at the end, no round found an
            // overlap and the vectors are those of the rounds one after another. Where the directions
            // meet before the limit, both stop soon after their reaches cross, and the split goes on on
            // one thread from the last round both passed before that (below).
            constexpr int64_t kFirstRounds = 64;
            if (c == kFirstRounds && costLimit > kFirstRounds &&
                equal.BothWaysWorthIt(static_cast<int64_t>(xEnd - xStart) + (yEnd - yStart), costLimit)) {
                const int64_t lastRound = costLimit + 1;
                // Diagonals outside the windows hold nothing of this split: those each direction may
                // reach are set so that they count as no overlap (around its own middle diagonal: the
                // two middles lie far apart when the sides' lengths differ much).
                const int64_t reach = lastRound + 4;
                const auto fill = [&](int32_t middle, int32_t low, int32_t high, int32_t* vector,
                                      int32_t value) {
                    const auto from = static_cast<int32_t>(std::max<int64_t>(dmin - 1, middle - reach));
                    const auto to = static_cast<int32_t>(std::min<int64_t>(dmax + 1, middle + reach));
                    for (int32_t k = from; k <= to; ++k) {
                        if (k < low || k > high) {
                            vector[k + offset] = value;
                        }
                    }
                };
                fill(fmid, fmin, fmax, fd, std::numeric_limits<int32_t>::min());
                fill(bmid, bmin, bmax, bd, std::numeric_limits<int32_t>::max());
                int32_t fLow = fmin;
                int32_t fHigh = fmax;
                int32_t bLow = bmin;
                int32_t bHigh = bmax;
                // Each direction tells the other how far it has got every few rounds; once the reaches
                // cross, an overlap may have been passed over, and both stop.
                constexpr int64_t kRoundsPerLook = 8;
                // At each look a direction also keeps its window as its pass of that round left it (the
                // bounds and the reaches of that round's diagonals, from the highest down).
                struct Kept {
                    int64_t round = -1;
                    int32_t high = 0;
                    int32_t low = 0;
                    std::vector<int32_t> reach;
                };
                std::vector<Kept> forwardKept;
                std::vector<Kept> backwardKept;
                const auto keep = [](std::vector<Kept>& kept, int64_t round, int32_t high, int32_t low,
                                     const auto& at) {
                    Kept& window = kept.emplace_back();
                    window.round = round;
                    window.high = high;
                    window.low = low;
                    window.reach.reserve(static_cast<size_t>((high - low) / 2 + 1));
                    for (int32_t k = high; k >= low; k -= 2) {
                        window.reach.push_back(at(k));
                    }
                };
                std::atomic<int64_t> forwardShown{forwardReach()};
                std::atomic<int64_t> backwardShown{backwardReach()};
                std::atomic<bool> crossed{forwardShown.load() >= backwardShown.load()};
                equal.BothWays(
                    [&](const Equal& eq) {
                        for (int64_t r = c; r <= lastRound && !crossed.load(std::memory_order_relaxed); ++r) {
                            forwardRound(eq, false);
                            fLow = std::min(fLow, fmin);
                            fHigh = std::max(fHigh, fmax);
                            if ((r - c) % kRoundsPerLook == kRoundsPerLook - 1) {
                                keep(forwardKept, r, fmax, fmin, F);
                                const int64_t own = forwardReach();
                                forwardShown.store(own, std::memory_order_relaxed);
                                if (own >= backwardShown.load(std::memory_order_relaxed)) {
                                    crossed.store(true, std::memory_order_relaxed);
                                }
                            }
                        }
                    },
                    [&](const Equal& eq) {
                        for (int64_t r = c; r <= lastRound && !crossed.load(std::memory_order_relaxed); ++r) {
                            backwardRound(eq, false);
                            bLow = std::min(bLow, bmin);
                            bHigh = std::max(bHigh, bmax);
                            if ((r - c) % kRoundsPerLook == kRoundsPerLook - 1) {
                                keep(backwardKept, r, bmax, bmin, B);
                                const int64_t own = backwardReach();
                                backwardShown.store(own, std::memory_order_relaxed);
                                if (forwardShown.load(std::memory_order_relaxed) >= own) {
                                    crossed.store(true, std::memory_order_relaxed);
                                }
                            }
                        }
                    });
                if constexpr (requires { equal.JoinMemories(); }) {
                    equal.JoinMemories();
                }
                if (crossed.load()) {
                    // The latest round both directions kept whose reaches had not crossed: up to it the
                    // rounds one after another found no overlap (a reach only grows), so with both windows
                    // put back as they were then, the split goes on from there on one thread with its
                    // checks. Without one it starts again.
                    const auto reachOf = [](const Kept& kept, bool forward) {
                        int64_t reach = forward ? std::numeric_limits<int64_t>::min()
                                                : std::numeric_limits<int64_t>::max();
                        int32_t k = kept.high;
                        for (const int32_t x : kept.reach) {
                            const int64_t sum = 2 * static_cast<int64_t>(x) - k;
                            reach = forward ? std::max(reach, sum) : std::min(reach, sum);
                            k -= 2;
                        }
                        return reach;
                    };
                    // Both kept their windows at the same rounds. A window that met the edge of the
                    // range's diagonals may have let a diagonal go: then it starts again.
                    const int64_t room =
                        std::min({static_cast<int64_t>(fmid) - dmin, static_cast<int64_t>(dmax) - fmid,
                                  static_cast<int64_t>(bmid) - dmin, static_cast<int64_t>(dmax) - bmid});
                    const Kept* forwardFrom = nullptr;
                    const Kept* backwardFrom = nullptr;
                    for (size_t i = std::min(forwardKept.size(), backwardKept.size());
                         room > lastRound + 1 && i-- > 0;) {
                        if (reachOf(forwardKept[i], true) < reachOf(backwardKept[i], false)) {
                            forwardFrom = &forwardKept[i];
                            backwardFrom = &backwardKept[i];
                            break;
                        }
                    }
                    if (!forwardFrom) {
                        return FindMiddleSnakeOf(xStart, xEnd, yStart, yEnd, equal.OneWay(), scan, costLimit);
                    }
                    const auto putBack = [](const Kept& kept, int32_t& high, int32_t& low, const auto& at) {
                        high = kept.high;
                        low = kept.low;
                        int32_t k = kept.high;
                        for (const int32_t x : kept.reach) {
                            at(k) = x;
                            k -= 2;
                        }
                    };
                    putBack(*forwardFrom, fmax, fmin, F);
                    putBack(*backwardFrom, bmax, bmin, B);
                    c = forwardFrom->round;
                    continue;
                }
                for (int32_t k = std::max(fLow, bLow); k <= std::min(fHigh, bHigh); ++k) {
                    if (F(k) >= B(k)) {
                        return FindMiddleSnakeOf(xStart, xEnd, yStart, yEnd, equal.OneWay(), scan, costLimit);
                    }
                }
                c = lastRound;
                together = true;
            }
        }
        if (!together) {
            const SnakeOverlap forward = forwardRound(equal, true);
            if (forward.found) {
                return SplitResult{std::nullopt, SplitPoint{true, true, forward.x - forward.k, forward.x}};
            }
            const SnakeOverlap backward = backwardRound(equal, true);
            if (backward.found) {
                return SplitResult{std::nullopt, SplitPoint{true, true, backward.x - backward.k, backward.x}};
            }
        }

        if (costLimit <= 0 || c <= costLimit) {
            continue;
        }

        // Too expensive: settle for the furthest-reaching points found so far.
        int64_t fs = -1;
        int32_t fx = 0;
        int32_t fy = 0;
        for (int32_t k = fmax; k >= fmin; k -= 2) {
            const int32_t x = F(k);
            const int32_t y = x - k;
            if (xStart < x && x <= xEnd && yStart < y && y <= yEnd && static_cast<int64_t>(x) + y > fs) {
                fs = static_cast<int64_t>(x) + y;
                fx = x;
                fy = y;
            }
        }
        int64_t bs = std::numeric_limits<int32_t>::max();
        int32_t bx = 0;
        int32_t by = 0;
        bool haveBackward = false;
        for (int32_t k = bmax; k >= bmin; k -= 2) {
            const int32_t x = B(k);
            const int32_t y = x - k;
            if (xStart < x && x <= xEnd && yStart < y && y <= yEnd && static_cast<int64_t>(x) + y < bs) {
                bs = static_cast<int64_t>(x) + y;
                bx = x;
                by = y;
                haveBackward = true;
            }
        }
        if (fs >= 0) {
            if (haveBackward && fx <= bx && fy <= by) {
                return SplitResult{SplitPoint{true, false, by, bx}, SplitPoint{false, true, fy, fx}};
            }
            const int64_t forwardProgress = fs - (static_cast<int64_t>(xStart) + yStart);
            const int64_t backwardProgress = (static_cast<int64_t>(xEnd) + yEnd) - bs;
            if (forwardProgress > backwardProgress) {
                return SplitResult{std::nullopt, SplitPoint{false, true, fy, fx}};
            }
        }
        if (haveBackward) {
            return SplitResult{std::nullopt, SplitPoint{true, false, by, bx}};
        }
    }
}

// The driver: strips common prefixes and suffixes, marks one-sided ranges, splits the rest with the
// middle-snake search and keeps the pending ranges on an explicit stack. The sink receives
// MarkFirst(from, to) and MarkSecond(from, to) for unmatched positions and Resolved(count) for every
// non-zero count of resolved elements (2 per matched pair, 1 per marked element), which is where
// progress is reported and cancellation polled. Ranges that are not exact use costLimit. A sink may also
// take pending ranges over (Offload(task) returning true), to search them elsewhere: every range is
// searched the same way wherever it is, so the marks do not depend on it.
// Puts a range on the driver's stack unless the sink takes it over.
template <class Sink> void Pend(std::vector<RangeTask>& stack, const RangeTask& task, Sink& sink) {
    if constexpr (requires { sink.Offload(task); }) {
        if (sink.Offload(task)) {
            return;
        }
    }
    stack.push_back(task);
}

template <class Equal, class Sink>
void MarkUnmatchedOf(int32_t xStart, int32_t xEnd, int32_t yStart, int32_t yEnd, const Equal& equal,
                     ScanProgressInfo& scan, int64_t costLimit, bool startExact, Sink& sink) {
    std::vector<RangeTask> stack;
    int32_t exact = startExact ? 1 : 0;
    uint64_t counter = 0;
    for (;;) {
        // The common prefix and suffix are snakes of the range's first and last diagonals, so an
        // equality with a faster way of following snakes strips them with it too.
        if (xStart < xEnd && yStart < yEnd) {
            const int32_t k = xStart - yStart;
            const int32_t matched = FollowSnake<true>(xStart, k, std::min(xEnd, yEnd + k), equal) - xStart;
            xStart += matched;
            yStart += matched;
            counter += 2 * static_cast<uint64_t>(matched);
        }
        if (xStart < xEnd && yStart < yEnd) {
            const int32_t k = xEnd - yEnd;
            const int32_t matched = xEnd - FollowSnake<false>(xEnd, k, std::max(xStart, yStart + k), equal);
            xEnd -= matched;
            yEnd -= matched;
            counter += 2 * static_cast<uint64_t>(matched);
        }
        if (xStart == xEnd || yStart == yEnd) {
            if (xStart == xEnd) {
                if (yStart < yEnd) {
                    sink.MarkSecond(yStart, yEnd);
                }
                counter += static_cast<uint64_t>(yEnd - yStart);
            } else {
                sink.MarkFirst(xStart, xEnd);
                counter += static_cast<uint64_t>(xEnd - xStart);
            }
            if (counter != 0) {
                sink.Resolved(counter);
                counter = 0;
            }
            if (stack.empty()) {
                return;
            }
            const RangeTask task = stack.back();
            stack.pop_back();
            exact = task.exact;
            xStart = task.xStart;
            xEnd = task.xEnd;
            yStart = task.yStart;
            yEnd = task.yEnd;
            continue;
        }
        if (counter != 0) {
            sink.Resolved(counter);
            counter = 0;
        }
        const SplitResult split =
            FindMiddleSnakeOf(xStart, xEnd, yStart, yEnd, equal, scan, exact ? -1 : costLimit);
        const SplitPoint& p = split.main;
        if (split.extra) {
            const SplitPoint& e = *split.extra;
            Pend(stack, RangeTask{1, yEnd, e.y, xEnd, e.x}, sink);
            Pend(stack, RangeTask{0, e.y, p.y, e.x, p.x}, sink);
            exact = 1;
            xEnd = p.x;
            yEnd = p.y;
        } else if (p.exactBefore) {
            Pend(stack, RangeTask{p.exactAfter ? 1 : 0, yEnd, p.y, xEnd, p.x}, sink);
            exact = 1;
            xEnd = p.x;
            yEnd = p.y;
        } else {
            Pend(stack, RangeTask{0, p.y, yStart, p.x, xStart}, sink);
            exact = p.exactAfter ? 1 : 0;
            xStart = p.x;
            yStart = p.y;
        }
        if constexpr (requires { sink.Offload(RangeTask{}); }) {
            // The range to go on with may be taken over as well; then the next pending one is.
            while (sink.Offload(RangeTask{exact, yEnd, yStart, xEnd, xStart})) {
                if (stack.empty()) {
                    return;
                }
                const RangeTask task = stack.back();
                stack.pop_back();
                exact = task.exact;
                xStart = task.xStart;
                xEnd = task.xEnd;
                yStart = task.yStart;
                yEnd = task.yEnd;
            }
        }
    }
}

// Per file pair: the class numbers of the lines that occur in both files (x: first file, y: second), and
// for each sequence position the line's number in its file.
struct ClassSequences {
    std::vector<uint32_t> classes[2];
    std::vector<uint32_t> lineNumbers[2];

    void Clear() {
        for (int side = 0; side < 2; ++side) {
            classes[side].clear();
            lineNumbers[side].clear();
        }
    }
    void Append(int side, uint32_t lineClass, uint64_t lineNumber);
};

// The line-level search on [xStart, xEnd) x [yStart, yEnd) of the sequences: every line not in the
// longest common subsequence found gets state Changed against the other file (stateAgainstNext for the
// first file, stateAgainstPrevious for the second); other lines keep their states. diagLimit is the
// DiagLimit setting: a positive value limits the cost of a split, 0 or -1 searches exactly. Raises
// ExAbandoned when the progress's engine is abandoned.
void MarkUnmatchedLines(int32_t xStart, int32_t xEnd, int32_t yStart, int32_t yEnd,
                        const ClassSequences& sequences, LineChunkList& firstLines,
                        LineChunkList& secondLines, ScanProgressInfo& scan, BuildProgress& progress,
                        int32_t diagLimit);

// The same search, with large ranges pending after a split searched by parallel tasks (each with
// diagonal vectors of its own) instead of one after another. The marks and the total progress are
// those of MarkUnmatchedLines; progress is reported, in order, from whichever thread gets there.
void MarkUnmatchedLinesParallel(int32_t xStart, int32_t xEnd, int32_t yStart, int32_t yEnd,
                                const ClassSequences& sequences, LineChunkList& firstLines,
                                LineChunkList& secondLines, ScanProgressInfo& scan, BuildProgress& progress,
                                int32_t diagLimit);

SplitResult FindMiddleSnake(int32_t xStart, int32_t xEnd, int32_t yStart, int32_t yEnd,
                            const ClassSequences& sequences, ScanProgressInfo& scan, int64_t costLimit);

} // namespace ondrix::konfa::engine
