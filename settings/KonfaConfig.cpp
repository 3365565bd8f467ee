// The settings table.
#include "settings/KonfaConfig.h"

#include "foundation/FileType.h"
#include "foundation/MessageFormatter.h"
#include "foundation/RegistryHelpers.h"
#include "settings/ExpressionPresets.h"
#include "settings/SettingDefaults.h"
#include "settings/SettingIds.h"
#include "settings/SettingsCatalogue.h"

#include <algorithm>
#include <optional>
#include <span>
#include <stdexcept>

namespace ondrix::konfa {

namespace {

// The names of one type in both directions, and the change flags of every slot. Built once from the
// catalogue; every table shares them, as they never change.
struct SettingNames {
    std::vector<std::pair<std::string, int>> byName; // sorted by name, compared byte by byte
    std::vector<const char*> byIndex;                // null for reserved slots
    // Stays 0 for reserved slots, so FlagsOf needs no separate test for them.
    std::vector<SettingChangeFlags> changeFlags;
};

// Turns one type's catalogue into lookup tables and throws std::logic_error on a bad entry, so a
// catalogue mistake shows on first use of that type's names. Only the name pointers are kept in
// byIndex, so the catalogue's names must live for the whole run.
template <typename Definition> SettingNames BuildNames(std::span<const Definition> definitions, int count) {
    SettingNames names;
    names.byIndex.assign(static_cast<size_t>(count), nullptr);
    names.changeFlags.assign(static_cast<size_t>(count), 0);
    for (const auto& definition : definitions) {
        // A slot that is no longer null was taken by an earlier definition, so this also catches
        // two settings with the same index. The range tests must come first, as they guard the
        // array access.
        if (definition.index < 0 || definition.index >= count || names.byIndex[definition.index]) {
            throw std::logic_error(std::string("settings catalogue: bad index for ") + definition.name);
        }
        names.byIndex[definition.index] = definition.name;
        names.changeFlags[definition.index] = definition.changeFlags;
        names.byName.emplace_back(definition.name, definition.index);
    }
    // Sorting brings equal names next to each other, so comparing neighbours finds every duplicate
    // within this type. LookUp's binary search relies on the same order.
    std::sort(names.byName.begin(), names.byName.end());
    for (size_t i = 1; i < names.byName.size(); ++i) {
        if (names.byName[i - 1].first == names.byName[i].first) {
            throw std::logic_error("settings catalogue: duplicate name " + names.byName[i].first);
        }
    }
    return names;
}

// The local static is built on the first call, and the language makes that initialisation
// thread-safe. If BuildNames throws, nothing is kept and the next call tries again.
const SettingNames& LongNamesTable() {
    static const SettingNames names = BuildNames(IntegerSettingDefinitions(), kLongSettingCount);
    return names;
}

const SettingNames& StringNamesTable() {
    static const SettingNames names = BuildNames(StringSettingDefinitions(), kStringSettingCount);
    return names;
}

const SettingNames& DoubleNamesTable() {
    static const SettingNames names = BuildNames(DoubleSettingDefinitions(), kDoubleSettingCount);
    return names;
}

// Names are ASCII only. A name converts to the ANSI code page with "?" for what it cannot hold, so a
// name with any other character can never be found; it is refused without converting.
std::optional<std::string> ToAsciiName(const std::u16string& name) {
    std::string narrow;
    narrow.reserve(name.size());
    for (char16_t unit : name) {
        // A zero unit is refused too: the registered names come from zero-terminated strings and
        // cannot contain one.
        if (unit == 0 || unit > 0x7F) {
            return std::nullopt;
        }
        narrow.push_back(static_cast<char>(unit));
    }
    return narrow;
}

// Shared by the three index getters. The prefix is stripped before the conversion, and a name that
// is not pure ASCII fails in the same way as an unknown one, so callers have one exception to
// handle.
int LookUp(const SettingNames& names, const std::u16string& name) {
    auto narrow = ToAsciiName(StripSettingTypePrefix(name));
    if (!narrow) {
        throw CKonfaConfig::ExNameNotFound();
    }
    auto it = std::lower_bound(names.byName.begin(), names.byName.end(), *narrow,
                               [](const auto& entry, const std::string& key) { return entry.first < key; });
    // The search returns the first entry not less than the key, which may be a different name.
    // With only "Alpha" and "Gamma" registered, "Beta" lands on "Gamma" and must be refused; a key
    // after the last name gives end().
    if (it == names.byName.end() || it->first != *narrow) {
        throw CKonfaConfig::ExNameNotFound();
    }
    return it->second;
}

std::u16string NameOf(const SettingNames& names, int index) {
    if (index < 0 || static_cast<size_t>(index) >= names.byIndex.size() || !names.byIndex[index]) {
        return {};
    }
    const char* name = names.byIndex[index];
    // Widening char by char is a correct conversion only because the names are ASCII.
    return std::u16string(name, name + std::char_traits<char>::length(name));
}

SettingChangeFlags FlagsOf(const SettingNames& names, int index) {
    if (index < 0 || static_cast<size_t>(index) >= names.changeFlags.size()) {
        return 0;
    }
    return names.changeFlags[index];
}

// Works on the partly filled array of the table being built. A CopyOf rule takes what its source
// holds at that moment, so the source needs a lower index; a slot not yet filled would give 0. The
// copy is made once: changing the source later does not change it.
int32_t ComputeDefault(const IntegerDefault& rule, const std::array<int32_t, kLongSettingCount>& longs,
                       bool highColour) {
    switch (rule.rule) {
    case IntegerDefaultRule::Value:
        return rule.value;
    case IntegerDefaultRule::DisplayColour:
        return highColour ? rule.value : rule.lowColourValue;
    case IntegerDefaultRule::CopyOf:
        // at() throws std::out_of_range if the rule names a source outside the table.
        return longs.at(static_cast<size_t>(rule.source));
    case IntegerDefaultRule::UserInterfaceLanguage:
        return static_cast<int32_t>(DefaultUserInterfaceLanguage());
    }
    return 0;
}

std::u16string ResourceText(uint32_t id) {
    return base::MessageFormatter(id).Str();
}

// Each rule yields finished text, so resource texts are fixed in the language loaded when the
// table is built. ResourcePair joins its two texts with no separator.
std::u16string ComputeDefault(const StringDefault& rule) {
    switch (rule.rule) {
    case StringDefaultRule::Text:
        return rule.text;
    case StringDefaultRule::Resource:
        return ResourceText(rule.resource);
    case StringDefaultRule::ResourcePair:
        return ResourceText(rule.resource) + ResourceText(rule.resource2);
    case StringDefaultRule::DefaultFileTypes:
        return GetDefaultFileTypesText();
    case StringDefaultRule::DefaultFilterSchemes:
        return DefaultFilterSchemesText();
    case StringDefaultRule::BuiltInGenericLanguages:
        return BuiltInGenericLanguagesText();
    case StringDefaultRule::ExpressionPresets:
        return DefaultRegularExpressionsText();
    case StringDefaultRule::PairingPresets:
        return DefaultPairingExpressionsText();
    case StringDefaultRule::TextEditor:
        return FindTextEditor();
    case StringDefaultRule::ImageEditor:
        return FindImageEditor();
    }
    return {};
}

} // namespace

// Returns at the first match, so only one prefix goes: "csclX" becomes "clX", not "X". "CSX" is
// left whole, and "cs" alone becomes an empty name.
std::u16string StripSettingTypePrefix(const std::u16string& name) {
    for (const char16_t* prefix : {u"cs", u"cl", u"cd"}) {
        if (name.size() >= 2 && name.compare(0, 2, prefix) == 0) {
            return name.substr(2);
        }
    }
    return name;
}

std::u16string MakeIndexedValueName(char16_t typeLetter, int index) {
    std::string digits = std::to_string(index);
    std::u16string name(1, typeLetter);
    name.append(digits.begin(), digits.end());
    return name;
}

// Slots without a definition keep their initial value: 0 for numbers and empty for strings. The
// integer loop must stay sequential, as its CopyOf rules read slots filled earlier in the same
// loop.
CKonfaConfig::CKonfaConfig() : m_baseKey(base::GetRegistryRoot()) {
    // The screen is asked once, not for each of the colours that depend on it.
    const bool highColour = IsHighColourDisplay();
    // In index order, so that a folder colour copies the default its source got just before.
    for (const auto& definition : IntegerSettingDefinitions()) {
        longs[definition.index] = ComputeDefault(definition.defaultValue, longs, highColour);
    }
    for (const auto& definition : StringSettingDefinitions()) {
        strings[definition.index] = ComputeDefault(definition.defaultValue);
    }
    for (const auto& definition : DoubleSettingDefinitions()) {
        doubles[definition.index] = definition.defaultValue;
    }
}

// The base key is copied as well, so the copy loads and saves under the same registry path as its
// source.
CKonfaConfig::CKonfaConfig(const CKonfaConfig& other)
    : strings(other.strings), longs(other.longs), doubles(other.doubles), m_baseKey(other.m_baseKey) {
    longs[longsetting::kMergingEnabled] = 1;
}

CKonfaConfig& CKonfaConfig::operator=(const CKonfaConfig& other) {
    // Self-assignment returns before MergingEnabled is set, so the table then keeps the value it
    // had.
    if (this == &other) {
        return *this;
    }
    m_baseKey = other.m_baseKey;
    longs = other.longs;
    strings = other.strings;
    doubles = other.doubles;
    // A copy always allows merging, whatever the source held.
    longs[longsetting::kMergingEnabled] = 1;
    return *this;
}

CKonfaConfig::~CKonfaConfig() = default;

std::u16string CKonfaConfig::GetColumnsFilteredOut() const {
    return strings[stringsetting::kColumnsFilteredOut];
}

SettingChangeFlags CKonfaConfig::SetLong(int index, int32_t value) {
    // The unsigned cast lets one comparison reject both ends: -1 becomes 4294967295, and 323 is
    // the first index too high. It must precede the array access. A result of 0 does not prove
    // that nothing was stored, since a slot's own flags may be 0.
    if (static_cast<unsigned>(index) >= static_cast<unsigned>(kLongSettingCount) || longs[index] == value) {
        return 0;
    }
    longs[index] = value;
    return GetLongChangeFlags(index);
}

// Follows the same rule as SetLong, with 219 as the last valid index. The comparison is exact, so
// a difference in case counts as a change.
SettingChangeFlags CKonfaConfig::SetString(int index, const std::u16string& value) {
    if (static_cast<unsigned>(index) >= static_cast<unsigned>(kStringSettingCount) ||
        strings[index] == value) {
        return 0;
    }
    strings[index] = value;
    return GetStringChangeFlags(index);
}

SettingChangeFlags CKonfaConfig::GetLongChangeFlags(int index) {
    return FlagsOf(LongNamesTable(), index);
}

SettingChangeFlags CKonfaConfig::GetStringChangeFlags(int index) {
    return FlagsOf(StringNamesTable(), index);
}

SettingChangeFlags CKonfaConfig::GetDoubleChangeFlags(int index) {
    return FlagsOf(DoubleNamesTable(), index);
}

int CKonfaConfig::GetLongIndex(const std::u16string& name) const {
    return LookUp(LongNamesTable(), name);
}

int CKonfaConfig::GetStringIndex(const std::u16string& name) const {
    return LookUp(StringNamesTable(), name);
}

int CKonfaConfig::GetDoubleIndex(const std::u16string& name) const {
    return LookUp(DoubleNamesTable(), name);
}

std::u16string CKonfaConfig::GetLongName(int index) const {
    return NameOf(LongNamesTable(), index);
}

std::u16string CKonfaConfig::GetStringName(int index) const {
    return NameOf(StringNamesTable(), index);
}

std::u16string CKonfaConfig::GetDoubleName(int index) const {
    return NameOf(DoubleNamesTable(), index);
}

// The reference stays valid for the rest of the run. The order is by byte value, so upper-case
// letters come before "_" and lower-case ones: "Zoom" precedes "alpha".
const std::vector<std::pair<std::string, int>>& CKonfaConfig::LongNames() {
    return LongNamesTable().byName;
}

const std::vector<std::pair<std::string, int>>& CKonfaConfig::StringNames() {
    return StringNamesTable().byName;
}

const std::vector<std::pair<std::string, int>>& CKonfaConfig::DoubleNames() {
    return DoubleNamesTable().byName;
}

// Replaces a font text only when the whole string matches; the repair turns the point in "00.700"
// into a comma, giving 14 fields instead of 13. It acts on what the table holds now, so text
// loaded afterwards needs another call. Assigning directly bypasses SetString, so no change flags
// are reported.
void CKonfaConfig::RepairFontSettings() {
    static const std::u16string kMalformed = u"-11,0,0,00.700,0,0,0,0,3,2,1,49,Courier New";
    static const std::u16string kRepaired = u"-11,0,0,00,700,0,0,0,0,3,2,1,49,Courier New";
    for (int index :
         {stringsetting::kChangedFont, stringsetting::kChangedFont2, stringsetting::kChangedFont3}) {
        if (strings[index] == kMalformed) {
            strings[index] = kRepaired;
        }
    }
}

} // namespace ondrix::konfa
