// The expression rules and line pairing pages, their rule editors with the live test, and the advanced
// in-line comparison options.
#include "ui/preferences/ExpressionPages.h"

#include "foundation/StringIds.h"
#include "settings/EngineConfiguration.h"
#include "settings/SettingIds.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/ListRows.h"
#include "ui/framework/UiText.h"
#include "ui/preferences/PreferencesDialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/listctrl.h>
#include <wx/radiobut.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cmath>

namespace ondrix::konfa {

namespace {

namespace L = longsetting;
namespace S = stringsetting;

// The editors' controls.
constexpr int kExpressionEdit = 2109;
constexpr int kDescriptionEdit = 2108;
constexpr int kSampleEdit = 2112;
constexpr int kResultEdit = 2113;
constexpr int kFieldsList = 2111;
constexpr int kValidMarker = 2346;
constexpr int kInvalidMarker = 2065;
constexpr int kWholeLinesRadio = 2154;
constexpr int kWithinLinesRadio = 2171;
constexpr int kFieldsLabel = 2102;
// The pages' controls.
constexpr int kRulesList = 2110;
constexpr int kAddRule = 2489;
constexpr int kRemoveRules = 2490;
constexpr int kDuplicateRules = 2530;
constexpr int kSimpleInline = 2085;
constexpr int kBreakBlocks = 2359;
constexpr int kPairSimilar = 2514;
constexpr int kTopDown = 2515;
constexpr int kTopDownSymmetrical = 2516;
constexpr int kPairingRulesLabel = 2517;
constexpr int kAdvanced = 2519;
// The advanced dialog's controls.
constexpr int kBlockSlider = 2527;
constexpr int kSuggestedButton = 2528;
constexpr int kCostSlider = 2523;
constexpr int kDefaultsButton = 2524;

constexpr int kExpressionTemplate = 52;
constexpr int kPairingTemplate = 962;
constexpr int kAdvancedTemplate = 965;
// The help ids follow the template ids: each is 0x20000 plus the template's number, so 131072 + 52
// gives 131124. The two rule pages below keep the same pattern, as 0x20039 is 0x20000 plus 57.
constexpr uint32_t kExpressionHelp = 131124;
constexpr uint32_t kPairingHelp = 132034;
constexpr uint32_t kAdvancedHelp = 132037;

// The defaults of the advanced dialog: the square root of the block-size default, and the effort's.
constexpr int32_t kDefaultBlockRoot = 317;
// A position on the cost slider, not the stored value: OnAdvanced turns it round as 100 minus the
// position.
constexpr int32_t kDefaultCost = 50;

// The smallest whole number whose square is at least the value; zero and negative values give 0.
// For 10 the square root truncates to 3, 9 is below 10, so the result is 4; for 9 it stays 3.
int32_t SquareRootUp(int64_t value) {
    if (value <= 0)
        return 0;
    auto root = static_cast<int64_t>(std::sqrt(static_cast<double>(value)));
    // The floating-point root may be truncated or slightly off for large values. The first loop
    // lifts it until its square covers the value, the second lowers it while a smaller root would
    // still do.
    while (root * root < value)
        ++root;
    while (root > 0 && (root - 1) * (root - 1) >= value)
        --root;
    return static_cast<int32_t>(root);
}

wxFont FixedFont() {
    // Ten points of the desktop's monospace face.
    return wxFont(wxFontInfo(10).Family(wxFONTFAMILY_TELETYPE));
}

} // namespace

// The editors.
CExpressionEditor::CExpressionEditor(wxWindow* parent, int templateId, LiveTestKind kind,
                                     const CKonfaConfig& settings)
    : CKonfaModalDialog(parent, templateId), m_kind(kind), m_settings(settings) {
    SetHelpTopicId(kind == LiveTestKind::Exclude ? kExpressionHelp : kPairingHelp);
}

// Called from the constructors of the derived editors, not from the base one: AddRuleControls is
// overridden, and a call made while the base is still being constructed would not reach the
// override. It makes the controls and binds their events; the values come later, in OnInitDialog.
void CExpressionEditor::BuildControls() {
    const int templateId = GetTemplateId();
    // Captions are looked up by control id, so an edit box's label is found under the id of the
    // box it stands above. The small number 1 is a heading that has no control id of its own.
    auto text = [templateId](int id) { return DialogText(templateId, id); };
    auto* upper = new wxBoxSizer(wxVERTICAL);
    upper->Add(new wxStaticText(this, wxID_ANY, text(kExpressionEdit)), 0, wxBOTTOM, ScaleSize(4));
    m_expression =
        new wxTextCtrl(this, kExpressionEdit, wxString(), wxDefaultPosition, wxSize(ScaleSize(380), -1));
    m_expression->SetFont(FixedFont());
    upper->Add(m_expression, 0, wxEXPAND);
    // Both markers are made here, and OnChangeExpression shows one and hides the other, followed
    // by a Layout so that the visible one takes the place.
    m_validMarker = new wxStaticText(this, kValidMarker, text(kValidMarker));
    m_invalidMarker = new wxStaticText(this, kInvalidMarker, text(kInvalidMarker));
    m_invalidMarker->SetForegroundColour(wxColour(0xC0, 0x1C, 0x28));
    upper->Add(m_validMarker, 0, wxTOP, ScaleSize(4));
    upper->Add(m_invalidMarker, 0, wxTOP, ScaleSize(4));
    upper->AddSpacer(Gap());
    upper->Add(new wxStaticText(this, wxID_ANY, text(kDescriptionEdit)), 0, wxBOTTOM, ScaleSize(4));
    m_description = new wxTextCtrl(this, kDescriptionEdit);
    upper->Add(m_description, 0, wxEXPAND);
    AddRuleControls(upper);

    auto* buttons = new wxBoxSizer(wxVERTICAL);
    wxButton* ok = MakeButton(IDOK, MessageText(stringid::kOk));
    ok->SetDefault();
    buttons->Add(ok, 0, wxEXPAND | wxBOTTOM, ScaleSize(4));
    buttons->Add(MakeButton(IDCANCEL, MessageText(stringid::kCancel)), 0, wxEXPAND | wxBOTTOM, ScaleSize(4));
    buttons->Add(MakeButton(kHelpButtonId, MessageText(stringid::kHelp)), 0, wxEXPAND);
    auto* top = new wxBoxSizer(wxHORIZONTAL);
    top->Add(upper, 1, wxEXPAND | wxRIGHT, Margin());
    top->Add(buttons, 0);

    // Everything about the live test goes into this one sizer, including the space above it, so
    // that Collapse can hide the whole part in one call.
    m_lower = new wxBoxSizer(wxVERTICAL);
    m_lower->AddSpacer(Margin());
    auto* heading = new wxStaticText(this, wxID_ANY, text(1));
    heading->SetFont(heading->GetFont().Bold());
    m_lower->Add(heading, 0, wxBOTTOM, ScaleSize(6));
    m_lower->Add(new wxStaticText(this, kFieldsLabel, text(kFieldsLabel)), 0, wxBOTTOM, ScaleSize(4));
    m_fieldsList =
        new wxListCtrl(this, kFieldsList, wxDefaultPosition, wxSize(ScaleSize(380), ScaleSize(120)),
                       wxLC_REPORT | wxLC_SINGLE_SEL | wxBORDER_THEME);
    // Needed before CheckItem and IsItemChecked can be used on the rows, which is how UpdateTest
    // and ListChecks pass the field selection.
    m_fieldsList->EnableCheckBoxes();
    m_lower->Add(m_fieldsList, 1, wxEXPAND);
    m_lower->AddSpacer(Gap());
    m_lower->Add(new wxStaticText(this, wxID_ANY, text(kSampleEdit)), 0, wxBOTTOM, ScaleSize(4));
    m_sample = new wxTextCtrl(this, kSampleEdit);
    m_sample->SetFont(FixedFont());
    m_lower->Add(m_sample, 0, wxEXPAND);
    m_lower->AddSpacer(Gap());
    m_lower->Add(new wxStaticText(this, wxID_ANY, text(kResultEdit)), 0, wxBOTTOM, ScaleSize(4));
    m_result = new wxTextCtrl(this, kResultEdit, wxString(), wxDefaultPosition, wxDefaultSize, wxTE_READONLY);
    m_result->SetFont(FixedFont());
    m_result->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
    m_lower->Add(m_result, 0, wxEXPAND);

    auto* content = new wxBoxSizer(wxVERTICAL);
    content->Add(top, 0, wxEXPAND);
    content->Add(m_lower, 1, wxEXPAND);
    SetDialogSizer(content);

    // Editing the expression rechecks its validity and then reruns the test, while editing the
    // sample reruns the test alone, as the sample has no bearing on whether the expression
    // compiles.
    m_expression->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { OnChangeExpression(); });
    m_sample->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { UpdateTest(); });
    m_fieldsList->Bind(wxEVT_LIST_ITEM_CHECKED, [this](wxListEvent& event) { OnFieldsItemChanged(event); });
    m_fieldsList->Bind(wxEVT_LIST_ITEM_UNCHECKED, [this](wxListEvent& event) { OnFieldsItemChanged(event); });
}

// The members expression, description, sample and fields are the editor's input and output: the
// caller fills them before DoModal and reads them after IDOK. This method moves the first three
// into the controls; fields reaches the list through UpdateTest.
bool CExpressionEditor::OnInitDialog() {
    // ChangeValue sends no text event, so the test does not run three times over half-filled
    // controls. The explicit OnChangeExpression below runs it once, after the list has its
    // columns.
    m_expression->ChangeValue(ToWx(expression));
    m_description->ChangeValue(ToWx(description));
    m_sample->ChangeValue(ToWx(sample));
    // The first column is wide enough for the whole match's label.
    const int first = ScaleSize(110);
    m_fieldsList->InsertColumn(0, MessageText(stringid::kFieldColumn), wxLIST_FORMAT_LEFT, first);
    m_fieldsList->InsertColumn(1, MessageText(stringid::kFieldMatchColumn), wxLIST_FORMAT_LEFT,
                               std::max(ScaleSize(64), m_fieldsList->GetClientSize().x - first));
    OnChangeExpression();
    m_expression->SetFocus();
    return CKonfaModalDialog::OnInitDialog();
}

// Keeps validity, markers, enabled controls and test result in step with the typed expression.
// With an invalid expression OK, the sample and the fields list are disabled, and OnOK refuses as
// well.
void CExpressionEditor::OnChangeExpression() {
    bool ignoreCase = m_settings.longs[L::kIgnoreCase] != 0;
    m_valid = ExpressionCompiles(FromWx(m_expression->GetValue()), ignoreCase);
    m_validMarker->Show(m_valid);
    m_invalidMarker->Show(!m_valid);
    if (wxWindow* ok = FindWindow(IDOK))
        ok->Enable(m_valid);
    m_sample->Enable(m_valid);
    m_fieldsList->Enable(m_valid);
    Layout();
    // Also runs for an invalid expression: the test then returns an empty result, which clears the
    // result box.
    UpdateTest();
}

// Feeds the controls and the current fields text through RunLiveTest and shows what comes back.
// The fields text goes in and returns normalised, so the next run starts from the selection the
// list now displays.
void CExpressionEditor::UpdateTest() {
    bool ignoreCase = m_settings.longs[L::kIgnoreCase] != 0;
    LiveTestResult test = RunLiveTest(m_kind, FromWx(m_expression->GetValue()), FromWx(m_sample->GetValue()),
                                      fields, engine::GetTextComparisonFlags(m_settings), ignoreCase);
    // While the expression does not compile, the rows and the fields text stay as they were, so a
    // selection survives the broken states passed through during typing.
    if (test.compiles) {
        // CheckItem raises the same events as a click by the user. The flag makes
        // OnFieldsItemChanged ignore them; otherwise filling the list would change the fields text
        // and queue another rebuild.
        m_updating = true;
        m_fieldsList->DeleteAllItems();
        for (size_t n = 0; n < test.rows.size(); ++n) {
            wxString label = n == 0 ? MessageText(stringid::kWholeMatchField)
                                    : wxString::Format("%llu", static_cast<unsigned long long>(n));
            long row = m_fieldsList->InsertItem(static_cast<long>(n), label);
            m_fieldsList->SetItem(row, 1, ToWx(test.rows[n].matched));
            m_fieldsList->CheckItem(row, test.rows[n].checked);
        }
        m_updating = false;
        fields = test.fields;
    }
    m_result->ChangeValue(ToWx(test.result));
}

// The position in the returned vector is the row number, which is also the sub-match number: 0 for
// the whole match, n for group n. ApplyFieldCheckRule and FieldsTextFromChecks rely on this order.
std::vector<bool> CExpressionEditor::ListChecks() const {
    std::vector<bool> checks;
    for (long row = 0; row < m_fieldsList->GetItemCount(); ++row)
        checks.push_back(m_fieldsList->IsItemChecked(row));
    return checks;
}

// Turns a click on a check box into new fields text. With two groups and the whole match ticked,
// ticking group 2 reads as 1,0,1, the rule clears row 0, and the text becomes "2"; the queued
// UpdateTest then redraws the list from it.
void CExpressionEditor::OnFieldsItemChanged(wxListEvent& event) {
    if (m_updating)
        return;
    std::vector<bool> checks = ListChecks();
    // An event without an item carries the index -1, which is raised to 0 before the cast; as an
    // unsigned value it would become a huge number.
    ApplyFieldCheckRule(checks, static_cast<size_t>(std::max(0L, event.GetIndex())));
    fields = FieldsTextFromChecks(checks);
    // Rebuilt after the toolkit has finished with the row's check box.
    CallAfter([this] { UpdateTest(); });
}

void CExpressionEditor::OnOK() {
    if (!m_valid)
        return;
    expression = FromWx(m_expression->GetValue());
    description = FromWx(m_description->GetValue());
    sample = FromWx(m_sample->GetValue());
    // The list is empty when the matcher gave up on the sample. Reading it then would yield "*"
    // and lose the selection, so the fields text from the last update is kept.
    if (m_fieldsList->GetItemCount() > 0)
        fields = FieldsTextFromChecks(ListChecks());
    EndModal(IDOK);
}

CEditExpression::CEditExpression(wxWindow* parent, const CKonfaConfig& settings)
    : CExpressionEditor(parent, kExpressionTemplate, LiveTestKind::Exclude, settings) {
    // The radio buttons bound below are created inside this call, through AddRuleControls, so it
    // has to come first.
    BuildControls();
    m_wholeLines->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnWholeLines(); });
    m_withinLines->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnWithinLines(); });
}

void CEditExpression::AddRuleControls(wxBoxSizer* sizer) {
    sizer->AddSpacer(Gap());
    // wxRB_GROUP starts a new group here, and the next radio button joins it by being created
    // right after without the flag.
    m_wholeLines =
        new wxRadioButton(this, kWholeLinesRadio, DialogText(kExpressionTemplate, kWholeLinesRadio),
                          wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    m_withinLines =
        new wxRadioButton(this, kWithinLinesRadio, DialogText(kExpressionTemplate, kWithinLinesRadio));
    sizer->Add(m_wholeLines, 0, wxBOTTOM, ScaleSize(4));
    sizer->Add(m_withinLines, 0);
}

// The base fills the controls and runs the test first; the rule's own choice and the matching
// dialog height follow.
bool CEditExpression::OnInitDialog() {
    bool ok = CExpressionEditor::OnInitDialog();
    m_withinLines->SetValue(inlineChoice != 0);
    m_wholeLines->SetValue(inlineChoice == 0);
    // SetValue on a radio button sends no event, so the handlers bound in the constructor do not
    // run and the collapse has to be done here.
    Collapse(inlineChoice == 0);
    return ok;
}

void CEditExpression::Collapse(bool collapse) {
    // The fields, the sample and the result mean nothing for a rule over whole lines: the dialog ends
    // above them.
    m_collapsed = collapse;
    // The recursive flag lets the search find the lower part inside nested sizers. Hiding comes
    // before the two calls below, because they work out the minimum and actual size from the items
    // that are visible; in the other order the dialog would keep its old height.
    GetSizer()->Show(m_lower, !collapse, true);
    GetSizer()->SetSizeHints(this);
    Fit();
}

void CEditExpression::OnWholeLines() {
    Collapse(true);
}

void CEditExpression::OnWithinLines() {
    Collapse(false);
}

// The choice is stored before the base method runs, since that one may end the modal loop. It is 1
// for a rule within lines and 0 for one over whole lines.
void CEditExpression::OnOK() {
    inlineChoice = m_withinLines->GetValue() ? 1 : 0;
    CExpressionEditor::OnOK();
}

CEditPairingExpression::CEditPairingExpression(wxWindow* parent, const CKonfaConfig& settings)
    : CExpressionEditor(parent, kPairingTemplate, LiveTestKind::Pairing, settings) {
    BuildControls();
}

// The advanced in-line options.
CAdvancedInlineOptions::CAdvancedInlineOptions(wxWindow* parent, const CKonfaConfig& settings)
    : CKonfaModalDialog(parent, kAdvancedTemplate), m_settings(settings) {
    SetHelpTopicId(kAdvancedHelp);
    auto text = [](int id) { return DialogText(kAdvancedTemplate, id); };
    auto* content = new wxBoxSizer(wxVERTICAL);
    auto* heading = new wxStaticText(this, wxID_ANY, text(1));
    heading->SetFont(heading->GetFont().Bold());
    content->Add(heading, 0, wxBOTTOM, ScaleSize(6));
    content->Add(new wxStaticText(this, wxID_ANY, text(kBlockSlider)), 0, wxBOTTOM, ScaleSize(4));
    auto* blockRow = new wxBoxSizer(wxHORIZONTAL);
    // The range 0 to 1 is provisional; OnInitDialog sets the real one from the settings. The
    // slider's position is the square root of a block size, not the size itself.
    m_block = new wxSlider(this, kBlockSlider, 0, 0, 1, wxDefaultPosition, wxSize(ScaleSize(300), -1),
                           wxSL_HORIZONTAL | wxSL_AUTOTICKS | wxSL_LABELS);
    blockRow->Add(m_block, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, Gap());
    blockRow->Add(new wxButton(this, kSuggestedButton, text(kSuggestedButton)), 0, wxALIGN_CENTER_VERTICAL);
    content->Add(blockRow, 0, wxEXPAND);
    content->AddSpacer(Gap());
    content->Add(new wxStaticText(this, wxID_ANY, text(kCostSlider)), 0, wxBOTTOM, ScaleSize(4));
    m_cost = new wxSlider(this, kCostSlider, 0, 0, 100, wxDefaultPosition, wxSize(ScaleSize(300), -1),
                          wxSL_HORIZONTAL | wxSL_AUTOTICKS);
    content->Add(m_cost, 0, wxEXPAND);
    auto* ends = new wxBoxSizer(wxHORIZONTAL);
    ends->Add(new wxStaticText(this, wxID_ANY, text(2)));
    ends->AddStretchSpacer();
    ends->Add(new wxStaticText(this, wxID_ANY, text(3)));
    content->Add(ends, 0, wxEXPAND);
    content->AddSpacer(Margin());
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxButton(this, kDefaultsButton, text(kDefaultsButton)));
    row->AddStretchSpacer();
    row->Add(MakeStandardButtons(), 0);
    content->Add(row, 0, wxEXPAND);
    SetDialogSizer(content);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnDefaults(); }, kDefaultsButton);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnSuggested(); }, kSuggestedButton);
}

// Sets up the sliders from the settings and the positions the caller stored in the dialog's
// members before DoModal.
bool CAdvancedInlineOptions::OnInitDialog() {
    int32_t most = SquareRootUp(m_settings.longs[L::kMaxExhaustiveInlineComparisonsChangeBlockSizeThreshold]);
    // The upper end is at least 1, so the slider has a usable range even when the setting is zero
    // or negative and the root is 0.
    m_block->SetRange(0, std::max(1, most));
    // Gives about a hundred ticks whatever the range: an upper end of 1000 puts one every 10
    // positions. Below 100 the division yields 0, which the maximum raises to 1.
    m_block->SetTickFreq(std::max(1, most / 100));
    m_cost->SetTickFreq(5);
    // Zero means that the caller has no suggestion, so the button that would apply it is hidden.
    if (suggestedBlockSize == 0)
        FindWindow(kSuggestedButton)->Hide();
    // The value is set after the range, because the provisional range of 0 to 1 could not hold a
    // larger position.
    m_block->SetValue(blockSizePosition);
    m_cost->SetValue(costPosition);
    Layout();
    return CKonfaModalDialog::OnInitDialog();
}

// Moves the sliders and the members together. The caller reads the members after IDOK alone, so
// cancelling still discards the defaults.
void CAdvancedInlineOptions::OnDefaults() {
    blockSizePosition = kDefaultBlockRoot;
    costPosition = kDefaultCost;
    m_block->SetValue(blockSizePosition);
    m_cost->SetValue(costPosition);
}

void CAdvancedInlineOptions::OnSuggested() {
    // The suggestion is a block size while the slider holds a root, so it is converted, rounding
    // up so that the squared position covers it: 90000 gives 300 and 90001 gives 301.
    m_block->SetValue(SquareRootUp(suggestedBlockSize));
}

void CAdvancedInlineOptions::OnOK() {
    blockSizePosition = m_block->GetValue();
    costPosition = m_cost->GetValue();
    EndModal(IDOK);
}

// The rule list pages.
CRuleListPage::CRuleListPage(PreferencesContext& context, int templateId, uint32_t titleId, uint32_t helpId,
                             bool pairing)
    : CPreferencePage(context, templateId, titleId, helpId, 0), m_pairing(pairing) {}

// The raw stored string, kept beside the parsed rules as m_loadedText. Comparing the two strings
// tells OnShowPage whether the stored list has changed since it was loaded.
std::u16string CRuleListPage::StoredText() const {
    return m_context.host.GetSettings().GetString(m_pairing ? S::kPairingRegularExpressions
                                                            : S::kRegularExpressions);
}

RegularExpressionOptions CRuleListPage::StoredRules() const {
    const CKonfaConfig& settings = m_context.host.GetSettings();
    return m_pairing ? GetPairingExpressionOptions(settings) : GetRegularExpressionOptions(settings);
}

void CRuleListPage::AddButtons(wxBoxSizer* sizer) {
    for (int id : {kAddRule, kRemoveRules, kDuplicateRules})
        sizer->Add(new wxButton(this, id, Label(id)), 0, wxEXPAND | wxBOTTOM, ScaleSize(4));
}

// Builds the page shared by both rule lists. AddOptionControls and AddButtons are the points where
// the line pairing page adds its own controls, above the list and below its buttons.
void CRuleListPage::CreateControls() {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(sizer);
    AddOptionControls(sizer);
    if (!m_pairing)
        AddHeading(sizer, Label(1));
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    m_list = new wxListCtrl(this, kRulesList, wxDefaultPosition,
                            wxSize(ScaleSize(300), ScaleSize(m_pairing ? 150 : 240)),
                            wxLC_REPORT | wxBORDER_THEME);
    m_list->EnableCheckBoxes();
    row->Add(m_list, 1, wxEXPAND | wxRIGHT, ScaleSize(8));
    auto* buttons = new wxBoxSizer(wxVERTICAL);
    AddButtons(buttons);
    row->Add(buttons, 0);
    sizer->Add(row, 1, wxEXPAND);
    if (!m_pairing) {
        auto* note = new wxStaticText(this, wxID_ANY, Label(2));
        note->Wrap(ScaleSize(440));
        sizer->Add(note, 0, wxTOP, ScaleSize(6));
    }
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnAdd(); }, kAddRule);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnRemoveRules(); }, kRemoveRules);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnDuplicate(); }, kDuplicateRules);
    m_list->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent& event) { EditRule(event.GetIndex()); });
    m_list->Bind(wxEVT_LIST_BEGIN_LABEL_EDIT, [this](wxListEvent& event) {
        // The toolkit's in-place editing would change the label without changing m_rules, so it is
        // refused and the full editor opens in its place.
        event.Veto();
        EditRule(event.GetIndex());
    });
    m_list->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent&) { UpdateButtons(); });
    m_list->Bind(wxEVT_LIST_ITEM_DESELECTED, [this](wxListEvent&) { UpdateButtons(); });
    // A tick counts as a user's change unless rows are being filled in, when m_loadingRows is set.
    // The new state is not copied to m_rules here; SaveToSettings reads it from the list.
    auto ticked = [this](wxListEvent&) {
        if (!m_loadingRows) {
            Touch();
            UpdateButtons();
        }
    };
    m_list->Bind(wxEVT_LIST_ITEM_CHECKED, ticked);
    m_list->Bind(wxEVT_LIST_ITEM_UNCHECKED, ticked);
    Bind(wxEVT_SHOW, [this](wxShowEvent& event) {
        event.Skip();
        if (event.IsShown())
            CallAfter([this] { OnShowPage(); });
    });
    // The last column takes the list's width once the page is laid out.
    m_list->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        FitLastColumn();
    });
}

// Gives the last column what the others leave, less the width of a vertical scroll bar so that its
// appearance does not bring a horizontal one. A client width of 400 with a first column of 140 and
// a scroll bar of 17 leaves 243.
void CRuleListPage::FitLastColumn() {
    int columns = m_list->GetColumnCount();
    // Size events can arrive before LoadControls has added the columns.
    if (columns == 0)
        return;
    int used = 0;
    for (int column = 0; column + 1 < columns; ++column)
        used += m_list->GetColumnWidth(column);
    int rest = m_list->GetClientSize().x - used - wxSystemSettings::GetMetric(wxSYS_VSCROLL_X);
    // In a very narrow list the last column keeps its width instead of shrinking to almost
    // nothing.
    if (rest > ScaleSize(60))
        m_list->SetColumnWidth(columns - 1, rest);
}

void CRuleListPage::LoadControls() {
    // ClearAll removes the columns as well as the rows, so loading the page again does not add the
    // columns a second time.
    m_list->ClearAll();
    if (m_pairing) {
        m_list->InsertColumn(0, MessageText(stringid::kRuleDescriptionColumn), wxLIST_FORMAT_LEFT,
                             m_list->GetClientSize().x - wxSystemSettings::GetMetric(wxSYS_VSCROLL_X));
    } else {
        int first = ScaleSize(140);
        m_list->InsertColumn(0, MessageText(stringid::kRuleDescriptionColumn), wxLIST_FORMAT_LEFT, first);
        m_list->InsertColumn(1, MessageText(stringid::kRuleExpressionColumn), wxLIST_FORMAT_LEFT,
                             std::max(ScaleSize(100), m_list->GetClientSize().x - first));
    }
    LoadRules();
}

// Replaces the rules and the rows together from the stored settings. Row n of the list and
// m_rules[n] are the same rule, and the editing, removing, copying and saving code depends on
// that.
void CRuleListPage::LoadRules() {
    m_loadedText = StoredText();
    m_rules = StoredRules();
    m_loadingRows = true;
    m_list->DeleteAllItems();
    for (const RegularExpressionOption& rule : m_rules)
        AppendRow(rule);
    m_loadingRows = false;
    UpdateButtons();
}

void CRuleListPage::AppendRow(const RegularExpressionOption& rule) {
    // The previous flag is restored rather than cleared, because LoadRules calls this in a loop
    // with the flag already set and needs it to stay set between rows.
    bool loading = m_loadingRows;
    m_loadingRows = true;
    if (m_pairing) {
        long row = ListAppendItem(m_list, ToWx(rule.Description));
        ListSetItemCheck(m_list, row, rule.Enabled);
    } else {
        InsertListRow(*m_list, rule);
    }
    m_loadingRows = loading;
}

void CRuleListPage::OnShowPage() {
    // Untouched, the page shows the stored list as it is now (automation or another instance may have
    // changed it since the page was loaded).
    if (m_list != nullptr && !m_touched && StoredText() != m_loadedText)
        LoadRules();
}

// Marks the list as changed by the user. From then on OnShowPage no longer reloads it, and
// SaveToSettings writes it; the second call tells the dialog that the page has something to save.
void CRuleListPage::Touch() {
    m_touched = true;
    SetModified(true);
}

void CRuleListPage::UpdateButtons() {
    // Row by row: the toolkit's own count lags behind rows deleted and inserted.
    bool selected = false;
    if (m_list != nullptr) {
        for (long row = 0; row < m_list->GetItemCount() && !selected; ++row)
            selected = m_list->GetItemState(row, wxLIST_STATE_SELECTED) != 0;
    }
    EnableControl(kRemoveRules, selected);
    EnableControl(kDuplicateRules, selected);
}

// Opens the editor that fits the page on a copy of the rule's texts and writes them back after OK.
// Returns false for a row without a rule and for a cancelled editor, which OnAdd uses to take its
// new row away again.
bool CRuleListPage::EditRule(long row) {
    if (row < 0 || static_cast<size_t>(row) >= m_rules.size())
        return false;
    // A reference into the vector: m_rules must not grow, shrink or be reloaded while the editor
    // is open, or it would dangle.
    RegularExpressionOption& rule = m_rules[static_cast<size_t>(row)];
    const CKonfaConfig& settings = m_context.host.GetSettings();
    std::unique_ptr<CExpressionEditor> editor;
    CEditExpression* expressionEditor = nullptr;
    if (m_pairing) {
        editor = std::make_unique<CEditPairingExpression>(this, settings);
    } else {
        auto made = std::make_unique<CEditExpression>(this, settings);
        made->inlineChoice = rule.Inline ? 1 : 0;
        // A plain pointer kept for reading inlineChoice after the dialog closes. Moving the
        // unique_ptr passes on ownership but leaves the object where it is, so the pointer stays
        // valid as long as editor lives.
        expressionEditor = made.get();
        editor = std::move(made);
    }
    editor->expression = rule.Expression;
    editor->description = rule.Description;
    editor->sample = rule.Sample;
    editor->fields = rule.Fields;
    if (editor->DoModal() != IDOK)
        return false;
    m_list->SetItemText(row, ToWx(editor->description));
    if (!m_pairing)
        m_list->SetItem(row, 1, ToWx(editor->expression));
    rule.Expression = editor->expression;
    rule.Description = editor->description;
    rule.Sample = editor->sample;
    rule.Fields = editor->fields;
    // A pairing rule has no such choice, so its pointer is null and Inline is stored as false.
    rule.Inline = expressionEditor != nullptr && expressionEditor->inlineChoice != 0;
    Touch();
    return true;
}

// The new rule is put in the list first and then edited in place, so adding and editing share
// EditRule. Other rows are deselected beforehand, leaving the new one as the sole selection.
void CRuleListPage::OnAdd() {
    RegularExpressionOption rule(u".*", FromWx(MessageText(stringid::kNewRuleDescription)),
                                 FromWx(MessageText(stringid::kNewRuleSample)), u"*", true, false);
    for (long row = 0; row < m_list->GetItemCount(); ++row)
        m_list->SetItemState(row, 0, wxLIST_STATE_SELECTED);
    m_rules.push_back(rule);
    AppendRow(rule);
    long row = m_list->GetItemCount() - 1;
    m_list->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                         wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    m_list->EnsureVisible(row);
    // A cancelled editor undoes both halves of the addition, the vector's last element and the
    // list's last row. Nothing was marked as changed by then, since AppendRow mutes the check
    // events and EditRule calls Touch after OK.
    if (!EditRule(row)) {
        m_rules.pop_back();
        m_list->DeleteItem(row);
    }
    UpdateButtons();
}

void CRuleListPage::OnRemoveRules() {
    // Goes from the bottom up, so a deletion does not shift the rows still to be visited. With
    // rows 1 and 3 selected, 3 goes first and 1 keeps its number; the rule at the same index is
    // erased with its row.
    for (long row = m_list->GetItemCount() - 1; row >= 0; --row) {
        if (m_list->GetItemState(row, wxLIST_STATE_SELECTED) == 0)
            continue;
        m_list->DeleteItem(row);
        if (static_cast<size_t>(row) < m_rules.size())
            m_rules.erase(m_rules.begin() + row);
        Touch();
    }
    UpdateButtons();
}

void CRuleListPage::OnDuplicate() {
    // The selected rules are copied out before any is appended. Appending inside the first loop
    // would lengthen the list being walked and could move the vector's elements.
    RegularExpressionOptions copies;
    for (long row = 0; row < m_list->GetItemCount(); ++row)
        if (m_list->GetItemState(row, wxLIST_STATE_SELECTED) != 0 &&
            static_cast<size_t>(row) < m_rules.size())
            copies.push_back(m_rules[static_cast<size_t>(row)]);
    for (RegularExpressionOption& copy : copies) {
        // Copies start switched off, so a duplicate takes no part until the user ticks it. They
        // are added at the end in the order of their originals.
        copy.Enabled = false;
        m_rules.push_back(copy);
        AppendRow(copy);
    }
    if (!copies.empty())
        Touch();
    UpdateButtons();
}

// Writes the list through the settings function that matches the page and returns that function's
// change flags, or 0 when the user changed nothing here.
SettingChangeFlags CRuleListPage::SaveToSettings(CKonfaConfig& settings) {
    if (m_list == nullptr || !m_touched) {
        // Nothing changed here: the stored list stays as automation or another instance left it, and the
        // page shows it.
        if (m_list != nullptr)
            CallAfter([this] { OnShowPage(); });
        return 0;
    }
    // The check boxes are the current source for Enabled, as ticking a row does not update
    // m_rules. They are gathered here, just before the rules are stored.
    for (long row = 0; row < m_list->GetItemCount() && static_cast<size_t>(row) < m_rules.size(); ++row)
        m_rules[static_cast<size_t>(row)].Enabled = m_list->IsItemChecked(row);
    SettingChangeFlags flags = m_pairing ? SetPairingExpressionOptions(settings, m_rules)
                                         : SetRegularExpressionOptions(settings, m_rules);
    // Clearing the flag and taking the stored text anew lets OnShowPage resume its watch for
    // changes made elsewhere.
    m_touched = false;
    m_loadedText = StoredText();
    return flags;
}

SettingChangeFlags CRuleListPage::StorePageSettings(CKonfaConfig& settings) {
    return SaveToSettings(settings);
}

CTextComparisons_Expressions::CTextComparisons_Expressions(PreferencesContext& context)
    : CRuleListPage(context, 57, stringid::kExpressionsPageTitle, 0x20039, false) {}

// The line pairing page.
CTextComparisons_LinePairing::CTextComparisons_LinePairing(PreferencesContext& context)
    : CRuleListPage(context, 960, stringid::kIndicatorPage, 0x203C0, true) {}

// Adds the pairing page's options above the rule list. The direction radio buttons also refresh
// the enabled state, because the rules below them do not apply to every direction.
void CTextComparisons_LinePairing::AddOptionControls(wxBoxSizer* sizer) {
    AddHeading(sizer, Label(1));
    AddCheck(sizer, kSimpleInline);
    AddCheck(sizer, kBreakBlocks);
    AddHeading(sizer, Label(2));
    for (int id : {kPairSimilar, kTopDown, kTopDownSymmetrical}) {
        // The first button alone carries wxRB_GROUP, which makes the three one exclusive group.
        auto* radio = new wxRadioButton(this, id, Label(id), wxDefaultPosition, wxDefaultSize,
                                        id == kPairSimilar ? wxRB_GROUP : 0);
        sizer->Add(radio, 0, wxBOTTOM, ScaleSize(4));
        radio->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent& event) {
            event.Skip();
            UpdateButtons();
        });
    }
    sizer->AddSpacer(ScaleSize(6));
    sizer->Add(new wxStaticText(this, kPairingRulesLabel, Label(kPairingRulesLabel)), 0, wxBOTTOM,
               ScaleSize(4));
    // One of the three routes to a requested advanced dialog: this one serves a page that was
    // built earlier and is now brought to the front.
    Bind(wxEVT_SHOW, [this](wxShowEvent& event) {
        event.Skip();
        if (event.IsShown() && m_openAdvanced)
            OpenRequestedAdvanced();
    });
}

void CTextComparisons_LinePairing::AddButtons(wxBoxSizer* sizer) {
    CRuleListPage::AddButtons(sizer);
    sizer->AddSpacer(ScaleSize(8));
    sizer->Add(new wxButton(this, kAdvanced, Label(kAdvanced)), 0, wxEXPAND);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnAdvanced(); }, kAdvanced);
}

// The option controls are set before the base loads the rules, because that ends in UpdateButtons,
// which reads the direction from the radio buttons.
void CTextComparisons_LinePairing::LoadControls() {
    SetCheck(kSimpleInline, Values().Long(L::kSimpleInlineChanges));
    SetCheck(kBreakBlocks, Values().Long(L::kBreakChangeBlocks));
    int32_t direction = Values().Long(L::kTopDownInlineComparisons);
    SetCheck(kPairSimilar, direction == 0);
    SetCheck(kTopDown, direction == 1);
    SetCheck(kTopDownSymmetrical, direction == 2);
    CRuleListPage::LoadControls();
    // A page built to be shown shows without a show event of its own.
    if (m_openAdvanced)
        OpenRequestedAdvanced();
}

void CTextComparisons_LinePairing::OpenRequestedAdvanced() {
    // Once the page is on the screen.
    CallAfter([this] {
        // Several routes may have queued this for a single request. The first to run clears the
        // flag before the modal dialog opens, so the others find nothing to do.
        if (m_openAdvanced) {
            m_openAdvanced = false;
            OnAdvanced();
        }
    });
}

// The reverse of the mapping in LoadControls: 1 for top-down, 2 for top-down symmetrical, and 0
// for pairing by similarity or when none is set.
int32_t CTextComparisons_LinePairing::Direction() const {
    return GetCheck(kTopDown) != 0 ? 1 : (GetCheck(kTopDownSymmetrical) != 0 ? 2 : 0);
}

bool CTextComparisons_LinePairing::SaveControls() {
    Values().Long(L::kSimpleInlineChanges) = GetCheck(kSimpleInline);
    Values().Long(L::kBreakChangeBlocks) = GetCheck(kBreakBlocks);
    Values().Long(L::kTopDownInlineComparisons) = Direction();
    return true;
}

// The base class calls this as well after loading and on selection changes, so the direction is
// taken into account there too.
void CTextComparisons_LinePairing::UpdateButtons() {
    // Top-down pairing takes lines in order: the rules have nothing to decide.
    bool active = Direction() != 1;
    EnableControl(kPairingRulesLabel, active);
    EnableControl(kRulesList, active);
    EnableControl(kAddRule, active);
    // The base enables the two buttons by selection, so switching them off for top-down pairing
    // has to come after it.
    CRuleListPage::UpdateButtons();
    if (!active) {
        EnableControl(kRemoveRules, false);
        EnableControl(kDuplicateRules, false);
    }
}

// Stores the request and opens the dialog at once if the page is already on the screen. Otherwise
// the flag waits until LoadControls or the show event picks it up.
void CTextComparisons_LinePairing::RequestAdvancedDialog(int64_t suggestedBlockSize) {
    m_openAdvanced = true;
    m_suggestedBlockSize = suggestedBlockSize;
    if (IsBuilt() && IsShownOnScreen())
        OpenRequestedAdvanced();
}

void CTextComparisons_LinePairing::OnAdvanced() {
    // References to the page's working values, so the assignments after OK change them directly.
    // Until then the dialog works on its own copies, and cancelling leaves both untouched.
    int32_t& root = Values().Long(L::kExhaustiveInlineComparisonsChangeBlockSizeThreshold);
    int32_t& cost = Values().Long(L::kExhaustiveInlineComparisonsInlineResultsGenerationCostThreshold);
    CAdvancedInlineOptions dialog(this, m_context.host.GetSettings());
    dialog.blockSizePosition = root;
    // The slider runs opposite to the stored threshold: a stored 30 is shown at position 70, and
    // position 70 is stored as 100 - 70 = 30.
    dialog.costPosition = 100 - cost;
    dialog.suggestedBlockSize = m_suggestedBlockSize;
    if (dialog.DoModal() != IDOK)
        return;
    // Pressing OK without moving a slider does not mark the page as modified.
    if (dialog.blockSizePosition != root || 100 - dialog.costPosition != cost) {
        root = dialog.blockSizePosition;
        cost = 100 - dialog.costPosition;
        // Once new values are accepted the suggestion is used up, and the dialog next opens
        // without its button.
        m_suggestedBlockSize = 0;
        SetModified(true);
    }
}

// Finds the line pairing page among the dialog's pages by its type and passes the request on. The
// cast gives null for other pages, and for an entry whose page pointer is null, so those are
// passed over.
void RequestLinePairingAdvanced(COptionsDialog& dialog, int64_t suggestedBlockSize) {
    for (const OptionsPageEntry& entry : dialog.GetPages())
        if (auto* page = dynamic_cast<CTextComparisons_LinePairing*>(entry.page))
            page->RequestAdvancedDialog(suggestedBlockSize);
}

} // namespace ondrix::konfa
