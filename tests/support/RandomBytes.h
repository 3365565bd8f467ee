// Bytes of a fixed seed, every value alike likely: the same bytes on every run and machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

namespace konfa::testing {

inline std::string RandomBytes(size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    std::string bytes(count, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random() & 0xFF);
    }
    return bytes;
}

} // namespace konfa::testing
