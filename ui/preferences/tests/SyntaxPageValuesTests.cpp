// The syntax page's values: the "fore:#" reader and writer, and the generic languages' records and keys.
#include "ui/preferences/SyntaxPageValues.h"

#include <gtest/gtest.h>

using namespace ondrix::konfa;

namespace {

// Covers the input that the reader has to accept without failing: a missing prefix or missing
// digits give 0, and digits count until the sixth or the first that is not hexadecimal.
TEST(StyleForeColour, ReadsThePrefixWithoutRegardToCaseAndAtMostSixDigits) {
    const struct {
        const char16_t* value;
        SyntaxColour colour;
    } cases[] = {
        {u"fore:#D97A3F", 0xD97A3F},
        {u"FORE:#d97a3f", 0xD97A3F},
        {u"fore:#1234567", 0x123456}, // seven digits read as the first six
        {u"fore:#12G4", 0x12},        // up to the first character that is not hexadecimal
        {u"fore:#", 0},
        {u"back:#FFFFFF", 0}, // no prefix: black
        {u"bold,fore:#FF0000", 0},
        {u"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadStyleForeColour(c.value), c.colour);
}

TEST(StyleForeColour, WritesUpperCaseDigitsZeroPaddedToSix) {
    EXPECT_EQ(FormatStyleForeColour(0xD97A3F), u"fore:#D97A3F");
    // 0xab has two digits, so four zeros go in front and the letters turn to upper case.
    EXPECT_EQ(FormatStyleForeColour(0xab), u"fore:#0000AB");
    EXPECT_EQ(FormatStyleForeColour(0), u"fore:#000000");
    // Six is a minimum width and not a limit: a larger number keeps its seven digits. Reading that
    // back would stop after six and give 0x1ABCDE, so the round trip below stays within 0xFFFFFF.
    EXPECT_EQ(FormatStyleForeColour(0x1ABCDEF), u"fore:#1ABCDEF");
    for (SyntaxColour colour : {0u, 1u, 0xFFFFFFu, 0x00FF00u, 0x0A0B0Cu})
        EXPECT_EQ(ReadStyleForeColour(FormatStyleForeColour(colour)), colour);
}

// The keys form a chain: the id in a description key leads to "file.patterns.{id}", and the
// patterns found there are the ending of the lexer and keyword keys. For {A} that is "*.al", then
// "keywords.*.al". The last three entries belong to no generic language and have to survive
// writing.
PropertyMap TwoLanguages() {
    return {
        {u"genericlanguage.description.{B}", u"beta"},
        {u"genericlanguage.description.{A}", u"Alpha"},
        {u"file.patterns.{A}", u"*.al"},
        {u"file.patterns.{B}", u"*.src;*.pkg"},
        {u"lexer.*.al", u"generic"},
        {u"lexer.*.src;*.pkg", u"generic"},
        {u"keywords.*.al", u"if then"},
        {u"keywords7.*.al", u"true"},
        {u"keywords.*.src;*.pkg", u"begin end"},
        {u"keywords3.*.src;*.pkg", u":="},
        {u"lexer.*.cpp", u"cpp"},
        {u"lexer.*.gen", u"Generic"}, // not exactly "generic": another association
        {u"style.cpp.5", u"fore:#FF0000"},
    };
}

TEST(GenericLanguages, AreReadSortedByDescriptionWithoutRegardToCase) {
    std::vector<GenericLanguageRecord> records = ReadGenericLanguages(TwoLanguages());
    // Two, not four: the *.cpp and *.gen associations have no description and are not generic
    // languages.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0][glId], u"{A}");
    EXPECT_EQ(records[0][glPatterns], u"*.al");
    EXPECT_EQ(records[0][glKeywords], u"if then");
    // The ignore-case field is kept as text under the "keywords7" key, just as operators are kept
    // under "keywords3".
    EXPECT_EQ(records[0][glIgnoreCase], u"true");
    EXPECT_EQ(records[0][glKeywords2], u""); // a missing key reads as empty
    EXPECT_EQ(records[1][glDescription], u"beta");
    EXPECT_EQ(records[1][glOperators], u":=");
}

TEST(GenericLanguages, ChangedPatternsMoveTheWordListsAndOtherLexersStay) {
    PropertyMap map = TwoLanguages();
    std::vector<GenericLanguageRecord> records = ReadGenericLanguages(map);
    // The patterns are part of the key names, so this one change means that the language's lexer
    // and keyword keys have to be renamed.
    records[1][glPatterns] = u"*.src";
    WriteGenericLanguages(map, records);
    EXPECT_EQ(map.at(u"keywords.*.src"), u"begin end");
    EXPECT_EQ(map.at(u"keywords3.*.src"), u":=");
    EXPECT_EQ(map.at(u"lexer.*.src"), u"generic");
    EXPECT_EQ(map.at(u"file.patterns.{B}"), u"*.src");
    // The keys with the old ending must be gone, or the old patterns would still be tied to the
    // generic lexer.
    EXPECT_EQ(map.count(u"keywords.*.src;*.pkg"), 0u);
    EXPECT_EQ(map.count(u"lexer.*.src;*.pkg"), 0u);
    EXPECT_EQ(map.at(u"lexer.*.cpp"), u"cpp");
    EXPECT_EQ(map.at(u"lexer.*.gen"), u"Generic");
    EXPECT_EQ(map.at(u"style.cpp.5"), u"fore:#FF0000");
    // Reading the map again gives the same records, so nothing was lost in the move.
    EXPECT_EQ(ReadGenericLanguages(map), records);
}

TEST(GenericLanguages, EveryLanguageWritesElevenFieldsAndRemovingAllLeavesOtherKeys) {
    PropertyMap map = TwoLanguages();
    GenericLanguageRecord added = NewGenericLanguage(u"New language");
    EXPECT_EQ(added[glId].front(), u'{');
    // 38 characters are the two braces and the 36 characters of a GUID in its usual text form.
    EXPECT_EQ(added[glId].size(), 38u);
    EXPECT_EQ(added[glIgnoreCase], u"false");
    std::vector<GenericLanguageRecord> records = ReadGenericLanguages(map);
    records.push_back(added);
    WriteGenericLanguages(map, records);
    EXPECT_EQ(map.at(u"keywords8.*.ext1;*.ext2;*.ext3"), u"KEYWORD7 KEYWORD8 KEYWORD9");
    EXPECT_EQ(map.at(u"keywords6.*.ext1;*.ext2;*.ext3"), u"*/ *)");
    // An empty list removes all three languages, the newly added one included.
    WriteGenericLanguages(map, {});
    // The extra parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(map, (PropertyMap{{u"lexer.*.cpp", u"cpp"},
                                {u"lexer.*.gen", u"Generic"},
                                {u"style.cpp.5", u"fore:#FF0000"}}));
}

TEST(GenericLanguages, RepeatedPatternsAreFoundExactly) {
    GenericLanguageRecord a = NewGenericLanguage(u"a"), b = NewGenericLanguage(u"b");
    // Two new languages start with the same patterns, which gives 1; -1 means that no patterns are
    // repeated.
    EXPECT_EQ(FindRepeatedPatterns({a, b}), 1);
    // Differs from the other language in letter case alone, and that is enough to count as
    // different.
    b[glPatterns] = u"*.EXT1;*.ext2;*.ext3";
    EXPECT_EQ(FindRepeatedPatterns({a, b}), -1);
    a[glPatterns] = b[glPatterns] = u"";
    // Empty patterns are compared like any others, so two empty ones are a repeat.
    EXPECT_EQ(FindRepeatedPatterns({a, b}), 1);
}

} // namespace
