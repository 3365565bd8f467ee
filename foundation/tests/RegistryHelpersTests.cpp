// Typed accessors of the settings store: round trips, stored forms, size and type checks.
#include "foundation/RegistryHelpers.h"

#include "platform/registry/RegistryStore.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

using namespace ondrix::base;
using ondrix::platform::RegistryStore;

namespace {

// Writes a value of any type straight through the store.
void PutRaw(HKEY root, const std::u16string& subkey, const std::u16string& name, DWORD type,
            std::vector<uint8_t> data) {
    HKEY key = nullptr;
    // An ASSERT leaves only this helper, not the calling test, and needs a function that returns
    // void. Creating a key that already exists just opens it, so several values can be put under
    // one key.
    ASSERT_EQ(RegCreateKeyEx(root, subkey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                             nullptr, &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueEx(key, name.c_str(), 0, type, data.data(), static_cast<DWORD>(data.size())),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// Reads a value straight from the store: false when it is missing.
bool GetRaw(HKEY root, const std::u16string& subkey, const std::u16string& name, DWORD& type,
            std::vector<uint8_t>& data) {
    HKEY key = nullptr;
    if (RegOpenKeyEx(root, subkey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    // The first query passes no buffer and only learns the size; the second fills a buffer of
    // exactly that size. An empty value succeeds with a size of 0.
    DWORD size = 0;
    bool found = RegQueryValueEx(key, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS;
    if (found) {
        data.resize(size);
        found = RegQueryValueEx(key, name.c_str(), nullptr, &type, data.data(), &size) == ERROR_SUCCESS;
    }
    RegCloseKey(key);
    return found;
}

// Adds no terminator: a caller that wants one stored must count it into the string, as with the
// length of 7 for the six characters of %HOME% and their NUL.
std::vector<uint8_t> Utf16Bytes(const std::u16string& text) {
    std::vector<uint8_t> bytes(text.size() * 2);
    std::memcpy(bytes.data(), text.data(), bytes.size());
    return bytes;
}

// The helpers take one path made of key and value name, so tests append a backslash and a name to
// this. It is built during static initialization, before any test runs.
const std::u16string kKey = GetRegistryRoot() + u"\\Tests";

} // namespace

// Every test runs once over the in-memory store and once over hive files in a private folder.
class RegistryHelpers : public ::testing::TestWithParam<bool> {
protected:
    // The hive paths go into the environment before UseFiles is called, so that the store works on
    // this test's own folder and not on the user's real settings.
    void SetUp() override {
        if (GetParam()) {
            ::setenv("KONFA_USER_HIVE", (m_dir.Path() / "user.reg").c_str(), 1);
            ::setenv("KONFA_MACHINE_HIVE", (m_dir.Path() / "machine.reg").c_str(), 1);
            RegistryStore::UseFiles();
        } else {
            RegistryStore::UseInMemory();
        }
    }
    // Runs before m_dir is destroyed, so the store has gone back to memory by the time the folder
    // goes away. The variables are cleared so that later tests do not inherit paths into it.
    void TearDown() override {
        RegistryStore::UseInMemory();
        ::unsetenv("KONFA_USER_HIVE");
        ::unsetenv("KONFA_MACHINE_HIVE");
    }

    konfa::testing::TempDir m_dir;
};

// The name generator makes a failure show which store it came from, ending in InMemory or
// HiveFiles instead of 0 or 1.
INSTANTIATE_TEST_SUITE_P(Stores, RegistryHelpers, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "HiveFiles" : "InMemory"; });

TEST_P(RegistryHelpers, RootKeyNamesTheProductVersion) {
    EXPECT_EQ(GetRegistryRoot(), u"Software\\Ondrix\\Konfa\\7.0");
}

// The DWORD writer is given signed numbers but the reader returns unsigned ones, so -5 comes back
// as its two's complement bit pattern 0xFFFFFFFB. Doubles are compared exactly, not within a
// tolerance, because they are stored as their raw bytes and not as text; even the smallest
// subnormal has to survive.
TEST_P(RegistryHelpers, TypedValuesRoundTrip) {
    ASSERT_TRUE(RegSetDword(kKey + u"\\Negative", -5));
    ASSERT_TRUE(RegSetDword(kKey + u"\\Large", INT32_MAX));
    ASSERT_TRUE(RegSetDouble(kKey + u"\\Ratio", 0.1));
    ASSERT_TRUE(RegSetDouble(kKey + u"\\Tiny", -4.9e-324));
    // The emoji lies outside the 16-bit range and takes two UTF-16 units, so this also checks that
    // surrogate pairs come through whole.
    ASSERT_TRUE(RegSetString(kKey + u"\\Name", u"caf\u00E9 \U0001F600"));
    ASSERT_TRUE(RegSetString(kKey + u"\\Empty", u""));
    const uint8_t block[] = {0, 1, 2, 0xFE, 0xFF};
    ASSERT_TRUE(RegSetBinary(kKey + u"\\Block", block, sizeof block));

    uint32_t dword = 0;
    EXPECT_TRUE(RegGetDword(HKEY_CURRENT_USER, kKey + u"\\Negative", dword));
    EXPECT_EQ(dword, 0xFFFFFFFBu);
    EXPECT_TRUE(RegGetDword(HKEY_CURRENT_USER, kKey + u"\\Large", dword));
    EXPECT_EQ(dword, 0x7FFFFFFFu);

    double number = 0;
    EXPECT_TRUE(RegGetDouble(HKEY_CURRENT_USER, kKey + u"\\Ratio", number));
    EXPECT_EQ(number, 0.1);
    EXPECT_TRUE(RegGetDouble(HKEY_CURRENT_USER, kKey + u"\\Tiny", number));
    EXPECT_EQ(number, -4.9e-324);

    std::u16string text;
    EXPECT_TRUE(RegGetString(HKEY_CURRENT_USER, kKey + u"\\Name", text));
    EXPECT_EQ(text, u"caf\u00E9 \U0001F600");
    // The string still holds the previous name here, so reading an empty value must clear it and
    // still report success.
    EXPECT_TRUE(RegGetString(HKEY_CURRENT_USER, kKey + u"\\Empty", text));
    EXPECT_EQ(text, u"");

    uint8_t read[5] = {};
    EXPECT_TRUE(RegGetBinary(kKey + u"\\Block", read, sizeof read));
    EXPECT_EQ(std::memcmp(read, block, sizeof block), 0);
}

// Fixes the bytes on disk, which a round trip alone would not notice changing. Numbers are
// little-endian: 0x01020304 is stored as 4, 3, 2, 1, and 1.0, whose bits are 0x3FF0000000000000,
// ends in F0 3F. Strings keep their NUL.
TEST_P(RegistryHelpers, StoredFormsAreTheWin32Ones) {
    ASSERT_TRUE(RegSetDword(kKey + u"\\D", 0x01020304));
    ASSERT_TRUE(RegSetDouble(kKey + u"\\F", 1.0));
    ASSERT_TRUE(RegSetString(kKey + u"\\S", u"ab"));
    struct Case {
        std::u16string name;
        DWORD type;
        std::vector<uint8_t> data;
    } cases[] = {
        {u"D", REG_DWORD, {4, 3, 2, 1}},
        {u"F", REG_BINARY, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
        {u"S", REG_SZ, {'a', 0, 'b', 0, 0, 0}},
    };
    for (const auto& c : cases) {
        DWORD type = REG_NONE;
        std::vector<uint8_t> data;
        ASSERT_TRUE(GetRaw(HKEY_CURRENT_USER, kKey, c.name, type, data));
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(data, c.data);
        // The size is in bytes and includes the terminator, so "ab" counts as 6.
        EXPECT_EQ(RegGetValueSize(kKey + u"\\" + c.name), c.data.size());
    }
}

// A reader that refuses a value must leave the caller's variable alone, which lets callers preset
// a default. The odd starting values 99, 3.5 and "kept" are there to show any stray write.
TEST_P(RegistryHelpers, ReadersCheckSizeAndType) {
    ASSERT_TRUE(RegSetString(kKey + u"\\One", u"1"));
    ASSERT_TRUE(RegSetString(kKey + u"\\Two", u"12"));
    ASSERT_TRUE(RegSetDouble(kKey + u"\\Double", 2.5));
    ASSERT_TRUE(RegSetDword(kKey + u"\\Dword", 7));
    PutRaw(HKEY_CURRENT_USER, kKey, u"Expand", REG_EXPAND_SZ, Utf16Bytes(std::u16string(u"%HOME%\0", 7)));
    PutRaw(HKEY_CURRENT_USER, kKey, u"Short", REG_BINARY, {0x34, 0x12});
    PutRaw(HKEY_CURRENT_USER, kKey, u"Nine", REG_BINARY, std::vector<uint8_t>(9, 1));

    // The DWORD reader reads anything of at most 4 bytes: "1" with its NUL is 0x31 0 0 0.
    uint32_t dword = 99;
    EXPECT_TRUE(RegGetDword(HKEY_CURRENT_USER, kKey + u"\\One", dword));
    EXPECT_EQ(dword, 49u);
    // Two stored bytes, 34 12, are widened with zeros to 0x00001234.
    EXPECT_TRUE(RegGetDword(HKEY_CURRENT_USER, kKey + u"\\Short", dword));
    EXPECT_EQ(dword, 0x1234u);
    dword = 99;
    EXPECT_FALSE(RegGetDword(HKEY_CURRENT_USER, kKey + u"\\Two", dword)); // 6 bytes
    EXPECT_FALSE(RegGetDword(HKEY_CURRENT_USER, kKey + u"\\Double", dword));
    EXPECT_FALSE(RegGetDword(HKEY_CURRENT_USER, kKey + u"\\Missing", dword));
    EXPECT_EQ(dword, 99u);

    double number = 3.5;
    // The double reader wants both the binary type and exactly 8 bytes. Dword and One fail on type
    // and size, while Nine has the right type and is one byte too long.
    EXPECT_FALSE(RegGetDouble(HKEY_CURRENT_USER, kKey + u"\\Dword", number)); // REG_DWORD, not REG_BINARY
    EXPECT_FALSE(RegGetDouble(HKEY_CURRENT_USER, kKey + u"\\Nine", number));
    EXPECT_FALSE(RegGetDouble(HKEY_CURRENT_USER, kKey + u"\\One", number));
    EXPECT_EQ(number, 3.5);

    std::u16string text = u"kept";
    // REG_EXPAND_SZ is refused even though its data is well-formed text: the string reader takes
    // REG_SZ only.
    EXPECT_FALSE(RegGetString(HKEY_CURRENT_USER, kKey + u"\\Expand", text));
    EXPECT_FALSE(RegGetString(HKEY_CURRENT_USER, kKey + u"\\Dword", text));
    EXPECT_FALSE(RegGetString(HKEY_CURRENT_USER, kKey + u"\\Missing", text));
    // There is no backslash before Missing, so this names a sibling key, TestsMissing, which does
    // not exist. An absent key must fail just like an absent value.
    EXPECT_FALSE(RegGetString(HKEY_CURRENT_USER, kKey + u"Missing\\Name", text));
    EXPECT_EQ(text, u"kept");

    uint8_t buffer[8] = {};
    EXPECT_TRUE(RegGetBinary(kKey + u"\\Double", buffer, 8));
    EXPECT_FALSE(RegGetBinary(kKey + u"\\Double", buffer, 7)); // does not fit
    EXPECT_FALSE(RegGetBinary(kKey + u"\\Dword", buffer, 8));  // fits, but is REG_DWORD
    EXPECT_EQ(RegGetValueSize(kKey + u"\\Missing"), 0u);
    EXPECT_EQ(RegGetValueSize(kKey + u"Missing\\Name"), 0u);
}

// What stands before the last backslash is the key and what follows is the value name. A trailing
// backslash therefore means the key's default value, and a single leading one means a value
// directly under the root. With no backslash at all, the whole text is taken as the key and its
// default value is used.
TEST_P(RegistryHelpers, PathSplitsAtTheLastBackslash) {
    ASSERT_TRUE(RegSetDword(kKey + u"\\Bands\\0\\Width", 10));
    ASSERT_TRUE(RegSetDword(kKey + u"\\Bands\\", 20)); // an empty value name: the default value
    ASSERT_TRUE(RegSetString(u"\\KonfaTopLevel", u"root"));
    ASSERT_TRUE(RegSetString(u"KonfaDefault", u"default"));

    DWORD type = REG_NONE;
    std::vector<uint8_t> data;
    ASSERT_TRUE(GetRaw(HKEY_CURRENT_USER, kKey + u"\\Bands\\0", u"Width", type, data));
    EXPECT_EQ(data, (std::vector<uint8_t>{10, 0, 0, 0}));
    ASSERT_TRUE(GetRaw(HKEY_CURRENT_USER, kKey + u"\\Bands", u"", type, data));
    EXPECT_EQ(data, (std::vector<uint8_t>{20, 0, 0, 0}));
    // An empty subkey opens the root itself, which is where the leading backslash put the value.
    ASSERT_TRUE(GetRaw(HKEY_CURRENT_USER, u"", u"KonfaTopLevel", type, data));
    EXPECT_EQ(type, REG_SZ);
    ASSERT_TRUE(GetRaw(HKEY_CURRENT_USER, u"KonfaDefault", u"", type, data));
    EXPECT_EQ(type, REG_SZ);

    std::u16string text;
    EXPECT_TRUE(RegGetString(HKEY_CURRENT_USER, u"\\KonfaTopLevel", text));
    EXPECT_EQ(text, u"root");
    EXPECT_TRUE(RegGetString(HKEY_CURRENT_USER, u"KonfaDefault", text));
    EXPECT_EQ(text, u"default");
}

// The same path under the two roots names two separate values. The typed writers take no root and
// write to the current user, so machine values have to be planted with PutRaw.
TEST_P(RegistryHelpers, ReadersTakeTheRootKey) {
    PutRaw(HKEY_LOCAL_MACHINE, kKey, u"Machine", REG_DWORD, {5, 0, 0, 0});
    PutRaw(HKEY_LOCAL_MACHINE, kKey, u"Label", REG_SZ, Utf16Bytes(std::u16string(u"m\0", 2)));
    uint32_t dword = 0;
    EXPECT_TRUE(RegGetDword(HKEY_LOCAL_MACHINE, kKey + u"\\Machine", dword));
    EXPECT_EQ(dword, 5u);
    EXPECT_FALSE(RegGetDword(HKEY_CURRENT_USER, kKey + u"\\Machine", dword));
    std::u16string text;
    EXPECT_TRUE(RegGetString(HKEY_LOCAL_MACHINE, kKey + u"\\Label", text));
    EXPECT_EQ(text, u"m");
}

// Values come back in the order they were first written, neither sorted nor grouped by type, and
// the default value appears under an empty name. A key that does not exist gives an empty list,
// not an error.
TEST_P(RegistryHelpers, EnumeratesValuesInOrder) {
    EXPECT_TRUE(RegEnumValues(kKey + u"\\Nothing").empty());

    ASSERT_TRUE(RegSetString(kKey + u"\\List\\Zeta", u"z"));
    ASSERT_TRUE(RegSetDword(kKey + u"\\List\\alpha", 1));
    ASSERT_TRUE(RegSetBinary(kKey + u"\\List\\Mid", "x", 1));
    ASSERT_TRUE(RegSetString(kKey + u"\\List\\", u"default"));
    ASSERT_TRUE(RegSetDword(kKey + u"\\List\\Sub\\Deeper", 1)); // values of subkeys are not listed
    auto values = RegEnumValues(kKey + u"\\List");
    std::vector<std::pair<std::u16string, uint32_t>> expected = {
        {u"Zeta", REG_SZ}, {u"alpha", REG_DWORD}, {u"Mid", REG_BINARY}, {u"", REG_SZ}};
    EXPECT_EQ(values, expected);
}

// A name of 259 units is still listed, but one of 260 ends the enumeration. The short name written
// after it is lost from the list as well, so two of the four values remain.
TEST_P(RegistryHelpers, EnumerationStopsAtANameTooLongToList) {
    ASSERT_TRUE(RegSetDword(kKey + u"\\Long\\first", 1));
    ASSERT_TRUE(RegSetDword(kKey + u"\\Long\\" + std::u16string(259, u'n'), 2));
    ASSERT_TRUE(RegSetDword(kKey + u"\\Long\\" + std::u16string(260, u'x'), 3));
    ASSERT_TRUE(RegSetDword(kKey + u"\\Long\\last", 4));
    auto values = RegEnumValues(kKey + u"\\Long");
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[1].first, std::u16string(259, u'n'));
}

// Deleting reports whether something was removed, so a second attempt returns false, and so does a
// path whose key was never created.
TEST_P(RegistryHelpers, DeletesValues) {
    ASSERT_TRUE(RegSetDword(kKey + u"\\Gone", 1));
    EXPECT_TRUE(RegDeleteValue(kKey + u"\\Gone"));
    EXPECT_FALSE(RegDeleteValue(kKey + u"\\Gone"));
    EXPECT_FALSE(RegDeleteValue(kKey + u"\\NoSuchKey\\Gone"));
    EXPECT_EQ(RegGetValueSize(kKey + u"\\Gone"), 0u);
}

// Stands outside the parameterized fixture because it switches stores halfway through. Only the
// user hive is redirected, as the string writer and the reads here use the current user.
TEST(RegistryHelperFiles, WritesReachTheHiveFile) {
    konfa::testing::TempDir dir;
    ::setenv("KONFA_USER_HIVE", (dir.Path() / "user.reg").c_str(), 1);
    RegistryStore::UseFiles();
    ASSERT_TRUE(RegSetString(kKey + u"\\Persisted", u"yes"));
    // Nothing is flushed or closed in between: the file must exist as soon as the setter returns.
    EXPECT_TRUE(std::filesystem::exists(dir.Path() / "user.reg"));
    // Another look from scratch: memory, then the file again.
    RegistryStore::UseInMemory();
    std::u16string text;
    // This miss proves that the memory store does not hold the value, so the later hit can only
    // come from the file.
    EXPECT_FALSE(RegGetString(HKEY_CURRENT_USER, kKey + u"\\Persisted", text));
    RegistryStore::UseFiles();
    EXPECT_TRUE(RegGetString(HKEY_CURRENT_USER, kKey + u"\\Persisted", text));
    EXPECT_EQ(text, u"yes");
    RegistryStore::UseInMemory();
    ::unsetenv("KONFA_USER_HIVE");
}
