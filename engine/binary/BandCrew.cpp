// Threads that run one job together, each on its own band of the work, meeting between steps.
#include "engine/binary/BandCrew.h"

#include <thread>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace ondrix::konfa::engine {

// The threads meet every few tens of microseconds, so the wait spins; past a few thousand turns the
// thread it waits for has probably lost its core, and the waiter gives its own up.
bool BandMeeting::Meet() {
    const uint32_t generation = m_generation.load(std::memory_order_acquire);
    if (m_arrived.fetch_add(1, std::memory_order_acq_rel) + 1 == m_count) {
        m_arrived.store(0, std::memory_order_relaxed);
        m_generation.store(generation + 1, std::memory_order_release);
        return !m_failed.load(std::memory_order_acquire);
    }
    for (unsigned turn = 0; m_generation.load(std::memory_order_acquire) == generation; ++turn) {
        if (m_failed.load(std::memory_order_acquire)) {
            return false;
        }
        if (turn < 4096) {
#if defined(__x86_64__)
            _mm_pause();
#endif
        } else {
            std::this_thread::yield();
        }
    }
    return !m_failed.load(std::memory_order_acquire);
}

void BandMeeting::Fail() {
    m_failed.store(true, std::memory_order_release);
}

BandCrew::BandCrew(int threads) {
    for (int i = 1; i < threads; ++i) {
        m_helpers.push_back(std::make_unique<PartnerThread>());
    }
}

} // namespace ondrix::konfa::engine
