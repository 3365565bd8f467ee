// The dialog in which the user picks the encoding a file of a text comparison is read again with.
#pragma once

#include "ui/mainframe/Encodings.h"
#include "ui/mainframe/ModalDialog.h"

#include <memory>

class wxCheckBox;
class wxListBox;
class wxRadioButton;

// The dialog in which the user picks the encoding a file of a text comparison is read again with, from
// the list by language or the list by code page, and whether it applies to every file of the comparison.

namespace ondrix::konfa {

class CLanguageDialog : public CKonfaModalDialog {
public:
    enum : int {
        kTemplateId = 70,
        kHelpTopic = 0x20046,
        IDC_LIST = 2183,
        IDC_BY_LANGUAGE = 2298,
        IDC_BY_CODE_PAGE = 2296,
        IDC_APPLY_TO_ALL = 2488,
    };

    explicit CLanguageDialog(wxWindow* parent);

    // Set by the caller before the dialog runs (may be null); the choice after IDOK.
    std::shared_ptr<CharacterEncoding> chosenEncoding;
    bool applyToAll = false;

    bool TransferDataToWindow() override;
    bool TransferDataFromWindow() override;
    bool IsCodePageList() const { return m_codePageList; }

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    virtual void OnListDoubleClick();
    virtual void OnEncodingListChoice();

private:
    void ChooseSelectedRow();
    void FitListToNames();

    std::shared_ptr<CEncodings> m_encodings;
    bool m_codePageList = false;
    wxListBox* m_list;
    wxRadioButton* m_byLanguage;
    wxRadioButton* m_byCodePage;
    wxCheckBox* m_applyToAll;
};

} // namespace ondrix::konfa
