// The application pages of the preferences that reach the file-system plug-ins: the saved passwords with
// their editor, and the FTP plug-in's connection.
#include "ui/preferences/ApplicationPages.h"

#include "foundation/StringIds.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/UiText.h"
#include "ui/preferences/PageRows.h"
#include "ui/preferences/PreferencesDialog.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

namespace ondrix::konfa {

namespace {

// The password editor's template.
constexpr int kPasswordEditorTemplate = 754;
// What the password column shows for every entry.
constexpr char kMaskedPassword[] = "***";

wxTextCtrl* TextOf(wxWindow* window, int id) {
    return dynamic_cast<wxTextCtrl*>(window->FindWindow(id));
}

} // namespace

// Passwords: the saved server credentials.
CApplication_Credentials::CApplication_Credentials(PreferencesContext& context)
    : CPreferencePage(context, 752, stringid::kCredentialsPageTitle, 0x202F0, 8) {}

void CApplication_Credentials::CreateControls() {
    wxBoxSizer* sizer = PageSizer(this);
    AddNote(this, sizer, Label(1));
    // Without a Secret Service the entries last only until the program ends: the page says so.
    if (!m_context.host.CanKeepCredentials())
        AddNote(this, sizer, MessageText(stringid::kPasswordsNotSaved));
    m_list = new wxListCtrl(this, 2466, wxDefaultPosition, wxSize(ScaleSize(460), ScaleSize(260)),
                            wxLC_REPORT | wxBORDER_THEME);
    const int scale = ScaleSize(100);
    int used = (170 + 110 + 90) * scale / 100;
    m_list->AppendColumn(MessageText(stringid::kPasswordServerColumn), wxLIST_FORMAT_LEFT, 170 * scale / 100);
    m_list->AppendColumn(MessageText(stringid::kPasswordUserColumn), wxLIST_FORMAT_LEFT, 110 * scale / 100);
    m_list->AppendColumn(MessageText(stringid::kPasswordColumn), wxLIST_FORMAT_LEFT, 90 * scale / 100);
    m_list->AppendColumn(MessageText(stringid::kPasswordServerTypeColumn), wxLIST_FORMAT_LEFT,
                         std::max(ScaleSize(60), m_list->GetClientSize().x - used));
    sizer->Add(m_list, 1, wxEXPAND | wxBOTTOM, ScaleSize(8));
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    for (int id : {2463, 2465, 2464})
        buttons->Add(new wxButton(this, id, Label(id)), 0, wxRIGHT, ScaleSize(6));
    sizer->Add(buttons, 0);
    OnClick(this, 2463, [this] { AddCredentials(); });
    OnClick(this, 2465, [this] {
        long row = m_list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
        if (row >= 0)
            EditCredentials(static_cast<int>(row));
    });
    OnClick(this, 2464, [this] { RemoveSelected(); });
    m_list->Bind(wxEVT_LIST_ITEM_ACTIVATED,
                 [this](wxListEvent& event) { EditCredentials(static_cast<int>(event.GetIndex())); });
    for (const auto& type : {wxEVT_LIST_ITEM_SELECTED, wxEVT_LIST_ITEM_DESELECTED})
        m_list->Bind(type, [this](wxListEvent& event) {
            event.Skip();
            UpdateButtons();
        });
}

void CApplication_Credentials::SetRow(int row, const SavedCredentials& entry) {
    m_list->SetItem(row, 0, ToWx(entry.server));
    m_list->SetItem(row, 1, ToWx(entry.userName));
    // The password itself is never shown, not even its length.
    m_list->SetItem(row, 2, kMaskedPassword);
    m_list->SetItem(row, 3,
                    entry.serverType == stPerforce ? MessageText(stringid::kPerforceServer) : wxString());
}

void CApplication_Credentials::LoadControls() {
    m_list->DeleteAllItems();
    const std::vector<SavedCredentials>& list = Values().Credentials();
    for (size_t i = 0; i < list.size(); ++i)
        SetRow(static_cast<int>(m_list->InsertItem(static_cast<long>(i), wxString())), list[i]);
    UpdateButtons();
}

std::vector<int> CApplication_Credentials::SelectedRows() const {
    std::vector<int> rows;
    for (long row = m_list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
         row = m_list->GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
        rows.push_back(static_cast<int>(row));
    return rows;
}

void CApplication_Credentials::UpdateButtons() {
    size_t selected = m_list != nullptr ? SelectedRows().size() : 0;
    EnableControl(2465, selected == 1);
    EnableControl(2464, selected >= 1);
}

bool CApplication_Credentials::EditCredentials(int index) {
    std::vector<SavedCredentials>& list = Values().Credentials();
    if (index < 0 || index >= static_cast<int>(list.size()))
        return false;
    SavedCredentials copy = list[static_cast<size_t>(index)];
    CEditPasswordDialog editor(this, copy);
    if (editor.DoModal() != IDOK)
        return false;
    list[static_cast<size_t>(index)] = copy;
    SetRow(index, copy);
    UpdateButtons();
    SetModified(true);
    return true;
}

void CApplication_Credentials::AddCredentials() {
    SavedCredentials added;
    CEditPasswordDialog editor(this, added);
    if (editor.DoModal() != IDOK)
        return;
    std::vector<SavedCredentials>& list = Values().Credentials();
    list.push_back(added);
    SetRow(static_cast<int>(m_list->InsertItem(m_list->GetItemCount(), wxString())), added);
    UpdateButtons();
    SetModified(true);
}

void CApplication_Credentials::RemoveSelected() {
    std::vector<int> rows = SelectedRows();
    if (rows.empty())
        return;
    std::vector<SavedCredentials>& list = Values().Credentials();
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        if (*it < static_cast<int>(list.size()))
            list.erase(list.begin() + *it);
        m_list->DeleteItem(*it);
    }
    UpdateButtons();
    SetModified(true);
}

// The editor of one saved password.
CEditPasswordDialog::CEditPasswordDialog(wxWindow* parent, SavedCredentials& target)
    : CKonfaModalDialog(parent, kPasswordEditorTemplate), m_target(target) {
    auto* content = new wxBoxSizer(wxVERTICAL);
    auto label = [](int id) { return DialogText(kPasswordEditorTemplate, id); };
    m_serverType = new wxChoice(this, kServerTypeId, wxDefaultPosition, wxSize(ScaleSize(200), -1));
    AddLabelled(this, content, label(kServerTypeId), m_serverType);
    const wxSize editSize(ScaleSize(300), -1);
    AddLabelled(this, content, label(kServerId),
                new wxTextCtrl(this, kServerId, wxString(), wxDefaultPosition, editSize));
    AddLabelled(this, content, label(kUserNameId),
                new wxTextCtrl(this, kUserNameId, wxString(), wxDefaultPosition, editSize));
    AddLabelled(this, content, label(kPasswordId),
                new wxTextCtrl(this, kPasswordId, wxString(), wxDefaultPosition, editSize, wxTE_PASSWORD));
    content->AddSpacer(Gap());
    content->Add(MakeStandardButtons(), 0, wxEXPAND);
    SetDialogSizer(content);
}

bool CEditPasswordDialog::OnInitDialog() {
    CKonfaModalDialog::OnInitDialog();
    m_serverType->Clear();
    m_serverType->Append(wxString());
    m_serverType->Append(MessageText(stringid::kPerforceServer));
    m_serverType->SetSelection(m_target.serverType == stPerforce ? 1 : 0);
    TextOf(this, kServerId)->ChangeValue(ToWx(m_target.server));
    TextOf(this, kUserNameId)->ChangeValue(ToWx(m_target.userName));
    TextOf(this, kPasswordId)->ChangeValue(ToWx(m_target.password));
    TextOf(this, kServerId)->SetFocus();
    return true;
}

void CEditPasswordDialog::OnOK() {
    m_target.serverType = m_serverType->GetSelection() == 1 ? stPerforce : stDefault;
    m_target.server = FromWx(TextOf(this, kServerId)->GetValue());
    m_target.userName = FromWx(TextOf(this, kUserNameId)->GetValue());
    m_target.password = FromWx(TextOf(this, kPasswordId)->GetValue());
    EndModal(IDOK);
}

// Plug-ins: the FTP plug-in's connection.
CApplication_Plugins::CApplication_Plugins(PreferencesContext& context)
    : CPreferencePage(context, 705, 704, 0x202C1, 8) {}

void CApplication_Plugins::CreateControls() {
    wxBoxSizer* sizer = PageSizer(this);
    const int indent = ScaleSize(24);
    AddHeading(sizer, Label(1));
    AddCheck(sizer, 2354);
    AddCheck(sizer, 2355);
    const wxSize editSize(ScaleSize(300), -1);
    AddLabelled(this, sizer, Label(2356), new wxTextCtrl(this, 2356, wxString(), wxDefaultPosition, editSize),
                indent);
    AddLabelled(this, sizer, Label(2357), new wxTextCtrl(this, 2357, wxString(), wxDefaultPosition, editSize),
                indent);
    AddNote(this, sizer, Label(2), indent);
    OnClick(this, 2355, [this] { UpdateProxyControls(); });
}

void CApplication_Plugins::LoadControls() {
    PreferenceValues& v = Values();
    const PluginPreference& active = v.Plugin(u"UseActive");
    const PluginPreference& proxy = v.Plugin(u"UseProxy");
    SetCheck(2354, active.value);
    SetCheck(2355, proxy.value);
    TextOf(this, 2356)->ChangeValue(ToWx(v.Plugin(u"Proxy").valueText));
    TextOf(this, 2357)->ChangeValue(ToWx(v.Plugin(u"ProxyBypassList").valueText));
    // An option the plug-in could not tell is shown off and never written.
    EnableControl(2354, active.readable);
    EnableControl(2355, proxy.readable);
    UpdateProxyControls();
}

void CApplication_Plugins::UpdateProxyControls() {
    bool proxy = GetCheck(2355) != 0;
    EnableControl(2356, proxy && Values().Plugin(u"Proxy").readable);
    EnableControl(2357, proxy && Values().Plugin(u"ProxyBypassList").readable);
}

bool CApplication_Plugins::SaveControls() {
    PreferenceValues& v = Values();
    // The values of options that cannot be read stay as they were loaded, and are not written.
    v.Plugin(u"UseActive").value = GetCheck(2354);
    v.Plugin(u"UseProxy").value = GetCheck(2355);
    v.Plugin(u"Proxy").valueText = FromWx(TextOf(this, 2356)->GetValue());
    v.Plugin(u"ProxyBypassList").valueText = FromWx(TextOf(this, 2357)->GetValue());
    return true;
}

} // namespace ondrix::konfa
