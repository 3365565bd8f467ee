// The marker strip of a panel over real files.
#include "foundation/StringIds.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/GlobalResources.h"
#include "ui/framework/MenuItemIds.h"
#include "ui/textview/LineMarkerMenu.h"
#include "ui/textview/tests/support/TextViewFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include <wx/dcclient.h>
#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/timer.h>
#include <wx/tooltip.h>
#include <wx/uiaction.h>

// The marker strip of a panel over real files: which right clicks open the marker menu, what its comment
// command does to a line's comment and markers, and the tip over the strip.

namespace ondrix::konfa {
namespace {

using testing::TextViewHarness;

constexpr uint32_t kCommentCommand = 33014;

struct CommentDialog : ITextViewDialogs {
    int ShowSaveFileDialog(const std::u16string&, std::u16string&, int&, std::shared_ptr<CharacterEncoding>&,
                           int) override {
        return 2;
    }
    int ShowSaveFileUrlDialog(const std::u16string&, std::u16string&, int&,
                              std::shared_ptr<CharacterEncoding>&, int) override {
        return 2;
    }
    bool ShowFindDialog(bool, FindRequest&) override { return false; }
    bool ShowBookmarkCommentDialog(std::u16string& comment) override {
        offered.push_back(comment);
        if (!confirm)
            return false;
        comment = newComment;
        return true;
    }
    bool ShowGoToLineDialog(int64_t&) override { return false; }
    bool confirm = true;
    std::u16string newComment;
    std::vector<std::u16string> offered;
};

std::string Lines(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i)
        text += "line " + std::to_string(i) + "\n";
    return text;
}

struct LineMarkers : ::testing::Test {
    TextViewHarness h;
    CommentDialog dialog;
    CFilePanel* left = nullptr;

    void SetUp() override {
        h.dialogs = &dialog;
        h.Open(Lines(30), Lines(30));
        left = h.Panel(0);
    }
    // The client point in the middle of a line's marker icon.
    wxPoint MarkerPoint(int64_t line) {
        return {ScaleSize(6), left->GetLineTop(line) - left->GetScrollY() + left->GetLineHeight() / 2};
    }
    uint32_t Bits(int64_t line) { return left->LineHasMarkers(line, 0x7F); }
};

TEST_F(LineMarkers, OnlyALineShowingAMarkerOtherThanResolvedHasTheMenu) {
    left->SetMarkers(2, 3, 0x01, 0x01, false, {});
    left->SetMarkers(4, 5, 0x40, 0x40, false, {});
    left->SetMarkers(6, 7, 0x08, 0x08, false, {});
    left->SetMarkers(8, 9, 0x60, 0x60, false, {});
    int64_t line = -1;
    EXPECT_TRUE(left->HitTestLineMarker(MarkerPoint(2).x, MarkerPoint(2).y, line));
    EXPECT_EQ(line, 2);
    EXPECT_TRUE(left->HitTestLineMarker(MarkerPoint(6).x, MarkerPoint(6).y, line));
    EXPECT_EQ(line, 6);
    EXPECT_TRUE(left->HitTestLineMarker(MarkerPoint(8).x, MarkerPoint(8).y, line));
    EXPECT_EQ(line, 8);
    line = -1;
    // Resolved alone, no marker, right of the icons, below the last line.
    EXPECT_FALSE(left->HitTestLineMarker(MarkerPoint(4).x, MarkerPoint(4).y, line));
    EXPECT_FALSE(left->HitTestLineMarker(MarkerPoint(3).x, MarkerPoint(3).y, line));
    auto resources = GetGlobalResources();
    int column = resources->GetImpl().marginImages.GetImageSize();
    EXPECT_FALSE(left->HitTestLineMarker(column, MarkerPoint(2).y, line));
    EXPECT_TRUE(left->HitTestLineMarker(column - 1, MarkerPoint(2).y, line));
    line = -1;
    EXPECT_FALSE(left->HitTestLineMarker(MarkerPoint(2).x, left->GetLineTop(31) + 50, line));
    EXPECT_EQ(line, -1);
    // Scrolled down, the point is a line further on.
    left->SetMarkers(20, 21, 0x01, 0x01, false, {});
    left->ScrollTo(0, left->GetLineTop(15), CScrollingPanel::kRepaintNow);
    TextViewHarness::Settle();
    ASSERT_GT(left->GetScrollY(), 0);
    EXPECT_TRUE(left->HitTestLineMarker(MarkerPoint(20).x, MarkerPoint(20).y, line));
    EXPECT_EQ(line, 20);
}

// The strip stays where it is while the text scrolls sideways.
TEST(LineMarkerStrip, MarkersAreHitWhenTheTextIsScrolledSideways) {
    TextViewHarness h;
    h.shell.settings.longs[213] = 0;
    std::string wide(400, 'w');
    h.Open("a\n" + wide + "\nc\n", "a\n" + wide + "\nc\n");
    CFilePanel* left = h.Panel(0);
    left->SetMarkers(1, 2, 0x01, 0x01, true, u"wide");
    left->ScrollTo(ScaleSize(300), 0, CScrollingPanel::kRepaintNow);
    TextViewHarness::Settle();
    ASSERT_GT(left->GetScrollX(), 0);
    int y = left->GetLineTop(1) - left->GetScrollY() + left->GetLineHeight() / 2;
    int64_t line = -1;
    EXPECT_TRUE(left->HitTestLineMarker(ScaleSize(6), y, line));
    EXPECT_EQ(line, 1);
    std::u16string text;
    EXPECT_EQ(left->MarkerToolTipAt(ScaleSize(6), y, text), 2);
    EXPECT_EQ(text, u"wide");
}

TEST_F(LineMarkers, TheCommentCommandReplacesTheCommentAndKeepsTheMarkers) {
    left->SetMarkers(5, 6, 0x21, 0x21, true, u"old note");
    ASSERT_EQ(left->BuildMarkerMenu().size(), 1u);
    EXPECT_EQ(left->BuildMarkerMenu()[0].id, kCommentCommand);
    dialog.newComment = u"checked with the vendor";
    auto& commands = h.document->GetCommandManager();
    ASSERT_TRUE(left->RunMarkerMenuCommand(kCommentCommand, 5));
    EXPECT_EQ(dialog.offered, std::vector<std::u16string>{u"old note"});
    EXPECT_EQ(left->GetMarkerComment(5), u"checked with the vendor");
    EXPECT_EQ(Bits(5), 0x21u);
    // One undo step, which brings the old comment back; the side is not modified by it.
    EXPECT_FALSE(h.document->IsSideModified(0));
    commands.Undo();
    EXPECT_EQ(left->GetMarkerComment(5), u"old note");
    EXPECT_EQ(Bits(5), 0x21u);
}

TEST_F(LineMarkers, ACancelledCommentChangesNothing) {
    left->SetMarkers(5, 6, 0x02, 0x02, false, {});
    dialog.confirm = false;
    EXPECT_FALSE(left->RunMarkerMenuCommand(kCommentCommand, 5));
    EXPECT_EQ(left->GetMarkerComment(5), u"");
    // A command the menu does not have does nothing either.
    dialog.confirm = true;
    EXPECT_FALSE(left->RunMarkerMenuCommand(ID_EDIT_TOGGLE_BOOKMARK, 5));
    EXPECT_EQ(dialog.offered.size(), 1u);
    // No undo step was added: the last one is still the marker's.
    h.document->GetCommandManager().Undo();
    EXPECT_EQ(Bits(5), 0u);
}

TEST_F(LineMarkers, TheTipShowsTheCommentOrSaysThereIsNone) {
    left->SetMarkers(3, 4, 0x01, 0x01, true, u"why this differs");
    left->SetMarkers(4, 5, 0x01, 0x01, false, {});
    left->SetMarkers(5, 6, 0x40, 0x40, false, {});
    std::u16string text;
    EXPECT_EQ(left->MarkerToolTipAt(MarkerPoint(3).x, MarkerPoint(3).y, text), 4);
    EXPECT_EQ(text, u"why this differs");
    EXPECT_EQ(left->MarkerToolTipAt(MarkerPoint(4).x, MarkerPoint(4).y, text), 5);
    EXPECT_EQ(text, base::LoadResourceString(stringid::kNoComment));
    EXPECT_FALSE(text.empty());
    // Resolved alone has a tip too; an unmarked line and the text have none.
    EXPECT_EQ(left->MarkerToolTipAt(MarkerPoint(5).x, MarkerPoint(5).y, text), 6);
    EXPECT_EQ(left->MarkerToolTipAt(MarkerPoint(6).x, MarkerPoint(6).y, text), 0);
    // The marker strip ends where the line numbers begin.
    EXPECT_EQ(left->MarkerToolTipAt(left->GetMarkerColumnWidth(), MarkerPoint(3).y, text), 0);
    EXPECT_EQ(left->MarkerToolTipAt(left->GetMarkerColumnWidth() - 1, MarkerPoint(3).y, text), 4);

    // The window's tip follows the pointer.
    left->UpdateMarkerToolTip(MarkerPoint(3).x, MarkerPoint(3).y);
    ASSERT_NE(left->GetToolTip(), nullptr);
    EXPECT_EQ(left->GetToolTip()->GetTip(), "why this differs");
    left->UpdateMarkerToolTip(MarkerPoint(4).x, MarkerPoint(4).y);
    ASSERT_NE(left->GetToolTip(), nullptr);
    EXPECT_EQ(left->GetToolTip()->GetTip(),
              wxString::FromUTF8(platform::Utf16ToUtf8(base::LoadResourceString(stringid::kNoComment))));
    left->UpdateMarkerToolTip(MarkerPoint(6).x, MarkerPoint(6).y);
    EXPECT_EQ(left->GetToolTip(), nullptr);

    // A long comment is wrapped so that no line of the tip is wider than 512 pixels in the tip's font.
    std::u16string longComment;
    for (int i = 0; i < 40; ++i)
        longComment += u"reviewed against the supplier's datasheet ";
    left->SetMarkers(7, 8, 0x01, 0x01, true, longComment);
    left->UpdateMarkerToolTip(MarkerPoint(7).x, MarkerPoint(7).y);
    ASSERT_NE(left->GetToolTip(), nullptr);
    wxString tip = left->GetToolTip()->GetTip();
    wxClientDC dc(left);
    dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    int lines = 0;
    for (const wxString& line : wxSplit(tip, '\n')) {
        ++lines;
        EXPECT_LE(dc.GetTextExtent(line).GetWidth(), 512) << line;
    }
    EXPECT_GT(lines, 5);
    tip.Replace("\n", " ");
    EXPECT_EQ(tip.Trim(), wxString::FromUTF8(platform::Utf16ToUtf8(longComment)).Trim());
}

TEST(TipText, LinesAreNoWiderThanTheLimit) {
    // Each character one unit wide.
    auto width = [](const std::u16string& s) { return static_cast<int>(s.size()); };
    struct Case {
        std::u16string text;
        int limit;
        std::u16string wrapped;
    } cases[] = {
        {u"short", 10, u"short"},
        {u"one two three four", 9, u"one two\nthree\nfour"},
        {u"abcdefghijkl xy", 5, u"abcde\nfghij\nkl xy"},
        {u"first\nsecond line here", 11, u"first\nsecond line\nhere"},
        {u"", 5, u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WrapTipText(c.text, c.limit, width), c.wrapped) << platform::Utf16ToUtf8(c.text);
}

// A real right click on a marker opens the menu; choosing its command edits the comment.
TEST_F(LineMarkers, ARealRightClickOnAMarkerOpensTheMarkerMenu) {
    left->SetMarkers(2, 3, 0x01, 0x01, true, u"before");
    TextViewHarness::Settle();
    wxPoint target = left->ClientToScreen(MarkerPoint(2));
    wxUIActionSimulator sim;
    sim.MouseMove(target);
    TextViewHarness::Settle();
    if (wxGetMousePosition() != target)
        GTEST_SKIP() << "the window system does not move the pointer";
    dialog.newComment = u"after";
    // While the menu is open: its first entry, clicked.
    int ticks = 0;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (++ticks == 3) {
            // The menu opens at the pointer: its first entry is just below and to the right.
            sim.MouseMove(target + wxPoint(ScaleSize(40), ScaleSize(12)));
            sim.MouseClick();
        }
    });
    timer.Start(150);
    sim.MouseClick(wxMOUSE_BTN_RIGHT);
    for (int i = 0; i < 40 && dialog.offered.empty(); ++i)
        TextViewHarness::Settle();
    timer.Stop();
    ASSERT_EQ(dialog.offered, std::vector<std::u16string>{u"before"});
    EXPECT_EQ(left->GetMarkerComment(2), u"after");
    EXPECT_EQ(Bits(2), 0x01u);
}

// A right click on the marker of a line that is only resolved opens the panel's context menu instead.
TEST_F(LineMarkers, ARealRightClickOnAResolvedMarkerOpensTheContextMenu) {
    left->SetMarkers(4, 5, 0x40, 0x40, false, {});
    TextViewHarness::Settle();
    wxPoint target = left->ClientToScreen(MarkerPoint(4));
    wxUIActionSimulator sim;
    sim.MouseMove(target);
    TextViewHarness::Settle();
    if (wxGetMousePosition() != target)
        GTEST_SKIP() << "the window system does not move the pointer";
    // The menus that opened, by whether they hold the panel's own entries; the side's menu is shown by the
    // panel's frame.
    auto opened = std::make_shared<std::vector<bool>>();
    wxGetTopLevelParent(left)->Bind(wxEVT_MENU_OPEN, [opened](wxMenuEvent& event) {
        if (event.GetMenu() != nullptr)
            opened->push_back(event.GetMenu()->FindItem(MenuItemId(ID_EDIT_CUT)) != nullptr &&
                              event.GetMenu()->FindItem(MenuItemId(ID_EDIT_MARK_RESOLVED)) != nullptr);
        event.Skip();
    });
    const std::vector<bool>& panelMenus = *opened;
    int ticks = 0;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        ++ticks;
        if (ticks == 3)
            sim.Char(WXK_ESCAPE);
        else if (ticks == 6)
            sim.MouseClick(); // where the pointer is, should Escape not have closed it
    });
    timer.Start(150);
    sim.MouseClick(wxMOUSE_BTN_RIGHT);
    for (int i = 0; i < 10; ++i)
        TextViewHarness::Settle();
    timer.Stop();
    EXPECT_TRUE(dialog.offered.empty());
    ASSERT_EQ(panelMenus.size(), 1u);
    EXPECT_TRUE(panelMenus[0]);
}

TEST_F(LineMarkers, MarkingResolvedClearsConflictsAndUnmarkingClearsAllThree) {
    left->SetMarkers(3, 4, 0x21, 0x21, false, {});
    left->SetMarkers(4, 5, 0x10, 0x10, false, {});
    left->SetSelection({0, 0, 3}, {2, 0, 4}, false, false);
    h.view->OnCommand(ID_EDIT_MARK_RESOLVED);
    EXPECT_EQ(Bits(3), 0x41u);
    EXPECT_EQ(Bits(4), 0x40u);
    EXPECT_TRUE(left->AllSelectedLinesHave(0x40));
    h.view->OnCommand(ID_EDIT_MARK_RESOLVED);
    EXPECT_EQ(Bits(3), 0x01u);
    EXPECT_EQ(Bits(4), 0u);
}

TEST_F(LineMarkers, ACommentGoesToEverySelectedLine) {
    left->SetMarkers(4, 5, 0x02, 0x02, true, u"second line's note");
    left->SetMarkers(6, 7, 0x01, 0x01, false, {});
    // Lines 3 to 5: the selection ends at the start of line 6.
    left->SetSelection({0, 0, 3}, {0, 0, 6}, false, false);
    dialog.newComment = u"shared note";
    h.view->OnCommand(ID_EDIT_BOOKMARK_COMMENT);
    EXPECT_EQ(dialog.offered, std::vector<std::u16string>{u"second line's note"});
    for (int64_t line : {3, 4, 5})
        EXPECT_EQ(left->GetMarkerComment(line), u"shared note") << line;
    EXPECT_EQ(Bits(3), 0x01u);
    EXPECT_EQ(Bits(4), 0x03u);
    EXPECT_EQ(left->GetMarkerComment(6), u"");
    // Cancelled: nothing changes.
    dialog.confirm = false;
    left->SetSelection({0, 0, 8}, {0, 0, 8}, false, false);
    h.view->OnCommand(ID_EDIT_BOOKMARK_COMMENT);
    EXPECT_EQ(Bits(8), 0u);
}

// The merge button menu through the window system: its first entry replaces the other file's block.
TEST(MergeButtonPopup, ARealRightClickOnAButtonOffersItsMenu) {
    TextViewHarness h;
    h.Open("same\nleft line\nend\n", "same\nright line\nend\n");
    CFilePanel* left = h.Panel(0);
    left->Refresh();
    TextViewHarness::Settle();
    std::vector<MergeButton> buttons = left->GetMergeButtons();
    ASSERT_FALSE(buttons.empty());
    const Rect& r = buttons.front().rect;
    wxPoint target = left->ClientToScreen(wxPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    wxUIActionSimulator sim;
    sim.MouseMove(target);
    TextViewHarness::Settle();
    if (wxGetMousePosition() != target)
        GTEST_SKIP() << "the window system does not move the pointer";
    int ticks = 0;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (++ticks == 3) {
            sim.MouseMove(target + wxPoint(ScaleSize(40), ScaleSize(12)));
            sim.MouseClick();
        }
    });
    timer.Start(150);
    sim.MouseClick(wxMOUSE_BTN_RIGHT);
    for (int i = 0; i < 10 && h.SideText(1) != u"same\nleft line\nend\n"; ++i)
        TextViewHarness::Settle();
    timer.Stop();
    EXPECT_EQ(h.SideText(1), u"same\nleft line\nend\n");
}

// Moving between marked lines across the panels, with what the status bar says.
struct StatusServices : testing::ScriptedServices {
    void SetMainStatusText(const std::u16string& text) override { status.push_back(text); }
    std::vector<std::u16string> status;
};

struct MarkerSearch : ::testing::Test {
    TextViewHarness h;
    std::shared_ptr<StatusServices> services = std::make_shared<StatusServices>();
    CFilePanel* left = nullptr;
    CFilePanel* right = nullptr;

    void SetUp() override {
        SetApplicationServices(services);
        h.Open(Lines(20), Lines(20));
        left = h.Panel(0);
        right = h.Panel(1);
    }
    void Caret(CFilePanel* panel, int64_t line) {
        panel->SetFocus();
        panel->SetSelection({0, 0, line}, {0, 0, line}, true, true);
        services->status.clear();
    }
    int64_t Line(CFilePanel* panel) { return panel->GetCaretPosition().line; }
    int Count(uint32_t message) {
        return static_cast<int>(
            std::count(services->status.begin(), services->status.end(), base::LoadResourceString(message)));
    }
};

TEST_F(MarkerSearch, ARunOfMarkedLinesIsOneStop) {
    left->SetMarkers(3, 6, 0x01, 0x01, false, {});
    left->SetMarkers(9, 10, 0x01, 0x01, false, {});
    Caret(left, 3);
    h.view->OnCommand(ID_EDIT_NEXT_BOOKMARK);
    EXPECT_EQ(Line(left), 9);
    ASSERT_FALSE(services->status.empty());
    EXPECT_EQ(services->status.back(), u"Went to the next bookmark.");
    Caret(left, 12);
    h.view->OnCommand(ID_EDIT_PREVIOUS_BOOKMARK);
    EXPECT_EQ(Line(left), 9);
    h.view->OnCommand(ID_EDIT_PREVIOUS_BOOKMARK);
    EXPECT_EQ(Line(left), 5);
    EXPECT_EQ(services->status.back(), u"Went to the previous bookmark.");
}

TEST_F(MarkerSearch, TheSearchGoesOnInTheOtherPanelsThenWrapsToTheStart) {
    right->SetMarkers(2, 3, 0x01, 0x01, false, {});
    left->SetMarkers(1, 2, 0x01, 0x01, false, {});
    Caret(left, 10);
    h.view->OnCommand(ID_EDIT_NEXT_BOOKMARK);
    // The rest of the left panel has none: the right panel from its start.
    EXPECT_EQ(wxWindow::FindFocus(), right);
    EXPECT_EQ(Line(right), 2);
    EXPECT_EQ(Line(left), 10);
    EXPECT_EQ(Count(553), 1);
    // From there on: the rest of the right panel, then the left one from its start.
    h.view->OnCommand(ID_EDIT_NEXT_BOOKMARK);
    EXPECT_EQ(wxWindow::FindFocus(), left);
    EXPECT_EQ(Line(left), 1);
    // Backwards from the left panel's first bookmark: the right panel from its end.
    Caret(left, 1);
    h.view->OnCommand(ID_EDIT_PREVIOUS_BOOKMARK);
    EXPECT_EQ(wxWindow::FindFocus(), right);
    EXPECT_EQ(Line(right), 2);
    EXPECT_EQ(Count(552), 1);
}

TEST_F(MarkerSearch, NothingFoundLeavesTheCaretAndSaysSoForEveryPanelSearched) {
    left->SetMarkers(4, 5, 0x02, 0x02, false, {});
    Caret(left, 7);
    h.view->OnCommand(ID_EDIT_NEXT_BOOKMARK);
    EXPECT_EQ(Line(left), 7);
    EXPECT_EQ(wxWindow::FindFocus(), left);
    // The rest of the left panel, the right panel, the left panel from its start.
    EXPECT_EQ(Count(553), 3);
    EXPECT_EQ(services->status.size(), 3u);
    Caret(left, 7);
    h.view->OnCommand(ID_EDIT_PREVIOUS_BOOKMARK);
    EXPECT_EQ(Line(left), 7);
    EXPECT_EQ(Count(552), 3);
}

TEST_F(MarkerSearch, EditsAreEditedAndMergedLines) {
    left->SetMarkers(4, 5, 0x08, 0x08, false, {});
    left->SetMarkers(8, 9, 0x02, 0x02, false, {});
    left->SetMarkers(12, 13, 0x01, 0x01, false, {});
    Caret(left, 0);
    h.view->OnCommand(ID_EDIT_NEXT_EDIT);
    EXPECT_EQ(Line(left), 4);
    h.view->OnCommand(ID_EDIT_NEXT_EDIT);
    EXPECT_EQ(Line(left), 8);
    h.view->OnCommand(ID_EDIT_NEXT_EDIT);
    EXPECT_EQ(Line(left), 4);
    EXPECT_EQ(services->status.back(), u"Went to the next edit.");
}

} // namespace
} // namespace ondrix::konfa
