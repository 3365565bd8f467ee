// The file, folder and application pages of the preferences driven as a user would: values out of range
// refused with the caret on them, the archive choice, the file-type list's ticks and order, the spin steps,
// the plug-in options, the saved passwords, the folder colours and the options-file bar.
#include "ui/preferences/PreferencesDialog.h"

#include "foundation/FileType.h"
#include "platform/registry/RegistryStore.h"
#include "settings/SettingIds.h"
#include "ui/mainframe/tests/support/DialogTestFixture.h"
#include "ui/preferences/ApplicationPages.h"
#include "ui/preferences/EncodingChoice.h"
#include "ui/preferences/FilePages.h"
#include "ui/preferences/FontsAndColoursPages.h"

#include <wx/checkbox.h>
#include <wx/listctrl.h>
#include <wx/radiobut.h>
#include <wx/spinbutt.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/vlbox.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

using namespace ondrix::konfa;
using namespace ondrix::konfa::testing;

namespace {

namespace L = longsetting;
namespace S = stringsetting;

// A program with plug-in options of its own (a name missing from the map cannot be read), saved passwords
// and an options file that loads.
class PluginHost : public IPreferencesHost {
public:
    // Hands out the host's own member, so a test reads what OK stored straight from host.settings.
    CKonfaConfig& GetSettings() override { return settings; }
    // Records the flags and changes no setting; an empty list therefore shows that the dialog
    // never told the program to take over a change.
    void ApplyPreferenceChanges(SettingChangeFlags flags) override { applied.push_back(flags); }
    // The first argument, the plug-in's configuration, is ignored here: options are found by name
    // alone, so two plug-ins with an option of the same name would share one entry. An empty
    // result means that the option cannot be read, which is not the same as a stored 0.
    std::optional<int32_t> ReadPluginLong(const std::u16string&, const std::u16string& name) override {
        auto found = longs.find(name);
        return found != longs.end() ? std::optional<int32_t>(found->second) : std::nullopt;
    }
    std::optional<std::u16string> ReadPluginString(const std::u16string&,
                                                   const std::u16string& name) override {
        auto found = texts.find(name);
        return found != texts.end() ? std::optional<std::u16string>(found->second) : std::nullopt;
    }
    void WritePluginLong(const std::u16string&, const std::u16string& name, int32_t value) override {
        longs[name] = value;
        // Noted on every call, even when the value equals the old one, so a needless write shows
        // up in a test although the map looks the same.
        written.push_back(name);
    }
    void WritePluginString(const std::u16string&, const std::u16string& name,
                           const std::u16string& value) override {
        texts[name] = value;
        written.push_back(name);
    }
    bool CanLoad7zLibrary() override { return library; }
    std::vector<SavedCredentials> GetSavedCredentials() override { return credentials; }
    // Replaces the whole list and counts the call. The count reveals a store of an identical list,
    // which comparing the contents would miss.
    void SetSavedCredentials(std::vector<SavedCredentials> list) override {
        credentials = std::move(list);
        ++credentialStores;
    }
    bool CanKeepCredentials() override { return keepCredentials; }
    // Answers at once without showing a window, so a test needs no step for a file dialog. The
    // change goes directly into the settings and past the dialog's value table; true reports that
    // a file was loaded.
    bool PromptLoadOptions(wxWindow*) override {
        // The loaded file changes the live settings.
        settings.SetLong(L::kTabExpandVal, 3);
        return true;
    }

    CKonfaConfig settings;
    std::vector<SettingChangeFlags> applied;
    std::map<std::u16string, int32_t> longs;
    std::map<std::u16string, std::u16string> texts;
    std::vector<std::u16string> written;
    // Off unless a test sets it, and it has to be set before Open for the page to be built with
    // it.
    bool library = false;
    std::vector<SavedCredentials> credentials;
    int credentialStores = 0;
    bool keepCredentials = true;
};

// The page's texts without their line breaks and spaces (notes are wrapped to the page's width).
std::vector<std::string> PageTexts(wxWindow* page) {
    // Looks at the page's direct children, not at texts nested in a further panel. Each text stays
    // an entry of its own, so a caller can count how often a whole note occurs.
    std::vector<std::string> texts;
    for (wxWindow* child : page->GetChildren())
        if (auto* text = dynamic_cast<wxStaticText*>(child)) {
            std::string flat;
            // Goes through the UTF-8 bytes. Neither dropped character can be part of a multi-byte
            // sequence, so other letters come through whole.
            for (char c : text->GetLabel().utf8_string())
                if (c != '\n' && c != ' ')
                    flat += c;
            texts.push_back(flat);
        }
    return texts;
}

// Drives a real dialog over a PluginHost. A test first prepares the host, then calls Open, which
// loads the host's state into a fresh value table and builds the dialog with its pages, and then
// passes Run a list of steps. Results are taken from the host afterwards. The host lives as long
// as the test, so a second Open starts from whatever the first run stored, and lists such as
// applied keep growing from one run to the next.
class PreferencePagesTest : public DialogTest {
protected:
    void SetUp() override {
        // Comes before the base set-up, so that any registry access made there already goes to the
        // store in memory.
        ondrix::platform::RegistryStore::UseInMemory();
        DialogTest::SetUp();
    }
    void TearDown() override {
        // The dialog was created over the frame, so it has to go before the base tears its part
        // down.
        dialog.reset();
        DialogTest::TearDown();
    }
    // The dialog over the host as it is now, on the page of that title.
    void Open(uint32_t titleId) {
        // The previous dialog was built on the value table that the next line replaces, so it is
        // destroyed first. Window pointers a test kept from it are invalid from here on.
        dialog.reset();
        values = std::make_unique<PreferenceValues>(PreferenceValues::Load(host.settings, u""));
        // Plug-in options and passwords are not part of Load and are added to the table
        // separately. Both have to be in place before the pages are created from it.
        values->LoadPluginOptions(host);
        values->LoadCredentials(host.GetSavedCredentials());
        context = std::make_unique<PreferencesContext>(PreferencesContext{*values, host});
        dialog = std::make_unique<CPreferencesDialog>(frame, host, *values);
        AddPreferencePages(*dialog, *context);
        // The page is chosen by its translated title, so the id has to name the same text that the
        // page itself uses as its title.
        dialog->SelectPageByTitle(FromWx(MessageText(titleId)));
    }
    // Returns the id that ended the dialog, such as IDOK or IDCANCEL. DoModal returns once the
    // dialog is closed, so some step has to close it; usually that is the last one.
    int Run(std::vector<DialogStep> steps) {
        return DriveModal(
            *dialog, [&] { return dialog->DoModal(); }, std::move(steps));
    }
    // Gives null if no page has the title. The page belongs to the dialog, so the pointer holds
    // until the next Open.
    COptionsPage* Page(uint32_t titleId) {
        for (const auto& entry : dialog->GetPages())
            if (entry.page->GetTitleId() == titleId)
                return entry.page;
        return nullptr;
    }
    // The cast is not checked: the id has to be that of a text control on a page of the current
    // dialog.
    wxTextCtrl* Edit(int id) { return static_cast<wxTextCtrl*>(dialog->FindWindow(id)); }
    wxCheckBox* Box(int id) { return static_cast<wxCheckBox*>(dialog->FindWindow(id)); }

    // Members are destroyed from the last to the first, so the dialog goes before the context and
    // the values it was built with, and the host goes last.
    PluginHost host;
    std::unique_ptr<PreferenceValues> values;
    std::unique_ptr<PreferencesContext> context;
    std::unique_ptr<CPreferencesDialog> dialog;
};

// Ids of the page titles in the message table. Open turns them into text, and Page compares them
// with GetTitleId.
constexpr uint32_t kFileDisplayTitle = 517;
constexpr uint32_t kFontsColoursTitle = 440;
constexpr uint32_t kFileTypesTitle = 400;
constexpr uint32_t kScanTitle = 426;
constexpr uint32_t kMethodTitle = 952;
constexpr uint32_t kFolderColoursTitle = 433;
constexpr uint32_t kLaunchTitle = 465;
constexpr uint32_t kPluginsTitle = 704;
constexpr uint32_t kEncodingTitle = 951;

TEST_F(PreferencePagesTest, OkWithAValueOutOfRangeStaysOnItsPageWithTheCaretOnTheValue) {
    // Values just past a bound: 49 and 0 for a range of 1 to 48, 24 and 151 for 25 to 150, 101 for
    // 0 to 100. When a page's range changes, the typed value and the message have to change
    // together.
    const struct {
        uint32_t page;
        int edit;
        const char* typed;
        const char* message;
    } cases[] = {
        {kLaunchTitle, 2088, "49", "Enter a whole number from 1 to 48."},
        {kLaunchTitle, 2088, "0", "Enter a whole number from 1 to 48."},
        {kFileDisplayTitle, 2192, "24", "Enter a whole number from 25 to 150."},
        {kFileDisplayTitle, 2192, "151", "Enter a whole number from 25 to 150."},
        {kFontsColoursTitle, 2031, "101", "Enter a whole number from 0 to 100."},
        {kMethodTitle, 2324, "30001", "Enter a whole number from 0 to 30000."},
        {kMethodTitle, 2117, "-1", "Enter a whole number from 0 to 2147483647."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        Open(c.page);
        // Kept for comparison after the refusal: neither the refused OK nor the Cancel that
        // follows may alter an integer setting.
        CKonfaConfig before = host.settings;
        wxString refusal;
        bool onTheValue = false;
        COptionsPage* shown = nullptr;
        // The message box is modal inside the click on OK, so reading and answering it are steps
        // of their own. ChangeValue sends no text event, so the page hears nothing of the typing
        // and the value is judged when OK is clicked. The focus may return a moment after the box
        // has closed, hence the wait.
        int result =
            Run({[&] { Edit(c.edit)->ChangeValue(c.typed); }, [&] { ClickControl(*dialog, IDOK); },
                 WaitForMessageBox(), [&] { refusal = ShowingMessageBoxText(); }, [] { AnswerMessageBox(); },
                 WaitForNoMessageBox(),
                 WaitFor([&] { return wxWindow::FindFocus() == Edit(c.edit); }, "the caret on the value"),
                 [&] {
                     // Taken down before Cancel, because closing the dialog moves the focus away.
                     onTheValue = wxWindow::FindFocus() == Edit(c.edit);
                     shown = dialog->GetSelectedPage();
                     ClickControl(*dialog, IDCANCEL);
                 }});
        EXPECT_EQ(result, IDCANCEL);
        EXPECT_EQ(refusal, c.message);
        EXPECT_TRUE(onTheValue);
        // The page is looked up in the dialog that has just been closed but still exists; the next
        // pass of the loop replaces it.
        EXPECT_EQ(shown, Page(c.page));
        EXPECT_EQ(host.settings.longs, before.longs);
        EXPECT_TRUE(host.applied.empty());
    }
}

TEST_F(PreferencePagesTest, TheArchiveChoiceKeepsAStoredLibraryTheMachineCannotLoad) {
    // The library's box is enabled when archives are on and the library loads. Stored 2 without a
    // library leaves it disabled, and so does stored 0 with one. What matters most is the first
    // row: the page cannot offer the library, yet storing the page must not turn the 2 into a 1.
    const struct {
        int32_t stored;
        bool library;
        bool untickArchives;
        int32_t expected;
        bool libraryBoxEnabled;
    } cases[] = {
        {2, false, false, 2, false}, // shown as archives on, the library's box off; stays 2
        {2, true, false, 2, true},   {1, true, false, 1, true},
        {2, false, true, 0, false}, // archives off stores 0
        {0, true, false, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        // Setting and library are put in place before Open, which is when the page takes its state
        // from the host.
        host.settings.SetLong(L::kArchiveComparisonLibrary, c.stored);
        host.library = c.library;
        Open(kScanTitle);
        // Starts as the opposite of what is expected, so the check fails if the step never ran.
        bool enabled = !c.libraryBoxEnabled;
        // The box is looked at before the click, since unticking archives may change it. A single
        // click then serves both kinds of case: 2484 switches archives off, 2439 merely alters
        // another value.
        int result = Run({[&] {
                              enabled = dialog->FindWindow(2485)->IsEnabled();
                              // Another value of the page changes, so that the page is stored.
                              ClickControl(*dialog, c.untickArchives ? 2484 : 2439);
                          },
                          [&] { ClickControl(*dialog, IDOK); }});
        EXPECT_EQ(result, IDOK);
        EXPECT_EQ(enabled, c.libraryBoxEnabled);
        EXPECT_EQ(host.settings.longs[L::kArchiveComparisonLibrary], c.expected);
    }
}

TEST_F(PreferencePagesTest, AFileTypeTickedJustBeforeItIsMovedKeepsItsTick) {
    // The middle entry is the one without a tick. It gets ticked and moved, so both its new place
    // and its new tick can be told from the starting table.
    std::vector<FileType> table = {{1, FileTypeBinary, u"*.bin", u""},
                                   {0, FileTypeText, u"*.txt", u""},
                                   {1, FileTypeImage, u"*.png", u""}};
    host.settings.SetString(S::kWin32ComparisonFileTypes, FormatFileTypes(table));
    Open(kFileTypesTitle);
    wxListCtrl* list = nullptr;
    // Both start as true, the wrong answer, so a step that was skipped cannot pass the checks
    // below.
    bool upAtTop = true, downAtBottom = true;
    int result =
        Run({[&] {
                 // Fetched in the first step and used by the later ones; the pointer holds as long
                 // as the dialog does.
                 list = static_cast<wxListCtrl*>(dialog->FindWindow(2121));
                 list->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
             },
             WaitFor([&] { return !dialog->FindWindow(2429)->IsEnabled(); }, "Move Up off at the top"),
             [&] {
                 upAtTop = dialog->FindWindow(2429)->IsEnabled();
                 // Setting the state of one row does not clear another in a list that allows
                 // several, so the old row is deselected by hand before the next is selected.
                 list->SetItemState(0, 0, wxLIST_STATE_SELECTED);
                 list->SetItemState(2, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
             },
             WaitFor([&] { return !dialog->FindWindow(2430)->IsEnabled(); }, "Move Down off at the end"),
             [&] {
                 downAtBottom = dialog->FindWindow(2430)->IsEnabled();
                 list->SetItemState(2, 0, wxLIST_STATE_SELECTED);
                 list->SetItemState(1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
             },
             // The second entry is ticked, then moved up at once.
             [&] { ClickListCheckBox(list, 1); }, [&] { ClickControl(*dialog, 2429); },
             WaitFor([&] { return list->GetItemText(0, 1) == "*.txt"; }, "the entry moved up"),
             [&] { ClickControl(*dialog, IDOK); }});
    EXPECT_EQ(result, IDOK);
    EXPECT_FALSE(upAtTop);
    EXPECT_FALSE(downAtBottom);
    // Read back through the parser, so the entries are compared and not the way they are written.
    std::vector<FileType> stored = LoadFileTypes(host.settings.GetString(S::kWin32ComparisonFileTypes));
    // From bin, txt without a tick, png, the tick and the move give txt with a tick, bin, png. A
    // move that rebuilt the rows from a state older than the click would bring *.txt to the top
    // with 0.
    std::vector<FileType> expected = {{1, FileTypeText, u"*.txt", u""},
                                      {1, FileTypeBinary, u"*.bin", u""},
                                      {1, FileTypeImage, u"*.png", u""}};
    EXPECT_EQ(stored, expected);
}

TEST_F(PreferencePagesTest, AnUntouchedFileTypeListIsNotWrittenBack) {
    // A stored text in another form than the one the page would write: left as it is.
    std::u16string stored = FormatFileTypes({{1, FileTypeBinary, u"*.bin", u""}});
    for (char16_t& c : stored)
        if (c >= u'A' && c <= u'F')
            c = static_cast<char16_t>(c - u'A' + u'a');
    host.settings.SetString(S::kWin32ComparisonFileTypes, stored);
    Open(kFileTypesTitle);
    int result = Run({[&] { ClickControl(*dialog, IDOK); }});
    EXPECT_EQ(result, IDOK);
    // Compared as raw text on purpose. A rewrite with the same entries in other letters would pass
    // a comparison of parsed tables but fail here.
    EXPECT_EQ(host.settings.GetString(S::kWin32ComparisonFileTypes), stored);
}

TEST_F(PreferencePagesTest, TheMethodPageStepsItsNumbersBy128And500WithinTheirBounds) {
    // With steps of 128, 100 down would be -28 and stops at 0, 100 up gives 228, and "x" counts as
    // 0 and gives 128. With steps of 500, 29800 up would be 30300 and stops at 30000, 700 down
    // gives 200, and 100 down stops at 0.
    const struct {
        int spin;
        int edit;
        const char* start;
        bool up;
        const char* expected;
    } cases[] = {
        {2118, 2117, "100", false, "0"},   {2118, 2117, "100", true, "228"},
        {2118, 2117, "x", true, "128"},    {2325, 2324, "29800", true, "30000"},
        {2325, 2324, "700", false, "200"}, {2325, 2324, "100", false, "0"},
    };
    Open(kMethodTitle);
    std::vector<std::string> seen;
    int result = Run({[&] {
                          for (const auto& c : cases) {
                              Edit(c.edit)->ChangeValue(c.start);
                              auto* spin = static_cast<wxSpinButton*>(dialog->FindWindow(c.spin));
                              // The event is made by hand and handled before ProcessEvent returns,
                              // so the edit can be read on the next line without a wait. The arrow
                              // control's own position is not moved; the result comes from the
                              // number in the edit.
                              wxSpinEvent step(c.up ? wxEVT_SPIN_UP : wxEVT_SPIN_DOWN, c.spin);
                              step.SetEventObject(spin);
                              spin->GetEventHandler()->ProcessEvent(step);
                              seen.push_back(Edit(c.edit)->GetValue().utf8_string());
                          }
                      },
                      [&] { ClickControl(*dialog, IDCANCEL); }});
    EXPECT_EQ(result, IDCANCEL);
    // Has to hold before the loop, which uses the same index for both lists.
    ASSERT_EQ(seen.size(), std::size(cases));
    for (size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], cases[i].expected) << i;
}

TEST_F(PreferencePagesTest, PluginOptionsAreWrittenOnlyWhenChangedAndNeverWhenUnreadable) {
    // Stored 1 means active mode, so the page opens with its passive mode box unticked and the
    // click below ticks it.
    host.longs = {{u"UseActive", 1}}; // "UseProxy" cannot be read
    host.texts = {{u"Proxy", u"old:8080"}, {u"ProxyBypassList", u""}};
    Open(kPluginsTitle);
    bool proxyBoxEnabled = true;
    int result = Run({[&] {
                          // An option that could not be read must have its box disabled. This is
                          // read before anything is clicked.
                          proxyBoxEnabled = Box(2355)->IsEnabled();
                          ClickControl(*dialog, 2354); // passive mode on
                      },
                      [&] { ClickControl(*dialog, IDOK); }});
    EXPECT_EQ(result, IDOK);
    EXPECT_FALSE(proxyBoxEnabled);
    // Passive mode is the negation of "UseActive"; nothing else changed, so nothing else is written.
    EXPECT_EQ(host.written, std::vector<std::u16string>{u"UseActive"});
    EXPECT_EQ(host.longs[u"UseActive"], 0);
    // Uses count because indexing the map would create the very entry whose absence is checked.
    EXPECT_EQ(host.longs.count(u"UseProxy"), 0u);
    EXPECT_EQ(host.texts[u"Proxy"], u"old:8080");
}

TEST_F(PreferencePagesTest, PasswordsAreNeverShownAndTheListIsStoredOnlyWhenChanged) {
    host.credentials = {{stDefault, u"ftp.example.net", u"alice", u"s3cret"},
                        {stPerforce, u"p4:1666", u"bob", u""},
                        {stDefault, u"other.example.net", u"carol", u"x"}};
    // Copied now, since the host's list is replaced when the dialog stores a changed one.
    const std::vector<SavedCredentials> original = host.credentials;
    Open(ondrix::stringid::kCredentialsPageTitle);
    std::vector<std::string> shown;
    // Apply and then OK, both with nothing changed, must each leave the stored list alone.
    int result = Run({[&] {
                          auto* list = static_cast<wxListCtrl*>(dialog->FindWindow(2466));
                          for (long row = 0; row < list->GetItemCount(); ++row)
                              for (int column = 0; column < 4; ++column)
                                  shown.push_back(list->GetItemText(row, column).utf8_string());
                      },
                      [&] { ClickControl(*dialog, COptionsDialog::kApplyId); }, // nothing to apply yet
                      [&] { ClickControl(*dialog, IDOK); }});
    EXPECT_EQ(result, IDOK);
    // Four columns for each of three rows. The second entry has an empty password and still shows
    // "***", so the list does not give away which passwords are empty. The last column names the
    // server type for stPerforce and stays blank for stDefault.
    EXPECT_EQ(shown, (std::vector<std::string>{"ftp.example.net", "alice", "***", "", "p4:1666", "bob", "***",
                                               "Perforce", "other.example.net", "carol", "***", ""}));
    EXPECT_EQ(host.credentialStores, 0);

    // Two rows removed: exactly those go, and the list is stored once.
    Open(ondrix::stringid::kCredentialsPageTitle);
    // Fetched after the second Open, because that call destroyed the pages of the first dialog.
    auto* page = static_cast<CApplication_Credentials*>(Page(ondrix::stringid::kCredentialsPageTitle));
    // The selected rows 0 and 2 are not neighbours, which tests the order of removal: once row 0
    // is gone, the former row 2 has index 1. Removal by the old indexes from the top would miss
    // "carol".
    result = Run(
        {[&] {
             wxListCtrl* list = page->GetList();
             list->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
             list->SetItemState(2, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
         },
         WaitFor(
             [&] { return dialog->FindWindow(2464)->IsEnabled() && !dialog->FindWindow(2465)->IsEnabled(); },
             "Remove on and Edit off for two rows"),
         [&] { ClickControl(*dialog, 2464); },
         WaitFor([&] { return page->GetList()->GetItemCount() == 1; }, "the rows removed"),
         [&] { ClickControl(*dialog, IDOK); }});
    EXPECT_EQ(result, IDOK);
    // The counter was still 0 after the first half, so this 1 belongs wholly to the second dialog.
    EXPECT_EQ(host.credentialStores, 1);
    EXPECT_EQ(host.credentials, std::vector<SavedCredentials>{original[1]});
}

TEST_F(PreferencePagesTest, WithoutASecretServiceThePasswordsPageSaysTheyLastOnlyUntilTheEnd) {
    // Brought to the form that PageTexts returns, so that wrapping on the page does not matter to
    // the comparison.
    std::string notice;
    for (char c : MessageText(ondrix::stringid::kPasswordsNotSaved).utf8_string())
        if (c != ' ')
            notice += c;
    for (bool keep : {true, false}) {
        SCOPED_TRACE(keep);
        host.keepCredentials = keep;
        Open(ondrix::stringid::kCredentialsPageTitle);
        std::vector<std::string> texts;
        int result = Run({[&] {
            // Read while the dialog is open, in the same step that then cancels it.
            texts = PageTexts(Page(ondrix::stringid::kCredentialsPageTitle));
            ClickControl(*dialog, IDCANCEL);
        }});
        EXPECT_EQ(result, IDCANCEL);
        EXPECT_EQ(std::count(texts.begin(), texts.end(), notice), keep ? 0 : 1);
    }
}

TEST_F(PreferencePagesTest, AFolderColourGoesToAllThreeSidesAndTheSwitchTurnsTheLookControlsOff) {
    host.settings.SetLong(L::kUseFontFgndPrefsInFolderComparisons, 1);
    // Gives the second side a colour of its own beforehand. If the new colour went to the first
    // side alone, 0x123456 would still be there at the end.
    host.settings.SetLong(L::kFolderChangedBgnd + 1, 0x123456);
    Open(kFolderColoursTitle);
    std::vector<bool> enabledAfterSwitch;
    int result = Run({[&] {
                          auto* page = static_cast<CComparisons_FontsAndColours*>(Page(kFolderColoursTitle));
                          // Reports the new colour to the page directly, in place of choosing it
                          // in a colour window.
                          page->OnColorChanged(page->GetColourButton(CComparisons_FontsAndColours::kChanged),
                                               0x00FF00);
                          ClickControl(*dialog, 2078);
                      },
                      WaitFor([&] { return !Box(2078)->GetValue(); }, "the switch off"),
                      [&] {
                          // Read after the wait and before OK, while the controls still reflect
                          // the switch.
                          for (int id : {2147, 2134, 2139, 2143, 2149, 2136, 2141, 2145, 2132})
                              enabledAfterSwitch.push_back(dialog->FindWindow(id)->IsEnabled());
                          ClickControl(*dialog, IDOK);
                      }});
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(enabledAfterSwitch, std::vector<bool>(9, false));
    for (int side = 0; side < 3; ++side)
        EXPECT_EQ(host.settings.longs[L::kFolderChangedBgnd + side], 0x00FF00) << side;
    EXPECT_EQ(host.settings.longs[L::kUseFontFgndPrefsInFolderComparisons], 0);
    // The other states' colours were not touched.
    EXPECT_EQ(host.settings.longs[L::kFolderInsertedBgnd], CKonfaConfig().longs[L::kFolderInsertedBgnd]);
    // One OK has to produce one call with all flags joined; the size is asserted because the next
    // line indexes the list.
    ASSERT_EQ(host.applied.size(), 1u);
    EXPECT_NE(host.applied[0] & CKonfaConfig::GetLongChangeFlags(L::kFolderChangedBgnd), 0u);
}

TEST_F(PreferencePagesTest, LoadingAnOptionsFileClosesTheDialogWithoutApplyingThePages) {
    Open(kLaunchTitle);
    int result = Run({[&] { ClickControl(*dialog, 2089); }, // a page value changed, not applied
                      [&] {
                          // Sent straight to the toolbar's handler, which runs the whole load
                          // before the step ends. No click at a position on the bar is needed.
                          wxCommandEvent load(wxEVT_TOOL, COptionsDialog::kLoadOptionsId);
                          dialog->GetToolBar()->GetEventHandler()->ProcessEvent(load);
                      }});
    // Closing as if cancelled is what keeps the loaded settings: the pages still hold values from
    // before the load, and applying them could overwrite the 3 checked below.
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(host.settings.longs[L::kTabExpandVal], 3);
    EXPECT_EQ(host.settings.longs[L::kLimitViews], CKonfaConfig().longs[L::kLimitViews]);
    EXPECT_TRUE(host.applied.empty());
}

// The encodings list is made once and equals the sorted enumeration; the drop-down list is chosen from with
// the keys while closed, with the pointer and the keys while open, and OK stores the entry chosen last.
TEST_F(PreferencePagesTest, TheEncodingListIsChosenFromWithTheKeysAndThePointer) {
    CEncodings fresh;
    fresh.SortByName();
    std::shared_ptr<const CEncodings> kept = GetSortedEncodings();
    auto ids = [](const EncodingList& list) {
        std::vector<std::u16string> result;
        for (const auto& encoding : list)
            result.push_back(encoding->GetId());
        return result;
    };
    EXPECT_EQ(ids(kept->localeList), ids(fresh.localeList));
    EXPECT_EQ(ids(kept->codePageList), ids(fresh.codePageList));
    // Compares the pointers, not the contents: a second call must give back the same object.
    EXPECT_EQ(GetSortedEncodings(), kept);
    // The steps below need rows to move among; asserted here, before the dialog opens.
    ASSERT_GE(kept->localeList.size(), 3u);

    Open(kEncodingTitle);
    CEncodingChoice* combo = nullptr;
    auto chosen = [&] { return combo->GetChosenIndex(); };
    // The default entry carries "* " in front. Without it, names can be compared by their real
    // first letter.
    auto name = [&](int index) {
        wxString text = combo->GetString(static_cast<unsigned>(index));
        return text.StartsWith("* ") ? text.Mid(2) : text;
    };
    wxVListBox* list = nullptr;
    int typedTarget = -1, pointed = -1;
    bool defaultMarked = false, stillOpenAfterReturn = false, stillOpenAfterEscape = false;
    int result = Run({
        [&] {
            combo = static_cast<CEncodingChoice*>(dialog->FindWindow(2079));
            for (unsigned i = 0; i < combo->GetCount(); ++i)
                defaultMarked = defaultMarked || combo->GetString(i).StartsWith("* ");
            FocusDialog(*dialog);
        },
        [&] { combo->SetFocus(); },
        WaitFor(
            [&] {
                // The combo box may pass the focus to a window inside itself, so a descendant with
                // the focus counts too.
                return wxWindow::FindFocus() != nullptr &&
                       (wxWindow::FindFocus() == combo || combo->IsDescendant(wxWindow::FindFocus()));
            },
            "the keys in the encodings list"),
        [&] { PressKey(WXK_END); },
        WaitFor([&] { return chosen() == static_cast<int>(combo->GetCount()) - 1; }, "End chose the last"),
        [&] { PressKey(WXK_HOME); },
        WaitFor([&] { return chosen() == 0; }, "Home chose the first"),
        [&] { PressKey(WXK_DOWN); },
        WaitFor([&] { return chosen() == 1; }, "Down chose the second"),
        [&] {
            // The first letter of the last entry's name: the next entry after the second that starts with it.
            wxString letter = name(static_cast<int>(combo->GetCount()) - 1).Left(1);
            // Searches from the row after the chosen one, 1, and wraps at the end: with 5 rows the
            // order is 2, 3, 4, 0, 1. The letter comes from the last entry, so a row is always
            // found.
            for (int step = 1; step <= static_cast<int>(combo->GetCount()) && typedTarget < 0; ++step) {
                int row = (1 + step) % static_cast<int>(combo->GetCount());
                if (name(row).Lower().StartsWith(letter.Lower()))
                    typedTarget = row;
            }
            TypeText(letter);
        },
        WaitFor([&] { return chosen() == typedTarget; }, "a typed letter chose the next entry it begins"),
        [&] { ClickWindow(combo); },
        WaitFor([&] { return combo->IsPopupShown(); }, "the list open"),
        [&] {
            list = static_cast<wxVListBox*>(combo->GetPopupControl()->GetControl());
            // The row at half the list's height, where the click is expected to land. It is worked
            // out before the click, since the list closes afterwards.
            pointed = list->VirtualHitTest(list->GetClientSize().y / 2);
            ClickWindow(list);
        },
        WaitFor([&] { return !combo->IsPopupShown() && chosen() == pointed; }, "the row clicked chosen"),
        [&] { ClickWindow(combo); },
        WaitFor([&] { return combo->IsPopupShown(); }, "the list open again"),
        [&] { PressKey(WXK_DOWN); },
        [&] { PressKey(WXK_RETURN); },
        WaitFor([&] { return !combo->IsPopupShown() && chosen() == pointed + 1; },
                "Down and Return chose the next"),
        // The open list's Return and Escape are its own, not the dialog's OK and Cancel.
        [&] { stillOpenAfterReturn = dialog->IsModal(); },
        [&] { ClickWindow(combo); },
        WaitFor([&] { return combo->IsPopupShown(); }, "the list open a third time"),
        [&] { PressKey(WXK_UP); },
        [&] { PressKey(WXK_ESCAPE); },
        WaitFor([&] { return !combo->IsPopupShown(); }, "Escape closed the list"),
        [&] { stillOpenAfterEscape = dialog->IsModal(); },
        [&] { ClickControl(*dialog, IDOK); },
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_TRUE(defaultMarked);
    EXPECT_TRUE(stillOpenAfterReturn);
    EXPECT_TRUE(stillOpenAfterEscape);
    // Rules out both "no row hit", which is -1, and the first row, so the click is known to have
    // made a choice of its own.
    EXPECT_GT(pointed, 0);
    // Escape left the choice as Return had made it.
    EXPECT_EQ(chosen(), pointed + 1);
    // A negative index must not reach the conversions to unsigned below.
    ASSERT_GE(chosen(), 0);
    EXPECT_EQ(combo->GetValue(), combo->GetString(static_cast<unsigned>(chosen())));
    // The radio button tells which of the two lists fills the drop-down. The chosen index counts
    // rows of that list, so it has to be looked up in the same one.
    const bool codePages = static_cast<wxRadioButton*>(dialog->FindWindow(2296))->GetValue();
    const EncodingList& shown = codePages ? kept->codePageList : kept->localeList;
    const std::u16string expected = shown[static_cast<size_t>(chosen())]->GetId();
    // The default encoding is checked in the value table; Open likewise hands it to Load apart
    // from the settings.
    EXPECT_EQ(values->String(S::kDefaultEncoding), expected);
}

} // namespace
