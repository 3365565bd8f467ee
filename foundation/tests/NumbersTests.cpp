// Numbers as text.
#include "foundation/Numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <set>

using namespace ondrix::base;

// Pins down, to the character, the text that the number helpers produce and the values they read
// back from UTF-16 text. The tests run a table of inputs or single calls against fixed results, so
// rounding, padding, sign handling, wrapping and the point where parsing stops are all part of the
// contract. Integer parsing is checked through both of its entry points, a terminated string and a
// pointer range, which must agree. The tests share no state and can run in any order.
TEST(Numbers, IntegersAsText) {
    EXPECT_EQ(IntToString(0), u"0");
    EXPECT_EQ(IntToString(-42), u"-42");
    EXPECT_EQ(IntToString(INT32_MIN), u"-2147483648");
    EXPECT_EQ(IntToString(INT32_MAX), u"2147483647");
    EXPECT_EQ(UIntToString(0), u"0");
    EXPECT_EQ(UIntToString(UINT32_MAX), u"4294967295");
    EXPECT_EQ(UInt64ToString(0), u"0");
    EXPECT_EQ(UInt64ToString(1234567890123ull), u"1234567890123");
    EXPECT_EQ(UInt64ToString(UINT64_MAX), u"18446744073709551615");
}

// Hex text is upper case, padded with zeros to eight digits and allowed to grow beyond that: 0x1F
// gives 0000001F, while 0x100000000 needs nine digits and keeps them all.
TEST(Numbers, UInt64ToHex) {
    struct Case {
        uint64_t value;
        std::u16string expected;
    } cases[] = {
        {0, u"00000000"},
        {0x1F, u"0000001F"},
        {0xABCDEF12, u"ABCDEF12"},
        {0xFFFFFFFF, u"FFFFFFFF"},
        {0x100000000ull, u"100000000"},
        {UINT64_MAX, u"FFFFFFFFFFFFFFFF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UInt64ToHex(c.value), c.expected) << c.value;
    }
}

// Six decimals are always written for finite values, and the sign of negative zero survives.
// Rounding happens at the sixth decimal: 0.0000015 goes up to 0.000002, while 0.00000049 goes down
// to 0.000000.
TEST(Numbers, FormatDouble) {
    struct Case {
        double value;
        std::u16string expected;
    } cases[] = {
        {0.0, u"0.000000"},
        {-0.0, u"-0.000000"},
        {0.002, u"0.002000"},
        {1.5, u"1.500000"},
        {-2.25, u"-2.250000"},
        {1234567.0, u"1234567.000000"}, // no grouping
        {0.0000015, u"0.000002"},
        {0.00000049, u"0.000000"},
        {1e20, u"100000000000000000000.000000"},
        {std::numeric_limits<double>::infinity(), u"inf"},
        {-std::numeric_limits<double>::infinity(), u"-inf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatDouble(c.value), c.expected) << c.value;
    }
    EXPECT_EQ(FormatDouble(std::nan("")), u"nan");
    // Rounding agrees with the C library's "%f" (this test runs in the classic locale).
    for (double value :
         {0.0000005, 0.125, 2.5e-7, 1.0 / 3.0, 123456.0000005, -9.9999995, 1e15 + 0.3, 5e-324}) {
        // 64 characters are enough for this list: the longest entry, 1e15 + 0.3, takes 16 digits,
        // the point and six decimals.
        char expected[64];
        std::snprintf(expected, sizeof expected, "%f", value);
        EXPECT_EQ(FormatDouble(value), std::u16string(expected, expected + std::strlen(expected))) << value;
    }
    // The largest double has 309 integer digits; nothing is cut.
    EXPECT_EQ(FormatDouble(std::numeric_limits<double>::max()).size(), 309u + 7u);
}

// Every leading minus flips the sign, so two cancel out and three negate. A space or a plus sign
// is not skipped and gives 0. Overflow wraps modulo 2^32, so 4294967297 becomes 1.
TEST(Numbers, ParseInt) {
    struct Case {
        std::u16string text;
        int32_t expected;
    } cases[] = {
        {u"--12", 12},
        {u"-12", -12},
        {u"---12", -12},
        {u" 5", 0},
        {u"12ab", 12},
        {u"", 0},
        {u"-", 0},
        {u"+5", 0},
        {u"007", 7},
        {u"2147483647", 2147483647},
        {u"2147483648", INT32_MIN}, // wraps
        {u"-2147483648", INT32_MIN},
        {u"4294967296", 0}, // wraps
        {u"4294967297", 1},
        {u"1\u06602", 1}, // only ASCII digits count
        {u"\uFF11", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseInt(c.text.c_str()), c.expected);
        EXPECT_EQ(ParseSignedDecimal(c.text.data(), c.text.data() + c.text.size()), c.expected);
    }
    EXPECT_EQ(ParseInt(nullptr), 0);
    const std::u16string digits = u"12345";
    // The range covers only "23"; the 4 and 5 behind it must not be read.
    EXPECT_EQ(ParseSignedDecimal(digits.data() + 1, digits.data() + 3), 23);
    EXPECT_EQ(ParseSignedDecimal(digits.data(), digits.data()), 0);
    // The range decides the end, not a terminator.
    const std::u16string withNul(u"1\0"
                                 u"2",
                                 3);
    EXPECT_EQ(ParseSignedDecimal(withNul.data(), withNul.data() + 3), 1);
}

// The longest valid prefix counts: "1e" has no exponent digits and reads as 1, and text with no
// number at all gives 0.
TEST(Numbers, ParseDouble) {
    struct Case {
        std::u16string text;
        double expected;
    } cases[] = {
        {u"0.002", 0.002}, {u"  -1.25e3xyz", -1250.0},
        {u"\t+7", 7.0},    {u"1,5", 1.0}, // '.' is the decimal point whatever the locale
        {u"1e", 1.0},      {u"abc", 0.0},
        {u"", 0.0},        {u".5", 0.5},
        {u"3.", 3.0},      {u"0x10", 16.0},
        {u"\u00A01", 0.0}, // only ASCII white space is skipped
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(ParseDouble(c.text), c.expected);
    }
    EXPECT_TRUE(std::isinf(ParseDouble(u"1e999")));
}

TEST(Numbers, NewGuidString) {
    std::set<std::u16string> seen;
    for (int i = 0; i < 50; ++i) {
        std::u16string text = NewGuidString();
        // Stops the test on a wrong length, since the code below reads position 14 directly.
        ASSERT_EQ(text.size(), 36u);
        for (size_t p = 0; p < text.size(); ++p) {
            if (p == 8 || p == 13 || p == 18 || p == 23) {
                EXPECT_EQ(text[p], u'-') << p;
            } else {
                EXPECT_TRUE((text[p] >= u'0' && text[p] <= u'9') || (text[p] >= u'A' && text[p] <= u'F'))
                    << p;
            }
        }
        EXPECT_EQ(text[14], u'4'); // a random (version 4) GUID
        seen.insert(text);
    }
    // The set drops duplicates, so a size of 50 means that no GUID came twice.
    EXPECT_EQ(seen.size(), 50u);
}
