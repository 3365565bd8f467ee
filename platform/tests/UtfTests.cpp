// UTF-8 and UTF-16 conversions at the edges of the system.
#include "platform/Utf.h"

#include <gtest/gtest.h>

using ondrix::platform::Utf16ToUtf8;
using ondrix::platform::Utf8ToUtf16;

// Pins the conversions between UTF-8 and UTF-16 in both directions. Well-formed text maps to its
// usual counterpart, and bytes that are not valid UTF-8 must survive the trip to UTF-16 and back
// unchanged.
TEST(Utf, WellFormedTextConverts) {
    struct Case {
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"", u""},
        {"plain.txt", u"plain.txt"},
        {"caf\xC3\xA9", u"caf\u00E9"},
        {"\xE2\x82\xAC 5", u"\u20AC 5"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"d1/caf\xC3\xA9/\xE2\x82\xAC/x\xF0\x9F\x98\x80y/leaf.txt",
         u"d1/caf\u00E9/\u20AC/x\U0001F600y/leaf.txt"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16) << c.utf8;
        EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8) << c.utf8;
    }
}

TEST(Utf, BytesThatAreNotUtf8RoundTrip) {
    const std::string names[] = {
        "latin1-\xE9t\xE9", // ISO-8859-1 bytes
        "\xFF\xFE",         // never valid
        "\xC0\xAF",         // overlong slash
        "\xED\xA0\x80",     // encoded surrogate
        "cut-\xE2\x82",     // truncated sequence
        "\xF4\x90\x80\x80", // beyond U+10FFFF
    };
    for (const auto& name : names) {
        std::u16string wide = Utf8ToUtf16(name);
        for (char16_t u : wide) {
            // A stray byte travels as a lone low surrogate. A high surrogate in front of one would
            // form a valid pair and convert back to a different character.
            EXPECT_FALSE(u >= 0xD800 && u <= 0xDBFF) << "no high surrogate may appear for " << name;
        }
        EXPECT_EQ(Utf16ToUtf8(wide), name);
    }
    // Pins the exact mapping, which a round trip alone would not: 0xDC00 + 0xE9 = 0xDCE9.
    EXPECT_EQ(Utf8ToUtf16("a\xE9"), std::u16string(u"a\xDCE9"));
}
