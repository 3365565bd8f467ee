// The three settings lists shown as menus.
#pragma once

#include "documents/Document.h"
#include "settings/KonfaConfig.h"
#include "ui/framework/ResourceSymbolTable.h"
#include "ui/mainframe/ToolBarMenus.h"

#include <optional>
#include <string>
#include <vector>

class wxMenu;

// The three settings lists shown as menus: regular expressions, line-pairing expressions and folder
// filter schemes. Each menu lists at most 20 entries, then a separator, then its "manage" command.

namespace ondrix::konfa {

inline constexpr int kSettingsMenuEntries = 20;
inline constexpr int kExpressionsManageCommand = ID_EXPRESSIONS_MANAGE;
inline constexpr int kPairingExpressionsManageCommand = ID_PAIRINGEXPRESSIONS_MANAGE;
inline constexpr int kFiltersManageCommand = ID_FILTERS_MANAGE;
inline constexpr int kFirstExpressionCommand = ID_PREFERENCE_EXPRESSION0;
inline constexpr int kFirstPairingExpressionCommand = ID_PREFERENCE_PAIRINGEXPRESSION0;
inline constexpr int kFirstFilterCommand = ID_PREFERENCE_FILTER0;

using SettingsMenuItem = SettingsListEntry;

// The entries a menu shows for a list of descriptions (an empty one shows the placeholder text).
std::vector<SettingsMenuItem> SettingsMenuItems(const std::vector<std::u16string>& descriptions,
                                                int firstCommand);

// The items of the menu whose last item is the manage command: the expression, pairing-expression or
// filter-scheme list of the settings. Empty for any other command.
std::vector<SettingsMenuItem> SettingsMenuItemsFor(const CKonfaConfig& config, int manageCommand);
// The menus are filled by FillSettingsListMenu (ui/mainframe/ToolBarMenus.h), as the toolbars' drop-downs.

// Settings-list commands: the change flags of what changed (0 when nothing did), or nothing when the id
// is not one of the three ranges.
std::optional<SettingChangeFlags> RunSettingsListCommand(CKonfaConfig& config, uint32_t id);
// The state of a settings-list command; false when the id is not one of them.
bool UpdateSettingsListCommand(const CKonfaConfig& config, CommandState& state);

// Whether the pairing expression of the command is in effect (pairing applies, and the entry is on).
bool IsPairingExpressionCommandChecked(const CKonfaConfig& config, uint32_t id);

// Sets the inline comparison direction (0: exhaustive, 1: top-down, 2: top-down for symmetrical change
// blocks); the change flags of the settings that changed, 0 for any other mode.
SettingChangeFlags SetInlineComparisonDirectionMode(CKonfaConfig& config, int mode);

} // namespace ondrix::konfa
