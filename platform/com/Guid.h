// GUIDs: their text forms, new random ones and their order.
#pragma once

#include "platform/Errors.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];

    friend constexpr bool operator==(const GUID& a, const GUID& b) {
        if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) {
            return false;
        }
        for (int i = 0; i < 8; ++i) {
            if (a.Data4[i] != b.Data4[i]) {
                return false;
            }
        }
        return true;
    }
    friend constexpr bool operator<(const GUID& a, const GUID& b) {
        if (a.Data1 != b.Data1) {
            return a.Data1 < b.Data1;
        }
        if (a.Data2 != b.Data2) {
            return a.Data2 < b.Data2;
        }
        if (a.Data3 != b.Data3) {
            return a.Data3 < b.Data3;
        }
        for (int i = 0; i < 8; ++i) {
            if (a.Data4[i] != b.Data4[i]) {
                return a.Data4[i] < b.Data4[i];
            }
        }
        return false;
    }
};

using IID = GUID;
using CLSID = GUID;

constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

// A new random (version 4) GUID.
HRESULT CoCreateGuid(GUID* guid);

namespace ondrix::platform {

namespace detail {
constexpr int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}
constexpr uint64_t HexField(std::string_view text, size_t at, size_t digits) {
    uint64_t value = 0;
    for (size_t i = 0; i < digits; ++i) {
        int v = HexValue(text[at + i]);
        if (v < 0) {
            throw std::invalid_argument("not a GUID");
        }
        value = value * 16 + static_cast<uint64_t>(v);
    }
    return value;
}
} // namespace detail

// A GUID written in source as "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" (no braces); a malformed literal
// does not compile. For interface identifiers in headers:
//   inline constexpr IID IID_IThing = ondrix::platform::GuidLiteral("...");
consteval GUID GuidLiteral(std::string_view text) {
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') {
        throw std::invalid_argument("not a GUID");
    }
    GUID g{};
    g.Data1 = static_cast<uint32_t>(detail::HexField(text, 0, 8));
    g.Data2 = static_cast<uint16_t>(detail::HexField(text, 9, 4));
    g.Data3 = static_cast<uint16_t>(detail::HexField(text, 14, 4));
    g.Data4[0] = static_cast<uint8_t>(detail::HexField(text, 19, 2));
    g.Data4[1] = static_cast<uint8_t>(detail::HexField(text, 21, 2));
    for (size_t i = 0; i < 6; ++i) {
        g.Data4[2 + i] = static_cast<uint8_t>(detail::HexField(text, 24 + 2 * i, 2));
    }
    return g;
}

// Registry form, upper case: "{01234567-89AB-CDEF-0123-456789ABCDEF}".
std::u16string GuidToString(const GUID& guid);
// Reads the registry form, braces optional (both or neither), hex digits in either case; nothing else
// is accepted. Leaves `guid` untouched and returns false on a malformed text.
bool GuidFromString(std::u16string_view text, GUID& guid);

} // namespace ondrix::platform

template <> struct std::hash<GUID> {
    size_t operator()(const GUID& g) const noexcept {
        uint64_t a = (uint64_t{g.Data1} << 32) | (uint64_t{g.Data2} << 16) | g.Data3;
        uint64_t b = 0;
        for (int i = 0; i < 8; ++i) {
            b = (b << 8) | g.Data4[i];
        }
        return std::hash<uint64_t>()(a * 0x9E3779B97F4A7C15ull ^ b);
    }
};
