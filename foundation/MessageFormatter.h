// Fills "%1".."%N" placeholders of a message template.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ondrix::base {

// Fills "%1".."%N" placeholders of a message template, taken from the current resource module by string
// id or given as text. Arguments are added in placeholder order and calls chain:
//     MessageFormatter(stringid::kErrorShort).ArgCode(hr).Arg(detail).Str()
// A placeholder without an argument shows "?"; arguments are inserted as they are, never scanned again.
class MessageFormatter {
public:
    explicit MessageFormatter(uint32_t stringId);
    explicit MessageFormatter(std::u16string templateText);

    MessageFormatter& Arg(uint64_t value); // "%llu"
    MessageFormatter& Arg(int32_t value);  // "%d"
    MessageFormatter& Arg(std::u16string text);
    MessageFormatter& Arg(const char16_t* text) { return Arg(std::u16string(text ? text : u"")); }
    MessageFormatter& ArgPadded(int32_t value, int width); // "%0*d"
    MessageFormatter& ArgHex(uint32_t value, int width);   // "%0*X"
    MessageFormatter& ArgCode(uint32_t code);              // "0x%08X"

    void Format();
    const std::u16string& Str();
    const char16_t* CStr();

    const std::u16string& Template() const { return m_template; }

private:
    MessageFormatter& Append(std::u16string text);

    std::u16string m_template;
    bool m_formatted = false;
    std::u16string m_result;
    std::vector<std::u16string> m_arguments;
};

} // namespace ondrix::base
