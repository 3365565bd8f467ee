// Saved passwords: the list's matching rules, the sealed form, and saving and loading under a real
// Secret Service (gnome-keyring-daemon in a private D-Bus session) and with none at all. The last two run
// this test program again as a child in the environment they need.

#include "foundation/RegistryHelpers.h"
#include "foundation/StringTable.h"
#include "platform/Utf.h"
#include "platform/registry/RegistryStore.h"
#include "tests/support/TempDir.h"
#include "vfs/SavedPasswords.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>

// Checks run in two layers. Tests in the parent process call the credentials list and the sealing
// functions directly, or start this same executable through RunChild with a filter that picks one
// DISABLED_ test of SavedPasswordsChild. Only the child's exit status comes back, so a parent
// passes when that is 0. The credentials list is shared by the whole process, so each test that
// relies on it sets it first, the children in their fixture's SetUp.
extern char** environ;

using namespace ondrix::konfa;
using konfa::testing::TempDir;

namespace {

constexpr const char16_t* kRoot = u"Software\\Ondrix\\Konfa\\7.0";
// Room for a loaded machine's Secret Service; the save never waits longer.
constexpr auto kSecretServiceLimit = std::chrono::seconds(30);

SavedCredentials Entry(int32_t type, const char16_t* server, const char16_t* user, const char16_t* password) {
    return SavedCredentials{type, server, user, password};
}

// An empty user accepts the first entry of the server, so anna is found before carl, while a given
// user skips entries of the same server that belong to others. For stPerforce the type alone
// decides: an empty server and the user "anyone" still give bert's entry. "ftp.example.or" shows
// that a prefix of a server name is no match.
TEST(SavedPasswords, FindMatchesByServerAndUserIgnoringCaseAndPerforceByType) {
    SetSavedCredentialsList({Entry(stDefault, u"ftp.example.org", u"anna", u"a-pass"),
                             Entry(stPerforce, u"p4:1666", u"bert", u"b-pass"),
                             Entry(stDefault, u"FTP.example.org", u"carl", u"c-pass")});
    struct Case {
        int32_t type;
        const char16_t* server;
        const char16_t* user;
        bool found;
        const char16_t* password;
    } cases[] = {
        {stDefault, u"ftp.EXAMPLE.org", u"", true, u"a-pass"},
        {stDefault, u"ftp.example.org", u"CARL", true, u"c-pass"},
        {stDefault, u"ftp.example.org", u"dora", false, u""},
        {stPerforce, u"", u"anyone", true, u"b-pass"},
        {stDefault, u"", u"", false, u""},
        {stPerforce, u"p4:1666", u"", true, u"b-pass"},
        {stDefault, u"ftp.example.or", u"", false, u""},
    };
    for (const Case& c : cases) {
        // Fresh strings for each case keep the result of an earlier match from passing as this
        // one's.
        std::u16string user, password, server;
        EXPECT_EQ(FindSavedCredentials(c.type, c.server, c.user, user, password, server), c.found);
        if (c.found) {
            EXPECT_EQ(password, c.password);
        }
    }
}

// "SERVER" finds "Server": the user and password are replaced, but stPerforce and the stored
// spelling stay. The unknown "other" is appended with stDefault. The comparison also fixes the
// order of the entries.
TEST(SavedPasswords, StoreUpdatesTheFirstEntryOfTheServerAndKeepsItsTypeAndText) {
    SetSavedCredentialsList({Entry(stPerforce, u"Server", u"old", u"old-pass")});
    StoreSavedCredentials(u"SERVER", u"new", u"new-pass");
    StoreSavedCredentials(u"other", u"o", u"o-pass");
    EXPECT_EQ(GetSavedCredentialsList(),
              (std::vector<SavedCredentials>{Entry(stPerforce, u"Server", u"new", u"new-pass"),
                                             Entry(stDefault, u"other", u"o", u"o-pass")}));
}

// Gives the text as UTF-8, or as UTF-16 with the low byte first. For example, U+00E4 becomes C3 A4
// or E4 00.
std::string Bytes(const std::u16string& text, bool utf16) {
    if (!utf16) {
        return ondrix::platform::Utf16ToUtf8(text);
    }
    std::string bytes;
    for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
}

// True when the sealed bytes hold the password in any plain form.
bool HoldsInTheClear(const std::vector<uint8_t>& sealed, const std::u16string& password) {
    std::string blob(sealed.begin(), sealed.end());
    // The password must not be empty, because an empty string is found in any blob and the answer
    // would be true.
    return blob.find(Bytes(password, true)) != std::string::npos ||
           blob.find(Bytes(password, false)) != std::string::npos;
}

TEST(SavedPasswords, TheSealedListHidesThePasswordsAndOpensOnlyWithItsKey) {
    std::vector<SavedCredentials> list = {Entry(stDefault, u"a", u"u1", u"correct horse battery"),
                                          Entry(stPerforce, u"b", u"u2", u"p\u00e4ssw\u00f6rd"),
                                          Entry(stDefault, u"c", u"u3", u"")};
    std::vector<uint8_t> key(32, 7);
    std::vector<uint8_t> sealed = SealCredentialsList(list, key);
    // Stops here on an empty result: the searches below would find nothing in it, and the index at
    // half its size would be out of range.
    ASSERT_FALSE(sealed.empty());
    EXPECT_FALSE(HoldsInTheClear(sealed, u"correct horse battery"));
    EXPECT_FALSE(HoldsInTheClear(sealed, u"p\u00e4ssw\u00f6rd"));

    std::vector<SavedCredentials> opened;
    ASSERT_TRUE(OpenCredentialsList(sealed, key, opened));
    EXPECT_EQ(opened, list);

    std::vector<uint8_t> otherKey(32, 8);
    EXPECT_FALSE(OpenCredentialsList(sealed, otherKey, opened));
    std::vector<uint8_t> damaged = sealed;
    // Flipping a single bit in the middle must be enough for opening to fail.
    damaged[damaged.size() / 2] ^= 1;
    EXPECT_FALSE(OpenCredentialsList(damaged, key, opened));
    damaged.resize(10);
    EXPECT_FALSE(OpenCredentialsList(damaged, key, opened));
}

// Runs this program again with one disabled child test and the extra environment; returns its status.
int RunChild(const std::vector<std::string>& prefix, const std::string& test,
             const std::map<std::string, std::string>& extra) {
    char self[4096] = {};
    // readlink adds no terminator, so one byte of the zeroed buffer is held back for it.
    ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        return -1;
    }
    // The prefix comes first, so a wrapper such as dbus-run-session becomes argv[0] and receives
    // this program as an argument. With an empty prefix this program is argv[0] itself.
    std::vector<std::string> arguments = prefix;
    arguments.push_back(self);
    arguments.push_back("--gtest_also_run_disabled_tests");
    // The name must match a child test exactly, since googletest by default also exits with 0 when
    // a filter selects nothing.
    arguments.push_back("--gtest_filter=SavedPasswordsChild.DISABLED_" + test);
    // The pointers refer into the strings of arguments, so that vector must be complete before
    // this loop and unchanged until the spawn.
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        // Inherited variables that extra also names are dropped, so the child sees each of those
        // names once, with the new value.
        if (!extra.count(text.substr(0, text.find('=')))) {
            environment.push_back(text);
        }
    }
    for (const auto& [name, value] : extra) {
        environment.push_back(name + "=" + value);
    }
    std::vector<char*> envp;
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    pid_t pid = 0;
    // Looks argv[0] up in PATH when it has no slash, which the wrapper's bare name needs. It
    // returns an error number, not -1.
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) {
        return -1;
    }
    int status = 0;
    // A signal can interrupt the wait, so it is repeated.
    while (::waitpid(pid, &status, 0) < 0) {
    }
    // A child ended by a signal gives -1, which no caller mistakes for success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs the child test in a private home whose login keyring gnome-keyring-daemon makes and unlocks, in
// the same private D-Bus session.
int RunChildUnderASecretService(const std::string& test) {
    // The folder must outlive the child; RunChild returns only after waiting for it.
    TempDir home;
    std::filesystem::create_directories(home / "run");
    ::chmod((home / "run").c_str(), 0700);
    // The last "sh" becomes $0 of the inline script, and the arguments RunChild appends become
    // "$@". The && keeps the test from starting when the daemon fails, and exec puts the test in
    // the shell's place so that its exit status is the one passed on.
    std::vector<std::string> prefix = {
        "dbus-run-session",
        "--",
        "sh",
        "-c",
        "printf konfa-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec \"$@\"",
        "sh"};
    std::string h = home.Path().string();
    return RunChild(prefix, test,
                    {{"HOME", h},
                     {"XDG_DATA_HOME", h + "/data"},
                     {"XDG_CONFIG_HOME", h + "/config"},
                     {"XDG_RUNTIME_DIR", h + "/run"}});
}

TEST(SavedPasswords, SavedAndLoadedUnderARealSecretService) {
    EXPECT_EQ(RunChildUnderASecretService("UnderTheSecretService"), 0);
}

// Opening a locked keyring would ask the user for its password, which a save at the end never does: the key
// read before is used.
TEST(SavedPasswords, SavedWithTheKeyReadBeforeWhenTheKeyringWasLockedSince) {
    EXPECT_EQ(RunChildUnderASecretService("AfterTheKeyringWasLocked"), 0);
}

// The bus address names a socket that does not exist in the new folder. It replaces an inherited
// address, so the Secret Service of the user's own session is not reached.
TEST(SavedPasswords, NothingIsWrittenWithoutASecretService) {
    TempDir home;
    std::string h = home.Path().string();
    EXPECT_EQ(RunChild({}, "WithoutASecretService",
                       {{"HOME", h}, {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + h + "/no-bus"}}),
              0);
}

// Fixture of the tests that run only in a child. It starts each one with three entries, an
// in-memory registry store and a list that collects the notices meant for the user.
class SavedPasswordsChild : public ::testing::Test {
protected:
    void SetUp() override {
        ondrix::platform::RegistryStore::UseInMemory();
        ondrix::base::SetCurrentResourceModule(ondrix::base::LoadLanguageStrings(2057));
        SetSavedPasswordsNotice([this](const std::u16string& text) { notices.push_back(text); });
        SetSavedCredentialsList({Entry(stDefault, u"ftp.example.org", u"anna", u"first secret"),
                                 Entry(stPerforce, u"p4:1666", u"bert", u"second secret"),
                                 Entry(stDefault, u"sftp.example.org", u"carl", u"third secret")});
    }
    std::vector<uint8_t> StoredValue() {
        std::u16string path = std::u16string(kRoot) + u"\\Passwords";
        // A size of 0 gives an empty vector, which the tests take to mean that nothing is stored.
        std::vector<uint8_t> value(ondrix::base::RegGetValueSize(path));
        if (!value.empty()) {
            EXPECT_TRUE(ondrix::base::RegGetBinary(path, value.data(), static_cast<uint32_t>(value.size())));
        }
        return value;
    }
    std::vector<std::u16string> notices;
};

TEST_F(SavedPasswordsChild, DISABLED_UnderTheSecretService) {
    std::vector<SavedCredentials> saved = GetSavedCredentialsList();
    ASSERT_TRUE(SaveSavedCredentials(kRoot, kSecretServiceLimit));
    std::vector<uint8_t> value = StoredValue();
    ASSERT_FALSE(value.empty());
    for (const SavedCredentials& entry : saved) {
        EXPECT_FALSE(HoldsInTheClear(value, entry.password));
    }
    // Emptied first, so that the entries compared below can only come from the stored value.
    SetSavedCredentialsList({});
    LoadSavedCredentials(kRoot);
    EXPECT_EQ(GetSavedCredentialsList(), saved);

    // A second save uses the same key; a damaged value loads as an empty list.
    StoreSavedCredentials(u"new.example.org", u"dora", u"fourth secret");
    ASSERT_TRUE(SaveSavedCredentials(kRoot, kSecretServiceLimit));
    SetSavedCredentialsList({});
    LoadSavedCredentials(kRoot);
    // The three entries of SetUp and the one just added.
    EXPECT_EQ(GetSavedCredentialsList().size(), 4u);
    value = StoredValue();
    // XOR with a nonzero value is certain to change the byte.
    value[value.size() - 1] ^= 0x55;
    ondrix::base::RegSetBinary(std::u16string(kRoot) + u"\\Passwords", value.data(),
                               static_cast<uint32_t>(value.size()));
    // The list still holds four entries here, so the empty result shows that a failed load
    // replaces it.
    LoadSavedCredentials(kRoot);
    EXPECT_TRUE(GetSavedCredentialsList().empty());
    EXPECT_TRUE(notices.empty());
}

TEST_F(SavedPasswordsChild, DISABLED_AfterTheKeyringWasLocked) {
    ASSERT_TRUE(SaveSavedCredentials(kRoot, kSecretServiceLimit));
    SetSavedCredentialsList({});
    LoadSavedCredentials(kRoot);
    ASSERT_EQ(GetSavedCredentialsList().size(), 3u);
    std::vector<uint8_t> before = StoredValue();
    // The keyring is locked as a session's screen lock may lock it.
    ASSERT_EQ(std::system("gdbus call --session --dest org.freedesktop.secrets --object-path "
                          "/org/freedesktop/secrets --method org.freedesktop.Secret.Service.Lock "
                          "\"['/org/freedesktop/secrets/collection/login']\" >/dev/null"),
              0);
    // Changes the list, so the value saved after the lock has new content to hold.
    StoreSavedCredentials(u"new.example.org", u"dora", u"fourth secret");
    EXPECT_TRUE(SaveSavedCredentials(kRoot, kSecretServiceLimit));
    std::vector<uint8_t> after = StoredValue();
    EXPECT_NE(after, before);
    EXPECT_FALSE(HoldsInTheClear(after, u"fourth secret"));
    EXPECT_TRUE(notices.empty());
}

TEST_F(SavedPasswordsChild, DISABLED_WithoutASecretService) {
    EXPECT_FALSE(SaveSavedCredentials(kRoot, kSecretServiceLimit));
    // The second failing save is there to show that the notice is not repeated.
    EXPECT_FALSE(SaveSavedCredentials(kRoot, kSecretServiceLimit));
    EXPECT_TRUE(StoredValue().empty());
    // The user is told once.
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find(u"Secret Service"), std::u16string::npos);
    // SetUp left three entries in the list, and loading without the service must clear them.
    LoadSavedCredentials(kRoot);
    EXPECT_TRUE(GetSavedCredentialsList().empty());
}

} // namespace
