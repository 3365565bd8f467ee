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

} // namespace compareutil
