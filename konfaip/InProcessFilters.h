// The file-type filters the in-process library runs itself: registered classes and filter libraries.
#pragma once

#include "platform/Errors.h"

#include <optional>
#include <string>

namespace ondrix::konfa::inprocess {

// A field "{class id}" creates the class registered under CLSID\{...}\InprocServer32 and calls its
// IInProcessFilter::Transform; a field ending in ".so" (a bare name from the "Filters" folder beside the
// library, else the path as it is) loads that library and calls its export Transform. Both must be
// trusted files (no one but their owner could have changed them). Any other field: nothing (a program).
std::optional<HRESULT> RunInProcessFilter(const std::u16string& field, const std::string& input,
                                          const std::string& output);

// Installs the runner for the file systems' reads, and takes it away again.
void InstallInProcessFilters();
void RemoveInProcessFilters();

} // namespace ondrix::konfa::inprocess
