#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ondrix::konfa::engine {

// One bit per UTF-16 unit of a line, set for the units a comparison must not look at; kept in 32-bit
// words, (length + 31) / 32 of them.
class CharacterMask {
public:
    CharacterMask() = default;
    explicit CharacterMask(uint64_t size) : words((size + 31) / 32, 0u), size(size) {}

    uint64_t Size() const { return size; }
    bool Test(uint64_t index) const { return index < size && (words[index >> 5] >> (index & 31) & 1u) != 0; }
    void Set(uint64_t index) {
        if (index < size) {
            words[index >> 5] |= 1u << (index & 31);
        }
    }
    // Sets [first, end); positions past the mask are ignored.
    void SetRange(uint64_t first, uint64_t end) {
        if (end > size) {
            end = size;
        }
        for (uint64_t i = first; i < end; ++i) {
            words[i >> 5] |= 1u << (i & 31);
        }
    }
    // Sets every bit that is clear in the other mask of the same size.
    void SetWhereClearIn(const CharacterMask& other) {
        for (size_t i = 0; i < words.size() && i < other.words.size(); ++i) {
            words[i] |= ~other.words[i];
        }
        ClearPadding();
    }
    uint64_t CountClear() const {
        uint64_t set = 0;
        for (uint32_t word : words) {
            set += static_cast<uint64_t>(__builtin_popcount(word));
        }
        return size - set;
    }
    const std::vector<uint32_t>& Words() const { return words; }

private:
    // Bits past the end stay clear so that counting and comparing masks can work word by word.
    void ClearPadding() {
        if ((size & 31) != 0 && !words.empty()) {
            words.back() &= (1u << (size & 31)) - 1u;
        }
    }

    std::vector<uint32_t> words;
    uint64_t size = 0;
};

} // namespace ondrix::konfa::engine
