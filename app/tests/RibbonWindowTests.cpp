// The main window's ribbon: in place of the toolbars, its buttons' states and commands, its galleries over
// the settings lists, and the page and folding it keeps.
#include "app/SettingsMenus.h"

#include "folderscan/FilterSchemes.h"
#include "foundation/RegistryHelpers.h"
#include "platform/registry/RegistryStore.h"
#include "settings/ExpressionPresets.h"
#include "settings/KonfaConfig.h"
#include "settings/SettingIds.h"
#include "ui/framework/MenuItemIds.h"
#include "ui/framework/ToolBarLayout.h"
#include "ui/mainframe/MainFrame.h"
#include "ui/mainframe/Ribbon.h"
#include "ui/mainframe/tests/support/DialogDriver.h"

#include <wx/app.h>
#include <wx/menu.h>
#include <wx/ribbon/bar.h>
#include <wx/ribbon/buttonbar.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

using namespace ondrix;
using namespace ondrix::konfa;
using namespace ondrix::konfa::testing;

namespace {

std::shared_ptr<const RibbonMarkup> InstalledMarkup() {
    const char* resources = std::getenv("KONFA_RESOURCE_DIR");
    EXPECT_NE(resources, nullptr);
    auto markup = LoadRibbonMarkupFile(std::filesystem::path(resources == nullptr ? "" : resources) / "lang" /
                                       "2057" / "ribbon.txt");
    EXPECT_NE(markup, nullptr) << "the English ribbon markup is installed";
    return markup;
}

struct RibbonFixture : ::testing::Test {
    CKonfaConfig config;
    CMainFrame* frame = nullptr;
    std::vector<uint32_t> received;
    std::map<uint32_t, int> asked;
    bool saveEnabled = false;

    void SetUp() override {
        platform::RegistryStore::UseInMemory();
        SetRibbonResource(InstalledMarkup());
    }
    void TearDown() override {
        Close();
        SetRibbonResource(nullptr);
    }
    // A frame whose application side runs the settings-list commands as the program does and answers for
    // Save as the test says.
    void Open() {
        frame = new CMainFrame(config, nullptr);
        frame->SetApplicationCommands(
            [this](uint32_t id) {
                received.push_back(id);
                RunSettingsListCommand(config, id);
                return true;
            },
            [this](CommandState& state) {
                ++asked[state.id];
                if (UpdateSettingsListCommand(config, state))
                    return true;
                if (state.id == static_cast<uint32_t>(ID_FILE_SAVE)) {
                    state.enabled = saveEnabled;
                    return true;
                }
                return false;
            });
        frame->SetSize(wxSize(1100, 600));
        frame->Show();
        Settle();
    }
    void Close() {
        if (frame != nullptr)
            frame->Destroy();
        frame = nullptr;
        Settle();
    }
    // One pass of the main loop's idle time, as after every batch of events.
    void IdlePass() {
        wxTheApp->ProcessIdle();
        Settle(2);
    }
    wxRibbonButtonBar* BarOf(int commandId) {
        for (const RibbonHolder::Button& button : frame->GetRibbonHolder().GetButtons())
            if (button.commandId == commandId)
                return button.bar;
        ADD_FAILURE() << "no button for " << commandId;
        return nullptr;
    }
    // A press and release of the mouse over the button, as the toolkit delivers them.
    void Click(int commandId) {
        wxRibbonButtonBar* bar = BarOf(commandId);
        ASSERT_NE(bar, nullptr);
        wxRect rect = bar->GetItemRect(commandId);
        ASSERT_FALSE(rect.IsEmpty());
        for (wxEventType type : {wxEVT_MOTION, wxEVT_LEFT_DOWN, wxEVT_LEFT_UP}) {
            wxMouseEvent event(type);
            event.SetPosition(wxPoint(rect.x + rect.width / 2, rect.y + rect.height / 3));
            event.m_leftDown = type == wxEVT_LEFT_DOWN;
            event.SetEventObject(bar);
            bar->HandleWindowEvent(event);
        }
        // The command arrives after the click, as a chosen menu item's does.
        Settle();
    }
    // An item chosen from a menu that the button's bar opened.
    void Choose(int galleryId, int commandId) {
        wxRibbonButtonBar* bar = BarOf(galleryId);
        ASSERT_NE(bar, nullptr);
        wxCommandEvent chosen(wxEVT_MENU, MenuItemId(static_cast<uint32_t>(commandId)));
        chosen.SetEventObject(bar);
        bar->HandleWindowEvent(chosen);
    }
};

TEST_F(RibbonFixture, TheRibbonTakesTheToolbarsPlaceUnlessTheSettingsOrTheInstallationSayOtherwise) {
    struct Case {
        bool installed;
        int disableRibbon;
        bool ribbon;
    };
    for (const Case& c : {Case{true, 0, true}, Case{true, 1, false}, Case{false, 0, false}}) {
        SCOPED_TRACE(::testing::Message()
                     << "installed " << c.installed << ", DisableRibbon " << c.disableRibbon);
        SetRibbonResource(c.installed ? InstalledMarkup() : nullptr);
        config.longs[longsetting::kDisableRibbon] = c.disableRibbon;
        Open();
        EXPECT_EQ(frame->HasRibbon(), c.ribbon);
        // The menus stay in either case: the ribbon has no application menu of its own.
        EXPECT_NE(frame->GetMenuBar(), nullptr);
        EXPECT_EQ(frame->GetToolBars().GetToolBars().size(), c.ribbon ? 0u : 2u);
        CommandState toolbar = frame->GetCommandState(ID_VIEW_PRIMARY_TOOLBAR);
        EXPECT_EQ(toolbar.enabled, !c.ribbon);
        EXPECT_EQ(toolbar.checked, !c.ribbon);
        if (c.ribbon) {
            wxRibbonBar* bar = frame->GetRibbonHolder().GetBar();
            ASSERT_TRUE(bar->IsShownOnScreen());
            EXPECT_EQ(bar->GetPageCount(), InstalledMarkup()->pages.size());
            // Above the tabs and the comparisons, as high as its tabs and panels.
            wxRect client = frame->GetClientArea()->GetScreenRect();
            EXPECT_LE(bar->GetScreenRect().GetBottom(), client.GetTop());
            EXPECT_GE(bar->GetSize().y, bar->GetBestSize().y);
            EXPECT_GT(bar->GetSize().y, 60);
        }
        frame->SaveState();
        // Only the bars the frame has write their state.
        EXPECT_EQ(base::RegGetValueSize(GetToolBarLayoutsValuePath()) != 0, !c.ribbon);
        EXPECT_EQ(LoadRibbonState().has_value(), c.ribbon);
        Close();
        platform::RegistryStore::UseInMemory();
    }
}

TEST_F(RibbonFixture, ButtonsFollowTheUpdateHandlersAndRunTheirCommands) {
    Open();
    ASSERT_TRUE(frame->HasRibbon());
    IdlePass();
    Click(ID_FILE_SAVE);
    EXPECT_TRUE(received.empty()) << "a disabled button does nothing";

    saveEnabled = true;
    IdlePass();
    Click(ID_FILE_SAVE);
    EXPECT_EQ(received, (std::vector<uint32_t>{static_cast<uint32_t>(ID_FILE_SAVE)}));

    saveEnabled = false;
    IdlePass();
    received.clear();
    Click(ID_FILE_SAVE);
    EXPECT_TRUE(received.empty()) << "the button went off again with its command";
}

TEST_F(RibbonFixture, EachCommandIsAskedOncePerIdlePass) {
    // The same command on two pages, and a command asked for directly in the same pass.
    SetRibbonResource(std::make_shared<const RibbonMarkup>(
        ParseRibbonMarkup("page\tA\npanel\tP\nbutton\tID_FILE_SAVE\npage\tB\npanel\tQ\nbutton\tID_FILE_SAVE\t"
                          "small,toggle\nbutton\tID_EDIT_CUT\n")));
    Open();
    ASSERT_TRUE(frame->HasRibbon());
    RibbonHolder& holder = frame->GetRibbonHolder();
    asked.clear();
    ASSERT_EQ(InvalidateRibbon(holder), S_OK);
    EXPECT_EQ(asked[ID_FILE_SAVE], 1);
    EXPECT_EQ(asked[ID_EDIT_CUT], 1);
    saveEnabled = true;
    EXPECT_FALSE(GetRibbonCommandUi(holder, ID_FILE_SAVE).enabled) << "the pass keeps what it read";
    EXPECT_EQ(asked[ID_FILE_SAVE], 1);
    ASSERT_EQ(InvalidateRibbon(holder), S_OK);
    EXPECT_EQ(asked[ID_FILE_SAVE], 2);
    EXPECT_TRUE(GetRibbonCommandUi(holder, ID_FILE_SAVE).enabled);
    // A command nobody answers for is off.
    EXPECT_FALSE(GetRibbonCommandUi(holder, ID_EDIT_CUT).enabled);

    RibbonHolder empty;
    EXPECT_EQ(InvalidateRibbon(empty), E_UNEXPECTED);
}

TEST_F(RibbonFixture, GalleriesListTheSettingsInTwoGroupsAndTheirEntriesChangeThem) {
    RegularExpressionOptions expressions(3);
    expressions[0].Description = u"Dates";
    expressions[0].Enabled = true;
    expressions[1].Description = u"Numbers & words";
    expressions[1].Enabled = false;
    expressions[2].Description = u"Versions";
    expressions[2].Enabled = true;
    SetRegularExpressionOptions(config, expressions);
    std::vector<engine::PatternsScheme> schemes(3);
    schemes[0].name = u"Sources";
    schemes[1].name = u"Pictures";
    schemes[2].name = u"Everything";
    config.SetString(stringsetting::kPatternFilterSchemes, engine::SerializeFilterSchemes(schemes));
    Open();
    ASSERT_TRUE(frame->HasRibbon());

    // Only the list's entries: the positions past its end are no entries.
    GalleryGroups groups = GetGalleryGroups(*frame, kExpressionGallery);
    EXPECT_EQ(groups.on, (std::vector<GalleryEntry>{{ID_PREFERENCE_EXPRESSION0, u"Dates"},
                                                    {ID_PREFERENCE_EXPRESSION0 + 2, u"Versions"}}));
    EXPECT_EQ(groups.off, (std::vector<GalleryEntry>{{ID_PREFERENCE_EXPRESSION0 + 1, u"Numbers & words"}}));

    // The menu: each group under its heading, checked as it is, then the list's manage entry.
    std::unique_ptr<wxMenu> menu = CreateGalleryMenu(*frame, kExpressionGallery);
    std::vector<std::string> shown;
    for (wxMenuItem* item : menu->GetMenuItems())
        shown.push_back(item->IsSeparator()  ? "-"
                        : !item->IsEnabled() ? "[" + item->GetItemLabelText().utf8_string() + "]"
                        : item->IsCheckable()
                            ? (item->IsChecked() ? "+" : "o") + item->GetItemLabelText().utf8_string()
                            : item->GetItemLabelText().utf8_string());
    EXPECT_EQ(shown, (std::vector<std::string>{"[In Use]", "+Dates", "+Versions", "-", "[Not in Use]",
                                               "oNumbers & words", "-", "Manage..."}));
    EXPECT_EQ(menu->FindItemByPosition(5)->GetId(), MenuItemId(ID_PREFERENCE_EXPRESSION0 + 1));

    // Choosing the entry that is off switches it on in the settings; the next menu lists it as in use.
    Choose(kExpressionGallery, ID_PREFERENCE_EXPRESSION0 + 1);
    EXPECT_EQ(received, (std::vector<uint32_t>{static_cast<uint32_t>(ID_PREFERENCE_EXPRESSION0 + 1)}));
    EXPECT_TRUE(GetRegularExpressionOptions(config).at(1).Enabled);
    EXPECT_EQ(GetGalleryGroups(*frame, kExpressionGallery).on.size(), 3u);
    EXPECT_TRUE(GetGalleryGroups(*frame, kExpressionGallery).off.empty());

    // The folder filters: the scheme in use alone is on; choosing another puts it in use.
    GalleryGroups filters = GetGalleryGroups(*frame, kFilterGallery);
    ASSERT_EQ(filters.on.size(), 1u);
    ASSERT_FALSE(filters.off.empty());
    EXPECT_EQ(filters.on[0].commandId, ID_PREFERENCE_FILTER0);
    EXPECT_EQ(filters.on[0].label, u"Sources");
    ASSERT_EQ(filters.off.size(), 2u);
    const std::u16string wanted = filters.off[1].label;
    EXPECT_EQ(wanted, u"Everything");
    Choose(kFilterGallery, filters.off[1].commandId);
    filters = GetGalleryGroups(*frame, kFilterGallery);
    ASSERT_EQ(filters.on.size(), 1u);
    EXPECT_EQ(filters.on[0].label, wanted);

    // The pairing expressions are on only where pairing applies at all.
    config.SetLong(longsetting::kSimpleInlineChanges, 2);
    config.SetLong(longsetting::kTopDownInlineComparisons, 0);
    RegularExpressionOptions pairing(2);
    pairing[0].Description = u"Calls";
    pairing[0].Enabled = true;
    pairing[1].Description = u"Fields";
    SetPairingExpressionOptions(config, pairing);
    GalleryGroups pairs = GetGalleryGroups(*frame, kPairingExpressionGallery);
    EXPECT_EQ(pairs.on, (std::vector<GalleryEntry>{{ID_PREFERENCE_PAIRINGEXPRESSION0, u"Calls"}}));
    config.SetLong(longsetting::kTopDownInlineComparisons, 1);
    EXPECT_TRUE(GetGalleryGroups(*frame, kPairingExpressionGallery).on.empty());
    EXPECT_EQ(GetGalleryGroups(*frame, kPairingExpressionGallery).off.size(), 2u);
}

TEST_F(RibbonFixture, ThePageShownAndTheFoldingAreKeptForTheNextWindow) {
    Open();
    wxRibbonBar* bar = frame->GetRibbonHolder().GetBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->GetActivePage(), 0);
    const int unfolded = bar->GetSize().y;
    bar->SetActivePage(static_cast<size_t>(2));
    bar->ShowPanels(false);
    frame->RecalcHostLayout();
    Settle();
    // Folded, the ribbon is only its tabs: the comparisons get the room.
    EXPECT_LT(bar->GetSize().y, unfolded / 2);
    frame->SaveState();
    EXPECT_EQ(LoadRibbonState(), (RibbonState{2, false}));
    Close();

    Open();
    bar = frame->GetRibbonHolder().GetBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->GetActivePage(), 2);
    EXPECT_FALSE(bar->ArePanelsShown());
    EXPECT_LT(bar->GetSize().y, unfolded / 2);
    Close();

    // A stored page the markup no longer has leaves the first one shown.
    ASSERT_TRUE(SaveRibbonState({99, true}));
    Open();
    bar = frame->GetRibbonHolder().GetBar();
    EXPECT_EQ(bar->GetActivePage(), 0);
    EXPECT_TRUE(bar->ArePanelsShown());
}

} // namespace
