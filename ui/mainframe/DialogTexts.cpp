// Dialog texts come from the language table.
#include "ui/mainframe/DialogTexts.h"
#include "ui/framework/UiText.h"

#include "foundation/StringTable.h"
#include "platform/Utf.h"

namespace ondrix::konfa {

wxString MessageText(uint32_t messageId) {
    return ToWx(ondrix::base::LoadResourceString(messageId));
}

wxString DialogText(int templateId, int item) {
    return MessageText(DialogTextId(templateId, item));
}

} // namespace ondrix::konfa
