// A binary comparison of given bytes for tests, with its records checked against the shown states.
#pragma once

// What the binary engine's tests share: files in a private folder compared through the local file
// system, records in short form, and a check that a pair's records tile both files and agree with the
// element states.

#include "engine/binary/BinaryEngine.h"

#include "platform/Utf.h"
#include "tests/support/LocalFileSystemFake.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace konfa::testing {

// Records as {start0,start1,count0,count1,state}, each state also checked equal to the shown one.
inline std::string DescribeBinary(const ondrix::konfa::engine::ChangeList& records) {
    std::ostringstream out;
    for (const auto& r : records) {
        out << '{' << r.start[0] << ',' << r.start[1] << ',' << r.count[0] << ',' << r.count[1] << ','
            << static_cast<int>(r.GetBlockState()) << '}';
        EXPECT_EQ(r.GetBlockState(), r.GetReportState());
    }
    return out.str();
}

// The records of pair p tile both files' elements in order, shaped as their states say, and every
// element's state is its block's (a Changed block's elements are 1, Unchanged 0, and so on).
inline void CheckPairTiles(const ondrix::konfa::engine::BinaryEngine& engine, int p) {
    using ondrix::konfa::engine::DiffConstants;
    const auto& records = engine.changes[static_cast<size_t>(p)];
    const uint64_t counts[2] = {engine.GetElementCount(p), engine.GetElementCount(p + 1)};
    ASSERT_EQ(engine.states[static_cast<size_t>(2 * p)].size(), counts[0]);
    ASSERT_EQ(engine.states[static_cast<size_t>(2 * p + 1)].size(), counts[1]);
    uint64_t next[2] = {0, 0};
    uint64_t changed = 0;
    for (const auto& r : records) {
        // Packed fields: copied out before the assertions take references.
        const uint64_t start[2] = {r.start[0], r.start[1]};
        const uint64_t count[2] = {r.count[0], r.count[1]};
        ASSERT_EQ(start[0], next[0]) << DescribeBinary(records);
        ASSERT_EQ(start[1], next[1]) << DescribeBinary(records);
        const auto state = r.GetBlockState();
        switch (state) {
        case DiffConstants::Unchanged:
            ASSERT_EQ(count[0], count[1]);
            ASSERT_GT(count[0], 0u);
            break;
        case DiffConstants::Changed:
            ASSERT_GT(count[0], 0u);
            ASSERT_GT(count[1], 0u);
            break;
        case DiffConstants::Inserted:
            ASSERT_EQ(count[0], 0u);
            ASSERT_GT(count[1], 0u);
            break;
        case DiffConstants::Removed:
            ASSERT_GT(count[0], 0u);
            ASSERT_EQ(count[1], 0u);
            break;
        }
        changed += state != DiffConstants::Unchanged ? 1 : 0;
        for (int side = 0; side < 2; ++side) {
            const auto& vector = engine.states[static_cast<size_t>(2 * p + side)];
            for (uint64_t i = start[side]; i < start[side] + count[side]; ++i) {
                ASSERT_EQ(vector[i], static_cast<uint8_t>(state))
                    << "pair " << p << " side " << side << " at " << i;
            }
            next[side] += count[side];
        }
    }
    EXPECT_EQ(next[0], counts[0]);
    EXPECT_EQ(next[1], counts[1]);
    EXPECT_EQ(engine.changedBlocks[p], changed);
}

// Files in a private folder, compared through the local file system.
class BinaryComparison {
public:
    std::u16string Path(const std::string& name, const std::string& bytes) {
        return ondrix::platform::Utf8ToUtf16(dir.Write(name, bytes).string());
    }
    std::u16string Missing(const std::string& name) {
        return ondrix::platform::Utf8ToUtf16((dir / name).string());
    }

    // Compares two or three files with the options; checks that both pairs tile.
    std::unique_ptr<ondrix::konfa::engine::BinaryEngine>
    Run(const std::vector<std::string>& files, const ondrix::konfa::engine::BinaryOptions& options = {},
        ondrix::konfa::engine::AbandonedAdvisor* advisor = nullptr) {
        auto engine = std::make_unique<ondrix::konfa::engine::BinaryEngine>();
        engine->advisor = advisor;
        std::array<std::u16string, 3> paths;
        for (size_t f = 0; f < files.size(); ++f) {
            paths[f] = Path("file" + std::to_string(f) + ".bin", files[f]);
        }
        engine->CompareFiles(paths[0], paths[1], paths[2], options);
        CheckPairTiles(*engine, 0);
        CheckPairTiles(*engine, 1);
        return engine;
    }

    TempDir dir;
    ScopedLocalFileSystem fileSystem;
};

template <class T> std::string Bytes(std::initializer_list<T> values) {
    std::string bytes(values.size() * sizeof(T), '\0');
    size_t at = 0;
    for (T value : values) {
        std::memcpy(bytes.data() + at, &value, sizeof(T));
        at += sizeof(T);
    }
    return bytes;
}

} // namespace konfa::testing
