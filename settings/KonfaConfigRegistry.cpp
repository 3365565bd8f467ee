// Registry persistence of the settings table: the machine hive, the user hive and the partner
// override key are read in that order; only the user hive is written.
#include "settings/KonfaConfig.h"

#include "foundation/RegistryHelpers.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryStore.h"
#include "settings/SettingIds.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace ondrix::konfa {

namespace {

// The partner edition's sub-key of the base key under the machine hive; its values win over both others.
constexpr char16_t kPartnerOverrideKey[] = u"\\Corvel";

struct Place {
    HKEY root;
    std::u16string key;
};

std::array<Place, 3> ReadOrder(const std::u16string& baseKey) {
    return {Place{HKEY_LOCAL_MACHINE, baseKey}, Place{HKEY_CURRENT_USER, baseKey},
            Place{HKEY_LOCAL_MACHINE, baseKey + kPartnerOverrideKey}};
}

std::u16string ValuePath(const std::u16string& key, const std::u16string& valueName) {
    return key + u"\\" + valueName;
}

// A floating-point value counts only as REG_BINARY of exactly 8 bytes.
bool ReadDoubleValue(HKEY root, const std::u16string& key, const std::u16string& valueName, double& value) {
    HKEY handle = nullptr;
    if (RegOpenKeyEx(root, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) {
        return false;
    }
    DWORD type = 0;
    uint8_t data[8];
    DWORD size = sizeof data;
    LSTATUS status = RegQueryValueEx(handle, valueName.c_str(), nullptr, &type, data, &size);
    RegCloseKey(handle);
    if (status != ERROR_SUCCESS || type != REG_BINARY || size != sizeof data) {
        return false;
    }
    // Little-endian in the store, as in memory here.
    std::memcpy(&value, data, sizeof value);
    return true;
}

bool IsFirewallPassword(const std::u16string& valueName) {
    // Never read or written in the clear; it waits for a protected store.
    return valueName == u"FirewallPassword" ||
           valueName == MakeIndexedValueName(u'S', stringsetting::kFirewallPassword);
}

} // namespace

void CKonfaConfig::ReadLong(const std::u16string& valueName, int32_t& target) const {
    if (valueName.empty()) {
        target = 0;
        return;
    }
    for (const auto& place : ReadOrder(m_baseKey)) {
        // Any value of at most 4 bytes is the integer's little-endian bytes, whatever its type.
        uint32_t value = 0;
        if (base::RegGetDword(place.root, ValuePath(place.key, valueName), value)) {
            target = static_cast<int32_t>(value);
        }
    }
}

void CKonfaConfig::ReadString(const std::u16string& valueName, std::u16string& target) const {
    if (valueName.empty()) {
        target.clear();
        return;
    }
    if (IsFirewallPassword(valueName)) {
        return;
    }
    for (const auto& place : ReadOrder(m_baseKey)) {
        base::RegGetString(place.root, ValuePath(place.key, valueName), target);
    }
}

void CKonfaConfig::ReadDouble(const std::u16string& valueName, double& target) const {
    if (valueName.empty()) {
        target = 0.0;
        return;
    }
    for (const auto& place : ReadOrder(m_baseKey)) {
        double value = 0.0;
        if (ReadDoubleValue(place.root, place.key, valueName, value)) {
            target = value;
        }
    }
}

bool CKonfaConfig::WriteLong(const std::u16string& valueName, int32_t value) const {
    return valueName.empty() || base::RegSetDword(ValuePath(m_baseKey, valueName), value);
}

bool CKonfaConfig::WriteString(const std::u16string& valueName, const std::u16string& value) const {
    if (valueName.empty()) {
        return true;
    }
    if (IsFirewallPassword(valueName)) {
        return false;
    }
    return base::RegSetString(ValuePath(m_baseKey, valueName), value);
}

bool CKonfaConfig::WriteDouble(const std::u16string& valueName, double value) const {
    return valueName.empty() || base::RegSetDouble(ValuePath(m_baseKey, valueName), value);
}

void CKonfaConfig::Load(int longCount) {
    longCount = std::clamp(longCount, 0, kLongSettingCount);
    // Index names first: values under a setting's name, read afterwards, override them.
    for (int i = 0; i < longCount; ++i) {
        ReadLong(MakeIndexedValueName(u'L', i), longs[i]);
    }
    for (int i = 0; i < kStringSettingCount; ++i) {
        ReadString(MakeIndexedValueName(u'S', i), strings[i]);
    }
    for (int i = 0; i < kDoubleSettingCount; ++i) {
        ReadDouble(MakeIndexedValueName(u'D', i), doubles[i]);
    }
    auto wide = [](const std::string& name) { return std::u16string(name.begin(), name.end()); };
    for (const auto& [name, index] : LongNames()) {
        ReadLong(wide(name), longs[index]);
    }
    for (const auto& [name, index] : StringNames()) {
        ReadString(wide(name), strings[index]);
    }
    for (const auto& [name, index] : DoubleNames()) {
        ReadDouble(wide(name), doubles[index]);
    }
    longs[longsetting::kMergingEnabled] = 1;
}

bool CKonfaConfig::Save() const {
    auto wide = [](const std::string& name) { return std::u16string(name.begin(), name.end()); };
    // The whole table in one write of the hive file rather than one locked, synced rewrite per value.
    platform::RegistryWriteBatch batch;
    // A failed write does not stop the others.
    bool allWritten = true;
    for (const auto& [name, index] : LongNames()) {
        allWritten &= WriteLong(wide(name), longs[index]);
    }
    for (const auto& [name, index] : StringNames()) {
        if (index != stringsetting::kFirewallPassword) {
            allWritten &= WriteString(wide(name), strings[index]);
        }
    }
    for (const auto& [name, index] : DoubleNames()) {
        allWritten &= WriteDouble(wide(name), doubles[index]);
    }
    // A firewall password an earlier version or a hand edit left in the clear goes with the first save.
    // Absent values are the normal case, so the result of each deletion is of no interest.
    base::RegDeleteValue(ValuePath(m_baseKey, u"FirewallPassword"));
    base::RegDeleteValue(ValuePath(m_baseKey, MakeIndexedValueName(u'S', stringsetting::kFirewallPassword)));
    // Nothing is stored until the batch ends, so a failure there fails the save like a failed write.
    bool stored = batch.Commit() == ERROR_SUCCESS;
    return allWritten && stored;
}

bool CKonfaConfig::SaveLong() const {
    return WriteLong(u"shellcompare", longs[longsetting::kshellcompare]);
}

} // namespace ondrix::konfa
