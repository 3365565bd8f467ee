// A report written on a job of the job controller, and the progress it shows to the window that waits.
#include "reports/ReportJob.h"

#include "foundation/MessageFormatter.h"
#include "foundation/StringIds.h"

#include <algorithm>

namespace ondrix::konfa {

namespace {

// What the generator sees on the worker: the window's Cancel, and the controller's own cancellation of
// every job when the program ends.
class JobProgress : public CReportProgress {
public:
    JobProgress(ReportJobProgress& progress, ComparisonInfo& info) : m_progress(progress), m_info(info) {}

    bool IsCancelled() override { return m_progress.IsCancelled() || m_info.IsCancelled(); }
    void SetProgress(int level, int percent, const std::u16string& text) override {
        m_progress.SetProgress(level, percent, text);
    }
    void ReportError(const std::u16string& text, HRESULT code) override {
        m_progress.ReportError(text, code);
    }

private:
    ReportJobProgress& m_progress;
    ComparisonInfo& m_info;
};

} // namespace

void ReportJobProgress::SetProgress(int level, int percent, const std::u16string& text) {
    const int index = level == 1 ? 1 : 0;
    m_percent[index].store(std::clamp(percent, 0, 100), std::memory_order_release);
    if (index == 1) {
        // A new row of a folder report: its linked report, if any, starts from nothing.
        m_percent[0].store(0, std::memory_order_release);
    } else {
        m_detailShown.store(true, std::memory_order_release);
    }
    if (!text.empty()) {
        std::lock_guard lock(m_mutex);
        m_text = text;
    }
}

void ReportJobProgress::ReportError(const std::u16string& text, HRESULT code) {
    std::lock_guard lock(m_mutex);
    m_errors.push_back({text, code});
}

int ReportJobProgress::GetPercent(int level) const {
    return m_percent[level == 1 ? 1 : 0].load(std::memory_order_acquire);
}

std::u16string ReportJobProgress::GetText() const {
    std::lock_guard lock(m_mutex);
    return m_text;
}

std::vector<ReportJobProgress::Error> ReportJobProgress::TakeErrors() {
    std::lock_guard lock(m_mutex);
    std::vector<Error> errors;
    errors.swap(m_errors);
    return errors;
}

void ReportJobProgress::Finish(bool succeeded) {
    m_succeeded.store(succeeded, std::memory_order_release);
    m_finished.store(true, std::memory_order_release);
}

int StartReportJob(JobControllerBase& jobs, ComparisonOwner* owner,
                   std::shared_ptr<CReportGenerator> generator, std::shared_ptr<ReportJobProgress> progress) {
    auto record = std::make_shared<ReportDiffInfo>(std::move(generator), progress);
    JobProcedure procedure = [](const std::shared_ptr<ComparisonInfo>& info) {
        auto* job = static_cast<ReportDiffInfo*>(info->GetJob().get());
        bool succeeded = false;
        // Finished whatever the generator lets escape, so the window waiting for it always ends.
        struct Finisher {
            ReportJobProgress& progress;
            bool& succeeded;
            ~Finisher() { progress.Finish(succeeded); }
        } finisher{*job->progress, succeeded};
        JobProgress progressOnJob(*job->progress, *info);
        succeeded = job->generator->Generate(progressOnJob);
    };
    int id = jobs.StartJob(owner, std::move(procedure), record);
    if (id == 0) {
        progress->ReportError(base::MessageFormatter(stringid::kReportOutOfMemory).Str(), E_FAIL);
        progress->Finish(false);
    }
    return id;
}

} // namespace ondrix::konfa
