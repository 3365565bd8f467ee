// The vectorised passes of the binary search: sixteen diagonals of one parity at a time over bytes.
#include "engine/binary/ElementSearch.h"

#include <atomic>

#if defined(__x86_64__)
#include <immintrin.h>
#define KONFA_VECTOR_BYTE_SNAKES 1
#endif

namespace ondrix::konfa::engine {

namespace {

#if KONFA_VECTOR_BYTE_SNAKES

// GCC 12's AVX-512 intrinsics pass an undefined vector through, which it then reports as maybe
// uninitialized.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

__attribute__((target("avx512f"))) inline __m512i WideEvenLanes(const int32_t* from, __m512i evens) {
    return _mm512_permutex2var_epi32(_mm512_loadu_si512(from), evens, _mm512_loadu_si512(from + 16));
}

struct WindowRoom {
    int32_t low;
    int32_t high;
};

// The 4-byte words at the active lanes' positions of one file, out of the 128 bytes from lane 7's
// position less 62; false when the window would leave the file or an active lane's word lies outside it.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline bool
WindowWord(__m512i positions, __mmask16 active, const void* base, WindowRoom room, __m512i& words) {
    const int32_t start = _mm_extract_epi32(_mm512_extracti32x4_epi32(positions, 1), 3) - 62;
    if (start < room.low || start > room.high) {
        return false;
    }
    const __m512i offsets = _mm512_sub_epi32(positions, _mm512_set1_epi32(start));
    if (_mm512_mask_cmpgt_epu32_mask(active, offsets, _mm512_set1_epi32(124)) != 0) {
        return false;
    }
    const uint8_t* const window = static_cast<const uint8_t*>(base) + start;
    const __m512i low = _mm512_loadu_si512(window);
    const __m512i high = _mm512_loadu_si512(window + 64);
    // Byte b of a lane takes window byte offset + b: the offset's low byte copied into all four bytes of
    // its lane, plus 0, 1, 2, 3.
    const __m512i spread = _mm512_set4_epi32(0x0C0C0C0C, 0x08080808, 0x04040404, 0);
    const __m512i index =
        _mm512_add_epi8(_mm512_shuffle_epi8(offsets, spread), _mm512_set1_epi32(0x03020100));
    words = _mm512_permutex2var_epi8(low, index, high);
    return true;
}

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline bool
WindowWords(__m512i x, __m512i y, __mmask16 active, const void* first, const void* second,
            WindowRoom firstRoom, WindowRoom secondRoom, __m512i& a, __m512i& b) {
    return WindowWord(x, active, first, firstRoom, a) && WindowWord(y, active, second, secondRoom, b);
}

bool UseWidePass() {
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512cd");
    return has && GetSnakePassWidth() >= 16;
}

std::atomic<bool> g_windows{true};

bool UseWindows() {
    static const bool has = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi");
    return has && g_windows.load(std::memory_order_relaxed);
}

// Sixteen diagonals of one parity at a time over bytes: lane j is diagonal L + 2j; a group reads
// F(L - 1) ... F(L + 30) and writes F(L) ... F(L + 31), putting the other parity's values back as they
// were. Each lane loads the next 4 bytes of its snake from both files at once and counts the equal ones
// (trailing bytes forward, leading bytes backward); a lane within 4 bytes of either file's end
// (forward) or start (backward) is followed one byte at a time instead. Lanes whose snake goes on
// past the first words are followed one at a time, as the one-diagonal pass does. Groups run from the
// highest diagonals down and, inside a group, an overlap on a higher lane wins: the scan order of the
// one-diagonal passes.
//
// With kWindows (AVX-512 VBMI), the lanes' words come out of two 128-byte windows, one per file, placed
// around lane 7's position: where the lanes' positions lie within the window (the furthest reaches of
// neighbouring diagonals are mostly close together), two loads and a byte permutation per file replace
// the gathers, which cost several times more; otherwise that step gathers. The words are the same.
template <bool kForward, bool kWindows>
__attribute__((target("avx512f,avx512cd,avx512bw,avx512vbmi"))) SnakeOverlap
WideBytePass(const SnakePass& p, const ElementEqual<uint8_t>& equal) {
    const __m512i lanes = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i evens = lanes;
    const __m512i interleaveLow = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    const __m512i interleaveHigh =
        _mm512_setr_epi32(8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
    const __m512i shiftDown = _mm512_setr_epi32(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15);
    const __m512i one = _mm512_set1_epi32(1);
    const __m512i four = _mm512_set1_epi32(4);
    const __m512i thirtyTwo = _mm512_set1_epi32(32);
    const __m512i edge = _mm512_set1_epi32(kForward ? p.xEnd : p.xStart);
    const __m512i corner = _mm512_set1_epi32(kForward ? p.yEnd : p.yStart);
    const __m512i otherMin = _mm512_set1_epi32(p.otherMin);
    const __m512i otherMax = _mm512_set1_epi32(p.otherMax);
    // The last positions with 4 bytes from them on (forward), the lowest with 4 bytes before them
    // (backward), in each file.
    const __m512i firstLast = _mm512_set1_epi32(equal.firstAfter - 4);
    const __m512i secondLast = _mm512_set1_epi32(equal.secondAfter - 4);
    const __m512i firstLowest = _mm512_set1_epi32(4 - equal.firstBefore);
    const __m512i secondLowest = _mm512_set1_epi32(4 - equal.secondBefore);
    // Forward, the word at x holds bytes x to x + 3 (byte x lowest); backward, the word at x - 4 holds
    // bytes x - 4 to x - 1 (byte x - 1 highest).
    const void* const first = kForward ? equal.first : equal.first - 4;
    const void* const second = kForward ? equal.second : equal.second - 4;
    // The word positions (relative to first and second) from which a window's 128 bytes lie inside each
    // file: [low, high].
    const WindowRoom firstRoom{kForward ? -equal.firstBefore : 4 - equal.firstBefore,
                               (kForward ? equal.firstAfter : equal.firstAfter + 4) - 128};
    const WindowRoom secondRoom{kForward ? -equal.secondBefore : 4 - equal.secondBefore,
                                (kForward ? equal.secondAfter : equal.secondAfter + 4) - 128};
    int32_t* const ownVector = p.own;
    const int32_t* const otherVector = p.other;
    const int32_t offset = p.offset;
    const int32_t lo = p.lo;
    const bool check = p.check;
    const int32_t xBound = kForward ? p.xEnd : p.xStart;
    const int32_t yBound = kForward ? p.yEnd : p.yStart;
    alignas(64) int32_t xs[16];
    __m512i above = _mm512_set1_epi32(ownVector[p.hi + 1 + offset]);

    // The polls count the pass's groups once it ends: a count kept in memory, updated by every group,
    // would chain the groups one after another.
    uint64_t groups = 0;
    int32_t k = p.hi;
    for (; k - 30 >= lo; k -= 32, ++groups) {
        const int32_t low = k - 30;
        int32_t* const own = ownVector + (low + offset);
        const __m512i tlo = WideEvenLanes(own - 1, evens);
        const __m512i thi = _mm512_mask_blend_epi32(0x8000, _mm512_permutexvar_epi32(shiftDown, tlo), above);
        above = _mm512_permutexvar_epi32(_mm512_setzero_si512(), tlo);
        const __m512i kv = _mm512_add_epi32(_mm512_set1_epi32(low), lanes);
        __m512i x;
        __m512i limit;
        __mmask16 active;
        if constexpr (kForward) {
            x = _mm512_max_epi32(_mm512_add_epi32(tlo, one), thi);
            limit = _mm512_min_epi32(edge, _mm512_add_epi32(corner, kv));
            active = _mm512_cmpgt_epi32_mask(limit, x);
        } else {
            x = _mm512_min_epi32(tlo, _mm512_sub_epi32(thi, one));
            limit = _mm512_max_epi32(edge, _mm512_add_epi32(corner, kv));
            active = _mm512_cmpgt_epi32_mask(x, limit);
        }
        // `active`: lanes whose next bytes are still to be compared; `slow`: lanes too close to a file's
        // start or end for a 4-byte load, left to the one-lane follower.
        __mmask16 slow = 0;
        for (int step = 0; step < 4 && active != 0; ++step) {
            const __m512i yn = _mm512_sub_epi32(x, kv);
            __m512i a;
            __m512i b;
            // A window lies inside both files, so the lanes it serves have room for their words.
            if (!kWindows || !WindowWords(x, yn, active, first, second, firstRoom, secondRoom, a, b)) {
                __mmask16 room;
                if constexpr (kForward) {
                    room = _mm512_cmple_epi32_mask(x, firstLast) & _mm512_cmple_epi32_mask(yn, secondLast);
                } else {
                    room =
                        _mm512_cmpge_epi32_mask(x, firstLowest) & _mm512_cmpge_epi32_mask(yn, secondLowest);
                }
                slow |= active & static_cast<__mmask16>(~room);
                active &= room;
                a = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), active, x, first, 1);
                b = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), active, yn, second, 1);
            }
            const __m512i differ = _mm512_xor_si512(a, b);
            __m512i same;
            if constexpr (kForward) {
                // Trailing zero bits: 32 - leading zeros of the mask below the lowest set bit.
                const __m512i below = _mm512_andnot_si512(differ, _mm512_sub_epi32(differ, one));
                same = _mm512_srli_epi32(_mm512_sub_epi32(thirtyTwo, _mm512_lzcnt_epi32(below)), 3);
                x = _mm512_mask_min_epi32(x, active, _mm512_add_epi32(x, same), limit);
                active = _mm512_mask_cmpeq_epi32_mask(active, same, four) & _mm512_cmpgt_epi32_mask(limit, x);
            } else {
                same = _mm512_srli_epi32(_mm512_lzcnt_epi32(differ), 3);
                x = _mm512_mask_max_epi32(x, active, _mm512_sub_epi32(x, same), limit);
                active = _mm512_mask_cmpeq_epi32_mask(active, same, four) & _mm512_cmpgt_epi32_mask(x, limit);
            }
        }
        active |= slow;
        if (active != 0) {
            // Long snakes, one lane at a time.
            _mm512_store_si512(xs, x);
            unsigned bits = active;
            while (bits != 0) {
                const int lane = __builtin_ctz(bits);
                bits &= bits - 1;
                const int32_t kk = low + 2 * lane;
                const int32_t end = kForward ? std::min(xBound, yBound + kk) : std::max(xBound, yBound + kk);
                xs[lane] = FollowSnake<kForward>(xs[lane], kk, end, equal);
            }
            x = _mm512_load_si512(xs);
        }
        if (check) {
            const __mmask16 inWindow =
                _mm512_cmpge_epi32_mask(kv, otherMin) & _mm512_cmple_epi32_mask(kv, otherMax);
            if (inWindow != 0) {
                const __m512i theirs = WideEvenLanes(otherVector + (low + offset), evens);
                const __mmask16 overlap = kForward ? _mm512_mask_cmpge_epi32_mask(inWindow, x, theirs)
                                                   : _mm512_mask_cmple_epi32_mask(inWindow, x, theirs);
                if (overlap != 0) {
                    const int lane = 31 - __builtin_clz(static_cast<unsigned>(overlap));
                    _mm512_store_si512(xs, x);
                    equal.poll->Add(16 * (groups + 1));
                    return SnakeOverlap{true, xs[lane], low + 2 * lane};
                }
            }
        }
        _mm512_storeu_si512(own, _mm512_permutex2var_epi32(x, interleaveLow, thi));
        _mm512_storeu_si512(own + 16, _mm512_permutex2var_epi32(x, interleaveHigh, thi));
    }
    equal.poll->Add(16 * groups);
    if (k < lo) {
        return {};
    }
    SnakePass rest = p;
    rest.hi = k;
    return kForward ? ForwardSnakePass<ElementEqual<uint8_t>>(rest, equal)
                    : BackwardSnakePass<ElementEqual<uint8_t>>(rest, equal);
}

template <bool kForward> SnakeOverlap WideBytePass(const SnakePass& p, const ElementEqual<uint8_t>& equal) {
    return UseWindows() ? WideBytePass<kForward, true>(p, equal) : WideBytePass<kForward, false>(p, equal);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#endif

} // namespace

bool SetByteSnakeWindows(bool enabled) {
#if KONFA_VECTOR_BYTE_SNAKES
    return g_windows.exchange(enabled);
#else
    (void)enabled;
    return false;
#endif
}

SnakeOverlap ForwardSnakePass(const SnakePass& p, const ElementEqual<uint8_t>& equal) {
#if KONFA_VECTOR_BYTE_SNAKES
    if (UseWidePass()) {
        return WideBytePass<true>(p, equal);
    }
#endif
    return ForwardSnakePass<ElementEqual<uint8_t>>(p, equal);
}

SnakeOverlap BackwardSnakePass(const SnakePass& p, const ElementEqual<uint8_t>& equal) {
#if KONFA_VECTOR_BYTE_SNAKES
    if (UseWidePass()) {
        return WideBytePass<false>(p, equal);
    }
#endif
    return BackwardSnakePass<ElementEqual<uint8_t>>(p, equal);
}

} // namespace ondrix::konfa::engine
