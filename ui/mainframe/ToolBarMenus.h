// The menus behind the toolbar buttons with drop-down arrows.
#pragma once

#include <memory>
#include <string>
#include <vector>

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

// One entry of a settings list's menu: its command and its text (an empty description shows a
// placeholder).
struct SettingsListEntry {
    int command = 0;
    std::u16string text;
};

// The first 20 entries of a list of descriptions, numbered from the first command.
std::vector<SettingsListEntry> SettingsListEntries(const std::vector<std::u16string>& descriptions,
                                                   int firstCommand);
// The entries of the list that the manage command manages (regular expressions, pairing expressions,
// folder filter schemes) from the settings; empty for any other command or stored text that cannot be read.
std::vector<SettingsListEntry> SettingsListEntriesFor(const CKonfaConfig& config, int manageCommand);
// Replaces every item of the menu but its last with the entries as check items (command ids as the menu
// bar numbers them; a description's ampersands show as they are), then a separator when there are any.
void FillSettingsListMenu(wxMenu& menu, const std::vector<SettingsListEntry>& entries);

// A popup whose last item manages a list of settings entries (regular expressions, pairing expressions,
// folder filter schemes) is filled with that list's first 20 entries before it, then a separator; the items
// before the last one are removed first. False when the popup ends in no such item.
bool FillSettingsListPopup(wxMenu* menu, const CKonfaConfig& config);

// The window entry's text: "&1 title" for the first nine, "10 title" on.
std::u16string WindowEntryText(int index, const std::u16string& title);

} // namespace ondrix::konfa
