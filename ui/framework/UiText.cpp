// Conversions between UTF-16 texts and wx's strings, and language-table texts with a fallback.
#include "ui/framework/UiText.h"

#include "foundation/StringTable.h"
#include "platform/Utf.h"

namespace ondrix::konfa {

wxString ToWx(std::u16string_view text) {
    std::string utf8 = platform::Utf16ToUtf8(text);
    wxString converted = wxString::FromUTF8(utf8.data(), utf8.size());
    if (!converted.empty() || utf8.empty())
        return converted;
    // A file name's byte that is no UTF-8 comes back from the edge conversion as that byte, which the
    // toolkit refuses, emptying the whole text: on the screen it shows as the replacement character.
    std::u16string shown(text);
    for (size_t i = 0; i < shown.size(); ++i) {
        char16_t unit = shown[i];
        bool lead = unit >= 0xD800 && unit <= 0xDBFF && i + 1 < shown.size() && shown[i + 1] >= 0xDC00 &&
                    shown[i + 1] <= 0xDFFF;
        if (lead)
            ++i;
        else if (unit >= 0xD800 && unit <= 0xDFFF)
            shown[i] = 0xFFFD;
    }
    utf8 = platform::Utf16ToUtf8(shown);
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
