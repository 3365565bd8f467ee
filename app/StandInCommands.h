// The application's commands whose services this version does not have.
#pragma once

#include <cstdint>

// The application's commands whose services this version does not have (the comparisons it cannot show
// yet), and the Help menu's documentation commands, which open their topics.

namespace ondrix::konfa {

enum class StandInCommand {
    None,
    // Its menu item is on; choosing it opens its documentation topic (HelpCommandTopic).
    HelpTopic,
};

StandInCommand GetStandInCommand(uint32_t commandId);

} // namespace ondrix::konfa
