// Starting a program from an argument vector and waiting for it to end.
#pragma once

#include "platform/Errors.h"

#include <string>
#include <vector>

namespace ondrix::platform {

// Starting a program from an argument vector and waiting for it to end. No shell reads the arguments;
// a program name without '/' is looked up on PATH. The child gets this process's environment (without what
// was set for the toolkit alone, see ChildEnvironment) and standard streams.
struct ChildResult {
    // False when the program could not be started; `error` then holds the errno value.
    bool started = false;
    int error = 0;
    // The exit status (0 to 255), or 128 plus the signal number that ended it.
    int status = 0;
};

ChildResult RunAndWait(const std::vector<std::string>& arguments);

// How the system's programs that end with an HRESULT (setup) tell it in an exit status of 8 bits: 0 for
// S_OK, the Win32 code of a Win32 failure from 2 to 125, 126 for a request the user declined (as pkexec
// reports it), 1 for anything else. The programs write the full code to standard error.
constexpr int kExitStatusDeclined = 126;
int ExitStatusOfResult(HRESULT result);
// The result an exit status of that convention stands for (E_FAIL for 1 and for statuses outside it).
HRESULT ResultOfExitStatus(int status);

} // namespace ondrix::platform
