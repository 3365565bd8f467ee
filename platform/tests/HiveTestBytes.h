// The bytes registry values hold, for hive tests.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace konfa::testing {

// The bytes a text value holds: UTF-16 units, little-endian, with no NUL added.
inline std::vector<uint8_t> Utf16Bytes(std::u16string_view text) {
    std::vector<uint8_t> bytes;
    for (char16_t u : text) {
        bytes.push_back(static_cast<uint8_t>(u & 0xFF));
        bytes.push_back(static_cast<uint8_t>(u >> 8));
    }
    return bytes;
}

} // namespace konfa::testing
