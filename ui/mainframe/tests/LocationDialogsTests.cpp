// The location dialogs: passwords masked and kept out of the history, recent comparisons, cancelling.
#include "ui/framework/UiText.h"
#include "ui/mainframe/DialogServices.h"
#include "ui/mainframe/FileDialogs.h"
#include "ui/mainframe/LocationText.h"
#include "ui/mainframe/UrlDialogs.h"
#include "ui/mainframe/tests/support/DialogDriver.h"
#include "ui/mainframe/tests/support/EntryPointDriver.h"

#include "foundation/StringTable.h"
#include "settings/KonfaConfig.h"
#include "tests/support/LocalFileSystemFake.h"

#include <gtest/gtest.h>

#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/frame.h>
#include <wx/radiobut.h>

#include <memory>

using namespace ondrix::konfa;
using namespace ondrix::konfa::testing;

namespace {

const std::u16string kMask = u"\u2022\u2022\u2022\u2022\u2022\u2022";

// The text of a history setting: each entry's sides as {location, present}.
std::u16string HistoryText(const std::vector<std::vector<std::u16string>>& entries) {
    std::u16string encoding = GetDefaultEncoding()->GetId();
    std::string count = std::to_string(entries.size());
    std::u16string text = u"1\n" + std::u16string(count.begin(), count.end()) + u"\n";
    for (const auto& entry : entries) {
        for (size_t side = 0; side < 3; ++side) {
            if (side < entry.size())
                text += u"T" + entry[side] + u"\n";
            else
                text += u"F\n";
            text += encoding + u"\n";
        }
    }
    return text;
}

std::vector<wxString> ListOf(wxComboBox* combo) {
    std::vector<wxString> items;
    for (unsigned i = 0; i < combo->GetCount(); ++i)
        items.push_back(combo->GetString(i));
    return items;
}

class LocationDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        ondrix::base::SetCurrentResourceModule(ondrix::base::LoadLanguageStrings(2057));
        services = std::make_shared<CRecordingDialogServices>();
        SetDialogServices(services);
        fileSystem->RegisterPluginScheme(u"ftp", u"/");
        frame = new wxFrame(nullptr, wxID_ANY, "comparison", wxPoint(0, 0), wxSize(400, 300));
        frame->Show();
        Settle();
    }
    void TearDown() override {
        SetDialogServices(nullptr);
        frame->Destroy();
        Settle(3);
    }

    std::shared_ptr<CRecordingDialogServices> services;
    ::konfa::testing::ScopedLocalFileSystem fileSystem;
    CKonfaConfig config;
    wxFrame* frame = nullptr;
};

TEST(LocationText, PasswordsAreMaskedOnScreenAndComeBackForTheSameUserAndHost) {
    EXPECT_EQ(MaskUrlPasswords(u"ftp://anna:s3cret@host/a.txt"), u"ftp://anna:" + kMask + u"@host/a.txt");
    EXPECT_EQ(MaskUrlPasswords(u"/home/anna/a:b@c.txt"), u"/home/anna/a:b@c.txt");
    EXPECT_EQ(MaskUrlPasswords(u"ftp://host:21/a@b.txt"), u"ftp://host:21/a@b.txt");
    const std::vector<std::u16string> known{u"ftp://anna:s3cret@host/a.txt", u"sftp://bo:pw@other:22/x"};
    struct Case {
        std::u16string shown;
        std::u16string bound;
    } cases[] = {
        // the path changed after masking: the password stays
        {u"ftp://anna:" + kMask + u"@host/dir/b.txt", u"ftp://anna:s3cret@host/dir/b.txt"},
        {u"sftp://bo:" + kMask + u"@other:22/y", u"sftp://bo:pw@other:22/y"},
        // another user or host gets nobody's password
        {u"ftp://eve:" + kMask + u"@host/a.txt", u"ftp://eve:" + kMask + u"@host/a.txt"},
        {u"ftp://anna:" + kMask + u"@elsewhere/a.txt", u"ftp://anna:" + kMask + u"@elsewhere/a.txt"},
        // a password typed in plain is the user's
        {u"ftp://anna:new@host/a.txt", u"ftp://anna:new@host/a.txt"},
        {u"/tmp/plain.txt", u"/tmp/plain.txt"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RestoreUrlPasswords(c.shown, known), c.bound) << ToWx(c.shown);
}

TEST(LocationText, TheHistorySettingGivesItsEntriesInOrder) {
    std::u16string text = u"1\n2\nT/a\n2::1::2::0\nT/b\n2::1::2::0\nF\n2::1::2::0\n"
                          u"T/c\nx\nT/d\nx\nT/e\nx\n";
    auto entries = ReadRecentComparisons(text, 20);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].locations[0], u"/a");
    EXPECT_TRUE(entries[0].present[1]);
    EXPECT_FALSE(entries[0].present[2]);
    EXPECT_EQ(entries[1].locations[2], u"/e");
    EXPECT_TRUE(entries[1].present[2]);
    EXPECT_EQ(ReadRecentComparisons(u"1\n0\n", 20).size(), 0u);
    EXPECT_EQ(ReadRecentComparisons(u"", 20).size(), 0u);
    // A text cut short gives the entries it holds; the limit caps the count.
    EXPECT_EQ(ReadRecentComparisons(text.substr(0, text.size() - 6), 20).size(), 2u);
    EXPECT_EQ(ReadRecentComparisons(text, 1).size(), 1u);
}

TEST_F(LocationDialogs, TheListHoldsTheFiveMostRecentComparisonsEachLocationOnce) {
    config.SetString(192, HistoryText({{u"/w/a.txt", u"/w/b.txt"},
                                       {u"/w/a.txt", u"/w/c.txt", u"/w/base.txt"},
                                       {u"ftp://anna:s3cret@host/d.txt", u"/w/b.txt"},
                                       {u"/w/e.txt", u"/w/f.txt"},
                                       {u"/w/g.txt", u"/w/A.txt"},
                                       {u"/w/old.txt", u"/w/older.txt"}}));
    COpenFileUrlDialog dialog(frame, u"", GetDefaultEncoding(), config);
    std::vector<wxString> listed;
    wxString shown = "unset";
    int result = DriveModal(dialog, [&] { return dialog.DoModal(); },
                            {[&] {
                                 listed = ListOf(dialog.GetLocationCombo());
                                 shown = dialog.GetLocationCombo()->GetValue();
                             },
                             [&] { FocusDialog(dialog); }, [&] { PressKey(WXK_ESCAPE); }});
    EXPECT_EQ(result, IDCANCEL);
    const std::vector<wxString> expected{
        "/w/a.txt", "/w/b.txt", "/w/c.txt", "/w/base.txt", ToWx(u"ftp://anna:" + kMask + u"@host/d.txt"),
        "/w/e.txt", "/w/f.txt", "/w/g.txt", "/w/A.txt"};
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(shown, "");
    EXPECT_EQ(dialog.location, u"");
}

TEST_F(LocationDialogs, ATypedPasswordIsMaskedButKeptForTheBindAndLeftOutOfTheHistory) {
    std::vector<std::u16string> locations{u"/w/left.txt", u"/w/right.txt"};
    auto utf16 = GetEncoding(1200, true);
    std::vector<std::shared_ptr<CharacterEncoding>> encodings{GetDefaultEncoding(), utf16};
    const std::u16string typed = u"ftp://anna:s3cret@example.org/dir/a.txt";
    wxString shownAfterTab;
    int result = DriveEntryPoint(
        [&] { return ShowOpenFileUrlDialog(frame, locations, encodings, 1, config); },
        {[&](wxDialog& dialog) { FocusDialog(dialog); },
         [&](wxDialog& dialog) {
             // the initial location is the side's, all selected: typing replaces it
             dialog.FindWindow(COpenFileUrlDialog::IDC_LOCATION)->SetFocus();
             static_cast<wxComboBox*>(dialog.FindWindow(COpenFileUrlDialog::IDC_LOCATION))->SelectAll();
         },
         [&](wxDialog&) { TypeText(ToWx(typed)); }, [&](wxDialog&) { PressKey(WXK_TAB); },
         [&](wxDialog& dialog) {
             shownAfterTab =
                 static_cast<wxComboBox*>(dialog.FindWindow(COpenFileUrlDialog::IDC_LOCATION))->GetValue();
         },
         [&](wxDialog& dialog) { ClickControl(dialog, IDOK); }});
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(shownAfterTab, ToWx(u"ftp://anna:" + kMask + u"@example.org/dir/a.txt"));
    EXPECT_EQ(locations[1], typed);
    EXPECT_EQ(locations[0], u"/w/left.txt");
    EXPECT_TRUE(IsSameEncodingEntry(encodings[1].get(), utf16.get()));

    COpenFileUrlDialog dialog(frame, typed, utf16, config);
    wxString shownAtStart;
    EXPECT_EQ(DriveModal(dialog, [&] { return dialog.DoModal(); },
                         {[&] { shownAtStart = dialog.GetLocationCombo()->GetValue(); },
                          [&] { ClickControl(dialog, IDOK); }}),
              IDOK);
    EXPECT_EQ(shownAtStart, ToWx(u"ftp://anna:" + kMask + u"@example.org/dir/a.txt"));
    EXPECT_EQ(dialog.location, typed);
    EXPECT_EQ(dialog.GetLocationForHistory(), u"ftp://anna@example.org/dir/a.txt");
}

TEST_F(LocationDialogs, EscapeAndTheCloseRequestChangeNoSide) {
    for (bool escape : {true, false}) {
        std::vector<std::u16string> locations{u"/w/left.txt", u"/w/right.txt"};
        std::vector<std::shared_ptr<CharacterEncoding>> encodings{GetDefaultEncoding(), GetDefaultEncoding()};
        int result = DriveEntryPoint(
            [&] { return ShowOpenFileUrlDialog(frame, locations, encodings, 0, config); },
            {[&](wxDialog& dialog) { FocusDialog(dialog); }, [&](wxDialog&) { TypeText("/w/other.txt"); },
             [&](wxDialog& dialog) {
                 if (escape)
                     PressKey(WXK_ESCAPE);
                 else
                     RequestClose(dialog);
             }});
        EXPECT_EQ(result, IDCANCEL);
        EXPECT_EQ(locations[0], u"/w/left.txt");
    }
}

TEST_F(LocationDialogs, TheFolderDialogHasNoEncodingAndReturnsTheLocationAsTyped) {
    config.SetString(193, HistoryText({{u"/srv/left", u"/srv/right"}}));
    auto utf32 = GetEncoding(12000, false);
    COpenFolderUrlDialog dialog(frame, u"", utf32, config);
    std::vector<wxString> listed;
    int result = DriveModal(dialog, [&] { return dialog.DoModal(); },
                            {[&] { listed = ListOf(dialog.GetLocationCombo()); },
                             [&] { FocusDialog(dialog); }, [&] { dialog.GetLocationCombo()->SetFocus(); },
                             [&] { TypeText("ftp://host/not checked/"); }, [&] { PressKey(WXK_RETURN); }});
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(listed, (std::vector<wxString>{"/srv/left", "/srv/right"}));
    EXPECT_EQ(dialog.FindWindow(CUrlDialog::IDC_ENCODING), nullptr);
    EXPECT_EQ(dialog.location, u"ftp://host/not checked/");
    EXPECT_EQ(dialog.chosenEncoding, utf32);
}

TEST_F(LocationDialogs, SavingOffersTheLineEndingsAndTheCodePageListReturnsTheDefault) {
    auto defaultEncoding = GetDefaultEncoding();
    std::u16string out;
    LineEndingStyle style = LineEndingAsIs;
    auto encoding = GetEncoding(1200, true);
    wxString lineEndingAtStart;
    std::vector<wxString> lineEndings;
    int result = DriveEntryPoint(
        [&] { return ShowSaveFileUrlDialog(frame, u"/w/left.txt", out, style, encoding, config); },
        {[&](wxDialog& dialog) {
             auto* choice = static_cast<wxChoice*>(dialog.FindWindow(CUrlDialog::IDC_LINE_ENDING));
             lineEndingAtStart = choice->GetStringSelection();
             for (unsigned i = 0; i < choice->GetCount(); ++i)
                 lineEndings.push_back(choice->GetString(i));
         },
         [&](wxDialog& dialog) { ClickControl(dialog, CUrlDialog::IDC_BY_CODE_PAGE); },
         [&](wxDialog& dialog) {
             // Unix line endings, picked in the list
             auto* choice = static_cast<wxChoice*>(dialog.FindWindow(CUrlDialog::IDC_LINE_ENDING));
             choice->SetSelection(2);
         },
         [&](wxDialog& dialog) { FocusDialog(dialog); },
         [&](wxDialog& dialog) { dialog.FindWindow(CSaveFileUrlDialog::IDC_LOCATION)->SetFocus(); },
         [&](wxDialog&) { PressKey(WXK_END); }, [&](wxDialog&) { TypeText(".bak"); },
         [&](wxDialog&) { PressKey(WXK_RETURN); }});
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(lineEndingAtStart, "Keep as they are");
    EXPECT_EQ(lineEndings, (std::vector<wxString>{"Keep as they are", "Windows (CR LF)",
                                                  "Unix and macOS (LF)", "Classic Mac (CR)"}));
    EXPECT_EQ(out, u"/w/left.txt.bak");
    EXPECT_EQ(style, LineEndingLf);
    EXPECT_TRUE(IsSameEncodingEntry(encoding.get(), defaultEncoding.get()));
}

TEST_F(LocationDialogs, EachDialogOpensItsOwnHelpTopic) {
    COpenFileUrlDialog file(frame, u"", nullptr, config);
    COpenFolderUrlDialog folder(frame, u"", nullptr, config);
    CSaveFileUrlDialog save(frame, u"", nullptr, config);
    for (CUrlDialog* dialog : std::initializer_list<CUrlDialog*>{&file, &folder, &save})
        DriveModal(*dialog, [&] { return dialog->DoModal(); },
                   {[&] { ClickControl(*dialog, kHelpButtonId); }, [&] { ClickControl(*dialog, IDCANCEL); }});
    EXPECT_EQ(services->topics, (std::vector<uint32_t>{0x2004A, 0x2004C, 0x2005F}));
    // Without an encoding the encoding row is there but cannot be used.
    EXPECT_FALSE(file.FindWindow(CUrlDialog::IDC_ENCODING)->IsEnabled());
    EXPECT_EQ(file.chosenEncoding, nullptr);
}

} // namespace
