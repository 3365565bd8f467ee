// Allocating and freeing BSTR strings: length in bytes, then the units, then a NUL.
#include "platform/com/Bstr.h"

#include <malloc.h>

#include <atomic>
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

// Large blocks freed are kept for the next large allocation instead of going back to the system. A deep
// folder's URL is asked for at every level with a little more each time, and each fresh block of that
// size is mapped anew and touched page by page; a kept block is reused while it is large enough. Large
// blocks are allocated in whole grains so that a slightly longer text still fits in a kept one.
constexpr size_t kKeptMin = 64 * 1024;
constexpr size_t kKeptMax = 4 * 1024 * 1024;
constexpr size_t kKeptGrain = 64 * 1024;
std::atomic<void*> g_kept[4];

void* TakeBlock(size_t bytes) {
    if (bytes < kKeptMin || bytes > kKeptMax) {
        return std::malloc(bytes);
    }
    for (std::atomic<void*>& slot : g_kept) {
        if (!slot.load(std::memory_order_relaxed)) {
            continue;
        }
        void* block = slot.exchange(nullptr, std::memory_order_acquire);
        if (!block) {
            continue;
        }
        if (malloc_usable_size(block) >= bytes) {
            return block;
        }
        // Texts asked for again are longer, not shorter: a block too small now stays too small.
        std::free(block);
    }
    return std::malloc((bytes + kKeptGrain - 1) / kKeptGrain * kKeptGrain);
}

void GiveBack(void* block) {
    const size_t usable = malloc_usable_size(block);
    if (usable >= kKeptMin && usable <= kKeptMax + kKeptGrain) {
        for (std::atomic<void*>& slot : g_kept) {
            void* empty = nullptr;
            if (slot.compare_exchange_strong(empty, block, std::memory_order_release,
                                             std::memory_order_relaxed)) {
                return;
            }
        }
    }
    std::free(block);
}

BSTR Allocate(const char16_t* text, uint32_t length, bool zeroed = true) {
    if (length > kMaxUnits) {
        return nullptr;
    }
    size_t bytes = size_t{length} * sizeof(char16_t);
    char* block = static_cast<char*>(TakeBlock(kPrefix + bytes + sizeof(char16_t)));
    if (!block) {
        return nullptr;
    }
    uint32_t byteLength = static_cast<uint32_t>(bytes);
    std::memcpy(block, &byteLength, kPrefix);
    BSTR units = reinterpret_cast<BSTR>(block + kPrefix);
    if (text) {
        std::memcpy(units, text, bytes);
    } else if (zeroed) {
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

BSTR AllocateBstrUnits(uint32_t length) noexcept {
    return Allocate(nullptr, length, false);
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
        GiveBack(Block(bstr));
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
