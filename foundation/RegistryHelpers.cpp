// Small typed accessors of the settings store.
#include "foundation/RegistryHelpers.h"

#include "foundation/ProductVersion.h"

#include <cstring>
#include <new>

namespace ondrix::base {

namespace {

// Longest value name RegEnumValues asks for, terminator included.
constexpr DWORD kValueNameBufferUnits = 260;

struct ValuePath {
    std::u16string subkey;
    std::u16string valueName;
};

// For "Bands\0\Width" the last backslash is at 7, so the subkey is units 0 to 6 and the name
// starts at 8. A path that ends in a backslash gets an empty name and so addresses the same value
// as the path without it.
ValuePath SplitValuePath(const std::u16string& path) {
    size_t slash = path.rfind(u'\\');
    if (slash == std::u16string::npos) {
        return {path, std::u16string()};
    }
    return {path.substr(0, slash), path.substr(slash + 1)};
}

// Closes an open key when it goes.
class OpenKey {
public:
    OpenKey() = default;
    ~OpenKey() {
        if (m_key) {
            ::RegCloseKey(m_key);
        }
    }
    // A copy would close the same handle a second time.
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;

    // Call Open or Create once per object: both write m_key without closing a key it already
    // holds.
    bool Open(HKEY root, const std::u16string& subkey, REGSAM access) {
        return ::RegOpenKeyEx(root, subkey.c_str(), 0, access, &m_key) == ERROR_SUCCESS;
    }
    bool Create(HKEY root, const std::u16string& subkey) {
        // RegCreateKeyEx opens a subkey that already exists, so its other values survive a write.
        return ::RegCreateKeyEx(root, subkey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                nullptr, &m_key, nullptr) == ERROR_SUCCESS;
    }
    HKEY Get() const { return m_key; }

private:
    HKEY m_key = nullptr;
};

// Reads at most `capacity` bytes of the value into `data`; false when the value is missing or larger.
bool QueryFixed(HKEY root, const std::u16string& path, uint8_t* data, DWORD capacity, DWORD& type,
                DWORD& size) {
    ValuePath where = SplitValuePath(path);
    OpenKey key;
    if (!key.Open(root, where.subkey, KEY_READ)) {
        return false;
    }
    // The size goes in as the room in the buffer and comes back as the length of the data.
    size = capacity;
    // With a null data pointer the query succeeds and only reports the length, so the comparison
    // with the capacity is still needed to refuse a value that does not fit.
    return ::RegQueryValueEx(key.Get(), where.valueName.c_str(), nullptr, &type, data, &size) ==
               ERROR_SUCCESS &&
           size <= capacity;
}

bool SetValue(const std::u16string& path, DWORD type, const uint8_t* data, DWORD size) {
    ValuePath where = SplitValuePath(path);
    OpenKey key;
    if (!key.Create(HKEY_CURRENT_USER, where.subkey)) {
        return false;
    }
    return ::RegSetValueEx(key.Get(), where.valueName.c_str(), 0, type, data, size) == ERROR_SUCCESS;
}

} // namespace

bool RegGetDword(HKEY root, const std::u16string& path, uint32_t& value) {
    try {
        // The zeros supply the high bytes of shorter data: a single byte 05 reads as 5.
        uint8_t data[4] = {};
        DWORD type = REG_NONE;
        DWORD size = 0;
        if (!QueryFixed(root, path, data, sizeof data, type, size)) {
            return false;
        }
        // The bytes are joined lowest first whatever the machine's byte order, as RegSetDword
        // writes them: 10 27 00 00 gives 0x2710, which is 10000.
        value =
            uint32_t{data[0]} | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16 | uint32_t{data[3]} << 24;
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool RegGetDouble(HKEY root, const std::u16string& path, double& value) {
    try {
        uint8_t data[8] = {};
        DWORD type = REG_NONE;
        DWORD size = 0;
        if (!QueryFixed(root, path, data, sizeof data, type, size) || type != REG_BINARY) {
            return false;
        }
        uint64_t bits = 0;
        // Starting at the last byte puts data[7] at the top: 00 00 00 00 00 00 F0 3F becomes
        // 0x3FF0000000000000, which is 1.0.
        for (int i = 7; i >= 0; --i) {
            bits = bits << 8 | data[i];
        }
        std::memcpy(&value, &bits, sizeof value);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool RegGetString(HKEY root, const std::u16string& path, std::u16string& value) {
    try {
        ValuePath where = SplitValuePath(path);
        OpenKey key;
        if (!key.Open(root, where.subkey, KEY_READ)) {
            return false;
        }
        DWORD type = REG_NONE;
        DWORD size = 0;
        // The first query asks only for the length, the second fetches the data. If the value
        // grows in between, the second fails and the result is false; if it shrinks, size is
        // updated and the text is cut to match.
        if (::RegQueryValueEx(key.Get(), where.valueName.c_str(), nullptr, &type, nullptr, &size) !=
            ERROR_SUCCESS) {
            return false;
        }
        std::vector<uint8_t> data(size);
        if (::RegQueryValueEx(key.Get(), where.valueName.c_str(), nullptr, &type, data.data(), &size) !=
                ERROR_SUCCESS ||
            type != REG_SZ) {
            return false;
        }
        // The data end in the NUL that RegSetString writes; it is not part of the text.
        size_t units = size / 2;
        // "Width" is stored as 12 bytes, so units is 6 and the text has 5. Data of no bytes give
        // an empty text instead of a length that wraps below 0.
        std::u16string text(units > 0 ? units - 1 : 0, u'\0');
        // A value of no data has no buffer to copy from.
        if (!text.empty()) {
            std::memcpy(text.data(), data.data(), text.size() * sizeof(char16_t));
        }
        // The caller's string is replaced only here, after every step that can fail.
        value = std::move(text);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

uint32_t RegGetValueSize(const std::u16string& path) {
    try {
        ValuePath where = SplitValuePath(path);
        OpenKey key;
        if (!key.Open(HKEY_CURRENT_USER, where.subkey, KEY_READ)) {
            return 0;
        }
        DWORD size = 0;
        // Only the length is asked for. A value that exists with no data also gives 0, so the
        // result cannot tell it from a missing one.
        if (::RegQueryValueEx(key.Get(), where.valueName.c_str(), nullptr, nullptr, nullptr, &size) !=
            ERROR_SUCCESS) {
            return 0;
        }
        return size;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

bool RegGetBinary(const std::u16string& path, void* buffer, uint32_t bufferSize) {
    try {
        DWORD type = REG_NONE;
        DWORD size = 0;
        // Shorter data are accepted and their length is not passed on; a caller that needs it asks
        // RegGetValueSize.
        return QueryFixed(HKEY_CURRENT_USER, path, static_cast<uint8_t*>(buffer), bufferSize, type, size) &&
               type == REG_BINARY;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

std::vector<std::pair<std::u16string, uint32_t>> RegEnumValues(const std::u16string& subkey) {
    std::vector<std::pair<std::u16string, uint32_t>> values;
    try {
        OpenKey key;
        if (!key.Open(HKEY_CURRENT_USER, subkey, KEY_QUERY_VALUE)) {
            return values;
        }
        char16_t name[kValueNameBufferUnits];
        for (DWORD index = 0;; ++index) {
            // The call replaces nameLength with the length of the name it found, so the room must
            // be set again each time: after "Width" it would be 5, too little for the next name of
            // that length and its NUL.
            DWORD nameLength = kValueNameBufferUnits;
            DWORD type = REG_NONE;
            if (::RegEnumValue(key.Get(), index, name, &nameLength, nullptr, &type, nullptr, nullptr) !=
                ERROR_SUCCESS) {
                // Any error ends the list, not just the end of the values, so a short list is no
                // proof that nothing follows.
                break;
            }
            values.emplace_back(std::u16string(name, nameLength), type);
        }
    } catch (const std::bad_alloc&) {
        // What was listed before memory ran out is kept.
    }
    return values;
}

bool RegSetDword(const std::u16string& path, int32_t value) {
    try {
        // A negative value is stored as its 32-bit pattern: -1 becomes FF FF FF FF, which
        // RegGetDword returns as 4294967295 for the caller to cast back.
        uint32_t bits = static_cast<uint32_t>(value);
        uint8_t data[4] = {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
                           static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 24)};
        return SetValue(path, REG_DWORD, data, sizeof data);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool RegSetDouble(const std::u16string& path, double value) {
    try {
        uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        uint8_t data[8];
        for (int i = 0; i < 8; ++i) {
            // Lowest byte first, the order RegGetDouble reads; the type must stay REG_BINARY
            // because it refuses others.
            data[i] = static_cast<uint8_t>(bits >> (8 * i));
        }
        return SetValue(path, REG_BINARY, data, sizeof data);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool RegSetString(const std::u16string& path, const std::u16string& value) {
    try {
        // The byte count must fit a DWORD: the longest text accepted, 2147483646 units, takes
        // 4294967294 bytes with its NUL.
        if (value.size() >= UINT32_MAX / 2) {
            return false;
        }
        // The extra zeroed unit is the terminating NUL, so an empty text is stored as two bytes.
        std::vector<uint8_t> data((value.size() + 1) * 2, 0);
        std::memcpy(data.data(), value.data(), value.size() * 2);
        return SetValue(path, REG_SZ, data.data(), static_cast<DWORD>(data.size()));
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool RegSetBinary(const std::u16string& path, const void* bytes, uint32_t count) {
    try {
        return SetValue(path, REG_BINARY, static_cast<const uint8_t*>(bytes), count);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool RegDeleteValue(const std::u16string& path) {
    try {
        ValuePath where = SplitValuePath(path);
        OpenKey key;
        // Open rather than Create, so that a delete does not leave a new empty subkey behind; a
        // missing subkey or value gives false.
        if (!key.Open(HKEY_CURRENT_USER, where.subkey, KEY_SET_VALUE)) {
            return false;
        }
        return ::RegDeleteValue(key.Get(), where.valueName.c_str()) == ERROR_SUCCESS;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// There is no backslash at the end, so callers add one before a relative path. Passed alone to an
// accessor that splits its path, the result would name the value "7.0" of "Software\Ondrix\Konfa".
std::u16string GetRegistryRoot() {
    return std::u16string(u"Software\\") + kCompanyName + u"\\" + kProductName + u"\\" + kProductVersion;
}

} // namespace ondrix::base
