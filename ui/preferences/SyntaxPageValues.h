// The values of the syntax highlighting page: a style's foreground colour, and the generic languages.
#pragma once

#include "ui/textview/syntax/Styles.h"

#include <array>
#include <string>
#include <vector>

// The values of the syntax highlighting page that live in the user's definitions: a style's foreground
// colour ("fore:#" and hexadecimal digits, the style file's 0x00BBGGRR order), and the languages of the
// configurable generic lexer, each a record of eleven texts read from and written back to its keys.

namespace ondrix::konfa {

// The colour of a style value: the digits after a case-insensitive "fore:#", at most six, up to the first
// that is not hexadecimal; black for a value without the prefix.
SyntaxColour ReadStyleForeColour(const std::u16string& value);
// "fore:#" and the colour in upper-case hexadecimal digits, at least six.
std::u16string FormatStyleForeColour(SyntaxColour colour);

// One generic language: 0 its id, 1 the description, 2 the file patterns (';'-separated wildcards),
// 3-5 the three keyword groups, 6 the operators, 7 single-line comment starts, 8 and 9 multi-line
// comment starts and ends, 10 "true" when keywords match without regard to case, else "false".
using GenericLanguageRecord = std::array<std::u16string, 11>;

enum GenericLanguageField : size_t {
    glId = 0,
    glDescription = 1,
    glPatterns = 2,
    glKeywords = 3,
    glKeywords2 = 4,
    glKeywords3 = 5,
    glOperators = 6,
    glLineComment = 7,
    glBlockCommentStart = 8,
    glBlockCommentEnd = 9,
    glIgnoreCase = 10,
};

// The generic languages of a definitions map, sorted by description without regard to case; a missing
// key reads as an empty field.
std::vector<GenericLanguageRecord> ReadGenericLanguages(const PropertyMap& map);
// Removes every generic-language key (and every "lexer." key whose value is exactly "generic"), then
// writes the records' keys in order; a later record's keys win over an earlier one's with the same
// patterns. Other keys stay.
void WriteGenericLanguages(PropertyMap& map, const std::vector<GenericLanguageRecord>& records);
// The first record whose patterns equal (exactly) an earlier record's, or -1.
int FindRepeatedPatterns(const std::vector<GenericLanguageRecord>& records);
// A new language with the default fields, the description given, and a new id.
GenericLanguageRecord NewGenericLanguage(const std::u16string& description);

} // namespace ondrix::konfa
