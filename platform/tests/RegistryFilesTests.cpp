#include "platform/registry/Registry.h"
#include "platform/registry/RegistryStore.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using konfa::testing::TempDir;
using ondrix::platform::Hive;
using ondrix::platform::RegistryStore;
namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> Utf16Bytes(std::u16string_view text) {
    std::vector<uint8_t> bytes;
    for (char16_t u : text) {
        bytes.push_back(static_cast<uint8_t>(u & 0xFF));
        bytes.push_back(static_cast<uint8_t>(u >> 8));
    }
    return bytes;
}

struct Sample {
    std::u16string name;
    DWORD type;
    std::vector<uint8_t> data;
};

std::vector<Sample> Samples() {
    std::vector<uint8_t> everyByte;
    for (int i = 0; i < 256; ++i) {
        everyByte.push_back(static_cast<uint8_t>(i));
    }
    return {
        {u"", REG_SZ, Utf16Bytes(std::u16string(u"default\0", 8))},
        {u"Answer", REG_DWORD, {42, 0, 0, 0}},
        {u"Flag", REG_SZ, Utf16Bytes(std::u16string(u"1\0", 2))},
        {u"Odd string", REG_SZ, {0x41, 0x00, 0x42}},
        {u"Expand", REG_EXPAND_SZ, Utf16Bytes(std::u16string(u"%HOME%\\x\0", 9))},
        {u"Multi", REG_MULTI_SZ, Utf16Bytes(std::u16string(u"one\0two\0\0", 9))},
        {u"Every byte", REG_BINARY, everyByte},
        {u"Nothing", REG_BINARY, {}},
        {u"Big", REG_QWORD, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {u"Short dword", REG_DWORD, {7}},
        {u"None", REG_NONE, {0, 1}},
        {u"name \"quoted\" % with\nnewline\ttab", REG_SZ, Utf16Bytes(u"\u00e9\U0001F600\r\n")},
        {u"lone \xD800 surrogate", REG_SZ, Utf16Bytes(u"\xDC00\xDBFF")},
    };
}

bool SameValue(HKEY key, const Sample& s) {
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueEx(key, s.name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
        return false;
    }
    std::vector<uint8_t> data(size);
    if (RegQueryValueEx(key, s.name.c_str(), nullptr, &type, data.data(), &size) != ERROR_SUCCESS) {
        return false;
    }
    return type == s.type && data == s.data;
}

// Runs `body` in a child process; its return value is the child's exit status.
int InChild(const std::function<int()>& body) {
    pid_t pid = fork();
    if (pid == 0) {
        int status = 99;
        try {
            status = body();
        } catch (...) {
        }
        _exit(status);
    }
    int status = -1;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class RegistryFiles : public ::testing::Test {
protected:
    void SetUp() override {
        m_userHive = (m_dir / "config/user.reg").string();
        m_machineHive = (m_dir / "etc/machine.reg").string();
        setenv("KONFA_USER_HIVE", m_userHive.c_str(), 1);
        setenv("KONFA_MACHINE_HIVE", m_machineHive.c_str(), 1);
        RegistryStore::UseFiles();
    }
    void TearDown() override {
        unsetenv("KONFA_USER_HIVE");
        unsetenv("KONFA_MACHINE_HIVE");
        RegistryStore::UseFiles();
    }

    static HKEY Create(HKEY root, const char16_t* path, LSTATUS expected = ERROR_SUCCESS) {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyEx(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  expected);
        return key;
    }
    static LSTATUS Set(HKEY key, const std::u16string& name, DWORD type, const std::vector<uint8_t>& data) {
        return RegSetValueEx(key, name.c_str(), 0, type, data.data(), static_cast<DWORD>(data.size()));
    }

    TempDir m_dir;
    std::string m_userHive;
    std::string m_machineHive;
};

} // namespace

TEST_F(RegistryFiles, ValuesSurviveReloadBitForBit) {
    HKEY key = Create(HKEY_CURRENT_USER, u"Software\\ondrix\\Konfa\\Settings");
    for (const auto& s : Samples()) {
        ASSERT_EQ(Set(key, s.name, s.type, s.data), ERROR_SUCCESS);
    }
    RegCloseKey(key);
    const std::string written = TempDir::Read(m_userHive);
    EXPECT_NE(written.find("value \"Answer\" dword 42\n"), std::string::npos) << written;

    // A fresh process reads the file from scratch.
    int failures = InChild([] {
        RegistryStore::UseFiles();
        HKEY k = nullptr;
        if (RegOpenKeyEx(HKEY_CURRENT_USER, u"software\\ONDRIX\\konfa\\settings", 0, KEY_READ, &k) !=
            ERROR_SUCCESS) {
            return 100;
        }
        int bad = 0;
        for (const auto& s : Samples()) {
            bad += SameValue(k, s) ? 0 : 1;
        }
        RegCloseKey(k);
        return bad;
    });
    EXPECT_EQ(failures, 0);

    // So does this one, given a copy under another name; rewriting it reproduces the file exactly.
    std::string copy = (m_dir / "copy.reg").string();
    fs::copy_file(m_userHive, copy);
    setenv("KONFA_USER_HIVE", copy.c_str(), 1);
    key = Create(HKEY_CURRENT_USER, u"Software\\ondrix\\Konfa\\Settings");
    for (const auto& s : Samples()) {
        EXPECT_TRUE(SameValue(key, s));
    }
    ASSERT_EQ(Set(key, u"Answer", REG_DWORD, {42, 0, 0, 0}), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(TempDir::Read(copy), written);
}

TEST_F(RegistryFiles, SeesFilesReplacedByOthers) {
    HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Watch");
    ASSERT_EQ(Set(key, u"v", REG_DWORD, {1, 0, 0, 0}), ERROR_SUCCESS);
    for (int round = 2; round < 40; ++round) {
        // Same size, written and renamed into place at once: only the file's identity tells it changed.
        std::string text = "key \"Software\\Watch\"\nvalue \"v\" dword " + std::to_string(round % 10) + "\n";
        m_dir.Write("replacement", text);
        fs::rename(m_dir / "replacement", m_userHive);
        DWORD value = 0;
        DWORD size = sizeof value;
        ASSERT_EQ(RegQueryValueEx(key, u"v", nullptr, nullptr, reinterpret_cast<uint8_t*>(&value), &size),
                  ERROR_SUCCESS);
        ASSERT_EQ(value, static_cast<DWORD>(round % 10)) << "round " << round;
    }
    fs::remove(m_userHive);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueEx(key, u"v", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
    RegCloseKey(key);
}

TEST_F(RegistryFiles, MalformedFileKeepsWhatItCanAndLosesNothing) {
    const std::string garbage[] = {"this is not a record", std::string("\x01\xff\x00 binary", 10),
                                   "key \"Broken", "value \"orphan\" dword 5"};
    std::string text = "#konfa-hive 1\nkey \"Software\\Good\"\nvalue \"a\" dword 1\n";
    for (const auto& line : garbage) {
        text += line + "\n";
    }
    text += "key \"Software\\Good\"\nvalue \"b\" sz \"x%00\"\n";
    m_dir.Write("config/user.reg", text);

    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\Good", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    EXPECT_TRUE(SameValue(key, {u"a", REG_DWORD, {1, 0, 0, 0}}));
    EXPECT_TRUE(SameValue(key, {u"b", REG_SZ, {'x', 0, 0, 0}}));
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueEx(key, u"orphan", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);

    ASSERT_EQ(Set(key, u"c", REG_DWORD, {3, 0, 0, 0}), ERROR_SUCCESS);
    RegCloseKey(key);
    std::string after = TempDir::Read(m_userHive);
    for (const auto& line : garbage) {
        EXPECT_NE(after.find("#unreadable " + line + "\n"), std::string::npos) << line;
    }
    RegistryStore::UseFiles();
    key = Create(HKEY_CURRENT_USER, u"Software\\Good");
    for (const auto& s : {Sample{u"a", REG_DWORD, {1, 0, 0, 0}}, Sample{u"b", REG_SZ, {'x', 0, 0, 0}},
                          Sample{u"c", REG_DWORD, {3, 0, 0, 0}}}) {
        EXPECT_TRUE(SameValue(key, s));
    }
    RegCloseKey(key);
}

TEST_F(RegistryFiles, OversizedHiveIsRefusedNotTruncated) {
    m_dir.Write("config/user.reg", "");
    fs::resize_file(m_userHive, uintmax_t{65} << 20); // sparse
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software", 0, KEY_READ, &key), ERROR_BADDB);
    EXPECT_EQ(
        RegCreateKeyEx(HKEY_CURRENT_USER, u"Software", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
        ERROR_BADDB);
    EXPECT_EQ(RegSetValueEx(HKEY_CURRENT_USER, u"x", 0, REG_BINARY, reinterpret_cast<const uint8_t*>("x"), 1),
              ERROR_BADDB);
    EXPECT_EQ(fs::file_size(m_userHive), uintmax_t{65} << 20);
}

TEST_F(RegistryFiles, ConcurrentWritersInThreeProcessesLoseNothing) {
    constexpr int kWriters = 3;
    constexpr int kValuesEach = 120;
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    auto writeAll = [&](int writer) {
        HKEY key = nullptr;
        if (RegCreateKeyEx(HKEY_CURRENT_USER, u"Software\\Concurrent", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                           &key, nullptr) != ERROR_SUCCESS) {
            return 100;
        }
        int failures = 0;
        for (int i = 0; i < kValuesEach; ++i) {
            std::string name = "w" + std::to_string(writer) + "-" + std::to_string(i);
            DWORD value = static_cast<DWORD>(writer * 1000 + i);
            std::u16string wide(name.begin(), name.end());
            failures += RegSetValueEx(key, wide.c_str(), 0, REG_DWORD,
                                      reinterpret_cast<const uint8_t*>(&value), 4) != ERROR_SUCCESS;
        }
        RegCloseKey(key);
        return failures;
    };
    std::vector<pid_t> children;
    for (int writer = 1; writer < kWriters; ++writer) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            char go;
            close(start[1]);
            if (read(start[0], &go, 1) != 1) {
                _exit(101);
            }
            _exit(writeAll(writer));
        }
        children.push_back(pid);
    }
    close(start[0]);
    ASSERT_EQ(write(start[1], "gogo", kWriters - 1), kWriters - 1);
    close(start[1]);
    EXPECT_EQ(writeAll(0), 0);
    for (pid_t pid : children) {
        int status = -1;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }

    HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Concurrent");
    DWORD values = 0;
    ASSERT_EQ(RegQueryInfoKey(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                              nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(values, static_cast<DWORD>(kWriters * kValuesEach));
    for (int writer = 0; writer < kWriters; ++writer) {
        for (int i = 0; i < kValuesEach; ++i) {
            std::string name = "w" + std::to_string(writer) + "-" + std::to_string(i);
            DWORD value = static_cast<DWORD>(writer * 1000 + i);
            EXPECT_TRUE(SameValue(key, {std::u16string(name.begin(), name.end()), REG_DWORD,
                                        std::vector<uint8_t>(reinterpret_cast<uint8_t*>(&value),
                                                             reinterpret_cast<uint8_t*>(&value) + 4)}))
                << name;
        }
    }
    RegCloseKey(key);
    // Nothing but the hive and its lock file is left beside it.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(fs::path(m_userHive).parent_path())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"user.reg", "user.reg.lock"}));
}

TEST_F(RegistryFiles, NewUserHiveIsPrivate) {
    RegCloseKey(Create(HKEY_CURRENT_USER, u"Software\\Private"));
    struct stat st {};
    ASSERT_EQ(stat(m_userHive.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(fs::path(m_userHive).parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Opening what exists writes nothing.
    ASSERT_EQ(stat(m_userHive.c_str(), &st), 0);
    ino_t before = st.st_ino;
    RegCloseKey(Create(HKEY_CURRENT_USER, u"Software\\Private"));
    ASSERT_EQ(stat(m_userHive.c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, before);
}

TEST_F(RegistryFiles, MachineHiveIsReadOnlyForOtherUsers) {
    HKEY key = Create(HKEY_LOCAL_MACHINE, u"Software\\Classes\\.cmp");
    ASSERT_EQ(Set(key, u"", REG_SZ, Utf16Bytes(std::u16string(u"konfa\0", 6))), ERROR_SUCCESS);
    RegCloseKey(key);
    // Readable by everyone, writable by its owner only (and not even that for a non-root runner).
    fs::permissions(m_dir.Path(), fs::perms(0755));
    fs::permissions(fs::path(m_machineHive).parent_path(), fs::perms(0555));
    fs::permissions(m_machineHive, fs::perms(0444));
    fs::create_directories(m_dir / "other");
    fs::permissions(m_dir / "other", fs::perms(0777));

    int failed = InChild([this]() -> int {
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
                               setresuid(65534, 65534, 65534) != 0)) {
            return 100;
        }
        setenv("KONFA_USER_HIVE", (m_dir / "other/user.reg").c_str(), 1);
        RegistryStore::UseFiles();
        int bad = 0;
        HKEY k = nullptr;
        if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"Software\\Classes\\.cmp", 0, KEY_READ, &k) != ERROR_SUCCESS ||
            !SameValue(k, {u"", REG_SZ, Utf16Bytes(std::u16string(u"konfa\0", 6))})) {
            bad |= 1;
        }
        RegCloseKey(k);
        if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"Software\\Classes\\.cmp", 0, KEY_WRITE, &k) !=
            ERROR_ACCESS_DENIED) {
            bad |= 2;
        }
        if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, u"Software\\New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                           nullptr) != ERROR_ACCESS_DENIED) {
            bad |= 4;
        }
        if (RegSetValueEx(HKEY_LOCAL_MACHINE, u"x", 0, REG_BINARY, reinterpret_cast<const uint8_t*>("x"),
                          1) != ERROR_ACCESS_DENIED) {
            bad |= 8;
        }
        if (RegDeleteKey(HKEY_CLASSES_ROOT, u".cmp") != ERROR_ACCESS_DENIED) {
            bad |= 16;
        }
        // Through HKEY_CLASSES_ROOT the same user writes its own hive.
        if (RegOpenKeyEx(HKEY_CLASSES_ROOT, u".cmp", 0, KEY_ALL_ACCESS, &k) != ERROR_SUCCESS ||
            RegSetValueEx(k, u"", 0, REG_BINARY, reinterpret_cast<const uint8_t*>("y"), 1) != ERROR_SUCCESS) {
            bad |= 32;
        }
        RegCloseKey(k);
        return bad;
    });
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(TempDir::Read(m_dir / "other/user.reg").find("value \"\" sz"), std::string::npos);
    EXPECT_NE(TempDir::Read(m_dir / "other/user.reg").find("key \"Software\\Classes\\.cmp\""),
              std::string::npos);
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"Software\\Classes\\.cmp", 0, KEY_READ, &k), ERROR_SUCCESS);
    EXPECT_TRUE(SameValue(k, {u"", REG_SZ, Utf16Bytes(std::u16string(u"konfa\0", 6))}));
    RegCloseKey(k);
}

TEST_F(RegistryFiles, InMemoryModeLeavesFilesAlone) {
    RegistryStore::UseInMemory();
    RegCloseKey(Create(HKEY_CURRENT_USER, u"Software\\OnlyInMemory"));
    EXPECT_FALSE(fs::exists(m_userHive));
    RegistryStore::UseFiles();
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\OnlyInMemory", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
}

TEST(RegistryPaths, DefaultsFollowTheEnvironment) {
    struct Saved {
        const char* name;
        std::optional<std::string> value;
    } saved[] = {{"KONFA_USER_HIVE", {}}, {"KONFA_MACHINE_HIVE", {}}, {"XDG_CONFIG_HOME", {}}, {"HOME", {}}};
    for (auto& s : saved) {
        if (const char* v = getenv(s.name)) {
            s.value = v;
        }
        unsetenv(s.name);
    }
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(RegistryStore::HivePath(Hive::User), "/home/someone/.config/ondrix/konfa/user.reg");
    setenv("XDG_CONFIG_HOME", "/srv/config", 1);
    EXPECT_EQ(RegistryStore::HivePath(Hive::User), "/srv/config/ondrix/konfa/user.reg");
    setenv("XDG_CONFIG_HOME", "relative/config", 1); // not absolute: ignored
    EXPECT_EQ(RegistryStore::HivePath(Hive::User), "/home/someone/.config/ondrix/konfa/user.reg");
    EXPECT_EQ(RegistryStore::HivePath(Hive::Machine), "/etc/ondrix/konfa/machine.reg");
    setenv("KONFA_USER_HIVE", "/tmp/u.reg", 1);
    setenv("KONFA_MACHINE_HIVE", "/tmp/m.reg", 1);
    EXPECT_EQ(RegistryStore::HivePath(Hive::User), "/tmp/u.reg");
    EXPECT_EQ(RegistryStore::HivePath(Hive::Machine), "/tmp/m.reg");
    for (auto& s : saved) {
        if (s.value) {
            setenv(s.name, s.value->c_str(), 1);
        } else {
            unsetenv(s.name);
        }
    }
}
