// Numbers as text.
#include "foundation/Numbers.h"

#include "foundation/Conversions.h"
#include "platform/com/Guid.h"

#include <charconv>
#include <cstdio>
#include <locale.h>

namespace ondrix::base {

namespace {

template <typename T> std::u16string ToText(T value, int base = 10) {
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, base);
    return std::u16string(buffer, result.ptr);
}

int32_t ParseDecimal(const char16_t* first, const char16_t* last) {
    bool negative = false;
    while (first != last && *first == u'-') {
        negative = !negative;
        ++first;
    }
    uint32_t value = 0;
    for (; first != last && *first >= u'0' && *first <= u'9'; ++first) {
        value = value * 10u + static_cast<uint32_t>(*first - u'0');
    }
    return static_cast<int32_t>(negative ? 0u - value : value);
}

// The classic "C" locale, made once and never freed, for scanning numbers on any thread.
locale_t ClassicLocale() {
    static const locale_t classic = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return classic;
}

} // namespace

std::u16string IntToString(int32_t value) {
    return ToText(value);
}

std::u16string UIntToString(uint32_t value) {
    return ToText(value);
}

std::u16string UInt64ToString(uint64_t value) {
    return ToText(value);
}

std::u16string UInt64ToHex(uint64_t value) {
    std::u16string digits = ToText(value, 16);
    for (char16_t& c : digits) {
        if (c >= u'a' && c <= u'f') {
            c = static_cast<char16_t>(c - u'a' + u'A');
        }
    }
    if (digits.size() < 8) {
        digits.insert(0, 8 - digits.size(), u'0');
    }
    return digits;
}

std::u16string FormatDouble(double value) {
    // Wide enough for the 309 integer digits of the largest double and the six decimals.
    char buffer[400];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    return std::u16string(buffer, result.ptr);
}

int32_t ParseInt(const char16_t* text) {
    if (text == nullptr) {
        return 0;
    }
    const char16_t* end = text;
    while (*end != u'\0') {
        ++end;
    }
    return ParseDecimal(text, end);
}

int32_t ParseSignedDecimal(const char16_t* first, const char16_t* last) {
    if (first == nullptr || last <= first) {
        return 0;
    }
    return ParseDecimal(first, last);
}

double ParseDouble(const std::u16string& text) {
    std::string utf8 = ToUtf8(text);
    double value = 0;
    // The scan runs in the classic locale on this thread only, so a user's decimal comma never
    // changes what is read and the process locale is left alone.
    locale_t classic = ClassicLocale();
    locale_t previous = classic ? uselocale(classic) : static_cast<locale_t>(0);
    if (std::sscanf(utf8.c_str(), "%lf", &value) != 1) {
        value = 0;
    }
    if (classic) {
        uselocale(previous);
    }
    return value;
}

std::u16string NewGuidString() {
    GUID guid{};
    if (FAILED(CoCreateGuid(&guid))) {
        guid = GUID_NULL;
    }
    std::u16string text = platform::GuidToString(guid);
    if (text.size() >= 2 && text.front() == u'{' && text.back() == u'}') {
        return text.substr(1, text.size() - 2);
    }
    return text;
}

} // namespace ondrix::base
