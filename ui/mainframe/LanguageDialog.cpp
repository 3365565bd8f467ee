// The dialog in which the user picks the encoding a file of a text comparison is read again with.
#include "ui/mainframe/LanguageDialog.h"
#include "ui/framework/UiText.h"

#include "ui/mainframe/DialogPrompts.h"
#include "ui/mainframe/DialogTexts.h"

#include <wx/checkbox.h>
#include <wx/listbox.h>
#include <wx/radiobut.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include <algorithm>

namespace ondrix::konfa {

// Lets the user pick an encoding from a list box and leaves the result in chosenEncoding and
// applyToAll. The two radio buttons switch between the lists of one CEncodings object, and
// m_codePageList records which one is shown. The OK button and a double click share one path,
// which turns the selected row back into an encoding, so m_codePageList and the rows shown have to
// change together.
CLanguageDialog::CLanguageDialog(wxWindow* parent)
    : CKonfaModalDialog(parent, kTemplateId, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      m_encodings(std::make_shared<CEncodings>()) {
    SetHelpTopicId(kHelpTopic);
    int gap = Gap();
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(new wxStaticText(this, wxID_ANY, DialogText(kTemplateId, IDC_LIST)), 0, wxBOTTOM, gap);
    m_list = new wxListBox(this, IDC_LIST, wxDefaultPosition, wxDefaultSize, 0, nullptr,
                           wxLB_SINGLE | wxLB_NEEDED_SB);
    wxSize text = GetTextExtent("M");
    m_list->SetMinSize(wxSize(text.GetWidth() * 28, text.GetHeight() * 14));
    top->Add(m_list, 1, wxEXPAND | wxBOTTOM, gap);
    auto* lists = new wxBoxSizer(wxHORIZONTAL);
    m_byLanguage = new wxRadioButton(this, IDC_BY_LANGUAGE, DialogText(kTemplateId, IDC_BY_LANGUAGE),
                                     wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    m_byCodePage = new wxRadioButton(this, IDC_BY_CODE_PAGE, DialogText(kTemplateId, IDC_BY_CODE_PAGE));
    lists->Add(m_byLanguage, 0, wxRIGHT, 2 * gap);
    lists->Add(m_byCodePage, 0);
    top->Add(lists, 0, wxBOTTOM, gap);
    m_applyToAll = new wxCheckBox(this, IDC_APPLY_TO_ALL, DialogText(kTemplateId, IDC_APPLY_TO_ALL));
    top->Add(m_applyToAll, 0, wxBOTTOM, 2 * gap);
    top->Add(MakeStandardButtons(), 0, wxEXPAND);
    SetDialogSizer(top);
    SetMinSize(GetSize());

    Bind(
        wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { OnListDoubleClick(); }, IDC_LIST);
    Bind(
        wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnEncodingListChoice(); }, IDC_BY_LANGUAGE);
    Bind(
        wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnEncodingListChoice(); }, IDC_BY_CODE_PAGE);
}

// The two transfer methods carry only the check box; the encoding goes through OnInitDialog and
// ChooseSelectedRow.
bool CLanguageDialog::TransferDataToWindow() {
    m_applyToAll->SetValue(applyToAll);
    return true;
}

bool CLanguageDialog::TransferDataFromWindow() {
    applyToAll = m_applyToAll->GetValue();
    return true;
}

bool CLanguageDialog::OnInitDialog() {
    TransferDataToWindow();
    wxBusyCursor wait;
    m_encodings->SortByName();
    // Decides which list opens first, so that an encoding found only among the code pages is not
    // looked for in the other list. The radio buttons are set to match below.
    m_codePageList = IsInCodePageListOnly(*m_encodings, chosenEncoding);
    FillEncodingListBox(m_list, m_codePageList ? m_encodings->codePageList : m_encodings->localeList,
                        GetDefaultEncoding(), chosenEncoding);
    m_byLanguage->SetValue(!m_codePageList);
    m_byCodePage->SetValue(m_codePageList);
    FitListToNames();
    m_list->SetFocus();
    return true;
}

void CLanguageDialog::FitListToNames() {
    // Wide enough for the longest name of either list, with room for the scroll bar.
    int widest = 0;
    // Both lists are measured, so switching between them later needs no new layout. The "* " put
    // before each name leaves room for such a mark in a row.
    for (const EncodingList* list : {&m_encodings->localeList, &m_encodings->codePageList}) {
        for (const auto& encoding : *list) {
            widest = std::max(widest, m_list->GetTextExtent("* " + ToWx(encoding->name)).GetWidth());
        }
    }
    int wanted = widest + wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this) + Gap() * 4;
    // The list is only ever widened. With a widest name of 300, a scroll bar of 16 and a gap of 6,
    // 340 is wanted, so a list 280 wide grows and one 400 wide stays.
    if (wanted > m_list->GetSize().GetWidth()) {
        m_list->SetMinSize(wxSize(wanted, m_list->GetMinSize().GetHeight()));
        // The minimum set in the constructor belongs to the narrower layout. It is lifted while
        // Fit works out the new size, which then becomes the minimum, so the user cannot shrink
        // the dialog below it.
        SetMinSize(wxDefaultSize);
        Fit();
        SetMinSize(GetSize());
    }
}

void CLanguageDialog::ChooseSelectedRow() {
    // The row number means something only together with the list it was filled from, hence
    // m_codePageList goes along. With no row selected, GetSelection gives wxNOT_FOUND, which is
    // passed on as it is. chosenEncoding is set before validation, so it has changed even if the
    // dialog then stays open.
    chosenEncoding = EncodingAtSelection(*m_encodings, m_codePageList, m_list->GetSelection());
    if (Validate() && TransferDataFromWindow()) {
        EndModal(IDOK);
    }
}

void CLanguageDialog::OnOK() {
    ChooseSelectedRow();
}

void CLanguageDialog::OnListDoubleClick() {
    ChooseSelectedRow();
}

void CLanguageDialog::OnEncodingListChoice() {
    TransferDataFromWindow();
    m_encodings->SortByName();
    m_codePageList = !m_byLanguage->GetValue();
    auto defaultEncoding = GetDefaultEncoding();
    // After a switch the default encoding is passed where OnInitDialog passes the current choice.
    // chosenEncoding itself stays as it was until a row is confirmed.
    FillEncodingListBox(m_list, m_codePageList ? m_encodings->codePageList : m_encodings->localeList,
                        defaultEncoding, defaultEncoding);
}

} // namespace ondrix::konfa
