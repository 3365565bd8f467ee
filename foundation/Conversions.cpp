// Narrow texts that are not UTF-8 by definition (environment values, messages of C libraries).
#include "foundation/Conversions.h"

#include "foundation/CodePageConversion.h"
#include "foundation/CodePageTable.h"
#include "foundation/EncodingLocales.h"
#include "platform/Errors.h"
#include "platform/Utf.h"

#include <atomic>
#include <cctype>
#include <langinfo.h>
#include <locale.h>
#include <new>

namespace ondrix::base {

namespace {

constexpr uint32_t kDefaultCodePage = 1252;

std::atomic<uint32_t> g_pinnedCodePage{0};

// The character set of the user's LC_CTYPE locale, without calling setlocale: newlocale reads the
// same environment variables. When the named locale is not installed, the name's ".codeset" part
// still tells the character set.
std::string LocaleCodeset() {
    if (locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0))) {
        std::string codeset = nl_langinfo_l(CODESET, locale);
        freelocale(locale);
        return codeset;
    }
    std::string name = GetLocaleNameFromEnvironment();
    size_t dot = name.find('.');
    if (dot == std::string::npos) {
        return {};
    }
    return name.substr(dot + 1, name.find('@', dot) - dot - 1);
}

uint32_t CodePageFromLocale() {
    return CodePageFromCodesetName(LocaleCodeset());
}

// The code pages of the character sets Linux locales use, which narrow text can be in: they keep
// ASCII as it is and need no shift state. A character set the code-page table knows under another
// number (UTF-16, UTF-7, EBCDIC, ISO 2022, the C locale's plain ASCII) gets 1252 like an unknown one.
bool IsLocaleCodePage(uint32_t codePage) {
    static constexpr uint32_t kLocaleCodePages[] = {874,   932,   936,   949,   950,   1250,  1251,   1252,
                                                    1253,  1254,  1255,  1256,  1257,  1258,  20866,  21866,
                                                    28591, 28592, 28593, 28594, 28595, 28596, 28597,  28598,
                                                    28599, 28603, 28605, 51932, 51949, 54936, CP_UTF8};
    for (uint32_t localeCodePage : kLocaleCodePages) {
        if (codePage == localeCodePage) {
            return true;
        }
    }
    return false;
}

// The code page narrow text of the ANSI code page converts with: 1252 stands in for one the table
// cannot convert.
uint32_t ConvertibleCodePage(uint32_t codePage) {
    return IsCodePageAvailable(codePage) ? codePage : kDefaultCodePage;
}

// Narrow text is converted on error paths too (messages of C libraries), so these conversions leave
// the thread's last error as they found it; the shared converters set it.
class KeepLastError {
public:
    KeepLastError() : m_error(GetLastError()) {}
    ~KeepLastError() { SetLastError(m_error); }
    KeepLastError(const KeepLastError&) = delete;
    KeepLastError& operator=(const KeepLastError&) = delete;

private:
    uint32_t m_error;
};

// Bytes the code page does not define become U+FFFD. UTF-8 goes through the file-name conversion
// instead, so that stray bytes survive as lone surrogates.
std::u16string DecodeCodePage(uint32_t codePage, std::string_view bytes) {
    if (bytes.empty()) {
        return {};
    }
    if (codePage == CP_UTF8) {
        return platform::Utf8ToUtf16(bytes);
    }
    KeepLastError keep;
    std::u16string text;
    if (!DecodeFromCodePage(ConvertibleCodePage(codePage), bytes, text, InvalidBytes::Replace)) {
        throw std::bad_alloc(); // not even a converter for 1252 could be opened
    }
    return text;
}

// '?' for each unit the code page cannot show, written as the byte '?' in every code page.
std::string EncodeCodePage(uint32_t codePage, std::u16string_view text) {
    if (text.empty()) {
        return {};
    }
    if (codePage == CP_UTF8) {
        return platform::Utf16ToUtf8(text);
    }
    KeepLastError keep;
    std::string bytes;
    if (!EncodeToCodePage(ConvertibleCodePage(codePage), text, bytes, false, "?", nullptr, true)) {
        throw std::bad_alloc();
    }
    return bytes;
}

} // namespace

uint32_t CodePageFromCodesetName(std::string_view codeset) {
    // Compare without case, '-' and '_': glibc reports "CP949", users write "cp-949".
    std::string key;
    for (char c : codeset) {
        if (c != '-' && c != '_') {
            key.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
        }
    }
    // glibc's CP874, CP949 and CP950 are the Windows code pages; ICU gives these names to IBM's tables
    // of the same scripts, which the code-page table does not hold.
    for (uint32_t windows : {874u, 949u, 950u}) {
        if (key == "CP" + std::to_string(windows)) {
            return windows;
        }
    }
    uint32_t codePage = FindCodePageByCharsetName(std::u16string(key.begin(), key.end()));
    if (codePage == 38598) {
        // Spellings of ISO 8859-8 other than the table's own reach the logical-order twin that shares
        // its converter; a locale's character set is the standard's own number.
        codePage = 28598;
    }
    return IsLocaleCodePage(codePage) ? codePage : kDefaultCodePage;
}

uint32_t GetAnsiCodePage() {
    if (uint32_t pinned = g_pinnedCodePage.load(std::memory_order_relaxed); pinned != 0) {
        return pinned;
    }
    static const uint32_t fromLocale = CodePageFromLocale();
    return fromLocale;
}

void SetAnsiCodePage(uint32_t codePage) {
    g_pinnedCodePage.store(codePage, std::memory_order_relaxed);
}

std::u16string ToWide(const char* text) {
    if (text == nullptr) {
        return {};
    }
    return DecodeCodePage(GetAnsiCodePage(), std::string_view(text));
}

std::u16string ToWide(const char* first, const char* last, bool utf8) {
    if (first == nullptr || last <= first) {
        return {};
    }
    std::string_view bytes(first, static_cast<size_t>(last - first));
    return DecodeCodePage(utf8 ? CP_UTF8 : GetAnsiCodePage(), bytes);
}

std::u16string ToWideFromString(const std::string& text) {
    return DecodeCodePage(GetAnsiCodePage(), text);
}

std::u16string& AppendNarrow(std::u16string& text, const char* narrow) {
    text += ToWide(narrow);
    return text;
}

std::string ToNarrow(const std::u16string& text) {
    return EncodeCodePage(GetAnsiCodePage(), text);
}

std::string ToUtf8(const std::u16string& text) {
    return platform::Utf16ToUtf8(text);
}

void AssignBstr(std::u16string& text, BSTR bstr) {
    if (bstr == nullptr) {
        text.clear();
        return;
    }
    text.assign(bstr, SysStringLen(bstr));
}

std::u16string BstrToWString(BSTR bstr) {
    std::u16string text;
    AssignBstr(text, bstr);
    return text;
}

} // namespace ondrix::base
