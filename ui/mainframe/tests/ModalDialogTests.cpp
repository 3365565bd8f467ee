// The bases of every modal dialog.
#include "ui/mainframe/DialogServices.h"
#include "ui/mainframe/ModalDialog.h"
#include "ui/mainframe/tests/support/DialogDriver.h"

#include "foundation/StringTable.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <memory>
#include <stdexcept>

using namespace ondrix::konfa;
using namespace ondrix::konfa::testing;

namespace {

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ondrix::base::SetCurrentResourceModule(ondrix::base::LoadLanguageStrings(2057));
        services = std::make_shared<CRecordingDialogServices>();
        SetDialogServices(services);
    }
    void TearDown() override {
        SetDialogServices(nullptr);
        Settle(3);
    }
    std::shared_ptr<CRecordingDialogServices> services;
};

// A dialog with one edit field and OK, Cancel and Help.
class EditDialog : public CKonfaModalDialog {
public:
    explicit EditDialog(wxWindow* parent, bool cancel = true) : CKonfaModalDialog(parent, 60) {
        auto* content = new wxBoxSizer(wxVERTICAL);
        edit = new wxTextCtrl(this, 2010, "");
        content->Add(edit, 0, wxEXPAND | wxBOTTOM, Gap());
        content->Add(MakeStandardButtons(true, cancel, true), 0, wxEXPAND);
        SetDialogSizer(content);
    }
    wxTextCtrl* edit;
};

class ResizableDialog : public CLayoutManagerT<> {
public:
    explicit ResizableDialog(wxWindow* parent) : CLayoutManagerT<>(parent, 93) {
        auto* content = new wxBoxSizer(wxVERTICAL);
        list = new wxTextCtrl(this, 2204, "", wxDefaultPosition, wxSize(200, 100), wxTE_MULTILINE);
        content->Add(list, 1, wxEXPAND | wxBOTTOM, Gap());
        content->Add(MakeStandardButtons(), 0, wxEXPAND);
        SetDialogSizer(content);
    }
    wxTextCtrl* list;
};

struct TwoFrames {
    TwoFrames() {
        first = new wxFrame(nullptr, wxID_ANY, "first", wxPoint(0, 0), wxSize(300, 200));
        second = new wxFrame(nullptr, wxID_ANY, "second", wxPoint(400, 0), wxSize(300, 200));
        field = new wxTextCtrl(first, wxID_ANY, "");
        first->Show();
        second->Show();
        Settle();
    }
    ~TwoFrames() {
        first->Destroy();
        second->Destroy();
        Settle(3);
    }
    wxFrame* first;
    wxFrame* second;
    wxTextCtrl* field;
};

TEST_F(DialogTest, OtherFramesAreDisabledWhileTheDialogRunsAndEnabledAfterwards) {
    TwoFrames frames;
    EditDialog dialog(frames.first);
    bool secondEnabledDuring = true;
    int result = DriveModal(dialog, [&] { return dialog.DoModal(); },
                            {[&] { secondEnabledDuring = frames.second->IsEnabled(); },
                             [&] { FocusDialog(dialog); }, [&] { PressKey(WXK_ESCAPE); }});
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_FALSE(secondEnabledDuring);
    EXPECT_TRUE(frames.first->IsEnabled());
    EXPECT_TRUE(frames.second->IsEnabled());
}

TEST_F(DialogTest, FramesAreEnabledAgainWhenTheModalLoopEndsByAnException) {
    TwoFrames frames;
    EditDialog dialog(frames.first);
    bool secondEnabledDuring = true;
    auto throwInLoop = [&] {
        secondEnabledDuring = frames.second->IsEnabled();
        dialog.CallAfter([] { throw std::runtime_error("handler failed"); });
    };
    EXPECT_THROW(DriveModal(dialog, [&] { return dialog.DoModal(); }, {throwInLoop}), std::runtime_error);
    Settle();
    EXPECT_FALSE(secondEnabledDuring);
    EXPECT_FALSE(dialog.IsModal());
    EXPECT_TRUE(frames.first->IsEnabled());
    EXPECT_TRUE(frames.second->IsEnabled());
    // The program goes on: another dialog runs and ends normally.
    EditDialog next(frames.first);
    EXPECT_EQ(DriveModal(next, [&] { return next.DoModal(); }, {[&] { ClickControl(next, IDOK); }}), IDOK);
}

TEST_F(DialogTest, FocusGoesBackToTheWindowThatHadItUnlessItWasDestroyed) {
    TwoFrames frames;
    frames.field->SetFocus();
    Settle();
    ASSERT_EQ(wxWindow::FindFocus(), frames.field);
    {
        EditDialog dialog(frames.first);
        DriveModal(dialog, [&] { return dialog.DoModal(); },
                   {[&] { FocusDialog(dialog); }, [&] { TypeText("12"); }, [&] { PressKey(WXK_RETURN); }});
        EXPECT_EQ(dialog.edit->GetValue(), "12");
    }
    Settle();
    EXPECT_EQ(wxWindow::FindFocus(), frames.field);

    auto* doomed = new wxTextCtrl(frames.first, wxID_ANY, "", wxPoint(0, 40));
    doomed->SetFocus();
    Settle();
    EditDialog dialog(frames.first);
    int result = DriveModal(dialog, [&] { return dialog.DoModal(); },
                            {[&] { doomed->Destroy(); }, [&] { ClickControl(dialog, IDOK); }});
    EXPECT_EQ(result, IDOK);
}

TEST_F(DialogTest, HelpOpensTheDialogsTopicAndF1ThePromptsWhileAMessageBoxIsUp) {
    TwoFrames frames;
    EditDialog dialog(frames.first);
    DriveModal(dialog, [&] { return dialog.DoModal(); },
               {[&] { ClickControl(dialog, kHelpButtonId); }, [&] { FocusDialog(dialog); },
                [&] { PressKey(WXK_F1); }, [&] { services->SetPromptHelpId(776); }, [&] { PressKey(WXK_F1); },
                [&] { services->SetPromptHelpId(0); }, [&] { ClickControl(dialog, IDCANCEL); }});
    EXPECT_EQ(services->topics, (std::vector<uint32_t>{0x2003C, 0x2003C, 0x30000 + 776}));
}

// Without the documentation installed, the Help button says so instead of doing nothing.
TEST_F(DialogTest, HelpWithoutTheDocumentationSaysItIsNotInstalled) {
    std::vector<std::u16string> told;
    SetDialogServices(std::make_shared<CHelpNotInstalledDialogServices>(
        [&](const std::u16string& text) { told.push_back(text); }));
    TwoFrames frames;
    EditDialog dialog(frames.first);
    DriveModal(dialog, [&] { return dialog.DoModal(); },
               {[&] { ClickControl(dialog, kHelpButtonId); }, [&] { ClickControl(dialog, IDCANCEL); }});
    EXPECT_EQ(told, std::vector<std::u16string>{u"Help is not installed."});
}

TEST_F(DialogTest, TheCloseRequestCancelsOnlyWhereThereIsACancelButton) {
    TwoFrames frames;
    EditDialog withCancel(frames.first);
    EXPECT_EQ(
        DriveModal(withCancel, [&] { return withCancel.DoModal(); }, {[&] { RequestClose(withCancel); }}),
        IDCANCEL);

    EditDialog withoutCancel(frames.first, false);
    bool stillOpen = false;
    int result = DriveModal(withoutCancel, [&] { return withoutCancel.DoModal(); },
                            {[&] { RequestClose(withoutCancel); }, [&] { FocusDialog(withoutCancel); },
                             [&] { PressKey(WXK_ESCAPE); }, [&] { stillOpen = withoutCancel.IsModal(); },
                             [&] { ClickControl(withoutCancel, IDOK); }});
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(result, IDOK);
}

TEST_F(DialogTest, AResizableDialogKeepsBetweenItsDesignedSizeAndTheWorkArea) {
    TwoFrames frames;
    ResizableDialog dialog(frames.first);
    wxSize designed, shrunk, grown, back, listDesigned, listGrown;
    wxPoint okDesigned, okGrown;
    DriveModal(dialog, [&] { return dialog.DoModal(); },
               {[&] {
                    designed = dialog.GetSize();
                    listDesigned = dialog.list->GetSize();
                    okDesigned = dialog.FindWindow(IDOK)->GetPosition();
                    dialog.SetSize(designed.x / 2, designed.y / 2);
                },
                [&] {
                    shrunk = dialog.GetSize();
                    dialog.SetSize(designed.x + 120, designed.y + 80);
                },
                [&] {
                    grown = dialog.GetSize();
                    listGrown = dialog.list->GetSize();
                    okGrown = dialog.FindWindow(IDOK)->GetPosition();
                    dialog.SetSize(1, 1);
                },
                [&] {
                    back = dialog.GetSize();
                    ClickControl(dialog, IDOK);
                }});
    EXPECT_EQ(dialog.GetMaxTrackSize(), GetPrimaryWorkAreaSize());
    EXPECT_EQ(dialog.GetMinSize(), designed);
    EXPECT_EQ(shrunk, designed);
    EXPECT_EQ(grown, wxSize(designed.x + 120, designed.y + 80));
    // The list stretches with the dialog; the buttons keep to the bottom right.
    EXPECT_EQ(listGrown, wxSize(listDesigned.x + 120, listDesigned.y + 80));
    EXPECT_EQ(okGrown, okDesigned + wxPoint(120, 80));
    EXPECT_EQ(back, designed);
}

TEST(FileTypeExtension, FollowsTheFiltersLiteralExtensionOnly) {
    const wxString filter =
        "Text files|*.txt;*.text|Web pages|*.htm;*.html|All files|*|Any|*.*|Sources|*.c?p|Empty||";
    struct Case {
        int index;
        const char* name;
        const char* expected; // nullptr: unchanged
    } cases[] = {
        {0, "report.htm", "report.txt"}, {1, "report.txt", "report.htm"},     {2, "report.htm", nullptr},
        {3, "report.htm", nullptr},      {4, "report.htm", nullptr},          {5, "report.htm", nullptr},
        {6, "report.htm", nullptr},      {-1, "report.htm", nullptr},         {0, "report", "report.txt"},
        {0, ".profile", ".profile.txt"}, {0, "a.b/report", "a.b/report.txt"}, {0, "x.tar.gz", "x.tar.txt"},
    };
    for (const Case& c : cases) {
        std::optional<wxString> result = FollowFileTypeExtension(filter, c.index, c.name);
        if (c.expected == nullptr)
            EXPECT_FALSE(result.has_value()) << c.index << " " << c.name;
        else
            EXPECT_EQ(result.value_or("(none)"), c.expected) << c.index << " " << c.name;
    }
}

} // namespace
