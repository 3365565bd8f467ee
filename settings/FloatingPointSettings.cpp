// The floating-point settings of the settings table: names, index names and defaults.
#include "settings/SettingsCatalogue.h"

namespace ondrix::konfa {

namespace {

// Every floating-point index has a name.
// clang-format off
constexpr DoubleSettingDefinition kDoubleSettings[] = {
#define DOUBLE_SETTING(index, name, defaultValue, changeFlags) {index, #name, defaultValue, changeFlags},
#include "engine/FloatingPointSettingsTable.h"
#undef DOUBLE_SETTING
};
// clang-format on

} // namespace

std::span<const DoubleSettingDefinition> DoubleSettingDefinitions() {
    return kDoubleSettings;
}

} // namespace ondrix::konfa
