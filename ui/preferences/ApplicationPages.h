// The application pages of the preferences that reach the file-system plug-ins: the saved passwords with
// their editor, and the FTP plug-in's connection.
#pragma once

#include "ui/mainframe/ModalDialog.h"
#include "ui/preferences/PreferencePages.h"

#include <vector>

class wxChoice;
class wxListCtrl;

// The application pages that reach the file-system plug-ins: the saved server passwords (the page edits a
// copy of the list, which the dialog writes back when it changed), the editor of one entry, and the FTP
// plug-in's passive mode and proxy (kept in the plug-in's own configuration).

namespace ondrix::konfa {

class CApplication_Credentials : public CPreferencePage {
public:
    explicit CApplication_Credentials(PreferencesContext& context);

    virtual void UpdateButtons();
    // Runs the editor for the entry at the index; true after OK.
    virtual bool EditCredentials(int index);
    virtual void AddCredentials();
    virtual void RemoveSelected();
    wxListCtrl* GetList() const { return m_list; }

protected:
    void CreateControls() override;
    void LoadControls() override;

private:
    void SetRow(int row, const SavedCredentials& entry);
    std::vector<int> SelectedRows() const;

    wxListCtrl* m_list = nullptr;
};

// The editor of one saved password: the kind of server, the server, the user name and the password (shown
// masked).
class CEditPasswordDialog : public CKonfaModalDialog {
public:
    static constexpr int kServerTypeId = 2467;
    static constexpr int kServerId = 2468;
    static constexpr int kUserNameId = 2469;
    static constexpr int kPasswordId = 2470;

    CEditPasswordDialog(wxWindow* parent, SavedCredentials& target);

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    SavedCredentials& m_target;
    wxChoice* m_serverType = nullptr;
};

class CApplication_Plugins : public CPreferencePage {
public:
    explicit CApplication_Plugins(PreferencesContext& context);
    // The proxy fields take part only while a proxy is used.
    virtual void UpdateProxyControls();

protected:
    void CreateControls() override;
    void LoadControls() override;
    bool SaveControls() override;
};

} // namespace ondrix::konfa
