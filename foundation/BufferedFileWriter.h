// Buffered writing to a sequential stream.
#pragma once

#include "foundation/StreamBuffer.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace ondrix::konfa {

// Buffered writing to a sequential stream. A writer is written, then flushed once: Flush writes what is
// buffered, closes the stream and reports every failure of both. Destroying a writer without Flush
// drops its buffered bytes and only lets go of the stream, so nothing can fail unseen in a destructor.
class CBufferedFileWriter : public CStreamBuffer {
public:
    static constexpr size_t Capacity = 0x10000;

    CBufferedFileWriter(ISequentialStream* stream, std::u16string name);
    ~CBufferedFileWriter() override;

    // Writes the buffered bytes, then calls IFileStream::Close when the stream offers it, then lets go
    // of the stream. Throws FileException/FileWriteException; a second Flush does nothing.
    virtual void Flush();
    // Throws Win32Exception(E_UNEXPECTED) after Flush.
    virtual void Write(const void* bytes, size_t length);
    virtual bool IsEmpty() const;
    // One stream Write of the bytes; a short write is FileWriteException 0x80070027 (disk full).
    virtual void WriteThrough(const void* bytes, size_t length);

    // Text as UTF-16 little-endian units, no terminator and no byte-order mark.
    void WriteText(const std::u16string& text);
    void WriteInt(int32_t value);     // "%d"
    void WriteUInt32(uint32_t value); // "%lu"
    void WriteUInt64(uint64_t value); // "%llu"
};

} // namespace ondrix::konfa
