// Running comparison jobs and handing their results and questions to the user interface.
#pragma once

#include "engine/EngineBase.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Comparison jobs: one worker thread per job, started with a handshake, cancelled cooperatively through
// its record, and handed back to its owner on the UI thread when the UI thread reaps the completion.

namespace ondrix::konfa {

class IUiMailbox;
class IUserQuestions;

// A job's description; the worker writes its result into it, the UI thread reads it after completion.
class DiffInfo {
public:
    virtual ~DiffInfo() = default;
};

class ComparisonInfo;

class ComparisonOwner {
public:
    virtual ~ComparisonOwner() = default;
    virtual void OnComparisonComplete(const std::shared_ptr<ComparisonInfo>& info) = 0;
};

class JobControllerBaseDelegate {
public:
    virtual ~JobControllerBaseDelegate() = default;
    virtual void OnJobStarted(const void* owner) = 0;
    virtual void OnJobFinished(const void* owner) = 0;
};

// One job's record; it is also the engines' cancellation and progress advisor.
class ComparisonInfo : public engine::AbandonedAdvisor {
public:
    ComparisonInfo(int32_t jobId, ComparisonOwner* owner, std::shared_ptr<DiffInfo> job)
        : m_owner(owner), m_jobId(jobId), m_job(std::move(job)) {}

    bool IsAbandoned() override { return m_cancelled.load(std::memory_order_acquire); }
    void ReportProgress(int percent) override { m_progress.exchange(percent); }
    void Abandon() override { m_cancelled.store(true, std::memory_order_release); }

    void SetStatusText(const std::u16string& text) {
        std::lock_guard lock(m_mutex);
        m_statusText = text;
    }
    std::u16string GetStatusText() const {
        std::lock_guard lock(m_mutex);
        return m_statusText;
    }
    int32_t GetProgress() const { return m_progress.load(); }
    bool IsCancelled() const { return m_cancelled.load(std::memory_order_acquire); }
    ComparisonOwner* GetOwner() const { return m_owner; }
    int32_t GetJobId() const { return m_jobId; }
    const std::shared_ptr<DiffInfo>& GetJob() const { return m_job; }
    // Job bodies may guard with it what of their description the UI thread reads while they run.
    std::recursive_mutex& GetMutex() const { return m_mutex; }

private:
    std::u16string m_statusText;
    std::atomic<int32_t> m_progress{0};
    mutable std::recursive_mutex m_mutex;
    ComparisonOwner* m_owner;
    int32_t m_jobId;
    std::shared_ptr<DiffInfo> m_job;
    std::atomic<bool> m_cancelled{false};
};

// A job body: runs on its worker thread with the job's record. The controller signals the start, catches
// what the body lets escape and reports the completion exactly once, so a body need not.
using JobProcedure = std::function<void(const std::shared_ptr<ComparisonInfo>& info)>;

class JobControllerBase {
public:
    JobControllerBase();
    virtual ~JobControllerBase();
    JobControllerBase(const JobControllerBase&) = delete;
    JobControllerBase& operator=(const JobControllerBase&) = delete;

    // UI thread. Returns the new job's id, or 0 when no worker could be started.
    int StartJob(ComparisonOwner* owner, JobProcedure procedure, std::shared_ptr<DiffInfo> job);
    // UI thread: hands every completed job to its owner (unless cancelled).
    void ReapCompletedJobs();
    // UI thread: waits until the job has ended or the limit has passed; once it has ended, every
    // completed job is handed to its owner at once. True when the job had ended.
    bool WaitForJob(int id, std::chrono::milliseconds limit);

    virtual void CancelJob(int id);
    virtual void CancelAllJobs();
    virtual bool IsJobCancelled(int id);
    virtual std::shared_ptr<ComparisonInfo> GetJobInfo(int id);
    virtual bool IsThreadJobCancelled(uint32_t threadId);
    virtual std::shared_ptr<ComparisonInfo> GetThreadJobInfo(uint32_t threadId);
    virtual bool HasActiveJobs();
    // Worker thread.
    virtual void OnJobComplete(int id) = 0;
    virtual void KickIdle() = 0;
    // UI thread, at shut-down: reaps completions until no job is listed or the limit has passed; true
    // when every worker has ended.
    virtual bool WaitForJobs();

    void SetDelegate(JobControllerBaseDelegate* delegate);
    void SetUserQuestions(IUserQuestions* questions) { m_questions = questions; }
    // How long shut-down waits for workers to end before it leaves them.
    void SetShutdownLimit(std::chrono::milliseconds limit) { m_shutdownLimit = limit; }
    size_t GetListedJobCount();
    // The id the system gives the calling thread (what GetThreadJobInfo takes).
    static uint32_t CurrentThreadId();

    // Lets tests see what a failed worker start does without exhausting the system's threads.
    void FailNextThreadCreation() { m_failNextThreadCreation = true; }

protected:
    // What a worker shares with the controller. It outlives the controller when a worker is left
    // running at shut-down, so a late worker never touches a destroyed controller.
    struct Shared {
        std::recursive_mutex mutex;
        std::condition_variable_any completed;
        std::vector<int32_t> completedIds;
        JobControllerBase* controller = nullptr;
    };
    struct Entry {
        uint32_t threadId = 0;
        std::shared_ptr<ComparisonInfo> job;
        std::thread worker;
    };

    // Cancels every job, waits for the workers within the limit, then cuts the workers off from the
    // controller; workers still running are left to end on their own.
    void ShutDown();

    std::shared_ptr<Shared> m_shared;
    std::list<Entry> m_running;
    int32_t m_nextJobId = 1;
    JobControllerBaseDelegate* m_delegate = nullptr;
    IUserQuestions* m_questions = nullptr;
    std::chrono::milliseconds m_shutdownLimit{std::chrono::seconds(30)};
    bool m_failNextThreadCreation = false;
    bool m_shutDown = false;
};

class JobController : public JobControllerBase {
public:
    explicit JobController(IUiMailbox* mailbox = nullptr);
    ~JobController() override;

    void SetMailbox(IUiMailbox* mailbox);
    void OnJobComplete(int id) override;
    void KickIdle() override;
    // Called by the idle kick; the windows set it to run an idle pass.
    std::function<void()> onKickIdle;

private:
    IUiMailbox* m_mailbox;
    // Posted calls hold it weakly, so a call drained after the controller is gone does nothing.
    std::shared_ptr<JobController*> m_alive;
};

} // namespace ondrix::konfa
