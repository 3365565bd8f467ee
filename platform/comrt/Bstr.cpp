// Allocating and freeing BSTR strings: length in bytes, then the units, then a NUL.
#include "platform/com/Bstr.h"

#include <cstdlib>
#include <cstring>

namespace {

// Layout: [uint32 byte length][units ...][NUL unit]; the BSTR points at the first unit.
constexpr size_t kPrefix = sizeof(uint32_t);
// Keeps the byte length (and the allocation size) within 32 bits.
constexpr uint32_t kMaxUnits = (UINT32_MAX - kPrefix - sizeof(char16_t)) / sizeof(char16_t);

char* Block(BSTR bstr) {
    return reinterpret_cast<char*>(bstr) - kPrefix;
}

BSTR Allocate(const char16_t* text, uint32_t length) {
    if (length > kMaxUnits) {
        return nullptr;
    }
    size_t bytes = size_t{length} * sizeof(char16_t);
    char* block = static_cast<char*>(std::malloc(kPrefix + bytes + sizeof(char16_t)));
    if (!block) {
        return nullptr;
    }
    uint32_t byteLength = static_cast<uint32_t>(bytes);
    std::memcpy(block, &byteLength, kPrefix);
    BSTR units = reinterpret_cast<BSTR>(block + kPrefix);
    if (text) {
        std::memcpy(units, text, bytes);
    } else {
        std::memset(units, 0, bytes);
    }
    units[length] = 0;
    return units;
}

} // namespace

BSTR SysAllocString(const char16_t* text) noexcept {
    if (!text) {
        return nullptr;
    }
    size_t length = 0;
    while (text[length] != 0) {
        ++length;
    }
    if (length > kMaxUnits) {
        return nullptr;
    }
    return Allocate(text, static_cast<uint32_t>(length));
}

BSTR SysAllocStringLen(const char16_t* text, uint32_t length) noexcept {
    return Allocate(text, length);
}

bool SysReAllocStringLen(BSTR* bstr, const char16_t* text, uint32_t length) noexcept {
    if (!bstr) {
        return false;
    }
    // A fresh copy first: `text` may point into the string being replaced.
    BSTR fresh = Allocate(text, length);
    if (!fresh) {
        return false;
    }
    SysFreeString(*bstr);
    *bstr = fresh;
    return true;
}

void SysFreeString(BSTR bstr) noexcept {
    if (bstr) {
        std::free(Block(bstr));
    }
}

uint32_t SysStringByteLen(BSTR bstr) noexcept {
    if (!bstr) {
        return 0;
    }
    uint32_t byteLength = 0;
    std::memcpy(&byteLength, Block(bstr), kPrefix);
    return byteLength;
}

uint32_t SysStringLen(BSTR bstr) noexcept {
    return SysStringByteLen(bstr) / sizeof(char16_t);
}
