#pragma once

#include <memory>
#include <string>

class wxMenu;

// The menus behind the toolbar buttons with drop-down arrows and the numbered window entries of the window
// menus.

namespace ondrix::konfa {

class CKonfaConfig;

// What the active comparison shows, for the buttons whose menu depends on it.
enum class ActiveComparisonKind { None, Text, Folder, Binary, Image };

// The drop-down menu of the button with the command id, for the active comparison's kind; -1 when the
// button shows none.
int DropDownMenuIndex(int buttonId, ActiveComparisonKind kind);
// The menu of that index (empty for an unknown index). Items carry the commands' menu ids.
std::unique_ptr<wxMenu> CreateDropDownMenu(int index);

// Whether the whole button opens its menu (the button has no command of its own).
bool IsWholeDropDownButton(int buttonId);
// Whether the button shows a drop-down arrow beside its command.
bool IsSplitDropDownButton(int buttonId);

// A popup whose last item manages a list of settings entries (regular expressions, pairing expressions,
// folder filter schemes) is filled with that list's first 20 entries before it, then a separator; the items
// before the last one are removed first. False when the popup ends in no such item.
bool FillSettingsListPopup(wxMenu* menu, const CKonfaConfig& config);

// The window entry's text: "&1 title" for the first nine, "10 title" on.
std::u16string WindowEntryText(int index, const std::u16string& title);

} // namespace ondrix::konfa
