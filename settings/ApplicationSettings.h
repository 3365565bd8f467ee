#pragma once

#include "settings/KonfaConfig.h"

#include <memory>

namespace ondrix::konfa {

// The application's one settings table, which the application creates, loads and installs at start-up
// and which code without a table of its own reads. Null until installed.
std::shared_ptr<CKonfaConfig> GetApplicationSettings();
void SetApplicationSettings(std::shared_ptr<CKonfaConfig> config);

} // namespace ondrix::konfa
