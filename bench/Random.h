// A small generator whose output depends on nothing but the seed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A small generator whose output depends on nothing but the seed: the standard library's distributions
// differ between implementations, and a corpus must come out byte for byte the same everywhere.

namespace ondrix::konfa::bench {

class Random {
public:
    explicit Random(uint64_t seed) {
        // splitmix64 spreads the seed over the four words of xoshiro256**.
        for (uint64_t& word : m_state) {
            seed += 0x9e3779b97f4a7c15ULL;
            uint64_t z = seed;
            z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
            z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
            word = z ^ (z >> 31);
        }
    }

    uint64_t Next() {
        const uint64_t result = Rotate(m_state[1] * 5, 7) * 9;
        const uint64_t t = m_state[1] << 17;
        m_state[2] ^= m_state[0];
        m_state[3] ^= m_state[1];
        m_state[1] ^= m_state[2];
        m_state[0] ^= m_state[3];
        m_state[2] ^= t;
        m_state[3] = Rotate(m_state[3], 45);
        return result;
    }

    // Uniform in [0, bound); bound > 0. The slight bias of the multiply-shift does not matter here.
    uint64_t Below(uint64_t bound) {
        return static_cast<uint64_t>((static_cast<unsigned __int128>(Next()) * bound) >> 64);
    }
    // Uniform in [low, high].
    int64_t Between(int64_t low, int64_t high) {
        return low + static_cast<int64_t>(Below(static_cast<uint64_t>(high - low) + 1));
    }
    // True with probability percent / 100.
    bool Percent(unsigned percent) { return Below(100) < percent; }

    template <class T> const T& Pick(const std::vector<T>& items) { return items[Below(items.size())]; }
    template <class T, size_t N> const T& Pick(const T (&items)[N]) { return items[Below(N)]; }

    // A skewed choice in [0, count): low indexes come up far more often, as a few words and blocks
    // dominate real text.
    uint64_t Skewed(uint64_t count) {
        const uint64_t a = Below(count);
        const uint64_t b = Below(count);
        const uint64_t c = Below(count);
        return a < b ? (a < c ? a : c) : (b < c ? b : c);
    }

private:
    static uint64_t Rotate(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    uint64_t m_state[4];
};

} // namespace ondrix::konfa::bench
