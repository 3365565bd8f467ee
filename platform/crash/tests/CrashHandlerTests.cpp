// A program that crashes on command, run with the crash handler: its exit code, the crash folder, the
// data file, the dump (its frames against gdb's names), the registry value and the reporter's arguments.
#include "platform/crash/CrashReport.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryStore.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Runs a separate crashing program and checks what it leaves behind. Each test makes a temporary
// root, points the child's cache folder and registry hive into it through the environment, and
// starts the child with RunProgram, which collects its output and exit status. The child prints
// its pid, from which the tests rebuild the secret that must not show in the dump. ReadText loads
// the files left in the root, and GdbSymbol gives an independent name for each program frame. The
// child must have ended before its files are read, which RunProgram sees to by waiting for it.
extern char** environ;

namespace ondrix::platform {
namespace {

namespace fs = std::filesystem;

// A missing file gives an empty string, so it shows up as a failed comparison in the caller and
// not as an error here.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The status is the raw value from waitpid, to be read with WIFEXITED and WEXITSTATUS. The initial
// -1 does not pass WIFEXITED, so a program that never started fails that check.
struct ProgramRun {
    int status = -1;
    std::string output;
};

// Runs the program with the environment given added; its standard output.
ProgramRun RunProgram(const std::vector<std::string>& arguments,
                      const std::vector<std::string>& environment) {
    int out[2];
    EXPECT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // The test's entries go ahead of the inherited ones, so a lookup that takes the first match
    // finds the test's value. The pointers collected below point into these strings, so the vector
    // must not change afterwards.
    std::vector<std::string> env = environment;
    for (char** entry = environ; *entry != nullptr; ++entry)
        env.push_back(*entry);
    std::vector<char*> envp;
    for (auto& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = arguments;
    std::vector<char*> argv;
    for (auto& argument : args)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    ProgramRun run;
    int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end has to be closed before the loop, or read would never
    // report the end.
    close(out[1]);
    EXPECT_EQ(spawned, 0);
    char buffer[4096];
    ssize_t got;
    // Reads to the end before waiting; waiting first could hang on a child blocked by a full pipe.
    while ((got = read(out[0], buffer, sizeof buffer)) > 0)
        run.output.append(buffer, static_cast<size_t>(got));
    close(out[0]);
    int status = 0;
    if (spawned == 0 && waitpid(child, &status, 0) == child)
        run.status = status;
    return run;
}

// The symbol gdb names at an offset of the program's file: "name" or "name + N".
std::string GdbSymbol(const std::string& program, uint64_t offset) {
    char address[32];
    snprintf(address, sizeof address, "0x%llx", static_cast<unsigned long long>(offset));
    // Batch mode only loads the program and does not run it, so the offset is looked up at the
    // addresses in the file. For "main + 4 in section .text" the result is "main + 4"; with no
    // symbol it is empty.
    ProgramRun run = RunProgram(
        {"/usr/bin/gdb", "-batch", "-nx", "-ex", std::string("info symbol ") + address, program}, {});
    std::string text = run.output;
    size_t in = text.find(" in section ");
    return in == std::string::npos ? std::string() : text.substr(0, in);
}

std::string Hex(const std::string& text) {
    std::string hex;
    char digits[3];
    // Unsigned, so that a byte such as 0xE2 becomes "e2" and is not widened as a negative number.
    // "HE" becomes "4845".
    for (unsigned char c : text) {
        snprintf(digits, sizeof digits, "%02x", c);
        hex += digits;
    }
    return hex;
}

// Both "abort" and "throw" end in SIGABRT; `uncaught` tells them apart by the reason in the dump.
struct Case {
    const char* command;
    int signal;
    bool uncaught;
    // Functions of the program that the crashing thread's frames name, innermost first.
    std::vector<std::string> frames;
};

class CrashHandlerTest : public ::testing::TestWithParam<Case> {};

TEST_P(CrashHandlerTest, EndsWithCode3AndLeavesAReportInThePrivateFolder) {
    const Case& c = GetParam();
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/konfa-crash-XXXXXX";
    fs::path root = mkdtemp(pattern);
    fs::path reporter = root / "reporter";
    // The script writes its arguments to a side file and then renames it, so the wait further down
    // cannot find a half-written "reporter.args". The temporary stream closes at the end of the
    // statement, before the script can be started.
    std::ofstream(reporter)
        << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.part\" && mv \"$0.part\" \"$0.args\"\n";
    fs::permissions(reporter, fs::perms::owner_all);
    const std::string program = KONFA_CRASH_PROGRAM;
    const std::string hive = (root / "user.reg").string();
    ProgramRun run = RunProgram({program, c.command, reporter.string()},
                                {"XDG_CACHE_HOME=" + (root / "cache").string(), "KONFA_USER_HIVE=" + hive});
    // A process killed by the signal itself would fail here; the handler has to end it with an
    // ordinary exit.
    ASSERT_TRUE(WIFEXITED(run.status)) << run.status;
    EXPECT_EQ(WEXITSTATUS(run.status), 3);
    int pid = 0;
    ASSERT_EQ(sscanf(run.output.c_str(), "pid %d", &pid), 1);

    // Only the private folder holds files: one dump and one data file.
    fs::path folder = root / "cache" / "ondrix" / "konfa" / "crash";
    struct stat info {};
    // Uses lstat, so a link in the folder's place would show its own mode and not that of its
    // target.
    ASSERT_EQ(lstat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    fs::path dump, data;
    int files = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        ++files;
        std::string name = entry.path().filename().string();
        (name.rfind("dmp", 0) == 0 ? dump : data) = entry.path();
        EXPECT_TRUE(std::regex_match(name, std::regex("(dmp|dat)[A-Za-z0-9]{6}\\.tmp"))) << name;
    }
    EXPECT_EQ(files, 2);
    ASSERT_FALSE(dump.empty());
    ASSERT_FALSE(data.empty());

    // The data file: header, count, 628-byte records; the first is the program.
    std::string bytes = ReadText(data);
    ASSERT_GE(bytes.size(), kCrashDataHeaderSize);
    // The explicit length keeps the two NULs; without it the expected text would stop after six
    // characters.
    EXPECT_EQ(bytes.substr(0, 8), std::string("QK_DMP\0\0", 8));
    uint32_t count = 0;
    memcpy(&count, bytes.data() + 16, 4);
    EXPECT_GE(count, 3u);
    EXPECT_EQ(bytes.size(), kCrashDataHeaderSize + kCrashModuleRecordSize * count);
    std::u16string firstPath;
    // The path starts 104 bytes into the first record as UTF-16, low byte first, and ends at a
    // zero pair: 2F 00 gives '/'.
    for (size_t at = kCrashDataHeaderSize + 104; bytes[at] != 0 || bytes[at + 1] != 0; at += 2)
        firstPath += static_cast<char16_t>(static_cast<uint8_t>(bytes[at]) | (bytes[at + 1] << 8));
    EXPECT_EQ(std::string(firstPath.begin(), firstPath.end()), fs::canonical(program).string());

    // The dump: the crashing thread first, with the signal, and its frames named as gdb names them.
    std::string text = ReadText(dump);
    // The space after the number keeps signal 6 from matching a line for signal 64.
    EXPECT_NE(text.find("signal " + std::to_string(c.signal) + " "), std::string::npos)
        << text.substr(0, 400);
    EXPECT_EQ(text.find("reason uncaught exception") != std::string::npos, c.uncaught);
    size_t crashed = text.find(" crashed\n");
    ASSERT_NE(crashed, std::string::npos);
    // Cuts out the crashed thread's section alone, up to the next thread or the end of the text,
    // so that frames of other threads cannot satisfy the checks.
    size_t next = text.find("\nthread ", crashed);
    std::string thread = text.substr(crashed, next == std::string::npos ? std::string::npos : next - crashed);
    EXPECT_NE(thread.find("<signal handler called>"), std::string::npos);
    // Captures the name, the decimal distance into the function and the hexadecimal offset in the
    // file. Frames of shared libraries carry another path and are passed over.
    std::regex frame("#\\d+ 0x[0-9a-f]+ in (.+) \\+ (\\d+) \\(" + fs::canonical(program).string() +
                     " \\+ 0x([0-9a-f]+)\\)");
    std::vector<std::string> named;
    int compared = 0;
    for (std::sregex_iterator it(thread.begin(), thread.end(), frame), end; it != end; ++it) {
        std::string name = (*it)[1];
        named.push_back(name);
        uint64_t offset = std::stoull((*it)[3], nullptr, 16);
        std::string gdb = GdbSymbol(program, offset);
        // gdb leaves out "+ 0" at the very start of a function, so the same is done here.
        std::string ours = (*it)[2] == "0" ? name : name + " + " + std::string((*it)[2]);
        EXPECT_EQ(ours, gdb);
        ++compared;
    }
    // Without this, a dump with no matching frame would pass the loop above unchecked.
    EXPECT_GT(compared, 0) << thread;
    size_t at = 0;
    for (const auto& expected : c.frames) {
        // Each search starts after the previous hit, so the order counts but other frames may lie
        // between. If WriteThroughNull is at index 0, WorkerBody is sought from index 1. Matching
        // the start of the name allows for a parameter list after it.
        auto found = std::find_if(named.begin() + static_cast<long>(at), named.end(),
                                  [&](const std::string& name) { return name.find(expected) == 0; });
        EXPECT_NE(found, named.end()) << expected << " in\n" << thread;
        if (found != named.end())
            at = static_cast<size_t>(found - named.begin()) + 1;
    }
    // The secret on the heap is not in the dump, in text or in stack bytes.
    std::string marker = "HEAPMARKER-" + std::to_string(pid * 7 + 12345) + "-SECRET";
    EXPECT_EQ(text.find(marker), std::string::npos);
    EXPECT_EQ(text.find(Hex(marker)), std::string::npos);

    // The registry value names both files; the reporter got the data file, then the dump.
    setenv("KONFA_USER_HIVE", hive.c_str(), 1);
    RegistryStore::UseFiles();
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\Ondrix\\Konfa\\CrashDump", 0, KEY_READ, &key), 0u);
    char16_t name[64];
    DWORD nameLength = 64;
    DWORD type = 0;
    uint8_t value[4096];
    DWORD size = sizeof value;
    ASSERT_EQ(RegEnumValue(key, 0, name, &nameLength, nullptr, &type, value, &size), 0u);
    RegCloseKey(key);
    EXPECT_EQ(type, REG_MULTI_SZ);
    EXPECT_EQ(nameLength, 16u);
    // The size comes back in bytes, two for each character.
    std::u16string multi(reinterpret_cast<char16_t*>(value), size / 2);
    // Each string ends in a NUL and one more ends the list. They are added as characters, because
    // the literal "\0" would append nothing.
    std::string expected = dump.string() + '\0' + data.string() + '\0' + '\0';
    EXPECT_EQ(std::string(multi.begin(), multi.end()), expected);
    fs::path args = root / "reporter.args";
    // The reporter may still be running after the program has ended, so this waits up to 6000
    // times 10 ms, about a minute. If the file never comes, the comparison below fails on an empty
    // text.
    for (int i = 0; i < 6000 && !fs::exists(args); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ReadText(args), data.string() + "\n" + dump.string() + "\n");
    // A failed ASSERT returns earlier, which leaves the folder in place to look at.
    fs::remove_all(root);
}

// "segv" faults in a worker thread, so main is not among its frames. The last argument makes the
// command the test's name, so commands must stay unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Commands, CrashHandlerTest,
    ::testing::Values(Case{"segv", SIGSEGV, false, {"crashtest::WriteThroughNull", "crashtest::WorkerBody"}},
                      Case{"abort", SIGABRT, false, {"main"}},
                      Case{"fpe", SIGFPE, false, {"crashtest::DivideByZero", "main"}},
                      Case{"throw", SIGABRT, true, {"crashtest::ThrowNobodyCatches", "main"}}),
    [](const auto& info) { return std::string(info.param.command); });

TEST(CrashHandler, AProgramThatEndsNormallyLeavesNothing) {
    char pattern[] = "/tmp/konfa-crash-XXXXXX";
    fs::path root = mkdtemp(pattern);
    ProgramRun run = RunProgram(
        {KONFA_CRASH_PROGRAM, "none", (root / "reporter").string()},
        {"XDG_CACHE_HOME=" + (root / "cache").string(), "KONFA_USER_HIVE=" + (root / "user.reg").string()});
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    // Even an empty crash folder fails this, so the folder may not be made before there is
    // something to put in it.
    EXPECT_FALSE(fs::exists(root / "cache" / "ondrix" / "konfa" / "crash"));
    fs::remove_all(root);
}

// The dump of a running program's own state: written into the file it names while it waits, with every
// thread and the requesting thread's frames named as gdb names them; the program goes on and ends
// normally, and nothing is left in the crash folder.
TEST(CrashHandler, AStateDumpIsWrittenIntoTheNamedFileAndTheProgramGoesOn) {
    char pattern[] = "/tmp/konfa-crash-XXXXXX";
    fs::path root = mkdtemp(pattern);
    fs::path target = root / "KonfaState.dmp";
    const std::string program = KONFA_CRASH_PROGRAM;
    ProgramRun run = RunProgram(
        {program, "state", (root / "reporter").string(), target.string()},
        {"XDG_CACHE_HOME=" + (root / "cache").string(), "KONFA_USER_HIVE=" + (root / "user.reg").string()});
    ASSERT_TRUE(WIFEXITED(run.status)) << run.status;
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    // The number is what the dump call returned; the program prints -1 when it cannot create the
    // file.
    EXPECT_NE(run.output.find("state 0\n"), std::string::npos) << run.output;
    int pid = 0;
    ASSERT_EQ(sscanf(run.output.c_str(), "pid %d", &pid), 1);
    EXPECT_FALSE(fs::exists(root / "cache" / "ondrix" / "konfa" / "crash"));
    EXPECT_FALSE(fs::exists(root / "reporter.args"));

    std::string text = ReadText(target);
    EXPECT_EQ(text.rfind("konfa crash dump 1\n", 0), 0u) << text.substr(0, 200);
    EXPECT_NE(text.find("reason application state\n"), std::string::npos);
    // The newline in front ties the match to the start of a line, so the word elsewhere in the
    // dump does no harm.
    EXPECT_EQ(text.find("\nsignal "), std::string::npos);
    // Both threads, the requesting one first, named as gdb names them.
    size_t requested = text.find(" requested\n");
    ASSERT_NE(requested, std::string::npos) << text.substr(0, 400);
    size_t other = text.find("\nthread ", requested);
    // Asserted, because the cuts below need a real position.
    ASSERT_NE(other, std::string::npos);
    std::string first = text.substr(requested, other - requested);
    // With no third thread the inner find gives npos; the length is then still huge, and substr
    // stops at the end of the text.
    std::string second = text.substr(other, text.find("\nthread ", other + 1) - other);
    const std::string canonical = fs::canonical(program).string();
    std::regex frame("#\\d+ 0x[0-9a-f]+ in (.+) \\+ (\\d+) \\(" + canonical + " \\+ 0x([0-9a-f]+)\\)");
    // Collects the names of one thread's program frames and, on the way, checks each against gdb,
    // so calling it is a test in itself.
    auto names = [&](const std::string& thread) {
        std::vector<std::string> found;
        for (std::sregex_iterator it(thread.begin(), thread.end(), frame), end; it != end; ++it) {
            std::string name = (*it)[1];
            std::string ours = (*it)[2] == "0" ? name : name + " + " + std::string((*it)[2]);
            EXPECT_EQ(ours, GdbSymbol(program, std::stoull((*it)[3], nullptr, 16)));
            found.push_back(name);
        }
        return found;
    };
    auto has = [](const std::vector<std::string>& found, const std::string& name) {
        return std::any_of(found.begin(), found.end(),
                           [&](const std::string& f) { return f.find(name) == 0; });
    };
    // The worker is held in its wait while the dump is made, so its section has to show
    // WaitingWorker.
    std::vector<std::string> requester = names(first);
    EXPECT_TRUE(has(requester, "crashtest::DumpOwnState")) << first;
    EXPECT_TRUE(has(requester, "main")) << first;
    EXPECT_TRUE(has(names(second), "crashtest::WaitingWorker")) << second;
    EXPECT_NE(text.find("\nmodule "), std::string::npos);
    std::string marker = "HEAPMARKER-" + std::to_string(pid * 7 + 12345) + "-SECRET";
    EXPECT_EQ(text.find(marker), std::string::npos);
    EXPECT_EQ(text.find(Hex(marker)), std::string::npos);
    fs::remove_all(root);
}

} // namespace
} // namespace ondrix::platform
