// The folder comparison's report: its generators over the rows shown, written through the folder report
// dialog.
#include "documents/FolderComparisonDoc.h"
#include "folderscan/ResultTree.h"
#include "foundation/StringIds.h"
#include "foundation/StringTable.h"
#include "ui/folderview/FolderComparisonView.h"
#include "ui/reports/FolderReportDialog.h"

namespace ondrix::konfa {

// Builds the folder comparison's report, and its statistics document, from the rows the list
// shows. CanWriteReport is the gate: MakeReportGenerators uses the document and results without
// checking them, so GetStatistics and OnReport ask it first. Both then work with the same set of
// generators.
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
    // The selected rows are plain pointers, valid only as long as the nodes of the results passed
    // beside them.
    auto source = std::make_shared<FolderViewReportSource>(m_list->GetResults(), document->GetFolders(),
                                                           m_threeWay, std::move(selected));
    return MakeFolderReportGenerators(source, m_config);
}

void CFolderComparisonView::GetStatistics(std::u16string& title, std::u16string& statisticsXml) {
    title = base::LoadResourceString(stringid::kComparisonStatistics);
    // Cleared before the check, so a caller gets an empty document and not old text when no report
    // can be written; the title is set either way.
    statisticsXml.clear();
    if (!CanWriteReport())
        return;
    uint64_t selected = 0;
    for (const ResultNode* row : m_list->GetResults()->rows)
        if (m_list->IsRowSelected(row))
            ++selected;
    ReportGeneratorList generators = MakeReportGenerators();
    // Both tests are needed: the cast finds generators that can build statistics, and the type key
    // picks the plain xml one among them. Without a match the text stays empty.
    for (const auto& generator : generators)
        if (auto* xml = dynamic_cast<CReportGenerator_FolderComparison_XML*>(generator.get());
            xml != nullptr && xml->GetTypeKey() == u"xml")
            statisticsXml = xml->BuildStatisticsDocument(title, selected);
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
