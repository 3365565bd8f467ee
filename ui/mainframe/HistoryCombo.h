// Ten-entry histories kept in consecutive string settings of the application's table, most recent first.
#pragma once

#include <optional>
#include <string>

class wxComboBox;

// Ten-entry histories kept in consecutive string settings of the application's table, most recent first; an
// empty string is an empty slot. Search texts start at stringsetting::kSearchHistory, replacement texts at
// kReplaceHistory, programs to run at kRunProgram0 (settings/SettingIds.h).

namespace ondrix::konfa {

inline constexpr int kHistoryLength = 10;

// Empties the combo box, sets its text to the first entry and lists every non-empty entry in order.
void FillHistoryCombo(wxComboBox* combo, int firstSetting);
// Entries 0 to count - 1 move one place down; the old entry count is lost.
void ShiftHistory(int firstSetting, int count);
// Puts the combo box's text at the top, then fills the list again. An entry equal to the text moves up and
// takes the text as typed now; otherwise the tenth entry is dropped. Search texts are equal without regard to
// case; file names (exactMatch) only when they are the same, since the file system tells their case apart.
// Settings past the table are never written.
void SaveHistoryCombo(wxComboBox* combo, int firstSetting, bool exactMatch = false);
void SaveHistoryText(const std::u16string& text, int firstSetting, bool exactMatch = false);

} // namespace ondrix::konfa
