// The launchers' command line: switches, positional items and the paths made absolute for konfa.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

// The shell has split the words already, so each argument is one token as it stands. A token beginning
// with '-' is a switch (stored without it); any other non-empty token, a path beginning with '/' included,
// is positional. The first positional token is the program's own path.

namespace compareutil {

struct CommandLine {
    // Ordered by plain byte comparison, so launchers that visit every switch see them in that order.
    std::set<std::string> switches;
    std::vector<std::string> positional;
};

CommandLine ParseCommandLine(int argc, const char* const* argv);

// The value of the switch "name:value" (exact case); the last in set order wins; empty when absent.
std::string GetOptionValue(const std::set<std::string>& switches, const std::string& name);

// The text's leading decimal number minus 1: a 0-based line; -1 for empty, non-numeric or "0".
int ParseIndexArgument(const std::string& text);

// `path` made absolute against `folder`, lexically: "." and ".." folded, no symbolic link resolved.
std::string MakeAbsolute(const std::string& path, const std::string& folder);

// The current folder; empty when it cannot be read.
std::string CurrentFolder();

// Each item konfa reads as a local path (`isLocalPath` asks it) becomes absolute against the current
// folder; URLs of plug-in file systems stay as typed, and of an archive path "archive:(outer)inner" only
// a local outer location is made absolute. Names are case-sensitive here, so no component is rewritten.
void MakeAbsolutePaths(std::vector<std::string>& items,
                       const std::function<bool(const std::string&)>& isLocalPath);

} // namespace compareutil
