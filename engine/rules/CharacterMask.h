// One bit per UTF-16 unit of a line, set for the units a comparison must not look at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <utility>

namespace ondrix::konfa::engine {

// One bit per UTF-16 unit of a line, set for the units a comparison must not look at; kept in 32-bit
// words, (length + 31) / 32 of them.
class CharacterMask {
public:
    CharacterMask() = default;
    explicit CharacterMask(uint64_t size)
        : wordCount((size + 31) / 32), words(Allocate(wordCount)), size(size) {}
    CharacterMask(const CharacterMask& other)
        : wordCount(other.wordCount), words(Allocate(other.wordCount)), size(other.size) {
        if (wordCount != 0) {
            std::memcpy(words.get(), other.words.get(), wordCount * sizeof(uint32_t));
        }
    }
    CharacterMask& operator=(const CharacterMask& other) {
        if (this != &other) {
            *this = CharacterMask(other);
        }
        return *this;
    }
    CharacterMask(CharacterMask&& other) noexcept
        : wordCount(std::exchange(other.wordCount, 0)), words(std::move(other.words)),
          size(std::exchange(other.size, 0)) {}
    CharacterMask& operator=(CharacterMask&& other) noexcept {
        wordCount = std::exchange(other.wordCount, 0);
        words = std::move(other.words);
        size = std::exchange(other.size, 0);
        return *this;
    }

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
        for (size_t i = 0; i < wordCount && i < other.wordCount; ++i) {
            words[i] |= ~other.words[i];
        }
        ClearPadding();
    }
    uint64_t CountClear() const {
        // Two words at a time, counted by halving sums: the build targets processors without a
        // population-count instruction, where the builtin is a library call per word.
        uint64_t set = 0;
        size_t i = 0;
        for (; i + 2 <= wordCount; i += 2) {
            set += CountBits(uint64_t{words[i]} | uint64_t{words[i + 1]} << 32);
        }
        if (i < wordCount) {
            set += CountBits(words[i]);
        }
        return size - set;
    }
    std::span<const uint32_t> Words() const { return std::span<const uint32_t>(words.get(), wordCount); }

private:
    struct FreeWords {
        void operator()(uint32_t* p) const { std::free(p); }
    };
    using WordArray = std::unique_ptr<uint32_t[], FreeWords>;

    // Zeroed words from calloc: a long line's mask is mostly clear, and memory fresh from the system is
    // then neither filled nor mapped until a bit in it is set.
    static WordArray Allocate(size_t count) {
        if (count == 0) {
            return nullptr;
        }
        WordArray array(static_cast<uint32_t*>(std::calloc(count, sizeof(uint32_t))));
        if (!array) {
            throw std::bad_alloc();
        }
        return array;
    }
    static uint64_t CountBits(uint64_t x) {
        x -= (x >> 1) & 0x5555555555555555ull;
        x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
        x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
        return (x * 0x0101010101010101ull) >> 56;
    }
    // Bits past the end stay clear so that counting and comparing masks can work word by word.
    void ClearPadding() {
        if ((size & 31) != 0 && wordCount != 0) {
            words[wordCount - 1] &= (1u << (size & 31)) - 1u;
        }
    }

    size_t wordCount = 0;
    WordArray words;
    uint64_t size = 0;
};

} // namespace ondrix::konfa::engine
