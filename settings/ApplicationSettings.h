// The application's one settings table, which the application creates.
#pragma once

#include "settings/KonfaConfig.h"

#include <memory>

namespace ondrix::konfa {

// The application's one settings table, which the application creates, loads and installs at start-up
// and which code without a table of its own reads. Null until installed.
std::shared_ptr<CKonfaConfig> GetApplicationSettings();
void SetApplicationSettings(std::shared_ptr<CKonfaConfig> config);

// For programs that run without the application's table: installs the NonRegularFileReadLimit setting of
// the settings store, as the application loads it, for every reader of a device or pipe. The store is
// read once, when the first such reader asks, so that a program reading regular files alone never reads it.
void UseStoredNonRegularFileReadLimit();

} // namespace ondrix::konfa
