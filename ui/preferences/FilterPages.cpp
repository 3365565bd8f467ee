// The folder filters page and its two editors: a pattern, and the name of a new scheme.
#include "ui/preferences/FilterPages.h"

#include "foundation/CharacterTables.h"
#include "foundation/StringIds.h"
#include "settings/SettingIds.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/UiText.h"
#include "ui/mainframe/MessageBox.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

namespace ondrix::konfa {

namespace {

namespace S = stringsetting;

// The page's controls.
constexpr int kSchemeCombo = 2124;
constexpr int kPatternList = 2123;
constexpr int kNewScheme = 2213;
constexpr int kRemoveScheme = 2082;
constexpr int kNewPattern = 2212;
constexpr int kEditPattern = 2098;
constexpr int kRemovePatterns = 2081;
constexpr int kMoveUp = 2209;
constexpr int kMoveDown = 2208;
// The editors' controls.
constexpr int kFilterCombo = 2236;
constexpr int kMatchCombo = 2235;
constexpr int kPatternEdit = 2234;
constexpr int kNameEdit = 2214;

// The template numbers also select the texts: LabelFor hands them to DialogText together with a
// control's id.
constexpr int kPatternTemplate = 55;
constexpr int kSchemeTemplate = 73;

// Compares two names code unit by code unit through the fold table, so names that differ just in
// characters the table maps to the same value count as equal. Lengths must match first: a one-unit
// letter never equals a two-unit spelling of it. The table needs an entry for each 16-bit value,
// because the unit is used directly as the index.
bool SameFolded(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (base::CaseFoldTable[a[i]] != base::CaseFoldTable[b[i]])
            return false;
    return true;
}

// The new label belongs to its parent window, which destroys it; the caller just places it in a
// sizer.
wxStaticText* LabelFor(wxWindow* parent, int templateId, int id) {
    return new wxStaticText(parent, wxID_ANY, DialogText(templateId, id));
}

} // namespace

// Values outside the two known ones get the "unknown" text, so a row can still be shown for a
// pattern whose filter was left unselected or came from odd stored text.
std::u16string FolderFilterIncludeExcludeText(int32_t filter) {
    switch (filter) {
    case engine::pfInclude:
        return FromWx(MessageText(stringid::kFilterInclude));
    case engine::pfExclude:
        return FromWx(MessageText(stringid::kFilterExclude));
    default:
        return FromWx(MessageText(stringid::kFilterUnknown));
    }
}

std::u16string FolderFilterKindText(int32_t match) {
    switch (match) {
    case engine::pmFiles:
        return FromWx(MessageText(stringid::kFilterFiles));
    case engine::pmFolders:
        return FromWx(MessageText(stringid::kFilterFolders));
    case engine::pmFilesAndFolders:
        return FromWx(MessageText(stringid::kFilterFilesAndFolders));
    default:
        return FromWx(MessageText(stringid::kFilterUnknown));
    }
}

// The pattern editor.
CEditPatternDialog::CEditPatternDialog(wxWindow* parent, engine::Pattern& pattern,
                                       const std::u16string& title)
    : CKonfaModalDialog(parent, kPatternTemplate), m_pattern(pattern), m_title(title) {
    // Two columns, labels and controls; column 1 is the one that grows, so extra width goes to the
    // controls.
    auto* grid = new wxFlexGridSizer(2, Gap(), Gap());
    grid->AddGrowableCol(1);
    m_filter = new wxChoice(this, kFilterCombo);
    m_match = new wxChoice(this, kMatchCombo);
    m_text = new wxTextCtrl(this, kPatternEdit, wxString(), wxDefaultPosition, wxSize(ScaleSize(260), -1));
    // The first element spells out its pair type because the list's element type is deduced from
    // it; the plain braces after it could not supply one. Each pass fills one grid row, so the
    // order here is the order on screen.
    for (auto [id, control] : {std::pair<int, wxWindow*>{kFilterCombo, m_filter},
                               {kMatchCombo, m_match},
                               {kPatternEdit, m_text}}) {
        grid->Add(LabelFor(this, kPatternTemplate, id), 0, wxALIGN_CENTER_VERTICAL);
        grid->Add(control, 1, wxEXPAND);
    }
    auto* content = new wxBoxSizer(wxVERTICAL);
    content->Add(grid, 0, wxEXPAND);
    auto* note = new wxStaticText(this, wxID_ANY, DialogText(kPatternTemplate, 1));
    // Static text does not wrap by itself, so without a set width a long note would stretch the
    // dialog.
    note->Wrap(ScaleSize(340));
    content->Add(note, 0, wxTOP, Gap());
    content->AddSpacer(Margin());
    content->Add(MakeStandardButtons(), 0, wxEXPAND);
    SetDialogSizer(content);
}

bool CEditPatternDialog::OnInitDialog() {
    if (!m_title.empty())
        SetTitle(ToWx(m_title));
    // The entries must be appended in the numeric order of the engine's filter and match values,
    // because the selected index is used directly as the value, here when loading and in OnOK when
    // storing.
    m_filter->Append(MessageText(stringid::kFilterInclude));
    m_filter->Append(MessageText(stringid::kFilterExclude));
    m_match->Append(MessageText(stringid::kFilterFiles));
    m_match->Append(MessageText(stringid::kFilterFolders));
    m_match->Append(MessageText(stringid::kFilterFilesAndFolders));
    m_text->ChangeValue(ToWx(m_pattern.pattern));
    // The limits 2 and 3 are the numbers of entries appended above and must grow with them. A
    // value outside leaves the choice empty.
    m_filter->SetSelection(m_pattern.filter >= 0 && m_pattern.filter < 2 ? m_pattern.filter : wxNOT_FOUND);
    m_match->SetSelection(m_pattern.match >= 0 && m_pattern.match < 3 ? m_pattern.match : wxNOT_FOUND);
    m_text->SetFocus();
    m_text->SelectAll();
    return CKonfaModalDialog::OnInitDialog();
}

// Writes straight into the caller's pattern through the reference, which therefore has to outlive
// the dialog. The callers pass a local pattern and take it over after IDOK.
void CEditPatternDialog::OnOK() {
    m_pattern.pattern = FromWx(m_text->GetValue());
    m_pattern.filter = m_filter->GetSelection();
    m_pattern.match = m_match->GetSelection();
    EndModal(IDOK);
}

// The new scheme's name.
CNewSchemeDialog::CNewSchemeDialog(wxWindow* parent, const std::vector<std::u16string>& existingNames)
    : CKonfaModalDialog(parent, kSchemeTemplate), m_name(FromWx(MessageText(stringid::kNewSchemeName))),
      m_existing(existingNames) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(LabelFor(this, kSchemeTemplate, kNameEdit), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, Gap());
    m_edit = new wxTextCtrl(this, kNameEdit, wxString(), wxDefaultPosition, wxSize(ScaleSize(240), -1));
    row->Add(m_edit, 1, wxEXPAND);
    auto* content = new wxBoxSizer(wxVERTICAL);
    content->Add(row, 0, wxEXPAND);
    content->AddSpacer(Margin());
    content->Add(MakeStandardButtons(), 0, wxEXPAND);
    SetDialogSizer(content);
}

bool CNewSchemeDialog::OnInitDialog() {
    m_edit->ChangeValue(ToWx(m_name));
    m_edit->SetFocus();
    // The offered name is selected as a whole, so typing replaces it.
    m_edit->SelectAll();
    return CKonfaModalDialog::OnInitDialog();
}

// Accepts the name unless an existing scheme has it, ignoring case as SameFolded does. The offered
// default is checked as well: once a scheme with that name exists, pressing OK without typing is
// refused.
void CNewSchemeDialog::OnOK() {
    std::u16string name = FromWx(m_edit->GetValue());
    for (const std::u16string& existing : m_existing) {
        if (SameFolded(existing, name)) {
            ShowMessageBox(this, stringid::kDuplicateSchemeName, MB_ICONWARNING);
            m_edit->SetFocus();
            m_edit->SelectAll();
            // Returning without EndModal keeps the dialog open, with m_name unchanged and the text
            // selected for another try.
            return;
        }
    }
    m_name = name;
    EndModal(IDOK);
}

// The page.
CFolderComparisons_Filters::CFolderComparisons_Filters(PreferencesContext& context)
    : CPreferencePage(context, 78, stringid::kFolderFiltersPageTitle, 0x2004E, 5) {
    // The schemes are parsed before the controls exist; LoadControls later shows what is held in
    // m_schemes.
    SetSchemesText(Values().String(S::kPatternFilterSchemes));
}

// Sets up the default schemes first and replaces them only when the text parses to at least one
// scheme, so neither an empty result nor an exception leaves the page without schemes. The
// controls are not refreshed and the change mark is not set here.
void CFolderComparisons_Filters::SetSchemesText(const std::u16string& text) {
    m_schemes = engine::MakeDefaultFilterSchemes();
    try {
        // Parsing goes into a separate vector so that a failure halfway through cannot leave part
        // of a list in m_schemes.
        std::vector<engine::PatternsScheme> parsed;
        engine::ParseFilterSchemes(text, parsed);
        if (!parsed.empty())
            m_schemes = std::move(parsed);
    } catch (const std::exception&) {
        // The default list stays; the broken text is replaced only when the user applies a change.
    }
}

std::u16string CFolderComparisons_Filters::GetSchemesText() const {
    return engine::SerializeFilterSchemes(m_schemes);
}

void CFolderComparisons_Filters::CreateControls() {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(sizer);
    AddHeading(sizer, Label(1));
    auto* schemeRow = new wxBoxSizer(wxHORIZONTAL);
    schemeRow->Add(new wxStaticText(this, wxID_ANY, Label(kSchemeCombo)), 0,
                   wxALIGN_CENTER_VERTICAL | wxRIGHT, ScaleSize(8));
    m_combo = new wxChoice(this, kSchemeCombo, wxDefaultPosition, wxSize(ScaleSize(200), -1));
    schemeRow->Add(m_combo, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, ScaleSize(8));
    schemeRow->Add(new wxButton(this, kNewScheme, Label(kNewScheme)), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT,
                   ScaleSize(4));
    schemeRow->Add(new wxButton(this, kRemoveScheme, Label(kRemoveScheme)), 0, wxALIGN_CENTER_VERTICAL);
    sizer->Add(schemeRow, 0, wxEXPAND);
    auto* note = new wxStaticText(this, wxID_ANY, Label(2));
    note->Wrap(ScaleSize(440));
    sizer->Add(note, 0, wxTOP, ScaleSize(6));
    AddHeading(sizer, Label(3));
    auto* listRow = new wxBoxSizer(wxHORIZONTAL);
    m_list = new wxListCtrl(this, kPatternList, wxDefaultPosition, wxSize(ScaleSize(300), ScaleSize(220)),
                            wxLC_REPORT | wxBORDER_THEME);
    listRow->Add(m_list, 1, wxEXPAND | wxRIGHT, ScaleSize(8));
    auto* buttons = new wxBoxSizer(wxVERTICAL);
    // Order on screen: new, edit, remove, then after a gap the two move buttons.
    for (int id : {kNewPattern, kEditPattern, kRemovePatterns, kMoveUp, kMoveDown}) {
        buttons->Add(new wxButton(this, id, Label(id)), 0, wxEXPAND | wxBOTTOM, ScaleSize(4));
        if (id == kRemovePatterns)
            buttons->AddSpacer(ScaleSize(8));
    }
    listRow->Add(buttons, 0);
    sizer->Add(listRow, 1, wxEXPAND);

    // wxChoice sends this event for the user's choice, not for SetSelection, so the refill inside
    // OnSchemeChanged does not call the handler again.
    m_combo->Bind(wxEVT_CHOICE, [this](wxCommandEvent& event) {
        event.Skip();
        OnSchemeChanged();
    });
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { NewScheme(); }, kNewScheme);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { RemoveScheme(); }, kRemoveScheme);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { NewPattern(); }, kNewPattern);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { EditSelectedPattern(); }, kEditPattern);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { RemovePatterns(); }, kRemovePatterns);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { MovePatternUp(); }, kMoveUp);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { MovePatternDown(); }, kMoveDown);
    // Activation edits the row named by the event, which need not be the first selected one that
    // the edit button takes.
    m_list->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent& event) { EditPattern(event.GetIndex()); });
    m_list->Bind(wxEVT_LIST_BEGIN_LABEL_EDIT, [this](wxListEvent& event) {
        // The veto stops editing of the row's text in place, since the first column shows a fixed
        // include or exclude word; the pattern's editor opens instead.
        event.Veto();
        EditPattern(event.GetIndex());
    });
    m_list->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent&) { UpdateButtons(); });
    m_list->Bind(wxEVT_LIST_ITEM_DESELECTED, [this](wxListEvent&) { UpdateButtons(); });
}

void CFolderComparisons_Filters::LoadControls() {
    FillSchemeCombo();
    FillPatternList();
}

bool CFolderComparisons_Filters::SaveControls() {
    // The list is always current; it goes back only when the user changed it, so an untouched page never
    // writes a re-serialised copy over the stored text.
    if (m_changed)
        Values().String(S::kPatternFilterSchemes) = GetSchemesText();
    return true;
}

// Two marks are needed: m_changed makes SaveControls write the schemes back, and SetModified tells
// the page itself that it has something to apply.
void CFolderComparisons_Filters::MarkChanged() {
    m_changed = true;
    SetModified(true);
}

// Lists the schemes in m_schemes order, so a combo index is also a scheme index. Entry 0 is
// selected because the current scheme is kept at the front.
void CFolderComparisons_Filters::FillSchemeCombo() {
    if (m_combo == nullptr)
        return;
    m_combo->Clear();
    for (const engine::PatternsScheme& scheme : m_schemes)
        m_combo->Append(ToWx(scheme.name));
    if (!m_schemes.empty())
        m_combo->SetSelection(0);
}

// Runs on each fill, but the columns outlive DeleteAllItems, so they are inserted just the first
// time.
void CFolderComparisons_Filters::InitPatternColumns() {
    if (m_list->GetColumnCount() > 0)
        return;
    m_list->InsertColumn(0, MessageText(stringid::kFilterColumn), wxLIST_FORMAT_LEFT, ScaleSize(64));
    m_list->InsertColumn(1, MessageText(stringid::kFilterKindColumn), wxLIST_FORMAT_LEFT, ScaleSize(96));
    m_list->InsertColumn(2, MessageText(stringid::kFilterPatternColumn), wxLIST_FORMAT_LEFT, ScaleSize(128));
}

// Shows the patterns of the front scheme with row i standing for pattern i. Editing, removing and
// moving use the row number as the pattern index and must keep both in step.
void CFolderComparisons_Filters::FillPatternList() {
    if (m_list == nullptr)
        return;
    InitPatternColumns();
    m_list->DeleteAllItems();
    if (!m_schemes.empty()) {
        const auto& patterns = m_schemes.front().patterns;
        for (size_t i = 0; i < patterns.size(); ++i)
            AddPatternRow(patterns[i], static_cast<long>(i));
    }
    UpdateButtons();
}

// Inserts a row at the position, which may equal the row count to append one, and returns the row
// the control assigned. It changes the list control alone; the caller updates the scheme.
long CFolderComparisons_Filters::AddPatternRow(const engine::Pattern& pattern, long position) {
    long row = m_list->InsertItem(position, ToWx(FolderFilterIncludeExcludeText(pattern.filter)));
    m_list->SetItem(row, 1, ToWx(FolderFilterKindText(pattern.match)));
    m_list->SetItem(row, 2, ToWx(pattern.pattern));
    return row;
}

void CFolderComparisons_Filters::SetPatternRow(long row, const engine::Pattern& pattern) {
    m_list->SetItem(row, 0, ToWx(FolderFilterIncludeExcludeText(pattern.filter)));
    m_list->SetItem(row, 1, ToWx(FolderFilterKindText(pattern.match)));
    m_list->SetItem(row, 2, ToWx(pattern.pattern));
    m_list->Refresh();
}

// Walks the rows from the top, so the result is in ascending order. RemovePatterns relies on that.
std::vector<long> CFolderComparisons_Filters::SelectedRows() const {
    std::vector<long> rows;
    if (m_list == nullptr)
        return rows;
    for (long row = 0; row < m_list->GetItemCount(); ++row)
        if (m_list->GetItemState(row, wxLIST_STATE_SELECTED) != 0)
            rows.push_back(row);
    return rows;
}

// With four rows and row 3 selected, moving up is enabled, while 3 + 1 < 4 fails and moving down
// is not. Without a list nothing is selected, so the n == 1 test also keeps m_list from being used
// when null.
void CFolderComparisons_Filters::UpdateButtons() {
    std::vector<long> selected = SelectedRows();
    size_t n = selected.size();
    long last = n > 0 ? selected.back() : -1;
    EnableControl(kEditPattern, n == 1);
    EnableControl(kRemovePatterns, n >= 1);
    EnableControl(kMoveUp, n == 1 && last > 0);
    EnableControl(kMoveDown, n == 1 && last + 1 < m_list->GetItemCount());
}

void CFolderComparisons_Filters::DeselectAllPatterns() {
    for (long row : SelectedRows())
        m_list->SetItemState(row, 0, wxLIST_STATE_SELECTED);
}

// The current scheme is marked by its place at the front, so choosing one reorders the list:
// picking C from A, B, C gives C, A, B. That order is part of the stored text, which is why a mere
// choice counts as a change.
void CFolderComparisons_Filters::OnSchemeChanged() {
    int chosen = m_combo->GetSelection();
    if (chosen < 0 || static_cast<size_t>(chosen) >= m_schemes.size())
        return;
    // The scheme is moved out before its slot is erased, and erased before it is inserted, because
    // an insertion at the front would shift the index being erased.
    engine::PatternsScheme scheme = std::move(m_schemes[static_cast<size_t>(chosen)]);
    m_schemes.erase(m_schemes.begin() + chosen);
    m_schemes.insert(m_schemes.begin(), std::move(scheme));
    FillSchemeCombo();
    FillPatternList();
    MarkChanged();
}

void CFolderComparisons_Filters::NewScheme() {
    std::vector<std::u16string> names;
    for (const engine::PatternsScheme& scheme : m_schemes)
        names.push_back(scheme.name);
    // The dialog gets the current names so that it can refuse a duplicate before anything is
    // added.
    CNewSchemeDialog dialog(this, names);
    if (dialog.DoModal() != IDOK)
        return;
    engine::PatternsScheme scheme;
    scheme.name = dialog.GetSchemeName();
    // A new scheme starts with two include patterns, one for folders and one for files, so its
    // list is not empty.
    scheme.patterns = {{engine::pfInclude, engine::pmFolders, u"**"},
                       {engine::pfInclude, engine::pmFiles, u"**"}};
    // Inserting at the front makes the new scheme the current one, which both refills below then
    // show.
    m_schemes.insert(m_schemes.begin(), std::move(scheme));
    FillSchemeCombo();
    FillPatternList();
    MarkChanged();
}

// Removes the current scheme, the front one; the next in order takes its place, so A, B, C becomes
// B, C with B shown. Removing the last scheme brings back the defaults.
void CFolderComparisons_Filters::RemoveScheme() {
    if (!m_schemes.empty())
        m_schemes.erase(m_schemes.begin());
    if (m_schemes.empty())
        m_schemes = engine::MakeDefaultFilterSchemes();
    FillSchemeCombo();
    FillPatternList();
    MarkChanged();
}

bool CFolderComparisons_Filters::RunEditPatternDialog(engine::Pattern& pattern) {
    // The empty title keeps the dialog's own, in contrast to RunNewPatternDialog. In both, the
    // pattern is written only on OK.
    CEditPatternDialog dialog(this, pattern, std::u16string());
    return dialog.DoModal() == IDOK;
}

bool CFolderComparisons_Filters::RunNewPatternDialog(engine::Pattern& pattern) {
    CEditPatternDialog dialog(this, pattern, FromWx(MessageText(stringid::kNewPatternTitle)));
    return dialog.DoModal() == IDOK;
}

void CFolderComparisons_Filters::NewPattern() {
    if (m_schemes.empty())
        return;
    engine::Pattern pattern(engine::pfInclude, engine::pmFilesAndFolders, u"*");
    if (!RunNewPatternDialog(pattern))
        return;
    // The row goes to the end of the list and the pattern to the end of the scheme below, so both
    // get the same index.
    long row = AddPatternRow(pattern, m_list->GetItemCount());
    // Clearing the old selection first leaves the new row as the only one selected, which is what
    // the edit and move buttons require.
    DeselectAllPatterns();
    m_list->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                         wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    m_list->EnsureVisible(row);
    m_schemes.front().patterns.push_back(pattern);
    MarkChanged();
    UpdateButtons();
}

// With several rows selected the topmost is edited; with none the call does nothing.
void CFolderComparisons_Filters::EditSelectedPattern() {
    std::vector<long> selected = SelectedRows();
    if (!selected.empty())
        EditPattern(selected.front());
}

bool CFolderComparisons_Filters::EditPattern(long index) {
    // The index can come straight from a list event, so it is checked against the patterns,
    // including negative values.
    if (m_schemes.empty() || index < 0 || static_cast<size_t>(index) >= m_schemes.front().patterns.size())
        return false;
    // The dialog edits a copy, and the scheme and its row are updated after OK. OK counts as a
    // change without comparing the old and new pattern.
    engine::Pattern copy = m_schemes.front().patterns[static_cast<size_t>(index)];
    if (!RunEditPatternDialog(copy))
        return false;
    m_schemes.front().patterns[static_cast<size_t>(index)] = copy;
    SetPatternRow(index, copy);
    MarkChanged();
    return true;
}

void CFolderComparisons_Filters::RemovePatterns() {
    if (m_schemes.empty())
        return;
    std::vector<long> selected = SelectedRows();
    // Removal goes from the bottom up because each one shifts the rows below it: with rows 1 and 3
    // selected, 3 goes first and 1 keeps its meaning. The pattern and its row are removed in the
    // same pass, and with nothing selected the page is not marked changed.
    for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
        m_schemes.front().RemovePattern(static_cast<size_t>(*it));
        m_list->DeleteItem(*it);
        MarkChanged();
    }
    UpdateButtons();
}

// Moves one pattern and its row to a new index. The callers make sure that a scheme exists, since
// front() is taken before the range checks.
void CFolderComparisons_Filters::MovePattern(long from, long to) {
    auto& patterns = m_schemes.front().patterns;
    // Moves past either end stop here: with four patterns, moving row 3 down asks for index 4 and
    // changes nothing. MovePatternDown leaves its upper limit to this test.
    if (from < 0 || to < 0 || static_cast<size_t>(from) >= patterns.size() ||
        static_cast<size_t>(to) >= patterns.size())
        return;
    // A copy, not a reference, because erasing would leave a reference pointing at another element
    // or past the end.
    engine::Pattern pattern = patterns[static_cast<size_t>(from)];
    patterns.erase(patterns.begin() + from);
    // The target index applies after the erase, so the pattern ends up exactly at "to" in both
    // directions: moving A from 0 to 1 in A, B, C gives B, C and then B, A, C. The list control
    // below follows the same two steps.
    patterns.insert(patterns.begin() + to, pattern);
    m_list->DeleteItem(from);
    AddPatternRow(pattern, to);
    // Deleting the row lost its selection, so it is selected again at the new place, and pressing
    // the button repeatedly keeps moving the same pattern.
    DeselectAllPatterns();
    m_list->SetItemState(to, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                         wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    m_list->EnsureVisible(to);
    MarkChanged();
    UpdateButtons();
}

void CFolderComparisons_Filters::MovePatternUp() {
    std::vector<long> selected = SelectedRows();
    // The test for a row above 0 comes first, so the top row stays where it is; with several rows
    // selected the topmost one moves.
    if (!m_schemes.empty() && !selected.empty() && selected.front() > 0)
        MovePattern(selected.front(), selected.front() - 1);
}

void CFolderComparisons_Filters::MovePatternDown() {
    std::vector<long> selected = SelectedRows();
    if (!m_schemes.empty() && !selected.empty())
        MovePattern(selected.front(), selected.front() + 1);
}

} // namespace ondrix::konfa
