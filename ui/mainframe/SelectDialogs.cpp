// The folder view's choice of rows by category.
#include "ui/mainframe/SelectDialogs.h"
#include "foundation/StringIds.h"

#include "settings/ApplicationSettings.h"
#include "settings/SettingIds.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/ListRows.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/listctrl.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/utils.h>

#include <algorithm>

namespace ondrix::konfa {

namespace {
// Two dialogs show one check list per side, where each checked row stands for a bit of that side's
// mask. The shared base class fills the lists from the masks, notes changes, reads the rows back
// and notifies; the derived classes supply the rows through RowsOf and call their own listener in
// NotifyListener. Rows are matched to bits by position alone, so RowsOf must give the same order
// when filling and when reading, and threeWay must stay fixed while the dialog runs. The caller
// sets threeWay, the masks and the listener first.
constexpr SelectCategoryRow kCategoryRows[] = {{stringid::kFile, 0x20},
                                               {stringid::kFolder, 0x40},
                                               {stringid::kCategoryAbsent, 0x1},
                                               {stringid::kCategoryIdentical, 0x10},
                                               {stringid::kCategoryDifferent, 0x8},
                                               {stringid::kCategoryFilesNotOnRight, 0x2},
                                               {stringid::kCategoryFoldersNotOnRight, 0x200},
                                               {stringid::kCategoryFilesNotOnLeft, 0x4},
                                               {stringid::kCategoryFoldersNotOnLeft, 0x400},
                                               {stringid::kCategoryNewestFiles, 0x80},
                                               {stringid::kMerged, 0x100}};
constexpr int kApply = 2007;
constexpr uint32_t kHeadings[3] = {stringid::kFirstSide, stringid::kSecondSide, stringid::kThirdSide};
} // namespace

// Turns a row's text id into its mask bit. An id that is not in the table gives 0, so its row
// would start unchecked and add nothing to a mask.
uint32_t CategoryBit(uint32_t messageId) {
    for (const SelectCategoryRow& row : kCategoryRows)
        if (row.messageId == messageId)
            return row.bit;
    return 0;
}

// Makes the lists but does not place them: each derived constructor creates its own controls and
// then calls BuildLayout.
CCategoryListsDialog::CCategoryListsDialog(wxWindow* parent, int templateId,
                                           const std::array<int, 3>& listIds)
    : CKonfaModalDialogWithIcon(parent, templateId) {
    for (size_t i = 0; i < 3; ++i) {
        m_lists[i] = new wxListCtrl(this, listIds[i], wxDefaultPosition,
                                    wxSize(ScaleSize(170), ScaleSize(230)), wxLC_REPORT | wxLC_SINGLE_SEL);
        m_lists[i]->EnableCheckBoxes();
        // The index is captured by value because the handler outlives the loop. Checking and
        // unchecking both end in the virtual OnRowCheckChanged, which the visibility filter
        // extends.
        m_lists[i]->Bind(wxEVT_LIST_ITEM_CHECKED, [this, i](wxListEvent& event) {
            OnRowCheckChanged(static_cast<int>(i), event.GetIndex(), true);
        });
        m_lists[i]->Bind(wxEVT_LIST_ITEM_UNCHECKED, [this, i](wxListEvent& event) {
            OnRowCheckChanged(static_cast<int>(i), event.GetIndex(), false);
        });
    }
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnApply(); }, kApply);
    // Clicks of check boxes and radio buttons count as changes; push buttons do not.
    Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& event) {
        // Setting a check box or radio button from code sends no such event, so the values put in
        // by OnInitDialog do not count as changes.
        changed = true;
        event.Skip();
    });
    Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent& event) {
        changed = true;
        event.Skip();
    });
}

// The extra sizer, if there is one, goes between the lists and the buttons, and the layout takes
// ownership of it. A null one adds nothing.
void CCategoryListsDialog::BuildLayout(wxSizer* extra) {
    auto* content = new wxBoxSizer(wxVERTICAL);
    auto* lists = new wxBoxSizer(wxHORIZONTAL);
    // The gap follows the first two lists only, so the right edge stays flush.
    for (size_t i = 0; i < 3; ++i)
        lists->Add(m_lists[i], 1, wxEXPAND | (i < 2 ? wxRIGHT : 0), Gap());
    content->Add(lists, 1, wxEXPAND | wxBOTTOM, Margin());
    if (extra != nullptr)
        content->Add(extra, 0, wxEXPAND | wxBOTTOM, Margin());
    auto* cancel = MakeButton(IDCANCEL, MessageText(stringid::kCancel));
    auto* apply = MakeButton(kApply, DialogText(GetTemplateId(), kApply));
    auto* ok = MakeButton(IDOK, MessageText(stringid::kOk));
    content->Add(MakeButtonRow({apply, cancel, ok}, MakeButton(kHelpButtonId, MessageText(stringid::kHelp))),
                 0, wxEXPAND);
    ok->SetDefault();
    SetDialogSizer(content);
}

bool CCategoryListsDialog::OnInitDialog() {
    CKonfaModalDialogWithIcon::OnInitDialog();
    // While this is set, check events raised by the filling neither count as changes nor get
    // mirrored to the other list.
    m_filling = true;
    int filled = threeWay ? 3 : 2;
    // Two sides: the third list goes and the other two share its room.
    m_lists[2]->Show(threeWay);
    m_lists[2]->Enable(threeWay);
    // The layout is brought up to date first, because the column widths below are taken from the
    // lists' client widths.
    Layout();
    for (int i = 0; i < 3; ++i) {
        wxListCtrl* list = m_lists[static_cast<size_t>(i)];
        list->ClearAll();
        list->AppendColumn(MessageText(kHeadings[i]), wxLIST_FORMAT_LEFT, list->GetClientSize().x);
        // With two sides the hidden third list gets its heading but no rows.
        if (i >= filled)
            continue;
        for (uint32_t message : RowsOf(i)) {
            long row = ListAppendItem(list, MessageText(message));
            // A mask of 0x30, for example, checks the file row (0x20) and the identical row
            // (0x10).
            ListSetItemCheck(list, row, (masks[static_cast<size_t>(i)] & CategoryBit(message)) != 0);
        }
        // One row starts selected and focused, so the arrow keys have a place to begin.
        if (list->GetItemCount() > 0)
            list->SetItemState(0, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                               wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    }
    m_filling = false;
    // Every row shows without scrolling, whatever the text scale.
    int needed = 0;
    for (int i = 0; i < filled; ++i) {
        wxListCtrl* list = m_lists[static_cast<size_t>(i)];
        wxRect last;
        // The height needed is the bottom of the last row, half a row to spare and the list's
        // borders. A last row ending at 219 and 20 high, with borders of 4, needs 219 + 10 + 4 =
        // 233. The longest list decides.
        if (list->GetItemCount() > 0 && list->GetItemRect(list->GetItemCount() - 1, last))
            needed = std::max(needed, last.GetBottom() + last.height / 2 + list->GetSize().y -
                                          list->GetClientSize().y);
    }
    // Lists only grow here. All get the same minimum height, and SetSizeHints then enlarges the
    // dialog to suit.
    if (needed > m_lists[0]->GetSize().y) {
        for (wxListCtrl* list : m_lists)
            list->SetMinSize(wxSize(list->GetMinSize().x, needed));
        GetSizer()->SetSizeHints(this);
    }
    // Cleared after all the filling, so that OK without any user action does not notify.
    changed = false;
    FindWindow(IDOK)->SetFocus();
    return true;
}

void CCategoryListsDialog::OnRowCheckChanged(int, long, bool) {
    if (!m_filling)
        changed = true;
}

// Starts from zero, so unchecked rows lose their bits and the third mask stays 0 with two sides.
// Checked rows for files (0x20) and for differing items (0x8) give 0x28.
void CCategoryListsDialog::ReadMasks() {
    masks = {0, 0, 0};
    int filled = threeWay ? 3 : 2;
    for (int i = 0; i < filled; ++i) {
        wxListCtrl* list = m_lists[static_cast<size_t>(i)];
        // Asked for again instead of being kept from the filling; row n of the list is element n
        // here.
        std::vector<uint32_t> rows = RowsOf(i);
        for (long row = 0; row < list->GetItemCount() && static_cast<size_t>(row) < rows.size(); ++row)
            if (list->IsItemChecked(row))
                masks[static_cast<size_t>(i)] |= CategoryBit(rows[static_cast<size_t>(row)]);
    }
}

// Notifies even when nothing has changed. Clearing the flag afterwards keeps a following OK from
// notifying a second time for the same choice.
void CCategoryListsDialog::OnApply() {
    ReadMasks();
    NotifyListener();
    changed = false;
}

void CCategoryListsDialog::OnOK() {
    // The masks are read even without a change, so the caller finds them up to date after OK in
    // either case.
    ReadMasks();
    if (changed)
        NotifyListener();
    EndModal(IDOK);
}

CSelectDialog::CSelectDialog(wxWindow* parent) : CCategoryListsDialog(parent, 97, {2131, 2291, 2323}) {
    SetHelpTopicId(0x20061);
    auto* radios = new wxBoxSizer(wxHORIZONTAL);
    // The first button opens the group and the second joins it, so their order of creation
    // matters.
    m_radios[0] =
        new wxRadioButton(this, 2002, DialogText(97, 2002), wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    m_radios[1] = new wxRadioButton(this, 2003, DialogText(97, 2003));
    radios->Add(m_radios[0], 0, wxRIGHT, Margin());
    radios->Add(m_radios[1], 0);
    BuildLayout(radios);
}

int& CSelectDialog::RadioChoice() {
    // One value shared by all instances and kept until the program ends; it is not stored in the
    // settings. The second button is the choice at the start.
    static int choice = 1;
    return choice;
}

// The order here is the order on screen. With three sides the first list lacks the rows for items
// not on the left, the last lacks those for items not on the right, and the middle one has both.
// The row for absent items appears with three sides only.
std::vector<uint32_t> CSelectDialog::RowsOf(int list) const {
    if (threeWay) {
        switch (list) {
        case 0:
            return {stringid::kFile,           stringid::kFolder,    stringid::kCategoryAbsent,
                    stringid::kCategoryIdentical,      stringid::kCategoryDifferent, stringid::kCategoryFilesNotOnRight,
                    stringid::kCategoryFoldersNotOnRight, stringid::kCategoryNewestFiles, stringid::kMerged};
        case 1:
            return {stringid::kFile,           stringid::kFolder,    stringid::kCategoryAbsent,
                    stringid::kCategoryIdentical,      stringid::kCategoryDifferent, stringid::kCategoryFilesNotOnRight,
                    stringid::kCategoryFoldersNotOnRight, stringid::kCategoryFilesNotOnLeft,     stringid::kCategoryFoldersNotOnLeft,
                    stringid::kCategoryNewestFiles,      stringid::kMerged};
        default:
            return {
                stringid::kFile,      stringid::kFolder, stringid::kCategoryAbsent,      stringid::kCategoryIdentical,
                stringid::kCategoryDifferent, stringid::kCategoryFilesNotOnLeft,  stringid::kCategoryFoldersNotOnLeft, stringid::kCategoryNewestFiles,
                stringid::kMerged};
        }
    }
    if (list == 0)
        return {stringid::kFile,  stringid::kFolder,         stringid::kCategoryIdentical, stringid::kCategoryDifferent,
                stringid::kCategoryFilesNotOnRight, stringid::kCategoryFoldersNotOnRight, stringid::kCategoryNewestFiles, stringid::kMerged};
    if (list == 1)
        return {stringid::kFile,      stringid::kFolder, stringid::kCategoryIdentical,
                stringid::kCategoryDifferent, stringid::kCategoryFilesNotOnLeft,  stringid::kCategoryFoldersNotOnLeft,
                stringid::kCategoryNewestFiles, stringid::kMerged};
    return {};
}

bool CSelectDialog::OnInitDialog() {
    m_radios[RadioChoice() == 0 ? 0 : 1]->SetValue(true);
    return CCategoryListsDialog::OnInitDialog();
}

// Runs on Apply and on OK, so the radio choice is remembered then and a cancelled dialog leaves it
// alone.
void CSelectDialog::ReadMasks() {
    RadioChoice() = m_radios[1]->GetValue() ? 1 : 0;
    CCategoryListsDialog::ReadMasks();
}

void CSelectDialog::NotifyListener() {
    // Without a listener the choice is still in the dialog's fields for the caller to read.
    if (listener == nullptr)
        return;
    // The busy cursor lasts until the listener returns.
    wxBusyCursor wait;
    listener->OnSelectCategories(*this);
}

CVisibilityFilter::CVisibilityFilter(wxWindow* parent)
    : CCategoryListsDialog(parent, 102, {2130, 2290, 2322}) {
    SetHelpTopicId(0x20066);
    m_hideUnchanged = new wxCheckBox(this, 2167, DialogText(102, 2167));
    auto* extra = new wxBoxSizer(wxHORIZONTAL);
    extra->Add(m_hideUnchanged, 0);
    BuildLayout(extra);
}

// threeWay must be set before this call, since it decides which settings are read. Without
// settings the fields keep their values.
void CVisibilityFilter::LoadFromSettings() {
    std::shared_ptr<CKonfaConfig> settings = GetApplicationSettings();
    if (!settings)
        return;
    auto value = [&](int index) {
        // The settings hold signed numbers; the cast keeps the bits as they are, so a mask comes
        // through unchanged.
        return static_cast<uint32_t>(settings->longs[static_cast<size_t>(index)]);
    };
    // Comparisons of two and of three sides have separate settings, so each kind keeps its own
    // filter.
    if (threeWay)
        masks = {value(137), value(138), value(139)};
    else
        masks = {value(134), value(135), 0};
    // The setting says whether unchanged items show and the check box says whether they are
    // hidden, so 0 becomes true.
    hideUnchanged = settings->longs[longsetting::kShowUnchanged] == 0;
}

// There are no rows here for files, folders or the newest files, unlike in CSelectDialog. With two
// sides both lists must begin with the identical and the different row, because OnRowCheckChanged
// mirrors rows 0 and 1 by position.
std::vector<uint32_t> CVisibilityFilter::RowsOf(int list) const {
    if (threeWay) {
        switch (list) {
        case 0:
            return {stringid::kCategoryAbsent, stringid::kCategoryIdentical,      stringid::kCategoryDifferent,
                    stringid::kCategoryFilesNotOnRight,        stringid::kCategoryFoldersNotOnRight, stringid::kMerged};
        case 1:
            return {stringid::kCategoryAbsent,      stringid::kCategoryIdentical,
                    stringid::kCategoryDifferent,         stringid::kCategoryFilesNotOnRight,
                    stringid::kCategoryFoldersNotOnRight,    stringid::kCategoryFilesNotOnLeft,
                    stringid::kCategoryFoldersNotOnLeft, stringid::kMerged};
        default:
            return {stringid::kCategoryAbsent, stringid::kCategoryIdentical,         stringid::kCategoryDifferent,
                    stringid::kCategoryFilesNotOnLeft,        stringid::kCategoryFoldersNotOnLeft, stringid::kMerged};
        }
    }
    if (list == 0)
        return {stringid::kCategoryIdentical, stringid::kCategoryDifferent, stringid::kCategoryFilesNotOnRight, stringid::kCategoryFoldersNotOnRight,
                stringid::kMerged};
    if (list == 1)
        return {stringid::kCategoryIdentical, stringid::kCategoryDifferent, stringid::kCategoryFilesNotOnLeft, stringid::kCategoryFoldersNotOnLeft,
                stringid::kMerged};
    return {};
}

bool CVisibilityFilter::OnInitDialog() {
    m_hideUnchanged->SetValue(hideUnchanged);
    return CCategoryListsDialog::OnInitDialog();
}

void CVisibilityFilter::ReadMasks() {
    // Taken before the masks, so the listener called after this sees the check box and the lists
    // in the same state.
    hideUnchanged = m_hideUnchanged->GetValue();
    CCategoryListsDialog::ReadMasks();
}

void CVisibilityFilter::OnRowCheckChanged(int list, long row, bool checked) {
    // Comes before the early return, so that rows which are not mirrored still count as changes.
    CCategoryListsDialog::OnRowCheckChanged(list, row, checked);
    // With two sides, identical and different hold for both items of a pair, so rows 0 and 1 are
    // kept equal in the two lists: unchecking row 1 on one side unchecks it on the other. The
    // later rows belong to one side and stay independent, as does every row with three sides.
    if (m_filling || threeWay || row > 1 || list > 1)
        return;
    wxListCtrl* other = m_lists[list == 0 ? 1 : 0];
    // Checking the other list's row brings its event back to this method. The two rows agree by
    // then, so the comparison ends the exchange.
    if (other->IsItemChecked(row) != checked)
        other->CheckItem(row, checked);
}

void CVisibilityFilter::NotifyListener() {
    if (listener == nullptr)
        return;
    wxBusyCursor wait;
    listener->OnVisibilityChanged(*this);
}

} // namespace ondrix::konfa
