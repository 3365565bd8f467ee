#pragma once

#include <cstdint>
#include <functional>
#include <string>

// What the marker menu and the marker tip of a file panel share with its other popups.

namespace ondrix::konfa {

// The toolkit's menu item ids stop below 0x8000: a command at or above it is a popup menu's item 0x8000
// lower, and the chosen item's id is turned back into the command.
int PopupMenuId(uint32_t command);
uint32_t CommandOfPopupMenuId(int id);

// Breaks a tip's text into lines no wider than maxWidth as measured: at blanks, inside a word wider than
// a line on its own; the text's own line breaks stay.
std::u16string WrapTipText(const std::u16string& text, int maxWidth,
                           const std::function<int(const std::u16string&)>& measure);

} // namespace ondrix::konfa
