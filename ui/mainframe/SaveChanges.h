// Asked before a modified comparison closes.
#pragma once

#include "foundation/StringIds.h"
#include "ui/mainframe/ModalDialog.h"

#include <string>
#include <vector>

class wxListCtrl;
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
    void OnCancel() override;
    // The access keys of Yes and No work without Alt, also while the list has the focus.
    bool PreTranslateMessage(wxKeyEvent& event) override;

private:
    wxListCtrl* m_list;
};

class CSaveMergedFile : public CSaveChanges {
public:
    CSaveMergedFile();
    uint32_t GetColumnHeadingId() const override { return stringid::kFileToSave; }

protected:
    bool OnInitDialog() override;
    // A row checked unchecks every other one.
    virtual void OnItemChanged(long row, bool checked);
};

} // namespace ondrix::konfa
