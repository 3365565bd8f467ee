// The file comparison pages of the preferences: display, and the file types with their editor.
#pragma once

#include "foundation/FileType.h"
#include "ui/mainframe/ModalDialog.h"
#include "ui/preferences/PreferencePages.h"

#include <vector>

class wxChoice;
class wxListCtrl;
class wxListEvent;

// The file comparison pages of the preferences: the linking lines and reloading of file comparisons, and
// the ordered file-type list that decides how a pair of files is compared (the first enabled entry whose
// patterns cover the names), with the editor of one entry.

namespace ondrix::konfa {

class CFileComparisons_Display : public CPreferencePage {
public:
    explicit CFileComparisons_Display(PreferencesContext& context);

protected:
    void CreateControls() override;
    void LoadControls() override;
    bool SaveControls() override;
};

// The stored text of a file-type list (the form the file-type setting keeps).
std::u16string SerializeFileTypeList(const std::vector<FileType>& fileTypes);

// The kind names in kind order (an index outside gives an empty name).
wxString FileTypeKindName(int32_t kind);

class CFileComparisons_FileTypes : public CPreferencePage {
public:
    explicit CFileComparisons_FileTypes(PreferencesContext& context);

    virtual void EditSelected();
    virtual void AddNew();
    virtual void DeleteSelected();
    virtual void MoveUp();
    virtual void MoveDown();
    virtual void FillList();
    virtual void UpdateButtons();
    // Runs the editor on the entry (an empty caption keeps the editor's own); true after OK.
    virtual bool RunEditor(FileType& fileType, const wxString& caption = wxString());
    virtual bool EditItem(int index);
    // The list's check boxes into the entries' enabled flags.
    virtual void ReadCheckStates();

    const std::vector<FileType>& GetFileTypes() const { return m_fileTypes; }
    wxListCtrl* GetList() const { return m_list; }

protected:
    void CreateControls() override;
    void LoadControls() override;
    bool SaveControls() override;

private:
    void SetItemTexts(int index, const FileType& fileType);
    std::vector<int> SelectedItems() const;
    void SelectOnly(int index);

    std::vector<FileType> m_fileTypes;
    // The list as it was loaded: an unchanged list is not written back.
    std::vector<FileType> m_loaded;
    wxListCtrl* m_list = nullptr;
    // Set while the list is filled from the entries, whose ticks are no change of the user's.
    bool m_filling = false;
};

// The editor of one file type: its kind, its patterns and its conversion filter.
class CEditFileTypeDialog : public CKonfaModalDialog {
public:
    static constexpr int kKindId = 2122;
    static constexpr int kPatternsId = 2120;
    static constexpr int kFilterId = 2433;

    CEditFileTypeDialog(wxWindow* parent, FileType& target, const wxString& caption);

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    FileType& m_target;
    wxString m_caption;
    wxChoice* m_kind = nullptr;
};

} // namespace ondrix::konfa
