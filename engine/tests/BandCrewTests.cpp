// Tests of the crew of threads that run one job together, each on its own band, meeting between steps.
#include "engine/binary/BandCrew.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

// Every band runs once per job on a thread of its own (band 0 on the caller), no band passes a meeting
// before all have reached it, and a band that fails lets the others give up at their next meeting instead
// of waiting there for ever; its exception reaches the caller once all have ended.

namespace ondrix::konfa::engine {
namespace {

TEST(BandCrewTest, EveryBandRunsOnItsOwnThreadAndNoneGetsAheadOfAMeeting) {
    for (int threads : {1, 2, 4}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        BandCrew crew(threads);
        ASSERT_EQ(crew.Threads(), threads);
        constexpr int kSteps = 200;
        for (int job = 0; job < 20; ++job) {
            std::vector<std::thread::id> ids(static_cast<size_t>(threads));
            // steps[b] is how many steps band b has finished; at each meeting every band has finished
            // the same number. Plain values, read by the others after a meeting: the meetings order
            // them (ThreadSanitizer checks that).
            std::vector<int> steps(static_cast<size_t>(threads), 0);
            std::atomic<int> behind{0};
            crew.Run([&](int band, BandMeeting& meeting) {
                ids[static_cast<size_t>(band)] = std::this_thread::get_id();
                for (int step = 1; step <= kSteps; ++step) {
                    steps[static_cast<size_t>(band)] = step;
                    ASSERT_TRUE(meeting.Meet());
                    for (const int other : steps) {
                        if (other < step) {
                            behind.fetch_add(1);
                        }
                    }
                    // Nobody writes the next step before everyone has read this one.
                    ASSERT_TRUE(meeting.Meet());
                }
            });
            EXPECT_EQ(behind.load(), 0);
            EXPECT_EQ(ids[0], std::this_thread::get_id());
            EXPECT_EQ(std::set<std::thread::id>(ids.begin(), ids.end()).size(), static_cast<size_t>(threads));
            for (const int done : steps) {
                EXPECT_EQ(done, kSteps);
            }
        }
    }
}

TEST(BandCrewTest, ABandThatFailsReleasesTheOthersAndItsErrorReachesTheCaller) {
    BandCrew crew(3);
    for (int failing = 0; failing < 3; ++failing) {
        SCOPED_TRACE("failing band " + std::to_string(failing));
        std::atomic<int> gaveUp{0};
        EXPECT_THROW(crew.Run([&](int band, BandMeeting& meeting) {
            for (int step = 0; step < 1000; ++step) {
                if (band == failing && step == 10) {
                    throw std::runtime_error("band failed");
                }
                if (!meeting.Meet()) {
                    gaveUp.fetch_add(1);
                    return;
                }
            }
        }),
                     std::runtime_error);
        EXPECT_EQ(gaveUp.load(), 2);
    }
    // The crew serves the next job as before.
    std::atomic<int> ran{0};
    crew.Run([&](int, BandMeeting& meeting) {
        EXPECT_TRUE(meeting.Meet());
        ran.fetch_add(1);
    });
    EXPECT_EQ(ran.load(), 3);
}

} // namespace
} // namespace ondrix::konfa::engine
