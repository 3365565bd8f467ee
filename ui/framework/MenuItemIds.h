// The menu item ids wx accepts (below 0x8000) for the program's command ids.
#pragma once

#include "documents/CommandIds.h"

#include <cstdint>

// Menu items and accelerator keys carry ids below 0x8000 in wx: the program's command ids at or above it
// are moved down by 0x8000 there, and the id of a chosen item is moved back up before it runs as a command.
// Toolbar buttons keep the command ids as they are.

namespace ondrix::konfa {

inline constexpr int kMenuItemIdOffset = 0x8000;
// The lowest of the program's command ids.
inline constexpr int kFirstProgramCommandId = ID_0_CHANGESUMMARY;

// The id a menu item or key of a command carries in wx.
constexpr int MenuItemId(uint32_t commandId) {
    const int id = static_cast<int>(commandId);
    return id >= kMenuItemIdOffset ? id - kMenuItemIdOffset : id;
}

// The command a menu item, key or toolbar id stands for.
constexpr uint32_t CommandIdOfMenuItem(int id) {
    return static_cast<uint32_t>(id > 0 && id < kMenuItemIdOffset &&
                                         id + kMenuItemIdOffset >= kFirstProgramCommandId
                                     ? id + kMenuItemIdOffset
                                     : id);
}

} // namespace ondrix::konfa
