// The settings table.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace ondrix::base {
class ByteStream;
}

namespace ondrix::konfa {

// What the program must refresh when a setting changes; setters return it and callers OR the words of
// a batch together before applying them. All ones stands for a change of everything.
using SettingChangeFlags = uint32_t;

inline constexpr int kLongSettingCount = 323;
inline constexpr int kStringSettingCount = 220;
inline constexpr int kDoubleSettingCount = 14;
// The number of integer settings of version 6, the last version before this table grew.
inline constexpr int kVersion6LongSettingCount = 173;
inline constexpr SettingChangeFlags kEverythingChanged = 0xFFFFFFFFu;

// Removes one leading "cs", else "cl", else "cd" (case-sensitive), the prefixes automation clients put
// on setting names, whatever type the caller looks up.
std::u16string StripSettingTypePrefix(const std::u16string& name);

// The registry value name of a slot by index: the type letter followed by the decimal index ("L15").
std::u16string MakeIndexedValueName(char16_t typeLetter, int index);

// The settings table: 323 integer, 220 string and 14 floating-point settings. Most slots have a name
// (unique across the three types, ASCII letters, digits and "_"), a default and change flags; the others
// are reserved slots without a name. Callers read the value arrays directly by constant index.
//
// The table has no lock: the application's table is written on the UI thread only, and readers on
// other threads take each value as they find it.
class CKonfaConfig {
public:
    // A name that no setting of the asked type carries.
    struct ExNameNotFound {};

    // Builds every default. Reads the resource texts of the current language table, the display's
    // colour depth, the installed languages, the programs on PATH and the built-in default texts.
    CKonfaConfig();
    // Copies behave as assignment: MergingEnabled becomes 1.
    CKonfaConfig(const CKonfaConfig& other);
    CKonfaConfig& operator=(const CKonfaConfig& other);
    ~CKonfaConfig();

    std::array<std::u16string, kStringSettingCount> strings;
    std::array<int32_t, kLongSettingCount> longs{};
    std::array<double, kDoubleSettingCount> doubles{};

    std::u16string GetString(int index) const { return strings.at(static_cast<size_t>(index)); }
    std::u16string GetColumnsFilteredOut() const;

    // Store the value and return the slot's change flags; 0 without a change when the index is out of
    // range or the value is already there.
    SettingChangeFlags SetLong(int index, int32_t value);
    SettingChangeFlags SetString(int index, const std::u16string& value);

    // The change flags of a slot (0 for reserved slots and indices out of range). Doubles have no
    // setter: writers assign them and take these flags themselves.
    static SettingChangeFlags GetLongChangeFlags(int index);
    static SettingChangeFlags GetStringChangeFlags(int index);
    static SettingChangeFlags GetDoubleChangeFlags(int index);

    // Index of a name, after the type prefix is stripped; throw ExNameNotFound when the type has no
    // setting of exactly that name (case-sensitive).
    int GetLongIndex(const std::u16string& name) const;
    int GetStringIndex(const std::u16string& name) const;
    int GetDoubleIndex(const std::u16string& name) const;

    // The name of a slot; empty for reserved slots and indices out of range.
    std::u16string GetLongName(int index) const;
    std::u16string GetStringName(int index) const;
    std::u16string GetDoubleName(int index) const;

    // The registered names of each type with their indices, in name order (the order of load and save).
    static const std::vector<std::pair<std::string, int>>& LongNames();
    static const std::vector<std::pair<std::string, int>>& StringNames();
    static const std::vector<std::pair<std::string, int>>& DoubleNames();

    // The registry key path, relative to a hive root, under which the table is loaded and saved.
    const std::u16string& GetBaseKey() const { return m_baseKey; }
    void SetBaseKey(std::u16string baseKey) { m_baseKey = std::move(baseKey); }

    // Reads the table in place from the machine hive, the user hive and the partner override key (in
    // that order, later places winning); longCount integer slots are read by index name (323, or 173
    // for a key of version 6). Missing values leave the current value. MergingEnabled becomes 1.
    void Load(int longCount);
    // Writes every named setting under the user hive, in one write batch. Returns false when any write
    // failed or the batch could not be stored; the table is unchanged and the next save tries again
    // (the caller tells the user, message 139). Inside a caller's batch the values are stored, and a
    // failure reported, when that batch ends.
    bool Save() const;
    // Writes `shellcompare` at once, for the file-manager extension that reads it itself.
    bool SaveLong() const;

    // One value from the three places into target; an empty name sets the target to zero or empty.
    void ReadLong(const std::u16string& valueName, int32_t& target) const;
    void ReadString(const std::u16string& valueName, std::u16string& target) const;
    void ReadDouble(const std::u16string& valueName, double& target) const;
    // One value under the user hive; an empty name writes nothing and succeeds.
    bool WriteLong(const std::u16string& valueName, int32_t value) const;
    bool WriteString(const std::u16string& valueName, const std::u16string& value) const;
    bool WriteDouble(const std::u16string& valueName, double value) const;

    // Repairs the malformed bold Courier New font text that earlier versions stored.
    void RepairFontSettings();

    // Stores or loads the settings record (the part of options and saved comparison files that holds
    // the table). Loading expects a freshly constructed table and throws on a malformed record.
    void Serialize(base::ByteStream& archive);

private:
    std::u16string m_baseKey;
};

} // namespace ondrix::konfa
