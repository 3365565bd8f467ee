// The string settings of the settings table: names, index names, defaults and flags.
#include "foundation/StringIds.h"
#include "settings/SettingsCatalogue.h"

namespace ondrix::konfa {

namespace {

constexpr StringDefault Text(const char16_t* text) {
    return {StringDefaultRule::Text, text, 0, 0};
}
constexpr StringDefault Empty() {
    return Text(u"");
}
constexpr StringDefault Resource(uint32_t id) {
    return {StringDefaultRule::Resource, nullptr, id, 0};
}
constexpr StringDefault ResourcePair(uint32_t first, uint32_t second) {
    return {StringDefaultRule::ResourcePair, nullptr, first, second};
}
constexpr StringDefault Rule(StringDefaultRule rule) {
    return {rule, nullptr, 0, 0};
}
constexpr StringDefault DefaultFileTypes() {
    return Rule(StringDefaultRule::DefaultFileTypes);
}
constexpr StringDefault DefaultFilterSchemes() {
    return Rule(StringDefaultRule::DefaultFilterSchemes);
}
constexpr StringDefault BuiltInGenericLanguages() {
    return Rule(StringDefaultRule::BuiltInGenericLanguages);
}
constexpr StringDefault ExpressionPresets() {
    return Rule(StringDefaultRule::ExpressionPresets);
}
constexpr StringDefault PairingPresets() {
    return Rule(StringDefaultRule::PairingPresets);
}
constexpr StringDefault TextEditor() {
    return Rule(StringDefaultRule::TextEditor);
}
constexpr StringDefault ImageEditor() {
    return Rule(StringDefaultRule::ImageEditor);
}

// Expressions are written as the regular-expression syntax reads them: "\t" is a backslash and a letter.
// clang-format off
constexpr StringSettingDefinition kStringSettings[] = {
#define STRING_SETTING(index, name, defaultValue, changeFlags) {index, #name, defaultValue, changeFlags},
#include "engine/StringSettingsTable.h"
#undef STRING_SETTING
};
// clang-format on

} // namespace

std::span<const StringSettingDefinition> StringSettingDefinitions() {
    return kStringSettings;
}

} // namespace ondrix::konfa
