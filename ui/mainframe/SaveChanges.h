// Asked before a modified comparison closes.
#pragma once

#include "foundation/StringIds.h"
#include "ui/mainframe/ModalDialog.h"

#include <string>
#include <vector>

class wxBoxSizer;
class wxListCtrl;
class wxStaticText;
class wxListEvent;

// Asked before a modified comparison closes: which of its files to save. The merged-file variant saves at
// most one. Both remember their size.

namespace ondrix::konfa {

struct SaveChangesEntry {
    std::u16string displayName; // the file's location; empty for a file that has none
    bool save = false;
};

class CSaveChanges : public CLayoutManagerT<CKonfaModalDialogWithIcon> {
public:
    CSaveChanges() : CSaveChanges(93, 0x2005D) {}
    ~CSaveChanges() override;

    // One per side, in side order, appended before the dialog runs; the flags hold the check boxes after Yes.
    std::vector<SaveChangesEntry> entries;

    wxListCtrl* GetList() const { return m_list; }

    virtual void SaveWindowSize();
    virtual uint32_t GetColumnHeadingId() const { return stringid::kFilesToSave; }
    virtual void OnNo();
    virtual void OnYes();

protected:
    CSaveChanges(int templateId, uint32_t helpTopicId);
    bool OnInitDialog() override;
    // The column of the question's texts and the list, top to bottom.
    wxBoxSizer* GetContentSizer() const { return m_content; }
    void OnCancel() override;
    // The access keys of Yes and No work without Alt, also while the list has the focus.
    bool PreTranslateMessage(wxKeyEvent& event) override;

private:
    wxListCtrl* m_list;
    wxBoxSizer* m_content;
};

class CSaveMergedFile : public CSaveChanges {
public:
    CSaveMergedFile();
    uint32_t GetColumnHeadingId() const override { return stringid::kFileToSave; }

    // The merged file the ticked file is written to, named under the question; set before the dialog runs.
    std::u16string target;

protected:
    bool OnInitDialog() override;
    // A row checked unchecks every other one.
    virtual void OnItemChanged(long row, bool checked);

private:
    wxStaticText* m_target;
};

} // namespace ondrix::konfa
