// The application's one settings table, which the application creates.
#pragma once

#include "settings/KonfaConfig.h"

#include <memory>

namespace ondrix::konfa {

// The application's one settings table, which the application creates, loads and installs at start-up
// and which code without a table of its own reads. Null until installed.
std::shared_ptr<CKonfaConfig> GetApplicationSettings();
void SetApplicationSettings(std::shared_ptr<CKonfaConfig> config);

// For programs that run without the application's table: reads the NonRegularFileReadLimit setting from
// the settings store, as the application loads it, and installs it for every reader of a device or pipe.
void UseStoredNonRegularFileReadLimit();

} // namespace ondrix::konfa
