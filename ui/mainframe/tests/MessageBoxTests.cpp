// The program's own message box.
#include "ui/mainframe/MessageBox.h"
#include "ui/mainframe/tests/support/DialogTestFixture.h"

#include <wx/button.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include <string>

using namespace ondrix::konfa;
using namespace ondrix::konfa::testing;

namespace {

struct SetCase {
    uint32_t set;
    std::vector<int> ids;
    std::vector<std::string> labels;
    int escape;  // what Escape gives, 0: nothing
    bool closes; // whether the close request ends the box (with IDCANCEL)
};

const std::vector<SetCase> kSets = {
    {MB_OK, {IDOK}, {"OK"}, IDOK, false},
    {MB_OKCANCEL, {IDOK, IDCANCEL}, {"OK", "Cancel"}, IDCANCEL, true},
    {MB_ABORTRETRYIGNORE, {IDABORT, IDRETRY, IDIGNORE}, {"&Abort", "&Retry", "&Ignore"}, 0, false},
    {MB_YESNOCANCEL, {IDYES, IDNO, IDCANCEL}, {"&Yes", "&No", "Cancel"}, IDCANCEL, true},
    {MB_YESNO, {IDYES, IDNO}, {"&Yes", "&No"}, 0, false},
    {MB_RETRYCANCEL, {IDRETRY, IDCANCEL}, {"&Retry", "Cancel"}, IDCANCEL, true},
    {6, {IDOK}, {"OK"}, IDOK, false},
    {7, {IDOK}, {"OK"}, IDOK, false},
    {8, {IDOK}, {"OK"}, IDOK, false},
    {9, {IDOK}, {"OK"}, IDOK, false},
    {10, {IDOK}, {"OK"}, IDOK, false},
    {11, {IDOK}, {"OK"}, IDOK, false},
    {12, {IDOK}, {"OK"}, IDOK, false},
    {MB_YESALLNOALL,
     {IDYES, IDYESTOALL, IDNO, IDNOTOALL},
     {"&Yes", "Yes to &All", "&No", "N&o to All"},
     0,
     false},
    {MB_YESALLNOALLCANCEL,
     {IDYES, IDYESTOALL, IDNO, IDNOTOALL, IDCANCEL},
     {"&Yes", "Yes to &All", "&No", "N&o to All", "Cancel"},
     IDCANCEL,
     true},
    {MB_YESALLNO, {IDYES, IDYESTOALL, IDNO}, {"&Yes", "Yes to &All", "&No"}, 0, false},
};

TEST_F(DialogTest, EveryButtonSetListsItsButtonsInOrder) {
    for (const SetCase& c : kSets) {
        for (uint32_t help : {0u, MB_HELP}) {
            CMessageBox box(frame, "Question?", "konfa", c.set | help);
            std::vector<int> ids;
            std::vector<std::string> labels;
            for (const auto& button : box.GetButtons()) {
                ids.push_back(button.id);
                labels.push_back(button.label.ToStdString());
            }
            std::vector<int> expectedIds = c.ids;
            std::vector<std::string> expectedLabels = c.labels;
            if (help != 0) {
                expectedIds.push_back(IDHELP);
                expectedLabels.push_back("&Help");
            }
            EXPECT_EQ(ids, expectedIds) << "set " << c.set;
            EXPECT_EQ(labels, expectedLabels) << "set " << c.set;
            EXPECT_EQ(box.HasCloseBox(), c.closes) << "set " << c.set;
        }
    }
}

TEST_F(DialogTest, EnterPressesTheDefaultButtonOfEverySet) {
    const uint32_t defaults[] = {MB_DEFBUTTON1, MB_DEFBUTTON2, MB_DEFBUTTON3, MB_DEFBUTTON4};
    for (const SetCase& c : kSets) {
        for (size_t d = 0; d < c.ids.size() && d < 4; ++d) {
            CMessageBox box(frame, "Question?", "konfa", c.set | defaults[d]);
            wxWindow* focused = nullptr;
            int result = DriveModal(box, [&] { return box.DoModal(); },
                                    {[&] { FocusDialog(box); },
                                     [&] {
                                         focused = wxWindow::FindFocus();
                                         PressKey(WXK_RETURN);
                                     }});
            EXPECT_EQ(result, c.ids[d]) << "set " << c.set << " default " << d;
            EXPECT_EQ(focused, box.GetButtons()[d].button) << "set " << c.set << " default " << d;
        }
    }
}

TEST_F(DialogTest, EscapeAndTheCloseRequestEndOnlyBoxesWithAnEscapeButton) {
    for (const SetCase& c : kSets) {
        CMessageBox escaped(frame, "Question?", "konfa", c.set);
        bool openAfterEscape = false;
        int result = DriveModal(escaped, [&] { return escaped.DoModal(); },
                                {[&] { FocusDialog(escaped); }, [&] { PressKey(WXK_ESCAPE); },
                                 [&] {
                                     openAfterEscape = escaped.IsModal();
                                     if (openAfterEscape)
                                         ClickWindow(escaped.GetButtons().back().button);
                                 }});
        if (c.escape != 0) {
            EXPECT_FALSE(openAfterEscape) << "set " << c.set;
            EXPECT_EQ(result, c.escape) << "set " << c.set;
        } else {
            EXPECT_TRUE(openAfterEscape) << "set " << c.set;
            EXPECT_EQ(result, c.ids.back()) << "set " << c.set;
        }

        CMessageBox closed(frame, "Question?", "konfa", c.set);
        bool openAfterClose = false;
        result = DriveModal(closed, [&] { return closed.DoModal(); },
                            {[&] { RequestClose(closed); },
                             [&] {
                                 openAfterClose = closed.IsModal();
                                 if (openAfterClose)
                                     ClickWindow(closed.GetButtons().front().button);
                             }});
        EXPECT_EQ(openAfterClose, !c.closes) << "set " << c.set;
        EXPECT_EQ(result, c.closes ? IDCANCEL : c.ids.front()) << "set " << c.set;
    }
}

TEST_F(DialogTest, ALongLineWrapsSoTheBoxFitsTheScreen) {
    wxString line;
    for (int i = 0; i < 60; ++i)
        line += wxString::Format("word%02d ", i);
    line.Trim();
    const wxString text = "/a/folder: " + line + "\n\nSecond paragraph.";
    CMessageBox box(frame, text, "konfa", MB_YESALLNO | MB_ICONWARNING);
    box.CreateControls();
    const wxString shown = box.GetTextControl()->GetLabel();
    // The same words in the same order, only some spaces turned into line breaks.
    wxString joined = shown;
    joined.Replace("\n", " ");
    wxString expected = text;
    expected.Replace("\n", " ");
    EXPECT_EQ(joined, expected);
    EXPECT_GT(shown.Freq('\n'), text.Freq('\n'));
    EXPECT_TRUE(shown.EndsWith("\n\nSecond paragraph.")) << "the blank line between paragraphs stays";
    EXPECT_LE(box.GetSize().GetWidth(), wxGetDisplaySize().GetWidth());
}

TEST_F(DialogTest, HelpIsLastAndLeavesTheBoxOpen) {
    services->SetPromptHelpId(123);
    CMessageBox box(frame, "Question?", "konfa", MB_YESNO | MB_HELP);
    bool open = false;
    int result = DriveModal(box, [&] { return box.DoModal(); },
                            {[&] { ClickControl(box, IDHELP); }, [&] { open = box.IsModal(); },
                             [&] { ClickControl(box, IDNO); }});
    EXPECT_TRUE(open);
    EXPECT_EQ(result, IDNO);
    EXPECT_EQ(services->topics, std::vector<uint32_t>{0x30000 + 123});
}

TEST_F(DialogTest, ShowMessageBoxRecordsThePromptWhileItIsUp) {
    uint32_t during = 0;
    services->SetPromptHelpId(0);
    // The box is found as the active modal window.
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        during = services->GetPromptHelpId();
        for (wxWindow* window : wxTopLevelWindows)
            if (auto* box = dynamic_cast<CMessageBox*>(window); box != nullptr && box->IsModal())
                box->EndModal(IDOK);
    });
    timer.StartOnce(300);
    EXPECT_EQ(ShowMessageBox(frame, 776, MB_OK | MB_ICONWARNING), IDOK);
    EXPECT_EQ(during, 776u);
    EXPECT_EQ(services->GetPromptHelpId(), 0u);
}

TEST_F(DialogTest, TheBoxIsSizedByItsTextIconAndButtons) {
    // A text lower than the icon is centred on it.
    CMessageBox iconBox(frame, "one", "konfa", MB_OK | MB_ICONERROR);
    iconBox.CreateControls();
    ASSERT_NE(iconBox.GetIconControl(), nullptr);
    wxRect icon = iconBox.GetIconControl()->GetRect();
    wxRect text = iconBox.GetTextControl()->GetRect();
    if (text.height < icon.height) {
        EXPECT_NEAR(text.y + text.height / 2.0, icon.y + icon.height / 2.0, 1.0);
    }
    EXPECT_GT(text.x, icon.GetRight());

    // Three lines, however they are separated; a separator at the end adds none.
    CMessageBox lines(frame, "first\r\nsecond\nthird\r\n", "konfa", MB_OK);
    lines.CreateControls();
    EXPECT_EQ(lines.GetTextControl()->GetLabelText(), "first\nsecond\nthird");

    // An ampersand is shown as it is, never taken for an access key.
    CMessageBox ampersand(frame, "Save & close?", "konfa", MB_OK);
    ampersand.CreateControls();
    EXPECT_EQ(ampersand.GetTextControl()->GetLabelText(), "Save & close?");
    EXPECT_EQ(ampersand.GetTextControl()->GetLabel(), "Save && close?");

    // Five buttons and a short text: as wide as the button row and the margins.
    CMessageBox five(frame, "?", "konfa", MB_YESALLNOALLCANCEL);
    five.CreateControls();
    const auto& buttons = five.GetButtons();
    int row = buttons.back().button->GetRect().GetRight() - buttons.front().button->GetRect().GetLeft() + 1;
    int margin = five.ConvertDialogToPixels(wxSize(7, 7)).x;
    EXPECT_EQ(five.GetClientSize().x, row + 2 * margin);
    EXPECT_EQ(buttons.front().button->GetRect().GetLeft(), margin);

    // A long line makes the box wider than its row, the row centred.
    CMessageBox wide(frame, wxString('x', 200), "konfa", MB_OK);
    wide.CreateControls();
    wxRect ok = wide.GetButtons().front().button->GetRect();
    EXPECT_GT(wide.GetClientSize().x, 2 * ok.width);
    EXPECT_NEAR(ok.x + ok.width / 2.0, wide.GetClientSize().x / 2.0, 1.0);

    CMessageBox topmost(frame, "?", "konfa", MB_OK | MB_SYSTEMMODAL);
    EXPECT_TRUE(topmost.IsTopmost());
    EXPECT_FALSE(wide.IsTopmost());
}

TEST_F(DialogTest, ADefaultBeyondTheLastButtonMakesNoneDefault) {
    CMessageBox box(frame, "?", "konfa", MB_OKCANCEL | MB_DEFBUTTON4);
    box.CreateControls();
    for (const auto& button : box.GetButtons())
        EXPECT_NE(box.GetDefaultItem(), button.button);
}

} // namespace
