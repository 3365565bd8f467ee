// The chain of costly splits of a long inexact range, its two directions running apart.
#pragma once

#include "engine/binary/ElementSearch.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

// On two very different files (two builds of a library) the search of a long range past its cost limit is
// a chain of splits: each takes the furthest-reaching point of each direction after costLimit + 1
// rounds, leaves the ranges before the forward point and after the backward point to exact searches and
// goes on with the range between the two points. Nothing shortens that chain; each split's two directions
// ran at once on two threads, and each split waited for the slower one: on a busy machine, whichever
// thread the system had just taken off its core.
//
// While the two points lie far apart, a direction's half of a split depends only on where that direction
// starts: the forward half never reads the backward vector (no overlap can be found) and the range's far
// end never stops a snake, never narrows the diagonal window and never rules out a candidate. So each
// direction here runs its own chain of halves, with the whole range's far ends as bounds, up to a few
// splits ahead of the other. Split i is taken only once both halves are known and shown to be those of
// the split over the true range: every value either direction reached lies strictly before the other's
// (then no snake met a true bound and no round found an overlap), both sides are longer than the rounds
// can widen the window, and both found a candidate, the forward one before the backward one (the
// heuristic's two-point result). The first split that fails this, and everything after it, is searched
// as before. The records are those of the search without the chain.

namespace ondrix::konfa::engine {

// One direction's half of a split: where it started (after the equal elements stripped there), the
// candidate it took and the box of every position its rounds reached.
struct HalfSplit {
    int32_t startX = 0;
    int32_t startY = 0;
    uint64_t stripped = 0;
    bool found = false;
    int32_t pointX = 0;
    int32_t pointY = 0;
    int32_t lowX = 0;
    int32_t lowY = 0;
    int32_t highX = 0;
    int32_t highY = 0;
};

// One direction's half from (fromX, fromY): the forward half in the range ending at (farX, farY), the
// backward half in the range starting there. The equal elements at the start are stripped (the common
// prefix forward, the common suffix backward), then the rounds 1 .. costLimit + 1 run without overlap
// checks, as FindMiddleSnakeOf runs them, and the heuristic's candidate of that direction is taken: the
// furthest-reaching point, the greatest x + y forward and the least backward.
template <bool kForward, class Equal>
HalfSplit HalfOfSplit(int32_t fromX, int32_t fromY, int32_t farX, int32_t farY, const Equal& equal,
                      ScanProgressInfo& scan, int64_t costLimit) {
    HalfSplit half;
    const int32_t k0 = fromX - fromY;
    const int32_t limit = kForward ? std::min(farX, farY + k0) : std::max(farX, farY + k0);
    const int32_t reach = FollowSnake<kForward>(fromX, k0, limit, equal);
    const int32_t matched = kForward ? reach - fromX : fromX - reach;
    half.startX = reach;
    half.startY = kForward ? fromY + matched : fromY - matched;
    half.stripped = static_cast<uint64_t>(matched);
    const int32_t xStart = kForward ? half.startX : farX;
    const int32_t yStart = kForward ? half.startY : farY;
    const int32_t xEnd = kForward ? farX : half.startX;
    const int32_t yEnd = kForward ? farY : half.startY;
    if (xStart >= xEnd || yStart >= yEnd) {
        return half;
    }
    const int32_t dmin = xStart - yEnd;
    const int32_t dmax = xEnd - yStart;
    const int32_t mid = half.startX - half.startY;
    scan.CheckFits(static_cast<int64_t>(dmin) - 1, static_cast<int64_t>(dmax) + 1);
    const int64_t shift = static_cast<int64_t>(dmin) - 1 - scan.GetOrigin();
    int32_t* const vd = (kForward ? scan.Forward() : scan.Backward()) + shift;
    const int32_t offset = 1 - dmin;
    const auto V = [vd, offset](int32_t k) -> int32_t& { return vd[k + offset]; };
    // A diagonal entering the window starts one step outside the range, on the side the direction leaves.
    const int32_t outside = kForward ? xStart - 1 : xEnd + 1;
    V(mid) = half.startX;
    int32_t vmin = mid;
    int32_t vmax = mid;
    for (int64_t c = 1; c <= costLimit + 1; ++c) {
        if (vmax < dmax) {
            V(vmax + 2) = outside;
            ++vmax;
        } else {
            --vmax;
        }
        if (vmin > dmin) {
            V(vmin - 2) = outside;
            --vmin;
        } else {
            ++vmin;
        }
        const SnakePass pass{vd, vd, offset, xStart, xEnd, yStart, yEnd, vmax, vmin, false, 0, 0};
        if constexpr (kForward) {
            ForwardSnakePass(pass, equal);
        } else {
            BackwardSnakePass(pass, equal);
        }
    }
    int64_t best = kForward ? -1 : std::numeric_limits<int32_t>::max();
    for (int32_t k = vmax; k >= vmin; k -= 2) {
        const int32_t x = V(k);
        const int32_t y = x - k;
        const int64_t sum = static_cast<int64_t>(x) + y;
        if (xStart < x && x <= xEnd && yStart < y && y <= yEnd && (kForward ? sum > best : sum < best)) {
            best = sum;
            half.pointX = x;
            half.pointY = y;
            half.found = true;
        }
    }
    // Every value of every round: a diagonal's reach only grows, and the last two rounds hold both parities.
    half.lowX = half.highX = half.startX;
    half.lowY = half.highY = half.startY;
    for (int32_t k = vmin; k <= vmax; ++k) {
        if constexpr (kForward) {
            half.highX = std::max(half.highX, V(k));
            half.highY = std::max(half.highY, V(k) - k);
        } else {
            half.lowX = std::min(half.lowX, V(k));
            half.lowY = std::min(half.lowY, V(k) - k);
        }
    }
    return half;
}

// Whether forward and backward halves are those of the split over the range between their starts
// (see the top of this file).
inline bool HalvesMakeTheSplit(const HalfSplit& forward, const HalfSplit& backward, int64_t costLimit) {
    return forward.found && backward.found &&
           static_cast<int64_t>(backward.startX) - forward.startX > costLimit + 2 &&
           static_cast<int64_t>(backward.startY) - forward.startY > costLimit + 2 &&
           forward.highX < backward.lowX && forward.highY < backward.lowY &&
           forward.pointX <= backward.pointX && forward.pointY <= backward.pointY;
}

// Runs the chain of splits of the inexact range [0, n) x [0, m) while its halves make the splits: the
// exact ranges each split leaves go to sink.Offload or, refused there, are searched here with
// searchExact(task); progress goes to sink.Resolved. Returns the range still to search inexactly, as
// pre-strip bounds {xStart, xEnd, yStart, yEnd}, which is the whole range when no split was taken.
template <class Equal, class Sink, class SearchExact>
RangeTask RunSplitChain(int32_t n, int32_t m, const Equal& forwardEqual, const Equal& backwardEqual,
                        PartnerThread& partner, ScanProgressInfo& scan, int64_t costLimit, Sink& sink,
                        SearchExact&& searchExact) {
    // How many splits a direction may run ahead of the last split taken; the backward halves not yet
    // taken wait in a ring of as many entries.
    constexpr size_t kAhead = 16;
    std::vector<HalfSplit> forwardHalves;
    std::vector<HalfSplit> backwardHalves(kAhead);
    std::atomic<size_t> backwardCount{0};
    std::atomic<size_t> taken{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> backwardEnded{false};
    RangeTask rest{0, m, 0, n, 0};

    const auto backwardChain = [&] {
        struct Ended {
            std::atomic<bool>& flag;
            ~Ended() { flag.store(true, std::memory_order_release); }
        } ended{backwardEnded};
        int32_t fromX = n;
        int32_t fromY = m;
        for (size_t i = 0;; ++i) {
            // Entry i % kAhead is free once split i - kAhead is taken.
            while (i >= taken.load(std::memory_order_acquire) + kAhead) {
                if (stop.load(std::memory_order_acquire)) {
                    return;
                }
                std::this_thread::yield();
            }
            if (stop.load(std::memory_order_acquire)) {
                return;
            }
            const HalfSplit half = HalfOfSplit<false>(fromX, fromY, 0, 0, backwardEqual, scan, costLimit);
            backwardHalves[i % kAhead] = half;
            backwardCount.store(i + 1, std::memory_order_release);
            if (!half.found) {
                return;
            }
            fromX = half.pointX;
            fromY = half.pointY;
        }
    };

    const auto forwardChain = [&] {
        struct Stop {
            std::atomic<bool>& flag;
            ~Stop() { flag.store(true, std::memory_order_release); }
        } stopAtEnd{stop};
        int32_t fromX = 0;
        int32_t fromY = 0;
        bool forwardDone = false;
        for (;;) {
            const size_t i = taken.load(std::memory_order_relaxed);
            bool progressed = false;
            if (!forwardDone && forwardHalves.size() < i + kAhead) {
                const HalfSplit half = HalfOfSplit<true>(fromX, fromY, n, m, forwardEqual, scan, costLimit);
                forwardHalves.push_back(half);
                forwardDone = !half.found;
                fromX = half.pointX;
                fromY = half.pointY;
                progressed = true;
            }
            // Take the next split once both its halves are known.
            const size_t known = backwardCount.load(std::memory_order_acquire);
            if (i < forwardHalves.size() && i < known) {
                const HalfSplit f = forwardHalves[i];
                const HalfSplit b = backwardHalves[i % kAhead];
                if (!HalvesMakeTheSplit(f, b, costLimit)) {
                    return;
                }
                sink.Resolved(2 * (f.stripped + b.stripped));
                const RangeTask before{1, f.pointY, f.startY, f.pointX, f.startX};
                const RangeTask after{1, b.startY, b.pointY, b.startX, b.pointX};
                for (const RangeTask& task : {before, after}) {
                    if (!sink.Offload(task)) {
                        searchExact(task);
                    }
                }
                rest = RangeTask{0, b.pointY, f.pointY, b.pointX, f.pointX};
                taken.store(i + 1, std::memory_order_release);
                continue;
            }
            if (i >= forwardHalves.size() && forwardDone) {
                return;
            }
            if (i >= known && backwardEnded.load(std::memory_order_acquire) &&
                backwardCount.load(std::memory_order_acquire) <= i) {
                return;
            }
            if (!progressed) {
                std::this_thread::yield();
            }
        }
    };

    partner.RunBoth(forwardChain, backwardChain);
    return rest;
}

} // namespace ondrix::konfa::engine
