// The client runner against real child processes (sh and coreutils): where output and error text go,
// what environment the child sees, that it runs in a session of its own, and that a run past its time
// or cancelled kills the whole process group.

#include "platform/Errors.h"
#include "plugins/fsprovider/misc/ComErrors.h"
#include "plugins/fsprovider/tests/VcsTestSupport.h"
#include "plugins/fsprovider/vcsobjects/ClientProcess.h"

#include <chrono>
#include <sstream>
#include <thread>

using namespace ondrix::fsprovider;
using namespace ondrix::fsprovider::testing;

namespace {

// Most tests build a ClientCommand with Shell and pass it to RunCommand, which hands the child an
// unnamed temporary file for its output and reads that file back once the child has ended. Tests
// that expect a refusal go through Failure instead, which turns the thrown ComException into its
// result code and text. The two message ids are the Git ones, so a failure can be recognised by
// its Git wording. The BufferedReader tests at the end need no child process and read from
// descriptors over fixed bytes.
constexpr ClientMessages kMessages{IDS_GIT_COMMUNICATION_FAILED, IDS_GIT_CLIENT_MISSING};

// The script travels as the single argument after -c, so sh does all the parsing and the runner
// needs no shell of its own.
ClientCommand Shell(const std::string& script) {
    ClientCommand command;
    command.program = "sh";
    command.arguments = {"-c", script};
    return command;
}

// Rewinds first, because the file position stands wherever the writing left it and a read from the
// end would return nothing. A read error ends the loop just as the end of the file does, so the
// text read so far is returned.
std::string ReadOutput(int fd) {
    RewindOutput(fd);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

struct Outcome {
    ClientResult result;
    std::string output;
};

// The file object must live until ReadOutput is done, since its descriptor is the only way to the
// output. An exception from RunClient passes through, and the output is then not looked at.
Outcome RunCommand(const ClientCommand& command) {
    auto file = CreateTempOutputFile(u"test");
    Outcome outcome;
    outcome.result = RunClient(command, file->Get(), kMessages);
    outcome.output = ReadOutput(file->Get());
    return outcome;
}

// S_OK here means that nothing was thrown, whatever the child's exit code was; the message is then
// left untouched. Exceptions of other types are not caught and fail the test.
HRESULT Failure(const ClientCommand& command, std::u16string* message = nullptr) {
    try {
        RunCommand(command);
    } catch (const ComException& e) {
        if (message) {
            *message = e.Message();
        }
        return e.GetHResult();
    }
    return S_OK;
}

TEST(ClientProcess, OutputGoesToTheFileErrorTextToTheReaderAndTheExitCodeIsKept) {
    // The doubled backslashes leave \n for the child's printf to turn into line breaks. A non-zero
    // exit is an ordinary result and not an exception, which is why RunCommand can return the 3.
    Outcome run = RunCommand(Shell("printf 'one\\ntwo'; printf 'warn\\n' >&2; exit 3"));
    EXPECT_EQ(run.output, "one\ntwo");
    EXPECT_EQ(run.result.errorText, "warn\n");
    EXPECT_EQ(run.result.exitCode, 3);
}

TEST(ClientProcess, ErrorTextLongerThanAPipeIsReadWhole) {
    // 300000 bytes are more than the 65536 a Linux pipe holds by default. The child blocks in its
    // write until the parent reads, so the error text has to be drained while the child still
    // runs; otherwise "done" would never be printed.
    Outcome run = RunCommand(Shell("head -c 300000 /dev/zero | tr '\\0' x >&2; echo done"));
    EXPECT_EQ(run.result.errorText, std::string(300000, 'x'));
    EXPECT_EQ(run.output, "done\n");
    EXPECT_EQ(run.result.exitCode, 0);
}

TEST(ClientProcess, ArgumentsReachTheChildAsTheyAreWithoutAShell) {
    ClientCommand command;
    command.program = "printf";
    // printf repeats its format for each remaining argument, so the six arguments give six bracket
    // pairs and show where one ends and the next begins. A shell in between would have split "a b"
    // and replaced $HOME.
    command.arguments = {"[%s]", "a b", "$HOME", "; rm -rf x", "-n", "'q'", "ü"};
    EXPECT_EQ(RunCommand(command).output, "[a b][$HOME][; rm -rf x][-n]['q'][ü]");
}

TEST(ClientProcess, AMissingClientIsReportedAsMissing) {
    ClientCommand command;
    command.program = "konfa-no-such-client";
    std::u16string message;
    EXPECT_EQ(Failure(command, &message), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_NE(message.find(u"Can't find the Git command line utility"), std::u16string::npos) << U8(message);
}

TEST(ClientProcess, AnEmptyWorkingFolderIsRefused) {
    ClientCommand command = Shell("true");
    // An empty string counts as a folder that was given. It differs from leaving the field unset,
    // as Shell does, which lets the run go ahead.
    command.workingFolder = "";
    std::u16string message;
    EXPECT_EQ(Failure(command, &message), HRESULT_FROM_WIN32(ERROR_DIRECTORY));
    EXPECT_NE(message.find(u"An error occurred while communicating with Git."), std::u16string::npos);
}

TEST(ClientProcess, TheChildRunsInTheGivenFolder) {
    konfa::testing::TempDir folder;
    ClientCommand command = Shell("pwd -P");
    // pwd -P prints the path with symbolic links resolved, so the expected path is resolved as
    // well; a temporary folder behind a link would fail the comparison otherwise.
    command.workingFolder = std::filesystem::canonical(folder.Path()).string();
    EXPECT_EQ(RunCommand(command).output, *command.workingFolder + "\n");
}

TEST(ClientProcess, TheEnvironmentIsFixedForPlainOutput) {
    ::setenv("GIT_DIR", "/elsewhere", 1);
    ::setenv("Git_Work_Tree", "/elsewhere", 1);
    ::setenv("KONFA_KEPT", "kept", 1);
    ::setenv("LC_ALL", "de_DE.UTF-8", 1);
    ClientCommand command = Shell("env");
    // The prefix is matched without regard to case: Git_Work_Tree has to disappear along with
    // GIT_DIR.
    command.removedPrefixes = {"GIT_"};
    // These entries win over inherited ones of the same name, so KONFA_KEPT arrives as "replaced"
    // and its old value is gone.
    command.environment = {"HGPLAIN=1", "KONFA_KEPT=replaced"};
    std::string env = RunCommand(command).output;
    ::unsetenv("GIT_DIR");
    ::unsetenv("Git_Work_Tree");
    ::unsetenv("KONFA_KEPT");
    ::unsetenv("LC_ALL");
    EXPECT_EQ(env.find("GIT_DIR="), std::string::npos);
    EXPECT_EQ(env.find("Git_Work_Tree="), std::string::npos);
    // The command asks for no locale, yet the runner replaces the inherited German one. The line
    // breaks on both sides make the search match a whole line, name and value.
    EXPECT_NE(env.find("\nLC_ALL=C.UTF-8\n"), std::string::npos);
    EXPECT_EQ(env.find("de_DE"), std::string::npos);
    EXPECT_NE(env.find("\nHGPLAIN=1\n"), std::string::npos);
    EXPECT_NE(env.find("KONFA_KEPT=replaced"), std::string::npos);
    EXPECT_EQ(env.find("KONFA_KEPT=kept"), std::string::npos);
    EXPECT_NE(env.find("PATH="), std::string::npos);
}

TEST(ClientProcess, TheChildLeadsASessionWithoutATerminalAndReadsItsInput) {
    // Field 6 of /proc/PID/stat is the session; a session leader's is its own process id.
    ClientCommand command = Shell("read secret; echo \"[$secret]\"; echo $$; cut -d' ' -f6 /proc/$$/stat");
    // The line break ends the shell's read and is not part of the value; the blank inside stays
    // because read fills a single variable.
    command.input = "pass word\n";
    Outcome run = RunCommand(command);
    // The three lines are the echoed input, the shell's own process id and its session. cut is a
    // separate process but reads the stat file of $$, so the session is that of the shell.
    std::istringstream lines(run.output);
    std::string echoed, pid, session;
    std::getline(lines, echoed);
    std::getline(lines, pid);
    std::getline(lines, session);
    EXPECT_EQ(echoed, "[pass word]");
    EXPECT_EQ(pid, session);
}

TEST(ClientProcess, AChildThatNeverReadsItsInputEndsNormally) {
    // With the parent's SIGPIPE at its default, a write into a pipe nobody reads would end the test.
    ::signal(SIGPIPE, SIG_DFL);
    // Whether the child exits before or after the parent writes is a matter of timing, so one run
    // proves little; twenty give both orders a chance.
    for (int i = 0; i < 20; ++i) {
        ClientCommand command = Shell("exit 0");
        command.input = "secret\n";
        EXPECT_EQ(RunCommand(command).result.exitCode, 0);
    }
}

TEST(ClientProcess, ARunPastItsTimeIsStoppedWithItsWholeGroup) {
    // The background sleep keeps the error pipe open: the run ends quickly only when it is killed too.
    ClientCommand command = Shell("sleep 30 & sleep 30");
    command.timeout = std::chrono::milliseconds(300);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Failure(command), HRESULT_FROM_WIN32(ERROR_TIMEOUT));
    // The bound lies far above the 300 ms limit and far below the 30 seconds of either sleep, so
    // waiting for a surviving sleep would show.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(ClientProcess, ACancelledRunIsStopped) {
    std::atomic<bool> cancel{false};
    ClientCommand command = Shell("sleep 30 & sleep 30");
    // The callback refers to the local flag, which is atomic because the canceller thread sets it
    // while the run is under way.
    command.cancelled = [&] { return cancel.load(); };
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        cancel = true;
    });
    auto start = std::chrono::steady_clock::now();
    std::u16string message;
    EXPECT_EQ(Failure(command, &message), HRESULT_FROM_WIN32(ERROR_CANCELLED));
    // The thread has to be joined before its object is destroyed, or the program would be
    // terminated.
    canceller.join();
    EXPECT_EQ(message, u"The operation was cancelled.");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(ClientProcess, TheHostsJobCancellationStopsTheRun) {
    ComPtr<FakeHost> host{new FakeHost};
    // Questions one and two are answered with no and the third with yes, so at least three must
    // have been asked. This shows that the runner keeps asking during the run.
    host->abandonAfter = 2;
    ClientCommand command = Shell("sleep 30");
    command.cancelled = HostCancellation(host.Get());
    EXPECT_EQ(Failure(command), HRESULT_FROM_WIN32(ERROR_CANCELLED));
    EXPECT_GE(host->abandonedQuestions.load(), 3);
    // Without a host there is nobody to ask, and the callback tests as empty.
    EXPECT_FALSE(HostCancellation(nullptr));
}

TEST(ClientProcess, TheOutputFileHasNoName) {
    konfa::testing::TempDir folder;
    // The old value is copied before setenv changes the variable, as the pointer from getenv may
    // not survive that.
    std::string saved = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    ::setenv("TMPDIR", folder.Path().c_str(), 1);
    auto file = CreateTempOutputFile(u"test");
    // Checked while the file is still open, so the folder is not empty merely because the file was
    // already closed.
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
    saved.empty() ? ::unsetenv("TMPDIR") : ::setenv("TMPDIR", saved.c_str(), 1);
    EXPECT_FALSE(file->IsNone());
}

TEST(BufferedReader, EmptyLinesAreLinesAndOnlyTheEndOfTheDataEndsTheReading) {
    struct Case {
        std::string data;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {}},
        {"a\nb", {"a", "b"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\n\n\nb\n", {"a", "", "", "b"}},
        {"\n", {""}},
        {"\r\n", {""}},
        {"x\ry\n", {"x\ry"}},
        {std::string(25000, 'l') + "\nz", {std::string(25000, 'l'), "z"}},
    };
    for (const Case& c : cases) {
        OsHandle fd(DescriptorOver(c.data));
        BufferedReader reader(fd.Get());
        std::vector<std::string> lines;
        std::string line;
        // The return value alone ends the loop, since an empty line is valid data: "\n" gives one
        // empty line and "" gives none. The same string is reused, so each call has to replace its
        // contents.
        while (reader.ReadLine(line)) {
            lines.push_back(line);
        }
        EXPECT_EQ(lines, c.lines) << c.data.substr(0, 20);
    }
}

TEST(BufferedReader, LinesAreDecodedAsUtf8) {
    // The literal is split after \xff because the following "a" is a hex digit and would be read
    // as part of the escape.
    OsHandle fd(DescriptorOver("\xc3\xa4\xe2\x82\xac\n\xff"
                               "a\n"));
    BufferedReader reader(fd.Get());
    std::u16string line;
    ASSERT_TRUE(reader.ReadLine(line));
    EXPECT_EQ(line, u"ä€");
    ASSERT_TRUE(reader.ReadLine(line));
    // The byte 0xff is not valid UTF-8. The line must still arrive with the "a" after it intact;
    // what stands in for the bad byte is left open.
    EXPECT_EQ(line.back(), u'a');
    EXPECT_FALSE(reader.ReadLine(line));
}

} // namespace
