// Conversions between UTF-16 texts and wx's strings, and language-table texts with a fallback.
#include "ui/framework/UiText.h"

#include "foundation/StringTable.h"
#include "platform/Utf.h"

namespace ondrix::konfa {

wxString ToWx(std::u16string_view text) {
    std::string utf8 = platform::Utf16ToUtf8(text);
    return wxString::FromUTF8(utf8.data(), utf8.size());
}

std::u16string FromWx(const wxString& text) {
    wxScopedCharBuffer utf8 = text.utf8_str();
    return platform::Utf8ToUtf16(std::string_view(utf8.data(), utf8.length()));
}

std::u16string Text(uint32_t id, std::u16string_view fallback) {
    std::u16string text = base::LoadResourceString(id);
    return text.empty() ? std::u16string(fallback) : text;
}

} // namespace ondrix::konfa
