// The windows that wait while a report is written: one bar, or the overall and the detail bar.
#pragma once

#include "reports/ReportJob.h"
#include "ui/mainframe/ModalDialog.h"

#include <wx/timer.h>

#include <memory>

class wxGauge;
class wxStaticText;

// The windows that wait while a report is written. The report runs on a job of the job controller; the
// dialog reads its bars every 100 ms and ends when the generator returns: with IDOK when the report is
// complete, else with IDCANCEL. Cancel asks the generator to stop and is disabled until it has. The errors
// the generator reported are shown in message boxes once it has returned (a cancellation the user asked
// for is not an error to tell). A silent dialog shows no window: it writes the report on its job while the
// program's events go on, and shows only the errors.

namespace ondrix::konfa {

class CReportProgressDialog : public CKonfaModalDialog {
public:
    enum : int {
        kTemplateId = 90,
        kTwoBarTemplateId = 91,
        IDC_OVERALL = 2269,
        IDC_DETAIL = 2270,
        IDC_TEXT = 2286,
        kErrorHelpId = 144,
    };

    // jobs null: the report is written on the UI thread (as silent reports are).
    CReportProgressDialog(wxWindow* owner, std::shared_ptr<CReportGenerator> generator, bool silent,
                          JobControllerBase* jobs, int templateId = kTemplateId);
    ~CReportProgressDialog() override;

    int DoModal() override;
    // Makes the window's controls; DoModal does it when they are not there yet.
    void BuildWindow();
    bool IsSilent() const { return m_silent; }
    const ReportJobProgress& GetProgress() const { return *m_progress; }
    ReportJobProgress& GetProgress() { return *m_progress; }
    // Reads the job's progress into the window, and ends it once the report has: what the 100 ms timer
    // does.
    void UpdateFromProgress();

protected:
    bool OnInitDialog() override;
    void OnCancel() override;
    // The bars of the window and their values; the two-bar dialog adds its own.
    virtual void CreateBars(wxSizer* sizer);
    virtual void UpdateBars();

    wxGauge* m_overall = nullptr;
    std::shared_ptr<ReportJobProgress> m_progress;

private:
    void Finish();
    void ShowErrors();

    std::shared_ptr<CReportGenerator> m_generator;
    bool m_silent;
    JobControllerBase* m_jobs;
    wxTimer m_timer;
    bool m_finished = false;
};

// Writes the report on a job of the controller while the program's events go on, and returns once the job
// has ended: automation's reports, whose caller hears of the report when it is written while the windows
// keep answering. True when the report is complete; otherwise errorText says why (empty after a
// cancellation). Without a controller the report is written here.
bool WriteReportOnJob(JobControllerBase* jobs, const std::shared_ptr<CReportGenerator>& generator,
                      std::u16string& errorText);

// The folder report's dialog: the overall bar moves over the rows and linked reports, the detail bar over
// the linked report being written, whose name the text line shows.
class CReportTwoBarProgressDialog : public CReportProgressDialog {
public:
    CReportTwoBarProgressDialog(wxWindow* owner, std::shared_ptr<CReportGenerator> generator, bool silent,
                                JobControllerBase* jobs);

protected:
    void CreateBars(wxSizer* sizer) override;
    void UpdateBars() override;

private:
    wxGauge* m_detail = nullptr;
    wxStaticText* m_text = nullptr;
};

} // namespace ondrix::konfa
