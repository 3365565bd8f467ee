// The location dialogs.
#pragma once

#include "engine/text/ChangeRegions.h"
#include "ui/mainframe/ComboBoxDropTarget.h"
#include "ui/mainframe/Encodings.h"
#include "ui/mainframe/LocationText.h"
#include "ui/mainframe/ModalDialog.h"

#include <memory>
#include <string>
#include <vector>

class wxChoice;
class wxRadioButton;
class wxStaticText;

namespace ondrix::konfa {

class CKonfaConfig;

// The location dialogs: a file to open, a folder, or a file to save to, typed as a path or a URL of any
// file system the registry knows, or picked from the most recent comparisons. The file variants offer the
// same encoding choice as the file dialogs. Nothing is validated here: the caller's bind reports a bad
// location.
class CUrlDialog : public CKonfaModalDialog {
public:
    enum : int {
        IDC_ENCODING_LABEL = 2100,
        IDC_ENCODING = 2101,
        IDC_BY_LANGUAGE = 2298,
        IDC_BY_CODE_PAGE = 2296,
        IDC_LINE_ENDING_LABEL = 2076,
        IDC_LINE_ENDING = 2281,
        kRecentEntriesShown = 5,
        kHistoryCapacity = 20,
    };

    ~CUrlDialog() override;

    // The initial location on entry; after IDOK the location as typed or chosen, with any password the
    // user typed (for the bind; the screen showed it masked).
    std::u16string location;
    // Null: no encoding choice.
    std::shared_ptr<CharacterEncoding> chosenEncoding;

    // The location without passwords, as it may be shown or stored (in the comparison history).
    std::u16string GetLocationForHistory() const;

    bool TransferDataToWindow() override;
    bool TransferDataFromWindow() override;

    CComboBoxDropTarget* GetLocationCombo() const { return m_location; }
    bool IsCodePageList() const { return m_codePageList; }

protected:
    struct Layout {
        int templateId;
        int locationId;
        int historySetting;
        uint32_t helpTopic;
        bool hasEncoding;
        bool hasLineEnding;
    };
    CUrlDialog(const Layout& layout, wxWindow* parent, const std::u16string& initialLocation,
               std::shared_ptr<CharacterEncoding> initialEncoding, const CKonfaConfig& config);

    bool OnInitDialog() override;
    // The recent comparisons of the dialog's history setting, most recent first.
    virtual std::vector<RecentComparison> LoadHistory();
    virtual void OnEncodingListChoice();
    // The line-ending row of the save variant.
    virtual void LoadLineEnding() {}
    virtual void SaveLineEnding() {}

    const Layout m_layout;
    const CKonfaConfig& m_config;
    wxChoice* m_lineEnding = nullptr;

private:
    void OnLocationKillFocus(wxFocusEvent& event);
    // Masks a password in the shown text and remembers the real location.
    void MaskShownPassword();

    CComboBoxDropTarget* m_location;
    wxStaticText* m_encodingLabel = nullptr;
    wxChoice* m_encoding = nullptr;
    wxRadioButton* m_byLanguage = nullptr;
    wxRadioButton* m_byCodePage = nullptr;
    std::shared_ptr<CEncodings> m_encodings;
    bool m_codePageList = false;
    // Every location with a password the dialog has seen: where masked passwords come back from.
    std::vector<std::u16string> m_withPasswords;
};

class COpenFileUrlDialog : public CUrlDialog {
public:
    enum : int { kTemplateId = 74, IDC_LOCATION = 2339 };
    COpenFileUrlDialog(wxWindow* parent, const std::u16string& initialLocation,
                       std::shared_ptr<CharacterEncoding> initialEncoding, const CKonfaConfig& config);
};

class COpenFolderUrlDialog : public CUrlDialog {
public:
    enum : int { kTemplateId = 76, IDC_LOCATION = 2339 };
    COpenFolderUrlDialog(wxWindow* parent, const std::u16string& initialLocation,
                         std::shared_ptr<CharacterEncoding> initialEncoding, const CKonfaConfig& config);
};

class CSaveFileUrlDialog : public CUrlDialog {
public:
    enum : int { kTemplateId = 95, IDC_LOCATION = 2340 };
    CSaveFileUrlDialog(wxWindow* parent, const std::u16string& initialLocation,
                       std::shared_ptr<CharacterEncoding> initialEncoding, const CKonfaConfig& config);

    LineEndingStyle lineEndingStyle = LineEndingCrLf;

protected:
    void LoadLineEnding() override;
    void SaveLineEnding() override;
};

} // namespace ondrix::konfa
