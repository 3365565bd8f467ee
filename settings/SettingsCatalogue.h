// The catalogue of settings: each setting's definition and default, by type.
#pragma once

#include "settings/KonfaConfig.h"

#include <cstdint>
#include <span>

namespace ondrix::konfa {

// The catalogue: every named setting with its index, name, default and change flags. Indices missing
// from a table are reserved slots (no name, default 0 or empty, change flags 0).

// How the constructor computes an integer default.
enum class IntegerDefaultRule : uint8_t {
    Value,                 // the value as written
    DisplayColour,         // value on a high-colour display, lowColourValue otherwise
    CopyOf,                // the default the setting `source` got just before (sources come first)
    UserInterfaceLanguage, // the user's UI language, narrowed to the installed languages
};

struct IntegerDefault {
    IntegerDefaultRule rule;
    int32_t value;
    int32_t lowColourValue; // DisplayColour only
    int32_t source;         // CopyOf only
};

struct IntegerSettingDefinition {
    int32_t index;
    const char* name;
    IntegerDefault defaultValue;
    SettingChangeFlags changeFlags;
};

// How the constructor computes a string default.
enum class StringDefaultRule : uint8_t {
    Text,                    // the text as written
    Resource,                // the text of a string resource of the language table
    ResourcePair,            // two resource texts joined with nothing between them
    DefaultFileTypes,        // the built-in file-type list
    DefaultFilterSchemes,    // the built-in folder filter schemes (supplied by the folder scan)
    BuiltInGenericLanguages, // the built-in generic-language styles (supplied by the text view)
    ExpressionPresets,       // the built-in expression rules
    PairingPresets,          // the built-in line-pairing rules
    TextEditor,              // a graphical text editor found on PATH
    ImageEditor,             // a graphical image editor found on PATH
};

struct StringDefault {
    StringDefaultRule rule;
    const char16_t* text; // Text only
    uint32_t resource;    // Resource, ResourcePair
    uint32_t resource2;   // ResourcePair
};

struct StringSettingDefinition {
    int32_t index;
    const char* name;
    StringDefault defaultValue;
    SettingChangeFlags changeFlags;
};

struct DoubleSettingDefinition {
    int32_t index;
    const char* name;
    double defaultValue;
    SettingChangeFlags changeFlags;
};

// The three tables, in index order.
std::span<const IntegerSettingDefinition> IntegerSettingDefinitions();
std::span<const StringSettingDefinition> StringSettingDefinitions();
std::span<const DoubleSettingDefinition> DoubleSettingDefinitions();

} // namespace ondrix::konfa
