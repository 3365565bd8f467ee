// A COM stream over a local file.
#include "platform/Utf.h"
#include "platform/com/Stream.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace ondrix::platform {

namespace {

// Presents a local file as a COM stream on top of a POSIX file descriptor. CreateFileStream opens
// the path, turns directories away and passes the descriptor to a FileStream, which owns it and
// closes it when destroyed. Read, Write and Seek share the descriptor's single file offset, so
// each one starts where the previous one stopped. A failed system call becomes an HRESULT through
// errno, which has to be read before another call can overwrite it.
HRESULT LastErrnoResult() {
    return HResultFromErrno(errno);
}

// Seconds between 1601-01-01 and 1970-01-01, the two epochs.
constexpr int64_t kEpochDifference = 11644473600;

// Counts 100-nanosecond units since 1601. One second and 500 ns after the start of 1970 gives (1 +
// 11644473600) * 10000000 + 5 = 116444736010000005. Times before 1601 give 0, since a negative sum
// would wrap to a huge unsigned value.
uint64_t FileTimeFrom(const struct timespec& t) {
    if (t.tv_sec < -kEpochDifference) {
        return 0;
    }
    return static_cast<uint64_t>(t.tv_sec + kEpochDifference) * 10000000u +
           static_cast<uint64_t>(t.tv_nsec) / 100;
}

class FileStream final : public ComObject<IStream, ILocalFileStream> {
public:
    FileStream(int fd, FileStreamMode mode, std::u16string name)
        : m_fd(fd), m_mode(mode), m_name(std::move(name)) {}
    ~FileStream() override { ::close(m_fd); }

    HRESULT Read(void* buffer, uint32_t count, uint32_t* read) override {
        if (read) {
            *read = 0;
        }
        if (m_mode == FileStreamMode::Write) {
            return STG_E_ACCESSDENIED;
        }
        if (!buffer && count > 0) {
            return STG_E_INVALIDPOINTER;
        }
        uint32_t done = 0;
        // One read may return less than asked, so the loop goes on until the count is reached or
        // read returns 0 at the end of the file. EINTR means nothing was transferred, so the same
        // request is repeated.
        while (done < count) {
            ssize_t n = ::read(m_fd, static_cast<char*>(buffer) + done, Chunk(count - done));
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                // Bytes read before the failure are still reported, because the file offset has
                // already moved past them.
                if (read) {
                    *read = done;
                }
                return LastErrnoResult();
            }
            if (n == 0) {
                break;
            }
            done += static_cast<uint32_t>(n);
        }
        if (read) {
            *read = done;
        }
        // With 40 bytes left, a request for 100 sets *read to 40 and returns S_FALSE; a request
        // for 0 bytes returns S_OK.
        return done == count ? S_OK : S_FALSE;
    }

    HRESULT Write(const void* buffer, uint32_t count, uint32_t* written) override {
        if (written) {
            *written = 0;
        }
        if (m_mode == FileStreamMode::Read) {
            return STG_E_ACCESSDENIED;
        }
        if (!buffer && count > 0) {
            return STG_E_INVALIDPOINTER;
        }
        uint32_t done = 0;
        while (done < count) {
            ssize_t n = ::write(m_fd, static_cast<const char*>(buffer) + done, Chunk(count - done));
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                if (written) {
                    *written = done;
                }
                return LastErrnoResult();
            }
            done += static_cast<uint32_t>(n);
        }
        if (written) {
            *written = done;
        }
        return S_OK;
    }

    HRESULT Seek(int64_t move, uint32_t origin, uint64_t* newPosition) override {
        int whence = 0;
        switch (origin) {
        case STREAM_SEEK_SET:
            whence = SEEK_SET;
            break;
        case STREAM_SEEK_CUR:
            whence = SEEK_CUR;
            break;
        case STREAM_SEEK_END:
            whence = SEEK_END;
            break;
        default:
            return STG_E_INVALIDFUNCTION;
        }
        // A position past the end is accepted and does not grow the file by itself; only a later
        // write there does.
        off_t at = ::lseek(m_fd, static_cast<off_t>(move), whence);
        if (at < 0) {
            // Before the start, or past what the offset type holds.
            return errno == EINVAL || errno == EOVERFLOW ? STG_E_INVALIDFUNCTION : LastErrnoResult();
        }
        if (newPosition) {
            *newPosition = static_cast<uint64_t>(at);
        }
        return S_OK;
    }

    HRESULT SetSize(uint64_t size) override {
        if (m_mode == FileStreamMode::Read) {
            return STG_E_ACCESSDENIED;
        }
        // A larger size would turn negative in the cast to the signed off_t.
        if (size > static_cast<uint64_t>(INT64_MAX)) {
            return STG_E_INVALIDFUNCTION;
        }
        // Truncation leaves the file offset alone, so after shrinking the stream may stand past
        // the new end.
        while (::ftruncate(m_fd, static_cast<off_t>(size)) != 0) {
            if (errno != EINTR) {
                return LastErrnoResult();
            }
        }
        return S_OK;
    }

    HRESULT Commit(uint32_t) override {
        // A stream opened for reading has nothing to flush. The commit flags are ignored.
        if (m_mode != FileStreamMode::Read && ::fsync(m_fd) != 0) {
            return LastErrnoResult();
        }
        return S_OK;
    }

    HRESULT Stat(STATSTG* stat, uint32_t flag) override {
        if (!stat) {
            return STG_E_INVALIDPOINTER;
        }
        struct stat st {};
        if (::fstat(m_fd, &st) != 0) {
            return LastErrnoResult();
        }
        // Copying the name can run out of memory, and the exception must not leave a COM method.
        // It is the first field set, so the others are untouched on failure.
        try {
            stat->pwcsName = (flag & STATFLAG_NONAME) ? std::u16string() : m_name;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        stat->type = STGTY_STREAM;
        stat->cbSize = static_cast<uint64_t>(st.st_size);
        stat->mtime = FileTimeFrom(st.st_mtim);
        return S_OK;
    }

    // The stream keeps ownership of the descriptor: a caller must not close it, and reading
    // through it moves the offset Read uses.
    int GetReadDescriptor() override {
        if (m_mode != FileStreamMode::Read) {
            return -1;
        }
        if (::lseek(m_fd, 0, SEEK_CUR) != 0 && errno != ESPIPE) {
            return -1;
        }
        return m_fd;
    }

private:
    // Caps one system call at 1 GiB, so its byte count fits the signed result; a 3 GiB request
    // takes at least three rounds of the loop.
    static size_t Chunk(uint32_t left) { return left < (1u << 30) ? left : (1u << 30); }

    int m_fd;
    FileStreamMode m_mode;
    // The whole path given to CreateFileStream, not just its last part.
    std::u16string m_name;
};

} // namespace

HRESULT CreateFileStream(const std::string& utf8Path, FileStreamMode mode, IStream** stream) {
    if (!stream) {
        return E_POINTER;
    }
    *stream = nullptr;
    // Keeps the descriptor from being inherited by programs this process executes.
    int flags = O_CLOEXEC;
    switch (mode) {
    case FileStreamMode::Read:
        flags |= O_RDONLY;
        break;
    case FileStreamMode::Write:
        // Creates a missing file and empties an existing one at once, before anything is written.
        flags |= O_WRONLY | O_CREAT | O_TRUNC;
        break;
    case FileStreamMode::ReadWrite:
        // Without O_CREAT a missing file is an error, and existing content is kept.
        flags |= O_RDWR;
        break;
    default:
        return E_INVALIDARG;
    }
    int fd = ::open(utf8Path.c_str(), flags, 0666);
    if (fd < 0) {
        return LastErrnoResult();
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // Taken before close, which may change errno.
        HRESULT hr = LastErrnoResult();
        ::close(fd);
        return hr;
    }
    // Opening a directory for reading succeeds, so it has to be caught here.
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        return E_ACCESSDENIED;
    }
    // Until the FileStream exists nothing else owns fd, so the handler has to close it.
    try {
        auto* object = new FileStream(fd, mode, Utf8ToUtf16(utf8Path));
        object->AddRef();
        *stream = object;
    } catch (const std::bad_alloc&) {
        ::close(fd);
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

} // namespace ondrix::platform
