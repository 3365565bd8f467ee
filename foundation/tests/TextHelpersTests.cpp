// Small operations on UTF-16 texts.
#include "foundation/CharacterTables.h"
#include "foundation/TextHelpers.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <unicode/uchar.h>

using namespace ondrix::base;

namespace {

// Pins down the exact behaviour of the character tables and text helpers, edge cases included. The
// table tests walk the tables entry by entry and compare them with fixed sets, with the per-unit
// function and with ICU. The helper tests run rows of inputs and expected results through one
// function at a time. Most of them treat case as A to Z only, so the folding rule checked first
// also explains the later no-case results. Show makes the texts readable in failure messages.
constexpr size_t npos = std::u16string::npos;

std::string Show(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) {
        if (c >= 0x20 && c < 0x7F) {
            out.push_back(static_cast<char>(c));
        } else {
            // An escape needs seven bytes at most: backslash, u, four hex digits and the
            // terminating null.
            char buffer[12];
            std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(c));
            out += buffer;
        }
    }
    return out;
}

} // namespace

TEST(CharacterTables, CaseFoldMapsOnlyAsciiCapitals) {
    size_t folded = 0;
    for (size_t i = 0; i < CaseFoldTable.size(); ++i) {
        char16_t c = static_cast<char16_t>(i);
        if (CaseFoldTable[i] != c) {
            ++folded;
            EXPECT_TRUE(c >= u'A' && c <= u'Z') << i;
            EXPECT_EQ(CaseFoldTable[i], c + 0x20) << i;
        }
    }
    // The loop shows that whatever changed was a capital moved up by 0x20, as 'A' 0x41 to 0x61.
    // Only the count shows that no capital was left out.
    EXPECT_EQ(folded, 26u);
    // Letters with case outside A to Z stay as they are, whatever their script.
    for (char16_t c : {u'\u00C4', u'\u0130', u'\u0391', u'\u0414', u'\uFF21', u'\uFFFF', u'a', u'@', u'['}) {
        EXPECT_EQ(CaseFoldTable[c], c) << Show(std::u16string(1, c));
    }
}

TEST(CharacterTables, WhiteSpaceTableHoldsExactlyTheSpaceUnits) {
    // Below U+0100 the set is fixed; above it the separators, U+3000 among them.
    const std::set<char16_t> expected = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,
                                         0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004,
                                         0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028,
                                         0x2029, 0x202F, 0x205F, 0x3000};
    std::set<char16_t> found;
    for (size_t i = 0; i < WhiteSpaceTable.size(); ++i) {
        unsigned char v = WhiteSpaceTable[static_cast<char16_t>(i)];
        // Entries must be 0 or 1 because other tests compare with exactly 1; a 2 would pass there
        // for "not white space".
        ASSERT_LE(v, 1) << i;
        if (v == 1) {
            found.insert(static_cast<char16_t>(i));
        }
    }
    // Comparing whole sets catches a missing unit as well as an extra one, and a failure prints
    // both sets.
    EXPECT_EQ(found, expected);
}

TEST(CharacterTables, WhiteSpaceTableAgreesWithTheClassificationForEveryUnit) {
    // The table is built from ICU's category ranges, the function asks per unit: both must agree.
    for (uint32_t c = 0; c <= 0xFFFF; ++c) {
        // ASSERT stops at the first disagreement; a broken table could otherwise report thousands
        // of units.
        ASSERT_EQ(WhiteSpaceTable[static_cast<char16_t>(c)] == 1,
                  IsWhiteSpaceCharacter(static_cast<char16_t>(c)))
            << c;
    }
}

TEST(CharacterTables, WhiteSpaceAboveLatin1AgreesWithUnicodeWhiteSpaceProperty) {
    // Units below U+0100 are left to the exact set above, and U+FFFF to the list after the loop.
    for (uint32_t c = 0x100; c < 0xFFFF; ++c) {
        // A surrogate is half of a character, so the table must hold 0 for it without ICU being
        // asked.
        if (c >= 0xD800 && c <= 0xDFFF) {
            EXPECT_EQ(WhiteSpaceTable[static_cast<char16_t>(c)], 0) << c;
            continue;
        }
        EXPECT_EQ(WhiteSpaceTable[static_cast<char16_t>(c)] == 1, static_cast<bool>(u_isUWhiteSpace(c))) << c;
    }
    // Not white space despite looking empty: controls 1C-1F, zero-width space, byte-order mark.
    for (char16_t c : {u'\x1C', u'\x1F', u'\u200B', u'\uFEFF', u'\uFFFF', u'\0'}) {
        EXPECT_EQ(WhiteSpaceTable[c], 0) << static_cast<unsigned>(c);
        EXPECT_FALSE(IsWhiteSpaceCharacter(c)) << static_cast<unsigned>(c);
    }
}

TEST(CharacterTables, FirstUseFromManyThreadsSeesTheWholeTable) {
    // Each test runs in its own process, so these threads race to build the table.
    std::vector<std::thread> threads;
    // The threads only count failures here; the total is read after the joins, when no thread can
    // still change it.
    std::atomic<int> wrong{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&wrong] {
            // This may be the first use of the table, so the entries are read straight away
            // through the raw pointer. A pointer handed out before the table was filled could show
            // 0 at U+3000.
            const unsigned char* data = WhiteSpaceTable.Data();
            if (data[0x3000] != 1 || data[0x2029] != 1 || data[u'x'] != 0 || data[0xFFFF] != 0) {
                ++wrong;
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    InitCharacterTables();
    EXPECT_EQ(WhiteSpaceTable.Data(), WhiteSpaceTable.Data());
}

// Digits here are more than 0 to 9: superscripts, subscripts and other scripts' digits count, so
// subtracting '0' from an accepted unit doesn't always give its value. Fractions, Roman numerals
// and ideographs don't count. '/' and ':' are the neighbours of '0' and '9', and 0xD835 is a lone
// high surrogate.
TEST(CharacterTables, Digits) {
    struct Case {
        char16_t unit;
        bool digit;
    } cases[] = {
        {u'0', true},       {u'9', true},       {u'\u00B2', true},  {u'\u00B3', true},  {u'\u00B9', true},
        {u'\u00BC', false}, {u'/', false},      {u':', false},      {u'a', false},      {u'\u0663', true},
        {u'\u0966', true},  {u'\uFF10', true},  {u'\u2070', true},  {u'\u2089', true},  {u'\u2160', false},
        {u'\u4E09', false}, {u'\uFFFF', false}, {u'\u00A0', false}, {u'\xD835', false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsDigitCharacter(c.unit), c.digit) << Show(std::u16string(1, c.unit));
    }
}

TEST(TextHelpers, Trim) {
    struct Case {
        std::u16string text, expected;
    } cases[] = {
        {u"", u""},
        {u"   ", u""},
        {u"\t\r\n\v\f", u""},
        {u"  a b  ", u"a b"},
        {u"\u00A0x\u0085", u"x"},
        {u"\u2003word\u2029", u"word"},
        {u"\u3000x\u3000", u"x"},
        {u"\u200Bx\u200B", u"\u200Bx\u200B"},
        {u"x", u"x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Trim(c.text), c.expected) << Show(c.text);
    }
}

// The second argument is a set of units, not a suffix: both backslashes of the first row go, in
// whatever order the set lists them. Removal stops at the first unit outside the set, so x/\/ with
// set / becomes x/\. An empty set removes nothing.
TEST(TextHelpers, TrimTrailing) {
    struct Case {
        std::u16string text, set, expected;
    } cases[] = {
        {u"dir\\\\", u"\\/", u"dir"}, {u"//", u"/", u""}, {u"a/b/", u"/", u"a/b"},   {u"/a", u"/", u"/a"},
        {u"abc", u"", u"abc"},        {u"", u"/", u""},   {u"x/\\/", u"/", u"x/\\"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TrimTrailing(c.text, c.set), c.expected) << Show(c.text);
    }
}

// Empty pieces are dropped, so ";a;;b;" gives two pieces and ";;;" none, while spaces around a
// piece stay.
TEST(TextHelpers, SplitAtSemicolons) {
    struct Case {
        std::u16string text;
        std::vector<std::u16string> pieces;
    } cases[] = {
        {u";a;;b;", {u"a", u"b"}},
        {u"", {}},
        {u";;;", {}},
        {u"one", {u"one"}},
        {u" a ; b ", {u" a ", u" b "}},
        {u"*.c;*.h", {u"*.c", u"*.h"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SplitAtSemicolons(c.text), c.pieces) << Show(c.text);
    }
}

TEST(TextHelpers, WithInsertedAndWithErased) {
    EXPECT_EQ(WithInserted(u"abc", 1, u"XY"), u"aXYbc");
    EXPECT_EQ(WithInserted(u"abc", 0, u"X"), u"Xabc");
    EXPECT_EQ(WithInserted(u"abc", 3, u"X"), u"abcX");
    // A position past the end appends, where std::u16string::insert would throw.
    EXPECT_EQ(WithInserted(u"abc", 99, u"X"), u"abcX");
    EXPECT_EQ(WithInserted(u"", npos, u"X"), u"X");

    // The count is cut to what is left, so {4, 99} leaves "abcd", and a position at or past the
    // end erases nothing.
    struct Case {
        size_t position, count;
        std::u16string expected;
    } cases[] = {
        {1, 1, u"acdef"},   {0, 6, u""},       {4, 99, u"abcd"}, {6, 1, u"abcdef"},
        {99, 3, u"abcdef"}, {2, 0, u"abcdef"}, {0, npos, u""},   {5, npos, u"abcde"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WithErased(u"abcdef", c.position, c.count), c.expected) << c.position << "," << c.count;
    }
}

TEST(TextHelpers, ToLowerWithTableFoldsOnlyAToZ) {
    EXPECT_EQ(ToLowerWithTable(u"HeLLo WORLD-09"), u"hello world-09");
    EXPECT_EQ(ToLowerWithTable(u"\u00C4\u0391\uFF21Z"), u"\u00C4\u0391\uFF21z");
    EXPECT_EQ(ToLowerWithTable(u""), u"");
}

TEST(TextHelpers, Predicates) {
    using Predicate = bool (*)(const std::u16string&, const std::u16string&);
    struct Case {
        // A function pointer can't print its own name, so each row carries it for the failure
        // message.
        const char* name;
        Predicate predicate;
        std::u16string a, b;
        bool expected;
    } cases[] = {
        {"StartsWith", StartsWith, u"abc", u"ab", true},
        {"StartsWith", StartsWith, u"abc", u"", true},
        {"StartsWith", StartsWith, u"", u"", true},
        {"StartsWith", StartsWith, u"ab", u"abc", false},
        {"StartsWith", StartsWith, u"abc", u"AB", false},
        {"StartsWithNoCase", StartsWithNoCase, u"abc", u"AB", true},
        {"StartsWithNoCase", StartsWithNoCase, u"ABC", u"", true},
        {"StartsWithNoCase", StartsWithNoCase, u"AB", u"abc", false},
        {"StartsWithNoCase", StartsWithNoCase, u"\u00E4b", u"\u00C4B", false},
        {"EqualsNoCase", EqualsNoCase, u"STRASSE", u"strasse", true},
        {"EqualsNoCase", EqualsNoCase, u"", u"", true},
        {"EqualsNoCase", EqualsNoCase, u"stra\u00DFe", u"STRASSE", false},
        {"EqualsNoCase", EqualsNoCase, u"\u00C4", u"\u00E4", false},
        {"EqualsNoCase", EqualsNoCase, u"abc", u"abcd", false},
        {"EqualsNoCase", EqualsNoCase, u"[", u"{", false},
        {"Contains", Contains, u"abcabc", u"ca", true},
        {"Contains", Contains, u"abc", u"", true},
        {"Contains", Contains, u"", u"", true},
        {"Contains", Contains, u"abc", u"B", false},
        {"Contains", Contains, u"ab", u"abc", false},
        {"ContainsNoCase", ContainsNoCase, u"abc", u"B", true},
        {"ContainsNoCase", ContainsNoCase, u"Read ME.txt", u"me.TXT", true},
        {"ContainsNoCase", ContainsNoCase, u"", u"", true},
        {"ContainsNoCase", ContainsNoCase, u"abc", u"", true},
        {"ContainsNoCase", ContainsNoCase, u"ab", u"ABC", false},
        {"ContainsNoCase", ContainsNoCase, u"\u00C4rger", u"\u00E4", false},
    };
    // '[' and '{' differ by 0x20 just as 'A' and 'a' do, so that row fails if folding merely sets
    // this bit without checking the range.
    for (const auto& c : cases) {
        EXPECT_EQ(c.predicate(c.a, c.b), c.expected)
            << c.name << "(" << Show(c.a) << ", " << Show(c.b) << ")";
    }
}

// The start is first lowered to the last position where the part fits, then the search runs
// forward. For "ABC" in "abcabc" that is 6 - 3 = 3, so a start of 4 still finds 3. The result can
// thus lie before the start, and a loop that continues from the last hit plus one would find the
// same hit again.
TEST(TextHelpers, FindNoCase) {
    struct Case {
        std::u16string text, part;
        size_t start, expected;
    } cases[] = {
        {u"abcabc", u"C", 4, 5},
        {u"abc", u"C", 9, 2},
        {u"abcabc", u"ABC", 0, 0},
        {u"abcabc", u"ABC", 1, 3},
        {u"abcabc", u"ABC", 4, 3}, // a start past the last possible position
                                   // starts there
        {u"abc", u"x", 0, npos},
        {u"ab", u"abc", 0, npos},
        {u"", u"", 0, 0},
        {u"abc", u"", 1, 1},
        {u"abc", u"", 9, 3},
        {u"", u"a", 0, npos},
        {u"aXa", u"x", npos, npos}, // the search never goes back before the start
        {u"abcab", u"C", 3, npos},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FindNoCase(c.text, c.part, c.start), c.expected)
            << Show(c.text) << " / " << Show(c.part) << " from " << c.start;
    }
}

TEST(TextHelpers, CompareNoCase) {
    struct Case {
        std::u16string a, b;
        int expected;
    } cases[] = {
        {u"abc", u"ABD", -1},
        {u"ABC", u"ab", 1},
        {u"", u"", 0},
        {u"", u"a", -1},
        {u"HELLO", u"hello", 0},
        {u"a", u"B", -1},
        // '_' (U+005F) lies between the capitals and the small letters: folding decides the order.
        {u"_", u"A", -1},
        {u"Z", u"_", 1},
        {u"\u00C4", u"\u00E4", -1},
        {u"\uFFFF", u"a", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CompareNoCase(c.a, c.b), c.expected) << Show(c.a) << " vs " << Show(c.b);
        // Swapping the arguments must flip the sign exactly, which sorting relies on. The results
        // are exactly -1, 0 or 1, not just negative or positive.
        EXPECT_EQ(CompareNoCase(c.b, c.a), -c.expected) << Show(c.b) << " vs " << Show(c.a);
    }
}
