// Asking in the background whether locations have earlier versions: order, removal, stopping.
#include "app/VersionsAvailability.h"

#include "documents/UiMailbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <vector>

// The test is the UI thread: answers arrive only when it drains the mailbox.

namespace ondrix::konfa {
namespace {

using namespace std::chrono_literals;

// A gate the file-system stand-in waits at until the test opens it.
class Gate {
public:
    void Open() {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }
    void Pass() {
        std::unique_lock lock(m_mutex);
        ++m_waiting;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
    }
    bool WaitForWaiter(std::chrono::milliseconds limit) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [this] { return m_waiting > 0; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
    int m_waiting = 0;
};

// Drains the mailbox until the count of answers is reached or the time is up.
void DrainUntil(TestUiMailbox& mailbox, const std::vector<VersionsAnswer>& answers, size_t count) {
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (answers.size() < count && std::chrono::steady_clock::now() < deadline) {
        mailbox.WaitForPost(50ms);
        mailbox.Drain();
    }
}

TEST(VersionsAvailability, RequestsAreAnsweredInOrderWithTheirIdsAndAnswers) {
    TestUiMailbox mailbox;
    std::vector<VersionsAnswer> answers;
    IpcOpQueue queue;
    ASSERT_TRUE(queue.Start(
        mailbox, [](const std::u16string& location) { return location.ends_with(u".svn"); },
        [&](const VersionsAnswer& answer) { answers.push_back(answer); }));
    int32_t first = queue.Queue(u"/a/plain.txt");
    int32_t second = queue.Queue(u"/a/kept.svn");
    EXPECT_NE(first, 0);
    EXPECT_NE(first, second);
    DrainUntil(mailbox, answers, 2);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].requestId, first);
    EXPECT_FALSE(answers[0].available);
    EXPECT_EQ(answers[1].requestId, second);
    EXPECT_TRUE(answers[1].available);
    EXPECT_TRUE(queue.Stop(5s));
}

TEST(VersionsAvailability, ARemovedRequestIsNeverAskedAndAFailedQuestionGetsNoAnswer) {
    TestUiMailbox mailbox;
    std::vector<VersionsAnswer> answers;
    std::vector<std::u16string> asked;
    Gate gate;
    IpcOpQueue queue;
    ASSERT_TRUE(queue.Start(
        mailbox,
        [&](const std::u16string& location) {
            if (location == u"first")
                gate.Pass();
            asked.push_back(location);
            if (location == u"broken")
                throw std::runtime_error("the file system failed");
            return true;
        },
        [&](const VersionsAnswer& answer) { answers.push_back(answer); }));
    queue.Queue(u"first");
    ASSERT_TRUE(gate.WaitForWaiter(5s));
    // While the thread is busy: a window asks again for a side, so its older request goes.
    int32_t replaced = queue.Queue(u"replaced");
    queue.Queue(u"broken");
    int32_t last = queue.Queue(u"last");
    queue.Remove(replaced);
    queue.Remove(replaced); // a second removal changes nothing
    gate.Open();
    DrainUntil(mailbox, answers, 2);
    EXPECT_EQ(asked, (std::vector<std::u16string>{u"first", u"broken", u"last"}));
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1].requestId, last);
    EXPECT_TRUE(queue.Stop(5s));
}

TEST(VersionsAvailability, StoppingNeverWaitsForAnAnswerTheUiThreadCannotRunNow) {
    TestUiMailbox mailbox;
    std::atomic<int> delivered{0};
    IpcOpQueue queue;
    ASSERT_TRUE(queue.Start(
        mailbox, [](const std::u16string&) { return true; }, [&](const VersionsAnswer&) { ++delivered; }));
    queue.Queue(u"one");
    queue.Queue(u"two");
    // The thread now waits for the UI thread, which is busy stopping the queue.
    ASSERT_TRUE(mailbox.WaitForPost(5s));
    auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(queue.Stop(5s));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    mailbox.Drain();
    EXPECT_EQ(delivered.load(), 0) << "an answer that arrives after the stop is dropped";
    EXPECT_EQ(queue.GetQueuedCount(), 0u);
}

TEST(VersionsAvailability, AFileSystemThatNeverAnswersCannotHoldUpTheStop) {
    TestUiMailbox mailbox;
    auto gate = std::make_shared<Gate>();
    int delivered = 0;
    {
        IpcOpQueue queue;
        ASSERT_TRUE(queue.Start(
            mailbox,
            [gate](const std::u16string&) {
                gate->Pass();
                return true;
            },
            [&](const VersionsAnswer&) { ++delivered; }));
        queue.Queue(u"slow");
        ASSERT_TRUE(gate->WaitForWaiter(5s));
        auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE(queue.Stop(200ms)) << "the thread is still asking";
        EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    }
    // The thread left behind ends on its own once the file system answers, and delivers nothing.
    gate->Open();
    std::this_thread::sleep_for(100ms);
    mailbox.Drain();
    EXPECT_EQ(delivered, 0);
}

} // namespace
} // namespace ondrix::konfa
