// The values of the syntax highlighting page: a style's foreground colour, and the generic languages.
#include "ui/preferences/SyntaxPageValues.h"

#include "foundation/CharacterTables.h"
#include "foundation/Numbers.h"
#include "foundation/TextHelpers.h"

#include <algorithm>
#include <utility>

namespace ondrix::konfa {

namespace {

// Turns the flat key-and-text map of language definitions into values a page can edit, and back. A
// generic language is scattered over that map: its id leads to a description and file patterns,
// and the patterns in turn end the keys of its lexer and word lists. Reading follows that chain;
// writing clears the generic keys and lays them down afresh, so two languages with the same
// patterns would share keys.
constexpr char16_t kForePrefix[] = u"fore:#";
constexpr char16_t kDescriptionPrefix[] = u"genericlanguage.description.";
constexpr char16_t kPatternsPrefix[] = u"file.patterns.";
constexpr char16_t kGenericLexer[] = u"generic";

// The keys of fields 3 to 10, each followed by the language's patterns.
constexpr const char16_t* kWordListKeys[] = {u"keywords.",  u"keywords2.", u"keywords8.", u"keywords3.",
                                             u"keywords4.", u"keywords5.", u"keywords6.", u"keywords7."};

bool StartsWith(const std::u16string& text, const std::u16string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Folds one UTF-16 unit at a time, so the length stays the same; the result serves just as a sort
// key.
std::u16string Folded(const std::u16string& text) {
    std::u16string folded = text;
    for (char16_t& c : folded)
        c = base::CaseFoldTable[c];
    return folded;
}

std::u16string ValueOf(const PropertyMap& map, const std::u16string& key) {
    auto found = map.find(key);
    return found != map.end() ? found->second : std::u16string();
}

} // namespace

SyntaxColour ReadStyleForeColour(const std::u16string& value) {
    if (!base::StartsWithNoCase(value, kForePrefix))
        return 0;
    return ParseHexColour(value.substr(std::char_traits<char16_t>::length(kForePrefix)));
}

std::u16string FormatStyleForeColour(SyntaxColour colour) {
    static const char16_t kDigits[] = u"0123456789ABCDEF";
    std::u16string digits;
    // Takes the lowest four bits and puts their digit in front: 0x1A2B grows as B, 2B, A2B, 1A2B
    // and is then padded to 001A2B. Black skips the loop and becomes six zeros.
    for (SyntaxColour rest = colour; rest != 0; rest >>= 4)
        digits.insert(digits.begin(), kDigits[rest & 0xF]);
    if (digits.size() < 6)
        digits.insert(digits.begin(), 6 - digits.size(), u'0');
    return kForePrefix + digits;
}

std::vector<GenericLanguageRecord> ReadGenericLanguages(const PropertyMap& map) {
    std::vector<std::pair<std::u16string, std::u16string>> described;
    const std::u16string prefix = kDescriptionPrefix;
    // The map is ordered, so the description keys stand together and the walk stops at the first
    // other key. A language without a description key is not found.
    for (auto it = map.lower_bound(prefix); it != map.end() && StartsWith(it->first, prefix); ++it)
        described.emplace_back(it->first, it->second);
    // Stable, so descriptions that differ in case alone keep the order of their ids.
    std::stable_sort(described.begin(), described.end(),
                     [](const auto& a, const auto& b) { return Folded(a.second) < Folded(b.second); });
    std::vector<GenericLanguageRecord> records;
    for (const auto& [key, description] : described) {
        GenericLanguageRecord record;
        record[glId] = key.substr(prefix.size());
        record[glDescription] = description;
        record[glPatterns] = ValueOf(map, kPatternsPrefix + record[glId]);
        // Word list i lands in field 3 + i: i = 2 reads "keywords8." into field 5, i = 7 reads
        // "keywords7." into field 10.
        for (size_t i = 0; i < std::size(kWordListKeys); ++i)
            record[glKeywords + i] = ValueOf(map, kWordListKeys[i] + record[glPatterns]);
        records.push_back(std::move(record));
    }
    return records;
}

void WriteGenericLanguages(PropertyMap& map, const std::vector<GenericLanguageRecord>& records) {
    for (auto it = map.begin(); it != map.end();) {
        bool generic = StartsWith(it->first, kDescriptionPrefix) || StartsWith(it->first, kPatternsPrefix) ||
                       (StartsWith(it->first, u"lexer.") && it->second == kGenericLexer);
        // Word lists match by prefix alone, so a language whose patterns were edited leaves
        // nothing under the old ones.
        for (const char16_t* key : kWordListKeys)
            generic = generic || StartsWith(it->first, key);
        it = generic ? map.erase(it) : std::next(it);
    }
    for (const GenericLanguageRecord& record : records) {
        map[kDescriptionPrefix + record[glId]] = record[glDescription];
        map[kPatternsPrefix + record[glId]] = record[glPatterns];
        map[u"lexer." + record[glPatterns]] = kGenericLexer;
        for (size_t i = 0; i < std::size(kWordListKeys); ++i)
            map[kWordListKeys[i] + record[glPatterns]] = record[glKeywords + i];
    }
}

int FindRepeatedPatterns(const std::vector<GenericLanguageRecord>& records) {
    // The comparison is of whole texts: "*.a;*.b" and "*.b;*.a" count as different, two empty ones
    // as equal.
    for (size_t i = 1; i < records.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (records[i][glPatterns] == records[j][glPatterns])
                return static_cast<int>(i);
    return -1;
}

GenericLanguageRecord NewGenericLanguage(const std::u16string& description) {
    return {u"{" + base::NewGuidString() + u"}",
            description,
            u"*.ext1;*.ext2;*.ext3",
            u"KEYWORD1 KEYWORD2 KEYWORD3",
            u"KEYWORD4 KEYWORD5 KEYWORD6",
            u"KEYWORD7 KEYWORD8 KEYWORD9",
            u":= + - * / ^ < > <= >= == = [ ] ( )",
            u"//",
            u"/* (*",
            u"*/ *)",
            u"false"};
}

} // namespace ondrix::konfa
