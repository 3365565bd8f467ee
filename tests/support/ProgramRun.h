// Runs a program for a test: its argument vector, extra environment, captured output and exit status.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace konfa::testing {

// Runs a program for a test: its argument vector, extra environment, captured output and exit status.
struct ProgramRun {
    std::vector<std::string> arguments;
    // Set (or, with no value, removed) on top of this process's environment.
    std::map<std::string, std::optional<std::string>> environment;
    // Standard input: this text through a pipe (closed at its end), never a terminal.
    std::string input;
    // When set, the child drops to this user and group before it starts the program.
    std::optional<unsigned> user;
};

struct ProgramResult {
    // The exit status, or 128 plus the signal; -1 when the program could not be started.
    int status = -1;
    std::string out;
    std::string err;
};

ProgramResult RunProgram(const ProgramRun& run);

// The uid and gid of the user "nobody".
constexpr unsigned kNobody = 65534;

// A built program copied where every user can run it, for a test that runs it as another user: the build
// and the source tree may sit below a home folder only its owner can enter. `program` is the copy; the
// shared libraries it and its companions load from outside the system's folders are copied beside it, as
// are the resources KONFA_RESOURCE_DIR names; `environment` is what the copy runs with to find them
// (LD_LIBRARY_PATH, KONFA_RESOURCE_DIR).
struct ReachableProgram {
    std::filesystem::path program;
    std::map<std::string, std::optional<std::string>> environment;
};

// Copies the program into the folder (made, with everything in it, readable by every user), with the
// companions, files of the program's own folder it loads (plug-in modules, their lists); the folder's
// parents must be ones every user may pass through.
ReachableProgram CopyForOtherUsers(const std::filesystem::path& program, const std::filesystem::path& folder,
                                   const std::vector<std::string>& companions = {});

} // namespace konfa::testing
