#include "engine/LineReduction.h"

#include "engine/TextOptionFlags.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace ondrix::konfa::engine;

namespace {

// The reduced text as the masked line defines it: its unmasked characters below the limit, mapped.
std::u16string MaskedReduction(uint32_t flags, const Line& line) {
    MaskedLine masked(flags, line, {});
    std::u16string out;
    LineReduction(flags).Reduce(masked, out);
    return out;
}

std::u16string RandomLineText(std::mt19937& random) {
    static const char16_t units[] = {u'a',      u'B',      u'z',      u'Z',  u'@',  u'[',      u'`',
                                     u'{',      u' ',      u'\t',     u'\v', u'\f', u'\u00A0', u'\u3000',
                                     u'\u2028', u'\u00C9', u'\u00E9', u'1',  u'~'};
    std::u16string text;
    const size_t length = random() % 40;
    for (size_t i = 0; i < length; ++i) {
        text.push_back(units[random() % (sizeof units / sizeof units[0])]);
    }
    return text;
}

TEST(LineReductionTest, MatchesTheMaskedLineForEveryRuleCombination) {
    const uint32_t rules[] = {
        TextOptionIgnoreLeadingWhitespace, TextOptionIgnoreAllWhitespace,      TextOptionIgnoreCase,
        TextOptionIgnoreLineEndings,       TextOptionIgnoreTrailingWhitespace, TextOptionCollapseWhitespace};
    const std::pair<const char16_t*, unsigned> endings[] = {{u"", 0}, {u"\n", 1}, {u"\r", 1}, {u"\r\n", 2}};
    std::mt19937 random(5);
    for (uint32_t combination = 0; combination < 64; ++combination) {
        uint32_t flags = 0;
        for (int bit = 0; bit < 6; ++bit) {
            if ((combination >> bit) & 1) {
                flags |= rules[bit];
            }
        }
        const LineReduction reduction(flags);
        for (int trial = 0; trial < 300; ++trial) {
            const auto& [ending, length] = endings[random() % 4];
            Line line(RandomLineText(random) + ending, length);
            std::u16string fast;
            reduction.Reduce(line, fast);
            ASSERT_EQ(fast, MaskedReduction(flags, line)) << "flags " << flags << " trial " << trial;
            std::u16string buffer;
            EXPECT_EQ(reduction.Hash(line, buffer), HashUnits(fast.data(), fast.size()));
        }
    }
}

TEST(LineReductionTest, EqualityUnderTheRules) {
    struct Case {
        uint32_t flags;
        const char16_t* first;
        unsigned firstEnding;
        const char16_t* second;
        unsigned secondEnding;
        bool equal;
    };
    const Case cases[] = {
        {0, u"abc\r\n", 2, u"abc\n", 1, false},
        {TextOptionIgnoreLineEndings, u"abc\r\n", 2, u"abc\n", 1, true},
        {TextOptionIgnoreLineEndings, u"abc", 0, u"abc\n", 1, true},
        {0, u"abc", 0, u"abc\n", 1, false},
        {TextOptionIgnoreCase, u"Hello\n", 1, u"hELLO\n", 1, true},
        {0, u"Hello\n", 1, u"hELLO\n", 1, false},
        {TextOptionIgnoreCase, u"\u00C9\n", 1, u"\u00E9\n", 1, false},
        {TextOptionCollapseWhitespace, u"a\tb\n", 1, u"a   b\n", 1, true},
        {TextOptionCollapseWhitespace, u"a b\n", 1, u"ab\n", 1, false},
        {TextOptionIgnoreAllWhitespace, u"a b\n", 1, u"ab\n", 1, true},
        {TextOptionIgnoreLeadingWhitespace, u"  ab\n", 1, u"ab\n", 1, true},
        {TextOptionIgnoreLeadingWhitespace, u"ab  \n", 1, u"ab\n", 1, false},
        {TextOptionIgnoreTrailingWhitespace, u"ab  \n", 1, u"ab\n", 1, true},
    };
    for (const Case& c : cases) {
        LineReduction reduction(c.flags);
        Line first(c.first, c.firstEnding);
        Line second(c.second, c.secondEnding);
        std::u16string a;
        std::u16string b;
        EXPECT_EQ(reduction.Equal(first, second, a, b), c.equal) << c.flags;
        EXPECT_EQ(reduction.Hash(first, a) == reduction.Hash(second, b), c.equal) << c.flags;
    }
}

TEST(LineReductionTest, HashesTellLengthsApart) {
    const std::u16string zeros(40, u'\0');
    for (size_t a = 0; a < zeros.size(); ++a) {
        EXPECT_NE(HashUnits(zeros.data(), a), HashUnits(zeros.data(), a + 1)) << a;
    }
    EXPECT_EQ(HashUnits(u"abcdefghij", 10), HashUnits(std::u16string(u"abcdefghij").data(), 10));
}

} // namespace
