// A buffer over a sequential stream, and the texts that name a failed read or write.
#include "foundation/StreamBuffer.h"

#include "foundation/Exceptions.h"

#include <new>

namespace ondrix::konfa {

CStreamBuffer::CStreamBuffer(ISequentialStream* stream, std::u16string name, size_t capacity)
    : m_stream(stream), m_name(std::move(name)), m_capacity(capacity) {
    if (!m_stream) {
        throw base::Win32Exception(static_cast<uint32_t>(E_POINTER));
    }
    m_buffer.reset(new (std::nothrow) uint8_t[capacity]);
    if (!m_buffer) {
        m_stream.Reset();
        throw base::OutOfMemoryException();
    }
}

CStreamBuffer::~CStreamBuffer() = default;

std::u16string CStreamBuffer::GetName() const {
    return m_name;
}

} // namespace ondrix::konfa
