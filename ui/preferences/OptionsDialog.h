// The options dialog: pages chosen in a tree, each checked as it is left, applied together.
#pragma once

#include "ui/mainframe/ModalDialog.h"

#include <wx/panel.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class wxButton;
class wxStaticText;
class wxTextCtrl;
class wxTreeCtrl;
class wxTreeEvent;
class wxTreeItemId;

// The options dialog: a tree of pages on the left, the page chosen on the right under its title, Apply, OK,
// Cancel and Help below. A page's window is built the first time it shows (a dialog of two dozen pages
// opens at once), so a page never shown keeps the values it was given and has nothing to check. Leaving a
// page checks its controls and stays on it when a value is refused; Apply and OK check and save every page
// that was shown, and OK ends the dialog only when they all took their values.

namespace ondrix::konfa {

class COptionsDialog;

// One page of an options dialog, with its own controls; it only moves values between them and the values
// its owner gave it.
class COptionsPage : public wxPanel {
public:
    explicit COptionsPage(int templateId);
    ~COptionsPage() override;

    // The string id of the page's title; the title itself ("Category:Page" puts the page under the category's
    // page in the tree).
    virtual uint32_t GetTitleId() const = 0;
    virtual std::u16string GetPageTitle() const;
    virtual uint32_t GetHelpContextId() const = 0;
    // 0 text comparisons, 2 file comparisons, 5 folder comparisons, 8 application, 10 printing.
    virtual int GetCategory() const = 0;

    // Apply and OK: takes the controls' values; a page that refused one stays modified.
    virtual bool SaveAndValidate();
    // Leaving the page: takes the controls' values; false when one was refused.
    virtual bool UpdateFromControls();
    virtual bool CanActivate() { return true; }
    // A changed control marks the page and turns Apply on; clearing the mark never turns it off.
    virtual void SetModified(bool modified);
    bool IsModified() const { return m_modified; }

    int GetTemplateId() const { return m_templateId; }
    bool IsBuilt() const { return m_built; }
    // Builds the page's window in the dialog's page area and loads its controls.
    void Build(COptionsDialog* dialog, wxWindow* parent);
    COptionsDialog* GetOptionsDialog() const { return m_dialog; }

protected:
    // Makes the controls (with their ids) and the page's sizer.
    virtual void CreateControls() = 0;
    // The data exchange: the values into the controls, and back (false with the user told and the
    // control focused when a value is refused).
    virtual void LoadControls() {}
    virtual bool SaveControls() { return true; }

    // Controls the pages share: a check box, a label for the control that follows it, a group heading,
    // and a row of a label, a control and an optional note.
    wxWindow* AddCheck(wxSizer* sizer, int id, int indent = 0);
    wxStaticText* AddHeading(wxSizer* sizer, const wxString& text);
    wxString Label(int id) const;
    // A whole number from an edit between the bounds; refused with the range message and the caret in the
    // edit. The same for a decimal number.
    bool ReadWholeNumber(int id, int least, int greatest, int32_t& value);
    bool ReadDecimal(int id, double least, double greatest, double& value);
    void SetCheck(int id, int32_t value);
    int32_t GetCheck(int id) const;
    void EnableControl(int id, bool enable);

private:
    void OnControlChanged(wxCommandEvent& event);

    int m_templateId;
    bool m_modified = false;
    bool m_built = false;
    bool m_loading = false;
    COptionsDialog* m_dialog = nullptr;
};

struct OptionsPageEntry {
    // Owned by the dialog from AddPage on: a page shown is one of its windows, and one never shown is
    // deleted with it. The values a page edits belong to the dialog's creator.
    COptionsPage* page = nullptr;
    int templateId = 0;
    std::u16string title;
};

class COptionsDialog : public CKonfaModalDialogWithIcon {
public:
    // Control ids of the dialog.
    static constexpr int kTreeId = 2041;
    static constexpr int kPageAreaId = 2051;
    static constexpr int kTitleId = 2222;
    static constexpr int kApplyId = 2007;
    static constexpr int kToolBarId = 168;
    static constexpr int kLoadOptionsId = 33101;
    static constexpr int kSaveOptionsId = 33109;

    COptionsDialog(wxWindow* parent, int templateId = 77);
    ~COptionsDialog() override;

    // Pages are added before the dialog shows, in tree order (a category's own page before its pages).
    virtual void AddPage(const OptionsPageEntry& entry);
    virtual int GetCurrentPageIndex() const { return m_currentPage; }
    virtual COptionsPage* GetSelectedPage() const;
    virtual int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    // Saves every page in list order, stopping at the first that refuses a value.
    virtual bool ApplyPages();
    virtual bool Apply() { return ApplyPages(); }
    virtual void SelectPage(int index);
    // The page whose title is exactly the text; nothing when none is.
    virtual void SelectPageByTitle(const std::u16string& title);
    virtual void SetInitCallback(std::function<void()> callback) { m_initCallback = std::move(callback); }
    virtual void EnableApply();
    virtual std::vector<OptionsPageEntry> GetPages() const { return m_pages; }
    // The page at a position of the tree (pre-order), or null; the position of a page, or -1.
    virtual COptionsPage* GetPageAt(int index) const;
    virtual int GetPageIndex(const COptionsPage* page) const;
    virtual void ShowPageTitle(COptionsPage* page);
    virtual void OnApply();
    // The bar with the options-file commands, below the tree, for a dialog that offers them.
    virtual void CreateToolBar();
    virtual bool OffersOptionsFiles() const { return false; }
    // The options-file commands: loading one replaces the live settings, so the dialog then closes as
    // cancelled and no page value goes over them; saving writes the live settings (not the pages' edits).
    virtual void OnLoadOptions() {}
    virtual void OnSaveOptions() {}

    wxTreeCtrl* GetTree() const { return m_tree; }
    wxWindow* GetPageArea() const { return m_pageArea; }
    wxButton* GetApplyButton() const { return m_applyButton; }
    wxWindow* GetToolBar() const { return m_toolBar; }
    wxStaticText* GetTitleLine() const { return m_titleLine; }

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnHelpButton() override;
    void OnHelpInfo() override;
    bool PreTranslateMessage(wxKeyEvent& event) override;

private:
    wxTreeItemId FindTreeItem(const COptionsPage* page) const;
    wxTreeItemId FindTopLevelItem(const std::u16string& text) const;
    std::vector<wxTreeItemId> ItemsInOrder() const;
    void OnSelChanging(wxTreeEvent& event);
    void OnSelChanged(wxTreeEvent& event);
    void ShowPage(COptionsPage* page);
    // Alt with a letter: the control whose label carries that mnemonic, in the page first, then the dialog.
    bool HandleMnemonic(wxKeyEvent& event);

    std::vector<OptionsPageEntry> m_pages;
    int m_currentPage = 0;
    bool m_initialised = false;
    std::function<void()> m_initCallback = [] {};
    wxTreeCtrl* m_tree = nullptr;
    wxWindow* m_pageArea = nullptr;
    wxStaticText* m_titleLine = nullptr;
    wxButton* m_applyButton = nullptr;
    wxSizer* m_toolBarSlot = nullptr;
    wxWindow* m_toolBar = nullptr;
    COptionsPage* m_shown = nullptr;
};

} // namespace ondrix::konfa
