// Events: manual and automatic reset, how many waiters one set releases, two threads in turn.
#include "platform/Event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using ondrix::platform::Event;

namespace {

// Waits (bounded) until `counter` reaches `value`.
bool Reaches(const std::atomic<int>& counter, int value) {
    // At most 2000 sleeps of 5 ms, so about ten seconds, and it stops as soon as the value is
    // reached.
    for (int i = 0; i < 2000 && counter.load() < value; ++i) {
        std::this_thread::sleep_for(5ms);
    }
    return counter.load() >= value;
}

} // namespace

TEST(Event, ManualResetStaysSetUntilReset) {
    Event event(true);
    // A wait of zero only polls. A new event starts unset unless told otherwise.
    EXPECT_FALSE(event.WaitFor(0ms));
    event.Set();
    EXPECT_TRUE(event.WaitFor(0ms));
    EXPECT_TRUE(event.WaitFor(0ms));
    event.Wait();
    event.Reset();
    EXPECT_FALSE(event.WaitFor(10ms));
}

TEST(Event, AutomaticResetIsConsumedByOneWait) {
    Event event(false);
    event.Set();
    event.Set(); // setting twice still releases one wait
    EXPECT_TRUE(event.WaitFor(0ms));
    EXPECT_FALSE(event.WaitFor(10ms));
    // The second argument makes the event start set. The first wait uses that up, so the poll
    // after it fails.
    Event initially(false, true);
    initially.Wait();
    EXPECT_FALSE(initially.WaitFor(0ms));
}

TEST(Event, PingPongBetweenTwoThreads) {
    // Both events must reset themselves after a wait. If pong stayed set, the next round would not
    // wait for the other thread.
    Event ping;
    Event pong;
    std::atomic<int> turns{0};
    std::thread other([&] {
        for (int i = 0; i < 200; ++i) {
            ping.Wait();
            ++turns;
            pong.Set();
        }
    });
    for (int i = 0; i < 200; ++i) {
        ping.Set();
        ASSERT_TRUE(pong.WaitFor(10s));
        // The other thread counts before it sets pong, so the count is exact here: 1 after the
        // first round.
        EXPECT_EQ(turns.load(), i + 1);
    }
    other.join();
}

TEST(Event, AutomaticResetReleasesOneWaiterPerSet) {
    Event event(false);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i) {
        waiters.emplace_back([&] {
            if (event.WaitFor(30s)) {
                ++released;
            }
        });
    }
    // Gives both threads time to block. A set that came earlier would still be kept for one wait.
    std::this_thread::sleep_for(20ms);
    event.Set();
    ASSERT_TRUE(Reaches(released, 1));
    // Time for a wrongly released second waiter to show itself.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(released.load(), 1);
    event.Set();
    ASSERT_TRUE(Reaches(released, 2));
    for (auto& t : waiters) {
        t.join();
    }
}

TEST(Event, ManualResetReleasesEveryWaiter) {
    Event event(true);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i) {
        waiters.emplace_back([&] {
            event.Wait();
            ++released;
        });
    }
    // No pause is needed first: the event stays set, so threads that arrive late pass as well.
    event.Set();
    for (auto& t : waiters) {
        t.join();
    }
    EXPECT_EQ(released.load(), 4);
}
