// Bytes that do not decode in a file's encoding: each is kept as its own escaped unit, so that texts
// that differ only there still differ, and writing the text back in the encoding it was read with
// gives the same bytes again.

#include "foundation/BufferedFileReader.h"
#include "foundation/BufferedFileWriter.h"
#include "foundation/CharacterEncoding.h"
#include "foundation/CodePageConversion.h"
#include "foundation/CodePageTable.h"
#include "foundation/Conversions.h"
#include "foundation/StringTable.h"
#include "foundation/tests/EncodingTestSupport.h"
#include "foundation/tests/IconvOracle.h"
#include "platform/Errors.h"
#include "platform/Utf.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace ondrix::base;
using konfa::testing::CollectingReportWriter;
using konfa::testing::CollectingStream;
using ondrix::konfa::CBufferedFileReaderOnMemory;
using ondrix::konfa::CBufferedFileWriter;
using ondrix::konfa::CharacterEncoding;
using ondrix::konfa::EucJpCharacterEncoding;
using ondrix::konfa::GetEncoding;
using ondrix::konfa::MultiByteToWideCharEx;
using ondrix::konfa::UnencodableCharacterException;
using ondrix::konfa::UnencodableCharacters;

namespace {

// Text from units, so that lone surrogates can be written down.
std::u16string Units(std::initializer_list<char16_t> units) {
    return std::u16string(units);
}

constexpr char16_t E(unsigned byte) {
    return static_cast<char16_t>(0xDC00 + byte);
}

std::string Hex(std::u16string_view text) {
    std::string out;
    char buffer[8];
    for (char16_t unit : text) {
        std::snprintf(buffer, sizeof buffer, " %04X", static_cast<unsigned>(unit));
        out += buffer;
    }
    return out;
}

// Bytes of every value, with line ends and the pieces that break multi-byte sequences.
std::string RandomBytes(std::mt19937& random, size_t length) {
    static const char* const pieces[] = {"\xC3\xA9",     "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xE2\x82",
                                         "\xED\xA0\x80", "\xC0\xAF",     "\xA4\xA2",         "\x8E\xB1",
                                         "\x8F\xA2\xAF", "\r\n"};
    std::string bytes;
    while (bytes.size() < length) {
        if (random() % 3 == 0) {
            bytes += pieces[random() % std::size(pieces)];
        } else {
            bytes.push_back(static_cast<char>(random() % 256));
        }
    }
    return bytes;
}

std::string Encoded(uint32_t codePage, std::u16string_view text, bool restoreBytes) {
    std::string bytes;
    EXPECT_TRUE(EncodeToCodePage(codePage, text, bytes, false, {}, nullptr, false, restoreBytes));
    return bytes;
}

std::u16string Decoded(uint32_t codePage, std::string_view bytes, bool* invalid = nullptr) {
    std::u16string text;
    EXPECT_TRUE(DecodeFromCodePage(codePage, bytes, text, InvalidBytes::Escape, invalid));
    return text;
}

TEST(UndecodableBytes, EachByteThatDoesNotDecodeBecomesItsOwnUnit) {
    struct Case {
        uint32_t codePage;
        std::string bytes;
        std::u16string text;
    };
    const Case cases[] = {
        {65001,
         "foo\xFF"
         "bar",
         Units({u'f', u'o', u'o', E(0xFF), u'b', u'a', u'r'})},
        // A sequence cut short, an encoded surrogate, an overlong form, one past U+10FFFF: every byte
        // apart, and the character after them kept.
        {65001,
         "a\xE2\x82"
         "b",
         Units({u'a', E(0xE2), E(0x82), u'b'})},
        {65001, "\xED\xA0\x80", Units({E(0xED), E(0xA0), E(0x80)})},
        {65001, "\xC0\xAF\xC3\xA9", Units({E(0xC0), E(0xAF), 0xE9})},
        {65001, "\xF4\x90\x80\x80", Units({E(0xF4), E(0x90), E(0x80), E(0x80)})},
        {65001, "x\xE2\x82", Units({u'x', E(0xE2), E(0x82)})},
        // Code pages with holes: Greek and Hebrew Windows code pages.
        {1253, "\xE1\xD2\xFF", Units({0x03B1, E(0xD2), E(0xFF)})},
        {1255, "\xF9\xCA\xD9\xFB", Units({0x05E9, E(0xCA), E(0xD9), E(0xFB)})},
        // Japanese EUC: a byte that starts nothing, a sequence cut short at the end, a pair of valid
        // form that stands for no character.
        {51932,
         "\xA4\xA2\xFF"
         "a\x8E",
         Units({0x3042, E(0xFF), u'a', E(0x8E)})},
        {51932, "\xA9\xA1", Units({E(0xA9), E(0xA1)})},
        // Shift-JIS: a lead byte without its trail keeps the byte after it.
        {932, "\x82\xA0\x81 \xFF", Units({0x3042, E(0x81), u' ', E(0xFF)})},
        {932, "\x85\x40", Units({E(0x85), E(0x40)})},
        {54936, "\x81\x30\xFF", Units({E(0x81), u'0', E(0xFF)})},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(testing::Message() << "code page " << item.codePage << ":" << Hex(item.text));
        bool invalid = false;
        EXPECT_EQ(Hex(Decoded(item.codePage, item.bytes, &invalid)), Hex(item.text));
        EXPECT_TRUE(invalid);
        EXPECT_EQ(Encoded(item.codePage, item.text, true), item.bytes);
        // The Windows-style function decodes the same way, and fails where asked to.
        char16_t units[32] = {};
        const int count = static_cast<int>(item.bytes.size());
        ASSERT_EQ(MultiByteToWideCharEx(item.codePage, 0, item.bytes.data(), count, units, 32),
                  static_cast<int>(item.text.size()));
        EXPECT_EQ(std::u16string(units, item.text.size()), item.text);
        EXPECT_EQ(
            MultiByteToWideCharEx(item.codePage, MB_ERR_INVALID_CHARS, item.bytes.data(), count, units, 32),
            0);
        EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
        // Replacing is still there for narrow text that is shown, never written back.
        std::u16string replaced;
        ASSERT_TRUE(DecodeFromCodePage(item.codePage, item.bytes, replaced, InvalidBytes::Replace));
        EXPECT_NE(replaced.find(u'\uFFFD'), std::u16string::npos);
        EXPECT_EQ(FindEscapedByte(replaced), std::u16string::npos);
    }
}

TEST(UndecodableBytes, TextsThatDifferOnlyThereStayApart) {
    const std::pair<uint32_t, std::pair<std::string, std::string>> cases[] = {
        {65001,
         {"foo\xFF"
          "bar",
          "foo\xFE"
          "bar"}},
        {1253, {"\xE1\xD2", "\xE1\xFF"}},
        {51932, {"\xA4\xA2\xFF", "\xA4\xA2\xFE"}},
        {932, {"\x85\x40", "\x85\x41"}},
    };
    for (const auto& [codePage, pair] : cases) {
        EXPECT_NE(Decoded(codePage, pair.first), Decoded(codePage, pair.second)) << codePage;
    }
}

TEST(UndecodableBytes, ValidBytesDecodeAsBeforeAndReportNothing) {
    const std::pair<uint32_t, std::string> cases[] = {
        {65001, "Gr\xC3\xBC\xC3\x9F"
                "e \xF0\x9F\x98\x80 \xEF\xBB\xBF"},
        {1253, "\xE1\xE2\xE3"},
        {51932, "\xC6\xFC\xCB\xDC"},
        {932, "\x93\xFA\x96\x7B"},
        {1252, "\x81\x8D\x8F\x90\x9D"}, // bytes Windows maps to the C1 controls
    };
    for (const auto& [codePage, bytes] : cases) {
        bool invalid = true;
        std::u16string text = Decoded(codePage, bytes, &invalid);
        EXPECT_FALSE(invalid) << codePage;
        std::u16string failing;
        ASSERT_TRUE(DecodeFromCodePage(codePage, bytes, failing, InvalidBytes::Fail)) << codePage;
        EXPECT_EQ(text, failing) << codePage;
        EXPECT_EQ(FindEscapedByte(text), std::u16string::npos) << codePage;
    }
}

// UTF-8 files follow the rule file names follow: the two conversions agree on any bytes.
TEST(UndecodableBytes, Utf8AgreesWithTheFileNameConversion) {
    std::mt19937 random(2611);
    for (int trial = 0; trial < 3000; ++trial) {
        const std::string bytes = RandomBytes(random, random() % 24);
        const std::u16string text = Decoded(CP_UTF8, bytes);
        ASSERT_EQ(Hex(text), Hex(ondrix::platform::Utf8ToUtf16(bytes))) << trial;
        ASSERT_EQ(Encoded(CP_UTF8, text, true), bytes) << trial;
    }
}

// glibc's reading of UTF-8 with the bytes it cannot read left out (iconv -c).
std::string GlibcValidUtf8(const std::string& bytes) {
    iconv_t cd = iconv_open("UTF-8//IGNORE", "UTF-8");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    std::string output(bytes.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char* out = output.data();
    size_t outLeft = output.size();
    // With //IGNORE the call goes on past what it drops and reports it at the end; a sequence cut
    // short by the end of the input stays unread.
    while (inLeft != 0 && iconv(cd, &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1) &&
           errno == EILSEQ) {
    }
    iconv_close(cd);
    output.resize(output.size() - outLeft);
    return output;
}

// glibc, an independent UTF-8 decoder, reads exactly the characters we read between the bytes we keep
// apart. (glibc also reads the lead bytes F4 to F7 of values past U+10FFFF, which are not UTF-8: the
// bytes here stay below them, 0xFF aside.)
TEST(UndecodableBytes, Utf8KeepsWhatGlibcReads) {
    std::mt19937 random(77);
    for (int trial = 0; trial < 1000; ++trial) {
        std::string bytes = RandomBytes(random, random() % 40);
        for (char& byte : bytes) {
            if (static_cast<unsigned char>(byte) >= 0xF4) {
                byte = '\xFF';
            }
        }
        const std::u16string text = Decoded(CP_UTF8, bytes);
        std::u16string valid;
        for (size_t i = 0; i < text.size(); ++i) {
            const bool pairHalf = i > 0 && text[i - 1] >= 0xD800 && text[i - 1] <= 0xDBFF;
            if (EscapedByte(text[i]) < 0 || pairHalf) {
                valid.push_back(text[i]);
            }
        }
        EXPECT_EQ(GlibcValidUtf8(bytes), ondrix::platform::Utf16ToUtf8(valid)) << trial;
    }
}

// glibc's tables of the single-byte code pages: a byte we keep apart is one glibc cannot read either
// (Windows and ICU give the C1 controls to some bytes glibc leaves undefined, never the other way).
// Where both follow the ISO standard, the undefined bytes are the same.
TEST(UndecodableBytes, SingleByteHolesAreHolesForGlibcToo) {
    const struct {
        uint32_t codePage;
        const char* iconvName;
        bool same;
    } cases[] = {{1250, "CP1250", false},     {1252, "CP1252", false},     {1253, "CP1253", false},
                 {1255, "CP1255", false},     {1257, "CP1257", false},     {874, "CP874", false},
                 {28597, "ISO-8859-7", true}, {28598, "ISO-8859-8", true}, {20866, "KOI8-R", true}};
    for (const auto& item : cases) {
        std::string ours;
        std::string glibcs;
        for (int value = 0; value < 0x100; ++value) {
            const std::string byte(1, static_cast<char>(value));
            bool invalid = false;
            const std::u16string text = Decoded(item.codePage, byte, &invalid);
            EXPECT_EQ(invalid, text == Units({E(static_cast<unsigned>(value))}))
                << item.codePage << " " << value;
            const bool glibcReads = konfa::testing::IconvConvert("UTF-8", item.iconvName, byte).has_value();
            if (invalid) {
                ours.push_back(static_cast<char>(value));
                EXPECT_FALSE(glibcReads) << item.codePage << " byte " << value;
            }
            if (!glibcReads) {
                glibcs.push_back(static_cast<char>(value));
            }
        }
        if (item.same) {
            EXPECT_EQ(ours, glibcs) << item.codePage;
        }
    }
}

// Read and written back unchanged, the bytes come back wherever the code page maps bytes one to one.
// In every code page that holds no state, what is written either reads back as the same text or is
// reported.
TEST(UndecodableBytes, WrittenBackInTheirCodePageTheyAreTheBytesAgain) {
    const std::set<uint32_t> oneToOne = {65001, 1250, 1251, 1252,  1253,  1254,  1255,  1256,  1257,
                                         1258,  437,  850,  866,   874,   28591, 28592, 28597, 28598,
                                         20866, 936,  949,  54936, 51949, 37,    500};
    std::mt19937 random(31);
    int checked = 0;
    for (const CodePageInfo& info : GetCodePageTable()) {
        const uint32_t codePage = info.codePage;
        if (!IsCodePageAvailable(codePage) || IsUnicodeForm(codePage) || codePage == CP_UTF7 ||
            (codePage >= 50220 && codePage <= 50229) || codePage == 52936 ||
            (codePage >= 57002 && codePage <= 57011)) {
            continue; // the stateful code pages (and ISCII's shifts)
        }
        for (int trial = 0; trial < 200; ++trial) {
            const std::string bytes = RandomBytes(random, random() % 30);
            const std::u16string text = Decoded(codePage, bytes);
            const std::string back = Encoded(codePage, text, true);
            const size_t loss = FindFirstUnencodable(codePage, text, back);
            if (loss == std::u16string::npos) {
                ASSERT_EQ(Hex(Decoded(codePage, back)), Hex(text)) << codePage << " trial " << trial;
            }
            if (oneToOne.count(codePage) != 0) {
                ASSERT_EQ(back, bytes) << codePage << " trial " << trial;
            }
        }
        ++checked;
    }
    EXPECT_GT(checked, 80);
}

// The encodings' own reading and writing: a side read and written with the same encoding keeps its
// bytes; any other encoding refuses the bytes it was not read from.
class UndecodableBytesEncodingTest : public ::testing::Test {
protected:
    void SetUp() override { SetCurrentResourceModule(LoadLanguageStrings(2057)); }
};

std::u16string ReadWhole(const CharacterEncoding& encoding, const std::string& bytes) {
    CBufferedFileReaderOnMemory reader(bytes.data(), bytes.size());
    std::u16string whole;
    for (;;) {
        std::u16string line;
        size_t ending = 0;
        encoding.ReadLine(reader, line, ending);
        if (line.empty()) {
            return whole;
        }
        whole += line;
    }
}

std::string WriteWith(const CharacterEncoding& encoding, std::u16string_view text,
                      const CharacterEncoding* readWith) {
    CollectingStream stream;
    CBufferedFileWriter writer(&stream, u"test");
    encoding.EncodeAndWrite(writer, text.data(), text.size(), UnencodableCharacters::Refuse, readWith);
    writer.Flush();
    return stream.bytes;
}

TEST_F(UndecodableBytesEncodingTest, ASideReadAndWrittenUnchangedKeepsItsBytes) {
    const std::pair<std::shared_ptr<CharacterEncoding>, std::string> cases[] = {
        {GetEncoding(65001, false), "foo\xFF"
                                    "bar\r\nnext \xE2\x82\n\xC3\xA9\xED\xA0\x80"},
        {GetEncoding(65001, true), "\xEF\xBB\xBF"
                                   "a\xFE\n"},
        {GetEncoding(1253, false), "\xE1\xD2\xE2\r\n\xFF"},
        {GetEncoding(1255, false), "\xF9\xCA\n\xD9\xFB"},
        {std::make_shared<EucJpCharacterEncoding>(), "\xA4\xA2\xFF\n\xA9\xA1\r\xC6\xFC\x8E"},
        {GetEncoding(932, false), "\x82\xA0\x81 \n\x85\x40\xFF"},
    };
    for (const auto& [encoding, bytes] : cases) {
        const std::u16string text = ReadWhole(*encoding, bytes);
        ASSERT_NE(FindEscapedByte(text), std::u16string::npos) << encoding->codePage;
        EXPECT_EQ(WriteWith(*encoding, text, encoding.get()), bytes) << encoding->codePage;
        // The same code page through another object (with a mark, or the one the cache holds).
        auto twin = GetEncoding(encoding->codePage, !encoding->bom);
        EXPECT_EQ(WriteWith(*twin, text, encoding.get()), bytes) << encoding->codePage;
        auto sink = std::make_shared<CollectingReportWriter>();
        EXPECT_TRUE(
            encoding->Encode(sink, text.data(), text.size(), UnencodableCharacters::Refuse, encoding.get()));
        EXPECT_EQ(sink->bytes, bytes);
    }
}

TEST_F(UndecodableBytesEncodingTest, OtherEncodingsRefuseTheBytes) {
    auto utf8 = GetEncoding(65001, false);
    auto greek = GetEncoding(1253, false);
    auto utf16 = GetEncoding(1200, false);
    auto eucJp = std::make_shared<EucJpCharacterEncoding>();
    struct Case {
        std::shared_ptr<CharacterEncoding> readWith;
        std::shared_ptr<CharacterEncoding> writeWith;
        std::u16string text;
        size_t position;
    };
    const Case cases[] = {
        // 0xFF is a letter in 1252 and in 1253's neighbours: it cannot stand for UTF-8's stray byte.
        {utf8, GetEncoding(1252, false), Units({u'a', E(0xFF)}), 1},
        // Even where the byte would not decode either.
        {utf8, greek, Units({u'a', u'b', E(0xFF)}), 2},
        {greek, utf8, Units({0x03B1, E(0xD2)}), 1},
        {eucJp, GetEncoding(932, false), Units({E(0xFF)}), 0},
        // UTF-16 and UTF-32 would take the unit as a lone surrogate: a file no reader agrees on.
        {utf8, utf16, Units({u'x', E(0xFE)}), 1},
        {utf8, GetEncoding(12001, false), Units({E(0x80)}), 0},
        // Units that no reading in the encoding gives, whatever the code page.
        {greek, greek, Units({E(0x41)}), 0},
        {utf8, utf8, Units({u'a', E(0xC3), E(0xA9)}), 1},
        // Without knowing where the text comes from, nothing is taken for a byte.
        {nullptr, utf8, Units({u'a', E(0xFF)}), 1},
        {nullptr, greek, Units({E(0xFF)}), 0},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(testing::Message() << (item.readWith ? item.readWith->codePage : 0u) << " -> "
                                        << item.writeWith->codePage << ":" << Hex(item.text));
        CollectingStream stream;
        CBufferedFileWriter writer(&stream, u"test");
        try {
            item.writeWith->EncodeAndWrite(writer, item.text.data(), item.text.size(),
                                           UnencodableCharacters::Refuse, item.readWith.get());
            ADD_FAILURE() << "not refused";
        } catch (const UnencodableCharacterException& e) {
            EXPECT_EQ(e.GetErrorCode(), ERROR_NO_UNICODE_TRANSLATION);
            EXPECT_EQ(e.GetPosition(), item.position);
            EXPECT_EQ(e.GetCharacter(), item.text[item.position]);
        }
        writer.Flush();
        EXPECT_EQ(stream.bytes, "");
        // Substituted when asked, and the caller told.
        auto sink = std::make_shared<CollectingReportWriter>();
        EXPECT_FALSE(item.writeWith->Encode(sink, item.text.data(), item.text.size(),
                                            UnencodableCharacters::Substitute, item.readWith.get()));
        EXPECT_EQ(FindEscapedByte(Decoded(item.writeWith->codePage, sink->bytes)), std::u16string::npos);
    }
}

// UTF-16 input passes its units through: a lone surrogate there is a unit of the file, written back
// as it was, and never taken for a byte.
TEST_F(UndecodableBytesEncodingTest, LoneSurrogatesOfUtf16InputStayUnits) {
    auto utf16 = GetEncoding(1200, false);
    const std::string bytes("a\0\xFF\xDC\n\0", 6);
    bool invalid = true;
    std::u16string text;
    utf16->Decode(bytes.data(), bytes.size(), text, &invalid);
    EXPECT_EQ(text, Units({u'a', E(0xFF), u'\n'}));
    EXPECT_FALSE(invalid);
    EXPECT_EQ(WriteWith(*utf16, text, utf16.get()), bytes);
    EXPECT_EQ(WriteWith(*GetEncoding(12000, false), text, utf16.get()),
              std::string("a\0\0\0\xFF\xDC\0\0\n\0\0\0", 12));
    EXPECT_THROW(WriteWith(*GetEncoding(65001, false), text, utf16.get()), UnencodableCharacterException);
    // An odd last byte stays out of the text, and is reported.
    utf16->Decode("a\0b", 3, text, &invalid);
    EXPECT_EQ(text, u"a");
    EXPECT_TRUE(invalid);
    GetEncoding(12001, false)->Decode("\0\0\0a\0\0", 6, text, &invalid);
    EXPECT_EQ(text, u"a");
    EXPECT_TRUE(invalid);
}

} // namespace
