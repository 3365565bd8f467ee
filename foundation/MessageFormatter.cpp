// Fills "%1".."%N" placeholders of a message template.
#include "foundation/MessageFormatter.h"

#include "foundation/CharacterTables.h"
#include "foundation/StringTable.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace ondrix::base {

namespace {

// Numbers are printed with the C formatting rules of the classic locale, limited to 127 units.
template <typename... T> std::u16string Printf(const char* format, T... values) {
    char buffer[128];
    int n = std::snprintf(buffer, sizeof buffer, format, values...);
    if (n < 0) {
        return {};
    }
    // snprintf returns the length the full text needs, not what fitted: a width of 200 returns 200
    // while the buffer holds 127 characters and a NUL, so the length is cut to 127.
    size_t len = std::min<size_t>(static_cast<size_t>(n), sizeof buffer - 1);
    return std::u16string(buffer, buffer + len);
}

} // namespace

MessageFormatter::MessageFormatter(uint32_t stringId) : m_template(LoadResourceString(stringId)) {}

MessageFormatter::MessageFormatter(std::u16string templateText) : m_template(std::move(templateText)) {}

MessageFormatter& MessageFormatter::Append(std::u16string text) {
    m_arguments.push_back(std::move(text));
    // An argument added after Str() or CStr() makes the next call rebuild the text.
    m_formatted = false;
    return *this;
}

MessageFormatter& MessageFormatter::Arg(uint64_t value) {
    // The cast matches "%llu" exactly, since uint64_t is unsigned long on some platforms.
    return Append(Printf("%llu", static_cast<unsigned long long>(value)));
}

MessageFormatter& MessageFormatter::Arg(int32_t value) {
    return Append(Printf("%d", value));
}

MessageFormatter& MessageFormatter::Arg(std::u16string text) {
    return Append(std::move(text));
}

MessageFormatter& MessageFormatter::ArgPadded(int32_t value, int width) {
    // The width counts the minus sign too: -5 at width 4 gives "-005".
    return Append(Printf("%0*d", width, value));
}

MessageFormatter& MessageFormatter::ArgHex(uint32_t value, int width) {
    return Append(Printf("%0*X", width, value));
}

MessageFormatter& MessageFormatter::ArgCode(uint32_t code) {
    return Append(Printf("0x%08X", code));
}

void MessageFormatter::Format() {
    if (m_formatted) {
        return;
    }
    m_formatted = true;
    m_result.clear();
    m_result.reserve(m_template.size());
    const size_t size = m_template.size();
    auto isAsciiDigit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
    for (size_t i = 0; i < size; ++i) {
        char16_t c = m_template[i];
        // A '%' at the end or before anything but a digit is plain text, so "100%" stays as it is.
        // There is no escape: "%%1" gives a '%' and then the first argument.
        if (c != u'%' || i + 1 >= size || !IsDigitCharacter(m_template[i + 1])) {
            m_result.push_back(c);
            continue;
        }
        // The whole run of digits of any script is one placeholder; its number is the value of the
        // ASCII digits it starts with (none gives 0), wrapping in 32-bit arithmetic like the parser.
        size_t end = i + 1;
        while (end < size && IsDigitCharacter(m_template[end])) {
            ++end;
        }
        uint32_t n = 0;
        for (size_t j = i + 1; j < end && isAsciiDigit(m_template[j]); ++j) {
            n = n * 10u + static_cast<uint32_t>(m_template[j] - u'0');
        }
        int32_t index = static_cast<int32_t>(n);
        // Zero and numbers that wrapped to a negative value fail the first test, so index - 1
        // cannot go below 0.
        if (index >= 1 && static_cast<size_t>(index) <= m_arguments.size()) {
            m_result += m_arguments[static_cast<size_t>(index) - 1];
        } else {
            m_result.push_back(u'?');
        }
        // The loop's ++i then lands on the first unit after the digits.
        i = end - 1;
    }
}

// The reference is to m_result: copy the text before a temporary formatter's statement ends or
// before more arguments are added and formatted.
const std::u16string& MessageFormatter::Str() {
    Format();
    return m_result;
}

const char16_t* MessageFormatter::CStr() {
    Format();
    return m_result.c_str();
}

} // namespace ondrix::base
