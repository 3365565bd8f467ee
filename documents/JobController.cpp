// Running comparison jobs and handing their results and questions to the user interface.
#include "documents/JobController.h"

#include "documents/UiMailbox.h"
#include "documents/UserQuestions.h"
#include "foundation/Exceptions.h"
#include "foundation/MessageFormatter.h"
#include "platform/crash/WorkerSignalStacks.h"

#include <algorithm>
#include <csignal>
#include <system_error>
#include <unistd.h>

// Workers are joined, never detached while the controller lives: a reaped job's thread has only its
// last steps left, and shut-down waits for the rest, so no worker outlives what it uses.

namespace ondrix::konfa {

namespace {

// Shared by StartJob and the worker: the event's Set may still be running in the worker when StartJob,
// woken by it, returns, so the block must outlive both.
struct StartBlock {
    base::CEventSemaphore started{false};
    std::shared_ptr<ComparisonInfo> job;
    uint32_t threadId = 0;
};

} // namespace

// Workers reach the controller only through this pointer, read under the shared mutex; ShutDown
// sets it to null to cut them off.
JobControllerBase::JobControllerBase() : m_shared(std::make_shared<Shared>()) {
    m_shared->controller = this;
}

JobControllerBase::~JobControllerBase() {
    ShutDown();
}

uint32_t JobControllerBase::CurrentThreadId() {
    return static_cast<uint32_t>(::gettid());
}

void JobControllerBase::SetDelegate(JobControllerBaseDelegate* delegate) {
    std::lock_guard lock(m_shared->mutex);
    m_delegate = delegate;
}

size_t JobControllerBase::GetListedJobCount() {
    std::lock_guard lock(m_shared->mutex);
    return m_running.size();
}

// The mutex is held from the new entry to the return. The worker may begin its body meanwhile, but
// it needs the mutex to report its end, so even a very short job completes only after its thread
// id is recorded and the delegate has heard OnJobStarted.
int JobControllerBase::StartJob(ComparisonOwner* owner, JobProcedure procedure,
                                std::shared_ptr<DiffInfo> job) {
    std::lock_guard lock(m_shared->mutex);
    auto record = std::make_shared<ComparisonInfo>(m_nextJobId, owner, std::move(job));
    auto block = std::make_shared<StartBlock>();
    block->job = record;
    auto& entry = m_running.emplace_back();
    entry.job = record;
    try {
        if (m_failNextThreadCreation) {
            m_failNextThreadCreation = false;
            throw std::system_error(EAGAIN, std::generic_category());
        }
        // Captures the shared block, not the controller: a worker left behind at shut-down may
        // outlive it.
        entry.worker =
            std::thread([shared = m_shared, start = block, procedure = std::move(procedure)]() mutable {
                // A stack overflow here or in the pool's workers still reaches the crash handler.
                platform::CrashSignalStack signalStack;
                platform::WorkerSignalStacks workerStacks;
                auto info = start->job;
                start->threadId = CurrentThreadId();
                // Has to come before anything that takes the shared mutex, because StartJob holds
                // that mutex while it waits for this signal.
                start->started.Set();
                start.reset();
                try {
                    procedure(info);
                } catch (...) {
                    // A body reports its own failures in its description; what escapes ends the job the same.
                }
                // One hold covers the null check and the report, so ShutDown cannot clear the
                // pointer between them. OnJobComplete locks again, which the recursive mutex
                // allows.
                std::lock_guard lock(shared->mutex);
                if (shared->controller) {
                    shared->controller->OnJobComplete(info->GetJobId());
                }
                shared->completed.notify_all();
            });
    } catch (const std::system_error& failure) {
        m_running.pop_back();
        if (m_questions) {
            int error = failure.code().value();
            auto text =
                base::MessageFormatter(
                    u"[comparison] thread creation failed unexpectedly.\nerrno = %1 _doserror = 0x%2 (%3)")
                    .Arg(int32_t{error})
                    .ArgHex(static_cast<uint32_t>(error), 0)
                    .Arg(int32_t{error})
                    .Str();
            m_questions->Ask(text, MessageButtons::Ok, MessageIcon::Warning, 0);
        }
        return 0;
    }
    block->started.Wait();
    entry.threadId = block->threadId;
    if (m_delegate) {
        m_delegate->OnJobStarted(owner);
    }
    // The number moves on only after a start that worked: the first job gets 1, and a failed start
    // leaves its number to the next job.
    return m_nextJobId++;
}

// Takes the finished entries out under the lock, then joins and calls the owners without it, so
// other workers can report meanwhile. Both lists are local, so an owner that starts or reaps jobs
// from its callback does not disturb this pass.
void JobControllerBase::ReapCompletedJobs() {
    std::vector<std::shared_ptr<ComparisonInfo>> collected;
    std::vector<std::thread> ended;
    {
        std::lock_guard lock(m_shared->mutex);
        for (int32_t id : m_shared->completedIds) {
            for (auto it = m_running.begin(); it != m_running.end(); ++it) {
                if (it->job->GetJobId() == id) {
                    collected.push_back(std::move(it->job));
                    ended.push_back(std::move(it->worker));
                    m_running.erase(it);
                    break;
                }
            }
        }
        m_shared->completedIds.clear();
    }
    // The worker queued its id as its last step but one.
    for (auto& worker : ended) {
        if (worker.joinable()) {
            worker.join();
        }
    }
    for (auto& record : collected) {
        // A cancelled job's owner pointer is not followed, and CancelJob and CancelAllJobs have
        // already told the delegate.
        if (record->IsCancelled()) {
            continue;
        }
        if (auto* owner = record->GetOwner()) {
            owner->OnComparisonComplete(record);
        }
        KickIdle();
        JobControllerBaseDelegate* delegate;
        {
            std::lock_guard lock(m_shared->mutex);
            delegate = m_delegate;
        }
        if (delegate) {
            delegate->OnJobFinished(record->GetOwner());
        }
    }
}

// An id that is not listed, because it was never given out or its job is already reaped, gives
// false at once instead of using up the limit.
bool JobControllerBase::WaitForJob(int id, std::chrono::milliseconds limit) {
    {
        std::unique_lock lock(m_shared->mutex);
        auto listed = std::find_if(m_running.begin(), m_running.end(),
                                   [id](const Entry& entry) { return entry.job->GetJobId() == id; });
        if (listed == m_running.end()) {
            return false;
        }
        auto ended = [this, id] {
            const auto& ids = m_shared->completedIds;
            return std::find(ids.begin(), ids.end(), id) != ids.end();
        };
        // The condition is tested before sleeping, so a job that ended earlier needs no wait. The
        // wait gives up one level of the recursive mutex; a caller already holding it would keep
        // the worker from reporting.
        if (!m_shared->completed.wait_for(lock, limit, ended)) {
            return false;
        }
    }
    ReapCompletedJobs();
    return true;
}

// Cancelling sets a flag; the entry stays listed until its worker has ended and is reaped. The
// delegate hears of the finish now, and once, since a second call finds the flag set.
void JobControllerBase::CancelJob(int id) {
    std::lock_guard lock(m_shared->mutex);
    for (auto& entry : m_running) {
        if (entry.job->GetJobId() == id) {
            if (!entry.job->IsCancelled()) {
                entry.job->Abandon();
                if (m_delegate) {
                    m_delegate->OnJobFinished(entry.job->GetOwner());
                }
            }
            return;
        }
    }
}

// Flags every listed job before waiting, including those that ended but were not reaped yet, so
// their results are dropped too. The wait runs outside the lock because the workers need it to
// report.
void JobControllerBase::CancelAllJobs() {
    {
        std::lock_guard lock(m_shared->mutex);
        for (auto& entry : m_running) {
            if (!entry.job->IsCancelled()) {
                entry.job->Abandon();
                if (m_delegate) {
                    m_delegate->OnJobFinished(entry.job->GetOwner());
                }
            }
        }
    }
    WaitForJobs();
}

// A job that is no longer listed counts as cancelled; IsThreadJobCancelled treats a thread without
// a listed job the same way.
bool JobControllerBase::IsJobCancelled(int id) {
    auto info = GetJobInfo(id);
    return !info || info->IsCancelled();
}

std::shared_ptr<ComparisonInfo> JobControllerBase::GetJobInfo(int id) {
    std::lock_guard lock(m_shared->mutex);
    for (auto& entry : m_running) {
        if (entry.job->GetJobId() == id) {
            return entry.job;
        }
    }
    return {};
}

bool JobControllerBase::IsThreadJobCancelled(uint32_t threadId) {
    auto info = GetThreadJobInfo(threadId);
    return !info || info->IsCancelled();
}

std::shared_ptr<ComparisonInfo> JobControllerBase::GetThreadJobInfo(uint32_t threadId) {
    std::lock_guard lock(m_shared->mutex);
    for (auto& entry : m_running) {
        if (entry.threadId == threadId) {
            return entry.job;
        }
    }
    return {};
}

// A cancelled job whose worker still runs is not counted here, though GetListedJobCount includes
// it.
bool JobControllerBase::HasActiveJobs() {
    std::lock_guard lock(m_shared->mutex);
    for (auto& entry : m_running) {
        if (!entry.job->IsCancelled()) {
            return true;
        }
    }
    return false;
}

bool JobControllerBase::WaitForJobs() {
    // One deadline serves all jobs. With a limit of 30 seconds and workers ending after 10, 20 and
    // 35, the first two are reaped and the call returns false at 30.
    auto deadline = std::chrono::steady_clock::now() + m_shutdownLimit;
    for (;;) {
        ReapCompletedJobs();
        std::unique_lock lock(m_shared->mutex);
        if (m_running.empty()) {
            return true;
        }
        if (!m_shared->completed.wait_until(lock, deadline,
                                            [this] { return !m_shared->completedIds.empty(); })) {
            return false;
        }
    }
}

void JobControllerBase::ShutDown() {
    if (m_shutDown) {
        return;
    }
    m_shutDown = true;
    {
        // Cleared first, so the cancelling below no longer calls the delegate.
        std::lock_guard lock(m_shared->mutex);
        m_delegate = nullptr;
    }
    CancelAllJobs();
    std::list<Entry> left;
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->controller = nullptr;
        // What is still listed must be taken out and detached, since destroying a joinable
        // std::thread ends the program.
        left.swap(m_running);
        m_shared->completedIds.clear();
    }
    for (auto& entry : left) {
        if (entry.worker.joinable()) {
            // Past the limit: the worker keeps only its record and the shared block alive.
            entry.worker.detach();
        }
    }
}

JobController::JobController(IUiMailbox* mailbox)
    : m_mailbox(mailbox), m_alive(std::make_shared<JobController*>(this)) {}

JobController::~JobController() {
    // Before this object's overrides become unreachable.
    ShutDown();
    m_alive.reset();
}

void JobController::SetMailbox(IUiMailbox* mailbox) {
    std::lock_guard lock(m_shared->mutex);
    m_mailbox = mailbox;
}

// Queues the id, then wakes a waiting UI thread and posts a reap. Whichever reaps first takes the
// id, and the other finds nothing to do. Without a mailbox the completion stays queued until a
// reap or a wait is called for.
void JobController::OnJobComplete(int id) {
    IUiMailbox* mailbox;
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->completedIds.push_back(id);
        mailbox = m_mailbox;
    }
    m_shared->completed.notify_all();
    if (mailbox) {
        mailbox->Post([alive = std::weak_ptr<JobController*>(m_alive)] {
            if (auto controller = alive.lock()) {
                (*controller)->ReapCompletedJobs();
            }
        });
    }
}

void JobController::KickIdle() {
    IUiMailbox* mailbox;
    {
        std::lock_guard lock(m_shared->mutex);
        mailbox = m_mailbox;
    }
    // Posted rather than called, so the idle pass stays out of the running reap. The handler is
    // tested again when the call is drained, as it may have been cleared by then.
    if (mailbox && onKickIdle) {
        mailbox->Post([alive = std::weak_ptr<JobController*>(m_alive)] {
            if (auto controller = alive.lock(); controller && (*controller)->onKickIdle) {
                (*controller)->onKickIdle();
            }
        });
    }
}

} // namespace ondrix::konfa
