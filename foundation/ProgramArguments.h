// Program arguments as one line of text a user may read and edit, and back again.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Program arguments as one line of text a user may read and edit, and back again. A program is always run
// from an argument vector, never through a shell, so the split must be the exact inverse of the quoting.
namespace ondrix::base {

// The argument as it appears in an editable line: left bare when it holds no space, tab, '"' or '\' and is
// not empty; otherwise between double quotes with '"' and '\' written as '\"' and '\\'.
std::u16string QuoteProgramArgument(std::u16string_view argument);

// The arguments quoted and separated by one space.
std::u16string JoinProgramArguments(const std::vector<std::u16string>& arguments);

// Splits a line into arguments: runs of spaces and tabs separate them; '"' opens and closes quoting, inside
// and outside quotes '\"' and '\\' stand for '"' and '\', and any other '\' is itself. An unterminated
// quote runs to the end of the line. SplitProgramArguments(JoinProgramArguments(v)) == v for every v.
std::vector<std::u16string> SplitProgramArguments(std::u16string_view line);

} // namespace ondrix::base
