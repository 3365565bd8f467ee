// The print dialog of comparisons.
#include "ui/mainframe/PrintDlg.h"
#include "settings/SettingIds.h"
#include "ui/framework/UiText.h"

#include "foundation/MessageFormatter.h"
#include "foundation/Numbers.h"
#include "foundation/StringIds.h"
#include "settings/KonfaConfig.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/mainframe/DialogPrompts.h"
#include "ui/mainframe/DialogTexts.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/cmndata.h>
#include <wx/printdlg.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/spinbutt.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>

namespace ondrix::konfa {

namespace {

// Holds the one printer setup function that all print dialogs share. It is returned by reference
// so that SetPrinterSetup can replace it.
std::function<void(wxWindow*)>& PrinterSetup() {
    static std::function<void(wxWindow*)> setup = [](wxWindow* parent) {
        // Being static, the data outlives the dialog: the next setup starts from what was last
        // accepted, and a cancelled one leaves it alone.
        static wxPageSetupDialogData data;
        wxPageSetupDialog dialog(parent, &data);
        if (dialog.ShowModal() == wxID_OK) {
            data = dialog.GetPageSetupDialogData();
        }
    };
    return setup;
}

// Two decimals are enough to show the quarter steps of StepMargin exactly. snprintf cuts a longer
// text to the buffer instead of overrunning it.
wxString FormatMargin(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", value);
    return wxString::FromAscii(text);
}

// The whole number at the start of the text (white space skipped, a sign allowed); 0 when there is none.
int64_t LeadingWholeNumber(const wxString& text, bool& found) {
    // Reading stops at the first character that is not a digit, so " 12abc" gives 12 and "-3"
    // gives -3. A sign with no digit after it gives 0 with found still false.
    std::string narrow = text.ToStdString();
    size_t position = narrow.find_first_not_of(" \t");
    found = false;
    if (position == std::string::npos) {
        return 0;
    }
    bool negative = false;
    if (narrow[position] == '-' || narrow[position] == '+') {
        negative = narrow[position] == '-';
        ++position;
    }
    int64_t value = 0;
    while (position < narrow.size() && narrow[position] >= '0' && narrow[position] <= '9') {
        found = true;
        // The cap at 2^40 keeps a long row of digits from overflowing, since ten times the cap
        // still fits in 64 bits. It also lies far above INT32_MAX, so callers still see such a
        // number as too large.
        value = std::min<int64_t>(value * 10 + (narrow[position] - '0'), INT64_C(1) << 40);
        ++position;
    }
    return negative ? -value : value;
}

// The spin buttons start at 0 in the middle of this range, so neither arrow is stopped by reaching
// an end. The real limits are applied by the step methods.
constexpr int kSpinRange = 1 << 30;

} // namespace

// Replaces the setup function for every print dialog, open ones included. An empty function is
// allowed: OnPrinterSetup then calls nothing.
void CPrintDlg::SetPrinterSetup(std::function<void(wxWindow*)> setup) {
    PrinterSetup() = std::move(setup);
}

CPrintDlg::CPrintDlg(wxWindow* parent) : CKonfaModalDialog(parent, kTemplateId) {
    const int id = kTemplateId;
    // Replaces the topic that the base class derived from the template id.
    SetHelpTopicId(kHelpTopic);
    int gap = Gap();
    auto label = [this, id](int control) {
        // The label looks up its text by the edit's id but is created with wxID_ANY. If it carried
        // the same id, FindWindow could return the label, and Edit would cast it to a text
        // control.
        return new wxStaticText(this, wxID_ANY, DialogText(id, control));
    };

    // Pages.
    // Boxed groups keep their contents off the frame.
    auto* pagesFrame = new wxStaticBoxSizer(wxVERTICAL, this, DialogText(id, 9001));
    auto* pagesBox = new wxBoxSizer(wxHORIZONTAL);
    pagesFrame->Add(pagesBox, 0, wxALL, gap);
    pagesBox->Add(label(IDC_FIRST_PAGE), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
    AddNumber(pagesBox, IDC_FIRST_PAGE, IDC_FIRST_PAGE_SPIN, 6);
    pagesBox->AddSpacer(3 * gap);
    pagesBox->Add(label(IDC_LAST_PAGE), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
    AddNumber(pagesBox, IDC_LAST_PAGE, IDC_LAST_PAGE_SPIN, 10);

    // Margins and their unit.
    auto* marginsFrame = new wxStaticBoxSizer(wxVERTICAL, this, DialogText(id, 9002));
    auto* marginsBox = new wxBoxSizer(wxVERTICAL);
    marginsFrame->Add(marginsBox, 0, wxALL, gap);
    // Four columns hold two pairs of label and edit, so the left and right margins share the first
    // row, the top and bottom ones the second.
    auto* margins = new wxFlexGridSizer(4, gap, gap);
    const int edits[4][2] = {{IDC_LEFT_MARGIN, IDC_LEFT_MARGIN_SPIN},
                             {IDC_RIGHT_MARGIN, IDC_RIGHT_MARGIN_SPIN},
                             {IDC_TOP_MARGIN, IDC_TOP_MARGIN_SPIN},
                             {IDC_BOTTOM_MARGIN, IDC_BOTTOM_MARGIN_SPIN}};
    for (const auto& edit : edits) {
        margins->Add(label(edit[0]), 0, wxALIGN_CENTER_VERTICAL);
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        AddNumber(row, edit[0], edit[1], 6);
        margins->Add(row, 0, wxRIGHT, 2 * gap);
    }
    marginsBox->Add(margins, 0, wxBOTTOM, gap);
    auto* units = new wxBoxSizer(wxHORIZONTAL);
    // wxRB_GROUP starts a new group, which runs on through the radio buttons created after it
    // until the next one with that flag. Keep the two unit buttons together in this order.
    units->Add(new wxRadioButton(this, IDC_INCHES, DialogText(id, IDC_INCHES), wxDefaultPosition,
                                 wxDefaultSize, wxRB_GROUP),
               0, wxRIGHT, 2 * gap);
    units->Add(new wxRadioButton(this, IDC_CENTIMETRES, DialogText(id, IDC_CENTIMETRES)));
    marginsBox->Add(units);

    // What is printed.
    auto* contentFrame = new wxStaticBoxSizer(wxVERTICAL, this, DialogText(id, 9003));
    auto* contentBox = new wxBoxSizer(wxVERTICAL);
    contentFrame->Add(contentBox, 0, wxALL, gap);
    auto* scale = new wxBoxSizer(wxHORIZONTAL);
    scale->Add(label(IDC_SCALE), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
    AddNumber(scale, IDC_SCALE, IDC_SCALE_SPIN, 5);
    scale->Add(label(9004), 0, wxALIGN_CENTER_VERTICAL | wxLEFT, gap);
    contentBox->Add(scale, 0, wxBOTTOM, gap);
    contentBox->Add(new wxCheckBox(this, IDC_LINE_NUMBERS, DialogText(id, IDC_LINE_NUMBERS)), 0, wxBOTTOM,
                    gap);
    m_wrap = new wxCheckBox(this, IDC_WRAP, DialogText(id, IDC_WRAP));
    contentBox->Add(m_wrap, 0, wxBOTTOM, gap);
    auto* wrapModes = new wxBoxSizer(wxHORIZONTAL);
    // The flag here ends the group of the margin units. Without it, choosing a wrap mode would
    // clear the chosen unit.
    m_wrapFirstMode = new wxRadioButton(this, IDC_WRAP_FIRST_MODE, DialogText(id, IDC_WRAP_FIRST_MODE),
                                        wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    m_wrapSecondMode = new wxRadioButton(this, IDC_WRAP_SECOND_MODE, DialogText(id, IDC_WRAP_SECOND_MODE));
    wrapModes->Add(m_wrapFirstMode, 0, wxRIGHT, 2 * gap);
    wrapModes->Add(m_wrapSecondMode);
    contentBox->Add(wrapModes, 0, wxLEFT | wxBOTTOM, 3 * gap);
    m_changedPagesOnly = new wxCheckBox(this, IDC_CHANGED_PAGES_ONLY, DialogText(id, IDC_CHANGED_PAGES_ONLY));
    contentBox->Add(m_changedPagesOnly, 0, wxBOTTOM, gap);
    contentBox->Add(new wxCheckBox(this, IDC_PRINT_TO_FILE, DialogText(id, IDC_PRINT_TO_FILE)));

    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(pagesFrame, 0, wxEXPAND);
    outer->Add(marginsFrame, 0, wxEXPAND | wxTOP, 2 * gap);
    outer->Add(contentFrame, 0, wxEXPAND | wxTOP, 2 * gap);
    auto* setupRow = new wxBoxSizer(wxHORIZONTAL);
    setupRow->Add(new wxButton(this, IDC_PRINTER_SETUP, DialogText(id, IDC_PRINTER_SETUP)));
    setupRow->AddStretchSpacer(1);
    m_keepSettings = new wxButton(this, IDC_KEEP_SETTINGS, DialogText(id, IDC_KEEP_SETTINGS));
    setupRow->Add(m_keepSettings, 0, wxLEFT, gap);
    setupRow->Add(new wxButton(this, IDC_PREVIEW, DialogText(id, IDC_PREVIEW)), 0, wxLEFT, gap);
    outer->Add(setupRow, 0, wxEXPAND | wxTOP, 2 * gap);
    outer->Add(MakeStandardButtons(), 0, wxEXPAND | wxTOP, 2 * gap);
    SetDialogSizer(outer);
    // MakeStandardButtons gave the button the common OK text. This dialog has its own, so the
    // label can be set only once that row exists.
    FindWindow(IDOK)->SetLabel(DialogText(id, IDOK));

    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnSave(); }, IDC_KEEP_SETTINGS);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnPreview(); }, IDC_PREVIEW);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnPrinterSetup(); }, IDC_PRINTER_SETUP);
    Bind(
        wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnWrap(); }, IDC_WRAP);
    BindSpin(IDC_LEFT_MARGIN_SPIN, [this](int delta) { StepMargin(IDC_LEFT_MARGIN, delta); });
    BindSpin(IDC_RIGHT_MARGIN_SPIN, [this](int delta) { StepMargin(IDC_RIGHT_MARGIN, delta); });
    BindSpin(IDC_TOP_MARGIN_SPIN, [this](int delta) { StepMargin(IDC_TOP_MARGIN, delta); });
    BindSpin(IDC_BOTTOM_MARGIN_SPIN, [this](int delta) { StepMargin(IDC_BOTTOM_MARGIN, delta); });
    BindSpin(IDC_SCALE_SPIN, [this](int delta) { OnStepScale(delta); });
    BindSpin(IDC_LAST_PAGE_SPIN, [this](int delta) { OnStepLastPage(delta); });
    BindSpin(IDC_FIRST_PAGE_SPIN, [this](int delta) { OnStepFirstPage(delta); });
    // Any change of a value (typing, a check box, a radio button) enables keeping the settings; push
    // buttons other than the printer setup do not.
    auto changed = [this](wxCommandEvent& event) {
        MarkModified();
        // Of handlers bound to the same event, the one bound last runs first, so this one sees the
        // wrap check box before OnWrap's handler does. Without the skip OnWrap would never run,
        // and the mode buttons would not follow the box.
        event.Skip();
    };
    // SetValue on a text control sends this event and ChangeValue does not. The arrows use
    // SetValue and so count as a change, while filling the controls from the fields does not.
    Bind(wxEVT_TEXT, changed);
    Bind(wxEVT_CHECKBOX, changed);
    Bind(wxEVT_RADIOBUTTON, changed);
}

// Makes an edit with its spin button and appends both to the sizer. The width is that of the given
// number of zeros in the dialog's font plus some padding, so it follows the font; it does not
// limit what can be typed.
wxTextCtrl* CPrintDlg::AddNumber(wxSizer* sizer, int editId, int spinId, int columns) {
    auto* edit = new wxTextCtrl(this, editId);
    edit->SetInitialSize(wxSize(GetTextExtent(wxString('0', columns)).GetWidth() + ScaleSize(16), -1));
    auto* spin = new wxSpinButton(this, spinId, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL);
    spin->SetRange(-kSpinRange, kSpinRange);
    spin->SetValue(0);
    sizer->Add(edit, 0, wxALIGN_CENTER_VERTICAL);
    sizer->Add(spin, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, ScaleSize(2));
    return edit;
}

// Up passes -1 and down passes 1. The step methods subtract the delta, so the up arrow raises the
// value. A new step method has to keep that sign.
void CPrintDlg::BindSpin(int spinId, std::function<void(int)> step) {
    // The arrows step the edit by our own rules; the spin button's own value only tells the direction.
    Bind(
        wxEVT_SPIN_UP, [step](wxSpinEvent&) { step(-1); }, spinId);
    Bind(
        wxEVT_SPIN_DOWN, [step](wxSpinEvent&) { step(1); }, spinId);
}

// Takes the user back to the entry that was refused, with its text selected so that typing
// replaces it. The edit is looked up by id only when the deferred call runs.
void CPrintDlg::FocusRefused(int editId) {
    // After the button that asked has finished with the focus.
    CallAfter([this, editId] {
        Edit(editId)->SetFocus();
        Edit(editId)->SelectAll();
    });
}

// The cast is unchecked, so the id has to be that of an edit made by AddNumber.
wxTextCtrl* CPrintDlg::Edit(int id) const {
    return static_cast<wxTextCtrl*>(FindWindow(id));
}

// Fills the controls from the fields, so the caller has to set the fields before DoModal. The
// modified flag is cleared and the keep button disabled only after that, so the dialog opens as
// unchanged whatever filling it did.
bool CPrintDlg::OnInitDialog() {
    TransferDataToWindow();
    modified = false;
    m_keepSettings->Disable();
    Edit(IDC_FIRST_PAGE)->SetFocus();
    Edit(IDC_FIRST_PAGE)->SelectAll();
    return true;
}

bool CPrintDlg::TransferDataToWindow() {
    static_cast<wxCheckBox*>(FindWindow(IDC_LINE_NUMBERS))->SetValue(showLineNumbers != 0);
    static_cast<wxRadioButton*>(FindWindow(IDC_INCHES))->SetValue(marginUnit == 0);
    static_cast<wxRadioButton*>(FindWindow(IDC_CENTIMETRES))->SetValue(marginUnit == 1);
    m_changedPagesOnly->SetValue(pagesWithChangesOnly != 0);
    static_cast<wxCheckBox*>(FindWindow(IDC_PRINT_TO_FILE))->SetValue(printToFile != 0);
    Edit(IDC_FIRST_PAGE)->ChangeValue(ToWx(base::IntToString(firstPage)));
    Edit(IDC_LAST_PAGE)
        ->ChangeValue(lastPage == 0 ? MessageText(stringid::kLastPage) : ToWx(base::IntToString(lastPage)));
    Edit(IDC_LEFT_MARGIN)->ChangeValue(FormatMargin(leftMargin));
    Edit(IDC_RIGHT_MARGIN)->ChangeValue(FormatMargin(rightMargin));
    Edit(IDC_TOP_MARGIN)->ChangeValue(FormatMargin(topMargin));
    Edit(IDC_BOTTOM_MARGIN)->ChangeValue(FormatMargin(bottomMargin));
    Edit(IDC_SCALE)->ChangeValue(ToWx(base::IntToString(textScale)));
    // A negative wrapState means that wrapping does not apply: the box is cleared, and its modes
    // and the changed-pages box are disabled. TransferDataFromWindow leaves such a value as it is.
    if (wrapState < 0) {
        m_wrap->SetValue(false);
        for (wxWindow* window :
             {static_cast<wxWindow*>(m_wrap), static_cast<wxWindow*>(m_wrapFirstMode),
              static_cast<wxWindow*>(m_wrapSecondMode), static_cast<wxWindow*>(m_changedPagesOnly)}) {
            window->Disable();
        }
    } else {
        // Bit 0 is wrapping on or off, bit 1 picks the second mode. 3 is wrapping in the second
        // mode; 2 is no wrapping with the second mode still selected for later.
        bool wrap = (wrapState & 1) != 0;
        m_wrap->SetValue(wrap);
        m_wrapFirstMode->Enable(wrap);
        m_wrapSecondMode->Enable(wrap);
        m_wrapFirstMode->SetValue((wrapState & 2) == 0);
        m_wrapSecondMode->SetValue((wrapState & 2) != 0);
    }
    return true;
}

// Text without a number reads as 0, which both callers refuse because their minimums are 1 and 10.
// The value is written only on success; on a refusal the user gets the allowed range and the focus
// goes back to the edit.
bool CPrintDlg::ReadWholeNumber(int editId, int minimum, int maximum, int32_t& value) {
    bool found = false;
    int64_t number = LeadingWholeNumber(Edit(editId)->GetValue(), found);
    if (number < minimum || number > maximum) {
        ShowDialogMessage(this, ToWx(base::MessageFormatter(stringid::kWholeNumberRange)
                                         .Arg(base::IntToString(minimum))
                                         .Arg(base::IntToString(maximum))
                                         .Str()));
        FocusRefused(editId);
        return false;
    }
    // The range check above makes this narrowing lossless.
    value = static_cast<int32_t>(number);
    return true;
}

// from_chars takes neither leading blanks nor a plus sign, so both are stepped over first. It
// stops at the first character that does not fit, so "1.5 x" is read as 1.5.
bool CPrintDlg::ReadMargin(int editId, double& value) {
    std::string text = Edit(editId)->GetValue().ToStdString();
    size_t start = text.find_first_not_of(" \t");
    double number = -1;
    bool parsed = false;
    if (start != std::string::npos) {
        const char* first = text.data() + start;
        if (*first == '+') {
            ++first;
        }
        auto [end, error] = std::from_chars(first, text.data() + text.size(), number);
        parsed = error == std::errc() && end != first;
    }
    // The range test is written as a negation so that a NaN, which fails every comparison, is
    // refused too. Both 0 and 8 are accepted, whichever unit is chosen.
    if (!parsed || !(number >= 0 && number <= 8)) {
        ShowDialogMessage(this,
                          ToWx(base::MessageFormatter(stringid::kDecimalRange).Arg(u"0").Arg(u"8").Str()));
        FocusRefused(editId);
        return false;
    }
    value = number;
    return true;
}

// Reads the controls back into the fields and returns false at the first refused number, so the
// user sees one message at a time. OnOK, OnSave and OnPreview all go through it before they end
// the dialog.
bool CPrintDlg::TransferDataFromWindow() {
    showLineNumbers = static_cast<wxCheckBox*>(FindWindow(IDC_LINE_NUMBERS))->GetValue() ? 1 : 0;
    if (static_cast<wxRadioButton*>(FindWindow(IDC_INCHES))->GetValue()) {
        marginUnit = 0;
    } else if (static_cast<wxRadioButton*>(FindWindow(IDC_CENTIMETRES))->GetValue()) {
        marginUnit = 1;
    }
    pagesWithChangesOnly = m_changedPagesOnly->GetValue() ? 1 : 0;
    printToFile = static_cast<wxCheckBox*>(FindWindow(IDC_PRINT_TO_FILE))->GetValue() ? 1 : 0;
    int32_t first = 0;
    if (!ReadWholeNumber(IDC_FIRST_PAGE, 1, 99999, first)) {
        return false;
    }
    bool found = false;
    int64_t last = LeadingWholeNumber(Edit(IDC_LAST_PAGE)->GetValue(), found);
    // The numbers are gathered in locals and copied to the fields only after every check has
    // passed, so a refused entry leaves the page, margin and scale fields as they were.
    double margins[4];
    const int edits[4] = {IDC_LEFT_MARGIN, IDC_RIGHT_MARGIN, IDC_TOP_MARGIN, IDC_BOTTOM_MARGIN};
    for (int i = 0; i < 4; ++i) {
        if (!ReadMargin(edits[i], margins[i])) {
            return false;
        }
    }
    int32_t scale = 0;
    if (!ReadWholeNumber(IDC_SCALE, 10, 300, scale)) {
        return false;
    }
    firstPage = first;
    // The last page is never refused: text without a leading number means up to the last page.
    lastPage = (last < 0 || last > INT32_MAX) ? 0 : static_cast<int32_t>(last);
    leftMargin = margins[0];
    rightMargin = margins[1];
    topMargin = margins[2];
    bottomMargin = margins[3];
    textScale = scale;
    if (wrapState >= 0) {
        // The inverse of TransferDataToWindow: wrapping on with the second mode gives 1 + 2 = 3.
        // The mode is kept even while wrapping is off.
        wrapState = (m_wrap->GetValue() ? 1 : 0) + (m_wrapSecondMode->GetValue() ? 2 : 0);
    }
    return true;
}

// Keeps the flag and the button in step. The button is enabled at the first change and stays so,
// as nothing disables it again before the next OnInitDialog.
void CPrintDlg::MarkModified() {
    modified = true;
    if (!m_keepSettings->IsEnabled()) {
        m_keepSettings->Enable();
    }
}

// Ends the dialog with its own result code only if every entry was accepted. It does not write the
// configuration; the caller learns from DoModal's result which button was used.
void CPrintDlg::OnSave() {
    if (TransferDataFromWindow()) {
        EndModal(kKeepSettings);
    }
}

void CPrintDlg::OnPreview() {
    if (TransferDataFromWindow()) {
        EndModal(kKeepSettingsAndPreview);
    }
}

void CPrintDlg::OnPrinterSetup() {
    if (PrinterSetup()) {
        PrinterSetup()(this);
    }
    // The setup function returns nothing, so the dialog cannot tell whether anything changed there
    // and counts each use as a change.
    MarkModified();
}

// Follows the check box while the dialog is open, by the same rule TransferDataToWindow applies at
// the start. Disabling the modes does not change which one is selected.
void CPrintDlg::OnWrap() {
    bool wrap = m_wrap->GetValue();
    m_wrapFirstMode->Enable(wrap);
    m_wrapSecondMode->Enable(wrap);
}

void CPrintDlg::StepMargin(int editId, int delta) {
    // One step is a quarter. Up from 1.00 gives 1.00 - (-1 * 0.25) = 1.25, and up from 7.90 gives
    // 8.15, which is held at 8.00. The limits match those of ReadMargin.
    double value = base::ParseDouble(FromWx(Edit(editId)->GetValue())) - delta * 0.25;
    value = std::clamp(value, 0.0, 8.0);
    Edit(editId)->SetValue(FormatMargin(value));
}

void CPrintDlg::OnStepScale(int delta) {
    bool found = false;
    // Steps by ten from whatever is typed, without rounding to a multiple: 95 goes up to 105. Down
    // from 15 gives 5, which is raised to 10.
    int64_t value = LeadingWholeNumber(Edit(IDC_SCALE)->GetValue(), found) - delta * 10;
    value = std::clamp<int64_t>(value, 10, 200);
    Edit(IDC_SCALE)->SetValue(ToWx(base::IntToString(static_cast<int32_t>(value))));
}

void CPrintDlg::OnStepLastPage(int delta) {
    bool found = false;
    // The words for the last page read as 0, so up from them gives 1, and down from 1 gives 0 and
    // brings the words back. Further steps down stay there.
    int64_t value = LeadingWholeNumber(Edit(IDC_LAST_PAGE)->GetValue(), found) - delta;
    Edit(IDC_LAST_PAGE)
        ->SetValue(value <= 0
                       ? MessageText(stringid::kLastPage)
                       : ToWx(base::IntToString(static_cast<int32_t>(std::min<int64_t>(value, INT32_MAX)))));
}

void CPrintDlg::OnStepFirstPage(int delta) {
    // The first page's arrows work as an ordinary spin over 1 to 9999.
    bool found = false;
    // An edit without a number counts as 0, so the up arrow gives 1, and the down arrow gives -1,
    // which is raised to 1.
    int64_t value = LeadingWholeNumber(Edit(IDC_FIRST_PAGE)->GetValue(), found) - delta;
    value = std::clamp<int64_t>(value, 1, 9999);
    Edit(IDC_FIRST_PAGE)->SetValue(ToWx(base::IntToString(static_cast<int32_t>(value))));
}

// Fills the dialog's fields from the configuration; call it before DoModal, which copies them into
// the controls. Text comparisons have margins, line numbers, unit and scale of their own, apart
// from those of the other sources.
void LoadPrintSettings(CPrintDlg& dialog, const CKonfaConfig& config, PrintSource source) {
    bool text = source == PrintSource::TextComparison;
    // The four margins lie side by side as left, right, top, bottom: entries 4 to 7 for a text
    // comparison, 0 to 3 otherwise. StorePrintSettings has to use the same places.
    int margins = text ? 4 : 0;
    dialog.leftMargin = config.doubles[static_cast<size_t>(margins)];
    dialog.rightMargin = config.doubles[static_cast<size_t>(margins + 1)];
    dialog.topMargin = config.doubles[static_cast<size_t>(margins + 2)];
    dialog.bottomMargin = config.doubles[static_cast<size_t>(margins + 3)];
    dialog.showLineNumbers = config.longs[text ? 42 : 40] != 0 ? 1 : 0;
    dialog.marginUnit = config.longs[text ? 43 : 41];
    dialog.textScale = config.longs[text ? 45 : 44];
    if (text) {
        // Only text comparisons have a stored wrap state. For other sources the field keeps the
        // value the dialog already had.
        dialog.wrapState = config.longs[longsetting::kFilePrintWordWrap];
    }
    // These two settings are shared by all sources, so a change made for one shows up in the
    // others.
    dialog.pagesWithChangesOnly = config.longs[longsetting::kPrintPagesWithChanges] != 0 ? 1 : 0;
    dialog.printToFile = config.longs[longsetting::kPrintToFile] != 0 ? 1 : 0;
}

// The mirror of LoadPrintSettings, to be given the same source; with another one the values would
// land in the other set. It takes the fields, not the controls, so they have to be transferred
// first.
void StorePrintSettings(const CPrintDlg& dialog, CKonfaConfig& config, PrintSource source) {
    bool text = source == PrintSource::TextComparison;
    int margins = text ? 4 : 0;
    config.doubles[static_cast<size_t>(margins)] = dialog.leftMargin;
    config.doubles[static_cast<size_t>(margins + 1)] = dialog.rightMargin;
    config.doubles[static_cast<size_t>(margins + 2)] = dialog.topMargin;
    config.doubles[static_cast<size_t>(margins + 3)] = dialog.bottomMargin;
    config.SetLong(text ? 42 : 40, dialog.showLineNumbers != 0 ? 1 : 0);
    config.SetLong(text ? 43 : 41, dialog.marginUnit);
    config.SetLong(text ? 45 : 44, dialog.textScale);
    if (text) {
        // The state is stored as it is, mode bit included, so the selected mode is remembered
        // while wrapping is off. For other sources the stored value is left untouched.
        config.SetLong(longsetting::kFilePrintWordWrap, dialog.wrapState);
    }
    config.SetLong(longsetting::kPrintPagesWithChanges, dialog.pagesWithChangesOnly != 0 ? 1 : 0);
    config.SetLong(longsetting::kPrintToFile, dialog.printToFile != 0 ? 1 : 0);
}

} // namespace ondrix::konfa
