// Owners of file descriptors, and of files deleted when closed.
#include "foundation/FileStreams.h"

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <unistd.h>

namespace ondrix::konfa {

// Ties descriptors and temporary files to object lifetimes and wraps descriptors as COM sequential
// streams. The factories go through one template that builds the object and hands out its first
// reference; Read and Write of the streams then run through two shared loops that deal with
// partial transfers and interrupted calls. Owning streams close their descriptor when they are
// destroyed, while the borrowing one leaves it open. Where a file is to be deleted as well, its
// descriptor is closed before the unlink.
SmartHandle& SmartHandle::operator=(SmartHandle&& other) noexcept {
    if (this != &other) {
        Reset(other.Release());
    }
    return *this;
}

int SmartHandle::Release() {
    int descriptor = m_descriptor;
    m_descriptor = -1;
    return descriptor;
}

// Resetting to the descriptor already held must not close it, or the object would keep a dead
// number that the system may hand out again.
void SmartHandle::Reset(int descriptor) {
    if (m_descriptor >= 0 && m_descriptor != descriptor) {
        ::close(m_descriptor);
    }
    m_descriptor = descriptor;
}

// Release and a move leave -1 behind, so only the object still holding the descriptor deletes the
// file. Moving it into a plain SmartHandle therefore keeps the file. After the Reset here the base
// destructor finds -1 and does nothing.
SmartHandleDeleteOnClose::~SmartHandleDeleteOnClose() {
    if (IsValid()) {
        Reset();
        ::unlink(m_path.c_str());
    }
}

FileDeleter::~FileDeleter() {
    if (!m_path.empty()) {
        ::unlink(m_path.c_str());
    }
}

namespace {

// S_OK means a full buffer, S_FALSE that the end came first: asked for 10 bytes, with reads of 4,
// 4 and 0, it reports 8 and S_FALSE. A count of 0 succeeds even with a null buffer.
HRESULT ReadDescriptor(int descriptor, void* buffer, uint32_t count, uint32_t* read) {
    if (read) {
        *read = 0;
    }
    if (descriptor < 0) {
        return E_UNEXPECTED;
    }
    if (!buffer && count != 0) {
        return E_POINTER;
    }
    auto* bytes = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        ssize_t n = ::read(descriptor, bytes + done, count - done);
        if (n < 0) {
            // A signal interrupted the call before any byte moved, so the same request is made
            // again.
            if (errno == EINTR) {
                continue;
            }
            return platform::HResultFromErrno(errno);
        }
        if (n == 0) {
            break;
        }
        done += static_cast<uint32_t>(n);
        // Updated in every round, so that after a later error the caller still learns how many
        // bytes arrived.
        if (read) {
            *read = done;
        }
    }
    return done == count ? S_OK : S_FALSE;
}

HRESULT WriteDescriptor(int descriptor, const void* buffer, uint32_t count, uint32_t* written) {
    if (written) {
        *written = 0;
    }
    if (descriptor < 0) {
        return E_UNEXPECTED;
    }
    if (!buffer && count != 0) {
        return E_POINTER;
    }
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        // A pipe or device may take only part of the bytes; the next round goes on from the first
        // one not taken.
        ssize_t n = ::write(descriptor, bytes + done, count - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return platform::HResultFromErrno(errno);
        }
        if (n == 0) {
            break;
        }
        done += static_cast<uint32_t>(n);
        if (written) {
            *written = done;
        }
    }
    return S_OK;
}

// A stream over a descriptor it owns. It offers the descriptor to readers (ILocalFileStream), so that
// they can tell a device or a pipe from a regular file.
class FileStream : public platform::ComObject<ISequentialStream, ILocalFileStream> {
public:
    explicit FileStream(SmartHandle handle) : m_handle(std::move(handle)) {}

    HRESULT Read(void* buffer, uint32_t count, uint32_t* read) override {
        return ReadDescriptor(m_handle.Get(), buffer, count, read);
    }
    HRESULT Write(const void* buffer, uint32_t count, uint32_t* written) override {
        return WriteDescriptor(m_handle.Get(), buffer, count, written);
    }
    // Lends the descriptor: the stream goes on owning it, so the caller must not close it or use
    // it after the stream is gone.
    int GetReadDescriptor() override {
        const int descriptor = m_handle.Get();
        const int flags = descriptor >= 0 ? ::fcntl(descriptor, F_GETFL) : -1;
        // O_RDONLY is 0, so the access mode has to be compared under its mask and cannot be tested
        // as a bit.
        if (flags < 0 || (flags & O_ACCMODE) == O_WRONLY) {
            return -1;
        }
        // A pipe has no position; anything else is offered only while nothing was read from it.
        if (::lseek(descriptor, 0, SEEK_CUR) != 0 && errno != ESPIPE) {
            return -1;
        }
        return descriptor;
    }

protected:
    SmartHandle m_handle;
};

// Closes its descriptor first, then lets go of the shared deleter: the file goes with the last stream.
class FileStreamDeleteOnClose final : public FileStream {
public:
    FileStreamDeleteOnClose(SmartHandle handle, std::shared_ptr<FileDeleter> deleter)
        : FileStream(std::move(handle)), m_deleter(std::move(deleter)) {}
    // Members of this class are destroyed before those of the base, so without this Reset the
    // deleter could unlink the file while the descriptor was still open.
    ~FileStreamDeleteOnClose() override { m_handle.Reset(); }

private:
    std::shared_ptr<FileDeleter> m_deleter;
};

// Borrows its descriptor, so it never closes it, and it does not offer ILocalFileStream.
class CFDStream final : public platform::ComObject<ISequentialStream> {
public:
    explicit CFDStream(int descriptor) : m_descriptor(descriptor) {}

    HRESULT Read(void* buffer, uint32_t count, uint32_t* read) override {
        return ReadDescriptor(m_descriptor, buffer, count, read);
    }
    HRESULT Write(const void* buffer, uint32_t count, uint32_t* written) override {
        return WriteDescriptor(m_descriptor, buffer, count, written);
    }

private:
    int m_descriptor;
};

template <class T, class... Args> HRESULT Create(ISequentialStream** stream, Args&&... args) {
    if (!stream) {
        return E_POINTER;
    }
    *stream = nullptr;
    T* object = new (std::nothrow) T(std::forward<Args>(args)...);
    if (!object) {
        return E_OUTOFMEMORY;
    }
    // This is the reference the caller receives and has to release.
    object->AddRef();
    *stream = object;
    return S_OK;
}

} // namespace

// The handle is taken by value: when no object is made, the parameter still holds the descriptor
// and closes it, so the caller has given it up on failure too.
HRESULT CreateFileStream(SmartHandle handle, ISequentialStream** stream) {
    return Create<FileStream>(stream, std::move(handle));
}

HRESULT CreateFileStreamDeleteOnClose(SmartHandle handle, std::shared_ptr<FileDeleter> deleter,
                                      ISequentialStream** stream) {
    return Create<FileStreamDeleteOnClose>(stream, std::move(handle), std::move(deleter));
}

HRESULT CreateFDStream(int descriptor, ISequentialStream** stream) {
    return Create<CFDStream>(stream, descriptor);
}

} // namespace ondrix::konfa
