// The tab strip: where the tabs lie, the active tab kept in view and long titles shortened.
#include "ui/mainframe/TabBar.h"

#include "settings/KonfaConfig.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/GlobalResources.h"
#include "ui/framework/tests/support/TestPanelView.h"
#include "ui/mainframe/MainFrame.h"
#include "ui/mainframe/tests/support/DialogDriver.h"

#include <wx/dcmemory.h>
#include <wx/menu.h>
#include <wx/tooltip.h>
#include <wx/uiaction.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace ondrix::konfa;
using namespace ondrix::konfa::testing;

namespace {

// ---- Where the tabs lie -------------------------------------------------------------------------------

TEST(TabLayout, EqualTabsShareTheAreaAndTheLastTakesTheRest) {
    // A 1000-pixel bar less the window-menu strip of 23.
    TabLayout layout = ComputeTabLayout(977, 128, 4, 0);
    // 977 / 4 is 244 with 1 left over, which goes to the last tab: 3 · 244 + 245 = 977. Without it
    // a gap of one pixel would remain at the right end.
    EXPECT_EQ(layout.widths, (std::vector<int>{244, 244, 244, 245}));
    EXPECT_EQ(layout.lefts, (std::vector<int>{0, 244, 488, 732}));
    EXPECT_EQ(layout.displayOrder, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(layout.totalWidth, 977);
    EXPECT_EQ(layout.activePosition, 0);
    EXPECT_EQ(layout.activeRight, 244);

    // No tabs and no active one, given as -1, yield an empty layout, so the sharing must not
    // divide by the count of 0.
    EXPECT_TRUE(ComputeTabLayout(977, 128, 0, -1).displayOrder.empty());
    EXPECT_EQ(ComputeTabLayout(977, 128, 1, 0).widths, (std::vector<int>{977}));
}

TEST(TabLayout, AnActiveTabBeyondTheAreaTakesThePlaceOfTheLastThatFits) {
    struct Case {
        int active;
        std::vector<int> order;
        int activePosition;
    };
    const Case cases[] = {
        // The ninth window: shown seventh (7 · 128 = 896 fits in 977), the seventh shown ninth.
        {8, {0, 1, 2, 3, 4, 5, 8, 7, 6, 9}, 6},
        {9, {0, 1, 2, 3, 4, 5, 9, 7, 8, 6}, 6},
        // A window that is in view stays where it is.
        {3, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 3},
        {6, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 6},
    };
    for (const Case& c : cases) {
        // Ten tabs of at least 128 pixels need 1280, more than the 977 there are, so they keep the
        // least width and the last ones lie outside. The order lists window indices by position:
        // with window 9 active, positions 6 and 9 trade places and the others stay.
        TabLayout layout = ComputeTabLayout(977, 128, 10, c.active);
        EXPECT_EQ(layout.displayOrder, c.order) << "active " << c.active;
        EXPECT_EQ(layout.activePosition, c.activePosition) << "active " << c.active;
        // In the swapped cases the active tab starts at 6 · 128 = 768 and ends at 896, inside the
        // area.
        EXPECT_EQ(layout.activeLeft, c.activePosition * 128);
        EXPECT_EQ(layout.widths, std::vector<int>(10, 128)) << "overflowing tabs keep the least width";
        EXPECT_EQ(layout.totalWidth, 1280);
    }
}

TEST(TabTitle, ALongTitleShowsTheEllipsisAndItsEnd) {
    // Every character ten pixels wide.
    auto measure = [](const std::u16string& text) { return static_cast<int>(text.size()) * 10; };
    // Ten characters need exactly the 100 pixels there are, and a title that just fits is left
    // alone.
    EXPECT_EQ(FitTabTitle(u"/tmp/a.txt", 100, u"...", measure), u"/tmp/a.txt");
    // The ellipsis takes 30 of the 100 pixels, and the 70 left hold the last seven characters.
    EXPECT_EQ(FitTabTitle(u"/home/anna/projects/b.txt", 100, u"...", measure), u"...s/b.txt");
    // When not even the last character fits with the ellipsis, that candidate is shown.
    EXPECT_EQ(FitTabTitle(u"abcdef", 20, u"...", measure), u"...f");
    EXPECT_EQ(FitTabTitle(u"", 0, u"...", measure), u"");
}

TEST(TabTitle, TheLongestEndThatFitsIsFoundInAFewMeasurements) {
    // Characters of unequal widths, as in a proportional font: 'i' and '/' narrow, 'm' and 'W' wide.
    auto width = [](char16_t c) {
        return c == u'i' || c == u'/' || c == u'.' ? 3 : c == u'm' || c == u'W' ? 12 : 7;
    };
    // Counts the calls, because measuring text is the costly part of shortening a title.
    int measured = 0;
    auto measure = [&](const std::u16string& text) {
        ++measured;
        int total = 0;
        for (char16_t c : text)
            total += width(c);
        return total;
    };
    const std::u16string title = u"/home/mimi/Work/mini/iiii/WWWW/commit/file.txt | /srv/mm/Wiki/main.cpp";
    for (int room : {40, 61, 62, 100, 150, 203, 280}) {
        measured = 0;
        std::u16string shown = FitTabTitle(title, room, u"...", measure);
        // Taken before the checks below, which call measure themselves and would raise the count.
        int measurements = measured;
        // The rest of the round cuts off three characters as the ellipsis, so it must not go on
        // without them.
        ASSERT_EQ(shown.substr(0, 3), u"...") << room;
        std::u16string end = shown.substr(3);
        // What follows the ellipsis must be an unbroken end of the title, not merely characters
        // found in it.
        ASSERT_EQ(title.substr(title.size() - end.size()), end) << room;
        EXPECT_LE(measure(shown), room) << room;
        // One more character of the title would not fit.
        EXPECT_GT(measure(u"..." + title.substr(title.size() - end.size() - 1)), room) << room;
        // The title has 70 characters. Halving the possible starting places takes at most seven
        // measurements, as 2^7 is 128, and one more covers the whole title. Dropping one character
        // at a time would go far beyond eight.
        EXPECT_LE(measurements, 8) << "room " << room << ": " << title.size() << " characters";
    }
    EXPECT_EQ(FitTabTitle(title, 1000, u"...", measure), title);
    // Here the ellipsis alone is 9 pixels wide and already exceeds the room of 5, yet the last
    // character is still shown with it.
    EXPECT_EQ(FitTabTitle(title, 5, u"...", measure), u"...p");
}

// ---- The bar in a frame, as a user works it ------------------------------------------------------------

struct PlainDocument : CDocument {};

// The bar's pixels as its painting draws them.
wxImage Render(CTabPanelControlBar* bar) {
    // Painting into a bitmap of the client size gives pixels that do not depend on whether the
    // window is covered or has been repainted on the screen.
    wxSize size = bar->GetClientSize();
    wxBitmap bitmap(size);
    wxMemoryDC dc(bitmap);
    bar->DrawTabs(dc, wxRect(size));
    bar->DrawMenuButton(dc);
    // The bitmap has to be released from the device context before it is converted, since its
    // contents may not be complete while it is still selected.
    dc.SelectObject(wxNullBitmap);
    return bitmap.ConvertToImage();
}

// Puts a real main frame with test views on the screen and works its tab bar with simulated mouse
// and keyboard input. The frame and its views are given config and comparison, which belong to the
// fixture, so TearDown destroys the frame while both still exist. The frame is a plain pointer
// because Destroy deletes it.
struct TabBarFixture : ::testing::Test {
    CKonfaConfig config;
    TestComparison comparison{40, 10, false};
    std::unique_ptr<CKonfaDocTemplate> docTemplate;
    CMainFrame* frame = nullptr;
    // Windows for which the frame asked to confirm closing, in that order. The pointers serve for
    // comparison only, as the windows themselves may be gone.
    std::vector<CComparisonWindow*> closed;

    void SetUp() override {
        // The resources are global and stay for later tests, so they are created only when no
        // earlier test has done so.
        if (!GetGlobalResources())
            SetGlobalResources(std::make_shared<CGlobalResources>(std::make_shared<CKonfaConfig>()));
        frame = new CMainFrame(config, [this](wxWindow* parent, CKonfaDocTemplate&, CDocument&) {
            return new TestPanelView(parent, config, comparison);
        });
        // Returning true lets the close go on. A test that replaces this function also stops the
        // recording in closed.
        frame->confirmClose = [this](CComparisonWindow* window) {
            closed.push_back(window);
            return true;
        };
        docTemplate = std::make_unique<CKonfaDocTemplate>(160, u"Konfa.FileComparison",
                                                          [] { return std::make_unique<PlainDocument>(); });
        frame->SetSize(ScaleSize(900), ScaleSize(600));
        frame->Show();
        Settle();
    }
    void TearDown() override {
        // Cleaning up must not depend on what a test installed: one that refuses to close would
        // otherwise keep its windows open here as well.
        frame->confirmClose = [](CComparisonWindow*) { return true; };
        frame->CloseAllComparisonWindows();
        // A top-level window is not deleted by Destroy itself but later, when events are handled,
        // hence the Settle after it.
        frame->Destroy();
        Settle();
    }
    // Creates a comparison through the template and takes the window from the frame, where the new
    // one has become the active one. The title is set through the document's first view, as the
    // frame finds the tab by its view.
    CComparisonWindow* Open(const std::u16string& title) {
        CDocument* document = docTemplate->CreateComparison(*frame);
        EXPECT_NE(document, nullptr);
        CComparisonWindow* window = frame->GetActiveComparisonWindow();
        frame->SetTabTitle(document->GetFirstView(), title);
        Settle(3);
        return window;
    }
    CTabPanelControlBar* Bar() const { return frame->GetTabBar(); }
    // Gives a point on the window's tab in screen coordinates, which the simulator needs. Without
    // dx it is the middle of the tab, otherwise dx pixels from its left edge, and 0 is the edge
    // itself.
    wxPoint TabPoint(wxWindow* window, int dx = -1) const {
        wxRect rect = Bar()->GetTabRect(window);
        EXPECT_FALSE(rect.IsEmpty());
        int x = dx < 0 ? rect.x + rect.width / 2 : rect.x + dx;
        return Bar()->ClientToScreen(wxPoint(x, rect.y + rect.height / 2));
    }
    void MoveTo(wxPoint screen) {
        wxUIActionSimulator simulator;
        simulator.MouseMove(screen);
        Settle(5);
    }
    // Runs the keys once a popup menu of the bar shows (the timer fires inside the menu's own loop).
    wxTimer menuTimer;
    std::function<void()> menuKeys;
    // Must be called before the click that opens the menu, because the menu then runs its own
    // loop. Call it once in a test: a second call would bind a second handler to the same timer.
    void WhenMenuShows(std::function<void()> keys) {
        menuKeys = std::move(keys);
        menuTimer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { menuKeys(); });
        menuTimer.StartOnce(400);
    }
    // The pointer is moved and the move handled before the button goes down, so the bar already
    // knows which tab is hovered when the click arrives.
    void ClickAt(wxPoint screen, int button = wxMOUSE_BTN_LEFT) {
        wxUIActionSimulator simulator;
        simulator.MouseMove(screen);
        Settle(3);
        simulator.MouseClick(button);
        Settle(10);
    }
};

TEST_F(TabBarFixture, EachComparisonHasATabAndAClickMakesItsWindowTheCurrentOne) {
    EXPECT_EQ(Bar()->CalcFixedHeight(), 0) << "no windows, no bar";
    CComparisonWindow* first = Open(u"/tmp/a.txt | /tmp/b.txt");
    CComparisonWindow* second = Open(u"/tmp/c.txt | /tmp/d.txt");
    CComparisonWindow* third = Open(u"/tmp/e.txt | /tmp/f.txt");
    ASSERT_EQ(Bar()->GetWindowCount(), 3);
    // The least height is a line of one pixel and an icon of 16 with 4 above and below it: 25
    // pixels when nothing is scaled.
    EXPECT_GE(Bar()->CalcFixedHeight(), 1 + ScaleSize(16) + 2 * ScaleSize(4));
    EXPECT_EQ(Bar()->GetSize().y, Bar()->CalcFixedHeight()) << "the frame gives the bar its height";
    // New tabs come in at the front.
    EXPECT_EQ(Bar()->GetWindows()[0]->hwnd, third);
    EXPECT_EQ(Bar()->GetActiveWindow(), third);
    EXPECT_TRUE(third->IsShown());
    EXPECT_FALSE(first->IsShown());

    ClickAt(TabPoint(first));
    EXPECT_EQ(frame->GetActiveComparisonWindow(), first);
    EXPECT_EQ(Bar()->GetActiveWindow(), first);
    EXPECT_TRUE(first->IsShown());
    EXPECT_FALSE(third->IsShown());
    // The window list runs from the most recently current to the least, while the tabs keep their
    // own order. Opening gave third, second, first, and the click moved first to the front.
    EXPECT_EQ(frame->GetWindowList(), (std::vector<CComparisonWindow*>{first, third, second}));
    EXPECT_EQ(frame->GetTitle(), "/tmp/a.txt | /tmp/b.txt - konfa");

    // The current tab is filled apart from the others and stays open towards its window below.
    wxImage image = Render(Bar());
    wxRect active = Bar()->GetTabRect(first), other = Bar()->GetTabRect(second);
    int bottom = image.GetHeight() - 1;
    auto pixel = [&](int x, int y) {
        return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
    };
    // Both samples lie 6 pixels from the right end of their tab and 2 from the top, so they differ
    // by the fill alone.
    EXPECT_NE(pixel(active.x + active.width - 6, 2), pixel(other.x + other.width - 6, 2));
    // The bottom row has the colour of the fill above it in the middle of the current tab. A line
    // drawn right across the bar would break this.
    EXPECT_EQ(pixel(active.x + active.width / 2, bottom), pixel(active.x + active.width / 2, 2))
        << "no baseline under the current tab";
    EXPECT_NE(pixel(other.x + other.width / 2, bottom), pixel(other.x + other.width - 6, 2))
        << "a baseline under the other tabs";
}

TEST_F(TabBarFixture, TheCloseGlyphOfTheHoveredTabAndTheMiddleButtonCloseThatWindow) {
    CComparisonWindow* first = Open(u"/tmp/a.txt | /tmp/b.txt");
    CComparisonWindow* second = Open(u"/tmp/c.txt | /tmp/d.txt");
    CComparisonWindow* third = Open(u"/tmp/e.txt | /tmp/f.txt");

    // The pointer over the first tab's text shows the close glyph in place of its icon.
    MoveTo(TabPoint(first));
    // New tabs come in at the front, so the window opened first has the last of the indices 0 to
    // 2.
    int firstIndex = 2;
    ASSERT_EQ(Bar()->GetWindows()[2]->hwnd, first);
    EXPECT_EQ(Bar()->GetHoveredWindow(), firstIndex);
    // The glyph's square is the icon's: a click there closes that window, not the current one.
    ClickAt(TabPoint(first, ScaleSize(4) + ScaleSize(8)));
    ASSERT_EQ(closed, (std::vector<CComparisonWindow*>{first}));
    EXPECT_EQ(frame->GetWindowList(), (std::vector<CComparisonWindow*>{third, second}));
    EXPECT_EQ(Bar()->GetWindowCount(), 2);
    // The closed window was hovered but not current, so the current one does not change.
    EXPECT_EQ(frame->GetActiveComparisonWindow(), third);

    // The middle button closes from the centre of the tab, well away from the glyph.
    ClickAt(TabPoint(second), wxMOUSE_BTN_MIDDLE);
    EXPECT_EQ(closed, (std::vector<CComparisonWindow*>{first, second}));
    EXPECT_EQ(frame->GetWindowList(), (std::vector<CComparisonWindow*>{third}));

    // Closing the last one leaves no bar.
    ClickAt(TabPoint(third), wxMOUSE_BTN_MIDDLE);
    EXPECT_TRUE(frame->GetWindowList().empty());
    EXPECT_EQ(Bar()->GetWindowCount(), 0);
    // The frame lays out its bars only after the close, so the height is read once the pending
    // events have run.
    Settle(5);
    EXPECT_EQ(Bar()->GetSize().y, 0);
    EXPECT_EQ(frame->GetTitle(), "konfa");
}

TEST_F(TabBarFixture, AClickThatTheUserKeepsOpenLeavesTheTab) {
    CComparisonWindow* first = Open(u"/tmp/a.txt | /tmp/b.txt");
    Open(u"/tmp/c.txt | /tmp/d.txt");
    // Stands for a user who answers no. The close is asked for but stopped, so both the tab and
    // the window must remain.
    frame->confirmClose = [](CComparisonWindow*) { return false; };
    ClickAt(TabPoint(first), wxMOUSE_BTN_MIDDLE);
    EXPECT_EQ(Bar()->GetWindowCount(), 2);
    EXPECT_EQ(frame->GetWindowList().size(), 2u);
}

TEST_F(TabBarFixture, TheRightButtonMakesTheTabCurrentAndItsMenuClosesIt) {
    CComparisonWindow* first = Open(u"/tmp/a.txt | /tmp/b.txt");
    CComparisonWindow* second = Open(u"/tmp/c.txt | /tmp/d.txt");
    // Nothing is selected when the menu opens, so one press of Down reaches the first entry.
    WhenMenuShows([] {
        wxUIActionSimulator simulator;
        simulator.Char(WXK_DOWN);
        simulator.Char(WXK_RETURN);
    });
    ClickAt(TabPoint(first), wxMOUSE_BTN_RIGHT);
    Settle(20);
    // The menu's first entry is Close, for the tab that was clicked.
    EXPECT_EQ(closed, (std::vector<CComparisonWindow*>{first}));
    // The second window was current before the right click. That it survives shows that the
    // command went to the tab under the pointer.
    EXPECT_EQ(frame->GetWindowList(), (std::vector<CComparisonWindow*>{second}));
}

TEST_F(TabBarFixture, TheWindowMenuButtonListsTheWindowsAndActivatesTheChosenOne) {
    CComparisonWindow* first = Open(u"/tmp/a.txt | /tmp/b.txt");
    Open(u"/tmp/c.txt | /tmp/d.txt");
    Open(u"/tmp/e.txt | /tmp/f.txt");
    WhenMenuShows([] {
        wxUIActionSimulator simulator;
        // The third entry: the window made current longest ago.
        simulator.Char(WXK_DOWN);
        simulator.Char(WXK_DOWN);
        simulator.Char(WXK_DOWN);
        simulator.Char(WXK_RETURN);
    });
    wxSize size = Bar()->GetClientSize();
    // The button is the strip of 23 pixels at the right end of the bar, and the click goes to its
    // middle.
    ClickAt(Bar()->ClientToScreen(wxPoint(size.x - ScaleSize(23) / 2, size.y / 2)));
    Settle(20);
    // The menu lists third, second and first, so three presses of Down end on the window opened
    // first.
    EXPECT_EQ(frame->GetActiveComparisonWindow(), first);
    EXPECT_TRUE(closed.empty());
}

TEST_F(TabBarFixture, TheWindowMenuNumbersTwentyWindowsThenOffersTheList) {
    std::vector<CComparisonWindow*> windows;
    // The titles end in the letters a to y. As the newest window leads the list, the entries run
    // backwards from y.
    for (int i = 0; i < 25; ++i)
        windows.push_back(Open(u"/tmp/file" + std::u16string(1, static_cast<char16_t>(u'a' + i)) + u".txt"));
    wxMenu menu;
    frame->FillWindowMenu(&menu);
    // Twenty numbered windows and two commands. The five oldest windows are reached only through
    // the window list.
    ASSERT_EQ(menu.GetMenuItemCount(), 22u);
    EXPECT_EQ(menu.FindItemByPosition(0)->GetItemLabel(), "&1 /tmp/filey.txt");
    EXPECT_TRUE(menu.FindItemByPosition(0)->IsChecked()) << "the current window is checked";
    EXPECT_FALSE(menu.FindItemByPosition(1)->IsChecked());
    // The position counts back from y: 8 gives q and 9 gives p. The ampersand makes a single digit
    // the access key, and numbers from 10 on go without one.
    EXPECT_EQ(menu.FindItemByPosition(8)->GetItemLabel(), "&9 /tmp/fileq.txt");
    EXPECT_EQ(menu.FindItemByPosition(9)->GetItemLabel(), "10 /tmp/filep.txt");
    // Items carry the command number less 0x8000, so 33231 becomes 463, while RunCommand below
    // takes the full number.
    EXPECT_EQ(menu.FindItemByPosition(20)->GetId(), 33231 - 0x8000) << "the window list";
    EXPECT_EQ(menu.FindItemByPosition(21)->GetId(), 33232 - 0x8000) << "close all";

    // The twentieth entry activates the twentieth window of the list.
    CComparisonWindow* twentieth = frame->GetWindowList()[19];
    // The window commands start at 33211, so the twentieth is 33230, just below the one for the
    // window list.
    EXPECT_TRUE(frame->RunCommand(33211 + 19));
    EXPECT_EQ(frame->GetActiveComparisonWindow(), twentieth);
    // The current window's tab is in view although it was beyond the area.
    wxRect tab = Bar()->GetTabRect(twentieth);
    // 25 tabs of the least width do not fit into this frame, so the active tab is in view only
    // when it has traded places with one that fits.
    EXPECT_LE(tab.GetRight(), Bar()->GetTabArea().GetRight());
}

TEST_F(TabBarFixture, ATabDraggedWithThePointerMovesAlongTheBar) {
    CComparisonWindow* first = Open(u"/tmp/a.txt | /tmp/b.txt");
    CComparisonWindow* second = Open(u"/tmp/c.txt | /tmp/d.txt");
    CComparisonWindow* third = Open(u"/tmp/e.txt | /tmp/f.txt");
    ASSERT_EQ(Bar()->GetWindows()[0]->hwnd, third);
    // The first tab is pressed, dragged past the others and let go beyond the last one.
    wxUIActionSimulator simulator;
    wxPoint start = TabPoint(third);
    wxRect last = Bar()->GetTabRect(first);
    // A point just inside the right end of the last tab, in its right half, so the drop falls
    // behind that tab and not before it.
    wxPoint end = Bar()->ClientToScreen(wxPoint(last.GetRight() - 4, last.height / 2));
    // A press and a move of more than four pixels begin the drag; the desktop's drag loop then runs until the
    // button is let go, so a timer (which fires inside that loop) moves the pointer on to the end and lets
    // go.
    int step = 0;
    bool released = false;
    wxTimer mover;
    mover.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        // The press captures the mouse, and the capture is given up when the drag begins. While it
        // is held, the timer leaves the pointer alone so as not to disturb the check of the
        // threshold.
        if (Bar()->HasCapture())
            return; // no drag yet
        wxUIActionSimulator inside;
        // Ten moves of a tenth of the way each, step 5 being halfway, give the bar a series of
        // positions as a hand would. The next tick lets go.
        if (++step <= 10) {
            inside.MouseMove(start + (end - start) * step / 10);
        } else {
            // The timer is stopped before the button is released, so no further tick can move the
            // pointer or release it again.
            mover.Stop();
            inside.MouseUp();
            released = true;
        }
    });
    simulator.MouseMove(start);
    Settle(3);
    simulator.MouseDown();
    Settle(3);
    ASSERT_TRUE(Bar()->HasCapture()) << "the press on the tab holds the mouse";
    // The timer has to run before the drag starts, because the drag loop blocks the lines after it
    // until the button is let go.
    mover.Start(60);
    simulator.MouseMove(start + wxPoint(2, 0));
    Settle(2);
    EXPECT_TRUE(Bar()->HasCapture()) << "two pixels begin no drag";
    // Six pixels are beyond the four that a press may wander and still count as a click.
    simulator.MouseMove(start + wxPoint(6, 0));
    // The wait has a limit, so a drag that never starts makes the test fail instead of hang.
    for (int i = 0; i < 200 && !released; ++i)
        Settle(1);
    mover.Stop();
    Settle(20);
    std::vector<wxWindow*> order;
    for (const auto& record : Bar()->GetWindows())
        order.push_back(record->hwnd);
    // The order was third, second, first, and only the dragged tab has changed its place.
    EXPECT_EQ(order, (std::vector<wxWindow*>{second, first, third}));
    EXPECT_EQ(Bar()->GetActiveWindow(), third);
    EXPECT_EQ(frame->GetActiveComparisonWindow(), third);
    // A drag within the bar must neither close a window nor list it twice.
    EXPECT_EQ(frame->GetWindowList().size(), 3u);
}

TEST_F(TabBarFixture, TheWindowMenuIsMadeAgainEachTimeItOpens) {
    CComparisonWindow* first = Open(u"/tmp/a.txt | /tmp/b.txt");
    Open(u"/tmp/c.txt | /tmp/d.txt");
    wxMenuBar* bar = frame->GetMenuBar();
    wxMenu* windowMenu = bar->GetMenu(static_cast<size_t>(bar->FindMenu("Window")));
    ASSERT_NE(windowMenu, nullptr);
    // Sends the frame the event of an opening menu and returns the labels found right afterwards.
    // The menu is not really shown, so nothing blocks and the lambda can be called repeatedly.
    auto open = [&] {
        wxMenuEvent event(wxEVT_MENU_OPEN, 0, windowMenu);
        event.SetEventObject(frame);
        frame->GetEventHandler()->ProcessEvent(event);
        std::vector<std::string> labels;
        for (wxMenuItem* item : windowMenu->GetMenuItems())
            labels.push_back(item->IsSeparator() ? "-" : item->GetItemLabel().utf8_string());
        return labels;
    };
    // Two fixed commands, a separator and the windows from the most recently current on, so the
    // one opened last is number 1.
    std::vector<std::string> expected = {"Close &All", "Close &Others", "-", "&1 /tmp/c.txt | /tmp/d.txt",
                                         "&2 /tmp/a.txt | /tmp/b.txt"};
    EXPECT_EQ(open(), expected);
    EXPECT_EQ(open(), expected) << "opened again, nothing is added twice";

    // Close Others keeps the current window only; the menu follows.
    frame->ActivateComparisonWindow(first);
    EXPECT_TRUE(frame->RunCommand(33249));
    EXPECT_EQ(frame->GetWindowList(), (std::vector<CComparisonWindow*>{first}));
    EXPECT_EQ(open(),
              (std::vector<std::string>{"Close &All", "Close &Others", "-", "&1 /tmp/a.txt | /tmp/b.txt"}));

    // The tab bar can be hidden and shown again.
    EXPECT_TRUE(frame->GetCommandState(33208).checked);
    // The same command hides and shows the bar, and its check mark must follow each time.
    EXPECT_TRUE(frame->RunCommand(33208));
    EXPECT_FALSE(Bar()->IsShown());
    EXPECT_FALSE(frame->GetCommandState(33208).checked);
    EXPECT_TRUE(frame->RunCommand(33208));
    EXPECT_TRUE(Bar()->IsShown());

    frame->CloseAllComparisonWindows();
    // With no windows the separator goes too, and only the fixed commands are left.
    EXPECT_EQ(open(), (std::vector<std::string>{"Close &All", "Close &Others"}));
}

TEST_F(TabBarFixture, BusyWindowsShowSpinnersAtDifferentFrames) {
    CComparisonWindow* first = Open(u"/tmp/a.txt | /tmp/b.txt");
    CComparisonWindow* second = Open(u"/tmp/c.txt | /tmp/d.txt");
    // Icons as drawn; no tab is the current one here, so that both tabs have the same fill.
    using Shape = std::vector<unsigned char>;
    // Cuts the icon square out of the painted bar for both tabs, second before first, as they lie
    // on the bar. The active window is cleared on each call, because opening a window sets it and
    // its fill would differ.
    auto icons = [&] {
        Bar()->SetActiveWindow(nullptr);
        wxImage image = Render(Bar());
        std::vector<Shape> shapes;
        for (wxWindow* window : {static_cast<wxWindow*>(second), static_cast<wxWindow*>(first)}) {
            wxRect tab = Bar()->GetTabRect(window);
            // The square lies 4 pixels from the left edge of the tab, is 16 wide and high, and is
            // centred from top to bottom.
            wxImage square = image.GetSubImage(
                wxRect(tab.x + ScaleSize(4), (tab.height - ScaleSize(16)) / 2, ScaleSize(16), ScaleSize(16)));
            // The image holds three bytes for each pixel, so a square of 16 by 16 gives 768 bytes
            // to compare.
            shapes.emplace_back(square.GetData(),
                                square.GetData() + square.GetWidth() * square.GetHeight() * 3);
        }
        return shapes;
    };
    auto same = [](const Shape& a, const Shape& b) { return a == b; };
    // Move the pointer away so that no tab shows its close glyph.
    MoveTo(frame->ClientToScreen(wxPoint(ScaleSize(400), ScaleSize(400))));
    std::vector<Shape> idle = icons();
    EXPECT_TRUE(same(idle[0], idle[1])) << "both show the file picture";
    EXPECT_FALSE(Bar()->IsSpinnerRunning());

    frame->AddTabBusyCount(first->GetView(), 1);
    // Each window has its own count. The spinner timer runs as long as one of them is above 0, so
    // it is shared and must not stop with the first window that finishes.
    frame->AddTabBusyCount(second->GetView(), 1);
    EXPECT_EQ(Bar()->GetBusyCount(first), 1);
    EXPECT_TRUE(Bar()->IsSpinnerRunning());
    std::vector<Shape> busy = icons();
    EXPECT_FALSE(same(busy[0], busy[1])) << "neighbouring spinners are a frame apart";
    EXPECT_FALSE(same(busy[0], idle[0]));
    uint8_t counter = Bar()->GetSpinnerCounter();
    Settle(20);
    // The counter is one byte and wraps after 255, so it is compared for being different and not
    // for being larger.
    EXPECT_NE(Bar()->GetSpinnerCounter(), counter) << "the spinner turns";

    frame->AddTabBusyCount(first->GetView(), -1);
    EXPECT_TRUE(Bar()->IsSpinnerRunning()) << "one window is still busy";
    frame->AddTabBusyCount(second->GetView(), -1);
    EXPECT_FALSE(Bar()->IsSpinnerRunning());
    std::vector<Shape> after = icons();
    // With its count back at 0 the tab shows the file picture again, and no spinner frame is left
    // behind.
    EXPECT_TRUE(same(after[0], idle[0]));
}

TEST_F(TabBarFixture, TheTipOfAHoveredTabIsItsWholeTitle) {
    std::u16string longTitle = u"/home/anna/a/very/long/path/to/some/folder/with/a/file/named/readme.txt | "
                               u"/home/anna/another/very/long/path/to/the/other/readme.txt";
    CComparisonWindow* window = Open(longTitle);
    Open(u"/tmp/c.txt | /tmp/d.txt");
    // Its tab shows the end of the title after the ellipsis.
    int position = -1;
    // GetShownTitle takes a position on the bar, which need not be the index in the window list.
    // The display order maps one to the other, so it is searched for the position whose record has
    // this window.
    for (size_t i = 0; i < Bar()->GetDisplayOrder().size(); ++i)
        if (Bar()->GetWindows()[static_cast<size_t>(Bar()->GetDisplayOrder()[i])]->hwnd == window)
            position = static_cast<int>(i);
    ASSERT_GE(position, 0);
    std::u16string shown = Bar()->GetShownTitle(position);
    EXPECT_EQ(shown.substr(0, 3), u"...");
    // The file name is the end of the title, ten characters long, and is what tells similar paths
    // apart.
    EXPECT_EQ(shown.substr(shown.size() - 10), u"readme.txt");
    EXPECT_LT(shown.size(), longTitle.size());

    // The tip is set when the pointer comes onto a tab, so the move has to come first.
    MoveTo(TabPoint(window));
    ASSERT_NE(Bar()->GetToolTip(), nullptr);
    // The title is plain ASCII, so each of its characters becomes exactly one byte of UTF-8 and
    // can be copied one by one.
    EXPECT_EQ(Bar()->GetToolTip()->GetTip().utf8_string(), std::string(longTitle.begin(), longTitle.end()));
}

TEST_F(TabBarFixture, ATabDroppedOnAnotherFramesBarMovesTheComparisonThere) {
    CComparisonWindow* first = Open(u"/tmp/a.txt | /tmp/b.txt");
    CComparisonWindow* second = Open(u"/tmp/c.txt | /tmp/d.txt");
    // The second frame shares config and comparison with the fixture but is not known to TearDown,
    // so this test has to destroy it itself.
    auto* other = new CMainFrame(config, [this](wxWindow* parent, CKonfaDocTemplate&, CDocument&) {
        return new TestPanelView(parent, config, comparison);
    });
    other->confirmClose = [](CComparisonWindow*) { return true; };
    other->Show();
    Settle(5);
    // The current window is dragged from this frame's bar to the other's, as the desktop's drag delivers it.
    std::shared_ptr<CTabPanelControlBar::WindowInfo> record = Bar()->GetWindows()[0];
    // The newest window is at the front. The record is kept through the drop, as the source bar
    // needs it to finish the drag.
    ASSERT_EQ(record->hwnd, second);
    std::vector<uint8_t> payload = Bar()->MakeTabDragPayload(record);
    other->GetTabBar()->OnTabDragEnter();
    other->GetTabBar()->OnTabDragOver(0);
    // The target adopts the window during the drop, and the source is told only afterwards, as a
    // desktop drag reports its result last. The source then drops its own record.
    ASSERT_TRUE(other->GetTabBar()->OnTabDrop(payload.data(), payload.size()));
    Bar()->FinishTabDrag(record, true);
    Settle(5);

    EXPECT_EQ(other->GetWindowList(), (std::vector<CComparisonWindow*>{second}));
    EXPECT_EQ(other->GetActiveComparisonWindow(), second);
    // The window itself changes its parent, so the comparison goes on as it was and is not opened
    // again.
    EXPECT_EQ(second->GetParent(), other->GetClientArea());
    EXPECT_TRUE(second->IsShown());
    EXPECT_EQ(frame->GetWindowList(), (std::vector<CComparisonWindow*>{first}));
    // The first frame has lost its current window and falls back on the one that remains.
    EXPECT_EQ(frame->GetActiveComparisonWindow(), first);
    EXPECT_TRUE(first->IsShown());
    EXPECT_EQ(Bar()->GetWindowCount(), 1);
    EXPECT_EQ(other->GetTabBar()->GetWindowCount(), 1);

    // The moved comparison closes from its new frame.
    EXPECT_TRUE(other->CloseAllComparisonWindows());
    EXPECT_EQ(other->GetTabBar()->GetWindowCount(), 0);
    other->Destroy();
    Settle(5);
}

// ---- Dragging tabs -------------------------------------------------------------------------------------

// A frame's side of the bar that records what the bar asked.
struct RecordingDelegate : CTabPanelControlBarDelegate {
    std::vector<std::string> calls;
    // Given as the partner of whichever window is asked about, and null unless a test sets it.
    wxWindow* linked = nullptr;
    void ActivateTabWindow(wxWindow*) override { calls.push_back("activate"); }
    void CloseTabWindow(wxWindow*) override { calls.push_back("close"); }
    void FillWindowMenu(wxMenu*) override {}
    wxWindow* GetLinkedWindow(wxWindow*) override { return linked; }
    // Writes the arguments as one line of text, "-" standing for no partner, so a whole sequence
    // of calls can be compared at once: "adopt c partner activate".
    void AdoptWindow(wxWindow* window, wxWindow* linkedWindow, bool postActivate) override {
        calls.push_back("adopt " + window->GetName().utf8_string() + " " +
                        (linkedWindow ? linkedWindow->GetName().utf8_string() : "-") +
                        (postActivate ? " activate" : ""));
    }
    void ReleaseWindow(wxWindow* window) override {
        calls.push_back("release " + window->GetName().utf8_string());
    }
};

// Places two tab bars in one plain frame, each with its own recording delegate, to look at
// dragging without main frames or real mouse input. The delegates only note what they are asked,
// so the content windows stay where they are and just the bars' records move.
struct TabDragFixture : ::testing::Test {
    wxFrame* top = nullptr;
    CTabPanelControlBar* left = nullptr;
    CTabPanelControlBar* right = nullptr;
    RecordingDelegate leftFrame, rightFrame;
    std::vector<wxWindow*> windows;

    void SetUp() override {
        top = new wxFrame(nullptr, wxID_ANY, "tabs", wxDefaultPosition, wxSize(1200, 200));
        left = new CTabPanelControlBar(false);
        left->Create(top, wxID_ANY);
        // 1000 pixels less the window-menu strip of 23 leave 977, so the four tabs are 244, 244,
        // 244 and 245 wide. The drop positions in the tests rely on this.
        left->SetSize(0, 0, 1000, 30);
        right = new CTabPanelControlBar(false);
        right->Create(top, wxID_ANY);
        right->SetSize(0, 60, 1000, 30);
        left->SetDelegate(&leftFrame);
        right->SetDelegate(&rightFrame);
        for (const char* name : {"a", "b", "c", "d"}) {
            windows.push_back(new wxWindow(top, wxID_ANY, wxDefaultPosition, wxSize(10, 10), 0, name));
            // Added this way the tabs read a, b, c, d from the left, unlike in the main frame,
            // where new ones come in at the front.
            left->AddWindow(windows.back(), std::u16string(name, name + 1), true);
        }
        top->Show();
        Settle(3);
        // Drop positions are worked out from the tab layout, so it is brought up to date once the
        // bars have their size and windows.
        left->RecalcTabLayout();
        right->RecalcTabLayout();
    }
    void TearDown() override {
        top->Destroy();
        Settle(2);
    }
    static std::string Names(CTabPanelControlBar* bar) {
        std::string names;
        for (const auto& record : bar->GetWindows())
            names += record->hwnd->GetName().utf8_string();
        return names;
    }
    // Drags the bar's record of the window to x on the target bar, as the desktop's drag would.
    bool Drag(CTabPanelControlBar* source, wxWindow* window, CTabPanelControlBar* target, int x) {
        // The window is made the active one first, as pressing its tab would do, so the tests can
        // check what becomes of the active tab.
        source->SetActiveWindow(window);
        // The record is looked up by its window. The window must be on the source bar, or an empty
        // record would be passed on.
        std::shared_ptr<CTabPanelControlBar::WindowInfo> record;
        for (const auto& candidate : source->GetWindows())
            if (candidate->hwnd == window)
                record = candidate;
        std::vector<uint8_t> payload = source->MakeTabDragPayload(record);
        target->OnTabDragEnter();
        target->OnTabDragOver(x);
        bool dropped = target->OnTabDrop(payload.data(), payload.size());
        // The source learns the outcome after the target has answered, and keeps its tab when the
        // drop was refused.
        source->FinishTabDrag(record, dropped);
        return dropped;
    }
};

TEST_F(TabDragFixture, ATabDraggedOnItsOwnBarMovesWithoutTheFrameAdoptingIt) {
    // Tabs of 244 pixels: dropped nearest the boundary at 488, before the third tab.
    EXPECT_TRUE(Drag(left, windows[0], left, 480));
    // 480 is 8 pixels from the boundary at 488 and far from the one at 244, so a goes between b
    // and c.
    EXPECT_EQ(Names(left), "bacd");
    EXPECT_EQ(left->GetActiveWindow(), windows[0]);
    // Beyond the last tab appends.
    EXPECT_TRUE(Drag(left, windows[1], left, 990));
    // From b, a, c, d the first tab goes to the end. Taking it out shifts the others left, which
    // the insertion place has to allow for.
    EXPECT_EQ(Names(left), "acdb");
    EXPECT_EQ(left->GetDropPosition(), -1) << "no marker after the drop";
    EXPECT_TRUE(leftFrame.calls.empty()) << "neither adopted nor released";
}

TEST_F(TabDragFixture, ATabDraggedToAnotherFramesBarMovesItsWindowThere) {
    wxWindow* partner = new wxWindow(top, wxID_ANY, wxDefaultPosition, wxSize(10, 10), 0, "partner");
    leftFrame.linked = partner;
    EXPECT_TRUE(Drag(left, windows[2], right, 0));
    EXPECT_EQ(Names(left), "abd");
    EXPECT_EQ(Names(right), "c");
    // The target's frame receives the window together with its partner and is asked to activate
    // it, while the source's frame is asked only to release it.
    EXPECT_EQ(rightFrame.calls, (std::vector<std::string>{"adopt c partner activate"}));
    EXPECT_EQ(leftFrame.calls, (std::vector<std::string>{"release c"}));
    // The dragged tab was the active one, and the bar does not choose another by itself.
    EXPECT_EQ(left->GetActiveWindow(), nullptr);
}

TEST_F(TabDragFixture, DataFromAnotherProcessOrTooShortIsRefused) {
    std::shared_ptr<CTabPanelControlBar::WindowInfo> record = left->GetWindows()[0];
    std::vector<uint8_t> payload = left->MakeTabDragPayload(record);
    EXPECT_TRUE(right->IsOwnProcessTabDrag(payload.data(), payload.size()));
    // Cut to 23 bytes the data is incomplete, and both the check and the drop must refuse it
    // without reading past its end.
    std::vector<uint8_t> shortPayload(payload.begin(), payload.begin() + 23);
    EXPECT_FALSE(right->IsOwnProcessTabDrag(shortPayload.data(), shortPayload.size()));
    EXPECT_FALSE(right->OnTabDrop(shortPayload.data(), shortPayload.size()));
    std::vector<uint8_t> foreign = payload;
    // Exclusive or with a value other than 0 changes the byte whatever it was, and that is enough
    // for the data to count as another process's.
    foreign[0] ^= 0x5A;
    EXPECT_FALSE(right->IsOwnProcessTabDrag(foreign.data(), foreign.size()));
    EXPECT_FALSE(right->OnTabDrop(foreign.data(), foreign.size()));
    // A refused drop leaves no trace: no tab has been added and the frame was not asked for
    // anything.
    EXPECT_EQ(right->GetWindowCount(), 0);
    EXPECT_TRUE(rightFrame.calls.empty());
    // A drag that ended without a move leaves the source as it was.
    left->FinishTabDrag(record, false);
    EXPECT_EQ(Names(left), "abcd");
}

TEST_F(TabDragFixture, NextAndPreviousWindowsWrapAroundTheVisibleOnes) {
    // The last tab is active, so the next one wraps round to the first, while the previous is
    // simply its neighbour c.
    left->SetActiveWindow(windows[3]);
    EXPECT_EQ(left->GetNextWindow(), windows[0]);
    EXPECT_EQ(left->GetPreviousWindow(), windows[2]);
    windows[0]->Hide();
    EXPECT_EQ(left->GetNextWindow(), windows[1]) << "hidden windows are skipped";
    left->SetActiveWindow(nullptr);
    // With no active tab the search starts from the ends: next gives the first visible window, b
    // as a is hidden, and previous gives the last, d.
    EXPECT_EQ(left->GetNextWindow(), windows[1]);
    EXPECT_EQ(left->GetPreviousWindow(), windows[3]);
    // A bar without tabs has nothing to wrap round to and answers null.
    EXPECT_EQ(right->GetNextWindow(), nullptr);
}

TEST(TabCloseOnRight, EveryTabHasItsCloseGlyphAtItsRightEnd) {
    auto* top = new wxFrame(nullptr, wxID_ANY, "tabs", wxDefaultPosition, wxSize(1200, 200));
    // With true the close glyph has its own place at the right end. In the fixtures above it takes
    // the place of the icon.
    auto* bar = new CTabPanelControlBar(true);
    bar->Create(top, wxID_ANY);
    bar->SetSize(0, 0, 1000, 30);
    auto* a = new wxWindow(top, wxID_ANY);
    auto* b = new wxWindow(top, wxID_ANY);
    bar->AddWindow(a, u"a", true);
    bar->AddWindow(b, u"b", true);
    bar->RecalcTabLayout();
    wxRect tab = bar->GetTabRect(b);
    int y = tab.height / 2;
    // The point is the middle of the glyph: 2 pixels of margin and half of its 16, counted from
    // the right edge. The answer is the index of the tab, 1 for b.
    EXPECT_EQ(bar->HitTestCloseButton(wxPoint(tab.GetRight() - ScaleSize(2) - ScaleSize(8), y)), 1);
    // The middle of the icon, which would close the tab on a bar made with false, gives -1 here.
    EXPECT_EQ(bar->HitTestCloseButton(wxPoint(tab.x + ScaleSize(4) + ScaleSize(8), y)), -1)
        << "the icon is no close button";
    top->Destroy();
    Settle(2);
}

} // namespace
