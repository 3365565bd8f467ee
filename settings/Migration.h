// Importing the settings of earlier versions, newest first.
#pragma once

#include "settings/KonfaConfig.h"

#include <string>
#include <vector>

namespace ondrix::konfa {

// The keys of earlier versions, newest first; the settings of the first one the user has are imported.
const std::vector<std::u16string>& OldSettingsKeys();

// Whether the user hive holds settings under an old key: a REG_SZ value "UnchangedFont" or "S0"
// directly under it.
bool IsOldSettingsKeyPresent(const std::u16string& key);

// Brings older settings forward once, after the table has been loaded at start-up: below marker 700
// (Upgrade40) it imports the newest earlier version's key; at 700 or below it rebuilds
// RegularExpressions from the ten expression slots of earlier versions; then it sets the marker to 701.
// Changes stay in memory until the next save; no change word is applied.
void MigrateOldSettings(CKonfaConfig& config);

// The stored text of an expression list made of the ten old expression slots of the table; a slot with
// nothing in it (no expression, description or sample, and no fields) is left out.
std::u16string ConvertOldRegularExpressionSettings(const CKonfaConfig& config);

} // namespace ondrix::konfa
