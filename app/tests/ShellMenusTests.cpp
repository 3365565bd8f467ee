// The desktop's applications in a view's context menu, from a private desktop.
#include "app/ShellMenus.h"

#include "foundation/StringTable.h"
#include "tests/support/TempDir.h"
#include "ui/framework/ApplicationServices.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/utils.h>
#include <wx/window.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

// The desktop's applications come from a private desktop: its own application entries and default
// applications, the system's file-type database.

namespace ondrix::konfa {
namespace {

using ::konfa::testing::TempDir;

// Builds a throwaway desktop in a temporary folder, with shell scripts as its applications, and
// checks which of them are offered for a set of files and what arguments they get when started.
// The folder is filled and the environment pointed at it during static initialization, before a
// test can ask the desktop anything. A started script writes its arguments to an .out file there,
// which the tests poll because the programs run on their own. The folder is shared by all the
// tests, so the fixture deletes old .out files before each one. Being a function-local static, the
// path is ready whenever another initializer first asks for it.
std::filesystem::path& Root() {
    static std::filesystem::path root = [] {
        // mkdtemp overwrites the X's in place, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/konfa-desktop-XXXXXX";
        return std::filesystem::path(mkdtemp(pattern));
    }();
    return root;
}

void WriteFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before the caller makes the file executable or runs it.
    std::ofstream(path) << text;
}

// The name without its blanks: the viewer's file names.
std::string Slug(std::string name) {
    std::erase(name, ' ');
    return name;
}

// A viewer that writes the arguments it was given, one a line, into a file named after it.
std::string Viewer(const std::string& name, const std::string& types) {
    std::filesystem::path script = Root() / (Slug(name) + ".sh");
    // Quoting "$@" keeps an argument with blanks in one piece, and printf with %s writes it
    // literally, one to a line. The single > replaces the file on each run, so it holds the
    // arguments of the latest start only.
    WriteFile(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                          (Root() / (Slug(name) + ".out")).string() + "\"\n");
    // The desktop entry runs the script directly, which needs the execute permission.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    // %F in the Exec line stands for all the chosen files as separate arguments of a single start.
    // The file name, such as konfa-TestViewer.desktop, has to match the names in mimeinfo.cache
    // and mimeapps.list, and the Comment text comes back as the menu item's help.
    WriteFile(Root() / "data" / "applications" / ("konfa-" + Slug(name) + ".desktop"),
              "[Desktop Entry]\nType=Application\nName=" + name + "\nComment=Views with " + name +
                  "\nExec=" + script.string() + " %F\nMimeType=" + types + "\n");
    return name;
}

// Before anything asks the desktop: this process sees only the private desktop's applications.
const bool kDesktop = [] {
    Viewer("Test Viewer", "text/plain;");
    Viewer("Other Viewer", "text/plain;");
    Viewer("Source Viewer", "text/x-csrc;");
    // The index the desktop's database tool keeps beside the entries.
    WriteFile(Root() / "data" / "applications" / "mimeinfo.cache",
              "[MIME Cache]\ntext/plain=konfa-TestViewer.desktop;konfa-OtherViewer.desktop;\n"
              "text/x-csrc=konfa-SourceViewer.desktop;\n");
    // Both Test Viewer and Other Viewer open plain text; this entry makes Test Viewer the default,
    // which the tests expect in first place.
    WriteFile(Root() / "config" / "mimeapps.list",
              "[Default Applications]\ntext/plain=konfa-TestViewer.desktop\n");
    // The system's file-type database, but none of the system's applications.
    std::filesystem::create_directories(Root() / "system");
    // Linking only the mime folder lets file types be recognised while the machine's own
    // application entries stay out of sight, so the results do not depend on what is installed.
    std::filesystem::create_directory_symlink("/usr/share/mime", Root() / "system" / "mime");
    // The last argument, 1, replaces values inherited from the caller's environment; otherwise the
    // user's real desktop would show through.
    setenv("XDG_DATA_HOME", (Root() / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (Root() / "config").c_str(), 1);
    setenv("XDG_DATA_DIRS", (Root() / "system").c_str(), 1);
    return true;
}();

// The private desktop goes when the tests end.
struct RemoveAtExit {
    std::filesystem::path path;
    // The error_code overload is used because remove_all could otherwise throw out of a destructor
    // at exit.
    ~RemoveAtExit() {
        std::error_code error;
        std::filesystem::remove_all(path, error);
    }
} const kRemoveDesktop{Root()};

// The order of the verbs is kept, because tests look at the first label to find the default
// application.
std::vector<std::u16string> Labels(const std::vector<ShellVerb>& verbs) {
    std::vector<std::u16string> labels;
    for (const auto& verb : verbs)
        labels.push_back(verb.label);
    return labels;
}

bool Has(const std::vector<std::u16string>& labels, const char16_t* label) {
    return std::find(labels.begin(), labels.end(), label) != labels.end();
}

// The lines a program wrote into its file, once it has written them.
std::vector<std::string> Output(const std::string& name, size_t lines = 1) {
    std::filesystem::path file = Root() / (name + ".out");
    // Waits up to 200 times 25 ms, about 5 seconds, reading the file afresh each time. A file with
    // too few lines counts as unfinished, and after the last try the empty result makes the
    // caller's comparison fail.
    for (int i = 0; i < 200; ++i) {
        std::vector<std::string> read;
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);)
            read.push_back(line);
        if (read.size() >= lines)
            return read;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return {};
}

// Stands in for the application's message boxes: it answers OK at once, so no test blocks on a
// dialog, and keeps each text for the checks.
class MessageRecorder : public NullApplicationServices {
public:
    int ShowMessageBox(const std::u16string& text, int, int) override {
        messages.push_back(text);
        return kAnswerOk;
    }
    std::vector<std::u16string> messages;
};

class ShellMenus : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kDesktop);
        base::SetCurrentResourceModule(base::LoadLanguageStrings(2057));
        SetApplicationServices(recorder);
        files.Write("a.txt", "text\n");
        files.Write("b c.txt", "more text\n");
        files.Write("-dash.txt", "text\n");
        files.Write("x.c", "int main(void) { return 0; }\n");
        // The length of 8 is given for the PNG signature, and the zero bytes are added as a
        // counted string. None of the private viewers declares an image type, which the test of
        // mixed kinds relies on.
        files.Write("p.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(32, '\0'));
        // Output would otherwise accept the file of an earlier test, and tool.sh appends, so its
        // old lines would be counted too. Removing a file that does not exist is no error.
        for (const char* name : {"TestViewer", "OtherViewer", "SourceViewer", "tool"})
            std::filesystem::remove(Root() / (std::string(name) + ".out"));
    }
    // Takes the recorder out of the global services so that it does not outlive its test there.
    void TearDown() override { SetApplicationServices(nullptr); }
    std::u16string Folder() const { return files.Path().u16string(); }

    TempDir files;
    std::shared_ptr<MessageRecorder> recorder = std::make_shared<MessageRecorder>();
};

TEST_F(ShellMenus, TheDefaultApplicationComesFirstAndShiftAddsThoseOfTheWiderKind) {
    auto text = Labels(QueryShellVerbs(Folder(), {u"a.txt"}, false));
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text[0], u"Test Viewer") << "the default application";
    EXPECT_TRUE(Has(text, u"Other Viewer"));
    EXPECT_FALSE(Has(text, u"Source Viewer"));
    // Test Viewer is both the default and in the cache's list for plain text, yet it must be
    // offered once.
    EXPECT_EQ(std::count(text.begin(), text.end(), u"Test Viewer"), 1);
    // C source is plain text too: its own viewer, and with Shift the plain-text ones as well.
    auto source = Labels(QueryShellVerbs(Folder(), {u"x.c"}, false));
    EXPECT_EQ(source, std::vector<std::u16string>{u"Source Viewer"});
    auto extended = Labels(QueryShellVerbs(Folder(), {u"x.c"}, true));
    ASSERT_FALSE(extended.empty());
    EXPECT_EQ(extended[0], u"Source Viewer");
    EXPECT_TRUE(Has(extended, u"Test Viewer"));
    EXPECT_TRUE(Has(extended, u"Other Viewer"));
}

TEST_F(ShellMenus, ItemsOfSeveralKindsGetOnlyTheApplicationsThatOpenThemAll) {
    // With Shift x.c is offered Source, Test and Other Viewer, and a.txt the last two, so these
    // two are what they share. The labels are sorted because their order is not the point here.
    auto both = Labels(QueryShellVerbs(Folder(), {u"a.txt", u"x.c"}, true));
    std::sort(both.begin(), both.end());
    EXPECT_EQ(both, (std::vector<std::u16string>{u"Other Viewer", u"Test Viewer"}));
    // One file that does not exist empties the whole offer, even though a.txt alone has viewers.
    EXPECT_TRUE(QueryShellVerbs(Folder(), {u"a.txt", u"missing.txt"}, true).empty());
    EXPECT_TRUE(QueryShellVerbs(Folder(), {u"a.txt", u"p.png"}, true).empty()) << "nothing opens both";
}

TEST_F(ShellMenus, AnApplicationOpensTheItemsByTheirFullPaths) {
    // One name has a blank and the other starts with a dash. Full paths begin with a slash, so the
    // second cannot be read as an option.
    auto verbs = QueryShellVerbs(Folder(), {u"b c.txt", u"-dash.txt"}, false);
    ASSERT_FALSE(verbs.empty());
    std::u16string error;
    ASSERT_TRUE(InvokeShellVerb(verbs[0], Folder(), {u"b c.txt", u"-dash.txt"}, error))
        << std::string(error.begin(), error.end());
    // Two lines from one start, in the order the items were given, show that both files went to
    // the same process and that the blank split nothing.
    EXPECT_EQ(Output("TestViewer", 2),
              (std::vector<std::string>{(files / "b c.txt").string(), (files / "-dash.txt").string()}));
}

TEST_F(ShellMenus, TheSubmenuTakesTheApplicationsAndTheSeparatorGoesElseBothGo) {
    // Builds five items: the submenu, Copy, Paste, a separator and Next Change. The menu owns the
    // submenu, so the pointer handed back is good only while the menu keeps it.
    auto build = [](wxMenu*& submenu) {
        auto* menu = new wxMenu;
        submenu = new wxMenu;
        submenu->Append(1, "placeholder");
        menu->AppendSubMenu(submenu, "Desktop");
        menu->Append(2, "Copy");
        menu->Append(3, "Paste");
        menu->AppendSeparator();
        menu->Append(4, "Next Change");
        return std::unique_ptr<wxMenu>(menu);
    };
    wxMenu* submenu = nullptr;
    auto menu = build(submenu);
    auto verbs = FillShellSubmenu(*menu, *submenu, Folder(), {u"a.txt"}, false);
    ASSERT_FALSE(verbs.empty());
    // The count equals the number of verbs only if the placeholder was removed.
    EXPECT_EQ(submenu->GetMenuItemCount(), verbs.size());
    // The menu holds ids lower than the program's by kShellMenuIdOffset, so the offset is added
    // back before comparing.
    EXPECT_EQ(submenu->FindItemByPosition(0)->GetId() + kShellMenuIdOffset, kFirstShellCommand);
    EXPECT_EQ(submenu->FindItemByPosition(0)->GetItemLabelText(), "Test Viewer");
    EXPECT_EQ(submenu->FindItemByPosition(0)->GetHelp(), "Views with Test Viewer");
    ASSERT_EQ(menu->GetMenuItemCount(), 4u);
    EXPECT_EQ(menu->FindItemByPosition(3)->GetId(), 4) << "the separator went";

    wxMenu* bareSubmenu = nullptr;
    auto bare = build(bareSubmenu);
    EXPECT_TRUE(FillShellSubmenu(*bare, *bareSubmenu, Folder(), {}, false).empty());
    EXPECT_EQ(bare->GetMenuItemCount(), 5u) << "nothing to offer leaves the menu as it was";
    // Takes away both the submenu and the separator, leaving Copy, Paste and Next Change from the
    // five items.
    RemoveShellItems(*bare);
    ASSERT_EQ(bare->GetMenuItemCount(), 3u);
    EXPECT_EQ(bare->FindItemByPosition(0)->GetId(), 2);
    EXPECT_EQ(bare->FindItemByPosition(2)->GetId(), 4);
}

TEST_F(ShellMenus, ADesktopChoiceOpensTheItemsAndAnyOtherGoesToTheOwnerAsACommand) {
    auto* owner = new wxFrame(nullptr, wxID_ANY, "owner");
    std::vector<int> commands;
    owner->Bind(wxEVT_MENU, [&commands](wxCommandEvent& event) { commands.push_back(event.GetId()); });
    auto verbs = QueryShellVerbs(Folder(), {u"a.txt"}, false);
    ASSERT_GE(verbs.size(), 2u);
    // The second desktop command must start verbs[1]. Using an entry other than the first shows
    // that the id really selects the verb.
    CarryOutShellMenuChoice(owner, kFirstShellCommand - kShellMenuIdOffset + 1, verbs, Folder(), {u"a.txt"});
    EXPECT_EQ(Output(Slug(std::string(verbs[1].label.begin(), verbs[1].label.end()))),
              std::vector<std::string>{(files / "a.txt").string()});
    // 554 is outside the desktop commands and goes to the owner as a menu event. 0 means that
    // nothing was chosen and must send nothing, so 554 is the one command expected.
    CarryOutShellMenuChoice(owner, 554, verbs, Folder(), {u"a.txt"});
    CarryOutShellMenuChoice(owner, 0, verbs, Folder(), {u"a.txt"});
    // The command may arrive only when events are handled, so the loop lets them run, for at most
    // 20 rounds of 10 ms.
    for (int i = 0; i < 20 && commands.empty(); ++i) {
        wxTheApp->Yield(true);
        wxMilliSleep(10);
    }
    EXPECT_EQ(commands, std::vector<int>{554});
    EXPECT_TRUE(recorder->messages.empty());
    owner->Destroy();
}

// A program that writes how many arguments it got and each one, into its file.
std::u16string Tool() {
    std::filesystem::path script = Root() / "tool.sh";
    // Here >> appends, so several starts each leave a line of their own: the argument count, a bar
    // and the first argument.
    WriteFile(script,
              "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> \"" + (Root() / "tool.out").string() + "\"\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    return script.u16string();
}

TEST_F(ShellMenus, EachQuotedTokenStartsTheProgramOnceWithThatOneArgument) {
    std::u16string tool = Tool();
    // Three tokens give three starts with one argument each. $HOME arrives as written because no
    // shell expands it on the way.
    EXPECT_TRUE(RunProgramWithQuotedArguments(tool, u"a.txt \"b c.txt\" \"$HOME\""));
    auto lines = Output("tool", 3);
    std::sort(lines.begin(), lines.end()); // the runs are not waited for, so they may finish in any order
    EXPECT_EQ(lines, (std::vector<std::string>{"1|$HOME", "1|a.txt", "1|b c.txt"}));
    // Empty argument text counts as success and shows no message.
    EXPECT_TRUE(RunProgramWithQuotedArguments(tool, u""));
    EXPECT_TRUE(recorder->messages.empty());
}

TEST_F(ShellMenus, TheProgramTextIsExpandedAndTheParametersStayArguments) {
    setenv("KONFA_TEST_TOOLS", Root().c_str(), 1);
    Tool();
    // The name between percent signs is replaced from the environment. The parameters become two
    // arguments, the quoted one and z, hence the count 2; its semicolon stays text because no
    // shell reads it.
    EXPECT_TRUE(ShellOpenWithParameters(u"%KONFA_TEST_TOOLS%/tool.sh", u"\"x; rm -rf y\" z"));
    EXPECT_EQ(Output("tool"), std::vector<std::string>{"2|x; rm -rf y"});
}

TEST_F(ShellMenus, AProgramThatCannotStartIsReportedAndTheRestAreNotTried) {
    EXPECT_FALSE(RunProgramWithQuotedArguments(u"/nonexistent/tool", u"a b c"));
    // Three tokens would mean three starts, so a single message shows that the first failure ended
    // the run.
    ASSERT_EQ(recorder->messages.size(), 1u);
    const std::u16string& text = recorder->messages[0];
    // rfind from position 0 tests for a prefix. Only the program's path is fixed; the reason after
    // it is left open.
    EXPECT_EQ(text.rfind(u"/nonexistent/tool: ", 0), 0u) << std::string(text.begin(), text.end());
}

} // namespace
} // namespace ondrix::konfa
