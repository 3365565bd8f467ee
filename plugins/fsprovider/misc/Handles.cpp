// Owners of operating-system handles, threads and read streams over descriptors.
#include "plugins/fsprovider/misc/Handles.h"

#include "platform/crash/CrashHandler.h"
#include "plugins/fsprovider/misc/ComObjects.h"

#include <cerrno>
#include <unistd.h>

namespace ondrix::fsprovider {

bool OsHandleTraits::Close(int fd) noexcept {
    // The descriptor is gone after close() whatever it answers, so EINTR is not retried.
    return ::close(fd) == 0 || errno == EINTR;
}

// A short read is not the end: with count 10, reads of 4 and 6 bytes give total 10. Success with
// total below count means the end of the file; after an error, total still tells how many bytes
// arrived before it.
int ReadFully(int fd, void* buffer, uint32_t count, uint32_t& total) {
    total = 0;
    while (total < count) {
        ssize_t n = ::read(fd, static_cast<uint8_t*>(buffer) + total, count - total);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (n == 0) {
            break;
        }
        total += static_cast<uint32_t>(n);
    }
    return 0;
}

// A write may take fewer bytes than offered, as on pipes, so each round continues at buffer +
// total. After an error, total counts the bytes already written.
int WriteFully(int fd, const void* buffer, size_t count, size_t& total) {
    total = 0;
    while (total < count) {
        ssize_t n = ::write(fd, static_cast<const uint8_t*>(buffer) + total, count - total);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        total += static_cast<size_t>(n);
    }
    return 0;
}

// Destroying a std::thread that is still joinable ends the program, hence the join. Members of a
// derived class are already gone at this point, so a class whose Run uses them must call Wait in
// its own destructor.
Thread::~Thread() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

uint32_t Thread::ThreadProc(Thread* thread) {
    return thread->Run();
}

void Thread::Start() {
    // Assigning to a joinable std::thread would also end the program, and waiting keeps two runs
    // from writing m_exitCode at the same time.
    Wait();
    m_thread = std::thread([this] {
        // A stack overflow on the thread still reaches the program's crash handler.
        ondrix::platform::CrashSignalStack signalStack;
        m_exitCode = ThreadProc(this);
    });
}

// The join makes the thread's write to m_exitCode visible here. Calling Wait again skips the join
// and returns the same code.
uint32_t Thread::Wait() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
    return m_exitCode;
}

// The end of the file is S_OK with *read below count, so a caller needs `read` to notice it. On
// failure *read stays 0.
HRESULT ReadStreamObject::Read(void* buffer, uint32_t count, uint32_t* read) {
    if (read) {
        *read = 0;
    }
    if (count > 0 && !buffer) {
        return STG_E_INVALIDPOINTER;
    }
    // This share keeps the descriptor open until the read returns, even if m_handle is replaced
    // meanwhile.
    std::shared_ptr<OsHandle> handle = m_handle;
    uint32_t total = 0;
    if (int error = ReadFully(handle->Get(), buffer, count, total)) {
        return platform::HResultFromErrno(error);
    }
    if (read) {
        *read = total;
    }
    return S_OK;
}

HRESULT ReadStreamObject::Write(const void*, uint32_t, uint32_t* written) {
    if (!written) {
        return E_POINTER;
    }
    *written = 0;
    return E_NOTIMPL;
}

// Installs an empty owner instead of a null pointer because Read dereferences m_handle without a
// test; a later Read of one or more bytes then fails on descriptor -1.
HRESULT ReadStreamObject::Close() {
    // Holders elsewhere keep the descriptor open until they let go; this stream reads no more.
    m_handle = std::make_shared<OsHandle>();
    return S_OK;
}

HRESULT ReadStreamObject::InterfaceSupportsErrorInfo(const IID& iid) {
    return iid == IID_IFileStream || iid == IID_ISequentialStream ? S_OK : S_FALSE;
}

// `handle` must not be null, since it replaces the empty owner the stream starts with.
HRESULT CreateReadStream(std::shared_ptr<OsHandle> handle, IFileStream** stream) {
    if (!stream) {
        return E_POINTER;
    }
    *stream = nullptr;
    return platform::GuardedCall([&]() -> HRESULT {
        auto object = MakeComObject<ReadStreamObject>();
        object->SetHandle(std::move(handle));
        return QueryOut(object, stream);
    });
}

} // namespace ondrix::fsprovider
