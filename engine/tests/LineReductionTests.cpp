// Reduced lines and their hashes agree with the masked line under every rule combination.
#include "engine/text/LineReduction.h"

#include "engine/text/TextOptionFlags.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

using namespace ondrix::konfa::engine;

namespace {

// The reduction rules, and the endings a line can have.
constexpr uint32_t kReductionRules[] = {
    TextOptionIgnoreLeadingWhitespace, TextOptionIgnoreAllWhitespace,      TextOptionIgnoreCase,
    TextOptionIgnoreLineEndings,       TextOptionIgnoreTrailingWhitespace, TextOptionCollapseWhitespace};
// Each ending is paired with its length in units, which the Line constructor takes separately. The
// ending must still be appended to the text, so text and length have to be used together.
const std::pair<const char16_t*, unsigned> kLineEndings[] = {{u"", 0}, {u"\n", 1}, {u"\r", 1}, {u"\r\n", 2}};

// The option word of one of the 64 combinations of the rules: bit k of `combination` turns rule k on.
uint32_t RuleFlags(uint32_t combination) {
    // For example, combination 5 is binary 101 and turns on rules 0 and 2, leading white space and
    // case; combination 0 turns on none. The tests loop to 64 because the table has six entries,
    // so a seventh rule needs loops to 128.
    uint32_t flags = 0;
    for (size_t bit = 0; bit < std::size(kReductionRules); ++bit) {
        if ((combination >> bit) & 1) {
            flags |= kReductionRules[bit];
        }
    }
    return flags;
}

// The reduced text as the masked line defines it: its unmasked characters below the limit, mapped.
std::u16string MaskedReduction(uint32_t flags, const Line& line) {
    // Reducing through a MaskedLine instead of the Line gives the tests a second route to the same
    // text, against which the direct one is compared.
    MaskedLine masked(flags, line, {});
    std::u16string out;
    LineReduction(flags).Reduce(masked, out);
    return out;
}

// Gives 0 to 39 units. The characters @ [ ` { are the direct neighbours of A-Z and a-z, so case
// mapping that is off by one at either end of a range shows up. Neither \r nor \n is in the table,
// so the ending a test appends is the only one in the line.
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

// The direct reduction must give the text of the masked line, and Hash must give the hash of
// exactly that text. Lines that are equal under the rules then also hash alike.
TEST(LineReductionTest, MatchesTheMaskedLineForEveryRuleCombination) {
    // The fixed seed makes every run draw the same trials, so the flags and trial number in a
    // failure message are enough to find the case again.
    std::mt19937 random(5);
    for (uint32_t combination = 0; combination < 64; ++combination) {
        const uint32_t flags = RuleFlags(combination);
        const LineReduction reduction(flags);
        for (int trial = 0; trial < 300; ++trial) {
            const auto& [ending, length] = kLineEndings[random() % 4];
            Line line(RandomLineText(random) + ending, length);
            std::u16string fast;
            reduction.Reduce(line, fast);
            ASSERT_EQ(fast, MaskedReduction(flags, line)) << "flags " << flags << " trial " << trial;
            std::u16string buffer;
            EXPECT_EQ(reduction.Hash(line, buffer), HashUnits(fast.data(), fast.size()));
        }
    }
}

// Long lines of text and white space, runs of white space longer than a piece among them, so that
// the pieces Hash and Equal reduce at a time split runs and come out empty.
std::u16string RandomLongLineText(std::mt19937& random) {
    static const char16_t white[] = {u' ', u'\t', u'\u00A0', u'\u3000', u'\f'};
    std::u16string text;
    // The target is at least two pieces and less than five. The last append is not cut to fit, so
    // the text may end up longer than the target.
    const size_t length = LineReduction::kPieceUnits * 2 + random() % (3 * LineReduction::kPieceUnits);
    while (text.size() < length) {
        // Cases 2 and 3 both reach the default, so about half of the draws add a run of a single
        // letter.
        switch (random() % 4) {
        case 0:
            // One white run in three has kPieceUnits to kPieceUnits + 99 units and so fills at
            // least a whole piece; the others have 0 to 5. Each run repeats one character.
            text.append(random() % 3 == 0 ? LineReduction::kPieceUnits + random() % 100 : random() % 6,
                        white[random() % (sizeof white / sizeof white[0])]);
            break;
        case 1:
            text += RandomLineText(random);
            break;
        default:
            text.append(random() % 40, static_cast<char16_t>(u'a' + random() % 26));
            break;
        }
    }
    return text;
}

TEST(LineReductionTest, HasherGivesHashUnitsHoweverTheUnitsAreSplit) {
    std::mt19937 random(17);
    std::u16string units;
    for (size_t i = 0; i < 300; ++i) {
        // The cast keeps the low 16 bits of the draw, so the units may take any value, not just
        // those of valid text.
        units.push_back(static_cast<char16_t>(random()));
    }
    // Every length up to 40 cut at every point, and longer runs cut into random pieces.
    for (size_t length = 0; length <= 40; ++length) {
        const uint64_t expected = HashUnits(units.data(), length);
        // Cuts at 0 and at the full length make one of the two Add calls empty, which must leave
        // the hash as it is.
        for (size_t cut = 0; cut <= length; ++cut) {
            UnitHasher hasher;
            hasher.Add(units.data(), cut);
            hasher.Add(units.data() + cut, length - cut);
            ASSERT_EQ(hasher.Finish(), expected) << length << " cut at " << cut;
        }
    }
    for (int trial = 0; trial < 200; ++trial) {
        const size_t length = random() % units.size();
        UnitHasher hasher;
        for (size_t at = 0; at < length;) {
            // The piece can be 0 units long. Then the position stays where it is, the hasher gets
            // an empty Add between two others, and the loop draws again.
            const size_t piece = std::min<size_t>(length - at, random() % 20);
            hasher.Add(units.data() + at, piece);
            at += piece;
        }
        ASSERT_EQ(hasher.Finish(), HashUnits(units.data(), length)) << trial;
    }
}

TEST(LineReductionTest, LongLinesHashAndCompareAsTheirWholeReducedTexts) {
    std::mt19937 random(8);
    for (uint32_t combination = 0; combination < 64; ++combination) {
        const uint32_t flags = RuleFlags(combination);
        const LineReduction reduction(flags);
        // Both buffers live through all trials of a combination, so whatever an earlier line left
        // in them must not affect a later Hash or Equal.
        std::u16string bufferA;
        std::u16string bufferB;
        for (int trial = 0; trial < 6; ++trial) {
            const auto& [ending, endingLength] = kLineEndings[random() % 4];
            const std::u16string text = RandomLongLineText(random);
            Line line(text + ending, endingLength);
            std::u16string reduced;
            reduction.Reduce(line, reduced);
            ASSERT_EQ(reduced, MaskedReduction(flags, line)) << "flags " << flags << " trial " << trial;
            ASSERT_EQ(reduction.Hash(line, bufferA), HashUnits(reduced.data(), reduced.size()))
                << "flags " << flags << " trial " << trial;
            // Others: white space changed somewhere, one unit changed, cut short, longer, another ending.
            std::vector<Line> others;
            std::u16string changed = text;
            // The position is always that of an existing unit, so the white space goes in before
            // some unit and never after the last one.
            const size_t at = random() % changed.size();
            changed.insert(at, random() % 2 == 0 ? u"  " : u"\t");
            others.emplace_back(changed + ending, endingLength);
            changed = text;
            // No generator here produces '#', so this always changes the line, and no rule can
            // hide it.
            changed[random() % changed.size()] = u'#';
            others.emplace_back(changed + ending, endingLength);
            others.emplace_back(text.substr(0, text.size() - 1 - random() % 5) + ending, endingLength);
            others.emplace_back(text + u" x" + ending, endingLength);
            // If the line already ends in \r\n, this one is identical to it, so the list also
            // holds pairs that are equal under every combination.
            others.emplace_back(text + u"\r\n", 2u);
            others.emplace_back(u"   " + text + u"   " + ending, endingLength);
            for (const Line& other : others) {
                std::u16string otherReduced;
                reduction.Reduce(other, otherReduced);
                // The expected answer comes from the two whole reduced texts, so it may be true or
                // false depending on the rules; Equal has to agree in both cases.
                EXPECT_EQ(reduction.Equal(line, other, bufferA, bufferB), reduced == otherReduced)
                    << "flags " << flags << " trial " << trial;
                EXPECT_EQ(reduction.Hash(other, bufferB),
                          HashUnits(otherReduced.data(), otherReduced.size()));
            }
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
        // Unequal rows must also differ in hash. No hash can promise that for all texts, but it is
        // required for the strings of this table.
        EXPECT_EQ(reduction.Hash(first, a) == reduction.Hash(second, b), c.equal) << c.flags;
    }
}

TEST(LineReductionTest, HashesTellLengthsApart) {
    const std::u16string zeros(40, u'\0');
    // All units are zero, so lengths 0 and 1, 1 and 2, up to 39 and 40 differ in nothing but the
    // count. The hash has to take in the length to tell them apart.
    for (size_t a = 0; a < zeros.size(); ++a) {
        EXPECT_NE(HashUnits(zeros.data(), a), HashUnits(zeros.data(), a + 1)) << a;
    }
    // The same ten units at two different addresses must hash alike, so the result may depend on
    // content only.
    EXPECT_EQ(HashUnits(u"abcdefghij", 10), HashUnits(std::u16string(u"abcdefghij").data(), 10));
}

} // namespace
