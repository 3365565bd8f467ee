// How a file's bytes map to text in each encoding, and back.
#include "foundation/CharacterEncoding.h"

#include "foundation/BufferedFileReader.h"
#include "foundation/BufferedFileWriter.h"
#include "foundation/CodePageTable.h"
#include "foundation/Conversions.h"
#include "foundation/EncodingLists.h"
#include "foundation/EncodingLocales.h"
#include "foundation/StringIds.h"
#include "foundation/StringTable.h"
#include "foundation/tests/EncodingTestSupport.h"
#include "platform/Utf.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace ondrix::konfa;
using konfa::testing::CollectingReportWriter;
using konfa::testing::CollectingStream;
using ondrix::platform::Utf16ToUtf8;

namespace {

// Pins the process-wide state these tests depend on: the string resources, the ANSI code page, the
// default locale and the encoding cache. Expected values such as 1033 and 1252 in the identifiers
// come from here, so changing a number in SetUp changes results in several tests.
class CharacterEncodingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ondrix::base::SetCurrentResourceModule(ondrix::base::LoadLanguageStrings(2057));
        ondrix::base::SetAnsiCodePage(1252);
        ondrix::base::SetUserDefaultLcid(1033);
        // With a null cache, GetEncoding builds a fresh object on each call, so no encoding made
        // under another test's settings can be handed back.
        SetEncodingCache(nullptr);
    }
    // One test switches the ANSI code page to 65001 partway through, so the overrides are cleared
    // here rather than at the end of each test.
    void TearDown() override {
        ondrix::base::SetAnsiCodePage(0);
        ondrix::base::SetUserDefaultLcid(0);
        SetEncodingCache(nullptr);
    }
};

using Line = std::pair<std::u16string, size_t>;

// Collects each line with its ending length until ReadLine yields empty text. That works as the
// end signal because the ending is kept in the text: a blank line arrives as "\n" or "\r\n", never
// as an empty string.
std::vector<Line> ReadAll(const CharacterEncoding& encoding, const std::string& bytes) {
    CBufferedFileReaderOnMemory reader(bytes.data(), bytes.size());
    std::vector<Line> lines;
    // The bound turns a reader that never reaches its end into a failed comparison instead of a
    // hang. It also means input for this helper must stay below 100 lines.
    for (int guard = 0; guard < 100; ++guard) {
        std::u16string text;
        // No expected line has an ending of 99, so a ReadLine that forgets to set the value shows
        // up in the comparison.
        size_t ending = 99;
        encoding.ReadLine(reader, text, ending);
        if (text.empty()) {
            break;
        }
        lines.emplace_back(text, ending);
    }
    return lines;
}

// Counts lines through SkipLine alone, using a reader of its own, so the result can be checked
// against what ReadAll finds in the same bytes.
size_t SkipAll(const CharacterEncoding& encoding, const std::string& bytes) {
    CBufferedFileReaderOnMemory reader(bytes.data(), bytes.size());
    size_t count = 0;
    while (encoding.SkipLine(reader) && count < 100) {
        ++count;
    }
    return count;
}

struct ReadCase {
    uint32_t codePage;
    std::string bytes;
    std::vector<Line> lines;
};

TEST_F(CharacterEncodingTest, ReadsLinesWithTheirEndingsInEveryUnitSize) {
    // Endings are counted in characters, not bytes: CR LF in UTF-16 takes four bytes but gives 2,
    // and a last line without an ending gives 0. Inputs holding zero bytes pass an explicit
    // length, since a plain literal would be cut at the first zero.
    const ReadCase cases[] = {
        {1200, std::string("a\0\r\0\n\0b\0", 8), {{u"a\r\n", 2}, {u"b", 0}}},
        // CR alone ends a line; the unit after it starts the next one.
        {1252, "x\ry\r\rz\n", {{u"x\r", 1}, {u"y\r", 1}, {u"\r", 1}, {u"z\n", 1}}},
        {1252, "caf\xE9\r\n\r\n", {{u"caf\u00E9\r\n", 2}, {u"\r\n", 2}}},
        // The odd last byte of UTF-16 is read into the line and dropped by the conversion.
        {1201, std::string("\0a\0\n\0b\x01", 7), {{u"a\n", 1}, {u"b", 0}}},
        // In UTF-32 only a whole unit of value 10 or 13 ends a line.
        {12000, std::string("\x0A\x01\0\0\x0A\0\0\0x\0\0\0", 12), {{u"\u010A\n", 1}, {u"x", 0}}},
        {12001, std::string("\0\0\0\x0D\0\0\0\x0A\0\x01\xF6\0", 12), {{u"\r\n", 2}, {u"\U0001F600", 0}}},
        {65001, "\xC3\xA9\r\nb\xF0\x9F\x98\x80", {{u"\u00E9\r\n", 2}, {u"b\U0001F600", 0}}},
        {932, "\x93\xFA\x96\x7B\r\n\x83\x5C", {{u"\u65E5\u672C\r\n", 2}, {u"\u30BD", 0}}},
        {1252, "", {}},
    };
    for (const ReadCase& item : cases) {
        auto encoding = GetEncoding(item.codePage, false);
        EXPECT_EQ(ReadAll(*encoding, item.bytes), item.lines) << item.codePage << " " << item.bytes;
        // SkipLine and ReadLine must agree on where lines end, or a caller mixing the two would
        // lose its place in the file.
        EXPECT_EQ(SkipAll(*encoding, item.bytes), item.lines.size()) << item.codePage;
    }
}

// Bytes of multi-byte EUC-JP characters have the high bit set, so a byte of 10 or 13 is always a
// real line ending and can be looked for one byte at a time.
TEST_F(CharacterEncodingTest, EucJpReadsLinesByteByByte) {
    EucJpCharacterEncoding encoding;
    std::string bytes = "\xC6\xFC\xCB\xDC\r\nx\n\ny\r\r";
    std::vector<Line> expected = {{u"\u65E5\u672C\r\n", 2}, {u"x\n", 1}, {u"\n", 1}, {u"y\r", 1}, {u"\r", 1}};
    EXPECT_EQ(ReadAll(encoding, bytes), expected);
    EXPECT_EQ(SkipAll(encoding, bytes), expected.size());
    EXPECT_EQ(encoding.codePage, 51932u);
    EXPECT_EQ(encoding.lcid, 1041u);
    EXPECT_EQ(encoding.name, ondrix::base::LoadResourceString(ondrix::stringid::kEncodingEucjp));
}

// The identifier joins the prefix 2, the locale, the code page and the byte-order-mark flag with
// "::". These exact strings are pinned, so a change to the format or the field order fails here.
TEST_F(CharacterEncodingTest, IdentifiersNameTheChoice) {
    EXPECT_EQ(CharacterEncoding().GetId(), u"2::1033::1252::1");
    EXPECT_EQ(GetEncoding(65001, false)->GetId(), u"2::0::65001::0");
    EXPECT_EQ(GetEncoding(1201, true)->GetId(), u"2::0::1201::1");
    EXPECT_EQ(EucJpCharacterEncoding().GetId(), u"2::1041::51932::1");
    // Locale and code page are unsigned but print as signed 32-bit numbers: 0x80000000 becomes
    // -2147483648 and 0xFFFFFFFF becomes -1.
    EXPECT_EQ(CharacterEncoding(u"x", 0x80000000u, 0xFFFFFFFFu, false).GetId(), u"2::-2147483648::-1::0");
    // On a UTF-8 system the user's encoding writes no byte-order mark, as it writes none on others.
    ondrix::base::SetAnsiCodePage(65001);
    // Built after the code page is switched, so it picks up 65001 while the locale stays 1033 from
    // SetUp.
    CharacterEncoding utf8User;
    EXPECT_EQ(utf8User.GetId(), u"2::1033::65001::0");
    EXPECT_EQ(utf8User.name, ondrix::base::LoadResourceString(ondrix::stringid::kEncodingSystemDefault));
}

// Charset names are compared exactly, including case: 1252 gives a capital W, while 1250 and 28600
// give a lower-case one.
TEST_F(CharacterEncodingTest, NamesAndCharsetNames) {
    EXPECT_EQ(GetEncoding(1252, false)->GetCharsetName(), u"Windows-1252");
    EXPECT_EQ(GetEncoding(1250, false)->GetCharsetName(), u"windows-1250");
    EXPECT_EQ(GetEncoding(28600, false)->GetCharsetName(), u"windows-28600");
    EXPECT_EQ(GetEncoding(65001, true)->GetCharsetName(), u"utf-8");
    EXPECT_EQ(EucJpCharacterEncoding().GetCharsetName(), u"EUC-JP");
    // Each pair of code page and byte-order-mark flag maps to its own string ID, so the same code
    // page is named differently with and without the mark.
    const std::pair<std::pair<uint32_t, bool>, uint32_t> named[] = {
        {{1200, true}, 2495},   {{1201, true}, 2496},  {{12000, true}, 2497},  {{12001, true}, 2498},
        {{1200, false}, 2499},  {{1201, false}, 2500}, {{12000, false}, 2501}, {{12001, false}, 2502},
        {{65000, false}, 2503}, {{65000, true}, 692},  {{65001, true}, 693},   {{65001, false}, 694},
    };
    for (const auto& [choice, id] : named) {
        std::u16string text = ondrix::base::LoadResourceString(id);
        // Checked separately because an ID without text would otherwise match an encoding whose
        // name is also empty.
        EXPECT_FALSE(text.empty()) << id;
        EXPECT_EQ(GetEncoding(choice.first, choice.second)->name, text) << id;
    }
    // 1252 has no entry among the named choices above, so its name is just the number in decimal,
    // even with the flag set.
    EXPECT_EQ(GetEncoding(1252, true)->name, u"1252");
    // Without a cache each request makes a new object.
    EXPECT_NE(GetEncoding(1201, true), GetEncoding(1201, true));
}

TEST_F(CharacterEncodingTest, WritesTheByteOrderMarkOfItsCodePage) {
    // The UTF-32 little-endian mark starts with the same two bytes as the UTF-16 one, so the
    // comparison has to cover all four. Code pages with an empty mark write nothing even when the
    // flag is true.
    const std::pair<uint32_t, std::string> marks[] = {
        {1200, "\xFF\xFE"},
        {1201, "\xFE\xFF"},
        {12000, std::string("\xFF\xFE\0\0", 4)},
        {12001, std::string("\0\0\xFE\xFF", 4)},
        {65001, "\xEF\xBB\xBF"},
        {1252, ""},
        {65000, ""},
        {51932, ""},
    };
    for (const auto& [codePage, mark] : marks) {
        for (bool bom : {false, true}) {
            CollectingStream stream;
            CBufferedFileWriter writer(&stream, u"test");
            GetEncoding(codePage, bom)->WriteBom(writer);
            // The writer buffers its output, so the stream can only be inspected after a flush.
            writer.Flush();
            EXPECT_EQ(stream.bytes, bom ? mark : std::string()) << codePage << " " << bom;
        }
    }
}

TEST_F(CharacterEncodingTest, EncodesForReportsAndFiles) {
    auto sink = std::make_shared<CollectingReportWriter>();
    EXPECT_TRUE(GetEncoding(1252, false)->Encode(sink, u"caf\u00E9 \u20AC", 6));
    EXPECT_EQ(sink->bytes, "caf\xE9 \x80");

    CollectingStream stream;
    CBufferedFileWriter writer(&stream, u"test");
    auto utf16 = GetEncoding(1201, true);
    utf16->WriteBom(writer);
    // The length counts UTF-16 units: "a" plus a surrogate pair is 3. They become six big-endian
    // bytes, and with the two-byte mark written beforehand the stream holds 8.
    EXPECT_TRUE(utf16->EncodeAndWrite(writer, u"a\U0001F600", 3));
    writer.Flush();
    EXPECT_EQ(stream.bytes, std::string("\xFE\xFF\0a\xD8\x3D\xDE\x00", 8));
}

// Text that an encoding cannot hold is never dropped or replaced without the caller knowing.
TEST_F(CharacterEncodingTest, ReportsCharactersTheEncodingCannotHold) {
    // The character is a whole code point, while the position is an index in UTF-16 units. For "x"
    // followed by U+1F600 that is 0x1F600 at position 1, although the character fills two units.
    struct Case {
        std::shared_ptr<CharacterEncoding> encoding;
        std::u16string text;
        char32_t character;
        size_t position;
        std::string substituted;
    };
    // The substitute depends on the encoding. Code page 37 is EBCDIC, where "A" is C1 and the
    // question mark is 6F, and UTF-8 replaces a lone surrogate with EF BF BD, the encoded form of
    // U+FFFD. A surrogate pair yields one question mark, not two.
    const Case cases[] = {
        {GetEncoding(1252, false), u"ab\u4E2Dc", 0x4E2D, 2, "ab?c"},
        {GetEncoding(28591, false), u"x\U0001F600", 0x1F600, 1, "x?"},
        {GetEncoding(37, false), u"A\u0416", 0x0416, 1, "\xC1\x6F"},
        {GetEncoding(65001, false), u"ok\xD800", 0xD800, 2, "ok\xEF\xBF\xBD"},
        {std::make_shared<EucJpCharacterEncoding>(), u"\u65E5\u672C\U0001F600", 0x1F600, 2,
         "\xC6\xFC\xCB\xDC?"},
        {std::make_shared<EucJpCharacterEncoding>(), u"\u20AC", 0x20AC, 0, "?"},
    };
    for (const Case& item : cases) {
        const std::string label = Utf16ToUtf8(item.encoding->name);
        CollectingStream stream;
        CBufferedFileWriter writer(&stream, u"test");
        // A try block is used instead of EXPECT_THROW because the exception's fields are examined.
        // Returning normally counts as a failure.
        try {
            item.encoding->EncodeAndWrite(writer, item.text.data(), item.text.size());
            ADD_FAILURE() << label << ": no report";
        } catch (const UnencodableCharacterException& e) {
            EXPECT_EQ(e.GetErrorCode(), ERROR_NO_UNICODE_TRANSLATION);
            EXPECT_EQ(e.GetCharacter(), item.character) << label;
            EXPECT_EQ(e.GetPosition(), item.position) << label;
            EXPECT_EQ(e.GetEncodingName(), item.encoding->name);
            EXPECT_NE(e.GetDetail().find(item.encoding->name), std::u16string::npos) << label;
        }
        // Flushing first makes the check meaningful: even the good text before the bad character,
        // such as "ab", must not have reached the writer's buffer.
        writer.Flush();
        EXPECT_EQ(stream.bytes, "") << label << ": bytes written before the report";

        auto sink = std::make_shared<CollectingReportWriter>();
        EXPECT_THROW(item.encoding->Encode(sink, item.text.data(), item.text.size()),
                     UnencodableCharacterException);
        // The same sink is used again for the substituting call, so it must still be empty for the
        // later comparison to hold.
        EXPECT_EQ(sink->bytes, "");
        // Asked for explicitly, the substitution is written and the caller told.
        EXPECT_FALSE(item.encoding->Encode(sink, item.text.data(), item.text.size(),
                                           UnencodableCharacters::Substitute));
        EXPECT_EQ(sink->bytes, item.substituted) << label;

        std::vector<char16_t> back;
        // RoundTrip does not throw for such text. The loss is visible only by comparing the result
        // with the original.
        item.encoding->RoundTrip(item.text.data(), item.text.size(), back);
        EXPECT_NE(std::u16string(back.begin(), back.end()), item.text) << label;
    }
}

TEST_F(CharacterEncodingTest, RoundTripShowsWhatSurvives) {
    std::vector<char16_t> back;
    std::u16string text = u"caf\u00E9 \u4E2D";
    GetEncoding(1252, false)->RoundTrip(text.data(), text.size(), back);
    EXPECT_EQ(std::u16string(back.begin(), back.end()), u"caf\u00E9 ?");
    text = u"\u65E5\u672C\u8A9E";
    EucJpCharacterEncoding().RoundTrip(text.data(), text.size(), back);
    EXPECT_EQ(std::u16string(back.begin(), back.end()), text);
    // The buffer still holds the Japanese text from the previous call, so this shows that a zero
    // length clears it.
    GetEncoding(1252, false)->RoundTrip(text.data(), 0, back);
    EXPECT_TRUE(back.empty());
}

// Asking for the encoding succeeds; the failure comes when it is used. The text is plain ASCII, so
// the error concerns the code page and not a character it cannot hold.
TEST_F(CharacterEncodingTest, UnavailableCodePagesFailLoudly) {
    auto johab = GetEncoding(1361, false);
    std::u16string text;
    EXPECT_THROW(johab->Decode("abc", 3, text), EncodingUnavailableException);
    auto sink = std::make_shared<CollectingReportWriter>();
    EXPECT_THROW(johab->Encode(sink, u"abc", 3), EncodingUnavailableException);
    EXPECT_EQ(sink->bytes, "");
}

TEST_F(CharacterEncodingTest, DecodesLongLines) {
    // The accented character after 5000 plain ones reveals a result cut short at some fixed buffer
    // size.
    std::string bytes(5000, 'x');
    bytes += "\xE9";
    // Starting with old content proves that Decode replaces the output instead of appending to it.
    std::u16string text = u"previous";
    GetEncoding(1252, false)->Decode(bytes.data(), bytes.size(), text);
    EXPECT_EQ(text, std::u16string(5000, u'x') + u"\u00E9");
    GetEncoding(1252, false)->Decode(bytes.data(), 0, text);
    EXPECT_TRUE(text.empty());
}

TEST_F(CharacterEncodingTest, EucJpConverterWorksBothWays) {
    ondrix::EucJp converter;
    // Six bytes give three characters: two ordinary two-byte kanji, then 8E B1, where 8E
    // introduces a half-width katakana.
    std::u16string text = converter.EucJpDecode("\xC6\xFC\xCB\xDC\x8E\xB1", 6);
    EXPECT_EQ(text, u"\u65E5\u672C\uFF71");
    // Starts at 0, a valid position, so finding npos afterwards proves that the converter set it
    // to report no loss.
    size_t loss = 0;
    EXPECT_EQ(converter.EucJpEncode(text.data(), text.size(), &loss), "\xC6\xFC\xCB\xDC\x8E\xB1");
    EXPECT_EQ(loss, std::u16string::npos);
    // Covers one-, three- and two-byte forms in a row: "a" stays as it is, U+00E9 becomes 8F AB B1
    // with 8F as the lead byte, and U+0416 becomes A7 A8.
    EXPECT_EQ(converter.EucJpEncode(u"a\u00E9\u0416", 3, &loss), "a\x8F\xAB\xB1\xA7\xA8");
    EXPECT_EQ(loss, std::u16string::npos);
}

} // namespace
