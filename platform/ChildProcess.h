// Starting a program from an argument vector and waiting for it to end.
#pragma once

#include <string>
#include <vector>

namespace ondrix::platform {

// Starting a program from an argument vector and waiting for it to end. No shell reads the arguments;
// a program name without '/' is looked up on PATH. The child gets this process's environment and
// standard streams.
struct ChildResult {
    // False when the program could not be started; `error` then holds the errno value.
    bool started = false;
    int error = 0;
    // The exit status (0 to 255), or 128 plus the signal number that ended it.
    int status = 0;
};

ChildResult RunAndWait(const std::vector<std::string>& arguments);

} // namespace ondrix::platform
