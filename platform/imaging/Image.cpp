// The imaging layer: images decoded from memory in any supported format, frame by frame.
#include "platform/imaging/Image.h"
#include "platform/imaging/Decoders.h"

#include <algorithm>
#include <cstring>
#include <new>

// Format detection by the signature at the start of the data, and the pixel budget every decoder keeps.

namespace ondrix::platform::imaging {

using namespace detail;

namespace {

// Recognises an image's format from its bytes, runs the matching decoder and packs its frames into
// a result. Decoders hand their frames to a FrameSink, which checks each size against the pixels
// still unspent before a picture is allocated. A refusal travels as a DecodeFailure exception up
// to Decode, which turns it into a status. Detection tries its tests in a fixed order, and the
// first match decides, so strong signatures must stay ahead of weak ones.
bool StartsWith(const uint8_t* data, size_t size, const char* signature, size_t length) {
    return size >= length && std::memcmp(data, signature, length) == 0;
}

// The byte after the digit must be white space or the start of a comment, so "P6" and a newline
// match while "P6x" does not.
bool IsPnm(const uint8_t* data, size_t size) {
    return size >= 3 && data[0] == 'P' && data[1] >= '1' && data[1] <= '6' &&
           (data[2] == ' ' || data[2] == '\t' || data[2] == '\n' || data[2] == '\r' || data[2] == '#');
}

// A metafile without the placeable header: type 1 (memory) or 2 (disk), a header of 9 words, version
// 0x0100 or 0x0300.
bool IsStandardWmf(const uint8_t* data, size_t size) {
    // 18 bytes are the 9 words of the header, so the reads below stay within the data.
    if (size < 18) {
        return false;
    }
    const uint16_t type = ReadU16le(data);
    const uint16_t headerWords = ReadU16le(data + 2);
    const uint16_t version = ReadU16le(data + 4);
    return (type == 1 || type == 2) && headerWords == 9 && (version == 0x0100 || version == 0x0300);
}

// A first record of type 1 is too common to decide alone, so the signature at offset 40 must match
// too. The minimum of 44 bytes covers those 4.
bool IsEmf(const uint8_t* data, size_t size) {
    return size >= 44 && ReadU32le(data) == 1 && std::memcmp(data + 40, " EMF", 4) == 0;
}

// Needs a zero first word, type 1 (icon) or 2 (cursor), and at least one entry. With so little to
// go on, it is tried after the formats with real signatures.
bool IsIco(const uint8_t* data, size_t size) {
    if (size < 6 || ReadU16le(data) != 0) {
        return false;
    }
    const uint16_t type = ReadU16le(data + 2);
    return (type == 1 || type == 2) && ReadU16le(data + 4) != 0;
}

} // namespace

// The zero fill also makes every alpha byte 0, whatever hasAlpha says, so a decoder of opaque
// pictures has to write 255 itself. The product is computed in size_t because the first factor is
// widened.
Picture::Picture(uint32_t width, uint32_t height, bool hasAlpha)
    : m_width(width), m_height(height), m_hasAlpha(hasAlpha),
      m_pixels(static_cast<size_t>(width) * height * 4, 0) {}

// Relies on the flag each decoder set, without looking at pixels, and gives false when there are
// no frames.
bool DecodedImage::HasAlpha() const {
    for (const std::shared_ptr<const Picture>& frame : frames) {
        if (frame->HasAlpha()) {
            return true;
        }
    }
    return false;
}

namespace detail {

// Only answers whether a picture would fit; nothing is reserved, so a decoder may ask early,
// before its library allocates, and again through NewFrame.
DecodeStatus FrameSink::Check(uint64_t width, uint64_t height) const {
    if (width == 0 || height == 0) {
        return DecodeStatus::Damaged;
    }
    // Pixels alone would let through a vast number of tiny frames, so their count has its own
    // limit.
    if (m_frames.size() >= kMaxFrames) {
        return DecodeStatus::TooLarge;
    }
    // The minimum keeps the subtraction from wrapping below zero. With a limit of 1000 and 400
    // used, 600 remain: 20 by 30 fits exactly, 20 by 31 is TooLarge.
    const uint64_t budget = m_options.maxPixels - std::min(m_used, m_options.maxPixels);
    // Each side is checked first so that the product cannot wrap.
    if (width > budget || height > budget || width * height > budget || width > UINT32_MAX ||
        height > UINT32_MAX) {
        return DecodeStatus::TooLarge;
    }
    return DecodeStatus::Decoded;
}

// For decoders that may leave by exception. Fail does not return, so the pointer is never null
// when dereferenced.
Picture& FrameSink::NewFrame(uint64_t width, uint64_t height, bool hasAlpha) {
    DecodeStatus reason = DecodeStatus::Decoded;
    Picture* frame = TryNewFrame(width, height, hasAlpha, reason);
    if (!frame) {
        Fail(reason);
    }
    return *frame;
}

// Gives null and the reason instead of calling Fail, for a caller such as the JPEG decoder that
// must clean up and report a status. Running out of memory still throws.
Picture* FrameSink::TryNewFrame(uint64_t width, uint64_t height, bool hasAlpha, DecodeStatus& reason) {
    reason = Check(width, height);
    if (reason != DecodeStatus::Decoded) {
        return nullptr;
    }
    // Check has refused sides above UINT32_MAX, so these casts lose nothing.
    auto frame =
        std::make_shared<Picture>(static_cast<uint32_t>(width), static_cast<uint32_t>(height), hasAlpha);
    m_used += width * height;
    m_frames.push_back(frame);
    // The sink's shared pointer owns the picture, so this address stays valid when further frames
    // are added.
    return frame.get();
}

} // namespace detail

ImageFormat DetectFormat(const uint8_t* data, size_t size) {
    if (!data) {
        return ImageFormat::Unknown;
    }
    if (StartsWith(data, size, "\x89PNG\r\n\x1a\n", 8)) {
        return ImageFormat::Png;
    }
    if (StartsWith(data, size, "\xff\xd8\xff", 3)) {
        return ImageFormat::Jpeg;
    }
    if (StartsWith(data, size, "GIF87a", 6) || StartsWith(data, size, "GIF89a", 6)) {
        return ImageFormat::Gif;
    }
    // "II" marks little-endian and "MM" big-endian files; "*" is classic TIFF and "+" is BigTIFF.
    // The length is passed explicitly because these signatures contain zero bytes, at which a
    // string function would stop.
    if (StartsWith(data, size, "II*\0", 4) || StartsWith(data, size, "MM\0*", 4) ||
        StartsWith(data, size, "II+\0", 4) || StartsWith(data, size, "MM\0+", 4)) {
        return ImageFormat::Tiff;
    }
    // Either the signature box of a JP2 file or the first two markers of a bare codestream.
    if (StartsWith(data, size, "\0\0\0\x0cjP  \r\n\x87\n", 12) ||
        StartsWith(data, size, "\xff\x4f\xff\x51", 4)) {
        return ImageFormat::Jpeg2000;
    }
    // Two letters are weak evidence, so at least 18 bytes are required; shorter data goes on to
    // the later tests.
    if (StartsWith(data, size, "BM", 2) && size >= 18) {
        return ImageFormat::Bmp;
    }
    if (StartsWith(data, size, "\x59\xa6\x6a\x95", 4)) {
        return ImageFormat::Ras;
    }
    if (StartsWith(data, size, "\xd7\xcd\xc6\x9a", 4) || IsStandardWmf(data, size)) {
        return ImageFormat::Wmf;
    }
    if (IsEmf(data, size)) {
        return ImageFormat::Emf;
    }
    if (IsPnm(data, size)) {
        return ImageFormat::Pnm;
    }
    if (size >= 4 && data[0] == 0x0a && data[1] <= 5 && data[2] == 1) {
        return ImageFormat::Pcx;
    }
    if (IsIco(data, size)) {
        return ImageFormat::Ico;
    }
    // The last three tests come after every signature above, since data of another format could
    // resemble theirs. A bare bitmap is reported as Bmp too, so DecodeBmp receives both kinds.
    if (LooksLikeDib(data, size)) {
        return ImageFormat::Bmp;
    }
    if (LooksLikeWbmp(data, size)) {
        return ImageFormat::Wbmp;
    }
    if (LooksLikeTga(data, size)) {
        return ImageFormat::Tga;
    }
    return ImageFormat::Unknown;
}

// Catches DecodeFailure alone; anything else, such as std::bad_alloc, passes to the caller.
DecodeResult Decode(const uint8_t* data, size_t size, const DecodeOptions& options) {
    DecodeResult result;
    const ImageFormat format = DetectFormat(data, size);
    if (format == ImageFormat::Unknown) {
        result.status = DecodeStatus::Unrecognised;
        return result;
    }
    // One sink serves the whole image, so its frames share one budget. It lives outside the try
    // block because the frames are read from it afterwards.
    FrameSink sink(options);
    try {
        switch (format) {
        case ImageFormat::Png:
            DecodePng(data, size, sink);
            break;
        case ImageFormat::Jpeg:
            DecodeJpeg(data, size, sink);
            break;
        case ImageFormat::Tiff:
            DecodeTiff(data, size, sink);
            break;
        case ImageFormat::Gif:
            DecodeGif(data, size, sink);
            break;
        case ImageFormat::Jpeg2000:
            DecodeJpeg2000(data, size, sink);
            break;
        case ImageFormat::Bmp:
            DecodeBmp(data, size, sink);
            break;
        case ImageFormat::Ico:
            DecodeIco(data, size, sink);
            break;
        case ImageFormat::Pcx:
            DecodePcx(data, size, sink);
            break;
        case ImageFormat::Tga:
            DecodeTga(data, size, sink);
            break;
        case ImageFormat::Pnm:
            DecodePnm(data, size, sink);
            break;
        case ImageFormat::Ras:
            DecodeRas(data, size, sink);
            break;
        case ImageFormat::Wbmp:
            DecodeWbmp(data, size, sink);
            break;
        case ImageFormat::Wmf:
            DecodeWmf(data, size, sink);
            break;
        case ImageFormat::Emf:
            DecodeEmf(data, size, sink);
            break;
        case ImageFormat::Unknown:
            break;
        }
    } catch (const DecodeFailure& failure) {
        // Frames finished before the failure are dropped with the sink: a damaged fifth frame
        // means no image at all, not four frames.
        result.status = failure.status;
        return result;
    }
    // A decoder can return normally without a frame, as DecodeGif does when the terminator is the
    // first record.
    if (sink.Frames().empty()) {
        result.status = DecodeStatus::Damaged;
        return result;
    }
    auto image = std::make_shared<DecodedImage>();
    image->format = format;
    // Copies the shared pointers, now to const pictures, and not the pixels. Once the sink is gone
    // the image keeps the frames alive.
    image->frames.assign(sink.Frames().begin(), sink.Frames().end());
    result.status = DecodeStatus::Decoded;
    result.image = std::move(image);
    return result;
}

} // namespace ondrix::platform::imaging
