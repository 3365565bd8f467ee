// The location dialogs.
#include "ui/mainframe/UrlDialogs.h"
#include "settings/SettingIds.h"
#include "ui/framework/UiText.h"

#include "foundation/Url.h"
#include "settings/KonfaConfig.h"
#include "ui/mainframe/ComboBoxDropTarget.h"
#include "ui/mainframe/DialogPrompts.h"
#include "ui/mainframe/DialogTexts.h"
#include "ui/mainframe/FileDialogs.h"
#include "ui/mainframe/LocationText.h"

#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include <set>

namespace ondrix::konfa {

namespace {


} // namespace

// Builds the location dialogs and moves the location, encoding and line ending between their
// public members and the controls. A Layout passed by each derived constructor decides which rows
// exist, and controls of absent rows stay null. OnInitDialog fills the controls through
// TransferDataToWindow, and TransferDataFromWindow reads them back. The field shows passwords
// masked, so m_withPasswords collects each real location before its masked form appears, and
// reading the field restores the password from there. m_codePageList must name the list now in the
// encoding combo, because the selection is looked up in that list.
CUrlDialog::CUrlDialog(const Layout& layout, wxWindow* parent, const std::u16string& initialLocation,
                       std::shared_ptr<CharacterEncoding> initialEncoding, const CKonfaConfig& config)
    : CKonfaModalDialog(parent, layout.templateId, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      location(initialLocation), chosenEncoding(std::move(initialEncoding)), m_layout(layout),
      m_config(config), m_encodings(std::make_shared<CEncodings>()) {
    const int id = layout.templateId;
    SetHelpTopicId(layout.helpTopic);
    int gap = Gap();
    auto* grid = new wxFlexGridSizer(2, gap, 2 * gap);
    grid->AddGrowableCol(1, 1);
    grid->Add(new wxStaticText(this, wxID_ANY, DialogText(id, layout.locationId)), 0,
              wxALIGN_CENTER_VERTICAL);
    // Dropping stays off here: the location is typed or picked.
    m_location = new CComboBoxDropTarget(this, layout.locationId);
    // The minimum width is that of 36 capital Ms in the dialog's font, so it follows the font
    // size.
    m_location->SetMinSize(wxSize(GetTextExtent("M").GetWidth() * 36, -1));
    grid->Add(m_location, 1, wxEXPAND | wxALIGN_CENTER_VERTICAL);
    if (layout.hasEncoding) {
        m_encodingLabel = new wxStaticText(this, IDC_ENCODING_LABEL, DialogText(id, IDC_ENCODING_LABEL));
        grid->Add(m_encodingLabel, 0, wxALIGN_CENTER_VERTICAL);
        m_encoding = new wxChoice(this, IDC_ENCODING);
        grid->Add(m_encoding, 1, wxEXPAND | wxALIGN_CENTER_VERTICAL);
        // The empty cell fills the label column, which puts the two radio buttons under the
        // encoding combo.
        grid->AddSpacer(0);
        auto* lists = new wxBoxSizer(wxHORIZONTAL);
        // wxRB_GROUP starts a new group here, and the code page button created next joins it, so
        // the two exclude each other.
        m_byLanguage = new wxRadioButton(this, IDC_BY_LANGUAGE, DialogText(id, IDC_BY_LANGUAGE),
                                         wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
        m_byCodePage = new wxRadioButton(this, IDC_BY_CODE_PAGE, DialogText(id, IDC_BY_CODE_PAGE));
        lists->Add(m_byLanguage, 0, wxRIGHT, 2 * gap);
        lists->Add(m_byCodePage, 0);
        grid->Add(lists, 0);
    }
    if (layout.hasLineEnding) {
        grid->Add(new wxStaticText(this, IDC_LINE_ENDING_LABEL, DialogText(id, IDC_LINE_ENDING_LABEL)), 0,
                  wxALIGN_CENTER_VERTICAL);
        m_lineEnding = new wxChoice(this, IDC_LINE_ENDING);
        // Filled now so that the layout makes room for the longest text; the style is selected at the start.
        CFileDialogCRLF::FillLineEndingCombo(m_lineEnding, LineEndingAsIs);
        grid->Add(m_lineEnding, 0, wxALIGN_CENTER_VERTICAL);
    }
    auto* content = new wxBoxSizer(wxVERTICAL);
    content->Add(grid, 0, wxEXPAND);
    content->AddStretchSpacer(1);
    content->Add(MakeStandardButtons(), 0, wxEXPAND | wxTOP, 3 * gap);
    SetDialogSizer(content);
    SetMinSize(GetSize());
    // Equal minimum and maximum heights let the user change only the width. Both calls read the
    // size, so they must follow SetDialogSizer.
    SetMaxSize(wxSize(-1, GetSize().GetHeight()));

    if (layout.hasEncoding) {
        Bind(
            wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnEncodingListChoice(); }, IDC_BY_LANGUAGE);
        Bind(
            wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnEncodingListChoice(); }, IDC_BY_CODE_PAGE);
    }
    // A password typed into the location is masked once the user leaves the field.
    m_location->Bind(wxEVT_KILL_FOCUS, &CUrlDialog::OnLocationKillFocus, this);
    // Masking is put off with CallAfter until the selection event has been handled, so it reads
    // and rewrites the field afterwards.
    m_location->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent& event) {
        CallAfter([this] { MaskShownPassword(); });
        event.Skip();
    });
}

CUrlDialog::~CUrlDialog() {
    // The focus leaves the field as the windows go, after the members it would read.
    m_location->Unbind(wxEVT_KILL_FOCUS, &CUrlDialog::OnLocationKillFocus, this);
}

void CUrlDialog::OnLocationKillFocus(wxFocusEvent& event) {
    MaskShownPassword();
    event.Skip();
}

// Works on the location member, so text still being edited counts only after
// TransferDataFromWindow.
std::u16string CUrlDialog::GetLocationForHistory() const {
    return base::StripUrlPassword(location);
}

std::vector<RecentComparison> CUrlDialog::LoadHistory() {
    wxBusyCursor wait;
    return ReadRecentComparisons(m_config.GetString(m_layout.historySetting), kHistoryCapacity);
}

// The shown text may already be masked, so the real one is rebuilt first from the remembered
// locations. Without a password in it nothing changes. Otherwise the real location is stored
// before the field is rewritten, since the masked text alone could not give the password back.
void CUrlDialog::MaskShownPassword() {
    std::u16string shown = FromWx(m_location->GetValue());
    std::u16string real = RestoreUrlPasswords(shown, m_withPasswords);
    if (!HasUrlPassword(real)) {
        return;
    }
    m_withPasswords.push_back(real);
    std::u16string masked = MaskUrlPasswords(real);
    // An already masked text is left alone, which also keeps the caret where it is. ChangeValue
    // raises no text event.
    if (masked != shown) {
        m_location->ChangeValue(ToWx(masked));
        m_location->SetInsertionPointEnd();
    }
}

bool CUrlDialog::TransferDataToWindow() {
    // The five most recent comparisons, each location once, in order of recency and side.
    std::set<std::u16string> seen;
    std::vector<RecentComparison> history = LoadHistory();
    m_location->Clear();
    for (size_t i = 0; i < history.size() && i < kRecentEntriesShown; ++i) {
        // Up to three sides of five comparisons give at most 15 entries. Absent sides are skipped
        // before they reach the set. The set compares the full text, so locations that differ only
        // in their password count as two.
        for (size_t side = 0; side < 3; ++side) {
            const std::u16string& text = history[i].locations[side];
            if (!history[i].present[side] || !seen.insert(text).second) {
                continue;
            }
            if (HasUrlPassword(text)) {
                m_withPasswords.push_back(text);
            }
            m_location->Append(ToWx(MaskUrlPasswords(text)));
        }
    }
    // An empty initial location leaves the field empty after the Clear above.
    if (!location.empty()) {
        if (HasUrlPassword(location)) {
            m_withPasswords.push_back(location);
        }
        m_location->ChangeValue(ToWx(MaskUrlPasswords(location)));
    }
    LoadLineEnding();
    return true;
}

bool CUrlDialog::TransferDataFromWindow() {
    location = RestoreUrlPasswords(FromWx(m_location->GetValue()), m_withPasswords);
    // A missing or disabled combo leaves chosenEncoding as it was, so a null encoding from the
    // caller stays null.
    if (m_encoding != nullptr && m_encoding->IsEnabled()) {
        chosenEncoding = EncodingAtSelection(*m_encodings, m_codePageList, m_encoding->GetSelection());
    }
    SaveLineEnding();
    return true;
}

bool CUrlDialog::OnInitDialog() {
    TransferDataToWindow();
    // The lists are sorted before the combo is filled from them, because EncodingAtSelection later
    // maps the selected index back to a list.
    m_encodings->SortByName();
    if (m_encoding == nullptr) {
        return true;
    }
    if (chosenEncoding) {
        // The result tells which list the combo now holds, and the radio buttons are set to match.
        // Setting them from code raises no event, so OnEncodingListChoice does not run here.
        m_codePageList = FillEncodingComboFromLists(m_encoding, *m_encodings, chosenEncoding);
        m_byLanguage->SetValue(!m_codePageList);
        m_byCodePage->SetValue(m_codePageList);
    } else {
        m_encoding->Disable();
        m_encodingLabel->Disable();
        m_byLanguage->Disable();
        m_byCodePage->Disable();
    }
    m_location->SetFocus();
    return true;
}

void CUrlDialog::OnEncodingListChoice() {
    // Must come before the refill and the change of m_codePageList: the selection still refers to
    // the old list. It also stores the typed location and, in the save variant, the line ending.
    TransferDataFromWindow();
    m_encodings->SortByName();
    auto defaultEncoding = GetDefaultEncoding();
    bool byLanguage = m_byLanguage->GetValue();
    FillEncodingComboBox(m_encoding, byLanguage ? m_encodings->localeList : m_encodings->codePageList,
                         defaultEncoding, defaultEncoding);
    m_codePageList = !byLanguage;
}

// The braces fill Layout in order: template, location control, history setting, help topic,
// encoding row, line-ending row. This variant has the encoding row only.
COpenFileUrlDialog::COpenFileUrlDialog(wxWindow* parent, const std::u16string& initialLocation,
                                       std::shared_ptr<CharacterEncoding> initialEncoding,
                                       const CKonfaConfig& config)
    : CUrlDialog({kTemplateId, IDC_LOCATION, stringsetting::kFileComparisonHistory, 0x2004A, true, false},
                 parent, initialLocation, std::move(initialEncoding), config) {}

// With neither optional row, the dialog hands back the encoding it was given unchanged.
COpenFolderUrlDialog::COpenFolderUrlDialog(wxWindow* parent, const std::u16string& initialLocation,
                                           std::shared_ptr<CharacterEncoding> initialEncoding,
                                           const CKonfaConfig& config)
    : CUrlDialog({kTemplateId, IDC_LOCATION, stringsetting::kFolderComparisonHistory, 0x2004C, false, false},
                 parent, initialLocation, std::move(initialEncoding), config) {}

// Has both optional rows and reads the same history setting as the dialog for opening a file.
CSaveFileUrlDialog::CSaveFileUrlDialog(wxWindow* parent, const std::u16string& initialLocation,
                                       std::shared_ptr<CharacterEncoding> initialEncoding,
                                       const CKonfaConfig& config)
    : CUrlDialog({kTemplateId, IDC_LOCATION, stringsetting::kFileComparisonHistory, 0x2005F, true, true},
                 parent, initialLocation, std::move(initialEncoding), config) {}

// Called from TransferDataToWindow, so a lineEndingStyle set after construction but before the
// dialog is initialised is the one selected. It replaces the placeholder selection made in the
// base constructor.
void CSaveFileUrlDialog::LoadLineEnding() {
    CFileDialogCRLF::FillLineEndingCombo(m_lineEnding, lineEndingStyle);
}

// Runs at every TransferDataFromWindow, so a switch of the encoding list stores the style too, not
// only the closing of the dialog.
void CSaveFileUrlDialog::SaveLineEnding() {
    lineEndingStyle = CFileDialogCRLF::ReadLineEndingCombo(m_lineEnding);
}

} // namespace ondrix::konfa
