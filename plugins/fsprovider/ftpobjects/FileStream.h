// Streams of local files and of their data streams.
#pragma once

// The streams of local files and of their data streams (user extended attributes), the listing of a
// file's data streams and the copy through streams.

#include "interfaces/Konfa70VFS.h"
#include "platform/com/ErrorInfo.h"
#include "plugins/fsprovider/ftpobjects/ArchiveStreamInterfaces.h"
#include "plugins/fsprovider/ftpobjects/LocalOperations.h"

#include <memory>
#include <string>
#include <vector>

namespace ondrix::fsprovider {

// The contract's access and creation values, as the plug-in's code names them.
using ::kCreateAlways;
using ::kCreateNew;
using ::kGenericRead;
using ::kGenericWrite;
using ::kOpenAlways;
using ::kOpenExisting;
using ::kTruncateExisting;

// The stream of a local file. Opened in place, or, when the open creates or empties the file, over a
// new file beside it that Close renames into place: the file the user has is never cut short before
// the new content is complete, and a stream released without Close, or after a failed write, leaves it
// as it was.
class CFileStream : public platform::ComObject<IFileStream, ISequentialStream, ISupportErrorInfo,
                                               ILib7zInStream, ILocalFileStream> {
public:
    ~CFileStream() override;

    void AttachInPlace(OsHandle& fd, bool canRead, bool canWrite);
    void AttachReplacement(std::unique_ptr<ReplacementFile> file, bool canRead, bool canWrite);

    // ISequentialStream and ILib7zSequentialInStream (one behaviour: the count pointer may be null).
    HRESULT Read(void* buffer, uint32_t count, uint32_t* read) override;
    HRESULT Write(const void* buffer, uint32_t count, uint32_t* written) override;
    HRESULT Close() override;
    HRESULT Seek(int64_t offset, uint32_t seekOrigin, uint64_t* newPosition) override;
    HRESULT InterfaceSupportsErrorInfo(const IID& iid) override;
    // The file's own descriptor when opened in place for reading only and not yet read from.
    int GetReadDescriptor() override;

private:
    int Descriptor() const;

    OsHandle m_fd;
    std::unique_ptr<ReplacementFile> m_replacement;
    bool m_canRead = false;
    bool m_canWrite = false;
    HRESULT m_writeFailure = S_OK;
};

// The stream of a data stream (one user extended attribute of a file). Its content is held in memory
// (an attribute holds at most kMaxStreamSize bytes) and stored by Close in one step.
class CDataStream
    : public platform::ComObject<IFileStream, ISequentialStream, ISupportErrorInfo, ILib7zInStream> {
public:
    // Opens stream `stream` of the local file `file` for the access and creation disposition.
    HRESULT Open(const std::string& file, const std::string& stream, uint32_t access, uint32_t disposition);

    HRESULT Read(void* buffer, uint32_t count, uint32_t* read) override;
    HRESULT Write(const void* buffer, uint32_t count, uint32_t* written) override;
    HRESULT Close() override;
    HRESULT Seek(int64_t offset, uint32_t seekOrigin, uint64_t* newPosition) override;
    HRESULT InterfaceSupportsErrorInfo(const IID& iid) override;

private:
    std::string m_file;
    std::string m_attribute;
    std::vector<uint8_t> m_data;
    size_t m_position = 0;
    bool m_open = false;
    bool m_canRead = false;
    bool m_canWrite = false;
    bool m_dirty = false;
    bool m_mustCreate = false;
    HRESULT m_writeFailure = S_OK;
};

// Opens the local file at `path` (UTF-8) for the access and disposition into a new CFileStream.
// `examinedAsFile`: as for OpenRegularFile.
HRESULT OpenLocalFileStream(const std::string& path, uint32_t access, uint32_t disposition,
                            IFileStream** stream, bool examinedAsFile = false);
// Opens a data stream into a new CDataStream.
HRESULT OpenDataStream(const std::string& file, const std::string& streamName, uint32_t access,
                       uint32_t disposition, IFileStream** stream);

// Appends one record per data stream of the file at `path` to `list`: a copy of `entry` named
// file:stream with the stream's size. A file whose streams cannot be listed sets error information
// (message 115, interface `iid`) and returns the failure.
HRESULT EnumerateDataStreams(const std::u16string& path, const FindData& entry, std::vector<FindData>& list,
                             const IID& iid);

// Copies through the file system's own streams (for data streams): the source bound as existing, the
// destination bound and opened with CREATE_ALWAYS, 64 KiB at a time, asking `continueOperation` after
// each block. The destination is stored only when the whole copy worked; a cancelled copy returns
// kCancelled.
HRESULT CopyThroughStreams(IFileSystem* fileSystem, const std::u16string& source,
                           const std::u16string& destination, IContinueOperation* continueOperation);

} // namespace ondrix::fsprovider
