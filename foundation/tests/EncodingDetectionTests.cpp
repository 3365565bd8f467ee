// Detecting encodings from the declarations texts carry.
#include "foundation/EncodingDetection.h"

#include "foundation/BufferedFileReader.h"
#include "foundation/Conversions.h"
#include "foundation/EncodingLists.h"
#include "foundation/tests/IconvOracle.h"
#include "platform/Utf.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace ondrix::konfa;
using konfa::testing::RunIconv;
using konfa::testing::TempDir;

namespace {

// Fixes the ANSI code page at 1252 so that results do not depend on the machine, and resets it
// afterwards together with the skip setting, since both outlive a single test.
class EncodingDetectionTest : public ::testing::Test {
protected:
    void SetUp() override { ondrix::base::SetAnsiCodePage(1252); }
    void TearDown() override {
        ondrix::base::SetAnsiCodePage(0);
        // SettingTurnsDetectionOff installs a lambda that refers to one of its local variables.
        // Removing it here keeps later detections from calling it after that variable is gone.
        SetSkipContentEncodingCheckSource(nullptr);
    }

    // The file iconv makes of a UTF-8 text, read back as the bytes a text engine would look at.
    std::string MakeFile(const std::string& utf8, const std::string& charset) {
        // The counter goes up before the name is built, and the target name then reuses the same
        // number, so each call has its own pair of files.
        auto source = m_folder.Write("source-" + std::to_string(++m_files), utf8);
        auto target = m_folder / ("made-" + std::to_string(m_files));
        RunIconv("UTF-8", charset, source, target);
        return TempDir::Read(target);
    }

    static std::shared_ptr<CharacterEncoding> Detect(std::string bytes, bool acceptTruncated = false) {
        // The argument is already the test's own copy. A second one is kept so that a write into
        // the buffer during detection shows up as a failure.
        const std::string original = bytes;
        auto result = DetectEncoding(bytes.data(), bytes.size(), acceptTruncated);
        EXPECT_EQ(bytes, original) << "the caller's bytes were changed";
        return result;
    }

    // Turns a missing encoding into "none", so the tables can list detections and non-detections
    // in one column. The third field of an id is the code page number.
    static std::string IdOf(const std::shared_ptr<CharacterEncoding>& encoding) {
        return encoding ? ondrix::platform::Utf16ToUtf8(encoding->GetId()) : "none";
    }

    // Reads a whole file through an encoding, as the text engine does after detection.
    static std::u16string ReadText(const CharacterEncoding& encoding, const std::string& bytes, size_t skip) {
        // The reader starts after skip bytes, which is how callers step over a byte order mark.
        // Texts without a mark pass 0.
        CBufferedFileReaderOnMemory reader(bytes.data() + skip, bytes.size() - skip);
        std::u16string all;
        for (;;) {
            std::u16string line;
            size_t ending = 0;
            encoding.ReadLine(reader, line, ending);
            // An empty line means the end of the data. Lines keep their line endings, so a blank
            // line in the file arrives as "\n" and does not stop the loop.
            if (line.empty()) {
                return all;
            }
            all += line;
        }
    }

    TempDir m_folder;
    int m_files = 0;
};

// The characters outside ASCII all exist in ISO-8859-1 too, so iconv can write the same text in
// that charset and in the Unicode ones.
const char kText[] = "Grüße aus Zürich\nline two\n";

TEST_F(EncodingDetectionTest, ByteOrderMarksOfFilesMadeByIconv) {
    struct Case {
        const char* charset;
        const char* text;
        const char* id;
        size_t markLength;
    };
    // iconv adds no mark for UTF-8 or for charsets that name their byte order, so those texts
    // begin with U+FEFF themselves, which becomes the mark. Plain UTF-16 and UTF-32 get theirs
    // from iconv.
    const Case cases[] = {
        {"UTF-8", "\xEF\xBB\xBFGrüße 日本\n", "2::0::65001::1", 3},
        {"UTF-16", "Grüße 日本\n", "2::0::1200::1", 2}, // glibc writes UTF-16 little-endian with a mark
        {"UTF-16BE", "\xEF\xBB\xBFGrüße 日本\n", "2::0::1201::1", 2},
        {"UTF-32", "Grüße 😀\n", "2::0::12000::1", 4},
        {"UTF-32BE", "\xEF\xBB\xBFGrüße 😀\n", "2::0::12001::1", 4},
    };
    for (const Case& item : cases) {
        std::string bytes = MakeFile(item.text, item.charset);
        size_t markLength = 0;
        auto encoding = DetectByteOrderMark(bytes.data(), bytes.size(), markLength);
        EXPECT_EQ(IdOf(encoding), item.id) << item.charset;
        EXPECT_EQ(markLength, item.markLength) << item.charset;
        if (encoding) {
            std::string text = item.text;
            // Reading starts behind the mark, so the three bytes that stood for it in the source
            // text must leave the expected text as well.
            if (text.rfind("\xEF\xBB\xBF", 0) == 0) {
                text.erase(0, 3);
            }
            EXPECT_EQ(ondrix::platform::Utf16ToUtf8(ReadText(*encoding, bytes, markLength)), text)
                << item.charset;
        }
    }
    // Starts at 7 to show that the length is set to 0 when no mark is found, not left as it was.
    size_t markLength = 7;
    EXPECT_EQ(DetectByteOrderMark("\xFF", 1, markLength), nullptr);
    EXPECT_EQ(markLength, 0u);
    // The UTF-32 little-endian mark, FF FE 00 00, begins with the UTF-16 one. With only three
    // bytes the longer mark is incomplete, so the answer is UTF-16.
    EXPECT_EQ(IdOf(DetectByteOrderMark("\xFF\xFE\x00", 3, markLength)), "2::0::1200::1");
}

TEST_F(EncodingDetectionTest, FilesWithoutMarkOrDeclaration) {
    struct Case {
        const char* charset;
        const char* text;
        const char* id;
    };
    // Without a mark or declaration, only the shape of UTF-8 sequences can decide. Pure ASCII
    // gives none because it contains no such sequence, and the Japanese legacy texts do not fit
    // the shape.
    const Case cases[] = {
        {"UTF-8", kText, "2::0::65001::0"},
        {"UTF-8", "only seven-bit text\n", "none"},
        {"ISO-8859-1", kText, "none"},
        {"SHIFT_JIS", "日本語のテキスト\n", "none"},
        {"EUC-JP", "日本語のテキスト\n", "none"},
        // UTF-16 without a mark is only recognised by a declaration.
        {"UTF-16LE", kText, "none"},
        {"UTF-16BE", kText, "none"},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(IdOf(Detect(MakeFile(item.text, item.charset))), item.id) << item.charset;
    }
}

TEST_F(EncodingDetectionTest, DeclarationsInFilesMadeByIconv) {
    struct Case {
        const char* charset;
        const char* text;
        const char* id;
    };
    // For 16-bit text the declared name "UTF-16" does not settle the byte order. The same
    // declaration gives 1200 or 1201 depending on how the bytes are laid out.
    const Case cases[] = {
        {"CP1252", "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<a>café €</a>\n", "2::0::1252::0"},
        {"UTF-8", "<?xml version='1.0' encoding='UTF-8'?>\n<a>café</a>\n", "2::0::65001::0"},
        {"ISO-8859-2",
         "<html><head>\n<META http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-2\">\n"
         "</head><body>Příliš žluťoučký</body></html>\n",
         "2::0::28592::0"},
        {"SHIFT_JIS", "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<a>日本語</a>\n", "2::0::932::0"},
        {"EUC-JP", "<html><meta charset=EUC-JP>\n<p>日本語</p>\n", "2::1041::51932::1"},
        {"CP1251", "// resource script\n\n#pragma code_page(1251)\nSTRINGTABLE { 1 \"Привет\" }\n",
         "2::0::1251::0"},
        {"UTF-16LE", "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<a>Grüße</a>\n", "2::0::1200::0"},
        {"UTF-16BE", "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<a>Grüße</a>\n", "2::0::1201::0"},
        // The declaration counts in UTF-16 only at the very start.
        {"UTF-16LE", "first line\n<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n", "none"},
        // A declaration on a later line of 8-bit text still counts.
        {"CP1252", "one\ntwo\nthree\nfour\n<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n",
         "2::0::1252::0"},
        // A quoted META charset is not what pattern 1 captures; an unknown name is no detection.
        {"ISO-8859-1", "<META http-equiv=x charset=\"iso-8859-2\">\n", "none"},
        {"ISO-8859-1", "<?xml version=\"1.0\" encoding=\"x-unknown\"?>\n", "none"},
    };
    for (const Case& item : cases) {
        std::string bytes = MakeFile(item.text, item.charset);
        auto encoding = Detect(bytes);
        EXPECT_EQ(IdOf(encoding), item.id) << item.charset << ": " << item.text;
        // Decoding the whole file checks that the encoding found really converts the text, beyond
        // having the right id. These files carry no mark, so nothing is skipped and the
        // declaration is part of the expected text.
        if (encoding) {
            EXPECT_EQ(ondrix::platform::Utf16ToUtf8(ReadText(*encoding, bytes, 0)), item.text)
                << item.charset;
        }
    }
}

TEST_F(EncodingDetectionTest, Utf8ShapeTest) {
    struct Case {
        std::string bytes;
        bool acceptTruncated;
        const char* id;
    };
    // acceptTruncated forgives a sequence cut off at the end only if a complete one came before:
    // "ab é" plus a lone C3 passes, "ab" plus C3 does not. Five- and six-byte forms count as
    // valid, but a single FE or FF rejects the whole text. The letter A is written \x41 because a
    // plain A after \xA5 would be read as part of that escape.
    const Case cases[] = {
        {"\xC3\xA9", false, "2::0::65001::0"},
        {"ab\xC3\xA9 \xC3", true, "2::0::65001::0"},
        {"ab\xC3\xA9 \xC3", false, "none"},
        {"ab \xC3", true, "none"},
        {"ab \xC3", false, "none"},
        {"a\x80", false, "none"},
        {"\xC3\xA9\xFE", false, "none"},
        {"\xC3\xA9\xFF", false, "none"},
        {"\xF8\x88\x80\x80\x80", false, "2::0::65001::0"},
        {"\xFC\x84\x80\x80\x80\x80", false, "2::0::65001::0"},
        {"\xC0\x80 \xED\xA0\x80", false, "2::0::65001::0"}, // shape only: overlong forms and surrogates pass
        {"\xE6\x97\xA5\x41", false, "2::0::65001::0"},
        {"\xE6\x97\x41", false, "none"},
        {"", false, "none"},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(IdOf(Detect(item.bytes, item.acceptTruncated)), item.id) << item.bytes;
    }
}

TEST_F(EncodingDetectionTest, SettingTurnsDetectionOff) {
    // The bytes qualify twice: they declare windows-1252 and end in a valid UTF-8 sequence.
    // Setting 1 must therefore suppress both ways of detection, and setting 0 shows that the
    // declaration wins over the shape.
    std::string xml = "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n\xC3\xA9";
    int32_t setting = 1;
    // The source is asked again for later detections: changing the variable afterwards takes
    // effect without installing the function anew.
    SetSkipContentEncodingCheckSource([&setting] { return setting; });
    EXPECT_EQ(Detect(xml), nullptr);
    setting = 0;
    EXPECT_EQ(IdOf(Detect(xml)), "2::0::1252::0");
}

TEST_F(EncodingDetectionTest, DeclaredEncodingsOnTheirOwn) {
    const std::string pragma = "x\r\n#pragma code_page(65001)\r\n";
    EXPECT_EQ(IdOf(DetectDeclaredEncoding(pragma.data(), pragma.size())), "2::0::65001::0");
    // After a form feed the start of a line matches as well.
    const std::string formFeed = "x\f#pragma code_page(1250)";
    EXPECT_EQ(IdOf(DetectDeclaredEncoding(formFeed.data(), formFeed.size())), "2::0::1250::0");
    // A code page this system cannot convert is no detection; 0 is the ANSI code page.
    const std::string johab = "#pragma code_page(1361)\n";
    EXPECT_EQ(DetectDeclaredEncoding(johab.data(), johab.size()), nullptr);
    const std::string zero = "#pragma code_page(0)\n";
    EXPECT_EQ(IdOf(DetectDeclaredEncoding(zero.data(), zero.size())), "2::0::1252::0");
    // Twenty nines exceed even 64 bits. The number must lead to no detection, not wrap round to
    // some code page that happens to exist.
    const std::string huge = "#pragma code_page(99999999999999999999)\n";
    EXPECT_EQ(DetectDeclaredEncoding(huge.data(), huge.size()), nullptr);
    EXPECT_EQ(DetectDeclaredEncoding("", 0), nullptr);
    const std::string odd = "<\0?\0";
    // One byte is only half a UTF-16 unit, so there is nothing to match.
    EXPECT_EQ(DetectDeclaredEncodingUtf16(odd.data(), 1), nullptr);
    // The same pattern object serves every request.
    EXPECT_EQ(&GetEncodingDeclarationRegex(1), &GetEncodingDeclarationRegex(1));
}

// Capture 1 of the regex's first match, in characters: over 8-bit text with "^" at every line start, or
// over the text's units (the bytes' pairs of one byte order) with "^" at the start only.
std::optional<std::pair<size_t, size_t>> RegexCapture(int index, const std::string& bytes) {
    boost::cmatch match;
    if (!boost::regex_search(bytes.data(), bytes.data() + bytes.size(), match,
                             GetEncodingDeclarationRegex(index).bytes)) {
        return std::nullopt;
    }
    // Positions are returned as offsets, first included and second excluded, so that they can be
    // compared with the scan's result, which has the same form.
    return std::pair(static_cast<size_t>(match[1].first - bytes.data()),
                     static_cast<size_t>(match[1].second - bytes.data()));
}

std::optional<std::pair<size_t, size_t>> RegexCaptureInUnits(int index, const std::string& bytes,
                                                             bool bigEndian) {
    // Halving the size drops an odd last byte. Each unit becomes one wide character of its own, so
    // offsets count units, and surrogates are not joined.
    std::wstring text(bytes.size() / 2, L'\0');
    for (size_t i = 0; i < text.size(); ++i) {
        // The cast to unsigned char comes before the shift. A plain char of 0x80 or more could be
        // negative and would fill the upper bits with ones.
        const auto first = static_cast<unsigned char>(bytes[2 * i]);
        const auto second = static_cast<unsigned char>(bytes[2 * i + 1]);
        text[i] = static_cast<wchar_t>(bigEndian ? (first << 8 | second) : (second << 8 | first));
    }
    boost::wsmatch match;
    // match_single_line is what confines "^" to the start of the text. It is the one difference in
    // matching from RegexCaptureInText, which uses the same pattern object.
    if (!boost::regex_search(text, match, GetEncodingDeclarationRegex(index).units,
                             boost::match_single_line)) {
        return std::nullopt;
    }
    return std::pair(static_cast<size_t>(match[1].first - text.begin()),
                     static_cast<size_t>(match[1].second - text.begin()));
}

// The same over UTF-16 text with "^" at every line start, as the regex matches by default.
std::optional<std::pair<size_t, size_t>> RegexCaptureInText(int index, const std::u16string& text) {
    // The match holds iterators into this copy, so they are turned into plain offsets before the
    // function returns and the copy goes away.
    const std::wstring wide(text.begin(), text.end());
    boost::wsmatch match;
    if (!boost::regex_search(wide, match, GetEncodingDeclarationRegex(index).units)) {
        return std::nullopt;
    }
    return std::pair(static_cast<size_t>(match[1].first - wide.begin()),
                     static_cast<size_t>(match[1].second - wide.begin()));
}

// The text's characters as UTF-16 units of one byte order.
std::string AsUnits(const std::u16string& text, bool bigEndian) {
    std::string bytes;
    for (char16_t unit : text) {
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

// Gives each byte the unit of the same value. Without the unsigned cast, 0xA0 could become 0xFFA0
// instead of 0x00A0, and the byte and unit forms of a text would no longer correspond.
std::u16string Widened(const std::string& text) {
    std::u16string wide;
    for (char c : text) {
        wide += static_cast<char16_t>(static_cast<unsigned char>(c));
    }
    return wide;
}

// Comparing these strings covers both whether there was a match and where, and a failure prints
// something like "30..42" or "none".
std::string Describe(const std::optional<std::pair<size_t, size_t>>& capture) {
    return capture ? std::to_string(capture->first) + ".." + std::to_string(capture->second) : "none";
}

// The scan agrees with the regex on the text as 8-bit bytes and as units of both byte orders.
void ExpectSameMatches(const std::u16string& text, const std::string& label) {
    std::string narrow;
    // Units above 0xFF lose their upper half in the narrow copy, which would then be a different
    // text. Such a text skips the byte comparison but still goes through the others.
    bool fitsBytes = true;
    for (char16_t unit : text) {
        fitsBytes = fitsBytes && unit < 0x100;
        narrow += static_cast<char>(unit);
    }
    for (int index = 0; index < 3; ++index) {
        if (fitsBytes) {
            EXPECT_EQ(Describe(FindEncodingDeclaration(index, narrow.data(), narrow.size())),
                      Describe(RegexCapture(index, narrow)))
                << "pattern " << index << " bytes of " << label;
        }
        // This pair allows a match at each line start, whereas the units pair below allows "^" at
        // the very start only. One text may therefore rightly give different results in the two.
        EXPECT_EQ(Describe(FindEncodingDeclaration(index, text.data(), text.size())),
                  Describe(RegexCaptureInText(index, text)))
            << "pattern " << index << " lines of " << label;
        for (bool bigEndian : {false, true}) {
            const std::string units = AsUnits(text, bigEndian);
            EXPECT_EQ(Describe(FindEncodingDeclarationInUnits(index, units.data(), units.size(), bigEndian)),
                      Describe(RegexCaptureInUnits(index, units, bigEndian)))
                << "pattern " << index << (bigEndian ? " big-endian" : " little-endian") << " units of "
                << label;
        }
    }
}

TEST(EncodingDeclarationScan, MatchesTheRegexOnTrickyTexts) {
    // Most entries are near misses or have several candidates, where a hand-written scan could
    // stop at a different place than the regex. No expected results are listed, because the regex
    // supplies them. The last two give their lengths explicitly, since a string built from the
    // bare literal would end at the embedded zero.
    const std::string cases[] = {
        "",
        "<?xml version=\"1.0\" encoding=\"windows-1252\"?>",
        "<?xml version='1.0' encoding='UTF-8'?>\n<a/>",
        "  \t<?xml encoding = \"x\" ?>",
        "\n\n <?xml encoding=\"late\"?>",
        "text <?xml encoding=\"not at a line start\"?>",
        "a\r<?xml encoding=\"after CR\"?>",
        "a\r\n<?xml encoding=\"after CR LF\"?>",
        "a\f<?xml encoding=\"after form feed\"?>",
        "a\v<?xml encoding=\"after a vertical tab\"?>",
        "<?xml encoding=\"mixed quotes'?>",
        "<?xml encoding=\"a>b\"?>",
        "<?xml encoding=\"no question\">",
        "<?xml encoding=\"\"?>",
        "<?xml encoding=\"x\"> ?>",
        "<?xml encoding=\"one\" encoding=\"two\"?>",
        "<?xml encoding=\"one\" encoding=two ?>",
        "<?xml encoding=\"one\"?> encoding=\"two\"?>",
        "<?ENCODING='upper'?>",
        "<?EnCoDiNg\t=\t'mixed'\t?>",
        "<?xml encoding=\"unclosed",
        "<?xml encoding=",
        "<?encoding='x'?>",
        "<?>encoding='x'?>",
        "<? encoding='first'?>\n<?xml encoding='second'?>",
        "<?xml version=\"1.0\"?>\n<?xml encoding=\"next line\"?>",
        "<?xml encoding='a'\"?>",
        "<?xml encoding='a'?\n>",
        "<META charset=utf-8>",
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-2\">",
        "<meta charset=\"quoted\">",
        "<meta charset = spaced >",
        "<metacharset=x>",
        "<meta charset=>",
        "<meta charset=a charset=b>",
        "<meta charset=a > charset=b>",
        "<meta x> <meta charset=second>",
        "<MeTa\ncharset\n=\nnl\n>",
        "<meta charset=ab'cd>",
        "<meta charset=end",
        "x<meta charset=<inner>",
        "#pragma code_page(1251)",
        "  #pragma code_page(65001)\r\n",
        "#PRAGMA CODE_PAGE(1250)",
        "#pragma code_page()",
        "#pragma code_page(12a)",
        "#pragma code_page(12",
        "#pragma  code_page(1250)",
        "x #pragma code_page(1250)",
        "x\n#pragma code_page(1250)",
        "x\r#pragma code_page(1250)\n#pragma code_page(1252)",
        "#pragma code_page(99999999999999999999)",
        "\xA0<?xml encoding=\"nbsp\"?>",
        "\x85<?xml encoding=\"next line\"?>",
        "a\x85#pragma code_page(1250)",
        "<?xml encoding=\xE9\"x\"?>",
        "<?xml \xC9NCODING=\"x\"?>",
        std::string("<?xml encoding=\"nul\0inside\"?>", 29),
        std::string("\0<?xml encoding=\"x\"?>", 21),
    };
    for (const std::string& text : cases) {
        ExpectSameMatches(Widened(text), text);
    }
    // Units beyond 8 bits: never letters, spaces or line ends of the patterns.
    const std::u16string wide[] = {
        u"\u2028<?xml encoding=\"x\"?>",
        u"\u00A0#pragma code_page(1250)",
        u"<?xml encod\u0130ng=\"x\"?>",
        u"<meta \u212Aharset=x>",
        u"<meta charset=\u3000x>",
        u"<?xml encoding=\"\u65E5\u672C\"?>",
        u"<meta charset=\uFF1E>",
        u"#pragma code_page(\uFF11)",
        u"\uFEFF<?xml encoding=\"after a mark\"?>",
        u"a\u2028#pragma code_page(1250)",
        u"a\u2029 #pragma code_page(1250)",
        u"a\u0085<?xml encoding=\"x\"?>",
        u"a\r\n#pragma code_page(1250)\r\n",
        u"a\u2028x#pragma code_page(1250)\n  #pragma code_page(1251)",
    };
    for (const std::u16string& text : wide) {
        ExpectSameMatches(text, ondrix::platform::Utf16ToUtf8(text));
    }
}

TEST(EncodingDeclarationScan, EveryUnitInEveryPlaceOfEachPattern) {
    // X stands for each unit in turn, in every place where the patterns tell characters apart.
    const struct {
        // The index names the one pattern a shape is tried with. Shapes with X before the
        // declaration probe what counts as a line start or as leading space; the others probe
        // letters, separators, quotes and closing characters.
        int index;
        const char16_t* shape;
    } shapes[] = {
        {0, u"X<?xml encoding=\"n\"?>"},  {0, u"<?xml XXcoding=\"n\"?>"},    {0, u"<?xml encodinX=\"n\"?>"},
        {0, u"<?xml encodingX=\"n\"?>"},  {0, u"<?xml encoding=X\"n\"?>"},   {0, u"<?xml encoding=Xn\"?>"},
        {0, u"<?xml encoding=\"nX?>"},    {0, u"<?xml encoding=\"n\"X>"},    {0, u"<?xml encoding=\"n\"?X"},
        {0, u"aX<?xml encoding=\"n\"?>"}, {1, u"<XETA charset=n>"},          {1, u"<meta Xharset=n>"},
        {1, u"<metaXcharset=n>"},         {1, u"<meta charsetX=n>"},         {1, u"<meta charset=Xn>"},
        {1, u"<meta charset=nXn>"},       {2, u"aX#pragma code_page(1)"},    {2, u"X#pragma code_page(1)"},
        {2, u"#pragmaXcode_page(1)"},     {2, u"#pXagma code_page(1)"},      {2, u"#pragma code_page(X)"},
        {2, u"#pragma code_page(1X"},     {2, u"a X#pragma code_page(1)"},   {2, u"aX #pragma code_page(1)"},
        {2, u"a\rX#pragma code_page(1)"}, {0, u"a X<?xml encoding=\"n\"?>"},
    };
    for (const auto& [index, shape] : shapes) {
        const std::u16string text = shape;
        // The counter is wider than char16_t on purpose: a 16-bit one would wrap from 0xFFFF to 0
        // and the loop would never end. Surrogates are included as ordinary units.
        for (uint32_t unit = 0; unit < 0x10000; ++unit) {
            // Starts from the shape each time, because the replacement removes the X markers.
            // Where a shape has two, both get the same unit.
            std::u16string probe = text;
            std::replace(probe.begin(), probe.end(), u'X', static_cast<char16_t>(unit));
            // Little-endian alone is enough here; the other tests of the scan run both byte orders
            // through ExpectSameMatches.
            const std::string units = AsUnits(probe, false);
            const auto scanned = FindEncodingDeclarationInUnits(index, units.data(), units.size(), false);
            const auto expected = RegexCaptureInUnits(index, units, false);
            // ASSERT ends the test at the first difference. With 26 shapes of 65536 units each,
            // one wrong rule could otherwise print a flood of messages.
            ASSERT_EQ(Describe(scanned), Describe(expected))
                << "unit " << unit << " in " << ondrix::platform::Utf16ToUtf8(text);
            ASSERT_EQ(Describe(FindEncodingDeclaration(index, probe.data(), probe.size())),
                      Describe(RegexCaptureInText(index, probe)))
                << "unit " << unit << " in lines of " << ondrix::platform::Utf16ToUtf8(text);
            if (unit < 0x100) {
                std::string narrow;
                for (char16_t c : probe) {
                    narrow += static_cast<char>(c);
                }
                ASSERT_EQ(Describe(FindEncodingDeclaration(index, narrow.data(), narrow.size())),
                          Describe(RegexCapture(index, narrow)))
                    << "byte " << unit << " in " << ondrix::platform::Utf16ToUtf8(text);
            }
        }
    }
}

TEST(EncodingDeclarationScan, MatchesTheRegexOnTextsMadeOfThePatternsPieces) {
    // Whole fragments instead of random characters make complete and nearly complete declarations
    // likely. Both spellings of a word test case folding, and the bytes A0 and 85 test characters
    // that some rules treat as a space or line end.
    const std::string pieces[] = {"<?", "?>", ">",     "<",     "?",     "encoding", "EnCoding",
                                  "=",  " ",  "\t",    "\n",    "\r",    "\f",       "\v",
                                  "'",  "\"", "utf-8", "<meta", "<META", "charset",  "#pragma code_page(",
                                  "12", ")",  "x",     "\xA0",  "\x85"};
    // The fixed seed gives the same texts on each run with the same standard library, so a failure
    // can be repeated.
    std::mt19937 random(20261220);
    // Both bounds of the distribution are inclusive, hence the minus one to stay inside the array.
    std::uniform_int_distribution<size_t> piece(0, std::size(pieces) - 1);
    std::uniform_int_distribution<int> length(1, 24);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        for (int n = length(random); n > 0; --n) {
            text += pieces[piece(random)];
        }
        ExpectSameMatches(Widened(text), text);
        // ExpectSameMatches records failures without stopping, so the loop has to ask. It ends
        // after the first text that differs, with that text as the label in the messages.
        if (::testing::Test::HasFailure()) {
            return;
        }
    }
}

} // namespace
