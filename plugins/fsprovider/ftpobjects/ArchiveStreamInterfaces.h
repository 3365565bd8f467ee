#pragma once

// The input-stream interfaces of 7-Zip's library (same identifiers and vtable order), which archive
// readers ask a file's stream for so they can read it in place.

#include "platform/com/Unknown.h"

#include <cstdint>

namespace ondrix::fsprovider {

inline constexpr IID IID_ILib7zSequentialInStream =
    platform::GuidLiteral("23170F69-40C1-278A-0000-000300010000");
inline constexpr IID IID_ILib7zInStream = platform::GuidLiteral("23170F69-40C1-278A-0000-000300030000");

struct ILib7zSequentialInStream : IUnknown {
    static constexpr IID Iid = IID_ILib7zSequentialInStream;
    // Up to `size` bytes from the current position; 0 bytes with S_OK is the end. `processedSize` may
    // be null.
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

} // namespace ondrix::fsprovider
