// The folder filters page and its two editors: a pattern, and the name of a new scheme.
#pragma once

#include "folderscan/FilterSchemes.h"
#include "ui/mainframe/ModalDialog.h"
#include "ui/preferences/PreferencePages.h"

#include <string>
#include <vector>

class wxChoice;
class wxListCtrl;
class wxListEvent;
class wxTextCtrl;

// The folder filters page: the named filter schemes, each an ordered list of include and exclude patterns.
// The first scheme is the one folder comparisons use, so choosing a scheme moves it first. The page works
// on a copy of the list and hands its text back to the preferences only when the user changed it.

namespace ondrix::konfa {

// The texts of a pattern's two numbers, as the page and the folder report show them.
std::u16string FolderFilterIncludeExcludeText(int32_t filter);
std::u16string FolderFilterKindText(int32_t match);

// Edits one pattern in place: include or exclude, what it applies to, the wildcard text.
class CEditPatternDialog : public CKonfaModalDialog {
public:
    CEditPatternDialog(wxWindow* parent, engine::Pattern& pattern, const std::u16string& title);

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    engine::Pattern& m_pattern;
    std::u16string m_title;
    wxChoice* m_filter = nullptr;
    wxChoice* m_match = nullptr;
    wxTextCtrl* m_text = nullptr;
};

// Asks for the name of a new scheme; a name equal to an existing one but for letter case is refused.
class CNewSchemeDialog : public CKonfaModalDialog {
public:
    CNewSchemeDialog(wxWindow* parent, const std::vector<std::u16string>& existingNames);

    const std::u16string& GetSchemeName() const { return m_name; }

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    std::u16string m_name;
    const std::vector<std::u16string>& m_existing;
    wxTextCtrl* m_edit = nullptr;
};

class CFolderComparisons_Filters : public CPreferencePage {
public:
    explicit CFolderComparisons_Filters(PreferencesContext& context);

    // The list from its stored text; text that cannot be read, or holds no scheme, gives the default list.
    virtual void SetSchemesText(const std::u16string& text);
    virtual std::u16string GetSchemesText() const;
    virtual void NewScheme();
    virtual void RemoveScheme();
    virtual void OnSchemeChanged();
    virtual void FillSchemeCombo();
    virtual void EditSelectedPattern();
    virtual void NewPattern();
    virtual void RemovePatterns();
    virtual void MovePatternUp();
    virtual void MovePatternDown();
    virtual void FillPatternList();
    virtual void InitPatternColumns();
    virtual void UpdateButtons();
    virtual bool RunEditPatternDialog(engine::Pattern& pattern);
    virtual bool EditPattern(long index);
    virtual bool RunNewPatternDialog(engine::Pattern& pattern);
    virtual long AddPatternRow(const engine::Pattern& pattern, long position);
    virtual void SetPatternRow(long row, const engine::Pattern& pattern);
    virtual void DeselectAllPatterns();

    const std::vector<engine::PatternsScheme>& GetSchemes() const { return m_schemes; }
    wxListCtrl* GetPatternList() const { return m_list; }

protected:
    void CreateControls() override;
    void LoadControls() override;
    bool SaveControls() override;

private:
    void MarkChanged();
    void MovePattern(long from, long to);
    std::vector<long> SelectedRows() const;

    std::vector<engine::PatternsScheme> m_schemes = engine::MakeDefaultFilterSchemes();
    wxChoice* m_combo = nullptr;
    wxListCtrl* m_list = nullptr;
    bool m_changed = false;
};

} // namespace ondrix::konfa
