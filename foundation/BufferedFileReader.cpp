#include "foundation/BufferedFileReader.h"

#include "foundation/IFileStream.h"
#include "foundation/StringTable.h"
#include "foundation/VirtualFileSystem.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace ondrix::konfa {

CBufferedFileReader::CBufferedFileReader(ISequentialStream* stream, std::u16string name)
    : CStreamBuffer(stream, std::move(name), Capacity) {}

CBufferedFileReader::~CBufferedFileReader() {
    if (auto fileStream = m_stream.As<IFileStream>()) {
        fileStream->Close();
    }
}

void CBufferedFileReader::CopyFromBuffer(uint8_t* destination, size_t length, size_t& count) {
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
        uint32_t asked =
            static_cast<uint32_t>(std::min<size_t>(length - total, std::numeric_limits<uint32_t>::max()));
        uint32_t came = 0;
        HRESULT hr = m_stream->Read(destination + total, asked, &came);
        if (FAILED(hr)) {
            base::ThrowFileExceptionFromErrorInfo(hr, m_name, base::LoadResourceString(IDS_FILE_READ_ERROR),
                                                  m_stream.Get(), IID_ISequentialStream);
        }
        // A stream that claims more than it was asked for must not make us read past the destination.
        came = std::min(came, asked);
        total += came;
        if (came < asked) {
            m_atEnd = true;
        }
    }
    return total;
}

void CBufferedFileReader::Read(void* destination, size_t length, size_t& count) {
    auto* out = static_cast<uint8_t*>(destination);
    count = 0;
    while (!m_pushBack.empty() && count < length) {
        out[count++] = m_pushBack.back();
        m_pushBack.pop_back();
    }
    CopyFromBuffer(out, length, count);
    while (count < length && !m_atEnd) {
        if (length - count >= m_capacity) {
            // Large requests go straight into the caller's memory.
            count += ReadStream(out + count, length - count);
            break;
        }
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
    m_pushBack.push_back(static_cast<uint8_t>(unit >> 8));
    m_pushBack.push_back(static_cast<uint8_t>(unit & 0xFF));
}

void CBufferedFileReader::PushBack(const uint8_t* bytes, size_t count) {
    for (size_t i = count; i-- > 0;) {
        m_pushBack.push_back(bytes[i]);
    }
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
    m_pushBack.push_back(byte);
}

void CBufferedFileReaderOnMemory::UnreadWChar(char16_t unit) {
    m_pushBack.push_back(static_cast<uint8_t>(unit >> 8));
    m_pushBack.push_back(static_cast<uint8_t>(unit & 0xFF));
}

} // namespace ondrix::konfa
