// The XML structure formatter: formatted tables, warnings naming the position, deep nesting, name characters.
#include "engine/text/XmlFormatter.h"

#include "engine/text/DiffTextLines.h"

#include "foundation/MessageFormatter.h"
#include "foundation/StringIds.h"
#include "foundation/StringTable.h"
#include "platform/Utf.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace ondrix::konfa::engine;

namespace {

// Checks how XML text is split into indented lines, how such lines are joined again, and how both
// steps are undone. Text goes through ReadLines into a list that the formatter changes in place.
// The result is compared as printed text, with levels and, where they matter, bookmarks, and its
// joined characters are compared with the input. Undo data fits only the lines as the call that
// filled it left them, so tests restore before changing the lines further, or work on a copy. The
// fixture loads the message strings that warnings are built from.
class XmlFormatterTest : public ::testing::Test {
protected:
    void SetUp() override { ondrix::base::SetCurrentResourceModule(ondrix::base::LoadLanguageStrings(2057)); }
    void TearDown() override { ondrix::base::SetCurrentResourceModule(nullptr); }
};

// CR LF has to be tested before the single characters: such a line also ends in LF and would
// otherwise count as 1 instead of 2. An empty line gives 0.
unsigned EndingLength(const std::u16string& line) {
    if (line.size() >= 2 && line.compare(line.size() - 2, 2, u"\r\n") == 0) {
        return 2;
    }
    return !line.empty() && (line.back() == u'\n' || line.back() == u'\r') ? 1 : 0;
}

// Source lines as a reader makes them: cut after each CR LF, CR or LF.
LineChunkList ReadLines(const std::u16string& text) {
    LineChunkList lines;
    size_t start = 0;
    // Empty text gives no line at all, and a text that ends in a line break gets no empty line
    // after it.
    while (start < text.size()) {
        size_t end = text.find_first_of(u"\r\n", start);
        if (end == std::u16string::npos) {
            // The last line may lack an ending; it then runs to the end of the text and gets
            // ending length 0.
            end = text.size();
        } else if (text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n') {
            // In "a\r\nb" the CR stands at 1, so end becomes 3 and the next line starts at b.
            // Cutting after the CR would leave the LF as a line of its own.
            end += 2;
        } else {
            end += 1;
        }
        std::u16string line = text.substr(start, end - start);
        lines.PushBack(Line(line, EndingLength(line)));
        start = end;
    }
    return lines;
}

std::string Narrow(const std::u16string& text) {
    std::string out = ondrix::platform::Utf16ToUtf8(text);
    std::string shown;
    for (char c : out) {
        // Endings become visible escapes, so they can't be mistaken for the real newline that the
        // describing functions write after each line.
        shown += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
    }
    return shown;
}

// One line per output line: level, then the text with its ending shown, "|" marking where the content
// ends when the line has an ending.
std::string Describe(const LineChunkList& lines) {
    std::ostringstream out;
    for (uint64_t i = 0; i < lines.Size(); ++i) {
        const Line& line = lines.At(i);
        out << line.GetIndentLevel() << " " << Narrow(line.text.substr(0, line.GetContentLength()));
        // The bar appears only with an ending, so a line cut by the formatter reads differently
        // from one that ended in the source.
        if (line.GetLineEndingLength() != 0) {
            out << "|" << Narrow(line.text.substr(line.GetContentLength()));
        }
        out << "\n";
    }
    return out.str();
}

std::u16string Joined(const LineChunkList& lines) {
    std::u16string text;
    for (uint64_t i = 0; i < lines.Size(); ++i) {
        text += lines.At(i).text;
    }
    return text;
}

struct FormatCase {
    const char* name;
    std::u16string input;
    std::string output; // Describe of the formatted lines
    uint32_t warning;   // 0 or the message id
    uint64_t line;
    uint64_t column;
};

TEST_F(XmlFormatterTest, FormatsTables) {
    // In "unquoted value" splitting stops at the malformed spot: x=1 stays together with all that
    // follows on its line, and the next line keeps level 1. Markup that merely breaks off at the
    // end of the text gives no warning.
    const FormatCase cases[] = {
        {"no markup", u"hello\r\nworld\n", "0 hello|\\r\\n\n0 world|\\n\n", 0, 0, 0},
        {"nested empty element", u"<a><b/></a>\n", "0 <a>\n1 <b/>\n0 </a>|\\n\n", 0, 0, 0},
        {"attributes", u"<a x=\"1\" y='2'>text</a>\r\n",
         "0 <a \n1 x=\"1\" \n1 y='2'\n0 >\n1 text\n0 </a>|\\r\\n\n", 0, 0, 0},
        {"blanks between tags", u"<a>  <b/> </a>\n", "0 <a>\n1   \n1 <b/>\n1  \n0 </a>|\\n\n", 0, 0, 0},
        {"declaration, doctype, comment, cdata",
         u"<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY e \"v\">]><!-- a <b> c --><![CDATA[ <x> ]]><r/>\n",
         "0 <?xml \n1 version=\"1.0\"\n0 ?>\n0 <!DOCTYPE x [<!ENTITY e \"v\">\n0 ]>\n"
         "0 <!-- a <b> c -->\n0 <![CDATA[ <x> ]]>\n0 <r/>|\\n\n",
         0, 0, 0},
        {"comment keeps its line breaks", u"<!-- a\r\nb --><r/>\n<s/>\n",
         "0 <!-- a|\\r\\n\n0 b -->\n0 <r/>|\\n\n0 <s/>|\\n\n", 0, 0, 0},
        {"dashes before the end of a comment", u"<!-- x ---><r/>\n", "0 <!-- x --->\n0 <r/>|\\n\n", 0, 0, 0},
        // The blanks before a tag are a piece of their own, as between tags.
        {"tags on several lines", u"<a>\n  <b>t</b>\n</a>",
         "0 <a>|\\n\n1   \n1 <b>\n2 t\n1 </b>|\\n\n0 </a>\n", 0, 0, 0},
        {"a blank then a name is a tag", u"< a/>x\n", "0 < a/>\n0 x|\\n\n", 0, 0, 0},
        {"attribute split over lines", u"<a\n x\n =\n \"1\"/>\n",
         "0 <a|\\n\n0  \n1 x|\\n\n1  =|\\n\n1  \"1\"\n0 />|\\n\n", 0, 0, 0},
        {"attribute without value", u"<a b c>t</a>\n", "0 <a \n1 b \n1 c\n0 >\n1 t\n0 </a>|\\n\n", 0, 0, 0},
        {"end tag with an attribute", u"<a></a x>\n", "0 <a>\n0 </a x>|\\n\n",
         ondrix::stringid::kXmlEndTagNotClosed, 2, 5},
        {"unknown declaration", u"<p/><!foo>\n", "0 <p/>\n0 <!foo>|\\n\n",
         ondrix::stringid::kXmlUnknownDeclaration, 2, 3},
        {"unquoted value", u"<a x=1>rest\n<b/>\n", "0 <a \n1 x=1>rest|\\n\n1 <b/>|\\n\n",
         ondrix::stringid::kXmlValueNotQuoted, 2, 3},
        {"digit after <", u"x<3\n", "0 x\n0 <3|\\n\n", ondrix::stringid::kXmlNameExpected, 2, 2},
        {"unterminated comment", u"<a/><!-- x\ny\n", "0 <a/>\n0 <!-- x|\\n\n0 y|\\n\n", 0, 0, 0},
        {"unterminated tag", u"<a x='1", "0 <a \n1 x='1\n", 0, 0, 0},
        {"empty lines are passed over", u"<a>\n\n<b/>", "0 <a>|\\n\n1 |\\n\n1 <b/>\n", 0, 0, 0},
        {"no ending anywhere", u"<a><b/>", "0 <a>\n1 <b/>\n", 0, 0, 0},
        {"empty file", u"", "", 0, 0, 0},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Formatting changes the list in place, so each case starts with its own lines and undo
        // data.
        LineChunkList lines = ReadLines(c.input);
        ReformatUndoData undo;
        std::u16string warning = ReformatXmlLines(lines, undo);
        EXPECT_EQ(Describe(lines), c.output);
        EXPECT_EQ(Joined(lines), c.input) << "the formatted lines hold exactly the characters read";
        if (c.warning == 0) {
            EXPECT_EQ(warning, u"");
        } else {
            // The expected text is built from the same message id, line first and then column, so
            // the table doesn't depend on the wording.
            EXPECT_EQ(warning, ondrix::base::MessageFormatter(c.warning).Arg(c.line).Arg(c.column).Str());
        }
    }
}

// Looks for literal words, which the table can't check: there both sides use the same message, so
// line and column swapped inside it would go unnoticed. Column 5 is the x in the second output
// line.
TEST_F(XmlFormatterTest, WarningTextNamesThePosition) {
    LineChunkList lines = ReadLines(u"<a></a x>\n");
    ReformatUndoData undo;
    std::u16string warning = ReformatXmlLines(lines, undo);
    EXPECT_NE(warning.find(u"line 2, column 5"), std::u16string::npos) << Narrow(warning);
}

TEST_F(XmlFormatterTest, DeepNestingWrapsTheLevel) {
    std::u16string text;
    // Each tag has a source line of its own, so nothing is split and output line i holds the i-th
    // tag.
    for (int i = 0; i < 300; ++i) {
        text += u"<e>\n";
    }
    text += u"x\n";
    for (int i = 0; i < 300; ++i) {
        text += u"</e>\n";
    }
    LineChunkList lines = ReadLines(text);
    ReformatUndoData undo;
    EXPECT_EQ(ReformatXmlLines(lines, undo), u"");
    ASSERT_EQ(lines.Size(), 601u);
    for (uint64_t i = 0; i < 300; ++i) {
        EXPECT_EQ(lines.At(i).GetIndentLevel(), i % 256);
    }
    EXPECT_EQ(lines.At(300).GetIndentLevel(), 300u % 256);
    // Closing below a wrapped depth of 0 stops at 0.
    EXPECT_EQ(lines.At(600).GetIndentLevel(), 0u);
}

// A file of one long line is formatted in one pass.
TEST_F(XmlFormatterTest, LongSingleLine) {
    std::u16string text;
    for (int i = 0; i < 40000; ++i) {
        // No line break is added, so ReadLines makes a single line of all the copies.
        text += u"<r a=\"1\"><!-- c --><x/>t</r>";
    }
    LineChunkList lines = ReadLines(text);
    ReformatUndoData undo;
    EXPECT_EQ(ReformatXmlLines(lines, undo), u"");
    // Each copy gives 7 lines: the tag's opening, its attribute, its closing bracket, the comment,
    // the empty element, the t and the end tag.
    EXPECT_EQ(lines.Size(), 40000u * 7);
    EXPECT_EQ(Joined(lines), text);
    RestoreReformattedXmlLines(lines, undo);
    // None of the 280000 lines has an ending, and undo has to make one line of them again.
    ASSERT_EQ(lines.Size(), 1u);
    EXPECT_EQ(lines.At(0).text, text);
}

// Many rows are neighbours across the edge of a range, such as 0x2FF, which may start a name, and
// 0x300, which may only continue one. The functions look at one UTF-16 unit, so the surrogates
// 0xD800 and 0xDFFF count as neither.
TEST(XmlNameTest, NameCharacters) {
    const struct {
        char16_t c;
        bool start;
        bool name;
    } cases[] = {
        {u':', true, true},     {u'A', true, true},     {u'z', true, true},     {u'_', true, true},
        {u'-', false, true},    {u'.', false, true},    {u'0', false, true},    {u'9', false, true},
        {0xB7, false, true},    {0xC0, true, true},     {0xD7, false, false},   {0xF7, false, false},
        {0x2FF, true, true},    {0x300, false, true},   {0x36F, false, true},   {0x37E, false, false},
        {0x200B, false, false}, {0x200C, true, true},   {0x203F, false, true},  {0x2040, false, true},
        {0x218F, true, true},   {0x2190, false, false}, {0x3000, false, false}, {0x3001, true, true},
        {0xD7FF, true, true},   {0xD800, false, false}, {0xDFFF, false, false}, {0xF8FF, false, false},
        {0xF900, true, true},   {0xFDD0, false, false}, {0xFDF0, true, true},   {0xFFFD, true, true},
        {0xFFFE, false, false}, {u' ', false, false},   {u'<', false, false},   {u'=', false, false},
    };
    for (const auto& c : cases) {
        // The cast makes a failure print the character's code in hex, which tells the row.
        EXPECT_EQ(IsXmlNameStartChar(c.c), c.start) << std::hex << static_cast<int>(c.c);
        EXPECT_EQ(IsXmlNameChar(c.c), c.name) << std::hex << static_cast<int>(c.c);
    }
}

// Texts made of XML pieces, well formed or not, with every kind of line ending in between.
std::u16string RandomXml(std::mt19937& random, bool wellFormed) {
    // With wellFormed set, only these complete pieces are used, but they are still drawn at
    // random: an end tag may come without its start tag, so nesting is not promised.
    static const char16_t* const pieces[] = {
        u"<a>",
        u"</a>",
        u"<b/>",
        u"<c x=\"1\">",
        u"</c>",
        u"<d y='v' z=\"w\"/>",
        u"text",
        u" ",
        u"  \t",
        u"<!-- note -->",
        u"<![CDATA[ <no/> ]]>",
        u"<?pi data?>",
        u"<!DOCTYPE d>",
        u"<e\n f='1'\n/>",
        u"\u00e9\u4e2d",
    };
    static const std::u16string broken[] = {
        u"<",
        u">",
        u"</",
        u"<!",
        u"<!-",
        u"--",
        u"-->",
        u"=",
        u"\"",
        u"'",
        u"<1>",
        u"]]>",
        u"<a x=y>",
        u"</a b>",
        u"<!x>",
        u"?>",
        u"/>",
        u"<![CDATA[",
        std::u16string(1, char16_t(0xD800)),
    };
    static const char16_t* const endings[] = {u"\n", u"\r\n", u"\r"};
    std::u16string text;
    // Between 0 and 39 pieces; 0 gives an empty text, so the empty list is tried as well.
    int count = static_cast<int>(random() % 40);
    for (int i = 0; i < count; ++i) {
        // Rolls 0 to 14 add a line ending and 15 to 39 a broken piece, or a complete one when
        // wellFormed is set; the rest add a complete piece.
        int roll = static_cast<int>(random() % 100);
        if (roll < 15) {
            // A CR drawn right before an LF is later read as one CR LF ending.
            text += endings[random() % 3];
        } else if (!wellFormed && roll < 40) {
            text += broken[random() % std::size(broken)];
        } else {
            text += pieces[random() % std::size(pieces)];
        }
    }
    return text;
}

// Lines as they may stand after an earlier edit or formatting: some without ending, some empty,
// with levels and bookmarks of their own.
LineChunkList WithHistory(const std::u16string& text, std::mt19937& random) {
    // The steps below only cut lines or add empty ones, so the joined characters stay equal to
    // text, which the round trip test relies on.
    LineChunkList read = ReadLines(text);
    LineChunkList lines;
    for (uint64_t i = 0; i < read.Size(); ++i) {
        Line line = read.At(i);
        // Content of at least 2 units leaves both pieces non-empty: with 4 units the cut is 1, 2
        // or 3. With 1 unit the modulo below would divide by zero.
        if (random() % 4 == 0 && line.GetContentLength() > 1) {
            // Split the content: the first piece without ending.
            size_t cut = 1 + random() % (line.GetContentLength() - 1);
            lines.PushBack(Line(line.text.substr(0, cut), 0));
            // Only the front is taken away, so the rest keeps its ending and its ending length
            // stays right.
            line.text = line.text.view().substr(cut);
        }
        if (random() % 10 == 0) {
            lines.PushBack(Line(u"", 0));
        }
        // Covers 0 to 255, the whole range a level takes before it wraps.
        line.SetIndentLevel(random() % 256);
        if (random() % 3 == 0) {
            line.SetBookmark(static_cast<uint8_t>(1 + random() % 3), 0x7F, u"note");
        }
        lines.PushBack(std::move(line));
    }
    return lines;
}

// Adds what Describe leaves out, the stored ending length and the bookmark, so that equal strings
// mean an undo brought those back too. An x line with LF, level 0 and a bookmark of type 2 with
// comment "kept" prints as "x\n e1 l0 b2kept".
std::string DescribeFully(const LineChunkList& lines) {
    std::ostringstream out;
    for (uint64_t i = 0; i < lines.Size(); ++i) {
        const Line& line = lines.At(i);
        out << Narrow(line.text) << " e" << line.GetLineEndingLength() << " l" << line.GetIndentLevel()
            << " b" << int(line.GetBookmark().GetType()) << Narrow(line.GetBookmark().GetComment()) << "\n";
    }
    return out.str();
}

// Whatever the input, formatting keeps every character, and its undo gives back exactly the lines, line
// endings, levels and bookmarks there were; formatting what was formatted changes nothing.
TEST_F(XmlFormatterTest, ReformatRoundTripsOnRandomInput) {
    // The fixed seed gives the same trials on every run. They share one generator, so an added or
    // removed draw changes all later trials.
    std::mt19937 random(99);
    for (int trial = 0; trial < 3000; ++trial) {
        SCOPED_TRACE(trial);
        bool wellFormed = trial % 2 == 0;
        std::u16string text = RandomXml(random, wellFormed);
        LineChunkList lines = WithHistory(text, random);
        const std::string before = DescribeFully(lines);
        ReformatUndoData undo;
        // The warning is ignored here, since half of the trials may hold broken pieces.
        ReformatXmlLines(lines, undo);
        ASSERT_EQ(Joined(lines), text);
        // The second formatting works on a copy, because undo fits lines only as the first
        // formatting left them.
        LineChunkList formatted = lines;
        ReformatUndoData again;
        ReformatXmlLines(formatted, again);
        EXPECT_EQ(Describe(formatted), Describe(lines));
        // Formatted lines have nothing left to split, so the second run records no break.
        EXPECT_TRUE(again.breaks.empty());

        RestoreReformattedXmlLines(lines, undo);
        ASSERT_EQ(DescribeFully(lines), before);
    }
}

TEST_F(XmlFormatterTest, UnformatJoinsLinesWithoutEnding) {
    LineChunkList lines;
    lines.PushBack(Line(u"<a>", 0));
    lines.PushBack(Line(u"<b/>", 0));
    lines.PushBack(Line(u"</a>\r\n", 2));
    lines.PushBack(Line(u"x\n", 1));
    lines.PushBack(Line(u"<c>", 0));
    lines.PushBack(Line(u"", 0));
    lines.PushBack(Line(u"</c>", 0));
    UnformatUndoData undo;
    // A line without ending is joined with those after it, up to the first line with an ending or
    // the end of the list, as with the last three lines here.
    UnformatXmlLines(lines, undo);
    EXPECT_EQ(Describe(lines), "0 <a><b/></a>|\\r\\n\n0 x|\\n\n0 <c></c>\n");
    // The x line was joined with nothing, so it is not recorded.
    ASSERT_EQ(undo.joins.size(), 2u);
    EXPECT_EQ(undo.joins[0].outputLine, 0u);
    // Lengths count the ending too: the third piece is 4 units of content and 2 of CR LF.
    EXPECT_EQ(undo.joins[0].pieceLengths, (std::vector<uint64_t>{3, 4, 6}));
    EXPECT_EQ(undo.joins[1].outputLine, 2u);
    // outputLine counts the joined lines, and the empty piece is kept as 0 so that undo can bring
    // the empty line back.
    EXPECT_EQ(undo.joins[1].pieceLengths, (std::vector<uint64_t>{3, 0, 4}));
}

// Unformatting gives back the lines that reformatting split, and its undo the formatted lines.
TEST_F(XmlFormatterTest, UnformatRoundTripsOnRandomInput) {
    std::mt19937 random(7);
    for (int trial = 0; trial < 2000; ++trial) {
        SCOPED_TRACE(trial);
        std::u16string text = RandomXml(random, trial % 2 == 0);
        LineChunkList read = ReadLines(text);
        // The lines come straight from ReadLines, where only the last may lack an ending. Pieces
        // without ending from an earlier edit would be joined as well, and the comparison with
        // read would fail.
        LineChunkList lines = read;
        ReformatUndoData reformat;
        ReformatXmlLines(lines, reformat);
        // Bookmarks are set after formatting, so they sit on lines that unformatting joins, and
        // undo has to return them.
        for (uint64_t i = 0; i < lines.Size(); i += 3) {
            lines.At(i).SetBookmark(2, 0x7F, u"kept");
        }
        const std::string formatted = DescribeFully(lines);
        UnformatUndoData undo;
        UnformatXmlLines(lines, undo);
        ASSERT_EQ(Joined(lines), text);
        EXPECT_EQ(Describe(lines), Describe(read));
        RestoreUnformattedXmlLines(lines, undo);
        ASSERT_EQ(DescribeFully(lines), formatted);
    }
}

// Undo data that does not belong to the lines is refused and the lines stay as they are.
TEST_F(XmlFormatterTest, MismatchedUndoDataChangesNothing) {
    LineChunkList lines = ReadLines(u"<a><b/></a>\n<c/>\n");
    ReformatUndoData reformat;
    ReformatXmlLines(lines, reformat);
    const std::string formatted = DescribeFully(lines);

    // Each copy is spoiled in one way: a break too far, breaks running backwards, a saved line
    // missing, and the same break repeated.
    std::vector<ReformatUndoData> badReformats(4, reformat);
    badReformats[0].breaks.push_back(5);
    badReformats[1].breaks = {1, 0};
    badReformats[2].savedLines.pop_back();
    badReformats[3].breaks = {0, 0, 0, 0};
    for (const ReformatUndoData& bad : badReformats) {
        // The refusal has to come before the first change, since the same lines serve every bad
        // copy and the unformatting below.
        EXPECT_THROW(RestoreReformattedXmlLines(lines, bad), std::invalid_argument);
        EXPECT_EQ(DescribeFully(lines), formatted);
    }

    UnformatUndoData unformat;
    // Gives two lines; the first is joined from pieces of 3, 4 and 5 units, 12 in all.
    UnformatXmlLines(lines, unformat);
    const std::string joined = DescribeFully(lines);
    std::vector<UnformatUndoData> badUnformats(5, unformat);
    badUnformats[0].joins[0].outputLine = 9;
    // The pieces now add up to 13 units for a line of 12.
    badUnformats[1].joins[0].pieceLengths.back() += 1;
    // In 64 bits this sum wraps around to 2, so merely checking that the sum is no larger than 12
    // would let it through.
    badUnformats[2].joins[0].pieceLengths = {3, ~0ull};
    // The same output line would be split twice.
    badUnformats[3].joins.push_back(badUnformats[3].joins[0]);
    badUnformats[4].savedLines.push_back({});
    for (const UnformatUndoData& bad : badUnformats) {
        EXPECT_THROW(RestoreUnformattedXmlLines(lines, bad), std::invalid_argument);
        EXPECT_EQ(DescribeFully(lines), joined);
    }
    // After all the refusals the untouched undo data still has to fit.
    RestoreUnformattedXmlLines(lines, unformat);
    EXPECT_EQ(DescribeFully(lines), formatted);
}

// The engine's operations: the warning of a malformed file replaces the file's warnings, the others'
// stay; the undo of all three files restores them, or changes nothing when any undo data does not fit.
TEST_F(XmlFormatterTest, EngineOperationsKeepWarningsPerFile) {
    DiffTextLines engine(TextOptionReformatXml);
    engine.lines[0] = ReadLines(u"<a><b/></a>\n");
    engine.lines[1] = ReadLines(u"<a x=1/>\n");
    engine.lines[2] = ReadLines(u"plain\n");
    engine.SetWarning(0, u"old");
    // Despite its text this warning goes as well, because the loop below formats file 2 too and
    // finds nothing malformed.
    engine.SetWarning(2, u"kept");
    std::array<ReformatUndoData, 3> undo;
    for (int f = 0; f < 3; ++f) {
        ReformatXml(engine, f, undo[static_cast<size_t>(f)]);
    }
    EXPECT_EQ(engine.GetWarningText(0), u"");
    EXPECT_EQ(engine.GetWarningText(1), ondrix::base::MessageFormatter(ondrix::stringid::kXmlValueNotQuoted)
                                            .Arg(uint64_t{2})
                                            .Arg(uint64_t{3})
                                            .Str());
    EXPECT_EQ(engine.GetWarningText(2), u"");
    EXPECT_EQ(Describe(engine.lines[0]), "0 <a>\n1 <b/>\n0 </a>|\\n\n");
    // There are files 0 to 2 only. The refused call must leave undo[0] alone, as it is used for
    // the real undo below.
    EXPECT_THROW(ReformatXml(engine, 3, undo[0]), std::out_of_range);

    std::array<ReformatUndoData, 3> bad = undo;
    bad[2].savedLines.clear();
    EXPECT_THROW(RestoreReformattedLines(engine, bad), std::invalid_argument);
    // Only the data of file 2 is bad, so this shows that all three are checked before one is
    // changed; otherwise file 0 would be back to a single line.
    EXPECT_EQ(engine.lines[0].Size(), 3u);

    RestoreReformattedLines(engine, undo);
    EXPECT_EQ(Describe(engine.lines[0]), "0 <a><b/></a>|\\n\n");
    EXPECT_EQ(Describe(engine.lines[1]), "0 <a x=1/>|\\n\n");

    UnformatUndoData joined;
    engine.lines[2] = ReadLines(u"<a>");
    engine.lines[2].PushBack(Line(u"</a>\n", 1));
    UnformatXml(engine, 2, joined);
    EXPECT_EQ(Describe(engine.lines[2]), "0 <a></a>|\\n\n");
    RestoreUnformattedLines(engine, 2, joined);
    EXPECT_EQ(Describe(engine.lines[2]), "0 <a>\n0 </a>|\\n\n");
}

// The three files are formatted as parallel tasks: each task touches its own lines and undo data, and
// the warnings meet only in the engine's guarded list.
TEST_F(XmlFormatterTest, FilesFormatInParallel) {
    // Thread timing differs from round to round, so repeating gives more orders of execution a
    // chance.
    for (int round = 0; round < 20; ++round) {
        DiffTextLines engine(TextOptionReformatXml);
        std::u16string texts[3];
        for (int f = 0; f < 3; ++f) {
            for (int i = 0; i < 2000; ++i) {
                texts[f] += u"<r a='1'><x/>t</r>\n";
            }
            // Only file 1 gets a malformed tag, so exactly one warning is expected and it must be
            // filed under the right file.
            texts[f] += f == 1 ? u"<1>\n" : u"<ok/>\n";
            engine.lines[static_cast<size_t>(f)] = ReadLines(texts[f]);
        }
        std::array<ReformatUndoData, 3> undo;
        std::vector<std::thread> tasks;
        for (int f = 0; f < 3; ++f) {
            // f is captured by value, since the loop changes it while the threads run. engine and
            // undo are shared by reference and have to outlive the threads.
            tasks.emplace_back([&engine, &undo, f] { ReformatXml(engine, f, undo[static_cast<size_t>(f)]); });
        }
        for (std::thread& task : tasks) {
            // All threads must be joined before lines and warnings are read, and a std::thread
            // destroyed while still joinable ends the program.
            task.join();
        }
        for (int f = 0; f < 3; ++f) {
            EXPECT_EQ(Joined(engine.lines[static_cast<size_t>(f)]), texts[f]);
            EXPECT_EQ(engine.GetWarningText(f).empty(), f != 1);
        }
        RestoreReformattedLines(engine, undo);
        // The 2000 repeated lines and the malformed one: undo works for a file with a warning too.
        EXPECT_EQ(engine.lines[1].Size(), 2001u);
    }
}

} // namespace
