// compare and ccompare: two or three files or folders, and a merged-output file, opened in konfa.
#pragma once

#include "launchers/compareutil/Conversation.h"

#include <string>

namespace compareutil {

// The usage text; ccompare waits by default and says so.
std::string CompareUsage(bool console);

// The whole program: the exit status.
int RunCompareLauncher(int argc, const char* const* argv, bool console);

} // namespace compareutil
