// Starting a program from an argument vector and waiting for it to end.
#include "platform/ChildProcess.h"

#include "platform/ToolkitDrawing.h"

#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>

namespace ondrix::platform {

// Runs a program to its end and maps results to exit statuses and back. A result counts as started
// only after the wait has succeeded; otherwise its error holds an errno value.
ChildResult RunAndWait(const std::vector<std::string>& arguments) {
    ChildResult result;
    if (arguments.empty() || arguments.front().empty()) {
        result.error = ENOENT;
        return result;
    }
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const auto& argument : arguments) {
        // The pointers borrow the caller's strings, which outlive the spawn.
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    std::vector<char*> environment = ChildEnvironment();
    int error = ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environment.data());
    if (error != 0) {
        result.error = error;
        return result;
    }
    int status = 0;
    // A signal can interrupt the wait, which is then repeated.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            result.error = errno;
            return result;
        }
    }
    result.started = true;
    // A child ended by a signal gets 128 plus its number, as in a shell: 9 gives 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

int ExitStatusOfResult(HRESULT result) {
    if (result == S_OK) {
        return 0;
    }
    if (result == HRESULT_FROM_WIN32(ERROR_CANCELLED)) {
        return kExitStatusDeclined;
    }
    // Win32 code 1 is left out because status 1 is the general failure below.
    if (FAILED(result) && HRESULT_FACILITY(result) == FACILITY_WIN32 && HRESULT_CODE(result) >= 2 &&
        HRESULT_CODE(result) < kExitStatusDeclined) {
        return static_cast<int>(HRESULT_CODE(result));
    }
    return 1;
}

// Reverses ExitStatusOfResult, though failures folded into 1 come back as E_FAIL.
HRESULT ResultOfExitStatus(int status) {
    if (status == 0) {
        return S_OK;
    }
    if (status == kExitStatusDeclined) {
        return HRESULT_FROM_WIN32(ERROR_CANCELLED);
    }
    if (status >= 2 && status < kExitStatusDeclined) {
        return HRESULT_FROM_WIN32(static_cast<uint32_t>(status));
    }
    return E_FAIL;
}

} // namespace ondrix::platform
