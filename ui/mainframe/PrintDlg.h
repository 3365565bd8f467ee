// The print dialog of comparisons.
#pragma once

#include <cstdint>
#include <functional>

#include "ui/mainframe/ModalDialog.h"

class wxButton;
class wxCheckBox;
class wxRadioButton;
class wxSpinButton;
class wxSpinEvent;
class wxTextCtrl;

// The print dialog of comparisons: page range, margins with their unit, text scale, line numbers, line
// wrapping, pages with changes only and printing to a file, with three ways out besides Cancel: print,
// keep the settings, keep them and preview. The dialog stores nothing; its callers read the fields back.

namespace ondrix::konfa {

class CKonfaConfig;

class CPrintDlg : public CKonfaModalDialog {
public:
    enum : int {
        kTemplateId = 79,
        kHelpTopic = 0x2004F,
        // Results besides IDOK and IDCANCEL.
        kKeepSettings = 4,
        kKeepSettingsAndPreview = 5,
        IDC_FIRST_PAGE = 2240,
        IDC_LAST_PAGE = 2241,
        IDC_FIRST_PAGE_SPIN = 2156,
        IDC_LAST_PAGE_SPIN = 2330,
        IDC_LEFT_MARGIN = 2188,
        IDC_RIGHT_MARGIN = 2277,
        IDC_TOP_MARGIN = 2328,
        IDC_BOTTOM_MARGIN = 2036,
        IDC_LEFT_MARGIN_SPIN = 2189,
        IDC_RIGHT_MARGIN_SPIN = 2278,
        IDC_TOP_MARGIN_SPIN = 2329,
        IDC_BOTTOM_MARGIN_SPIN = 2037,
        IDC_SCALE = 2317,
        IDC_SCALE_SPIN = 2283,
        IDC_LINE_NUMBERS = 2299,
        IDC_INCHES = 2175,
        IDC_CENTIMETRES = 2176,
        IDC_WRAP = 2351,
        IDC_WRAP_FIRST_MODE = 2349,
        IDC_WRAP_SECOND_MODE = 2047,
        IDC_CHANGED_PAGES_ONLY = 2224,
        IDC_PRINT_TO_FILE = 2243,
        IDC_KEEP_SETTINGS = 2053,
        IDC_PREVIEW = 2238,
        IDC_PRINTER_SETUP = 2242,
    };

    explicit CPrintDlg(wxWindow* parent);

    // DoModal gives IDOK to print, kKeepSettings, kKeepSettingsAndPreview or IDCANCEL.

    int32_t firstPage = 1;
    // 0: up to the last page.
    int32_t lastPage = 0;
    double leftMargin = 0.5;
    double rightMargin = 0.5;
    double topMargin = 0.5;
    double bottomMargin = 0.5;
    int32_t textScale = 100;
    // -1: no wrapping choice offered; else 1 wraps long lines and 2 chooses the second wrap mode.
    int32_t wrapState = -1;
    bool modified = false;
    int32_t showLineNumbers = 0;
    // 0 inches, 1 centimetres.
    int32_t marginUnit = -1;
    int32_t pagesWithChangesOnly = 0;
    int32_t printToFile = 0;

    bool TransferDataToWindow() override;
    bool TransferDataFromWindow() override;

    // The printer setup the application runs for button 2242 (the desktop's page setup by default).
    static void SetPrinterSetup(std::function<void(wxWindow* parent)> setup);

protected:
    bool OnInitDialog() override;
    virtual void OnSave();
    virtual void OnPreview();
    virtual void OnPrinterSetup();
    virtual void OnWrap();
    // delta: -1 for the up arrow, 1 for the down arrow.
    virtual void StepMargin(int editId, int delta);
    virtual void OnStepScale(int delta);
    virtual void OnStepLastPage(int delta);
    virtual void OnStepFirstPage(int delta);
    void MarkModified();

private:
    wxTextCtrl* AddNumber(wxSizer* sizer, int editId, int spinId, int columns);
    void BindSpin(int spinId, std::function<void(int)> step);
    wxTextCtrl* Edit(int id) const;
    bool ReadWholeNumber(int editId, int minimum, int maximum, int32_t& value);
    bool ReadMargin(int editId, double& value);
    // Puts the focus on an edit whose value was refused, its text selected.
    void FocusRefused(int editId);

    wxButton* m_keepSettings = nullptr;
    wxCheckBox* m_wrap = nullptr;
    wxRadioButton* m_wrapFirstMode = nullptr;
    wxRadioButton* m_wrapSecondMode = nullptr;
    wxCheckBox* m_changedPagesOnly = nullptr;
};

// The settings a print of a text comparison or of a folder comparison fills the dialog from, and where the
// caller stores the fields again after IDOK, kKeepSettings or kKeepSettingsAndPreview.
enum class PrintSource { TextComparison, FolderComparison };
void LoadPrintSettings(CPrintDlg& dialog, const CKonfaConfig& config, PrintSource source);
void StorePrintSettings(const CPrintDlg& dialog, CKonfaConfig& config, PrintSource source);

} // namespace ondrix::konfa
