// The crash handler: a fault on any thread becomes a dump, a crash data file and the crash reporter.
#pragma once

#include "platform/SignalStack.h"

#include <cstddef>
#include <filesystem>
#include <string>

// A fault (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) or an exception nothing caught stops the program in
// a signal handler that only wakes a helper process and waits. The helper was forked at start-up, before
// any thread, and may read its parent (PR_SET_PTRACER): it stops every thread, unwinds their stacks,
// lists the modules, writes the dump and the crash data file into the private crash folder, records them
// in the registry and starts the crash reporter. The program then ends with exit code 3. All the work that
// needs memory, files and a dynamic loader happens in the helper, never in the crashed process.

namespace ondrix::platform {

inline constexpr int kCrashExitCode = 3;

struct CrashHandlerOptions {
    // The crash reporter, started with the data file's and the dump's paths; empty: "crashpost" beside
    // the program's own file.
    std::filesystem::path reporter;
};

// Call first thing in main, before any thread exists. False (and nothing installed) in sanitizer builds,
// whose own handlers report faults, or when the helper cannot be started.
bool InstallCrashHandler(const CrashHandlerOptions& options = {});
bool IsCrashHandlerInstalled();

// Writes the dump of the running program (its threads' registers, frames and stacks and its modules, as
// after a crash) into the file, which the caller has made; the helper reads the program while it waits
// here, and the program goes on. 0 when written, else an errno: ENOSYS when no handler is installed.
int WriteApplicationStateDump(const std::filesystem::path& file);

// The private folder that holds the dumps and crash data files: "ondrix/konfa/crash" under the user's
// cache folder ($XDG_CACHE_HOME, else ~/.cache), made with mode 0700 when missing. Empty when it cannot be
// made, is not a folder of this user's, or others may enter it.
std::filesystem::path CrashFolder();

} // namespace ondrix::platform
