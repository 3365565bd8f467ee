// The limits every path a caller sends is held to: no longer than the system takes, no name longer either.
#pragma once

#include <string>
#include <string_view>

typedef struct _GDBusMethodInfo GDBusMethodInfo;
typedef struct _GVariant GVariant;

// A path no file system takes is refused when the call arrives, before a comparison or a file dialog
// spends time and memory on it: PATH_MAX bytes with its terminating NUL, NAME_MAX bytes a name.

namespace ondrix::konfa::automation {

// Why the path (UTF-8) cannot name a file: longer than PATH_MAX allows, or a name in it longer than
// NAME_MAX; empty when it keeps within both.
std::string PathBeyondLimits(std::string_view path);

// Refuses the call (AutomationError with ERROR_FILENAME_EXCED_RANGE) when one of its path arguments, by
// the method's argument names or the optional values' names, is beyond the limits.
void RequirePathArgumentsWithinLimits(const GDBusMethodInfo* method, GVariant* parameters);

} // namespace ondrix::konfa::automation
