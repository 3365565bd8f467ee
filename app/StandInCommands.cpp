// The application's commands whose services this version does not have.
#include "app/StandInCommands.h"

#include "ui/framework/ResourceSymbolTable.h"

namespace ondrix::konfa {

StandInCommand GetStandInCommand(uint32_t commandId) {
    switch (static_cast<int>(commandId)) {
    case ID_HELP_TOPICS:
    case ID_HELP_USING:
    case ID_HELP_COMMANDLINEREFERENCE:
    case ID_HELP_FREQUENTLYASKEDQUESTIONS:
    case ID_HELP_VCSCMINTEGRATION:
    case ID_HELP_AUTOMATIONAPIREFERENCE:
        return StandInCommand::HelpTopic;
    default:
        return StandInCommand::None;
    }
}

} // namespace ondrix::konfa
