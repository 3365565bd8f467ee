// The system's settings store, with the calls and codes of the registry it was designed against.
#pragma once

#include "platform/Errors.h"

#include <cstdint>

// The system's settings store, with the calls and codes of the registry it was designed against.
// Keys are paths of names separated by '\'; key and value names compare without regard to ASCII case
// and keep the case they were created with; "" (or null) names a key's default value. Values are a type
// plus bytes, returned exactly as they were stored. Subkeys enumerate in sorted order (names compared
// upper-cased), values in the order they were first set. Every call returns a Win32 error code.

using DWORD = uint32_t;
using REGSAM = uint32_t;
using LSTATUS = uint32_t;

struct HKEY__;
using HKEY = HKEY__*;

inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000000u));
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u));
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u));

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
constexpr REGSAM DELETE = 0x00010000;
constexpr REGSAM READ_CONTROL = 0x00020000;
constexpr REGSAM KEY_READ = READ_CONTROL | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY;
constexpr REGSAM KEY_WRITE = READ_CONTROL | KEY_SET_VALUE | KEY_CREATE_SUB_KEY;
constexpr REGSAM KEY_EXECUTE = KEY_READ;
constexpr REGSAM KEY_ALL_ACCESS = 0x000F003F;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;

constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Opens an existing key. `options` is ignored. Asking for write access to a hive this process may not
// write gives ERROR_ACCESS_DENIED.
LSTATUS RegOpenKeyEx(HKEY key, const char16_t* subKey, DWORD options, REGSAM access, HKEY* result);
// Opens a key, creating it and any missing parents. `reserved`, `className`, `options` and `security`
// are accepted and ignored (keys carry no class; every key is kept). `disposition` may be null.
LSTATUS RegCreateKeyEx(HKEY key, const char16_t* subKey, DWORD reserved, const char16_t* className,
                       DWORD options, REGSAM access, const void* security, HKEY* result, DWORD* disposition);
LSTATUS RegCloseKey(HKEY key);

// With null `data` and non-null `size`, stores the size needed. With a buffer too small, stores the size
// needed and returns ERROR_MORE_DATA. `type` may be null.
LSTATUS RegQueryValueEx(HKEY key, const char16_t* valueName, DWORD* reserved, DWORD* type, uint8_t* data,
                        DWORD* size);
LSTATUS RegSetValueEx(HKEY key, const char16_t* valueName, DWORD reserved, DWORD type, const uint8_t* data,
                      DWORD size);
LSTATUS RegDeleteValue(HKEY key, const char16_t* valueName);
// Deletes a key that has no subkeys (ERROR_ACCESS_DENIED when it has some).
LSTATUS RegDeleteKey(HKEY key, const char16_t* subKey);
// Deletes the subkey and everything below it; with a null or empty `subKey`, every value and subkey of
// `key` itself.
LSTATUS RegDeleteTree(HKEY key, const char16_t* subKey);

// The index-th value: `nameLength` is the buffer size in units on entry and the name's length without
// its NUL on return. ERROR_NO_MORE_ITEMS past the end; ERROR_MORE_DATA when a buffer is too small (with
// the length or size needed stored).
LSTATUS RegEnumValue(HKEY key, DWORD index, char16_t* name, DWORD* nameLength, DWORD* reserved, DWORD* type,
                     uint8_t* data, DWORD* size);
// The index-th subkey name, same conventions. Keys carry no class (`className` comes back empty) and no
// write time (`lastWriteTime` is not touched).
LSTATUS RegEnumKeyEx(HKEY key, DWORD index, char16_t* name, DWORD* nameLength, DWORD* reserved,
                     char16_t* className, DWORD* classLength, void* lastWriteTime);
// Counts and maximum lengths (units, without NUL; data in bytes); any pointer may be null.
LSTATUS RegQueryInfoKey(HKEY key, char16_t* className, DWORD* classLength, DWORD* reserved, DWORD* subKeys,
                        DWORD* maxSubKeyLength, DWORD* maxClassLength, DWORD* values,
                        DWORD* maxValueNameLength, DWORD* maxValueLength, DWORD* securityDescriptorSize,
                        void* lastWriteTime);
