// The archive of structured data, over a file or over bytes in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ondrix::konfa {
class CBufferedFileReader;
class CBufferedFileWriter;
} // namespace ondrix::konfa

namespace ondrix::base {

// The archive of structured data, over a file or over bytes in memory. One Serialize operation per type
// stores or loads by the archive's direction. Layout: a header (magic "007K" and four zero bytes, record
// version 1, the flags word as a 64-bit integer), then the records, each beginning with its own record
// version. Integers are 8 bytes little-endian, booleans 1 byte, strings a record of their own (version
// 1, a 64-bit count of UTF-16 units, the units little-endian).
//
// Loading treats the data as untrusted: data that ends early, a wrong magic, a record version newer than
// the reader's and counts larger than the data left all throw FileException (a Win32Exception) naming
// the archive, before anything is allocated for them.
class ByteStream {
public:
    static constexpr uint64_t Magic = 0x4B373030;
    static constexpr int HeaderVersion = 1;
    static constexpr int StringVersion = 1;
    // Every archive written sets this bit of the flags word.
    static constexpr uint32_t WrittenFlag = 4;

    // Bytes taken in at most from a file that is not a regular file (a pipe, a device).
    static constexpr uint64_t MaxUnsizedBytes = uint64_t{256} << 20;
    // How long loading waits for the next bytes of a pipe or device before it gives up.
    static constexpr int UnsizedWaitMilliseconds = 2000;

    // A file archive. Storing writes a new file beside `path` and puts it in place of `path` only when
    // Close succeeds, so a failure never leaves a truncated file; the header is written at once.
    // Loading opens `path` and reads the header. A pipe or device is opened without waiting for a
    // writer; its header is read and checked before anything else, then the rest up to MaxUnsizedBytes,
    // each time waiting at most UnsizedWaitMilliseconds for bytes to come. A folder, a pipe that stays
    // silent and one that delivers too much fail with FileException naming the path.
    ByteStream(const std::u16string& path, bool storing, uint32_t flags);
    // A memory archive named "byte stream". Storing appends to `memory` (the caller keeps it alive);
    // loading reads it from the start.
    ByteStream(std::vector<uint8_t>& memory, bool storing);
    // Finishes a storing file archive that was not closed, ignoring failures, unless an exception is
    // leaving the scope: then the new file is discarded and the old one stays as it was.
    ~ByteStream();
    ByteStream(const ByteStream&) = delete;
    ByteStream& operator=(const ByteStream&) = delete;

    // For a storing file archive: writes the buffered bytes, makes them durable and renames the new file
    // over the old; throws FileException/FileWriteException when any step fails. Otherwise it only lets
    // go of the file. Nothing can be read or written afterwards.
    void Close();

    bool IsStoring() const { return m_storing; }
    uint32_t GetFlags() const { return m_flags; }
    // Marks the records that follow (the header is read or written already); readers see it in GetFlags.
    void AddFlags(uint32_t flags) { m_flags |= flags; }
    const std::u16string& GetName() const { return m_name; }

    void SerializeHeader(const std::u16string& name);
    // Storing writes `version` and returns it; loading returns the stored version and throws
    // FileException 0x8007000D (message 695) when it is newer than `version`.
    int SerializeVersion(int version);

    void Write(const void* bytes, size_t count);
    // Reads exactly `count` bytes or throws FileException 13 (ERROR_INVALID_DATA).
    void Read(void* destination, size_t count);

    ByteStream& WriteInt64(uint64_t value);
    ByteStream& ReadInt64(uint64_t& value);
    ByteStream& ReadInt64(int64_t& value);
    ByteStream& WriteBool(bool value);
    // Any non-zero byte is true.
    ByteStream& ReadBool(bool& value);
    ByteStream& WriteString(const std::u16string& text);
    ByteStream& ReadString(std::u16string& text);

    // Reads the count of an array whose items take at least `minimumItemBytes` each (at least 1), and
    // throws FileException 13 when that many items cannot fit in the data left. Read the count with this
    // before reserving room for the items.
    ByteStream& ReadCount(uint64_t& count, uint64_t minimumItemBytes);
    // Bytes left to load; nullopt when storing.
    std::optional<uint64_t> GetRemainingSize() const;

    // One code path for both directions: store the value or load it in place. 32-bit values are stored
    // widened (signed ones sign-extended, unsigned ones zero-extended) and loaded as the low 32 bits.
    ByteStream& Serialize(uint64_t& value);
    ByteStream& Serialize(int64_t& value);
    ByteStream& Serialize(uint32_t& value);
    ByteStream& Serialize(int32_t& value);
    ByteStream& Serialize(bool& value);
    ByteStream& Serialize(std::u16string& text);
    // The count of an array: written as it is, or loaded through ReadCount.
    ByteStream& SerializeCount(uint64_t& count, uint64_t minimumItemBytes);

private:
    void OpenForLoading(const std::string& path);
    // Takes bytes of a pipe or device into m_ownedMemory until it holds `size` or the input ends.
    void TakeInUnsized(uint64_t size);
    void OpenForStoring(const std::string& path);
    void Discard() noexcept;
    [[noreturn]] void ThrowDataEnds() const;

    std::u16string m_name;
    int m_descriptor = -1;
    std::shared_ptr<konfa::CBufferedFileReader> m_reader;
    std::shared_ptr<konfa::CBufferedFileWriter> m_writer;
    std::vector<uint8_t>* m_memory = nullptr;
    uint64_t m_readPosition = 0;
    bool m_storing;
    uint32_t m_flags;

    // File archives: the size of a loaded regular file and the bytes taken from it so far; the content
    // of any other kind of file, taken in as it is read (m_descriptor stays open until it all is).
    std::optional<uint64_t> m_fileSize;
    bool m_unsized = false;
    std::vector<uint8_t> m_ownedMemory;
    uint64_t m_fileConsumed = 0;
    // Storing file archives: the file being written and the one it replaces.
    std::string m_temporaryPath;
    std::string m_targetPath;
    int m_uncaughtExceptions = 0;
};

// Each byte as two characters, high half first, digits 0-9 and A-F.
std::u16string BytesToHex(const std::vector<uint8_t>& bytes);
// The inverse; lower-case digits are accepted too. A character that is not a hexadecimal digit, or an
// odd number of characters, throws FileException 0x8007000D.
std::vector<uint8_t> HexToBytes(const std::u16string& text);

} // namespace ondrix::base
