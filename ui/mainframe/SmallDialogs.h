// Small dialogs other windows show.
#pragma once

#include "ui/mainframe/ModalDialog.h"

#include <cstdint>
#include <string>

class wxCheckBox;
class wxRadioButton;
class wxStaticText;
class wxTextCtrl;

// Small dialogs other windows show: about, a line-pairing hint and the pair it goes to, a bookmark comment,
// the warning at the folder view's opening limit and the overviews shown at the first start.

namespace ondrix::konfa {

class CAboutDlg : public CKonfaModalDialogWithIcon {
public:
    explicit CAboutDlg(wxWindow* parent);
    wxString GetInformationText() const;

protected:
    bool OnInitDialog() override;

private:
    void OnCopy();
    wxStaticText* m_information;
};

// A pair of lines (line numbers from 1) or of byte offsets (hexadecimal from 0) that the comparison aligns.
class CAddHintDialog : public CKonfaModalDialog {
public:
    CAddHintDialog(wxWindow* parent, bool offsetsMode, int templateId, uint32_t helpId, int firstEdit,
                   int firstSpin, int secondEdit, int secondSpin);
    // The two line-number variants and the two offset variants' ids.
    static CAddHintDialog* CreateLines(wxWindow* parent);
    static CAddHintDialog* CreateOffsets(wxWindow* parent);

    uint64_t firstValue = 1;
    uint64_t firstMaximum = 100;
    uint64_t secondValue = 1;
    uint64_t secondMaximum = 100;
    const bool offsetsMode;
    const int firstEditId, firstSpinId, secondEditId, secondSpinId;

protected:
    bool OnInitDialog() override;
    bool TransferDataFromWindow() override;

private:
    // Reads one field; shows why it is refused and puts the focus on it.
    bool ReadField(int editId, uint64_t maximum, uint64_t& value);
    void Step(int editId, uint64_t maximum, int delta);
    wxString FormatValue(uint64_t value) const;
};

// Which pair of neighbouring sides of a three-way comparison a linking hint goes to: 0 the first and the
// second side, 1 the second and the third.
class CAddHintPairDialog : public CKonfaModalDialog {
public:
    static constexpr int kFirstPairButton = 2063;
    static constexpr int kSecondPairButton = 2064;

    explicit CAddHintPairDialog(wxWindow* parent);
    int pair = 0;

protected:
    bool OnInitDialog() override;
    bool TransferDataFromWindow() override;
};

class CBookmarkComment : public CKonfaModalDialog {
public:
    explicit CBookmarkComment(wxWindow* parent);
    std::u16string comment;

protected:
    bool OnInitDialog() override;
    bool TransferDataFromWindow() override;

private:
    wxTextCtrl* m_edit;
};

class CLaunchWarningDialog : public CKonfaModalDialog {
public:
    explicit CLaunchWarningDialog(wxWindow* parent);
    int32_t dontShowAgain = 0;

protected:
    bool OnInitDialog() override;
    bool TransferDataFromWindow() override;
    // Escape and the close request keep the box's state too.
    void OnCancel() override;

private:
    wxCheckBox* m_check;
};

class CTutorialsAndOverviewsDlg : public CKonfaModalDialog {
public:
    explicit CTutorialsAndOverviewsDlg(wxWindow* parent);
};

// At start-up: when long setting 75 is not 0 it becomes 0 first, so that a crash while the dialog is open
// does not bring it back, and the dialog shows. True when it was shown.
bool ShowTutorialsAndOverviewsAtFirstStart();

} // namespace ondrix::konfa
