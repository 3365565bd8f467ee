// The integer settings of the settings table: names, index names, defaults and flags.
#include "settings/SettingsCatalogue.h"

namespace ondrix::konfa {

namespace {

constexpr IntegerDefault Value(int32_t value) {
    return {IntegerDefaultRule::Value, value, 0, 0};
}

// Colours are 0x00BBGGRR; displays of 14 bits per pixel or fewer get colours they can show.
constexpr IntegerDefault DisplayColour(int32_t highColour, int32_t lowColour) {
    return {IntegerDefaultRule::DisplayColour, highColour, lowColour, 0};
}

constexpr IntegerDefault CopyOf(int32_t source) {
    return {IntegerDefaultRule::CopyOf, 0, 0, source};
}

constexpr IntegerDefault UserInterfaceLanguage() {
    return {IntegerDefaultRule::UserInterfaceLanguage, 0, 0, 0};
}

// clang-format off
constexpr IntegerSettingDefinition kIntegerSettings[] = {
#define INTEGER_SETTING(index, name, defaultValue, changeFlags) {index, #name, defaultValue, changeFlags},
#include "engine/IntegerSettingsTable.h"
#undef INTEGER_SETTING
};
// clang-format on

} // namespace

std::span<const IntegerSettingDefinition> IntegerSettingDefinitions() {
    return kIntegerSettings;
}

} // namespace ondrix::konfa
