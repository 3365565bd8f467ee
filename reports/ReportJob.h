// A report written on a job of the job controller, and the progress it shows to the window that waits.
#pragma once

#include "documents/JobController.h"
#include "reports/ReportGenerator.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A report written on a job of the job controller: the generator runs on the job's worker while the
// progress window on the UI thread reads the bars and text on its timer and asks for a cancellation. The
// job holds the generator, and the generator the comparison it describes, by shared pointer, so the
// window that asked for the report may close while it is written.

namespace ondrix::konfa {

// The progress of a report on a job: written by the generator on the worker, read by the UI thread.
class ReportJobProgress : public CReportProgress {
public:
    struct Error {
        std::u16string text;
        HRESULT code = S_OK;
    };

    // Worker side.
    bool IsCancelled() override { return m_cancelled.load(std::memory_order_acquire); }
    void SetProgress(int level, int percent, const std::u16string& text) override;
    void ReportError(const std::u16string& text, HRESULT code) override;

    // UI side.
    void Cancel() { m_cancelled.store(true, std::memory_order_release); }
    // The bar of the level (0 detail, 1 overall), 0 to 100.
    int GetPercent(int level) const;
    // Whether the detail bar moved since the overall bar last did (a linked report is being written).
    bool IsDetailShown() const { return m_detailShown.load(std::memory_order_acquire); }
    std::u16string GetText() const;
    std::vector<Error> TakeErrors();
    bool IsFinished() const { return m_finished.load(std::memory_order_acquire); }
    // The generator's answer once finished: true when the report is complete.
    bool Succeeded() const { return m_succeeded.load(std::memory_order_acquire); }

    // Set by the job when the generator has returned.
    void Finish(bool succeeded);

private:
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_succeeded{false};
    std::atomic<bool> m_detailShown{false};
    std::atomic<int> m_percent[2]{0, 0};
    mutable std::mutex m_mutex;
    std::u16string m_text;
    std::vector<Error> m_errors;
};

// The job's record: the generator it runs and the progress it writes.
class ReportDiffInfo : public DiffInfo {
public:
    ReportDiffInfo(std::shared_ptr<CReportGenerator> reportGenerator,
                   std::shared_ptr<ReportJobProgress> jobProgress)
        : generator(std::move(reportGenerator)), progress(std::move(jobProgress)) {}

    const std::shared_ptr<CReportGenerator> generator;
    const std::shared_ptr<ReportJobProgress> progress;
};

// Starts the generator on a job; the owner hears of its end through the controller. Returns the job's id,
// or 0 when no worker could start (the progress is then finished without success and carries the error).
int StartReportJob(JobControllerBase& jobs, ComparisonOwner* owner,
                   std::shared_ptr<CReportGenerator> generator, std::shared_ptr<ReportJobProgress> progress);

} // namespace ondrix::konfa
