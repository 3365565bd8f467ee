// The merge button menu over real files.
#include "settings/SettingIds.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/GlobalResources.h"
#include "ui/textview/tests/support/TextViewFixture.h"

#include <gtest/gtest.h>

// The merge button menu over real files: which ways of merging a button's block it offers, what each one
// does to the files, the middle file taking both outer blocks as one undo step, and buttons that have gone.

namespace ondrix::konfa {
namespace {

using testing::TextViewHarness;

const uint32_t kMenuCommands[] = {ID_MERGING_REPLACE,
                                  ID_MERGING_PREPEND,
                                  ID_MERGING_APPEND,
                                  ID_MERGING_DELETE,
                                  ID_MERGING_REPLACEWITHLEFTTHENRIGHT,
                                  ID_MERGING_REPLACEWITHRIGHTTHENLEFT};

struct MergeButtonMenu : ::testing::Test {
    TextViewHarness h;

    // The panel's button on the block that starts at the line of its own file, going to the other file of
    // the pair.
    MergeButton ButtonAt(int side, uint64_t line, int pair) {
        for (const MergeButton& button : h.Panel(side)->GetMergeButtons())
            if (button.pair == pair && button.change.start[button.sourcePosition] == line)
                return button;
        ADD_FAILURE() << "no button on line " << line << " of side " << side << " in pair " << pair;
        return {};
    }
    // What the view says of the commands, as the menu shows them.
    std::vector<bool> EnabledCommands(CFilePanel* panel) {
        std::vector<bool> enabled;
        for (const CFilePanel::MenuItem& item : panel->BuildMergeButtonMenu())
            if (item.id != 0)
                enabled.push_back(item.enabled);
        return enabled;
    }
};

TEST_F(MergeButtonMenu, EachModeMergesTheRecordedBlockAsOneUndoStep) {
    const std::string left = "a\nB\nc\n", right = "a\nb\nc\n";
    struct Case {
        uint32_t command;
        std::string left;
        std::string right;
    };
    const Case cases[] = {
        {ID_MERGING_REPLACE, left, "a\nB\nc\n"},
        {ID_MERGING_PREPEND, left, "a\nB\nb\nc\n"},
        {ID_MERGING_APPEND, left, "a\nb\nB\nc\n"},
        {ID_MERGING_DELETE, "a\nc\n", right},
    };
    for (const Case& c : cases) {
        h.Open(left, right);
        CFilePanel* panel = h.Panel(0);
        panel->SetFocus();
        panel->SetMenuMergeButton(ButtonAt(0, 1, 0));
        CommandState state{c.command};
        h.view->OnUpdateCommand(state);
        EXPECT_TRUE(state.enabled) << c.command;
        EXPECT_TRUE(h.view->OnCommand(c.command));
        EXPECT_EQ(h.SideText(0), platform::Utf8ToUtf16(c.left)) << c.command;
        EXPECT_EQ(h.SideText(1), platform::Utf8ToUtf16(c.right)) << c.command;
        h.view->OnCommand(ID_EDIT_UNDO);
        EXPECT_EQ(h.SideText(0), platform::Utf8ToUtf16(left)) << c.command;
        EXPECT_EQ(h.SideText(1), platform::Utf8ToUtf16(right)) << c.command;
    }
}

TEST_F(MergeButtonMenu, OnlyReplaceIsOfferedForABlockWithoutSourceLines) {
    h.Open("a\nc\n", "a\nb\nc\n");
    CFilePanel* panel = h.Panel(0);
    panel->SetFocus();
    EXPECT_EQ(EnabledCommands(panel), std::vector<bool>(6, false)); // nothing recorded yet
    // The left file lacks line b: its button can replace (remove b on the right) but has nothing to add.
    MergeButton button;
    for (const MergeButton& b : panel->GetMergeButtons())
        button = b;
    ASSERT_EQ(button.change.count[button.sourcePosition], 0u);
    panel->SetMenuMergeButton(button);
    EXPECT_EQ(EnabledCommands(panel), (std::vector<bool>{true, false, false, false, false, false}));
    h.view->OnCommand(ID_MERGING_REPLACE);
    EXPECT_EQ(h.SideText(1), u"a\nc\n");
}

TEST_F(MergeButtonMenu, TheMiddleFileTakesBothOuterBlocksInEitherOrder) {
    const std::string left = "a\nL1\nL2\nc\n", base = "a\nb\nc\n", right = "a\nR\nc\n";
    struct Case {
        uint32_t command;
        int recordedPair;
        std::string base;
    };
    const Case cases[] = {
        {ID_MERGING_REPLACEWITHLEFTTHENRIGHT, 0, "a\nL1\nL2\nR\nc\n"},
        {ID_MERGING_REPLACEWITHLEFTTHENRIGHT, 1, "a\nL1\nL2\nR\nc\n"},
        {ID_MERGING_REPLACEWITHRIGHTTHENLEFT, 0, "a\nR\nL1\nL2\nc\n"},
    };
    for (const Case& c : cases) {
        h.Open(left, base, right);
        ASSERT_EQ(h.view->GetPanelCount(), 3);
        CFilePanel* middle = h.Panel(1);
        middle->SetFocus();
        middle->SetMenuMergeButton(ButtonAt(1, 1, c.recordedPair));
        EXPECT_EQ(EnabledCommands(middle), std::vector<bool>(6, true)) << c.command;
        h.view->OnCommand(c.command);
        EXPECT_EQ(h.SideText(1), platform::Utf8ToUtf16(c.base)) << c.command << " " << c.recordedPair;
        EXPECT_EQ(h.SideText(0), platform::Utf8ToUtf16(left));
        EXPECT_EQ(h.SideText(2), platform::Utf8ToUtf16(right));
        h.view->OnCommand(ID_EDIT_UNDO); // both merges are one step
        EXPECT_EQ(h.SideText(1), platform::Utf8ToUtf16(base)) << c.command;
    }
    // An outer panel's button has no partner.
    h.Open(left, base, right);
    CFilePanel* outer = h.Panel(0);
    outer->SetFocus();
    outer->SetMenuMergeButton(ButtonAt(0, 1, 0));
    EXPECT_EQ(EnabledCommands(outer), (std::vector<bool>{true, true, true, true, false, false}));
}

TEST_F(MergeButtonMenu, AButtonThatHasGoneMergesNothing) {
    const std::string left = "a\nB\nc\nD\n", right = "a\nb\nc\nd\n";
    h.Open(left, right);
    CFilePanel* panel = h.Panel(0);
    panel->SetFocus();
    MergeButton first = ButtonAt(0, 1, 0);
    panel->SetMenuMergeButton(first);
    h.view->OnCommand(ID_MERGING_REPLACE);
    ASSERT_EQ(h.SideText(1), u"a\nB\nc\nd\n");
    ASSERT_FALSE(panel->IsMergeButtonPresent(first));
    // The block it stood for is merged: deleting it now would take the left's line B away.
    h.view->OnCommand(ID_MERGING_DELETE);
    h.view->OnCommand(ID_MERGING_APPEND);
    EXPECT_EQ(h.SideText(0), platform::Utf8ToUtf16(left));
    EXPECT_EQ(h.SideText(1), u"a\nB\nc\nd\n");
    // A button still there keeps working.
    EXPECT_TRUE(panel->IsMergeButtonPresent(ButtonAt(0, 3, 0)));
}

} // namespace
} // namespace ondrix::konfa

#include <wx/dcmemory.h>

namespace ondrix::konfa {
namespace {

struct MergingTip : MergeButtonMenu {
    // Paints the panel as the screen would, which lays out its buttons and hands them to the tip.
    void Paint(CFilePanel* panel) {
        wxSize size = panel->GetClientSize();
        wxBitmap bitmap(size.GetWidth(), size.GetHeight(), 24);
        wxMemoryDC dc(bitmap);
        panel->PaintInto(dc, {0, 0, size.GetWidth(), size.GetHeight()});
    }
    // The pointer at a client point of the panel, or over no window of this program.
    void PointAt(CFilePanel* panel, wxPoint client, bool overPanel = true) {
        wxPoint screen = panel->ClientToScreen(client);
        panel->GetMergingTip().SetPointerSource(
            [screen, panel, overPanel] { return std::make_pair(screen, overPanel ? panel : nullptr); });
    }
    static wxPoint Centre(const Rect& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }
};

TEST_F(MergingTip, RestingOnAButtonShowsTheTipBelowThePointerUntilItLeaves) {
    h.Open("a\nB\nc\nD\n", "a\nb\nc\nd\n");
    CFilePanel* panel = h.Panel(0);
    Paint(panel);
    CMergingTip& tip = panel->GetMergingTip();
    MergeButton button = ButtonAt(0, 1, 0);
    wxPoint at = Centre(button.rect);
    PointAt(panel, at);
    panel->TrackMergingTip(at.x, at.y);
    EXPECT_TRUE(tip.IsHoverTimerRunning());
    EXPECT_FALSE(tip.IsShown());
    tip.OnTimer(0); // the delay is over and the pointer is still there
    ASSERT_TRUE(tip.IsShown());
    wxPoint expected = panel->ClientToScreen(at) + wxPoint(0, 20);
    Rect work = GetMonitorWorkArea({expected.x, expected.y, expected.x + 1, expected.y + 1});
    wxRect shown = tip.GetWindow()->GetScreenRect();
    if (expected.x + shown.width <= work.right && expected.y + shown.height <= work.bottom) {
        EXPECT_EQ(shown.GetPosition(), expected);
    }
    EXPECT_GT(tip.GetWindow()->GetClientSize().GetWidth(), 0);
    // Still on the button: the tracking check keeps it; off the panel: it closes.
    tip.OnTimer(1);
    EXPECT_TRUE(tip.IsShown());
    PointAt(panel, at, false);
    tip.OnTimer(1);
    EXPECT_FALSE(tip.IsShown());
    // Moving to the other button closes a shown tip at once.
    PointAt(panel, at);
    tip.OnTimer(0);
    ASSERT_TRUE(tip.IsShown());
    wxPoint other = Centre(ButtonAt(0, 3, 0).rect);
    panel->TrackMergingTip(other.x, other.y);
    EXPECT_FALSE(tip.IsShown());
}

TEST_F(MergingTip, APointerThatLeftBeforeTheDelayAndTheSettingShowNoTip) {
    h.Open("a\nB\nc\n", "a\nb\nc\n");
    CFilePanel* panel = h.Panel(0);
    Paint(panel);
    CMergingTip& tip = panel->GetMergingTip();
    wxPoint at = Centre(ButtonAt(0, 1, 0).rect);
    panel->TrackMergingTip(at.x, at.y);
    PointAt(panel, {at.x, at.y + 200}); // gone from the button when the delay is over
    tip.OnTimer(0);
    EXPECT_FALSE(tip.IsShown());
    panel->TrackMergingTip(at.x, at.y + 200);
    EXPECT_EQ(tip.GetHoveredIndex(), -1);
    h.shell.settings.longs[longsetting::kDisableMergingTips] = 1;
    PointAt(panel, at);
    panel->TrackMergingTip(at.x, at.y);
    EXPECT_FALSE(tip.IsHoverTimerRunning());
    tip.OnTimer(0);
    EXPECT_FALSE(tip.IsShown());
}

TEST_F(MergingTip, ARepaintThatRemovesTheHoveredButtonClosesTheTip) {
    h.Open("a\nB\nc\n", "a\nb\nc\n");
    CFilePanel* panel = h.Panel(0);
    Paint(panel);
    CMergingTip& tip = panel->GetMergingTip();
    MergeButton button = ButtonAt(0, 1, 0);
    wxPoint at = Centre(button.rect);
    PointAt(panel, at);
    panel->TrackMergingTip(at.x, at.y);
    tip.OnTimer(0);
    ASSERT_TRUE(tip.IsShown());
    Paint(panel); // the same buttons: the tip stays
    EXPECT_TRUE(tip.IsShown());
    panel->SetMenuMergeButton(button);
    h.view->OnCommand(ID_MERGING_REPLACE);
    Paint(panel);
    EXPECT_FALSE(tip.IsShown());
    EXPECT_EQ(tip.GetHoveredIndex(), -1);
}

TEST(MergingTipPlacement, MovesLeftAndUpIntoTheWorkAreaButNeverRightOrDown) {
    const Rect work{100, 50, 1100, 850};
    struct Case {
        wxPoint at;
        Rect placed;
    };
    const Case cases[] = {
        {{200, 100}, {200, 100, 400, 180}},   // fits
        {{1000, 100}, {900, 100, 1100, 180}}, // past the right edge
        {{200, 800}, {200, 770, 400, 850}},   // past the bottom
        {{1050, 820}, {900, 770, 1100, 850}}, // past both
        {{20, 10}, {20, 10, 220, 90}},        // left of and above the area: left where it is
    };
    for (const Case& c : cases) {
        Rect r = CMergingTip::PlaceInside(c.at, {200, 80}, work);
        EXPECT_EQ(std::make_tuple(r.left, r.top, r.right, r.bottom),
                  std::make_tuple(c.placed.left, c.placed.top, c.placed.right, c.placed.bottom))
            << c.at.x << "," << c.at.y;
    }
}

TEST(MergingTipLegend, TheTextsFollowTheDirectionOfTheButton) {
    CMergingTipLegend left(false, 1.0), right(true, 1.0);
    EXPECT_EQ(std::vector<uint32_t>(left.GetTextIds(), left.GetTextIds() + 4),
              (std::vector<uint32_t>{597, 462, 191, 297}));
    EXPECT_EQ(std::vector<uint32_t>(right.GetTextIds(), right.GetTextIds() + 4),
              (std::vector<uint32_t>{598, 462, 192, 297}));
}

} // namespace
} // namespace ondrix::konfa

namespace ondrix::konfa {
namespace {

// The buttons and the tip pick the image that shows their way of merging and direction.
TEST(MergeButtonImages, EachWayAndDirectionHasItsOwnImage) {
    struct Case {
        int mode;
        bool towardsRight;
        bool pressed;
        const char* image;
    };
    const Case cases[] = {
        {0, true, false, "mrgRightReplace"},
        {0, false, false, "mrgLeftReplace"},
        {1, true, false, "mrgPrepend"},
        {1, false, false, "mrgPrependToLeft"},
        {2, true, false, "mrgAppend"},
        {2, false, false, "mrgAppendToLeft"},
        {3, true, false, "mrgDelete"},
        {3, false, false, "mrgDelete"},
        {0, false, true, "mrgLeftReplacePressed"},
        {2, true, true, "mrgAppendPressed"},
        {3, false, true, "mrgDeletePressed"},
        {1, false, true, "mrgPrependToLeftPressed"},
    };
    const std::vector<std::string>& names = MergeButtonImageNames();
    for (const Case& c : cases) {
        int index = MergeButtonImageIndex(c.mode, c.towardsRight, c.pressed);
        ASSERT_GE(index, 0);
        ASSERT_LT(index, static_cast<int>(names.size()));
        EXPECT_EQ(names[static_cast<size_t>(index)], c.image)
            << c.mode << " " << c.towardsRight << " " << c.pressed;
    }
}

} // namespace
} // namespace ondrix::konfa
