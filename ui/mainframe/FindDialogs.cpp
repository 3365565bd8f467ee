// Find, replace and go-to-line.
#include "ui/mainframe/FindDialogs.h"
#include "settings/SettingIds.h"
#include "ui/framework/UiText.h"

#include "foundation/MessageFormatter.h"
#include "foundation/StringIds.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/mainframe/HexValue.h"
#include "ui/mainframe/HistoryCombo.h"
#include "ui/mainframe/MessageBox.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <climits>

namespace ondrix::konfa {

namespace {
// Builds the find, replace and go-to-line dialogs and moves what the user enters between their
// controls and their members. The find and replace handlers first run TransferDataFromWindow,
// which updates the flags, the scope and the histories, and then call the sink, which gets only
// the dialog and reads everything from it. A successful search closes the find dialog, whereas the
// replace dialog stays open for further finds and single replacements and closes after replacing
// all. The go-to-line dialog has no sink: it checks its one field and leaves the number in value.
constexpr int kFindTemplate = 60;
constexpr int kReplaceTemplate = 82;
constexpr int kFindPrevious = 2479;
constexpr int kReplace = 2264;
constexpr int kReplaceAll = 2265;
constexpr int kEverywhere = 2347;
constexpr int kInSelection = 2294;
} // namespace

CFindTextDialog::CFindTextDialog(wxWindow* parent) : CFindTextDialog(parent, kFindTemplate) {
    auto* content = new wxBoxSizer(wxVERTICAL);
    content->Add(MakeFindRows(), 0, wxEXPAND | wxBOTTOM, Margin());
    content->AddStretchSpacer();
    auto* previous = MakeButton(kFindPrevious, DialogText(kFindTemplate, kFindPrevious));
    auto* next = MakeButton(IDOK, DialogText(kFindTemplate, IDOK));
    auto* cancel = MakeButton(IDCANCEL, MessageText(stringid::kCancel));
    content->Add(
        MakeButtonRow({cancel, previous, next}, MakeButton(kHelpButtonId, MessageText(stringid::kHelp))), 0,
        wxEXPAND);
    next->SetDefault();
    SetDialogSizer(content);
}

// Creates no controls: the public constructors do that, each with its own layout, so m_findCombo
// and the two check boxes stay null until then. The replace dialog makes no button with the id
// kFindPrevious, so this binding acts in the find dialog only.
CFindTextDialog::CFindTextDialog(wxWindow* parent, int templateId) : CKonfaModalDialog(parent, templateId) {
    // Both dialogs answer F1 with the find topic; the replace dialog's Help button has its own.
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnFindPrevious(); }, kFindPrevious);
}

wxSizer* CFindTextDialog::MakeFindRows() {
    auto* grid = new wxFlexGridSizer(2, Gap(), Gap());
    grid->AddGrowableCol(1);
    grid->Add(new wxStaticText(this, wxID_ANY, DialogText(kFindTemplate, 2285)), 0, wxALIGN_CENTER_VERTICAL);
    m_findCombo = new CComboBoxDropTarget(this, 2285, wxSize(ScaleSize(280), -1));
    grid->Add(m_findCombo, 1, wxEXPAND);
    auto* rows = new wxBoxSizer(wxVERTICAL);
    rows->Add(grid, 0, wxEXPAND | wxBOTTOM, Margin());
    m_matchCase = new wxCheckBox(this, 2199, DialogText(kFindTemplate, 2199));
    m_wholeWord = new wxCheckBox(this, 2200, DialogText(kFindTemplate, 2200));
    rows->Add(m_matchCase, 0, wxBOTTOM, Gap());
    rows->Add(m_wholeWord, 0);
    return rows;
}

std::u16string CFindTextDialog::GetFindText() const {
    return FromWx(m_findCombo->GetValue());
}

// The order matters: FillHistoryCombo sets the box to the latest history entry, so initialText has
// to be written after it to win. With an empty initialText the last search stays in the box.
void CFindTextDialog::LoadFindControls() {
    m_matchCase->SetValue(matchCase);
    m_wholeWord->SetValue(wholeWord);
    FillHistoryCombo(m_findCombo, stringsetting::kSearchHistory);
    if (!initialText.empty())
        m_findCombo->SetValue(ToWx(initialText));
}

void CFindTextDialog::SaveFindControls() {
    matchCase = m_matchCase->GetValue();
    wholeWord = m_wholeWord->GetValue();
    // SaveHistoryCombo empties and refills the box, and without application settings it would
    // leave it blank. The typed text is kept here and put back, because GetFindText reads the box
    // itself when the sink asks for it.
    wxString typed = m_findCombo->GetValue();
    SaveHistoryCombo(m_findCombo, stringsetting::kSearchHistory);
    m_findCombo->SetValue(typed);
}

bool CFindTextDialog::OnInitDialog() {
    LoadFindControls();
    m_findCombo->RegisterDropTarget();
    m_findCombo->SetFocus();
    // With the whole text selected, the first key typed replaces the suggested text.
    m_findCombo->SelectAll();
    return true;
}

bool CFindTextDialog::TransferDataFromWindow() {
    SaveFindControls();
    return true;
}

// The flags and the history are saved even when there is no sink or nothing is found. A miss rings
// the bell and leaves the dialog open for another try.
void CFindTextDialog::Search(bool forward) {
    if (!TransferDataFromWindow() || sink == nullptr)
        return;
    bool found = false;
    {
        // The inner block ends the busy cursor before the dialog closes or the bell rings.
        wxBusyCursor wait;
        found = forward ? sink->FindNext(*this) : sink->FindPrevious(*this);
    }
    if (found)
        EndModal(IDOK);
    else
        wxBell();
}

void CFindTextDialog::OnOK() {
    Search(true);
}

void CFindTextDialog::OnFindPrevious() {
    Search(false);
}

// Fills the inherited m_findCombo, m_matchCase and m_wholeWord with its own controls instead of
// calling MakeFindRows, so that both boxes share one grid and their columns line up.
// LoadFindControls and SaveFindControls then work here unchanged. The texts of the shared controls
// come from the find template, the rest from the replace template.
CReplaceTextDialog::CReplaceTextDialog(wxWindow* parent) : CFindTextDialog(parent, kReplaceTemplate) {
    SetHelpTopicId(0x20052);
    auto* content = new wxBoxSizer(wxVERTICAL);
    // The replace box sits under the find box, in the same grid.
    auto* grid = new wxFlexGridSizer(2, Gap(), Gap());
    grid->AddGrowableCol(1);
    grid->Add(new wxStaticText(this, wxID_ANY, DialogText(kFindTemplate, 2285)), 0, wxALIGN_CENTER_VERTICAL);
    m_findCombo = new CComboBoxDropTarget(this, 2285, wxSize(ScaleSize(280), -1));
    grid->Add(m_findCombo, 1, wxEXPAND);
    grid->Add(new wxStaticText(this, wxID_ANY, DialogText(kReplaceTemplate, 2267)), 0,
              wxALIGN_CENTER_VERTICAL);
    m_replaceCombo = new CComboBoxDropTarget(this, 2267, wxSize(ScaleSize(280), -1));
    grid->Add(m_replaceCombo, 1, wxEXPAND);
    content->Add(grid, 0, wxEXPAND | wxBOTTOM, Margin());

    auto* options = new wxBoxSizer(wxHORIZONTAL);
    auto* flags = new wxBoxSizer(wxVERTICAL);
    m_matchCase = new wxCheckBox(this, 2199, DialogText(kFindTemplate, 2199));
    m_wholeWord = new wxCheckBox(this, 2200, DialogText(kFindTemplate, 2200));
    flags->Add(m_matchCase, 0, wxBOTTOM, Gap());
    flags->Add(m_wholeWord, 0);
    options->Add(flags, 1, wxRIGHT, Margin());
    auto* scope = new wxBoxSizer(wxVERTICAL);
    scope->Add(new wxStaticText(this, wxID_ANY, DialogText(kReplaceTemplate, 3)), 0, wxBOTTOM, Gap());
    // wxRB_GROUP starts a new group that the next radio button joins, so choosing one clears the
    // other.
    m_everywhere = new wxRadioButton(this, kEverywhere, DialogText(kReplaceTemplate, kEverywhere),
                                     wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    m_inSelection = new wxRadioButton(this, kInSelection, DialogText(kReplaceTemplate, kInSelection));
    scope->Add(m_everywhere, 0, wxBOTTOM, Gap());
    scope->Add(m_inSelection, 0);
    options->Add(scope, 1);
    content->Add(options, 0, wxEXPAND | wxBOTTOM, Margin());
    content->AddStretchSpacer();

    auto* cancel = MakeButton(IDCANCEL, MessageText(stringid::kCancel));
    auto* replaceAll = MakeButton(kReplaceAll, DialogText(kReplaceTemplate, kReplaceAll));
    auto* replace = MakeButton(kReplace, DialogText(kReplaceTemplate, kReplace));
    auto* next = MakeButton(IDOK, DialogText(kReplaceTemplate, IDOK));
    content->Add(MakeButtonRow({cancel, replaceAll, replace, next},
                               MakeButton(kHelpButtonId, MessageText(stringid::kHelp))),
                 0, wxEXPAND);
    next->SetDefault();
    SetDialogSizer(content);

    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnReplace(); }, kReplace);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnReplaceAll(); }, kReplaceAll);
    // Bound after the buttons are made, since UpdateButtons looks them up by id and uses the
    // result unchecked. SetValue sends this event as well, so filling the box from the history
    // also updates the buttons. Skip lets other handlers see the event.
    m_findCombo->Bind(wxEVT_TEXT, [this](wxCommandEvent& event) {
        UpdateButtons();
        event.Skip();
    });
}

namespace {
// A button disabled while it has the focus would leave the dialog without one, deaf to the keyboard: the
// focus goes to the find box.
void EnableKeepingFocus(wxWindow* button, bool enable, wxWindow* fallback) {
    // The test and the move come before Enable, while the button can still be found holding the
    // focus.
    if (!enable && wxWindow::FindFocus() == button)
        fallback->SetFocus();
    button->Enable(enable);
}
} // namespace

void CReplaceTextDialog::EnableReplace(bool enable) {
    EnableKeepingFocus(FindWindow(kReplace), enable, m_findCombo);
}

void CReplaceTextDialog::EnableReplaceAll(bool enable) {
    EnableKeepingFocus(FindWindow(kReplaceAll), enable, m_findCombo);
}

void CReplaceTextDialog::EnableFindNext(bool enable) {
    EnableKeepingFocus(FindWindow(IDOK), enable, m_findCombo);
}

void CReplaceTextDialog::EnableSelectionScope(bool enable) {
    m_inSelection->Enable(enable);
}

void CReplaceTextDialog::UpdateButtons() {
    bool hasText = !m_findCombo->GetValue().empty();
    EnableFindNext(hasText && m_range.start.line == m_range.end.line);
    EnableReplaceAll(hasText);
}

std::u16string CReplaceTextDialog::GetReplaceText() const {
    return FromWx(m_replaceCombo->GetValue());
}

// Goes by scopeChoice, which follows the radio buttons only once TransferDataFromWindow has run.
// The handlers do that before they call the sink.
TextRange CReplaceTextDialog::GetScopeRange() const {
    return scopeChoice == 1 ? m_range : TextRange{};
}

void CReplaceTextDialog::SetScopeRange(const TextRange& range) {
    m_range = range;
    scopeChoice = range.start.line != range.end.line ? 1 : 0;
}

bool CReplaceTextDialog::OnInitDialog() {
    LoadFindControls();
    (scopeChoice == 1 ? m_inSelection : m_everywhere)->SetValue(true);
    FillHistoryCombo(m_replaceCombo, stringsetting::kReplaceHistory);
    if (!initialText.empty())
        m_findCombo->SetValue(ToWx(initialText));
    // A range within one line cannot be chosen as the scope; SetScopeRange has set the scope to
    // everywhere for it, so the disabled button is not the selected one.
    EnableSelectionScope(m_range.start.line != m_range.end.line);
    UpdateButtons();
    // No match has been found yet, so there is nothing to replace until OnOK or OnReplace finds
    // one.
    EnableReplace(false);
    m_findCombo->RegisterDropTarget();
    m_replaceCombo->RegisterDropTarget();
    m_findCombo->SetFocus();
    m_findCombo->SelectAll();
    return true;
}

// Extends the saving of the find controls with the replacement text and the scope. The replacement
// text is put back after the refill for the same reason as the find text.
bool CReplaceTextDialog::TransferDataFromWindow() {
    SaveFindControls();
    wxString typed = m_replaceCombo->GetValue();
    SaveHistoryCombo(m_replaceCombo, stringsetting::kReplaceHistory);
    m_replaceCombo->SetValue(typed);
    scopeChoice = m_inSelection->GetValue() ? 1 : 0;
    return true;
}

// Unlike in the find dialog, a hit does not close the dialog: it enables Replace for the match
// just found, and a miss disables it.
void CReplaceTextDialog::OnOK() {
    if (!TransferDataFromWindow() || replaceSink == nullptr)
        return;
    wxBusyCursor wait;
    EnableReplace(replaceSink->FindNext(*this));
}

// Replaces the current match and moves on to the next one. With two matches left, the first press
// replaces one and keeps Replace enabled for the other; the second press finds no more and
// disables it. When the sink replaces nothing, no search follows and the button keeps its state.
void CReplaceTextDialog::OnReplace() {
    if (!TransferDataFromWindow() || replaceSink == nullptr)
        return;
    wxBusyCursor wait;
    if (replaceSink->Replace(*this))
        EnableReplace(replaceSink->FindNext(*this));
}

// The dialog closes with IDOK whether or not anything was replaced; only a missing sink or a
// failed transfer keeps it open.
void CReplaceTextDialog::OnReplaceAll() {
    if (!TransferDataFromWindow() || replaceSink == nullptr)
        return;
    {
        wxBusyCursor wait;
        if (replaceSink->ReplaceAll(*this))
            EnableReplaceAll(false);
    }
    EndModal(IDOK);
}

// The id of the edit field also selects its label text in the template, so templateId and edit
// have to belong together.
CGotoLineDialog::CGotoLineDialog(wxWindow* parent, int templateId, int edit, uint32_t helpTopicId, bool hex)
    : CKonfaModalDialog(parent, templateId), editId(edit), hexadecimal(hex) {
    SetHelpTopicId(helpTopicId);
    auto* content = new wxBoxSizer(wxVERTICAL);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(this, wxID_ANY, DialogText(templateId, edit)), 0,
             wxALIGN_CENTER_VERTICAL | wxRIGHT, Gap());
    m_edit = new wxTextCtrl(this, edit, "", wxDefaultPosition, wxSize(ScaleSize(180), -1));
    row->Add(m_edit, 1, wxEXPAND);
    content->Add(row, 0, wxEXPAND | wxBOTTOM, Margin());
    content->AddStretchSpacer();
    content->Add(MakeStandardButtons(), 0, wxEXPAND);
    SetDialogSizer(content);
}

// Returns a dialog made with new, which nothing here keeps or destroys.
CGotoLineDialog* CGotoLineDialog::CreateLine(wxWindow* parent) {
    return new CGotoLineDialog(parent, 65, 2191, 0x20041, false);
}

CGotoLineDialog* CGotoLineDialog::CreateOffset(wxWindow* parent) {
    return new CGotoLineDialog(parent, 66, 2040, 0x20042, true);
}

bool CGotoLineDialog::OnInitDialog() {
    // The caller sets value before the dialog runs. A value of 4096 appears as 1000 in the offset
    // dialog and as 4096 in the line dialog, whose ten characters are just enough for the largest
    // accepted line, 2147483647. ChangeValue sends no text event.
    m_edit->ChangeValue(hexadecimal ? FormatHexValue(value)
                                    : wxString::Format("%llu", static_cast<unsigned long long>(value)));
    // Sixteen digits reach any 64-bit offset, with room for a leading 0x.
    m_edit->SetMaxLength(hexadecimal ? 18 : 10);
    m_edit->SetFocus();
    m_edit->SelectAll();
    return true;
}

bool CGotoLineDialog::TransferDataFromWindow() {
    // Shows the warning, then selects the whole entry so that it can be typed over. It returns
    // false, which the callers pass on as the failed transfer, and value keeps its earlier
    // content.
    auto refuse = [this](const wxString& text, uint32_t prompt) {
        ShowMessageBox(this, text, MB_OK | MB_ICONWARNING, prompt);
        m_edit->SetFocus();
        m_edit->SelectAll();
        return false;
    };
    wxString text = m_edit->GetValue().Left(64);
    if (hexadecimal) {
        // The parser stops at the first character that is not a digit, so "1Fz" is accepted as 31.
        // The decimal branch below is stricter: ToLongLong has to use the whole text, and "12a" is
        // refused.
        std::optional<uint64_t> parsed = ParseHexValue(text);
        if (!parsed)
            return refuse(MessageText(stringid::kNotAHexadecimalNumber), stringid::kNotAHexadecimalNumber);
        value = *parsed;
        return true;
    }
    long long number = 0;
    text.Trim(true).Trim(false);
    if (text.empty() || !text.ToLongLong(&number))
        return refuse(MessageText(stringid::kNotAnInteger), stringid::kNotAnInteger);
    // The number is read with 64 bits so that an entry such as 3000000000 gets this message with
    // the permitted range, not the one saying it is no integer.
    if (number < 0 || number > INT32_MAX) {
        ondrix::base::MessageFormatter message(stringid::kWholeNumberRange);
        message.Arg(uint64_t{0}).Arg(static_cast<uint64_t>(INT32_MAX));
        return refuse(ToWx(message.Str()), stringid::kWholeNumberRange);
    }
    value = static_cast<uint64_t>(number);
    return true;
}

} // namespace ondrix::konfa
