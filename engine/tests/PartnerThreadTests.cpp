// Tests of the thread that runs one half of a two-way job beside its caller.
#include "engine/binary/PartnerThread.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// Each half of a job runs once, on its own thread, both are done when RunBoth returns, and an exception
// of either half reaches the caller only after both ended; the thread serves job after job.

namespace ondrix::konfa::engine {
namespace {

TEST(PartnerThreadTest, RunsBothHalvesOfEveryJobOnTwoThreads) {
    PartnerThread partner;
    std::vector<int> ownRuns(500, 0);
    std::vector<int> otherRuns(500, 0);
    for (size_t job = 0; job < ownRuns.size(); ++job) {
        std::thread::id ownThread;
        std::thread::id otherThread;
        partner.RunBoth(
            [&] {
                ownThread = std::this_thread::get_id();
                ++ownRuns[job];
            },
            [&] {
                otherThread = std::this_thread::get_id();
                ++otherRuns[job];
            });
        // Both halves are done and seen here: no lock needed.
        ASSERT_EQ(ownRuns[job], 1);
        ASSERT_EQ(otherRuns[job], 1);
        ASSERT_EQ(ownThread, std::this_thread::get_id());
        ASSERT_NE(otherThread, ownThread);
    }
}

bool HasSignalStack() {
    stack_t current{};
    return sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0 && current.ss_size > 0;
}

TEST(PartnerThreadTest, ThePartnerThreadHasAnAlternateSignalStack) {
    // The calling thread keeps what it had (a sanitizer runtime may give the main thread a stack of its own).
    const bool before = HasSignalStack();
    PartnerThread partner;
    bool own = !before;
    bool other = false;
    partner.RunBoth([&] { own = HasSignalStack(); }, [&] { other = HasSignalStack(); });
    EXPECT_TRUE(other);
    EXPECT_EQ(own, before);
}

TEST(PartnerThreadTest, AnExceptionOfEitherHalfReachesTheCallerOnceBothEnded) {
    struct Case {
        const char* name;
        bool ownThrows;
        bool otherThrows;
        const char* expected; // the message the caller sees
    };
    const Case cases[] = {
        {"own half", true, false, "own"},
        {"other half", false, true, "other"},
        {"both: the caller's", true, true, "own"},
    };
    PartnerThread partner;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> otherEnded{false};
        std::string caught;
        try {
            partner.RunBoth(
                [&] {
                    if (c.ownThrows) {
                        throw std::runtime_error("own");
                    }
                },
                [&] {
                    // Long enough that the caller's half is over first.
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    otherEnded = true;
                    if (c.otherThrows) {
                        throw std::runtime_error("other");
                    }
                });
        } catch (const std::runtime_error& error) {
            caught = error.what();
            EXPECT_TRUE(otherEnded.load());
        }
        EXPECT_EQ(caught, c.expected);
        // The thread serves the next job as before.
        int runs = 0;
        partner.RunBoth([] {}, [&] { ++runs; });
        EXPECT_EQ(runs, 1);
    }
}

} // namespace
} // namespace ondrix::konfa::engine
