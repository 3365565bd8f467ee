// Find, replace and go-to-line.
#pragma once

#include "ui/mainframe/ComboBoxDropTarget.h"
#include "ui/mainframe/ModalDialog.h"

#include <cstdint>
#include <string>

class wxCheckBox;
class wxRadioButton;
class wxTextCtrl;

// Find, replace and go-to-line. The dialogs search nothing themselves: the view that opens them answers
// through the sink interfaces below, reading the dialog's texts, flags and scope.

namespace ondrix::konfa {

class CFindTextDialog;
class CReplaceTextDialog;

class CFindTextSink {
public:
    virtual ~CFindTextSink() = default;
    // True when a match was found and shown.
    virtual bool FindNext(CFindTextDialog& dialog) = 0;
    virtual bool FindPrevious(CFindTextDialog& dialog) = 0;
};

class CReplaceTextSink : public CFindTextSink {
public:
    // True when the current match was replaced.
    virtual bool Replace(CReplaceTextDialog& dialog) = 0;
    // True when anything was replaced.
    virtual bool ReplaceAll(CReplaceTextDialog& dialog) = 0;
};

// A place in a text: its line and the position in the line.
struct TextPosition {
    int64_t line = 0;
    int64_t position = 0;
    bool operator==(const TextPosition&) const = default;
};
struct TextRange {
    TextPosition start;
    TextPosition end;
    bool operator==(const TextRange&) const = default;
};

class CFindTextDialog : public CKonfaModalDialog {
public:
    explicit CFindTextDialog(wxWindow* parent);

    CFindTextSink* sink = nullptr;
    // Shown in the find box when not empty: the selection's text.
    std::u16string initialText;
    bool matchCase = false;
    bool wholeWord = false;

    std::u16string GetFindText() const;
    CComboBoxDropTarget* GetFindCombo() const { return m_findCombo; }

    virtual void OnFindPrevious();

protected:
    CFindTextDialog(wxWindow* parent, int templateId);
    bool OnInitDialog() override;
    bool TransferDataFromWindow() override;
    void OnOK() override;
    // Loads the find box and flags.
    void LoadFindControls();
    void SaveFindControls();
    // The find box and the two flags.
    wxSizer* MakeFindRows();

    CComboBoxDropTarget* m_findCombo = nullptr;
    wxCheckBox* m_matchCase = nullptr;
    wxCheckBox* m_wholeWord = nullptr;

private:
    void Search(bool forward);
};

class CReplaceTextDialog : public CFindTextDialog {
public:
    explicit CReplaceTextDialog(wxWindow* parent);

    CReplaceTextSink* replaceSink = nullptr;
    // 0: everywhere, 1: in the selection.
    int scopeChoice = 0;

    virtual void EnableReplace(bool enable);
    virtual void EnableReplaceAll(bool enable);
    virtual void EnableFindNext(bool enable);
    virtual void EnableSelectionScope(bool enable);
    virtual void UpdateButtons();
    virtual std::u16string GetReplaceText() const;
    // The range when the scope is the selection, else a range of zeros.
    virtual TextRange GetScopeRange() const;
    // Stores the range; a range over several lines chooses the selection as the scope.
    virtual void SetScopeRange(const TextRange& range);

    virtual void OnReplace();
    virtual void OnReplaceAll();

protected:
    bool OnInitDialog() override;
    bool TransferDataFromWindow() override;
    void OnOK() override;

private:
    CComboBoxDropTarget* m_replaceCombo;
    wxRadioButton* m_everywhere;
    wxRadioButton* m_inSelection;
    TextRange m_range;
};

// Asks for a line number (decimal) or an offset (hexadecimal, 64 bits).
class CGotoLineDialog : public CKonfaModalDialog {
public:
    CGotoLineDialog(wxWindow* parent, int templateId, int editId, uint32_t helpTopicId, bool hexadecimal);
    static CGotoLineDialog* CreateLine(wxWindow* parent);
    static CGotoLineDialog* CreateOffset(wxWindow* parent);

    // A line number of 32 bits, or an offset of 64.
    uint64_t value = 0;
    const int editId;
    const bool hexadecimal;

protected:
    bool OnInitDialog() override;
    bool TransferDataFromWindow() override;

private:
    wxTextCtrl* m_edit;
};

} // namespace ondrix::konfa
