// The report options dialog: a page per report type, the output file, and the report written under progress.
#pragma once

#include "reports/ReportOptions.h"
#include "ui/preferences/OptionsDialog.h"
#include "ui/reports/ReportProgressDialog.h"

#include <functional>
#include <memory>
#include <string>

// The report options dialog: an options dialog whose tree holds one page per report type, each editing its
// generator's options. OK stores every page's options in the settings, asks for the output file (with its
// encoding and line endings) of the type whose page is shown, and writes the report under a progress
// dialog; the dialog stays open for another report until it is closed. The same object, never shown,
// writes a report of a named type for automation.

namespace ondrix::konfa {

class CharacterEncoding;
class CKonfaConfig;
class JobControllerBase;

// A page of the report options dialog: the options of one generator.
class CReportOptionsPage : public COptionsPage {
public:
    // category: 2 file comparisons, 5 folder comparisons.
    CReportOptionsPage(CReportGenerator& generator, int templateId, uint32_t helpId, int category);

    uint32_t GetTitleId() const override { return 0; }
    std::u16string GetPageTitle() const override { return m_generator.GetPageTitle(); }
    uint32_t GetHelpContextId() const override { return m_helpId; }
    int GetCategory() const override { return m_category; }

    // Asks for the output file, its encoding and line endings, starting from the generator's; on OK the
    // generator and its writer take them. False when the user cancelled.
    virtual bool ChooseOutputFile(wxWindow* parent);
    CReportGenerator* GetGenerator() const { return &m_generator; }

protected:
    // A page without options of its own says what its report is.
    void CreateControls() override;

    CReportGenerator& m_generator;

private:
    uint32_t m_helpId;
    int m_category;
};

// The diff page: normal, context or unified, and the context lines.
class CReportOptions_FileComparison_Diff : public CReportOptionsPage {
public:
    enum : int {
        IDC_NORMAL = 2342,
        IDC_CONTEXT = 2343,
        IDC_UNIFIED = 2344,
        IDC_LINES = 2066,
        IDC_LINES_SPIN = 2067
    };
    explicit CReportOptions_FileComparison_Diff(CReportGenerator& generator);

protected:
    void CreateControls() override;
    void LoadControls() override;
    bool SaveControls() override;

private:
    void UpdateContextControls();
};

// The slide show page: the slide size, the text scale, whether only pages with changes become slides, and
// line numbers.
class CReportOptions_FileComparison_HtmlSlideShow : public CReportOptionsPage {
public:
    enum : int {
        IDC_WIDTH = 2101,
        IDC_HEIGHT = 2102,
        IDC_TEXT_SCALE = 2104,
        IDC_ONLY_CHANGES = 2106,
        IDC_LINE_NUMBERS = 2107,
        // The spin buttons beside the width, the height and the text scale.
        IDC_WIDTH_SPIN = 2307,
        IDC_HEIGHT_SPIN = 2305,
        IDC_TEXT_SCALE_SPIN = 2283
    };
    explicit CReportOptions_FileComparison_HtmlSlideShow(CReportGenerator& generator);

protected:
    void CreateControls() override;
    void LoadControls() override;
    bool SaveControls() override;
};

// The save dialog the pages ask; tests answer in its place. IDOK when a file was chosen; style is 0 CR LF,
// 1 CR, 2 LF.
using ReportSaveDialog =
    std::function<int(wxWindow* parent, const std::u16string& title, const std::u16string& initialPath,
                      const std::u16string& filter, std::u16string& path, int& lineEndingStyle,
                      std::shared_ptr<CharacterEncoding>& encoding)>;

int ShowReportSaveDialog(wxWindow* parent, const std::u16string& title, const std::u16string& initialPath,
                         const std::u16string& filter, std::u16string& path, int& lineEndingStyle,
                         std::shared_ptr<CharacterEncoding>& encoding);

class CReportOptionsDialog : public COptionsDialog, public IReportOptionsPages {
public:
    // jobs null writes reports on the UI thread.
    CReportOptionsDialog(wxWindow* parent, CKonfaConfig& settings, JobControllerBase* jobs);

    // One page per generator, in list order (a type that cannot describe the comparison adds none). Each
    // generator starts from UTF-8 without a byte-order mark and LF line ends, what files here have.
    virtual void AddGenerators(const ReportGeneratorList& generators);
    void AddReportPage(CReportGenerator& generator, uint32_t pageId) override;
    // The output of the page shown, then its report; true when it was written.
    virtual bool WriteSelectedReport();
    // Without the window: the report of the type (compared without case) to the path; false when no page
    // has the type or the report was not written.
    virtual bool WriteReport(const std::u16string& typeKey, int lineEndingStyle,
                             std::shared_ptr<CharacterEncoding> encoding, const std::u16string& path);
    virtual void SetOkButtonText(const wxString& text);
    virtual std::unique_ptr<CReportProgressDialog>
    CreateProgressDialog(wxWindow* owner, std::shared_ptr<CReportGenerator> generator, bool silent);
    // Shows the page whose type key is exactly the key.
    void SelectReportType(const std::u16string& typeKey);
    // Every page's values, then every generator's settings.
    bool ApplyPages() override;
    // The title line names the page; the caption stays the report dialog's own.
    void ShowPageTitle(COptionsPage* page) override;
    void SetCaption(const wxString& caption) { m_caption = caption; }

    const ReportSaveDialog& GetSaveDialog() const { return m_saveDialog; }
    void SetSaveDialog(ReportSaveDialog dialog) { m_saveDialog = std::move(dialog); }
    // The result of the last report's progress dialog (0 before any).
    int GetLastProgressResult() const { return m_lastProgressResult; }
    CKonfaConfig& GetSettings() const { return m_settings; }

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    // The page of a page id; null for an id without a page.
    virtual COptionsPage* MakePage(CReportGenerator& generator, uint32_t pageId);
    std::shared_ptr<CReportGenerator> SharedGenerator(const CReportGenerator* generator) const;

    CKonfaConfig& m_settings;
    JobControllerBase* m_jobs;
    ReportGeneratorList m_generators;

private:
    wxString m_caption;
    ReportSaveDialog m_saveDialog = ShowReportSaveDialog;
    int m_lastProgressResult = 0;
};

// The report dialog as the comparison views ask for it: the dialog window made when it is shown.
class CReportOptionsDialogRunner : public IReportOptionsDialog {
public:
    using Factory = std::function<CReportOptionsDialog*(wxWindow* parent, CKonfaConfig& settings,
                                                        JobControllerBase* jobs)>;

    CReportOptionsDialogRunner(wxWindow* parent, CKonfaConfig& settings, JobControllerBase* jobs,
                               Factory factory = {});

    void AddGenerators(const ReportGeneratorList& generators) override;
    void DoModal() override;
    bool WriteReport(const std::u16string& typeKey, int lineEndingStyle,
                     std::shared_ptr<CharacterEncoding> encoding, const std::u16string& path) override;

private:
    CReportOptionsDialog* Make();

    wxWindow* m_parent;
    CKonfaConfig& m_settings;
    JobControllerBase* m_jobs;
    Factory m_factory;
    ReportGeneratorList m_generators;
};

} // namespace ondrix::konfa
