// The main window: dropped files, the window list, window cycling, closing and moving windows to a new frame.
#include "ui/mainframe/MainFrame.h"

#include "documents/CommandIds.h"
#include "documents/JobController.h"
#include "settings/KonfaConfig.h"
#include "settings/SettingIds.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/GlobalResources.h"
#include "ui/framework/UiText.h"
#include "ui/framework/tests/support/TestPanelView.h"
#include "ui/mainframe/WindowList.h"
#include "ui/mainframe/tests/support/DialogDriver.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/dnd.h>
#include <wx/listbox.h>
#include <wx/timer.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>

using namespace ondrix::konfa;
using namespace ondrix::konfa::testing;

namespace {

struct MainFrameFixture : ::testing::Test {
    CKonfaConfig config;
    CMainFrame* frame = nullptr;

    void SetUp() override {
        frame = new CMainFrame(config, nullptr);
        frame->Show();
        Settle();
    }
    void TearDown() override {
        frame->Destroy();
        Settle();
    }

    // The drop arrives as a call posted to the frame, as the desktop's drop does; the answer is whether the
    // frame took the files.
    bool PostedDrop(const std::vector<std::string>& names) {
        auto* target = dynamic_cast<CMainFrameDropTarget*>(frame->GetDropTarget());
        EXPECT_NE(target, nullptr) << "the frame takes dropped files";
        if (target == nullptr)
            return false;
        wxArrayString list;
        for (const auto& name : names)
            list.Add(wxString::FromUTF8(name));
        std::optional<bool> taken;
        frame->CallAfter([&] { taken = target->OnDropFiles(40, 60, list); });
        for (int i = 0; i < 50 && !taken; ++i)
            Settle(1);
        EXPECT_TRUE(taken.has_value()) << "the posted drop ran";
        return taken.value_or(false);
    }
};

TEST_F(MainFrameFixture, DroppedFilesReachTheFrameWithEveryCharacterAndInOrder) {
    std::vector<std::vector<std::u16string>> drops;
    frame->onDropPaths = [&](const std::vector<std::u16string>& paths) { drops.push_back(paths); };
    const std::vector<std::string> names = {"/tmp/with space/a.txt",
                                            "/tmp/\xc3\xa9t\xc3\xa9 \xe2\x82\xac.txt", "/tmp/-dash",
                                            "/tmp/\xf0\x9f\x98\x80\"quote'.txt"};
    EXPECT_TRUE(PostedDrop(names));
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0],
              (std::vector<std::u16string>{u"/tmp/with space/a.txt", u"/tmp/\u00e9t\u00e9 \u20ac.txt",
                                           u"/tmp/-dash", u"/tmp/\U0001F600\"quote'.txt"}));

    EXPECT_TRUE(PostedDrop({"/tmp/one"}));
    ASSERT_EQ(drops.size(), 2u);
    EXPECT_EQ(drops[1], (std::vector<std::u16string>{u"/tmp/one"}));
}

TEST_F(MainFrameFixture, AnEmptyDropOrAFrameWithoutAHandlerTakesNothing) {
    int calls = 0;
    frame->onDropPaths = [&](const std::vector<std::u16string>&) { ++calls; };
    EXPECT_FALSE(PostedDrop({}));
    EXPECT_EQ(calls, 0);
    frame->onDropPaths = nullptr;
    EXPECT_FALSE(PostedDrop({"/tmp/a.txt", "/tmp/b.txt"}));
}

// The Window List command (its symbol table clashes with the panel view's own command names).
constexpr uint32_t kWindowListCommand = 33231;

struct PlainDocument : CDocument {};

// A frame with comparison windows titled as given, the last one made current last.
struct WindowListFixture : ::testing::Test {
    CKonfaConfig config;
    TestComparison comparison{40, 10, false};
    std::unique_ptr<CKonfaDocTemplate> docTemplate;
    CMainFrame* frame = nullptr;

    void SetUp() override {
        frame = new CMainFrame(config, [this](wxWindow* parent, CKonfaDocTemplate&, CDocument&) {
            return new TestPanelView(parent, config, comparison);
        });
        frame->confirmClose = [](CComparisonWindow*) { return true; };
        docTemplate = std::make_unique<CKonfaDocTemplate>(160, u"Konfa.FileComparison",
                                                          [] { return std::make_unique<PlainDocument>(); });
        frame->Show();
        Settle();
    }
    void TearDown() override {
        if (frame != nullptr) {
            frame->CloseAllComparisonWindows();
            frame->Destroy();
        }
        Settle();
    }
    CComparisonWindow* Open(const std::u16string& title) {
        CDocument* document = docTemplate->CreateComparison(*frame);
        EXPECT_NE(document, nullptr);
        CComparisonWindow* window = frame->GetActiveComparisonWindow();
        frame->SetTabTitle(document->GetFirstView(), title);
        Settle(2);
        return window;
    }

    // Opens the window list and, once it shows, acts on it; false when it never showed (it is then
    // cancelled, so a fault cannot hang the test).
    bool WithWindowList(std::function<void(wxDialog&, CustomListBox&)> act) {
        bool shown = false;
        int ticks = 0;
        wxTimer timer;
        timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            for (wxWindow* top : wxTopLevelWindows) {
                auto* dialog = dynamic_cast<wxDialog*>(top);
                if (dialog == nullptr || !dialog->IsModal())
                    continue;
                timer.Stop();
                CustomListBox* list = nullptr;
                for (wxWindow* child : dialog->GetChildren())
                    if (auto* found = dynamic_cast<CustomListBox*>(child))
                        list = found;
                shown = list != nullptr && dialog->GetTitle() == "Windows";
                if (shown)
                    act(*dialog, *list);
                if (dialog->IsModal())
                    dialog->EndModal(wxID_CANCEL);
                return;
            }
            if (++ticks > 250)
                timer.Stop();
        });
        timer.Start(20);
        EXPECT_TRUE(frame->RunCommand(kWindowListCommand));
        timer.Stop();
        Settle(2);
        return shown;
    }
};

std::vector<std::string> Rows(CustomListBox& list) {
    std::vector<std::string> rows;
    for (const auto& row : list.GetRows())
        rows.push_back(ToWx(row.text).utf8_string());
    return rows;
}

// Chooses exactly these rows, as clicks with Ctrl held would, and tells the dialog the choice changed.
void Choose(CustomListBox& list, const std::vector<size_t>& rows) {
    list.DeselectAll();
    for (size_t row : rows)
        list.Select(row, true);
    wxCommandEvent changed(wxEVT_LISTBOX, list.GetId());
    changed.SetEventObject(&list);
    list.GetEventHandler()->ProcessEvent(changed);
}

wxButton* ButtonOf(wxDialog& dialog, const wxString& label) {
    for (wxWindow* child : dialog.GetChildren())
        if (auto* button = dynamic_cast<wxButton*>(child); button != nullptr && button->GetLabel() == label)
            return button;
    return nullptr;
}

void Press(wxDialog& dialog, const wxString& label) {
    for (wxWindow* child : dialog.GetChildren()) {
        auto* button = dynamic_cast<wxButton*>(child);
        if (button != nullptr && button->GetLabel() == label) {
            wxCommandEvent click(wxEVT_BUTTON, button->GetId());
            click.SetEventObject(button);
            button->GetEventHandler()->ProcessEvent(click);
            return;
        }
    }
    ADD_FAILURE() << "no button " << label;
}

TEST_F(WindowListFixture, ListsTheWindowsCurrentFirstWithoutPasswordsAndActivatesTheChosenOne) {
    CComparisonWindow* first = Open(u"ftp://anna:secret@host/a.txt | /tmp/b.txt");
    CComparisonWindow* second = Open(u"/tmp/c.txt | /tmp/d.txt");
    CComparisonWindow* third = Open(u"/tmp/e.txt | /tmp/f.txt");
    frame->ActivateComparisonWindow(second);
    Settle(2);
    ASSERT_TRUE(WithWindowList([&](wxDialog& dialog, CustomListBox& list) {
        EXPECT_EQ(Rows(list), (std::vector<std::string>{"/tmp/c.txt | /tmp/d.txt", "/tmp/e.txt | /tmp/f.txt",
                                                        "ftp://anna@host/a.txt | /tmp/b.txt"}));
        EXPECT_EQ(list.GetSelectedRows(), (std::vector<size_t>{0}))
            << "the current window is chosen at first";
        Choose(list, {2});
        Press(dialog, "&Activate");
    }));
    EXPECT_EQ(frame->GetActiveComparisonWindow(), first);
    EXPECT_EQ(frame->GetWindowList(), (std::vector<CComparisonWindow*>{first, second, third}));
}

// The pixels of a picture at the frame's scale, to tell pictures apart.
std::vector<unsigned char> PixelsOf(const wxBitmapBundle& picture, wxWindow* window) {
    wxImage image = picture.GetBitmapFor(window).ConvertToImage();
    if (!image.IsOk())
        return {};
    return std::vector<unsigned char>(image.GetData(),
                                      image.GetData() + image.GetWidth() * image.GetHeight() * 3);
}

TEST_F(WindowListFixture, WindowsShowTheDesktopsIconOfTheirComparisonKindInTheListAndTheirTabs) {
    CComparisonWindow* text = Open(u"/tmp/a.txt | /tmp/b.txt");
    CKonfaDocTemplate folders(162, u"Konfa.FolderComparison",
                              [] { return std::make_unique<PlainDocument>(); });
    ASSERT_NE(folders.CreateComparison(*frame), nullptr);
    CComparisonWindow* folder = frame->GetActiveComparisonWindow();
    Settle(2);
    const auto themeFolder =
        PixelsOf(wxArtProvider::GetBitmapBundle("folder", wxART_MENU, wxSize(16, 16)), frame);
    const auto themeText =
        PixelsOf(wxArtProvider::GetBitmapBundle("text-x-generic", wxART_MENU, wxSize(16, 16)), frame);
    ASSERT_FALSE(themeFolder.empty());
    ASSERT_NE(themeFolder, themeText);
    EXPECT_EQ(PixelsOf(ComparisonWindowPicture(folder), frame), themeFolder);
    EXPECT_EQ(PixelsOf(ComparisonWindowPicture(text), frame), themeText);
    ASSERT_TRUE(WithWindowList([&](wxDialog& dialog, CustomListBox& list) {
        ASSERT_EQ(list.GetRows().size(), 2u);
        EXPECT_EQ(PixelsOf(list.GetRows()[0].icon, &list), themeFolder) << "the current window first";
        EXPECT_EQ(PixelsOf(list.GetRows()[1].icon, &list), themeText);
        dialog.EndModal(wxID_CANCEL);
    }));
    frame->ActivateComparisonWindow(text);
    Settle(2);
}

TEST_F(WindowListFixture, ClosesTheChosenWindowsAndCancelChangesNothing) {
    CComparisonWindow* first = Open(u"/tmp/a.txt | /tmp/b.txt");
    Open(u"/tmp/c.txt | /tmp/d.txt");
    CComparisonWindow* third = Open(u"/tmp/e.txt | /tmp/f.txt");
    ASSERT_TRUE(WithWindowList([&](wxDialog& dialog, CustomListBox& list) {
        Choose(list, {0, 1});
        Press(dialog, "&Close Window");
        EXPECT_EQ(Rows(list), (std::vector<std::string>{"/tmp/a.txt | /tmp/b.txt"}));
        Press(dialog, "Cancel");
    }));
    EXPECT_EQ(frame->GetWindowList(), (std::vector<CComparisonWindow*>{first}));
    EXPECT_EQ(frame->GetTabBar()->GetWindowCount(), 1);
    (void)third;

    ASSERT_TRUE(WithWindowList([&](wxDialog& dialog, CustomListBox& list) {
        EXPECT_EQ(Rows(list), (std::vector<std::string>{"/tmp/a.txt | /tmp/b.txt"}));
        Press(dialog, "Cancel");
    }));
    EXPECT_EQ(frame->GetWindowList(), (std::vector<CComparisonWindow*>{first}));
}

TEST_F(WindowListFixture, OkActivatesEveryChosenWindowTheFirstChosenEndingInFront) {
    CComparisonWindow* first = Open(u"/tmp/a.txt | /tmp/b.txt");
    CComparisonWindow* second = Open(u"/tmp/c.txt | /tmp/d.txt");
    CComparisonWindow* third = Open(u"/tmp/e.txt | /tmp/f.txt");
    CComparisonWindow* fourth = Open(u"/tmp/g.txt | /tmp/h.txt");
    // Rows: fourth, third, second, first. The second and the last rows are chosen.
    ASSERT_TRUE(WithWindowList([&](wxDialog& dialog, CustomListBox& list) {
        Choose(list, {1, 3});
        Press(dialog, "&Activate");
        EXPECT_FALSE(dialog.IsModal()) << "OK closes the dialog";
    }));
    EXPECT_EQ(frame->GetWindowList(), (std::vector<CComparisonWindow*>{third, first, fourth, second}))
        << "both chosen windows were made current, the first chosen last";
}

TEST_F(WindowListFixture, TheButtonsAreOffWithNothingChosenAndADoubleClickActivatesKeepingTheDialog) {
    CComparisonWindow* first = Open(u"/tmp/a.txt | /tmp/b.txt");
    CComparisonWindow* second = Open(u"/tmp/c.txt | /tmp/d.txt");
    ASSERT_TRUE(WithWindowList([&](wxDialog& dialog, CustomListBox& list) {
        wxButton* ok = ButtonOf(dialog, "&Activate");
        wxButton* close = ButtonOf(dialog, "&Close Window");
        ASSERT_NE(ok, nullptr);
        ASSERT_NE(close, nullptr);
        EXPECT_TRUE(ok->IsEnabled());
        Choose(list, {});
        EXPECT_FALSE(ok->IsEnabled()) << "nothing chosen";
        EXPECT_FALSE(close->IsEnabled()) << "nothing chosen";
        Choose(list, {1});
        EXPECT_TRUE(ok->IsEnabled());
        EXPECT_TRUE(close->IsEnabled());
        wxCommandEvent twice(wxEVT_LISTBOX_DCLICK, list.GetId());
        twice.SetEventObject(&list);
        twice.SetInt(1);
        list.GetEventHandler()->ProcessEvent(twice);
        EXPECT_EQ(frame->GetActiveComparisonWindow(), first);
        EXPECT_TRUE(dialog.IsModal()) << "a double click leaves the dialog open";
        // The dialog never gets smaller than it opened.
        wxSize opened = dialog.GetSize();
        dialog.SetSize(wxSize(40, 40));
        Settle(2);
        EXPECT_GE(dialog.GetSize().GetWidth(), opened.GetWidth());
        EXPECT_GE(dialog.GetSize().GetHeight(), opened.GetHeight());
        EXPECT_EQ(dynamic_cast<CKonfaModalDialog&>(dialog).GetHelpTopicId(), 0x20067u);
    }));
    (void)second;
}

TEST_F(WindowListFixture, ALongTitleEndsInAnEllipsisThatFollowsTheWidth) {
    std::u16string longTitle = u"/tmp/" + std::u16string(300, u'x') + u".txt | /tmp/other.txt";
    Open(longTitle);
    ASSERT_TRUE(WithWindowList([&](wxDialog& dialog, CustomListBox& list) {
        wxString wide = list.GetShownText(0);
        EXPECT_TRUE(wide.EndsWith("...")) << wide;
        EXPECT_LT(wide.length(), longTitle.size());
        dialog.SetSize(dialog.GetSize() + wxSize(200, 0));
        Settle(4);
        wxString wider = list.GetShownText(0);
        EXPECT_GT(wider.length(), wide.length()) << "a wider list shows more of the title";
        EXPECT_TRUE(wider.EndsWith("..."));
    }));
}

TEST_F(WindowListFixture, ClosingStopsAtTheWindowWhoseCloseIsRefused) {
    CComparisonWindow* first = Open(u"/tmp/a.txt | /tmp/b.txt");
    CComparisonWindow* second = Open(u"/tmp/c.txt | /tmp/d.txt");
    CComparisonWindow* third = Open(u"/tmp/e.txt | /tmp/f.txt");
    std::vector<CComparisonWindow*> asked;
    frame->confirmClose = [&](CComparisonWindow* window) {
        asked.push_back(window);
        return window != second;
    };
    // Rows: third, second, first; all three chosen: the first is closed, the second refuses.
    ASSERT_TRUE(WithWindowList([&](wxDialog& dialog, CustomListBox& list) {
        Choose(list, {0, 1, 2});
        Press(dialog, "&Close Window");
        EXPECT_EQ(Rows(list),
                  (std::vector<std::string>{"/tmp/e.txt | /tmp/f.txt", "/tmp/c.txt | /tmp/d.txt"}));
        EXPECT_EQ(list.GetSelectedRows(), (std::vector<size_t>{0, 1}))
            << "the windows not closed stay chosen";
        Press(dialog, "Cancel");
    }));
    EXPECT_EQ(asked, (std::vector<CComparisonWindow*>{first, second})) << "from the bottom of the list up";
    EXPECT_EQ(frame->GetWindowList().size(), 2u);
    frame->confirmClose = [](CComparisonWindow*) { return true; };
    (void)third;
}

// Ctrl+Tab and Ctrl+F6 go round the windows in the tab bar's order, with Shift backwards.
struct AdjacentCase {
    std::vector<int> order;
    int current; // -1: none
    bool forward;
    int expected; // -1: none
};

TEST(AdjacentTabWindowTests, FollowsTheTabOrderRoundTheEnds) {
    wxWindow* w[4] = {reinterpret_cast<wxWindow*>(0x10), reinterpret_cast<wxWindow*>(0x20),
                      reinterpret_cast<wxWindow*>(0x30), reinterpret_cast<wxWindow*>(0x40)};
    const AdjacentCase cases[] = {
        {{0, 1, 2}, 0, true, 1},   {{0, 1, 2}, 2, true, 0},  {{0, 1, 2}, 0, false, 2},
        {{2, 0, 1}, 0, true, 1},   {{2, 0, 1}, 0, false, 2}, {{0, 1, 2}, -1, true, 0},
        {{0, 1, 2}, -1, false, 2}, {{0, 1, 2}, 3, true, 0},  {{1}, 1, true, 1},
        {{}, -1, true, -1},
    };
    for (const auto& c : cases) {
        std::vector<wxWindow*> order;
        for (int i : c.order)
            order.push_back(w[i]);
        wxWindow* current = c.current < 0 ? nullptr : w[c.current];
        wxWindow* expected = c.expected < 0 ? nullptr : w[c.expected];
        EXPECT_EQ(AdjacentTabWindow(order, current, c.forward), expected)
            << "current " << c.current << (c.forward ? " forward" : " back");
    }
}

wxKeyEvent FrameKey(wxWindow* target, int key, int modifiers) {
    wxKeyEvent event(wxEVT_CHAR_HOOK);
    event.m_keyCode = key;
    event.m_controlDown = (modifiers & wxMOD_CONTROL) != 0;
    event.m_shiftDown = (modifiers & wxMOD_SHIFT) != 0;
    event.SetEventObject(target);
    return event;
}

TEST_F(WindowListFixture, CtrlTabAndCtrlF6CycleInTabOrderWithShiftBackwards) {
    CComparisonWindow* first = Open(u"/tmp/a.txt | /tmp/b.txt");
    CComparisonWindow* second = Open(u"/tmp/c.txt | /tmp/d.txt");
    CComparisonWindow* third = Open(u"/tmp/e.txt | /tmp/f.txt");
    // New tabs go to the left: the tab order is third, second, first, whatever was current last.
    std::vector<wxWindow*> tabs;
    for (const auto& record : frame->GetTabBar()->GetWindows())
        tabs.push_back(record->hwnd);
    ASSERT_EQ(tabs, (std::vector<wxWindow*>{third, second, first}));
    frame->ActivateComparisonWindow(first);
    struct Step {
        int key;
        int modifiers;
        CComparisonWindow* expected;
    };
    const Step steps[] = {
        {WXK_TAB, wxMOD_CONTROL, third},
        {WXK_TAB, wxMOD_CONTROL, second},
        {WXK_F6, wxMOD_CONTROL, first},
        {WXK_TAB, wxMOD_CONTROL | wxMOD_SHIFT, second},
        {WXK_F6, wxMOD_CONTROL | wxMOD_SHIFT, third},
        {WXK_F6, wxMOD_CONTROL | wxMOD_SHIFT, first},
    };
    for (const Step& step : steps) {
        // The key reaches the frame from the view that has the focus.
        wxKeyEvent key = FrameKey(frame->GetActiveView(), step.key, step.modifiers);
        frame->GetActiveView()->GetEventHandler()->ProcessEvent(key);
        EXPECT_EQ(frame->GetActiveComparisonWindow(), step.expected) << step.key << " " << step.modifiers;
    }
    // Without Ctrl the keys are the view's.
    wxKeyEvent plain = FrameKey(frame, WXK_TAB, 0);
    frame->GetEventHandler()->ProcessEvent(plain);
    EXPECT_EQ(frame->GetActiveComparisonWindow(), first);
}

TEST_F(WindowListFixture, ConfirmCloseAsksBeforeAFrameWithAComparisonGoesAndNoKeepsIt) {
    Open(u"/tmp/a.txt | /tmp/b.txt");
    config.longs[longsetting::kConfirmClose] = 1;
    std::string shown;
    int boxes = 0;
    wxTimer timer;
    int answer = IDNO;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (wxDialog* box = FindShowingMessageBox()) {
            ++boxes;
            shown = ShowingMessageBoxText().utf8_string();
            box->EndModal(answer);
        }
    });
    timer.Start(20);
    EXPECT_FALSE(frame->Close()) << "No keeps the frame";
    Settle(2);
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(shown, "Close this window and all the comparisons in it?");
    EXPECT_EQ(frame->GetWindowList().size(), 1u);
    EXPECT_TRUE(frame->IsShown());
    // Off: no question.
    config.longs[longsetting::kConfirmClose] = 0;
    bool closed = false;
    frame->onClosed = [&](CMainFrame*) { closed = true; };
    answer = IDYES;
    EXPECT_TRUE(frame->Close());
    timer.Stop();
    EXPECT_EQ(boxes, 1) << "no question with the setting off";
    EXPECT_TRUE(closed);
    frame = nullptr;
}

TEST_F(WindowListFixture, ConfirmCloseAsksNothingOfAnEmptyFrameAndYesCloses) {
    config.longs[longsetting::kConfirmClose] = 1;
    int boxes = 0;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (wxDialog* box = FindShowingMessageBox()) {
            ++boxes;
            box->EndModal(IDYES);
        }
    });
    timer.Start(20);
    bool closed = false;
    frame->onClosed = [&](CMainFrame*) { closed = true; };
    // A second frame keeps the comparison: Yes closes it and the frame.
    CMainFrame* other = new CMainFrame(config, nullptr);
    EXPECT_TRUE(other->Close()) << "an empty frame closes without a question";
    Settle(2);
    EXPECT_EQ(boxes, 0);
    Open(u"/tmp/a.txt | /tmp/b.txt");
    EXPECT_TRUE(frame->Close());
    timer.Stop();
    EXPECT_EQ(boxes, 1);
    EXPECT_TRUE(closed);
    frame = nullptr;
}

TEST(MainWindowPlacementTests, MaximisedFollowsThePreferenceOrTheStateItClosedIn) {
    EXPECT_FALSE(OpensMaximized(0, kShowNormal));
    EXPECT_TRUE(OpensMaximized(0, kShowMaximized));
    EXPECT_TRUE(OpensMaximized(1, kShowNormal)) << "the preference maximises whatever the state";
    EXPECT_FALSE(OpensMaximized(0, 0));
    EXPECT_FALSE(OpensMaximized(0, 2)) << "a window closed minimised opens normally";
}

// (Maximising needs a window manager: the program's test under one restarts a maximised window.)
TEST_F(WindowListFixture, TheShowStateIsStoredWithoutTouchingThePreference) {
    config.longs[longsetting::kAppMax] = 1;
    config.longs[longsetting::kMainWindowShowCmd] = kShowMaximized;
    frame->SaveWindowPlacement();
    EXPECT_EQ(config.longs[longsetting::kMainWindowShowCmd], kShowNormal);
    EXPECT_EQ(config.longs[longsetting::kAppMax], 1) << "the preference to maximise stays the user's";
}

TEST_F(WindowListFixture, MoveToNewWindowTakesTheCurrentWindowWithItsBusyCount) {
    CComparisonWindow* first = Open(u"/tmp/a.txt | /tmp/b.txt");
    CComparisonWindow* second = Open(u"/tmp/c.txt | /tmp/d.txt");
    CMainFrame* made = nullptr;
    constexpr uint32_t kMoveCommand = 33308;
    EXPECT_FALSE(frame->GetCommandState(kMoveCommand).enabled) << "no frame to move to";
    frame->makeFrame = [&] {
        made = new CMainFrame(config, nullptr);
        made->confirmClose = [](CComparisonWindow*) { return true; };
        made->Show();
        return made;
    };
    EXPECT_TRUE(frame->GetCommandState(kMoveCommand).enabled);
    frame->GetTabBar()->AddBusyCount(second, 2);
    ASSERT_TRUE(frame->RunCommand(kMoveCommand));
    Settle(2);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetWindowList(), (std::vector<CComparisonWindow*>{second}));
    EXPECT_EQ(made->GetActiveComparisonWindow(), second);
    EXPECT_EQ(made->GetTabBar()->GetWindowCount(), 1);
    EXPECT_EQ(made->GetTabBar()->GetBusyCount(second), 2) << "the tab's busy count moves along";
    EXPECT_EQ(second->GetParent(), made->GetClientArea());
    EXPECT_EQ(frame->GetWindowList(), (std::vector<CComparisonWindow*>{first}));
    EXPECT_EQ(frame->GetActiveComparisonWindow(), first);
    EXPECT_EQ(frame->GetTabBar()->GetWindowCount(), 1);
    made->GetTabBar()->AddBusyCount(second, -2);
    made->CloseAllComparisonWindows();
    made->Destroy();
    Settle(2);
}

TEST(PartnerLayoutTests, TheUpperWindowTakesItsShareButNeverLessThanTheMinimum) {
    struct Case {
        int height;
        float ratio;
        PartnerLayout expected;
    };
    // Minimum 100, handle 4.
    const Case cases[] = {
        // A third of 600 is 199.8: the handle's middle at 199, the partner below it.
        {600, 0.333f, {197, 201, true, 197, 4}},
        // A small share still leaves the upper window its minimum.
        {600, 0.05f, {98, 102, true, 98, 4}},
        {600, 0.0f, {98, 102, true, 98, 4}},
        // Dragged to the bottom: the partner would get less than the minimum, so the upper window takes
        // everything and the handle lies on the bottom edge.
        {600, 1.0f, {600, 600, false, 596, 4}},
        {600, 0.9f, {600, 600, false, 596, 4}},
        // Enough left for the partner's minimum still shows it.
        {600, 0.8f, {478, 482, true, 478, 4}},
        // Too low for two windows at all.
        {150, 0.333f, {150, 150, false, 146, 4}},
        {0, 0.333f, {0, 0, false, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LayOutPartner(c.height, c.ratio, 100, 4), c.expected) << c.height << " " << c.ratio;
    }
}

TEST_F(WindowListFixture, AnEmbeddedComparisonShowsBelowItsWindowClosesAndMovesWithIt) {
    CComparisonWindow* first = Open(u"/tmp/a | /tmp/b");
    CComparisonWindow* host = Open(u"/tmp/c | /tmp/d");
    CDocument* embedded = docTemplate->CreateEmbeddedComparison(*frame, host);
    ASSERT_NE(embedded, nullptr);
    ASSERT_NE(embedded->GetFirstView(), nullptr);
    Settle(2);
    CComparisonWindow* partner = host->GetPartner();
    ASSERT_NE(partner, nullptr);
    EXPECT_EQ(static_cast<CView*>(partner->GetView()), embedded->GetFirstView());
    EXPECT_EQ(partner->GetParent(), host);
    // No tab and no entry in the window list of its own.
    EXPECT_EQ(frame->GetWindowList(), (std::vector<CComparisonWindow*>{host, first}));
    EXPECT_EQ(frame->GetTabBar()->GetWindowCount(), 2);
    EXPECT_EQ(frame->GetLinkedWindow(host), partner);
    EXPECT_EQ(frame->GetLinkedWindow(first), nullptr);
    // The upper view takes a third of the height, the partner the rest below it.
    const int height = host->GetClientSize().y;
    ASSERT_GT(height, 0);
    const PartnerLayout layout =
        LayOutPartner(height, CComparisonWindow::kDefaultPartnerRatio, ScaleSize(100), ScaleSize(4));
    ASSERT_TRUE(layout.partnerShown) << height;
    EXPECT_EQ(host->GetView()->GetSize().y, layout.primaryBottom);
    EXPECT_EQ(partner->GetPosition().y, layout.partnerTop);
    EXPECT_EQ(partner->GetPosition().y + partner->GetSize().y, height);
    host->SetPartnerRatio(0.5f);
    EXPECT_EQ(host->GetView()->GetSize().y,
              LayOutPartner(height, 0.5f, ScaleSize(100), ScaleSize(4)).primaryBottom);
    // The handle between them, dragged 60 pixels down, takes the split along; past the bottom the partner
    // gives way.
    wxWindow* handle = nullptr;
    for (wxWindow* child : host->GetChildren())
        if (child->GetName() == "comparison-partner-handle")
            handle = child;
    ASSERT_NE(handle, nullptr);
    auto mouse = [&](wxEventType type, int y) {
        wxMouseEvent event(type);
        event.SetEventObject(handle);
        event.m_x = 10;
        event.m_y = y;
        event.m_leftDown = type != wxEVT_LEFT_UP;
        handle->GetEventHandler()->ProcessEvent(event);
    };
    const int handleTop = handle->GetPosition().y;
    mouse(wxEVT_LEFT_DOWN, 1);
    mouse(wxEVT_MOTION, 61);
    const float dragged =
        static_cast<float>(handleTop + 60 + handle->GetSize().y / 2) / static_cast<float>(height);
    EXPECT_FLOAT_EQ(host->GetPartnerRatio(), dragged);
    EXPECT_EQ(host->GetView()->GetSize().y,
              LayOutPartner(height, dragged, ScaleSize(100), ScaleSize(4)).primaryBottom);
    mouse(wxEVT_MOTION, height * 2);
    EXPECT_FLOAT_EQ(host->GetPartnerRatio(), 1.0f);
    EXPECT_FALSE(partner->IsShown());
    mouse(wxEVT_LEFT_UP, height * 2);
    // Taken again at once on the bottom edge, where the press comes as a double click, and let go with no
    // motion between (the toolkit folds the last motion into the release), the handle goes to the release
    // point all the same and the partner comes back.
    const int edgeTop = handle->GetPosition().y;
    mouse(wxEVT_LEFT_DCLICK, 1);
    mouse(wxEVT_LEFT_UP, 1 - height / 2);
    const float back =
        static_cast<float>(edgeTop - height / 2 + handle->GetSize().y / 2) / static_cast<float>(height);
    EXPECT_FLOAT_EQ(host->GetPartnerRatio(), back);
    EXPECT_TRUE(partner->IsShown());
    // A release where the last motion left the pointer, placed before the handle moved there, moves it no
    // further.
    const int middleTop = handle->GetPosition().y;
    mouse(wxEVT_LEFT_DOWN, 1);
    mouse(wxEVT_MOTION, 31);
    mouse(wxEVT_LEFT_UP, 31);
    EXPECT_FLOAT_EQ(host->GetPartnerRatio(), static_cast<float>(middleTop + 30 + handle->GetSize().y / 2) /
                                                 static_cast<float>(height));
    host->SetPartnerRatio(CComparisonWindow::kDefaultPartnerRatio);
    EXPECT_TRUE(partner->IsShown());
    // A second embedded comparison takes the place of the first in the same partner window.
    CDocument* second = docTemplate->CreateEmbeddedComparison(*frame, host);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(host->GetPartner(), partner);
    EXPECT_EQ(static_cast<CView*>(partner->GetView()), second->GetFirstView());
    EXPECT_EQ(docTemplate->GetDocuments().size(), 3u) << "the first embedded one left with its view";

    // Moved to a new main window, the partner goes along inside its window, still without a tab.
    CMainFrame* made = nullptr;
    frame->makeFrame = [&] {
        made = new CMainFrame(config, nullptr);
        made->confirmClose = [](CComparisonWindow*) { return true; };
        made->Show();
        return made;
    };
    ASSERT_TRUE(frame->RunCommand(33308));
    Settle(2);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetWindowList(), (std::vector<CComparisonWindow*>{host}));
    EXPECT_EQ(made->GetTabBar()->GetWindowCount(), 1);
    EXPECT_EQ(host->GetPartner(), partner);
    EXPECT_EQ(wxGetTopLevelParent(partner), made);
    EXPECT_EQ(frame->GetWindowList(), (std::vector<CComparisonWindow*>{first}));

    // Closing the window closes the comparison below it too.
    EXPECT_TRUE(made->CloseComparisonWindow(host));
    Settle(2);
    EXPECT_EQ(docTemplate->GetDocuments().size(), 1u);
    made->Destroy();
    Settle(2);
}

TEST_F(WindowListFixture, ATabDroppedOnAnotherFramesStatusBarJoinsThatFramesTabBar) {
    CComparisonWindow* first = Open(u"/tmp/a.txt | /tmp/b.txt");
    CComparisonWindow* second = Open(u"/tmp/c.txt | /tmp/d.txt");
    auto* other = new CMainFrame(config, nullptr);
    other->confirmClose = [](CComparisonWindow*) { return true; };
    other->Show();
    Settle(2);
    auto* target = dynamic_cast<CMainFrameDropTarget*>(other->GetDropTarget());
    ASSERT_NE(target, nullptr);
    // The dragged tab's record as the source bar offers it.
    std::shared_ptr<CTabPanelControlBar::WindowInfo> record;
    for (const auto& info : frame->GetTabBar()->GetWindows())
        if (info->hwnd == second)
            record = info;
    ASSERT_NE(record, nullptr);
    std::vector<uint8_t> payload = frame->GetTabBar()->MakeTabDragPayload(record);
    // Over the status bar, far from the other frame's (empty) tab bar.
    wxPoint overStatusBar = other->ScreenToClient(
        other->GetMainStatusBar()->ClientToScreen(wxPoint(ScaleSize(20), ScaleSize(4))));
    EXPECT_TRUE(target->DropTab(payload.data(), payload.size(), overStatusBar));
    frame->GetTabBar()->FinishTabDrag(record, true);
    Settle(2);
    EXPECT_EQ(other->GetWindowList(), (std::vector<CComparisonWindow*>{second}));
    EXPECT_EQ(other->GetTabBar()->GetWindowCount(), 1);
    EXPECT_EQ(second->GetParent(), other->GetClientArea());
    EXPECT_EQ(frame->GetWindowList(), (std::vector<CComparisonWindow*>{first}));
    EXPECT_EQ(frame->GetTabBar()->GetWindowCount(), 1);
    // Files dropped there are still files.
    std::vector<std::u16string> dropped;
    other->onDropPaths = [&](const std::vector<std::u16string>& paths) { dropped = paths; };
    wxArrayString names;
    names.Add("/tmp/x.cmp7");
    names.Add("/tmp/y.txt");
    EXPECT_TRUE(target->OnDropFiles(overStatusBar.x, overStatusBar.y, names));
    EXPECT_EQ(dropped, (std::vector<std::u16string>{u"/tmp/x.cmp7", u"/tmp/y.txt"}));
    other->CloseAllComparisonWindows();
    other->Destroy();
    Settle(2);
}

// A controller whose jobs run nowhere: the test sets what each reports.
class ReportingJobs : public JobControllerBase {
public:
    std::map<int, std::shared_ptr<ComparisonInfo>> infos;
    std::shared_ptr<ComparisonInfo> GetJobInfo(int id) override {
        auto found = infos.find(id);
        return found == infos.end() ? nullptr : found->second;
    }
    void OnJobComplete(int) override {}
    void KickIdle() override {}
};

struct JobDocument : CDocumentBase {
    explicit JobDocument(const DocumentServices& services) : CDocumentBase(services) {}
};

TEST(MainFrameJobProgressTests, TheCurrentComparisonsRunningJobShowsItsTextAndPercentageInTheStatusBar) {
    CKonfaConfig config;
    TestComparison comparison{40, 10, false};
    ReportingJobs jobs;
    DocumentServices services;
    services.jobs = &jobs;
    auto* frame = new CMainFrame(config, [&](wxWindow* parent, CKonfaDocTemplate&, CDocument&) {
        return new TestPanelView(parent, config, comparison);
    });
    frame->confirmClose = [](CComparisonWindow*) { return true; };
    CKonfaDocTemplate docTemplate(160, u"Konfa.FileComparison",
                                  [&] { return std::make_unique<JobDocument>(services); });
    frame->Show();
    Settle();
    auto* background = dynamic_cast<JobDocument*>(docTemplate.CreateComparison(*frame));
    auto* current = dynamic_cast<JobDocument*>(docTemplate.CreateComparison(*frame));
    ASSERT_NE(background, nullptr);
    ASSERT_NE(current, nullptr);
    Settle(2);
    CMainStatusBar* bar = frame->GetMainStatusBar();
    frame->SetStatusText(u"Ready");

    // No job: nothing changes.
    frame->ShowJobProgress();
    EXPECT_EQ(bar->GetPaneText(kPaneMessage).utf8_string(), "Ready");
    EXPECT_EQ(bar->GetProgress(), 0);

    // A job of the comparison in the background is not shown.
    jobs.infos[7] = std::make_shared<ComparisonInfo>(7, nullptr, nullptr);
    jobs.infos[7]->SetStatusText(u"Reading the other files...");
    jobs.infos[7]->ReportProgress(90);
    background->GetRunningJobs()->jobIds.insert(7);
    frame->ShowJobProgress();
    EXPECT_EQ(bar->GetPaneText(kPaneMessage).utf8_string(), "Ready");
    EXPECT_EQ(bar->GetProgress(), 0);

    // The current comparison's job: its text and percentage, then their changes at the next tick.
    jobs.infos[8] = std::make_shared<ComparisonInfo>(8, nullptr, nullptr);
    jobs.infos[8]->SetStatusText(u"Comparing lines...");
    jobs.infos[8]->ReportProgress(35);
    current->GetRunningJobs()->jobIds.insert(8);
    frame->ShowJobProgress();
    EXPECT_EQ(bar->GetPaneText(kPaneMessage).utf8_string(), "Comparing lines...");
    EXPECT_EQ(bar->GetProgress(), 35);
    jobs.infos[8]->ReportProgress(70);
    frame->ShowJobProgress();
    EXPECT_EQ(bar->GetProgress(), 70);
    // A cancelled job shows nothing more.
    jobs.infos[8]->Abandon();
    jobs.infos[8]->ReportProgress(99);
    frame->ShowJobProgress();
    EXPECT_EQ(bar->GetProgress(), 70);

    background->GetRunningJobs()->jobIds.clear();
    current->GetRunningJobs()->jobIds.clear();
    frame->CloseAllComparisonWindows();
    frame->Destroy();
    Settle();
}

// The per-side save entries of the File menu and the bookmark and edit entries of the Edit menu: their
// commands (menu items carry ids above 0x8000 moved down by 0x8000) and labels.
struct MenuEntryCase {
    uint32_t command;
    const char* menu;
    const char* label;
};
const MenuEntryCase kAddedEntries[] = {
    {33104, "File", "Save First File"},      {33110, "File", "Save First File As..."},
    {33106, "File", "Save Second File"},     {33111, "File", "Save Second File As..."},
    {33107, "File", "Save Third File"},      {33112, "File", "Save Third File As..."},
    {33032, "Edit", "Delete All Bookmarks"}, {33055, "Edit", "Next Edit"},
    {33060, "Edit", "Previous Edit"},
};

int MenuItemId(uint32_t command) {
    return static_cast<int>(command) - 0x8000;
}

// A view that takes one command: it enables it and records each time it runs.
class OneCommandView : public TestPanelView {
public:
    OneCommandView(wxWindow* parent, CKonfaConfig& config, TestComparison& comparison, uint32_t command)
        : TestPanelView(parent, config, comparison), m_command(command) {}
    bool OnCommand(uint32_t id) override {
        if (id != m_command)
            return TestPanelView::OnCommand(id);
        ran.push_back(id);
        return true;
    }
    bool OnUpdateCommand(CommandState& state) override {
        if (state.id != m_command)
            return TestPanelView::OnUpdateCommand(state);
        state.enabled = true;
        return true;
    }
    std::vector<uint32_t> ran;

private:
    uint32_t m_command;
};

struct MenuEntriesFixture : ::testing::Test {
    static constexpr uint32_t kTakenCommand = 33111; // the second side's save-as
    CKonfaConfig config;
    TestComparison comparison{40, 10, false};
    std::unique_ptr<CKonfaDocTemplate> docTemplate;
    CMainFrame* frame = nullptr;
    OneCommandView* view = nullptr;

    void SetUp() override {
        frame = new CMainFrame(config, [this](wxWindow* parent, CKonfaDocTemplate&, CDocument&) {
            view = new OneCommandView(parent, config, comparison, kTakenCommand);
            return view;
        });
        frame->confirmClose = [](CComparisonWindow*) { return true; };
        docTemplate = std::make_unique<CKonfaDocTemplate>(160, u"Konfa.FileComparison",
                                                          [] { return std::make_unique<PlainDocument>(); });
        frame->Show();
        Settle();
    }
    void TearDown() override {
        frame->CloseAllComparisonWindows();
        frame->Destroy();
        Settle();
    }
    // The menu item of a command as the menu bar shows it, after the menus asked for their states.
    wxMenuItem* Item(uint32_t command, wxMenu** menu = nullptr) {
        wxMenuBar* bar = frame->GetMenuBar();
        for (size_t i = 0; i < bar->GetMenuCount(); ++i)
            bar->GetMenu(i)->UpdateUI(frame);
        return bar->FindItem(MenuItemId(command), menu);
    }
};

TEST_F(MenuEntriesFixture, TheEntriesAreInTheirMenusWithTheirLabelsAndOffWithoutAWindow) {
    wxMenuBar* bar = frame->GetMenuBar();
    for (const auto& entry : kAddedEntries) {
        wxMenu* menu = nullptr;
        wxMenuItem* item = Item(entry.command, &menu);
        ASSERT_NE(item, nullptr) << entry.command;
        EXPECT_EQ(item->GetItemLabelText().utf8_string(), entry.label);
        int position = bar->FindMenu(entry.menu);
        ASSERT_NE(position, wxNOT_FOUND) << entry.menu;
        EXPECT_EQ(menu, bar->GetMenu(static_cast<size_t>(position))) << entry.label;
        EXPECT_FALSE(item->IsEnabled()) << entry.label << " with no comparison open";
    }
}

TEST_F(MenuEntriesFixture, AnEntryIsOnWhenTheViewTakesItsCommandAndChoosingItRunsItThere) {
    ASSERT_NE(docTemplate->CreateComparison(*frame), nullptr);
    Settle(2);
    ASSERT_NE(view, nullptr);
    for (const auto& entry : kAddedEntries) {
        wxMenuItem* item = Item(entry.command);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->IsEnabled(), entry.command == kTakenCommand) << entry.label;
    }
    wxCommandEvent chosen(wxEVT_MENU, MenuItemId(kTakenCommand));
    chosen.SetEventObject(frame);
    frame->GetEventHandler()->ProcessEvent(chosen);
    EXPECT_EQ(view->ran, (std::vector<uint32_t>{kTakenCommand}));
}

} // namespace

namespace {

TEST(AssignMenuMnemonicTests, TakesTheFirstFreeCapitalThenAnyFreeLetterOrDigit) {
    struct Case {
        std::vector<std::u16string> others;
        std::u16string text;
        std::u16string expected;
    };
    const Case cases[] = {
        {{u"&Open"}, u"Indent", u"&Indent"},
        {{u"&Indent"}, u"Unindent", u"&Unindent"},
        {{u"&Unindent", u"&Indent"}, u"Stacked View", u"&Stacked View"},
        {{u"&Stacked", u"&View"}, u"Side View", u"S&ide View"} /* S and V taken: no capital left */,
        {{u"&Side", u"&View"}, u"Stacked View", u"S&tacked View"},
        {{u"&Append"}, u"append to Left\tAlt+Shift+Left", u"append to &Left\tAlt+Shift+Left"},
        {{u"&Left", u"&Append"}, u"Append Left\tAlt+Z", u"A&ppend Left\tAlt+Z"} /* not the key's Z */,
        {{u"&First"}, u"F", u"F"},
        {{u"x&y"}, u"Y 2", u"Y &2"},
        {{}, u"Has &Key", u"Has &Key"},
        {{u"&a"}, u"Apple", u"A&pple"} /* keys are compared without case */,
    };
    for (const Case& c : cases)
        EXPECT_EQ(AssignMenuMnemonic(c.others, c.text), c.expected) << ToWx(c.text).utf8_string();
}

struct MenuLookFixture : ::testing::Test {
    CKonfaConfig config;
    CMainFrame* frame = nullptr;
    void SetUp() override {
        if (!GetGlobalResources())
            SetGlobalResources(std::make_shared<CGlobalResources>(std::make_shared<CKonfaConfig>()));
    }
    void Make() {
        frame = new CMainFrame(config, nullptr);
        frame->Show();
        Settle();
    }
    void TearDown() override {
        if (frame != nullptr)
            frame->Destroy();
        Settle();
    }
};

// Every item of the menu and its submenus, each menu's items in order.
void CollectMenus(wxMenu* menu, std::vector<wxMenu*>& menus) {
    menus.push_back(menu);
    for (wxMenuItem* item : menu->GetMenuItems())
        if (item->IsSubMenu())
            CollectMenus(item->GetSubMenu(), menus);
}

TEST_F(MenuLookFixture, EveryEntryOfAMenuHasItsOwnAccessKeyAndCommandsShowTheirPictures) {
    Make();
    wxMenuBar* bar = frame->GetMenuBar();
    std::vector<wxMenu*> menus;
    for (size_t i = 0; i < bar->GetMenuCount(); ++i)
        CollectMenus(bar->GetMenu(i), menus);
    for (wxMenu* menu : menus) {
        // The Edit menu has more entries than letters: its conflict and bookmark entries share keys with
        // their neighbours, which the menu then goes through in turn.
        if (menu->FindItem(MenuItemId(static_cast<uint32_t>(ID_EDIT_NEXT_CONFLICT))))
            continue;
        std::map<wxUniChar, std::string> keys;
        for (wxMenuItem* item : menu->GetMenuItems()) {
            if (item->IsSeparator())
                continue;
            wxString label = item->GetItemLabel();
            // A crowded menu may leave an entry without a free letter.
            int amp = label.Find('&');
            if (amp == wxNOT_FOUND || static_cast<size_t>(amp + 1) >= label.length())
                continue;
            wxUniChar key = wxString(label[static_cast<size_t>(amp + 1)]).Upper()[0];
            auto [at, added] = keys.emplace(key, label.utf8_string());
            EXPECT_TRUE(added) << label.utf8_string() << " shares its access key with " << at->second;
        }
    }
    // Entries written without a key get one where a letter is free.
    for (int command : {ID_StopComparison}) {
        wxMenuItem* item = bar->FindItem(MenuItemId(static_cast<uint32_t>(command)));
        ASSERT_NE(item, nullptr) << command;
        EXPECT_NE(item->GetItemLabel().Find('&'), wxNOT_FOUND) << item->GetItemLabel().utf8_string();
    }
    // The commands with a toolbar picture show it; one without shows none.
    for (int command : {ID_FILE_SAVE, ID_FILE_PRINT, ID_EDIT_COPY, ID_FILE_DIFFFILE}) {
        wxMenuItem* item = bar->FindItem(MenuItemId(static_cast<uint32_t>(command)));
        ASSERT_NE(item, nullptr) << command;
        EXPECT_TRUE(item->GetBitmapBundle().IsOk()) << item->GetItemLabelText().utf8_string();
    }
    wxMenuItem* about = bar->FindItem(MenuItemId(static_cast<uint32_t>(ID_APP_ABOUT)));
    ASSERT_NE(about, nullptr);
    EXPECT_FALSE(about->GetBitmapBundle().IsOk());
}

// Every key the frame answers runs one command, every menu entry that shows a key is the command that key
// runs, and the merge commands have keys of their own.
TEST_F(MenuLookFixture, EveryKeyRunsOneCommandAndTheMenusShowTheKeysTheFrameAnswers) {
    Make();
    std::map<std::pair<int, int>, int> commandOfKey;
    for (const wxAcceleratorEntry& key : FrameKeys()) {
        auto [at, added] =
            commandOfKey.emplace(std::pair{key.GetFlags(), key.GetKeyCode()}, key.GetCommand());
        EXPECT_TRUE(added) << key.ToString().utf8_string() << " runs " << at->second << " and "
                           << key.GetCommand();
    }
    wxMenuBar* bar = frame->GetMenuBar();
    std::vector<wxMenu*> menus;
    for (size_t i = 0; i < bar->GetMenuCount(); ++i)
        CollectMenus(bar->GetMenu(i), menus);
    int shown = 0;
    for (wxMenu* menu : menus)
        for (wxMenuItem* item : menu->GetMenuItems()) {
            std::unique_ptr<wxAcceleratorEntry> key(item->GetAccel());
            if (!key)
                continue;
            ++shown;
            auto at = commandOfKey.find({key->GetFlags(), key->GetKeyCode()});
            ASSERT_NE(at, commandOfKey.end())
                << item->GetItemLabel().utf8_string() << " shows a key the frame does not answer";
            EXPECT_EQ(MenuItemId(static_cast<uint32_t>(at->second)), item->GetId())
                << item->GetItemLabel().utf8_string();
        }
    EXPECT_GT(shown, 20);
    const struct {
        int command;
        int flags;
        int key;
    } merging[] = {{ID_EDIT_MERGE_INTO_BASE, wxACCEL_CTRL, 'M'},
                   {ID_EDIT_MARK_RESOLVED, wxACCEL_CTRL | wxACCEL_SHIFT, 'M'},
                   {ID_EDIT_NEXT_CONFLICT, wxACCEL_NORMAL, WXK_F8},
                   {ID_EDIT_PREVIOUS_CONFLICT, wxACCEL_SHIFT, WXK_F8}};
    for (const auto& entry : merging) {
        wxMenuItem* item = bar->FindItem(MenuItemId(static_cast<uint32_t>(entry.command)));
        ASSERT_NE(item, nullptr) << entry.command;
        std::unique_ptr<wxAcceleratorEntry> key(item->GetAccel());
        ASSERT_TRUE(key) << item->GetItemLabel().utf8_string() << " shows no key";
        EXPECT_EQ(std::pair(key->GetFlags(), key->GetKeyCode()), std::pair(entry.flags, entry.key))
            << item->GetItemLabel().utf8_string();
    }
}

TEST_F(MenuLookFixture, WithShowResourceIdsEachCommandShowsItsSymbolFirst) {
    config.longs[longsetting::kShowResourceIDs] = 1;
    Make();
    wxMenuBar* bar = frame->GetMenuBar();
    wxMenuItem* save = bar->FindItem(MenuItemId(static_cast<uint32_t>(ID_FILE_SAVE)));
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->GetItemLabelText().utf8_string(), "[ID_FILE_SAVE] Save");
    wxMenuItem* indent = bar->FindItem(MenuItemId(static_cast<uint32_t>(ID_EDIT_INDENT)));
    ASSERT_NE(indent, nullptr);
    EXPECT_EQ(indent->GetItemLabelText().utf8_string(), "[ID_EDIT_INDENT] Indent");
}

} // namespace
