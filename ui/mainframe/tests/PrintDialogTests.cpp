// The print dialog: page and margin arrows, checked values, keeping the settings, cancelling.
#include "ui/mainframe/DialogPrompts.h"
#include "ui/mainframe/DialogServices.h"
#include "ui/mainframe/PrintDlg.h"
#include "ui/mainframe/tests/support/DialogDriver.h"

#include "foundation/StringTable.h"
#include "settings/KonfaConfig.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/frame.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <memory>

using namespace ondrix::konfa;
using namespace ondrix::konfa::testing;

namespace {

// Exercises the print dialog by running it modally while a list of steps clicks and types in it,
// then compares its result code, fields and stored configuration. Each test builds a CPrintDlg on
// the fixture's frame and fills it with LoadPrintSettings before DriveModal calls DoModal. The
// fixture installs hooks first, so that messages, help topics and printer setups are recorded
// instead of opening windows. StorePrintSettings comes last, after the dialog has closed, in the
// tests that check what is kept.
wxString TextOf(wxDialog& dialog, int id) {
    return static_cast<wxTextCtrl*>(dialog.FindWindow(id))->GetValue();
}

// One click on the upper or lower arrow of a spin control.
void ClickArrow(wxDialog& dialog, int spinId, bool up) {
    // The simulator moves the real pointer, so the rectangle must be in screen coordinates. For a
    // control 100 wide and 30 high at the origin, "up" aims at x = 99 - 25 = 74 and "down" at x =
    // 25, both at y = 15, well inside the arrow meant.
    wxRect rect = dialog.FindWindow(spinId)->GetScreenRect();
    wxUIActionSimulator simulator;
    // GTK lays the arrows side by side (down, then up) when the control is wider than high
    if (rect.GetWidth() > rect.GetHeight())
        simulator.MouseMove(up ? rect.GetRight() - rect.GetWidth() / 4 : rect.GetLeft() + rect.GetWidth() / 4,
                            rect.GetTop() + rect.GetHeight() / 2);
    else
        simulator.MouseMove(rect.GetLeft() + rect.GetWidth() / 2,
                            up ? rect.GetTop() + rect.GetHeight() / 6
                               : rect.GetBottom() - rect.GetHeight() / 6);
    simulator.MouseClick();
}

// Replaces the text of an edit as a user would: go to it, select everything, type.
std::vector<DialogStep> TypeInto(wxDialog& dialog, int id, const wxString& text) {
    // The steps run after this function has returned, so the id and text are captured by value,
    // while the dialog is held by reference and must outlive the list. The two empty steps give
    // the typed text extra turns to arrive before the next action.
    return {[&dialog, id] { dialog.FindWindow(id)->SetFocus(); },
            [&dialog, id] { static_cast<wxTextCtrl*>(dialog.FindWindow(id))->SelectAll(); },
            [text] { TypeText(text); }, [] {}, [] {}};
}

// Lets a test chain TypeInto with its own steps in the order they happen. A bare braced list
// cannot be an operand, so callers have to spell out std::vector<DialogStep>{...}.
std::vector<DialogStep> operator+(std::vector<DialogStep> a, const std::vector<DialogStep>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// GoogleTest builds a new fixture for each test, so the recorded messages, the setup counter and
// the configuration start fresh every time.
class PrintDialog : public ::testing::Test {
protected:
    void SetUp() override {
        // Tests compare literal wording such as "Enter a whole number from 10 to 300.", so the
        // language is fixed here and not left to the machine.
        ondrix::base::SetCurrentResourceModule(ondrix::base::LoadLanguageStrings(2057));
        services = std::make_shared<CRecordingDialogServices>();
        SetDialogServices(services);
        // Collecting the text in place of a message box lets the step list go on after a refusal;
        // a box would wait for an answer that no step gives.
        SetDialogMessageShower([this](wxWindow*, const wxString& text) { messages.push_back(text); });
        CPrintDlg::SetPrinterSetup([this](wxWindow*) { ++printerSetups; });
        frame = new wxFrame(nullptr, wxID_ANY, "comparison", wxPoint(0, 0), wxSize(400, 300));
        frame->Show();
        Settle();
    }
    void TearDown() override {
        // The hooks capture this fixture, which dies after the test, so they are cleared before
        // anything else is taken down.
        SetDialogMessageShower(nullptr);
        CPrintDlg::SetPrinterSetup(nullptr);
        SetDialogServices(nullptr);
        // Destroy puts off deleting a top-level window until the event loop is idle, hence the
        // Settle after it. The frame is never deleted directly.
        frame->Destroy();
        Settle(3);
    }

    // Shared with the dialog code, so a test can still read the recorded help topics once the
    // dialog has closed.
    std::shared_ptr<CRecordingDialogServices> services;
    // Left at its defaults unless a test writes to it; several expected values, such as the left
    // margin of 0.5, come from those defaults.
    CKonfaConfig config;
    wxFrame* frame = nullptr;
    std::vector<wxString> messages;
    int printerSetups = 0;
};

// Zero is shown as the word "Last". Two clicks up give 1 and 2, and two clicks down go through 1
// back to 0, so the word returns and the field ends at 0.
TEST_F(PrintDialog, TheLastPageArrowsStepBetweenTheEndAndPageNumbers) {
    CPrintDlg dialog(frame);
    LoadPrintSettings(dialog, config, PrintSource::TextComparison);
    std::vector<wxString> shown;
    // Records the text between clicks, because the final value alone would not show the steps on
    // the way.
    auto look = [&] { shown.push_back(TextOf(dialog, CPrintDlg::IDC_LAST_PAGE)); };
    int result = DriveModal(dialog, [&] { return dialog.DoModal(); },
                            {look, [&] { ClickArrow(dialog, CPrintDlg::IDC_LAST_PAGE_SPIN, true); }, look,
                             [&] { ClickArrow(dialog, CPrintDlg::IDC_LAST_PAGE_SPIN, true); }, look,
                             [&] { ClickArrow(dialog, CPrintDlg::IDC_LAST_PAGE_SPIN, false); },
                             [&] { ClickArrow(dialog, CPrintDlg::IDC_LAST_PAGE_SPIN, false); }, look,
                             [&] { ClickControl(dialog, IDOK); }});
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(shown, (std::vector<wxString>{"Last", "1", "2", "Last"}));
    EXPECT_EQ(dialog.lastPage, 0);
    EXPECT_EQ(dialog.firstPage, 1);
}

// Arrows stop at their limits without a message: 7.9 goes to 8.00, 0.1 to 0.00, and 195 stays at
// 200 after two clicks. Typing may go further, up to 300, and is only checked when the dialog is
// accepted.
TEST_F(PrintDialog, MarginAndScaleArrowsClampWhileTypedValuesAreCheckedOnOK) {
    CPrintDlg dialog(frame);
    LoadPrintSettings(dialog, config, PrintSource::TextComparison);
    // Set after LoadPrintSettings, which would overwrite them, and before DoModal, so that the
    // controls open with them.
    dialog.leftMargin = 7.9;
    dialog.bottomMargin = 0.1;
    dialog.textScale = 195;
    wxString left, bottom, scale;
    bool openAfterRefusal = false;
    std::vector<DialogStep> steps{[&] { ClickArrow(dialog, CPrintDlg::IDC_LEFT_MARGIN_SPIN, true); },
                                  [&] { ClickArrow(dialog, CPrintDlg::IDC_LEFT_MARGIN_SPIN, true); },
                                  [&] { ClickArrow(dialog, CPrintDlg::IDC_BOTTOM_MARGIN_SPIN, false); },
                                  [&] { ClickArrow(dialog, CPrintDlg::IDC_SCALE_SPIN, true); },
                                  [&] { ClickArrow(dialog, CPrintDlg::IDC_SCALE_SPIN, true); },
                                  [&] {
                                      // Read before the scale is retyped below, as that replaces
                                      // the 200 the arrows left.
                                      left = TextOf(dialog, CPrintDlg::IDC_LEFT_MARGIN);
                                      bottom = TextOf(dialog, CPrintDlg::IDC_BOTTOM_MARGIN);
                                      scale = TextOf(dialog, CPrintDlg::IDC_SCALE);
                                  }};
    // 301 is one above the limit, so Enter has to leave the dialog open; that is noted before 300
    // is typed and accepted with a second Enter.
    steps =
        steps + TypeInto(dialog, CPrintDlg::IDC_SCALE, "301") +
        std::vector<DialogStep>{[&] { PressKey(WXK_RETURN); }, [&] { openAfterRefusal = dialog.IsModal(); }} +
        TypeInto(dialog, CPrintDlg::IDC_SCALE, "300") +
        std::vector<DialogStep>{[&] { PressKey(WXK_RETURN); }};
    int result = DriveModal(
        dialog, [&] { return dialog.DoModal(); }, steps);
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(left, "8.00");
    EXPECT_EQ(bottom, "0.00");
    EXPECT_EQ(scale, "200");
    EXPECT_TRUE(openAfterRefusal);
    // A single message proves that 301 was refused and that 300 passed without one.
    EXPECT_EQ(messages, std::vector<wxString>{"Enter a whole number from 10 to 300."});
    EXPECT_EQ(dialog.textScale, 300);
    EXPECT_DOUBLE_EQ(dialog.leftMargin, 8.0);
    EXPECT_DOUBLE_EQ(dialog.bottomMargin, 0.0);
}

// A leading number is enough: "3 pages" gives 3. The last page falls back to 0, the end, when its
// text does not start with a number, as with "up to 7". The first page is refused for 0, "abc" and
// 100000, while 99999 still passes.
TEST_F(PrintDialog, TheFirstPageMustBeAPageNumberWhileTheLastIsNeverRefused) {
    struct Case {
        const char* first;
        const char* last;
        bool accepted;
        int32_t firstPage;
        int32_t lastPage;
    } cases[] = {
        {"0", "Last", false, 1, 0},         {"99999", "5", true, 99999, 5}, {"100000", "", false, 1, 0},
        {"3 pages", "up to 7", true, 3, 0}, {"abc", "12", false, 1, 0},
    };
    for (const Case& c : cases) {
        // The list belongs to the fixture and would otherwise add up over the cases, spoiling the
        // count checked for each one.
        messages.clear();
        CPrintDlg dialog(frame);
        LoadPrintSettings(dialog, config, PrintSource::TextComparison);
        bool open = false;
        int result = DriveModal(
            dialog, [&] { return dialog.DoModal(); },
            TypeInto(dialog, CPrintDlg::IDC_FIRST_PAGE, c.first) +
                TypeInto(dialog, CPrintDlg::IDC_LAST_PAGE, c.last) +
                std::vector<DialogStep>{[&] { ClickControl(dialog, IDOK); }, [&] { open = dialog.IsModal(); },
                                        [&] {
                                            // A refused case is still modal and DoModal would not
                                            // return without this key. An accepted case has
                                            // already closed, so no key is sent to whatever window
                                            // has the focus then.
                                            if (dialog.IsModal())
                                                PressKey(WXK_ESCAPE);
                                        }});
        EXPECT_EQ(result, c.accepted ? IDOK : IDCANCEL) << c.first;
        EXPECT_EQ(open, !c.accepted) << c.first;
        EXPECT_EQ(messages.size(), c.accepted ? 0u : 1u) << c.first;
        // After a refusal and Escape the fields keep the loaded 1 and 0, even where a valid last
        // page such as 12 had been typed.
        EXPECT_EQ(dialog.firstPage, c.firstPage) << c.first;
        EXPECT_EQ(dialog.lastPage, c.lastPage) << c.first;
    }
}

TEST_F(PrintDialog, KeepingTheSettingsIsOfferedAfterAChangeAndTheCallerStoresThem) {
    CPrintDlg dialog(frame);
    LoadPrintSettings(dialog, config, PrintSource::TextComparison);
    // Each flag starts at the value that fails the test, so a step that never ran cannot pass
    // unnoticed.
    bool enabledAtStart = true, enabledAfterHelp = true, enabledAfterTyping = false;
    auto keepEnabled = [&] { return dialog.FindWindow(CPrintDlg::IDC_KEEP_SETTINGS)->IsEnabled(); };
    int result = DriveModal(
        dialog, [&] { return dialog.DoModal(); },
        std::vector<DialogStep>{[&] { enabledAtStart = keepEnabled(); },
                                [&] { ClickControl(dialog, kHelpButtonId); },
                                [&] { enabledAfterHelp = keepEnabled(); }} +
            TypeInto(dialog, CPrintDlg::IDC_TOP_MARGIN, "1.25") +
            std::vector<DialogStep>{[&] { enabledAfterTyping = keepEnabled(); },
                                    [&] { ClickControl(dialog, CPrintDlg::IDC_CENTIMETRES); },
                                    [&] { ClickControl(dialog, CPrintDlg::IDC_WRAP_FIRST_MODE); },
                                    [&] { ClickControl(dialog, CPrintDlg::IDC_LINE_NUMBERS); },
                                    [&] { ClickControl(dialog, CPrintDlg::IDC_KEEP_SETTINGS); }});
    // The button closes the dialog with its own result code. Nothing is in the configuration yet,
    // and the caller has to store the settings itself.
    EXPECT_EQ(result, CPrintDlg::kKeepSettings);
    EXPECT_FALSE(enabledAtStart);
    EXPECT_FALSE(enabledAfterHelp);
    EXPECT_TRUE(enabledAfterTyping);
    EXPECT_EQ(services->topics, std::vector<uint32_t>{0x2004F});
    StorePrintSettings(dialog, config, PrintSource::TextComparison);
    // 1.25 was typed before centimetres were chosen and is stored unchanged, so switching the unit
    // does not convert the number.
    EXPECT_DOUBLE_EQ(config.doubles[6], 1.25); // FileTopMargin
    EXPECT_EQ(config.longs[43], 1);            // FilePrintMarginUnits: centimetres
    EXPECT_EQ(config.longs[42], 0);            // line numbers were on by default, clicked off
    EXPECT_EQ(config.longs[62], 1);            // wrapping, first mode
    // the folder's settings are not touched
    EXPECT_DOUBLE_EQ(config.doubles[2], 0.75);
}

TEST_F(PrintDialog, AFolderPrintOffersNoWrappingAndPreviewKeepsTheSettings) {
    // A value other than the default, to show at the end that storing a folder print does not
    // write this slot.
    config.longs[62] = 3;
    CPrintDlg dialog(frame);
    LoadPrintSettings(dialog, config, PrintSource::FolderComparison);
    bool wrapEnabled = true, changedPagesEnabled = true, keepAfterSetup = false;
    int result =
        DriveModal(dialog, [&] { return dialog.DoModal(); },
                   {[&] {
                        // The three states are joined with "or", so the flag is false only if all
                        // the wrapping controls are disabled.
                        wrapEnabled = dialog.FindWindow(CPrintDlg::IDC_WRAP)->IsEnabled() ||
                                      dialog.FindWindow(CPrintDlg::IDC_WRAP_FIRST_MODE)->IsEnabled() ||
                                      dialog.FindWindow(CPrintDlg::IDC_WRAP_SECOND_MODE)->IsEnabled();
                        changedPagesEnabled =
                            dialog.FindWindow(CPrintDlg::IDC_CHANGED_PAGES_ONLY)->IsEnabled();
                    },
                    [&] { ClickControl(dialog, CPrintDlg::IDC_PRINTER_SETUP); },
                    [&] { keepAfterSetup = dialog.FindWindow(CPrintDlg::IDC_KEEP_SETTINGS)->IsEnabled(); },
                    [&] { ClickControl(dialog, CPrintDlg::IDC_PREVIEW); }});
    EXPECT_EQ(result, CPrintDlg::kKeepSettingsAndPreview);
    EXPECT_FALSE(wrapEnabled);
    EXPECT_FALSE(changedPagesEnabled);
    // Opening the printer setup counts as a change, although the hook does nothing but raise a
    // counter.
    EXPECT_TRUE(keepAfterSetup);
    EXPECT_EQ(printerSetups, 1);
    // -1 means there is no wrapping choice to store; StorePrintSettings must therefore leave the 3
    // in place.
    EXPECT_EQ(dialog.wrapState, -1);
    StorePrintSettings(dialog, config, PrintSource::FolderComparison);
    EXPECT_EQ(config.longs[62], 3); // the folder view leaves the wrapping setting alone
}

// A margin is typed first so that there is something to discard. Both ways out must return
// IDCANCEL and leave the loaded 0.5 in the field.
TEST_F(PrintDialog, EscapeAndTheCloseRequestCancel) {
    for (bool escape : {true, false}) {
        CPrintDlg dialog(frame);
        LoadPrintSettings(dialog, config, PrintSource::TextComparison);
        int result = DriveModal(
            dialog, [&] { return dialog.DoModal(); },
            TypeInto(dialog, CPrintDlg::IDC_LEFT_MARGIN, "2") + std::vector<DialogStep>{[&] {
                if (escape)
                    PressKey(WXK_ESCAPE);
                else
                    RequestClose(dialog);
            }});
        EXPECT_EQ(result, IDCANCEL);
        EXPECT_DOUBLE_EQ(dialog.leftMargin, 0.5);
    }
}

} // namespace
