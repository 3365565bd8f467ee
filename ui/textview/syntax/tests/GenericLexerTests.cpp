// The generic lexer over plain byte documents.
#include "ui/textview/syntax/GenericLexer.h"

#include "ui/textview/syntax/Styles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The generic lexer over plain byte documents: each case names a text and, for some of its pieces, the
// style every byte of the piece must have.

namespace {

using namespace ondrix::konfa;
using namespace ondrix::konfa::generic_style;

// Runs the generic lexer over texts held in memory and checks styles byte by byte. The document
// starts out filled with 0xEE, so a byte the lexer skipped shows up. Check colours a case's text
// in one call and then compares the named pieces; other tests drive Start, RunUntil, LongestMatch
// and MatchHere themselves, where Start has to come first as it gives the lexer its document.
// TwinCatLists and Lists build the word lists, whose place in the array decides what each one
// means.
class TextDocument : public LexerDocument {
public:
    explicit TextDocument(std::string text) : m_text(std::move(text)), m_styles(m_text.size(), 0xEE) {}
    uint64_t Length() const override { return m_text.size(); }
    // at() throws for a position outside the text, so a lexer that reads past the end fails the
    // test instead of getting a stray byte.
    uint8_t CharAt(uint64_t position) override { return static_cast<uint8_t>(m_text.at(position)); }
    uint8_t StyleAt(uint64_t position) override { return m_styles.at(position); }
    void SetStyles(uint64_t from, uint64_t to, uint8_t style) override {
        // The two ends may come in either order: from 5 to 2 styles positions 2, 3 and 4.
        for (uint64_t p = std::min(from, to); p < std::max(from, to); ++p) {
            m_styles.at(p) = style;
        }
    }
    const std::string& Text() const { return m_text; }
    const std::vector<uint8_t>& Styles() const { return m_styles; }

private:
    // Has to stay declared before m_styles: members are initialised in this order, and m_styles
    // takes its size from m_text once the argument has been moved into it.
    std::string m_text;
    std::vector<uint8_t> m_styles;
};

// The word lists of the built-in TwinCAT definitions, as colouring builds them.
WordListTexts TwinCatLists(const std::string& caseInsensitive = "false") {
    PropertyMap map = BuiltInGenericLanguages();
    WordListTexts lists;
    const char16_t* groups[] = {u"keywords",  u"keywords2", u"keywords3", u"keywords4",
                                u"keywords5", u"keywords6", u"keywords7", u"keywords8"};
    for (size_t k = 0; k < 8; ++k) {
        std::u16string value = map[std::u16string(groups[k]) + u".*.exp"];
        lists[k] = std::string(value.begin(), value.end());
    }
    // List 6 holds no words but the switch for ignoring case, so the value read from keywords7
    // gives way to the caller's.
    lists[6] = caseInsensitive;
    return lists;
}

struct Piece {
    std::string text;
    int style;
    // How many earlier matches to pass over. In a:=b=c the first = lies inside := at offset 2, so
    // occurrence 1 names the one at offset 4.
    size_t occurrence = 0;
};

struct Case {
    const char* name;
    WordListTexts lists;
    std::string text;
    std::vector<Piece> pieces;
};

void Check(const Case& c) {
    TextDocument document(c.text);
    GenericLexer::Colourise(0, document.Length(), 0, c.lists, document);
    for (uint8_t style : document.Styles()) {
        ASSERT_NE(style, 0xEE) << c.name << ": a position was left unstyled";
    }
    for (const Piece& piece : c.pieces) {
        size_t at = c.text.find(piece.text);
        for (size_t i = 0; i < piece.occurrence; ++i) {
            at = c.text.find(piece.text, at + 1);
        }
        ASSERT_NE(at, std::string::npos) << c.name << ": " << piece.text;
        for (size_t p = at; p < at + piece.text.size(); ++p) {
            EXPECT_EQ(document.Styles()[p], piece.style)
                << c.name << ": byte " << (p - at) << " of \"" << piece.text << "\"";
        }
    }
}

// The third keyword list is the last argument but goes to index 7, after the case switch at index
// 6; the two entries behind it stay empty.
WordListTexts Lists(std::string keywords, std::string keywords2, std::string operators,
                    std::string lineComments, std::string blockStarts, std::string blockEnds,
                    std::string caseInsensitive = "", std::string keywords3 = "") {
    return {keywords,  keywords2,       operators, lineComments, blockStarts,
            blockEnds, caseInsensitive, keywords3, "",           ""};
}

TEST(GenericLexer, ColoursTheDefinedLanguage) {
    const Case cases[] = {
        {"structured text",
         TwinCatLists(),
         "VAR x := 10; (* note *)\n",
         {{"VAR", Keyword2},
          {"x", Identifier},
          {":=", Operator},
          {"10", Number},
          {";", Default},
          {"(* note *)", BlockComment},
          {"\n", Default}}},
        {"case-sensitive by default", TwinCatLists(), "var VAR\n", {{"var", Identifier}, {"VAR", Keyword2}}},
        {"case-insensitive with true", TwinCatLists("true"), "var x\n", {{"var", Keyword2}}},
        {"longest operator wins",
         Lists("", "", "= :=", "", "", ""),
         "a:=b=c\n",
         {{":=", Operator}, {"=", Operator, 1}, {"b", Identifier}}},
        {"numbers run on through letters and dots",
         TwinCatLists(),
         "1.5e10 0x1F 12abc .5 ;.a\n",
         {{"1.5e10", Number}, {"0x1F", Number}, {"12abc", Number}, {".5", Number}, {";.", Default}}},
        {"a comment word starts wherever a word could",
         Lists("", "", "", "REM", "", ""),
         "xREM\nREMARK a\nb\n",
         {{"xREM", Identifier}, {"REMARK a\n", LineComment}, {"b", Identifier}}},
        {"escaped quote stays in the string",
         Lists("", "", "", "", "", ""),
         "s = \"a\\\"b\" c\n",
         {{"\"a\\\"b\"", String}, {"c", Identifier}}},
        {"an open string runs to the end",
         Lists("", "", "", "", "", ""),
         "x 'abc\ndef\n",
         {{"'abc\ndef\n", String}}},
        {"line comment ends with its line",
         Lists("", "", "", "//", "", ""),
         "a // b c\nd\n",
         {{"// b c\n", LineComment}, {"d", Identifier}}},
        {"block ends pair with their starts",
         Lists("", "", "", "", "(* /*", "*) */"),
         "/* a *) b */ c\n",
         {{"/* a *) b */", BlockComment}, {"c", Identifier}}},
        {"comment start is tried before the operator",
         TwinCatLists(),
         "(x) (*y*)\n",
         {{"(", Operator}, {"x", Identifier}, {"(*y*)", BlockComment}}},
        {"prefix words",
         Lists("^abc", "", "", "", "", "", "true"),
         "ABCDEF abxdef\n",
         {{"ABCDEF", Keyword}, {"abxdef", Identifier}}},
        {"third keyword list", Lists("", "", "", "", "", "", "", "sel"), "sel x\n", {{"sel", Keyword3}}},
        {"high bytes continue words",
         Lists("caf\xE9", "", "", "", "", ""),
         "caf\xE9 \xE9t\xE9 1\xE9\n",
         {{"caf\xE9", Keyword}, {"\xE9t\xE9", Identifier}, {"1\xE9", Number}}},
        {"unclosed block comment runs to the end",
         Lists("", "", "", "", "{", ""),
         "a { b\nc\n",
         {{"{ b\nc\n", BlockComment}}},
        {"CR LF line ends end line comments",
         Lists("", "", "", "#", "", ""),
         "# x\r\ny\r\n",
         {{"# x\r\n", LineComment}, {"y", Identifier}}},
    };
    for (const Case& c : cases) {
        Check(c);
    }
}

TEST(GenericLexer, WordsLongerThan255BytesAreClassifiedByTheirStart) {
    // The word has 301 bytes and the list holds just its first 255. All 301 must come out as
    // Keyword, so the lookup uses the cut word while the style covers the full one.
    std::string longWord = "k" + std::string(300, 'a');
    std::string prefix = longWord.substr(0, 255);
    Check({"long word", Lists(prefix, "", "", "", "", ""), longWord + " k\n", {{longWord, Keyword}}});
}

TEST(GenericLexer, StoppingAnywhereAndGoingOnGivesTheWholePass) {
    const std::string text =
        "VAR a := 'x\ny' ; (* multi\nline *) 12.5e3 FOR i := 1 TO 10 DO END_FOR\n\"q\\\"r\" SEL ^ x\n";
    TextDocument whole(text);
    GenericLexer::Colourise(0, whole.Length(), 0, TwinCatLists(), whole);
    // Steps from 1 to 7 bytes move the stops across the text, so they fall inside strings,
    // comments, numbers and two-byte operators.
    for (uint64_t step = 1; step <= 7; ++step) {
        TextDocument sliced(text);
        GenericLexer lexer(TwinCatLists());
        lexer.Start(sliced, 0, sliced.Length(), 0);
        uint64_t target = 0;
        while (!lexer.Finished()) {
            target += step;
            lexer.RunUntil(target);
        }
        EXPECT_EQ(sliced.Styles(), whole.Styles()) << "step " << step;
    }
}

TEST(GenericLexer, LongestMatchTakesTheFirstOfEquallyLongWords) {
    TextDocument document("<=>");
    GenericLexer lexer(Lists("", "", "", "", "", ""));
    lexer.Start(document, 0, document.Length(), 0);
    WordList list("< <= <> <=> =>");
    // At position 0 the words <, <= and <=> all fit; the longest has index 3 in the list and 3
    // bytes. A list with no fit gives -1 and length 0.
    EXPECT_EQ(lexer.LongestMatch(list), std::make_pair(3, size_t{3}));
    WordList none("> =");
    EXPECT_EQ(lexer.LongestMatch(none), std::make_pair(-1, size_t{0}));
    // Past the end the text reads as spaces.
    TextDocument shortDocument("a");
    lexer.Start(shortDocument, 0, 1, 0);
    EXPECT_TRUE(lexer.MatchHere("a "));
    EXPECT_FALSE(lexer.MatchHere("ab"));
}

TEST(GenericLexer, RecordIsCatalogued) {
    // Style files write this name in small letters, so finding it in capitals shows that the
    // catalogue ignores case.
    const LexerRecord* record = LexerCatalogue::Instance().Find(u"GENERIC");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->languageId, 999);
    EXPECT_EQ(record->wordListDescriptions.size(), 7u);
    EXPECT_EQ(record->wordListDescriptions[4], "Multi Line Commments (Begin)");
}

TEST(WordList, LooksUpExactlyOrIgnoringCase) {
    WordList list("Alpha beta\t^Pre\r\nGAMMA");
    EXPECT_TRUE(list.Contains("Alpha", false));
    EXPECT_FALSE(list.Contains("alpha", false));
    EXPECT_TRUE(list.Contains("alpha", true));
    EXPECT_TRUE(list.Contains("gamma", true));
    EXPECT_TRUE(list.Contains("Prefix", false));
    EXPECT_FALSE(list.Contains("prefix", false));
    EXPECT_TRUE(list.Contains("PREFIX", true));
    EXPECT_FALSE(list.Contains("Alph", true));
    // The tab and the CR LF pair cut words just as the space does, without an empty word between
    // CR and LF, and ^Pre counts as one of the four.
    EXPECT_EQ(list.Words().size(), 4u);
}

} // namespace
