// The windows that wait while a report is written: one bar, or the overall and the detail bar.
#include "ui/reports/ReportProgressDialog.h"

#include "foundation/StringIds.h"
#include "ui/framework/ApplicationServices.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/UiText.h"
#include "ui/mainframe/MessageBox.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/evtloop.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/utils.h>

namespace ondrix::konfa {

namespace {

// How often the window reads the job's progress.
constexpr int kPollMilliseconds = 100;
// A caller without a window hears of the end sooner.
constexpr int kAutomationPollMilliseconds = 20;

// The program's events go on in a loop of their own until the report's job has ended.
void WaitForReportJob(const ReportJobProgress& progress) {
    if (progress.IsFinished())
        return;
    wxGUIEventLoop loop;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (progress.IsFinished() && loop.IsRunning())
            loop.Exit();
    });
    timer.Start(kAutomationPollMilliseconds);
    loop.Run();
    timer.Stop();
}

} // namespace

CReportProgressDialog::CReportProgressDialog(wxWindow* owner, std::shared_ptr<CReportGenerator> generator,
                                             bool silent, JobControllerBase* jobs, int templateId)
    : CKonfaModalDialog(owner, templateId), m_progress(std::make_shared<ReportJobProgress>()),
      m_generator(std::move(generator)), m_silent(silent), m_jobs(jobs), m_timer(this) {
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { UpdateFromProgress(); });
}

CReportProgressDialog::~CReportProgressDialog() {
    m_timer.Stop();
    // Closed before its report ended (the program is ending): the job finishes on its own, holding what
    // it writes, and nobody waits for it.
    if (!m_finished)
        m_progress->Cancel();
}

void CReportProgressDialog::CreateBars(wxSizer* sizer) {
    m_overall = new wxGauge(this, IDC_OVERALL, 100, wxDefaultPosition, wxSize(ScaleSize(340), -1));
    sizer->Add(m_overall, 0, wxEXPAND | wxBOTTOM, Margin());
}

int CReportProgressDialog::DoModal() {
    if (m_silent) {
        // No window: the report is written on its job (here without one), and only its errors are shown.
        if (m_jobs != nullptr && wxTheApp != nullptr) {
            StartReportJob(*m_jobs, nullptr, m_generator, m_progress);
            WaitForReportJob(*m_progress);
        } else {
            m_progress->Finish(m_generator->Generate(*m_progress));
        }
        m_finished = true;
        ShowErrors();
        return m_progress->Succeeded() ? IDOK : IDCANCEL;
    }
    BuildWindow();
    return CKonfaModalDialog::DoModal();
}

void CReportProgressDialog::BuildWindow() {
    if (GetSizer() != nullptr)
        return;
    auto* content = new wxBoxSizer(wxVERTICAL);
    auto* label = new wxStaticText(this, wxID_ANY, DialogText(GetTemplateId(), IDC_TEXT));
    content->Add(label, 0, wxBOTTOM, Gap());
    CreateBars(content);
    content->Add(MakeStandardButtons(false, true, false), 0, wxEXPAND);
    SetDialogSizer(content);
}

bool CReportProgressDialog::OnInitDialog() {
    CKonfaModalDialog::OnInitDialog();
    CentreOnParent();
    if (m_jobs == nullptr) {
        // Without a job controller the report is written before the window takes input.
        wxBusyCursor busy;
        m_progress->Finish(m_generator->Generate(*m_progress));
        CallAfter([this] { Finish(); });
        return true;
    }
    StartReportJob(*m_jobs, nullptr, m_generator, m_progress);
    m_timer.Start(kPollMilliseconds);
    // A report that could not start has finished already.
    if (m_progress->IsFinished())
        CallAfter([this] { Finish(); });
    return true;
}

void CReportProgressDialog::UpdateFromProgress() {
    UpdateBars();
    if (m_progress->IsFinished())
        Finish();
}

void CReportProgressDialog::UpdateBars() {
    if (m_overall != nullptr)
        m_overall->SetValue(m_progress->GetPercent(0));
}

void CReportProgressDialog::OnCancel() {
    m_progress->Cancel();
    if (wxWindow* cancel = FindWindow(IDCANCEL))
        cancel->Disable();
}

void CReportProgressDialog::Finish() {
    if (m_finished)
        return;
    m_finished = true;
    m_timer.Stop();
    ShowErrors();
    if (IsModal())
        EndModal(m_progress->Succeeded() ? IDOK : IDCANCEL);
}

void CReportProgressDialog::ShowErrors() {
    const bool cancelled = m_progress->IsCancelled();
    for (const ReportJobProgress::Error& error : m_progress->TakeErrors()) {
        if (cancelled && error.code == E_ABORT)
            continue;
        GetApplicationServices().ShowMessageBox(error.text, kButtonsOk | static_cast<int>(MB_ICONERROR),
                                                kErrorHelpId);
    }
}

bool WriteReportOnJob(JobControllerBase* jobs, const std::shared_ptr<CReportGenerator>& generator,
                      std::u16string& errorText) {
    auto progress = std::make_shared<ReportJobProgress>();
    if (jobs == nullptr || wxTheApp == nullptr) {
        progress->Finish(generator->Generate(*progress));
    } else {
        StartReportJob(*jobs, nullptr, generator, progress);
        WaitForReportJob(*progress);
    }
    errorText.clear();
    for (const ReportJobProgress::Error& error : progress->TakeErrors())
        if (error.code != E_ABORT && errorText.empty())
            errorText = error.text;
    return progress->Succeeded();
}

CReportTwoBarProgressDialog::CReportTwoBarProgressDialog(wxWindow* owner,
                                                         std::shared_ptr<CReportGenerator> generator,
                                                         bool silent, JobControllerBase* jobs)
    : CReportProgressDialog(owner, std::move(generator), silent, jobs, kTwoBarTemplateId) {}

void CReportTwoBarProgressDialog::CreateBars(wxSizer* sizer) {
    CReportProgressDialog::CreateBars(sizer);
    m_text = new wxStaticText(this, IDC_TEXT, wxString(), wxDefaultPosition, wxDefaultSize,
                              wxST_ELLIPSIZE_MIDDLE | wxST_NO_AUTORESIZE);
    sizer->Add(m_text, 0, wxEXPAND | wxBOTTOM | wxRESERVE_SPACE_EVEN_IF_HIDDEN, Gap());
    m_detail = new wxGauge(this, IDC_DETAIL, 100, wxDefaultPosition, wxSize(ScaleSize(340), -1));
    sizer->Add(m_detail, 0, wxEXPAND | wxBOTTOM | wxRESERVE_SPACE_EVEN_IF_HIDDEN, Margin());
    // The detail bar and the name show once a linked report is being written; the room is kept for them.
    m_text->Hide();
    m_detail->Hide();
}

void CReportTwoBarProgressDialog::UpdateBars() {
    if (m_overall != nullptr)
        m_overall->SetValue(m_progress->GetPercent(1));
    if (m_detail != nullptr) {
        m_detail->SetValue(m_progress->GetPercent(0));
        std::u16string text = m_progress->GetText();
        if (!text.empty() && m_text->GetLabel() != ToWx(text))
            m_text->SetLabel(ToWx(text));
        bool shown = m_progress->IsDetailShown();
        if (shown != m_detail->IsShown()) {
            m_detail->Show(shown);
            m_text->Show(shown);
            Layout();
        }
    }
}

} // namespace ondrix::konfa
