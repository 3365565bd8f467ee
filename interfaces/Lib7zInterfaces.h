// The stream and callback interfaces of 7-Zip's library.
#pragma once

// The stream and callback interfaces of 7-Zip's library, declared under our own names with the
// library's identifiers and slot order (three IUnknown slots, then the methods below). The archive
// readers hand them to the library and read archives through them; the standard plug-in module's local
// stream offers the input side, so local archives are read in place. One declaration serves both sides
// of the module boundary.

#include "platform/com/Unknown.h"

#include <cstdint>

inline constexpr IID IID_ILib7zSequentialInStream =
    ondrix::platform::GuidLiteral("23170F69-40C1-278A-0000-000300010000");
inline constexpr IID IID_ILib7zInStream =
    ondrix::platform::GuidLiteral("23170F69-40C1-278A-0000-000300030000");
inline constexpr IID IID_ILib7zSequentialOutStream =
    ondrix::platform::GuidLiteral("23170F69-40C1-278A-0000-000300020000");
inline constexpr IID IID_ILib7zOutStream =
    ondrix::platform::GuidLiteral("23170F69-40C1-278A-0000-000300040000");
inline constexpr IID IID_ILib7zProgress =
    ondrix::platform::GuidLiteral("23170F69-40C1-278A-0000-000000050000");
inline constexpr IID IID_ILib7zArchiveOpenCallback =
    ondrix::platform::GuidLiteral("23170F69-40C1-278A-0000-000600100000");
inline constexpr IID IID_ILib7zArchiveExtractCallback =
    ondrix::platform::GuidLiteral("23170F69-40C1-278A-0000-000600200000");

struct ILib7zSequentialInStream : IUnknown {
    static constexpr IID Iid = IID_ILib7zSequentialInStream;
    // Up to `size` bytes from the current position; 0 bytes with S_OK is the end. `processedSize` may be
    // null.
    virtual HRESULT Read(void* data, uint32_t size, uint32_t* processedSize) = 0;

protected:
    ~ILib7zSequentialInStream() = default;
};

struct ILib7zInStream : ILib7zSequentialInStream {
    static constexpr IID Iid = IID_ILib7zInStream;
    using BaseInterface = ILib7zSequentialInStream;
    // Origin 0 from the start, 1 from the current position, 2 from the end. `newPosition` may be null.
    virtual HRESULT Seek(int64_t offset, uint32_t seekOrigin, uint64_t* newPosition) = 0;

protected:
    ~ILib7zInStream() = default;
};

struct ILib7zSequentialOutStream : IUnknown {
    static constexpr IID Iid = IID_ILib7zSequentialOutStream;
    virtual HRESULT Write(const void* data, uint32_t size, uint32_t* processedSize) = 0;

protected:
    ~ILib7zSequentialOutStream() = default;
};

struct ILib7zOutStream : ILib7zSequentialOutStream {
    static constexpr IID Iid = IID_ILib7zOutStream;
    using BaseInterface = ILib7zSequentialOutStream;
    virtual HRESULT Seek(int64_t offset, uint32_t seekOrigin, uint64_t* newPosition) = 0;
    virtual HRESULT SetSize(uint64_t newSize) = 0;

protected:
    ~ILib7zOutStream() = default;
};

struct ILib7zProgress : IUnknown {
    static constexpr IID Iid = IID_ILib7zProgress;
    virtual HRESULT SetTotal(uint64_t total) = 0;
    virtual HRESULT SetCompleted(const uint64_t* completed) = 0;

protected:
    ~ILib7zProgress() = default;
};

struct ILib7zArchiveOpenCallback : IUnknown {
    static constexpr IID Iid = IID_ILib7zArchiveOpenCallback;
    virtual HRESULT SetTotal(const uint64_t* files, const uint64_t* bytes) = 0;
    virtual HRESULT SetCompleted(const uint64_t* files, const uint64_t* bytes) = 0;

protected:
    ~ILib7zArchiveOpenCallback() = default;
};

struct ILib7zArchiveExtractCallback : ILib7zProgress {
    static constexpr IID Iid = IID_ILib7zArchiveExtractCallback;
    using BaseInterface = ILib7zProgress;
    virtual HRESULT GetStream(uint32_t index, ILib7zSequentialOutStream** outStream,
                              int32_t askExtractMode) = 0;
    virtual HRESULT PrepareOperation(int32_t askExtractMode) = 0;
    virtual HRESULT SetOperationResult(int32_t operationResult) = 0;

protected:
    ~ILib7zArchiveExtractCallback() = default;
};
