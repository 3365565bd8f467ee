// A bit set kept in UTF-16 units.
#pragma once

#include <cstddef>
#include <string>

namespace ondrix::base {

// A bit set kept in UTF-16 units: bit i lives in unit i / 16 under the mask 1 << (i % 16), so it can be
// stored wherever a text can.
class WideBitSet {
public:
    // Keeps (count + 15) / 16 units; new units are 0, units past the end are cut off (bits beyond the
    // count inside the last unit are left as they are). Nothing happens when the count is unchanged.
    void Resize(size_t bitCount);

    size_t Size() const { return m_bitCount; }
    // Bits at or beyond Size() read as false and are not written.
    bool Test(size_t bit) const;
    void Set(size_t bit, bool on = true);

    const std::u16string& Units() const { return m_units; }

private:
    std::u16string m_units;
    size_t m_bitCount = 0;
};

} // namespace ondrix::base
