// Byte streams as COM interfaces.
#pragma once

#include "platform/com/Unknown.h"

#include <cstdint>
#include <string>
#include <vector>

// Byte streams as COM interfaces. Every method reports failure as an HRESULT and never throws.

inline constexpr IID IID_ISequentialStream =
    ondrix::platform::GuidLiteral("0C733A30-2A1C-11CE-ADE5-00AA0044773D");
inline constexpr IID IID_IStream = ondrix::platform::GuidLiteral("0000000C-0000-0000-C000-000000000046");

constexpr uint32_t STREAM_SEEK_SET = 0;
constexpr uint32_t STREAM_SEEK_CUR = 1;
constexpr uint32_t STREAM_SEEK_END = 2;

constexpr uint32_t STGC_DEFAULT = 0;

constexpr uint32_t STATFLAG_DEFAULT = 0;
constexpr uint32_t STATFLAG_NONAME = 1;

constexpr uint32_t STGTY_STORAGE = 1;
constexpr uint32_t STGTY_STREAM = 2;

// What Stat() reports (the part of the usual structure this system uses).
struct STATSTG {
    std::u16string pwcsName; // empty with STATFLAG_NONAME or for a memory stream
    uint32_t type = STGTY_STREAM;
    uint64_t cbSize = 0;
    // Last modification as a FILETIME count: 100-nanosecond units since 1601-01-01 UTC; 0 when unknown.
    uint64_t mtime = 0;
};

struct ISequentialStream : IUnknown {
    static constexpr IID Iid = IID_ISequentialStream;
    // S_OK when `count` bytes were read, S_FALSE when fewer (the end was reached). `read` may be null.
    virtual HRESULT Read(void* buffer, uint32_t count, uint32_t* read) = 0;
    // S_OK when all bytes were written. `written` may be null.
    virtual HRESULT Write(const void* buffer, uint32_t count, uint32_t* written) = 0;

protected:
    ~ISequentialStream() = default;
};

struct IStream : ISequentialStream {
    static constexpr IID Iid = IID_IStream;
    using BaseInterface = ISequentialStream;
    // Moves the position; before the start is STG_E_INVALIDFUNCTION, past the end is allowed (a write
    // there fills the gap with zeros). `newPosition` may be null.
    virtual HRESULT Seek(int64_t move, uint32_t origin, uint64_t* newPosition) = 0;
    virtual HRESULT SetSize(uint64_t size) = 0;
    virtual HRESULT Commit(uint32_t flags) = 0;
    virtual HRESULT Stat(STATSTG* stat, uint32_t flag) = 0;

protected:
    ~IStream() = default;
};

inline constexpr IID IID_IMemoryStream =
    ondrix::platform::GuidLiteral("6FCB1C7F-368A-4439-923A-A12D5033C466");

// A stream over a growable buffer in memory.
struct IMemoryStream : IStream {
    static constexpr IID Iid = IID_IMemoryStream;
    using BaseInterface = IStream;
    // The stream's whole content; valid until the next call that changes the stream.
    virtual const std::vector<uint8_t>& Bytes() = 0;

protected:
    ~IMemoryStream() = default;
};

inline constexpr IID IID_ILocalFileStream =
    ondrix::platform::GuidLiteral("3E0B7D52-6A14-4C8F-9B21-5D7C0E4A18F3");

// A stream that reads a local file's bytes as they are, from the file's start, over a descriptor it holds:
// a reader that wants the whole file may map it instead of copying it (see platform/FileSnapshot.h).
struct ILocalFileStream : IUnknown {
    static constexpr IID Iid = IID_ILocalFileStream;
    // The descriptor, still the stream's; -1 when the stream cannot offer one (opened for writing, or
    // already read from). A pipe has no position: its descriptor is offered whenever it is open for
    // reading, so that readers can see it is not a regular file.
    virtual int GetReadDescriptor() = 0;

protected:
    ~ILocalFileStream() = default;
};

namespace ondrix::platform {

// A memory stream holding `initial` with the position at 0.
ComPtr<IMemoryStream> CreateMemoryStream(std::vector<uint8_t> initial = {});

enum class FileStreamMode {
    Read,      // existing file, read only
    Write,     // created if missing, truncated, write only
    ReadWrite, // existing file, read and write
};

// A stream over a file. Errors are HRESULT_FROM_WIN32 of the errno's Win32 code (a folder gives
// E_ACCESSDENIED).
HRESULT CreateFileStream(const std::string& utf8Path, FileStreamMode mode, IStream** stream);

} // namespace ondrix::platform
