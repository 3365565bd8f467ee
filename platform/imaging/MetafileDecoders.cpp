// Metafile formats, drawn into a bitmap rather than decoded.
#include "platform/imaging/Decoders.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <mutex>

#include <cairo.h>
#include <emf2svg.h>
#include <librsvg/rsvg.h>
#include <libwmf/api.h>
#include <libwmf/gd.h>
#include <uemf_safe.h>

// Metafiles are drawn, not decoded: WMF through libwmf's raster device, EMF through libemf2svg (to SVG)
// and librsvg (to pixels). The size of the drawing is taken from the file's header and checked against
// the budget before anything is drawn.

namespace ondrix::platform::imaging::detail {

namespace {

struct WmfSession {
    wmfAPI* api = nullptr;
    ~WmfSession() {
        if (api) {
            wmf_api_destroy(api);
        }
    }
};

// A growable block written through a FILE stream.
struct MemoryFile {
    FILE* file = nullptr;
    char* bytes = nullptr;
    size_t size = 0;
    void Close() {
        if (file) {
            std::fclose(file);
            file = nullptr;
        }
    }
    ~MemoryFile() {
        Close();
        std::free(bytes);
    }
};

// libwmf keeps font and device state that is not made for use from several threads at once.
std::mutex& WmfLock() {
    static std::mutex lock;
    return lock;
}

} // namespace

void DecodeWmf(const uint8_t* data, size_t size, FrameSink& sink) {
    if (size > static_cast<size_t>(LONG_MAX)) {
        Fail(DecodeStatus::TooLarge);
    }
    // libwmf sizes its record buffer from the header's largest record: one larger than the file is
    // refused here, before it asks for the memory.
    const size_t headerStart = ReadU32le(data) == 0x9AC6CDD7 ? 22 : 0;
    if (size < headerStart + 18) {
        Fail();
    }
    const uint64_t largestRecordBytes = uint64_t{ReadU32le(data + headerStart + 12)} * 2;
    if (largestRecordBytes > size - headerStart - 18) {
        Fail();
    }
    std::lock_guard<std::mutex> guard(WmfLock());
    // Declared before the session: closing the session may still write to it.
    MemoryFile png;
    WmfSession session;
    wmfAPI_Options options{};
    options.function = wmf_gd_function;
    const unsigned long flags =
        WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
    if (wmf_api_create(&session.api, flags, &options) != wmf_E_None || !session.api) {
        Fail();
    }
    // libwmf reads the block but its interface is not const.
    if (wmf_mem_open(session.api, const_cast<unsigned char*>(data), static_cast<long>(size)) != wmf_E_None) {
        Fail();
    }
    wmfD_Rect box{};
    if (wmf_scan(session.api, 0, &box) != wmf_E_None) {
        Fail();
    }
    // The scan gives the extent of what is drawn; a placeable file's header gives the picture's frame.
    if (size >= 22 && ReadU32le(data) == 0x9AC6CDD7) {
        box.TL.x = static_cast<int16_t>(ReadU16le(data + 6));
        box.TL.y = static_cast<int16_t>(ReadU16le(data + 8));
        box.BR.x = static_cast<int16_t>(ReadU16le(data + 10));
        box.BR.y = static_cast<int16_t>(ReadU16le(data + 12));
    }
    unsigned int width = 0;
    unsigned int height = 0;
    if (wmf_display_size(session.api, &width, &height, 72, 72) != wmf_E_None) {
        Fail();
    }
    const DecodeStatus fits = sink.Check(width, height);
    if (fits != DecodeStatus::Decoded) {
        Fail(fits);
    }
    sink.PollCancelled();
    // The raster device hands its picture over as PNG written to a stream (the picture object itself it
    // leaves to a caller that cannot free it); our PNG decoder then reads it like any other.
    png.file = open_memstream(&png.bytes, &png.size);
    if (!png.file) {
        throw std::bad_alloc();
    }
    wmf_gd_t* device = WMF_GD_GetData(session.api);
    device->type = wmf_gd_png;
    device->flags |= WMF_GD_OUTPUT_FILE;
    device->file = png.file;
    device->width = width;
    device->height = height;
    device->bbox = box;
    if (wmf_play(session.api, 0, &box) != wmf_E_None) {
        Fail();
    }
    wmf_api_destroy(session.api); // writes the PNG
    session.api = nullptr;
    png.Close();
    DecodePng(reinterpret_cast<const uint8_t*>(png.bytes), png.size, sink);
}

namespace {

// libUEMF checks every record type but the reserved ones and a few that libemf2svg does not draw; for
// those it only complains on the standard error.
bool HasRecordCheck(uint32_t type) {
    static const uint32_t unchecked[] = {69,  96,  97,  102, 103, 105, 106, 107, 109,
                                         110, 111, 112, 113, 117, 119, 120, 121};
    return std::find(std::begin(unchecked), std::end(unchecked), type) == std::end(unchecked);
}

struct SvgText {
    char* text = nullptr;
    ~SvgText() { std::free(text); }
};

struct RsvgHandleOwner {
    RsvgHandle* handle = nullptr;
    ~RsvgHandleOwner() {
        if (handle) {
            g_object_unref(handle);
        }
    }
};

struct CairoOwner {
    cairo_surface_t* surface = nullptr;
    cairo_t* context = nullptr;
    ~CairoOwner() {
        if (context) {
            cairo_destroy(context);
        }
        if (surface) {
            cairo_surface_destroy(surface);
        }
    }
};

} // namespace

void DecodeEmf(const uint8_t* data, size_t size, FrameSink& sink) {
    // The header record: its bounds in device pixels, inclusive, then its own size and the file's.
    ByteReader reader(data, size);
    reader.Skip(4);
    const uint32_t headerSize = reader.U32le();
    const int32_t left = static_cast<int32_t>(reader.U32le());
    const int32_t top = static_cast<int32_t>(reader.U32le());
    const int32_t right = static_cast<int32_t>(reader.U32le());
    const int32_t bottom = static_cast<int32_t>(reader.U32le());
    reader.Seek(48);
    const uint32_t fileSize = reader.U32le();
    if (headerSize < 88 || headerSize > size || fileSize > size || fileSize < headerSize || right < left ||
        bottom < top) {
        Fail();
    }
    const uint64_t width = static_cast<uint64_t>(int64_t{right} - left) + 1;
    const uint64_t height = static_cast<uint64_t>(int64_t{bottom} - top) + 1;
    const DecodeStatus fits = sink.Check(width, height);
    if (fits != DecodeStatus::Decoded || width > INT32_MAX / 4 || height > INT32_MAX) {
        Fail(fits != DecodeStatus::Decoded ? fits : DecodeStatus::TooLarge);
    }
    // The last record must be the end-of-file record (type 14): a cut file is refused.
    // Its size stands in its own last four bytes.
    const uint32_t endSize = ReadU32le(data + fileSize - 4);
    if (endSize < 20 || endSize > fileSize - headerSize || ReadU32le(data + fileSize - endSize) != 14 ||
        ReadU32le(data + fileSize - endSize + 4) != endSize) {
        Fail();
    }
    // The header's description and pixel format must lie inside the header record, even when empty
    // (libemf2svg reads at the description's offset whatever its length).
    const uint32_t descriptionLength = ReadU32le(data + 60);
    const uint32_t descriptionOffset = ReadU32le(data + 64);
    if (descriptionOffset == 0 ? descriptionLength != 0
                               : descriptionOffset < 88 || descriptionOffset >= headerSize ||
                                     uint64_t{descriptionLength} * 2 > headerSize - descriptionOffset) {
        Fail();
    }
    if (headerSize >= 100) {
        const uint32_t formatSize = ReadU32le(data + 88);
        const uint32_t formatOffset = ReadU32le(data + 92);
        if (formatOffset != 0 &&
            (formatOffset < 100 || formatOffset > headerSize || formatSize > headerSize - formatOffset)) {
            Fail();
        }
    }
    // libemf2svg trusts the offsets and counts inside each record: every record is checked to lie inside
    // the file and, with libUEMF's own checks, to hold what it claims, before any of it is drawn.
    for (uint64_t offset = 0; offset < fileSize;) {
        if (fileSize - offset < 8) {
            Fail();
        }
        const uint32_t type = ReadU32le(data + offset);
        const uint32_t recordSize = ReadU32le(data + offset + 4);
        if (recordSize < 8 || recordSize % 4 != 0 || recordSize > fileSize - offset ||
            (offset == 0) != (type == 1) || type < 1 || type > 122 ||
            (HasRecordCheck(type) && !U_emf_record_safe(reinterpret_cast<const char*>(data + offset)))) {
            Fail();
        }
        offset += recordSize;
        if (type == 14) {
            break;
        }
    }
    sink.PollCancelled();
    generatorOptions options{};
    char nameSpace[] = "";
    options.nameSpace = nameSpace;
    options.verbose = false;
    options.emfplus = true;
    options.svgDelimiter = true;
    options.imgWidth = static_cast<double>(width);
    options.imgHeight = static_cast<double>(height);
    SvgText svg;
    size_t svgLength = 0;
    // libemf2svg reads the block but its interface is not const.
    if (!emf2svg(reinterpret_cast<char*>(const_cast<uint8_t*>(data)), fileSize, &svg.text, &svgLength,
                 &options) ||
        !svg.text) {
        Fail();
    }
    GError* error = nullptr;
    RsvgHandleOwner handle;
    handle.handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.text), svgLength, &error);
    if (!handle.handle) {
        g_clear_error(&error);
        Fail();
    }
    CairoOwner cairo;
    cairo.surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height));
    if (cairo_surface_status(cairo.surface) != CAIRO_STATUS_SUCCESS) {
        throw std::bad_alloc();
    }
    cairo.context = cairo_create(cairo.surface);
    const RsvgRectangle viewport{0, 0, static_cast<double>(width), static_cast<double>(height)};
    if (!rsvg_handle_render_document(handle.handle, cairo.context, &viewport, &error)) {
        g_clear_error(&error);
        Fail();
    }
    cairo_surface_flush(cairo.surface);
    const uint8_t* pixels = cairo_image_surface_get_data(cairo.surface);
    const int stride = cairo_image_surface_get_stride(cairo.surface);
    Picture& frame = sink.NewFrame(width, height, false);
    bool hasAlpha = false;
    // Cairo's pixels are premultiplied, in native order: blue, green, red, alpha on this machine.
    for (uint32_t y = 0; y < height; ++y) {
        const uint32_t* in = reinterpret_cast<const uint32_t*>(pixels + static_cast<size_t>(y) * stride);
        uint8_t* out = frame.Row(y);
        for (uint32_t x = 0; x < width; ++x, out += 4) {
            const uint32_t pixel = in[x];
            const uint32_t alpha = pixel >> 24;
            auto straight = [alpha](uint32_t c) {
                return alpha == 0 ? uint8_t{0}
                                  : static_cast<uint8_t>(std::min(255u, (c * 255 + alpha / 2) / alpha));
            };
            hasAlpha = hasAlpha || alpha != 255;
            PutPixel(out, straight((pixel >> 16) & 255), straight((pixel >> 8) & 255), straight(pixel & 255),
                     static_cast<uint8_t>(alpha));
        }
    }
    frame.SetHasAlpha(hasAlpha);
}

} // namespace ondrix::platform::imaging::detail
