// PNG through libpng's simplified reading interface, which converts every colour type.
#include "platform/imaging/Decoders.h"

#include <png.h>

#include <climits>

// PNG through libpng's simplified reading interface, which converts every colour type, bit depth and
// transparency chunk to BGRA itself and reports failures by return value rather than by a long jump.

namespace ondrix::platform::imaging::detail {

namespace {

struct PngImage {
    png_image image{};
    PngImage() { image.version = PNG_IMAGE_VERSION; }
    ~PngImage() { png_image_free(&image); }
};

} // namespace

void DecodePng(const uint8_t* data, size_t size, FrameSink& sink) {
    PngImage png;
    if (!png_image_begin_read_from_memory(&png.image, data, size)) {
        Fail();
    }
    const bool hasAlpha = (png.image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    png.image.format = PNG_FORMAT_BGRA;
    if (png.image.width > INT32_MAX / 4) {
        Fail(DecodeStatus::TooLarge);
    }
    Picture& frame = sink.NewFrame(png.image.width, png.image.height, hasAlpha);
    sink.PollCancelled();
    if (!png_image_finish_read(&png.image, nullptr, frame.Row(0), static_cast<png_int_32>(frame.Width() * 4),
                               nullptr)) {
        Fail();
    }
    // A file without transparency is decoded opaque already; its alpha bytes are 255.
}

} // namespace ondrix::platform::imaging::detail
