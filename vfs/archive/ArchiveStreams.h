// The streams the archive readers read from: files, windows of files, members and memory.
#pragma once

// The small streams the archive readers move bytes through: FileStream over a whole file (the readers'
// data files and single-member extraction files) and WindowedFileStream, one member read as a window of a
// data file. Each owns its own file descriptor.

#include "interfaces/Konfa70VFS.h"
#include "platform/com/ErrorInfo.h"
#include "vfs/archive/ArchiveStreamInterfaces.h"

#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace ondrix::konfa {

// Owns one file descriptor (-1 when none).
class BasicFileStream {
public:
    virtual ~BasicFileStream();

    // Opens the UTF-8 path with open(2) flags; E_UNEXPECTED when a descriptor is held already. With
    // `deleteOnClose` the name is removed as soon as the file is open, so the file goes with its last
    // descriptor.
    HRESULT Open(const std::string& path, int flags, bool deleteOnClose = false);
    bool IsOpen() const { return m_fd >= 0; }

protected:
    BasicFileStream() = default;
    void CloseDescriptor();

    int m_fd = -1;
};

// Reads and writes a whole file; Close lets go of the descriptor, after which every method answers
// E_UNEXPECTED.
class FileStream final : public BasicFileStream,
                         public platform::ComObject<ILib7zInStream, ILib7zOutStream, ISequentialStream,
                                                    IFileStream, ISupportErrorInfo> {
public:
    // ILib7zInStream and ISequentialStream: the count pointer may be null.
    HRESULT Read(void* data, uint32_t size, uint32_t* processedSize) override;
    // ILib7zOutStream and ISequentialStream.
    HRESULT Write(const void* data, uint32_t size, uint32_t* processedSize) override;
    // An origin other than 0, 1 or 2 is E_INVALIDARG.
    HRESULT Seek(int64_t offset, uint32_t seekOrigin, uint64_t* newPosition) override;
    // Sets the file's size.
    HRESULT SetSize(uint64_t newSize) override;
    HRESULT Close() override;
    HRESULT InterfaceSupportsErrorInfo(const IID& iid) override;

    // The file, opened again for reading by its own descriptor (the name may be gone), holding `bytes`
    // bytes; null with the failure in hr.
    std::shared_ptr<const class MemberData> ShareForReading(uint64_t bytes, HRESULT& hr) const;
};

// The extracted members of one reader, which its windows read: the data file, opened once and read by
// every window at its own positions, or the bytes in memory when the members were extracted while the
// archive was listed.
class MemberData {
public:
    explicit MemberData(std::vector<uint8_t> bytes);
    // Opens the data file for reading; null with the failure in hr.
    static std::shared_ptr<const MemberData> OpenFile(const std::string& path, HRESULT& hr);
    ~MemberData();
    MemberData(const MemberData&) = delete;
    MemberData& operator=(const MemberData&) = delete;

    // Up to size bytes from offset: the count read (0 past the end), or -1 with errno set.
    ssize_t ReadAt(void* into, size_t size, uint64_t offset) const;
    // The bytes all readers of the process hold in memory.
    static uint64_t BytesInMemory();
    // The bytes all readers of the process hold in data files.
    static uint64_t BytesInDataFiles();

private:
    friend class FileStream;
    MemberData() = default;

    int m_fd = -1;
    uint64_t m_fileBytes = 0;
    std::vector<uint8_t> m_bytes;
};

// One member as a window [start, start + length) of a data file, read-only.
class WindowedFileStream final
    : public BasicFileStream,
      public platform::ComObject<IFileStream, ISequentialStream, ILib7zInStream, ISupportErrorInfo> {
public:
    // Opens the data file for reading and sets the window, position 0.
    HRESULT OpenWindow(const std::string& dataFile, uint64_t start, uint64_t length);
    // The window over members already open (a shared data file, or bytes in memory).
    void OpenWindow(std::shared_ptr<const MemberData> data, uint64_t start, uint64_t length);

    HRESULT Close() override { return S_OK; }
    HRESULT Read(void* data, uint32_t size, uint32_t* processedSize) override;
    HRESULT Write(const void* data, uint32_t size, uint32_t* processedSize) override;
    // Positions outside [0, length] and unknown origins are E_INVALIDARG.
    HRESULT Seek(int64_t offset, uint32_t seekOrigin, uint64_t* newPosition) override;
    HRESULT InterfaceSupportsErrorInfo(const IID& iid) override;

    // The window's own ILib7zSequentialInStream is not offered.
    HRESULT QueryInterface(const IID& iid, void** object) override;

private:
    std::shared_ptr<const MemberData> m_data;
    uint64_t m_start = 0;
    uint64_t m_length = 0;
    uint64_t m_position = 0;
};

// Bytes in memory read as an input stream (the bytes are not copied: they must outlive the stream).
class MemoryInStream final : public platform::ComObject<ILib7zInStream> {
public:
    MemoryInStream(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    HRESULT Read(void* data, uint32_t size, uint32_t* processedSize) override;
    HRESULT Seek(int64_t offset, uint32_t seekOrigin, uint64_t* newPosition) override;

private:
    const uint8_t* m_data;
    size_t m_size;
    uint64_t m_position = 0;
};

} // namespace ondrix::konfa
