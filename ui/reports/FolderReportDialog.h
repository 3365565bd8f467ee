// The folder report dialog: the folder report types' pages, their linked file reports and the file types'
// options.
#pragma once

#include "reports/FolderReport.h"
#include "ui/reports/ReportOptionsDialog.h"

#include <array>
#include <memory>
#include <vector>

class wxChoice;

// The folder report dialog: a report dialog over the folder report types (HTML, XML), whose pages choose
// which file rows get a linked file comparison report and of which file report type; the configuration
// dialog opened from a page sets the file report types' own options, stored in the settings, where linked
// reports take them. Folder reports are written under the two-bar progress window.

namespace ondrix::konfa {

class ResultNode;

// A folder report type's page.
class CFolderReportOptionsPage : public CReportOptionsPage {
public:
    enum : int {
        IDC_NONE = 2159,
        IDC_ALL = 2160,
        IDC_DIFFERENT = 2161,
        IDC_SELECTED = 2162,
        IDC_FILE_TYPES = 2116,
        IDC_CONFIGURE = 2061,
    };
    CFolderReportOptionsPage(CReportGenerator_FolderComparison_XML& generator, int templateId,
                             uint32_t helpId);

    // The file report types in the list, by key.
    const std::vector<std::u16string>& GetListedTypes() const { return m_listed; }

protected:
    void CreateControls() override;
    void LoadControls() override;
    bool SaveControls() override;
    // Button 2061: the options of the file report types.
    void OnConfigureFileReports();

private:
    CKonfaConfig* Settings() const;

    CReportGenerator_FolderComparison_XML& m_folder;
    CReportOptions_FolderComparison_XML m_record;
    std::vector<std::u16string> m_listed;
};

class CFolderReportOptionsDialog : public CReportOptionsDialog {
public:
    using CReportOptionsDialog::CReportOptionsDialog;

    std::unique_ptr<CReportProgressDialog>
    CreateProgressDialog(wxWindow* owner, std::shared_ptr<CReportGenerator> generator, bool silent) override;

protected:
    bool OnInitDialog() override;
    COptionsPage* MakePage(CReportGenerator& generator, uint32_t pageId) override;
};

// The report dialog over the file report types that only edits their options: OK stores them and closes.
class CReportOptionsConfigurationDialog : public CReportOptionsDialog {
public:
    CReportOptionsConfigurationDialog(wxWindow* parent, CKonfaConfig& settings);

    void SetOkButtonText(const wxString&) override {}

protected:
    bool OnInitDialog() override;
    void OnOK() override;
};

// Generators of the file report types (diff for two sides only, HTML, XML) that describe no comparison:
// they carry their pages and options, for the folder report's pages.
ReportGeneratorList MakeFileReportGenerators(bool threeWay, const CKonfaConfig& settings);

// A folder comparison's report as its window shows it now: the results tree (kept alive with the report),
// the compared folders and the selected rows, taken when the report is asked for.
class FolderViewReportSource : public IFolderReportSource {
public:
    FolderViewReportSource(std::shared_ptr<IndexedTree> tree, const std::array<std::u16string, 3>& folders,
                           bool threeWay, std::vector<const ResultNode*> selected);

    bool IsThreeWay() const override { return m_threeWay; }
    const IndexedTree* GetTree() const override { return m_tree.get(); }
    std::u16string GetFolderUrl(int side) const override;
    bool IsSelected(const ResultNode& node) const override;
    void GatherStatistics(int side0, int side1, int pair, engine::FolderComparisonChangeSummary& summary,
                          bool selectedOnly) const override;
    void GatherRowCounts(engine::FolderComparisonChangeSummary& summary, bool selectedOnly) const override;

private:
    std::shared_ptr<IndexedTree> m_tree;
    std::array<std::u16string, 3> m_folders;
    bool m_threeWay;
    std::vector<const ResultNode*> m_selected;
};

// The folder report generators (HTML, XML) over the source, each keeping it alive.
ReportGeneratorList MakeFolderReportGenerators(std::shared_ptr<IFolderReportSource> source,
                                               const CKonfaConfig& settings);

} // namespace ondrix::konfa
