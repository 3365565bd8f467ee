// The UI thread's mailbox.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// The UI thread's mailbox: workers post functions to it and the UI thread runs them in posting order.
// The windows implement it over the application's event loop; TestUiMailbox lets a test be the UI thread.

namespace ondrix::konfa {

class IUiMailbox {
public:
    virtual ~IUiMailbox() = default;
    // Any thread; never blocks on the UI thread.
    virtual void Post(std::function<void()> call) = 0;
    virtual bool IsUiThread() const = 0;
};

// The thread that creates it is the UI thread; posted calls run when that thread drains the box.
class TestUiMailbox : public IUiMailbox {
public:
    TestUiMailbox() : m_uiThread(std::this_thread::get_id()) {}

    void Post(std::function<void()> call) override {
        {
            std::lock_guard lock(m_mutex);
            m_calls.push_back(std::move(call));
        }
        m_posted.notify_all();
    }
    bool IsUiThread() const override { return std::this_thread::get_id() == m_uiThread; }

    // Runs every call posted so far, and those they post; returns how many ran.
    int Drain() {
        int ran = 0;
        for (;;) {
            std::function<void()> call;
            {
                std::lock_guard lock(m_mutex);
                if (m_calls.empty()) {
                    return ran;
                }
                call = std::move(m_calls.front());
                m_calls.pop_front();
            }
            call();
            ++ran;
        }
    }
    // Runs the first call waiting, if any; true when one ran.
    bool RunOne() {
        std::function<void()> call;
        {
            std::lock_guard lock(m_mutex);
            if (m_calls.empty()) {
                return false;
            }
            call = std::move(m_calls.front());
            m_calls.pop_front();
        }
        call();
        return true;
    }
    // Waits until something is posted or the time is up; true when something is waiting.
    template <class Duration> bool WaitForPost(Duration limit) {
        std::unique_lock lock(m_mutex);
        return m_posted.wait_for(lock, limit, [this] { return !m_calls.empty(); });
    }
    size_t Pending() const {
        std::lock_guard lock(m_mutex);
        return m_calls.size();
    }

private:
    std::thread::id m_uiThread;
    mutable std::mutex m_mutex;
    std::condition_variable m_posted;
    std::deque<std::function<void()>> m_calls;
};

} // namespace ondrix::konfa
