// The settings lists in the frame's menus: filling them and their commands reaching the application.
#include "app/SettingsMenus.h"

#include "settings/ExpressionPresets.h"
#include "settings/KonfaConfig.h"
#include "ui/framework/ResourceSymbolTable.h"
#include "ui/mainframe/MainFrame.h"
#include "ui/mainframe/tests/support/DialogDriver.h"

#include <wx/menu.h>

#include <gtest/gtest.h>

using namespace ondrix::konfa;
using namespace ondrix::konfa::testing;

namespace {

// The menu bar numbers the program's commands 0x8000 lower.
constexpr int kMenuOffset = 0x8000;

std::vector<int> ItemIds(wxMenu& menu) {
    std::vector<int> ids;
    for (wxMenuItem* item : menu.GetMenuItems())
        ids.push_back(item->IsSeparator() ? 0 : item->GetId() + kMenuOffset);
    return ids;
}

TEST(SettingsMenuWindow, FillingKeepsOnlyTheManageItemAndPutsTheEntriesAndASeparatorBeforeIt) {
    wxMenu menu;
    menu.Append(ID_EXPRESSIONS_MANAGE - kMenuOffset, "Manage...");
    std::vector<std::u16string> descriptions(25, u"rule");
    FillSettingsListMenu(menu, SettingsMenuItems(descriptions, ID_PREFERENCE_EXPRESSION0));
    std::vector<int> ids = ItemIds(menu);
    ASSERT_EQ(ids.size(), 22u);
    EXPECT_EQ(ids[0], ID_PREFERENCE_EXPRESSION0);
    EXPECT_EQ(ids[19], ID_PREFERENCE_EXPRESSION19);
    EXPECT_EQ(ids[20], 0);
    EXPECT_EQ(ids[21], ID_EXPRESSIONS_MANAGE);
    EXPECT_TRUE(menu.FindItemByPosition(0)->IsCheckable());

    // Filled again with a shorter list, and with none: no old entries stay, no lone separator.
    FillSettingsListMenu(menu, SettingsMenuItems({u"one", u""}, ID_PREFERENCE_EXPRESSION0));
    ids = ItemIds(menu);
    EXPECT_EQ(ids, (std::vector<int>{ID_PREFERENCE_EXPRESSION0, ID_PREFERENCE_EXPRESSION1, 0,
                                     ID_EXPRESSIONS_MANAGE}));
    EXPECT_EQ(menu.FindItemByPosition(0)->GetItemLabelText(), "one");
    EXPECT_FALSE(menu.FindItemByPosition(1)->GetItemLabelText().empty());
    FillSettingsListMenu(menu, {});
    EXPECT_EQ(ItemIds(menu), (std::vector<int>{ID_EXPRESSIONS_MANAGE}));
    // A description's ampersand is a character of it, in the menu bar as in the toolbars' drop-downs.
    FillSettingsListMenu(menu, SettingsMenuItems({u"Dates & times"}, ID_PREFERENCE_EXPRESSION0));
    EXPECT_EQ(menu.FindItemByPosition(0)->GetItemLabelText(), "Dates & times");
}

TEST(SettingsMenuWindow, TheFramesOptionsMenuHoldsTheThreeListsAndTheirCommandsReachTheApplication) {
    CKonfaConfig config;
    auto* frame = new CMainFrame(config, nullptr);
    std::vector<uint32_t> received;
    frame->SetApplicationCommands(
        [&](uint32_t id) {
            received.push_back(id);
            return true;
        },
        [&](CommandState& state) { return UpdateSettingsListCommand(config, state); });
    frame->Show();
    Settle();

    std::vector<int> lastIds;
    wxMenuBar* bar = frame->GetMenuBar();
    const int options = bar->FindMenu("Options");
    ASSERT_NE(options, wxNOT_FOUND);
    for (wxMenuItem* item : bar->GetMenu(options)->GetMenuItems())
        if (wxMenu* list = item->GetSubMenu())
            lastIds.push_back(list->FindItemByPosition(list->GetMenuItemCount() - 1)->GetId() + kMenuOffset);
    EXPECT_EQ(lastIds,
              (std::vector<int>{ID_EXPRESSIONS_MANAGE, ID_PAIRINGEXPRESSIONS_MANAGE, ID_FILTERS_MANAGE}));

    // A chosen entry arrives with the program's id; its check mark follows the stored list.
    wxCommandEvent chosen(wxEVT_MENU, ID_PREFERENCE_EXPRESSION0 + 1 - kMenuOffset);
    frame->ProcessWindowEvent(chosen);
    EXPECT_EQ(received, (std::vector<uint32_t>{static_cast<uint32_t>(ID_PREFERENCE_EXPRESSION0 + 1)}));
    RegularExpressionOptions list = GetRegularExpressionOptions(config);
    ASSERT_GE(list.size(), 2u);
    list[1].Enabled = true;
    SetRegularExpressionOptions(config, list);
    EXPECT_TRUE(frame->GetCommandState(ID_PREFERENCE_EXPRESSION0 + 1).checked);
    EXPECT_FALSE(frame->GetCommandState(ID_PREFERENCE_FILTER0).enabled);
    frame->Destroy();
    Settle();
}

} // namespace
