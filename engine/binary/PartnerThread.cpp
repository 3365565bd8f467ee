// A thread of its own that runs one half of a two-way job while the caller runs the other.
#include "engine/binary/PartnerThread.h"
#include "platform/SignalStack.h"

#include <chrono>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace ondrix::konfa::engine {

namespace {

void Pause() {
#if defined(__x86_64__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

// Waits until the state is one that `done` accepts: spinning a little first, since the halves take about
// as long as each other and the next job follows within microseconds, then sleeping on the value.
template <class Done>
uint32_t AwaitState(std::atomic<uint32_t>& state, Done done, std::chrono::microseconds spin) {
    const auto until = std::chrono::steady_clock::now() + spin;
    for (unsigned round = 1;; ++round) {
        const uint32_t now = state.load(std::memory_order_acquire);
        if (done(now)) {
            return now;
        }
        if (round % 64 == 0 && std::chrono::steady_clock::now() >= until) {
            break;
        }
        Pause();
    }
    for (;;) {
        const uint32_t now = state.load(std::memory_order_acquire);
        if (done(now)) {
            return now;
        }
        state.wait(now, std::memory_order_acquire);
    }
}

} // namespace

PartnerThread::~PartnerThread() {
    if (m_thread.joinable()) {
        m_state.store(kStop, std::memory_order_release);
        m_state.notify_one();
        m_thread.join();
    }
}

void PartnerThread::Post(void (*run)(void*), void* work) {
    m_run = run;
    m_work = work;
    m_error = nullptr;
    if (!m_thread.joinable()) {
        m_thread = std::thread([this] {
            ondrix::platform::CrashSignalStack signalStack;
            Serve();
        });
    }
    m_state.store(kPosted, std::memory_order_release);
    m_state.notify_one();
}

std::exception_ptr PartnerThread::AwaitOther() {
    AwaitState(
        m_state, [](uint32_t state) { return state == kDone; }, std::chrono::milliseconds(20));
    m_state.store(kIdle, std::memory_order_relaxed);
    return std::exchange(m_error, nullptr);
}

void PartnerThread::Serve() {
    for (;;) {
        const auto posted = [](uint32_t state) { return state == kPosted || state == kStop; };
        if (AwaitState(m_state, posted, std::chrono::microseconds(200)) == kStop) {
            return;
        }
        try {
            m_run(m_work);
        } catch (...) {
            m_error = std::current_exception();
        }
        m_state.store(kDone, std::memory_order_release);
        m_state.notify_one();
    }
}

} // namespace ondrix::konfa::engine
