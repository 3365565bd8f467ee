// Runs konfa-textdiff, konfa-bindiff and konfa-report on files that never end (/dev/zero, a pipe fed
// without end) and on a pipe that ends: the endless ones fail past the user's limit of such files with a
// text naming the file and the limit, and running out of memory first is told in words.

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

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

// The program with the settings store of `hive` and, when addressLimit is not 0, at most that much
// address space.
ProgramRun RunProgram(std::vector<std::string> arguments, const std::string& hive, rlim_t addressLimit = 0) {
    std::vector<char*> argv;
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    int out[2], err[2];
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
    const std::string user = "KONFA_USER_HIVE=" + hive;
    const std::string machine = "KONFA_MACHINE_HIVE=" + hive + ".machine";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::putenv(const_cast<char*>(user.c_str()));
        ::putenv(const_cast<char*>(machine.c_str()));
        if (addressLimit != 0) {
            // Few malloc arenas, each of which reserves address space: the limit is met by the reading.
            ::setenv("MALLOC_ARENA_MAX", "2", 1);
            rlimit limit{addressLimit, addressLimit};
            ::setrlimit(RLIMIT_AS, &limit);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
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

// A FIFO with a writer process behind it: `text` once, or over and over until the reader goes.
class FedPipe {
public:
    FedPipe(const std::string& path, const std::string& text, bool endless) {
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
        m_writer = ::fork();
        if (m_writer == 0) {
            ::signal(SIGPIPE, SIG_DFL);
            const int fd = ::open(path.c_str(), O_WRONLY);
            do {
                if (::write(fd, text.data(), text.size()) < 0) {
                    ::_exit(0);
                }
            } while (endless);
            ::_exit(0);
        }
    }
    ~FedPipe() {
        int status = 0;
        ::waitpid(m_writer, &status, 0);
    }

private:
    pid_t m_writer = -1;
};

class EndlessInputs : public ::testing::Test {
protected:
    // The settings store with the limit of devices and pipes in MiB.
    std::string Hive(int mebibytes) {
        return dir
            .Write("user-" + std::to_string(mebibytes) + ".reg",
                   "#konfa-hive 1\nkey \"Software\\Ondrix\\Konfa\\7.0\"\nvalue \"NonRegularFileReadLimit\" "
                   "dword " +
                       std::to_string(mebibytes) + "\n")
            .string();
    }
    std::vector<std::string> Command(const std::string& program, const std::string& first) {
        if (program == KONFA_REPORT_PROGRAM) {
            return {program, "diff", (dir / "out.diff").string(), first, small};
        }
        return {program, first, small};
    }

    TempDir dir;
    std::string small = dir.Write("small.txt", "y\ny\n").string();
    const std::vector<std::string> programs = {KONFA_TEXTDIFF_PROGRAM, KONFA_BINDIFF_PROGRAM,
                                               KONFA_REPORT_PROGRAM};
};

TEST_F(EndlessInputs, DevicesAndPipesFailPastTheLimitNamingFileAndLimit) {
    const std::string hive = Hive(3);
    for (const std::string& program : programs) {
        SCOPED_TRACE(program);
        ProgramRun run = RunProgram(Command(program, "/dev/zero"), hive);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find("/dev/zero is not a regular file and goes on past 3 MiB"), std::string::npos)
            << run.err;

        const std::string fifo = (dir / "endless").string();
        {
            FedPipe pipe(fifo, std::string(65536, 'y') + "\n", true);
            run = RunProgram(Command(program, fifo), hive);
        }
        ::unlink(fifo.c_str());
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(fifo + " is not a regular file and goes on past 3 MiB"), std::string::npos)
            << run.err;
    }
}

TEST_F(EndlessInputs, APipeThatEndsWithinTheLimitIsCompared) {
    const std::string hive = Hive(1);
    // Exactly the limit is still read; one byte more is not.
    const std::string atLimit(size_t{1} << 20, 'y');
    for (const std::string& program : programs) {
        SCOPED_TRACE(program);
        for (const std::string& text : {std::string("y\ny\n"), atLimit, atLimit + "y"}) {
            const std::string fifo = (dir / "finite").string();
            ProgramRun run;
            {
                FedPipe pipe(fifo, text, false);
                run = RunProgram(Command(program, fifo), hive);
            }
            ::unlink(fifo.c_str());
            if (text.size() > atLimit.size()) {
                EXPECT_EQ(run.status, 2);
                EXPECT_NE(run.err.find("goes on past 1 MiB"), std::string::npos) << run.err;
                continue;
            }
            EXPECT_EQ(run.status, 0) << text.size() << ": " << run.err;
            if (program == KONFA_REPORT_PROGRAM) {
                EXPECT_EQ(TempDir::Read(dir / "out.diff").empty(), text == "y\ny\n");
            } else if (text == "y\ny\n") {
                EXPECT_EQ(run.out, "blocks=0 removed=0 inserted=0\n");
            } else {
                EXPECT_EQ(run.out.rfind("blocks=1 ", 0), 0u) << run.out;
            }
        }
    }
}

TEST_F(EndlessInputs, RunningOutOfMemoryFirstIsToldInWords) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit this test sets";
#endif
    // A limit above what the process may hold: memory runs out before it.
    const std::string hive = Hive(4096);
    for (const std::string& program : programs) {
        SCOPED_TRACE(program);
        ProgramRun run = RunProgram(Command(program, "/dev/zero"), hive, rlim_t{768} << 20);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find("There is not enough memory to finish this operation."), std::string::npos)
            << run.err;
    }
}

} // namespace
