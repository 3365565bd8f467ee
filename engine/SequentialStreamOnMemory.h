// A read-only stream over bytes in memory.
#pragma once

#include "foundation/IFileStream.h"
#include "platform/com/Stream.h"

#include <cstddef>
#include <cstdint>

namespace ondrix::konfa::engine {

// A read-only stream over bytes in memory: what stands in for an input that cannot be opened, and the
// empty files of a new comparison.
class SequentialStreamOnMemory final : public platform::ComObject<IFileStream, ISequentialStream> {
public:
    // Over `size` bytes at `buffer`; with ownsBuffer the stream frees them (allocated with new[]).
    SequentialStreamOnMemory(const uint8_t* buffer, uint64_t size, bool ownsBuffer);

    HRESULT Close() override { return S_OK; }
    // Copies what is left up to count; S_OK also at the end (with 0 read).
    HRESULT Read(void* buffer, uint32_t count, uint32_t* read) override;
    HRESULT Write(const void* buffer, uint32_t count, uint32_t* written) override;

private:
    ~SequentialStreamOnMemory() override;

    uint64_t m_position = 0;
    uint64_t m_size = 0;
    const uint8_t* m_buffer = nullptr;
    bool m_ownsBuffer = false;
};

// A new empty stream that owns its (empty) buffer, holding one reference. Throws OutOfMemoryException
// when it cannot be made.
IFileStream* CreateSequentialStreamOnMemory();

// The stream face of an opened object: ISequentialStream, else IStream; empty when it has neither.
platform::ComPtr<ISequentialStream> SequentialFace(IUnknown* object);

// The face of a new empty stream: what an engine reads in place of a file that has no stream.
platform::ComPtr<ISequentialStream> EmptySequentialStream();

} // namespace ondrix::konfa::engine
