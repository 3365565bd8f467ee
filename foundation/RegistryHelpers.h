// Small typed accessors of the settings store.
#pragma once

#include "platform/registry/Registry.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ondrix::base {

// Small typed accessors of the settings store. A value is addressed by one path, split at its last
// backslash into a subkey (relative to the root key) and a value name: "Bands\0\Width" is value "Width"
// of subkey "Bands\0"; a path without a backslash names the default value of that subkey, and a leading
// backslash the root key itself. None of them throws: failure is false (0, an empty list) and the out
// argument keeps its value.

// Any value whose data fit in 4 bytes, whatever its type (shorter data are zero-extended).
bool RegGetDword(HKEY root, const std::u16string& path, uint32_t& value);
// A REG_BINARY value of at most 8 bytes holding an IEEE double, least significant byte first.
bool RegGetDouble(HKEY root, const std::u16string& path, double& value);
// A REG_SZ value, without its terminating NUL.
bool RegGetString(HKEY root, const std::u16string& path, std::u16string& value);

// These read HKEY_CURRENT_USER.
// The size in bytes of the value's data; 0 when the key or value is missing.
uint32_t RegGetValueSize(const std::u16string& path);
// True when the value is REG_BINARY and fits the buffer (the buffer may be written even when the type
// makes the result false).
bool RegGetBinary(const std::u16string& path, void* buffer, uint32_t bufferSize);
// (name, type) of each value of the subkey in enumeration order; stops at a name of 260 units or more.
std::vector<std::pair<std::u16string, uint32_t>> RegEnumValues(const std::u16string& subkey);

// These write HKEY_CURRENT_USER, creating the subkey when it is missing.
bool RegSetDword(const std::u16string& path, int32_t value);
bool RegSetDouble(const std::u16string& path, double value);
// REG_SZ with its terminating NUL.
bool RegSetString(const std::u16string& path, const std::u16string& value);
bool RegSetBinary(const std::u16string& path, const void* bytes, uint32_t count);
bool RegDeleteValue(const std::u16string& path);

// The product's base key, "Software\Ondrix\Konfa\7.0", without a root: callers pair it with
// HKEY_CURRENT_USER (per-user settings) or HKEY_LOCAL_MACHINE (machine-wide defaults).
std::u16string GetRegistryRoot();

} // namespace ondrix::base
