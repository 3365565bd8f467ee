// The arguments a version-control launcher takes: the positional words after its own path, at most a
// fixed number of them.
#pragma once

#include "launchers/compareutil/CommandLine.h"

#include <string>
#include <vector>

namespace compareutil {

struct LauncherArguments {
    CommandLine line;
    // The positional words without the program's path, the surplus beyond the maximum dropped.
    std::vector<std::string> arguments;
    // -? or -h (any case) was given.
    bool help = false;
};

LauncherArguments ReadLauncherArguments(int argc, const char* const* argv, size_t maximum);

// For a caller whose layout is a fixed number of arguments (git's external diff passes seven): exactly
// `count` arguments after the program's path are taken by position as they stand, so a file named
// "-wait" or "-title1:x" is a path and never a switch; any other number is read as
// ReadLauncherArguments reads it (switches ignored, -? and -h asking for the usage).
LauncherArguments ReadPositionalArguments(int argc, const char* const* argv, size_t count);

} // namespace compareutil
