// The folder view's choice of rows by category.
#pragma once

#include "ui/mainframe/ModalDialog.h"

#include <array>
#include <cstdint>
#include <vector>

class wxCheckBox;
class wxListCtrl;
class wxRadioButton;

// The folder view's choice of rows by category: which to select, and which to show. Each side has a list of
// categories with check boxes; a checked row sets its bit in that side's mask. What the bits mean is the
// folder view's business.

namespace ondrix::konfa {

struct SelectCategoryRow {
    uint32_t messageId;
    uint32_t bit;
};
// The bit of each category message; 0 for a message that is none.
uint32_t CategoryBit(uint32_t messageId);

// The shared layout of the two dialogs: three lists of category rows, OK, Apply, Cancel and Help.
class CCategoryListsDialog : public CKonfaModalDialogWithIcon {
public:
    bool threeWay = true;
    bool changed = false;
    std::array<uint32_t, 3> masks{0, 0, 0};

    wxListCtrl* GetList(int index) const { return m_lists[static_cast<size_t>(index)]; }
    // Reads every filled list's checked rows into its mask.
    virtual void ReadMasks();
    virtual void NotifyListener() = 0;
    // Apply: tells the listener whatever changed; OK tells it only when something changed since.
    virtual void OnApply();

protected:
    CCategoryListsDialog(wxWindow* parent, int templateId, const std::array<int, 3>& listIds);
    // The rows of each list for three and for two sides.
    virtual std::vector<uint32_t> RowsOf(int list) const = 0;
    // Builds the lists; extra controls go between the lists and the buttons.
    void BuildLayout(wxSizer* extra);
    bool OnInitDialog() override;
    void OnOK() override;
    // Called when a row of a list was checked or unchecked by the user.
    virtual void OnRowCheckChanged(int list, long row, bool checked);

    std::array<wxListCtrl*, 3> m_lists{};
    bool m_filling = false;
};

class CSelectDialog;
class CSelectDialogListener {
public:
    virtual ~CSelectDialogListener() = default;
    virtual void OnSelectCategories(CSelectDialog& dialog) = 0;
};

class CSelectDialog : public CCategoryListsDialog {
public:
    explicit CSelectDialog(wxWindow* parent = nullptr);
    CSelectDialogListener* listener = nullptr;
    // The choice of the radio group, shared by every run in the process; the second button at first.
    static int& RadioChoice();
    void NotifyListener() override;

protected:
    std::vector<uint32_t> RowsOf(int list) const override;
    bool OnInitDialog() override;
    void ReadMasks() override;

private:
    wxRadioButton* m_radios[2];
};

class CVisibilityFilter : public CCategoryListsDialog {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void OnVisibilityChanged(CVisibilityFilter& dialog) = 0;
    };

    explicit CVisibilityFilter(wxWindow* parent);
    Listener* listener = nullptr;
    bool hideUnchanged = false;
    void NotifyListener() override;

    // Fills the masks from long settings 137 to 139 (three sides) or 134 and 135 (two), and hides unchanged
    // rows when long setting 34 is off.
    void LoadFromSettings();

protected:
    std::vector<uint32_t> RowsOf(int list) const override;
    bool OnInitDialog() override;
    void ReadMasks() override;
    // With two sides the first two rows of both lists stay in step.
    void OnRowCheckChanged(int list, long row, bool checked) override;

private:
    wxCheckBox* m_hideUnchanged;
};

} // namespace ondrix::konfa
