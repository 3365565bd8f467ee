// The objects polled every 50 ms, and the idle handlers, each a set of its own.
#pragma once

#include "ui/framework/ApplicationServices.h"

#include <functional>
#include <set>

// The poll runs only while something asks for it: the first client starts the timer, the last one to leave
// (or to say it has finished) stops it, so no client is polled for nothing. The timer itself is the owner's;
// this set only says when it runs.

namespace ondrix::konfa {

class TimerClients {
public:
    // run(true) starts the owner's periodic timer, run(false) stops it.
    explicit TimerClients(std::function<void(bool run)> run) : m_run(std::move(run)) {}

    void Add(IdleHandler* handler);
    void Remove(IdleHandler* handler);
    // One timer period: every client is polled in order; one that answers true leaves the set.
    void Tick();
    // At shut-down: the timer stops whatever is registered.
    void Stop();

    bool IsRunning() const { return m_running; }
    bool Contains(IdleHandler* handler) const { return m_clients.count(handler) != 0; }
    size_t size() const { return m_clients.size(); }

private:
    void SetRunning(bool run);

    std::function<void(bool)> m_run;
    std::set<IdleHandler*> m_clients;
    bool m_running = false;
};

// The idle handlers: polled on every idle pass of the main loop, apart from the timer's clients.
class IdleHandlers {
public:
    void Add(IdleHandler* handler) { m_handlers.insert(handler); }
    void Remove(IdleHandler* handler) { m_handlers.erase(handler); }
    // True when a handler asks for more idle time.
    bool OnIdle();

private:
    std::set<IdleHandler*> m_handlers;
};

} // namespace ondrix::konfa
