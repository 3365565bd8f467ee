// The quick byte comparison of two files: short reads before the end are not a difference.
#include "engine/text/DiffTextLines.h"
#include "foundation/tests/TestStreams.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

using namespace ondrix::konfa::engine;
using konfa::testing::ScriptedStream;

namespace {

// Feeds two patterned byte vectors through scripted streams into the engine's quick comparison and
// reads the verdict from pair 0's change list, which stays empty for equal content. Bytes builds
// the content and Differ runs one comparison, with the short read scripted for the first stream
// alone. A changedAt of 0 leaves the pattern as it is.
std::vector<uint8_t> Bytes(size_t size, uint8_t changedAt = 0) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        // The i / 251 term keeps the pattern from repeating every 256 bytes: byte 0 is 0, byte 256
        // is 1793 mod 256 = 1.
        bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    }
    if (changedAt != 0) {
        bytes[size - changedAt] ^= 0x20;
    }
    return bytes;
}

bool Differ(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
            std::optional<size_t> shortReadAtCall) {
    ScriptedStream::Script first;
    first.content = a;
    first.shortReadAtCall = shortReadAtCall;
    ScriptedStream::Script second;
    second.content = b;
    ondrix::platform::ComPtr<ScriptedStream> one = new ScriptedStream(first);
    ondrix::platform::ComPtr<ScriptedStream> two = new ScriptedStream(second);
    DiffTextLines engine;
    engine.QuickCompare(one.Get(), two.Get());
    EXPECT_TRUE(engine.GetErrors(-1).empty());
    return !engine.changes[0].empty();
}

TEST(QuickCompareTest, ShortReadsBeforeTheEndAreNotADifference) {
    const std::vector<uint8_t> bytes = Bytes(300'000);
    for (const std::optional<size_t> shortAt : {std::optional<size_t>(), std::optional<size_t>(1),
                                                std::optional<size_t>(2), std::optional<size_t>(3)}) {
        EXPECT_FALSE(Differ(bytes, bytes, shortAt)) << shortAt.value_or(0);
        EXPECT_TRUE(Differ(bytes, Bytes(300'000, 5), shortAt)) << shortAt.value_or(0);
        // The pattern depends on the index alone, so these bytes are a prefix of the longer
        // content and length is the sole difference.
        EXPECT_TRUE(Differ(bytes, Bytes(299'999), shortAt)) << shortAt.value_or(0);
    }
}

} // namespace
