// Whether a location has earlier versions, answered in the background.
#include "app/VersionsAvailability.h"

#include "documents/UiMailbox.h"
#include "platform/crash/CrashHandler.h"

#include <cstdio>
#include <future>

namespace ondrix::konfa {

struct IpcOpQueueState {
    mutable std::mutex mutex;
    std::condition_variable work;
    std::list<std::pair<int32_t, std::u16string>> requests;
    int32_t nextId = 1;
    bool stop = false;
    // The answer being handed to the UI thread, if any: set when the UI thread has run it.
    bool answerRun = false;
    std::condition_variable answered;
    IUiMailbox* mailbox = nullptr;
    IpcOpQueue::HasVersions hasVersions;
    VersionsAvailableIpcOp::Deliver deliver;
    std::promise<void> ended;
};

IpcOpQueue::IpcOpQueue() : m_state(std::make_shared<IpcOpQueueState>()) {}

IpcOpQueue::~IpcOpQueue() {
    Stop(std::chrono::milliseconds(0));
}

bool IpcOpQueue::Start(IUiMailbox& mailbox, HasVersions hasVersions,
                       VersionsAvailableIpcOp::Deliver deliver) {
    if (m_thread.joinable())
        return true;
    m_state->mailbox = &mailbox;
    m_state->hasVersions = std::move(hasVersions);
    m_state->deliver = std::move(deliver);
    // The thread owns its share of the handshake, so it may still be signalling as Start returns.
    auto started = std::make_shared<std::promise<void>>();
    std::future<void> running = started->get_future();
    m_ended = m_state->ended.get_future();
    try {
        m_thread = std::thread([state = m_state, started] {
            platform::CrashSignalStack signalStack;
            started->set_value();
            VersionsIpcThread::Run(state);
        });
    } catch (const std::system_error& error) {
        fprintf(stderr, "konfa: the versions thread could not be started: %s\n", error.what());
        return false;
    }
    running.wait();
    return true;
}

int32_t IpcOpQueue::Queue(const std::u16string& location) {
    int32_t id;
    {
        std::lock_guard lock(m_state->mutex);
        id = m_state->nextId;
        // Wraps past the largest id without ever handing out 0, which means "no request".
        m_state->nextId = id == INT32_MAX ? 1 : id + 1;
        m_state->requests.emplace_back(id, location);
    }
    m_state->work.notify_one();
    return id;
}

void IpcOpQueue::Remove(int32_t id) {
    std::lock_guard lock(m_state->mutex);
    m_state->requests.remove_if([id](const auto& request) { return request.first == id; });
}

size_t IpcOpQueue::GetQueuedCount() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->requests.size();
}

bool IpcOpQueue::Stop(std::chrono::milliseconds limit) {
    if (!m_thread.joinable())
        return true;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->requests.clear();
        m_state->stop = true;
    }
    m_state->work.notify_all();
    m_state->answered.notify_all();
    // The UI thread waits here, so it never runs an answer the thread may be waiting on: the stop flag
    // ends that wait instead.
    if (m_ended.wait_for(limit) == std::future_status::ready) {
        m_thread.join();
        return true;
    }
    m_thread.detach();
    return false;
}

void VersionsIpcThread::Run(const std::shared_ptr<IpcOpQueueState>& state) {
    for (;;) {
        std::pair<int32_t, std::u16string> request;
        {
            std::unique_lock lock(state->mutex);
            state->work.wait(lock, [&] { return state->stop || !state->requests.empty(); });
            if (state->stop)
                break;
            request = std::move(state->requests.front());
            state->requests.pop_front();
        }
        bool available;
        try {
            available = state->hasVersions(request.second);
        } catch (...) {
            continue; // no answer: the requester's button keeps its state
        }
        // Handed to the UI thread; this thread waits until it has run, or until the queue stops.
        auto op = std::make_shared<VersionsAvailableIpcOp>(request.first, available, state->deliver);
        {
            std::unique_lock lock(state->mutex);
            if (state->stop)
                break;
            state->answerRun = false;
        }
        state->mailbox->Post([state, op] {
            {
                std::lock_guard lock(state->mutex);
                if (state->stop)
                    return;
            }
            op->Execute();
            {
                std::lock_guard lock(state->mutex);
                state->answerRun = true;
            }
            state->answered.notify_all();
        });
        std::unique_lock lock(state->mutex);
        state->answered.wait(lock, [&] { return state->answerRun || state->stop; });
        if (state->stop)
            break;
    }
    state->ended.set_value();
}

} // namespace ondrix::konfa
