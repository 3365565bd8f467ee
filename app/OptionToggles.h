// The option commands of the menus that flip one setting each.
#pragma once

#include <cstdint>

// The option commands of the menus that flip one setting each (or a pair, for wrapping) and are applied at
// once: what each does to the settings and when its menu item is checked.

namespace ondrix::konfa {

class CKonfaConfig;

bool IsOptionToggle(uint32_t commandId);
// Changes the settings as the command says; the change flags of the settings that changed (0 when none).
uint32_t ApplyOptionToggle(CKonfaConfig& config, uint32_t commandId);
bool IsOptionToggleChecked(const CKonfaConfig& config, uint32_t commandId);

} // namespace ondrix::konfa
