#pragma once

#include <cstddef>
#include <cstdint>

// The scans the binary comparison spends its time in: how far two byte ranges stay equal, forward or
// backward, and how far two state vectors stay zero together. 32 bytes at a time where the processor
// has AVX2, a machine word at a time elsewhere; the answers are the same.

namespace ondrix::konfa::engine {

// How many bytes from the start of a and b are equal, of n.
size_t EqualPrefixBytes(const uint8_t* a, const uint8_t* b, size_t n);
// How many bytes before aEnd and bEnd are equal, of n.
size_t EqualSuffixBytes(const uint8_t* aEnd, const uint8_t* bEnd, size_t n);
// How many bytes from the start of a and b are zero in both, of n.
size_t ZeroPrefixBytes(const uint8_t* a, const uint8_t* b, size_t n);
// How many bytes from the start of a are not zero, of n.
size_t NonZeroPrefixBytes(const uint8_t* a, size_t n);
// Exchanges the values 2 and 3 in n bytes of states (0 to 3).
void SwapInsertedRemovedStates(uint8_t* states, size_t n);

} // namespace ondrix::konfa::engine
