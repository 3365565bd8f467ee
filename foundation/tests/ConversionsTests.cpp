// Narrow texts in the locale's code page: which one it is, pinning it, and agreement with iconv.
#include "foundation/Conversions.h"

#include "foundation/CodePageConversion.h"
#include "foundation/CodePageTable.h"
#include "platform/Errors.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <iconv.h>
#include <optional>
#include <thread>

using namespace ondrix::base;

namespace {

// Pins the ANSI code page for one test and restores the locale's afterwards.
class AnsiCodePage {
public:
    explicit AnsiCodePage(uint32_t codePage) { SetAnsiCodePage(codePage); }
    ~AnsiCodePage() { SetAnsiCodePage(0); }
};

// What glibc's iconv makes of the bytes in a character set; nullopt when it rejects them.
std::optional<std::u16string> IconvDecode(const char* charset, const std::string& bytes) {
    iconv_t cd = iconv_open("UTF-16LE", charset);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        ADD_FAILURE() << "iconv has no " << charset;
        return std::nullopt;
    }
    std::string in = bytes;
    std::string out(in.size() * 4 + 16, '\0');
    char* inPtr = in.data();
    size_t inLeft = in.size();
    char* outPtr = out.data();
    size_t outLeft = out.size();
    size_t result = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (result == static_cast<size_t>(-1) || inLeft != 0) {
        return std::nullopt;
    }
    std::u16string text;
    for (const char* p = out.data(); p < outPtr; p += 2) {
        text.push_back(
            static_cast<char16_t>(static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[1]) << 8));
    }
    return text;
}

} // namespace

TEST(Conversions, CodePageOfALocaleCharacterSet) {
    struct Case {
        const char* codeset;
        uint32_t codePage;
    } cases[] = {
        {"UTF-8", 65001},
        {"utf8", 65001},
        {"ISO-8859-1", 28591},
        {"ISO-8859-15", 28605},
        {"iso88592", 28592},
        {"ISO-8859-13", 28603},
        {"ISO-8859-14", 1252},
        {"CP1251", 1251},
        {"cp1252", 1252},
        {"WINDOWS-1250", 1250},
        {"CP1259", 1252},
        {"KOI8-R", 20866},
        {"KOI8-U", 21866},
        {"EUC-JP", 51932},
        {"EUC-KR", 51949},
        {"GB2312", 936},
        {"GBK", 936},
        {"GB18030", 54936},
        {"BIG5", 950},
        {"SHIFT_JIS", 932},
        {"TIS-620", 874},
        {"ANSI_X3.4-1968", 1252},
        {"", 1252},
        {"nonsense", 1252},
        // Spellings: glibc's Windows code pages, ISO 8859-8 whatever the separators.
        {"GB_2312", 936},
        {"cp-949", 949},
        {"CP950", 950},
        {"CP874", 874},
        {"iso88598", 28598},
        {"ISO_8859-8", 28598},
        {"latin1", 28591},
        // Character sets that narrow text cannot be in, although the code-page table knows them.
        {"US-ASCII", 1252},
        {"UTF-16", 1252},
        {"UTF-7", 1252},
        {"IBM037", 1252},
        {"ISO-2022-JP", 1252},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CodePageFromCodesetName(c.codeset), c.codePage) << c.codeset;
    }
}

// Each case runs in a fresh process (threadsafe death-test style) with its own locale variables, so
// the code page is worked out from scratch; the child also checks that the process locale stays "C".
TEST(Conversions, AnsiCodePageComesFromTheLocaleWithoutChangingIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* lcAll;
        uint32_t codePage;
    } cases[] = {
        {"C.UTF-8", 65001},           {"C", 1252},     {"POSIX", 1252},
        {"xx_YY.ISO-8859-15", 28605}, // not installed: the name still tells the character set
        {"xx_YY.UTF-8@euro", 65001},  {"xx_YY", 1252},
    };
    for (const auto& c : cases) {
        EXPECT_EXIT(
            {
                setenv("LC_ALL", c.lcAll, 1);
                const std::string before = std::setlocale(LC_ALL, nullptr);
                uint32_t codePage = GetAnsiCodePage();
                bool unchanged = before == std::setlocale(LC_ALL, nullptr);
                std::exit(codePage == c.codePage && unchanged ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << c.lcAll;
    }
}

TEST(Conversions, PinnedCodePage) {
    {
        AnsiCodePage pinned(1251);
        EXPECT_EQ(GetAnsiCodePage(), 1251u);
    }
    const uint32_t fromLocale = GetAnsiCodePage();
    SetAnsiCodePage(932);
    EXPECT_EQ(GetAnsiCodePage(), 932u);
    SetAnsiCodePage(0);
    EXPECT_EQ(GetAnsiCodePage(), fromLocale);
}

TEST(Conversions, Windows1252AgreesWithIconv) {
    AnsiCodePage pinned(1252);
    int checked = 0;
    for (int b = 1; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        std::u16string wide = ToWideFromString(byte);
        ASSERT_EQ(wide.size(), 1u) << b;
        if (auto expected = IconvDecode("CP1252", byte)) {
            EXPECT_EQ(wide, *expected) << b;
            ++checked;
        } else {
            // The five bytes 1252 leaves undefined travel as the C1 controls of the same value.
            EXPECT_EQ(wide[0], static_cast<char16_t>(b)) << b;
        }
        EXPECT_EQ(ToNarrow(wide), byte) << b;
    }
    EXPECT_EQ(checked, 250);
}

TEST(Conversions, OtherCodePagesAgreeWithIconv) {
    struct Case {
        uint32_t codePage;
        const char* charset;
        std::string bytes;
    } cases[] = {
        {1251, "CP1251", "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0"},
        {932, "CP932", "\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD ABC \x93\xFA\x96\x7B"},
        {936, "CP936", "\xC4\xE3\xBA\xC3 ok"},
        {28605, "ISO-8859-15", "\xA4 \xBD \xE9"},
        {20866, "KOI8-R", "\xF0\xD2\xC9\xD7\xC5\xD4"},
        {51932, "EUC-JP", "\xA4\xB3\xA4\xF3 x"},
    };
    for (const auto& c : cases) {
        AnsiCodePage pinned(c.codePage);
        auto expected = IconvDecode(c.charset, c.bytes);
        ASSERT_TRUE(expected.has_value()) << c.charset;
        EXPECT_EQ(ToWideFromString(c.bytes), *expected) << c.charset;
        EXPECT_EQ(ToWide(c.bytes.c_str()), *expected) << c.charset;
        EXPECT_EQ(ToNarrow(*expected), c.bytes) << c.charset;
    }
}

TEST(Conversions, UnrepresentableUnitsBecomeOneQuestionMarkEach) {
    AnsiCodePage pinned(1252);
    struct Case {
        std::u16string text;
        std::string expected;
    } cases[] = {
        {u"plain", "plain"},
        {u"\u20AC5", "\x80"
                     "5"},
        {u"\u0100", "?"}, // no look-alike 'A'
        {u"a\u4E2Db", "a?b"},
        {u"\U0001F600", "??"}, // a surrogate pair is two units
        {u"\xD800x", "?x"},    // a lone surrogate
        {u"", ""},
        {std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToNarrow(c.text), c.expected);
    }
    // Also where the encoding functions write U+FFFD (GB18030) or a byte of their own (Shift-JIS).
    SetAnsiCodePage(54936);
    EXPECT_EQ(ToNarrow(std::u16string{u'a', 0xDC00, 0xD800, u'b'}), "a??b");
    SetAnsiCodePage(932);
    EXPECT_EQ(ToNarrow(u"a\U0001F600b"), "a??b");
}

// Narrow text reads and writes with the converters of the code-page table: what DecodeFromCodePage
// and EncodeToCodePage make of the same bytes and text. UTF-8 has its own rule (stray bytes survive).
TEST(Conversions, AgreesWithTheCodePageConverters) {
    std::string bytes;
    for (int b = 1; b < 256; ++b) {
        bytes.push_back(static_cast<char>(b));
    }
    bytes += "\x82\xA0\x93\xFA\xA4\xA2\xB0\xA1"; // a few double-byte characters
    int checked = 0;
    for (const CodePageInfo& info : GetCodePageTable()) {
        if (!IsCodePageAvailable(info.codePage) || info.codePage == CP_UTF8) {
            continue;
        }
        AnsiCodePage pinned(info.codePage);
        std::u16string expected;
        ASSERT_TRUE(DecodeFromCodePage(info.codePage, bytes, expected, InvalidBytes::Replace))
            << info.codePage;
        EXPECT_EQ(ToWideFromString(bytes), expected) << info.codePage;
        // Back again: what the bytes read as, without the units that stand for undefined bytes.
        std::u16string text;
        for (char16_t unit : expected) {
            if (unit != u'\uFFFD') {
                text.push_back(unit);
            }
        }
        std::string encoded;
        ASSERT_TRUE(EncodeToCodePage(info.codePage, text, encoded)) << info.codePage;
        EXPECT_EQ(ToNarrow(text), encoded) << info.codePage;
        ++checked;
    }
    EXPECT_GT(checked, 100);
    // The DOS code pages' control bytes mean themselves, as they do in files.
    AnsiCodePage pinned(437);
    EXPECT_EQ(ToWide("\x1A\x1C\x7F"), u"\x1A\x1C\x7F");
    EXPECT_EQ(ToNarrow(u"\x1A\x1C\x7F"), "\x1A\x1C\x7F");
}

TEST(Conversions, CodePagesWithoutConverterConvertAs1252) {
    for (uint32_t codePage : {1361u, 28600u, 10001u}) {
        AnsiCodePage pinned(codePage);
        EXPECT_EQ(GetAnsiCodePage(), codePage);
        EXPECT_EQ(ToWide("\x80\xE9\x81"), u"\u20AC\u00E9\u0081") << codePage;
        EXPECT_EQ(ToNarrow(u"\u20AC\u00E9\u0081\u4E2D"), "\x80\xE9\x81?") << codePage;
    }
}

// Narrow text is converted while errors are reported (messages of C libraries): the thread's last
// error must survive it, whatever the code page.
TEST(Conversions, LeaveTheLastErrorAlone) {
    for (uint32_t codePage : {1252u, 932u, 65001u, 1361u}) {
        AnsiCodePage pinned(codePage);
        SetLastError(ERROR_ACCESS_DENIED);
        ToWide("abc\xFF");
        ToNarrow(u"abc\u4E2D\xD800");
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << codePage;
    }
}

TEST(Conversions, Utf8) {
    struct Case {
        std::u16string text;
        std::string utf8;
    } cases[] = {
        {u"", ""},
        {u"abc", "abc"},
        {u"\u00E9\u20AC", "\xC3\xA9\xE2\x82\xAC"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToUtf8(c.text), c.utf8);
        EXPECT_EQ(ToWide(c.utf8.data(), c.utf8.data() + c.utf8.size(), true), c.text);
    }
    // The UTF-8 flag wins over the ANSI code page.
    AnsiCodePage pinned(1252);
    const std::string euro = "\xE2\x82\xAC";
    EXPECT_EQ(ToWide(euro.data(), euro.data() + euro.size(), true), u"\u20AC");
    EXPECT_EQ(ToWide(euro.data(), euro.data() + euro.size(), false), u"\u00E2\u201A\u00AC");
}

TEST(Conversions, Utf8CodePageKeepsStrayBytes) {
    AnsiCodePage pinned(65001);
    const std::string name = "caf\xE9-\xFF.txt";
    std::u16string wide = ToWideFromString(name);
    EXPECT_EQ(wide, u"caf\xDCE9-\xDCFF.txt");
    EXPECT_EQ(ToNarrow(wide), name);
    EXPECT_EQ(ToWide("\xC3\xA9"), u"\u00E9");
    EXPECT_EQ(ToNarrow(u"\U0001F600"), "\xF0\x9F\x98\x80");
}

TEST(Conversions, EmptyAndNullInputs) {
    AnsiCodePage pinned(1252);
    EXPECT_EQ(ToWide(nullptr), u"");
    EXPECT_EQ(ToWide(""), u"");
    const char* text = "abc";
    EXPECT_EQ(ToWide(text, text, false), u"");
    EXPECT_EQ(ToWide(text + 1, text + 3, false), u"bc");
    EXPECT_EQ(ToWide(nullptr, nullptr, true), u"");
    EXPECT_EQ(ToWideFromString(std::string()), u"");
    EXPECT_EQ(ToWideFromString(std::string("a\0b", 3)), std::u16string(u"a\0b", 3));
    EXPECT_EQ(ToNarrow(u""), "");
    EXPECT_EQ(ToUtf8(u""), "");
}

TEST(Conversions, AppendNarrow) {
    AnsiCodePage pinned(1252);
    std::u16string text = u"x=";
    std::u16string& result = AppendNarrow(text, "\x80\xE9");
    EXPECT_EQ(&result, &text);
    EXPECT_EQ(text, u"x=\u20AC\u00E9");
    AppendNarrow(text, nullptr);
    AppendNarrow(text, "");
    EXPECT_EQ(text, u"x=\u20AC\u00E9");
}

TEST(Conversions, ConvertersAreKeptPerThread) {
    AnsiCodePage pinned(1251);
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&wrong] {
            for (int i = 0; i < 200; ++i) {
                if (ToWide("\xC0\xE1") != u"\u0410\u0431" || ToNarrow(u"\u0410\u0431") != "\xC0\xE1") {
                    ++wrong;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
}

TEST(Conversions, Bstr) {
    std::u16string text = u"old";
    AssignBstr(text, nullptr);
    EXPECT_EQ(text, u"");
    EXPECT_EQ(BstrToWString(nullptr), u"");

    BSTR empty = SysAllocStringLen(u"", 0);
    text = u"old";
    AssignBstr(text, empty);
    EXPECT_EQ(text, u"");
    SysFreeString(empty);

    BSTR withNul = SysAllocStringLen(u"a\0b\0", 4);
    AssignBstr(text, withNul);
    EXPECT_EQ(text, std::u16string(u"a\0b\0", 4));
    EXPECT_EQ(BstrToWString(withNul), std::u16string(u"a\0b\0", 4));
    SysFreeString(withNul);
}
