// A signal threads wait on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace ondrix::platform {

// A signal threads wait on. A manual-reset event stays set until Reset(); an automatic-reset event is
// consumed by the one wait it releases.
class Event {
public:
    explicit Event(bool manualReset = false, bool initiallySet = false);
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    void Wait();
    // True when the event was set within the time (and, for an automatic-reset event, consumed).
    bool WaitFor(std::chrono::milliseconds timeout);

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    const bool m_manualReset;
    bool m_set;
};

} // namespace ondrix::platform
