// Lines reduced under the white-space and case rules, and hashed for the search.
#include "engine/text/LineReduction.h"

#include "engine/text/AsciiRuns.h"
#include "engine/text/TextOptionFlags.h"

#include <atomic>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ondrix::konfa::engine {

namespace {

std::atomic<uint64_t> g_lineHashMask{~uint64_t{0}};

constexpr uint32_t kWhitespaceRules = TextOptionIgnoreLeadingWhitespace | TextOptionIgnoreAllWhitespace |
                                      TextOptionIgnoreTrailingWhitespace | TextOptionCollapseWhitespace;

uint64_t Mix(uint64_t h, uint64_t word) {
    h ^= word;
    h *= 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 32);
}

// One 16-byte step: the first eight bytes at p into lane a, the next eight into lane b.
void MixStep(uint64_t& a, uint64_t& b, const unsigned char* p) {
    uint64_t first;
    uint64_t second;
    std::memcpy(&first, p, 8);
    std::memcpy(&second, p + 8, 8);
    a = Mix(a, first);
    b = Mix(b, second);
}

// The hash from the two lanes after the last whole 16-byte step, the n (below 16) bytes left at p and
// the number of units.
uint64_t FinishHash(uint64_t a, uint64_t b, const unsigned char* p, size_t n, uint64_t count) {
    if (n >= 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        a = Mix(a, word);
        p += 8;
        n -= 8;
    }
    uint64_t tail = 0;
    std::memcpy(&tail, p, n);
    b = Mix(b, tail);
    uint64_t h = a ^ ((b << 23) | (b >> 41)) ^ (count * 0xFF51AFD7ED558CCDull);
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 31);
}

// Whether two texts hold the same units: compared as bytes by the C library's vectorised memcmp, where the
// standard traits of 16-bit units compare one unit at a time for their order.
bool SameUnits(std::u16string_view x, std::u16string_view y) {
    return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(char16_t)) == 0;
}

} // namespace

void SetLineHashBitsForTesting(unsigned bits) {
    g_lineHashMask.store(bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1, std::memory_order_relaxed);
}

uint64_t LineHashMask() {
    return g_lineHashMask.load(std::memory_order_relaxed);
}

uint64_t HashUnits(const char16_t* units, size_t count) {
    // Two independent lanes of eight bytes, so that the multiplications overlap.
    const auto* p = reinterpret_cast<const unsigned char*>(units);
    size_t n = count * sizeof(char16_t);
    uint64_t a = UnitHasher::kFirstLane;
    uint64_t b = UnitHasher::kSecondLane;
    for (; n >= 16; p += 16, n -= 16) {
        MixStep(a, b, p);
    }
    return FinishHash(a, b, p, n, count);
}

void UnitHasher::Add(const char16_t* units, size_t count) {
    const auto* p = reinterpret_cast<const unsigned char*>(units);
    size_t n = count * sizeof(char16_t);
    m_count += count;
    if (m_carried != 0) {
        const size_t taken = std::min(n, sizeof m_carry - m_carried);
        std::memcpy(m_carry + m_carried, p, taken);
        m_carried += taken;
        p += taken;
        n -= taken;
        if (m_carried < sizeof m_carry) {
            return;
        }
        MixStep(m_a, m_b, m_carry);
        m_carried = 0;
    }
    uint64_t a = m_a;
    uint64_t b = m_b;
    for (; n >= 16; p += 16, n -= 16) {
        MixStep(a, b, p);
    }
    m_a = a;
    m_b = b;
    std::memcpy(m_carry, p, n);
    m_carried = n;
}

uint64_t UnitHasher::Finish() const {
    return FinishHash(m_a, m_b, m_carry, m_carried, m_count);
}

LineReduction::LineReduction(uint32_t optionFlags)
    : m_flags(optionFlags), m_plain((optionFlags & (kWhitespaceRules | TextOptionIgnoreCase)) == 0),
      m_ignoreLineEndings((optionFlags & TextOptionIgnoreLineEndings) != 0),
      m_whitespaceAsSpace((optionFlags & TextOptionCollapseWhitespace) != 0),
      m_foldCase((optionFlags & TextOptionIgnoreCase) != 0), m_white(base::WhiteSpaceTable.Data()) {}

LineReduction::Extent LineReduction::ExtentOf(const Line& line) const {
    const char16_t* text = line.text.data();
    const unsigned char* white = m_white;
    Extent extent;
    extent.limit = Limit(line);
    extent.content = std::min<uint64_t>(line.GetContentLength(), extent.limit);
    // The masks of the white-space rules cover the content only, as masked lines build them.
    uint64_t i = 0;
    if ((m_flags & (TextOptionIgnoreLeadingWhitespace | TextOptionIgnoreAllWhitespace)) != 0) {
        while (i < extent.content && white[text[i]] != 0) {
            ++i;
        }
    }
    uint64_t trailStart = extent.content;
    if ((m_flags & TextOptionIgnoreAllWhitespace) == 0 &&
        (m_flags & TextOptionIgnoreTrailingWhitespace) != 0) {
        while (trailStart > i && white[text[trailStart - 1]] != 0) {
            --trailStart;
        }
    }
    extent.start = i;
    extent.trailStart = trailStart;
    return extent;
}

size_t LineReduction::ReduceTo(const Line& line, char16_t* out) const {
    const char16_t* text = line.text.data();
    if (m_plain) {
        const uint64_t limit = Limit(line);
        std::memcpy(out, text, static_cast<size_t>(limit) * sizeof(char16_t));
        return static_cast<size_t>(limit);
    }
    const Extent extent = ExtentOf(line);
    char16_t* const begin = out;
    bool previousWhite = extent.start > 0;
    out += ReduceRun(text, extent.start, extent.trailStart, previousWhite, out);
    for (uint64_t i = extent.content; i < extent.limit; ++i) {
        *out++ = Map(text[i]);
    }
    return static_cast<size_t>(out - begin);
}

size_t LineReduction::ReduceRun(const char16_t* text, uint64_t i, uint64_t stop, bool& previousWhite,
                                char16_t* out) const {
    const unsigned char* white = m_white;
    const bool all = (m_flags & TextOptionIgnoreAllWhitespace) != 0;
    const bool collapse = !all && (m_flags & TextOptionCollapseWhitespace) != 0;
    char16_t* const begin = out;
    const bool foldCase = m_foldCase;
    while (i < stop) {
        // Each unit left as it is maps to itself or its folded letter. All eight are stored; out stays
        // behind i, so there is room.
        i = SkipAsciiKeptAsTheyAre(
            text, i, stop, all, collapse, previousWhite, [&out, foldCase](auto v, uint64_t, unsigned run) {
#if defined(__SSE2__)
                __m128i mapped = v;
                if (foldCase) {
                    const __m128i bias = _mm_set1_epi16(static_cast<short>(0x8000));
                    const __m128i upper =
                        _mm_cmplt_epi16(_mm_xor_si128(_mm_sub_epi16(v, _mm_set1_epi16(0x41)), bias),
                                        _mm_set1_epi16(static_cast<short>(0x801A)));
                    mapped = _mm_add_epi16(v, _mm_and_si128(upper, _mm_set1_epi16(0x20)));
                }
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out), mapped);
#endif
                out += run;
            });
        if (i >= stop) {
            break;
        }
        const char16_t c = text[i++];
        const bool isWhite = white[c] != 0;
        if (isWhite && (all || (collapse && previousWhite))) {
            previousWhite = true;
            continue;
        }
        previousWhite = isWhite;
        *out++ = Map(c);
    }
    return static_cast<size_t>(out - begin);
}

// The reduced text of a line a piece at a time, through a scratch buffer of kPieceUnits units and a
// few more: what ReduceTo writes, cut anywhere.
class LineReduction::Pieces {
public:
    Pieces(const LineReduction& reduction, const Line& line, std::u16string& buffer)
        : m_reduction(reduction), m_text(line.text.data()), m_extent(reduction.ExtentOf(line)),
          m_position(m_extent.start), m_previousWhite(m_extent.start > 0) {
        // Room for a piece and the line ending; filled once per buffer, not once per line.
        if (buffer.size() < kPieceUnits + 4) {
            buffer.resize(kPieceUnits + 4);
        }
        m_out = buffer.data();
    }

    bool Done() const { return m_done; }

    // The next piece; it may be empty before the end.
    std::u16string_view Next() {
        const uint64_t stop = std::min<uint64_t>(m_extent.trailStart, m_position + kPieceUnits);
        size_t written = m_reduction.ReduceRun(m_text, m_position, stop, m_previousWhite, m_out);
        m_position = stop;
        if (m_position == m_extent.trailStart) {
            // The line ending, mapped, never more than three units.
            for (uint64_t i = m_extent.content; i < m_extent.limit; ++i) {
                m_out[written++] = m_reduction.Map(m_text[i]);
            }
            m_done = true;
        }
        return std::u16string_view(m_out, written);
    }

private:
    const LineReduction& m_reduction;
    const char16_t* m_text;
    const Extent m_extent;
    uint64_t m_position;
    bool m_previousWhite;
    bool m_done = false;
    char16_t* m_out = nullptr;
};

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
    Pieces pieces(*this, line, buffer);
    const std::u16string_view first = pieces.Next();
    if (pieces.Done()) {
        return HashUnits(first.data(), first.size());
    }
    UnitHasher hasher;
    hasher.Add(first);
    while (!pieces.Done()) {
        hasher.Add(pieces.Next());
    }
    return hasher.Finish();
}

uint64_t LineReduction::Hash(const MaskedLine& line, std::u16string& buffer) const {
    Reduce(line, buffer);
    return HashUnits(buffer.data(), buffer.size());
}

bool LineReduction::Equal(const Line& a, const Line& b, std::u16string& bufferA,
                          std::u16string& bufferB) const {
    // Equal texts reduce equally under every rule.
    if (SameUnits(PlainView(a), PlainView(b))) {
        return true;
    }
    if (m_plain) {
        return false;
    }
    Pieces first(*this, a, bufferA);
    Pieces second(*this, b, bufferB);
    std::u16string_view x;
    std::u16string_view y;
    for (;;) {
        while (x.empty() && !first.Done()) {
            x = first.Next();
        }
        while (y.empty() && !second.Done()) {
            y = second.Next();
        }
        if (x.empty() || y.empty()) {
            return x.empty() && y.empty();
        }
        const size_t n = std::min(x.size(), y.size());
        if (!SameUnits(x.substr(0, n), y.substr(0, n))) {
            return false;
        }
        x.remove_prefix(n);
        y.remove_prefix(n);
    }
}

} // namespace ondrix::konfa::engine
