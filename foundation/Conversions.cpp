#include "foundation/Conversions.h"

#include "platform/Utf.h"

#include <atomic>
#include <cctype>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <locale.h>
#include <memory>
#include <new>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <vector>

namespace ondrix::base {

namespace {

constexpr uint32_t kUtf8CodePage = 65001;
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
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value == nullptr || *value == '\0') {
            continue;
        }
        std::string name = value;
        size_t dot = name.find('.');
        if (dot == std::string::npos) {
            return {};
        }
        return name.substr(dot + 1, name.find('@', dot) - dot - 1);
    }
    return {};
}

uint32_t CodePageFromLocale() {
    return CodePageFromCodesetName(LocaleCodeset());
}

// The ICU converter names to try for a Windows code-page number, most specific first.
std::vector<std::string> IcuNamesForCodePage(uint32_t codePage) {
    switch (codePage) {
    case 20127:
        return {"US-ASCII"};
    case 20866:
        return {"KOI8-R"};
    case 21866:
        return {"KOI8-U"};
    case 20932:
    case 51932:
        return {"EUC-JP"};
    case 51949:
        return {"EUC-KR"};
    case 54936:
        return {"GB18030"};
    default:
        break;
    }
    if ((codePage >= 28591 && codePage <= 28599) || codePage == 28603 || codePage == 28605) {
        return {"ISO-8859-" + std::to_string(codePage - 28590)};
    }
    std::string number = std::to_string(codePage);
    return {"windows-" + number, "cp" + number, "ibm-" + number};
}

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

// '?' for every UTF-16 unit the code page cannot show: a surrogate pair gives two.
void SubstitutePerUnit(const void*, UConverterFromUnicodeArgs* args, const UChar*, int32_t length, UChar32,
                       UConverterCallbackReason reason, UErrorCode* error) {
    if (reason != UCNV_UNASSIGNED && reason != UCNV_ILLEGAL && reason != UCNV_IRREGULAR) {
        return;
    }
    *error = U_ZERO_ERROR;
    for (int32_t i = 0; i < length && U_SUCCESS(*error); ++i) {
        ucnv_cbFromUWriteSub(args, 0, error);
    }
}

ConverterPtr OpenConverter(uint32_t codePage) {
    for (const std::string& name : IcuNamesForCodePage(codePage)) {
        UErrorCode error = U_ZERO_ERROR;
        ConverterPtr converter(ucnv_open(name.c_str(), &error));
        if (U_FAILURE(error) || !converter) {
            continue;
        }
        error = U_ZERO_ERROR;
        ucnv_setSubstChars(converter.get(), "?", 1, &error);
        error = U_ZERO_ERROR;
        ucnv_setFromUCallBack(converter.get(), SubstitutePerUnit, nullptr, nullptr, nullptr, &error);
        if (U_SUCCESS(error)) {
            return converter;
        }
    }
    return nullptr;
}

// One converter per thread for the code page in use: ICU converters are not shared between threads.
UConverter* ConverterFor(uint32_t codePage) {
    thread_local uint32_t cachedCodePage = 0;
    thread_local ConverterPtr cached;
    if (!cached || cachedCodePage != codePage) {
        ConverterPtr converter = OpenConverter(codePage);
        if (!converter) {
            converter = OpenConverter(kDefaultCodePage);
        }
        if (!converter) {
            throw std::bad_alloc();
        }
        cached = std::move(converter);
        cachedCodePage = codePage;
    }
    return cached.get();
}

std::u16string DecodeCodePage(uint32_t codePage, std::string_view bytes) {
    if (bytes.empty()) {
        return {};
    }
    if (codePage == kUtf8CodePage) {
        return platform::Utf8ToUtf16(bytes);
    }
    if (bytes.size() > INT32_MAX) {
        throw std::bad_alloc();
    }
    UConverter* converter = ConverterFor(codePage);
    const int32_t sourceLength = static_cast<int32_t>(bytes.size());
    UErrorCode error = U_ZERO_ERROR;
    int32_t length = ucnv_toUChars(converter, nullptr, 0, bytes.data(), sourceLength, &error);
    if (error != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(error)) {
        return {};
    }
    std::u16string text(static_cast<size_t>(length) + 1, u'\0');
    error = U_ZERO_ERROR;
    length = ucnv_toUChars(converter, text.data(), static_cast<int32_t>(text.size()), bytes.data(),
                           sourceLength, &error);
    if (U_FAILURE(error)) {
        return {};
    }
    text.resize(static_cast<size_t>(length));
    return text;
}

std::string EncodeCodePage(uint32_t codePage, std::u16string_view text) {
    if (text.empty()) {
        return {};
    }
    if (codePage == kUtf8CodePage) {
        return platform::Utf16ToUtf8(text);
    }
    if (text.size() > INT32_MAX / 4) {
        throw std::bad_alloc();
    }
    UConverter* converter = ConverterFor(codePage);
    const int32_t sourceLength = static_cast<int32_t>(text.size());
    UErrorCode error = U_ZERO_ERROR;
    int32_t length = ucnv_fromUChars(converter, nullptr, 0, text.data(), sourceLength, &error);
    if (error != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(error)) {
        return {};
    }
    std::string bytes(static_cast<size_t>(length) + 1, '\0');
    error = U_ZERO_ERROR;
    length = ucnv_fromUChars(converter, bytes.data(), static_cast<int32_t>(bytes.size()), text.data(),
                             sourceLength, &error);
    if (U_FAILURE(error)) {
        return {};
    }
    bytes.resize(static_cast<size_t>(length));
    return bytes;
}

} // namespace

uint32_t CodePageFromCodesetName(std::string_view codeset) {
    // Compare without case, '-' and '_': glibc reports "UTF-8", users write "utf8".
    std::string key;
    for (char c : codeset) {
        if (c != '-' && c != '_') {
            key.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
        }
    }
    if (key == "UTF8") {
        return kUtf8CodePage;
    }
    if (key.rfind("ISO8859", 0) == 0) {
        const std::string part = key.substr(7);
        static const struct {
            const char* part;
            uint32_t codePage;
        } iso[] = {{"1", 28591}, {"2", 28592}, {"3", 28593}, {"4", 28594},  {"5", 28595}, {"6", 28596},
                   {"7", 28597}, {"8", 28598}, {"9", 28599}, {"13", 28603}, {"15", 28605}};
        for (const auto& entry : iso) {
            if (part == entry.part) {
                return entry.codePage;
            }
        }
        return kDefaultCodePage;
    }
    for (const char* prefix : {"CP", "WINDOWS"}) {
        const size_t n = std::strlen(prefix);
        if (key.size() == n + 4 && key.compare(0, n, prefix) == 0 && key.compare(n, 3, "125") == 0 &&
            key[n + 3] >= '0' && key[n + 3] <= '8') {
            return 1250 + static_cast<uint32_t>(key[n + 3] - '0');
        }
    }
    static const struct {
        const char* name;
        uint32_t codePage;
    } named[] = {{"KOI8R", 20866}, {"KOI8U", 21866}, {"EUCJP", 51932},   {"UJIS", 51932}, {"EUCKR", 51949},
                 {"GB2312", 936},  {"GBK", 936},     {"GB18030", 54936}, {"BIG5", 950},   {"SHIFTJIS", 932},
                 {"SJIS", 932},    {"TIS620", 874},  {"CP874", 874},     {"CP932", 932},  {"CP936", 936},
                 {"CP949", 949},   {"CP950", 950}};
    for (const auto& entry : named) {
        if (key == entry.name) {
            return entry.codePage;
        }
    }
    return kDefaultCodePage;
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
    return DecodeCodePage(utf8 ? kUtf8CodePage : GetAnsiCodePage(), bytes);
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
