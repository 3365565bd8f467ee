// The setup utility: registration for one user or all, the snapshot switch, and rights through pkexec.
#pragma once

#include "platform/Errors.h"

#include <istream>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace ondrix::setup {

// The setup utility. Options begin with '-' and are compared exactly:
//   -enable-snapshots ARG   the snapshot switch ("true" on, anything else off); needs rights
//   -register-objects       konfa's registration for all users; needs rights
//   -setup-all-users        the registration, the desktop's registration and the snapshot service for
//                           all users; needs rights
//   -setup-for-me           the registration and the desktop's registration for the current user
//   -elevated               marks the copy that setup starts of itself with rights
// The first that applies wins, in that order; without one, the usage text and exit status 1. A run that
// needs rights in a process without them runs setup again through pkexec with the same options and
// "-elevated", and ends with that copy's exit status. The run's result becomes the exit status as
// platform::ExitStatusOfResult says, with the full code on standard error.

struct CommandLine {
    std::set<std::string> options;
    std::vector<std::string> arguments;
};

// Options (the words after a leading '-') into a set, every other non-empty word into the list.
CommandLine ParseCommandLine(const std::vector<std::string>& words);

struct SetupContext {
    std::ostream* out = nullptr;
    std::ostream* err = nullptr;
    std::istream* in = nullptr;
    // The running program's real path and folder (links resolved, no trailing '/').
    std::string programPath;
    std::string programFolder;
    // Whether this process has the rights of the machine's administrator.
    bool elevated = false;
    // Whether to wait for Enter before ending (standard input is a terminal).
    bool promptToQuit = false;
};

// Runs setup over its words (without the program's own name) and returns the exit status.
int RunSetup(const std::vector<std::string>& words, const SetupContext& context);

// Writes the snapshot switch into the machine hive's settings key, which must exist.
HRESULT WriteSnapshotSwitch(bool enabled);

// Whether code may be registered for every user from the folder: it and each folder above it belong
// to root and no one else may change them (a sticky folder above is fine), and so do the programs and
// modules in it that the registration names. `why` gets the reason when not.
bool IsTrustedInstallFolder(const std::string& folder, std::string* why);

} // namespace ondrix::setup
