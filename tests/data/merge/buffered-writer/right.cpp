// Buffered writing to a sequential stream.
#include "foundation/BufferedFileWriter.h"

#include "foundation/Exceptions.h"
#include "foundation/IFileStream.h"
#include "foundation/StringIds.h"
#include "foundation/StringTable.h"
#include "foundation/VirtualFileSystem.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

namespace ondrix::konfa {

namespace {
// The HRESULT of ERROR_HANDLE_DISK_FULL: what a stream that takes fewer bytes than given means.
constexpr uint32_t ShortWriteCode = 0x80070027u;

// Widens char by char, which is right only for ASCII; the callers pass the digits and minus sign
// of std::to_string.
std::u16string Digits(std::string_view text) {
    return std::u16string(text.begin(), text.end());
}
} // namespace

CBufferedFileWriter::CBufferedFileWriter(ISequentialStream* stream, std::u16string name)
    : CStreamBuffer(stream, std::move(name), Capacity) {}

// Adds no write of its own: call Flush to send what is still buffered and to learn of errors.
CBufferedFileWriter::~CBufferedFileWriter() = default;

// Ends the writer: sends the buffered bytes, then closes and lets go of the stream. A second call
// returns at once, while a later Write throws E_UNEXPECTED.
void CBufferedFileWriter::Flush() {
    if (!m_stream) {
        return;
    }
    if (m_count != 0) {
        WriteThrough(m_buffer.get(), m_count);
        m_count = 0;
    }
    // The writer is finished whatever Close answers: it must not close the stream twice.
    platform::ComPtr<ISequentialStream> stream = std::move(m_stream);
    // A stream without IFileStream has no Close to call and is just released.
    if (auto fileStream = stream.As<IFileStream>()) {
        HRESULT hr = fileStream->Close();
        if (FAILED(hr)) {
            base::ThrowFileExceptionFromErrorInfo(hr, m_name,
                                                  base::LoadResourceString(stringid::kFileWriteError),
                                                  fileStream.Get(), IID_IFileStream);
        }
    }
}

void CBufferedFileWriter::Write(const void* bytes, size_t length) {
    if (!m_stream) {
        throw base::Win32Exception(static_cast<uint32_t>(E_UNEXPECTED));
    }
    // With a capacity of 8 and 6 bytes held, 2 more still fit; 3 more send the 6 first and are
    // then buffered; 9 more send the 6 and go straight to the stream. Flushing first keeps the
    // bytes in order.
    if (m_count + length > m_capacity) {
        if (m_count != 0) {
            WriteThrough(m_buffer.get(), m_count);
            m_count = 0;
        }
        if (length > m_capacity) {
            WriteThrough(bytes, length);
            return;
        }
    }
    // memcpy must not be given a null pointer even for zero bytes, and an empty vector's data()
    // may be null.
    if (length != 0) {
        std::memcpy(m_buffer.get() + m_count, bytes, length);
        m_count += length;
    }
}

bool CBufferedFileWriter::IsEmpty() const {
    return m_count == 0;
}

// Leaves m_count alone, so callers that pass the buffer reset it afterwards.
void CBufferedFileWriter::WriteThrough(const void* bytes, size_t length) {
    if (!m_stream) {
        throw base::Win32Exception(static_cast<uint32_t>(E_UNEXPECTED));
    }
    const auto* data = static_cast<const uint8_t*>(bytes);
    size_t done = 0;
    do {
        // The stream takes a 32-bit count, so longer data goes out in pieces of at most
        // 4,294,967,295 bytes.
        uint32_t asked =
            static_cast<uint32_t>(std::min<size_t>(length - done, std::numeric_limits<uint32_t>::max()));
        uint32_t written = 0;
        HRESULT hr = m_stream->Write(data + done, asked, &written);
        if (FAILED(hr)) {
            base::ThrowFileExceptionFromErrorInfo(hr, m_name,
                                                  base::LoadResourceString(stringid::kFileWriteError),
                                                  m_stream.Get(), IID_ISequentialStream);
        }
        // A short write is an error even when the stream reports success; the rest is not tried
        // again.
        if (written < asked) {
            throw base::FileWriteException(ShortWriteCode, m_name);
        }
        done += asked;
    } while (done < length);
}

// Writes UTF-16 with the low byte first whatever the machine's byte order, and without a
// byte-order mark: u'A' becomes 41 00.
void CBufferedFileWriter::WriteText(const std::u16string& text) {
    std::vector<uint8_t> bytes(text.size() * 2);
    for (size_t i = 0; i < text.size(); ++i) {
        bytes[2 * i] = static_cast<uint8_t>(text[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
    }
    Write(bytes.data(), bytes.size());
}

void CBufferedFileWriter::WriteInt(int32_t value) {
    WriteText(Digits(std::to_string(value)));
}

void CBufferedFileWriter::WriteUInt32(uint32_t value) {
    WriteText(Digits(std::to_string(value)));
}

void CBufferedFileWriter::WriteUInt64(uint64_t value) {
    WriteText(Digits(std::to_string(value)));
}

} // namespace ondrix::konfa
