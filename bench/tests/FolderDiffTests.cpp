// Runs konfa-folderdiff as an unprivileged user on folders it cannot fully read: a subfolder it may not
// list, a root that does not exist, a file given as a root. Each is counted apart and ends the program
// with status 2, the status `diff -rq` gives the same folders as the same user.

#include "tests/support/ProgramRun.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <map>
#include <optional>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using konfa::testing::TempDir;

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

// The program (found on PATH) run as the given user and group, with the environment's variables set.
ProgramRun RunAs(uid_t user, gid_t group, std::vector<std::string> arguments,
                 const std::map<std::string, std::optional<std::string>>& environment = {}) {
    std::vector<char*> argv;
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    int out[2], err[2];
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        if (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 || ::setuid(user) != 0) {
            ::_exit(126);
        }
        for (const auto& [name, value] : environment) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            }
        }
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    ProgramRun run;
    run.err = ReadAll(err[0]);
    run.out = ReadAll(out[0]);
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(FolderDiff, FoldersThatCannotBeReadFailTheRunLikeDiff) {
    const passwd* nobody = ::getpwnam("nobody");
    if (::geteuid() != 0 || !nobody) {
        GTEST_SKIP() << "needs to run as root with a user \"nobody\" to drop to";
    }
    TempDir dir;
    // The unprivileged user must reach the folders; only "locked" is closed to it.
    ::chmod(dir.Path().c_str(), 0755);
    dir.Write("l/same.txt", "1\n");
    dir.Write("r/same.txt", "1\n");
    dir.Write("l/sub/locked/x.txt", "1\n");
    dir.Write("r/sub/locked/x.txt", "1\n");
    dir.Write("r/extra.txt", "1\n");
    dir.Write("afile", "1\n");
    for (const auto& entry : fs::recursive_directory_iterator(dir.Path())) {
        ::chmod(entry.path().c_str(), entry.is_directory() ? 0755 : 0644);
    }
    ::chmod((dir / "l/sub/locked").c_str(), 0);
    // The build may be below a home folder the user cannot enter: it runs a copy of the program.
    const konfa::testing::ReachableProgram program = konfa::testing::CopyForOtherUsers(
        KONFA_FOLDERDIFF_PROGRAM, dir / "program", {"fsprovider.so", "vfsproviders.ini"});
    const std::string l = (dir / "l").string(), r = (dir / "r").string();
    struct Case {
        std::string first, second;
        int status;
        std::string summary;
        std::string listed;
    } cases[] = {
        {l, r, 2, "same=1 different=0 left=0 right=2 failed=1\n", "failed\tsub/locked\n"},
        {(dir / "missing").string(), r, 2, "same=0 different=0 left=0 right=3 failed=0\n", ""},
        {(dir / "afile").string(), r, 2, "same=0 different=0 left=0 right=3 failed=0\n", ""},
        {r, r, 0, "same=3 different=0 left=0 right=0 failed=0\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first + " " + c.second);
        ProgramRun run = RunAs(nobody->pw_uid, nobody->pw_gid,
                               {program.program.string(), "-l", c.first, c.second}, program.environment);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.out.find(c.summary), std::string::npos) << run.out;
        if (!c.listed.empty()) {
            EXPECT_NE(run.out.find(c.listed), std::string::npos) << run.out;
        }
        // The error names the folder that could not be read.
        if (c.status != 0) {
            const std::string named = c.first == l ? (dir / "l/sub/locked").string() : c.first;
            EXPECT_NE(run.err.find(named), std::string::npos) << run.err;
        } else {
            EXPECT_EQ(run.err, "");
        }
        if (c.first != (dir / "afile").string()) {
            EXPECT_EQ(RunAs(nobody->pw_uid, nobody->pw_gid, {"diff", "-rq", c.first, c.second}).status,
                      c.status);
        }
    }
    ::chmod((dir / "l/sub/locked").c_str(), 0755);
}

} // namespace
