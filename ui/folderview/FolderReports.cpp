// The folder comparison's report: its generators over the rows shown, written through the folder report
// dialog.
#include "documents/FolderComparisonDoc.h"
#include "folderscan/ResultTree.h"
#include "ui/folderview/FolderComparisonView.h"
#include "ui/reports/FolderReportDialog.h"

namespace ondrix::konfa {

bool CFolderComparisonView::CanWriteReport() const {
    CFolderComparisonDoc* document = GetFolderDocument();
    // A report reads the results tree on its job: not while a scan changes it.
    return document != nullptr && !document->HasRunningJobs() && m_list->GetResults() &&
           !m_list->GetResults()->rows.empty();
}

ReportGeneratorList CFolderComparisonView::MakeReportGenerators() const {
    CFolderComparisonDoc* document = GetFolderDocument();
    std::vector<const ResultNode*> selected;
    for (const ResultNode* row : m_list->GetResults()->rows)
        if (m_list->IsRowSelected(row))
            selected.push_back(row);
    auto source = std::make_shared<FolderViewReportSource>(m_list->GetResults(), document->GetFolders(),
                                                           m_threeWay, std::move(selected));
    return MakeFolderReportGenerators(source, m_config);
}

void CFolderComparisonView::OnReport() {
    if (!CanWriteReport())
        return;
    CFolderComparisonDoc* document = GetFolderDocument();
    CReportOptionsDialogRunner runner(this, m_config, document->GetServices().jobs,
                                      [](wxWindow* parent, CKonfaConfig& settings, JobControllerBase* jobs) {
                                          return new CFolderReportOptionsDialog(parent, settings, jobs);
                                      });
    runner.AddGenerators(MakeReportGenerators());
    runner.DoModal();
}

} // namespace ondrix::konfa
