// A buffer over a sequential stream, and the texts that name a failed read or write.
#pragma once

#include "platform/com/Stream.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace ondrix::konfa {

// What the buffered reader and writer share: the stream they own a reference to, the name failures
// are reported under (a path or URL) and one byte buffer.
class CStreamBuffer {
public:
    // Throws Win32Exception(E_POINTER) for a null stream and OutOfMemoryException when the buffer
    // cannot be had (the stream reference is given back first).
    CStreamBuffer(ISequentialStream* stream, std::u16string name, size_t capacity);
    virtual ~CStreamBuffer();
    CStreamBuffer(const CStreamBuffer&) = delete;
    CStreamBuffer& operator=(const CStreamBuffer&) = delete;

    virtual std::u16string GetName() const;

protected:
    platform::ComPtr<ISequentialStream> m_stream;
    std::unique_ptr<uint8_t[]> m_buffer;
    // The reader's read position in the buffer; the writer's number of buffered bytes.
    size_t m_count = 0;
    std::u16string m_name;
    size_t m_capacity;
};

} // namespace ondrix::konfa
