// The toolbars' Customise dialog in the main window: its lists and buttons, what the toolbars keep, and the
// command table behind the lists.
#include "ui/mainframe/CustomizeToolBarDialog.h"

#include "documents/CommandIds.h"
#include "platform/Utf.h"
#include "platform/registry/RegistryStore.h"
#include "settings/KonfaConfig.h"
#include "ui/framework/GlobalResources.h"
#include "ui/framework/MenuItemIds.h"
#include "ui/framework/ResourceSymbolTable.h"
#include "ui/framework/ToolBarLayout.h"
#include "ui/framework/ToolBars.h"
#include "ui/mainframe/CommandImageTable.h"
#include "ui/mainframe/MainFrame.h"
#include "ui/mainframe/tests/support/DialogTestFixture.h"

#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/timer.h>

#include <algorithm>
#include <set>

using namespace ondrix::konfa;
using namespace ondrix::konfa::testing;

namespace {

// Edits toolbars through the customise dialog on a real main frame, then reads the command ids
// back from the toolbar to see what each edit did. CustomizeFixture builds the frame over an
// in-memory registry with its own global resources, and Restart swaps in a new frame while the
// registry and config stay, which is how kept layouts are tested. Some tests call the dialog's
// methods directly, others run its modal loop. The command table test at the end uses no frame. S
// may stand in a layout more than once, so the duplicate checks skip it.
constexpr int S = ToolBarLayout::kSeparator;

// The list is taken by value, so the caller's copy stays whole. The index must be below the size,
// because erasing at the end is undefined. Without({7, 8, 9}, 0) gives {8, 9}.
std::vector<int> Without(std::vector<int> ids, size_t index) {
    ids.erase(ids.begin() + static_cast<std::ptrdiff_t>(index));
    return ids;
}

struct CustomizeFixture : DialogTest {
    // Used for the first frame and for the one Restart makes. It is not the config held by the
    // global resources, which SetUp creates separately.
    CKonfaConfig config;
    // A plain pointer, because wxWidgets frames are ended with Destroy and not with delete. It
    // stays null until MakeFrame has run, hence the test in TearDown.
    CMainFrame* main = nullptr;

    void SetUp() override {
        DialogTest::SetUp();
        // The store is switched before the resources and the frame exist, so that whatever they
        // read or write through it stays out of the user's own settings.
        ondrix::platform::RegistryStore::UseInMemory();
        SetGlobalResources(std::make_shared<CGlobalResources>(std::make_shared<CKonfaConfig>()));
        SetCommandImages(std::make_shared<CCommandImageTable>());
        MakeFrame();
    }
    void TearDown() override {
        if (main != nullptr)
            main->Destroy();
        // Destroy only marks a top-level window for deletion, so the frame gets its time to go
        // here, while the command images and global resources are still set.
        Settle();
        SetCommandImages(nullptr);
        SetGlobalResources(nullptr);
        DialogTest::TearDown();
    }
    void MakeFrame() {
        main = new CMainFrame(config, nullptr);
        main->Show();
        Settle();
    }
    // The frame closes, storing its toolbars, and a new one opens, as at the next start.
    void Restart() {
        // Destroy sends no close event, so the state is saved by hand first. Toolbar pointers
        // fetched before a restart belong to the old frame and have to be fetched again with
        // ToolBar().
        main->SaveState();
        main->Destroy();
        Settle();
        MakeFrame();
    }
    CKonfaToolBar* ToolBar(size_t index) { return main->GetToolBars().GetToolBars().at(index); }
    // The caller owns the dialog and must let it go before the frame is destroyed. The callback
    // reads main when it is called, not when the dialog is made.
    std::unique_ptr<CCustomizeToolBarDialog> Dialog(size_t index = 0) {
        return std::make_unique<CCustomizeToolBarDialog>(
            main, main->GetToolBars().GetToolBars(), index,
            [this](CKonfaToolBar* bar) { main->LayOutToolBar(bar); });
    }
    // Each band's row and place among the bars, by toolbar id.
    std::vector<std::tuple<int, int, int>> Bands() {
        std::vector<std::tuple<int, int, int>> bands;
        for (wxAuiPaneInfo* pane : bars::CRebarState::GetBands(main->GetBarManager()))
            bands.emplace_back(pane->window->GetId(), pane->dock_row, pane->dock_pos);
        return bands;
    }
};

// The cast is unchecked, so the id must be that of a list control; an id the dialog lacks gives
// null.
wxListView* List(wxDialog& dialog, int id) {
    return static_cast<wxListView*>(dialog.FindWindow(id));
}

std::vector<wxString> Items(wxListView* list) {
    std::vector<wxString> items;
    for (long i = 0; i < list->GetItemCount(); ++i)
        items.push_back(list->GetItemText(i));
    return items;
}

TEST_F(CustomizeFixture, ButtonsAreAddedRemovedMovedAndResetOnTheToolbarAtOnce) {
    const std::vector<int> start = GetDefaultToolBarLayouts()[0].commandIds;
    const auto bands = Bands();
    auto dialog = Dialog();
    CKonfaToolBar* primary = ToolBar(0);
    ASSERT_EQ(dialog->GetToolBar(), primary);
    // The available list: a separator first, then the commands the toolbar lacks, none it holds.
    std::vector<int> available = dialog->GetAvailableIds();
    ASSERT_FALSE(available.empty());
    EXPECT_EQ(available[0], S);
    for (int id : start) {
        if (id != S) {
            EXPECT_EQ(std::count(available.begin(), available.end(), id), 0) << id;
        }
    }
    // The steps below add this command, so it must not be among the toolbar's default buttons.
    EXPECT_NE(std::find(available.begin(), available.end(), ID_FILE_BINARY), available.end());

    // The steps run in order on one dialog, each starting from what the one before left. The
    // expected ids are the whole toolbar, not the difference.
    struct Step {
        const char* what;
        std::function<void()> act;
        std::vector<int> expected;
    };
    // Looks the row up at the moment of the step, since each edit can shift the available list. An
    // id that is not there gives the list's size.
    auto at = [&](int id) {
        std::vector<int> ids = dialog->GetAvailableIds();
        return static_cast<long>(std::find(ids.begin(), ids.end(), id) - ids.begin());
    };
    std::vector<int> binaryFirst = start;
    binaryFirst.insert(binaryFirst.begin(), ID_FILE_BINARY);
    // With a start of {A, B, C}, dropping the first gives {B, C} and the insertion gives {B, S,
    // C}.
    std::vector<int> separatorSecond = Without(start, 0);
    separatorSecond.insert(separatorSecond.begin() + 1, S);
    // The expected lists are worked out here, while the array is built; the actions run later, in
    // the loop.
    const Step steps[] = {
        {"remove the first button", [&] { dialog->RemoveButton(0); }, Without(start, 0)},
        {"reset", [&] { dialog->ResetToolBar(); }, start},
        {"add before the first", [&] { dialog->AddButton(at(ID_FILE_BINARY), 0); }, binaryFirst},
        {"move it down", [&] { dialog->MoveButton(0, 1); },
         [&] {
             // {X, A, B} becomes {A, X, B}.
             std::vector<int> ids = binaryFirst;
             std::swap(ids[0], ids[1]);
             return ids;
         }()},
        {"moving the first up changes nothing", [&] { dialog->MoveButton(0, -1); },
         [&] {
             // The same list as in the step before, because a first button has nowhere higher to
             // go.
             std::vector<int> ids = binaryFirst;
             std::swap(ids[0], ids[1]);
             return ids;
         }()},
        {"remove both, add a separator second",
         [&] {
             // The reset clears away the button added earlier. Available row 0 is the separator,
             // so AddButton(0, 1) puts one at the toolbar's second place.
             dialog->ResetToolBar();
             dialog->RemoveButton(0);
             dialog->AddButton(0, 1);
         },
         separatorSecond},
        {"a separator stays available, past the end adds last", [&] { dialog->AddButton(0, 1000); },
         [&] {
             // {B, S, C} becomes {B, S, C, S}: position 1000 counts as the end, and a separator
             // already in use can be added again.
             std::vector<int> ids = separatorSecond;
             ids.push_back(S);
             return ids;
         }()},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        // The toolbar and the dialog's own list are compared separately, so a change that reaches
        // just one of them fails.
        EXPECT_EQ(primary->GetCommandIds(), step.expected);
        EXPECT_EQ(dialog->GetCurrentIds(), step.expected);
        std::vector<int> ids = dialog->GetAvailableIds();
        EXPECT_EQ(ids.at(0), S);
        for (int id : step.expected) {
            if (id != S) {
                EXPECT_EQ(std::count(ids.begin(), ids.end(), id), 0) << id;
            }
        }
        // The bands keep their rows and places.
        EXPECT_EQ(Bands(), bands);
    }
    // The removed command came back to the available list.
    EXPECT_NE(std::find(dialog->GetAvailableIds().begin(), dialog->GetAvailableIds().end(), ID_FILE_DIFFFILE),
              dialog->GetAvailableIds().end());
    // The second toolbar was never touched.
    EXPECT_EQ(ToolBar(1)->GetCommandIds(), GetDefaultToolBarLayouts()[1].commandIds);
}

TEST_F(CustomizeFixture, TheButtonsAndKeysOfTheDialogDoTheWork) {
    const std::vector<int> start = GetDefaultToolBarLayouts()[1].commandIds;
    auto dialog = Dialog(1);
    CKonfaToolBar* secondary = ToolBar(1);
    // Filled while the dialog is open, before the first removal, and checked after the modal loop
    // has ended.
    std::vector<wxString> before;
    int result = DriveModal(
        *dialog, [&] { return dialog->DoModal(); },
        {[&] { FocusDialog(*dialog); },
         [&] { before = Items(List(*dialog, CCustomizeToolBarDialog::kCurrentList)); },
         // Remove: the chosen first button goes.
         [&] { ClickControl(*dialog, CCustomizeToolBarDialog::kRemoveButton); },
         WaitFor([&] { return secondary->GetCommandIds() == Without(start, 0); }, "the first button removed"),
         // Move Down, then Reset from the keyboard.
         [&] { ClickControl(*dialog, CCustomizeToolBarDialog::kMoveDownButton); },
         WaitFor([&] { return secondary->GetCommandIds().at(1) == start.at(1); }, "the first moved down"),
         [&] { PressKey('E', wxMOD_ALT); },
         WaitFor([&] { return secondary->GetCommandIds() == start; }, "the toolbar reset"),
         // A double click on an available item adds it before the chosen button.
         [&] {
             // Row 0 is the separator, so row 1 is taken to add a real command.
             wxListView* list = List(*dialog, CCustomizeToolBarDialog::kAvailableList);
             list->Select(1);
             list->EnsureVisible(1);
         },
         [&] { ClickControl(*dialog, CCustomizeToolBarDialog::kAddButton); },
         WaitFor([&] { return secondary->GetCommandIds().size() == start.size() + 1; }, "a button added"),
         [] { PressKey(WXK_ESCAPE); }});
    // Escape closes as Close does, keeping the changes.
    EXPECT_EQ(result, IDOK);
    ASSERT_EQ(before.size(), start.size());
    EXPECT_EQ(before[1], "Compare Selected");
    EXPECT_EQ(before[2], "Separator");
    std::vector<int> ids = secondary->GetCommandIds();
    ASSERT_EQ(ids.size(), start.size() + 1);
    // With the first id left out the rest equals the start, which proves that the new button went
    // in front of the first one.
    EXPECT_EQ(std::vector<int>(ids.begin() + 1, ids.end()), start);
    EXPECT_NE(ids[0], S);
    EXPECT_EQ(std::count(start.begin(), start.end(), ids[0]), 0);
}

TEST_F(CustomizeFixture, ACustomisedToolbarIsThereAfterARestartAndResetGoesBackToIt) {
    const std::vector<int> start = GetDefaultToolBarLayouts()[0].commandIds;
    {
        // The block ends the dialog before Restart destroys the frame it was made with.
        auto dialog = Dialog();
        dialog->RemoveButton(0);
        dialog->MoveButton(0, 1);
    }
    // {A, B, C} loses A and then swaps its first two, giving {C, B}.
    std::vector<int> customised = Without(start, 0);
    std::swap(customised[0], customised[1]);
    ASSERT_EQ(ToolBar(0)->GetCommandIds(), customised);
    Restart();
    EXPECT_EQ(ToolBar(0)->GetCommandIds(), customised);
    EXPECT_EQ(ToolBar(1)->GetCommandIds(), GetDefaultToolBarLayouts()[1].commandIds);
    // Reset gives the buttons the toolbar opened with in this run.
    auto dialog = Dialog();
    // Gives Reset something to undo; without it the check would pass even if Reset did nothing.
    dialog->AddButton(0, 0);
    dialog->ResetToolBar();
    EXPECT_EQ(ToolBar(0)->GetCommandIds(), customised);
}

TEST_F(CustomizeFixture, TheBandsComeBackInTheOrderTheyWereLeftIn) {
    // The second toolbar moved above the first, the first hidden; then the window closes and opens again.
    wxAuiManager& bars = main->GetBarManager();
    // These calls only change the panes' records; Update applies them to the layout.
    bars.GetPane(ToolBar(1)).Row(0).Position(0);
    bars.GetPane(ToolBar(0)).Row(1).Position(0).Show(false);
    bars.Update();
    // Makes sure the order really changed, so the checks after the restart cannot pass on the
    // default order.
    ASSERT_EQ(std::get<0>(Bands().at(0)), ToolBar(1)->GetId());
    Restart();
    std::vector<std::tuple<int, int, int>> bands = Bands();
    // A hidden toolbar still counts as a band and keeps its place.
    ASSERT_EQ(bands.size(), 2u);
    EXPECT_EQ(std::get<0>(bands[0]), ToolBar(1)->GetId());
    EXPECT_EQ(std::get<0>(bands[1]), ToolBar(0)->GetId());
    EXPECT_FALSE(main->GetBarManager().GetPane(ToolBar(0)).IsShown());
    EXPECT_FALSE(main->GetCommandState(ID_VIEW_PRIMARY_TOOLBAR).checked);
    // Customising a button keeps that order.
    auto dialog = Dialog(1);
    dialog->RemoveButton(0);
    EXPECT_EQ(Bands(), bands);
}

TEST_F(CustomizeFixture, TheToolbarMenuShowsWhichToolbarsShowAndOpensTheDialog) {
    // Hides the second toolbar, so that the menu has one checked and one unchecked entry to show.
    main->RunCommand(ID_VIEW_SECONDARY_TOOLBAR);
    std::unique_ptr<wxMenu> menu = main->CreateToolBarMenu();
    wxMenuItem* primary = menu->FindItem(MenuItemId(ID_VIEW_PRIMARY_TOOLBAR));
    wxMenuItem* secondary = menu->FindItem(MenuItemId(ID_VIEW_SECONDARY_TOOLBAR));
    wxMenuItem* customise = menu->FindItem(MenuItemId(ID_VIEW_CUSTOMIZE_TOOLBARS));
    ASSERT_NE(primary, nullptr);
    ASSERT_NE(secondary, nullptr);
    ASSERT_NE(customise, nullptr);
    EXPECT_TRUE(primary->IsChecked());
    EXPECT_FALSE(secondary->IsChecked());
    EXPECT_TRUE(main->GetCommandState(ID_VIEW_CUSTOMIZE_TOOLBARS).enabled);
    // The Options menu's entry opens the dialog on the first toolbar.
    wxMenuItem* entry = main->GetMenuBar()->FindItem(MenuItemId(ID_VIEW_CUSTOMIZE_TOOLBARS));
    ASSERT_NE(entry, nullptr);
    // The command runs the dialog's loop; a timer inside it finds the dialog on the screen and closes it.
    CCustomizeToolBarDialog* shown = nullptr;
    // The title is copied while the dialog is open. Afterwards the dialog may be gone, so its
    // pointer is only compared with null.
    wxString title;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        for (wxWindow* window : wxTopLevelWindows)
            if (auto* dialog = dynamic_cast<CCustomizeToolBarDialog*>(window);
                dialog != nullptr && dialog->IsShown() && shown == nullptr) {
                shown = dialog;
                title = dialog->GetTitle();
                EXPECT_EQ(dialog->GetToolBar(), ToolBar(0));
                // Stopped before the loop ends, so that no further tick looks at a dialog that is
                // closing.
                timer.Stop();
                dialog->EndModal(IDOK);
            }
    });
    // Started before the command, because RunCommand does not return until the dialog has closed.
    timer.Start(50);
    EXPECT_TRUE(main->RunCommand(ID_VIEW_CUSTOMIZE_TOOLBARS));
    timer.Stop();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(title, "Customise Toolbar");
    Settle();
}

TEST_F(CustomizeFixture, TheToolbarsStayEnabledThroughTheFramesUpdates) {
    // The toolbar window asks for its own state with its own id, which is no command.
    main->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    Settle();
    // IsThisEnabled reads the toolbar's own flag, whatever the state of its parents.
    for (CKonfaToolBar* toolBar : main->GetToolBars().GetToolBars())
        EXPECT_TRUE(toolBar->IsThisEnabled()) << toolBar->GetId();
}

TEST(CommandImageTable, EveryRecordHasItsPictureAndANameAndTheListIsSorted) {
    // The display names come from the language table, so it is loaded before any name is asked
    // for.
    ondrix::base::SetCurrentResourceModule(ondrix::base::LoadLanguageStrings(2057));
    CCommandImageTable table;
    const std::vector<std::string>& names = CommandImageNames();
    std::set<int> ids;
    for (const CCommandImageTable::Record& record : CCommandImageTable::Records()) {
        // The insertion reports false for an id already in the set, which catches a command listed
        // twice.
        EXPECT_TRUE(ids.insert(record.id).second) << record.id << " is in the table twice";
        EXPECT_NE(std::find(names.begin(), names.end(), record.picture), names.end()) << record.picture;
        // Index 1 is what a command without a picture of its own gets, as the About command shows
        // below, so a record must never give it.
        EXPECT_NE(table.GetCommandImageIndex(record.id), 1) << record.id;
    }
    EXPECT_EQ(table.GetCommandImageIndex(ID_APP_ABOUT), 1);
    std::vector<ICommandImages::Command> commands = table.GetCustomisableCommands();
    ASSERT_FALSE(commands.empty());
    for (size_t i = 0; i < commands.size(); ++i) {
        // Null when the id has no symbol; then there is no fallback name to compare with.
        const ResourceSymbol* symbol = FindResourceSymbol(commands[i].id);
        // A name of the language table, not the symbol it falls back to.
        EXPECT_FALSE(commands[i].displayName.empty()) << commands[i].id;
        EXPECT_TRUE(symbol == nullptr ||
                    commands[i].displayName != ondrix::platform::Utf8ToUtf16(symbol->name))
            << commands[i].id << " has no name in the language table";
        if (i > 0) {
            // Strictly less, so two commands with the same name fail as well as two in the wrong
            // order.
            EXPECT_LT(commands[i - 1].displayName, commands[i].displayName);
        }
    }
    // Every button of the first-start toolbars can be put back once removed.
    for (const ToolBarLayout& layout : GetDefaultToolBarLayouts()) {
        for (int id : layout.commandIds) {
            if (id != S) {
                EXPECT_TRUE(std::any_of(commands.begin(), commands.end(),
                                        [id](const ICommandImages::Command& c) { return c.id == id; }))
                    << id;
            }
        }
    }
    EXPECT_EQ(CCommandImageTable::DisplayName(ID_FILE_DIFFFILE), u"New Text Comparison");
}

} // namespace
