// A side's title shortened in its middle to fit a width.
#include "ui/framework/SideTitle.h"

#include <gtest/gtest.h>

#include <string>

namespace ondrix::konfa {
namespace {

// Ten units of width per UTF-16 unit, so a cut inside a pair or before a mark would still "fit".
int Measure(std::u16string_view text) {
    return static_cast<int>(text.size()) * 10;
}

struct ShortenCase {
    std::u16string title;
    int width;
    std::u16string shown;
};

TEST(SideTitle, ShortensInTheMiddleByWholeCharacters) {
    const std::u16string face = u"\U0001F600";                   // a surrogate pair
    const std::u16string accented = u"e\u0301";                  // e and a combining acute accent
    const std::u16string family = u"\U0001F468\u200D\U0001F469"; // two faces joined
    const ShortenCase cases[] = {
        {u"Mine", 40, u"Mine"},
        {u"Mine", 1000, u"Mine"},
        {u"abcdefgh", 50, u"ab\u2026gh"},
        {u"abcdefgh", 40, u"a\u2026gh"},
        {u"abcdefgh", 10, u"\u2026"},
        {u"abcdefgh", 0, u"\u2026"},
        // Four units fit beside the ellipsis: the pair goes whole rather than leaving a half.
        {u"ab" + face + u"cdef", 50, u"ab\u2026ef"},
        {u"ab" + face + face + u"cd", 60, u"ab\u2026cd"},
        {u"ab" + face + face + u"cd", 70, u"ab\u2026" + face + u"cd"},
        // The accent stays with its e, or both go.
        {u"x" + accented + accented + u"yz", 40, u"x\u2026yz"},
        {u"ab" + accented + u"mnop" + accented + u"q", 50, u"a\u2026" + accented + u"q"},
        // A joined sequence is one character.
        {u"a" + family + u"bcdefg", 50, u"a\u2026fg"},
        {u"a" + family + u"bcdefg", 90, u"a" + family + u"\u2026fg"},
    };
    for (const ShortenCase& c : cases) {
        std::u16string shown = ShortenTitleInMiddle(c.title, c.width, Measure);
        EXPECT_EQ(shown, c.shown) << "width " << c.width;
        if (shown != c.title && shown.size() > 1) {
            EXPECT_LE(Measure(shown), c.width);
        }
    }
}

TEST(SideTitle, BoundariesKeepPairsMarksAndJoinedSequencesWhole) {
    EXPECT_EQ(CharacterBoundaries(u""), std::vector<size_t>({0}));
    EXPECT_EQ(CharacterBoundaries(u"ab"), std::vector<size_t>({0, 1, 2}));
    EXPECT_EQ(CharacterBoundaries(u"a\U0001F600b"), std::vector<size_t>({0, 1, 3, 4}));
    EXPECT_EQ(CharacterBoundaries(u"e\u0301\u0302x"), std::vector<size_t>({0, 3, 4}));
    EXPECT_EQ(CharacterBoundaries(u"\U0001F468\u200D\U0001F469!"), std::vector<size_t>({0, 5, 6}));
    // A lone surrogate is a character of its own, never joined to what follows.
    EXPECT_EQ(CharacterBoundaries(std::u16string(1, char16_t(0xD800)) + u"a"),
              std::vector<size_t>({0, 1, 2}));
}

} // namespace
} // namespace ondrix::konfa
