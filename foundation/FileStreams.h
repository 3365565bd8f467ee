// Owners of file descriptors, and of files deleted when closed.
#pragma once

#include "platform/com/Stream.h"

#include <memory>
#include <string>

namespace ondrix::konfa {

// Owns one file descriptor (-1 when empty) and closes it when it goes.
class SmartHandle {
public:
    SmartHandle() = default;
    explicit SmartHandle(int descriptor) : m_descriptor(descriptor) {}
    ~SmartHandle() { Reset(); }
    SmartHandle(SmartHandle&& other) noexcept : m_descriptor(other.Release()) {}
    SmartHandle& operator=(SmartHandle&& other) noexcept;
    SmartHandle(const SmartHandle&) = delete;
    SmartHandle& operator=(const SmartHandle&) = delete;

    int Get() const { return m_descriptor; }
    bool IsValid() const { return m_descriptor >= 0; }
    // Gives the descriptor up without closing it.
    [[nodiscard]] int Release();
    void Reset(int descriptor = -1);

private:
    int m_descriptor = -1;
};

// Also deletes the named file after closing, unless the descriptor was given up with Release.
class SmartHandleDeleteOnClose : public SmartHandle {
public:
    SmartHandleDeleteOnClose(int descriptor, std::string utf8Path)
        : SmartHandle(descriptor), m_path(std::move(utf8Path)) {}
    ~SmartHandleDeleteOnClose();
    SmartHandleDeleteOnClose(SmartHandleDeleteOnClose&&) = default;

    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// Deletes a file when the last owner lets go of it: streams over the same temporary file share one.
// A failed deletion is ignored.
class FileDeleter {
public:
    explicit FileDeleter(std::string utf8Path) : m_path(std::move(utf8Path)) {}
    ~FileDeleter();
    FileDeleter(const FileDeleter&) = delete;
    FileDeleter& operator=(const FileDeleter&) = delete;

    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// Sequential streams over file descriptors. Read and Write go on until every byte moved or the end or
// an error came, so a short read means the end of the file. Errors are HRESULTs of the errno's Win32
// code. Each factory answers E_POINTER for a null out pointer and E_OUTOFMEMORY when the object cannot
// be made; on success *stream holds one reference.

// Over a descriptor the stream owns and closes when it goes. It also offers ILocalFileStream, so that a
// reader sees when the descriptor is a device or a pipe rather than a regular file.
HRESULT CreateFileStream(SmartHandle handle, ISequentialStream** stream);
// The same, and the stream holds `deleter` so that the file goes once every stream sharing it is gone.
HRESULT CreateFileStreamDeleteOnClose(SmartHandle handle, std::shared_ptr<FileDeleter> deleter,
                                      ISequentialStream** stream);
// Over a descriptor the stream does not own (-1 gives E_UNEXPECTED on every call); whoever opened the
// descriptor closes it after the stream is done.
HRESULT CreateFDStream(int descriptor, ISequentialStream** stream);

} // namespace ondrix::konfa
