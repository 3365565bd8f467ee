#pragma once

#include "platform/com/Unknown.h"

// An open stream of a file system (Konfa70VFS). The same object offers ISequentialStream for the bytes;
// Close finishes the stream and reports what finishing it cost (for a written stream: whether the data
// reached its place).
inline constexpr IID IID_IFileStream = ondrix::platform::GuidLiteral("CEFCBC7C-178B-4A2E-BA44-6FDF2E0A0468");

struct IFileStream : IUnknown {
    static constexpr IID Iid = IID_IFileStream;
    virtual HRESULT Close() = 0;

protected:
    ~IFileStream() = default;
};
