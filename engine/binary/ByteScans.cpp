// The scans the binary comparison spends its time in.
#include "engine/binary/ByteScans.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
// Left undefined on other processors, where the #if tests below read it as 0 and only the word
// scans are built.
#define KONFA_VECTOR_SCANS 1
#endif

namespace ondrix::konfa::engine {

namespace {

// Copying through memcpy allows any alignment of p. The callers that turn bit positions into byte
// positions count on little-endian order, where the byte at the lowest address is the lowest of
// the word.
uint64_t Load64(const uint8_t* p) {
    uint64_t value;
    std::memcpy(&value, p, 8);
    return value;
}

// The word-at-a-time scans, which also finish what the vector scans leave.
size_t EqualPrefixWords(const uint8_t* a, const uint8_t* b, size_t i, size_t n) {
    for (; i + 8 <= n; i += 8) {
        // The XOR is nonzero just in the bytes that differ, and the lowest such byte comes first
        // in memory. If byte 3 is the first to differ, the lowest set bit is one of 24 to 31, and
        // dividing by 8 gives 3.
        if (const uint64_t x = Load64(a + i) ^ Load64(b + i); x != 0) {
            return i + static_cast<size_t>(std::countr_zero(x) / 8);
        }
    }
    while (i < n && a[i] == b[i]) {
        ++i;
    }
    return i;
}

// Both pointers stand one past the last byte, and i counts equal bytes backwards from there. The
// byte nearest the end is the highest of the word, hence the leading zeros: if byte 6 of 8 is the
// last to differ, there are 8 to 15 of them, which gives 1 equal byte.
size_t EqualSuffixWords(const uint8_t* aEnd, const uint8_t* bEnd, size_t i, size_t n) {
    for (; i + 8 <= n; i += 8) {
        if (const uint64_t x = Load64(aEnd - i - 8) ^ Load64(bEnd - i - 8); x != 0) {
            return i + static_cast<size_t>(std::countl_zero(x) / 8);
        }
    }
    while (i < n && *(aEnd - i - 1) == *(bEnd - i - 1)) {
        ++i;
    }
    return i;
}

// Counts the positions at which both arrays hold zero. Passing the same pointer twice scans a
// single array, as ZeroStatesFrom does.
size_t ZeroPrefixWords(const uint8_t* a, const uint8_t* b, size_t i, size_t n) {
    for (; i + 8 <= n; i += 8) {
        if (const uint64_t x = Load64(a + i) | Load64(b + i); x != 0) {
            return i + static_cast<size_t>(std::countr_zero(x) / 8);
        }
    }
    while (i < n && (a[i] | b[i]) == 0) {
        ++i;
    }
    return i;
}

// Subtracting 1 from each byte sets the top bit of a zero byte, and ~w rules out bytes whose top
// bit was set before. A borrow can also flag a 0x01 above a zero byte, so the word test only tells
// that there is a zero, and the byte loop finds where.
size_t NonZeroPrefixWords(const uint8_t* a, size_t i, size_t n) {
    constexpr uint64_t kLow = 0x0101010101010101u;
    constexpr uint64_t kHigh = 0x8080808080808080u;
    for (; i + 8 <= n; i += 8) {
        const uint64_t w = Load64(a + i);
        // A zero byte of w: exact test, byte by byte, where the fast one says there may be one.
        if (((w - kLow) & ~w & kHigh) != 0) {
            break;
        }
    }
    while (i < n && a[i] != 0) {
        ++i;
    }
    return i;
}

#if KONFA_VECTOR_SCANS

// Asked once at start-up. Until then it reads as false, and the scans take the word path, which
// gives the same results.
const bool kHaveAvx2 = __builtin_cpu_supports("avx2");

// The target attribute allows AVX2 instructions in the marked functions alone, so they may be
// called only after kHaveAvx2 has been tested. The load accepts any alignment, which the scans
// need as they go on from offset 8.
__attribute__((target("avx2"))) inline __m256i Load256(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Bit k set: byte k of the 32 differs.
__attribute__((target("avx2"))) inline uint32_t Differing(const uint8_t* a, const uint8_t* b) {
    return ~static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(Load256(a), Load256(b))));
}

__attribute__((target("avx2"))) size_t EqualPrefixAvx2(const uint8_t* a, const uint8_t* b, size_t n) {
    size_t i = 0;
    // Most snakes off the main diagonal end at once: a word first.
    if (n >= 8) {
        if (const uint64_t x = Load64(a) ^ Load64(b); x != 0) {
            return static_cast<size_t>(std::countr_zero(x) / 8);
        }
        i = 8;
    }
    for (; i + 64 <= n; i += 64) {
        const __m256i same = _mm256_and_si256(_mm256_cmpeq_epi8(Load256(a + i), Load256(b + i)),
                                              _mm256_cmpeq_epi8(Load256(a + i + 32), Load256(b + i + 32)));
        // The combined mask tells that one of the halves differs but not which, so the lower half
        // is examined first. For a first difference at i + 40 the lower mask is 0 and the upper
        // one has bit 8 as its lowest, giving i + 32 + 8.
        if (static_cast<uint32_t>(_mm256_movemask_epi8(same)) != 0xFFFFFFFFu) {
            if (const uint32_t d = Differing(a + i, b + i); d != 0) {
                return i + static_cast<size_t>(std::countr_zero(d));
            }
            return i + 32 + static_cast<size_t>(std::countr_zero(Differing(a + i + 32, b + i + 32)));
        }
    }
    // At most 63 bytes are left here, and the word scan continues from i instead of starting over.
    return EqualPrefixWords(a, b, i, n);
}

__attribute__((target("avx2"))) size_t EqualSuffixAvx2(const uint8_t* aEnd, const uint8_t* bEnd, size_t n) {
    size_t i = 0;
    if (n >= 8) {
        if (const uint64_t x = Load64(aEnd - 8) ^ Load64(bEnd - 8); x != 0) {
            return static_cast<size_t>(std::countl_zero(x) / 8);
        }
        i = 8;
    }
    for (; i + 64 <= n; i += 64) {
        const uint8_t* a = aEnd - i - 64;
        const uint8_t* b = bEnd - i - 64;
        const __m256i same = _mm256_and_si256(_mm256_cmpeq_epi8(Load256(a), Load256(b)),
                                              _mm256_cmpeq_epi8(Load256(a + 32), Load256(b + 32)));
        if (static_cast<uint32_t>(_mm256_movemask_epi8(same)) != 0xFFFFFFFFu) {
            // Going backwards, the upper half is nearer the end and must be examined first. If its
            // last two bytes are equal and the third from the end differs, bit 29 is the highest
            // set, and its 2 leading zeros are the equal bytes to add.
            if (const uint32_t d = Differing(a + 32, b + 32); d != 0) {
                return i + static_cast<size_t>(std::countl_zero(d));
            }
            return i + 32 + static_cast<size_t>(std::countl_zero(Differing(a, b)));
        }
    }
    return EqualSuffixWords(aEnd, bEnd, i, n);
}

__attribute__((target("avx2"))) size_t ZeroPrefixAvx2(const uint8_t* a, const uint8_t* b, size_t n) {
    size_t i = 0;
    if (n >= 8) {
        if (const uint64_t x = Load64(a) | Load64(b); x != 0) {
            return static_cast<size_t>(std::countr_zero(x) / 8);
        }
        i = 8;
    }
    const __m256i zero = _mm256_setzero_si256();
    for (; i + 64 <= n; i += 64) {
        const __m256i any = _mm256_or_si256(_mm256_or_si256(Load256(a + i), Load256(b + i)),
                                            _mm256_or_si256(Load256(a + i + 32), Load256(b + i + 32)));
        // testz gives 1 when all bits are zero, so the branch is entered when one of the 64
        // positions is nonzero on either side. If the lower half turns out empty, the upper one
        // must hold it, and highSet cannot be 0.
        if (!_mm256_testz_si256(any, any)) {
            const __m256i low = _mm256_or_si256(Load256(a + i), Load256(b + i));
            const uint32_t lowSet =
                ~static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, zero)));
            if (lowSet != 0) {
                return i + static_cast<size_t>(std::countr_zero(lowSet));
            }
            const __m256i high = _mm256_or_si256(Load256(a + i + 32), Load256(b + i + 32));
            const uint32_t highSet =
                ~static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, zero)));
            return i + 32 + static_cast<size_t>(std::countr_zero(highSet));
        }
    }
    return ZeroPrefixWords(a, b, i, n);
}

__attribute__((target("avx2"))) size_t NonZeroPrefixAvx2(const uint8_t* a, size_t n) {
    size_t i = 0;
    const __m256i zero = _mm256_setzero_si256();
    for (; i + 32 <= n; i += 32) {
        // Here a set bit marks a zero byte, the very thing looked for, so the mask is not inverted
        // as in the other scans.
        const uint32_t zeros =
            static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(Load256(a + i), zero)));
        if (zeros != 0) {
            return i + static_cast<size_t>(std::countr_zero(zeros));
        }
    }
    return NonZeroPrefixWords(a, i, n);
}

#endif

} // namespace

// Returns how many leading bytes are equal, n if all are. The path taken changes only the speed,
// and no byte beyond n is read.
size_t EqualPrefixBytes(const uint8_t* a, const uint8_t* b, size_t n) {
#if KONFA_VECTOR_SCANS
    if (kHaveAvx2) {
        return EqualPrefixAvx2(a, b, n);
    }
#endif
    return EqualPrefixWords(a, b, 0, n);
}

// Takes pointers one past the last byte of each range, and the result counts back from there.
size_t EqualSuffixBytes(const uint8_t* aEnd, const uint8_t* bEnd, size_t n) {
#if KONFA_VECTOR_SCANS
    if (kHaveAvx2) {
        return EqualSuffixAvx2(aEnd, bEnd, n);
    }
#endif
    return EqualSuffixWords(aEnd, bEnd, 0, n);
}

size_t ZeroPrefixBytes(const uint8_t* a, const uint8_t* b, size_t n) {
#if KONFA_VECTOR_SCANS
    if (kHaveAvx2) {
        return ZeroPrefixAvx2(a, b, n);
    }
#endif
    return ZeroPrefixWords(a, b, 0, n);
}

size_t NonZeroPrefixBytes(const uint8_t* a, size_t n) {
#if KONFA_VECTOR_SCANS
    if (kHaveAvx2) {
        return NonZeroPrefixAvx2(a, n);
    }
#endif
    return NonZeroPrefixWords(a, 0, n);
}

void SwapInsertedRemovedStates(uint8_t* states, size_t n) {
    // 2 (binary 10) and 3 (11) trade places when bit 1 is copied into bit 0: s ^ ((s >> 1) & 1).
    constexpr uint64_t kLow = 0x0101010101010101u;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w = Load64(states + i);
        // The shift also moves the lowest bit of each byte into the top of the byte below; kLow
        // drops it, so bytes do not affect each other. States 0 and 1 have bit 1 clear and stay as
        // they are, 2 becomes 3 and 3 becomes 2, and a second call restores them.
        w ^= (w >> 1) & kLow;
        std::memcpy(states + i, &w, 8);
    }
    for (; i < n; ++i) {
        states[i] = static_cast<uint8_t>(states[i] ^ ((states[i] >> 1) & 1u));
    }
}

// One bit stands for a block of 2^kShift elements, 64 blocks to a word. The range is not checked
// against the size of m_words, so it must lie within the elements the object was made for.
void WrittenBlocks::MarkRange(uint64_t from, uint64_t to) {
    if (from >= to) {
        return;
    }
    // Taken from to - 1, so a range that ends exactly on a block boundary does not mark the block
    // after it.
    const uint64_t last = (to - 1) >> kShift;
    for (uint64_t block = from >> kShift; block <= last;) {
        // A word whose 64 blocks all lie in the range is set at once. For blocks 60 to 200, 60 to
        // 63 are set singly, 64 to 191 as two words, and 192 to 200 singly again.
        if ((block & 63) == 0 && block + 63 <= last) {
            m_words[block >> 6] = ~uint64_t{0};
            block += 64;
            continue;
        }
        m_words[block >> 6] |= uint64_t{1} << (block & 63);
        ++block;
    }
}

// Counts the elements from i up to the next marked block or end, without reading a state; 0 when i
// itself lies in a marked block.
uint64_t WrittenBlocks::ZerosFrom(uint64_t i, uint64_t end) const {
    if (i >= end) {
        return 0;
    }
    uint64_t block = i >> kShift;
    const uint64_t lastBlock = (end - 1) >> kShift;
    while (block <= lastBlock) {
        // The shift drops the blocks before this one, so the trailing zeros count the unmarked
        // blocks from here on.
        const uint64_t word = m_words[block >> 6] >> (block & 63);
        if (word != 0) {
            block += static_cast<uint64_t>(__builtin_ctzll(word));
            break;
        }
        // Goes on to the first block of the next word: from block 70 to (70 | 63) + 1 = 128.
        block = (block | 63) + 1;
    }
    const uint64_t next = block << kShift;
    return next <= i ? 0 : std::min(next, end) - i;
}

// Needs i < end and i in a marked block; otherwise the result may not lie beyond i, and the
// callers' loops rely on getting ahead.
uint64_t WrittenBlocks::WrittenRunEnd(uint64_t i, uint64_t end) const {
    uint64_t block = i >> kShift;
    const uint64_t lastBlock = (end - 1) >> kShift;
    while (block <= lastBlock) {
        // The word is inverted before it is shifted. The zeros shifted in at the top then stay
        // zeros; inverted afterwards, they would look like unmarked blocks and end the run early.
        const uint64_t word = ~m_words[block >> 6] >> (block & 63);
        if (word != 0) {
            block += static_cast<uint64_t>(__builtin_ctzll(word));
            break;
        }
        block = (block | 63) + 1;
    }
    return std::min(block << kShift, end);
}

// How far past a written block the scans look for the end of its run of written blocks at once: a run
// can reach across a whole densely changed file, while the zeros being counted end much sooner.
constexpr uint64_t kWrittenLookahead = uint64_t{1} << 16;

// With marks, unmarked blocks count as zeros unread, so whoever writes a nonzero state must mark
// its block. Without marks the states are read throughout.
uint64_t ZeroStatesFrom(const uint8_t* states, const WrittenBlocks* written, uint64_t i, uint64_t end) {
    if (!written) {
        return i < end ? ZeroPrefixBytes(states + i, states + i, end - i) : 0;
    }
    uint64_t at = i;
    while (at < end) {
        at = written->NextWritten(at, end);
        if (at == end) {
            break;
        }
        const uint64_t runEnd = written->WrittenRunEnd(at, std::min(end, at + kWrittenLookahead));
        const uint64_t same = ZeroPrefixBytes(states + at, states + at, runEnd - at);
        at += same;
        // Stopping short of runEnd means a nonzero state was met. Otherwise the loop goes on,
        // either past unmarked blocks or with the next piece of a run longer than the lookahead.
        if (at < runEnd) {
            break;
        }
    }
    return at - i;
}

uint64_t NonZeroStatesFrom(const uint8_t* states, const WrittenBlocks* written, uint64_t i, uint64_t end) {
    if (!written) {
        return i < end ? NonZeroPrefixBytes(states + i, end - i) : 0;
    }
    uint64_t at = i;
    // An unmarked block holds only zeros, so reaching one ends the count without reading it.
    while (at < end && written->IsWritten(at)) {
        const uint64_t runEnd = written->WrittenRunEnd(at, std::min(end, at + kWrittenLookahead));
        const uint64_t changed = NonZeroPrefixBytes(states + at, runEnd - at);
        at += changed;
        if (at < runEnd) {
            break;
        }
    }
    return at - i;
}

// Counts how many of n positions are zero in both a from i and b from j. The two offsets may
// differ, so block boundaries fall at different k on each side.
uint64_t ZeroStatesBoth(const uint8_t* a, const WrittenBlocks* aWritten, uint64_t i, const uint8_t* b,
                        const WrittenBlocks* bWritten, uint64_t j, uint64_t n) {
    if (!aWritten && !bWritten) {
        return ZeroPrefixBytes(a + i, b + j, n);
    }
    uint64_t k = 0;
    while (k < n) {
        // Stretches known to be zero on each side without reading them.
        const uint64_t aZero = aWritten ? aWritten->ZerosFrom(i + k, i + n) : 0;
        const uint64_t bZero = bWritten ? bWritten->ZerosFrom(j + k, j + n) : 0;
        if (aZero > 0 && bZero > 0) {
            k += std::min(aZero, bZero);
            continue;
        }
        // The chunk is cut so that, within it, a side with marks is either known to be zero or
        // marked throughout. If a's written run goes on for 500 elements and b is known zero for
        // 300, the chunk is 300. It is never 0, so each round advances or stops.
        uint64_t chunk = std::min(n - k, kWrittenLookahead);
        if (aZero > 0) {
            chunk = std::min(chunk, aZero);
        } else if (aWritten) {
            chunk = std::min(chunk, aWritten->WrittenRunEnd(i + k, i + k + chunk) - (i + k));
        }
        if (bZero > 0) {
            chunk = std::min(chunk, bZero);
        } else if (bWritten) {
            chunk = std::min(chunk, bWritten->WrittenRunEnd(j + k, j + k + chunk) - (j + k));
        }
        const uint8_t* x = a + i + k;
        const uint8_t* y = b + j + k;
        // A side known to be zero is left unread by passing the other side's pointer twice.
        const uint64_t same = aZero > 0   ? ZeroPrefixBytes(y, y, chunk)
                              : bZero > 0 ? ZeroPrefixBytes(x, x, chunk)
                                          : ZeroPrefixBytes(x, y, chunk);
        k += same;
        if (same < chunk) {
            break;
        }
    }
    return k;
}

} // namespace ondrix::konfa::engine
