// Registry files on disk: values survive reloads, files replaced by others are seen, damage loses nothing.
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryStore.h"

#include "platform/Utf.h"
#include "platform/tests/HiveTestBytes.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using konfa::testing::TempDir;
using konfa::testing::Utf16Bytes;
using ondrix::platform::Hive;
using ondrix::platform::RegistryStore;
using ondrix::platform::RegistryWriteBatch;
namespace fs = std::filesystem;

namespace {

// A value as the registry API sees it: name, type and exact bytes. Samples lists the awkward ones
// and SameValue compares a stored value with one.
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
    // Strings with NULs inside give their length, as the NUL would otherwise end them: "one" and
    // "two" with a NUL each, and the one that closes the list, make 9 units. An empty name stands
    // for the key's default value.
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

// Asks for the size first and then reads into a buffer of that size. A missing value gives false,
// the same as a different one, so the key must be open for reading.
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
        // Stays 99 if the body throws, so an exception in the child shows up in the parent as a
        // failure.
        int status = 99;
        try {
            status = body();
        } catch (...) {
        }
        // _exit ends the child here, without running the parent's exit handlers or flushing its
        // copied output buffers a second time. A plain return would carry on with the rest of the
        // tests in the child.
        _exit(status);
    }
    int status = -1;
    waitpid(pid, &status, 0);
    // A child killed by a signal gives 128 plus the signal number, as shells do: signal 11 gives
    // 139.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs `body` in a child process on a thread of its own, so that it has no part in a write batch of the
// thread that forked it.
int InFreshChild(const std::function<int()>& body) {
    return InChild([&] {
        int status = 99;
        // The join comes before status is read, so the thread has finished writing it.
        std::thread([&] { status = body(); }).join();
        return status;
    });
}

// Runs `body` on another thread of this process and returns its result.
int OnAnotherThread(const std::function<int()>& body) {
    int status = 99;
    std::thread([&] { status = body(); }).join();
    return status;
}

// Runs `body(0)` here and `body(1)` ... `body(count - 1)` in child processes, all started together;
// expects every one to return 0.
void RunTogether(int count, const std::function<int(int)>& body) {
    // The pipe is a starting gate: the children block on reading it until the parent has forked
    // them all and lets them go together, which makes their writes overlap.
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    std::vector<pid_t> children;
    for (int writer = 1; writer < count; ++writer) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            char go;
            // The child gives up its copy of the write end, so that its read can end with 101 if
            // the parent goes away without writing.
            close(start[1]);
            if (read(start[0], &go, 1) != 1) {
                _exit(101);
            }
            _exit(body(writer));
        }
        children.push_back(pid);
    }
    close(start[0]);
    // One byte for each child, as each reads exactly one: three writers need two bytes.
    ASSERT_EQ(write(start[1], std::string(count - 1, 'g').data(), count - 1), count - 1);
    close(start[1]);
    // The parent is writer 0 and does its share while the children run, before it waits for them.
    EXPECT_EQ(body(0), 0);
    for (pid_t pid : children) {
        int status = -1;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
}

// Widens byte by byte, so it is right for ASCII names alone.
std::u16string Wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

// The four bytes as they lie in memory, the same layout SetDword passes to the registry, so the
// two can be compared.
std::vector<uint8_t> DwordBytes(DWORD value) {
    return std::vector<uint8_t>(reinterpret_cast<uint8_t*>(&value), reinterpret_cast<uint8_t*>(&value) + 4);
}

LSTATUS SetDword(HKEY key, const std::u16string& name, DWORD value) {
    return RegSetValueEx(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const uint8_t*>(&value), 4);
}

// Asks for the size without a buffer, so the result tells whether the value can be found without
// reading its data.
LSTATUS ValueStatus(HKEY key, const char16_t* name) {
    DWORD size = 0;
    return RegQueryValueEx(key, name, nullptr, nullptr, nullptr, &size);
}

// The names of the files beside the hive.
std::vector<std::string> FilesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // A directory is listed in no fixed order; sorting lets tests compare the whole list.
    std::sort(names.begin(), names.end());
    return names;
}

// Points both hives at files in a temporary folder through the environment variables and puts the
// store in file mode. The files are not made here, so a test can watch them being created or write
// its own content first.
class RegistryFiles : public ::testing::Test {
protected:
    void SetUp() override {
        m_userHive = (m_dir / "config/user.reg").string();
        m_machineHive = (m_dir / "etc/machine.reg").string();
        setenv("KONFA_USER_HIVE", m_userHive.c_str(), 1);
        setenv("KONFA_MACHINE_HIVE", m_machineHive.c_str(), 1);
        // Comes after the variables are set, so the store takes up file mode with the test's paths
        // in place.
        RegistryStore::UseFiles();
    }
    void TearDown() override {
        unsetenv("KONFA_USER_HIVE");
        unsetenv("KONFA_MACHINE_HIVE");
        RegistryStore::UseFiles();
    }

    // Creates or opens a key and hands the caller a handle to close. It uses EXPECT since ASSERT
    // does not work in a function that returns a value; the handle stays null if the call does not
    // set it.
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
        // The path differs in case from the one written, so this also checks that key names are
        // found whatever their case.
        if (RegOpenKeyEx(HKEY_CURRENT_USER, u"software\\ONDRIX\\konfa\\settings", 0, KEY_READ, &k) !=
            ERROR_SUCCESS) {
            // Larger than the 13 samples, so it cannot be mistaken for a count of values that
            // differ.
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
    // Just the variable changes here, without a call to UseFiles, while the store is already in
    // use.
    setenv("KONFA_USER_HIVE", copy.c_str(), 1);
    key = Create(HKEY_CURRENT_USER, u"Software\\ondrix\\Konfa\\Settings");
    for (const auto& s : Samples()) {
        EXPECT_TRUE(SameValue(key, s));
    }
    // Sets the value it already has, so the content stays the same and the file must equal the
    // first one to the byte, order and escapes included.
    ASSERT_EQ(Set(key, u"Answer", REG_DWORD, {42, 0, 0, 0}), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(TempDir::Read(copy), written);
}

TEST_F(RegistryFiles, SeesFilesReplacedByOthers) {
    HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Watch");
    ASSERT_EQ(Set(key, u"v", REG_DWORD, {1, 0, 0, 0}), ERROR_SUCCESS);
    // round % 10 keeps the number to one digit, so the replacements are equally long, and
    // neighbouring rounds differ: 9 is followed by 0 and then 1.
    for (int round = 2; round < 40; ++round) {
        // Same size, written and renamed into place at once: only the file's identity tells it changed.
        std::string text = "key \"Software\\Watch\"\nvalue \"v\" dword " + std::to_string(round % 10) + "\n";
        m_dir.Write("replacement", text);
        // rename puts the new file in place in one step, so a reader finds either the old or the
        // new content, not a part of it.
        fs::rename(m_dir / "replacement", m_userHive);
        DWORD value = 0;
        DWORD size = sizeof value;
        // The handle opened before the first replacement is still used: it must follow the key
        // into the new file, not keep what it read earlier.
        ASSERT_EQ(RegQueryValueEx(key, u"v", nullptr, nullptr, reinterpret_cast<uint8_t*>(&value), &size),
                  ERROR_SUCCESS);
        ASSERT_EQ(value, static_cast<DWORD>(round % 10)) << "round " << round;
    }
    fs::remove(m_userHive);
    DWORD size = 0;
    // With the file gone the key is gone too, and the open handle must say so instead of returning
    // the last value read.
    EXPECT_EQ(RegQueryValueEx(key, u"v", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
    RegCloseKey(key);
}

TEST_F(RegistryFiles, MalformedFileKeepsWhatItCanAndLosesNothing) {
    // The second line has a NUL inside, hence its length. The last one is a well-formed record,
    // but it follows a broken key line and so belongs to no known key.
    const std::string garbage[] = {"this is not a record", std::string("\x01\xff\x00 binary", 10),
                                   "key \"Broken", "value \"orphan\" dword 5"};
    std::string text = "#konfa-hive 1\nkey \"Software\\Good\"\nvalue \"a\" dword 1\n";
    for (const auto& line : garbage) {
        text += line + "\n";
    }
    // Names the same key a second time: its values must join those read before the garbage.
    text += "key \"Software\\Good\"\nvalue \"b\" sz \"x%00\"\n";
    m_dir.Write("config/user.reg", text);

    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\Good", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    EXPECT_TRUE(SameValue(key, {u"a", REG_DWORD, {1, 0, 0, 0}}));
    // "x%00" is two UTF-16 units, x and NUL, and so four bytes.
    EXPECT_TRUE(SameValue(key, {u"b", REG_SZ, {'x', 0, 0, 0}}));
    DWORD size = 0;
    // The value after the broken key must not end up under the good key above it.
    EXPECT_EQ(RegQueryValueEx(key, u"orphan", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);

    // Reading alone leaves the file as it is; this write makes the store save it, and that is when
    // unreadable lines could be lost.
    ASSERT_EQ(Set(key, u"c", REG_DWORD, {3, 0, 0, 0}), ERROR_SUCCESS);
    RegCloseKey(key);
    std::string after = TempDir::Read(m_userHive);
    for (const auto& line : garbage) {
        EXPECT_NE(after.find("#unreadable " + line + "\n"), std::string::npos) << line;
    }
    // Goes back to the file for the final check, which covers the old values and the new one
    // together.
    RegistryStore::UseFiles();
    key = Create(HKEY_CURRENT_USER, u"Software\\Good");
    for (const auto& s : {Sample{u"a", REG_DWORD, {1, 0, 0, 0}}, Sample{u"b", REG_SZ, {'x', 0, 0, 0}},
                          Sample{u"c", REG_DWORD, {3, 0, 0, 0}}}) {
        EXPECT_TRUE(SameValue(key, s));
    }
    RegCloseKey(key);
}

// Kept lines come back byte for byte at every save, whatever CRs they end in.
TEST_F(RegistryFiles, KeptLinesKeepTheirBytesAcrossSaves) {
    // These already carry the marker, as if from an earlier save. The third has nothing after it
    // but the CR, and the last has no CR at all.
    const std::string kept[] = {"#unreadable one CR\r\n", "#unreadable two CRs\r\r\n", "#unreadable \r\n",
                                "#unreadable no CR\n"};
    std::string text = "#konfa-hive 1\r\nkey \"Software\\Good\"\r\nvalue \"a\" dword 1\r\n"
                       "garbage read with CR LF\r\n";
    for (const auto& line : kept) {
        text += line;
    }
    m_dir.Write("config/user.reg", text);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\Good", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    std::string first;
    // A uint8_t, because an int would be a narrowing conversion in the byte list below.
    for (uint8_t round = 0; round < 3; ++round) {
        ASSERT_EQ(Set(key, u"round", REG_DWORD, {round, 0, 0, 0}), ERROR_SUCCESS);
        const std::string after = TempDir::Read(m_userHive);
        for (const auto& line : kept) {
            // The newline in front makes the match begin at the start of a line, so a line that
            // was given the marker a second time is not found.
            EXPECT_NE(after.find("\n" + line), std::string::npos) << int(round) << ": " << after;
        }
        // Unreadable in the file itself, so it gets the marker at the first save and keeps its CR.
        EXPECT_NE(after.find("\n#unreadable garbage read with CR LF\r\n"), std::string::npos) << after;
        if (round == 0) {
            first = after;
        } else {
            // Only the value that changed differs from the first save.
            const std::string before = "value \"round\" dword 0";
            std::string expected = first;
            // The first save with its one number exchanged is the whole expected file: lines kept
            // must neither grow, move nor multiply from save to save.
            expected.replace(expected.find(before), before.size(),
                             "value \"round\" dword " + std::to_string(round));
            EXPECT_EQ(after, expected);
        }
    }
    RegCloseKey(key);
}

// A hive kept elsewhere and linked into place is written where it lies; the link stays a link, whether
// it points to a file, to another link or to a file not made yet.
TEST_F(RegistryFiles, ALinkedHiveStaysALinkAndItsTargetGetsTheData) {
    struct Case {
        const char* name;
        // Gets a fresh folder that already has an empty config folder in it.
        std::function<fs::path(const fs::path& folder)> place; // makes the links; returns the real file
    } cases[] = {
        {"relative link to a file",
         [](const fs::path& folder) {
             fs::create_directories(folder / "dotfiles");
             std::ofstream(folder / "dotfiles/user.reg") << "key \"Software\\Kept\"\nvalue \"k\" dword 9\n";
             // A relative link is resolved from the folder the link is in, so this leads from
             // config up and into dotfiles.
             fs::create_symlink("../dotfiles/user.reg", folder / "config/user.reg");
             return folder / "dotfiles/user.reg";
         }},
        {"absolute link to a link to a file",
         [](const fs::path& folder) {
             fs::create_directories(folder / "dotfiles");
             std::ofstream(folder / "dotfiles/real.reg") << "key \"Software\\Kept\"\nvalue \"k\" dword 9\n";
             fs::create_symlink("real.reg", folder / "dotfiles/middle.reg");
             // Two links in a row, the first absolute and the second relative: the write must
             // follow both, as the middle link has to stay too.
             fs::create_symlink(folder / "dotfiles/middle.reg", folder / "config/user.reg");
             return folder / "dotfiles/real.reg";
         }},
        {"link to a file not made yet",
         [](const fs::path& folder) {
             // Not even the dotfiles folder exists, so the write has to make it along with the
             // file.
             fs::create_symlink("../dotfiles/new.reg", folder / "config/user.reg");
             return folder / "dotfiles/new.reg";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder for each case, so that files and locks of one cannot satisfy the checks of the
        // next.
        TempDir folder;
        fs::create_directories(folder / "config");
        const fs::path real = c.place(folder.Path());
        const std::string link = (folder / "config/user.reg").string();
        setenv("KONFA_USER_HIVE", link.c_str(), 1);
        RegistryStore::UseFiles();

        HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Linked");
        ASSERT_EQ(Set(key, u"v", REG_DWORD, {5, 0, 0, 0}), ERROR_SUCCESS);
        {
            // A batch stores its writes when it ends and not at each call, so it is checked for
            // links as well as the plain write above.
            RegistryWriteBatch batch;
            ASSERT_EQ(Set(key, u"w", REG_DWORD, {6, 0, 0, 0}), ERROR_SUCCESS);
            ASSERT_EQ(batch.Commit(), ERROR_SUCCESS);
        }
        RegCloseKey(key);

        // Renaming a new file onto the link's own path would have put a plain file in its place.
        EXPECT_TRUE(fs::is_symlink(link));
        const std::string stored = TempDir::Read(real);
        EXPECT_NE(stored.find("value \"v\" dword 5\n"), std::string::npos) << stored;
        EXPECT_NE(stored.find("value \"w\" dword 6\n"), std::string::npos) << stored;
        // Two cases began with a file that has a key named Kept, which must still be there. The
        // file that did not exist had nothing to keep.
        EXPECT_EQ(stored.find("Kept") != std::string::npos, fs::path(real).filename() != "new.reg");
        // The lock lies beside the file written; no temporary file is left anywhere.
        EXPECT_TRUE(fs::exists(real.string() + ".lock"));
        // Nothing but the link is in its folder: neither a lock nor a temporary file was put
        // beside it.
        EXPECT_EQ(FilesIn(folder / "config"), std::vector<std::string>{"user.reg"});
        // A fresh process reading through the link sees what was written.
        EXPECT_EQ(InChild([] {
                      RegistryStore::UseFiles();
                      HKEY k = nullptr;
                      if (RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\Linked", 0, KEY_READ, &k) !=
                          ERROR_SUCCESS) {
                          return 100;
                      }
                      bool same = SameValue(k, {u"v", REG_DWORD, {5, 0, 0, 0}}) &&
                                  SameValue(k, {u"w", REG_DWORD, {6, 0, 0, 0}});
                      RegCloseKey(k);
                      return same ? 0 : 1;
                  }),
                  0);
        EXPECT_TRUE(RegistryStore::IsWritable(Hive::User));
    }
    // The loop's folders are local to it, so the variable goes back to the fixture's own path.
    setenv("KONFA_USER_HIVE", m_userHive.c_str(), 1);
    RegistryStore::UseFiles();
}

TEST_F(RegistryFiles, OversizedHiveIsRefusedNotTruncated) {
    // resize_file needs a file that exists, so an empty one is written first.
    m_dir.Write("config/user.reg", "");
    fs::resize_file(m_userHive, uintmax_t{65} << 20); // sparse
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software", 0, KEY_READ, &key), ERROR_BADDB);
    EXPECT_EQ(
        RegCreateKeyEx(HKEY_CURRENT_USER, u"Software", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
        ERROR_BADDB);
    // A root key needs no opening, so this reaches the hive by a write alone and must meet the
    // same refusal.
    EXPECT_EQ(RegSetValueEx(HKEY_CURRENT_USER, u"x", 0, REG_BINARY, reinterpret_cast<const uint8_t*>("x"), 1),
              ERROR_BADDB);
    // An unchanged size shows that the refused calls did not replace the file with a small new
    // hive.
    EXPECT_EQ(fs::file_size(m_userHive), uintmax_t{65} << 20);
}

TEST_F(RegistryFiles, ConcurrentWritersInThreeProcessesLoseNothing) {
    constexpr int kWriters = 3;
    constexpr int kValuesEach = 120;
    // The body runs in this process as writer 0 and in two children. Each opens its own key after
    // the fork and returns its number of failed writes, so 0 means success.
    RunTogether(kWriters, [&](int writer) {
        HKEY key = nullptr;
        if (RegCreateKeyEx(HKEY_CURRENT_USER, u"Software\\Concurrent", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                           &key, nullptr) != ERROR_SUCCESS) {
            return 100;
        }
        int failures = 0;
        for (int i = 0; i < kValuesEach; ++i) {
            std::string name = "w" + std::to_string(writer) + "-" + std::to_string(i);
            // Different for every writer and index: writer 2 ends with 2 * 1000 + 119 = 2119, so a
            // value stored under another's name is noticed.
            DWORD value = static_cast<DWORD>(writer * 1000 + i);
            std::u16string wide(name.begin(), name.end());
            failures += RegSetValueEx(key, wide.c_str(), 0, REG_DWORD,
                                      reinterpret_cast<const uint8_t*>(&value), 4) != ERROR_SUCCESS;
        }
        RegCloseKey(key);
        return failures;
    });

    HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Concurrent");
    DWORD values = 0;
    ASSERT_EQ(RegQueryInfoKey(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                              nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    // 3 * 120 = 360. A writer that saved from an outdated copy of the file would wipe out values
    // of the others, and the count would fall short.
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
    EXPECT_EQ(FilesIn(fs::path(m_userHive).parent_path()),
              (std::vector<std::string>{"user.reg", "user.reg.lock"}));
}

TEST_F(RegistryFiles, NewUserHiveIsPrivate) {
    RegCloseKey(Create(HKEY_CURRENT_USER, u"Software\\Private"));
    struct stat st {};
    ASSERT_EQ(stat(m_userHive.c_str(), &st), 0);
    // Readable and writable by the owner alone; the folder made for it is closed to others in the
    // same way.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(fs::path(m_userHive).parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Opening what exists writes nothing.
    ASSERT_EQ(stat(m_userHive.c_str(), &st), 0);
    // A file saved anew and renamed into place would have another inode number, so an equal number
    // shows the file was not replaced.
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
    // Without write permission on the folder no file can be made beside the hive either, be it a
    // lock or a replacement.
    fs::permissions(fs::path(m_machineHive).parent_path(), fs::perms(0555));
    fs::permissions(m_machineHive, fs::perms(0444));
    fs::create_directories(m_dir / "other");
    fs::permissions(m_dir / "other", fs::perms(0777));

    // Runs in a child because giving up root cannot be undone, and the parent still needs its
    // rights for the tests that follow.
    int failed = InChild([this]() -> int {
        // Root ignores permission bits, so it becomes an ordinary user first. The groups go before
        // the user id, since changing them needs the rights that setresuid gives away.
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
                               setresuid(65534, 65534, 65534) != 0)) {
            return 100;
        }
        // The child gets a user hive in the folder opened to everyone, as the fixture's own may be
        // closed to its new user id.
        setenv("KONFA_USER_HIVE", (m_dir / "other/user.reg").c_str(), 1);
        RegistryStore::UseFiles();
        // One bit for each check, so the exit status tells which ones failed: 40 would be 8 and
        // 32, the root key write and the classes write.
        int bad = 0;
        HKEY k = nullptr;
        if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"Software\\Classes\\.cmp", 0, KEY_READ, &k) != ERROR_SUCCESS ||
            !SameValue(k, {u"", REG_SZ, Utf16Bytes(std::u16string(u"konfa\0", 6))})) {
            bad |= 1;
        }
        RegCloseKey(k);
        // The refusal comes when the key is opened for writing, before a value is set.
        if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"Software\\Classes\\.cmp", 0, KEY_WRITE, &k) !=
            ERROR_ACCESS_DENIED) {
            bad |= 2;
        }
        if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, u"Software\\New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                           nullptr) != ERROR_ACCESS_DENIED) {
            bad |= 4;
        }
        // A root key is not opened first, so here the write itself has to be refused.
        if (RegSetValueEx(HKEY_LOCAL_MACHINE, u"x", 0, REG_BINARY, reinterpret_cast<const uint8_t*>("x"),
                          1) != ERROR_ACCESS_DENIED) {
            bad |= 8;
        }
        // The user hive has no .cmp yet, so the merged view leads to the machine's key, which this
        // user may not delete.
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
    // Opening the key for writing made it in the user's hive, but the machine's string was not
    // copied along: the default value there is the binary one just set.
    EXPECT_EQ(TempDir::Read(m_dir / "other/user.reg").find("value \"\" sz"), std::string::npos);
    EXPECT_NE(TempDir::Read(m_dir / "other/user.reg").find("key \"Software\\Classes\\.cmp\""),
              std::string::npos);
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"Software\\Classes\\.cmp", 0, KEY_READ, &k), ERROR_SUCCESS);
    // The machine's value is still the string from the start, though the same name was written
    // through the merged view.
    EXPECT_TRUE(SameValue(k, {u"", REG_SZ, Utf16Bytes(std::u16string(u"konfa\0", 6))}));
    RegCloseKey(k);
}

TEST_F(RegistryFiles, InMemoryModeLeavesFilesAlone) {
    RegistryStore::UseInMemory();
    RegCloseKey(Create(HKEY_CURRENT_USER, u"Software\\OnlyInMemory"));
    EXPECT_FALSE(fs::exists(m_userHive));
    RegistryStore::UseFiles();
    HKEY key = nullptr;
    // What was written in memory is not carried over to the files when the store switches back.
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\OnlyInMemory", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryFiles, ABatchKeepsItsWritesUntilItEndsAndReadsThemMeanwhile) {
    HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Batch");
    ASSERT_EQ(SetDword(key, u"old", 1), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(key, u"gone", 2), ERROR_SUCCESS);
    RegCloseKey(Create(HKEY_CURRENT_USER, u"Software\\Batch\\Sub"));
    RegCloseKey(Create(HKEY_CURRENT_USER, u"Software\\Batch\\Tree\\Deep"));
    // The exact file content before the batch, to show later that the pending edits have not
    // touched it.
    const std::string before = TempDir::Read(m_userHive);
    // What another thread finds stored, read afresh: 1 for the content before the batch, 2 for after.
    auto stored = [] {
        // A batch belongs to the thread that began it, so another thread is needed to see what is
        // really stored.
        return OnAnotherThread([] {
            RegistryStore::UseFiles();
            HKEY k = nullptr;
            if (RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\Batch", 0, KEY_READ, &k) != ERROR_SUCCESS) {
                return 100;
            }
            HKEY sub = nullptr;
            bool hasSub = RegOpenKeyEx(k, u"Sub", 0, KEY_READ, &sub) == ERROR_SUCCESS;
            RegCloseKey(sub);
            bool hasTree = RegOpenKeyEx(k, u"Tree", 0, KEY_READ, &sub) == ERROR_SUCCESS;
            RegCloseKey(sub);
            bool hasNew = RegOpenKeyEx(k, u"New", 0, KEY_READ, &sub) == ERROR_SUCCESS &&
                          SameValue(sub, {u"v", REG_DWORD, DwordBytes(3)});
            RegCloseKey(sub);
            int result = 0;
            // The result is 1 or 2 only if everything matches one state; a mixture leaves 0, so a
            // batch stored in part does not pass for either.
            if (SameValue(k, {u"old", REG_DWORD, DwordBytes(1)}) &&
                SameValue(k, {u"gone", REG_DWORD, DwordBytes(2)}) && hasSub && hasTree && !hasNew) {
                result = 1;
            } else if (SameValue(k, {u"old", REG_DWORD, DwordBytes(10)}) &&
                       ValueStatus(k, u"gone") == ERROR_FILE_NOT_FOUND && !hasSub && !hasTree && hasNew) {
                result = 2;
            }
            RegCloseKey(k);
            return result;
        });
    };
    // Run once before the batch, so that the same answer later means something.
    ASSERT_EQ(stored(), 1);

    RegistryWriteBatch batch;
    EXPECT_TRUE(RegistryStore::InBatch());
    DWORD disposition = 0;
    HKEY added = nullptr;
    // The second create must find the key made by the first, though it exists in the batch alone
    // so far.
    for (DWORD expected : {REG_CREATED_NEW_KEY, REG_OPENED_EXISTING_KEY}) {
        RegCloseKey(added);
        ASSERT_EQ(RegCreateKeyEx(key, u"New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &added, &disposition),
                  ERROR_SUCCESS);
        EXPECT_EQ(disposition, expected);
    }
    EXPECT_EQ(SetDword(added, u"v", 3), ERROR_SUCCESS);
    EXPECT_EQ(SetDword(key, u"old", 10), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValue(key, u"gone"), ERROR_SUCCESS);
    // The batch's own delete is seen at once, so deleting again finds nothing.
    EXPECT_EQ(RegDeleteValue(key, u"gone"), ERROR_FILE_NOT_FOUND);
    // Tree has a subkey, and RegDeleteKey takes only keys without any. The refusal comes at the
    // call, not when the batch ends, and RegDeleteTree below removes it whole.
    EXPECT_EQ(RegDeleteKey(key, u"Tree"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKey(key, u"Sub"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteTree(key, u"Tree"), ERROR_SUCCESS);

    // This thread reads what the batch did; the file is not touched until it ends.
    EXPECT_TRUE(SameValue(added, {u"v", REG_DWORD, DwordBytes(3)}));
    EXPECT_TRUE(SameValue(key, {u"old", REG_DWORD, DwordBytes(10)}));
    EXPECT_EQ(ValueStatus(key, u"gone"), ERROR_FILE_NOT_FOUND);
    DWORD subKeys = 0;
    ASSERT_EQ(RegQueryInfoKey(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    // Sub and Tree are gone and New was added: 2 - 2 + 1 = 1, counted with the pending edits.
    EXPECT_EQ(subKeys, 1u);
    EXPECT_EQ(TempDir::Read(m_userHive), before);
    EXPECT_EQ(stored(), 1);

    EXPECT_EQ(batch.Commit(), ERROR_SUCCESS);
    EXPECT_FALSE(RegistryStore::InBatch());
    // The other thread now finds all the edits at once.
    EXPECT_EQ(stored(), 2);
    EXPECT_EQ(FilesIn(fs::path(m_userHive).parent_path()),
              (std::vector<std::string>{"user.reg", "user.reg.lock"}));
    RegCloseKey(added);
    RegCloseKey(key);
}

TEST_F(RegistryFiles, NestedBatchesAreStoredWhenTheOutermostEnds) {
    // Ending a batch that was not begun is an error, here and again after the last one ends below.
    EXPECT_EQ(RegistryStore::EndBatch(), ERROR_INVALID_FUNCTION);
    // Begun by hand rather than by an object, so the test can see how the two ways nest.
    RegistryStore::BeginBatch();
    {
        RegistryWriteBatch inner;
        ASSERT_EQ(SetDword(HKEY_CURRENT_USER, u"inner", 1), ERROR_SUCCESS);
        // An inner batch reports success though nothing is stored yet. The second Commit gives the
        // same answer and must not count as another end, or the outer batch would be over too
        // soon.
        EXPECT_EQ(inner.Commit(), ERROR_SUCCESS);
        EXPECT_EQ(inner.Commit(), ERROR_SUCCESS);
    }
    {
        RegistryWriteBatch ended; // by its destructor
        ASSERT_EQ(SetDword(HKEY_CURRENT_USER, u"inner2", 2), ERROR_SUCCESS);
    }
    // Both inner batches have ended, one by Commit and one by its destructor, and the outer one
    // must still be open.
    EXPECT_TRUE(RegistryStore::InBatch());
    EXPECT_FALSE(fs::exists(m_userHive));
    ASSERT_EQ(SetDword(HKEY_CURRENT_USER, u"outer", 3), ERROR_SUCCESS);
    // Values of an ended inner batch can still be read on this thread, from the outer batch that
    // holds them now.
    EXPECT_TRUE(SameValue(HKEY_CURRENT_USER, {u"inner2", REG_DWORD, DwordBytes(2)}));
    EXPECT_EQ(RegistryStore::EndBatch(), ERROR_SUCCESS);
    EXPECT_FALSE(RegistryStore::InBatch());
    EXPECT_EQ(RegistryStore::EndBatch(), ERROR_INVALID_FUNCTION);
    const std::string text = TempDir::Read(m_userHive);
    for (const char* line :
         {"value \"inner\" dword 1\n", "value \"inner2\" dword 2\n", "value \"outer\" dword 3\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
}

TEST_F(RegistryFiles, ABatchThatCannotBeStoredSaysSo) {
    // The user hive's folder is a file: nothing can be stored there, whoever runs the test. A root key
    // is open for writing already, so the write itself goes to the batch and only its end fails.
    m_dir.Write("blocked", "a file");
    // A path that leads through a plain file: no folder can be made there, so not even root could
    // store the hive.
    setenv("KONFA_USER_HIVE", (m_dir / "blocked/user.reg").c_str(), 1);
    {
        RegistryWriteBatch batch;
        ASSERT_EQ(SetDword(HKEY_CURRENT_USER, u"lost", 1), ERROR_SUCCESS);
        // Goes to the other hive, whose path is fine, so one batch has a hive that can be stored
        // and one that cannot.
        ASSERT_EQ(SetDword(HKEY_LOCAL_MACHINE, u"kept", 2), ERROR_SUCCESS);
        EXPECT_TRUE(SameValue(HKEY_CURRENT_USER, {u"lost", REG_DWORD, DwordBytes(1)}));
        EXPECT_EQ(batch.Commit(), ERROR_PATH_NOT_FOUND);
        // Asking again repeats the first result and does not turn the failure into a success.
        EXPECT_EQ(batch.Commit(), ERROR_PATH_NOT_FOUND);
    }
    // The hive that could be stored was; the other is as it was.
    EXPECT_EQ(ValueStatus(HKEY_CURRENT_USER, u"lost"), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(SameValue(HKEY_LOCAL_MACHINE, {u"kept", REG_DWORD, DwordBytes(2)}));

    RegistryStore::BeginBatch();
    // The same failure through the plain calls: EndBatch has to report it too, and the batch is
    // over all the same.
    ASSERT_EQ(SetDword(HKEY_CURRENT_USER, u"lost", 1), ERROR_SUCCESS);
    EXPECT_EQ(RegistryStore::EndBatch(), ERROR_PATH_NOT_FOUND);
    // Ended by its destructor: the failure goes unreported and nothing escapes.
    EXPECT_NO_THROW({
        RegistryWriteBatch batch;
        EXPECT_EQ(SetDword(HKEY_CURRENT_USER, u"lost", 1), ERROR_SUCCESS);
    });
    EXPECT_FALSE(RegistryStore::InBatch());
    EXPECT_EQ(ValueStatus(HKEY_CURRENT_USER, u"lost"), ERROR_FILE_NOT_FOUND);
    // "a file" is 6 bytes, so the file in the way was neither overwritten nor replaced.
    EXPECT_EQ(fs::file_size(m_dir / "blocked"), 6u);
}

TEST_F(RegistryFiles, ABatchIsAppliedToTheFileAsItIsWhenTheBatchEnds) {
    HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Shared");
    // One value to leave alone, one the batch deletes and one the other process deletes.
    for (const char16_t* name : {u"keep", u"drop", u"theirs to drop"}) {
        ASSERT_EQ(SetDword(key, name, 1), ERROR_SUCCESS);
    }
    // Another process changes the hive in the middle of the batch, and again after its last read.
    auto otherProcess = [](int step) {
        // The calling thread is inside a batch and a fork copies that state, so the child works on
        // a new thread, where its writes go straight to the file.
        return InFreshChild([step] {
            RegistryStore::UseFiles();
            HKEY k = nullptr;
            if (RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\Shared", 0, KEY_ALL_ACCESS, &k) !=
                ERROR_SUCCESS) {
                return 100;
            }
            // The statuses are joined with |, so the result is 0 only if both calls succeeded.
            LSTATUS rc = step == 1 ? SetDword(k, u"theirs", 5) | SetDword(k, u"mine", 7)
                                   : SetDword(k, u"theirs later", 6) | RegDeleteValue(k, u"theirs to drop");
            RegCloseKey(k);
            return static_cast<int>(rc);
        });
    };

    RegistryWriteBatch batch;
    ASSERT_EQ(SetDword(key, u"mine", 1), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteValue(key, u"drop"), ERROR_SUCCESS);
    ASSERT_EQ(otherProcess(1), 0);
    // The batch sees the other process's values, with its own edits over them.
    EXPECT_TRUE(SameValue(key, {u"theirs", REG_DWORD, DwordBytes(5)}));
    // The other process stored 7 for this value, but this thread reads its own pending 1 over it.
    EXPECT_TRUE(SameValue(key, {u"mine", REG_DWORD, DwordBytes(1)}));
    EXPECT_EQ(ValueStatus(key, u"drop"), ERROR_FILE_NOT_FOUND);
    // A second edit of the same value in the batch: the later one, 2, has to win at the end.
    ASSERT_EQ(SetDword(key, u"mine", 2), ERROR_SUCCESS);
    // Nothing is read between this change and the commit, so the batch can keep it only by reading
    // the file again as it ends.
    ASSERT_EQ(otherProcess(2), 0);
    ASSERT_EQ(batch.Commit(), ERROR_SUCCESS);

    RegistryStore::UseFiles();
    // The outcome mixes both sides: mine is 2 from the batch over the other's 7, while both values
    // the other process added are still there.
    for (const auto& [name, value] : {std::pair{u"keep", 1}, std::pair{u"mine", 2}, std::pair{u"theirs", 5},
                                      std::pair{u"theirs later", 6}}) {
        EXPECT_TRUE(SameValue(key, {name, REG_DWORD, DwordBytes(value)}))
            << ondrix::platform::Utf16ToUtf8(name);
    }
    EXPECT_EQ(ValueStatus(key, u"drop"), ERROR_FILE_NOT_FOUND);
    // The other's delete stands. Had the batch written back the tree it had read, this value would
    // have returned.
    EXPECT_EQ(ValueStatus(key, u"theirs to drop"), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

TEST_F(RegistryFiles, ConcurrentBatchesInThreeProcessesLoseNothing) {
    constexpr int kWriters = 3;
    constexpr int kBatches = 15;
    constexpr int kValuesPerBatch = 8;
    RunTogether(kWriters, [&](int writer) {
        HKEY key = nullptr;
        if (RegCreateKeyEx(HKEY_CURRENT_USER, u"Software\\Concurrent", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                           &key, nullptr) != ERROR_SUCCESS) {
            return 100;
        }
        int failures = 0;
        const std::string prefix = "w" + std::to_string(writer) + "-";
        for (int b = 0; b < kBatches; ++b) {
            RegistryWriteBatch batch;
            for (int i = 0; i < kValuesPerBatch; ++i) {
                // Numbers the values on across batches: batch 14, index 7 gives 14 * 8 + 7 = 119,
                // the last of 120 for each writer.
                int n = b * kValuesPerBatch + i;
                failures +=
                    SetDword(key, Wide(prefix + std::to_string(n)), writer * 1000 + n) != ERROR_SUCCESS;
            }
            // A value set and deleted in one batch, and one deleted in the batch after the one that set it.
            const std::u16string scratch = Wide(prefix + "scratch");
            failures += SetDword(key, scratch, 1) != ERROR_SUCCESS;
            failures += RegDeleteValue(key, scratch.c_str()) != ERROR_SUCCESS;
            // The first batch has no forerunner. The later ones delete what the previous batch
            // stored, so the delete must find a value that came from the file.
            if (b > 0) {
                failures += RegDeleteValue(key, Wide(prefix + "next" + std::to_string(b - 1)).c_str()) !=
                            ERROR_SUCCESS;
            }
            failures += SetDword(key, Wide(prefix + "next" + std::to_string(b)), b) != ERROR_SUCCESS;
            failures += batch.Commit() != ERROR_SUCCESS;
        }
        RegCloseKey(key);
        return failures;
    });

    HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Concurrent");
    DWORD values = 0;
    ASSERT_EQ(RegQueryInfoKey(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                              nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    // 3 * (15 * 8 + 1) = 363: 120 numbered values and the last "next" for each writer. The scratch
    // values and the earlier "next" ones must have left nothing behind.
    EXPECT_EQ(values, static_cast<DWORD>(kWriters * (kBatches * kValuesPerBatch + 1)));
    for (int writer = 0; writer < kWriters; ++writer) {
        const std::string prefix = "w" + std::to_string(writer) + "-";
        for (int n = 0; n < kBatches * kValuesPerBatch; ++n) {
            EXPECT_TRUE(SameValue(key, {Wide(prefix + std::to_string(n)), REG_DWORD,
                                        DwordBytes(static_cast<DWORD>(writer * 1000 + n))}))
                << prefix << n;
        }
        // The last batch number is 14, and that value is the one no later batch deleted.
        EXPECT_TRUE(SameValue(key, {Wide(prefix + "next" + std::to_string(kBatches - 1)), REG_DWORD,
                                    DwordBytes(kBatches - 1)}));
    }
    RegCloseKey(key);
    EXPECT_EQ(FilesIn(fs::path(m_userHive).parent_path()),
              (std::vector<std::string>{"user.reg", "user.reg.lock"}));
}

TEST_F(RegistryFiles, ThreadsKeepTheirBatchesApart) {
    constexpr int kValuesEach = 60;
    // Made before the threads start, since they open the key and do not create it.
    RegCloseKey(Create(HKEY_CURRENT_USER, u"Software\\Threads"));
    std::atomic<int> failures{0};
    // The two counters are meeting points: one is reached when a thread has written its values,
    // the other when it has looked for those of the others.
    std::atomic<int> written{0};
    std::atomic<int> checked{0};
    std::atomic<bool> othersSawPending{false};
    auto writer = [&](int id, bool batched) {
        HKEY k = nullptr;
        if (RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\Threads", 0, KEY_ALL_ACCESS, &k) != ERROR_SUCCESS) {
            ++failures;
            return;
        }
        // Optional, so that the same code runs with and without a batch. It is begun on the thread
        // that writes, because a batch belongs to its thread.
        std::optional<RegistryWriteBatch> batch;
        if (batched) {
            batch.emplace();
        }
        for (int i = 0; i < kValuesEach; ++i) {
            failures +=
                SetDword(k, Wide("t" + std::to_string(id) + "-" + std::to_string(i)), i) != ERROR_SUCCESS;
        }
        // Until it ends, a batch is this thread's own: the others find none of its values.
        ++written;
        // Waits until all three have written, so that values not found below are really pending
        // and not just late.
        while (written < 3) {
            std::this_thread::yield();
        }
        for (int other = 0; other < 3; ++other) {
            // Thread 2 is left out because it has no batch: its values are stored at once, and the
            // others may well see them.
            if (other != id && other != 2 &&
                ValueStatus(k, Wide("t" + std::to_string(other) + "-0").c_str()) != ERROR_FILE_NOT_FOUND) {
                othersSawPending = true;
            }
        }
        ++checked;
        // No batch is committed until all three have looked; otherwise a slow thread could find
        // values that were rightly stored by then.
        while (checked < 3) {
            std::this_thread::yield();
        }
        if (batch) {
            failures += batch->Commit() != ERROR_SUCCESS;
        }
        RegCloseKey(k);
    };
    std::thread first(writer, 0, true);
    std::thread second(writer, 1, true);
    std::thread unbatched(writer, 2, false);
    first.join();
    second.join();
    unbatched.join();
    EXPECT_EQ(failures, 0);
    EXPECT_FALSE(othersSawPending);

    int stillThere = InFreshChild([] {
        RegistryStore::UseFiles();
        HKEY k = nullptr;
        if (RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\Threads", 0, KEY_READ, &k) != ERROR_SUCCESS) {
            return 0;
        }
        int found = 0;
        for (int id = 0; id < 3; ++id) {
            for (int i = 0; i < kValuesEach; ++i) {
                found += SameValue(k, {Wide("t" + std::to_string(id) + "-" + std::to_string(i)), REG_DWORD,
                                       DwordBytes(static_cast<DWORD>(i))});
            }
        }
        RegCloseKey(k);
        return found == 3 * kValuesEach ? 0 : 1;
    });
    EXPECT_EQ(stillThere, 0);
}

TEST(RegistryPaths, DefaultsFollowTheEnvironment) {
    // Keeps what the variables held before the test. An empty optional means not set, which
    // differs from set to an empty text.
    struct Saved {
        const char* name;
        std::optional<std::string> value;
    } saved[] = {{"KONFA_USER_HIVE", {}}, {"KONFA_MACHINE_HIVE", {}}, {"XDG_CONFIG_HOME", {}}, {"HOME", {}}};
    for (auto& s : saved) {
        // The text is copied before the variable is unset, as the pointer from getenv need not
        // stay valid after that.
        if (const char* v = getenv(s.name)) {
            s.value = v;
        }
        unsetenv(s.name);
    }
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(RegistryStore::HivePath(Hive::User), "/home/someone/.config/ondrix/konfa/user.reg");
    // Takes precedence over HOME, and the .config part of the path is dropped with it.
    setenv("XDG_CONFIG_HOME", "/srv/config", 1);
    EXPECT_EQ(RegistryStore::HivePath(Hive::User), "/srv/config/ondrix/konfa/user.reg");
    setenv("XDG_CONFIG_HOME", "relative/config", 1); // not absolute: ignored
    EXPECT_EQ(RegistryStore::HivePath(Hive::User), "/home/someone/.config/ondrix/konfa/user.reg");
    // The machine hive has a fixed place that depends on neither HOME nor XDG_CONFIG_HOME, both of
    // which are still set here.
    EXPECT_EQ(RegistryStore::HivePath(Hive::Machine), "/etc/ondrix/konfa/machine.reg");
    // These name the file itself, so nothing is added to them, and they win over the other
    // variables.
    setenv("KONFA_USER_HIVE", "/tmp/u.reg", 1);
    setenv("KONFA_MACHINE_HIVE", "/tmp/m.reg", 1);
    EXPECT_EQ(RegistryStore::HivePath(Hive::User), "/tmp/u.reg");
    EXPECT_EQ(RegistryStore::HivePath(Hive::Machine), "/tmp/m.reg");
    // Puts the environment back, since later tests in the same process read the same variables.
    for (auto& s : saved) {
        if (s.value) {
            setenv(s.name, s.value->c_str(), 1);
        } else {
            unsetenv(s.name);
        }
    }
}
