// The chain of costly splits of a long inexact range, its two directions running apart.
#pragma once

#include "engine/binary/BandCrew.h"
#include "engine/binary/ElementSearch.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <optional>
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

// How a half's rounds are shared out: the threads of each direction (its own included), the rounds run on
// one thread first (while the window is narrow) and the rounds between two meetings.
struct SplitBands {
    int threads = 1;
    int32_t firstRounds = 192;
    int32_t blockRounds = 40;
};
// Sets how the halves of the chain of costly splits share their rounds; returns the previous shape. The
// results are the same with any shape.
SplitBands SetSplitBands(const SplitBands& bands);
SplitBands GetSplitBands();

namespace split_detail {

// Where a half's rounds run: the range and the diagonal window [vmin, vmax] with the bounds it grows to.
struct HalfBounds {
    int32_t xStart;
    int32_t xEnd;
    int32_t yStart;
    int32_t yEnd;
    int32_t dmin;
    int32_t dmax;
    int32_t outside;
};

// One round's widening of the window: a diagonal entering it starts one step outside the range, on the
// side the direction leaves.
template <class Vector> void WidenWindow(const HalfBounds& b, Vector&& V, int32_t& vmin, int32_t& vmax) {
    if (vmax < b.dmax) {
        V(vmax + 2) = b.outside;
        ++vmax;
    } else {
        --vmax;
    }
    if (vmin > b.dmin) {
        V(vmin - 2) = b.outside;
        --vmin;
    } else {
        ++vmin;
    }
}

// The snake pass of one round over the window's diagonals from lo to hi (both of the round's parity).
template <bool kForward, class Equal>
void RoundPass(const HalfBounds& b, int32_t* vd, int32_t offset, int32_t lo, int32_t hi, const Equal& equal) {
    const SnakePass pass{vd, vd, offset, b.xStart, b.xEnd, b.yStart, b.yEnd, hi, lo, false, 0, 0};
    if constexpr (kForward) {
        ForwardSnakePass(pass, equal);
    } else {
        BackwardSnakePass(pass, equal);
    }
}

// What the last round holds over diagonals [lo, hi] of the window: the half begun at `start` with the
// heuristic's candidate among them (forward the greatest x + y, backward the least, that sum `best`; on a
// tie the highest diagonal, the scan order of the search on one thread) and the box of every value
// reached.
struct HalfEnd {
    HalfSplit half;
    int64_t best = 0;
};

template <bool kForward, class Vector>
HalfEnd EndOfHalf(const HalfBounds& b, const Vector& V, int32_t vmin, int32_t vmax, int64_t lo, int64_t hi,
                  const HalfSplit& start) {
    HalfEnd end{start, kForward ? -1 : std::numeric_limits<int32_t>::max()};
    HalfSplit& half = end.half;
    half.lowX = half.highX = start.startX;
    half.lowY = half.highY = start.startY;
    const int32_t top = static_cast<int32_t>(std::min<int64_t>(vmax, hi));
    const int32_t bottom = static_cast<int32_t>(std::max<int64_t>(vmin, lo));
    // The candidates lie on the last round's diagonals, of vmax's parity.
    for (int32_t k = top - ((vmax - top) & 1); k >= bottom; k -= 2) {
        const int32_t x = V(k);
        const int32_t y = x - k;
        const int64_t sum = static_cast<int64_t>(x) + y;
        if (b.xStart < x && x <= b.xEnd && b.yStart < y && y <= b.yEnd &&
            (kForward ? sum > end.best : sum < end.best)) {
            end.best = sum;
            half.pointX = x;
            half.pointY = y;
            half.found = true;
        }
    }
    // Every value of every round: a diagonal's reach only grows, and the last two rounds hold both parities.
    for (int32_t k = bottom; k <= top; ++k) {
        if constexpr (kForward) {
            half.highX = std::max(half.highX, V(k));
            half.highY = std::max(half.highY, V(k) - k);
        } else {
            half.lowX = std::min(half.lowX, V(k));
            half.lowY = std::min(half.lowY, V(k) - k);
        }
    }
    return end;
}

// The wide passes take 16 diagonals of one parity at a time and leave the rest of a pass to the
// one-diagonal pass, several times slower per diagonal; a band's pass is made whole groups long by taking
// in up to kGroupSlack more diagonals below it, which the band's copies at the start of a stretch cover.
inline constexpr int64_t kGroupSlack = 30;

// The diagonals of the round's window that a band computes: its own, widened by `margin` on each side
// and below by up to kGroupSlack more to make whole groups, within the window; both ends of the round's
// parity.
inline bool BandOfRound(int32_t vmin, int32_t vmax, int64_t ownLow, int64_t ownHigh, int64_t margin,
                        int32_t& lo, int32_t& hi) {
    int64_t top = std::min<int64_t>(vmax, ownHigh + margin);
    int64_t bottom = std::max<int64_t>(vmin, ownLow - margin);
    top -= (vmax - top) & 1;
    bottom += (bottom - vmin) & 1;
    if (bottom > top) {
        return false;
    }
    // (top - bottom) / 2 + 1 diagonals; whole groups of 16 span 32 * j - 2.
    const int64_t whole = (top - bottom + 2 + 31) / 32 * 32 - 2;
    bottom = std::max<int64_t>(vmin, top - whole);
    lo = static_cast<int32_t>(bottom);
    hi = static_cast<int32_t>(top);
    return true;
}

} // namespace split_detail

// What a direction's halves share their rounds out with: its crew, the shape of the sharing (read once
// for a whole chain) and the bands' vectors, two per thread, used in turn from one stretch of rounds to
// the next, each over every diagonal a half's window can reach.
struct HalfBands {
    BandCrew& crew;
    SplitBands shape;
    std::vector<int32_t> vectors;
};

// The rounds of a half on the threads of a crew. Each band owns a stretch of the window's diagonals for
// `blockRounds` rounds; it computes its own diagonals and, at the first round of the stretch, the
// `blockRounds` diagonals on either side, one fewer each round: exactly those whose values its own depend
// on by the stretch's last round. So a band needs the others' values only at the start of a stretch,
// copied then out of the vectors the other bands wrote in the stretch before; it writes its other
// vector meanwhile. Every band widens the window in its own vectors as the search on one thread does, so
// every value a band reads is the value that search reads. The rounds before firstRounds run on the
// caller, as one band owning every diagonal.
template <bool kForward, class Equal>
split_detail::HalfEnd HalfRoundsInBands(const split_detail::HalfBounds& b, const HalfSplit& start,
                                        int32_t mid, int64_t rounds, const Equal& equal, HalfBands& bands) {
    using split_detail::HalfEnd;
    BandCrew& crew = bands.crew;
    const SplitBands& shape = bands.shape;
    const int threads = crew.Threads();
    constexpr int32_t kPad = 64;
    // Diagonals mid - rounds - kPad .. mid + rounds + kPad: the window and the entries just outside it.
    const int64_t base = static_cast<int64_t>(mid) - rounds - kPad;
    const int32_t span = static_cast<int32_t>(2 * (rounds + kPad) + 1);
    const size_t needed = static_cast<size_t>(span) * 2 * static_cast<size_t>(threads);
    if (bands.vectors.size() < needed) {
        bands.vectors.resize(needed);
    }
    int32_t* const room = bands.vectors.data();
    const auto vectorOf = [room, span](int band, int64_t stretch) {
        return room + (static_cast<size_t>(band) * 2 + static_cast<size_t>(stretch & 1)) * span;
    };
    const int32_t offset = static_cast<int32_t>(-base);
    const int64_t top = base + span - 1;

    // The window after each round, and each stretch's bands: stretch 0 is the first rounds, on band 0
    // alone; the stretches after it end at rounds firstRounds + blockRounds * i, the last at `rounds`.
    std::vector<int64_t> stretchEnds{std::min<int64_t>(shape.firstRounds, rounds)};
    while (stretchEnds.back() < rounds) {
        stretchEnds.push_back(std::min<int64_t>(stretchEnds.back() + shape.blockRounds, rounds));
    }
    const size_t stretches = stretchEnds.size();
    // Band t of stretch i owns [cuts[i * (threads + 1) + t], cuts[i * (threads + 1) + t + 1]).
    std::vector<int64_t> cuts(stretches * static_cast<size_t>(threads + 1));
    {
        int32_t vmin = mid;
        int32_t vmax = mid;
        int64_t round = 0;
        int32_t unused = 0;
        const auto ignore = [&unused](int32_t) -> int32_t& { return unused; };
        for (size_t i = 0; i < stretches; ++i) {
            for (; round < stretchEnds[i]; ++round) {
                split_detail::WidenWindow(b, ignore, vmin, vmax);
            }
            int64_t* const c = cuts.data() + i * static_cast<size_t>(threads + 1);
            const int64_t width = static_cast<int64_t>(vmax) - vmin + 1;
            for (int t = 0; t <= threads; ++t) {
                c[t] = i == 0 ? (t == 0 ? base : top + 1) : vmin + width * t / threads;
            }
            c[0] = base;
            c[threads] = top + 1;
        }
    }

    std::vector<HalfEnd> ends(static_cast<size_t>(threads));
    crew.Run([&](int band, BandMeeting& meeting) {
        alignas(64) SearchPoll poll{equal.poll->engine};
        Equal bandEqual = equal;
        if (band != 0) {
            bandEqual.poll = &poll;
        }
        int32_t vmin = mid;
        int32_t vmax = mid;
        int64_t round = 0;
        int32_t* vd = nullptr;
        for (size_t i = 0; i < stretches; ++i) {
            const int64_t* const c = cuts.data() + i * static_cast<size_t>(threads + 1);
            const int64_t ownLow = c[band];
            const int64_t ownHigh = c[band + 1] - 1;
            const int64_t length = stretchEnds[i] - round;
            vd = vectorOf(band, static_cast<int64_t>(i));
            const auto V = [vd, offset](int32_t k) -> int32_t& { return vd[k + offset]; };
            if (i == 0) {
                if (band == 0) {
                    V(mid) = start.startX;
                }
            } else if (ownLow <= ownHigh) {
                // The values this stretch starts from, out of the vectors the bands of the last one wrote.
                const int64_t from = std::max(base, ownLow - length - 1 - split_detail::kGroupSlack);
                const int64_t to = std::min(top, ownHigh + length + 1);
                const int64_t* const last = c - (threads + 1);
                for (int owner = 0; owner < threads; ++owner) {
                    const int64_t low = std::max(from, last[owner]);
                    const int64_t high = std::min(to, last[owner + 1] - 1);
                    if (low <= high) {
                        const int32_t* const source = vectorOf(owner, static_cast<int64_t>(i) - 1);
                        std::copy(source + (low - base), source + (high - base) + 1, vd + (low - base));
                    }
                }
            }
            for (; round < stretchEnds[i]; ++round) {
                split_detail::WidenWindow(b, V, vmin, vmax);
                int32_t lo = 0;
                int32_t hi = 0;
                if (ownLow <= ownHigh && split_detail::BandOfRound(vmin, vmax, ownLow, ownHigh,
                                                                   stretchEnds[i] - round - 1, lo, hi)) {
                    split_detail::RoundPass<kForward>(b, vd, offset, lo, hi, bandEqual);
                }
            }
            if (!meeting.Meet()) {
                return;
            }
        }
        const int64_t* const c = cuts.data() + (stretches - 1) * static_cast<size_t>(threads + 1);
        const auto V = [vd, offset](int32_t k) -> const int32_t& { return vd[k + offset]; };
        ends[static_cast<size_t>(band)] =
            split_detail::EndOfHalf<kForward>(b, V, vmin, vmax, c[band], c[band + 1] - 1, start);
    });

    // Bands from the highest diagonals down, each taking the candidate only when strictly better: the scan
    // order of the search on one thread.
    HalfEnd end = ends.back();
    HalfSplit& half = end.half;
    for (int t = threads - 2; t >= 0; --t) {
        const HalfEnd& e = ends[static_cast<size_t>(t)];
        if (e.half.found && (!half.found || (kForward ? e.best > end.best : e.best < end.best))) {
            half.found = true;
            end.best = e.best;
            half.pointX = e.half.pointX;
            half.pointY = e.half.pointY;
        }
        half.lowX = std::min(half.lowX, e.half.lowX);
        half.lowY = std::min(half.lowY, e.half.lowY);
        half.highX = std::max(half.highX, e.half.highX);
        half.highY = std::max(half.highY, e.half.highY);
    }
    return end;
}

// One direction's half from (fromX, fromY): the forward half in the range ending at (farX, farY), the
// backward half in the range starting there. The equal elements at the start are stripped (the common
// prefix forward, the common suffix backward), then the rounds 1 .. costLimit + 1 run without overlap
// checks, as FindMiddleSnakeOf runs them, and the heuristic's candidate of that direction is taken: the
// furthest-reaching point, the greatest x + y forward and the least backward. With a crew, a wide
// window's rounds are shared out among its threads (HalfRoundsInBands).
template <bool kForward, class Equal>
HalfSplit HalfOfSplit(int32_t fromX, int32_t fromY, int32_t farX, int32_t farY, const Equal& equal,
                      ScanProgressInfo& scan, int64_t costLimit, HalfBands* bands = nullptr) {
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
    const split_detail::HalfBounds bounds{
        xStart, xEnd, yStart, yEnd, dmin, dmax, kForward ? xStart - 1 : xEnd + 1};
    const int64_t rounds = costLimit + 1;
    // Bands pay where the window grows wide: past the first rounds, and not squeezed by the range's sides
    // to less than a few times what each band computes again of its neighbours' diagonals.
    const int64_t widest = std::min<int64_t>(dmax, static_cast<int64_t>(mid) + rounds) -
                           std::max<int64_t>(dmin, static_cast<int64_t>(mid) - rounds);
    if (bands && bands->crew.Threads() > 1 && rounds > bands->shape.firstRounds &&
        widest >= bands->crew.Threads() * (2 * static_cast<int64_t>(bands->shape.blockRounds) + 32)) {
        return HalfRoundsInBands<kForward>(bounds, half, mid, rounds, equal, *bands).half;
    }
    scan.CheckFits(static_cast<int64_t>(dmin) - 1, static_cast<int64_t>(dmax) + 1);
    const int64_t shift = static_cast<int64_t>(dmin) - 1 - scan.GetOrigin();
    int32_t* const vd = (kForward ? scan.Forward() : scan.Backward()) + shift;
    const int32_t offset = 1 - dmin;
    const auto V = [vd, offset](int32_t k) -> int32_t& { return vd[k + offset]; };
    V(mid) = half.startX;
    int32_t vmin = mid;
    int32_t vmax = mid;
    for (int64_t c = 1; c <= rounds; ++c) {
        split_detail::WidenWindow(bounds, V, vmin, vmax);
        split_detail::RoundPass<kForward>(bounds, vd, offset, vmin, vmax, equal);
    }
    return split_detail::EndOfHalf<kForward>(bounds, V, vmin, vmax, vmin, vmax, half).half;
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
                        SearchExact&& searchExact, BandCrew* forwardCrew = nullptr,
                        BandCrew* backwardCrew = nullptr) {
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
    std::optional<HalfBands> forwardBands;
    std::optional<HalfBands> backwardBands;
    if (forwardCrew && backwardCrew) {
        const SplitBands shape = GetSplitBands();
        forwardBands.emplace(HalfBands{*forwardCrew, shape, {}});
        backwardBands.emplace(HalfBands{*backwardCrew, shape, {}});
    }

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
            const HalfSplit half = HalfOfSplit<false>(fromX, fromY, 0, 0, backwardEqual, scan, costLimit,
                                                      backwardBands ? &*backwardBands : nullptr);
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
                const HalfSplit half = HalfOfSplit<true>(fromX, fromY, n, m, forwardEqual, scan, costLimit,
                                                         forwardBands ? &*forwardBands : nullptr);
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
