// Every command of the program gets a menu item id wx accepts.
#include "ui/framework/MenuItemIds.h"
#include "ui/framework/ResourceSymbolTable.h"

#include <gtest/gtest.h>

#include <wx/menu.h>

// Every command of the program gets a menu item id wx accepts, and the chosen item's id leads back to the
// command.

namespace ondrix::konfa {
namespace {

TEST(MenuItemIds, EveryCommandFitsAMenuItemAndComesBack) {
    int commands = 0;
    for (const ResourceSymbol* row = ResourceSymbolTable; row->id != 0; ++row) {
        if (row->helpContext != row->id + 0x10000 || row->id < kFirstProgramCommandId)
            continue;
        ++commands;
        const uint32_t command = static_cast<uint32_t>(row->id);
        const int item = MenuItemId(command);
        EXPECT_GT(item, 0) << row->name;
        EXPECT_LT(item, 0x7FFF) << row->name;
        EXPECT_EQ(CommandIdOfMenuItem(item), command) << row->name;
    }
    EXPECT_GT(commands, 300);
    // Ids wx hands out itself are left as they are.
    EXPECT_EQ(CommandIdOfMenuItem(wxID_NONE), static_cast<uint32_t>(wxID_NONE));
}

} // namespace
} // namespace ondrix::konfa
