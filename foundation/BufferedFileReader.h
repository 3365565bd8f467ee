// Buffered reading of a file or of bytes in memory.
#pragma once

#include "foundation/Exceptions.h"
#include "foundation/StreamBuffer.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ondrix::konfa {

// A device or a pipe may never end (/dev/zero, `yes |`): readers take at most this many bytes from a
// local stream that is not a regular file, and fail past it. The default until the settings install
// their source (the NonRegularFileReadLimit setting).
inline constexpr uint64_t kDefaultNonRegularFileReadLimit = uint64_t{2} << 30;
// Installs where the limit comes from (bytes); an empty function restores the default.
void SetNonRegularFileReadLimitSource(std::function<uint64_t()> source);
uint64_t GetNonRegularFileReadLimit();
// The limit that applies to reading the stream: the one above for a local stream over something that is
// not a regular file (ILocalFileStream), none (UINT64_MAX) for anything else.
uint64_t GetStreamReadLimit(ISequentialStream* stream);
// Whether the descriptor is open on something that is not a regular file.
bool IsNonRegularDescriptor(int descriptor);
// The error (ERROR_FILE_TOO_LARGE) of a file that is not a regular file and went on past the limit.
base::FileException NonRegularFileTooLarge(const std::u16string& name, uint64_t limit);

// What decoders read from: bytes with a push-back stack, so that encoding detection can look at bytes
// and give them back. Owners hold the concrete reader; nobody deletes through this interface.
class IBufferedFileReader {
public:
    // Copies up to `length` bytes; `count` says how many came (fewer only at the end of the data).
    virtual void Read(void* destination, size_t length, size_t& count) = 0;
    // One 16-bit unit from two bytes, the first byte low; false (unit 0) when two bytes did not come.
    virtual bool ReadWChar(char16_t& unit) = 0;
    virtual void UnreadByte(uint8_t byte) = 0;
    // Pushes the unit back so that the next reads give its low byte, then its high byte.
    virtual void UnreadWChar(char16_t unit) = 0;
    // Pushes the bytes back so that the next reads give them in their order: UnreadByte from the last
    // to the first.
    virtual void UnreadBytes(const uint8_t* bytes, size_t count) {
        for (size_t i = count; i-- > 0;) {
            UnreadByte(bytes[i]);
        }
    }

protected:
    ~IBufferedFileReader() = default;
};

// Buffered reading of a sequential stream. A stream Read that brings fewer bytes than asked marks the
// end; the stream is not read again after that. A failing Read throws FileException (message 575 or the
// stream's own error description). A local stream over something other than a regular file is read up to
// GetNonRegularFileReadLimit bytes; one more throws NonRegularFileTooLarge's error.
class CBufferedFileReader : public CStreamBuffer, public IBufferedFileReader {
public:
    static constexpr size_t Capacity = 0x40000;

    CBufferedFileReader(ISequentialStream* stream, std::u16string name);
    // Closes the stream when it offers IFileStream (the result is ignored: nothing was written).
    ~CBufferedFileReader() override;

    void Read(void* destination, size_t length, size_t& count) override;
    bool ReadWChar(char16_t& unit) override;
    void UnreadByte(uint8_t byte) override;
    void UnreadWChar(char16_t unit) override;
    void UnreadBytes(const uint8_t* bytes, size_t count) override { PushBack(bytes, count); }

    // Gives bytes back so that they are read again in the order they have here.
    void PushBack(const uint8_t* bytes, size_t count);

    // The descriptor of the regular local file the stream read from its start (ILocalFileStream), still
    // the stream's; -1 for any other stream.
    int GetLocalDescriptor() const { return m_localDescriptor; }
    // Where the next byte read lies in that file, given the file's bytes (a mapping of it): false when
    // the bytes given back are not the file's own there.
    bool GetPositionInFile(const uint8_t* fileBytes, uint64_t fileSize, uint64_t& position) const;

private:
    void CopyFromBuffer(uint8_t* destination, size_t length, size_t& count);
    // Reads from the stream into `destination`; sets the end flag when fewer bytes came than asked.
    size_t ReadStream(uint8_t* destination, size_t length);

    size_t m_valid = 0;
    bool m_atEnd = false;
    std::vector<uint8_t> m_pushBack;
    uint64_t m_readLimit;
    uint64_t m_streamBytes = 0;
    int m_localDescriptor = -1;
};

// The reader over bytes in memory that it does not own. It never fails.
class CBufferedFileReaderOnMemory : public IBufferedFileReader {
public:
    CBufferedFileReaderOnMemory(const void* bytes, size_t length);
    virtual ~CBufferedFileReaderOnMemory() = default;

    void Read(void* destination, size_t length, size_t& count) override;
    // A lone last byte is used up, not pushed back.
    bool ReadWChar(char16_t& unit) override;
    // Bytes just read from the memory are given back by reading them there again.
    void UnreadByte(uint8_t byte) override;
    void UnreadWChar(char16_t unit) override;
    void UnreadBytes(const uint8_t* bytes, size_t count) override;

private:
    const uint8_t* m_bytes;
    size_t m_length;
    size_t m_position = 0;
    std::vector<uint8_t> m_pushBack;
};

} // namespace ondrix::konfa
