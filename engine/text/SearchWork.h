// The work of the inline stage's searches on the calling thread, and the cancellation polls it sets off.
#pragma once

#include "engine/EngineBase.h"

#include <algorithm>
#include <cstdint>
#include <limits>

// The work of the inline stage's searches on the calling thread, and the cancellation polls it sets off.
// A long search (a character comparison, a similarity count, an alignment) adds its steps as it goes: an
// equality test, a 64-character word step of the bit-parallel count, a cell, a memo look-up. Once
// kWorkPerPoll steps have gathered since the last poll the comparison is polled, so a cancellation is
// seen within a fraction of a millisecond of work wherever the time goes. Tests read WorkDone() at each
// poll to check how much work went between two polls.

namespace ondrix::konfa::engine {

// Steps between two polls: about a tenth of a millisecond of searching.
inline constexpr uint64_t kWorkPerPoll = uint64_t{1} << 16;

namespace detail {
inline thread_local uint64_t t_workDone = 0;
inline thread_local uint64_t t_workSincePoll = 0;
} // namespace detail

// The steps counted on this thread so far.
inline uint64_t WorkDone() {
    return detail::t_workDone;
}

// Counts `steps` of work; polls `engine` (null: none) once kWorkPerPoll steps have gathered, which
// throws ExAbandoned when the comparison was abandoned.
inline void AddWork(uint64_t steps, const Abandonable* engine) {
    detail::t_workDone += steps;
    detail::t_workSincePoll += steps;
    if (detail::t_workSincePoll >= kWorkPerPoll) {
        detail::t_workSincePoll = 0;
        if (engine != nullptr) {
            engine->PollAbandoned();
        }
    }
}

// The equality tests of one search: counted against an optional limit and, every few thousand, into the
// work meter (which may poll). A search takes one step per test; Step() is false when the limit is
// reached, the step not taken.
class SearchStepMeter {
public:
    SearchStepMeter(uint64_t& steps, uint64_t limit, const Abandonable* engine)
        : m_steps(steps), m_limit(limit), m_metered(steps), m_engine(engine) {
        m_checkpoint = Next();
    }
    // Counts what is left without polling: a poll may throw, and this may run while unwinding.
    ~SearchStepMeter() { AddWork(m_steps - m_metered, nullptr); }
    SearchStepMeter(const SearchStepMeter&) = delete;
    SearchStepMeter& operator=(const SearchStepMeter&) = delete;

    bool Step() {
        if (m_steps == m_checkpoint && !Checkpoint()) {
            return false;
        }
        ++m_steps;
        return true;
    }

private:
    static constexpr uint64_t kStepsPerMeter = 4096;

    uint64_t Next() const { return m_limit - m_steps <= kStepsPerMeter ? m_limit : m_steps + kStepsPerMeter; }
    bool Checkpoint() {
        if (m_steps >= m_limit) {
            return false;
        }
        const uint64_t steps = m_steps - m_metered;
        m_metered = m_steps;
        m_checkpoint = Next();
        AddWork(steps, m_engine);
        return true;
    }

    uint64_t& m_steps;
    uint64_t m_limit;
    uint64_t m_checkpoint = 0;
    uint64_t m_metered;
    const Abandonable* m_engine;
};

} // namespace ondrix::konfa::engine
