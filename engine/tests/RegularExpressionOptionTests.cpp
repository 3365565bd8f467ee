// Expression rules as the user edits them: defaults, list text and stored text, damaged lists.
#include "engine/rules/RegularExpressionOption.h"

#include "foundation/ByteStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ondrix::konfa::engine;

namespace {

using Rules = std::vector<RegularExpressionOption>;

// Checks that lists of expression rules survive being written as hexadecimal text and read back,
// that text which cannot be read gives the caller's fallback list, and that a rule compiles into
// an expression with the right fields and case handling. FormatList and ParseList are run as a
// pair, and damaged texts are made by editing or cutting what FormatList returned. This fallback
// list holds a rule that none of the stored lists contains, so a fallback cannot pass for a
// successful load.
const Rules kDefaults = {RegularExpressionOption(u"default", u"", u"", u"*", true, true)};

Rules SampleRules() {
    // The explicit length keeps the NUL and the "b" after it; built from the pointer alone, the
    // string would end at "a".
    std::u16string withNul(u"a\0b", 3);
    return {
        RegularExpressionOption(u"\\d+", u"Numbers", u"abc 123", u"*", true, true),
        RegularExpressionOption(u"^(\\w+)=(.*)$", u"Values of settings", u"key=value", u"2", false, true),
        RegularExpressionOption(u"Größe \U0001F600", u"non-ASCII: ä ß", withNul, u"1,3-4", true, false),
        RegularExpressionOption(),
    };
}

TEST(RegularExpressionOption, Defaults) {
    RegularExpressionOption option;
    EXPECT_EQ(option.Expression, u"");
    EXPECT_EQ(option.Description, u"");
    EXPECT_EQ(option.Sample, u"");
    EXPECT_EQ(option.Fields, u"*");
    EXPECT_FALSE(option.Enabled);
    EXPECT_FALSE(option.Inline);
}

TEST(RegularExpressionOption, ListTextRoundTrips) {
    // The empty list is a case of its own: it must come back empty and not be taken for missing
    // text, which gives the defaults.
    const Rules lists[] = {{}, SampleRules(), {SampleRules()[1]}};
    for (const Rules& list : lists) {
        std::u16string text = RegularExpressionOption::FormatList(list);
        EXPECT_EQ(RegularExpressionOption::ParseList(text, kDefaults), list);
        // Stored text is upper-case hexadecimal, two digits per byte.
        EXPECT_EQ(text.size() % 2, 0u);
        EXPECT_EQ(text.find_first_not_of(u"0123456789ABCDEF"), std::u16string::npos);
    }
}

TEST(RegularExpressionOption, StoredTextOfAnEmptyList) {
    // Header (magic, version 1, flags 4), the list's version 1 and a count of 0.
    EXPECT_EQ(RegularExpressionOption::FormatList({}), u"303037"
                                                       u"4B00000000"
                                                       u"0100000000000000"
                                                       u"0400000000000000"
                                                       u"0100000000000000"
                                                       u"0000000000000000");
}

TEST(RegularExpressionOption, StoredTextOfOneRule) {
    Rules list = {RegularExpressionOption(u"x", u"", u"y", u"*", true, false)};
    std::u16string text = RegularExpressionOption::FormatList(list);
    // Numbers are 8 bytes with the lowest byte first, so 1 is 0100000000000000. A string is its
    // version, its count of units and then two bytes per unit: "x" ends in 7800, and an empty
    // string still stores version and count.
    std::u16string expectedTail = u"0100000000000000" // list version
                                  u"0100000000000000" // count
                                  u"0100000000000000" // rule version
                                  u"01000000000000000100000000000000"
                                  u"7800"                             // Expression "x"
                                  u"01000000000000000000000000000000" // Description ""
                                  u"01000000000000000100000000000000"
                                  u"7900" // Sample "y"
                                  u"01000000000000000100000000000000"
                                  u"2A00" // Fields "*"
                                  u"01"
                                  u"00"; // Enabled, Inline
    ASSERT_GE(text.size(), expectedTail.size());
    // Skips the archive header: magic, version and flags are 8 bytes each, 24 bytes or 48 digits.
    EXPECT_EQ(text.substr(48), expectedTail);
}

TEST(RegularExpressionOption, UnreadableTextGivesTheDefaults) {
    std::u16string good = RegularExpressionOption::FormatList(SampleRules());
    std::u16string newerList = RegularExpressionOption::FormatList({});
    newerList.replace(48, 2, u"02"); // list version 2
    std::u16string hugeCount = RegularExpressionOption::FormatList({});
    // The count follows the list version, so it starts at digit 48 + 16 = 64. Read lowest byte
    // first, these digits are 0x7FFFFFFFFFFFFFFF, far more rules than the text could hold.
    hugeCount.replace(64, 16, u"FFFFFFFFFFFFFF7F");
    std::u16string wrongMagic = good;
    wrongMagic.replace(0, 2, u"31");
    // Besides foreign text, the cases cover an odd number of digits ("303"), a cut in the middle
    // and the loss of just the last byte, which is the last rule's Inline value.
    const std::u16string texts[] = {
        u"",
        u"zz",
        u"not hexadecimal at all",
        u"303",
        good.substr(0, good.size() / 2),
        good.substr(0, good.size() - 2),
        newerList,
        hugeCount,
        wrongMagic,
    };
    for (const std::u16string& text : texts) {
        EXPECT_EQ(RegularExpressionOption::ParseList(text, kDefaults), kDefaults)
            << std::string(text.begin(), text.begin() + std::min<size_t>(text.size(), 40));
    }
}

TEST(RegularExpressionOption, EveryTruncationOfAStoredListFallsBack) {
    std::u16string good = RegularExpressionOption::FormatList(SampleRules());
    // Steps of two digits cut between whole bytes, so the parser sees valid hexadecimal that ends
    // early. The full length is left out because that text does load.
    for (size_t length = 0; length < good.size(); length += 2) {
        EXPECT_EQ(RegularExpressionOption::ParseList(good.substr(0, length), kDefaults), kDefaults) << length;
    }
}

TEST(RegularExpressionOption, AnyNonZeroByteIsTrue) {
    std::u16string text =
        RegularExpressionOption::FormatList({RegularExpressionOption(u"x", u"", u"", u"*", true, true)});
    // The last four digits are the Enabled and Inline bytes of the only rule. Neither 7F nor 80 is
    // the 1 that storing writes.
    text.replace(text.size() - 4, 4, u"7F80");
    Rules loaded = RegularExpressionOption::ParseList(text, kDefaults);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_TRUE(loaded[0].Enabled);
    EXPECT_TRUE(loaded[0].Inline);
}

TEST(RegularExpressionOption, CompileUsesTheFieldsAndTheCaseFlag) {
    RegularExpressionOption rule(u"(a)(B)", u"", u"", u"2", true, true);
    Expression sensitive = rule.Compile(RegexSyntaxPerl);
    // The field text "2" sets index 2, and the list is just long enough to reach it.
    EXPECT_EQ(sensitive.fields, (std::vector<bool>{false, false, true}));
    // "Ab" differs from the pattern's "aB" in the case of both letters, so a match depends on the
    // case flag alone.
    std::u16string text = u"xAbx";
    EXPECT_FALSE(sensitive.regex->Matches(text.data(), text.data() + text.size()));
    Expression insensitive = rule.Compile(RegexCaseInsensitive);
    EXPECT_TRUE(insensitive.regex->Matches(text.data(), text.data() + text.size()));
}

TEST(RegularExpressionOption, RuleThatDoesNotCompileIsReportedWithItsPattern) {
    RegularExpressionOption rule(u"[unclosed", u"Broken", u"", u"*", true, true);
    try {
        rule.Compile(RegexSyntaxPerl);
        FAIL() << "compiled";
    } catch (const BadExpression& e) {
        EXPECT_EQ(e.GetPattern(), u"[unclosed");
        EXPECT_NE(e.GetDetail().find(u"[unclosed"), std::u16string::npos);
    }
    // The stored text keeps such a rule as it is: the user can still see and mend it.
    Rules list = {rule};
    EXPECT_EQ(RegularExpressionOption::ParseList(RegularExpressionOption::FormatList(list), kDefaults), list);
}

} // namespace
