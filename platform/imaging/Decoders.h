// What the format decoders share.
#pragma once

#include "platform/imaging/Image.h"

#include <cstring>
#include <memory>
#include <vector>

// What the format decoders share: the frame collection that keeps the pixel budget and the caller's
// cancellation, a bounds-checked reader, and one entry per format.
namespace ondrix::platform::imaging::detail {

// Thrown inside this layer only (never through a C library) and turned into a status by Decode.
struct DecodeFailure {
    DecodeStatus status;
};

[[noreturn]] inline void Fail(DecodeStatus status = DecodeStatus::Damaged) {
    throw DecodeFailure{status};
}

// The frames decoded so far and the pixels they hold. Every frame is counted against the caller's limit
// before its pixels are allocated.
class FrameSink {
public:
    // Beyond this many frames an image is refused whatever their size: tiny frames cost more than pixels.
    static constexpr size_t kMaxFrames = 65536;

    explicit FrameSink(const DecodeOptions& options) : m_options(options) {}

    // Status Decoded when a frame of width × height fits the budget; no pixels are reserved.
    DecodeStatus Check(uint64_t width, uint64_t height) const;
    // A new zeroed frame counted against the budget and added to the frames; throws DecodeFailure when
    // it does not fit or a side is 0.
    Picture& NewFrame(uint64_t width, uint64_t height, bool hasAlpha);
    // For C decoders that cannot let an exception pass: null, with the reason, instead of throwing.
    Picture* TryNewFrame(uint64_t width, uint64_t height, bool hasAlpha, DecodeStatus& reason);

    bool IsCancelled() const { return m_options.isCancelled && m_options.isCancelled(); }
    void PollCancelled() const {
        if (IsCancelled()) {
            Fail(DecodeStatus::Cancelled);
        }
    }

    std::vector<std::shared_ptr<Picture>>& Frames() { return m_frames; }
    uint64_t MaxPixels() const { return m_options.maxPixels; }

private:
    const DecodeOptions& m_options;
    uint64_t m_used = 0;
    std::vector<std::shared_ptr<Picture>> m_frames;
};

// Reads little- and big-endian numbers from a byte block; any read past its end fails as Damaged.
class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    size_t Size() const { return m_size; }
    size_t Position() const { return m_position; }
    size_t Remaining() const { return m_size - m_position; }
    void Seek(uint64_t position) {
        if (position > m_size) {
            Fail();
        }
        m_position = static_cast<size_t>(position);
    }
    void Skip(uint64_t count) { Seek(m_position + Need(count)); }
    const uint8_t* Take(uint64_t count) {
        Need(count);
        const uint8_t* at = m_data + m_position;
        m_position += static_cast<size_t>(count);
        return at;
    }
    uint8_t U8() { return *Take(1); }
    uint16_t U16le() {
        const uint8_t* p = Take(2);
        return static_cast<uint16_t>(p[0] | p[1] << 8);
    }
    uint32_t U32le() {
        const uint8_t* p = Take(4);
        return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    }
    uint16_t U16be() {
        const uint8_t* p = Take(2);
        return static_cast<uint16_t>(p[0] << 8 | p[1]);
    }
    uint32_t U32be() {
        const uint8_t* p = Take(4);
        return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
    }
    const uint8_t* Data() const { return m_data; }

private:
    uint64_t Need(uint64_t count) const {
        if (count > m_size - m_position) {
            Fail();
        }
        return count;
    }

    const uint8_t* m_data;
    size_t m_size;
    size_t m_position = 0;
};

inline uint16_t ReadU16le(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline uint32_t ReadU32le(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
inline uint32_t ReadU32be(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

inline void PutPixel(uint8_t* at, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha = 255) {
    at[0] = blue;
    at[1] = green;
    at[2] = red;
    at[3] = alpha;
}

void DecodePng(const uint8_t* data, size_t size, FrameSink& sink);
void DecodeJpeg(const uint8_t* data, size_t size, FrameSink& sink);
void DecodeTiff(const uint8_t* data, size_t size, FrameSink& sink);
void DecodeGif(const uint8_t* data, size_t size, FrameSink& sink);
void DecodeJpeg2000(const uint8_t* data, size_t size, FrameSink& sink);
void DecodeBmp(const uint8_t* data, size_t size, FrameSink& sink);
void DecodeIco(const uint8_t* data, size_t size, FrameSink& sink);
void DecodePcx(const uint8_t* data, size_t size, FrameSink& sink);
void DecodeTga(const uint8_t* data, size_t size, FrameSink& sink);
void DecodePnm(const uint8_t* data, size_t size, FrameSink& sink);
void DecodeRas(const uint8_t* data, size_t size, FrameSink& sink);
void DecodeWbmp(const uint8_t* data, size_t size, FrameSink& sink);
void DecodeWmf(const uint8_t* data, size_t size, FrameSink& sink);
void DecodeEmf(const uint8_t* data, size_t size, FrameSink& sink);

// A bare device-independent bitmap (header, optional colour table, pixels) as found in icons and DIB
// files. An icon image counts its AND mask in its height and takes its transparency from it.
Picture& DecodeDib(const uint8_t* data, size_t size, FrameSink& sink, bool iconImage);

// Format probes used by DetectFormat for formats without a fixed signature.
bool LooksLikeDib(const uint8_t* data, size_t size);
bool LooksLikeTga(const uint8_t* data, size_t size);
bool LooksLikeWbmp(const uint8_t* data, size_t size);

} // namespace ondrix::platform::imaging::detail
