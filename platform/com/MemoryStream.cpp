// A COM stream over bytes in memory.
#include "platform/com/Stream.h"

#include <cstring>
#include <new>

namespace ondrix::platform {

namespace {

// Larger requests are refused up front rather than attempted.
constexpr uint64_t kMaxMemoryStreamSize = uint64_t{16} << 30;

// The buffer and the position move independently: Seek may put the position past the end, and
// SetSize may shrink the buffer beneath it, so Read and Write each compare the two before touching
// memory. No lock guards them, so callers sharing a stream must serialize their calls.
class MemoryStream final : public ComObject<IMemoryStream> {
public:
    explicit MemoryStream(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}

    HRESULT Read(void* buffer, uint32_t count, uint32_t* read) override {
        if (read) {
            *read = 0;
        }
        if (!buffer && count > 0) {
            return STG_E_INVALIDPOINTER;
        }
        // Testing the position first keeps the unsigned subtraction from wrapping when it lies
        // past the end. With 10 bytes, position 8 and count 4, available is 2, so two bytes are
        // copied and the result is S_FALSE.
        uint64_t available = m_position < m_bytes.size() ? m_bytes.size() - m_position : 0;
        uint32_t n = available < count ? static_cast<uint32_t>(available) : count;
        if (n > 0) {
            std::memcpy(buffer, m_bytes.data() + m_position, n);
        }
        m_position += n;
        if (read) {
            *read = n;
        }
        return n == count ? S_OK : S_FALSE;
    }

    HRESULT Write(const void* buffer, uint32_t count, uint32_t* written) override {
        if (written) {
            *written = 0;
        }
        if (!buffer && count > 0) {
            return STG_E_INVALIDPOINTER;
        }
        // Returning before the resize means an empty write never extends the stream, even with the
        // position past the end.
        if (count == 0) {
            return S_OK;
        }
        // Seek keeps the position within INT64_MAX, so adding a 32-bit count cannot wrap this sum.
        uint64_t end = m_position + count;
        if (m_position > kMaxMemoryStreamSize || end > kMaxMemoryStreamSize) {
            return STG_E_MEDIUMFULL;
        }
        // Growing the vector zero-fills any gap: with 4 bytes and position 10, writing 2 bytes
        // resizes to 12 and leaves bytes 4 to 9 zero. If growth fails, content and position stay
        // as they were.
        if (end > m_bytes.size()) {
            HRESULT hr = Resize(end);
            if (FAILED(hr)) {
                return hr;
            }
        }
        std::memcpy(m_bytes.data() + m_position, buffer, count);
        m_position = end;
        if (written) {
            *written = count;
        }
        return S_OK;
    }

    HRESULT Seek(int64_t move, uint32_t origin, uint64_t* newPosition) override {
        int64_t base = 0;
        switch (origin) {
        case STREAM_SEEK_SET:
            break;
        case STREAM_SEEK_CUR:
            base = static_cast<int64_t>(m_position);
            break;
        case STREAM_SEEK_END:
            base = static_cast<int64_t>(m_bytes.size());
            break;
        default:
            return STG_E_INVALIDFUNCTION;
        }
        int64_t target = 0;
        // The target is checked before the position is assigned, so a refused seek changes
        // nothing. With 10 bytes, STREAM_SEEK_END and -3 give 7, while -11 gives -1 and is
        // refused.
        if (__builtin_add_overflow(base, move, &target) || target < 0) {
            return STG_E_INVALIDFUNCTION;
        }
        m_position = static_cast<uint64_t>(target);
        if (newPosition) {
            *newPosition = m_position;
        }
        return S_OK;
    }

    HRESULT SetSize(uint64_t size) override {
        if (size > kMaxMemoryStreamSize) {
            return STG_E_MEDIUMFULL;
        }
        // The position is left alone; after a shrink below it, Read returns no bytes until a seek
        // back or a write.
        return Resize(size);
    }

    HRESULT Commit(uint32_t) override { return S_OK; }

    HRESULT Stat(STATSTG* stat, uint32_t) override {
        if (!stat) {
            return STG_E_INVALIDPOINTER;
        }
        stat->pwcsName.clear();
        stat->type = STGTY_STREAM;
        stat->cbSize = m_bytes.size();
        stat->mtime = 0;
        return S_OK;
    }

    const std::vector<uint8_t>& Bytes() override { return m_bytes; }

private:
    // vector::resize reports failure by throwing, so both exceptions become HRESULTs here, before
    // they can cross the COM interface.
    HRESULT Resize(uint64_t size) {
        try {
            m_bytes.resize(static_cast<size_t>(size));
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        } catch (const std::length_error&) {
            return STG_E_MEDIUMFULL;
        }
        return S_OK;
    }

    std::vector<uint8_t> m_bytes;
    uint64_t m_position = 0;
};

} // namespace

ComPtr<IMemoryStream> CreateMemoryStream(std::vector<uint8_t> initial) {
    // The new object's count is zero; this ComPtr takes the first reference.
    return ComPtr<IMemoryStream>(new MemoryStream(std::move(initial)));
}

} // namespace ondrix::platform
