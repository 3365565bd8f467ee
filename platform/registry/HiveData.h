// A hive in memory: keys with their values and subkeys, and the edits applied to it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ondrix::platform {

// Keys nest at most this deep; deeper paths are refused (and skipped when read from a file), which keeps
// every walk over a hive shallow.
constexpr size_t kMaxKeyDepth = 512;

// Key and value names compare ASCII-case-insensitively; this is the form they are compared in.
std::u16string FoldName(std::u16string_view name);

struct HiveValue {
    std::u16string name;
    uint32_t type = 0;
    std::vector<uint8_t> data;
};

// One key of a hive: values in the order first set, subkeys ordered by folded name.
class HiveKey {
public:
    explicit HiveKey(std::u16string name = {}) : m_name(std::move(name)) {}
    // Copies are deep: a write batch works on its own copy of a hive.
    HiveKey(const HiveKey& other);
    HiveKey& operator=(const HiveKey& other);
    HiveKey(HiveKey&&) noexcept = default;
    HiveKey& operator=(HiveKey&&) noexcept = default;

    const std::u16string& Name() const { return m_name; }

    const std::vector<HiveValue>& Values() const { return m_values; }
    const HiveValue* FindValue(std::u16string_view name) const;
    // Replaces the value of that name in place, or appends it.
    void SetValue(std::u16string_view name, uint32_t type, std::vector<uint8_t> data);
    bool DeleteValue(std::u16string_view name);

    const std::map<std::u16string, std::unique_ptr<HiveKey>>& SubKeys() const { return m_subKeys; }
    const HiveKey* FindSubKey(std::u16string_view name) const;
    HiveKey* FindSubKey(std::u16string_view name);
    // The subkey of that name, created when missing (`created` tells which).
    HiveKey& SubKey(std::u16string_view name, bool* created = nullptr);
    bool DeleteSubKey(std::u16string_view name);
    void Clear();

    // Path lookups over names already split at '\'.
    const HiveKey* Find(const std::vector<std::u16string>& path) const;
    HiveKey* Find(const std::vector<std::u16string>& path);

private:
    std::u16string m_name;
    std::vector<HiveValue> m_values;
    std::map<std::u16string, std::unique_ptr<HiveKey>> m_subKeys;
};

// One change to a hive, kept as data so that it can be applied again to content read later (a write
// batch replays its changes onto the hive file as it is when the batch ends).
struct HiveEdit {
    enum class Kind {
        CreateKey,     // the key and any missing parents
        SetValue,      // creating the key when it is missing
        DeleteValue,   // nothing when the key or value is missing
        DeleteKey,     // with everything below it; nothing when missing
        DeleteLeafKey, // kept when it has subkeys
        ClearKey,      // every value and subkey of the key; nothing when missing
    };
    Kind kind = Kind::CreateKey;
    std::vector<std::u16string> path;
    std::u16string valueName;
    uint32_t type = 0;
    std::vector<uint8_t> data;
};

// Applies an edit. It never fails: what it would change and no longer finds is left as it is, so that
// replaying edits onto content another writer changed in between keeps that writer's changes.
void ApplyEdit(HiveKey& root, const HiveEdit& edit);

// Splits a key path at '\', dropping empty parts (so "a\\b\" is "a", "b").
std::vector<std::u16string> SplitKeyPath(std::u16string_view path);

} // namespace ondrix::platform
