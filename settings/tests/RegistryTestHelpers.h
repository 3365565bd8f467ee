// Helpers for settings tests that write values into the registry and read them back.
#pragma once

#include "platform/registry/Registry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace konfa::testing {

inline const std::u16string kSettingsKey = u"Software\\Ondrix\\Konfa\\7.0";

inline std::vector<uint8_t> Bytes(const void* data, size_t size) {
    auto begin = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(begin, begin + size);
}

inline std::vector<uint8_t> DwordBytes(uint32_t value) {
    return Bytes(&value, sizeof value);
}

inline std::vector<uint8_t> DoubleBytes(double value) {
    return Bytes(&value, sizeof value);
}

// The units of a text and, when asked, its terminating NUL.
inline std::vector<uint8_t> TextBytes(const std::u16string& text, bool terminated = true) {
    std::u16string data = text;
    if (terminated) {
        data.push_back(u'\0');
    }
    return Bytes(data.data(), data.size() * sizeof(char16_t));
}

// Puts a value of any type straight into a hive, as an administrator or an earlier version would.
inline void PutValue(HKEY root, const std::u16string& key, const std::u16string& name, DWORD type,
                     const std::vector<uint8_t>& data) {
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyEx(root, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                             &handle, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueEx(handle, name.c_str(), 0, type, data.data(), static_cast<DWORD>(data.size())),
              ERROR_SUCCESS);
    RegCloseKey(handle);
}

struct StoredValue {
    DWORD type = 0;
    std::vector<uint8_t> data;
};

inline std::optional<StoredValue> GetValue(HKEY root, const std::u16string& key, const std::u16string& name) {
    HKEY handle = nullptr;
    if (RegOpenKeyEx(root, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    StoredValue value;
    DWORD size = 0;
    std::optional<StoredValue> result;
    if (RegQueryValueEx(handle, name.c_str(), nullptr, &value.type, nullptr, &size) == ERROR_SUCCESS) {
        value.data.resize(size);
        if (RegQueryValueEx(handle, name.c_str(), nullptr, &value.type, value.data.data(), &size) ==
            ERROR_SUCCESS) {
            value.data.resize(size);
            result = value;
        }
    }
    RegCloseKey(handle);
    return result;
}

// The names of the values directly under a key, in enumeration order.
inline std::vector<std::u16string> ValueNames(HKEY root, const std::u16string& key) {
    std::vector<std::u16string> names;
    HKEY handle = nullptr;
    if (RegOpenKeyEx(root, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) {
        return names;
    }
    for (DWORD i = 0;; ++i) {
        char16_t name[1024];
        DWORD length = 1024;
        if (RegEnumValue(handle, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
            break;
        }
        names.emplace_back(name, length);
    }
    RegCloseKey(handle);
    return names;
}

} // namespace konfa::testing
