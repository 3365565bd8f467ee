// The earlier versions of one location, fetched by a job while the dialog shows that it is busy.
#include "app/VersionsDialog.h"
#include "foundation/StringIds.h"
#include "ui/framework/UiText.h"

#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/GlobalResources.h"

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/imaglist.h>
#include <wx/listctrl.h>
#include <wx/settings.h>
#include <wx/sizer.h>

#include <algorithm>

namespace ondrix::konfa {

namespace {

constexpr uint32_t kColumnTexts[] = {stringid::kVersion, stringid::kDate, stringid::kConfirmSaveFileName,
                                     stringid::kComment};
constexpr int kColumnWidths[] = {100, 100, 100, 300};
// Message 762 is the comparison documents' question about the save file name, so the name column's
// header is written here.
constexpr const char* kNameColumnText = "Name";
// The picture of the version compared now, in the folder comparison pictures.
constexpr int kCurrentVersionImage = 5;
// Item data of a group heading row.
constexpr long kHeadingRow = -1;

wxString ColumnText(size_t column) {
    if (kColumnTexts[column] == stringid::kConfirmSaveFileName)
        return kNameColumnText;
    return MessageText(kColumnTexts[column]);
}

} // namespace

CVersionsDialog::CVersionsDialog(wxWindow* parent, JobControllerBase& jobs, std::u16string location,
                                 JobProcedure procedure)
    : CLayoutManagerT<CKonfaModalDialogWithIcon>(parent, kTemplateId), m_jobs(jobs),
      m_procedure(std::move(procedure)), m_location(std::move(location)), m_pulse(this) {
    SetHelpTopicId(kHelpTopic);
    int gap = Gap();
    auto* top = new wxBoxSizer(wxVERTICAL);
    m_progress = new wxGauge(this, IDC_PROGRESS, 100, wxDefaultPosition, wxDefaultSize, wxGA_HORIZONTAL);
    top->Add(m_progress, 0, wxEXPAND | wxBOTTOM, gap);
    m_list = new wxListCtrl(this, IDC_LIST, wxDefaultPosition, wxDefaultSize,
                            wxLC_REPORT | wxLC_SINGLE_SEL | wxBORDER_THEME);
    for (size_t column = 0; column < std::size(kColumnTexts); ++column)
        m_list->AppendColumn(ColumnText(column), wxLIST_FORMAT_LEFT, ScaleSize(kColumnWidths[column]));
    m_list->SetMinSize(wxSize(ScaleSize(600), ScaleSize(260)));
    // The list keeps its room while it is hidden, so the dialog keeps its shape as it loads.
    top->Add(m_list, 1, wxEXPAND | wxBOTTOM | wxRESERVE_SPACE_EVEN_IF_HIDDEN, gap);
    top->Add(MakeStandardButtons(), 0, wxEXPAND);
    SetDialogSizer(top);

    m_list->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent&) { OnListItemChanged(); });
    m_list->Bind(wxEVT_LIST_ITEM_DESELECTED, [this](wxListEvent&) { OnListItemChanged(); });
    m_list->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent&) { OnListDoubleClick(); });
    m_list->Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& event) { OnListKeyDown(event); });
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { m_progress->Pulse(); });
}

CVersionsDialog::~CVersionsDialog() {
    m_pulse.Stop();
    // Closed while loading: the job's late completion is not delivered.
    if (m_jobId != 0)
        m_jobs.CancelJob(m_jobId);
}

bool CVersionsDialog::OnInitDialog() {
    CLayoutManagerT<CKonfaModalDialogWithIcon>::OnInitDialog();
    m_jobId = m_jobs.StartJob(this, m_procedure, std::make_shared<VersionsDiffInfo>(m_location));
    m_progress->Pulse();
    m_pulse.Start(100);
    m_list->Hide();
    Layout();
    UpdateOkButton();
    return true;
}

void CVersionsDialog::OnComparisonComplete(const std::shared_ptr<ComparisonInfo>& info) {
    m_jobId = 0;
    m_pulse.Stop();
    m_progress->Hide();
    if (auto* job = dynamic_cast<VersionsDiffInfo*>(info->GetJob().get())) {
        std::lock_guard lock(info->GetMutex());
        m_versions = std::move(job->versions);
    }
    FillList();
}

void CVersionsDialog::FillList() {
    m_list->DeleteAllItems();
    m_versionUrls.clear();
    if (auto resources = GetGlobalResources()) {
        const ImageList& pictures = resources->GetImpl().folderCompareImages;
        if (pictures.GetImageCount() > kCurrentVersionImage) {
            int size = pictures.GetImageSize();
            auto* images = new wxImageList(size, size, true, 1);
            for (int i = 0; i < pictures.GetImageCount(); ++i)
                images->Add(pictures.GetBitmap(i, GetContentScaleFactor()));
            m_list->AssignImageList(images, wxIMAGE_LIST_SMALL);
        }
    }
    wxFont headingFont = m_list->GetFont().Bold();
    long row = 0;
    for (const VersionsListGroup& group : m_versions) {
        // The toolkit's list has no groups: each file system's versions follow a heading row of its own.
        long heading = m_list->InsertItem(row++, ToWx(group.heading), -1);
        m_list->SetItemData(heading, kHeadingRow);
        m_list->SetItemTextColour(heading, wxColour(0, 0, 128));
        m_list->SetItemFont(heading, headingFont);
        for (const VersionsListRow& version : group.rows) {
            long item =
                m_list->InsertItem(row++, ToWx(version.number), version.current ? kCurrentVersionImage : -1);
            m_list->SetItemData(item, static_cast<long>(m_versionUrls.size()));
            m_versionUrls.push_back(version.url);
            m_list->SetItem(item, 1, ToWx(version.date));
            m_list->SetItem(item, 2, ToWx(version.name));
            m_list->SetItem(item, 3, ToWx(version.comment));
        }
    }
    for (int column = 0; column + 1 < m_list->GetColumnCount(); ++column)
        m_list->SetColumnWidth(column, wxLIST_AUTOSIZE_USEHEADER);
    // The headings are bold, which the toolkit's sizing does not measure.
    int headingWidth = 0;
    for (const VersionsListGroup& group : m_versions) {
        int width = 0;
        int height = 0;
        m_list->GetTextExtent(ToWx(group.heading), &width, &height, nullptr, nullptr, &headingFont);
        headingWidth = std::max(headingWidth, width);
    }
    if (headingWidth + 2 * Gap() > m_list->GetColumnWidth(0))
        m_list->SetColumnWidth(0, headingWidth + 2 * Gap());
    m_list->Show();
    Layout();
    UpdateOkButton();
}

int CVersionsDialog::GetSelectedVersion() const {
    long item = m_list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    if (item < 0)
        return -1;
    long data = static_cast<long>(m_list->GetItemData(item));
    return data == kHeadingRow ? -1 : static_cast<int>(data);
}

void CVersionsDialog::UpdateOkButton() {
    if (wxWindow* ok = FindWindow(IDOK))
        ok->Enable(m_list->IsShown() && GetSelectedVersion() >= 0);
}

void CVersionsDialog::OnListItemChanged() {
    UpdateOkButton();
}

void CVersionsDialog::OnListDoubleClick() {
    OnOK();
}

void CVersionsDialog::OnListKeyDown(wxKeyEvent& event) {
    if ((event.GetKeyCode() == WXK_RETURN || event.GetKeyCode() == WXK_NUMPAD_ENTER) &&
        GetSelectedVersion() >= 0) {
        OnOK();
        return;
    }
    event.Skip();
}

void CVersionsDialog::OnOK() {
    int version = GetSelectedVersion();
    if (version < 0)
        return; // OK is disabled then; Enter and double-clicks on a heading do nothing
    m_chosenUrl = m_versionUrls.at(static_cast<size_t>(version));
    EndModal(IDOK);
}

} // namespace ondrix::konfa
