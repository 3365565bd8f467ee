// The objects polled every 50 ms, and the idle handlers, each a set of its own.
#include "ui/framework/TimerClients.h"

#include <vector>

namespace ondrix::konfa {

void TimerClients::SetRunning(bool run) {
    if (run == m_running)
        return;
    m_running = run;
    if (m_run)
        m_run(run);
}

void TimerClients::Add(IdleHandler* handler) {
    if (handler == nullptr || Contains(handler))
        return;
    m_clients.insert(handler);
    SetRunning(true);
}

void TimerClients::Remove(IdleHandler* handler) {
    if (m_clients.erase(handler) != 0 && m_clients.empty())
        SetRunning(false);
}

void TimerClients::Tick() {
    // A client may add or remove clients while it is polled: the walk goes over a copy and skips those
    // that left meanwhile.
    std::vector<IdleHandler*> clients(m_clients.begin(), m_clients.end());
    for (IdleHandler* handler : clients)
        if (Contains(handler) && handler->OnTimer())
            m_clients.erase(handler);
    if (m_clients.empty())
        SetRunning(false);
}

void TimerClients::Stop() {
    SetRunning(false);
}

bool IdleHandlers::OnIdle() {
    std::vector<IdleHandler*> handlers(m_handlers.begin(), m_handlers.end());
    bool more = false;
    for (IdleHandler* handler : handlers)
        if (m_handlers.count(handler) != 0 && handler->OnIdle())
            more = true;
    return more;
}

} // namespace ondrix::konfa
