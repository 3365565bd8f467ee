// A read-only stream over bytes in memory.
#include "engine/SequentialStreamOnMemory.h"

#include "foundation/Exceptions.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace ondrix::konfa::engine {

// Serves reads from a block of memory through a position that only moves forward, and makes empty
// streams on request. A null buffer counts as size 0 whatever size is passed, so Read has nothing
// to copy from it. EmptySequentialStream takes the single reference from
// CreateSequentialStreamOnMemory and gets the interface to read from through SequentialFace.
SequentialStreamOnMemory::SequentialStreamOnMemory(const uint8_t* buffer, uint64_t size, bool ownsBuffer)
    : m_size(buffer ? size : 0), m_buffer(buffer), m_ownsBuffer(ownsBuffer) {}

SequentialStreamOnMemory::~SequentialStreamOnMemory() {
    if (m_ownsBuffer) {
        delete[] m_buffer;
    }
}

HRESULT SequentialStreamOnMemory::Read(void* buffer, uint32_t count, uint32_t* read) {
    uint64_t left = m_position < m_size ? m_size - m_position : 0;
    // With 10 bytes, position 8 and count 5, n is 2; the next call reads 0. The minimum cannot
    // exceed count, so the cast loses nothing.
    uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(left, count));
    if (n != 0) {
        // A null target is an error only when bytes would be copied, and the position stays put.
        if (!buffer) {
            if (read) {
                *read = 0;
            }
            return STG_E_INVALIDPOINTER;
        }
        std::memcpy(buffer, m_buffer + m_position, n);
        m_position += n;
    }
    if (read) {
        *read = n;
    }
    return S_OK;
}

HRESULT SequentialStreamOnMemory::Write(const void*, uint32_t, uint32_t* written) {
    if (written) {
        *written = 0;
    }
    return E_NOTIMPL;
}

IFileStream* CreateSequentialStreamOnMemory() {
    uint8_t* buffer = new (std::nothrow) uint8_t[1];
    if (!buffer) {
        throw base::OutOfMemoryException();
    }
    auto* stream = new (std::nothrow) SequentialStreamOnMemory(buffer, 0, true);
    if (!stream) {
        // No stream exists to own the buffer yet, so it is freed here.
        delete[] buffer;
        throw base::OutOfMemoryException();
    }
    stream->AddRef();
    return stream;
}

platform::ComPtr<ISequentialStream> SequentialFace(IUnknown* object) {
    platform::ComPtr<ISequentialStream> face;
    if (!object) {
        return face;
    }
    void* raw = nullptr;
    if (SUCCEEDED(object->QueryInterface(IID_ISequentialStream, &raw))) {
        face.Attach(static_cast<ISequentialStream*>(raw));
        return face;
    }
    if (SUCCEEDED(object->QueryInterface(IID_IStream, &raw))) {
        // IStream derives from ISequentialStream, so the reference from QueryInterface passes to
        // the face unchanged.
        face.Attach(static_cast<IStream*>(raw));
    }
    return face;
}

platform::ComPtr<ISequentialStream> EmptySequentialStream() {
    platform::ComPtr<IFileStream> stream;
    stream.Attach(CreateSequentialStreamOnMemory());
    return SequentialFace(stream.Get());
}

} // namespace ondrix::konfa::engine
