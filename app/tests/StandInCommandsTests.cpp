// The application's commands whose services this version does not have.
#include "app/StandInCommands.h"

#include "ui/framework/ResourceSymbolTable.h"

#include <gtest/gtest.h>

namespace ondrix::konfa {
namespace {

TEST(StandInCommands, TheNewComparisonsThisVersionCannotShowAreOffAndTheHelpCommandsAreOn) {
    struct Case {
        int id;
        StandInCommand kind;
    };
    const Case cases[] = {
        {ID_HELP_TOPICS, StandInCommand::HelpTopic},
        {ID_HELP_COMMANDLINEREFERENCE, StandInCommand::HelpTopic},
        {ID_HELP_USING, StandInCommand::HelpTopic},
        // The text, folder, binary and image comparisons and the program's own commands are no stand-ins.
        {ID_FILE_DIFFFILE, StandInCommand::None},
        {ID_FILE_DIFFDIR, StandInCommand::None},
        {ID_FILE_IMAGE, StandInCommand::None},
        {ID_FILE_VIEW_AS_IMAGE, StandInCommand::None},
        // Binary comparisons have their window.
        {ID_FILE_BINARY, StandInCommand::None},
        {ID_FILE_VIEW_AS_BINARY, StandInCommand::None},
        {ID_APP_ABOUT, StandInCommand::None},
        {ID_FILE_SAVE_ALL, StandInCommand::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetStandInCommand(static_cast<uint32_t>(c.id)), c.kind) << c.id;
}

} // namespace
} // namespace ondrix::konfa
