// Small dialogs other windows show.
#include "ui/framework/UiText.h"
#include "ui/mainframe/SmallDialogs.h"
#include "ui/mainframe/tests/support/DialogTestFixture.h"

#include "ui/framework/ClipboardText.h"
#include "ui/mainframe/DialogTexts.h"

#include <wx/spinbutt.h>
#include <wx/textctrl.h>

#include <memory>

using namespace ondrix::konfa;
using namespace ondrix::konfa::testing;

namespace {

// Opens the small dialogs one after another, works them with simulated keys and clicks, and checks
// the return code and the values left in the dialog afterwards. A test fills the dialog's public
// fields, hands DriveModal a list of steps to run while DoModal blocks, and reads the same fields
// once it has returned. Text fields are reached by their control id through an unchecked cast, so
// the id must be that of a text control. What can be seen only while a dialog is open is copied to
// locals inside a step and compared after the loop. The overviews dialog is opened by the function
// under test itself, so a timer finds and closes it instead.
wxTextCtrl* Edit(wxDialog& dialog, int id) {
    return static_cast<wxTextCtrl*>(dialog.FindWindow(id));
}

// Types both values of a hint dialog (tabbing from the first field to the second) and presses Enter.
std::vector<DialogStep> EnterHint(CAddHintDialog& dialog, const wxString& first, const wxString& second) {
    // The steps run after this function has returned. The dialog is therefore captured by
    // reference to the caller's object, which must outlive them, and the two texts are captured by
    // value. Each field is selected as a whole before typing, so the text replaces the starting
    // value instead of joining it.
    return {[&dialog] { FocusDialog(dialog); },
            [&dialog] { Edit(dialog, dialog.firstEditId)->SetFocus(); },
            [&dialog] { PressKey('A', wxMOD_CONTROL); },
            [first] { TypeText(first); },
            [] { PressKey(WXK_TAB); }, // to the spin buttons of the first field
            [&dialog] { Edit(dialog, dialog.secondEditId)->SetFocus(); },
            [&dialog] { Edit(dialog, dialog.secondEditId)->SelectAll(); },
            [second] { TypeText(second); },
            [] { PressKey(WXK_RETURN); }};
}

// One pair of typed texts with its outcome. The two values are compared only when the pair is
// accepted and the message only when it is refused, so the unused ones are 0 or nullptr.
struct HintCase {
    bool offsets;
    uint64_t maximum;
    const char* first;
    const char* second;
    bool accepted;
    uint64_t firstValue;
    uint64_t secondValue;
    const char* message; // the refusal shown
};

TEST_F(DialogTest, AddHintAcceptsValuesInRangeAndRefusesOthersWithTheirMessage) {
    // Lines count from 1 and reach one past the maximum, so 120 lets 121 through and stops 122.
    // Offsets count from 0 and stop at the maximum itself: FF passes with 255 but not with 254.
    // Limits in the offset message are padded to eight digits, 254 giving 000000FE, and longer
    // ones are shown in full. Seventeen hexadecimal digits do not fit in 64 bits, so that text is
    // refused as no number and not as out of range.
    const HintCase cases[] = {
        {false, 120, "1", "121", true, 1, 121, nullptr},
        {false, 120, "0", "5", false, 0, 0, "Enter a whole number from 1 to 121."},
        {false, 120, "5", "122", false, 0, 0, "Enter a whole number from 1 to 121."},
        {false, 120, "five", "1", false, 0, 0, "Enter a positive whole number."},
        {true, 255, "FF", "ff", true, 255, 255, nullptr},
        {true, 254, "0", "FF", false, 0, 0, "Enter a hexadecimal number from 00000000 to 000000FE."},
        {true, 0x1'2345'6789ULL, "100000000", "12345678A", false, 0, 0,
         "Enter a hexadecimal number from 00000000 to 123456789."},
        {true, 0x1'2345'6789ULL, "100000000", "0x123456789", true, 0x1'0000'0000ULL, 0x1'2345'6789ULL,
         nullptr},
        {true, UINT64_MAX, "FFFFFFFFFFFFFFFF", "10000000000000000", false, 0, 0,
         "The text is not a hexadecimal number."},
        {true, 255, "zz", "1", false, 0, 0, "The text is not a hexadecimal number."},
    };
    for (const HintCase& c : cases) {
        std::unique_ptr<CAddHintDialog> dialog(c.offsets ? CAddHintDialog::CreateOffsets(frame)
                                                         : CAddHintDialog::CreateLines(frame));
        dialog->firstMaximum = dialog->secondMaximum = c.maximum;
        // Both fields start at the lowest value their kind allows, 0 for offsets and 1 for lines.
        dialog->firstValue = dialog->secondValue = c.offsets ? 0 : 1;
        wxString shown;
        std::vector<DialogStep> steps = EnterHint(*dialog, c.first, c.second);
        // A refusal leaves the hint dialog open behind its message box. Three more steps are
        // needed then: read the box, answer it, and leave the dialog with Escape, which is why a
        // refused pair ends with IDCANCEL.
        if (!c.accepted) {
            steps.push_back([&] { shown = ShowingMessageBoxText(); });
            steps.push_back([] { AnswerMessageBox(); });
            steps.push_back([] { PressKey(WXK_ESCAPE); });
        }
        int result = DriveModal(
            *dialog, [&] { return dialog->DoModal(); }, steps);
        // The trace names the typed pair for the expectations after it, since a failure inside the
        // loop would not otherwise tell which row it came from.
        SCOPED_TRACE(std::string(c.first) + " / " + c.second);
        if (c.accepted) {
            EXPECT_EQ(result, IDOK);
            EXPECT_EQ(dialog->firstValue, c.firstValue);
            EXPECT_EQ(dialog->secondValue, c.secondValue);
        } else {
            EXPECT_EQ(result, IDCANCEL);
            EXPECT_EQ(shown, c.message);
        }
    }
}

TEST_F(DialogTest, AddHintStartsWithTheCallersValuesAndItsArrowsStayInRange) {
    std::unique_ptr<CAddHintDialog> dialog(CAddHintDialog::CreateOffsets(frame));
    // The value and its maximum are above 32 bits, so an arrow that worked in 32 bits would lose
    // the leading digit.
    dialog->firstMaximum = 0x1'0000'0001ULL;
    dialog->secondMaximum = 3;
    dialog->firstValue = 0x1'0000'0000ULL;
    dialog->secondValue = 0;
    // Builds the event an arrow sends and passes it straight to the button's handler. It is
    // handled before the lambda returns, so several presses can follow each other within one step.
    auto spin = [&](int id, bool up) {
        wxSpinEvent event(up ? wxEVT_SPIN_UP : wxEVT_SPIN_DOWN, id);
        auto* button = dialog->FindWindow(id);
        event.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(event);
    };
    wxString firstShown, firstAfter, secondAfter;
    int result = DriveModal(*dialog, [&] { return dialog->DoModal(); },
                            {[&] {
                                 firstShown = Edit(*dialog, 2186)->GetValue();
                                 // The first press goes from 100000000 to the maximum, 100000001,
                                 // and the other two must leave it there.
                                 for (int i = 0; i < 3; ++i)
                                     spin(2187, true);
                                 // The second field is at 0 already. Stepping down must stop
                                 // there, because an unsigned value would wrap round to the
                                 // largest number.
                                 spin(2276, false);
                             },
                             [&] {
                                 firstAfter = Edit(*dialog, 2186)->GetValue();
                                 secondAfter = Edit(*dialog, 2275)->GetValue();
                                 ClickControl(*dialog, IDOK);
                             }});
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(firstShown, "100000000");
    EXPECT_EQ(firstAfter, "100000001");
    EXPECT_EQ(secondAfter, "0");
    // OK brings the values reached with the arrows back into the dialog's fields, just as it does
    // with typed ones.
    EXPECT_EQ(dialog->firstValue, 0x1'0000'0001ULL);
    EXPECT_EQ(dialog->secondValue, 0u);
}

TEST_F(DialogTest, AddHintPairGivesThePairChosenWithTheKeysAndKeepsItsValueOnCancel) {
    struct PairCase {
        int initial;
        int key; // pressed on the focused button, 0 for none
        int closeKey;
        int result;
        // The pair expected in the dialog afterwards. With Escape it equals the initial one, even
        // where an arrow key had moved the choice.
        int pair;
    };
    const PairCase cases[] = {
        {0, 0, WXK_RETURN, IDOK, 0},
        {0, WXK_DOWN, WXK_RETURN, IDOK, 1},
        {1, 0, WXK_RETURN, IDOK, 1},
        {1, WXK_UP, WXK_RETURN, IDOK, 0},
        {0, WXK_DOWN, WXK_ESCAPE, IDCANCEL, 0},
        {1, WXK_UP, WXK_ESCAPE, IDCANCEL, 1},
    };
    for (const PairCase& c : cases) {
        CAddHintPairDialog dialog(frame);
        dialog.pair = c.initial;
        bool focusOnChosen = false;
        std::vector<DialogStep> steps = {[&] { FocusDialog(dialog); },
                                         [&] {
                                             wxWindow* focus = wxWindow::FindFocus();
                                             // The ids of the two buttons follow each other, so
                                             // pair 0 expects the focus on 2063 and pair 1 on
                                             // 2064. This is looked at before the arrow key, which
                                             // would move the focus.
                                             focusOnChosen =
                                                 focus != nullptr && focus->GetId() == 2063 + c.initial;
                                         }};
        if (c.key != 0)
            steps.push_back([&] { PressKey(c.key); });
        // The steps refer to the dialog and the case by reference, which holds because DriveModal
        // runs them within the same round of the loop.
        steps.push_back([&] { PressKey(c.closeKey); });
        int result = DriveModal(
            dialog, [&] { return dialog.DoModal(); }, steps);
        SCOPED_TRACE(::testing::Message() << "from " << c.initial << " key " << c.key);
        EXPECT_TRUE(focusOnChosen);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(dialog.pair, c.pair);
    }
}

TEST_F(DialogTest, BookmarkCommentIsEditedAndKeptOnlyOnOk) {
    CBookmarkComment dialog(frame);
    dialog.comment = u"old";
    // The insertion point is moved to the end first, so that the typed text follows "old" and
    // neither replaces it nor goes in front.
    int result = DriveModal(dialog, [&] { return dialog.DoModal(); },
                            {[&] { FocusDialog(dialog); }, [&] { Edit(dialog, 2035)->SetFocus(); },
                             [&] { Edit(dialog, 2035)->SetInsertionPointEnd(); },
                             [] { TypeText(" and new"); }, [] { PressKey(WXK_RETURN); }});
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(dialog.comment, u"old and new");

    // The second dialog is typed into as well, so that Escape has a change to discard.
    CBookmarkComment cancelled(frame);
    cancelled.comment = u"kept";
    result =
        DriveModal(cancelled, [&] { return cancelled.DoModal(); },
                   {[&] { FocusDialog(cancelled); }, [] { TypeText("x"); }, [] { PressKey(WXK_ESCAPE); }});
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(cancelled.comment, u"kept");
}

TEST_F(DialogTest, LaunchWarningKeepsItsBoxWhenClosedWithEscapeOrTheCloseRequest) {
    // Escape and a close request from outside are separate ways out. Both must return IDCANCEL and
    // still store the ticked box, unlike the dialogs above, which drop their edits on cancel.
    for (bool viaClose : {false, true}) {
        CLaunchWarningDialog dialog(frame);
        int result = DriveModal(dialog, [&] { return dialog.DoModal(); },
                                {[&] { ClickControl(dialog, 2381); },
                                 [&] {
                                     if (viaClose)
                                         RequestClose(dialog);
                                     else
                                         PressKey(WXK_ESCAPE);
                                 }});
        EXPECT_EQ(result, IDCANCEL);
        EXPECT_EQ(dialog.dontShowAgain, 1) << viaClose;
    }
    // Starting from a ticked box shows the other direction: the click clears it and 0 is stored,
    // so the field is written back and not merely set once.
    CLaunchWarningDialog unticked(frame);
    unticked.dontShowAgain = 1;
    EXPECT_EQ(DriveModal(unticked, [&] { return unticked.DoModal(); },
                         {[&] { ClickControl(unticked, 2381); }, [&] { ClickControl(unticked, IDOK); }}),
              IDOK);
    EXPECT_EQ(unticked.dontShowAgain, 0);
}

TEST_F(DialogTest, AboutCopiesItsInformationText) {
    CAboutDlg dialog(frame);
    // The click may leave the focus on the button, so the dialog is given the focus again before
    // Escape is pressed. Escape returns IDOK here, since there is nothing to cancel.
    int result = DriveModal(
        dialog, [&] { return dialog.DoModal(); },
        {[&] { ClickControl(dialog, 2366); }, [&] { FocusDialog(dialog); }, [] { PressKey(WXK_ESCAPE); }});
    EXPECT_EQ(result, IDOK);
    std::u16string copied = GetTextFromClipboard(true);
    EXPECT_EQ(copied, FromWx(dialog.GetInformationText()));
    EXPECT_NE(copied.find(u"konfa 7.0"), std::u16string::npos);
    EXPECT_EQ(dialog.FindWindow(kHelpButtonId), nullptr);
}

TEST_F(DialogTest, TheOverviewsShowAtTheFirstStartOnlyWithTheSettingClearedFirst) {
    settings->SetLong(75, 1);
    // A value the setting does not take, so that a dialog that was never found is told apart from
    // a setting read as 0.
    int32_t during = -1;
    wxTimer timer;
    // The function called below creates its dialog and blocks in it, so there is no object to hand
    // to DriveModal. The timer fires inside that modal loop and looks for the dialog among the
    // top-level windows.
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        for (wxWindow* window : wxTopLevelWindows)
            if (auto* dialog = dynamic_cast<CTutorialsAndOverviewsDlg*>(window);
                dialog && dialog->IsModal()) {
                // Read while the dialog is still open: 0 proves that the setting was cleared
                // before showing it and not after it closed.
                during = settings->longs[75];
                ClickControl(*dialog, 2301);
                // Closing is put off until the click has been handled in full, so the modal loop
                // does not end in the middle of this handler.
                dialog->CallAfter([dialog] { dialog->EndModal(IDOK); });
                return;
            }
        // The dialog is not up yet, so look again shortly. The timer is a one-shot, and without
        // this the dialog would stay open for good once it appeared.
        timer.StartOnce(50);
    });
    timer.StartOnce(100);
    EXPECT_TRUE(ShowTutorialsAndOverviewsAtFirstStart());
    EXPECT_EQ(during, 0);
    EXPECT_EQ(services->overviews, 1);
    timer.Stop();
    // The first call left the setting at 0, so the second returns at once and needs no timer to
    // close anything.
    EXPECT_FALSE(ShowTutorialsAndOverviewsAtFirstStart());
}

} // namespace
