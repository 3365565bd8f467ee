// Lines reduced under the white-space and case rules, and hashed for the search.
#pragma once

#include "engine/text/LineStore.h"
#include "engine/rules/MaskedLine.h"
#include "foundation/CharacterTables.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace ondrix::konfa::engine {

// A 64-bit hash of a sequence of units: equal sequences have equal hashes.
uint64_t HashUnits(const char16_t* units, size_t count);

// HashUnits of units handed in pieces: the same hash however the units are split, so that a long text
// can be hashed as it is produced, without holding all of it.
class UnitHasher {
public:
    void Add(const char16_t* units, size_t count);
    void Add(std::u16string_view units) { Add(units.data(), units.size()); }
    // HashUnits of all units added so far.
    uint64_t Finish() const;

    // Where the two lanes of eight bytes start.
    static constexpr uint64_t kFirstLane = 0xCBF29CE484222325ull;
    static constexpr uint64_t kSecondLane = 0x84222325CBF29CE4ull;

private:
    uint64_t m_a = kFirstLane;
    uint64_t m_b = kSecondLane;
    uint64_t m_count = 0;
    // Bytes of a 16-byte step not complete yet.
    unsigned char m_carry[16] = {};
    size_t m_carried = 0;
};

// For tests: line hashes keep only their low `bits` bits (64, the default, keeps them whole), so that
// different lines share hashes and the numbering's check of texts has work to do.
void SetLineHashBitsForTesting(unsigned bits);
uint64_t LineHashMask();
// A line's hash as the numbering sees it under LineHashMask(): whole, or shortened to the mask's bits and
// spread again over the high bits, which pick the numbering's partitions, as whole hashes are.
inline uint64_t ShortenedLineHash(uint64_t hash, uint64_t mask) {
    // Multiplying by an odd number maps different hashes to different hashes, so the lines that share a
    // shortened hash stay the same; the product carries those few bits into the high ones.
    return mask == ~uint64_t{0} ? hash : (hash & mask) * 0x9E3779B97F4A7C15ull;
}

// The reduced text of a line: the characters the comparison looks at, mapped as it compares them
// (white space as a space with option 0x100, A to Z folded with option 0x4). Two lines are equal for
// the comparison exactly when their reduced texts are equal.
//
// Without ignore expressions and column ranges a line's mask follows from the option word alone, so
// the reduction reads the line's text directly instead of a masked line; both give the same text.
class LineReduction {
public:
    explicit LineReduction(uint32_t optionFlags);

    // True when the reduced text of a line is its text as it stands (less the line ending with
    // option 0x8): no white-space or case rule applies.
    bool IsPlain() const { return m_plain; }

    // The characters of the line the reduction starts from.
    std::u16string_view PlainView(const Line& line) const {
        return std::u16string_view(line.text.data(), static_cast<size_t>(Limit(line)));
    }
    // The line's length less its line ending with option 0x8.
    uint64_t Limit(const Line& line) const {
        return m_ignoreLineEndings ? line.GetContentLength() : line.text.size();
    }

    char16_t Map(char16_t c) const {
        if (m_whitespaceAsSpace && c != u'\r' && c != u'\n' && m_white[c] != 0) {
            return u' ';
        }
        return m_foldCase ? base::CaseFoldTable[c] : c;
    }

    // Writes the reduced text of a line under the option word's own rules to out (room for Limit(line)
    // units); returns its length.
    size_t ReduceTo(const Line& line, char16_t* out) const;

    void Reduce(const Line& line, std::u16string& out) const {
        out.resize(static_cast<size_t>(Limit(line)));
        out.resize(ReduceTo(line, out.data()));
    }
    // The reduced text of a masked line: its unmasked characters, mapped.
    void Reduce(const MaskedLine& line, std::u16string& out) const;

    // The hash of the reduced text; buffer is scratch space.
    uint64_t Hash(const Line& line, std::u16string& buffer) const;
    uint64_t Hash(const MaskedLine& line, std::u16string& buffer) const;
    // Whether two lines have the same reduced text; the buffers are scratch space.
    bool Equal(const Line& a, const Line& b, std::u16string& bufferA, std::u16string& bufferB) const;

    // Units of a line reduced at a time by Hash and Equal: a minified file's line is megabytes long,
    // and its reduced text is never held whole.
    static constexpr size_t kPieceUnits = 4096;

private:
    class Pieces;

    // Where a line's reduction works: white-space rules apply to [start, trailStart), content ends
    // where the line ending starts, limit is Limit(line).
    struct Extent {
        uint64_t start = 0;
        uint64_t trailStart = 0;
        uint64_t content = 0;
        uint64_t limit = 0;
    };
    Extent ExtentOf(const Line& line) const;

    // Reduces the units [i, stop) of a line's text between its white-space ends, carrying whether the
    // unit before i was white space; writes to out (room for stop - i units) and returns the count.
    size_t ReduceRun(const char16_t* text, uint64_t i, uint64_t stop, bool& previousWhite,
                     char16_t* out) const;

    uint32_t m_flags;
    bool m_plain;
    bool m_ignoreLineEndings;
    bool m_whitespaceAsSpace;
    bool m_foldCase;
    const unsigned char* m_white;
};

} // namespace ondrix::konfa::engine
