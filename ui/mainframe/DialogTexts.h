// Dialog texts come from the language table.
#pragma once

#include "ui/framework/UiText.h"

#include <wx/string.h>

#include <cstdint>
#include <string>

class wxWindow;

// Dialog texts come from the language table. A dialog's caption and labels are kept under
// 1,000,000 + 10,000 · template id + item: item 0 is the caption, any other the id of the control the text
// belongs to (a label is filed under the control it names). Button texts shared by every dialog are messages.

namespace ondrix::konfa {

// The framework's modal results, which are also the ids of the buttons that give them.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;
inline constexpr int IDHELP = 9;
inline constexpr int IDYESTOALL = 14;
inline constexpr int IDNOTOALL = 15;

// The Help button of every dialog.
inline constexpr int kHelpButtonId = 2164;

inline constexpr uint32_t DialogTextId(int templateId, int item) {
    return 1'000'000u + 10'000u * static_cast<uint32_t>(templateId) + static_cast<uint32_t>(item);
}
// Help topics: a dialog's own and a message box prompt's.
inline constexpr uint32_t DialogHelpId(int templateId) {
    return 0x20000u + static_cast<uint32_t>(templateId);
}
inline constexpr uint32_t PromptHelpId(uint32_t messageId) {
    return 0x30000u + messageId;
}

// A message text of the current language table (empty when missing).
wxString MessageText(uint32_t messageId);
// A caption or label of a dialog (empty when missing).
wxString DialogText(int templateId, int item);

} // namespace ondrix::konfa
