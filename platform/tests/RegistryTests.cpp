// The registry API: every value type round-trips, buffer sizes, name case, and the order of keys and values.
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryStore.h"

#include "platform/tests/HiveTestBytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using konfa::testing::Utf16Bytes;
using ondrix::platform::RegistryStore;

namespace {

// Exercises the registry calls against an in-memory store that is set up anew for each test and
// swapped back for the file store afterwards. The fixture's helpers create or open keys, write raw
// bytes and read them back, so a test can compare exactly what went in with what came out. Handles
// from Create and Open collect in one list, which is closed at teardown while the in-memory store
// is still active. A test that closes such a handle early must also take it off the list.
class Registry : public ::testing::Test {
protected:
    void SetUp() override { RegistryStore::UseInMemory(); }
    // Close results are ignored here, because some tests leave handles whose key was deleted or
    // whose store was replaced. The handles go first, since they were issued while the in-memory
    // store was in use.
    void TearDown() override {
        for (HKEY key : m_open) {
            RegCloseKey(key);
        }
        RegistryStore::UseFiles();
    }

    HKEY Create(HKEY root, const char16_t* path, REGSAM access = KEY_ALL_ACCESS) {
        HKEY key = nullptr;
        // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
        // returning void. After a failure the test therefore carries on with whatever is in key,
        // which starts as null.
        EXPECT_EQ(
            RegCreateKeyEx(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &key, nullptr),
            ERROR_SUCCESS);
        m_open.push_back(key);
        return key;
    }
    HKEY Open(HKEY root, const char16_t* path, REGSAM access = KEY_READ) {
        HKEY key = nullptr;
        // Only the path's length is added to the failure message, as a hint to which call failed.
        EXPECT_EQ(RegOpenKeyEx(root, path, 0, access, &key), ERROR_SUCCESS) << std::u16string(path).size();
        m_open.push_back(key);
        return key;
    }
    // A failed ASSERT here returns from this helper only; the calling test keeps running. An empty
    // vector passes size 0 and possibly a null pointer, so the call has to accept that pair.
    static void Set(HKEY key, const char16_t* name, DWORD type, const std::vector<uint8_t>& data) {
        ASSERT_EQ(RegSetValueEx(key, name, 0, type, data.data(), static_cast<DWORD>(data.size())),
                  ERROR_SUCCESS);
    }
    // The terminator is part of the stored data: "1" becomes two UTF-16 units, four bytes. Tests
    // that compare the bytes must therefore include the NUL in what they expect.
    static void SetString(HKEY key, const char16_t* name, std::u16string_view text) {
        std::u16string withNul(text);
        withNul.push_back(0);
        Set(key, name, REG_SZ, Utf16Bytes(withNul));
    }
    // The value's type and bytes, or the error.
    static std::pair<DWORD, std::vector<uint8_t>> Get(HKEY key, const char16_t* name,
                                                      LSTATUS* status = nullptr) {
        DWORD type = 0;
        DWORD size = 0;
        // With no data buffer the call only reports the type and the size needed; the second call
        // then fills a buffer of that size. When this first call fails, its error is what the
        // caller receives.
        LSTATUS rc = RegQueryValueEx(key, name, nullptr, &type, nullptr, &size);
        std::vector<uint8_t> data(size);
        if (rc == ERROR_SUCCESS) {
            rc = RegQueryValueEx(key, name, nullptr, &type, data.data(), &size);
            // The second call overwrites size with the number of bytes it delivered, so the vector
            // is cut to that.
            data.resize(size);
        }
        if (status) {
            *status = rc;
        }
        return {type, data};
    }
    static std::vector<std::u16string> SubKeys(HKEY key) {
        std::vector<std::u16string> names;
        for (DWORD i = 0;; ++i) {
            char16_t name[256];
            // The length goes in as the buffer's capacity, including room for the NUL, and comes
            // back as the name's length without it. It has to be reset on each pass, or the
            // previous name's length would become the next capacity.
            DWORD length = 256;
            LSTATUS rc = RegEnumKeyEx(key, i, name, &length, nullptr, nullptr, nullptr, nullptr);
            // Running past the last index is the normal end of the enumeration, not a failure.
            if (rc == ERROR_NO_MORE_ITEMS) {
                return names;
            }
            EXPECT_EQ(rc, ERROR_SUCCESS);
            names.emplace_back(name, length);
        }
    }
    static std::vector<std::u16string> ValueNames(HKEY key) {
        std::vector<std::u16string> names;
        for (DWORD i = 0;; ++i) {
            char16_t name[256];
            // In and out as in SubKeys, so this too is reset for each value.
            DWORD length = 256;
            LSTATUS rc = RegEnumValue(key, i, name, &length, nullptr, nullptr, nullptr, nullptr);
            if (rc == ERROR_NO_MORE_ITEMS) {
                return names;
            }
            EXPECT_EQ(rc, ERROR_SUCCESS);
            names.emplace_back(name, length);
        }
    }

    // Handles that TearDown closes. Create and Open append to it, so directly after a Create a
    // pop_back removes exactly that handle.
    std::vector<HKEY> m_open;
};

} // namespace

TEST_F(Registry, EveryTypeRoundTripsAsTypeAndBytes) {
    HKEY key = Create(HKEY_CURRENT_USER, u"Software\\ondrix\\konfa\\Types");
    // The data need not suit its type: strings without a terminator, an odd byte count and an
    // unknown type number must come back unchanged. Literals with embedded NULs give their length
    // explicitly, since otherwise they would end at the first NUL. In the first string that is 5
    // units, 2 for the surrogate pair and 1 NUL, making 8.
    struct Case {
        const char16_t* name;
        DWORD type;
        std::vector<uint8_t> data;
    } cases[] = {
        {u"none", REG_NONE, {1, 2, 3}},
        {u"sz", REG_SZ, Utf16Bytes(std::u16string(u"caf\u00e9 \U0001F600\0", 8))},
        {u"sz without nul", REG_SZ, Utf16Bytes(u"abc")},
        {u"sz odd length", REG_SZ, {0x41, 0x00, 0x42}},
        {u"expand", REG_EXPAND_SZ, Utf16Bytes(std::u16string(u"$HOME/x\0", 8))},
        {u"binary", REG_BINARY, {0x00, 0xFF, 0x0A, 0x0D, 0x22, 0x25}},
        {u"empty binary", REG_BINARY, {}},
        {u"dword", REG_DWORD, {0x78, 0x56, 0x34, 0x12}},
        {u"multi", REG_MULTI_SZ, Utf16Bytes(std::u16string(u"a\0bc\0\0", 6))},
        {u"qword", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}},
        {u"unusual type", 0x4242, {7}},
    };
    // All values are written before the first is read, so the check also shows that they don't
    // disturb one another.
    for (const auto& c : cases) {
        Set(key, c.name, c.type, c.data);
    }
    for (const auto& c : cases) {
        auto [type, data] = Get(key, c.name);
        EXPECT_EQ(type, c.type) << std::u16string(c.name).size();
        EXPECT_EQ(data, c.data) << std::u16string(c.name).size();
    }
}

// The query copies bytes and converts nothing. "1" with its NUL is stored as 31 00 00 00, which
// exactly fills a DWORD and reads as 0x31, or 49, in little-endian order.
TEST_F(Registry, StringOneReadIntoADwordIsFortyNine) {
    HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Test");
    SetString(key, u"Flag", u"1");
    DWORD value = 0;
    DWORD size = sizeof value;
    DWORD type = 0;
    ASSERT_EQ(RegQueryValueEx(key, u"Flag", nullptr, &type, reinterpret_cast<uint8_t*>(&value), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(value, 49u);
}

TEST_F(Registry, SizeQueriesAndShortBuffers) {
    HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Test");
    Set(key, u"Ten", REG_BINARY, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    DWORD size = 0;
    DWORD type = 0;
    ASSERT_EQ(RegQueryValueEx(key, u"Ten", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 10u);
    uint8_t small[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    // The size goes in as the buffer's capacity, 4, and comes back as the 10 bytes needed. The
    // type is reported as well, even though the data didn't fit.
    size = sizeof small;
    type = 0;
    EXPECT_EQ(RegQueryValueEx(key, u"Ten", nullptr, &type, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(type, REG_BINARY);
    // A buffer without a size is refused, as its capacity is unknown. With both left out, the call
    // on the next line merely tests that the value exists.
    EXPECT_EQ(RegQueryValueEx(key, u"Ten", nullptr, nullptr, small, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegQueryValueEx(key, u"Ten", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    // Null data is an error once the size claims there are bytes to read.
    EXPECT_EQ(RegSetValueEx(key, u"Bad", 0, REG_BINARY, nullptr, 4), ERROR_INVALID_PARAMETER);

    LSTATUS status = ERROR_SUCCESS;
    Get(key, u"Missing", &status);
    EXPECT_EQ(status, ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, NamesIgnoreAsciiCaseAndKeepTheirSpelling) {
    HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Ondrix\\Konfa");
    Set(key, u"WindowState", REG_DWORD, {1, 0, 0, 0});
    Set(key, u"WINDOWSTATE", REG_DWORD, {2, 0, 0, 0}); // the same value
    // The second write replaced the data but not the name: the spelling used at creation stays.
    EXPECT_EQ(ValueNames(key), std::vector<std::u16string>{u"WindowState"});
    HKEY again = Open(HKEY_CURRENT_USER, u"SOFTWARE\\ondrix\\KONFA");
    EXPECT_EQ(Get(again, u"windowstate").second, (std::vector<uint8_t>{2, 0, 0, 0}));
    HKEY software = Open(HKEY_CURRENT_USER, u"software");
    EXPECT_EQ(SubKeys(software), std::vector<std::u16string>{u"Ondrix"});

    // Only ASCII letters fold.
    Set(key, u"\u00c4", REG_DWORD, {1, 0, 0, 0});
    LSTATUS status = ERROR_SUCCESS;
    // The value was stored under the capital letter, so the small one must not find it. The key
    // lookup below checks the same rule for paths.
    Get(key, u"\u00e4", &status);
    EXPECT_EQ(status, ERROR_FILE_NOT_FOUND);
    HKEY missing = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\\u00d6ndrix", 0, KEY_READ, &missing),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(missing, nullptr);
}

TEST_F(Registry, SubKeysSortedValuesInOrderOfCreation) {
    HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Order");
    for (const char16_t* name : {u"beta", u"Alpha", u"_under", u"gamma", u"10", u"9"}) {
        // Closed at once, so the handle is also taken off the list to keep TearDown from closing
        // it again.
        RegCloseKey(Create(key, name));
        m_open.pop_back();
        // The value shares its name with the subkey just created; the two live in separate lists,
        // which is why their orders can differ.
        Set(key, name, REG_DWORD, {0, 0, 0, 0});
    }
    // Compared upper-cased: digits, then letters, then '_' (which sorts after 'Z').
    EXPECT_EQ(SubKeys(key),
              (std::vector<std::u16string>{u"10", u"9", u"Alpha", u"beta", u"gamma", u"_under"}));
    // The subkey order above is textual, so "10" precedes "9". Upper-casing matters for '_'
    // (0x5F): it lies after 'Z' (0x5A) but before 'a' (0x61), so comparing in lower case would put
    // "_under" ahead of "Alpha".
    EXPECT_EQ(ValueNames(key),
              (std::vector<std::u16string>{u"beta", u"Alpha", u"_under", u"gamma", u"10", u"9"}));
    // Re-setting a value keeps its place.
    Set(key, u"BETA", REG_DWORD, {1, 0, 0, 0});
    EXPECT_EQ(ValueNames(key).front(), u"beta");
}

TEST_F(Registry, EnumerationBuffers) {
    HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Enum");
    Set(key, u"LongerName", REG_BINARY, {1, 2, 3});
    RegCloseKey(Create(key, u"SubKeyName"));
    m_open.pop_back();
    char16_t name[16];
    DWORD length = 10; // "LongerName" needs 11 with its NUL
    EXPECT_EQ(RegEnumValue(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    // Eleven units hold the name exactly, so the ERROR_MORE_DATA below comes from the data buffer,
    // which has 2 bytes for a 3-byte value. The name, type and needed size are still delivered.
    length = 11;
    DWORD type = 0;
    uint8_t data[2];
    DWORD size = sizeof data;
    EXPECT_EQ(RegEnumValue(key, 0, name, &length, nullptr, &type, data, &size), ERROR_MORE_DATA);
    EXPECT_EQ(std::u16string(name, length), u"LongerName");
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(type, REG_BINARY);
    length = 16;
    // Index 1 is past the only value.
    EXPECT_EQ(RegEnumValue(key, 1, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    // "SubKeyName" also has 10 characters, so it fails at 10 and fits at 11, like the value name.
    length = 10;
    EXPECT_EQ(RegEnumKeyEx(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    length = 11;
    // Starts with 'x' so that the final check proves the call wrote an empty class name instead of
    // leaving the buffer alone.
    char16_t className[4] = {u'x', 0, 0, 0};
    DWORD classLength = 4;
    EXPECT_EQ(RegEnumKeyEx(key, 0, name, &length, nullptr, className, &classLength, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name, length), u"SubKeyName");
    EXPECT_EQ(classLength, 0u);
    EXPECT_EQ(className[0], 0);
}

// A null name and an empty name mean the same value, for writing, reading and deleting.
// Enumeration lists it under the empty name.
TEST_F(Registry, DefaultValueIsTheEmptyName) {
    HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Default");
    SetString(key, nullptr, u"by null");
    auto [type, data] = Get(key, u"");
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(data, Utf16Bytes(std::u16string(u"by null\0", 8)));
    EXPECT_EQ(ValueNames(key), std::vector<std::u16string>{u""});
    EXPECT_EQ(RegDeleteValue(key, u""), ERROR_SUCCESS);
    LSTATUS status = ERROR_SUCCESS;
    Get(key, nullptr, &status);
    EXPECT_EQ(status, ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, ClassesRootMergesUserOverMachine) {
    HKEY machine = Create(HKEY_LOCAL_MACHINE, u"Software\\Classes\\.txt");
    SetString(machine, u"", u"txtfile");
    SetString(machine, u"Content Type", u"text/plain");
    RegCloseKey(Create(machine, u"ShellNew"));
    m_open.pop_back();
    RegCloseKey(Create(HKEY_LOCAL_MACHINE, u"Software\\Classes\\.machineonly"));
    m_open.pop_back();
    // Differs from the machine's key only in case, so both are halves of one merged key.
    HKEY user = Create(HKEY_CURRENT_USER, u"Software\\Classes\\.TXT");
    SetString(user, u"", u"konfa.text");
    RegCloseKey(Create(user, u"OpenWithList"));
    m_open.pop_back();

    HKEY merged = Open(HKEY_CLASSES_ROOT, u".txt");
    // Both hives have a default value and the user's wins; "Content Type" exists only on the
    // machine side and shows through.
    EXPECT_EQ(Get(merged, u"").second, Utf16Bytes(std::u16string(u"konfa.text\0", 11)));
    EXPECT_EQ(Get(merged, u"Content Type").second, Utf16Bytes(std::u16string(u"text/plain\0", 11)));
    EXPECT_EQ(ValueNames(merged), (std::vector<std::u16string>{u"", u"Content Type"}));
    EXPECT_EQ(SubKeys(merged), (std::vector<std::u16string>{u"OpenWithList", u"ShellNew"}));
    // The two spellings of .txt appear once, with the user's spelling. ".machineonly" comes first
    // because M sorts before T.
    EXPECT_EQ(SubKeys(Open(HKEY_CLASSES_ROOT, u"")), (std::vector<std::u16string>{u".machineonly", u".TXT"}));
    DWORD subKeys = 0, values = 0, longestValueName = 0;
    ASSERT_EQ(RegQueryInfoKey(merged, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values,
                              &longestValueName, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    // The counts are of the merged view: the default value, present in both hives, counts once.
    // The longest name is "Content Type", 12 characters without a NUL.
    EXPECT_EQ(subKeys, 2u);
    EXPECT_EQ(values, 2u);
    EXPECT_EQ(longestValueName, 12u);

    // Writes through HKEY_CLASSES_ROOT land in the user's hive, even for a key only the machine has.
    HKEY writable = Open(HKEY_CLASSES_ROOT, u".machineonly", KEY_ALL_ACCESS);
    SetString(writable, u"", u"mine");
    HKEY userCopy = Open(HKEY_CURRENT_USER, u"Software\\Classes\\.machineonly");
    EXPECT_EQ(Get(userCopy, u"").second, Utf16Bytes(std::u16string(u"mine\0", 5)));
    LSTATUS status = ERROR_SUCCESS;
    Get(Open(HKEY_LOCAL_MACHINE, u"Software\\Classes\\.machineonly"), u"", &status);
    EXPECT_EQ(status, ERROR_FILE_NOT_FOUND);
    HKEY created = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, u"konfa.text\\shell", 0, nullptr, 0, KEY_WRITE, nullptr,
                             &created, &disposition),
              ERROR_SUCCESS);
    m_open.push_back(created);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    // The expectation inside Open is the check: the new key must be found in the user's hive.
    Open(HKEY_CURRENT_USER, u"Software\\Classes\\konfa.text\\shell");
    HKEY notThere = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"Software\\Classes\\konfa.text", 0, KEY_READ, &notThere),
              ERROR_FILE_NOT_FOUND);

    // Deleting the user's value uncovers the machine's.
    ASSERT_EQ(RegDeleteValue(Open(HKEY_CLASSES_ROOT, u".txt", KEY_ALL_ACCESS), u""), ERROR_SUCCESS);
    EXPECT_EQ(Get(merged, u"").second, Utf16Bytes(std::u16string(u"txtfile\0", 8)));
}

TEST_F(Registry, AccessRightsOfTheHandleAreChecked) {
    RegCloseKey(Create(HKEY_CURRENT_USER, u"Software\\Access"));
    m_open.pop_back();
    HKEY readOnly = Open(HKEY_CURRENT_USER, u"Software\\Access", KEY_READ);
    EXPECT_EQ(RegSetValueEx(readOnly, u"x", 0, REG_DWORD, reinterpret_cast<const uint8_t*>("\0\0\0\0"), 4),
              ERROR_ACCESS_DENIED);
    // No value "x" exists yet, but the answer is access denied rather than not found: rights are
    // checked before the name is looked up.
    EXPECT_EQ(RegDeleteValue(readOnly, u"x"), ERROR_ACCESS_DENIED);
    HKEY sub = nullptr;
    // The right that counts is the parent handle's, not the read access asked for the child.
    EXPECT_EQ(RegCreateKeyEx(readOnly, u"Child", 0, nullptr, 0, KEY_READ, nullptr, &sub, nullptr),
              ERROR_ACCESS_DENIED);
    HKEY writeOnly = Open(HKEY_CURRENT_USER, u"Software\\Access", KEY_WRITE);
    Set(writeOnly, u"x", REG_DWORD, {1, 0, 0, 0});
    DWORD size = 0;
    // Even asking for the size alone needs read access.
    EXPECT_EQ(RegQueryValueEx(writeOnly, u"x", nullptr, nullptr, nullptr, &size), ERROR_ACCESS_DENIED);
    char16_t name[8];
    DWORD length = 8;
    EXPECT_EQ(RegEnumKeyEx(writeOnly, 0, name, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_ACCESS_DENIED);
}

TEST_F(Registry, CreateReportsDisposition) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    // The store starts empty, so this one call also creates the parents Software and New.
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"Software\\New\\Deep", 0, nullptr, 0, KEY_ALL_ACCESS,
                             nullptr, &key, &disposition),
              ERROR_SUCCESS);
    m_open.push_back(key);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    // key is overwritten here, but the first handle is already on the list, so both get closed.
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"software\\new\\DEEP", 0, nullptr, 0, KEY_ALL_ACCESS,
                             nullptr, &key, &disposition),
              ERROR_SUCCESS);
    m_open.push_back(key);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
}

TEST_F(Registry, DeletingKeys) {
    HKEY root = Create(HKEY_CURRENT_USER, u"Software\\Tree");
    HKEY leaf = Create(root, u"Branch\\Leaf");
    Set(leaf, u"v", REG_DWORD, {1, 0, 0, 0});

    EXPECT_EQ(RegDeleteKey(root, u"Branch"), ERROR_ACCESS_DENIED); // has a subkey
    EXPECT_EQ(RegDeleteKey(root, u"Nothing"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKey(root, nullptr), ERROR_INVALID_PARAMETER);
    // An empty path names the hive's root itself, which can't be deleted.
    EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, u""), ERROR_ACCESS_DENIED);
    // Removes only the last part of the path; Branch stays, as the later SubKeys check shows.
    ASSERT_EQ(RegDeleteKey(root, u"BRANCH\\leaf"), ERROR_SUCCESS);
    // The handle outlives its key.
    LSTATUS status = ERROR_SUCCESS;
    Get(leaf, u"v", &status);
    EXPECT_EQ(status, ERROR_KEY_DELETED);
    EXPECT_EQ(RegSetValueEx(leaf, u"v", 0, REG_DWORD, reinterpret_cast<const uint8_t*>("\1\0\0\0"), 4),
              ERROR_KEY_DELETED);
    HKEY child = nullptr;
    EXPECT_EQ(RegCreateKeyEx(leaf, u"Child", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr),
              ERROR_KEY_DELETED);

    HKEY deep = Create(root, u"A\\B\\C");
    Set(deep, u"x", REG_BINARY, {1});
    Set(root, u"kept?", REG_BINARY, {1});
    // Unlike RegDeleteKey, this takes the subkeys along: A goes together with B and C.
    ASSERT_EQ(RegDeleteTree(root, u"a"), ERROR_SUCCESS);
    EXPECT_EQ(SubKeys(root), std::vector<std::u16string>{u"Branch"});
    EXPECT_EQ(RegDeleteTree(root, u"a"), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(RegDeleteTree(root, nullptr), ERROR_SUCCESS); // everything inside, the key stays
    EXPECT_TRUE(SubKeys(root).empty());
    EXPECT_TRUE(ValueNames(root).empty());
    Open(HKEY_CURRENT_USER, u"Software\\Tree");
}

TEST_F(Registry, HandlesAreValidated) {
    HKEY key = nullptr;
    // Calls the API directly instead of Create, because the test closes the handle itself and it
    // must not reach the list.
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"Software\\Handles", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                             &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
    HKEY bogus = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x1234));
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueEx(bogus, u"", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
    HKEY out = nullptr;
    EXPECT_EQ(RegOpenKeyEx(nullptr, u"Software", 0, KEY_READ, &out), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software", 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
    // Closing a predefined root is accepted, although no open call produced it.
    EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
}

// The predefined roots work as key handles without being opened, and each hive holds its own root
// values.
TEST_F(Registry, ValuesAtTheRootOfAHive) {
    Set(HKEY_CURRENT_USER, u"RootValue", REG_DWORD, {5, 0, 0, 0});
    EXPECT_EQ(Get(HKEY_CURRENT_USER, u"rootvalue").second, (std::vector<uint8_t>{5, 0, 0, 0}));
    LSTATUS status = ERROR_SUCCESS;
    Get(HKEY_LOCAL_MACHINE, u"RootValue", &status);
    EXPECT_EQ(status, ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, QueryInfoCountsAndMaxima) {
    HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Info");
    Set(key, u"a", REG_BINARY, std::vector<uint8_t>(100, 1));
    Set(key, u"longest name", REG_BINARY, {1});
    RegCloseKey(Create(key, u"sub"));
    m_open.pop_back();
    RegCloseKey(Create(key, u"longer sub"));
    m_open.pop_back();
    // Everything starts at 9, a number that none of the checked results equals, so an output the
    // call left unwritten would fail its check.
    DWORD subKeys = 9, maxSub = 9, maxClass = 9, values = 9, maxName = 9, maxData = 9, security = 9;
    ASSERT_EQ(RegQueryInfoKey(key, nullptr, nullptr, nullptr, &subKeys, &maxSub, &maxClass, &values, &maxName,
                              &maxData, &security, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 2u);
    // "longer sub" has 10 characters. The longest name and the largest data, 12 and 100 below,
    // come from different values, so each maximum is taken separately.
    EXPECT_EQ(maxSub, 10u);
    EXPECT_EQ(maxClass, 0u);
    EXPECT_EQ(values, 2u);
    EXPECT_EQ(maxName, 12u);
    EXPECT_EQ(maxData, 100u);
}

TEST_F(Registry, InMemoryStartsEmptyEachTime) {
    Set(Create(HKEY_CURRENT_USER, u"Software\\Gone"), u"v", REG_DWORD, {1, 0, 0, 0});
    // Switching to memory a second time, without going back to files, must discard what was just
    // written.
    RegistryStore::UseInMemory();
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\Gone", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(RegistryStore::IsInMemory());
}
