// Programs run from an argument vector (no shell reads it), and the exit status convention that carries
// a result between the system's programs.
#include "platform/ChildProcess.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

using namespace ondrix::platform;

namespace {

TEST(ChildProcess, ArgumentsReachTheProgramAsTheyAre) {
    // A shell would split, expand or run these; the program gets each one whole.
    ChildResult run =
        RunAndWait({"/bin/sh", "-c", "[ \"$1\" = 'a b;$(false)' ] && [ \"$2\" = '*' ] && exit 7", "sh",
                    "a b;$(false)", "*"});
    EXPECT_TRUE(run.started);
    EXPECT_EQ(run.status, 7);
    ChildResult killed = RunAndWait({"/bin/sh", "-c", "kill -TERM $$"});
    EXPECT_EQ(killed.status, 128 + SIGTERM);
    ChildResult missing = RunAndWait({"no-such-program-of-konfa"});
    EXPECT_FALSE(missing.started);
    EXPECT_EQ(missing.error, ENOENT);
    EXPECT_FALSE(RunAndWait({}).started);
}

TEST(ChildProcess, ExitStatusesCarryResultsBothWays) {
    struct Case {
        HRESULT result;
        int status;
        HRESULT back;
    };
    const Case cases[] = {
        {S_OK, 0, S_OK},
        {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), 2, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
        {E_ACCESSDENIED, 5, E_ACCESSDENIED},
        {HRESULT_FROM_WIN32(ERROR_CANCELLED), 126, HRESULT_FROM_WIN32(ERROR_CANCELLED)},
        // Outside what 8 bits can carry: a plain failure, never a success or another Win32 code.
        {E_FAIL, 1, E_FAIL},
        {S_FALSE, 1, E_FAIL},
        {HRESULT_FROM_WIN32(ERROR_INVALID_FUNCTION), 1, E_FAIL},
        {HRESULT_FROM_WIN32(ERROR_NO_MORE_ITEMS), 1, E_FAIL},
        {E_UNEXPECTED, 1, E_FAIL},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExitStatusOfResult(c.result), c.status) << std::hex << c.result;
        EXPECT_EQ(ResultOfExitStatus(c.status), c.back) << c.status;
    }
    EXPECT_EQ(ResultOfExitStatus(127), E_FAIL);
    EXPECT_EQ(ResultOfExitStatus(255), E_FAIL);
}

} // namespace
