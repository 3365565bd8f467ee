// The toolbar drop-down menus, the window list's entries and the settings lists' popups.
#include "ui/mainframe/ToolBarMenus.h"

#include "folderscan/FilterSchemes.h"
#include "settings/ExpressionPresets.h"
#include "settings/KonfaConfig.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/GlobalResources.h"
#include "ui/framework/tests/support/TestPanelView.h"
#include "ui/mainframe/MainFrame.h"
#include "ui/mainframe/tests/support/DialogDriver.h"

#include <wx/menu.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace ondrix::konfa;
using namespace ondrix::konfa::testing;

namespace {

// Command ids (the symbol table and the panel view's command names cannot share a file).
constexpr int ID_FILE_DIFFFILE = 33099;
constexpr int ID_FILE_DIFFDIR = 33098;
constexpr int ID_VIEW_REFRESH = 33203;
constexpr int ID_SelectRowsDrop = 33288;
constexpr int ID_EDIT_SELECT_CHANGED = 33069;
constexpr int ID_EXPRESSIONS_MANAGE = 33251;
constexpr int ID_PAIRINGEXPRESSIONS_MANAGE = 33326;
constexpr int ID_FILTERS_MANAGE = 33253;
// The three numbers from here on are the first ids of ranges: the entry at position i gets base +
// i. Twenty pairing expressions take 33327 to 33346, and the filter schemes start right behind at
// 33347, so a larger limit on the pairing list would run its ids into the filters' range.
constexpr int ID_PREFERENCE_EXPRESSION0 = 33254;
constexpr int ID_PREFERENCE_PAIRINGEXPRESSION0 = 33327;
constexpr int ID_PREFERENCE_FILTER0 = 33347;

// Menu items carry a command id less 0x8000, while smaller ids pass unchanged: 33099 becomes 331.
// The fixture's command callback is still expected to receive the full number, so only ids that
// are compared with or put into a wxMenu go through here.
int MenuId(int command) {
    return command >= 0x8000 ? command - 0x8000 : command;
}

TEST(ToolBarDropDowns, EachButtonOpensItsMenuForTheActiveComparison) {
    using K = ActiveComparisonKind;
    // A menu of -1 means that the button has no drop-down for that kind of comparison.
    struct Case {
        int button;
        K kind;
        int menu;
    };
    // The same button may open different menus by kind: 33181 gives 2 for text, 3 for a folder and
    // 4 with no comparison, but none for binary or image. 33203 shares menu 10 between text,
    // folder and no comparison.
    const Case cases[] = {
        {33019, K::Text, 0},    {33020, K::Folder, 1},  {33181, K::Text, 2},  {33181, K::Folder, 3},
        {33181, K::Binary, -1}, {33181, K::Image, -1},  {33181, K::None, 4},  {33099, K::None, 5},
        {33288, K::Folder, 8},  {33289, K::Folder, 9},  {33203, K::Text, 10}, {33203, K::Binary, 11},
        {33203, K::Image, 12},  {33203, K::Folder, 10}, {33203, K::None, 10}, {33285, K::Folder, 13},
        {33303, K::Text, 14},   {33304, K::Text, 15},   {33098, K::Text, -1}, {57603, K::Text, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DropDownMenuIndex(c.button, c.kind), c.menu) << c.button << " " << static_cast<int>(c.kind);
        if (c.menu >= 0) {
            EXPECT_GT(CreateDropDownMenu(c.menu)->GetMenuItemCount(), 0u) << "menu " << c.menu;
        }
    }
    // Index 7 still yields a menu object, but one without items, so a caller may ask for its
    // count.
    EXPECT_EQ(CreateDropDownMenu(7)->GetMenuItemCount(), 0u);
}

TEST(WindowEntries, TheFirstNineHaveMnemonicsAndTitlesKeepTheirAmpersands) {
    // The index counts from zero and the label from one: index 8 becomes "&9", the last with a
    // mnemonic, and index 9 becomes a plain "10". An ampersand in the title is doubled because a
    // menu would otherwise take it as a mnemonic mark.
    EXPECT_EQ(WindowEntryText(0, u"/tmp/a.txt"), u"&1 /tmp/a.txt");
    EXPECT_EQ(WindowEntryText(8, u"R&D.txt"), u"&9 R&&D.txt");
    EXPECT_EQ(WindowEntryText(9, u"/tmp/b.txt"), u"10 /tmp/b.txt");
}

// Reads the raw labels, mnemonic marks included, so the doubled ampersands stay visible to the
// checks. A separator is given as "-".
std::vector<std::string> Labels(wxMenu& menu) {
    std::vector<std::string> labels;
    for (wxMenuItem* item : menu.GetMenuItems())
        labels.push_back(item->IsSeparator() ? "-" : item->GetItemLabel().utf8_string());
    return labels;
}

TEST(SettingsListPopups, TheListsEntriesComeBeforeItsManageItem) {
    CKonfaConfig config;
    RegularExpressionOptions options;
    // Twenty-five options exceed the twenty that a popup shows, so the last five must be left out.
    // Entry 1 has no description and entry 2 has an ampersand, to cover the placeholder text and
    // the escaping; the others run from "Rule A" at 0 to "Rule T" at 19.
    for (int i = 0; i < 25; ++i) {
        std::u16string description =
            i == 1 ? u"" : u"Rule " + std::u16string(1, static_cast<char16_t>(u'A' + i));
        if (i == 2)
            description = u"Dates & times";
        options.emplace_back(u"x" + std::u16string(1, static_cast<char16_t>(u'a' + i)), description, u"", u"",
                             i % 2 == 0, false);
    }
    SetRegularExpressionOptions(config, options);

    wxMenu menu;
    // These two stand for leftovers of an earlier filling and must be gone afterwards. The manage
    // item has to be there beforehand: its id tells which settings list belongs in the menu, and
    // it is kept as the last entry.
    menu.Append(1, "stale entry");
    menu.Append(2, "another");
    menu.Append(MenuId(ID_EXPRESSIONS_MANAGE), "&Edit Regular Expressions...");
    ASSERT_TRUE(FillSettingsListPopup(&menu, config));
    std::vector<std::string> labels = Labels(menu);
    ASSERT_EQ(labels.size(), 22u) << "twenty entries, a separator, the manage item";
    EXPECT_EQ(labels[0], "Rule A");
    EXPECT_EQ(labels[1], "(no description)");
    EXPECT_EQ(labels[2], "Dates && times");
    EXPECT_EQ(labels[19], "Rule T");
    EXPECT_EQ(labels[20], "-");
    EXPECT_EQ(labels[21], "&Edit Regular Expressions...");
    EXPECT_EQ(menu.FindItemByPosition(0)->GetId(), MenuId(ID_PREFERENCE_EXPRESSION0));
    // With the base 33254 the ids run from 486 at position 0 to 505 at position 19.
    EXPECT_EQ(menu.FindItemByPosition(19)->GetId(), MenuId(ID_PREFERENCE_EXPRESSION0 + 19));
    // Opened again, it is made again, not added to.
    ASSERT_TRUE(FillSettingsListPopup(&menu, config));
    EXPECT_EQ(Labels(menu), labels);

    // The pairing expressions and the filter schemes, from their own settings.
    wxMenu pairing;
    pairing.Append(MenuId(ID_PAIRINGEXPRESSIONS_MANAGE), "&Edit Pairing Expressions...");
    ASSERT_TRUE(FillSettingsListPopup(&pairing, config));
    RegularExpressionOptions presets = GetPairingExpressionOptions(config);
    // This config was given no pairing expressions, so the expected count follows whatever the
    // getter returns: up to twenty entries plus the separator and the manage item. The id check
    // below needs at least one preset, as position 0 would otherwise not be an entry.
    ASSERT_EQ(pairing.GetMenuItemCount(), std::min<size_t>(presets.size(), 20) + 2);
    EXPECT_EQ(pairing.FindItemByPosition(0)->GetId(), MenuId(ID_PREFERENCE_PAIRINGEXPRESSION0));

    std::vector<engine::PatternsScheme> schemes(2);
    schemes[0].name = u"Sources & headers";
    schemes[1].name = u"Everything";
    // The popup reads the schemes from this string slot in serialized form, so the test has to
    // write them the same way.
    config.strings[195] = engine::SerializeFilterSchemes(schemes);
    wxMenu filters;
    filters.Append(MenuId(ID_FILTERS_MANAGE), "&Edit Filter Schemes...");
    ASSERT_TRUE(FillSettingsListPopup(&filters, config));
    EXPECT_EQ(Labels(filters),
              (std::vector<std::string>{"Sources && headers", "Everything", "-", "&Edit Filter Schemes..."}));
    EXPECT_EQ(filters.FindItemByPosition(1)->GetId(), MenuId(ID_PREFERENCE_FILTER0 + 1));

    // Other menus are left as they are.
    wxMenu other;
    other.Append(MenuId(ID_FILE_DIFFFILE), "New");
    EXPECT_FALSE(FillSettingsListPopup(&other, config));
    EXPECT_EQ(other.GetMenuItemCount(), 1u);
}

// ---- The drop-downs in the main frame ------------------------------------------------------------------

struct PlainDocument : CDocument {};

// Shows a real main frame whose commands are recorded instead of carried out. The views are built
// on the fixture's config and comparison, so the frame has to be gone before these members are.
struct DropDownFixture : ::testing::Test {
    CKonfaConfig config;
    TestComparison comparison{40, 10, false};
    std::unique_ptr<CKonfaDocTemplate> docTemplate;
    CMainFrame* frame = nullptr;
    std::vector<uint32_t> commands;
    wxTimer menuTimer;
    std::function<void()> menuKeys;

    void SetUp() override {
        // The global resources are made once and get a config of their own, because they outlast
        // this fixture and its config member.
        if (!GetGlobalResources())
            SetGlobalResources(std::make_shared<CGlobalResources>(std::make_shared<CKonfaConfig>()));
        // Each view shows the fixture's one comparison, whatever template and document are passed.
        frame = new CMainFrame(config, [this](wxWindow* parent, CKonfaDocTemplate&, CDocument&) {
            return new TestPanelView(parent, config, comparison);
        });
        frame->confirmClose = [](CComparisonWindow*) { return true; };
        // The first callback takes every command as handled and notes its full id; the second
        // reports every command as enabled, so that the buttons can be clicked.
        frame->SetApplicationCommands(
            [this](uint32_t id) {
                commands.push_back(id);
                return true;
            },
            [](CommandState& state) {
                state.enabled = true;
                return true;
            });
        docTemplate = std::make_unique<CKonfaDocTemplate>(160, u"Konfa.FileComparison",
                                                          [] { return std::make_unique<PlainDocument>(); });
        frame->SetSize(ScaleSize(1100), ScaleSize(500));
        frame->Show();
        Settle(20);
    }
    void TearDown() override {
        // The comparison windows go first, with confirmClose agreeing to each. Destroy on a
        // top-level window only schedules its deletion in wx, so the events have to run once more
        // afterwards.
        frame->CloseAllComparisonWindows();
        frame->Destroy();
        Settle();
    }
    // An open popup menu holds up the code that opened it, so the keys must be arranged before the
    // click and come from a timer. The 400 ms count from this call, not from the menu's
    // appearance, so ClickButton should follow at once.
    void WhenMenuShows(std::function<void()> keys) {
        menuKeys = std::move(keys);
        menuTimer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { menuKeys(); });
        menuTimer.StartOnce(400);
    }
    // Clicks the button at dx from its right edge (negative: from its left).
    void ClickButton(size_t toolBar, int id, int fromRight) {
        CKonfaToolBar* bar = frame->GetToolBars().GetToolBars().at(toolBar);
        bar->UpdateWindowUI();
        Settle(5);
        wxRect rect = bar->GetToolRect(id);
        // A failed assertion leaves only this helper; the calling test goes on and fails at its
        // own checks.
        ASSERT_FALSE(rect.IsEmpty()) << "button " << id << " is on the toolbar";
        // For example, 3 gives a point three pixels left of the right edge, where a split button
        // has its arrow, and -6 gives one six pixels in from the left edge.
        wxPoint point(fromRight >= 0 ? rect.GetRight() - fromRight : rect.x - fromRight,
                      rect.y + rect.height / 2);
        wxUIActionSimulator simulator;
        // The simulator works in screen coordinates, hence the conversion. The move is given time
        // to be handled before the press.
        simulator.MouseMove(bar->ClientToScreen(point));
        Settle(3);
        simulator.MouseClick();
        Settle(30);
    }
};

TEST_F(DropDownFixture, TheArrowOfTheNewComparisonButtonOffersTheOtherKinds) {
    CKonfaToolBar* primary = frame->GetToolBars().GetToolBars().at(0);
    primary->UpdateWindowUI();
    Settle(5);
    EXPECT_TRUE(primary->GetToolDropDown(ID_FILE_DIFFFILE)) << "the button shows its arrow";
    EXPECT_FALSE(primary->GetToolDropDown(ID_VIEW_REFRESH)) << "the refresh button has none";

    WhenMenuShows([] {
        wxUIActionSimulator simulator;
        // The first Down selects the first entry and the second Down the next, which Return then
        // runs.
        simulator.Char(WXK_DOWN);
        simulator.Char(WXK_DOWN);
        simulator.Char(WXK_RETURN);
    });
    ClickButton(0, ID_FILE_DIFFFILE, 3);
    EXPECT_EQ(commands, (std::vector<uint32_t>{static_cast<uint32_t>(ID_FILE_DIFFDIR)}))
        << "the menu's second entry";

    // The button itself makes a new text comparison.
    commands.clear();
    ClickButton(0, ID_FILE_DIFFFILE, -ScaleSize(6));
    EXPECT_EQ(commands, (std::vector<uint32_t>{static_cast<uint32_t>(ID_FILE_DIFFFILE)}));
}

TEST_F(DropDownFixture, AButtonThatIsAMenuOpensItWhereverItIsClicked) {
    // The button is checked with a comparison open, so one has to be created before the toolbar is
    // updated.
    ASSERT_NE(docTemplate->CreateComparison(*frame), nullptr);
    Settle(10);
    CKonfaToolBar* secondary = frame->GetToolBars().GetToolBars().at(1);
    secondary->UpdateWindowUI();
    Settle(5);
    ASSERT_TRUE(secondary->GetToolDropDown(ID_SelectRowsDrop));
    ASSERT_TRUE(secondary->GetToolEnabled(ID_SelectRowsDrop)) << "enabled while a comparison shows";
    WhenMenuShows([] {
        wxUIActionSimulator simulator;
        simulator.Char(WXK_DOWN);
        simulator.Char(WXK_DOWN);
        simulator.Char(WXK_RETURN);
    });
    // This hits the left part of the button, where the new comparison button would run its own
    // command; here the menu must open all the same.
    ClickButton(1, ID_SelectRowsDrop, -ScaleSize(6));
    EXPECT_EQ(commands, (std::vector<uint32_t>{static_cast<uint32_t>(ID_EDIT_SELECT_CHANGED)}));
}

} // namespace
