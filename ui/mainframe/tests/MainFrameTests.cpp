// The main window: dropped files and the window list.
#include "ui/mainframe/MainFrame.h"

#include "settings/KonfaConfig.h"
#include "ui/framework/tests/support/TestPanelView.h"
#include "ui/mainframe/tests/support/DialogDriver.h"

#include <wx/button.h>
#include <wx/dnd.h>
#include <wx/listbox.h>
#include <wx/timer.h>

#include <gtest/gtest.h>

#include <functional>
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
        auto* target = dynamic_cast<wxFileDropTarget*>(frame->GetDropTarget());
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
        frame->CloseAllComparisonWindows();
        frame->Destroy();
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
    bool WithWindowList(std::function<void(wxDialog&, wxListBox&)> act) {
        bool shown = false;
        int ticks = 0;
        wxTimer timer;
        timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            for (wxWindow* top : wxTopLevelWindows) {
                auto* dialog = dynamic_cast<wxDialog*>(top);
                if (dialog == nullptr || !dialog->IsModal())
                    continue;
                timer.Stop();
                wxListBox* list = nullptr;
                for (wxWindow* child : dialog->GetChildren())
                    if (auto* found = dynamic_cast<wxListBox*>(child))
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

std::vector<std::string> Rows(wxListBox& list) {
    std::vector<std::string> rows;
    for (unsigned i = 0; i < list.GetCount(); ++i)
        rows.push_back(list.GetString(i).utf8_string());
    return rows;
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
    ASSERT_TRUE(WithWindowList([&](wxDialog& dialog, wxListBox& list) {
        EXPECT_EQ(Rows(list), (std::vector<std::string>{"/tmp/c.txt | /tmp/d.txt", "/tmp/e.txt | /tmp/f.txt",
                                                        "ftp://anna@host/a.txt | /tmp/b.txt"}));
        wxArrayInt chosen;
        list.GetSelections(chosen);
        ASSERT_EQ(chosen.size(), 1u);
        EXPECT_EQ(chosen[0], 0) << "the current window is chosen at first";
        list.SetSelection(wxNOT_FOUND);
        list.SetSelection(2);
        Press(dialog, "&Activate");
    }));
    EXPECT_EQ(frame->GetActiveComparisonWindow(), first);
    EXPECT_EQ(frame->GetWindowList(), (std::vector<CComparisonWindow*>{first, second, third}));
}

TEST_F(WindowListFixture, ClosesTheChosenWindowsAndCancelChangesNothing) {
    CComparisonWindow* first = Open(u"/tmp/a.txt | /tmp/b.txt");
    Open(u"/tmp/c.txt | /tmp/d.txt");
    CComparisonWindow* third = Open(u"/tmp/e.txt | /tmp/f.txt");
    ASSERT_TRUE(WithWindowList([&](wxDialog& dialog, wxListBox& list) {
        list.SetSelection(wxNOT_FOUND);
        list.SetSelection(0);
        list.SetSelection(1);
        Press(dialog, "&Close Window");
        EXPECT_EQ(Rows(list), (std::vector<std::string>{"/tmp/a.txt | /tmp/b.txt"}));
        Press(dialog, "Cancel");
    }));
    EXPECT_EQ(frame->GetWindowList(), (std::vector<CComparisonWindow*>{first}));
    EXPECT_EQ(frame->GetTabBar()->GetWindowCount(), 1);
    (void)third;

    ASSERT_TRUE(WithWindowList([&](wxDialog& dialog, wxListBox& list) {
        EXPECT_EQ(Rows(list), (std::vector<std::string>{"/tmp/a.txt | /tmp/b.txt"}));
        Press(dialog, "Cancel");
    }));
    EXPECT_EQ(frame->GetWindowList(), (std::vector<CComparisonWindow*>{first}));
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
