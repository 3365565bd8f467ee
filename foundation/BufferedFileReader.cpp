// Buffered reading of a file or of bytes in memory.
#include "foundation/BufferedFileReader.h"

#include "foundation/Exceptions.h"
#include "foundation/IFileStream.h"
#include "foundation/MessageFormatter.h"
#include "foundation/StringIds.h"
#include "foundation/StringTable.h"
#include "foundation/VirtualFileSystem.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <mutex>

namespace ondrix::konfa {

namespace {

// Guards g_limitSource. Both accessors below take it, so the source can be replaced while another
// thread asks for the limit.
std::mutex g_limitMutex;
std::function<uint64_t()> g_limitSource;

} // namespace

void SetNonRegularFileReadLimitSource(std::function<uint64_t()> source) {
    std::lock_guard lock(g_limitMutex);
    g_limitSource = std::move(source);
}

uint64_t GetNonRegularFileReadLimit() {
    // The source is copied under the lock and called after it is released. A source that itself
    // calls one of these two functions would otherwise lock a mutex its thread already holds.
    std::function<uint64_t()> source;
    {
        std::lock_guard lock(g_limitMutex);
        source = g_limitSource;
    }
    return source ? source() : kDefaultNonRegularFileReadLimit;
}

bool IsNonRegularDescriptor(int descriptor) {
    struct stat status {};
    // False also covers a negative descriptor and a failing fstat, so only true is a definite
    // answer.
    return descriptor >= 0 && ::fstat(descriptor, &status) == 0 && !S_ISREG(status.st_mode);
}

uint64_t GetStreamReadLimit(ISequentialStream* stream) {
    if (!stream) {
        return std::numeric_limits<uint64_t>::max();
    }
    void* raw = nullptr;
    if (FAILED(stream->QueryInterface(IID_ILocalFileStream, &raw)) || !raw) {
        return std::numeric_limits<uint64_t>::max();
    }
    platform::ComPtr<ILocalFileStream> local;
    // QueryInterface hands over a counted reference. Attach takes it without counting again, so
    // the ComPtr's release balances it.
    local.Attach(static_cast<ILocalFileStream*>(raw));
    return IsNonRegularDescriptor(local->GetReadDescriptor()) ? GetNonRegularFileReadLimit()
                                                              : std::numeric_limits<uint64_t>::max();
}

base::FileException NonRegularFileTooLarge(const std::u16string& name, uint64_t limit) {
    constexpr uint32_t kFileTooLarge = 0x800700DFu; // ERROR_FILE_TOO_LARGE
    // The message gives the limit in units of 2^20 bytes: the default of 2 << 30 is shown as 2048.
    // The exception is returned, not thrown, so the caller writes the throw.
    return base::FileException(
        kFileTooLarge, name,
        base::MessageFormatter(stringid::kNonRegularFileTooLarge).Arg(name).Arg(limit >> 20).Str());
}

// The limit is fetched once here, so a source installed later does not change a reader that
// already exists. A null stream gets no limit and no descriptor.
CBufferedFileReader::CBufferedFileReader(ISequentialStream* stream, std::u16string name)
    : CStreamBuffer(stream, std::move(name), Capacity), m_readLimit(GetStreamReadLimit(stream)) {
    void* raw = nullptr;
    if (stream && SUCCEEDED(stream->QueryInterface(IID_ILocalFileStream, &raw)) && raw) {
        platform::ComPtr<ILocalFileStream> local;
        local.Attach(static_cast<ILocalFileStream*>(raw));
        const int descriptor = local->GetReadDescriptor();
        if (descriptor >= 0 && !IsNonRegularDescriptor(descriptor)) {
            m_localDescriptor = descriptor;
        }
    }
}

bool CBufferedFileReader::GetPositionInFile(const uint8_t* fileBytes, uint64_t fileSize,
                                            uint64_t& position) const {
    // Bytes taken from the stream minus those still waiting in the buffer. With 100 bytes streamed
    // and 10 of them handed out, m_valid - m_count is 90 and used is 10; two bytes given back make
    // the position 8.
    const uint64_t used = m_streamBytes - (m_valid - m_count);
    // More bytes given back than were consumed cannot all come from the file, and the subtraction
    // below would wrap. The checks also keep the comparison inside fileBytes, since position + i
    // stays below used.
    if (m_localDescriptor < 0 || used > fileSize || m_pushBack.size() > used) {
        return false;
    }
    position = used - m_pushBack.size();
    // The bytes given back are read first, the last given first.
    for (size_t i = 0; i < m_pushBack.size(); ++i) {
        if (m_pushBack[m_pushBack.size() - 1 - i] != fileBytes[position + i]) {
            return false;
        }
    }
    return true;
}

CBufferedFileReader::~CBufferedFileReader() {
    if (auto fileStream = m_stream.As<IFileStream>()) {
        fileStream->Close();
    }
}

void CBufferedFileReader::CopyFromBuffer(uint8_t* destination, size_t length, size_t& count) {
    // `count` is both the offset into the destination and the running total, so this continues
    // where the push-back bytes stopped.
    size_t n = std::min(m_valid - m_count, length - count);
    if (n != 0) {
        std::memcpy(destination + count, m_buffer.get() + m_count, n);
        m_count += n;
        count += n;
    }
}

size_t CBufferedFileReader::ReadStream(uint8_t* destination, size_t length) {
    size_t total = 0;
    while (total < length && !m_atEnd) {
        // One byte past the limit is asked for, to tell a file that ends there from one that goes on.
        const uint64_t room = std::min<uint64_t>(m_readLimit - m_streamBytes, uint64_t{1} << 31) + 1;
        uint32_t asked = static_cast<uint32_t>(
            std::min<uint64_t>({length - total, std::numeric_limits<uint32_t>::max(), room}));
        uint32_t came = 0;
        HRESULT hr = m_stream->Read(destination + total, asked, &came);
        if (FAILED(hr)) {
            base::ThrowFileExceptionFromErrorInfo(hr, m_name,
                                                  base::LoadResourceString(stringid::kFileReadError),
                                                  m_stream.Get(), IID_ISequentialStream);
        }
        // A stream that claims more than it was asked for must not make us read past the destination.
        came = std::min(came, asked);
        total += came;
        m_streamBytes += came;
        if (m_streamBytes > m_readLimit) {
            throw NonRegularFileTooLarge(m_name, m_readLimit);
        }
        // `asked` may be smaller than what is left of `length`, so the end is judged against this
        // one request and not against the whole.
        if (came < asked) {
            m_atEnd = true;
        }
    }
    return total;
}

void CBufferedFileReader::Read(void* destination, size_t length, size_t& count) {
    auto* out = static_cast<uint8_t*>(destination);
    count = 0;
    // Bytes given back lie before the rest of the data, so they must be used up before the buffer
    // is touched.
    while (!m_pushBack.empty() && count < length) {
        out[count++] = m_pushBack.back();
        m_pushBack.pop_back();
    }
    CopyFromBuffer(out, length, count);
    while (count < length && !m_atEnd) {
        // The buffer is empty here, since CopyFromBuffer stops short of `length` only when it has
        // run out. Reading past it therefore keeps the order of the bytes.
        if (length - count >= m_capacity) {
            // Large requests go straight into the caller's memory.
            count += ReadStream(out + count, length - count);
            break;
        }
        // Both are cleared before the stream is read. If ReadStream throws, the buffer then counts
        // as empty and old bytes are not handed out a second time.
        m_count = 0;
        m_valid = 0;
        m_valid = ReadStream(m_buffer.get(), m_capacity);
        CopyFromBuffer(out, length, count);
    }
}

bool CBufferedFileReader::ReadWChar(char16_t& unit) {
    unit = 0;
    uint8_t bytes[2];
    size_t count = 0;
    Read(bytes, 2, count);
    // A single last byte goes back, so a caller that finds no full unit can still read it as a
    // byte.
    if (count == 1) {
        UnreadByte(bytes[0]);
    }
    if (count != 2) {
        return false;
    }
    unit = static_cast<char16_t>(bytes[0] | (bytes[1] << 8));
    return true;
}

void CBufferedFileReader::UnreadByte(uint8_t byte) {
    m_pushBack.push_back(byte);
}

void CBufferedFileReader::UnreadWChar(char16_t unit) {
    // The high byte goes in first because the stack is read from its end. 0x1234 pushes 0x12, then
    // 0x34; the next reads give 0x34 and 0x12, which ReadWChar joins to 0x1234 again.
    m_pushBack.push_back(static_cast<uint8_t>(unit >> 8));
    m_pushBack.push_back(static_cast<uint8_t>(unit & 0xFF));
}

void CBufferedFileReader::PushBack(const uint8_t* bytes, size_t count) {
    // Stored in reverse, as the back of the vector is read first: 1, 2, 3 is kept as 3, 2, 1.
    m_pushBack.insert(m_pushBack.end(), std::make_reverse_iterator(bytes + count),
                      std::make_reverse_iterator(bytes));
}

CBufferedFileReaderOnMemory::CBufferedFileReaderOnMemory(const void* bytes, size_t length)
    : m_bytes(static_cast<const uint8_t*>(bytes)), m_length(bytes ? length : 0) {}

void CBufferedFileReaderOnMemory::Read(void* destination, size_t length, size_t& count) {
    auto* out = static_cast<uint8_t*>(destination);
    count = 0;
    while (!m_pushBack.empty() && count < length) {
        out[count++] = m_pushBack.back();
        m_pushBack.pop_back();
    }
    size_t n = std::min(m_length - m_position, length - count);
    // With null bytes the length is 0, so n is 0 and memcpy is not called on a null pointer.
    if (n != 0) {
        std::memcpy(out + count, m_bytes + m_position, n);
        m_position += n;
        count += n;
    }
}

bool CBufferedFileReaderOnMemory::ReadWChar(char16_t& unit) {
    unit = 0;
    uint8_t bytes[2];
    size_t count = 0;
    Read(bytes, 2, count);
    if (count != 2) {
        return false;
    }
    unit = static_cast<char16_t>(bytes[0] | (bytes[1] << 8));
    return true;
}

void CBufferedFileReaderOnMemory::UnreadByte(uint8_t byte) {
    // Stepping back is right only while nothing is pushed back: those bytes are read before the
    // memory, so this byte would come after them instead of before. A byte that differs from the
    // memory has to go on the stack, as the memory is not changed.
    if (m_pushBack.empty() && m_position > 0 && m_bytes[m_position - 1] == byte) {
        --m_position;
        return;
    }
    m_pushBack.push_back(byte);
}

void CBufferedFileReaderOnMemory::UnreadBytes(const uint8_t* bytes, size_t count) {
    // The whole run must match the memory just before the position. A count of 0 skips memcmp, so
    // `bytes` may then be null.
    if (m_pushBack.empty() && m_position >= count &&
        (count == 0 || std::memcmp(m_bytes + m_position - count, bytes, count) == 0)) {
        m_position -= count;
        return;
    }
    // Goes through UnreadByte from last to first, which may still step back for part of the run.
    // After reading "abc", giving back "xc" moves the position before c and pushes only x; the
    // next reads give x, then c.
    IBufferedFileReader::UnreadBytes(bytes, count);
}

void CBufferedFileReaderOnMemory::UnreadWChar(char16_t unit) {
    m_pushBack.push_back(static_cast<uint8_t>(unit >> 8));
    m_pushBack.push_back(static_cast<uint8_t>(unit & 0xFF));
}

} // namespace ondrix::konfa
