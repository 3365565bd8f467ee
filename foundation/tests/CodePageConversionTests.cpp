// Code page conversions agree with ICU and glibc, and the code page table's names and tables.
#include "foundation/CodePageConversion.h"
#include "foundation/CodePageTable.h"
#include "foundation/Conversions.h"
#include "foundation/tests/IconvOracle.h"
#include "platform/Errors.h"
#include "platform/Utf.h"

#include <gtest/gtest.h>

#include <unicode/ucnv.h>

#include <map>
#include <set>
#include <string>

using namespace ondrix::base;
using ondrix::konfa::MultiByteToWideCharEx;
using ondrix::konfa::WideCharToMultiByteEx;
using ondrix::platform::Utf16ToUtf8;
using ondrix::platform::Utf8ToUtf16;

namespace {

// A text each code page holds, and glibc's name for the same character set (null where glibc has
// none). exactBytes is false for encodings that allow several byte forms of one text (UTF-7's
// optional direct characters, where ISO 2022 switches sets): there the two implementations must
// read each other's bytes instead of producing the same ones.
struct CodePageCase {
    uint32_t codePage;
    // The round trip skips its glibc checks when this is null. It still compares with ICU and
    // still runs the Windows-style calls.
    const char* iconvName;
    // The text has to survive encoding and decoding unchanged, because the round trip allows no
    // substitution. A character the code page lacks makes the test fail at its first encoding
    // step.
    const char* sample; // UTF-8
    bool exactBytes = true;
};

// Each sample is shared by several code pages, so a change to one has to suit all the rows using
// it. The euro sign is kept out of this one because code page 850 has no euro, while 858 has it
// and takes kWesternEuro instead.
const char kWestern[] = "Grüße aus Zürich, café à Paris 123";
const char kWesternEuro[] = "Grüße aus Zürich, café à Paris 123 €";
const char kCentral[] = "Příliš žluťoučký kůň, łódź";
const char kCyrillic[] = "Съешь же ещё этих мягких французских булок";
const char kGreek[] = "Ξεσκεπάζω την ψυχοφθόρα βδελυγμία";
const char kTurkish[] = "Pijamalı hasta yağız şoföre çabucak güvendi";
const char kBaltic[] = "Įlinkdama fechtuotojo špaga sublykčiojusi";
const char kHebrew[] = "שלום עולם 123";
const char kArabic[] = "مرحبا بالعالم";
const char kJapanese[] = "日本語のテキスト、カタカナ";
const char kSimplified[] = "简体中文测试";
const char kTraditional[] = "繁體中文測試";
const char kKorean[] = "한국어 텍스트";
const char kThai[] = "สวัสดีครับ";
// The emoji and the musical clef lie above U+FFFF, so each takes two UTF-16 units. That makes the
// Unicode encodings go through their surrogate pair handling as well as the ordinary one-unit
// path.
const char kUnicode[] = "Grüße 日本 😀 𝄞 a\u05D0";

// A code page in the library's table needs a row here, or its round trip stops at the null check
// on FindCase. The search takes the first match, so a second row for the same code page would
// never be used. Several rows may share one glibc name, as 50220, 50221 and 50222 do with
// ISO-2022-JP.
const CodePageCase kCases[] = {
    {37, "IBM037", kWestern},
    {437, "IBM437", kWestern},
    {500, "IBM500", kWestern},
    {708, "ASMO-708", kArabic},
    {720, nullptr, kArabic},
    {737, "CP737", kGreek},
    {775, "IBM775", kBaltic},
    {850, "IBM850", kWestern},
    {852, "IBM852", kCentral},
    {855, "IBM855", kCyrillic},
    {857, "IBM857", kTurkish},
    {858, "IBM858", kWesternEuro},
    {860, "IBM860", "Não há coração sem ação"},
    {861, "IBM861", "Þjóðin á íslensku"},
    {862, "IBM862", kHebrew},
    {863, "IBM863", "Ça été très français"},
    {864, "IBM864", "123 ABC ١٢ ﺍ"},
    {865, "IBM865", "Blåbærsyltetøy"},
    {866, "IBM866", kCyrillic},
    {869, "IBM869", kGreek},
    {870, "IBM870", kCentral},
    {874, "CP874", kThai},
    {875, "IBM875", kGreek},
    {932, "CP932", kJapanese},
    {936, "CP936", kSimplified},
    {949, "CP949", kKorean},
    {950, "CP950", kTraditional},
    {1026, "IBM1026", kTurkish},
    {1047, "IBM1047", kWestern},
    {1140, "IBM1140", kWesternEuro},
    {1141, "IBM1141", kWesternEuro},
    {1142, "IBM1142", kWesternEuro},
    {1143, "IBM1143", kWesternEuro},
    {1144, "IBM1144", kWesternEuro},
    {1145, "IBM1145", kWesternEuro},
    {1146, "IBM1146", kWesternEuro},
    {1147, "IBM1147", kWesternEuro},
    {1148, "IBM1148", kWesternEuro},
    {1149, "IBM1149", kWesternEuro},
    {1200, "UTF-16LE", kUnicode},
    {1201, "UTF-16BE", kUnicode},
    {1250, "CP1250", kCentral},
    {1251, "CP1251", kCyrillic},
    {1252, "CP1252", kWesternEuro},
    {1253, "CP1253", kGreek},
    {1254, "CP1254", kTurkish},
    {1255, "CP1255", kHebrew},
    {1256, "CP1256", kArabic},
    {1257, "CP1257", kBaltic},
    {1258, "CP1258", "Đư ơ ă â ê ô"},
    {1361, "JOHAB", kKorean},
    {10000, "MACINTOSH", kWestern},
    {10001, nullptr, kJapanese},
    {10002, nullptr, kTraditional},
    {10003, nullptr, kKorean},
    {10004, nullptr, kArabic},
    {10005, nullptr, kHebrew},
    {10006, nullptr, kGreek},
    {10007, "MAC-CYRILLIC", kCyrillic},
    {10008, nullptr, kSimplified},
    {10010, nullptr, "Română"},
    {10017, "MAC-UK", kCyrillic},
    {10021, nullptr, kThai},
    {10029, "MAC-CENTRALEUROPE", kCentral},
    {10079, "MAC-IS", "Þjóðin"},
    {10081, nullptr, kTurkish},
    {10082, nullptr, "Čćđšž"},
    {12000, "UTF-32LE", kUnicode},
    {12001, "UTF-32BE", kUnicode},
    {20000, nullptr, kTraditional},
    {20001, nullptr, kTraditional},
    {20002, nullptr, kTraditional},
    {20003, nullptr, kTraditional},
    {20004, nullptr, kTraditional},
    {20005, nullptr, kTraditional},
    {20105, nullptr, "Hello"},
    {20106, nullptr, "Hello"},
    {20107, nullptr, "Hello"},
    {20108, nullptr, "Hello"},
    {20127, "ASCII", "Hello, World 0123 (x+y) ~"},
    {20261, nullptr, "Hello"},
    {20269, nullptr, "Hello"},
    {20273, "IBM273", kWestern},
    {20277, "IBM277", kWestern},
    {20278, "IBM278", kWestern},
    {20280, "IBM280", kWestern},
    {20284, "IBM284", kWestern},
    {20285, "IBM285", kWestern},
    // glibc reads this code page's Katakana as the full-width forms, Windows and ICU as the half-width
    // ones; the sample keeps to what both agree on.
    {20290, "IBM290", "ABC 123"},
    {20297, "IBM297", kWestern},
    {20420, "IBM420", "123 ABC"},
    {20423, "IBM423", kGreek},
    {20424, "IBM424", kHebrew},
    {20833, nullptr, kKorean},
    {20838, nullptr, kThai},
    {20866, "KOI8-R", kCyrillic},
    {20871, "IBM871", kWestern},
    {20880, "IBM880", kCyrillic},
    {20905, "IBM905", kTurkish},
    {20924, nullptr, kWesternEuro},
    {20932, "EUC-JP", kJapanese},
    {20936, "EUC-CN", kSimplified},
    {20949, "EUC-KR", kKorean},
    {21025, "IBM1025", kCyrillic},
    {21027, nullptr, "Hello"},
    {21866, "KOI8-U", "Ґанок їжака є"},
    {28591, "ISO-8859-1", kWestern},
    {28592, "ISO-8859-2", kCentral},
    {28593, "ISO-8859-3", "Ĉu ĝi ŝanĝiĝas? Ħ ż"},
    {28594, "ISO-8859-4", "Ģērbšanās ķēde"},
    {28595, "ISO-8859-5", kCyrillic},
    {28596, "ISO-8859-6", kArabic},
    {28597, "ISO-8859-7", kGreek},
    {28598, "ISO-8859-8", kHebrew},
    {28599, "ISO-8859-9", kTurkish},
    {28603, "ISO-8859-13", kBaltic},
    {28605, "ISO-8859-15", kWesternEuro},
    {38598, "ISO-8859-8", kHebrew},
    {50220, "ISO-2022-JP", kJapanese, false},
    {50221, "ISO-2022-JP", kJapanese, false},
    {50222, "ISO-2022-JP", kJapanese, false},
    {50225, "ISO-2022-KR", kKorean, false},
    {50227, "ISO-2022-CN", kSimplified, false},
    {50229, nullptr, kTraditional},
    {51932, "EUC-JP", kJapanese},
    {51949, "EUC-KR", kKorean},
    {52936, nullptr, kSimplified},
    {54936, "GB18030", "中文 😀 Grüße"},
    {57002, nullptr, "नमस्ते"},
    {57003, nullptr, "বাংলা"},
    {57004, nullptr, "தமிழ்"},
    {57005, nullptr, "తెలుగు"},
    {57006, nullptr, "বাংলা"},
    {57007, nullptr, "ଓଡିଆ"},
    {57008, nullptr, "ಕನ್ನಡ"},
    {57009, nullptr, "മലയാളം"},
    {57010, nullptr, "ગુજરાતી"},
    {57011, nullptr, "ਪੰਜਾਬੀ"},
    {65000, "UTF-7", kUnicode, false},
    {65001, "UTF-8", kUnicode},
};

// Renders bytes as spaced hex pairs, so a failed comparison prints something readable even for
// control bytes and invalid UTF-8. The byte 0xE9 becomes "E9 ", with a trailing space that does no
// harm because both sides of a comparison pass through here.
std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    // The loop variable is unsigned on purpose. Where plain char is signed, 0xE9 would be negative
    // and the shift below would give a negative index into the digits.
    for (unsigned char b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
        text += ' ';
    }
    return text;
}

// ICU itself, through the converter name of the table, as the reference for our plumbing.
std::string IcuEncode(const char* converterName, const std::u16string& text) {
    // The one error variable runs through both ICU calls. If the open fails, the conversion sees
    // the failure already set and returns without work, and closing a null converter does nothing,
    // so no early return is needed.
    UErrorCode error = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(converterName, &error);
    EXPECT_TRUE(U_SUCCESS(error)) << converterName;
    // Eight bytes per UTF-16 unit plus 32 leaves room for multi-byte forms and for the escape
    // sequences of the stateful encodings. A 34-unit sample gets 34 * 8 + 32 = 304 bytes. If that
    // were ever too small, ICU would report an overflow error, and the caller would get an empty
    // string and a test failure.
    std::string bytes(text.size() * 8 + 32, '\0');
    int32_t length = ucnv_fromUChars(converter, bytes.data(), static_cast<int32_t>(bytes.size()), text.data(),
                                     static_cast<int32_t>(text.size()), &error);
    ucnv_close(converter);
    EXPECT_TRUE(U_SUCCESS(error)) << converterName << " " << u_errorName(error);
    // The buffer is cut to the length ICU reports. On failure that length may be the size needed,
    // not the size written, so the result becomes empty instead.
    bytes.resize(U_SUCCESS(error) ? static_cast<size_t>(length) : 0);
    return bytes;
}

// A linear search is enough for a table this small. Null means no sample exists, and the round
// trip turns that into a failure naming the code page.
const CodePageCase* FindCase(uint32_t codePage) {
    for (const CodePageCase& item : kCases) {
        if (item.codePage == codePage) {
            return &item;
        }
    }
    return nullptr;
}

// The fixture has no state of its own; it exists to carry one CodePageInfo per test instance.
class CodePageRoundTrip : public ::testing::TestWithParam<CodePageInfo> {};

// Encodes the sample strictly, decodes it back, then compares the bytes with ICU and glibc, and
// last repeats both directions through the Windows-style functions. The ASSERT checks guard values
// that later steps use, so a failure there ends the test for that code page.
TEST_P(CodePageRoundTrip, AgreesWithIcuAndGlibc) {
    const CodePageInfo& info = GetParam();
    const CodePageCase* item = FindCase(info.codePage);
    ASSERT_NE(item, nullptr) << "no sample text for code page " << info.codePage;
    std::u16string text = Utf8ToUtf16(item->sample);
    std::string bytes;
    std::u16string back;
    // A code page may be unavailable only if its table entry has no ICU converter name. An entry
    // with a name that ICU cannot open is reported as a failure here. For the rest, encoding and
    // decoding must both refuse, and encoding must set ERROR_INVALID_PARAMETER.
    if (!IsCodePageAvailable(info.codePage)) {
        EXPECT_EQ(info.icuName, nullptr) << "ICU cannot open " << info.icuName;
        EXPECT_FALSE(EncodeToCodePage(info.codePage, text, bytes));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
        EXPECT_FALSE(DecodeFromCodePage(info.codePage, "abc", back));
        return;
    }
    // Starting from true shows that the encoder itself clears the flag. Starting from false, a
    // call that never wrote to it would pass.
    bool substituted = true;
    ASSERT_TRUE(EncodeToCodePage(info.codePage, text, bytes, true, {}, &substituted))
        << "sample of " << info.codePage << " does not encode";
    EXPECT_FALSE(substituted);
    ASSERT_TRUE(DecodeFromCodePage(info.codePage, bytes, back, InvalidBytes::Fail));
    EXPECT_EQ(Utf16ToUtf8(back), item->sample) << info.codePage;
    // The search for unencodable characters has to agree with the strict encoding above: text that
    // encoded without loss must give no position.
    EXPECT_EQ(FindFirstUnencodable(info.codePage, text), std::u16string::npos);

    // Our bytes are ICU's bytes for the table's converter.
    if (info.codePage != CP_UTF16LE && info.codePage != CP_UTF16BE && info.codePage != CP_UTF32LE &&
        info.codePage != CP_UTF32BE) {
        // The four UTF-16 and UTF-32 code pages are left out of this comparison. Their rows in
        // kCases have glibc names, so the block below checks their bytes.
        EXPECT_EQ(Hex(bytes), Hex(IcuEncode(info.icuName, text))) << info.codePage;
    }

    // glibc reads our bytes as the same text, and we read glibc's bytes as the same text.
    if (item->iconvName != nullptr) {
        // The arguments are target encoding, source encoding, then input. This call encodes the
        // UTF-8 sample, and the next one decodes our bytes back to UTF-8.
        std::optional<std::string> fromGlibc =
            konfa::testing::IconvConvert(item->iconvName, "UTF-8", item->sample);
        ASSERT_TRUE(fromGlibc.has_value()) << "glibc cannot encode the sample in " << item->iconvName;
        // Only the byte comparison depends on exactBytes. Both cross-reading checks below run
        // either way, so encodings with several valid byte forms are still tested in both
        // directions.
        if (item->exactBytes) {
            EXPECT_EQ(Hex(bytes), Hex(*fromGlibc)) << info.codePage << " against " << item->iconvName;
        }
        std::optional<std::string> readByGlibc =
            konfa::testing::IconvConvert("UTF-8", item->iconvName, bytes);
        ASSERT_TRUE(readByGlibc.has_value()) << "glibc cannot read our " << info.codePage;
        EXPECT_EQ(*readByGlibc, item->sample) << info.codePage;
        std::u16string ours;
        // Decoding is strict here, so a byte from glibc that our side does not know fails outright
        // instead of turning into a replacement character that would be harder to trace.
        ASSERT_TRUE(DecodeFromCodePage(info.codePage, *fromGlibc, ours, InvalidBytes::Fail));
        EXPECT_EQ(Utf16ToUtf8(ours), item->sample) << info.codePage;
    }

    // The Windows-style functions give the same bytes and text, sized first as callers do.
    int size = WideCharToMultiByteEx(info.codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                     nullptr, nullptr);
    // The size is asserted before it is used to allocate. A zero or wrong count from the sizing
    // call therefore stops the test before the second call writes into a buffer of that length.
    ASSERT_EQ(size, static_cast<int>(bytes.size()));
    std::string exBytes(static_cast<size_t>(size), '\0');
    ASSERT_EQ(WideCharToMultiByteEx(info.codePage, 0, text.data(), static_cast<int>(text.size()),
                                    exBytes.data(), size, nullptr, nullptr),
              size);
    EXPECT_EQ(exBytes, bytes);
    int units =
        MultiByteToWideCharEx(info.codePage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    // The expected count is in UTF-16 units, not characters, so an emoji counts as two.
    ASSERT_EQ(units, static_cast<int>(text.size()));
    std::u16string exText(static_cast<size_t>(units), u'\0');
    ASSERT_EQ(MultiByteToWideCharEx(info.codePage, 0, bytes.data(), static_cast<int>(bytes.size()),
                                    exText.data(), units),
              units);
    EXPECT_EQ(exText, text);
}

// The instances come from the library's table and not from kCases, so a newly added code page gets
// its test without a change here.
INSTANTIATE_TEST_SUITE_P(EveryCodePage, CodePageRoundTrip,
                         ::testing::ValuesIn(GetCodePageTable().begin(), GetCodePageTable().end()),
                         [](const ::testing::TestParamInfo<CodePageInfo>& info) {
                             // The number makes the instance name unique, which googletest
                             // requires, and the prefix keeps it readable, as in cp1252.
                             return "cp" + std::to_string(info.param.codePage);
                         });

TEST(CodePageTable, HoldsTheCharsetNamesOnceEachInOrder) {
    auto table = GetCodePageTable();
    // The exact count makes adding or removing an entry a deliberate act: this number has to
    // change with it.
    EXPECT_EQ(table.size(), 140u);
    std::set<uint32_t> seen;
    for (size_t i = 0; i < table.size(); ++i) {
        EXPECT_TRUE(seen.insert(table[i].codePage).second);
        if (i > 0) {
            EXPECT_LT(table[i - 1].codePage, table[i].codePage);
        }
        // The comparison is by address, not by value. FindCodePage must return a pointer into the
        // same storage that GetCodePageTable exposes, so the table has to be handed out as a view
        // and not as a copy.
        EXPECT_EQ(FindCodePage(table[i].codePage), &table[i]);
    }
    // 28600 falls between the listed 28599 and 28603 and has no entry. The lookup gives null, and
    // the display name falls back to the bare number without a description.
    EXPECT_EQ(FindCodePage(28600), nullptr);
    EXPECT_EQ(GetCodePageDisplayName(1252), u"1252 (Western European, Windows)");
    EXPECT_EQ(GetCodePageDisplayName(28600), u"28600");
}

// Single-byte code pages: every byte both sides define, control bytes included, must mean the same.
// glibc reads 0xE6 of code page 437 as the Greek mu, Windows (and we) as the micro sign.
TEST(CodePageTable, SingleByteTablesAgreeWithGlibcByteForByte) {
    const std::map<uint32_t, const char*> singleByte = {
        {437, "IBM437"},       {850, "IBM850"},       {852, "IBM852"},       {866, "IBM866"},
        {1250, "CP1250"},      {1251, "CP1251"},      {1252, "CP1252"},      {1253, "CP1253"},
        {1254, "CP1254"},      {1257, "CP1257"},      {20866, "KOI8-R"},     {21866, "KOI8-U"},
        {28591, "ISO-8859-1"}, {28592, "ISO-8859-2"}, {28595, "ISO-8859-5"}, {28605, "ISO-8859-15"},
        {37, "IBM037"},        {500, "IBM500"},       {1047, "IBM1047"},     {1140, "IBM1140"},
        {20273, "IBM273"},
    };
    for (const auto& [codePage, iconvName] : singleByte) {
        int differences = 0;
        // Each of the 256 byte values is decoded alone, which works because in these code pages
        // one byte is one whole character.
        for (int value = 0; value < 0x100; ++value) {
            if (codePage == 437 && value == 0xE6) {
                continue;
            }
            std::string byte(1, static_cast<char>(value));
            std::u16string ours;
            std::optional<std::string> theirs = konfa::testing::IconvConvert("UTF-8", iconvName, byte);
            bool oursOk = DecodeFromCodePage(codePage, byte, ours, InvalidBytes::Fail);
            // Strict decoding is what makes an undefined byte show up as false. With replacement
            // it would yield U+FFFD and be counted as a difference from glibc.
            if (!oursOk || !theirs) {
                continue; // a byte one side leaves undefined
            }
            if (Utf16ToUtf8(ours) != *theirs) {
                ++differences;
                // ADD_FAILURE does not stop the loop, so one run lists all the differing bytes of
                // a code page, and the count after the loop sums them up.
                ADD_FAILURE() << "code page " << codePage << " byte " << value;
            }
        }
        EXPECT_EQ(differences, 0) << codePage;
    }
}

struct CharsetCase {
    const char16_t* name;
    // Zero stands for a name that resolves to no code page.
    uint32_t codePage;
};

// Upper and lower case must give the same result, and so must "shift_jis" and "Shift-JIS". Where
// two code pages cover one character set the choice is fixed here: "euc-jp" gives 51932 and not
// 20932, "gb2312" gives 936 and not 20936. The non-ASCII names guard against narrowing: 0x0175 cut
// to a byte is 0x75, the letter u.
TEST(CodePageTable, ResolvesDeclaredCharsetNames) {
    const CharsetCase cases[] = {
        {u"windows-1252", 1252}, {u"WINDOWS-1252", 1252}, {u"utf-8", 65001},
        {u"UTF8", 65001},        {u"iso-8859-2", 28592},  {u"ISO-8859-1", 28591},
        {u"latin1", 28591},      {u"shift_jis", 932},     {u"Shift-JIS", 932},
        {u"euc-jp", 51932},      {u"EUC-JP", 51932},      {u"utf-16", 1200},
        {u"UTF-16BE", 1201},     {u"koi8-r", 20866},      {u"big5", 950},
        {u"gb2312", 936},        {u"GBK", 936},           {u"cp1251", 1251},
        {u"iso-2022-jp", 50220}, {u"us-ascii", 20127},    {u"iso-8859-6", 28596},
        {u"euc-kr", 51949},      {u"no-such-charset", 0}, {u"", 0},
        {u"x-mac-japanese", 0},  {u"Johab", 0},           {u"utf-8\u00e9", 0},
        {u"\u0175tf-8", 0}, // not "utf-8" once the unit is cut to a byte
    };
    for (const CharsetCase& item : cases) {
        EXPECT_EQ(FindCodePageByCharsetName(item.name), item.codePage) << Utf16ToUtf8(item.name);
    }
}

TEST(CodePageConversion, Utf32EdgeCases) {
    char bytes[8] = {};
    const char16_t pair[] = {0xD840, 0xDC00};
    // The pair is U+20000: 0xD840 contributes 0x40 << 10 = 0x10000, and the offset 0x10000 is
    // added. In little-endian order that is 00 00 02 00.
    ASSERT_EQ(WideCharToMultiByteEx(CP_UTF32LE, 0, pair, 2, bytes, 8, nullptr, nullptr), 4);
    // The length is passed explicitly because the expected bytes contain zeros, which would end an
    // ordinary C string.
    EXPECT_EQ(std::string(bytes, 4), std::string("\x00\x00\x02\x00", 4));
    // A high surrogate at the end of the count is written alone, without looking past the count.
    const char16_t high[] = {0xD800, 0xDC00};
    ASSERT_EQ(WideCharToMultiByteEx(CP_UTF32LE, 0, high, 1, bytes, 8, nullptr, nullptr), 4);
    EXPECT_EQ(std::string(bytes, 4), std::string("\x00\xD8\x00\x00", 4));

    const char smile[] = {0x00, 0x01, static_cast<char>(0xF6), 0x00, 0x41};
    char16_t units[4] = {};
    // The first four bytes are 0x0001F600 and the fifth is an incomplete unit that is dropped.
    // Subtracting 0x10000 leaves 0xF600, whose upper ten bits are 0x3D and lower ten 0x200, giving
    // the pair D83D DE00.
    ASSERT_EQ(MultiByteToWideCharEx(CP_UTF32BE, 0, smile, 5, units, 4), 2);
    EXPECT_EQ(units[0], 0xD83D);
    EXPECT_EQ(units[1], 0xDE00);
    // Values with the top bit set count as below 0x10000 and give their low 16 bits.
    const char negative[] = {static_cast<char>(0x41), 0x00, 0x00, static_cast<char>(0x80)};
    // The bytes read as 0x80000041, so the result is the single unit 0x0041 and not a surrogate
    // pair.
    ASSERT_EQ(MultiByteToWideCharEx(CP_UTF32LE, 0, negative, 4, units, 4), 1);
    EXPECT_EQ(units[0], 0x0041);
}

TEST(CodePageConversion, ReportsBadArgumentsThroughTheLastError) {
    char16_t units[4] = {};
    char bytes[4] = {};
    // Only -1 is accepted as a negative length, with the meaning "up to the terminator". Both
    // directions refuse other negative values.
    EXPECT_EQ(MultiByteToWideCharEx(1252, 0, "abc", -2, units, 4), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // A null output buffer is a size query only when its capacity is zero. With a capacity of 4 it
    // is an error, though the two resulting units would fit.
    EXPECT_EQ(MultiByteToWideCharEx(1200, 0, "abcd", 4, nullptr, 4), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // Six bytes are three UTF-16 units, one more than the capacity of two. The call returns zero
    // and not the number of units that did fit.
    EXPECT_EQ(MultiByteToWideCharEx(1200, 0, "abcdef", 6, units, 2), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // Two units become eight UTF-32 bytes, and the buffer holds four.
    EXPECT_EQ(WideCharToMultiByteEx(12000, 0, u"ab", 2, bytes, 4, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(WideCharToMultiByteEx(1252, 0, u"ab", -3, bytes, 4, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // The request is otherwise valid, so the error comes from code page 1361 itself. It is the
    // same error the round trip expects for an unavailable code page.
    EXPECT_EQ(WideCharToMultiByteEx(1361, 0, u"ab", 2, bytes, 4, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // Zero-terminated input includes its terminator, as the system functions do.
    EXPECT_EQ(MultiByteToWideCharEx(1252, 0, "abc", -1, nullptr, 0), 4);
    // The terminator of UTF-16 input is a whole zero unit. Looking for a single zero byte would
    // stop after the first letter, since 'a' is stored as 61 00. In the next check, three units of
    // four bytes each give 12.
    EXPECT_EQ(MultiByteToWideCharEx(1200, 0, reinterpret_cast<const char*>(u"ab"), -1, nullptr, 0), 3);
    EXPECT_EQ(WideCharToMultiByteEx(12001, 0, u"ab", -1, nullptr, 0, nullptr, nullptr), 12);
    // An odd last byte of UTF-16 is ignored.
    EXPECT_EQ(MultiByteToWideCharEx(1201, 0, "\x00\x41\x00", 3, units, 4), 1);
    EXPECT_EQ(units[0], u'A');
}

TEST(CodePageConversion, SubstitutesVisiblyAndStopsWhenAsked) {
    bool usedDefault = false;
    char bytes[16] = {};
    // The ideograph U+4E2D has no place in code page 1252. Without a default character it becomes
    // a question mark, with "#" given it becomes that, and with WC_ERR_INVALID_CHARS the call
    // returns zero.
    int n = WideCharToMultiByteEx(1252, 0, u"a\u4E2Db", 3, bytes, 16, nullptr, &usedDefault);
    EXPECT_EQ(std::string(bytes, static_cast<size_t>(n)), "a?b");
    EXPECT_TRUE(usedDefault);
    n = WideCharToMultiByteEx(1252, 0, u"a\u4E2Db", 3, bytes, 16, "#", &usedDefault);
    EXPECT_EQ(std::string(bytes, static_cast<size_t>(n)), "a#b");
    EXPECT_EQ(WideCharToMultiByteEx(1252, WC_ERR_INVALID_CHARS, u"a\u4E2Db", 3, bytes, 16, nullptr, nullptr),
              0);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
    // EBCDIC writes its own question mark.
    n = WideCharToMultiByteEx(37, 0, u"\u4E2D", 1, bytes, 16, nullptr, nullptr);
    EXPECT_EQ(std::string(bytes, static_cast<size_t>(n)), "\x6F");

    // Undecodable bytes become their escaped units, or U+FFFD when asked, never a control character
    // that would be written back silently.
    std::u16string text;
    ASSERT_TRUE(DecodeFromCodePage(1253, "a\xD2z", text));
    // The escaped unit is 0xDC00 plus the byte, so 0xD2 becomes 0xDCD2. It is a lone low
    // surrogate, which keeps the original byte value recoverable.
    EXPECT_EQ(text, (std::u16string{u'a', char16_t(0xDCD2), u'z'}));
    ASSERT_TRUE(DecodeFromCodePage(1253, "a\xD2z", text, InvalidBytes::Replace));
    EXPECT_EQ(text, u"a\uFFFDz");
    EXPECT_FALSE(DecodeFromCodePage(65001, "a\xFFz", text, InvalidBytes::Fail));
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
    char16_t units[8] = {};
    // 0xC3 starts a two-byte sequence that the input ends in the middle of. With the strict flag a
    // truncated sequence counts as invalid.
    EXPECT_EQ(MultiByteToWideCharEx(65001, MB_ERR_INVALID_CHARS, "a\xC3", 2, units, 8), 0);
}

TEST(CodePageConversion, SubstitutesPerUnitWhenAsked) {
    const std::u16string text = std::u16string(u"a\U0001F600b") + char16_t(0xD800) + u"c";
    struct Case {
        uint32_t codePage;
        // Empty means that the substitute is chosen by the code page, such as 0x6F for EBCDIC.
        std::string_view defaultChar;
        bool perUnit;
        // The GB18030 values are joined from pieces because a hex escape takes as many hex digits
        // as follow it. Written in one literal, the letter b after \x36 would become part of the
        // escape.
        std::string expected;
    } cases[] = {
        {1252, {}, false, "a?b?c"},
        {1252, {}, true, "a??b?c"},
        {1252, "#", true, "a##b#c"},
        {932, {}, true, "a??b?c"},
        // GB18030 holds the emoji; the lone surrogate becomes U+FFFD unless asked otherwise.
        {54936, {}, false, std::string("a\x94\x39\xFC\x36") + "b\x84\x31\xA4\x37" + "c"},
        {54936, "?", true, std::string("a\x94\x39\xFC\x36") + "b?c"},
        {37, {}, true, "\x81\x6F\x6F\x82\x6F\x83"}, // EBCDIC's own '?'
    };
    for (const Case& item : cases) {
        std::string bytes;
        bool usedDefault = false;
        ASSERT_TRUE(EncodeToCodePage(item.codePage, text, bytes, false, item.defaultChar, &usedDefault,
                                     item.perUnit));
        EXPECT_EQ(Hex(bytes), Hex(item.expected)) << item.codePage << " " << item.perUnit;
        // The flag is true for every row, GB18030 included, because the lone surrogate is replaced
        // in all of them.
        EXPECT_TRUE(usedDefault);
    }
    // Stopping wins over substituting.
    std::string bytes;
    EXPECT_FALSE(EncodeToCodePage(1252, text, bytes, true, {}, nullptr, true));
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
}

TEST(CodePageConversion, FindsTheFirstCharacterThatDoesNotSurvive) {
    // The result is an index in UTF-16 units, or npos when the whole text survives. For a
    // character outside the code page that needs a pair, it is the index of the pair's first unit.
    EXPECT_EQ(FindFirstUnencodable(1252, u"caf\u00E9 \u20AC"), std::u16string::npos);
    EXPECT_EQ(FindFirstUnencodable(1252, u"ab\u4E2Dc"), 2u);
    EXPECT_EQ(FindFirstUnencodable(28591, u"x\U0001F600"), 1u);
    // A look-alike mapping is a loss too: the yen sign has none of its own in Shift-JIS.
    EXPECT_EQ(FindFirstUnencodable(932, u"a\u00A5"), 1u);
    // A lone surrogate cannot be written in UTF-8, but survives in UTF-16 and UTF-32.
    EXPECT_EQ(FindFirstUnencodable(65001, u"ab\xD800"), 2u);
    // These encodings write a surrogate as an ordinary value of 16 or 32 bits, so it comes back
    // unchanged. UTF-8 has no valid form for it.
    EXPECT_EQ(FindFirstUnencodable(1200, u"ab\xD800"), std::u16string::npos);
    EXPECT_EQ(FindFirstUnencodable(12001, u"ab\xDC00"), std::u16string::npos);
}

TEST(CodePageConversion, DosControlBytesMeanThemselves) {
    std::string bytes;
    ASSERT_TRUE(EncodeToCodePage(437, u"\x1A\x1C\x7F\x00E9", bytes));
    // The bytes are compared directly because a table that swapped these three controls among
    // themselves would still pass a round trip. The last unit, 0x00E9, is an accented letter with
    // the code 0x82, which shows that ordinary characters still go through the table.
    EXPECT_EQ(bytes, "\x1A\x1C\x7F\x82");
    std::u16string text;
    ASSERT_TRUE(DecodeFromCodePage(850, "\x7F\x1A", text));
    EXPECT_EQ(text, u"\x7F\x1A");
}

TEST(CodePageConversion, AnsiCodePageStandsInForZero) {
    // This setting outlives the call and affects later conversions that pass CP_ACP, which is why
    // the test puts it back to zero at the end.
    SetAnsiCodePage(1251);
    std::string bytes;
    ASSERT_TRUE(EncodeToCodePage(CP_ACP, u"\u0416", bytes));
    // U+0416 is 0xC6 in code page 1251, so the byte proves that the configured code page was used.
    EXPECT_EQ(bytes, "\xC6");
    EXPECT_TRUE(IsCodePageAvailable(CP_ACP));
    SetAnsiCodePage(0);
}

} // namespace
