// The main window's ribbon: in place of the toolbars, its buttons' states and commands, its galleries over
// the settings lists, and the page and folding it keeps.
#include "app/SettingsMenus.h"

#include "folderscan/FilterSchemes.h"
#include "foundation/RegistryHelpers.h"
#include "platform/registry/RegistryStore.h"
#include "settings/ExpressionPresets.h"
#include "settings/KonfaConfig.h"
#include "settings/SettingIds.h"
#include "ui/framework/GlobalResources.h"
#include "ui/framework/MenuItemIds.h"
#include "ui/framework/ToolBarLayout.h"
#include "ui/framework/tests/support/TestPanelView.h"
#include "ui/mainframe/MainFrame.h"
#include "ui/mainframe/Ribbon.h"
#include "ui/mainframe/tests/support/DialogDriver.h"

#include <wx/app.h>
#include <wx/menu.h>
#include <wx/ribbon/art.h>
#include <wx/ribbon/bar.h>
#include <wx/ribbon/buttonbar.h>
#include <wx/settings.h>

#include <gtk/gtk.h>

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
    // Options, a page of every mode: it shows without a comparison window.
    bar->SetActivePage(static_cast<size_t>(3));
    bar->ShowPanels(false);
    frame->RecalcHostLayout();
    Settle();
    // Folded, the ribbon is only its tabs: the comparisons get the room.
    EXPECT_LT(bar->GetSize().y, unfolded / 2);
    frame->SaveState();
    EXPECT_EQ(LoadRibbonState(), (RibbonState{3, false}));
    Close();

    Open();
    bar = frame->GetRibbonHolder().GetBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->GetActivePage(), 3);
    EXPECT_FALSE(bar->ArePanelsShown());
    EXPECT_LT(bar->GetSize().y, unfolded / 2);
    Close();

    // A stored page the markup no longer has, or one of a mode the ribbon is not in, leaves the first one
    // shown.
    for (uint32_t page : {99u, 2u}) {
        ASSERT_TRUE(SaveRibbonState({page, true}));
        Open();
        bar = frame->GetRibbonHolder().GetBar();
        EXPECT_EQ(bar->GetActivePage(), 0) << page;
        EXPECT_TRUE(bar->ArePanelsShown());
        Close();
    }
}

struct PlainDocument : CDocument {};

// A test view of the ribbon mode the fixture names when it is made.
class ModedView : public TestPanelView {
public:
    ModedView(wxWindow* parent, CKonfaConfig& config, TestComparison& comparison, uint32_t modes)
        : TestPanelView(parent, config, comparison), m_modes(modes) {}
    uint32_t GetRibbonModes() const override { return m_modes; }

private:
    uint32_t m_modes;
};

struct RibbonModesFixture : RibbonFixture {
    TestComparison comparison{40, 10, false};
    std::unique_ptr<CKonfaDocTemplate> docTemplate;
    uint32_t nextModes = 0;

    void OpenWithViews() {
        frame = new CMainFrame(config, [this](wxWindow* parent, CKonfaDocTemplate&, CDocument&) {
            return new ModedView(parent, config, comparison, nextModes);
        });
        frame->confirmClose = [](CComparisonWindow*) { return true; };
        docTemplate = std::make_unique<CKonfaDocTemplate>(160, u"Konfa.FileComparison",
                                                          [] { return std::make_unique<PlainDocument>(); });
        frame->SetSize(wxSize(1100, 600));
        frame->Show();
        Settle();
    }
    CComparisonWindow* OpenWindow(uint32_t modes) {
        nextModes = modes;
        EXPECT_NE(docTemplate->CreateComparison(*frame), nullptr);
        Settle(2);
        return frame->GetActiveComparisonWindow();
    }
    // The labels of the pages the ribbon shows, in order.
    std::vector<std::string> ShownPages() {
        std::vector<std::string> shown;
        wxRibbonBar* bar = frame->GetRibbonHolder().GetBar();
        for (size_t i = 0; bar != nullptr && i < bar->GetPageCount(); ++i)
            if (bar->IsPageShown(i))
                shown.push_back(bar->GetPage(static_cast<int>(i))->GetLabel().ToStdString());
        return shown;
    }
    void TearDown() override {
        if (frame != nullptr)
            frame->CloseAllComparisonWindows();
        RibbonFixture::TearDown();
    }
};

TEST_F(RibbonModesFixture, ThePagesFollowTheKindOfTheActiveWindow) {
    OpenWithViews();
    ASSERT_TRUE(frame->HasRibbon());
    wxRibbonBar* bar = frame->GetRibbonHolder().GetBar();
    using Pages = std::vector<std::string>;
    EXPECT_EQ(ShownPages(), (Pages{"Home", "Options"})) << "no comparison window";
    CComparisonWindow* text = OpenWindow(kRibbonModeText);
    EXPECT_EQ(frame->GetRibbonHolder().GetModes(), kRibbonModeText);
    EXPECT_EQ(ShownPages(), (Pages{"Home", "Merge", "Options"}));
    CComparisonWindow* folders = OpenWindow(kRibbonModeFolder);
    EXPECT_EQ(ShownPages(), (Pages{"Home", "Merge", "Folders", "Options"}));
    // On the Folders page, the text window made active again: the page goes and the first one shows.
    ASSERT_TRUE(bar->SetActivePage(static_cast<size_t>(2)));
    frame->ActivateComparisonWindow(text);
    Settle(2);
    EXPECT_EQ(ShownPages(), (Pages{"Home", "Merge", "Options"}));
    EXPECT_EQ(bar->GetActivePage(), 0);
    // A page of every mode stays the page shown.
    ASSERT_TRUE(bar->SetActivePage(static_cast<size_t>(3)));
    frame->ActivateComparisonWindow(folders);
    Settle(2);
    EXPECT_EQ(bar->GetActivePage(), 3);
    OpenWindow(kRibbonModeImage);
    EXPECT_EQ(ShownPages(), (Pages{"Home", "Options"}));
    OpenWindow(kRibbonModeBinary);
    EXPECT_EQ(ShownPages(), (Pages{"Home", "Merge", "Options"}));
    // The ribbon is laid out for its tabs as they are now: its height did not change, it still fits.
    EXPECT_GE(bar->GetSize().y, bar->GetBestSize().y);
    frame->CloseAllComparisonWindows();
    Settle(2);
    EXPECT_EQ(frame->GetRibbonHolder().GetModes(), 0u);
    EXPECT_EQ(ShownPages(), (Pages{"Home", "Options"})) << "the last window closed";
}

// The desktop's font or theme changed, as the program hears it: GTK's settings, then the global
// resources made again (the program refreshes them on GTK's notice).
struct DesktopSettings {
    GtkSettings* settings = gtk_settings_get_default();
    gchar* font = nullptr;
    gchar* theme = nullptr;
    DesktopSettings() { g_object_get(settings, "gtk-font-name", &font, "gtk-theme-name", &theme, nullptr); }
    ~DesktopSettings() {
        g_object_set(settings, "gtk-font-name", font, "gtk-theme-name", theme, nullptr);
        if (auto resources = GetGlobalResources())
            resources->Refresh();
        g_free(font);
        g_free(theme);
    }
};

TEST_F(RibbonFixture, ANewDesktopFontOrThemeRestylesTheRibbon) {
    auto settings = std::make_shared<CKonfaConfig>();
    SetGlobalResources(std::make_shared<CGlobalResources>(settings));
    {
        DesktopSettings desktop;
        Open();
        ASSERT_TRUE(frame->HasRibbon());
        wxRibbonBar* bar = frame->GetRibbonHolder().GetBar();
        wxRibbonArtProvider* art = bar->GetArtProvider();
        const int size = art->GetFont(wxRIBBON_ART_BUTTON_BAR_LABEL_FONT).GetPointSize();
        const int height = bar->GetSize().y;
        wxColour face, highlight, text;
        art->GetColourScheme(&face, &highlight, &text);

        g_object_set(desktop.settings, "gtk-font-name", "Sans 22", nullptr);
        GetGlobalResources()->Refresh();
        Settle();
        for (int which :
             {wxRIBBON_ART_TAB_LABEL_FONT, wxRIBBON_ART_BUTTON_BAR_LABEL_FONT, wxRIBBON_ART_PANEL_LABEL_FONT})
            EXPECT_EQ(art->GetFont(which).GetPointSize(), 22) << which;
        EXPECT_NE(size, 22);
        // Laid out again for the larger text: the frame gave it the room.
        EXPECT_GT(bar->GetSize().y, height);
        EXPECT_GE(bar->GetSize().y, bar->GetBestSize().y);

        g_object_set(desktop.settings, "gtk-theme-name", "HighContrastInverse", nullptr);
        GetGlobalResources()->Refresh();
        Settle();
        wxColour newFace;
        art->GetColourScheme(&newFace, &highlight, &text);
        EXPECT_EQ(newFace, wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
        EXPECT_NE(newFace, face) << "the inverse theme's face is dark";
        Close();
    }
    SetGlobalResources(nullptr);
}

} // namespace
