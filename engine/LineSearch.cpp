// The difference search of the engines.
#include "engine/LineSearch.h"

#include <tbb/task_group.h>

#include <atomic>
#include <mutex>

#include <sys/mman.h>

#if defined(__x86_64__)
#include <immintrin.h>
// Compiles the vector passes in. They carry their own target attributes, so the rest of the file
// is built for the base processor, and PassWidth() chooses among them at run time.
#define KONFA_VECTOR_SNAKES 1
#endif

namespace ondrix::konfa::engine {

// A mapped vector needs its byte length for munmap, so the deleter carries it; 0 marks memory that
// came from calloc.
void SearchVectorFree::operator()(int32_t* p) const noexcept {
    if (mapped != 0) {
        ::munmap(p, mapped);
    } else {
        std::free(p);
    }
}

// Both ways of allocating give zeroed memory, and both report failure as an empty vector, which
// the caller has to test. With 4-byte entries, 65,536 of them are 256 KiB and are mapped, while
// 65,535 still come from calloc.
ScanProgressInfo::Vector ScanProgressInfo::AllocateZeroed(uint64_t count) {
    // From this size on a vector is mapped on its own.
    constexpr uint64_t kMapFrom = uint64_t{256} << 10;
    const uint64_t bytes = count * sizeof(int32_t);
    if (bytes < kMapFrom) {
        return Vector(static_cast<int32_t*>(std::calloc(count, sizeof(int32_t))));
    }
    void* mapped = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        return Vector();
    }
    return Vector(static_cast<int32_t*>(mapped), SearchVectorFree{static_cast<size_t>(bytes)});
}

// Makes room for one entry per diagonal x - y of the range in each direction. An existing pair of
// vectors that is large enough is kept with its old contents; only the origin moves.
void ScanProgressInfo::Reserve(int64_t xStart, int64_t xEnd, int64_t yStart, int64_t yEnd) {
    if (xEnd < xStart || yEnd < yStart || xStart < 0 || yStart < 0 || xEnd > kMaxSearchLength ||
        yEnd > kMaxSearchLength) {
        throw std::length_error("search range too large");
    }
    // The range touches (xEnd - xStart) + (yEnd - yStart) + 1 diagonals, and a pass also reads one
    // neighbour beyond either end, hence 3. For x from 10 to 14 and y from 20 to 26 the diagonals
    // are -16 to -6, so 13 entries are needed.
    uint64_t needed = static_cast<uint64_t>((xEnd - xStart) + (yEnd - yStart) + 3);
    if (m_capacity < needed) {
        // The old vectors go before the new ones are requested, so both pairs are never held
        // together. With the capacity at 0, a failed allocation leaves an object that the next
        // call fills afresh.
        m_forward.reset();
        m_backward.reset();
        m_capacity = 0;
        m_forward = AllocateZeroed(needed + kPadding);
        m_backward = AllocateZeroed(needed + kPadding);
        if (!m_forward || !m_backward) {
            m_forward.reset();
            m_backward.reset();
            throw std::bad_alloc();
        }
        m_capacity = needed;
    }
    // The diagonal of entry 0, one below the lowest of the range: -17 in the example above.
    m_origin = xStart - yEnd - 1;
}

// Entry i of classes and entry i of lineNumbers describe the same element, so the limits are
// tested before either vector grows. Line numbers are stored in 32 bits, and positions must stay
// within kMaxSearchLength.
void ClassSequences::Append(int side, uint32_t lineClass, uint64_t lineNumber) {
    if (lineNumber > std::numeric_limits<uint32_t>::max() ||
        classes[side].size() >= static_cast<uint64_t>(kMaxSearchLength)) {
        throw std::length_error("too many lines to compare");
    }
    classes[side].push_back(lineClass);
    lineNumbers[side].push_back(static_cast<uint32_t>(lineNumber));
}

namespace {

#if KONFA_VECTOR_SNAKES

// Eight diagonals of one parity at a time: lane j is diagonal L + 2j. The values of the other parity sit
// between them in the vector, so a group reads F(L - 1) ... F(L + 16) and writes F(L) ... F(L + 15),
// putting the other parity's values back as they were. Lanes whose snake starts with a match are
// finished one at a time. Groups run from the highest diagonals down and, inside a group, an overlap on
// a higher lane wins, which is the scan order of the one-diagonal passes.

__attribute__((target("avx2"))) inline __m256i EvenLanes(const int32_t* from) {
    // [a0 a1 ... a15] -> [a0 a2 ... a14]
    __m256 a = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(from)));
    __m256 b = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 8)));
    // The shuffle works within 128-bit halves and gives [a0 a2 a8 a10 a4 a6 a12 a14]; the
    // permutation then swaps the two middle pairs.
    __m256i mixed = _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    return _mm256_permute4x64_epi64(mixed, _MM_SHUFFLE(3, 1, 2, 0));
}

// The inverse of reading even lanes: writes 16 entries, even[0] odd[0] even[1] odd[1] and so on.
// Unpacking also stays within 128-bit halves, so the halves are joined afterwards, the lower ones
// first.
__attribute__((target("avx2"))) inline void StoreInterleaved(int32_t* to, __m256i even, __m256i odd) {
    __m256i low = _mm256_unpacklo_epi32(even, odd);
    __m256i high = _mm256_unpackhi_epi32(even, odd);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), _mm256_permute2x128_si256(low, high, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 8), _mm256_permute2x128_si256(low, high, 0x31));
}

// Takes the sign bit of each lane: with lanes 2 and 4 set the bits are 0b10100 and the result is
// 4. No lane gives -1, tested first because __builtin_clz(0) is undefined.
__attribute__((target("avx2"))) inline int HighestLane(__m256i mask) {
    unsigned bits = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(mask)));
    return bits == 0 ? -1 : 31 - __builtin_clz(bits);
}

// Each group finds the starting points on its diagonals, extends them over equal elements, tests
// for an overlap with the other direction and then stores. An overlap returns before its group is
// stored, while the groups above it have been. The entries at lo - 1 and hi + 1 must be readable
// and hold values of the other parity.
template <bool kForward>
__attribute__((target("avx2"))) SnakeOverlap VectorSnakePass(const SnakePass& p, const ClassEqual& equal) {
    const __m256i lanes = _mm256_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14);
    const __m256i one = _mm256_set1_epi32(1);
    // AVX2 only has a greater-than comparison, so the inclusive window is widened by one at either
    // end.
    const __m256i otherLow = _mm256_set1_epi32(p.otherMin - 1);
    const __m256i otherHigh = _mm256_set1_epi32(p.otherMax + 1);
    const __m256i edge = _mm256_set1_epi32(kForward ? p.xEnd : p.xStart);
    const __m256i corner = _mm256_set1_epi32(kForward ? p.yEnd : p.yStart);
    const int* const first = reinterpret_cast<const int*>(equal.first);
    const int* const second = reinterpret_cast<const int*>(equal.second);
    int32_t* const ownVector = p.own;
    const int32_t* const otherVector = p.other;
    const int32_t offset = p.offset;
    const int32_t lo = p.lo;
    const bool check = p.check;
    const int32_t xBound = kForward ? p.xEnd : p.xStart;
    const int32_t yBound = kForward ? p.yEnd : p.yStart;
    alignas(32) int32_t xs[8];
    // thi of lane j is tlo of lane j + 1; lane 7 takes tlo of lane 0 of the group above. Shifting
    // instead of loading keeps every load clear of the stores just made.
    const __m256i shiftDown = _mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 7);
    // For the topmost group the upper neighbour of lane 7 is F(hi + 1) itself.
    __m256i above = _mm256_set1_epi32(ownVector[p.hi + 1 + offset]);

    int32_t k = p.hi;
    // A group covers k down to k - 14. With hi = 20 and lo = -20 the groups are 20 to 6 and 4 to
    // -10, leaving -12 to -20 for the pass after the loop.
    for (; k - 14 >= lo; k -= 16) {
        const int32_t low = k - 14;
        int32_t* const own = ownVector + (low + offset); // F(low)
        const __m256i tlo = EvenLanes(own - 1);
        const __m256i thi = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(tlo, shiftDown), above, 0x80);
        // Lane 0 holds F(low - 1), the upper neighbour of the next group's highest diagonal: with
        // low = 6 this is F(5), needed for diagonal 4.
        above = _mm256_permutevar8x32_epi32(tlo, _mm256_setzero_si256());
        const __m256i kv = _mm256_add_epi32(_mm256_set1_epi32(low), lanes);
        __m256i x;
        __m256i limit;
        __m256i active;
        // (active is reused below for the lanes still following their snakes.)
        if constexpr (kForward) {
            // Coming from diagonal k - 1 moves x on by one, coming from k + 1 keeps x and moves y;
            // the farther point wins.
            x = _mm256_max_epi32(_mm256_add_epi32(tlo, one), thi);
            // A snake ends at the edge of either side. As y = x - k, y reaches yEnd at x = yEnd +
            // k: with xEnd = 100, yEnd = 40 and k = 50 the limit is 90.
            limit = _mm256_min_epi32(edge, _mm256_add_epi32(corner, kv));
            active = _mm256_cmpgt_epi32(limit, x);
        } else {
            // Mirror image of the forward step: the point from k + 1 moves x back by one, the one
            // from k - 1 moves only y, and the smaller x is farther along.
            x = _mm256_min_epi32(tlo, _mm256_sub_epi32(thi, one));
            limit = _mm256_max_epi32(edge, _mm256_add_epi32(corner, kv));
            active = _mm256_cmpgt_epi32(x, limit);
        }
        if (!_mm256_testz_si256(active, active)) {
            // The first step of every snake at once; the elements of inactive lanes are not read.
            const __m256i xi = kForward ? x : _mm256_sub_epi32(x, one);
            const __m256i yi = _mm256_sub_epi32(xi, kv);
            const __m256i a = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), first, xi, active, 4);
            const __m256i b = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), second, yi, active, 4);
            // Inactive lanes hold zero from both gathers and would compare equal; the mask keeps
            // them from advancing.
            __m256i match = _mm256_and_si256(_mm256_cmpeq_epi32(a, b), active);
            unsigned bits = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(match)));
            // Snakes are mostly short: follow the matching lanes together for a few steps, then the
            // long ones one at a time. A lane in `match` stands before an element pair known equal.
            for (int step = 0; step < 4 && bits != 0; ++step) {
                if constexpr (kForward) {
                    // A matching lane is all ones, that is -1, so subtracting the mask adds one to
                    // exactly those lanes.
                    x = _mm256_sub_epi32(x, match);
                    active = _mm256_and_si256(match, _mm256_cmpgt_epi32(limit, x));
                } else {
                    x = _mm256_add_epi32(x, match);
                    active = _mm256_and_si256(match, _mm256_cmpgt_epi32(x, limit));
                }
                const __m256i xn = kForward ? x : _mm256_sub_epi32(x, one);
                const __m256i yn = _mm256_sub_epi32(xn, kv);
                const __m256i an = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), first, xn, active, 4);
                const __m256i bn = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), second, yn, active, 4);
                match = _mm256_and_si256(_mm256_cmpeq_epi32(an, bn), active);
                bits = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(match)));
            }
            if (bits != 0) {
                // Only the lanes still in bits are changed in xs; the others pass through memory
                // unchanged.
                _mm256_store_si256(reinterpret_cast<__m256i*>(xs), x);
                while (bits != 0) {
                    const int lane = __builtin_ctz(bits);
                    bits &= bits - 1;
                    const int32_t kk = low + 2 * lane;
                    const int32_t end =
                        kForward ? std::min(xBound, yBound + kk) : std::max(xBound, yBound + kk);
                    xs[lane] = FollowSnake<kForward>(xs[lane], kk, end, equal);
                }
                x = _mm256_load_si256(reinterpret_cast<const __m256i*>(xs));
            }
        }
        if (check) {
            // Outside otherMin to otherMax the other direction has no value to compare with, so
            // those lanes must not report an overlap.
            const __m256i inWindow =
                _mm256_and_si256(_mm256_cmpgt_epi32(kv, otherLow), _mm256_cmpgt_epi32(otherHigh, kv));
            if (!_mm256_testz_si256(inWindow, inWindow)) {
                // This load starts at low, not low - 1, because the test compares values on the
                // same diagonal k, whereas the step above used the neighbours k - 1 and k + 1.
                const __m256i theirs = EvenLanes(otherVector + (low + offset));
                // forward: x >= B(k); backward: x <= F(k)
                const __m256i beyond =
                    kForward ? _mm256_cmpgt_epi32(theirs, x) : _mm256_cmpgt_epi32(x, theirs);
                const __m256i overlap = _mm256_andnot_si256(beyond, inWindow);
                // The highest lane is the diagonal a pass from hi downwards would meet first, so
                // the reported overlap does not depend on the width. Lane 3 with low = 6 is
                // diagonal 12.
                const int lane = HighestLane(overlap);
                if (lane >= 0) {
                    _mm256_store_si256(reinterpret_cast<__m256i*>(xs), x);
                    return SnakeOverlap{true, xs[lane], low + 2 * lane};
                }
            }
        }
        // Own results go to the even places, and thi puts F(low + 1) to F(low + 15) back with the
        // values they had.
        StoreInterleaved(own, x, thi);
    }
    if (k < lo) {
        return {};
    }
    SnakePass rest = p;
    rest.hi = k;
    // Fewer than eight diagonals remain. The explicit template argument selects the one-diagonal
    // pass; the plain overload would dispatch by width, come back here with no full group and
    // recurse without end.
    return kForward ? ForwardSnakePass<ClassEqual>(rest, equal) : BackwardSnakePass<ClassEqual>(rest, equal);
}

// GCC 12's AVX-512 intrinsics pass an undefined vector through, which it then reports as maybe
// uninitialized.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// Picks entries 0, 2 ... 30 out of 32: indexes from 16 on refer to the second load, so index 18 is
// from[18].
__attribute__((target("avx512f"))) inline __m512i WideEvenLanes(const int32_t* from, __m512i evens) {
    return _mm512_permutex2var_epi32(_mm512_loadu_si512(from), evens, _mm512_loadu_si512(from + 16));
}

// The same with sixteen lanes: lane j is diagonal L + 2j, a group reads F(L - 1) ... F(L + 30) and
// writes F(L) ... F(L + 31).
template <bool kForward>
__attribute__((target("avx512f"))) SnakeOverlap WideSnakePass(const SnakePass& p, const ClassEqual& equal) {
    const __m512i lanes = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i evens = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    // Indexes below 16 take a lane of x, those from 16 on a lane of thi, which puts each own value
    // next to its upper neighbour.
    const __m512i interleaveLow = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    const __m512i interleaveHigh =
        _mm512_setr_epi32(8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
    const __m512i shiftDown = _mm512_setr_epi32(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15);
    const __m512i one = _mm512_set1_epi32(1);
    const __m512i edge = _mm512_set1_epi32(kForward ? p.xEnd : p.xStart);
    const __m512i corner = _mm512_set1_epi32(kForward ? p.yEnd : p.yStart);
    // The window bounds stay as they are here, since AVX-512 compares with "at least" and "at
    // most" directly.
    const __m512i otherMin = _mm512_set1_epi32(p.otherMin);
    const __m512i otherMax = _mm512_set1_epi32(p.otherMax);
    const int* const first = reinterpret_cast<const int*>(equal.first);
    const int* const second = reinterpret_cast<const int*>(equal.second);
    int32_t* const ownVector = p.own;
    const int32_t* const otherVector = p.other;
    const int32_t offset = p.offset;
    const int32_t lo = p.lo;
    const bool check = p.check;
    const int32_t xBound = kForward ? p.xEnd : p.xStart;
    const int32_t yBound = kForward ? p.yEnd : p.yStart;
    alignas(64) int32_t xs[16];
    __m512i above = _mm512_set1_epi32(ownVector[p.hi + 1 + offset]);

    int32_t k = p.hi;
    // A group takes sixteen diagonals, k down to k - 30, and the next one starts 32 lower.
    for (; k - 30 >= lo; k -= 32) {
        const int32_t low = k - 30;
        int32_t* const own = ownVector + (low + offset);
        const __m512i tlo = WideEvenLanes(own - 1, evens);
        // The shift has nothing to move into lane 15, so the blend fills it from the group above,
        // or from F(hi + 1) in the first group.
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
        // `active`: lanes whose next element pair is still to be compared.
        for (int step = 0; step < 5 && active != 0; ++step) {
            const __m512i xn = kForward ? x : _mm512_sub_epi32(x, one);
            const __m512i yn = _mm512_sub_epi32(xn, kv);
            const __m512i a = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), active, xn, first, 4);
            const __m512i b = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), active, yn, second, 4);
            // Comparing under the mask matters: the gathers leave zero in inactive lanes on both
            // sides, which would count as a match.
            const __mmask16 match = _mm512_mask_cmpeq_epi32_mask(active, a, b);
            if constexpr (kForward) {
                x = _mm512_mask_add_epi32(x, match, x, one);
                active = _mm512_mask_cmpgt_epi32_mask(match, limit, x);
            } else {
                x = _mm512_mask_sub_epi32(x, match, x, one);
                active = _mm512_mask_cmpgt_epi32_mask(match, x, limit);
            }
        }
        if (active != 0) {
            // Long snakes, one lane at a time.
            _mm512_store_si512(xs, x);
            unsigned bits = active;
            while (bits != 0) {
                const int lane = __builtin_ctz(bits);
                bits &= bits - 1;
                const int32_t kk = low + 2 * lane;
                const int32_t end = kForward ? std::min(xBound, yBound + kk) : std::max(xBound, yBound + kk);
                // The pair at xs[lane] has not been compared yet, unlike in the eight-lane pass,
                // where it is already known to be equal. FollowSnake starts from the same kind of
                // point in both.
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
                    // The overlap mask is not zero here, as __builtin_clz requires; 31 minus the
                    // leading zeros is the highest lane set.
                    const int lane = 31 - __builtin_clz(static_cast<unsigned>(overlap));
                    _mm512_store_si512(xs, x);
                    return SnakeOverlap{true, xs[lane], low + 2 * lane};
                }
            }
        }
        _mm512_storeu_si512(own, _mm512_permutex2var_epi32(x, interleaveLow, thi));
        _mm512_storeu_si512(own + 16, _mm512_permutex2var_epi32(x, interleaveHigh, thi));
    }
    if (k < lo) {
        return {};
    }
    SnakePass rest = p;
    rest.hi = k;
    // Up to fifteen diagonals are left; the eight-lane pass takes one group if it can and hands
    // its own rest to the one-diagonal pass.
    return VectorSnakePass<kForward>(rest, equal);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// The processor is asked once; the static's initialisation is safe when several threads arrive
// together.
bool HasAvx512() {
    static const bool has = __builtin_cpu_supports("avx512f");
    return has;
}

bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

#endif

// Lanes of the line-level passes; 0 until first asked for, then the widest the processor has.
std::atomic<int> g_passWidth{0};

// Rounds a request down to a width that can run: 16 becomes 8 on a processor with AVX2 but no
// AVX-512, 12 becomes at most 8, and anything below 8 becomes 1. The result is never 0, which
// leaves 0 free as the mark for "not asked yet".
int SupportedWidth(int lanes) {
#if KONFA_VECTOR_SNAKES
    if (lanes >= 16 && HasAvx512()) {
        return 16;
    }
    if (lanes >= 8 && HasAvx2()) {
        return 8;
    }
#else
    (void)lanes;
#endif
    return 1;
}

// Threads that find 0 at the same time work out the same width, and no other data depends on the
// store, so relaxed order is enough.
int PassWidth() {
    int width = g_passWidth.load(std::memory_order_relaxed);
    if (width == 0) {
        width = SupportedWidth(16);
        g_passWidth.store(width, std::memory_order_relaxed);
    }
    return width;
}

// The marks of the line-level search: Changed into the state of the lines at unmatched sequence
// positions.
class ChangedLineMarks {
public:
    // Keeps raw pointers into the line number vectors, so the sequences must outlive this object
    // and must not grow while it is in use.
    ChangedLineMarks(const ClassSequences& sequences, LineChunkList& firstLines, LineChunkList& secondLines)
        : m_first(firstLines, 1), m_second(secondLines, 0), m_firstMap(sequences.lineNumbers[0].data()),
          m_secondMap(sequences.lineNumbers[1].data()) {}

    void MarkFirst(int32_t from, int32_t to) {
        for (int32_t x = from; x < to; ++x) {
            m_first.Set(m_firstMap[x], DiffConstants::Changed);
        }
    }
    void MarkSecond(int32_t from, int32_t to) {
        for (int32_t y = from; y < to; ++y) {
            m_second.Set(m_secondMap[y], DiffConstants::Changed);
        }
    }

private:
    LineStateAccess m_first;
    LineStateAccess m_second;
    const uint32_t* m_firstMap;
    const uint32_t* m_secondMap;
};

// Marks unmatched lines and reports resolved elements to the progress.
class LineMarker : public ChangedLineMarks {
public:
    LineMarker(const ClassSequences& sequences, LineChunkList& firstLines, LineChunkList& secondLines,
               BuildProgress& progress)
        : ChangedLineMarks(sequences, firstLines, secondLines), m_progress(progress) {}

    void Resolved(uint64_t count) {
        m_progress.Advance(count);
        m_progress.PollAbandoned();
    }

private:
    BuildProgress& m_progress;
};

// The code behind this check reads classes and line numbers through raw pointers, so the bounds
// are settled here, including that both vectors of a side are equally long. Empty ranges pass.
void CheckRange(int32_t xStart, int32_t xEnd, int32_t yStart, int32_t yEnd, const ClassSequences& sequences) {
    if (xStart < 0 || yStart < 0 || xEnd < xStart || yEnd < yStart ||
        static_cast<uint64_t>(xEnd) > sequences.classes[0].size() ||
        static_cast<uint64_t>(yEnd) > sequences.classes[1].size() ||
        sequences.lineNumbers[0].size() != sequences.classes[0].size() ||
        sequences.lineNumbers[1].size() != sequences.classes[1].size()) {
        throw std::out_of_range("search range outside the sequences");
    }
}

} // namespace

// The overload for ClassEqual, which picks the pass for the current width. The vector passes need
// it because they gather from two plain arrays of classes.
SnakeOverlap ForwardSnakePass(const SnakePass& p, const ClassEqual& equal) {
#if KONFA_VECTOR_SNAKES
    switch (PassWidth()) {
    case 16:
        return WideSnakePass<true>(p, equal);
    case 8:
        return VectorSnakePass<true>(p, equal);
    default:
        break;
    }
#endif
    return ForwardSnakePass<ClassEqual>(p, equal);
}

SnakeOverlap BackwardSnakePass(const SnakePass& p, const ClassEqual& equal) {
#if KONFA_VECTOR_SNAKES
    switch (PassWidth()) {
    case 16:
        return WideSnakePass<false>(p, equal);
    case 8:
        return VectorSnakePass<false>(p, equal);
    default:
        break;
    }
#endif
    // Naming the template argument reaches the one-diagonal template rather than this function
    // again.
    return BackwardSnakePass<ClassEqual>(p, equal);
}

int GetSnakePassWidth() {
    return PassWidth();
}

// The setting holds for the whole process. It returns the previous width so that a caller can
// restore it; the width really in force may be smaller than the one requested.
int SetSnakePassWidth(int lanes) {
    int previous = PassWidth();
    g_passWidth.store(SupportedWidth(lanes), std::memory_order_relaxed);
    return previous;
}

void MarkUnmatchedLines(int32_t xStart, int32_t xEnd, int32_t yStart, int32_t yEnd,
                        const ClassSequences& sequences, LineChunkList& firstLines,
                        LineChunkList& secondLines, ScanProgressInfo& scan, BuildProgress& progress,
                        int32_t diagLimit) {
    CheckRange(xStart, xEnd, yStart, yEnd, sequences);
    LineMarker marker(sequences, firstLines, secondLines, progress);
    ClassEqual equal{sequences.classes[0].data(), sequences.classes[1].data()};
    // A diagLimit of -1 asks for the exact search; any other value goes in as the cost limit with
    // the exact flag off.
    MarkUnmatchedOf(xStart, xEnd, yStart, yEnd, equal, scan, diagLimit, diagLimit == -1, marker);
}

namespace {

// Ranges with fewer elements than this (both sides together) are searched where they are found.
constexpr int64_t kParallelRangeElements = 4096;
// The diagonal vectors that parallel tasks may hold at one time, in bytes.
constexpr int64_t kParallelScanBytes = int64_t{64} << 20;

// What the tasks of one parallel search share.
class ParallelSearch {
public:
    ParallelSearch(const ClassSequences& sequences, LineChunkList& firstLines, LineChunkList& secondLines,
                   BuildProgress& progress, int64_t costLimit)
        : sequences(sequences), firstLines(firstLines), secondLines(secondLines), progress(progress),
          costLimit(costLimit) {}

    void Search(const RangeTask& task, ScanProgressInfo& scan);

    const ClassSequences& sequences;
    LineChunkList& firstLines;
    LineChunkList& secondLines;
    BuildProgress& progress;
    const int64_t costLimit;
    // Guards Advance on the one progress object to which the tasks report.
    std::mutex progressLock;
    // Bytes promised to offloaded tasks, including those still waiting to run. The vectors the
    // first caller brings along are not counted.
    std::atomic<int64_t> scanBytes{0};
    // A task group has to be waited for before it is destroyed; MarkUnmatchedLinesParallel does so
    // on its normal and its failing path.
    tbb::task_group tasks;
};

// LineMarker's work for one task of a parallel search; large pending ranges go to new tasks.
class ParallelLineMarker : public ChangedLineMarks {
public:
    explicit ParallelLineMarker(ParallelSearch& search)
        : ChangedLineMarks(search.sequences, search.firstLines, search.secondLines), m_search(search) {}

    // Only the count is added under the lock; the poll comes after it is released, so no task
    // waits for the poll of another.
    void Resolved(uint64_t count) {
        {
            std::lock_guard lock(m_search.progressLock);
            m_search.progress.Advance(count);
        }
        m_search.progress.PollAbandoned();
    }
    // Returns true when a new task has taken the range over. False means that nothing was started
    // and the range is still the caller's to search.
    bool Offload(const RangeTask& task) {
        const int64_t elements =
            static_cast<int64_t>(task.xEnd - task.xStart) + static_cast<int64_t>(task.yEnd - task.yStart);
        if (elements < kParallelRangeElements) {
            return false;
        }
        // The same sum as in Reserve, for two vectors of 4-byte entries: 4096 elements come to
        // 4099 * 8 = 32,792 bytes plus the padding.
        const int64_t bytes = (elements + 3 + static_cast<int64_t>(ScanProgressInfo::kPadding)) * 2 *
                              static_cast<int64_t>(sizeof(int32_t));
        // Adding first and taking back on refusal keeps two threads from both claiming the last
        // free bytes. fetch_add returns the old total, hence the second addition. A range of
        // 8,388,608 elements or more exceeds the 64 MiB by itself and is never offloaded.
        if (m_search.scanBytes.fetch_add(bytes) + bytes > kParallelScanBytes) {
            m_search.scanBytes.fetch_sub(bytes);
            return false;
        }
        ParallelSearch& search = m_search;
        // Captures the shared search and copies of the range and size, not this marker, which
        // lives on the stack of a Search call that may have returned by the time the task runs.
        search.tasks.run([&search, task, bytes] {
            struct Release {
                ParallelSearch& search;
                int64_t bytes;
                ~Release() { search.scanBytes.fetch_sub(bytes); }
            } release{search, bytes};
            // Declared after release and so destroyed before it: the vectors are freed first and
            // their bytes returned to the budget second, also when Reserve or Search throws.
            ScanProgressInfo own;
            own.Reserve(task.xStart, task.xEnd, task.yStart, task.yEnd);
            search.Search(task, own);
        });
        return true;
    }

private:
    ParallelSearch& m_search;
};

// Runs on the calling thread for the whole range and again inside each offloaded task. Every call
// has its own marker, through which it can offload further ranges to the same group.
void ParallelSearch::Search(const RangeTask& task, ScanProgressInfo& scan) {
    ParallelLineMarker marker(*this);
    ClassEqual equal{sequences.classes[0].data(), sequences.classes[1].data()};
    MarkUnmatchedOf(task.xStart, task.xEnd, task.yStart, task.yEnd, equal, scan, costLimit, task.exact != 0,
                    marker);
}

} // namespace

void MarkUnmatchedLinesParallel(int32_t xStart, int32_t xEnd, int32_t yStart, int32_t yEnd,
                                const ClassSequences& sequences, LineChunkList& firstLines,
                                LineChunkList& secondLines, ScanProgressInfo& scan, BuildProgress& progress,
                                int32_t diagLimit) {
    CheckRange(xStart, xEnd, yStart, yEnd, sequences);
    ParallelSearch search(sequences, firstLines, secondLines, progress, diagLimit);
    try {
        // The braces fill RangeTask by position, the exact flag first and then ends before starts,
        // the reverse of the parameter order; a swapped start and end would still compile.
        search.Search(RangeTask{diagLimit == -1 ? 1 : 0, yEnd, yStart, xEnd, xStart}, scan);
    } catch (...) {
        // The tasks refer to this frame: they finish (or see the cancellation) before it goes.
        try {
            search.tasks.wait();
        } catch (...) {
        }
        // The exception that stopped this thread is passed on; one that the wait brings up from a
        // task is dropped in its favour.
        throw;
    }
    // The marks are complete only after this wait, which also rethrows an exception that ended a
    // task.
    search.tasks.wait();
}

// Returns one split of the range and marks no lines. Both sides need at least one element; the
// range check comes first, so a range outside the sequences is reported as such even if a side is
// empty.
SplitResult FindMiddleSnake(int32_t xStart, int32_t xEnd, int32_t yStart, int32_t yEnd,
                            const ClassSequences& sequences, ScanProgressInfo& scan, int64_t costLimit) {
    CheckRange(xStart, xEnd, yStart, yEnd, sequences);
    if (xStart == xEnd || yStart == yEnd) {
        throw std::invalid_argument("the middle-snake search needs two non-empty sides");
    }
    ClassEqual equal{sequences.classes[0].data(), sequences.classes[1].data()};
    return FindMiddleSnakeOf(xStart, xEnd, yStart, yEnd, equal, scan, costLimit);
}

} // namespace ondrix::konfa::engine
