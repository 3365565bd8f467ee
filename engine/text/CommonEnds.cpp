// The common start and end of two byte ranges, compared in blocks on parallel tasks when they are long.
#include "engine/text/CommonEnds.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace ondrix::konfa::engine {

namespace {

// The length of the common start of two byte ranges.
size_t CommonPrefix(const uint8_t* a, const uint8_t* b, size_t n) {
    constexpr size_t kStep = 4096;
    size_t i = 0;
    while (i + kStep <= n && std::memcmp(a + i, b + i, kStep) == 0) {
        i += kStep;
    }
    while (i < n && a[i] == b[i]) {
        ++i;
    }
    return i;
}

// The length of the common end of two byte ranges of at least n bytes, at most n.
size_t CommonSuffix(const uint8_t* aEnd, const uint8_t* bEnd, size_t n) {
    constexpr size_t kStep = 4096;
    size_t i = 0;
    while (i + kStep <= n && std::memcmp(aEnd - i - kStep, bEnd - i - kStep, kStep) == 0) {
        i += kStep;
    }
    while (i < n && aEnd[-1 - static_cast<ptrdiff_t>(i)] == bEnd[-1 - static_cast<ptrdiff_t>(i)]) {
        ++i;
    }
    return i;
}

// Byte ranges longer than this are compared in blocks on parallel tasks once their first
// kSerialCompareBytes are the same (where most differ, if they differ early).
constexpr size_t kParallelCompareBytes = size_t{1} << 20;
constexpr size_t kSerialCompareBytes = size_t{64} << 10;
constexpr size_t kCompareBlockBytes = size_t{256} << 10;

// The index of the first block of [0, n) (blocks of kCompareBlockBytes) whose bytes differ, or the number
// of blocks when none does; differs(from, length) compares one block.
template <class Differs> size_t FirstDifferingBlock(size_t n, const Differs& differs) {
    const size_t blocks = (n + kCompareBlockBytes - 1) / kCompareBlockBytes;
    std::vector<uint8_t> differing(blocks, 0);
    tbb::parallel_for(size_t{0}, blocks, [&](size_t k) {
        const size_t from = k * kCompareBlockBytes;
        differing[k] = differs(from, std::min(kCompareBlockBytes, n - from)) ? 1 : 0;
    });
    return static_cast<size_t>(std::find(differing.begin(), differing.end(), 1) - differing.begin());
}

} // namespace

size_t CommonPrefixOf(const uint8_t* a, const uint8_t* b, size_t n, bool parallel) {
    if (!parallel || n < kParallelCompareBytes) {
        return CommonPrefix(a, b, n);
    }
    const size_t first = CommonPrefix(a, b, kSerialCompareBytes);
    if (first < kSerialCompareBytes) {
        return first;
    }
    const size_t rest = n - kSerialCompareBytes;
    const uint8_t* x = a + kSerialCompareBytes;
    const uint8_t* y = b + kSerialCompareBytes;
    const size_t block = FirstDifferingBlock(
        rest, [&](size_t from, size_t length) { return std::memcmp(x + from, y + from, length) != 0; });
    const size_t from = std::min(rest, block * kCompareBlockBytes);
    return kSerialCompareBytes + from +
           CommonPrefix(x + from, y + from, std::min(kCompareBlockBytes, rest - from));
}

size_t CommonSuffixOf(const uint8_t* aEnd, const uint8_t* bEnd, size_t n, bool parallel) {
    if (!parallel || n < kParallelCompareBytes) {
        return CommonSuffix(aEnd, bEnd, n);
    }
    const size_t last = CommonSuffix(aEnd, bEnd, kSerialCompareBytes);
    if (last < kSerialCompareBytes) {
        return last;
    }
    const size_t rest = n - kSerialCompareBytes;
    const uint8_t* x = aEnd - kSerialCompareBytes;
    const uint8_t* y = bEnd - kSerialCompareBytes;
    // Block k holds the bytes [from, from + length) counted back from x and y.
    const size_t block = FirstDifferingBlock(rest, [&](size_t from, size_t length) {
        return std::memcmp(x - from - length, y - from - length, length) != 0;
    });
    const size_t from = std::min(rest, block * kCompareBlockBytes);
    return kSerialCompareBytes + from +
           CommonSuffix(x - from, y - from, std::min(kCompareBlockBytes, rest - from));
}

} // namespace ondrix::konfa::engine
