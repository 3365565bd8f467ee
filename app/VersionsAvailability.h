// Whether a location has earlier versions, answered in the background.
#pragma once

#include "documents/ComparisonViewCore.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

// Whether a location has earlier versions, answered in the background: comparison windows queue their
// path fields' texts, one thread asks the file systems one request at a time, and each answer is handed
// to the UI thread, which tells every document's views (update hint 17).

namespace ondrix::konfa {

class IUiMailbox;
struct IpcOpQueueState;

// An operation a background thread hands to the UI thread.
class IpcOp {
public:
    virtual ~IpcOp() = default;
    // Runs on the UI thread.
    virtual void Execute() = 0;
};

class VersionsAvailableIpcOp : public IpcOp {
public:
    using Deliver = std::function<void(const VersionsAnswer& answer)>;
    VersionsAvailableIpcOp(int32_t requestId, bool available, Deliver deliver)
        : m_answer{requestId, available}, m_deliver(std::move(deliver)) {}
    void Execute() override { m_deliver(m_answer); }
    const VersionsAnswer& GetAnswer() const { return m_answer; }

private:
    VersionsAnswer m_answer;
    Deliver m_deliver;
};

// The versions-availability service: the request list and the thread that answers it.
class IpcOpQueue {
public:
    // Asks the file systems; may throw, which drops the request.
    using HasVersions = std::function<bool(const std::u16string& location)>;

    IpcOpQueue();
    ~IpcOpQueue();
    IpcOpQueue(const IpcOpQueue&) = delete;
    IpcOpQueue& operator=(const IpcOpQueue&) = delete;

    // Starts the thread and waits until it runs; false when it could not be started (requests are then
    // queued and never answered). Answers are posted to the mailbox and delivered there.
    bool Start(IUiMailbox& mailbox, HasVersions hasVersions, VersionsAvailableIpcOp::Deliver deliver);
    // UI thread: queues the location and returns the request's id (never 0).
    int32_t Queue(const std::u16string& location);
    // Drops the request when it is still queued.
    void Remove(int32_t id);
    // Empties the list, asks the thread to end and waits for it at most the limit; a thread still busy
    // with the file systems then is left to end on its own and its answer is dropped. True when it ended.
    bool Stop(std::chrono::milliseconds limit);
    bool IsRunning() const { return m_thread.joinable(); }
    size_t GetQueuedCount() const;

private:
    // Shared with the thread, which may outlive the queue when it was left running at shut-down.
    std::shared_ptr<IpcOpQueueState> m_state;
    std::future<void> m_ended;
    std::thread m_thread;
};

// The availability thread's body.
class VersionsIpcThread {
public:
    static void Run(const std::shared_ptr<IpcOpQueueState>& state);
};

} // namespace ondrix::konfa
