// Streams of local files and of their data streams.
#include "plugins/fsprovider/ftpobjects/FileStream.h"

#include "platform/Utf.h"
#include "plugins/fsprovider/misc/ComErrors.h"
#include "plugins/fsprovider/misc/ComObjects.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace ondrix::fsprovider {

using platform::ComPtr;
using platform::GuardedCall;
using platform::HResultFromErrno;

namespace {

// Stream errors name no class; their interface is always IFileStream.
HRESULT ReportStreamError(uint32_t messageId, HRESULT result) noexcept {
    // Building the message text can throw, and this function is noexcept and called from plain
    // interface methods. A failure here costs only the error text; the caller still gets the
    // original code.
    try {
        return AtlSetErrorInfo(GUID_NULL, FormatErrorMessage(messageId, result), IID_IFileStream, result);
    } catch (...) {
        return result;
    }
}

HRESULT ClosedStream() {
    return HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE);
}

// Relies on kCreateNew being the smallest and kTruncateExisting the largest of the contract's
// values, with the others between them. Both kinds of open check this first, because their later
// branching assumes one of the five.
bool ValidDisposition(uint32_t disposition) {
    return disposition >= kCreateNew && disposition <= kTruncateExisting;
}

} // namespace

CFileStream::~CFileStream() {
    // Without Close the new content is not known to be complete: a file being replaced stays as it was.
    m_replacement.reset();
    // A close error has nowhere to go from a destructor; callers that must hear of it call Close
    // first.
    m_fd.Close();
}

// Takes the descriptor over: Release empties the caller's handle, so it has a single owner. A
// stream gets either this or AttachReplacement, and the other methods tell the two modes apart by
// whether m_replacement is set.
void CFileStream::AttachInPlace(OsHandle& fd, bool canRead, bool canWrite) {
    m_fd.Reset(fd.Release());
    m_canRead = canRead;
    m_canWrite = canWrite;
}

void CFileStream::AttachReplacement(std::unique_ptr<ReplacementFile> file, bool canRead, bool canWrite) {
    m_replacement = std::move(file);
    m_canRead = canRead;
    m_canWrite = canWrite;
}

// The descriptor that reads, writes and seeks work on, or a negative value once the stream is
// closed. Close moves m_replacement away, so a closed replacement stream falls through to m_fd,
// which that mode leaves unset.
int CFileStream::Descriptor() const {
    if (m_replacement) {
        return m_replacement->IsOpen() ? m_replacement->Descriptor() : -1;
    }
    return m_fd.Get();
}

HRESULT CFileStream::Read(void* buffer, uint32_t count, uint32_t* read) {
    if (read) {
        *read = 0;
    }
    if (count > 0 && !buffer) {
        return STG_E_INVALIDPOINTER;
    }
    int fd = Descriptor();
    if (fd < 0) {
        return ReportStreamError(IDS_STREAM_READ_FAILED, ClosedStream());
    }
    if (!m_canRead) {
        return ReportStreamError(IDS_STREAM_READ_FAILED, E_ACCESSDENIED);
    }
    // ReadFully hands back an errno value, 0 for success. On an error *read stays 0, even if some
    // bytes already reached the buffer.
    uint32_t total = 0;
    if (int error = ReadFully(fd, buffer, count, total)) {
        return ReportStreamError(IDS_STREAM_READ_FAILED, HResultFromErrno(error));
    }
    if (read) {
        *read = total;
    }
    return S_OK;
}

HRESULT CFileStream::Write(const void* buffer, uint32_t count, uint32_t* written) {
    if (written) {
        *written = 0;
    }
    if (count > 0 && !buffer) {
        return STG_E_INVALIDPOINTER;
    }
    int fd = Descriptor();
    if (fd < 0) {
        return ReportStreamError(IDS_STREAM_WRITE_FAILED, ClosedStream());
    }
    if (!m_canWrite) {
        return ReportStreamError(IDS_STREAM_WRITE_FAILED, E_ACCESSDENIED);
    }
    size_t total = 0;
    int error = WriteFully(fd, buffer, count, total);
    // Set before the error is looked at, so a caller learns how much was written even when the
    // write failed partway.
    if (written) {
        *written = static_cast<uint32_t>(total);
    }
    if (error) {
        // Kept for the life of the stream: a later write that succeeds does not clear it, so Close
        // still refuses to put incomplete content in place of the old file.
        m_writeFailure = HResultFromErrno(error);
        return ReportStreamError(IDS_STREAM_WRITE_FAILED, m_writeFailure);
    }
    return S_OK;
}

HRESULT CFileStream::Close() {
    if (m_replacement) {
        // Moving the replacement out first marks the stream closed whatever happens next. A second
        // Close then finds neither a replacement nor a descriptor and returns S_OK, and the local
        // pointer frees the object on each return.
        std::unique_ptr<ReplacementFile> file = std::move(m_replacement);
        if (!file->IsOpen()) {
            return S_OK;
        }
        if (FAILED(m_writeFailure)) {
            // Part of the new content is missing: the file keeps its old content.
            file->Discard();
            return ReportStreamError(IDS_STREAM_CLOSE_FAILED, m_writeFailure);
        }
        // Only here does the new content take the place of the user's file, so a writer has to
        // check the result of Close and not just those of its writes.
        HRESULT hr = file->Commit();
        return FAILED(hr) ? ReportStreamError(IDS_STREAM_CLOSE_FAILED, hr) : S_OK;
    }
    if (m_fd.IsNone()) {
        return S_OK;
    }
    if (!m_fd.Close()) {
        return ReportStreamError(IDS_STREAM_CLOSE_FAILED, HResultFromErrno(errno));
    }
    return S_OK;
}

// Returns plain codes without setting error information, unlike Read, Write and Close.
HRESULT CFileStream::Seek(int64_t offset, uint32_t seekOrigin, uint64_t* newPosition) {
    if (seekOrigin > 2) {
        return STG_E_INVALIDFUNCTION;
    }
    int fd = Descriptor();
    if (fd < 0) {
        return ClosedStream();
    }
    // Maps the interface's origins 0, 1 and 2 to start, current position and end; the check above
    // keeps the index inside the table.
    static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    off_t position = ::lseek(fd, static_cast<off_t>(offset), kWhence[seekOrigin]);
    if (position < 0) {
        return HResultFromErrno(errno);
    }
    if (newPosition) {
        *newPosition = static_cast<uint64_t>(position);
    }
    return S_OK;
}

int CFileStream::GetReadDescriptor() {
    // Withheld from streams that can write and from replacements. The descriptor stays owned by
    // m_fd, so the caller must not close it or use it after the stream is gone.
    if (m_replacement || !m_canRead || m_canWrite || m_fd.Get() < 0) {
        return -1;
    }
    // A pipe has no position; its descriptor is offered so that readers see it is no regular file.
    if (::lseek(m_fd.Get(), 0, SEEK_CUR) != 0 && errno != ESPIPE) {
        return -1;
    }
    return m_fd.Get();
}

// Errors are recorded under IID_IFileStream, so only the two stream interfaces answer S_OK; the
// archive and local-file interfaces get S_FALSE.
HRESULT CFileStream::InterfaceSupportsErrorInfo(const IID& iid) {
    return iid == IID_IFileStream || iid == IID_ISequentialStream ? S_OK : S_FALSE;
}

// Meant for a fresh object, as OpenDataStream uses it: m_dirty and m_mustCreate are not reset
// here. m_open is set last, so after any failure the other methods treat the stream as closed.
HRESULT CDataStream::Open(const std::string& file, const std::string& stream, uint32_t access,
                          uint32_t disposition) {
    if (!ValidDisposition(disposition)) {
        return HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER);
    }
    m_file = file;
    m_attribute = kStreamAttributePrefix + stream;
    m_canRead = (access & kGenericRead) != 0;
    m_canWrite = (access & kGenericWrite) != 0;
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        return HResultFromErrno(errno);
    }
    // Linux keeps user extended attributes on regular files and directories only; directories are
    // refused here as well, with their own code.
    if (!S_ISREG(st.st_mode)) {
        return HRESULT_FROM_WIN32(S_ISDIR(st.st_mode) ? ERROR_ACCESS_DENIED : ERROR_NOT_SUPPORTED);
    }
    // Nothing is stored until Close, so a missing write permission is looked for now rather than
    // after the caller has written everything. AT_EACCESS tests the effective user, the one
    // setxattr will be judged by.
    if (m_canWrite && ::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0) {
        return HResultFromErrno(errno);
    }
    bool exists = false;
    // The size is asked for first and the value read second, and another process may enlarge the
    // value in between. The read then fails with ERANGE and the next round asks for the size
    // again; the limit on rounds keeps a constantly changing attribute from holding the open
    // forever.
    for (int attempt = 0; attempt < 8 && !exists; ++attempt) {
        ssize_t size = ::getxattr(file.c_str(), m_attribute.c_str(), nullptr, 0);
        if (size < 0) {
            // ENODATA means the attribute does not exist, which is no error yet: the disposition
            // decides below whether that is acceptable.
            if (errno != ENODATA) {
                return HResultFromErrno(errno);
            }
            break;
        }
        if (static_cast<size_t>(size) > kMaxStreamSize) {
            return HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
        }
        m_data.resize(static_cast<size_t>(size));
        size = ::getxattr(file.c_str(), m_attribute.c_str(), m_data.data(), m_data.size());
        if (size >= 0) {
            m_data.resize(static_cast<size_t>(size));
            exists = true;
        } else if (errno != ERANGE) {
            return HResultFromErrno(errno);
        }
    }
    // A round that ended in ERANGE leaves the buffer sized but without content, so it is emptied
    // before the stream counts as new.
    if (!exists) {
        m_data.clear();
    }
    switch (disposition) {
    case kCreateNew:
        if (exists) {
            return HRESULT_FROM_WIN32(ERROR_FILE_EXISTS);
        }
        // Makes Close store with XATTR_CREATE, so a stream of the same name created by someone
        // else after this check is reported and not overwritten.
        m_mustCreate = true;
        m_dirty = true;
        break;
    case kCreateAlways:
        m_data.clear();
        m_dirty = true;
        break;
    case kOpenExisting:
        if (!exists) {
            return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        }
        break;
    case kOpenAlways:
        // A stream that was missing is marked as changed, so Close creates it even if nothing is
        // written; an existing one is stored again only after a write.
        m_dirty = !exists;
        break;
    case kTruncateExisting:
        if (!exists) {
            return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        }
        m_data.clear();
        m_dirty = true;
        break;
    }
    m_open = true;
    return S_OK;
}

HRESULT CDataStream::Read(void* buffer, uint32_t count, uint32_t* read) {
    if (read) {
        *read = 0;
    }
    if (count > 0 && !buffer) {
        return STG_E_INVALIDPOINTER;
    }
    if (!m_open) {
        return ReportStreamError(IDS_STREAM_READ_FAILED, ClosedStream());
    }
    if (!m_canRead) {
        return ReportStreamError(IDS_STREAM_READ_FAILED, E_ACCESSDENIED);
    }
    // Seek may have put the position past the end, where the plain subtraction would wrap around;
    // such a read gives 0 bytes and S_OK. With 10 bytes held, position 8 and count 5, available is
    // 2 and 2 bytes are copied.
    size_t available = m_position < m_data.size() ? m_data.size() - m_position : 0;
    size_t n = std::min<size_t>(available, count);
    if (n > 0) {
        std::memcpy(buffer, m_data.data() + m_position, n);
    }
    m_position += n;
    if (read) {
        *read = static_cast<uint32_t>(n);
    }
    return S_OK;
}

HRESULT CDataStream::Write(const void* buffer, uint32_t count, uint32_t* written) {
    if (written) {
        *written = 0;
    }
    if (count > 0 && !buffer) {
        return STG_E_INVALIDPOINTER;
    }
    if (!m_open) {
        return ReportStreamError(IDS_STREAM_WRITE_FAILED, ClosedStream());
    }
    if (!m_canWrite) {
        return ReportStreamError(IDS_STREAM_WRITE_FAILED, E_ACCESSDENIED);
    }
    // The position is compared first because kMaxStreamSize - m_position would wrap for a larger
    // one. Comparing count with the room left also avoids an overflow in the sum. The failure is
    // remembered, so Close will not store the stream without this block.
    if (m_position > kMaxStreamSize || count > kMaxStreamSize - m_position) {
        m_writeFailure = HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
        return ReportStreamError(IDS_STREAM_WRITE_FAILED, m_writeFailure);
    }
    size_t end = m_position + count;
    if (end > m_data.size()) {
        try {
            // Growing the vector fills any gap left by a seek with zeros: with 4 bytes held,
            // position 10 and 2 bytes to write, the size becomes 12 and bytes 4 to 9 are zero.
            m_data.resize(end);
        } catch (const std::bad_alloc&) {
            m_writeFailure = E_OUTOFMEMORY;
            return ReportStreamError(IDS_STREAM_WRITE_FAILED, m_writeFailure);
        }
    }
    if (count > 0) {
        std::memcpy(m_data.data() + m_position, buffer, count);
    }
    m_position = end;
    m_dirty = true;
    if (written) {
        *written = count;
    }
    return S_OK;
}

HRESULT CDataStream::Close() {
    if (!m_open) {
        return S_OK;
    }
    // Cleared before the store is tried, so a failed Close cannot be repeated: the next call
    // returns S_OK without storing anything.
    m_open = false;
    if (FAILED(m_writeFailure)) {
        return ReportStreamError(IDS_STREAM_CLOSE_FAILED, m_writeFailure);
    }
    if (!m_canWrite || !m_dirty) {
        return S_OK;
    }
    // The whole value goes out in one call, so other readers of the attribute see the old content
    // or the new, not a mixture.
    if (::setxattr(m_file.c_str(), m_attribute.c_str(), m_data.data(), m_data.size(),
                   m_mustCreate ? XATTR_CREATE : 0) != 0) {
        // E2BIG: more than any extended attribute may hold.
        HRESULT hr = errno == EEXIST  ? HRESULT_FROM_WIN32(ERROR_FILE_EXISTS)
                     : errno == E2BIG ? HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE)
                                      : HResultFromErrno(errno);
        return ReportStreamError(IDS_STREAM_CLOSE_FAILED, hr);
    }
    return S_OK;
}

HRESULT CDataStream::Seek(int64_t offset, uint32_t seekOrigin, uint64_t* newPosition) {
    if (seekOrigin > 2) {
        return STG_E_INVALIDFUNCTION;
    }
    if (!m_open) {
        return ClosedStream();
    }
    int64_t base = seekOrigin == 0   ? 0
                   : seekOrigin == 1 ? static_cast<int64_t>(m_position)
                                     : static_cast<int64_t>(m_data.size());
    // The base is not negative, so adding a negative offset cannot overflow, and a positive one is
    // checked against the room left below INT64_MAX. With 100 bytes held, origin 2 and offset -30
    // give position 70, while -101 is refused. Positions past the end are allowed; Write applies
    // the size limit.
    if ((offset < 0 && base + offset < 0) || (offset > 0 && offset > INT64_MAX - base)) {
        return HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER);
    }
    m_position = static_cast<size_t>(base + offset);
    if (newPosition) {
        *newPosition = m_position;
    }
    return S_OK;
}

HRESULT CDataStream::InterfaceSupportsErrorInfo(const IID& iid) {
    return iid == IID_IFileStream || iid == IID_ISequentialStream ? S_OK : S_FALSE;
}

HRESULT OpenLocalFileStream(const std::string& path, uint32_t access, uint32_t disposition,
                            IFileStream** stream, bool examinedAsFile) {
    *stream = nullptr;
    return GuardedCall([&]() -> HRESULT {
        // Without this check an unknown value would fall through to the replacement branch below
        // and empty an existing file.
        if (!ValidDisposition(disposition)) {
            return HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER);
        }
        bool canRead = (access & kGenericRead) != 0;
        bool canWrite = (access & kGenericWrite) != 0;
        // Opening an existing file asks nothing of the disk before the open itself, which examines the
        // file (and fails for a missing one) on its own.
        struct stat st {};
        // For kOpenExisting the stat is skipped and the file merely assumed to exist. In the other
        // cases errno below comes from this stat, and anything but ENOENT means that existence
        // could not be determined.
        bool exists = disposition == kOpenExisting || ::stat(path.c_str(), &st) == 0;
        if (!exists && errno != ENOENT) {
            return HResultFromErrno(errno);
        }
        // Only opens that keep the present content work on the file itself; kCreateNew,
        // kCreateAlways, kTruncateExisting and a kOpenAlways that found no file go through a
        // replacement.
        bool inPlace = disposition == kOpenExisting || (disposition == kOpenAlways && exists);
        if (disposition == kCreateNew && exists) {
            return HRESULT_FROM_WIN32(ERROR_FILE_EXISTS);
        }
        if (disposition == kTruncateExisting && !exists) {
            return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        }
        auto object = MakeComObject<CFileStream>();
        if (inPlace) {
            OsHandle fd;
            // Access with neither read nor write opens read-only, but the stream still refuses
            // Read because canRead is false.
            int flags = canRead && canWrite ? O_RDWR : canWrite ? O_WRONLY : O_RDONLY;
            HRESULT hr = OpenRegularFile(path, flags, fd, /*pipeForReading=*/true, nullptr, examinedAsFile);
            if (FAILED(hr)) {
                return hr;
            }
            object->AttachInPlace(fd, canRead, canWrite);
        } else {
            // Creating or emptying the file: the new content goes to a file beside it first.
            auto file = std::make_unique<ReplacementFile>();
            // kOpenAlways reaches this branch only when the file was missing, so it creates just
            // as kCreateNew does.
            bool createNew = disposition == kCreateNew || disposition == kOpenAlways;
            HRESULT hr =
                file->Create(ResolveForReplacement(path),
                             createNew ? ReplacementFile::Mode::CreateNew : ReplacementFile::Mode::Replace);
            if (FAILED(hr)) {
                return hr;
            }
            object->AttachReplacement(std::move(file), canRead, canWrite);
        }
        return QueryOut(object, stream);
    });
}

HRESULT OpenDataStream(const std::string& file, const std::string& streamName, uint32_t access,
                       uint32_t disposition, IFileStream** stream) {
    *stream = nullptr;
    return GuardedCall([&]() -> HRESULT {
        auto object = MakeComObject<CDataStream>();
        HRESULT hr = object->Open(file, streamName, access, disposition);
        if (FAILED(hr)) {
            return hr;
        }
        return QueryOut(object, stream);
    });
}

HRESULT EnumerateDataStreams(const std::u16string& path, const FindData& entry, std::vector<FindData>& list,
                             const IID& iid) {
    return GuardedCall([&]() -> HRESULT {
        std::vector<DataStreamInfo> streams;
        // The streams are collected before any record is added, so a failed listing leaves the
        // caller's list as it was.
        HRESULT hr = ListDataStreams(platform::Utf16ToUtf8(path), streams);
        if (FAILED(hr)) {
            return ReportError(GUID_NULL, iid, hr, LoadMessage(IDS_ENUMERATE_STREAMS_FAILED, {path}));
        }
        for (const DataStreamInfo& stream : streams) {
            // The copy carries over the file's other fields; name, size and the stream fields are
            // then replaced. A file a.txt with a stream note gives the record a.txt:note.
            FindData record = entry;
            record.name = entry.name + u":" + platform::Utf8ToUtf16(stream.name);
            record.size = stream.size;
            record.isDataStream = true;
            record.streamName = platform::Utf8ToUtf16(stream.name);
            list.push_back(std::move(record));
        }
        return S_OK;
    });
}

HRESULT CopyThroughStreams(IFileSystem* fileSystem, const std::u16string& source,
                           const std::u16string& destination, IContinueOperation* continueOperation) {
    return GuardedCall([&]() -> HRESULT {
        platform::Bstr sourceUrl(source);
        platform::Bstr destinationUrl(destination);
        ComPtr<IFile> sourceFile;
        HRESULT hr = fileSystem->BindFile(sourceUrl.Get(), VARIANT_TRUE, &sourceFile);
        if (FAILED(hr)) {
            return hr;
        }
        ComPtr<IFile> destinationFile;
        hr = fileSystem->BindFile(destinationUrl.Get(), VARIANT_FALSE, &destinationFile);
        if (FAILED(hr)) {
            return hr;
        }
        ComPtr<IFileStream> in;
        hr = sourceFile->Open(kGenericRead, kOpenExisting, &in);
        if (FAILED(hr)) {
            return hr;
        }
        ComPtr<IFileStream> out;
        hr = destinationFile->Open(kGenericWrite, kCreateAlways, &out);
        if (FAILED(hr)) {
            return hr;
        }
        auto reader = in.As<ISequentialStream>();
        auto writer = out.As<ISequentialStream>();
        if (!reader || !writer) {
            return E_NOINTERFACE;
        }
        std::vector<uint8_t> buffer(65536);
        for (;;) {
            uint32_t read = 0;
            hr = reader->Read(buffer.data(), static_cast<uint32_t>(buffer.size()), &read);
            if (FAILED(hr)) {
                return hr; // the destination is released without Close: it stays as it was
            }
            if (read > 0) {
                uint32_t written = 0;
                hr = writer->Write(buffer.data(), read, &written);
                if (FAILED(hr)) {
                    return hr;
                }
                // A short count with a success code is treated as a full disk, since going on
                // would leave a hole in the copy.
                if (written != read) {
                    return HRESULT_FROM_WIN32(ERROR_DISK_FULL);
                }
            }
            // Asked after the last block too, so a copy can still be cancelled once all data is
            // written but before Close stores it. The call's own result is ignored; the preset
            // VARIANT_TRUE means an answer left unset lets the copy go on.
            if (continueOperation) {
                VARIANT_BOOL keepGoing = VARIANT_TRUE;
                continueOperation->get_Continue(&keepGoing);
                if (keepGoing == VARIANT_FALSE) {
                    return kCancelled;
                }
            }
            // A block that is not full marks the end of the source. 150000 bytes arrive as 65536,
            // 65536 and 18928, and the third ends the loop; 131072 bytes take a third read that
            // returns 0.
            if (read < buffer.size()) {
                break;
            }
        }
        // The source was only read, so its result is dropped. The destination's Close is what
        // stores the copy, and its result becomes the result of the whole operation.
        in->Close();
        return out->Close();
    });
}

} // namespace ondrix::fsprovider
