#include "ui/mainframe/DialogTexts.h"

#include "foundation/StringTable.h"
#include "platform/Utf.h"

namespace ondrix::konfa {

wxString ToWxString(const std::u16string& text) {
    std::string utf8 = ondrix::platform::Utf16ToUtf8(text);
    return wxString::FromUTF8(utf8.data(), utf8.size());
}

std::u16string FromWxString(const wxString& text) {
    wxScopedCharBuffer utf8 = text.utf8_str();
    return ondrix::platform::Utf8ToUtf16(std::string_view(utf8.data(), utf8.length()));
}

wxString MessageText(uint32_t messageId) {
    return ToWxString(ondrix::base::LoadResourceString(messageId));
}

wxString DialogText(int templateId, int item) {
    return MessageText(DialogTextId(templateId, item));
}

} // namespace ondrix::konfa
