// The setup program as users and launchers run it: usage, the per-user registration checked with the
// desktop's own tools, the snapshot switch, pkexec for what needs rights, and machine-wide runs.
#include "platform/Utf.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/Guid.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryStore.h"
#include "setup/Setup.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using konfa::testing::ProgramResult;
using konfa::testing::ProgramRun;
using konfa::testing::RunProgram;
using konfa::testing::TempDir;
using ondrix::platform::RegistryStore;

namespace {

// Both paths come from the build. The tests join names to the folder with their own "/", so it has
// to come without one at the end.
const std::string kSetup = SETUP_PROGRAM;
const std::string kBin = KONFA_BIN_DIR;

// A file that does not exist reads as empty text, so a test that cares about the difference asks
// for the file's existence separately.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary that ends with its statement, so the text is flushed and the file
// closed before it is made executable and run.
void WriteScript(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path) << text;
    ::chmod(path.c_str(), 0755);
}

// A folder with private hives, data folders and a folder of fake tools put first on PATH.
class SetupProgram : public ::testing::Test {
protected:
    // The modes are set with chmod after the folders exist, because the umask would take bits away
    // from those given at creation. Other users may enter the main folder, but they can write only
    // in "calls".
    void SetUp() override {
        std::filesystem::create_directories(m_dir / "fake");
        std::filesystem::create_directories(m_dir / "calls");
        // The fake tools run as the user the test drops to, too.
        ::chmod(m_dir.Path().c_str(), 0755);
        ::chmod((m_dir / "calls").c_str(), 0777);
    }

    // A fake tool that writes its arguments, one a line, to calls/<name> and ends with `status`.
    void Fake(const std::string& name, int status = 0) {
        // The redirection belongs to the whole loop, so the file appears even for a call without
        // arguments, and its absence proves that the tool was never started. It appends, so
        // several calls gather in one file and a test that wants just the latest removes the file
        // first.
        WriteScript(m_dir / "fake" / name, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> " +
                                               (m_dir / "calls" / name).string() + "\nexit " +
                                               std::to_string(status) + "\n");
    }
    // Empty both when the tool was not started and when it got no arguments; tests that must tell
    // these apart look for the file.
    std::string Calls(const std::string& name) { return ReadFile(m_dir / "calls" / name); }

    // Only prepares the run, so that a test can still change its environment or user before
    // starting it. Hives, data folders and the unit folder are all led below the temporary folder.
    // XDG_CURRENT_DESKTOP gets no value, which keeps the desktop the tests happen to run in from
    // influencing the tools.
    ProgramRun Setup(std::vector<std::string> words, std::string program = kSetup) {
        ProgramRun run;
        run.arguments = {program};
        run.arguments.insert(run.arguments.end(), words.begin(), words.end());
        run.environment = {
            {"PATH", (m_dir / "fake").string() + ":" + std::getenv("PATH")},
            {"KONFA_USER_HIVE", (m_dir / "user.reg").string()},
            {"KONFA_MACHINE_HIVE", (m_dir / "machine.reg").string()},
            {"XDG_DATA_HOME", (m_dir / "data").string()},
            {"KONFA_SHARED_DATA_DIR", (m_dir / "shared").string()},
            {"KONFA_SYSTEMD_UNIT_DIR", (m_dir / "units").string()},
            {"XDG_CURRENT_DESKTOP", std::nullopt},
        };
        return run;
    }

    // A value of the test's hives as text ("dword:N", "sz:..." or "missing").
    std::string HiveValue(HKEY root, const std::u16string& key, const std::u16string& name) {
        ::setenv("KONFA_USER_HIVE", (m_dir / "user.reg").c_str(), 1);
        ::setenv("KONFA_MACHINE_HIVE", (m_dir / "machine.reg").c_str(), 1);
        // The program ran as another process and left its values in the hive files. Selecting the
        // file store with the variables set makes this process read those files and not the
        // tester's own hives.
        RegistryStore::UseFiles();
        std::string text = "missing";
        HKEY handle = nullptr;
        if (RegOpenKeyEx(root, key.c_str(), 0, KEY_READ, &handle) == ERROR_SUCCESS) {
            DWORD type = 0;
            // Large enough for the longest text read here: an installation path of somewhat more
            // than 600 characters takes two bytes for each in UTF-16.
            uint8_t data[4096];
            DWORD size = sizeof data;
            if (RegQueryValueEx(handle, name.c_str(), nullptr, &type, data, &size) == ERROR_SUCCESS) {
                if (type == REG_DWORD) {
                    text = "dword:" + std::to_string(data[0] | data[1] << 8 | data[2] << 16 | data[3] << 24);
                } else if (type == REG_SZ) {
                    // The size counts bytes including the terminating null: a text of two
                    // characters has 6 bytes, and 6 / 2 - 1 leaves 2.
                    std::u16string value(reinterpret_cast<const char16_t*>(data), size / 2 - 1);
                    text = "sz:" + ondrix::platform::Utf16ToUtf8(value);
                }
            }
            RegCloseKey(handle);
        }
        ::unsetenv("KONFA_USER_HIVE");
        ::unsetenv("KONFA_MACHINE_HIVE");
        return text;
    }

    // googletest builds a new fixture object for each test, so no test sees the hives or the
    // recorded calls of another.
    TempDir m_dir;
};

TEST_F(SetupProgram, WithoutAnOptionShowsTheUsageAndEndsWithOne) {
    // The snapshot switch takes exactly one argument; with none or two it does not apply, and the
    // run falls through to the usage text. A word that starts with "/" is an argument and no
    // option.
    for (const auto& words : std::vector<std::vector<std::string>>{{},
                                                                   {"-enable-snapshots"},
                                                                   {"-enable-snapshots", "true", "false"},
                                                                   {"/setup-for-me"},
                                                                   {"-unknown"}}) {
        ProgramResult result = RunProgram(Setup(words));
        EXPECT_EQ(result.status, 1) << words.size();
        EXPECT_TRUE(result.out.starts_with("usage: setup [OPTION] [ARG ...]\n  where OPTION is one of:\n"));
        EXPECT_TRUE(result.out.ends_with("                        shortcut, for the current user.\n\n"));
        // Standard input is no terminal: nothing waits for Enter.
        EXPECT_EQ(result.out.find("Press Enter"), std::string::npos);
    }
}

TEST_F(SetupProgram, SetupForMeRegistersForTheDesktopsOwnTools) {
    ProgramResult result = RunProgram(Setup({"-setup-for-me"}));
    // Everything below reads what this run wrote, so a failed run ends the test with setup's own
    // error text in the message.
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "Registering COM Objects and Interfaces...\nSuccess!\n"
                          "Creating shortcut to Ondrix Konfa in the Start Menu...\nSuccess!\n");
    EXPECT_EQ(HiveValue(HKEY_CURRENT_USER, u"Software\\Classes\\Konfa7.Win32VFS.1\\CLSID", u""),
              "sz:{c288c4b2-e4b9-42a7-94b6-8eaf37db96db}");
    EXPECT_EQ(HiveValue(HKEY_CURRENT_USER,
                        u"Software\\Classes\\CLSID\\{c288c4b2-e4b9-42a7-94b6-8eaf37db96db}\\InProcServer32",
                        u""),
              "sz:" + kBin + "/fsprovider.so");
    EXPECT_EQ(HiveValue(HKEY_CURRENT_USER, u"SOFTWARE\\Ondrix\\Konfa\\7.0", u"SnapshotIntervalMins"),
              "dword:120");
    // A registration for one user leaves the machine hive alone.
    EXPECT_EQ(HiveValue(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Ondrix\\Konfa\\7.0", u"SnapshotIntervalMins"),
              "missing");

    const std::filesystem::path data = m_dir / "data";
    const std::string desktop = (data / "applications" / "konfa.desktop").string();
    // The validator prints warnings too, so besides its exit status its output has to be empty.
    ProgramResult validate = RunProgram({{"desktop-file-validate", desktop}});
    EXPECT_EQ(validate.status, 0);
    EXPECT_EQ(validate.out + validate.err, "");
    std::string entry = ReadFile(desktop);
    // The "--" ends the options, so a file whose name starts with "-" is still taken as a file;
    // the desktop puts the chosen files in place of %F.
    EXPECT_NE(entry.find("\nExec=" + kBin + "/konfa -- %F\n"), std::string::npos);
    EXPECT_NE(entry.find("\nMimeType=application/konfa.comparison7;application/konfa.options7;"
                         "application/x-ondrix-lobrek-comparison;\n"),
              std::string::npos);
    // Each action of the entry starts the helper program with an option of the same name.
    for (const char* action :
         {"newtextcomparison", "newbinarycomparison", "newimagecomparison", "newfoldercomparison"}) {
        EXPECT_NE(entry.find("\nExec=" + kBin + "/tbassist -" + action + "\n"), std::string::npos) << action;
    }
    // The bus starts the program from this file when a client asks for the name. The comparison
    // covers the whole file, so an extra key would fail it as well.
    EXPECT_EQ(ReadFile(data / "dbus-1" / "services" / "com.ondrix.konfa.service"),
              "[D-BUS Service]\nName=com.ondrix.konfa\nExec=" + kBin + "/konfa -Embedding\n");
    EXPECT_TRUE(std::filesystem::exists(data / "icons" / "hicolor" / "scalable" / "apps" / "konfa.svg"));
    // Dolphin runs only a service menu it may run; every other file is plain data.
    const auto mode = [](const std::filesystem::path& path) {
        // Keeps the permission bits and drops the file type. A file that is not there gives 0,
        // which equals none of the expected modes.
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0u;
    };
    EXPECT_EQ(mode(data / "kio" / "servicemenus" / "konfa-shellcompare.desktop"), 0755u);
    EXPECT_EQ(mode(desktop), 0644u);

    // The file types as the desktop sees them, through its generic and its GNOME look-ups.
    struct Type {
        const char* name;
        const char* type;
    };
    const std::vector<Type> types = {{"a.cmp7", "application/konfa.comparison7"},
                                     {"b.Comparison7", "application/konfa.comparison7"},
                                     {"c.kop7", "application/konfa.options7"},
                                     {"d.KonfaOptions7", "application/konfa.options7"},
                                     {"e.lobrekcomparison", "application/x-ondrix-lobrek-comparison"}};
    // xdg-mime asks different tools depending on the session, so every question is put once
    // without a desktop and once as GNOME.
    for (std::optional<std::string> session :
         {std::optional<std::string>(), std::optional<std::string>("GNOME")}) {
        for (const auto& t : types) {
            // The content is plain XML on purpose: the answer has to be the registered type that
            // goes with the name, not the general type for XML.
            std::string file = m_dir.Write(t.name, "<?xml version=\"1.0\"?>\n<Comparison/>\n").string();
            ProgramRun query{{"xdg-mime", "query", "filetype", file}};
            query.environment = {{"XDG_DATA_HOME", data.string()}, {"XDG_CURRENT_DESKTOP", session}};
            ProgramResult answer = RunProgram(query);
            EXPECT_EQ(answer.out, std::string(t.type) + "\n") << t.name << " " << session.value_or("generic");
        }
        for (const char* type : {"application/konfa.comparison7", "application/konfa.options7",
                                 "application/x-ondrix-lobrek-comparison"}) {
            // Knowing the type is not enough for opening a file; the entry must also be the
            // default program for it.
            ProgramRun query{{"xdg-mime", "query", "default", type}};
            query.environment = {{"XDG_DATA_HOME", data.string()}, {"XDG_CURRENT_DESKTOP", session}};
            EXPECT_EQ(RunProgram(query).out, "konfa.desktop\n") << type;
        }
    }
}

TEST_F(SetupProgram, SnapshotSwitchNeedsTheMachineSettingsKey) {
    // Before any machine-wide registration the key is missing: 0x80070002, nothing written.
    ProgramResult result = RunProgram(Setup({"-enable-snapshots", "true"}));
    // 0x80070002 carries the system error 2 in its low half, and this number is the exit status.
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("error: 0x80070002 "), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(HiveValue(HKEY_LOCAL_MACHINE, u"Software\\Ondrix\\Konfa\\7.0", u"EnableSnapshots"), "missing");

    ::setenv("KONFA_MACHINE_HIVE", (m_dir / "machine.reg").c_str(), 1);
    RegistryStore::UseFiles();
    HKEY key = nullptr;
    // Makes just the key, without the rest of a machine-wide registration, in the hive file the
    // program will open. That is all the switch needs in order to work.
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, u"Software\\Ondrix\\Konfa\\7.0", 0, nullptr, 0,
                             KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    ::unsetenv("KONFA_MACHINE_HIVE");

    struct Case {
        std::vector<std::string> words;
        const char* stored;
    };
    // Only the exact text "true" switches on, so "TRUE" stores 0. Options and arguments are
    // collected separately, which is why the argument may come first. In the last row the switch
    // takes precedence over the registration for the current user.
    for (const auto& c : std::vector<Case>{{{"-enable-snapshots", "true"}, "dword:1"},
                                           {{"-enable-snapshots", "TRUE"}, "dword:0"},
                                           {{"true", "-enable-snapshots"}, "dword:1"},
                                           {{"-enable-snapshots", "false"}, "dword:0"},
                                           {{"-setup-for-me", "-enable-snapshots", "true"}, "dword:1"}}) {
        if (geteuid() != 0) {
            GTEST_SKIP()
                << "writing the machine hive directly needs root; the pkexec test covers other users";
        }
        ProgramResult run = RunProgram(Setup(c.words));
        EXPECT_EQ(run.status, 0) << run.err;
        // Empty output also shows that the last row did not register anything, since a
        // registration starts by printing its heading.
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(HiveValue(HKEY_LOCAL_MACHINE, u"Software\\Ondrix\\Konfa\\7.0", u"EnableSnapshots"),
                  c.stored);
    }
}

// What needs rights is run again through pkexec with "-elevated" added, as an argument vector.
TEST_F(SetupProgram, WithoutRightsRunsItselfThroughPkexec) {
    // Only root can start a program as another user, which is what the rest of the test does.
    if (geteuid() != 0) {
        GTEST_SKIP() << "running setup as another user needs root";
    }
    // The build may be below a home folder nobody cannot enter: nobody runs a copy of setup.
    const konfa::testing::ReachableProgram copy =
        konfa::testing::CopyForOtherUsers(kSetup, m_dir / "program");
    // The copy's path is also the first word pkexec must receive, because setup asks for its own
    // program to be run again.
    const std::string setup = copy.program.string();
    // Inserting keeps entries that are already there, so the private hives and folders from Setup
    // stay in force and the copy's own variables are merely added.
    const auto asNobody = [&](std::vector<std::string> words) {
        ProgramRun run = Setup(std::move(words), setup);
        run.user = konfa::testing::kNobody;
        run.environment.insert(copy.environment.begin(), copy.environment.end());
        return run;
    };
    // Makes sure first that the other user can start the copy at all. The usage text with status 1
    // is proof of that; without this check an unreachable program would look like a failure of the
    // pkexec handling.
    ProgramResult reach = RunProgram(asNobody({}));
    ASSERT_EQ(reach.status, 1) << "the user nobody cannot run " << setup << ": " << reach.err;
    // 7 differs from the 0, 1, 2 and 5 that setup itself ends with in these tests, so seeing it
    // means the status was handed through from pkexec.
    Fake("pkexec", 7);
    struct Case {
        std::vector<std::string> words;
        std::string vector;
    };
    // The options come from a set and are therefore passed on sorted, with "-elevated" in front
    // and "-register-objects" before "-setup-for-me" whatever the order typed. The arguments
    // follow in their own order. "a b" and the quoted text each arrive as one word, which would
    // not hold if the words were joined into a command line for a shell.
    const std::vector<Case> cases = {
        {{"-setup-all-users"}, setup + "\n-elevated\n-setup-all-users\n"},
        {{"-register-objects"}, setup + "\n-elevated\n-register-objects\n"},
        {{"-enable-snapshots", "true"}, setup + "\n-elevated\n-enable-snapshots\ntrue\n"},
        {{"-setup-for-me", "-register-objects", "a b"},
         setup + "\n-elevated\n-register-objects\n-setup-for-me\na b\n"},
        {{"-enable-snapshots", "say \"x\""}, setup + "\n-elevated\n-enable-snapshots\nsay \"x\"\n"},
    };
    for (const auto& c : cases) {
        // The fake appends, so the record of the row before has to go first.
        std::filesystem::remove(m_dir / "calls" / "pkexec");
        ProgramResult result = RunProgram(asNobody(c.words));
        // The elevated copy's exit status is setup's.
        EXPECT_EQ(result.status, 7) << result.err;
        EXPECT_EQ(Calls("pkexec"), c.vector);
    }
    // The user dismissed pkexec's question.
    Fake("pkexec", 126);
    // The status has no special meaning to setup and is passed on like any other.
    EXPECT_EQ(RunProgram(asNobody({"-setup-all-users"})).status, 126);

    // "-elevated" from a process without rights ends at once, starting nothing.
    std::filesystem::remove(m_dir / "calls" / "pkexec");
    // The mark says that rights were already asked for. Asking again would start another copy with
    // the same mark, and without rights this would go on for ever.
    ProgramResult refused = RunProgram(asNobody({"-elevated", "-register-objects"}));
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("error: 0x80004005 "), std::string::npos);
    // The fake creates its record as soon as it runs, so a missing file means that pkexec was not
    // started.
    EXPECT_FALSE(std::filesystem::exists(m_dir / "calls" / "pkexec"));

    // "-setup-for-me" never asks for rights.
    ProgramRun forMe = asNobody({"-setup-for-me"});
    // The user nobody cannot write in the main folder, where Setup places the hive and the data
    // folder. Both are moved to "calls", which is open to everyone.
    forMe.environment["KONFA_USER_HIVE"] = (m_dir / "calls" / "nobody.reg").string();
    forMe.environment["XDG_DATA_HOME"] = (m_dir / "calls" / "data").string();
    ProgramResult mine = RunProgram(forMe);
    EXPECT_EQ(mine.status, 0) << mine.err;
    EXPECT_FALSE(std::filesystem::exists(m_dir / "calls" / "pkexec"));
}

TEST_F(SetupProgram, AllUsersAsRootWritesDirectlyAndInstallsTheSnapshotService) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "a machine-wide run needs root";
    }
    std::string why;
    // Setup refuses to register a folder that others can change, and a build folder often is one.
    // The test is then skipped with the reason, since the refusal has a test of its own.
    if (!ondrix::setup::IsTrustedInstallFolder(kBin, &why)) {
        GTEST_SKIP() << "the build folder cannot be registered for all users: " << why;
    }
    // This process already has the rights, so pkexec must stay unused; the fake is there to reveal
    // a call. The fake systemctl keeps the run away from the machine's real service manager.
    Fake("pkexec");
    Fake("systemctl");
    ProgramRun run = Setup({"-setup-all-users"});
    // The shared data folder is one the desktop searches, as /usr/local/share is.
    run.environment["XDG_DATA_DIRS"] = (m_dir / "shared").string() + ":/usr/share";
    ProgramResult result = RunProgram(run);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_FALSE(std::filesystem::exists(m_dir / "calls" / "pkexec"));
    EXPECT_EQ(HiveValue(HKEY_LOCAL_MACHINE, u"Software\\Classes\\Konfa70.Application\\CLSID", u""),
              "sz:{ee3b5378-0a74-4d45-8ccd-dcc85a232dd7}");
    EXPECT_EQ(HiveValue(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Ondrix\\Konfa\\7.0", u"SnapshotIntervalMins"),
              "dword:120");
    EXPECT_EQ(HiveValue(HKEY_CURRENT_USER, u"Software\\Classes\\Konfa70.Application\\CLSID", u""), "missing");
    EXPECT_TRUE(std::filesystem::exists(m_dir / "shared" / "applications" / "konfa.desktop"));
    // The cache is generated from the type descriptions by update-mime-database, so its presence
    // shows that the descriptions were not just copied but also processed in the shared folder.
    EXPECT_TRUE(std::filesystem::exists(m_dir / "shared" / "mime" / "mime.cache"));
    // Setup pointed the user's data folder here, so a machine-wide run that also wrote for the
    // current user would have created it.
    EXPECT_FALSE(std::filesystem::exists(m_dir / "data"));
    // The snapshot service is written, enabled and started.
    EXPECT_TRUE(std::filesystem::exists(m_dir / "units" / "OndrixSnapshotService.service"));
    // Two calls recorded one after the other: systemd reads its unit files anew, and only then is
    // the new unit enabled and started with "--now".
    EXPECT_EQ(Calls("systemctl"), "daemon-reload\nenable\n--now\nOndrixSnapshotService.service\n");

    // Now the switch finds its key.
    ProgramResult on = RunProgram(Setup({"-enable-snapshots", "true"}));
    // The same call ends with 2 on an empty machine hive; the registration above has created the
    // key it needs.
    EXPECT_EQ(on.status, 0) << on.err;
    EXPECT_EQ(HiveValue(HKEY_LOCAL_MACHINE, u"Software\\Ondrix\\Konfa\\7.0", u"EnableSnapshots"), "dword:1");
}

// The service comes after the registry and desktop parts. Its failure decides the exit status
// although both earlier parts went well, and what they wrote is not announced as undone.
TEST_F(SetupProgram, AFailedSnapshotServiceInstallIsTheLastWordOfTheRun) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "a machine-wide run needs root";
    }
    std::string why;
    if (!ondrix::setup::IsTrustedInstallFolder(kBin, &why)) {
        GTEST_SKIP() << "the build folder cannot be registered for all users: " << why;
    }
    // The service manager refuses: snapkeeper -install ends with 1 after its own heading.
    Fake("systemctl", 1);
    ProgramRun run = Setup({"-setup-all-users"});
    run.environment["XDG_DATA_DIRS"] = (m_dir / "shared").string() + ":/usr/share";
    ProgramResult result = RunProgram(run);
    EXPECT_EQ(result.status, 1);
    // The first two headings are each followed by "Success!". The third stands alone, because
    // success is claimed for each part separately.
    EXPECT_EQ(result.out, "Registering COM Objects and Interfaces...\nSuccess!\n"
                          "Creating shortcut to Ondrix Konfa in the Start Menu...\nSuccess!\n"
                          "Registering Ondrix Snapshot Service...\n");
    EXPECT_NE(result.err.find("error: 0x80004005 Can't install the snapshot service: snapkeeper -install "
                              "failed with exit status 1\n"),
              std::string::npos)
        << result.err;
}

TEST_F(SetupProgram, MachineWideRunFromAFolderOthersCanChangeIsRefused) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "a machine-wide run needs root";
    }
    // A copy of setup in a folder every user may write, as a download folder would be.
    std::filesystem::path open = m_dir / "open";
    // Setup registers the folder its own program lies in, so a copy placed here makes this folder
    // the one to be judged.
    std::filesystem::create_directories(open);
    ::chmod(open.c_str(), 0777);
    std::filesystem::copy_file(kSetup, open / "setup");
    // The last row already carries "-elevated": the check applies in the copy started with rights
    // too, and not only before asking for them.
    for (const auto& words : std::vector<std::vector<std::string>>{
             {"-setup-all-users"}, {"-register-objects"}, {"-elevated", "-register-objects"}}) {
        ProgramResult result = RunProgram(Setup(words, (open / "setup").string()));
        // The low half of 0x80070005 is the system error 5, access denied.
        EXPECT_EQ(result.status, 5);
        // The message names the folder to be registered first and then the place that is at fault.
        // Here they are the same; in the last case below the second is a file.
        EXPECT_NE(result.err.find("error: 0x80070005 Can't register " + open.string() + " for all users: " +
                                  open.string() + " can be changed by users other than root"),
                  std::string::npos)
            << result.err;
        // The refusal comes before the registration's heading, so nothing has been written by
        // then.
        EXPECT_EQ(result.out, "");
    }
    // A folder of its own, but a program in it that others may replace.
    std::filesystem::path closed = m_dir / "closed";
    std::filesystem::create_directories(closed);
    ::chmod(closed.c_str(), 0755);
    std::filesystem::copy_file(kSetup, closed / "setup");
    // The folder itself passes this time. A file named like one of the registered programs is
    // writable for everyone, which is enough to refuse the whole folder.
    std::ofstream(closed / "konfa") << "#!/bin/sh\n";
    ::chmod((closed / "konfa").c_str(), 0777);
    ProgramResult result = RunProgram(Setup({"-register-objects"}, (closed / "setup").string()));
    EXPECT_EQ(result.status, 5);
    EXPECT_NE(result.err.find((closed / "konfa").string() + " can be changed by users other than root"),
              std::string::npos)
        << result.err;
    // Covers all the runs above, as they share one machine hive: none of them left a class behind.
    EXPECT_EQ(HiveValue(HKEY_LOCAL_MACHINE, u"Software\\Classes\\Konfa70.Application\\CLSID", u""),
              "missing");
    EXPECT_FALSE(std::filesystem::exists(m_dir / "shared"));
}

// The modules the per-user registration names are the ones konfa and the in-process library load: the
// class look-ups go from ProgID and class to the built modules, which hand out their class factories.
TEST_F(SetupProgram, TheRegistrationLeadsTheClassLookUpsToTheBuiltModules) {
    ProgramResult result = RunProgram(Setup({"-setup-for-me"}));
    ASSERT_EQ(result.status, 0) << result.err;
    ::setenv("KONFA_USER_HIVE", (m_dir / "user.reg").c_str(), 1);
    ::setenv("KONFA_MACHINE_HIVE", (m_dir / "machine.reg").c_str(), 1);
    RegistryStore::UseFiles();
    struct Class {
        const char16_t* progId;
        const char16_t* clsid;
        const char* module;
    };
    // Each row starts from one end of the look-up: a ProgID that has to lead to a class id first,
    // or the class id itself. The other pointer is null and decides the branch below.
    for (const auto& c :
         std::vector<Class>{{u"Konfa7.Win32VFS.1", nullptr, "fsprovider.so"},
                            {u"Konfa7.FTPFS", nullptr, "fsprovider.so"},
                            {nullptr, u"{f701630e-fada-4f88-b6c0-2eeb06172060}", "libkonfaip.so"},
                            {nullptr, u"{6182bac9-ddfb-4b22-9d33-e051a08edc9d}", "libkonfaip.so"}}) {
        CLSID clsid{};
        if (c.progId) {
            ASSERT_EQ(CLSIDFromProgID(c.progId, &clsid), S_OK);
        } else {
            ASSERT_TRUE(ondrix::platform::GuidFromString(c.clsid, clsid));
        }
        std::string module;
        ASSERT_EQ(ondrix::platform::GetInprocServerPath(clsid, module), S_OK);
        // The registered path is the folder of the setup program that ran, joined with the
        // module's file name.
        EXPECT_EQ(module, kBin + "/" + c.module);
        // Loaded in a child that ends without the exit handlers, so this process keeps no module that its
        // own end would have to unload.
        pid_t child = ::fork();
        if (child == 0) {
            // The child's exit status is the only thing that reaches the test, so it is 0 only if
            // the call succeeded and also delivered a factory.
            IClassFactory* factory = nullptr;
            HRESULT hr = ondrix::platform::GetClassObjectFromModule(module, {kBin}, clsid, IID_IClassFactory,
                                                                    reinterpret_cast<void**>(&factory));
            ::_exit(hr == S_OK && factory ? 0 : 1);
        }
        int status = -1;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child that crashed while loading did not exit normally and counts as a failure too.
        // The raw status in the message shows which signal ended it.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.module << " " << status;
    }
    ::unsetenv("KONFA_USER_HIVE");
    ::unsetenv("KONFA_MACHINE_HIVE");
}

// A data folder that cannot be written: every part is still tried and reported, none claims success.
TEST_F(SetupProgram, NoSuccessIsClaimedAfterAFailure) {
    // The data folder's path leads through a plain file, so no folder can be created there, not
    // even by root. Taking permissions away would not stop a run as root.
    m_dir.Write("plain-file", "x");
    ProgramRun run = Setup({"-setup-for-me"});
    run.environment["XDG_DATA_HOME"] = (m_dir / "plain-file" / "data").string();
    ProgramResult result = RunProgram(run);
    EXPECT_EQ(result.status, 1) << result.err;
    // Both headings appear, so the second part was tried after the first had failed, and neither
    // is followed by "Success!".
    EXPECT_EQ(result.out, "Registering COM Objects and Interfaces...\n"
                          "Creating shortcut to Ondrix Konfa in the Start Menu...\n");
    // One file from each part: the bus service belongs to the registration and the desktop entry
    // to the shortcut. Both names in the errors show that the first failure did not hide the
    // second.
    EXPECT_NE(result.err.find("com.ondrix.konfa.service"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("konfa.desktop"), std::string::npos) << result.err;
    // The registry part was written all the same.
    EXPECT_EQ(HiveValue(HKEY_CURRENT_USER, u"Software\\Classes\\Konfa70.Application\\CLSID", u""),
              "sz:{ee3b5378-0a74-4d45-8ccd-dcc85a232dd7}");
}

// An installation folder far longer than any fixed buffer, with spaces, quotes and a dollar sign in its
// names: the registration names it whole and the desktop's tools read the entry back.
TEST_F(SetupProgram, ALongInstallationPathIsRegisteredWhole) {
    std::filesystem::path folder = m_dir.Path();
    // The length comes from nesting twelve folders, because a single file name may not exceed 255
    // bytes on common Linux file systems.
    for (int i = 0; i < 12; ++i) {
        folder /= "Ondrix Konfa \"$release\" folder number " + std::to_string(i) + " of a long path";
    }
    // Guards the test's own premise: with a shorter path it would pass without showing anything
    // about length.
    ASSERT_GT(folder.string().size(), 600u);
    std::filesystem::create_directories(folder);
    // Only setup is copied. For the current user the registration names the programs and modules
    // by path without needing them to be in the folder.
    std::filesystem::copy_file(kSetup, folder / "setup");
    ProgramResult result = RunProgram(Setup({"-setup-for-me"}, (folder / "setup").string()));
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(HiveValue(HKEY_CURRENT_USER,
                        u"Software\\Classes\\CLSID\\{f701630e-fada-4f88-b6c0-2eeb06172060}\\InProcServer32",
                        u""),
              "sz:" + folder.string() + "/libkonfaip.so");
    const std::filesystem::path data = m_dir / "data";
    const std::string desktop = (data / "applications" / "konfa.desktop").string();
    ProgramResult validate = RunProgram({{"desktop-file-validate", desktop}});
    EXPECT_EQ(validate.status, 0);
    EXPECT_EQ(validate.out + validate.err, "");
    // Builds the expected command by the quoting rules for Exec: the whole path in double quotes,
    // with a backslash before each inner quote and dollar sign. "$release" with its quotes becomes
    // \"\$release\".
    std::string quoted = "\"";
    for (char c : (folder / "konfa").string()) {
        if (c == '"' || c == '$') {
            quoted.push_back('\\');
        }
        quoted.push_back(c);
    }
    quoted.push_back('"');
    // In the desktop entry the escaping backslashes are doubled; the D-Bus file takes them as they are.
    std::string doubled;
    // A desktop entry's text is unescaped once as a string before the command's quoting is read,
    // so a backslash meant for the second step has to be written twice: \$ becomes \\$.
    for (char c : quoted) {
        if (c == '\\') {
            doubled.push_back('\\');
        }
        doubled.push_back(c);
    }
    // Looks for the complete line from "Exec=" to its end, so a path cut short or one with a
    // missing escape would not be found.
    EXPECT_NE(TempDir::Read(desktop).find("\nExec=" + doubled + " -- %F\n"), std::string::npos);
    EXPECT_EQ(TempDir::Read(data / "dbus-1" / "services" / "com.ondrix.konfa.service"),
              "[D-BUS Service]\nName=com.ondrix.konfa\nExec=" + quoted + " -Embedding\n");
}

} // namespace
