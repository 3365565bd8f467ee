// Owners of operating-system handles, threads and read streams over descriptors.
#pragma once

// Owners of operating-system handles, the worker-thread base, and the read-only stream over a file
// descriptor that file systems running command-line clients hand out.

#include "interfaces/Konfa70VFS.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/Stream.h"

#include <cstdint>
#include <memory>
#include <thread>

namespace ondrix::fsprovider {

// Owns one handle value; closes it through Traits when destroyed. Never copied: shared through a
// shared_ptr so the handle stays open while any holder keeps it.
template <class T, class Traits> class Handle {
public:
    Handle() noexcept : m_value(Traits::None()) {}
    explicit Handle(T value) noexcept : m_value(value) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    virtual ~Handle() { Close(); }

    T Get() const noexcept { return m_value; }
    bool IsNone() const noexcept { return m_value == Traits::None(); }
    // Closes the value now; returns the traits' result (true when closing worked or there was nothing).
    bool Close() noexcept {
        bool ok = true;
        if (m_value != Traits::None()) {
            ok = Traits::Close(m_value);
            m_value = Traits::None();
        }
        return ok;
    }
    // Closes the value held and takes `value`.
    void Reset(T value) noexcept {
        Close();
        m_value = value;
    }
    // Hands the value to the caller, leaving the owner empty.
    T Release() noexcept {
        T value = m_value;
        m_value = Traits::None();
        return value;
    }

private:
    T m_value;
};

// File descriptors: -1 is none; 0 is a real descriptor.
struct OsHandleTraits {
    static constexpr int None() noexcept { return -1; }
    static bool Close(int fd) noexcept;
};

using OsHandle = Handle<int, OsHandleTraits>;

// Reads `count` bytes from the descriptor, retrying interrupted reads; stops early only at the end of
// the file. `total` is what was read. Returns 0, or the errno value of a failed read.
int ReadFully(int fd, void* buffer, uint32_t count, uint32_t& total);
// Writes `count` bytes to the descriptor, retrying interrupted writes. `total` is what was written.
// Returns 0, or the errno value of a failed write.
int WriteFully(int fd, const void* buffer, size_t count, size_t& total);

// A worker thread: derive, override Run, Start, then Wait for the exit code. The object must outlive
// the thread; destroying it waits for a thread still running.
class Thread {
public:
    Thread() = default;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    virtual ~Thread();

    // The thread's work; its result is the exit code.
    virtual uint32_t Run() { return 0; }
    // The entry routine the thread starts in: runs `thread`'s Run.
    static uint32_t ThreadProc(Thread* thread);

    // Starts the thread (waiting for one started before).
    void Start();
    // Waits for the thread and returns its exit code (0 when none was started).
    uint32_t Wait();

private:
    std::thread m_thread;
    uint32_t m_exitCode = 0;
};

// The read-only stream over a file descriptor. Not creatable from outside.
class ReadStreamObject : public platform::ComObject<IFileStream, ISequentialStream, ISupportErrorInfo> {
public:
    // Set right after creation, before the stream is handed out.
    void SetHandle(std::shared_ptr<OsHandle> handle) { m_handle = std::move(handle); }

    HRESULT Read(void* buffer, uint32_t count, uint32_t* read) override;
    HRESULT Write(const void* buffer, uint32_t count, uint32_t* written) override;
    HRESULT Close() override;
    HRESULT InterfaceSupportsErrorInfo(const IID& iid) override;

private:
    std::shared_ptr<OsHandle> m_handle = std::make_shared<OsHandle>();
};

// A new read stream over `handle`, as IFileStream.
HRESULT CreateReadStream(std::shared_ptr<OsHandle> handle, IFileStream** stream);

} // namespace ondrix::fsprovider
