// Runs a program for a test: its argument vector, extra environment, captured output and exit status.
#pragma once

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

} // namespace konfa::testing
