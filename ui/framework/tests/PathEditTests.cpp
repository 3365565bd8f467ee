// The path field above each side of a comparison.
#include "foundation/CharacterEncoding.h"
#include "foundation/StringTable.h"
#include "platform/Utf.h"
#include "settings/KonfaConfig.h"
#include "tests/support/LocalFileSystemFake.h"
#include "tests/support/TempDir.h"
#include "ui/framework/GlobalResources.h"
#include "ui/framework/PathEdit.h"
#include "ui/framework/ShellPaths.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace ondrix::konfa {
namespace {

using ::konfa::testing::TempDir;

// Drives the path field, its three buttons, its completion and its drops, and the path helpers for
// shortcuts, URI lists and display names. PathFieldFixture puts a CEnhancedEdit into a ViewWindow
// inside a frame; what the field reports lands in Events and in the view's two vectors, which the
// tests compare whole, so order and repeats count. Input goes in as direct HandleKey calls, as
// simulated keys and clicks, or as posted drops. The last two arrive through the event loop, so
// Pump must run between such an action and its check. The tests outside the fixture open no
// windows and work on temporary folders or fixed strings.
void Pump() {
    for (int i = 0; i < 10; ++i) {
        // With true, a Yield made while another is already running returns quietly instead of
        // asserting. Ten rounds with pauses give the desktop about a tenth of a second to send
        // back focus changes, key events and redraws that a single round could miss.
        wxTheApp->Yield(true);
        wxMilliSleep(10);
    }
}

// Only writes down what the field asks for and acts on none of it. The focus therefore stays in
// the field after a Tab, and a test can send several keys in a row and compare the whole list at
// the end.
struct Events : CEnhancedEditEvents {
    std::vector<std::string> heard;
    void OnPathEntered() override { heard.push_back("entered"); }
    void OnFocusPrevious() override { heard.push_back("previous"); }
    void OnFocusNext() override { heard.push_back("next"); }
    void OnShowHistory() override { heard.push_back("history"); }
};

// The view that holds the field: hears text changes and button clicks.
class ViewWindow : public wxWindow, public IEditDropTargetChange {
public:
    explicit ViewWindow(wxWindow* parent) : wxWindow(parent, wxID_ANY) {
        // Button clicks are command events, which climb from a window to its parents, so one
        // handler on the view hears every button below it. It doesn't skip the event, so the click
        // ends here.
        Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) { clicks.push_back(e.GetId()); });
    }
    // Called with the field's own id for each text change, so the length of the vector tells how
    // often the field reported and not just that it did.
    void OnEditDropTargetChange(int controlId) override { changes.push_back(controlId); }
    std::vector<int> changes;
    std::vector<int> clicks;
};

struct PathFieldFixture : ::testing::Test {
    // The three windows are held by plain pointers: the frame owns the view and the field as its
    // child windows, and deleting the frame is enough.
    wxFrame* frame = nullptr;
    ViewWindow* view = nullptr;
    CEnhancedEdit* edit = nullptr;
    Events events;
    void SetUp() override {
        // The resources are global to the process, so the first test that needs them sets them up
        // and later ones reuse them. The language strings are put in place before the resources
        // object is made.
        if (!GetGlobalResources()) {
            base::SetCurrentResourceModule(base::LoadLanguageStrings(2057));
            SetGlobalResources(std::make_shared<CGlobalResources>(std::make_shared<CKonfaConfig>()));
        }
        frame = new wxFrame(nullptr, wxID_ANY, "paths", wxPoint(0, 0), wxSize(500, 120));
        view = new ViewWindow(frame);
        edit = new CEnhancedEdit(&events);
        // 2129 is the id the field passes to OnEditDropTargetChange, and 2126 is the id a click on
        // the browse button carries; the tests below compare both. A failed assertion here skips
        // the test body, but TearDown still runs and deletes the frame.
        ASSERT_TRUE(edit->CreatePanelPathEdit(view, wxFont(), 2129, 2126, 2128, 2458));
        edit->LoadButtonImages();
        edit->SetPlaceholderText(u"Type a path");
        frame->Show();
        // The view has to cover the place where the field goes, since simulated clicks hit only
        // what is really visible on the screen.
        view->SetSize(frame->GetClientSize());
        edit->PositionPanelPathBar(10, 10, 400, 30);
        Pump();
    }
    // Deleted directly so that the windows are gone before the fixture's members are destroyed:
    // the field was given a pointer to events, which must outlive it.
    void TearDown() override { delete frame; }
    long Caret() { return edit->GetInsertionPoint(); }
};

TEST_F(PathFieldFixture, CaretMovesFromSeparatorToSeparator) {
    edit->SetValue("C:\\dir\\file");
    edit->SetInsertionPointEnd();
    std::vector<long> left;
    for (int i = 0; i < 3; ++i) {
        // The three flags after the key are Ctrl, Shift and Alt in that order, as the calls in the
        // other tests show. A true result means the field has dealt with the key itself.
        EXPECT_TRUE(edit->HandleKey(WXK_LEFT, true, false, false));
        left.push_back(Caret());
    }
    // A press to the left stops just behind a separator. In "C:\dir\file" the backslashes stand at
    // 2 and 6, so from the end at 11 the caret goes to 7, then to 3, and then to 0, where no
    // separator is left.
    EXPECT_EQ(left, (std::vector<long>{7, 3, 0}));
    EXPECT_TRUE(edit->HandleKey(WXK_RIGHT, true, false, false));
    EXPECT_EQ(Caret(), 3);
    EXPECT_TRUE(edit->HandleKey(WXK_RIGHT, true, false, false));
    // The press before this one goes from 3 to 7 and this one from 7 to 11, the end of the text,
    // as no further separator follows.
    EXPECT_TRUE(edit->HandleKey(WXK_RIGHT, true, false, false));
    EXPECT_EQ(Caret(), 11);
    EXPECT_FALSE(edit->HandleKey(WXK_LEFT, false, false, false)); // plain keys stay the desktop's

    // A semicolon separates too, so a list of paths or patterns can be stepped through. From 3 the
    // caret stops at 2, behind the ";", and Shift selects the range from 2 to 3, the "b".
    edit->SetValue("a;b");
    edit->SetInsertionPointEnd();
    EXPECT_TRUE(edit->HandleKey(WXK_LEFT, true, true, false));
    long from = -1, to = -1;
    edit->GetSelection(&from, &to);
    EXPECT_EQ(from, 2);
    EXPECT_EQ(to, 3);
    EXPECT_EQ(edit->GetStringSelection(), "b");
}

// Each further Shift+Ctrl press moves the same end of the selection on to the next separator, in either
// direction, and a press back towards the anchor shrinks it again.
TEST_F(PathFieldFixture, ShiftCtrlPressesGrowTheSelectionBySeparators) {
    struct Step {
        int key;
        std::string selected;
    };
    // Sets the text afresh and collapses the selection at start, so that the anchor lies there and
    // nothing of the previous run remains. The steps then build on each other, each from the
    // selection the last one left.
    auto run = [&](long start, const std::vector<Step>& steps) {
        edit->SetValue("/home/ann/some file.txt");
        edit->SetSelection(start, start);
        edit->SetInsertionPoint(start);
        for (const Step& step : steps) {
            EXPECT_TRUE(edit->HandleKey(step.key, true, true, false));
            EXPECT_EQ(edit->GetStringSelection().ToStdString(), step.selected)
                << "from " << start << " after " << (step.key == WXK_LEFT ? "left" : "right");
        }
    };
    // The stops in this text are 1, 6, 10 and the end at 23; the space and the dot in the file
    // name are not separators. With the anchor at 0 the moving end goes 1, 6, 10, back to 6 and on
    // to 10 again.
    run(0, {{WXK_RIGHT, "/"},
            {WXK_RIGHT, "/home/"},
            {WXK_RIGHT, "/home/ann/"},
            {WXK_LEFT, "/home/"},
            {WXK_RIGHT, "/home/ann/"}});
    // The same with the anchor at the end: the moving end goes to 10, 6 and 1, and the press to
    // the right brings it back to 6, which shrinks the selection.
    run(23, {{WXK_LEFT, "some file.txt"},
             {WXK_LEFT, "ann/some file.txt"},
             {WXK_LEFT, "home/ann/some file.txt"},
             {WXK_RIGHT, "ann/some file.txt"}});
}

TEST_F(PathFieldFixture, TypingChangesTheTextAndForgetsTheEncoding) {
    edit->SetPanelPathBarContext(u"/home/ann/a.txt", GetEncoding(1252, false));
    EXPECT_NE(edit->GetEncoding(), nullptr) << "the encoding given with the text survives";
    // Setting the text above may have been reported as well; clearing leaves only the changes that
    // come from typing.
    view->changes.clear();
    edit->SetFocus();
    // GTK can select the whole text when an entry takes the focus, and typing would then replace
    // it. Moving the caret to the end after SetFocus makes the typed characters append.
    edit->SetInsertionPointEnd();
    Pump();
    wxUIActionSimulator typist;
    typist.Text("x1");
    Pump();
    EXPECT_EQ(edit->GetText(), u"/home/ann/a.txtx1");
    // One report per typed character, so two for "x1", each with the field's id.
    EXPECT_EQ(view->changes, (std::vector<int>{2129, 2129}));
    // The encoding belonged to the path that was set with it; once the user edits the text it may
    // name another file, so the field drops it.
    EXPECT_EQ(edit->GetEncoding(), nullptr);
    typist.Char(WXK_RETURN);
    Pump();
    EXPECT_EQ(events.heard, std::vector<std::string>{"entered"});
}

TEST_F(PathFieldFixture, TypedKeysReachTheView) {
    EXPECT_EQ(edit->GetHint(), "Type a path");
    edit->SetFocus();
    Pump();
    wxUIActionSimulator keys;
    // Sent as real key events, so this also covers the way from the desktop to HandleKey. Were Tab
    // left to the toolkit, the focus would move on and the keys after it would miss the field.
    keys.Char(WXK_TAB);
    Pump();
    keys.Char(WXK_TAB, wxMOD_SHIFT);
    Pump();
    keys.Char(WXK_F4);
    Pump();
    keys.Char(WXK_DOWN, wxMOD_ALT);
    Pump();
    EXPECT_EQ(events.heard, (std::vector<std::string>{"next", "previous", "history", "history"}));
    // Ctrl+Left typed moves by separators, not by the desktop's words.
    edit->SetValue("/home/ann/some file.txt");
    edit->SetInsertionPointEnd();
    keys.Char(WXK_LEFT, wxMOD_CONTROL);
    Pump();
    // 10 is just behind the last slash. A move by words would have stopped inside "some file.txt",
    // at one of its own word starts.
    EXPECT_EQ(Caret(), 10);
}

TEST_F(PathFieldFixture, KeysForTheView) {
    EXPECT_TRUE(edit->HandleKey(WXK_TAB, false, false, false));
    EXPECT_TRUE(edit->HandleKey(WXK_TAB, false, true, false));
    EXPECT_TRUE(edit->HandleKey(WXK_F4, false, false, false));
    EXPECT_TRUE(edit->HandleKey(WXK_DOWN, false, false, true));
    // Down opens the history only together with Alt. The plain key is refused and leaves no entry
    // in the list compared below.
    EXPECT_FALSE(edit->HandleKey(WXK_DOWN, false, false, false));
    EXPECT_EQ(events.heard, (std::vector<std::string>{"next", "previous", "history", "history"}));
}

TEST_F(PathFieldFixture, ButtonsLieInsideTheRightEnd) {
    int f = edit->GetBrowseButton()->GetSize().GetWidth();
    // The lower limit keeps the buttons wide enough to hit, whatever width the field works out for
    // them.
    EXPECT_GE(f, 18);
    wxRect field = edit->GetRect();
    wxRect browse = edit->GetBrowseButton()->GetRect(), history = edit->GetHistoryButton()->GetRect(),
           versions = edit->GetVersionsButton()->GetRect();
    EXPECT_TRUE(field.Contains(browse) && field.Contains(versions));
    // GetRight gives the last pixel column inside a rectangle, so right plus one is where the
    // neighbour must start: the buttons touch, with neither gap nor overlap.
    EXPECT_EQ(history.GetLeft(), browse.GetRight() + 1);
    EXPECT_EQ(versions.GetLeft(), history.GetRight() + 1);
    EXPECT_FALSE(edit->GetVersionsButton()->IsEnabled());
    EXPECT_EQ(edit->GetBrowseButton()->GetImageIndex(), 15);
    EXPECT_FALSE(edit->GetBrowseButton()->IsCentred());
    EXPECT_TRUE(edit->GetHistoryButton()->IsCentred());
    edit->SetSwapBrowseAndHistory(true);
    edit->PositionPanelPathBar(10, 10, 400, 30);
    // Swapping mirrors the row: the versions button takes the place browse had at the left, and
    // browse the one at the right end. The bar is positioned again after each change of the
    // setting, before any rectangle is read.
    EXPECT_EQ(edit->GetVersionsButton()->GetRect(), browse);
    EXPECT_EQ(edit->GetBrowseButton()->GetRect(), versions);

    // A click on the browse button reaches the view with its id.
    edit->SetSwapBrowseAndHistory(false);
    edit->PositionPanelPathBar(10, 10, 400, 30);
    Pump();
    wxUIActionSimulator mouse;
    // The simulator moves the real pointer, which needs screen coordinates, while GetRect counts
    // from the parent window.
    wxRect screen = edit->GetBrowseButton()->GetScreenRect();
    mouse.MouseMove(screen.GetLeft() + screen.GetWidth() / 2, screen.GetTop() + screen.GetHeight() / 2);
    Pump();
    mouse.MouseClick();
    Pump();
    EXPECT_EQ(view->clicks, std::vector<int>{2126});
}

// Moving the field by any means takes its buttons along; hiding it hides them.
TEST_F(PathFieldFixture, ButtonsFollowTheFieldWhereverItIsPutAndShownOrHidden) {
    // A plain SetSize, not PositionPanelPathBar: a sizer or a dialog may move the field this way,
    // and the buttons must not stay behind.
    edit->SetSize(40, 60, 300, 28);
    wxRect field = edit->GetRect();
    for (CBrowseButton* button :
         {edit->GetBrowseButton(), edit->GetHistoryButton(), edit->GetVersionsButton()})
        EXPECT_TRUE(field.Contains(button->GetRect())) << button->GetId();
    // The versions button, last in the row, must end less than about 8 pixels from the field's
    // right edge; lying inside the field alone would not prove that the row moved to its end.
    EXPECT_EQ(edit->GetVersionsButton()->GetRect().GetRight() + 1 > field.GetRight() - 8, true);
    edit->Show(false);
    for (CBrowseButton* button :
         {edit->GetBrowseButton(), edit->GetHistoryButton(), edit->GetVersionsButton()})
        EXPECT_FALSE(button->IsShown());
    edit->Show(true);
    for (CBrowseButton* button :
         {edit->GetBrowseButton(), edit->GetHistoryButton(), edit->GetVersionsButton()})
        EXPECT_TRUE(button->IsShown());
}

void MarkFinalized(void* flag, GObject*) {
    *static_cast<bool*>(flag) = true;
}

// A closed comparison gives its fields back whole: the toolkit's completion of each field, with its list and
// popup window, goes with the field.
TEST_F(PathFieldFixture, AFieldThatGoesTakesItsCompletionWithIt) {
    GtkWidget* entry = edit->GetHandle();
    ASSERT_TRUE(entry != nullptr && GTK_IS_ENTRY(entry));
    // This getter returns a borrowed pointer, so the test takes no reference of its own and can't
    // be what keeps the completion alive.
    GtkEntryCompletion* completion = gtk_entry_get_completion(GTK_ENTRY(entry));
    ASSERT_NE(completion, nullptr);
    bool finalized = false;
    // A weak reference doesn't keep the object alive either; it only calls MarkFinalized with the
    // address of the local flag when the object goes.
    g_object_weak_ref(G_OBJECT(completion), &MarkFinalized, &finalized);
    edit->Destroy();
    Pump();
    EXPECT_TRUE(finalized);
    // If the completion has outlived its field, the notification must be withdrawn, or it would
    // write to the flag after this test has returned.
    if (!finalized)
        g_object_weak_unref(G_OBJECT(completion), &MarkFinalized, &finalized);
}

TEST(PathCompletion, OffersTheFolderEntriesThatStartWithTheTypedName) {
    TempDir dir;
    dir.Write("alpha.txt", "");
    dir.Write("alpine.txt", "");
    dir.Write("beta.txt", "");
    dir.Write(".hidden", "");
    std::filesystem::create_directory(dir / "almanac");
    const std::u16string folder = platform::Utf8ToUtf16(dir.Path().string()) + u"/";
    // Offers are full paths in name order, folders among the files and marked by a closing "/".
    // Names that begin with a dot appear only once the typed name does too, and a missing folder
    // or a text without any "/" offers nothing.
    struct Case {
        std::u16string typed;
        std::vector<std::u16string> offered;
    };
    const Case cases[] = {
        {folder + u"al", {folder + u"almanac/", folder + u"alpha.txt", folder + u"alpine.txt"}},
        {folder + u"alpi", {folder + u"alpine.txt"}},
        {folder + u"b", {folder + u"beta.txt"}},
        {folder + u"x", {}},
        {folder + u".", {folder + u".hidden"}},
        {folder, {folder + u"almanac/", folder + u"alpha.txt", folder + u"alpine.txt", folder + u"beta.txt"}},
        {folder + u"missing/a", {}},
        {u"no folder", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompletePath(c.typed), c.offered) << platform::Utf16ToUtf8(c.typed);
    // The second argument caps the offers: three names start with "al", two come back.
    EXPECT_EQ(CompletePath(folder + u"al", 2).size(), 2u);
}

wxDragResult PostedDrop(wxWindow* target, const std::string& format, const std::string& payload) {
    // The composite made here can take either format, and SetData fills just the one named by the
    // payload, as when a drag source supplies only files or only text.
    std::unique_ptr<wxDataObjectComposite> data(CWndDropTargetImpl::MakeDataObject());
    wxDataFormat dataFormat =
        format == "files" ? wxDataFormat(wxDF_FILENAME) : wxDataFormat(wxDF_UNICODETEXT);
    // On this desktop both formats travel as UTF-8 bytes: a URI list, or the text.
    EXPECT_TRUE(data->SetData(dataFormat, payload.size(), payload.data()));
    // The drop arrives as a call posted to the window, as the desktop's drop does.
    wxDragResult result = wxDragError;
    // Captures locals by reference, so the call has to run within the Pump below, before this
    // function returns. If it didn't run in time, the result would still read wxDragError and the
    // check would fail.
    target->CallAfter([&] { result = CWndDropTargetImpl::ApplyDroppedData(target, *data); });
    Pump();
    return result;
}

TEST_F(PathFieldFixture, DroppedFilesKeepEveryCharacter) {
    TempDir dir;
    // The literal is split before "e" because a hex escape takes every hex digit that follows:
    // "\x9fe" would be read as one number.
    std::string name = "Gr\xc3\xbc\xc3\x9f"
                       "e \xe2\x98\x83 \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt";
    std::filesystem::path file = dir.Write(name, "x");
    std::filesystem::path second = dir.Write("second.txt", "y");
    std::filesystem::create_symlink(file, dir / "link");
    // A URI list ends each entry with CR LF. The paths go in unescaped here, the form some sources
    // send; the escaped form follows below.
    std::string list = "file://" + (dir / "link").string() + "\r\nfile://" + second.string() + "\r\n";
    EXPECT_EQ(PostedDrop(view, "files", list), wxDragCopy);
    EXPECT_EQ(PostedDrop(edit, "files", list), wxDragCopy) << "the source hears that the drop was taken";
    EXPECT_EQ(edit->GetText(), platform::Utf8ToUtf16(file.string())) << "the link's target, whole";

    std::string escaped;
    // Read as unsigned so that the bytes of non-ASCII letters compare as 0x80 and above. Each such
    // byte and each space becomes "%" and two hex digits, so "ü" turns into %C3%BC; the buffer of
    // four holds those three characters and the closing zero.
    for (unsigned char c : file.string()) {
        if (c >= 0x80 || c == ' ') {
            char hex[4];
            snprintf(hex, sizeof hex, "%%%02X", c);
            escaped += hex;
        } else {
            escaped += static_cast<char>(c);
        }
    }
    // The next drop must give the same text as the one before it, so the field is emptied first;
    // otherwise a drop that did nothing would pass.
    edit->SetValue("");
    EXPECT_EQ(PostedDrop(edit, "files", "file://" + escaped + "\r\n"), wxDragCopy);
    EXPECT_EQ(edit->GetText(), platform::Utf8ToUtf16(file.string()));

    // The field has a single line, so of a dropped text only the part before the line break is
    // taken.
    EXPECT_EQ(PostedDrop(edit, "text", "first line \xe2\x98\x83\nsecond line"), wxDragCopy);
    EXPECT_EQ(edit->GetText(), u"first line \u2603");

    // Combo boxes of dialogs take drops the same way.
    auto* combo = new CComboBoxDropTarget();
    // The view becomes the parent and with it the owner, which is why the combo box isn't deleted
    // here.
    ASSERT_TRUE(combo->Create(view, wxID_ANY));
    ASSERT_NE(combo->GetDropTarget(), nullptr);
    EXPECT_EQ(PostedDrop(combo, "files", "file://" + escaped + "\r\nfile://" + second.string() + "\r\n"),
              wxDragCopy);
    EXPECT_EQ(combo->GetValue().utf8_string(), file.string()) << "only the first file";
}

// Stands in for the real dialogs, which would wait for a user. Each entry in shown tells which of
// the two was asked and with which start path.
struct FakeDialogs : IFolderDialogs {
    std::vector<std::string> shown;
    std::optional<std::u16string> BrowseForFolder(wxWindow*, const std::u16string& start,
                                                  const std::u16string&) override {
        shown.push_back("folder " + platform::Utf16ToUtf8(start));
        return u"/chosen";
    }
    std::optional<std::u16string> OpenFolderUrl(wxWindow*, const std::u16string& start,
                                                const std::u16string&) override {
        shown.push_back("url " + platform::Utf16ToUtf8(start));
        return std::u16string();
    }
};

TEST(ShellPaths, BrowseChoosesTheDialogByTheKindOfUrl) {
    ::konfa::testing::ScopedLocalFileSystem registry;
    // Makes "ftp" a known scheme for as long as the scoped registry lives; with it
    // BrowseForFolderUrl takes the URL dialog instead of the folder dialog.
    registry->RegisterPluginScheme(u"ftp", u"/");
    auto dialogs = std::make_shared<FakeDialogs>();
    SetFolderDialogs(dialogs);
    EXPECT_EQ(BrowseForFolderUrl(nullptr, u"/home/ann", u"Choose"), u"/chosen");
    EXPECT_EQ(BrowseForFolderUrl(nullptr, u"ftp://host/dir", u"Choose"), u"") << "cancelled";
    EXPECT_EQ(dialogs->shown, (std::vector<std::string>{"folder /home/ann", "url ftp://host/dir"}));
    // SetFolderDialogs acts on the whole process, so the fake is taken out again before later
    // tests run.
    SetFolderDialogs(nullptr);
}

TEST(ShellPaths, ShortcutsLeadToTheirTargets) {
    TempDir dir;
    std::filesystem::path target = dir.Write("t\xc3\xa4rget.txt", "x");
    std::filesystem::create_symlink(target, dir / "symlink");
    std::filesystem::create_symlink(dir / "symlink", dir / "chain");
    // A desktop entry of type Link with a file URL counts as a shortcut. Its URL is
    // percent-encoded: %C3%A4 stands for the two UTF-8 bytes of the "ä" in the target's name.
    dir.Write("link.desktop",
              "[Desktop Entry]\nType=Link\nName=T\nURL=file://" + dir.Path().string() + "/t%C3%A4rget.txt\n");
    dir.Write("app.desktop", "[Desktop Entry]\nType=Application\nName=A\nExec=true\n");
    dir.Write("web.desktop", "[Desktop Entry]\nType=Link\nName=W\nURL=https://example.org/\n");
    auto resolve = [&](const std::string& name) {
        return platform::Utf16ToUtf8(ResolveShortcut(platform::Utf8ToUtf16((dir / name).string())));
    };
    EXPECT_EQ(resolve("symlink"), target.string());
    EXPECT_EQ(resolve("chain"), target.string());
    EXPECT_EQ(resolve("link.desktop"), target.string());
    EXPECT_EQ(resolve("app.desktop"), (dir / "app.desktop").string());
    // What doesn't lead to a local file comes back unchanged: an application entry, a link to a
    // web page, a name that doesn't exist, and below a symlink whose target is missing.
    EXPECT_EQ(resolve("web.desktop"), (dir / "web.desktop").string());
    EXPECT_EQ(resolve("missing"), (dir / "missing").string());
    std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
    EXPECT_EQ(resolve("dangling"), (dir / "dangling").string());
}

// Every local path comes back whole from the URI list as a receiving program reads it (GIO's own parser),
// however odd its name; URLs no other program can open stay out of the list.
TEST(ShellPaths, UriListsCarryEveryLocalNameWhole) {
    // Holds the names that break a careless writer: line breaks would split an entry in two, "%"
    // would be decoded, and "#" or "?" would cut the path short if left bare.
    const std::vector<std::u16string> local = {u"/tmp/plain.txt",
                                               u"/tmp/with space/a b",
                                               u"/tmp/line\nbreak",
                                               u"/tmp/cr\r\nlf",
                                               u"/tmp/Grüße/ファイル",
                                               u"/tmp/100%#?&+;=,@[]",
                                               u"/"};
    std::vector<std::u16string> offered = local;
    // Inserted between local paths, so the list shows that leaving an entry out doesn't disturb
    // the order of those around it. The relative path and the empty one at the end must be left
    // out too.
    offered.insert(offered.begin() + 1, u"archive:(/tmp/a.zip)inner/x.txt");
    offered.push_back(u"ftp://host/dir/file");
    offered.push_back(u"relative/path");
    offered.push_back(u"");
    const std::string list = MakeFileUriList(offered);
    // Fatal on purpose: with fewer than two characters, size() - 2 below would wrap around and
    // substr would throw.
    ASSERT_GE(list.size(), 2u);
    EXPECT_EQ(list.substr(list.size() - 2), "\r\n");
    gchar** uris = g_uri_list_extract_uris(list.c_str());
    std::vector<std::u16string> back;
    for (gchar** uri = uris; *uri; ++uri) {
        EXPECT_EQ(std::string(*uri).rfind("file:///", 0), 0u) << *uri;
        // GLib allocates the decoded name, so it is freed with g_free in each round and the array
        // as a whole with g_strfreev.
        gchar* name = g_filename_from_uri(*uri, nullptr, nullptr);
        ASSERT_NE(name, nullptr) << *uri;
        back.push_back(platform::Utf8ToUtf16(name));
        g_free(name);
    }
    g_strfreev(uris);
    EXPECT_EQ(back, local);
    // With nothing local to offer the result is an empty string, not a bare line end.
    EXPECT_EQ(MakeFileUriList({u"ftp://host/x", u"archive:(/a.zip)b"}), "");
}

TEST(ShellPaths, DisplayNames) {
    TempDir dir;
    std::filesystem::path file = dir.Write("Gr\xc3\xbc\xc3\x9f"
                                           "e.txt",
                                           "x");
    EXPECT_EQ(GetShellDisplayName(platform::Utf8ToUtf16(file.string())), u"Grüße.txt");
    // A name that is not UTF-8 is shown with a replacement, never as the wrong letters.
    std::filesystem::path odd = dir.Write("caf\xe9.txt", "x");
    std::u16string shown = GetShellDisplayName(platform::Utf8ToUtf16(odd.string()));
    EXPECT_EQ(shown.substr(0, 3), u"caf");
    EXPECT_NE(shown, u"café.txt");
    // Only an existing file is shown by its bare name; a path that leads nowhere is shown whole.
    EXPECT_EQ(GetShellDisplayName(u"/no/such/file"), u"/no/such/file");
}

} // namespace
} // namespace ondrix::konfa
