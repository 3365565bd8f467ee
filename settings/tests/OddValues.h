// Gives every slot of a table a value unlike its default and unlike its neighbours'.
#pragma once

#include "settings/KonfaConfig.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>

namespace konfa::testing {

// Gives every slot of a table a value unlike its default and unlike its neighbours', including the
// values that storage gets wrong most easily: the extremes of 32-bit integers, texts with NUL units,
// lone surrogates, characters outside the BMP, long and empty texts, and NaN payloads, negative zero,
// infinities and subnormal doubles.
inline void FillWithOddValues(ondrix::konfa::CKonfaConfig& config, uint32_t seed) {
    using namespace ondrix::konfa;
    const int32_t longs[] = {INT32_MIN, INT32_MAX, -1, 0, 1, 0x7FFF, -0x8000, 0x00ABCDEF};
    for (int i = 0; i < kLongSettingCount; ++i) {
        int32_t special = longs[(static_cast<uint32_t>(i) + seed) % std::size(longs)];
        config.longs[i] = i % 3 == 0 ? special : static_cast<int32_t>(0x9E3779B9u * (i + 1) ^ seed);
    }
    const std::u16string texts[] = {
        std::u16string(u"nul\0inside\0", 11),
        u"lone \xD800 high and \xDC00 low surrogates",
        u"outside the BMP: \U0001F600 \U00010000",
        u"",
        std::u16string(700, u'x') + u"end",
        u"quotes \" and %41 percent \\ backslash\ttab\r\nnewline",
        u"\u00E9\u4E2D\uFFFF\uFFFE",
    };
    for (int i = 0; i < kStringSettingCount; ++i) {
        config.strings[i] = texts[(static_cast<uint32_t>(i) + seed) % std::size(texts)] + u"#" +
                            std::u16string(1, char16_t(u'A' + i % 26));
    }
    const uint64_t doubles[] = {
        0x7FF8000000000001ull, // quiet NaN with a payload
        0xFFF4000000000000ull, // signalling-pattern NaN, negative
        0x8000000000000000ull, // -0.0
        0x7FF0000000000000ull, // infinity
        0x0000000000000001ull, // smallest subnormal
        std::bit_cast<uint64_t>(std::numeric_limits<double>::max()),
        std::bit_cast<uint64_t>(0.1),
    };
    for (int i = 0; i < kDoubleSettingCount; ++i) {
        config.doubles[i] =
            std::bit_cast<double>(doubles[(static_cast<uint32_t>(i) + seed) % std::size(doubles)]);
    }
}

// Compares two tables bit for bit, slot by slot. `onlyNamed`: reserved slots are not compared.
// `skipStringIndex`: one string slot left out (-1 for none).
inline void ExpectSameValues(const ondrix::konfa::CKonfaConfig& expected,
                             const ondrix::konfa::CKonfaConfig& actual, bool onlyNamed,
                             int skipStringIndex = -1) {
    using namespace ondrix::konfa;
    for (int i = 0; i < kLongSettingCount; ++i) {
        if (!onlyNamed || !expected.GetLongName(i).empty()) {
            EXPECT_EQ(actual.longs[i], expected.longs[i]) << "L" << i;
        }
    }
    for (int i = 0; i < kStringSettingCount; ++i) {
        if (i != skipStringIndex && (!onlyNamed || !expected.GetStringName(i).empty())) {
            EXPECT_TRUE(actual.strings[i] == expected.strings[i]) << "S" << i;
        }
    }
    for (int i = 0; i < kDoubleSettingCount; ++i) {
        EXPECT_EQ(std::bit_cast<uint64_t>(actual.doubles[i]), std::bit_cast<uint64_t>(expected.doubles[i]))
            << "D" << i;
    }
}

} // namespace konfa::testing
