// The arguments a version-control launcher takes: the positional words after its own path, at most a
// fixed number of them.
#include "launchers/compareutil/LauncherArguments.h"

namespace compareutil {

LauncherArguments ReadLauncherArguments(int argc, const char* const* argv, size_t maximum) {
    LauncherArguments result;
    result.line = ParseCommandLine(argc, argv);
    result.arguments = result.line.positional;
    if (!result.arguments.empty())
        result.arguments.erase(result.arguments.begin());
    if (result.arguments.size() > maximum)
        result.arguments.resize(maximum);
    for (const char* name : {"?", "h", "H"})
        if (result.line.switches.count(name) != 0)
            result.help = true;
    return result;
}

LauncherArguments ReadPositionalArguments(int argc, const char* const* argv, size_t count) {
    if (argc < 1 || static_cast<size_t>(argc - 1) != count)
        return ReadLauncherArguments(argc, argv, count);
    LauncherArguments result;
    for (int i = 1; i < argc; ++i)
        result.arguments.push_back(argv[i] != nullptr ? argv[i] : "");
    return result;
}

} // namespace compareutil
