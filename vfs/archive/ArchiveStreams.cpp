// The streams the archive readers read from: files, windows of files, members and memory.
#include "vfs/archive/ArchiveStreams.h"
#include "foundation/StringIds.h"

#include "foundation/StringTable.h"
#include "platform/Errors.h"
#include "vfs/archive/ArchiveMessages.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>

namespace ondrix::konfa {

namespace {

// Moves archive bytes between the readers and their storage: plain file descriptors, bounded views
// of extracted members, and byte buffers. A FileStream is filled during extraction;
// ShareForReading then hands a duplicate of its descriptor to a MemberData, which several windows
// can hold through shared_ptr. A window keeps its own position and asks for bytes at absolute
// offsets, so it does not depend on the descriptor's file position. Two process-wide counters
// follow the member data held: they rise when a MemberData takes its bytes and fall in its
// destructor.
HRESULT LastErrorResult() {
    return platform::HResultFromErrno(errno);
}

} // namespace

// Leaves the description in the calling thread's COM error object and returns hr unchanged, so a
// caller can report and return in one statement. If the error object cannot be made, the caller
// still gets hr, only without the text.
HRESULT ReportArchiveError(HRESULT hr, const std::u16string& description, const IID& iid) {
    platform::ComPtr<ICreateErrorInfo> create;
    if (SUCCEEDED(CreateErrorInfo(&create)) && create) {
        create->SetGUID(iid);
        create->SetDescription(description.c_str());
        if (platform::ComPtr<IErrorInfo> info = create.As<IErrorInfo>()) {
            SetErrorInfo(0, info.Get());
        }
    }
    return hr;
}

// Callers pass LastErrorResult() as an argument, so errno is turned into hr before the string
// lookup here could change it.
HRESULT ReportArchiveMessage(HRESULT hr, uint32_t messageId, const IID& iid) {
    return ReportArchiveError(hr, base::LoadResourceString(messageId), iid);
}

BasicFileStream::~BasicFileStream() {
    CloseDescriptor();
}

// Setting m_fd back to -1 makes a second call do nothing. The destructor runs this again after
// FileStream::Close, when the same number may already belong to another file.
void BasicFileStream::CloseDescriptor() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

HRESULT BasicFileStream::Open(const std::string& path, int flags, bool deleteOnClose) {
    if (m_fd >= 0) {
        return E_UNEXPECTED;
    }
    int fd;
    // A signal can interrupt the call before it finishes; it is then made again. The read, write
    // and pread loops below retry for the same reason.
    do {
        // O_CLOEXEC keeps the descriptor out of programs this process starts. The mode 0600 counts
        // only when the flags create the file, and then gives access to the owner alone.
        fd = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return ReportArchiveMessage(LastErrorResult(), stringid::kArchiveTemporaryOpenFailed, GUID_NULL);
    }
    // The result of unlink is not looked at: the stream works either way, and a failure only
    // leaves the name behind.
    if (deleteOnClose) {
        ::unlink(path.c_str());
    }
    m_fd = fd;
    return S_OK;
}

// Makes one successful read call at most, so S_OK may come with fewer bytes than asked for. A
// count of 0 for a non-zero size means the end of the file.
HRESULT FileStream::Read(void* data, uint32_t size, uint32_t* processedSize) {
    if (processedSize) {
        *processedSize = 0;
    }
    if (m_fd < 0) {
        return ReportArchiveMessage(E_UNEXPECTED, stringid::kArchiveStreamNotOpen,
                                    IID_ILib7zSequentialInStream);
    }
    ssize_t got;
    do {
        got = ::read(m_fd, data, size);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        return ReportArchiveMessage(LastErrorResult(), stringid::kArchiveStreamReadFailed,
                                    IID_ILib7zSequentialInStream);
    }
    if (processedSize) {
        *processedSize = static_cast<uint32_t>(got);
    }
    return S_OK;
}

HRESULT FileStream::Write(const void* data, uint32_t size, uint32_t* processedSize) {
    // Read accepts a null count, but here it is required: a write can stop partway, and the count
    // tells how much reached the file.
    if (!processedSize) {
        return ReportArchiveMessage(E_POINTER, stringid::kArchiveNullPointer, IID_ILib7zSequentialOutStream);
    }
    *processedSize = 0;
    if (m_fd < 0) {
        return ReportArchiveMessage(E_UNEXPECTED, stringid::kArchiveStreamNotOpen,
                                    IID_ILib7zSequentialOutStream);
    }
    const char* bytes = static_cast<const char*>(data);
    uint32_t done = 0;
    // One call may take only part of the buffer. With size 10 and a first call that takes 4, the
    // next one offers the remaining 6 from bytes + 4.
    while (done < size) {
        ssize_t put = ::write(m_fd, bytes + done, size - done);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        // errno is set only for a negative result, so a result of 0 gets a fixed code instead of a
        // stale errno.
        if (put <= 0) {
            *processedSize = done;
            // The system's reason goes with the message: a full disk is named as such.
            const HRESULT hr = put < 0 ? LastErrorResult() : HRESULT_FROM_WIN32(ERROR_DISK_FULL);
            std::u16string text = base::LoadResourceString(stringid::kArchiveStreamWriteFailed);
            if (std::optional<std::u16string> reason = platform::SystemErrorText(static_cast<uint32_t>(hr))) {
                // Trailing line breaks are cut so that the joined message stays on one line.
                while (!reason->empty() && (reason->back() == u'\n' || reason->back() == u'\r')) {
                    reason->pop_back();
                }
                text += u" " + *reason;
            }
            return ReportArchiveError(hr, text, IID_ILib7zSequentialOutStream);
        }
        done += static_cast<uint32_t>(put);
    }
    *processedSize = done;
    return S_OK;
}

HRESULT FileStream::Seek(int64_t offset, uint32_t seekOrigin, uint64_t* newPosition) {
    // Checked first because seekOrigin becomes the index into the three entries of kWhence.
    if (seekOrigin > 2) {
        return ReportArchiveMessage(E_INVALIDARG, stringid::kArchiveStreamSeekFailed, IID_ILib7zInStream);
    }
    if (m_fd < 0) {
        return ReportArchiveMessage(E_UNEXPECTED, stringid::kArchiveStreamNotOpen, IID_ILib7zInStream);
    }
    static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    off_t moved = ::lseek(m_fd, static_cast<off_t>(offset), kWhence[seekOrigin]);
    if (moved < 0) {
        return ReportArchiveMessage(LastErrorResult(), stringid::kArchiveStreamSeekFailed,
                                    IID_ILib7zInStream);
    }
    if (newPosition) {
        *newPosition = static_cast<uint64_t>(moved);
    }
    return S_OK;
}

HRESULT FileStream::SetSize(uint64_t newSize) {
    if (m_fd < 0) {
        return ReportArchiveMessage(E_UNEXPECTED, stringid::kArchiveStreamNotOpen, IID_ILib7zOutStream);
    }
    // The range test comes before the cast to off_t, and the || keeps ftruncate from running on a
    // size that does not fit. The test is repeated to choose the code, since errno means something
    // only when ftruncate has run.
    if (newSize > static_cast<uint64_t>(std::numeric_limits<off_t>::max()) ||
        ::ftruncate(m_fd, static_cast<off_t>(newSize)) != 0) {
        return ReportArchiveMessage(newSize > static_cast<uint64_t>(std::numeric_limits<off_t>::max())
                                        ? E_INVALIDARG
                                        : LastErrorResult(),
                                    stringid::kArchiveStreamSetSizeFailed, IID_ILib7zOutStream);
    }
    return S_OK;
}

HRESULT FileStream::Close() {
    CloseDescriptor();
    return S_OK;
}

HRESULT FileStream::InterfaceSupportsErrorInfo(const IID& iid) {
    for (const IID* supported : {&IID_ILib7zInStream, &IID_ILib7zOutStream, &IID_ILib7zSequentialInStream,
                                 &IID_ILib7zSequentialOutStream, &IID_ISequentialStream, &IID_IFileStream}) {
        if (iid == *supported) {
            return S_OK;
        }
    }
    // S_FALSE is a success code too, so a caller has to compare with S_OK rather than use
    // SUCCEEDED.
    return S_FALSE;
}

namespace {
// Atomic, so MemberData objects can come and go on several threads without a lock.
std::atomic<uint64_t> bytesInMemory{0};
std::atomic<uint64_t> bytesInDataFiles{0};
} // namespace

std::shared_ptr<const MemberData> FileStream::ShareForReading(uint64_t bytes, HRESULT& hr) const {
    if (m_fd < 0) {
        hr = ReportArchiveMessage(E_UNEXPECTED, stringid::kArchiveStreamNotOpen, IID_ILib7zInStream);
        return nullptr;
    }
    // The duplicate keeps the file reachable after this stream closes its own descriptor. Both
    // share one file position, which does not matter to MemberData because it reads with pread.
    const int fd = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        hr = ReportArchiveMessage(LastErrorResult(), stringid::kArchiveTemporaryOpenFailed, GUID_NULL);
        return nullptr;
    }
    std::shared_ptr<MemberData> data(new MemberData());
    data->m_fd = fd;
    data->m_fileBytes = bytes;
    // The same amount is kept in m_fileBytes, so the destructor takes off exactly what is added
    // here.
    bytesInDataFiles += bytes;
    hr = S_OK;
    return data;
}

uint64_t MemberData::BytesInDataFiles() {
    return bytesInDataFiles.load();
}

MemberData::MemberData(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {
    bytesInMemory += m_bytes.size();
}

uint64_t MemberData::BytesInMemory() {
    return bytesInMemory.load();
}

std::shared_ptr<const MemberData> MemberData::OpenFile(const std::string& path, HRESULT& hr) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        hr = ReportArchiveMessage(LastErrorResult(), stringid::kArchiveTemporaryOpenFailed, GUID_NULL);
        return nullptr;
    }
    // m_fileBytes stays 0 on this path, so a file opened by name does not enter the
    // BytesInDataFiles total.
    std::shared_ptr<MemberData> data(new MemberData());
    data->m_fd = fd;
    hr = S_OK;
    return data;
}

MemberData::~MemberData() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
    bytesInDataFiles -= m_fileBytes;
    bytesInMemory -= m_bytes.size();
}

ssize_t MemberData::ReadAt(void* into, size_t size, uint64_t offset) const {
    if (m_fd < 0) {
        // Tested before the subtraction below, which would wrap around for an offset past the end.
        // With 100 bytes held, offset 90 and size 64, take is 10.
        if (offset >= m_bytes.size()) {
            return 0;
        }
        const size_t take = static_cast<size_t>(std::min<uint64_t>(size, m_bytes.size() - offset));
        std::memcpy(into, m_bytes.data() + offset, take);
        return static_cast<ssize_t>(take);
    }
    ssize_t got;
    do {
        got = ::pread(m_fd, into, size, static_cast<off_t>(offset));
    } while (got < 0 && errno == EINTR);
    return got;
}

void WindowedFileStream::OpenWindow(std::shared_ptr<const MemberData> data, uint64_t start, uint64_t length) {
    // Once m_data is set, Read takes the bytes from it and not from m_fd.
    m_data = std::move(data);
    m_start = start;
    m_length = length;
    m_position = 0;
}

HRESULT WindowedFileStream::OpenWindow(const std::string& dataFile, uint64_t start, uint64_t length) {
    // The window is set only after the file has opened, so a failure leaves the earlier values in
    // place. Open refuses a stream that already holds a descriptor.
    HRESULT hr = Open(dataFile, O_RDONLY);
    if (FAILED(hr)) {
        return hr;
    }
    m_start = start;
    m_length = length;
    m_position = 0;
    return S_OK;
}

HRESULT WindowedFileStream::QueryInterface(const IID& iid, void** object) {
    // A request for this one id is refused with a null result, as COM expects; other ids go to
    // ComObject.
    if (iid == IID_ILib7zSequentialInStream) {
        if (object) {
            *object = nullptr;
        }
        return object ? E_NOINTERFACE : E_POINTER;
    }
    return ComObject::QueryInterface(iid, object);
}

HRESULT WindowedFileStream::Read(void* data, uint32_t size, uint32_t* processedSize) {
    if (processedSize) {
        *processedSize = 0;
    }
    if (m_fd < 0 && !m_data) {
        return ReportArchiveMessage(E_UNEXPECTED, stringid::kArchiveStreamNotOpen, IID_ISequentialStream);
    }
    // Seek and Read keep m_position at or below m_length, so this cannot wrap. With length 100 and
    // position 90, a request for 64 is cut to 10; at position 100 the answer is S_OK with 0 bytes.
    uint64_t left = m_length - m_position;
    uint32_t wanted = static_cast<uint32_t>(std::min<uint64_t>(size, left));
    uint32_t done = 0;
    // A window is read with pread, so two windows of one file never disturb each other's position.
    while (done < wanted) {
        const uint64_t at = m_start + m_position + done;
        ssize_t got =
            m_data ? m_data->ReadAt(static_cast<char*>(data) + done, wanted - done, at)
                   : ::pread(m_fd, static_cast<char*>(data) + done, wanted - done, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return ReportArchiveMessage(LastErrorResult(), stringid::kArchiveStreamReadFailed,
                                        IID_ISequentialStream);
        }
        if (got == 0) {
            // The data file is shorter than the window said: the member cannot be read whole.
            return ReportArchiveMessage(STG_E_READFAULT, stringid::kArchiveStreamReadFailed,
                                        IID_ISequentialStream);
        }
        done += static_cast<uint32_t>(got);
    }
    // Moved only when the whole request was served. After a failure the position and the reported
    // count are as if nothing was read, though part of the buffer may be filled.
    m_position += done;
    if (processedSize) {
        *processedSize = done;
    }
    return S_OK;
}

HRESULT WindowedFileStream::Write(const void*, uint32_t, uint32_t* processedSize) {
    if (!processedSize) {
        return E_POINTER;
    }
    *processedSize = 0;
    return ReportArchiveMessage(STG_E_ACCESSDENIED, stringid::kArchiveMemberReadOnly, IID_ISequentialStream);
}

HRESULT WindowedFileStream::Seek(int64_t offset, uint32_t seekOrigin, uint64_t* newPosition) {
    int64_t base;
    switch (seekOrigin) {
    case 0:
        base = 0;
        break;
    case 1:
        base = static_cast<int64_t>(m_position);
        break;
    case 2:
        base = static_cast<int64_t>(m_length);
        break;
    default:
        return ReportArchiveMessage(E_INVALIDARG, stringid::kArchiveStreamSeekFailed, IID_ILib7zInStream);
    }
    int64_t target;
    // The end itself is a valid position. With length 100 and position 40, an offset of -50 from
    // origin 1 gives -10 and is refused.
    if (__builtin_add_overflow(base, offset, &target) || target < 0 ||
        static_cast<uint64_t>(target) > m_length) {
        return ReportArchiveMessage(E_INVALIDARG, stringid::kArchiveStreamSeekFailed, IID_ILib7zInStream);
    }
    m_position = static_cast<uint64_t>(target);
    if (newPosition) {
        *newPosition = m_position;
    }
    return S_OK;
}

HRESULT WindowedFileStream::InterfaceSupportsErrorInfo(const IID& iid) {
    for (const IID* supported :
         {&IID_ILib7zInStream, &IID_ILib7zSequentialInStream, &IID_ISequentialStream, &IID_IFileStream}) {
        if (iid == *supported) {
            return S_OK;
        }
    }
    return S_FALSE;
}

HRESULT MemoryInStream::Read(void* data, uint32_t size, uint32_t* processedSize) {
    // Seek sets no upper limit here, so the position may lie past the end; the test keeps the
    // subtraction from wrapping, and such a read gives 0 bytes with S_OK.
    uint64_t left = m_position < m_size ? m_size - m_position : 0;
    uint32_t take = static_cast<uint32_t>(std::min<uint64_t>(left, size));
    // Also keeps memcpy from being called with a null pointer when the buffer is empty.
    if (take > 0) {
        std::memcpy(data, m_data + m_position, take);
    }
    m_position += take;
    if (processedSize) {
        *processedSize = take;
    }
    return S_OK;
}

HRESULT MemoryInStream::Seek(int64_t offset, uint32_t seekOrigin, uint64_t* newPosition) {
    int64_t base = seekOrigin == 0   ? 0
                   : seekOrigin == 1 ? static_cast<int64_t>(m_position)
                                     : static_cast<int64_t>(m_size);
    int64_t target = 0;
    // An origin above 2 has picked the last branch for base, but it is refused here before the
    // position changes.
    if (seekOrigin > 2 || __builtin_add_overflow(base, offset, &target) || target < 0) {
        return E_INVALIDARG;
    }
    m_position = static_cast<uint64_t>(target);
    if (newPosition) {
        *newPosition = m_position;
    }
    return S_OK;
}

} // namespace ondrix::konfa
