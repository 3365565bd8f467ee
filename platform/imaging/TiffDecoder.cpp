// TIFF through libtiff's RGBA interface, one frame per image directory.
#include "platform/imaging/Decoders.h"

#include <algorithm>
#include <cstdarg>

#include <tiffio.h>

// TIFF through libtiff's RGBA interface, one frame per image directory. libtiff reads from our memory
// block through client procedures, reports errors by return value, and its own allocations are capped.

namespace ondrix::platform::imaging::detail {

namespace {

struct MemoryFile {
    const uint8_t* data;
    uint64_t size;
    uint64_t position;
};

tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t count) {
    auto* file = static_cast<MemoryFile*>(handle);
    if (count <= 0 || file->position >= file->size) {
        return 0;
    }
    const uint64_t take = std::min<uint64_t>(static_cast<uint64_t>(count), file->size - file->position);
    std::memcpy(buffer, file->data + file->position, take);
    file->position += take;
    return static_cast<tmsize_t>(take);
}

tmsize_t WriteProc(thandle_t, void*, tmsize_t) {
    return -1;
}

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
    auto* file = static_cast<MemoryFile*>(handle);
    uint64_t base = 0;
    if (whence == SEEK_CUR) {
        base = file->position;
    } else if (whence == SEEK_END) {
        base = file->size;
    }
    const uint64_t target = base + offset;
    if (target < base) {
        return static_cast<toff_t>(-1);
    }
    file->position = target;
    return target;
}

int CloseProc(thandle_t) {
    return 0;
}
toff_t SizeProc(thandle_t handle) {
    return static_cast<MemoryFile*>(handle)->size;
}
int MapProc(thandle_t, void**, toff_t*) {
    return 0;
}
void UnmapProc(thandle_t, void*, toff_t) {}

int QuietHandler(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

struct TiffHandle {
    TIFF* tiff = nullptr;
    TIFFOpenOptions* options = nullptr;
    ~TiffHandle() {
        if (tiff) {
            TIFFClose(tiff);
        }
        if (options) {
            TIFFOpenOptionsFree(options);
        }
    }
};

bool HasAlphaSample(TIFF* tiff) {
    uint16_t count = 0;
    uint16_t* kinds = nullptr;
    if (!TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &count, &kinds)) {
        return false;
    }
    for (uint16_t i = 0; i < count; ++i) {
        if (kinds[i] == EXTRASAMPLE_ASSOCALPHA || kinds[i] == EXTRASAMPLE_UNASSALPHA) {
            return true;
        }
    }
    return false;
}

} // namespace

void DecodeTiff(const uint8_t* data, size_t size, FrameSink& sink) {
    MemoryFile file{data, size, 0};
    TiffHandle handle;
    handle.options = TIFFOpenOptionsAlloc();
    if (!handle.options) {
        throw std::bad_alloc();
    }
    // No single allocation of libtiff may pass what the whole image may hold (with room for its own
    // bookkeeping when the caller's limit is tiny).
    const uint64_t allocationLimit =
        std::max<uint64_t>(std::min<uint64_t>(sink.MaxPixels(), INT64_MAX / 4) * 4, 16u << 20);
    TIFFOpenOptionsSetMaxSingleMemAlloc(handle.options, static_cast<tmsize_t>(allocationLimit));
    TIFFOpenOptionsSetErrorHandlerExtR(handle.options, QuietHandler, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(handle.options, QuietHandler, nullptr);
    // "m": never map the block.
    handle.tiff = TIFFClientOpenExt("image", "rm", &file, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc,
                                    MapProc, UnmapProc, handle.options);
    if (!handle.tiff) {
        Fail();
    }
    do {
        sink.PollCancelled();
        uint32_t width = 0;
        uint32_t height = 0;
        if (!TIFFGetField(handle.tiff, TIFFTAG_IMAGEWIDTH, &width) ||
            !TIFFGetField(handle.tiff, TIFFTAG_IMAGELENGTH, &height)) {
            Fail();
        }
        char message[1024];
        if (!TIFFRGBAImageOK(handle.tiff, message)) {
            Fail();
        }
        const bool hasAlpha = HasAlphaSample(handle.tiff);
        Picture& frame = sink.NewFrame(width, height, hasAlpha);
        if (!TIFFReadRGBAImageOriented(handle.tiff, width, height, reinterpret_cast<uint32_t*>(frame.Row(0)),
                                       ORIENTATION_TOPLEFT, 1)) {
            Fail();
        }
        // The interface packs red in the lowest byte and hands alpha premultiplied.
        for (uint32_t y = 0; y < height; ++y) {
            uint8_t* pixel = frame.Row(y);
            for (uint32_t x = 0; x < width; ++x, pixel += 4) {
                std::swap(pixel[0], pixel[2]);
                const unsigned alpha = pixel[3];
                if (!hasAlpha) {
                    pixel[3] = 255;
                } else if (alpha != 0 && alpha != 255) {
                    for (int c = 0; c < 3; ++c) {
                        pixel[c] =
                            static_cast<uint8_t>(std::min(255u, (pixel[c] * 255u + alpha / 2) / alpha));
                    }
                }
            }
        }
        if (TIFFLastDirectory(handle.tiff)) {
            break;
        }
        // A directory announced but not readable is a damaged file, not its end.
        if (!TIFFReadDirectory(handle.tiff)) {
            Fail();
        }
    } while (true);
}

} // namespace ondrix::platform::imaging::detail
