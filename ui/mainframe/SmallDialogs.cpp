// Small dialogs other windows show.
#include "ui/mainframe/SmallDialogs.h"
#include "settings/SettingIds.h"
#include "ui/framework/UiText.h"

#include "foundation/MessageFormatter.h"
#include "foundation/ProductVersion.h"
#include "foundation/StringIds.h"
#include "settings/ApplicationSettings.h"
#include "ui/framework/ClipboardText.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/mainframe/DialogServices.h"
#include "ui/mainframe/HexValue.h"
#include "ui/mainframe/MessageBox.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/spinbutt.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

namespace ondrix::konfa {

namespace {
// Builds several small modal dialogs in code and moves values between their controls and their
// public fields. A constructor lays out the controls with texts looked up by template and control
// id. Where a dialog has value fields, the caller sets them after construction, OnInitDialog
// copies them into the controls, and TransferDataFromWindow copies accepted input back. The hint
// dialog adds parsing, range checks and arrow steps on 64-bit values, with one set of methods for
// decimal line numbers and hexadecimal offsets. The function at the end runs one of the dialogs
// itself, at most once per stored setting.
constexpr int kAboutTemplate = 709;
constexpr int kBookmarkTemplate = 45;
constexpr int kHintPairTemplate = 39;
constexpr int kLaunchWarningTemplate = 901;
constexpr int kTutorialsTemplate = 100;
} // namespace

CAboutDlg::CAboutDlg(wxWindow* parent) : CKonfaModalDialogWithIcon(parent, kAboutTemplate) {
    auto* content = new wxBoxSizer(wxVERTICAL);
    // The first paragraph (the name and version) as a heading, the rest as plain text beneath it.
    wxString information = GetInformationText();
    // BeforeFirst gives the whole text when there is no line break, so a one-line text becomes the
    // heading alone and the rest is empty. Otherwise the rest begins at the break itself, and
    // trimming its left side drops that break and the blank lines after it.
    wxString heading = information.BeforeFirst('\n');
    wxString rest = information.Mid(heading.length());
    rest.Trim(false);
    auto* title = new wxStaticText(this, wxID_ANY, heading);
    wxFont font = title->GetFont();
    // Integer arithmetic rounds down: 10 points become 15, 9 become 13.
    font.SetPointSize(font.GetPointSize() * 3 / 2);
    font.MakeBold();
    title->SetFont(font);
    content->Add(title, 0, wxBOTTOM, Gap());
    m_information = new wxStaticText(this, 2398, rest);
    m_information->Wrap(ScaleSize(360));
    content->Add(m_information, 1, wxEXPAND | wxBOTTOM, Margin());
    auto* copy = MakeButton(2366, DialogText(kAboutTemplate, 2366));
    auto* ok = MakeButton(IDOK, MessageText(stringid::kOk));
    content->Add(MakeButtonRow({ok}, copy), 0, wxEXPAND);
    ok->SetDefault();
    // The dialog has no Cancel button, so Escape is mapped to OK to leave it closable from the
    // keyboard.
    SetEscapeId(IDOK);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnCopy(); }, 2366);
    SetDialogSizer(content);
}

// Formats the text afresh on each call, with the product version as its argument. The constructor
// and OnCopy both go through here, so what is copied matches what is shown.
wxString CAboutDlg::GetInformationText() const {
    ondrix::base::MessageFormatter text(DialogTextId(kAboutTemplate, 2398));
    text.Arg(ondrix::base::kProductVersion);
    return ToWx(text.Str());
}

bool CAboutDlg::OnInitDialog() {
    CKonfaModalDialogWithIcon::OnInitDialog();
    CentreOnParent();
    FindWindow(IDOK)->SetFocus();
    return true;
}

// Takes the formatted text and not the label's: Wrap has put extra line breaks into the label, and
// the heading sits in a control of its own.
void CAboutDlg::OnCopy() {
    CopyTextToClipboard(FromWx(GetInformationText()));
}

// The ids are kept in members because the other methods find the controls by id. The value and
// maximum fields still hold their defaults while this runs; callers set them afterwards, so the
// constructor must not copy them into controls or lambdas.
CAddHintDialog::CAddHintDialog(wxWindow* parent, bool offsets, int templateId, uint32_t helpId, int firstEdit,
                               int firstSpin, int secondEdit, int secondSpin)
    : CKonfaModalDialog(parent, templateId), offsetsMode(offsets), firstEditId(firstEdit),
      firstSpinId(firstSpin), secondEditId(secondEdit), secondSpinId(secondSpin) {
    SetHelpTopicId(helpId);
    auto* content = new wxBoxSizer(wxVERTICAL);
    if (!DialogText(templateId, 1).empty()) {
        content->Add(new wxStaticText(this, wxID_ANY, DialogText(templateId, 1)), 0, wxBOTTOM, Margin());
    }
    auto* grid = new wxFlexGridSizer(3, Gap(), Gap());
    grid->AddGrowableCol(1);
    for (auto [editId, spinId] : {std::pair{firstEdit, firstSpin}, std::pair{secondEdit, secondSpin}}) {
        grid->Add(new wxStaticText(this, wxID_ANY, DialogText(templateId, editId)), 0,
                  wxALIGN_CENTER_VERTICAL);
        auto* edit = new wxTextCtrl(this, editId, "", wxDefaultPosition, wxSize(ScaleSize(160), -1));
        grid->Add(edit, 1, wxEXPAND | wxALIGN_CENTER_VERTICAL);
        auto* spin =
            new wxSpinButton(this, spinId, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL | wxSP_ARROW_KEYS);
        // The arrows only say up or down; the values may pass what a spin control can count.
        spin->SetRange(0, 2);
        spin->SetValue(1);
        grid->Add(spin, 0, wxALIGN_CENTER_VERTICAL);
        bool first = editId == firstEdit;
        // The maximum is read through this at the time of the click, so a limit set after
        // construction counts. Which of the two limits applies is fixed here by the edit's id.
        auto step = [this, editId, first, spin](int delta) {
            Step(editId, first ? firstMaximum : secondMaximum, delta);
            // Back to the middle of 0 to 2, so that either arrow has room to move at the next
            // press. Left at an end, the control would stop reporting one of the directions.
            spin->SetValue(1);
        };
        spin->Bind(wxEVT_SPIN_UP, [step](wxSpinEvent&) { step(1); });
        spin->Bind(wxEVT_SPIN_DOWN, [step](wxSpinEvent&) { step(-1); });
    }
    content->Add(grid, 0, wxEXPAND | wxBOTTOM, Margin());
    content->AddStretchSpacer();
    content->Add(MakeStandardButtons(), 0, wxEXPAND);
    SetDialogSizer(content);
}

CAddHintPairDialog::CAddHintPairDialog(wxWindow* parent) : CKonfaModalDialog(parent, kHintPairTemplate) {
    SetHelpTopicId(131111);
    auto* content = new wxBoxSizer(wxVERTICAL);
    content->Add(new wxStaticText(this, wxID_ANY, DialogText(kHintPairTemplate, 1)), 0, wxBOTTOM, Margin());
    content->Add(new wxRadioButton(this, kFirstPairButton, DialogText(kHintPairTemplate, kFirstPairButton),
                                   wxDefaultPosition, wxDefaultSize, wxRB_GROUP),
                 0, wxBOTTOM, Gap());
    content->Add(new wxRadioButton(this, kSecondPairButton, DialogText(kHintPairTemplate, kSecondPairButton)),
                 0, wxBOTTOM, Margin());
    content->AddStretchSpacer();
    content->Add(MakeStandardButtons(), 0, wxEXPAND);
    SetDialogSizer(content);
}

// A pair value other than 1 selects the first button, so one of the two is chosen whenever the
// dialog opens.
bool CAddHintPairDialog::OnInitDialog() {
    auto* chosen = static_cast<wxRadioButton*>(FindWindow(pair == 1 ? kSecondPairButton : kFirstPairButton));
    chosen->SetValue(true);
    chosen->SetFocus();
    return true;
}

bool CAddHintPairDialog::TransferDataFromWindow() {
    pair = static_cast<wxRadioButton*>(FindWindow(kSecondPairButton))->GetValue() ? 1 : 0;
    return true;
}

// The dialog is created with new and nothing here deletes it; that is left to the caller. The two
// factories differ in mode, template, help topic and control ids, and the edit and spin ids must
// belong to the template passed.
CAddHintDialog* CAddHintDialog::CreateLines(wxWindow* parent) {
    return new CAddHintDialog(parent, false, 38, 131110, 2184, 2185, 2273, 2274);
}

CAddHintDialog* CAddHintDialog::CreateOffsets(wxWindow* parent) {
    return new CAddHintDialog(parent, true, 40, 131112, 2186, 2187, 2275, 2276);
}

wxString CAddHintDialog::FormatValue(uint64_t value) const {
    return offsetsMode ? FormatHexValue(value)
                       : wxString::Format("%llu", static_cast<unsigned long long>(value));
}

bool CAddHintDialog::OnInitDialog() {
    // ChangeValue sets the text without sending a text event, unlike SetValue.
    static_cast<wxTextCtrl*>(FindWindow(firstEditId))->ChangeValue(FormatValue(firstValue));
    static_cast<wxTextCtrl*>(FindWindow(secondEditId))->ChangeValue(FormatValue(secondValue));
    auto* first = static_cast<wxTextCtrl*>(FindWindow(firstEditId));
    first->SetFocus();
    first->SelectAll();
    return true;
}

// Moves a field by one in the direction of delta and writes it back in the mode's own format.
// Unlike ReadField it shows no message: text that does not parse counts as the lowest value, so in
// line mode "abc" becomes 2 on a step up and 1 on a step down.
void CAddHintDialog::Step(int editId, uint64_t maximum, int delta) {
    auto* edit = static_cast<wxTextCtrl*>(FindWindow(editId));
    uint64_t low = offsetsMode ? 0 : 1;
    // Line numbers run from 1 to one past the maximum, offsets from 0 to the maximum itself. With
    // a maximum of 100 the ranges are 1 to 101 and 0 to 100.
    uint64_t high = offsetsMode ? maximum : maximum + 1;
    std::optional<uint64_t> value;
    if (offsetsMode) {
        value = ParseHexValue(edit->GetValue());
    } else {
        unsigned long long number = 0;
        if (edit->GetValue().Trim(true).Trim(false).ToULongLong(&number))
            value = number;
    }
    uint64_t current = value.value_or(low);
    if (delta > 0 && current < high)
        ++current;
    else if (delta < 0 && current > low)
        --current;
    // A typed number may lie outside the range before the step. With lines up to 101, typing 500
    // and stepping down gives 499, which is brought back to 101.
    current = std::clamp(current, low, high);
    edit->ChangeValue(FormatValue(current));
    edit->SetFocus();
    edit->SelectAll();
}

// Writes value on success alone. On a refusal it shows the reason, selects the field's text for
// retyping and returns false, leaving value as it was.
bool CAddHintDialog::ReadField(int editId, uint64_t maximum, uint64_t& value) {
    auto* edit = static_cast<wxTextCtrl*>(FindWindow(editId));
    auto refuse = [&](const wxString& text, uint32_t prompt) {
        ShowMessageBox(this, text, MB_OK | MB_ICONWARNING, prompt);
        edit->SetFocus();
        edit->SelectAll();
        return false;
    };
    if (offsetsMode) {
        // A number past 64 bits is refused like one that does not parse, never taken wrapped.
        std::optional<uint64_t> parsed = ParseHexValue(edit->GetValue());
        if (!parsed)
            return refuse(MessageText(stringid::kNotAHexadecimalNumber), stringid::kNotAHexadecimalNumber);
        if (*parsed > maximum) {
            ondrix::base::MessageFormatter message(stringid::kHexadecimalRange);
            message.Arg(FromWx(FormatHexValue(0, 8))).Arg(FromWx(FormatHexValue(maximum, 8)));
            return refuse(ToWx(message.Str()), stringid::kHexadecimalRange);
        }
        value = *parsed;
        return true;
    }
    unsigned long long number = 0;
    wxString text = edit->GetValue();
    text.Trim(true).Trim(false);
    // The minus sign is tested by hand because the unsigned conversion accepts it and wraps the
    // number round to a huge one.
    if (text.empty() || text[0] == '-' || !text.ToULongLong(&number))
        return refuse(MessageText(stringid::kNotAPositiveInteger), stringid::kNotAPositiveInteger);
    // One past the maximum is allowed, as in Step: with a maximum of 100, 101 passes, while 0 and
    // 102 are refused.
    if (number < 1 || number > maximum + 1) {
        ondrix::base::MessageFormatter message(stringid::kWholeNumberRange);
        message.Arg(uint64_t{1}).Arg(static_cast<uint64_t>(maximum + 1));
        return refuse(ToWx(message.Str()), stringid::kWholeNumberRange);
    }
    value = number;
    return true;
}

bool CAddHintDialog::TransferDataFromWindow() {
    uint64_t first = 0, second = 0;
    // Both fields are read into locals before either member changes, so a refused second field
    // leaves the first value untouched too. The check stops at the first refusal, so the user sees
    // one message at a time.
    if (!ReadField(firstEditId, firstMaximum, first) || !ReadField(secondEditId, secondMaximum, second))
        return false;
    firstValue = first;
    secondValue = second;
    return true;
}

CBookmarkComment::CBookmarkComment(wxWindow* parent) : CKonfaModalDialog(parent, kBookmarkTemplate) {
    auto* content = new wxBoxSizer(wxVERTICAL);
    content->Add(new wxStaticText(this, wxID_ANY, DialogText(kBookmarkTemplate, 2035)), 0, wxBOTTOM, Gap());
    m_edit = new wxTextCtrl(this, 2035, "", wxDefaultPosition, wxSize(ScaleSize(320), -1));
    content->Add(m_edit, 0, wxEXPAND | wxBOTTOM, Margin());
    content->AddStretchSpacer();
    content->Add(MakeStandardButtons(), 0, wxEXPAND);
    SetDialogSizer(content);
}

bool CBookmarkComment::OnInitDialog() {
    m_edit->ChangeValue(ToWx(comment));
    m_edit->SetFocus();
    m_edit->SelectAll();
    return true;
}

// This is where the edited text reaches the public field; until then comment still holds what the
// caller put in.
bool CBookmarkComment::TransferDataFromWindow() {
    comment = FromWx(m_edit->GetValue());
    return true;
}

CLaunchWarningDialog::CLaunchWarningDialog(wxWindow* parent)
    : CKonfaModalDialog(parent, kLaunchWarningTemplate) {
    auto* content = new wxBoxSizer(wxVERTICAL);
    auto* text = new wxStaticText(this, wxID_ANY, DialogText(kLaunchWarningTemplate, 1));
    text->Wrap(ScaleSize(360));
    content->Add(text, 0, wxBOTTOM, Margin());
    m_check = new wxCheckBox(this, 2381, DialogText(kLaunchWarningTemplate, 2381));
    content->Add(m_check, 0, wxBOTTOM, Margin());
    content->AddStretchSpacer();
    content->Add(MakeStandardButtons(), 0, wxEXPAND);
    SetDialogSizer(content);
}

bool CLaunchWarningDialog::OnInitDialog() {
    m_check->SetValue(dontShowAgain != 0);
    FindWindow(IDOK)->SetFocus();
    return true;
}

bool CLaunchWarningDialog::TransferDataFromWindow() {
    dontShowAgain = m_check->GetValue() ? 1 : 0;
    return true;
}

// The base class is called last because it ends the dialog; without the transfer before it, a box
// ticked and then cancelled would leave dontShowAgain at its old value.
void CLaunchWarningDialog::OnCancel() {
    TransferDataFromWindow();
    CKonfaModalDialog::OnCancel();
}

CTutorialsAndOverviewsDlg::CTutorialsAndOverviewsDlg(wxWindow* parent)
    : CKonfaModalDialog(parent, kTutorialsTemplate) {
    auto* content = new wxBoxSizer(wxVERTICAL);
    auto* text = new wxStaticText(this, wxID_ANY, DialogText(kTutorialsTemplate, 1));
    text->Wrap(ScaleSize(380));
    content->Add(text, 0, wxBOTTOM, Margin());
    auto* overview = MakeButton(2301, DialogText(kTutorialsTemplate, 2301));
    content->Add(overview, 0, wxBOTTOM, Margin());
    content->AddStretchSpacer();
    content->Add(MakeStandardButtons(true, false, true), 0, wxEXPAND);
    // Escape takes the same way out as the OK button.
    SetEscapeId(IDOK);
    Bind(
        wxEVT_BUTTON, [](wxCommandEvent&) { GetDialogServices().ShowOverview(); }, 2301);
    SetDialogSizer(content);
}

bool ShowTutorialsAndOverviewsAtFirstStart() {
    std::shared_ptr<CKonfaConfig> settings = GetApplicationSettings();
    // Without settings there is no place to record that the dialog was shown, so it is not shown
    // at all.
    if (!settings || settings->longs[longsetting::kShowTutorialsAndOverviews] == 0)
        return false;
    settings->SetLong(longsetting::kShowTutorialsAndOverviews, 0);
    CTutorialsAndOverviewsDlg dialog(nullptr);
    dialog.DoModal();
    return true;
}

} // namespace ondrix::konfa
