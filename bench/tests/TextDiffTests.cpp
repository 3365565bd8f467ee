// Runs konfa-textdiff as a whole process and reads what it tells the user when a file cannot be used:
// the system's own sentences from the language table, never an empty message.

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

struct ProgramRun {
    int status = -1;
    std::string out;
    std::string err;
};

std::string ReadAll(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

ProgramRun TextDiff(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), KONFA_TEXTDIFF_PROGRAM);
    std::vector<char*> argv;
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    int out[2], err[2];
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    ProgramRun run;
    // Both outputs are short: reading one to its end before the other cannot block the program.
    run.err = ReadAll(err[0]);
    run.out = ReadAll(out[0]);
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

} // namespace

TEST(TextDiff, FilesThatCannotBeUsedAreReportedInTheSystemsOwnWords) {
    konfa::testing::TempDir dir;
    const std::string present = dir.Write("present.txt", "a\nb\n").string();
    const std::string missing = (dir / "missing.txt").string();
    struct Case {
        std::string first;
        std::string expected;
    } cases[] = {
        {missing, "konfa-textdiff: The file \"" + missing +
                      "\" could not be read: The file could not be found. (error 0x80070002)\n"},
        {dir.Path().string(), "konfa-textdiff: The file \"" + dir.Path().string() +
                                  "\" could not be read: Permission to use this item was refused. "
                                  "(error 0x80070005)\n"},
    };
    for (const auto& c : cases) {
        for (const char* mode : {"", "-inline"}) {
            std::vector<std::string> arguments = {c.first, present};
            if (*mode) {
                arguments.insert(arguments.begin(), mode);
            }
            ProgramRun run = TextDiff(arguments);
            EXPECT_EQ(run.status, 2) << c.first << " " << mode;
            EXPECT_EQ(run.err, c.expected) << mode;
            EXPECT_EQ(run.out, "") << mode;
        }
    }
    // Two files it can read compare as before.
    ProgramRun run = TextDiff({present, present});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "blocks=0 removed=0 inserted=0\n");
}
