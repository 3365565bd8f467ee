// The binary comparison's byte scans agree with byte-by-byte counts, at every length around vector widths.
#include "engine/binary/ByteScans.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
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

// A densely changed file's state vector is written from end to end; runs of zeros in it, and a change far
// along, are counted the whole way, however long the run of written blocks they lie in; so are runs of
// changes.
TEST(BinaryByteScansTest, CountsReachAcrossLongRunsOfWrittenBlocks) {
    constexpr uint64_t kSize = 1'500'000;
    std::vector<uint8_t> a(kSize, 0);
    std::vector<uint8_t> b(kSize, 0);
    WrittenBlocks aWritten(kSize);
    WrittenBlocks bWritten(kSize);
    aWritten.MarkRange(0, kSize);
    bWritten.MarkRange(0, kSize);
    EXPECT_EQ(ZeroStatesFrom(a.data(), &aWritten, 7, kSize), kSize - 7);
    EXPECT_EQ(ZeroStatesBoth(a.data(), &aWritten, 3, b.data(), &bWritten, 5, kSize - 5), kSize - 5);
    for (const uint64_t change : {uint64_t{65'535}, uint64_t{65'536}, uint64_t{700'001}, kSize - 1}) {
        a[change] = 2;
        EXPECT_EQ(ZeroStatesFrom(a.data(), &aWritten, 0, kSize), change);
        EXPECT_EQ(ZeroStatesBoth(a.data(), &aWritten, 0, b.data(), &bWritten, 0, kSize), change);
        EXPECT_EQ(ZeroStatesBoth(b.data(), &bWritten, 1, a.data(), &aWritten, 0, kSize - 1), change);
        a[change] = 0;
    }
    // And a changed stretch as long, up to the first matched element.
    std::vector<uint8_t> changed(kSize, 1);
    for (const uint64_t match : {uint64_t{65'535}, uint64_t{65'536}, uint64_t{700'001}, kSize - 1}) {
        changed[match] = 0;
        EXPECT_EQ(NonZeroStatesFrom(changed.data(), &aWritten, 0, kSize), match);
        EXPECT_EQ(NonZeroStatesFrom(changed.data(), &aWritten, 9, kSize), match - 9);
        changed[match] = 1;
    }
    EXPECT_EQ(NonZeroStatesFrom(changed.data(), &aWritten, 4, kSize), kSize - 4);
}

// State vectors whose unwritten blocks hold zeros, as the engine's do: the counts that skip unwritten
// blocks without reading them equal plain counts, from every kind of place (inside a written block, an
// unwritten one, at a block's edge) and for runs that cross many blocks of either kind.
TEST(BinaryByteScansTest, CountsThatSkipUnwrittenBlocksAgreeWithPlainCounts) {
    constexpr uint64_t kBlock = WrittenBlocks::kBlock;
    std::mt19937_64 random(17);
    for (int round = 0; round < 40; ++round) {
        const uint64_t size = kBlock * (1 + random() % 200) + random() % kBlock;
        std::vector<uint8_t> a(size, 0);
        std::vector<uint8_t> b(size, 0);
        WrittenBlocks aWritten(size);
        WrittenBlocks bWritten(size);
        // Written blocks hold runs of states and zeros; some written blocks hold zeros only.
        for (auto [states, written] : {std::pair{&a, &aWritten}, std::pair{&b, &bWritten}}) {
            const int runs = static_cast<int>(random() % 12);
            for (int k = 0; k < runs; ++k) {
                const uint64_t from = random() % size;
                const uint64_t to = std::min(size, from + 1 + random() % (round % 2 == 0 ? 64 : 3 * kBlock));
                const bool zeros = random() % 4 == 0;
                written->MarkRange(from, to);
                for (uint64_t i = from; i < to; ++i) {
                    (*states)[i] = zeros ? 0 : static_cast<uint8_t>(1 + random() % 3);
                }
            }
        }
        const auto plainOne = [](const std::vector<uint8_t>& s, uint64_t i, uint64_t end) {
            uint64_t n = 0;
            while (i + n < end && s[i + n] == 0) {
                ++n;
            }
            return n;
        };
        const auto plainChanged = [](const std::vector<uint8_t>& s, uint64_t i, uint64_t end) {
            uint64_t n = 0;
            while (i + n < end && s[i + n] != 0) {
                ++n;
            }
            return n;
        };
        for (int probe = 0; probe < 200; ++probe) {
            const uint64_t i =
                probe % 3 == 0 ? (random() % (size / kBlock + 1)) * kBlock % size : random() % size;
            const uint64_t end = i + random() % (size - i + 1);
            EXPECT_EQ(ZeroStatesFrom(a.data(), &aWritten, i, end), plainOne(a, i, end)) << i << " " << end;
            EXPECT_EQ(ZeroStatesFrom(a.data(), nullptr, i, end), plainOne(a, i, end));
            EXPECT_EQ(NonZeroStatesFrom(a.data(), &aWritten, i, end), plainChanged(a, i, end))
                << i << " " << end;
            EXPECT_EQ(NonZeroStatesFrom(a.data(), nullptr, i, end), plainChanged(a, i, end));
            const uint64_t j = random() % size;
            const uint64_t n = random() % (std::min(size - i, size - j) + 1);
            uint64_t both = 0;
            while (both < n && a[i + both] == 0 && b[j + both] == 0) {
                ++both;
            }
            EXPECT_EQ(ZeroStatesBoth(a.data(), &aWritten, i, b.data(), &bWritten, j, n), both)
                << i << " " << j;
            EXPECT_EQ(ZeroStatesBoth(a.data(), nullptr, i, b.data(), &bWritten, j, n), both);
            EXPECT_EQ(ZeroStatesBoth(a.data(), &aWritten, i, b.data(), nullptr, j, n), both);
            for (uint64_t k = i; k < std::min(size, i + 100); ++k) {
                if (a[k] != 0) {
                    ASSERT_TRUE(aWritten.IsWritten(k));
                }
            }
        }
    }
}

} // namespace
