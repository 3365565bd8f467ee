// The imaging layer: images decoded from memory in any supported format, frame by frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// The imaging layer: decodes an image held in memory, whatever its format, into top-down BGRA pictures,
// one per frame. Pictures are immutable once decoded, so any number of threads may read them at once.
namespace ondrix::platform::imaging {

enum class ImageFormat {
    Unknown,
    Png,
    Jpeg,
    Tiff,
    Gif,
    Jpeg2000,
    Bmp, // with a file header or a bare device-independent bitmap
    Ico, // icons and cursors
    Pcx,
    Tga,
    Pnm,
    Ras,
    Wbmp,
    Wmf,
    Emf,
};

// One decoded frame: width × height pixels, rows from the top, four bytes each in the order blue, green,
// red, alpha. A picture without an alpha channel has 255 in every alpha byte.
class Picture {
public:
    Picture() = default;
    // Allocates width × height zero pixels; throws std::bad_alloc when memory runs out.
    Picture(uint32_t width, uint32_t height, bool hasAlpha);

    uint32_t Width() const { return m_width; }
    uint32_t Height() const { return m_height; }
    bool HasAlpha() const { return m_hasAlpha; }
    const uint8_t* Row(uint32_t y) const { return m_pixels.data() + static_cast<size_t>(y) * m_width * 4; }
    uint8_t* Row(uint32_t y) { return m_pixels.data() + static_cast<size_t>(y) * m_width * 4; }
    const std::vector<uint8_t>& Pixels() const { return m_pixels; }
    void SetHasAlpha(bool hasAlpha) { m_hasAlpha = hasAlpha; }

private:
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    bool m_hasAlpha = false;
    std::vector<uint8_t> m_pixels;
};

// Every frame of one image file, in the file's order.
struct DecodedImage {
    ImageFormat format = ImageFormat::Unknown;
    std::vector<std::shared_ptr<const Picture>> frames;

    // True when any frame has an alpha channel.
    bool HasAlpha() const;
};

enum class DecodeStatus {
    Decoded,
    Unrecognised, // no format this layer reads
    Damaged,      // the data ends early or contradicts itself
    TooLarge,     // the frames together would pass DecodeOptions::maxPixels
    Cancelled,    // the caller's poll asked to stop
};

struct DecodeOptions {
    // The most pixels all decoded frames of one image may hold together (by default 2^28: 1 GiB of BGRA).
    uint64_t maxPixels = uint64_t{1} << 28;
    // Asked between rows (where the format lets us) and between frames; true stops the decoding.
    std::function<bool()> isCancelled;
};

struct DecodeResult {
    DecodeStatus status = DecodeStatus::Unrecognised;
    std::shared_ptr<const DecodedImage> image; // set only when status is Decoded
};

// The format the data's first bytes announce; Unknown when none.
ImageFormat DetectFormat(const uint8_t* data, size_t size);

// Decodes the data with its detected format. Bad data never throws: it gives a status. Running out of
// memory within the pixel limit raises std::bad_alloc.
DecodeResult Decode(const uint8_t* data, size_t size, const DecodeOptions& options = {});

} // namespace ondrix::platform::imaging
