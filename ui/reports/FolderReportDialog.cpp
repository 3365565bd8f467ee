// The folder report dialog: the folder report types' pages, their linked file reports and the file types'
// options.
#include "ui/reports/FolderReportDialog.h"

#include "folderscan/ResultTree.h"
#include "foundation/StringIds.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/UiText.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include <algorithm>

namespace ondrix::konfa {

namespace {

// The HTML and XML pages are the same class. They differ in their template id and in these help
// ids, each made by adding the page id to a common base.
constexpr uint32_t kFolderHtmlPageHelp = 0x20000 + reportpage::kFolderHtml;
constexpr uint32_t kFolderXmlPageHelp = 0x20000 + reportpage::kFolderXml;
// The category of folder comparison pages.
constexpr int kFolderComparisons = 5;
// Ids of the two texts that belong to no control with an id of its own. The radio buttons and the
// button pass their control ids to Label instead.
constexpr int kLinkedHeading = 1;
constexpr int kTypeLabel = 2;
// How far the configuration dialog stands from where it opened, so its owner shows beneath it.
constexpr int kConfigurationOffset = 8;

// What file report generators made for their pages describe: no comparison.
class NoComparisonSource : public IReportSource {
public:
    // Whether there are three sides is the one thing a caller can set. The result is a
    // default-constructed one, and titles, URLs, encodings and times come back empty, null or zero
    // for whatever side is asked for.
    explicit NoComparisonSource(bool threeWay) : m_threeWay(threeWay) {}
    const engine::DiffTextLines& GetResult() const override { return m_result; }
    bool IsThreeWay() const override { return m_threeWay; }
    std::u16string GetTitle(int) const override { return {}; }
    std::u16string GetUrl(int) const override { return {}; }
    std::shared_ptr<CharacterEncoding> GetSideEncoding(int) const override { return nullptr; }
    SYSTEMTIME GetModificationTime(int) const override { return SYSTEMTIME{}; }

private:
    engine::DiffTextLines m_result;
    bool m_threeWay;
};

// A generator that keeps what it reads alive: the list's shared pointer owns both.
template <class Source, class Generator> struct Owning {
    Owning(std::shared_ptr<Source> s, std::unique_ptr<Generator> g)
        : source(std::move(s)), generator(std::move(g)) {}
    // The order of these two members matters. Members are destroyed in reverse, so the generator
    // goes first and the source it refers to is still there. Swapping them would leave the
    // generator with a dangling reference during its destruction.
    std::shared_ptr<Source> source;
    std::unique_ptr<Generator> generator;
};

template <class Source, class Generator>
std::shared_ptr<CReportGenerator> Own(std::shared_ptr<Source> source, std::unique_ptr<Generator> generator) {
    auto holder = std::make_shared<Owning<Source, Generator>>(std::move(source), std::move(generator));
    // This constructor of shared_ptr shares the holder's reference count but points at the
    // generator inside. Callers see a plain generator pointer, and the last copy to go frees the
    // generator together with its hold on the source.
    return std::shared_ptr<CReportGenerator>(holder, holder->generator.get());
}

} // namespace

// The order of the keys is the order of the list. A key for which no generator is found is left
// out, so the list can be shorter than the keys. The generators share one source, which lives
// until the last of them is released.
ReportGeneratorList MakeFileReportGenerators(bool threeWay, const CKonfaConfig& settings) {
    auto source = std::make_shared<NoComparisonSource>(threeWay);
    ReportGeneratorList generators;
    for (const char16_t* key : {u"diff", u"htmlslideshow", u"html", u"xml"})
        if (std::unique_ptr<CReportGenerator> generator = FindFileReportGenerator(key, *source, settings))
            generators.push_back(Own(source, std::move(generator)));
    return generators;
}

// The generator is used in three places: by the base page, as m_folder to learn whether there are
// three sides, and to build m_record, which loads and saves the options.
CFolderReportOptionsPage::CFolderReportOptionsPage(CReportGenerator_FolderComparison_XML& generator,
                                                   int templateId, uint32_t helpId)
    : CReportOptionsPage(generator, templateId, helpId, kFolderComparisons), m_folder(generator),
      m_record(generator) {}

// Gives null when the page does not stand in a report options dialog, so callers have to check
// before using the settings.
CKonfaConfig* CFolderReportOptionsPage::Settings() const {
    auto* dialog = dynamic_cast<CReportOptionsDialog*>(GetOptionsDialog());
    return dialog != nullptr ? &dialog->GetSettings() : nullptr;
}

// Builds the controls without values. LoadControls and SaveControls find them again by their ids,
// so an id changed here has to change there too.
void CFolderReportOptionsPage::CreateControls() {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(sizer);
    AddHeading(sizer, Label(kLinkedHeading));
    const int ids[] = {IDC_NONE, IDC_ALL, IDC_DIFFERENT, IDC_SELECTED};
    // wxRB_GROUP on the first button starts a group that the following ones join, so choosing one
    // of the four clears the others.
    for (int id : ids)
        sizer->Add(new wxRadioButton(this, id, Label(id), wxDefaultPosition, wxDefaultSize,
                                     id == IDC_NONE ? wxRB_GROUP : 0),
                   0, wxBOTTOM, ScaleSize(4));
    sizer->AddSpacer(ScaleSize(8));
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(this, wxID_ANY, Label(kTypeLabel)), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT,
             ScaleSize(8));
    row->Add(new wxChoice(this, IDC_FILE_TYPES), 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, ScaleSize(8));
    row->Add(new wxButton(this, IDC_CONFIGURE, Label(IDC_CONFIGURE)), 0, wxALIGN_CENTER_VERTICAL);
    sizer->Add(row, 0, wxEXPAND);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnConfigureFileReports(); }, IDC_CONFIGURE);
}

void CFolderReportOptionsPage::LoadControls() {
    m_record.Load();
    // The position in this array is the stored value: 0 for IDC_NONE up to 3 for IDC_SELECTED.
    // SaveControls has the same array and must keep the same order, or a saved choice would come
    // back as another.
    const int ids[] = {IDC_NONE, IDC_ALL, IDC_DIFFERENT, IDC_SELECTED};
    for (int value = 0; value < 4; ++value)
        SetCheck(ids[value], m_record.generateReportsFor == value);
    auto* types = dynamic_cast<wxChoice*>(FindWindow(IDC_FILE_TYPES));
    if (types == nullptr)
        return;
    types->Clear();
    // m_listed runs in step with the choice: row n of the choice stands for the key m_listed[n].
    // The two are cleared together and grow together below.
    m_listed.clear();
    // The types the record offers that this program writes, by their page titles.
    CKonfaConfig* settings = Settings();
    if (settings == nullptr)
        return;
    // Made just to learn the titles and which keys exist. They are released when this method
    // returns.
    ReportGeneratorList generators = MakeFileReportGenerators(m_folder.IsThreeWay(), *settings);
    int selected = wxNOT_FOUND;
    // selectedType counts in the record's list, while the choice counts only the types shown. With
    // record types A, B and C, no generator for B and selectedType 2, C is added as the second row
    // and selected becomes 1. If the selected type itself is left out, selected stays wxNOT_FOUND
    // and no row is chosen.
    for (size_t index = 0; index < m_record.fileReportTypes.size(); ++index) {
        const std::u16string& key = m_record.fileReportTypes[index];
        auto found = std::find_if(generators.begin(), generators.end(),
                                  [&key](const auto& generator) { return generator->GetTypeKey() == key; });
        if (found == generators.end())
            continue;
        types->Append(ToWx((*found)->GetPageTitle()));
        m_listed.push_back(key);
        if (static_cast<int>(index) == m_record.selectedType)
            selected = static_cast<int>(m_listed.size()) - 1;
    }
    types->SetSelection(selected);
}

bool CFolderReportOptionsPage::SaveControls() {
    const int ids[] = {IDC_NONE, IDC_ALL, IDC_DIFFERENT, IDC_SELECTED};
    // If no button is checked, the record keeps the value it had.
    for (int value = 0; value < 4; ++value)
        if (GetCheck(ids[value]) != 0)
            m_record.generateReportsFor = value;
    // Stays -1 when no row is chosen in the choice.
    m_record.selectedType = -1;
    if (auto* types = dynamic_cast<wxChoice*>(FindWindow(IDC_FILE_TYPES))) {
        const int chosen = types->GetSelection();
        if (chosen >= 0 && static_cast<size_t>(chosen) < m_listed.size()) {
            // The way back from row to record, through the key: in the example of types A, B and C
            // with B left out, row 1 gives C, and C is at index 2. The keys in m_listed were
            // copied from this same list, so the search finds them as long as the list has not
            // changed since LoadControls.
            auto at = std::find(m_record.fileReportTypes.begin(), m_record.fileReportTypes.end(),
                                m_listed[static_cast<size_t>(chosen)]);
            m_record.selectedType = static_cast<int>(at - m_record.fileReportTypes.begin());
        }
    }
    m_record.Save();
    return true;
}

void CFolderReportOptionsPage::OnConfigureFileReports() {
    auto* owner = dynamic_cast<CReportOptionsDialog*>(GetOptionsDialog());
    if (owner == nullptr)
        return;
    wxBusyCursor busy;
    auto* dialog = new CReportOptionsConfigurationDialog(wxGetTopLevelParent(this), owner->GetSettings());
    // The generators are added before a type is selected, since the type is looked for among them.
    // They are built on the owner's settings, the same ones the new dialog was given.
    dialog->AddGenerators(MakeFileReportGenerators(m_folder.IsThreeWay(), owner->GetSettings()));
    auto* types = dynamic_cast<wxChoice*>(FindWindow(IDC_FILE_TYPES));
    // The row may be -1, so it is checked before it is used as an index. With no row chosen, the
    // dialog opens on whatever type it shows by itself.
    if (types != nullptr && types->GetSelection() >= 0 &&
        static_cast<size_t>(types->GetSelection()) < m_listed.size())
        dialog->SelectReportType(m_listed[static_cast<size_t>(types->GetSelection())]);
    // The result is not needed, because OnOK of that dialog has already applied its pages before
    // it closes.
    dialog->DoModal();
    dialog->Destroy();
}

bool CFolderReportOptionsDialog::OnInitDialog() {
    SetCaption(MessageText(stringid::kFolderReportOptionsTitle));
    return CReportOptionsDialog::OnInitDialog();
}

// Generators of another kind go to the base class. Both folder pages take the XML class, so the
// HTML page is reached only if the HTML generator derives from it. A page id that is neither of
// the two gives null.
COptionsPage* CFolderReportOptionsDialog::MakePage(CReportGenerator& generator, uint32_t pageId) {
    auto* folder = dynamic_cast<CReportGenerator_FolderComparison_XML*>(&generator);
    if (folder == nullptr)
        return CReportOptionsDialog::MakePage(generator, pageId);
    switch (pageId) {
    case reportpage::kFolderHtml:
        return new CFolderReportOptionsPage(*folder, static_cast<int>(pageId), kFolderHtmlPageHelp);
    case reportpage::kFolderXml:
        return new CFolderReportOptionsPage(*folder, static_cast<int>(pageId), kFolderXmlPageHelp);
    default:
        return nullptr;
    }
}

// Overrides the kind of progress dialog used for folder reports, which also receives m_jobs. The
// generator is moved in, so the caller's pointer ends up in the dialog.
std::unique_ptr<CReportProgressDialog>
CFolderReportOptionsDialog::CreateProgressDialog(wxWindow* owner, std::shared_ptr<CReportGenerator> generator,
                                                 bool silent) {
    return std::make_unique<CReportTwoBarProgressDialog>(owner, std::move(generator), silent, m_jobs);
}

CReportOptionsConfigurationDialog::CReportOptionsConfigurationDialog(wxWindow* parent, CKonfaConfig& settings)
    : CReportOptionsDialog(parent, settings, nullptr) {}

bool CReportOptionsConfigurationDialog::OnInitDialog() {
    CReportOptionsDialog::OnInitDialog();
    // Moved after the base class has set the dialog up, because the offset is added to the
    // position it has by then: from (100, 100) it goes to (108, 108).
    Move(GetPosition() + wxPoint(kConfigurationOffset, kConfigurationOffset));
    return true;
}

// If a page refuses its values, ApplyPages gives false and the dialog stays open. The base class's
// OnOK is not called, so OK here does no more than take over the options.
void CReportOptionsConfigurationDialog::OnOK() {
    if (ApplyPages())
        EndModal(IDOK);
}

FolderViewReportSource::FolderViewReportSource(std::shared_ptr<IndexedTree> tree,
                                               const std::array<std::u16string, 3>& folders, bool threeWay,
                                               std::vector<const ResultNode*> selected)
    : m_tree(std::move(tree)), m_folders(folders), m_threeWay(threeWay), m_selected(std::move(selected)) {
    // IsSelected uses a binary search, which needs this order. The pointers are sorted by address,
    // so the order says nothing about the rows' places in the view.
    std::sort(m_selected.begin(), m_selected.end());
}

// A side outside 0 to 2 gives an empty string instead of reading past the array.
std::u16string FolderViewReportSource::GetFolderUrl(int side) const {
    return side >= 0 && side < 3 ? m_folders[static_cast<size_t>(side)] : std::u16string();
}

// Compares addresses, not contents: a copy of a selected node does not count as selected.
bool FolderViewReportSource::IsSelected(const ResultNode& node) const {
    return std::binary_search(m_selected.begin(), m_selected.end(), &node);
}

// Without a tree the summary is left as the caller passed it, so it should hold sensible starting
// values. GatherRowCounts does the same.
void FolderViewReportSource::GatherStatistics(int side0, int side1, int pair,
                                              engine::FolderComparisonChangeSummary& summary,
                                              bool selectedOnly) const {
    if (m_tree)
        GatherTreeStatistics(*m_tree, *this, side0, side1, pair, summary, selectedOnly);
}

void FolderViewReportSource::GatherRowCounts(engine::FolderComparisonChangeSummary& summary,
                                             bool selectedOnly) const {
    if (m_tree)
        GatherTreeRowCounts(*m_tree, *this, summary, selectedOnly);
}

// HTML comes first in the list, then XML. The source is copied into both calls and not moved,
// since it is dereferenced and used again in the same expression. It must not be null.
ReportGeneratorList MakeFolderReportGenerators(std::shared_ptr<IFolderReportSource> source,
                                               const CKonfaConfig& settings) {
    return {Own(source, std::make_unique<CReportGenerator_FolderComparison_HTML>(*source, settings)),
            Own(source, std::make_unique<CReportGenerator_FolderComparison_XML>(*source, settings))};
}

} // namespace ondrix::konfa
