// The recent-comparisons menu of a path field: its entries' texts and commands, and the tip above them.
#pragma once

#include "ui/framework/ApplicationServices.h"

#include <cstdint>
#include <string>
#include <vector>

// One entry per comparison that names the field's side, newest first, numbered for the keyboard and
// shortened in the middle so a deep path does not make the menu as wide as the screen. A history without
// such entries offers the field's browse command instead.

namespace ondrix::konfa {

struct HistoryMenuItem {
    uint32_t command = 0;
    std::u16string text;
};

inline constexpr size_t kHistoryMenuTextLimit = 80;
inline constexpr size_t kHistoryMenuEntryLimit = 20;

// The items for the side: "&k location" with the location shortened to the limit around the ellipsis and
// commands from the first on; without entries for the side, the empty command with its text. With
// showEncodings, a side read in an encoding other than the default one has the encoding's name after it in
// brackets.
std::vector<HistoryMenuItem> BuildHistoryMenuItems(const std::vector<HistoryEntry>& entries, int side,
                                                   uint32_t firstCommand, uint32_t emptyCommand,
                                                   const std::u16string& emptyText,
                                                   const std::u16string& ellipsis, bool showEncodings);

// " (name)" of the code page's encoding; empty for 0 and for the default encoding.
std::u16string HistoryEncodingSuffix(uint32_t codePage);

} // namespace ondrix::konfa
