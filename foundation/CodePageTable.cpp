// The code pages the system knows: their numbers, converters, charset names and unit shapes.
#include "foundation/CodePageTable.h"

#include "foundation/Conversions.h"
#include "foundation/Numbers.h"
#include "foundation/StringIds.h"
#include "foundation/TextHelpers.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <unordered_map>

namespace ondrix::base {

namespace {

// Numbers, converters and charset names of the code pages the system knows. Converter names are
// ICU's own full names rather than aliases, so that an alias moving in a later ICU cannot change
// which mapping a code page means.
constexpr CodePageInfo kCodePages[] = {
    {37, "ibm-37_P100-1995", u"IBM037", u"IBM EBCDIC, US and Canada", 0, 0, true},
    {437, "ibm-437_P100-1995", u"IBM437", u"DOS, United States", 0, 0, true},
    {500, "ibm-500_P100-1995", u"IBM500", u"IBM EBCDIC, International", 0, 0, true},
    {708, "ibm-1089_P100-1995", u"ASMO-708", u"Arabic, ASMO 708", 0, 0, true},
    {720, "ibm-720_P100-1997", u"DOS-720", u"Arabic, DOS", 0, 0, true},
    {737, "ibm-737_P100-1997", u"ibm737", u"Greek, DOS", 0, 0, true},
    {775, "ibm-775_P100-1996", u"ibm775", u"Baltic, DOS", 0, 0, true},
    {850, "ibm-850_P100-1995", u"ibm850", u"Western European, DOS", 0, 0, true},
    {852, "ibm-852_P100-1995", u"ibm852", u"Central European, DOS", 0, 0, true},
    {855, "ibm-855_P100-1995", u"IBM855", u"Cyrillic, DOS", 0, 0, true},
    {857, "ibm-857_P100-1995", u"ibm857", u"Turkish, DOS", 0, 0, true},
    {858, "ibm-858_P100-1997", u"IBM00858", u"Western European with euro, DOS", 0, 0, true},
    {860, "ibm-860_P100-1995", u"IBM860", u"Portuguese, DOS", 0, 0, true},
    {861, "ibm-861_P100-1995", u"ibm861", u"Icelandic, DOS", 0, 0, true},
    {862, "ibm-862_P100-1995", u"DOS-862", u"Hebrew, DOS", 0, 0, true},
    {863, "ibm-863_P100-1995", u"IBM863", u"French Canadian, DOS", 0, 0, true},
    {864, "ibm-864_X110-1999", u"IBM864", u"Arabic, DOS 864", 0, 0, true},
    {865, "ibm-865_P100-1995", u"IBM865", u"Nordic, DOS", 0, 0, true},
    {866, "ibm-866_P100-1995", u"cp866", u"Russian, DOS", 0, 0, true},
    {869, "ibm-869_P100-1995", u"ibm869", u"Modern Greek, DOS", 0, 0, true},
    {870, "ibm-870_P100-1995", u"IBM870", u"IBM EBCDIC, Multilingual Latin 2", 0, 0, true},
    {874, "windows-874-2000", u"windows-874", u"Thai, Windows", 0, 0, true},
    {875, "ibm-875_P100-1995", u"cp875", u"IBM EBCDIC, Modern Greek", 0, 0, true},
    {932, "ibm-943_P15A-2003", u"shift_jis", u"Japanese, Shift-JIS", 0, 0, true},
    {936, "windows-936-2000", u"gb2312", u"Simplified Chinese, GBK", 0, 0, true},
    {949, "windows-949-2000", u"ks_c_5601-1987", u"Korean, Unified Hangul", 0, 0, true},
    {950, "windows-950-2000", u"big5", u"Traditional Chinese, Big5", 0, 0, true},
    {1026, "ibm-1026_P100-1995", u"IBM1026", u"IBM EBCDIC, Turkish Latin 5", 0, 0, true},
    {1047, "ibm-1047_P100-1995", u"IBM01047", u"IBM EBCDIC, Latin 1 open systems", 0, 0, true},
    {1140, "ibm-1140_P100-1997", u"IBM01140", u"IBM EBCDIC, US and Canada with euro", 0, 0, true},
    {1141, "ibm-1141_P100-1997", u"IBM01141", u"IBM EBCDIC, Germany with euro", 0, 0, true},
    {1142, "ibm-1142_P100-1997", u"IBM01142", u"IBM EBCDIC, Denmark and Norway with euro", 0, 0, true},
    {1143, "ibm-1143_P100-1997", u"IBM01143", u"IBM EBCDIC, Finland and Sweden with euro", 0, 0, true},
    {1144, "ibm-1144_P100-1997", u"IBM01144", u"IBM EBCDIC, Italy with euro", 0, 0, true},
    {1145, "ibm-1145_P100-1997", u"IBM01145", u"IBM EBCDIC, Latin America and Spain with euro", 0, 0, true},
    {1146, "ibm-1146_P100-1997", u"IBM01146", u"IBM EBCDIC, United Kingdom with euro", 0, 0, true},
    {1147, "ibm-1147_P100-1997", u"IBM01147", u"IBM EBCDIC, France with euro", 0, 0, true},
    {1148, "ibm-1148_P100-1997", u"IBM01148", u"IBM EBCDIC, International with euro", 0, 0, true},
    {1149, "ibm-1149_P100-1997", u"IBM01149", u"IBM EBCDIC, Icelandic with euro", 0, 0, true},
    {1200, "UTF-16LE", u"UTF-16LE", u"Unicode UTF-16, little-endian", stringid::kEncodingUtf16leMark,
     stringid::kEncodingUtf16le, false},
    {1201, "UTF-16BE", u"UTF-16BE", u"Unicode UTF-16, big-endian", stringid::kEncodingUtf16beMark,
     stringid::kEncodingUtf16be, false},
    {1250, "ibm-5346_P100-1998", u"windows-1250", u"Central European, Windows", 0, 0, true},
    {1251, "ibm-5347_P100-1998", u"windows-1251", u"Cyrillic, Windows", 0, 0, true},
    {1252, "ibm-5348_P100-1997", u"Windows-1252", u"Western European, Windows", 0, 0, true},
    {1253, "ibm-5349_P100-1998", u"windows-1253", u"Greek, Windows", 0, 0, true},
    {1254, "ibm-5350_P100-1998", u"windows-1254", u"Turkish, Windows", 0, 0, true},
    {1255, "ibm-9447_P100-2002", u"windows-1255", u"Hebrew, Windows", 0, 0, true},
    {1256, "ibm-9448_X100-2005", u"windows-1256", u"Arabic, Windows", 0, 0, true},
    {1257, "ibm-9449_P100-2002", u"windows-1257", u"Baltic, Windows", 0, 0, true},
    {1258, "ibm-5354_P100-1998", u"windows-1258", u"Vietnamese, Windows", 0, 0, true},
    {1361, nullptr, u"Johab", u"Korean, Johab", 0, 0, true},
    {10000, "macos-0_2-10.2", u"macintosh", u"Western European, Mac", 0, 0, true},
    {10001, nullptr, u"x-mac-japanese", u"Japanese, Mac", 0, 0, true},
    {10002, nullptr, u"x-mac-chinesetrad", u"Traditional Chinese, Mac", 0, 0, true},
    {10003, nullptr, u"x-mac-korean", u"Korean, Mac", 0, 0, true},
    {10004, nullptr, u"x-mac-arabic", u"Arabic, Mac", 0, 0, true},
    {10005, nullptr, u"x-mac-hebrew", u"Hebrew, Mac", 0, 0, true},
    {10006, "macos-6_2-10.4", u"x-mac-greek", u"Greek, Mac", 0, 0, true},
    {10007, "macos-7_3-10.2", u"x-mac-cyrillic", u"Cyrillic, Mac", 0, 0, true},
    {10008, nullptr, u"x-mac-chinesesimp", u"Simplified Chinese, Mac", 0, 0, true},
    {10010, nullptr, u"x-mac-romanian", u"Romanian, Mac", 0, 0, true},
    {10017, nullptr, u"x-mac-ukrainian", u"Ukrainian, Mac", 0, 0, true},
    {10021, nullptr, u"x-mac-thai", u"Thai, Mac", 0, 0, true},
    {10029, "macos-29-10.2", u"x-mac-ce", u"Central European, Mac", 0, 0, true},
    {10079, nullptr, u"x-mac-icelandic", u"Icelandic, Mac", 0, 0, true},
    {10081, "macos-35-10.2", u"x-mac-turkish", u"Turkish, Mac", 0, 0, true},
    {10082, nullptr, u"x-mac-croatian", u"Croatian, Mac", 0, 0, true},
    {12000, "UTF-32LE", u"UTF-32LE", u"Unicode UTF-32, little-endian", stringid::kEncodingUtf32leMark,
     stringid::kEncodingUtf32le, false},
    {12001, "UTF-32BE", u"UTF-32BE", u"Unicode UTF-32, big-endian", stringid::kEncodingUtf32beMark,
     stringid::kEncodingUtf32be, false},
    {20000, nullptr, u"x-Chinese-CNS", u"Traditional Chinese, CNS", 0, 0, true},
    {20001, nullptr, u"x-cp20001", u"Traditional Chinese, TCA", 0, 0, true},
    {20002, nullptr, u"x-Chinese-Eten", u"Traditional Chinese, Eten", 0, 0, true},
    {20003, nullptr, u"x-cp20003", u"Traditional Chinese, IBM 5550", 0, 0, true},
    {20004, nullptr, u"x-cp20004", u"Traditional Chinese, TeleText", 0, 0, true},
    {20005, nullptr, u"x-cp20005", u"Traditional Chinese, Wang", 0, 0, true},
    {20105, nullptr, u"x-IA5", u"IA5, International Reference Alphabet", 0, 0, true},
    {20106, nullptr, u"x-IA5-German", u"IA5, German", 0, 0, true},
    {20107, nullptr, u"x-IA5-Swedish", u"IA5, Swedish", 0, 0, true},
    {20108, nullptr, u"x-IA5-Norwegian", u"IA5, Norwegian", 0, 0, true},
    {20127, "US-ASCII", u"us-ascii", u"US-ASCII", 0, 0, true},
    {20261, nullptr, u"x-cp20261", u"T.61", 0, 0, true},
    {20269, nullptr, u"x-cp20269", u"ISO 6937, non-spacing accents", 0, 0, true},
    {20273, "ibm-273_P100-1995", u"IBM273", u"IBM EBCDIC, Germany", 0, 0, true},
    {20277, "ibm-277_P100-1995", u"IBM277", u"IBM EBCDIC, Denmark and Norway", 0, 0, true},
    {20278, "ibm-278_P100-1995", u"IBM278", u"IBM EBCDIC, Finland and Sweden", 0, 0, true},
    {20280, "ibm-280_P100-1995", u"IBM280", u"IBM EBCDIC, Italy", 0, 0, true},
    {20284, "ibm-284_P100-1995", u"IBM284", u"IBM EBCDIC, Latin America and Spain", 0, 0, true},
    {20285, "ibm-285_P100-1995", u"IBM285", u"IBM EBCDIC, United Kingdom", 0, 0, true},
    {20290, "ibm-290_P100-1995", u"IBM290", u"IBM EBCDIC, Japanese Katakana extended", 0, 0, true},
    {20297, "ibm-297_P100-1995", u"IBM297", u"IBM EBCDIC, France", 0, 0, true},
    {20420, "ibm-420_X120-1999", u"IBM420", u"IBM EBCDIC, Arabic", 0, 0, true},
    {20423, nullptr, u"IBM423", u"IBM EBCDIC, Greek", 0, 0, true},
    {20424, "ibm-424_P100-1995", u"IBM424", u"IBM EBCDIC, Hebrew", 0, 0, true},
    {20833, nullptr, u"x-EBCDIC-KoreanExtended", u"IBM EBCDIC, Korean extended", 0, 0, true},
    {20838, "ibm-838_P100-1995", u"IBM-Thai", u"IBM EBCDIC, Thai", 0, 0, true},
    {20866, "ibm-878_P100-1996", u"koi8-r", u"Russian, KOI8-R", 0, 0, true},
    {20871, "ibm-871_P100-1995", u"IBM871", u"IBM EBCDIC, Icelandic", 0, 0, true},
    {20880, nullptr, u"IBM880", u"IBM EBCDIC, Cyrillic Russian", 0, 0, true},
    {20905, nullptr, u"IBM905", u"IBM EBCDIC, Turkish", 0, 0, true},
    {20924, nullptr, u"IBM00924", u"IBM EBCDIC, Latin 1 open systems with euro", 0, 0, true},
    {20932, "euc-jp-2007", u"EUC-JP", u"Japanese, JIS X 0208 and 0212", 0, 0, true},
    {20936, "ibm-1383_P110-1999", u"x-cp20936", u"Simplified Chinese, GB2312", 0, 0, true},
    {20949, "ibm-970_P110_P110-2006_U2", u"x-cp20949", u"Korean, Wansung", 0, 0, true},
    {21025, "ibm-1025_P100-1995", u"cp1025", u"IBM EBCDIC, Cyrillic Serbian and Bulgarian", 0, 0, true},
    {21027, nullptr, u"x-cp21027", u"Extended Alpha Lowercase", 0, 0, true},
    {21866, "ibm-1168_P100-2002", u"koi8-u", u"Ukrainian, KOI8-U", 0, 0, true},
    {28591, "ISO-8859-1", u"iso-8859-1", u"Western European, ISO 8859-1", 0, 0, true},
    {28592, "ibm-912_P100-1995", u"iso-8859-2", u"Central European, ISO 8859-2", 0, 0, true},
    {28593, "ibm-913_P100-2000", u"iso-8859-3", u"Latin 3, ISO 8859-3", 0, 0, true},
    {28594, "ibm-914_P100-1995", u"iso-8859-4", u"Baltic, ISO 8859-4", 0, 0, true},
    {28595, "ibm-915_P100-1995", u"iso-8859-5", u"Cyrillic, ISO 8859-5", 0, 0, true},
    {28596, "ibm-1089_P100-1995", u"iso-8859-6", u"Arabic, ISO 8859-6", 0, 0, true},
    {28597, "ibm-9005_X110-2007", u"iso-8859-7", u"Greek, ISO 8859-7", 0, 0, true},
    {28598, "ibm-5012_P100-1999", u"iso-8859-8", u"Hebrew visual, ISO 8859-8", 0, 0, true},
    {28599, "ibm-920_P100-1995", u"iso-8859-9", u"Turkish, ISO 8859-9", 0, 0, true},
    {28603, "ibm-921_P100-1995", u"iso-8859-13", u"Estonian, ISO 8859-13", 0, 0, true},
    {28605, "ibm-923_P100-1998", u"iso-8859-15", u"Latin 9, ISO 8859-15", 0, 0, true},
    {38598, "ibm-5012_P100-1999", u"iso-8859-8-i", u"Hebrew logical, ISO 8859-8-I", 0, 0, true},
    {50220, "ISO_2022,locale=ja,version=0", u"iso-2022-jp", u"Japanese, ISO 2022 JIS", 0, 0, true},
    {50221, "ISO_2022,locale=ja,version=1", u"csISO2022JP", u"Japanese, ISO 2022 JIS with JIS X 0212", 0, 0,
     true},
    {50222, nullptr, u"iso-2022-jp", u"Japanese, ISO 2022 JIS with SO/SI Katakana", 0, 0, true},
    {50225, "ISO_2022,locale=ko,version=0", u"iso-2022-kr", u"Korean, ISO 2022", 0, 0, true},
    {50227, "ISO_2022,locale=zh,version=0", u"x-cp50227", u"Simplified Chinese, ISO 2022", 0, 0, true},
    {50229, nullptr, u"x-cp50229", u"Traditional Chinese, ISO 2022", 0, 0, true},
    {51932, "euc-jp-2007", u"EUC-JP", u"Japanese, EUC", 0, 0, false},
    {51949, "ibm-970_P110_P110-2006_U2", u"euc-kr", u"Korean, EUC", 0, 0, true},
    {52936, "HZ", u"hz-gb-2312", u"Simplified Chinese, HZ", 0, 0, true},
    {54936, "gb18030", u"GB18030", u"Simplified Chinese, GB18030", 0, 0, true},
    {57002, "ISCII,version=0", u"x-iscii-de", u"ISCII, Devanagari", 0, 0, true},
    {57003, "ISCII,version=1", u"x-iscii-be", u"ISCII, Bengali", 0, 0, true},
    {57004, "ISCII,version=5", u"x-iscii-ta", u"ISCII, Tamil", 0, 0, true},
    {57005, "ISCII,version=6", u"x-iscii-te", u"ISCII, Telugu", 0, 0, true},
    {57006, "ISCII,version=1", u"x-iscii-as", u"ISCII, Assamese", 0, 0, true},
    {57007, "ISCII,version=4", u"x-iscii-or", u"ISCII, Odia", 0, 0, true},
    {57008, "ISCII,version=7", u"x-iscii-ka", u"ISCII, Kannada", 0, 0, true},
    {57009, "ISCII,version=8", u"x-iscii-ma", u"ISCII, Malayalam", 0, 0, true},
    {57010, "ISCII,version=3", u"x-iscii-gu", u"ISCII, Gujarati", 0, 0, true},
    {57011, "ISCII,version=2", u"x-iscii-pa", u"ISCII, Punjabi", 0, 0, true},
    {65000, "UTF-7", u"utf-7", u"Unicode UTF-7", stringid::kEncodingUtf7Mark, stringid::kEncodingUtf7, true},
    {65001, "UTF-8", u"utf-8", u"Unicode UTF-8", stringid::kEncodingUtf8Mark, stringid::kEncodingUtf8, true},
};

// The table above must stay in ascending order of number, without duplicates, because FindCodePage
// searches it by halves. An entry's position also matters in other ways: it selects the entry's
// slot in the availability cache, decides which entry wins when two share a charset name (the
// first), and which wins when two share an ICU converter (the last). A new code page therefore
// goes to its numeric place, after a check of both kinds of sharing.
constexpr size_t kCodePageCount = std::size(kCodePages);

// Charset names that do not follow from the table's own names, or that ICU resolves to a converter
// that several code pages share.
struct CharsetAlias {
    // May be written in either case, since it is folded when the map is built.
    const char16_t* name;
    uint32_t codePage;
};
// These take precedence over the names in the table. That matters for "euc-jp", which the table
// gives to both 20932 and 51932: without the alias the lower number would win. It matters for
// "utf-16" too, because ICU has a converter of that name which is not the converter of an entry
// here.
constexpr CharsetAlias kCharsetAliases[] = {
    {u"euc-jp", CP_EUCJP},    {u"x-euc-jp", CP_EUCJP}, {u"utf-16", CP_UTF16LE},
    {u"unicode", CP_UTF16LE}, {u"ucs-2", CP_UTF16LE},  {u"unicodefffe", CP_UTF16BE},
    {u"utf-32", CP_UTF32LE},  {u"utf8", CP_UTF8},      {u"x-sjis", 932},
    {u"sjis", 932},           {u"ms_kanji", 932},      {u"windows-31j", 932},
};

// The aliases, then the table's charset names, each folded as the case-insensitive comparisons of
// texts fold; where a name comes twice the first one counts (50220 before 50222 for "iso-2022-jp").
const std::unordered_map<std::u16string, uint32_t>& CodePagesByFoldedName() {
    // Built on the first lookup, once even if several threads arrive together, and only read
    // afterwards, so lookups need no lock. The returned reference stays valid until the program
    // ends.
    static const std::unordered_map<std::u16string, uint32_t> byName = [] {
        std::unordered_map<std::u16string, uint32_t> names;
        for (const CharsetAlias& alias : kCharsetAliases) {
            // emplace leaves an existing key alone, so the order of the two loops is what gives an
            // alias precedence over a charset name, and an earlier entry precedence over a later
            // one. Assigning through operator[] would turn both rules round.
            names.emplace(ToLowerWithTable(alias.name), alias.codePage);
        }
        for (const CodePageInfo& info : kCodePages) {
            // Entries without a converter are put in as well. Their names are thus recognised
            // here, and FindCodePageByCharsetName turns them down at the end through its
            // availability check.
            names.emplace(ToLowerWithTable(info.charsetName), info.codePage);
        }
        return names;
    }();
    return byName;
}

// ICU's name for the converter an alias stands for; empty when ICU does not know the alias.
std::string IcuConverterName(const char* alias) {
    UErrorCode error = U_ZERO_ERROR;
    // Position 0 of ICU's alias list is the converter's own name, so different aliases of one
    // converter all give the same string: "latin1" gives "ISO-8859-1". This makes the result fit
    // for comparing two names.
    const char* name = ucnv_getAlias(alias, 0, &error);
    // An alias ICU does not know can come back as null without an error being set, so both
    // conditions are tested.
    if (U_FAILURE(error) || name == nullptr) {
        return {};
    }
    return name;
}

// Whether an entry's converter opens, found out on the first question about that entry alone: the data
// ICU was built with does not change while the program runs, and opening every converter up front
// costs a process that asks about one code page most of its start-up. Threads that race on the first
// question open the converter each and store the same answer.
bool IsEntryAvailable(size_t index) {
    // Unknown must stay first: the array below starts out as zeros, and zero has to mean that
    // nobody has asked yet.
    enum : unsigned char { Unknown, Available, Unavailable };
    // One slot per table entry, under the same index as in kCodePages, shared by all threads.
    static std::array<std::atomic<unsigned char>, kCodePageCount> states{};
    unsigned char state = states[index].load(std::memory_order_acquire);
    if (state == Unknown) {
        const CodePageInfo& info = kCodePages[index];
        bool available = false;
        // UTF-16 and UTF-32 are converted by the program's own loops and not by ICU, so they are
        // available whatever converters ICU was built with.
        if (IsUnicodeForm(info.codePage)) {
            available = true;
        } else if (info.icuName != nullptr) {
            // Opening the converter is the test itself, as a name in the table does not prove that
            // this ICU build has the data. An entry with a null name, such as 1361, skips this and
            // stays unavailable.
            UErrorCode error = U_ZERO_ERROR;
            UConverter* converter = ucnv_open(info.icuName, &error);
            available = U_SUCCESS(error) && converter != nullptr;
            // Reached after a failed open too; ucnv_close does nothing when given null.
            ucnv_close(converter);
        }
        // A negative answer is kept as well, so a missing converter is not looked for again on
        // every question.
        state = available ? Available : Unavailable;
        states[index].store(state, std::memory_order_release);
    }
    return state == Available;
}

} // namespace

// Hands out the whole table in ascending order of number, including entries that have no
// converter. A caller that offers these for conversion has to ask IsCodePageAvailable about each.
// The storage is constant and lasts as long as the program, so the span may be kept.
std::span<const CodePageInfo> GetCodePageTable() {
    return {kCodePages, kCodePageCount};
}

// Takes the number literally: CP_ACP and CP_THREAD_ACP have no entry of their own and must go
// through ResolveCodePage first. An entry found here only means that the code page is known, not
// that it can be converted.
const CodePageInfo* FindCodePage(uint32_t codePage) {
    const CodePageInfo* end = kCodePages + kCodePageCount;
    // Yields the first entry whose number is not below the one asked for, in a handful of steps
    // instead of a walk through the table. This holds only while the table is sorted.
    const CodePageInfo* found =
        std::lower_bound(kCodePages, end, codePage,
                         [](const CodePageInfo& info, uint32_t number) { return info.codePage < number; });
    // The entry found may belong to a higher number: 1259 lands on 1361 and gives null. A number
    // above 65001 lands on the end, which must not be dereferenced, so that is tested first.
    return found != end && found->codePage == codePage ? found : nullptr;
}

// Replaces only the two symbolic values with the ANSI code page. Any other number is returned
// unchanged, even an unknown one, so the result still has to be looked up before use.
uint32_t ResolveCodePage(uint32_t codePage) {
    return codePage == CP_ACP || codePage == CP_THREAD_ACP ? GetAnsiCodePage() : codePage;
}

bool IsCodePageAvailable(uint32_t codePage) {
    const CodePageInfo* info = FindCodePage(ResolveCodePage(codePage));
    // FindCodePage returns a pointer into kCodePages, so the difference is the entry's index,
    // which is also its slot in the availability cache. A copy of the entry would not do here.
    return info != nullptr && IsEntryAvailable(static_cast<size_t>(info - kCodePages));
}

// Tries the names known here first, then asks ICU which converter the name stands for and looks
// for an entry that uses it. The result is a code page that can be converted or 0, so a caller
// needs no further availability check.
uint32_t FindCodePageByCharsetName(std::u16string_view name) {
    if (name.empty()) {
        return 0;
    }
    uint32_t found = 0;
    const auto& byName = CodePagesByFoldedName();
    // The name is folded in the same way as the keys, which is what makes the lookup ignore case.
    // A hit here is final: if that code page turns out to be unavailable, ICU is not asked for
    // another one.
    if (auto entry = byName.find(ToLowerWithTable(std::u16string(name))); entry != byName.end()) {
        found = entry->second;
    } else {
        // Another name of a character set in the table, as ICU knows its aliases ("latin1", "cp1252").
        std::string narrow;
        for (char16_t c : name) {
            // The name is about to be cut down to single bytes. U+0141 would turn into 41, the
            // letter A, and could match a different name, while a zero would end the C string
            // early. Such names are refused outright.
            if (c == 0 || c > 0x7E) {
                return 0;
            }
            narrow.push_back(static_cast<char>(c));
        }
        // Reduces the alias to the converter's own name, the form in which the table entries are
        // compared below.
        std::string converter = IcuConverterName(narrow.c_str());
        if (converter.empty()) {
            return 0;
        }
        // From the end: where code pages share a converter, the later one is the standard's own
        // (28596 before 708 for ISO 8859-6, 51949 before 20949 for EUC-KR).
        for (size_t i = kCodePageCount; found == 0 && i-- > 0;) {
            // The entry's name goes through ICU as well, so both sides have ICU's spelling. If ICU
            // does not know the entry's name the result is empty, which cannot equal the non-empty
            // converter name. For "latin1" both sides read "ISO-8859-1" at entry 28591.
            if (kCodePages[i].icuName != nullptr && IcuConverterName(kCodePages[i].icuName) == converter) {
                // Setting found also ends the loop, since its condition tests for 0 before moving
                // on to the next lower entry.
                found = kCodePages[i].codePage;
            }
        }
    }
    // Both ways of finding a number meet here. The name "Johab" leads to 1361, which has no
    // converter, so the answer is 0, the same as for a name nobody knows.
    return found != 0 && IsCodePageAvailable(found) ? found : 0;
}

// Gives 1252 as "1252 (Western European, Windows)". The number is shown as passed in, without
// resolving CP_ACP, and availability plays no part, so 1361 gets its description too.
std::u16string GetCodePageDisplayName(uint32_t codePage) {
    std::u16string name = UIntToString(codePage);
    // A number that is not in the table keeps the bare digits, so the result is never empty: 1259
    // gives "1259".
    if (const CodePageInfo* info = FindCodePage(codePage)) {
        name += u" (";
        name += info->description;
        name += u')';
    }
    return name;
}

} // namespace ondrix::base
