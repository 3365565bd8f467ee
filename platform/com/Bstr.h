// A BSTR points at UTF-16 units preceded by their length in bytes (32 bits) and followed by a NUL.
#pragma once

#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <utility>

// A BSTR points at UTF-16 units preceded by their length in bytes (32 bits) and followed by a NUL.
// A null BSTR is a distinct value from an empty one; every function treats null as "no string" of
// length 0. The allocator lives in the shared konfa_comrt library, so a BSTR allocated in one module
// is freed in another.
using BSTR = char16_t*;

// Copies a NUL-terminated text; null gives null.
BSTR SysAllocString(const char16_t* text) noexcept;
// Copies `length` units (embedded NULs kept); with null `text` the units are zero. Null on failure.
BSTR SysAllocStringLen(const char16_t* text, uint32_t length) noexcept;
// `length` units left for the caller to write (the NUL after them is written). Null on failure.
BSTR AllocateBstrUnits(uint32_t length) noexcept;
// Replaces *bstr with a new copy of `length` units of `text` (which may point into *bstr itself).
// Returns false and leaves *bstr alone on failure.
bool SysReAllocStringLen(BSTR* bstr, const char16_t* text, uint32_t length) noexcept;
void SysFreeString(BSTR bstr) noexcept;
uint32_t SysStringLen(BSTR bstr) noexcept;
uint32_t SysStringByteLen(BSTR bstr) noexcept;

namespace ondrix::platform {

// Owns one BSTR.
class Bstr {
public:
    Bstr() noexcept = default;
    explicit Bstr(std::u16string_view text) : m_bstr(Allocate(text)) {}
    Bstr(const Bstr& other) : m_bstr(other.m_bstr ? Allocate(other.View()) : nullptr) {}
    Bstr(Bstr&& other) noexcept : m_bstr(std::exchange(other.m_bstr, nullptr)) {}
    ~Bstr() { SysFreeString(m_bstr); }
    Bstr& operator=(Bstr other) noexcept {
        std::swap(m_bstr, other.m_bstr);
        return *this;
    }

    BSTR Get() const noexcept { return m_bstr; }
    bool IsNull() const noexcept { return m_bstr == nullptr; }
    uint32_t Length() const noexcept { return SysStringLen(m_bstr); }
    std::u16string_view View() const noexcept { return {m_bstr ? m_bstr : u"", Length()}; }
    std::u16string ToString() const { return std::u16string(View()); }

    // Adopts a BSTR the caller owns.
    void Attach(BSTR bstr) noexcept {
        SysFreeString(m_bstr);
        m_bstr = bstr;
    }
    [[nodiscard]] BSTR Detach() noexcept { return std::exchange(m_bstr, nullptr); }
    // For out parameters: frees the current string and returns where the callee stores its new one.
    BSTR* Out() noexcept {
        Attach(nullptr);
        return &m_bstr;
    }
    BSTR* operator&() noexcept { return Out(); }

private:
    static BSTR Allocate(std::u16string_view text);

    BSTR m_bstr = nullptr;
};

inline BSTR Bstr::Allocate(std::u16string_view text) {
    if (text.size() > UINT32_MAX / 2) {
        throw std::bad_alloc();
    }
    BSTR b = SysAllocStringLen(text.data(), static_cast<uint32_t>(text.size()));
    if (!b) {
        throw std::bad_alloc();
    }
    return b;
}

} // namespace ondrix::platform
