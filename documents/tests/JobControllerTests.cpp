// The job controller with this test as its UI thread: results, questions, cancelling and owners.
#include "documents/JobController.h"
#include "documents/UiMailbox.h"
#include "documents/UserQuestions.h"

#include <gtest/gtest.h>
#include <tbb/parallel_for.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

// The controller with this test as its UI thread: completions arrive as posted calls that the test drains.

namespace ondrix::konfa {
namespace {

using namespace std::chrono_literals;

// The payload the jobs work on. The result starts at 0, so 42 shows that WaitingBody ran to its
// end. It is atomic because the worker writes it and the test thread reads it.
struct CountingJob : DiffInfo {
    std::atomic<int> result{0};
};

// Keeps the ids in the order they were handed over. The mailbox must be set before the first
// completion, because the callback dereferences it.
struct RecordingOwner : ComparisonOwner {
    TestUiMailbox* mailbox = nullptr;
    std::vector<int> completed;
    bool calledOnUiThread = true;
    void OnComparisonComplete(const std::shared_ptr<ComparisonInfo>& info) override {
        // Once false, the flag stays false, so a single call from another thread is still seen
        // after later calls on the right one.
        calledOnUiThread = calledOnUiThread && mailbox->IsUiThread();
        completed.push_back(info->GetJobId());
    }
};

struct RecordingDelegate : JobControllerBaseDelegate {
    int started = 0;
    int finished = 0;
    void OnJobStarted(const void*) override { ++started; }
    void OnJobFinished(const void*) override { ++finished; }
};

// Answers Ok at once, so a question never holds up a test, and keeps the text for checking.
struct ScriptedQuestions : IUserQuestions {
    std::vector<std::u16string> shown;
    MessageAnswer Ask(const std::u16string& text, MessageButtons, MessageIcon, uint32_t) override {
        shown.push_back(text);
        return MessageAnswer::Ok;
    }
};

// A job body that waits for the test to let it go, polling cancellation as the engines do.
struct Gate {
    std::promise<void> open;
    // Declared after the promise because its initialiser takes the future from it, and members are
    // initialised in declaration order. The future is shared so that many workers can wait on one
    // gate. A gate opens once and stays open, so jobs started later pass straight through.
    std::shared_future<void> opened = open.get_future().share();
};

// The body shares ownership of the gate, but sawCancel is a plain pointer: the counter must
// outlive the worker. It is raised only when the body leaves because of a cancellation.
JobProcedure WaitingBody(std::shared_ptr<Gate> gate, std::atomic<int>* sawCancel = nullptr) {
    return [gate, sawCancel](const std::shared_ptr<ComparisonInfo>& info) {
        // The gate is looked at before the cancel flag. A job that is cancelled while its gate is
        // already open therefore runs to the end, stores 42 and does not count as having seen the
        // cancel.
        while (gate->opened.wait_for(1ms) != std::future_status::ready) {
            if (info->IsAbandoned()) {
                if (sawCancel) {
                    ++*sawCancel;
                }
                return;
            }
        }
        info->ReportProgress(100);
        // The cast is unchecked, so a job started with this body must carry a CountingJob.
        static_cast<CountingJob&>(*info->GetJob()).result = 42;
    };
}

// Drains the box until `done` holds or the time is up.
template <class Done> bool DrainUntil(TestUiMailbox& box, Done done) {
    auto deadline = std::chrono::steady_clock::now() + 20s;
    // The condition is tested before the clock and before any draining: if it holds already,
    // nothing is run from the box. A false return means that 20 seconds went by without it.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        // The result is ignored on purpose. The wait only keeps the loop from spinning, and the
        // condition is tested again every 10 ms or so even when nothing was posted.
        box.WaitForPost(10ms);
        box.Drain();
    }
    return true;
}

class JobControllerTest : public ::testing::Test {
protected:
    TestUiMailbox box;
    RecordingOwner owner;
    RecordingDelegate delegate;
    ScriptedQuestions questions;
    // Declared last, so it is destroyed first, while the mailbox, owner, delegate and questions it
    // was given still exist.
    JobController controller{&box};
    void SetUp() override {
        owner.mailbox = &box;
        controller.SetDelegate(&delegate);
        controller.SetUserQuestions(&questions);
    }
};

TEST_F(JobControllerTest, StartProgressAndCompletionReapedOnTheUiThread) {
    auto gate = std::make_shared<Gate>();
    auto job = std::make_shared<CountingJob>();
    int id = controller.StartJob(&owner, WaitingBody(gate), job);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(delegate.started, 1);
    EXPECT_TRUE(controller.HasActiveJobs());
    EXPECT_FALSE(controller.IsJobCancelled(id));
    auto info = controller.GetJobInfo(id);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->GetJob(), job);
    info->SetStatusText(u"reading");
    EXPECT_EQ(info->GetStatusText(), u"reading");

    // From here the worker can finish, but the owner hears of it only when this thread drains the
    // box.
    gate->open.set_value();
    ASSERT_TRUE(DrainUntil(box, [&] { return !owner.completed.empty(); }));
    EXPECT_EQ(owner.completed, std::vector<int>{1});
    EXPECT_TRUE(owner.calledOnUiThread);
    EXPECT_EQ(job->result, 42);
    EXPECT_EQ(info->GetProgress(), 100);
    EXPECT_EQ(delegate.finished, 1);
    EXPECT_FALSE(controller.HasActiveJobs());
    // A reaped id is no longer known.
    EXPECT_TRUE(controller.IsJobCancelled(id));
    EXPECT_FALSE(controller.GetJobInfo(id));
    // The gate is still open, so this job ends at once. Its id is 2: the id of a reaped job is not
    // given out again.
    EXPECT_EQ(controller.StartJob(&owner, WaitingBody(gate), job), 2);
    ASSERT_TRUE(DrainUntil(box, [&] { return owner.completed.size() == 2; }));
}

// Waiting for a job hands its result over on the calling thread, without the posted call; a job still
// running when the limit passes stays listed and is reaped later as usual.
TEST_F(JobControllerTest, AJobWaitedForIsHandedOverAtOnce) {
    auto gate = std::make_shared<Gate>();
    auto job = std::make_shared<CountingJob>();
    int id = controller.StartJob(&owner, WaitingBody(gate), job);
    // The gate is closed, so the body cannot have ended, and a zero limit makes this a mere check
    // that returns false.
    EXPECT_FALSE(controller.WaitForJob(id, 0ms)) << "still running";
    EXPECT_TRUE(owner.completed.empty());
    EXPECT_EQ(controller.GetListedJobCount(), 1u);

    gate->open.set_value();
    ASSERT_TRUE(controller.WaitForJob(id, 60s));
    EXPECT_EQ(owner.completed, std::vector<int>{id}) << "handed over before anything was drained";
    EXPECT_TRUE(owner.calledOnUiThread);
    EXPECT_EQ(job->result, 42);
    EXPECT_EQ(delegate.finished, 1);
    EXPECT_EQ(controller.GetListedJobCount(), 0u);
    // The completion's posted call finds nothing left to hand over.
    box.Drain();
    EXPECT_EQ(owner.completed, std::vector<int>{id});
    EXPECT_EQ(delegate.finished, 1);
    // A job reaped already, or never started, is not waited for.
    EXPECT_FALSE(controller.WaitForJob(id, 60s));
    EXPECT_FALSE(controller.WaitForJob(999, 60s));

    // A job cancelled while waited for ends without handing over a result.
    auto second = std::make_shared<Gate>();
    std::atomic<int> sawCancel{0};
    int cancelled =
        controller.StartJob(&owner, WaitingBody(second, &sawCancel), std::make_shared<CountingJob>());
    // The second gate is never opened, so cancelling is the only way out of the body. That makes
    // the count of exactly 1 certain once the wait has returned.
    controller.CancelJob(cancelled);
    // True says that the job has ended, not that a result was handed over: the owner's list still
    // holds only the first id. The wait also keeps the local counter alive for as long as the
    // worker may touch it.
    EXPECT_TRUE(controller.WaitForJob(cancelled, 60s));
    EXPECT_EQ(sawCancel, 1);
    EXPECT_EQ(owner.completed, std::vector<int>{id});
    EXPECT_EQ(controller.GetListedJobCount(), 0u);
}

TEST_F(JobControllerTest, TheWorkerFindsItsOwnRecordByThreadId) {
    std::promise<std::shared_ptr<ComparisonInfo>> seen;
    auto gate = std::make_shared<Gate>();
    int id = controller.StartJob(
        &owner,
        [&](const std::shared_ptr<ComparisonInfo>&) {
            // The gate opens only after StartJob has returned, so the lookup runs when the job is
            // sure to be listed. The promise then carries the record back to the test thread.
            gate->opened.wait();
            seen.set_value(controller.GetThreadJobInfo(JobControllerBase::CurrentThreadId()));
        },
        std::make_shared<CountingJob>());
    gate->open.set_value();
    auto found = seen.get_future().get();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->GetJobId(), id);
    // The test thread runs no job. A thread without a record counts as cancelled, just as an
    // unknown id does.
    EXPECT_TRUE(controller.IsThreadJobCancelled(JobControllerBase::CurrentThreadId()));
    // The body holds references to locals of this test, so the job is seen through to its
    // completion before they go.
    ASSERT_TRUE(DrainUntil(box, [&] { return owner.completed.size() == 1; }));
}

TEST_F(JobControllerTest, CancelledBeforeCompletionIsReapedSilently) {
    auto gate = std::make_shared<Gate>();
    std::atomic<int> sawCancel{0};
    int id = controller.StartJob(&owner, WaitingBody(gate, &sawCancel), std::make_shared<CountingJob>());
    controller.CancelJob(id);
    controller.CancelJob(id); // told once only
    // The delegate is told when the job is cancelled, not when it is reaped. The count is still 1
    // after the second cancel here and after the reaping below.
    EXPECT_EQ(delegate.finished, 1);
    EXPECT_TRUE(controller.IsJobCancelled(id));
    EXPECT_FALSE(controller.HasActiveJobs());
    EXPECT_EQ(controller.GetListedJobCount(), 1u); // listed until reaped
    // The owner is not called for a cancelled job, so the listed count is what shows that the
    // reaping took place.
    ASSERT_TRUE(DrainUntil(box, [&] { return controller.GetListedJobCount() == 0; }));
    EXPECT_EQ(sawCancel, 1);
    EXPECT_TRUE(owner.completed.empty());
    EXPECT_EQ(delegate.finished, 1);
}

TEST_F(JobControllerTest, CancelAfterCompletionBeforeReapingDropsTheResult) {
    std::atomic<bool> ran{false};
    int id = controller.StartJob(
        &owner, [&](const std::shared_ptr<ComparisonInfo>&) { ran = true; }, std::make_shared<CountingJob>());
    // Waits for the completion to be posted without running it. The job has then finished but is
    // still listed, which is the moment at which the cancel has to arrive; draining first would
    // deliver the result.
    ASSERT_TRUE(box.WaitForPost(20s));
    controller.CancelJob(id);
    box.Drain();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(owner.completed.empty());
    EXPECT_EQ(controller.GetListedJobCount(), 0u);
    // Cancelling after reaping does nothing.
    controller.CancelJob(id);
    EXPECT_EQ(delegate.finished, 1);
}

// Whether the calling thread has an alternate signal stack, on which a stack overflow can still be handled.
bool HasSignalStack() {
    stack_t current{};
    // With a null first argument sigaltstack changes nothing and only reports the current stack.
    // SS_DISABLE is set when the thread has none.
    return sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0 && current.ss_size > 0;
}

TEST_F(JobControllerTest, TheJobThreadAndThePoolWorkersOfItsParallelWorkHaveSignalStacks) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the task library's own splitting is not built for ThreadSanitizer, which reports it";
#endif
    // A sanitizer runtime may give the test's own thread a stack; the jobs must leave it as it was.
    const bool before = HasSignalStack();
    std::mutex mutex;
    std::map<std::thread::id, bool> threads;
    controller.StartJob(
        &owner,
        [&](const std::shared_ptr<ComparisonInfo>&) {
            tbb::parallel_for(0, 64, [&](int) {
                bool has = HasSignalStack();
                // Keeps one thread from finishing all the work before others join in: alone it
                // would need at least 64 times 2 ms, or 128 ms.
                std::this_thread::sleep_for(2ms);
                std::lock_guard lock(mutex);
                // A thread that runs several iterations is entered once, with its first answer.
                // The lock is needed because the iterations run on several threads at the same
                // time.
                threads.emplace(std::this_thread::get_id(), has);
            });
        },
        std::make_shared<CountingJob>());
    ASSERT_TRUE(DrainUntil(box, [&] { return owner.completed.size() == 1; }));
    std::lock_guard lock(mutex);
    for (const auto& [thread, has] : threads) {
        EXPECT_TRUE(has);
    }
    // With a single processor all the work may rightly stay on one thread, so the number of
    // threads is checked only when there are more.
    if (std::thread::hardware_concurrency() > 1) {
        EXPECT_GT(threads.size(), 1u) << "the parallel work ran on one thread only";
    }
    // This thread, which started none, keeps what it had.
    EXPECT_EQ(HasSignalStack(), before);
}

// An exception that left a thread's function would end the whole process. The owner is still
// called for this job, and the job leaves the list like one that returned normally.
TEST_F(JobControllerTest, AJobThatThrowsStillCompletes) {
    controller.StartJob(
        &owner, [](const std::shared_ptr<ComparisonInfo>&) { throw std::runtime_error("disk gone"); },
        std::make_shared<CountingJob>());
    ASSERT_TRUE(DrainUntil(box, [&] { return owner.completed.size() == 1; }));
    EXPECT_EQ(controller.GetListedJobCount(), 0u);
}

TEST_F(JobControllerTest, TwoCompletionsAreReapedByTheFirstMessage) {
    std::atomic<int> done{0};
    auto body = [&](const std::shared_ptr<ComparisonInfo>&) { ++done; };
    controller.StartJob(&owner, body, std::make_shared<CountingJob>());
    controller.StartJob(&owner, body, std::make_shared<CountingJob>());
    // Both completions must be posted before any is run. Otherwise the first message might find
    // only one finished job, and the second would have work left.
    while (box.Pending() < 2) {
        box.WaitForPost(10ms);
    }
    ASSERT_TRUE(box.RunOne());
    // The two workers may finish in either order, so only the set of ids is compared.
    std::sort(owner.completed.begin(), owner.completed.end());
    EXPECT_EQ(owner.completed, (std::vector<int>{1, 2}));
    ASSERT_TRUE(box.RunOne()); // finds an empty queue
    EXPECT_EQ(owner.completed.size(), 2u);
    EXPECT_EQ(done, 2);
}

TEST_F(JobControllerTest, ManyConcurrentJobs) {
    constexpr int count = 64;
    auto gate = std::make_shared<Gate>();
    std::vector<std::shared_ptr<CountingJob>> jobs;
    for (int i = 0; i < count; ++i) {
        jobs.push_back(std::make_shared<CountingJob>());
        EXPECT_EQ(controller.StartJob(&owner, WaitingBody(gate), jobs.back()), i + 1);
    }
    EXPECT_EQ(delegate.started, count);
    // Cancel every other job while they all run.
    for (int id = 2; id <= count; id += 2) {
        // All gates are closed, so these are cancelled while running: the 32 even ids from 2 to
        // 64.
        controller.CancelJob(id);
    }
    gate->open.set_value();
    // Waits for the list to empty rather than for 32 results, because cancelled jobs also stay
    // listed until they are reaped.
    ASSERT_TRUE(DrainUntil(box, [&] { return controller.GetListedJobCount() == 0; }));
    ASSERT_EQ(owner.completed.size(), size_t{count / 2});
    std::sort(owner.completed.begin(), owner.completed.end());
    for (int i = 0; i < count / 2; ++i) {
        // The odd ids are left: i = 0 gives 1 and i = 31 gives 63. Ids start at 1 and the vector
        // at 0, so job 2i + 1 sits at index 2i.
        EXPECT_EQ(owner.completed[i], 2 * i + 1);
        EXPECT_EQ(jobs[2 * i]->result, 42);
    }
    // All 64 are reported finished, once each: the 32 cancelled ones and the 32 that completed.
    EXPECT_EQ(delegate.finished, count);
}

TEST_F(JobControllerTest, FailedThreadCreationWarnsAndUsesNoId) {
    controller.FailNextThreadCreation();
    EXPECT_EQ(
        controller.StartJob(&owner, WaitingBody(std::make_shared<Gate>()), std::make_shared<CountingJob>()),
        0);
    ASSERT_EQ(questions.shown.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this tests the prefix.
    // The error number that follows it is left open.
    EXPECT_EQ(questions.shown[0].rfind(u"[comparison] thread creation failed unexpectedly.\nerrno = ", 0),
              0u);
    EXPECT_EQ(delegate.started, 0);
    EXPECT_EQ(controller.GetListedJobCount(), 0u);
    auto gate = std::make_shared<Gate>();
    gate->open.set_value();
    // The failed start returned 0 and used up no id, so the first job that really starts gets 1.
    EXPECT_EQ(controller.StartJob(&owner, WaitingBody(gate), std::make_shared<CountingJob>()), 1);
    ASSERT_TRUE(DrainUntil(box, [&] { return owner.completed.size() == 1; }));
}

TEST_F(JobControllerTest, WaitForJobsReturnsAtOnceWhenNothingIsListed) {
    auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(controller.WaitForJobs());
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
}

TEST_F(JobControllerTest, ShutDownCancelsAndWaitsUntilWorkersHaveEnded) {
    auto gate = std::make_shared<Gate>();
    std::atomic<int> sawCancel{0};
    // The worker uses an object that dies with the test; it must have ended before that.
    for (int i = 0; i < 8; ++i) {
        controller.StartJob(&owner, WaitingBody(gate, &sawCancel), std::make_shared<CountingJob>());
    }
    // Taken away before the cancelling, so the delegate hears nothing of the eight jobs ending.
    controller.SetDelegate(nullptr);
    // The gate stays closed and the box is not drained before the checks. A count of 8 and an
    // empty list therefore show that this call itself waited for the workers and reaped them.
    controller.CancelAllJobs();
    EXPECT_EQ(sawCancel, 8);
    EXPECT_EQ(controller.GetListedJobCount(), 0u);
    EXPECT_TRUE(owner.completed.empty());
    box.Drain(); // the posted reaps find nothing
    EXPECT_TRUE(owner.completed.empty());
}

TEST(JobControllerShutDown, AWorkerPastTheLimitIsCutOffFromTheController) {
    TestUiMailbox box;
    RecordingOwner owner;
    owner.mailbox = &box;
    auto gate = std::make_shared<Gate>();
    {
        JobController controller(&box);
        // The limit is far shorter than the body's wait, so the destructor at the end of this
        // block gives up while the worker is still running.
        controller.SetShutdownLimit(50ms);
        // A body that ignores cancellation until the gate opens.
        controller.StartJob(
            &owner, [gate](const std::shared_ptr<ComparisonInfo>&) { gate->opened.wait(); },
            std::make_shared<CountingJob>());
    }
    // The controller is gone; the worker ends later and must touch nothing of it.
    gate->open.set_value();
    // Gives the worker time to end, so that anything it might still post is in the box before the
    // drain.
    std::this_thread::sleep_for(100ms);
    box.Drain();
    EXPECT_TRUE(owner.completed.empty());
}

TEST(ComparisonInfo, CancellationIsFinalAndProgressIsStored) {
    ComparisonInfo info(-1, nullptr, nullptr);
    // The engines see the record through this interface. What is reported or abandoned here must
    // show in the same object.
    engine::AbandonedAdvisor& advisor = info;
    EXPECT_FALSE(advisor.IsAbandoned());
    advisor.ReportProgress(37);
    EXPECT_EQ(info.GetProgress(), 37);
    advisor.Abandon();
    EXPECT_TRUE(advisor.IsAbandoned());
    EXPECT_TRUE(info.GetStatusText().empty());
}

} // namespace
} // namespace ondrix::konfa
