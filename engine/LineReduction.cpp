/*
 * Turns a line into the characters the comparison looks at, and hashes or compares the result. The
 * constructor boils the option word down to a few flags; when no white-space or case rule is set,
 * hashing and comparing work on the line's own text without a copy. Otherwise Reduce fills a
 * buffer lent by the caller, and HashUnits or a string comparison runs over that. The hash mask is
 * a process-wide value that HashUnits does not apply: it returns its full 64 bits.
 */
#include "engine/LineReduction.h"

#include "engine/TextOptionFlags.h"

#include <atomic>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ondrix::konfa::engine {

namespace {

std::atomic<uint64_t> g_lineHashMask{~uint64_t{0}};

constexpr uint32_t kWhitespaceRules = TextOptionIgnoreLeadingWhitespace | TextOptionIgnoreAllWhitespace |
                                      TextOptionIgnoreTrailingWhitespace | TextOptionCollapseWhitespace;

} // namespace

void SetLineHashBitsForTesting(unsigned bits) {
    // 64 and above are handled apart because shifting a 64-bit value by 64 is undefined. 8 bits
    // give the mask 0xFF; 0 bits give 0, under which every hash is the same.
    g_lineHashMask.store(bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1, std::memory_order_relaxed);
}

uint64_t LineHashMask() {
    return g_lineHashMask.load(std::memory_order_relaxed);
}

uint64_t HashUnits(const char16_t* units, size_t count) {
    // Two independent lanes of eight bytes, so that the multiplications overlap.
    const auto* p = reinterpret_cast<const unsigned char*>(units);
    size_t n = count * sizeof(char16_t);
    uint64_t a = 0xCBF29CE484222325ull;
    uint64_t b = 0x84222325CBF29CE4ull;
    auto mix = [](uint64_t h, uint64_t word) {
        h ^= word;
        h *= 0x9E3779B97F4A7C15ull;
        // A product carries only upwards, so the high half is folded back into the low one.
        return h ^ (h >> 32);
    };
    for (; n >= 16; p += 16, n -= 16) {
        uint64_t first;
        uint64_t second;
        std::memcpy(&first, p, 8);
        std::memcpy(&second, p + 8, 8);
        a = mix(a, first);
        b = mix(b, second);
    }
    if (n >= 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        a = mix(a, word);
        p += 8;
        n -= 8;
    }
    uint64_t tail = 0;
    // Between 0 and 7 bytes are left, padded with zeros. For 13 units, 26 bytes, the loop takes
    // 16, the single word 8 and the tail 2.
    std::memcpy(&tail, p, n);
    b = mix(b, tail);
    // The count tells apart texts whose padded tails agree, such as "a" and "a" followed by
    // U+0000. The rotation keeps the two lanes from being interchangeable.
    uint64_t h = a ^ ((b << 23) | (b >> 41)) ^ (count * 0xFF51AFD7ED558CCDull);
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 31);
}

LineReduction::LineReduction(uint32_t optionFlags)
    : m_flags(optionFlags), m_plain((optionFlags & (kWhitespaceRules | TextOptionIgnoreCase)) == 0),
      m_ignoreLineEndings((optionFlags & TextOptionIgnoreLineEndings) != 0),
      m_whitespaceAsSpace((optionFlags & TextOptionCollapseWhitespace) != 0),
      m_foldCase((optionFlags & TextOptionIgnoreCase) != 0), m_white(base::WhiteSpaceTable.Data()) {}

// The caller provides room for Limit(line) units at out; nothing here checks it. The return value
// is the number of units that count.
size_t LineReduction::ReduceTo(const Line& line, char16_t* out) const {
    const char16_t* text = line.text.data();
    const uint64_t limit = Limit(line);
    if (m_plain) {
        std::memcpy(out, text, static_cast<size_t>(limit) * sizeof(char16_t));
        return static_cast<size_t>(limit);
    }
    const unsigned char* white = m_white;
    const uint64_t content = std::min<uint64_t>(line.GetContentLength(), limit);
    char16_t* const begin = out;
    // The masks of the white-space rules cover the content only, as masked lines build them.
    uint64_t i = 0;
    if ((m_flags & (TextOptionIgnoreLeadingWhitespace | TextOptionIgnoreAllWhitespace)) != 0) {
        while (i < content && white[text[i]] != 0) {
            ++i;
        }
    }
    const bool all = (m_flags & TextOptionIgnoreAllWhitespace) != 0;
    uint64_t trailStart = content;
    if (!all && (m_flags & TextOptionIgnoreTrailingWhitespace) != 0) {
        // Stopping at i keeps a line of nothing but white space from being trimmed past its start.
        while (trailStart > i && white[text[trailStart - 1]] != 0) {
            --trailStart;
        }
    }
    const bool collapse = !all && (m_flags & TextOptionCollapseWhitespace) != 0;
    bool previousWhite = i > 0;
    while (i < trailStart) {
#if defined(__SSE2__)
        // Printable ASCII characters (U+0021 to U+007E) eight at a time: none is white space, each maps
        // to itself or its folded letter. All eight are stored; out stays behind i, so there is room.
        if (i + 8 <= trailStart) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
            const __m128i bias = _mm_set1_epi16(static_cast<short>(0x8000));
            // SSE2 compares signed only, so both sides are biased by 0x8000. 'A' becomes 0x8020,
            // below 0x805E; a space wraps to 0xFFFF, becomes 0x7FFF and fails.
            const __m128i printable =
                _mm_cmplt_epi16(_mm_xor_si128(_mm_sub_epi16(v, _mm_set1_epi16(0x21)), bias),
                                _mm_set1_epi16(static_cast<short>(0x805E)));
            const unsigned others = ~static_cast<unsigned>(_mm_movemask_epi8(printable)) & 0xFFFFu;
            // The mask has two bits per unit. In "ab cdefg" the space sets bits 4 and 5, so the
            // run is 4 / 2 = 2.
            const unsigned run = others == 0 ? 8 : static_cast<unsigned>(__builtin_ctz(others)) / 2;
            if (run != 0) {
                __m128i mapped = v;
                if (m_foldCase) {
                    const __m128i upper =
                        _mm_cmplt_epi16(_mm_xor_si128(_mm_sub_epi16(v, _mm_set1_epi16(0x41)), bias),
                                        _mm_set1_epi16(static_cast<short>(0x801A)));
                    mapped = _mm_add_epi16(v, _mm_and_si128(upper, _mm_set1_epi16(0x20)));
                }
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out), mapped);
                out += run;
                i += run;
                previousWhite = false;
                // The scalar step below reads text[i] unchecked, so a run that ends the range must
                // leave the loop here.
                if (i >= trailStart) {
                    break;
                }
            }
        }
#endif
        const char16_t c = text[i++];
        const bool isWhite = white[c] != 0;
        if (isWhite && (all || (collapse && previousWhite))) {
            previousWhite = true;
            continue;
        }
        previousWhite = isWhite;
        *out++ = Map(c);
    }
    for (i = content; i < limit; ++i) {
        *out++ = Map(text[i]);
    }
    return static_cast<size_t>(out - begin);
}

void LineReduction::Reduce(const MaskedLine& line, std::u16string& out) const {
    out.clear();
    const char16_t* text = line.line->text.data();
    const uint64_t limit = Limit(*line.line);
    for (uint64_t i = 0; i < limit; ++i) {
        if (!line.IsMasked(i)) {
            out.push_back(Map(text[i]));
        }
    }
}

uint64_t LineReduction::Hash(const Line& line, std::u16string& buffer) const {
    if (m_plain) {
        std::u16string_view view = PlainView(line);
        return HashUnits(view.data(), view.size());
    }
    Reduce(line, buffer);
    return HashUnits(buffer.data(), buffer.size());
}

// There is no plain shortcut here, since a mask can drop characters whatever the options are.
uint64_t LineReduction::Hash(const MaskedLine& line, std::u16string& buffer) const {
    Reduce(line, buffer);
    return HashUnits(buffer.data(), buffer.size());
}

// The two buffers must be different strings, or the second reduction would overwrite the first.
bool LineReduction::Equal(const Line& a, const Line& b, std::u16string& bufferA,
                          std::u16string& bufferB) const {
    // Equal texts reduce equally under every rule.
    if (PlainView(a) == PlainView(b)) {
        return true;
    }
    // For a plain reduction the views are the reduced texts, so their difference already decides.
    if (m_plain) {
        return false;
    }
    Reduce(a, bufferA);
    Reduce(b, bufferB);
    return bufferA == bufferB;
}

} // namespace ondrix::konfa::engine
