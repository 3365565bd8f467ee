// The snapkeeper program: its foreground run against a fake snapper (the switch and the interval read
// each cycle, SIGTERM ending it at once), its unit checked by systemd, installing and removing it.
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryStore.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

using konfa::testing::ProgramResult;
using konfa::testing::ProgramRun;
using konfa::testing::RunProgram;
using konfa::testing::TempDir;
using ondrix::platform::RegistryStore;

extern char** environ;

namespace {

const std::string kSnapkeeper = SNAPKEEPER_PROGRAM;

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

size_t Lines(const std::string& text) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

class SnapkeeperProgram : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(m_dir / "fake");
        ::setenv("KONFA_MACHINE_HIVE", (m_dir / "machine.reg").c_str(), 1);
        RegistryStore::UseFiles();
    }
    void TearDown() override {
        ::unsetenv("KONFA_MACHINE_HIVE");
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    void SetDword(const char16_t* name, uint32_t value) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, u"Software\\Ondrix\\Konfa\\7.0", 0, nullptr, 0,
                                 KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        uint8_t data[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
        ASSERT_EQ(RegSetValueEx(key, name, 0, REG_DWORD, data, 4), ERROR_SUCCESS);
        RegCloseKey(key);
    }

    // A fake tool that appends one line of its arguments to calls-<name> and ends with `status`.
    void Fake(const std::string& name, int status = 0) {
        std::filesystem::path path = m_dir / "fake" / name;
        std::ofstream(path) << "#!/bin/sh\necho \"$*\" >> " << (m_dir / ("calls-" + name)).string()
                            << "\nexit " << status << "\n";
        ::chmod(path.c_str(), 0755);
    }
    std::string Calls(const std::string& name) { return ReadFile(m_dir / ("calls-" + name)); }

    std::map<std::string, std::optional<std::string>> Environment() {
        return {{"PATH", (m_dir / "fake").string() + ":" + std::getenv("PATH")},
                {"KONFA_MACHINE_HIVE", (m_dir / "machine.reg").string()},
                {"KONFA_SYSTEMD_UNIT_DIR", (m_dir / "units").string()},
                {"KONFA_SNAPKEEPER_MINUTE_MS", "20"}};
    }

    // Starts "snapkeeper -interactive" in the background with its standard error in a file.
    void Start() {
        std::vector<std::string> env;
        auto overrides = Environment();
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            if (!overrides.contains(entry.substr(0, entry.find('=')))) {
                env.push_back(entry);
            }
        }
        for (const auto& [name, value] : overrides) {
            env.push_back(name + "=" + *value);
        }
        std::vector<char*> envp;
        for (auto& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        std::string program = kSnapkeeper;
        std::string argument = "-interactive";
        char* argv[] = {program.data(), argument.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, (m_dir / "stderr").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_EQ(posix_spawn(&m_pid, argv[0], &actions, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
    }

    // Waits until the fake snapper has been called at least `count` times (a minute at most).
    bool WaitForSnapshots(size_t count) {
        for (int i = 0; i < 6000; ++i) {
            if (Lines(Calls("snapper")) >= count) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    TempDir m_dir;
    pid_t m_pid = -1;
};

TEST_F(SnapkeeperProgram, ForegroundRunFollowsTheSwitchAndTheIntervalAndEndsOnSigterm) {
    Fake("snapper");
    SetDword(u"SnapshotIntervalMins", 1);
    SetDword(u"EnableSnapshots", 0);
    Start();
    // Switched off: cycles pass without a snapshot until the switch is turned on.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(Calls("snapper"), "");
    SetDword(u"EnableSnapshots", 1);
    ASSERT_TRUE(WaitForSnapshots(2));
    EXPECT_EQ(Calls("snapper").substr(0, Calls("snapper").find('\n') + 1),
              "-c root create --description Periodic Snapshot (Ondrix Snapshot Service) --cleanup-algorithm "
              "timeline\n");
    // Switched off again: at most the snapshot of the cycle under way follows. Counted once the switch is
    // stored: a cycle may end while it is being written.
    SetDword(u"EnableSnapshots", 0);
    size_t atOff = Lines(Calls("snapper"));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_LE(Lines(Calls("snapper")), atOff + 1);
    // An interval of 0 waits for the stop alone (after the cycle under way), which SIGTERM gives at once.
    SetDword(u"EnableSnapshots", 1);
    ASSERT_TRUE(WaitForSnapshots(Lines(Calls("snapper")) + 1));
    SetDword(u"SnapshotIntervalMins", 0);
    size_t atZero = Lines(Calls("snapper"));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_LE(Lines(Calls("snapper")), atZero + 1);
    auto signalled = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(m_pid, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(m_pid, &status, 0), m_pid);
    m_pid = -1;
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(1));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(ReadFile(m_dir / "stderr"), "");
}

TEST_F(SnapkeeperProgram, AFailedSnapshotIsReportedAndTheNextIntervalTriesAgain) {
    Fake("snapper", 3);
    SetDword(u"SnapshotIntervalMins", 1);
    SetDword(u"EnableSnapshots", 1);
    Start();
    ASSERT_TRUE(WaitForSnapshots(2));
    ::kill(m_pid, SIGTERM);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
    std::string err = ReadFile(m_dir / "stderr");
    EXPECT_TRUE(err.starts_with("SRSetRestorePoint failed with error code 0x00000003 (3).\n")) << err;
}

TEST_F(SnapkeeperProgram, InstallWritesEnablesAndStartsTheUnitAndUninstallRemovesIt) {
    Fake("systemctl");
    ProgramRun install{{kSnapkeeper, "-INSTALL"}};
    install.environment = Environment();
    ProgramResult installed = RunProgram(install);
    EXPECT_EQ(installed.status, 0) << installed.err;
    EXPECT_EQ(installed.out, "Registering Ondrix Snapshot Service...\n");
    std::filesystem::path unit = m_dir / "units" / "OndrixSnapshotService.service";
    EXPECT_EQ(ReadFile(unit),
              "[Unit]\nDescription=Ondrix Snapshot Service\n\n[Service]\nType=notify\nExecStart=\"" +
                  kSnapkeeper + "\"\n\n[Install]\nWantedBy=multi-user.target\n");
    EXPECT_EQ(Calls("systemctl"), "daemon-reload\nenable --now OndrixSnapshotService.service\n");

    // systemd's own check of the unit.
    ProgramResult verified = RunProgram({{"systemd-analyze", "verify", unit.string()}});
    EXPECT_EQ(verified.status, 0) << verified.out << verified.err;

    ProgramRun uninstall{{kSnapkeeper, "-uninstall"}};
    uninstall.environment = Environment();
    ProgramResult removed = RunProgram(uninstall);
    EXPECT_EQ(removed.status, 0) << removed.err;
    EXPECT_EQ(removed.out, "Removing Ondrix Snapshot Service...\n");
    EXPECT_FALSE(std::filesystem::exists(unit));
    EXPECT_EQ(Calls("systemctl"), "daemon-reload\nenable --now OndrixSnapshotService.service\n"
                                  "disable --now OndrixSnapshotService.service\ndaemon-reload\n");

    // Removing what is not there, a service manager that fails, and an unknown argument.
    ProgramResult again = RunProgram(uninstall);
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err, "OpenService failed: 0x00000424 (1060)\n");
    Fake("systemctl", 1);
    ProgramResult failing = RunProgram(install);
    EXPECT_EQ(failing.status, 1);
    EXPECT_EQ(failing.err, "OpenSCManager failed: 0x00000001 (1)\n");
    ProgramRun unknown{{kSnapkeeper, "-run"}};
    EXPECT_EQ(RunProgram(unknown).status, 1);
    // Without an argument it is the service, which only systemd starts.
    ProgramRun service{{kSnapkeeper}};
    service.environment = {{"INVOCATION_ID", std::nullopt}, {"NOTIFY_SOCKET", std::nullopt}};
    ProgramResult notStarted = RunProgram(service);
    EXPECT_EQ(notStarted.status, 1);
    EXPECT_EQ(notStarted.err, "StartServiceCtrlDispatcher failed: 0x00000427 (1063)\n");
}

} // namespace
