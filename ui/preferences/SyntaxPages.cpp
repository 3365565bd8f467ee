// The syntax highlighting page and the generic language editor.
#include "ui/preferences/SyntaxPages.h"

#include "foundation/CharacterTables.h"
#include "foundation/Exceptions.h"
#include "foundation/MessageFormatter.h"
#include "foundation/StringIds.h"
#include "settings/SettingIds.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/GlobalResources.h"
#include "ui/framework/UiText.h"
#include "ui/mainframe/MessageBox.h"
#include "ui/preferences/PreferencesDialog.h"
#include "ui/textview/syntax/Styles.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <mutex>

namespace ondrix::konfa {

namespace {

namespace S = stringsetting;

// Shows the syntax styles of a chosen language for recolouring, and edits the generic languages in
// a modal dialog. The page parses the stored definitions into a working map; the combo, the style
// rows and the colours are filled from that map and the base style file, and a picked colour goes
// back into the map. The dialog gets its own copy of the map, breaks it into records, and the page
// takes the copy back after OK. The settings are written in StorePageSettings, which compares the
// working map with what is stored.
constexpr int kSyntaxCheck = 2314;
constexpr int kLexerCombo = 2419;
constexpr int kStyleList = 2420;
constexpr int kColourButton = 2421;
constexpr int kGenericButton = 2440;

constexpr int kGenericTemplate = 911;
constexpr int kLanguageList = 2445;
constexpr int kAddLanguage = 2443;
constexpr int kRemoveLanguage = 2444;
constexpr int kIgnoreCaseCheck = 2456;
constexpr uint32_t kGenericHelp = 131983;
// The edits of fields 1 to 9, in field order.
constexpr int kFieldEdits[9] = {2446, 2447, 2448, 2449, 2457, 2450, 2451, 2452, 2453};

constexpr uint32_t kSyntaxHelp = 131977;
// Both the colours and the languages of the text views change.
constexpr SettingChangeFlags kStylesChanged = 0x3;

// Splits at semicolons and drops empty parts: "a;;b" gives "a" and "b". The last part ends at the
// end of the text, which moves start to size + 1 and ends the loop; an empty text gives no names.
std::vector<std::u16string> SplitLexers(const std::u16string& text) {
    std::vector<std::u16string> names;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(u';', start);
        if (end == std::u16string::npos)
            end = text.size();
        if (end > start)
            names.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

PropertyMap ReadUserDefinitions(const std::u16string& text) {
    try {
        return LoadUserLanguageDefinitions(text);
    } catch (const base::Win32Exception&) {
        // As the definitions do: unreadable user languages give way to the built-in ones.
        return BuiltInGenericLanguages();
    }
}

// The lowest byte is red: 0x00FF8000 becomes red 0x00, green 0x80, blue 0xFF.
wxColour ToWxColour(SyntaxColour colour) {
    return wxColour(static_cast<unsigned char>(colour & 0xFF),
                    static_cast<unsigned char>((colour >> 8) & 0xFF),
                    static_cast<unsigned char>((colour >> 16) & 0xFF));
}

} // namespace

// The global resources are asked on each call, so their styles take over as soon as they are
// installed. The fallback is loaded once, on the first call that needs it, and then kept until the
// program ends; call_once also makes concurrent first calls wait for the one load. If LoadStyles
// throws, the next call tries again.
std::shared_ptr<Styles> GetPreferencesStyles() {
    if (std::shared_ptr<CGlobalResources> resources = GetGlobalResources())
        if (resources->GetImpl().styles)
            return resources->GetImpl().styles;
    static std::once_flag once;
    static std::shared_ptr<Styles> own;
    std::call_once(once, [] { own = LoadStyles(); });
    return own;
}

// The generic language editor.
CCustomizeGenericSyntaxHighlighting::CCustomizeGenericSyntaxHighlighting(wxWindow* parent)
    : CKonfaModalDialog(parent, kGenericTemplate) {
    SetHelpTopicId(kGenericHelp);
    auto text = [](int id) { return DialogText(kGenericTemplate, id); };
    auto* left = new wxBoxSizer(wxVERTICAL);
    // The list has no sort style and takes a single selection. Rows therefore stay in the order
    // they were inserted, and a row number is also the index into m_records, on which the methods
    // below depend.
    m_list = new wxListCtrl(this, kLanguageList, wxDefaultPosition, wxSize(ScaleSize(180), ScaleSize(260)),
                            wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_NO_HEADER | wxBORDER_THEME);
    left->Add(m_list, 1, wxEXPAND);
    auto* listButtons = new wxBoxSizer(wxHORIZONTAL);
    listButtons->Add(new wxButton(this, kAddLanguage, text(kAddLanguage)), 1, wxRIGHT, ScaleSize(4));
    listButtons->Add(new wxButton(this, kRemoveLanguage, text(kRemoveLanguage)), 1);
    left->Add(listButtons, 0, wxEXPAND | wxTOP, ScaleSize(6));

    auto* grid = new wxFlexGridSizer(2, ScaleSize(6), Gap());
    grid->AddGrowableCol(1);
    // Edit i belongs to record field i + 1, as kFieldEdits is in field order. The id, field 0, has
    // no control, and field 10 is the check box.
    for (size_t i = 0; i < std::size(kFieldEdits); ++i) {
        grid->Add(new wxStaticText(this, wxID_ANY, text(kFieldEdits[i])), 0, wxALIGN_CENTER_VERTICAL);
        m_edits[i] =
            new wxTextCtrl(this, kFieldEdits[i], wxString(), wxDefaultPosition, wxSize(ScaleSize(280), -1));
        grid->Add(m_edits[i], 1, wxEXPAND);
    }
    auto* right = new wxBoxSizer(wxVERTICAL);
    right->Add(grid, 0, wxEXPAND);
    m_ignoreCase = new wxCheckBox(this, kIgnoreCaseCheck, text(kIgnoreCaseCheck));
    right->Add(m_ignoreCase, 0, wxTOP, Gap());
    auto* note = new wxStaticText(this, wxID_ANY, text(1));
    note->Wrap(ScaleSize(360));
    right->Add(note, 0, wxTOP, Gap());

    auto* body = new wxBoxSizer(wxHORIZONTAL);
    body->Add(left, 0, wxEXPAND | wxRIGHT, Margin());
    body->Add(right, 1, wxEXPAND);
    auto* content = new wxBoxSizer(wxVERTICAL);
    content->Add(body, 1, wxEXPAND);
    content->AddSpacer(Margin());
    content->Add(MakeStandardButtons(), 0, wxEXPAND);
    SetDialogSizer(content);

    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnAdd(); }, kAddLanguage);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnRemove(); }, kRemoveLanguage);
    // When this arrives the list has already moved to the new row, but the edits still hold the
    // old language and m_current still points to it. So the edits are stored first and overwritten
    // second; the other way round would lose what was typed. While m_showing is set the selection
    // is being changed by code, which calls ShowSelected itself afterwards.
    m_list->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent&) {
        if (m_showing)
            return;
        StoreCurrent();
        ShowSelected();
    });
    m_list->Bind(wxEVT_LIST_ITEM_DESELECTED, [this](wxListEvent&) {
        if (m_showing)
            return;
        // A click beside the rows leaves none selected; one on another row selects it next.
        CallAfter([this] {
            if (FirstSelected() < 0) {
                StoreCurrent();
                ShowSelected();
            }
        });
    });
}

// Returns the topmost selected row, or -1 when none is selected or the list is empty.
long CCustomizeGenericSyntaxHighlighting::FirstSelected() const {
    for (long row = 0; row < m_list->GetItemCount(); ++row)
        if (m_list->GetItemState(row, wxLIST_STATE_SELECTED) != 0)
            return row;
    return -1;
}

bool CCustomizeGenericSyntaxHighlighting::OnInitDialog() {
    // In report view the column has to exist before rows can show their text.
    m_list->InsertColumn(0, MessageText(stringid::kLanguageColumn), wxLIST_FORMAT_LEFT,
                         m_list->GetClientSize().x);
    // The records are read here and not in the constructor because the caller fills in map between
    // construction and DoModal.
    LoadRecords();
    return CKonfaModalDialog::OnInitDialog();
}

void CCustomizeGenericSyntaxHighlighting::LoadRecords() {
    // The selected row is noted before the rows go; with none selected, as on the first load, the
    // first row is taken.
    long remembered = std::max(0L, FirstSelected());
    // With no current record, the texts still in the edits cannot be stored into the records about
    // to be read.
    m_current = -1;
    m_showing = true;
    m_list->DeleteAllItems();
    m_records = ReadGenericLanguages(map);
    for (const GenericLanguageRecord& record : m_records)
        m_list->InsertItem(m_list->GetItemCount(), ToWx(record[glDescription]));
    // Fails for an empty list, and ShowSelected then clears and disables the fields.
    if (remembered < m_list->GetItemCount())
        m_list->SetItemState(remembered, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                             wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    m_showing = false;
    ShowSelected();
}

void CCustomizeGenericSyntaxHighlighting::EnableFields(bool enable) {
    for (wxTextCtrl* edit : m_edits)
        edit->Enable(enable);
    m_ignoreCase->Enable(enable);
    // The remove button follows the fields, since without a chosen language there is nothing to
    // remove.
    FindWindow(kRemoveLanguage)->Enable(enable);
}

// Makes the selected row the current record and copies it into the controls. This overwrites the
// edits, so a caller that wants to keep them runs StoreCurrent first. ChangeValue is used because,
// unlike SetValue, it sends no text event.
void CCustomizeGenericSyntaxHighlighting::ShowSelected() {
    long row = FirstSelected();
    if (row < 0 || static_cast<size_t>(row) >= m_records.size()) {
        EnableFields(false);
        m_current = -1;
        for (wxTextCtrl* edit : m_edits)
            edit->ChangeValue(wxString());
        m_ignoreCase->SetValue(false);
        return;
    }
    EnableFields(true);
    m_current = static_cast<int>(row);
    const GenericLanguageRecord& record = m_records[static_cast<size_t>(row)];
    for (size_t i = 0; i < m_edits.size(); ++i)
        m_edits[i]->ChangeValue(ToWx(record[glDescription + i]));
    m_ignoreCase->SetValue(record[glIgnoreCase] == u"true");
}

// Copies the controls back into the record they were filled from, which is m_current and not the
// selected row: the selection may already have moved on. Without a current record it does nothing.
// The row takes over the new description but keeps its place; sorting happens when the records are
// next read from a map.
void CCustomizeGenericSyntaxHighlighting::StoreCurrent() {
    if (m_current < 0 || static_cast<size_t>(m_current) >= m_records.size())
        return;
    GenericLanguageRecord& record = m_records[static_cast<size_t>(m_current)];
    for (size_t i = 0; i < m_edits.size(); ++i)
        record[glDescription + i] = FromWx(m_edits[i]->GetValue());
    record[glIgnoreCase] = m_ignoreCase->GetValue() ? u"true" : u"false";
    m_list->SetItemText(m_current, ToWx(record[glDescription]));
}

// Saves the edits in progress, then appends the new language to both the records and the list, so
// that row and index still agree. It is not sorted in by its description.
void CCustomizeGenericSyntaxHighlighting::OnAdd() {
    StoreCurrent();
    GenericLanguageRecord record = NewGenericLanguage(FromWx(MessageText(stringid::kNewLanguageName)));
    m_records.push_back(record);
    m_showing = true;
    long row = m_list->InsertItem(m_list->GetItemCount(), ToWx(record[glDescription]));
    // The new row is selected by code below, so the old selection is cleared by hand first;
    // m_showing keeps the handlers from storing or showing in between.
    for (long other = 0; other < m_list->GetItemCount(); ++other)
        m_list->SetItemState(other, 0, wxLIST_STATE_SELECTED);
    m_list->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                         wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    m_list->EnsureVisible(row);
    m_showing = false;
    ShowSelected();
    // The focus goes to the description with its text selected, so typing replaces the default
    // name.
    m_edits[0]->SetFocus();
    m_edits[0]->SelectAll();
}

void CCustomizeGenericSyntaxHighlighting::OnRemove() {
    long row = FirstSelected();
    if (row < 0 || static_cast<size_t>(row) >= m_records.size())
        return;
    // Cleared before the erase: the following records move down by one, and a later StoreCurrent
    // would otherwise write the removed language's texts into its neighbour.
    m_current = -1;
    m_records.erase(m_records.begin() + row);
    m_showing = true;
    m_list->DeleteItem(row);
    // The row that moves up into the gap is selected, or the new last one. Of three languages,
    // removing row 0 selects row 0 and removing row 2 selects row 1; removing the sole language
    // gives -1, and ShowSelected empties the fields.
    long next = row < m_list->GetItemCount() ? row : m_list->GetItemCount() - 1;
    if (next >= 0)
        m_list->SetItemState(next, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                             wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    m_showing = false;
    ShowSelected();
}

void CCustomizeGenericSyntaxHighlighting::OnOK() {
    // The language on screen is in the controls alone until this call, so it has to come before
    // the records are written and checked.
    StoreCurrent();
    WriteGenericLanguages(map, m_records);
    // Languages with equal patterns would share their lexer and word list keys, so the dialog
    // stays open until they differ. Two new languages left at their defaults already trigger this.
    // The map has been written by then, but the page takes it after IDOK alone, and the next OK
    // clears the generic keys and writes them again.
    if (FindRepeatedPatterns(m_records) >= 0) {
        ShowMessageBox(this, stringid::kRepeatedLanguagePatterns, MB_ICONWARNING);
        return;
    }
    EndModal(IDOK);
}

// The page.
CTextComparisons_SyntaxHighlighting::CTextComparisons_SyntaxHighlighting(PreferencesContext& context)
    : CPreferencePage(context, 905, 461, kSyntaxHelp, 0) {}

void CTextComparisons_SyntaxHighlighting::CreateControls() {
    // May be null, so the methods that use it test it first; the combo then stays empty.
    m_styles = GetPreferencesStyles();
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(sizer);
    AddCheck(sizer, kSyntaxCheck);
    AddHeading(sizer, Label(1));
    auto* lexerRow = new wxBoxSizer(wxHORIZONTAL);
    lexerRow->Add(new wxStaticText(this, wxID_ANY, Label(kLexerCombo)), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT,
                  ScaleSize(8));
    m_combo = new wxChoice(this, kLexerCombo, wxDefaultPosition, wxSize(ScaleSize(300), -1));
    // Entries list every file pattern of a language: the page keeps its width and the list drops down
    // as wide as they need.
    m_combo->SetMinSize(wxSize(ScaleSize(300), -1));
    lexerRow->Add(m_combo, 1, wxALIGN_CENTER_VERTICAL);
    sizer->Add(lexerRow, 0, wxEXPAND | wxBOTTOM, ScaleSize(8));
    sizer->Add(new wxStaticText(this, wxID_ANY, Label(kStyleList)), 0, wxBOTTOM, ScaleSize(4));
    auto* listRow = new wxBoxSizer(wxHORIZONTAL);
    m_list = new wxListCtrl(this, kStyleList, wxDefaultPosition, wxSize(ScaleSize(280), ScaleSize(220)),
                            wxLC_REPORT | wxBORDER_THEME);
    listRow->Add(m_list, 1, wxEXPAND | wxRIGHT, ScaleSize(8));
    auto* side = new wxBoxSizer(wxVERTICAL);
    side->Add(new wxStaticText(this, wxID_ANY, Label(kColourButton)), 0, wxBOTTOM, ScaleSize(4));
    // The page passes itself as the receiver of the button's events; a picked colour arrives in
    // OnColorChanged.
    m_button =
        new CColorBtn(this, kColourButton, this, wxDefaultPosition, wxSize(ScaleSize(64), ScaleSize(26)));
    side->Add(m_button, 0);
    listRow->Add(side, 0);
    sizer->Add(listRow, 1, wxEXPAND);
    auto* note = new wxStaticText(this, wxID_ANY, Label(2));
    note->Wrap(ScaleSize(440));
    sizer->Add(note, 0, wxTOP | wxBOTTOM, ScaleSize(8));
    auto* generic = new wxButton(this, kGenericButton, Label(kGenericButton));
    sizer->Add(generic, 0, wxBOTTOM, ScaleSize(4));

    // Skip lets the event travel on to further handlers after this one.
    m_combo->Bind(wxEVT_CHOICE, [this](wxCommandEvent& event) {
        event.Skip();
        FillStyleList();
    });
    m_list->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent&) { UpdateColourButton(); });
    m_list->Bind(wxEVT_LIST_ITEM_DESELECTED, [this](wxListEvent&) { UpdateColourButton(); });
    // A double click or Enter on a row opens the colour popup, as a click on the button would.
    m_list->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent&) {
        if (m_button->IsEnabled())
            m_button->ShowPopup();
    });
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnGenericLanguages(); }, kGenericButton);
}

void CTextComparisons_SyntaxHighlighting::LoadControls() {
    SetCheck(kSyntaxCheck, Values().Long(longsetting::kSyntaxHighlighting));
    // ClearAll removes the columns as well as the rows, so a repeated load does not add a second
    // column.
    m_list->ClearAll();
    m_list->InsertColumn(0, MessageText(stringid::kStyleColumn), wxLIST_FORMAT_LEFT, ScaleSize(256));
    // Reads the stored text afresh, which drops colours and languages changed on the page but not
    // yet stored. The combo is filled afterwards because it draws on this map.
    m_map = ReadUserDefinitions(m_context.host.GetSettings().GetString(S::kSyntaxHighlightingStyles));
    FillLexerCombo();
}

// Puts just the check box into the values; the definitions are left to StorePageSettings.
bool CTextComparisons_SyntaxHighlighting::SaveControls() {
    Values().Long(longsetting::kSyntaxHighlighting) = GetCheck(kSyntaxCheck);
    return true;
}

// Rebuilds the combo and m_lexers side by side, so that a combo index is also an index into
// m_lexers. The first language is selected again whatever was chosen before, and the style list is
// refilled to match.
void CTextComparisons_SyntaxHighlighting::FillLexerCombo() {
    m_combo->Clear();
    m_lexers.clear();
    if (m_styles) {
        std::vector<std::u16string> names = SplitLexers(m_styles->GetProperty(u"lexers"));
        // Grouped once for the whole loop, from the base map and the working map, so that
        // languages changed but not yet stored count too.
        KeyGroups groups = Styles::CollectKeyGroups(m_styles->GetBaseMap(), m_map);
        for (const std::u16string& name : names) {
            std::u16string patterns = m_styles->GetLexerEntry(groups, name, m_map);
            std::u16string key = u"description.lexer." + name;
            auto found = m_map.find(key);
            // The user's description comes first, then the style file's, then the bare lexer name,
            // so an entry is not left without a name.
            std::u16string description =
                found != m_map.end() ? found->second : m_styles->GetBaseProperty(key);
            if (description.empty())
                description = name;
            m_combo->Append(
                ToWx(base::MessageFormatter(stringid::kLexerEntry).Arg(description).Arg(patterns).Str()));
            m_lexers.push_back(name);
        }
    }
    if (!m_lexers.empty())
        m_combo->SetSelection(0);
    FillStyleList();
}

// Looks in the working map before the style file, so a colour just picked shows before it is
// stored. A key found in neither gives an empty text, which reads as black.
SyntaxColour CTextComparisons_SyntaxHighlighting::StyleColour(const std::u16string& key) const {
    auto found = m_map.find(key);
    std::u16string value =
        found != m_map.end() ? found->second : (m_styles ? m_styles->GetBaseProperty(key) : u"");
    return ReadStyleForeColour(value);
}

void CTextComparisons_SyntaxHighlighting::FillStyleList() {
    int chosen = m_combo->GetSelection();
    if (chosen >= 0 && static_cast<size_t>(chosen) < m_lexers.size() && m_styles) {
        const std::u16string& lexer = m_lexers[static_cast<size_t>(chosen)];
        m_list->Freeze();
        m_list->DeleteAllItems();
        m_styleKeys.clear();
        // Tries the style numbers 0 to 255 and keeps those with a value or a description. For a
        // lexer named "cpp", number 5 is looked up as "style.cpp.5" and "description.style.cpp.5";
        // without a description the key itself is shown.
        for (int n = 0; n <= 255; ++n) {
            std::string number = std::to_string(n);
            std::u16string key = u"style." + lexer + u"." + std::u16string(number.begin(), number.end());
            std::u16string value = m_styles->GetProperty(key);
            std::u16string description = m_styles->GetProperty(u"description." + key);
            if (value.empty() && description.empty())
                continue;
            long row =
                m_list->InsertItem(m_list->GetItemCount(), ToWx(description.empty() ? key : description));
            // The item data is the index into m_styleKeys, not the style number: styles 0, 2 and 5
            // get 0, 1 and 2. It is set before the key is pushed, so the size is the index the key
            // will have.
            m_list->SetItemData(row, static_cast<long>(m_styleKeys.size()));
            m_list->SetItemTextColour(row, ToWxColour(StyleColour(key)));
            m_styleKeys.push_back(key);
        }
        m_list->Thaw();
    }
    UpdateColourButton();
}

// Rows come in ascending order, so the first element is the topmost selected row.
std::vector<long> CTextComparisons_SyntaxHighlighting::SelectedRows() const {
    std::vector<long> rows;
    for (long row = 0; row < m_list->GetItemCount(); ++row)
        if (m_list->GetItemState(row, wxLIST_STATE_SELECTED) != 0)
            rows.push_back(row);
    return rows;
}

// With several rows selected the button shows the colour of the topmost one, though a new colour
// goes to the whole selection. With none it keeps its last colour and is disabled.
void CTextComparisons_SyntaxHighlighting::UpdateColourButton() {
    std::vector<long> selected = SelectedRows();
    if (!selected.empty()) {
        auto index = static_cast<size_t>(m_list->GetItemData(selected.front()));
        if (index < m_styleKeys.size())
            m_button->SetColor(StyleColour(m_styleKeys[index]));
    }
    m_button->Enable(!selected.empty());
}

// Gives the selected styles the same value in the working map. The page is marked as modified just
// when a text really changes, so picking a colour the map already holds leaves it as it was. The
// colour 0x0000FF is written as "fore:#0000FF" and drawn red, as the lowest byte is red.
void CTextComparisons_SyntaxHighlighting::OnColorChanged(CColorBtn*, Colour colour) {
    std::u16string value = FormatStyleForeColour(colour);
    for (long row : SelectedRows()) {
        auto index = static_cast<size_t>(m_list->GetItemData(row));
        if (index >= m_styleKeys.size())
            continue;
        const std::u16string& key = m_styleKeys[index];
        auto found = m_map.find(key);
        if (found == m_map.end() || found->second != value) {
            m_map[key] = value;
            SetModified(true);
        }
        m_list->SetItemTextColour(row, ToWxColour(StyleColour(key)));
    }
    m_list->Refresh();
}

void CTextComparisons_SyntaxHighlighting::OnGenericLanguages() {
    CCustomizeGenericSyntaxHighlighting dialog(this);
    dialog.map = m_map;
    // Cancelling leaves the page untouched, and so does an OK that produced an equal map.
    if (dialog.DoModal() != IDOK || dialog.map == m_map)
        return;
    m_map = dialog.map;
    SetModified(true);
    // Languages may have come, gone or changed their patterns, so the combo is refilled, which
    // also rebuilds the style list.
    FillLexerCombo();
}

SettingChangeFlags CTextComparisons_SyntaxHighlighting::StorePageSettings(CKonfaConfig& settings) {
    // A page never shown holds no copy of the definitions.
    if (!IsBuilt())
        return 0;
    std::u16string stored = settings.GetString(S::kSyntaxHighlightingStyles);
    // Compares the parsed maps and not the texts, so a stored text that differs in layout alone is
    // not rewritten. Unreadable stored text counts as the built-in languages here, just as it did
    // in LoadControls.
    if (ReadUserDefinitions(stored) == m_map)
        return 0;
    std::u16string text = SerializeLanguageDefinitions(m_map);
    SettingChangeFlags flags = kStylesChanged;
    if (text != stored)
        flags |= settings.SetString(S::kSyntaxHighlightingStyles, text);
    // The object may be the one the global resources hold, in which case the rebuild reaches its
    // other users as well.
    if (m_styles)
        m_styles->Rebuild();
    return flags;
}

} // namespace ondrix::konfa
