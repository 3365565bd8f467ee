// The state vectors' room: long stretches filled with views of shared pages read and write as plain
// memory does, and comparisons against an empty file give the states and records of written stretches.
#include "engine/binary/StateRoom.h"

#include "engine/binary/BinaryEngine.h"

#include "BinaryTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace ondrix::konfa;
using namespace ondrix::konfa::engine;
using konfa::testing::BinaryComparison;
using konfa::testing::DescribeBinary;

namespace {

constexpr size_t kMiB = size_t{1} << 20;

struct Room {
    explicit Room(size_t bytes) : bytes(bytes), room(static_cast<uint8_t*>(AllocateStateRoom(bytes))) {}
    ~Room() { FreeStateRoom(room, bytes); }
    Room(const Room&) = delete;
    Room& operator=(const Room&) = delete;
    size_t bytes;
    uint8_t* room;
};

// The first place where the room differs from the expected bytes, or -1.
long long FirstDifference(const Room& room, const std::vector<uint8_t>& expected) {
    const auto at = std::mismatch(expected.begin(), expected.end(), room.room).first;
    return at == expected.end() ? -1 : static_cast<long long>(at - expected.begin());
}

TEST(StateRoomTest, FillsAsMemsetDoes) {
    struct Fill {
        size_t from;
        size_t to;
        uint8_t value;
    };
    struct Case {
        const char* what;
        size_t bytes;
        std::vector<Fill> fills;
    };
    const Case cases[] = {
        {"small room", 100, {{0, 100, 3}, {10, 20, 2}}},
        {"just below a mapping", kMiB - 1, {{1, kMiB - 1, 1}}},
        {"a whole mapped room", 13 * kMiB, {{0, 13 * kMiB, 3}}},
        {"unaligned ends", 9 * kMiB + 123, {{77, 9 * kMiB + 100, 2}}},
        {"a stretch shorter than the shared pages", 9 * kMiB, {{4096, 4 * kMiB + 4095, 3}}},
        {"a stretch just as long as the shared pages", 9 * kMiB, {{4096, 4 * kMiB + 4096, 3}}},
        {"fills over fills",
         21 * kMiB + 5,
         {{0, 21 * kMiB + 5, 3},
          {kMiB + 3, 17 * kMiB, 2},
          {5 * kMiB, 5 * kMiB + 10, 1},
          {0, 4096, 0},
          {6 * kMiB - 1, 20 * kMiB + 1, 0},
          {2 * kMiB, 19 * kMiB, 1}}},
        {"zeros over zeros", 9 * kMiB, {{0, 9 * kMiB, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Room room(c.bytes);
        ASSERT_NE(room.room, nullptr);
        std::vector<uint8_t> expected(c.bytes, 0);
        EXPECT_EQ(FirstDifference(room, expected), -1) << "fresh room is zeroed";
        for (const Fill& fill : c.fills) {
            FillStateRoom(room.room, room.bytes, fill.from, fill.to, fill.value);
            std::fill(expected.begin() + static_cast<std::ptrdiff_t>(fill.from),
                      expected.begin() + static_cast<std::ptrdiff_t>(fill.to), fill.value);
            ASSERT_EQ(FirstDifference(room, expected), -1) << fill.from << ".." << fill.to;
        }
        // Single states written afterwards, as the trailing element and later passes write them.
        for (size_t at : {size_t{0}, c.bytes / 3, c.bytes / 2 + 1, c.bytes - 1}) {
            room.room[at] = 1;
            expected[at] = 1;
        }
        EXPECT_EQ(FirstDifference(room, expected), -1);
    }
}

TEST(StateRoomTest, WritingOneViewChangesNoOther) {
    // Three rooms filled with the same state share its pages; a write goes to its own room and place only,
    // also where another view of the same room shows the same shared page (4 MiB further on).
    const size_t bytes = 12 * kMiB;
    Room first(bytes);
    Room second(bytes);
    FillStateRoom(first.room, bytes, 0, bytes, 3);
    FillStateRoom(second.room, bytes, 0, bytes, 3);
    first.room[5 * kMiB] = 1;
    first.room[kMiB + 7] = 2;
    std::vector<uint8_t> expected(bytes, 3);
    expected[5 * kMiB] = 1;
    expected[kMiB + 7] = 2;
    EXPECT_EQ(FirstDifference(first, expected), -1);
    EXPECT_EQ(FirstDifference(second, std::vector<uint8_t>(bytes, 3)), -1);
    Room third(bytes);
    FillStateRoom(third.room, bytes, 0, bytes, 3);
    EXPECT_EQ(FirstDifference(third, std::vector<uint8_t>(bytes, 3)), -1);
}

std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(n, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(random() & 0xFF);
    }
    return bytes;
}

// The first file with scattered substitutions and a few insertions.
std::string Edited(std::string bytes, unsigned seed) {
    std::mt19937 random(seed);
    for (int k = 0; k < 40; ++k) {
        bytes[random() % bytes.size()] ^= 0x5A;
    }
    for (int k = 0; k < 3; ++k) {
        bytes.insert(random() % bytes.size(), "inserted");
    }
    return bytes;
}

TEST(StateRoomTest, ComparisonsAgainstAnEmptyFileGiveTheResultsOfWrittenStates) {
    // Every state vector, change list and count of two- and three-file comparisons with an empty file in
    // each place, with shared pages and with every state written; byte and word elements (odd sizes: a
    // short last element), with and without anchors.
    const std::string x = RandomBytes(9 * kMiB + 5, 1);
    const std::string y = Edited(x, 2);
    struct Case {
        const char* what;
        std::vector<std::string> files;
        int32_t format;
        BinaryOptions::AnchorList pair1Anchors;
    };
    const Case cases[] = {
        {"two files", {x, y}, Byte, {}},
        {"two files, words", {x, y}, Word, {}},
        {"two files, anchors against the missing file", {x, y}, Byte, {{kMiB, 0}, {6 * kMiB + 3, 0}}},
        {"two files, the second empty", {x, ""}, Byte, {}},
        {"three files, the first empty", {"", x, y}, Word, {}},
        {"three files, the middle empty", {x, "", y}, Byte, {}},
        {"three files, the middle empty, words", {x, "", y}, Word, {}},
        {"three files, the last empty", {x, y, ""}, DoubleWord, {}},
        {"three files, none empty", {x, y, Edited(y, 3)}, Byte, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BinaryOptions options;
        options.elementFormat = c.format;
        options.anchors[1] = c.pair1Anchors;
        BinaryComparison comparison;
        const bool before = SetSharedStatePagesEnabled(true);
        auto shared = comparison.Run(c.files, options);
        SetSharedStatePagesEnabled(false);
        auto written = comparison.Run(c.files, options);
        SetSharedStatePagesEnabled(before);
        for (size_t v = 0; v < 4; ++v) {
            EXPECT_TRUE(shared->states[v] == written->states[v]) << "state vector " << v;
        }
        for (int p = 0; p < 2; ++p) {
            EXPECT_EQ(DescribeBinary(shared->changes[p]), DescribeBinary(written->changes[p]))
                << "pair " << p;
            EXPECT_EQ(shared->changedBlocks[p], written->changedBlocks[p]) << "pair " << p;
        }
        // A copy, as documents take them, holds the same states.
        BinaryEngine copy(*shared);
        for (size_t v = 0; v < 4; ++v) {
            EXPECT_TRUE(copy.states[v] == written->states[v]) << "copied state vector " << v;
        }
    }

    // What the two-file comparison keeps of file 1 against the missing third file: every element removed,
    // one record per stretch between anchors.
    BinaryComparison comparison;
    BinaryOptions options;
    options.anchors[1] = {{kMiB, 0}};
    auto engine = comparison.Run({x, y}, options);
    ASSERT_EQ(engine->states[2].size(), y.size());
    EXPECT_TRUE(std::all_of(engine->states[2].begin(), engine->states[2].end(),
                            [](uint8_t state) { return state == DiffConstants::Removed; }));
    EXPECT_TRUE(engine->states[3].empty());
    EXPECT_EQ(DescribeBinary(engine->changes[1]), "{0,0," + std::to_string(kMiB) + ",0,3}{" +
                                                      std::to_string(kMiB) + ",0," +
                                                      std::to_string(y.size() - kMiB) + ",0,3}");
}

} // namespace
