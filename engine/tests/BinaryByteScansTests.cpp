#include "engine/binary/ByteScans.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace ondrix::konfa::engine;

namespace {

// Every length up to a few vector widths, with the first difference (or non-zero byte) at every place
// and at none, on unaligned starts: the wide and the narrow steps must agree with a byte-by-byte count.
TEST(BinaryByteScansTest, AgreeWithByteByByteCounts) {
    std::mt19937 random(5);
    std::vector<uint8_t> a(400);
    for (uint8_t& byte : a) {
        byte = static_cast<uint8_t>(random());
    }
    for (size_t offset : {0u, 1u, 7u, 13u}) {
        for (size_t n = 0; n <= 200; ++n) {
            for (size_t at = 0; at <= n; ++at) {
                std::vector<uint8_t> b(a);
                std::vector<uint8_t> zeros(800, 0);
                std::vector<uint8_t> ones(400, 1);
                if (at < n) {
                    b[offset + at] ^= 0x10;
                    zeros[offset + at] = 4;
                    ones[offset + at] = 0;
                }
                EXPECT_EQ(EqualPrefixBytes(a.data() + offset, b.data() + offset, n), at);
                EXPECT_EQ(ZeroPrefixBytes(zeros.data() + offset, zeros.data() + offset + 200, n), at);
                EXPECT_EQ(ZeroPrefixBytes(zeros.data() + offset + 200, zeros.data() + offset, n), at);
                EXPECT_EQ(NonZeroPrefixBytes(ones.data() + offset, n), at);
                // The same difference seen from the end.
                std::vector<uint8_t> c(a);
                if (at < n) {
                    c[offset + n - 1 - at] ^= 0x01;
                }
                EXPECT_EQ(EqualSuffixBytes(a.data() + offset + n, c.data() + offset + n, n), at);
            }
        }
    }
}

TEST(BinaryByteScansTest, SwapInsertedRemovedStates) {
    std::vector<uint8_t> states;
    for (int i = 0; i < 37; ++i) {
        states.push_back(static_cast<uint8_t>(i % 4));
    }
    SwapInsertedRemovedStates(states.data(), states.size());
    const uint8_t swapped[4] = {0, 1, 3, 2};
    for (int i = 0; i < 37; ++i) {
        EXPECT_EQ(states[static_cast<size_t>(i)], swapped[i % 4]) << i;
    }
}

} // namespace
