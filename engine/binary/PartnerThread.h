// A thread of its own that runs one half of a two-way job while the caller runs the other.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <thread>
#include <type_traits>
#include <utility>

// The costly splits of the binary search run their forward and backward rounds at once, one split after
// another, each taking about a millisecond. Handed to the task pool, the second half often waited behind
// the exact ranges' tasks, and the caller, waiting for it, took up such a task itself; either way the
// chain of splits, which nothing else can shorten, ran one direction at a time. This thread does nothing
// else, so the other half starts at once and the caller never waits on unrelated work.

namespace ondrix::konfa::engine {

class PartnerThread {
public:
    PartnerThread() = default;
    PartnerThread(const PartnerThread&) = delete;
    PartnerThread& operator=(const PartnerThread&) = delete;
    ~PartnerThread();

    // Runs own() here and other() on the partner thread (started at the first call); returns when both
    // are done. An exception of either is raised again here once both have ended (the caller's first).
    template <class Own, class Other> void RunBoth(Own&& own, Other&& other) {
        using OtherType = std::remove_reference_t<Other>;
        Post([](void* work) { (*static_cast<OtherType*>(work))(); },
             const_cast<void*>(static_cast<const void*>(&other)));
        std::exception_ptr ownError;
        try {
            own();
        } catch (...) {
            ownError = std::current_exception();
        }
        const std::exception_ptr otherError = AwaitOther();
        if (ownError) {
            std::rethrow_exception(ownError);
        }
        if (otherError) {
            std::rethrow_exception(otherError);
        }
    }

private:
    enum State : uint32_t { kIdle, kPosted, kDone, kStop };

    void Post(void (*run)(void*), void* work);
    std::exception_ptr AwaitOther();
    void Serve();

    std::thread m_thread;
    std::atomic<uint32_t> m_state{kIdle};
    void (*m_run)(void*) = nullptr;
    void* m_work = nullptr;
    std::exception_ptr m_error;
};

} // namespace ondrix::konfa::engine
