// The common start and end of two byte ranges, as two files read together find the lines they share.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ondrix::konfa::engine {

// How many bytes from the start of a and b, n bytes each, are the same. With `parallel`, long ranges are
// compared in blocks on parallel tasks once their first bytes agree; the length is the same.
size_t CommonPrefixOf(const uint8_t* a, const uint8_t* b, size_t n, bool parallel);
// How many bytes before aEnd and bEnd (at least n bytes each) are the same, at most n; as CommonPrefixOf.
size_t CommonSuffixOf(const uint8_t* aEnd, const uint8_t* bEnd, size_t n, bool parallel);

} // namespace ondrix::konfa::engine
