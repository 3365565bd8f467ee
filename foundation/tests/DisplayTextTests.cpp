// Texts shaped for display: shortened in the middle, first lines, comparison without case.
#include "foundation/DisplayText.h"
#include "foundation/WideBitSet.h"

#include "platform/Utf.h"

#include <gtest/gtest.h>

using namespace ondrix::base;

TEST(DisplayText, AbbreviatesTheMiddle) {
    std::u16string hundred;
    for (int i = 0; i < 100; ++i) {
        hundred.push_back(static_cast<char16_t>(u'0' + i % 10));
    }
    // The head is shorter than the tail: 19 + 3 + 38 = 60. The heads expected in this test agree
    // with max/3 minus half the ellipsis, in whole numbers: 60/3 - 3/2 = 19 and 80/3 - 5/2 = 24.
    std::u16string shortened = AbbreviateMiddle(hundred, 60, u"...");
    EXPECT_EQ(shortened, hundred.substr(0, 19) + u"..." + hundred.substr(62));
    EXPECT_EQ(shortened.size(), 60u);

    // A text of exactly max units stays whole. At 61 units with a one-unit ellipsis, two units go
    // and one comes in: 20 + 1 + 39 = 60.
    struct Case {
        std::u16string text;
        size_t max;
        std::u16string ellipsis;
        std::u16string expected;
    } cases[] = {
        {u"short", 60, u"...", u"short"},
        {hundred.substr(0, 60), 60, u"...", hundred.substr(0, 60)},
        {hundred.substr(0, 61), 60, u"\u2026", hundred.substr(0, 20) + u"\u2026" + hundred.substr(22, 39)},
        {hundred, 80, u"/.../", hundred.substr(0, 24) + u"/.../" + hundred.substr(49)},
        // Maxima too small for the ellipsis still give at most max units.
        {hundred, 2, u"...", u".."},
        {hundred, 4, u"...", u"..." + hundred.substr(99)},
    };
    for (const auto& c : cases) {
        std::u16string result = AbbreviateMiddle(c.text, c.max, c.ellipsis);
        EXPECT_EQ(result, c.expected) << ondrix::platform::Utf16ToUtf8(c.text) << " to " << c.max;
        EXPECT_LE(result.size(), c.max);
    }
}

TEST(DisplayText, SplitsTheFirstLine) {
    struct Case {
        std::u16string text;
        std::u16string first;
        std::u16string rest;
    } cases[] = {
        {u"one\ntwo\nthree", u"one", u"two\nthree"},
        {u"one\r\ntwo", u"one\r", u"two"},
        {u"only", u"only", u""},
        {u"ends\n", u"ends", u""},
        {u"\nlead", u"", u"lead"},
        {u"", u"", u""},
    };
    for (const auto& c : cases) {
        // Starts with old content to prove that the output is replaced even when the first line is
        // empty. The newline lands in neither part, while a preceding carriage return stays in the
        // first.
        std::u16string first = u"old";
        EXPECT_EQ(SplitFirstLine(c.text, first), c.rest);
        EXPECT_EQ(first, c.first);
    }
}

TEST(DisplayText, ComparesRangesWithoutCase) {
    // The second range need only match the start of the first, so swapping the arguments changes
    // the result. Case folding covers ASCII letters only: "[" and "{" differ by 0x20, just as "A"
    // and "a" do, yet must stay different.
    struct Case {
        std::u16string a;
        std::u16string b;
        bool equal;
    } cases[] = {
        {u"STRASSE", u"strasse", true},
        {u"Readme.txt", u"README", true}, // b against the start of a
        {u"abc", u"", true},
        {u"", u"", true},
        {u"ab", u"abc", false}, // a too short
        {u"\u00C9", u"\u00E9", false},
        {u"[", u"{", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EqualsNoCase(c.a.data(), c.a.data() + c.a.size(), c.b.data(), c.b.data() + c.b.size()),
                  c.equal)
            << ondrix::platform::Utf16ToUtf8(c.a) << " / " << ondrix::platform::Utf16ToUtf8(c.b);
    }
}

TEST(WideBitSet, KeepsBitsInSixteenBitUnits) {
    WideBitSet bits;
    bits.Resize(17);
    // Bit n sits in unit n / 16, counted from the lowest bit, so 17 bits need two units. Bits 0
    // and 15 make 0x8001, and bit 16 is the lowest bit of the second unit.
    EXPECT_EQ(bits.Units(), std::u16string(2, u'\0'));
    bits.Set(0);
    bits.Set(15);
    bits.Set(16);
    EXPECT_EQ(bits.Units(), (std::u16string{0x8001, 0x0001}));
    EXPECT_TRUE(bits.Test(15));
    EXPECT_FALSE(bits.Test(14));
    bits.Set(17); // beyond the count: ignored
    EXPECT_FALSE(bits.Test(17));
    EXPECT_EQ(bits.Units()[1], 0x0001);

    bits.Resize(16);
    EXPECT_EQ(bits.Units(), std::u16string(1, char16_t{0x8001}));
    bits.Resize(3); // bits past the count inside the last unit stay
    EXPECT_EQ(bits.Units(), std::u16string(1, char16_t{0x8001}));
    EXPECT_EQ(bits.Size(), 3u);
    // Clearing bit 0 touches that bit alone: bit 15, now past the count of 3, stays and leaves
    // 0x8000.
    bits.Set(0, false);
    EXPECT_EQ(bits.Units(), std::u16string(1, char16_t{0x8000}));
    bits.Resize(0);
    EXPECT_TRUE(bits.Units().empty());
}
