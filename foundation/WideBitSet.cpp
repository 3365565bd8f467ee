// A bit set kept in UTF-16 units.
#include "foundation/WideBitSet.h"

namespace ondrix::base {

void WideBitSet::Resize(size_t bitCount) {
    if (bitCount == m_bitCount) {
        return;
    }
    m_units.resize((bitCount + 15) / 16, u'\0');
    m_bitCount = bitCount;
}

bool WideBitSet::Test(size_t bit) const {
    return bit < m_bitCount && (m_units[bit / 16] & (1u << (bit % 16))) != 0;
}

void WideBitSet::Set(size_t bit, bool on) {
    if (bit >= m_bitCount) {
        return;
    }
    char16_t mask = static_cast<char16_t>(1u << (bit % 16));
    if (on) {
        m_units[bit / 16] |= mask;
    } else {
        m_units[bit / 16] &= static_cast<char16_t>(~mask);
    }
}

} // namespace ondrix::base
