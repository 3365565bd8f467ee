#include "engine/LineReduction.h"

#include "engine/TextOptionFlags.h"
#include "foundation/CharacterTables.h"

#include <cstring>

namespace ondrix::konfa::engine {

namespace {

constexpr uint32_t kWhitespaceRules = TextOptionIgnoreLeadingWhitespace | TextOptionIgnoreAllWhitespace |
                                      TextOptionIgnoreTrailingWhitespace | TextOptionCollapseWhitespace;

inline uint64_t Mix(uint64_t h, uint64_t word) {
    h ^= word;
    h *= 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 32);
}

} // namespace

uint64_t HashUnits(const char16_t* units, size_t count) {
    uint64_t h = 0xCBF29CE484222325ull ^ (count * 0xFF51AFD7ED558CCDull);
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        uint64_t word;
        std::memcpy(&word, units + i, 8);
        h = Mix(h, word);
    }
    uint64_t tail = 0;
    for (size_t k = 0; i < count; ++i, ++k) {
        tail |= static_cast<uint64_t>(units[i]) << (16 * k);
    }
    h = Mix(h, tail);
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 31);
}

LineReduction::LineReduction(uint32_t optionFlags)
    : m_flags(optionFlags), m_plain((optionFlags & (kWhitespaceRules | TextOptionIgnoreCase)) == 0),
      m_ignoreLineEndings((optionFlags & TextOptionIgnoreLineEndings) != 0),
      m_whitespaceAsSpace((optionFlags & TextOptionCollapseWhitespace) != 0),
      m_foldCase((optionFlags & TextOptionIgnoreCase) != 0) {}

char16_t LineReduction::Map(char16_t c) const {
    if (m_whitespaceAsSpace && c != u'\r' && c != u'\n' && base::WhiteSpaceTable[c] != 0) {
        return u' ';
    }
    return m_foldCase ? base::CaseFoldTable[c] : c;
}

void LineReduction::Reduce(const Line& line, std::u16string& out) const {
    out.clear();
    const char16_t* text = line.text.data();
    const uint64_t limit = Limit(line);
    if (m_plain) {
        out.assign(text, static_cast<size_t>(limit));
        return;
    }
    const unsigned char* white = base::WhiteSpaceTable.Data();
    const uint64_t content = line.GetContentLength();
    // The masks of the white-space rules, over the content only (as masked lines build them).
    uint64_t leadEnd = 0;
    if ((m_flags & (TextOptionIgnoreLeadingWhitespace | TextOptionIgnoreAllWhitespace)) != 0) {
        while (leadEnd < content && white[text[leadEnd]] != 0) {
            ++leadEnd;
        }
    }
    const bool all = (m_flags & TextOptionIgnoreAllWhitespace) != 0;
    uint64_t trailStart = content;
    if (!all && (m_flags & TextOptionIgnoreTrailingWhitespace) != 0) {
        while (trailStart > 0 && white[text[trailStart - 1]] != 0) {
            --trailStart;
        }
    }
    const bool collapse = !all && (m_flags & TextOptionCollapseWhitespace) != 0;
    out.reserve(static_cast<size_t>(limit));
    for (uint64_t i = 0; i < limit; ++i) {
        const char16_t c = text[i];
        if (i < content) {
            const bool isWhite = white[c] != 0;
            if (i < leadEnd || i >= trailStart || (all && isWhite) ||
                (collapse && isWhite && i > 0 && white[text[i - 1]] != 0)) {
                continue;
            }
        }
        out.push_back(Map(c));
    }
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

} // namespace ondrix::konfa::engine
