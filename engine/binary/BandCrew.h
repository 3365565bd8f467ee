// Threads that run one job together, each on its own band of the work, meeting between steps.
#pragma once

#include "engine/binary/PartnerThread.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// A costly split's half runs its 1,501 rounds one after another, and the next half starts from where it
// ends, so nothing but the rounds themselves can be shared out: the diagonals of each round go to a few
// threads, which meet every few dozen rounds. The caller is one of them; the others do nothing else, for
// the same reason the partner thread does nothing else.

namespace ondrix::konfa::engine {

// Where the threads of a crew wait for each other. Once one of them has failed, every wait returns false
// at once, so that the others give up their job instead of waiting for it.
class BandMeeting {
public:
    explicit BandMeeting(int count) : m_count(count) {}

    // Waits until every thread has come here; false when one of them has failed.
    bool Meet();
    void Fail();

private:
    const int m_count;
    alignas(64) std::atomic<int> m_arrived{0};
    alignas(64) std::atomic<uint32_t> m_generation{0};
    std::atomic<bool> m_failed{false};
};

class BandCrew {
public:
    // A crew of `threads` threads: the caller and threads - 1 of its own, started at the first job.
    explicit BandCrew(int threads);
    BandCrew(const BandCrew&) = delete;
    BandCrew& operator=(const BandCrew&) = delete;

    int Threads() const { return static_cast<int>(m_helpers.size()) + 1; }

    // Runs job(band, meeting) for every band 0 .. Threads() - 1 at once, band 0 here; returns once all
    // have ended. An exception of a band fails the meeting and is raised again here once all have ended.
    template <class Job> void Run(Job&& job) {
        BandMeeting meeting(Threads());
        const auto band = [&job, &meeting](int index) {
            try {
                job(index, meeting);
            } catch (...) {
                meeting.Fail();
                throw;
            }
        };
        RunFrom(0, band);
    }

private:
    template <class Band> void RunFrom(size_t helper, const Band& band) {
        if (helper == m_helpers.size()) {
            band(0);
            return;
        }
        const auto theirs = [&band, helper] { band(static_cast<int>(helper) + 1); };
        const auto rest = [this, &band, helper] { RunFrom(helper + 1, band); };
        m_helpers[helper]->RunBoth(rest, theirs);
    }

    std::vector<std::unique_ptr<PartnerThread>> m_helpers;
};

} // namespace ondrix::konfa::engine
