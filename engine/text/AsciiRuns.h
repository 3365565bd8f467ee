// Steps over runs of plain ASCII units the white-space rules leave as they are, eight at a time.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ondrix::konfa::engine {

// Steps over the units of text[i, stop) that the white-space rules leave as they are, eight at a time:
// units of U+0020..U+007E (of which only the space is white space), but not a space the rules drop:
// every one with `all`, one after white space with `collapse`. block(v, i, run) is called for each eight
// units loaded at i of which the first run (1 to 8) are left alone. Returns where the run of such units
// ends: at stop, or where fewer than eight units are left, or at a unit to look at one by one.
// previousWhite tells whether the unit before i is white space, before and after.
//
// Minified files are megabytes of such units on one line, spaces single among them.
template <class Block>
inline uint64_t SkipAsciiKeptAsTheyAre(const char16_t* text, uint64_t i, uint64_t stop, bool all,
                                       bool collapse, bool& previousWhite, Block&& block) {
#if defined(__SSE2__)
    if (i + 8 > stop) {
        return i;
    }
    const __m128i bias = _mm_set1_epi16(static_cast<short>(0x8000));
    const __m128i lowest = _mm_set1_epi16(0x20);
    const __m128i highest = _mm_set1_epi16(static_cast<short>(0x805E)); // U+007E, biased
    const uint64_t start = i;
    // Lane 0: whether the unit before the eight is white space.
    __m128i before = _mm_cvtsi32_si128(previousWhite ? 0xFFFF : 0);
    do {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        const __m128i outside = _mm_cmpgt_epi16(_mm_xor_si128(_mm_sub_epi16(v, lowest), bias), highest);
        const __m128i space = _mm_cmpeq_epi16(v, lowest);
        __m128i dropped = _mm_setzero_si128();
        if (all) {
            dropped = space;
        } else if (collapse) {
            dropped = _mm_and_si128(space, _mm_or_si128(_mm_slli_si128(space, 2), before));
        }
        const unsigned stopping = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(outside, dropped)));
        if (stopping != 0) {
            const unsigned run = static_cast<unsigned>(__builtin_ctz(stopping)) / 2;
            if (run != 0) {
                block(v, i, run);
                i += run;
            }
            break;
        }
        block(v, i, 8u);
        i += 8;
        before = _mm_srli_si128(space, 14);
    } while (i + 8 <= stop);
    if (i != start) {
        previousWhite = text[i - 1] == u' ';
    }
#else
    (void)text;
    (void)stop;
    (void)all;
    (void)collapse;
    (void)previousWhite;
    (void)block;
#endif
    return i;
}

} // namespace ondrix::konfa::engine
