// The dialog in which the user chooses and orders the buttons of the main window's toolbars.
#pragma once

#include "ui/mainframe/ModalDialog.h"

#include <functional>
#include <vector>

class wxButton;
class wxChoice;
class wxImageList;
class wxListEvent;
class wxListView;

// The dialog in which the user chooses and orders the buttons of the main window's toolbars: the buttons a
// toolbar may hold that it does not (a separator always among them) beside the toolbar's own in their order;
// buttons are added before the chosen one, removed, moved up and down, and Reset gives the toolbar the
// buttons it had when the window opened. Every change shows on the toolbar at once; the main window stores
// the layouts when it closes.

namespace ondrix::konfa {

class CKonfaToolBar;

class CCustomizeToolBarDialog : public CLayoutManagerT<CKonfaModalDialog> {
public:
    static constexpr int kTemplateId = 180;
    static constexpr int kToolBarChoice = 1;
    static constexpr int kAvailableList = 2000;
    static constexpr int kCurrentList = 2001;
    static constexpr int kAddButton = 2002;
    static constexpr int kRemoveButton = 2003;
    static constexpr int kMoveUpButton = 2004;
    static constexpr int kMoveDownButton = 2005;
    static constexpr int kResetButton = 2006;
    static constexpr int kCloseText = 2007;
    static constexpr int kSeparatorText = 2;

    // The toolbars in the window's order; the dialog starts on the one at the index. After each change the
    // toolbar's owner lays its bars out again.
    CCustomizeToolBarDialog(wxWindow* parent, std::vector<CKonfaToolBar*> toolBars, size_t toolBarIndex,
                            std::function<void(CKonfaToolBar*)> onToolBarChanged);
    ~CCustomizeToolBarDialog() override;

    // What the lists hold: command ids, −1 for a separator.
    std::vector<int> GetAvailableIds() const { return m_available; }
    std::vector<int> GetCurrentIds() const;
    CKonfaToolBar* GetToolBar() const;

    // The steps of the buttons, also for tests: the item of the available list at the index goes before the
    // current list's item at the index (at the end when there is none).
    void AddButton(long availableIndex, long currentIndex);
    void RemoveButton(long currentIndex);
    void MoveButton(long currentIndex, int delta);
    void ResetToolBar();
    void ChooseToolBar(size_t index);

protected:
    bool OnInitDialog() override;

private:
    void FillLists(long availableSelection, long currentSelection);
    void FillList(wxListView* list, const std::vector<int>& ids, long selection);
    void SetToolBarButtons(const std::vector<int>& ids, long availableSelection, long currentSelection);
    void UpdateButtons();
    long Selected(wxListView* list) const;

    std::vector<CKonfaToolBar*> m_toolBars;
    size_t m_toolBarIndex;
    std::function<void(CKonfaToolBar*)> m_onToolBarChanged;
    std::vector<int> m_available;
    wxChoice* m_choice = nullptr;
    wxListView* m_availableList = nullptr;
    wxListView* m_currentList = nullptr;
    // The command pictures in the order of the command image lists.
    wxImageList* m_images = nullptr;
};

} // namespace ondrix::konfa
