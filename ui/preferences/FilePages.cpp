// The file comparison pages of the preferences: display, and the file types with their editor.
#include "ui/preferences/FilePages.h"

#include "foundation/StringIds.h"
#include "settings/SettingIds.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/UiText.h"
#include "ui/preferences/PageRows.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/listctrl.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

namespace ondrix::konfa {

namespace {

namespace L = longsetting;
namespace S = stringsetting;

// The file-type editor's template.
constexpr int kFileTypeEditorTemplate = 53;
// The kind names by kind.
constexpr uint32_t kKindNames[] = {stringid::kFileTypeKindText,    stringid::kFileTypeKindBinary,
                                   stringid::kFileTypeKindImage,   stringid::kFileTypeKindXml,
                                   stringid::kFileTypeKindNumbers, stringid::kFileTypeKindRecords};

} // namespace

// Display: linking lines and reloading.
CFileComparisons_Display::CFileComparisons_Display(PreferencesContext& context)
    : CPreferencePage(context, 72, 517, 0x20048, 2) {}

// The number row is an edit field, 2192, with its spin control, 2193. LoadControls and
// SaveControls reach the controls by these same ids, so an id changed here must change there too.
void CFileComparisons_Display::CreateControls() {
    wxBoxSizer* sizer = PageSizer(this);
    AddHeading(sizer, Label(1));
    AddCheck(sizer, 2194);
    AddCheck(sizer, 2197);
    AddHeading(sizer, Label(2));
    AddCheck(sizer, 2114);
    AddNumberRow(this, sizer, Label(2192), 2192, 2193, 0);
    AddHeading(sizer, Label(3));
    AddCheck(sizer, 2012);
    // The 25 to 150 range is repeated in SaveControls, and the two must stay the same, or the spin
    // could offer a width that saving refuses.
    BindSpin(this, 2193, 2192, 25, 150);
}

void CFileComparisons_Display::LoadControls() {
    PreferenceValues& v = Values();
    SetCheck(2194, v.Long(L::kHorzLink));
    SetCheck(2197, v.Long(L::kVertLink));
    SetCheck(2114, v.Long(L::kExtendLines));
    SetEditNumber(this, 2192, v.Long(L::kCentralLinesWidth));
    SetCheck(2012, v.Long(L::kAutomaticallyReloadExternallyModifiedFiles));
}

bool CFileComparisons_Display::SaveControls() {
    int32_t width = 0;
    // The width is read before the first assignment, so a refused number returns false with none
    // of the five values changed.
    if (!ReadWholeNumber(2192, 25, 150, width))
        return false;
    PreferenceValues& v = Values();
    v.Long(L::kHorzLink) = GetCheck(2194);
    v.Long(L::kVertLink) = GetCheck(2197);
    v.Long(L::kExtendLines) = GetCheck(2114);
    v.Long(L::kCentralLinesWidth) = width;
    v.Long(L::kAutomaticallyReloadExternallyModifiedFiles) = GetCheck(2012);
    return true;
}

std::u16string SerializeFileTypeList(const std::vector<FileType>& fileTypes) {
    return FormatFileTypes(fileTypes);
}

// The kind is an index into kKindNames, which has six entries: 5 gives the last name, while 6 or
// the -1 of an empty choice gives an empty string instead of reading past the table.
wxString FileTypeKindName(int32_t kind) {
    if (kind < 0 || kind >= static_cast<int32_t>(std::size(kKindNames)))
        return wxString();
    return MessageText(kKindNames[kind]);
}

// File types: how each kind of file is compared.
CFileComparisons_FileTypes::CFileComparisons_FileTypes(PreferencesContext& context)
    : CPreferencePage(context, 59, 400, 0x2003B, 2) {
    try {
        m_fileTypes = LoadFileTypes(Values().String(S::kWin32ComparisonFileTypes));
    } catch (...) {
        // A damaged value shows the default table; it is written only when the user changes the list.
        m_fileTypes = GetDefaultFileTypes();
    }
    // This copy is the baseline SaveControls compares with. It is taken after the fallback too, so
    // the default table counts as unchanged until the user alters it.
    m_loaded = m_fileTypes;
}

void CFileComparisons_FileTypes::CreateControls() {
    wxBoxSizer* sizer = PageSizer(this);
    AddNote(this, sizer, Label(1));
    auto* body = new wxBoxSizer(wxHORIZONTAL);
    m_list = new wxListCtrl(this, 2121, wxDefaultPosition, wxSize(ScaleSize(430), ScaleSize(300)),
                            wxLC_REPORT | wxBORDER_THEME);
    // The check boxes carry the entries' enabled flags. CheckItem and IsItemChecked need them
    // switched on, so this comes before the list is filled.
    m_list->EnableCheckBoxes();
    // ScaleSize(100) serves as a percentage for the column widths: if it returns 150, the first
    // column becomes 170 * 150 / 100 = 255 pixels wide.
    const int scale = ScaleSize(100);
    m_list->AppendColumn(MessageText(stringid::kFileTypeKindColumn), wxLIST_FORMAT_LEFT, 170 * scale / 100);
    m_list->AppendColumn(MessageText(stringid::kFileTypePatternsColumn), wxLIST_FORMAT_LEFT,
                         140 * scale / 100);
    m_list->AppendColumn(MessageText(stringid::kFileTypeFilterColumn), wxLIST_FORMAT_LEFT, 120 * scale / 100);
    body->Add(m_list, 1, wxEXPAND | wxRIGHT, ScaleSize(8));
    auto* buttons = new wxBoxSizer(wxVERTICAL);
    // The ids stand in display order: add, edit, delete, then after a gap move up and move down.
    // The handlers are bound by id below, so the order here affects the layout alone.
    for (int id : {2431, 2097, 2432, 2429, 2430}) {
        buttons->Add(new wxButton(this, id, Label(id)), 0, wxEXPAND | wxBOTTOM, ScaleSize(4));
        if (id == 2432)
            buttons->AddSpacer(ScaleSize(8));
    }
    body->Add(buttons, 0);
    sizer->Add(body, 1, wxEXPAND);
    OnClick(this, 2097, [this] { EditSelected(); });
    OnClick(this, 2431, [this] { AddNew(); });
    OnClick(this, 2432, [this] { DeleteSelected(); });
    OnClick(this, 2429, [this] { MoveUp(); });
    OnClick(this, 2430, [this] { MoveDown(); });
    m_list->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent&) { EditSelected(); });
    for (const auto& type : {wxEVT_LIST_ITEM_SELECTED, wxEVT_LIST_ITEM_DESELECTED})
        m_list->Bind(type, [this](wxListEvent& event) {
            event.Skip();
            UpdateButtons();
        });
    // A tick by the user marks the page modified but does not touch m_fileTypes. The entry gets
    // its new flag later, when ReadCheckStates runs.
    for (const auto& type : {wxEVT_LIST_ITEM_CHECKED, wxEVT_LIST_ITEM_UNCHECKED})
        m_list->Bind(type, [this](wxListEvent& event) {
            event.Skip();
            if (!m_filling)
                SetModified(true);
        });
}

// The rows come from m_fileTypes, which the constructor parsed; the setting is not read again
// here.
void CFileComparisons_FileTypes::LoadControls() {
    FillList();
}

// The ticks are collected first so that they take part in the comparison. Because the lists
// themselves are compared, a tick set and cleared again, or an entry moved up and back down,
// writes nothing even though the page was marked modified.
bool CFileComparisons_FileTypes::SaveControls() {
    ReadCheckStates();
    if (m_fileTypes != m_loaded) {
        Values().String(S::kWin32ComparisonFileTypes) = SerializeFileTypeList(m_fileTypes);
        // The written list becomes the new baseline, so saving again without a further change does
        // not write it a second time.
        m_loaded = m_fileTypes;
    }
    return true;
}

// Fills one existing row, tick included. The previous m_filling value is put back at the end
// rather than false, so a caller that had already set the flag keeps it.
void CFileComparisons_FileTypes::SetItemTexts(int index, const FileType& fileType) {
    bool filling = m_filling;
    m_filling = true;
    m_list->SetItem(index, 0, FileTypeKindName(fileType.kind));
    m_list->SetItem(index, 1, ToWx(fileType.wildcards));
    m_list->SetItem(index, 2, ToWx(fileType.filterCommand));
    // CheckItem can raise the same check events as a click; m_filling keeps the handler from
    // taking this one for a change by the user.
    m_list->CheckItem(index, fileType.enabled != 0);
    m_filling = filling;
}

// Rebuilds the rows so that row i shows m_fileTypes[i], the alignment the other methods index by.
// Ticks are rewritten from the enabled flags, so a caller that must keep the user's latest ticks
// calls ReadCheckStates first.
void CFileComparisons_FileTypes::FillList() {
    if (m_list == nullptr)
        return;
    m_list->Freeze();
    m_list->DeleteAllItems();
    for (size_t i = 0; i < m_fileTypes.size(); ++i) {
        long item = m_list->InsertItem(static_cast<long>(i), wxString());
        SetItemTexts(static_cast<int>(item), m_fileTypes[i]);
    }
    m_list->Thaw();
    // Deleting the rows also dropped the selection, so the buttons are worked out anew.
    UpdateButtons();
}

// Returns the selected rows in ascending order, since the search starts before row 0 and goes on
// from each hit. DeleteSelected depends on that order.
std::vector<int> CFileComparisons_FileTypes::SelectedItems() const {
    std::vector<int> items;
    if (m_list == nullptr)
        return items;
    for (long item = m_list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); item != -1;
         item = m_list->GetNextItem(item, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
        items.push_back(static_cast<int>(item));
    return items;
}

// Makes the given row the sole selection and scrolls to it; an index outside the list just clears
// the selection. SelectedItems returns its own vector, so changing states inside the loop does not
// disturb the iteration.
void CFileComparisons_FileTypes::SelectOnly(int index) {
    for (int item : SelectedItems())
        m_list->SetItemState(item, 0, wxLIST_STATE_SELECTED);
    if (index >= 0 && index < m_list->GetItemCount()) {
        m_list->SetItemState(index, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                             wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
        m_list->EnsureVisible(index);
    }
    UpdateButtons();
}

// Editing and moving need exactly one selected row, deleting at least one. With three rows and row
// 2 selected, last is 2, so moving up is enabled and moving down is not. Testing "one" first keeps
// selected[0] from being read on an empty vector.
void CFileComparisons_FileTypes::UpdateButtons() {
    std::vector<int> selected = SelectedItems();
    bool one = selected.size() == 1;
    int last = m_list != nullptr ? m_list->GetItemCount() - 1 : -1;
    EnableControl(2097, one);
    EnableControl(2432, !selected.empty());
    EnableControl(2429, one && selected[0] > 0);
    EnableControl(2430, one && selected[0] < last);
}

// Must run while rows and entries are still aligned, that is before entries are added, erased or
// swapped; otherwise a tick would land on the wrong entry or be lost when the rows are rewritten.
void CFileComparisons_FileTypes::ReadCheckStates() {
    if (m_list == nullptr)
        return;
    for (size_t i = 0; i < m_fileTypes.size() && static_cast<int>(i) < m_list->GetItemCount(); ++i)
        m_fileTypes[i].enabled = m_list->IsItemChecked(static_cast<long>(i)) ? 1 : 0;
}

// The dialog holds a reference to fileType and writes to it in its OnOK, so after a cancel the
// entry is as it was passed in.
bool CFileComparisons_FileTypes::RunEditor(FileType& fileType, const wxString& caption) {
    CEditFileTypeDialog editor(this, fileType, caption);
    return editor.DoModal() == IDOK;
}

bool CFileComparisons_FileTypes::EditItem(int index) {
    if (index < 0 || index >= static_cast<int>(m_fileTypes.size()))
        return false;
    // The ticks made so far are taken first, so that rewriting the item keeps them.
    ReadCheckStates();
    // The editor works on a copy, so the list entry, its row and the modified flag change
    // together, and only after OK.
    FileType copy = m_fileTypes[static_cast<size_t>(index)];
    if (!RunEditor(copy))
        return false;
    m_fileTypes[static_cast<size_t>(index)] = copy;
    SetItemTexts(index, copy);
    SetModified(true);
    UpdateButtons();
    return true;
}

// Serves both the button and a row's activation. With several rows selected it edits the topmost
// one.
void CFileComparisons_FileTypes::EditSelected() {
    std::vector<int> selected = SelectedItems();
    if (!selected.empty())
        EditItem(selected.front());
}

void CFileComparisons_FileTypes::AddNew() {
    FileType added(0, FileTypeText, std::u16string(), std::u16string());
    if (!RunEditor(added, MessageText(stringid::kNewFileTypeCaption)))
        return;
    // The ticks are read after the dialog was accepted and before the new entry is appended,
    // because that entry has no row yet and FillList is about to redraw the ticks from the flags.
    ReadCheckStates();
    m_fileTypes.push_back(added);
    FillList();
    SelectOnly(static_cast<int>(m_fileTypes.size()) - 1);
    SetModified(true);
}

void CFileComparisons_FileTypes::DeleteSelected() {
    std::vector<int> selected = SelectedItems();
    if (selected.empty())
        return;
    ReadCheckStates();
    // Erasing runs from the highest index down so that the remaining indexes stay valid: with rows
    // 1 and 3 selected, entry 3 goes first and entry 1 is still at index 1.
    for (auto it = selected.rbegin(); it != selected.rend(); ++it)
        m_fileTypes.erase(m_fileTypes.begin() + *it);
    FillList();
    SetModified(true);
}

void CFileComparisons_FileTypes::MoveUp() {
    std::vector<int> selected = SelectedItems();
    if (selected.size() != 1 || selected[0] == 0)
        return;
    ReadCheckStates();
    int i = selected[0];
    // Position matters in this list, so the entries themselves are swapped. Rewriting just the two
    // rows is enough, and since SetItemTexts also sets the tick, each tick travels with its entry.
    // Moving row 2 up rewrites rows 1 and 2 and selects row 1.
    std::swap(m_fileTypes[static_cast<size_t>(i)], m_fileTypes[static_cast<size_t>(i - 1)]);
    SetItemTexts(i - 1, m_fileTypes[static_cast<size_t>(i - 1)]);
    SetItemTexts(i, m_fileTypes[static_cast<size_t>(i)]);
    SelectOnly(i - 1);
    SetModified(true);
}

void CFileComparisons_FileTypes::MoveDown() {
    std::vector<int> selected = SelectedItems();
    // The last row has no neighbour below: with three entries and row 2 selected, 2 + 1 >= 3 ends
    // the call before the swap could index past the vector.
    if (selected.size() != 1 || selected[0] + 1 >= static_cast<int>(m_fileTypes.size()))
        return;
    ReadCheckStates();
    int i = selected[0];
    std::swap(m_fileTypes[static_cast<size_t>(i)], m_fileTypes[static_cast<size_t>(i + 1)]);
    SetItemTexts(i, m_fileTypes[static_cast<size_t>(i)]);
    SetItemTexts(i + 1, m_fileTypes[static_cast<size_t>(i + 1)]);
    SelectOnly(i + 1);
    SetModified(true);
}

// The editor of one file type.
CEditFileTypeDialog::CEditFileTypeDialog(wxWindow* parent, FileType& target, const wxString& caption)
    : CKonfaModalDialog(parent, kFileTypeEditorTemplate), m_target(target), m_caption(caption) {
    auto* content = new wxBoxSizer(wxVERTICAL);
    auto label = [](int id) { return DialogText(kFileTypeEditorTemplate, id); };
    m_kind = new wxChoice(this, kKindId, wxDefaultPosition, wxSize(ScaleSize(240), -1));
    AddLabelled(this, content, label(kKindId), m_kind);
    // No pointer is kept to the two text fields; OnInitDialog and OnOK find them through their
    // ids.
    AddLabelled(this, content, label(kPatternsId),
                new wxTextCtrl(this, kPatternsId, wxString(), wxDefaultPosition, wxSize(ScaleSize(360), -1)));
    AddNote(this, content, label(1));
    AddLabelled(this, content, label(kFilterId),
                new wxTextCtrl(this, kFilterId, wxString(), wxDefaultPosition, wxSize(ScaleSize(360), -1)));
    AddNote(this, content, label(2));
    content->AddSpacer(Gap());
    content->Add(MakeStandardButtons(), 0, wxEXPAND);
    SetDialogSizer(content);
}

bool CEditFileTypeDialog::OnInitDialog() {
    CKonfaModalDialog::OnInitDialog();
    if (!m_caption.empty())
        SetTitle(m_caption);
    // The choice is emptied and filled in kKindNames order, so an entry's index is the kind's
    // number. OnOK relies on this when it stores the selection as the kind.
    m_kind->Clear();
    for (uint32_t name : kKindNames)
        m_kind->Append(MessageText(name));
    int kind = m_target.kind;
    // A kind without a name leaves the choice empty instead of selecting an index it does not
    // have.
    m_kind->SetSelection(kind >= 0 && kind < static_cast<int>(m_kind->GetCount()) ? kind : wxNOT_FOUND);
    static_cast<wxTextCtrl*>(FindWindow(kPatternsId))->ChangeValue(ToWx(m_target.wildcards));
    static_cast<wxTextCtrl*>(FindWindow(kFilterId))->ChangeValue(ToWx(m_target.filterCommand));
    FindWindow(kPatternsId)->SetFocus();
    return true;
}

void CEditFileTypeDialog::OnOK() {
    // Starting from the target keeps what the dialog has no control for, such as the enabled flag.
    // The target is assigned once, after the three fields have been read.
    FileType edited = m_target;
    edited.kind = m_kind->GetSelection();
    edited.wildcards = FromWx(static_cast<wxTextCtrl*>(FindWindow(kPatternsId))->GetValue());
    edited.filterCommand = FromWx(static_cast<wxTextCtrl*>(FindWindow(kFilterId))->GetValue());
    m_target = edited;
    EndModal(IDOK);
}

} // namespace ondrix::konfa
