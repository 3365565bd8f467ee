// The index of every setting by name (longsetting::, stringsetting::, doublesetting::), made from the tables.
#pragma once

// The index of every setting by name, made from the settings tables, so that the number of a slot is
// written in one place only. The three types have index spaces of their own: integer slots index
// CKonfaConfig::longs, string slots strings and floating-point slots doubles. The tables and these names
// sit below the settings subsystem so that the engines, which read a few settings, can name them too;
// settings/SettingIds.h passes them on to everything above. The tables' defaults mean something only to
// the settings subsystem, which expands them.

namespace ondrix::konfa {

namespace longsetting {
#define INTEGER_SETTING(index, name, defaultValue, changeFlags) inline constexpr int k##name = index;
#include "engine/IntegerSettingsTable.h"
#undef INTEGER_SETTING
} // namespace longsetting

namespace stringsetting {
#define STRING_SETTING(index, name, defaultValue, changeFlags) inline constexpr int k##name = index;
#include "engine/StringSettingsTable.h"
#undef STRING_SETTING

// Ten-slot histories in reserved slots without a name, most recent first; never loaded or saved. The
// first search text is the text Find Next looks for.
inline constexpr int kSearchHistory = 9;
inline constexpr int kReplaceHistory = 19;
} // namespace stringsetting

namespace doublesetting {
#define DOUBLE_SETTING(index, name, defaultValue, changeFlags) inline constexpr int k##name = index;
#include "engine/FloatingPointSettingsTable.h"
#undef DOUBLE_SETTING
} // namespace doublesetting

} // namespace ondrix::konfa
