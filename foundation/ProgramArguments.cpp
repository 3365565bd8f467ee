// Program arguments as one line of text a user may read and edit, and back again.
#include "ProgramArguments.h"

// Only '"' and '\' are escaped, and only by '\', so the split can undo the quoting whatever the text holds
// (a '\' before any other unit stays as it is, which keeps Linux paths typed by hand readable).
namespace ondrix::base {

namespace {

bool IsBlank(char16_t unit) {
    return unit == u' ' || unit == u'\t';
}

bool NeedsQuotes(std::u16string_view argument) {
    if (argument.empty()) {
        return true;
    }
    for (char16_t unit : argument) {
        if (IsBlank(unit) || unit == u'"' || unit == u'\\' || unit == u'\n' || unit == u'\r') {
            return true;
        }
    }
    return false;
}

} // namespace

std::u16string QuoteProgramArgument(std::u16string_view argument) {
    if (!NeedsQuotes(argument)) {
        return std::u16string(argument);
    }
    std::u16string quoted;
    quoted.reserve(argument.size() + 2);
    quoted.push_back(u'"');
    for (char16_t unit : argument) {
        if (unit == u'"' || unit == u'\\') {
            quoted.push_back(u'\\');
        }
        quoted.push_back(unit);
    }
    quoted.push_back(u'"');
    return quoted;
}

std::u16string JoinProgramArguments(const std::vector<std::u16string>& arguments) {
    std::u16string line;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) {
            line.push_back(u' ');
        }
        line += QuoteProgramArgument(arguments[i]);
    }
    return line;
}

std::vector<std::u16string> SplitProgramArguments(std::u16string_view line) {
    std::vector<std::u16string> arguments;
    std::u16string current;
    bool inArgument = false;
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char16_t unit = line[i];
        if (unit == u'\\' && i + 1 < line.size() && (line[i + 1] == u'"' || line[i + 1] == u'\\')) {
            current.push_back(line[++i]);
            inArgument = true;
        } else if (unit == u'"') {
            quoted = !quoted;
            inArgument = true;
        } else if (!quoted && IsBlank(unit)) {
            if (inArgument) {
                arguments.push_back(std::move(current));
                current.clear();
                inArgument = false;
            }
        } else {
            current.push_back(unit);
            inArgument = true;
        }
    }
    if (inArgument) {
        arguments.push_back(std::move(current));
    }
    return arguments;
}

} // namespace ondrix::base
