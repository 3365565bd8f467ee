// A signal threads wait on.
#include "platform/Event.h"

namespace ondrix::platform {

Event::Event(bool manualReset, bool initiallySet) : m_manualReset(manualReset), m_set(initiallySet) {}

void Event::Set() {
    {
        std::lock_guard lock(m_mutex);
        m_set = true;
    }
    // A manual-reset event releases every waiter; an automatic one only the one that consumes it.
    if (m_manualReset) {
        m_changed.notify_all();
    } else {
        m_changed.notify_one();
    }
}

void Event::Reset() {
    std::lock_guard lock(m_mutex);
    m_set = false;
}

void Event::Wait() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_set; });
    if (!m_manualReset) {
        m_set = false;
    }
}

bool Event::WaitFor(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    // A look without waiting answers at once: a timed wait for no time still sleeps for the kernel's
    // timer slack, which a copy that looks before every file pays thousands of times.
    if (timeout.count() <= 0 ? !m_set : !m_changed.wait_for(lock, timeout, [this] { return m_set; })) {
        return false;
    }
    if (!m_manualReset) {
        m_set = false;
    }
    return true;
}

} // namespace ondrix::platform
