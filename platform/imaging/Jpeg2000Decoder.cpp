// JPEG 2000 (the JP2 file format and the bare codestream) through OpenJPEG, reading from our memory block.
#include "platform/imaging/Decoders.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <openjpeg.h>

// JPEG 2000 (the JP2 file format and the bare codestream) through OpenJPEG, reading from our memory
// block. The image's size is checked after the header is read and before anything is decoded; the number of
// tiles is checked before the header is read, as reading it sets up every tile.

namespace ondrix::platform::imaging::detail {

namespace {

struct MemoryInput {
    const uint8_t* data;
    uint64_t size;
    uint64_t position;
};

OPJ_SIZE_T ReadInput(void* buffer, OPJ_SIZE_T count, void* user) {
    auto* input = static_cast<MemoryInput*>(user);
    if (input->position >= input->size) {
        return static_cast<OPJ_SIZE_T>(-1);
    }
    const uint64_t take = std::min<uint64_t>(count, input->size - input->position);
    std::memcpy(buffer, input->data + input->position, take);
    input->position += take;
    return static_cast<OPJ_SIZE_T>(take);
}

OPJ_OFF_T SkipInput(OPJ_OFF_T count, void* user) {
    auto* input = static_cast<MemoryInput*>(user);
    if (count < 0 && static_cast<uint64_t>(-count) > input->position) {
        return -1;
    }
    const uint64_t target = std::min<uint64_t>(input->position + static_cast<uint64_t>(count), input->size);
    const OPJ_OFF_T moved = static_cast<OPJ_OFF_T>(target) - static_cast<OPJ_OFF_T>(input->position);
    input->position = target;
    return moved;
}

OPJ_BOOL SeekInput(OPJ_OFF_T position, void* user) {
    auto* input = static_cast<MemoryInput*>(user);
    if (position < 0 || static_cast<uint64_t>(position) > input->size) {
        return OPJ_FALSE;
    }
    input->position = static_cast<uint64_t>(position);
    return OPJ_TRUE;
}

void Quiet(const char*, void*) {}

uint32_t ReadBe32(const uint8_t* at) {
    return uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 | uint32_t{at[2]} << 8 | at[3];
}

// Where the codestream begins: at the start, or in a JP2 file in its first contiguous codestream box
// ("jp2c"); npos when there is none.
size_t FindCodestream(const uint8_t* data, size_t size) {
    if (size >= 2 && data[0] == 0xff && data[1] == 0x4f) {
        return 0;
    }
    size_t at = 0;
    while (size - at >= 8) {
        uint64_t length = ReadBe32(data + at);
        size_t header = 8;
        if (length == 1) {
            if (size - at < 16) {
                return std::string::npos;
            }
            length = uint64_t{ReadBe32(data + at + 8)} << 32 | ReadBe32(data + at + 12);
            header = 16;
        } else if (length == 0) {
            length = size - at;
        }
        if (length < header || length > size - at) {
            return std::string::npos;
        }
        if (std::memcmp(data + at + 4, "jp2c", 4) == 0) {
            return at + header;
        }
        at += static_cast<size_t>(length);
    }
    return std::string::npos;
}

// Every tile of a codestream has at least one tile-part: its start marker segment (12 bytes) and its data
// marker (2 bytes). A codestream that names more tiles than its bytes could hold is damaged; it is refused
// before OpenJPEG reads its header, which sets up coding parameters for every tile named (a few hundred
// bytes naming tens of thousands of tiny tiles cost hundreds of megabytes and seconds).
bool NamesMoreTilesThanItHolds(const uint8_t* data, size_t size) {
    const size_t start = FindCodestream(data, size);
    // SOC, then SIZ: marker, length, capabilities, then eight 32-bit sizes and offsets.
    constexpr size_t kSizEnd = 4 + 4 + 8 * 4;
    if (start == std::string::npos || size - start < kSizEnd || data[start] != 0xff ||
        data[start + 1] != 0x4f || data[start + 2] != 0xff || data[start + 3] != 0x51) {
        return false; // OpenJPEG refuses it
    }
    const uint8_t* siz = data + start + 8;
    const uint32_t width = ReadBe32(siz), height = ReadBe32(siz + 4);
    const uint32_t tileWidth = ReadBe32(siz + 16), tileHeight = ReadBe32(siz + 20);
    const uint32_t tileLeft = ReadBe32(siz + 24), tileTop = ReadBe32(siz + 28);
    if (tileWidth == 0 || tileHeight == 0 || tileLeft >= width || tileTop >= height) {
        return false; // OpenJPEG refuses it
    }
    const uint64_t across = (uint64_t{width} - tileLeft + tileWidth - 1) / tileWidth;
    const uint64_t down = (uint64_t{height} - tileTop + tileHeight - 1) / tileHeight;
    constexpr uint64_t kSmallestTilePart = 12 + 2;
    return across * down > (size - start) / kSmallestTilePart;
}

struct Jpeg2000Handles {
    opj_codec_t* codec = nullptr;
    opj_stream_t* stream = nullptr;
    opj_image_t* image = nullptr;
    ~Jpeg2000Handles() {
        if (image) {
            opj_image_destroy(image);
        }
        if (stream) {
            opj_stream_destroy(stream);
        }
        if (codec) {
            opj_destroy_codec(codec);
        }
    }
};

// One sample scaled to 8 bits.
uint8_t Sample(const opj_image_comp_t& component, uint32_t x, uint32_t y) {
    const uint32_t cx = std::min(x / std::max(component.dx, 1u), component.w - 1);
    const uint32_t cy = std::min(y / std::max(component.dy, 1u), component.h - 1);
    int64_t value = component.data[static_cast<size_t>(cy) * component.w + cx];
    const uint32_t precision = std::clamp(component.prec, 1u, 31u);
    if (component.sgnd) {
        value += int64_t{1} << (precision - 1);
    }
    const int64_t top = (int64_t{1} << precision) - 1;
    value = std::clamp<int64_t>(value, 0, top);
    return static_cast<uint8_t>((value * 255 + top / 2) / top);
}

} // namespace

void DecodeJpeg2000(const uint8_t* data, size_t size, FrameSink& sink) {
    if (NamesMoreTilesThanItHolds(data, size)) {
        Fail();
    }
    MemoryInput input{data, size, 0};
    Jpeg2000Handles handles;
    const bool codestream = size >= 4 && data[0] == 0xff && data[1] == 0x4f;
    handles.codec = opj_create_decompress(codestream ? OPJ_CODEC_J2K : OPJ_CODEC_JP2);
    if (!handles.codec) {
        throw std::bad_alloc();
    }
    opj_set_info_handler(handles.codec, Quiet, nullptr);
    opj_set_warning_handler(handles.codec, Quiet, nullptr);
    opj_set_error_handler(handles.codec, Quiet, nullptr);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    if (!opj_setup_decoder(handles.codec, &parameters)) {
        Fail();
    }
    opj_decoder_set_strict_mode(handles.codec, OPJ_TRUE);
    handles.stream = opj_stream_create(64 * 1024, OPJ_TRUE);
    if (!handles.stream) {
        throw std::bad_alloc();
    }
    opj_stream_set_user_data(handles.stream, &input, nullptr);
    opj_stream_set_user_data_length(handles.stream, size);
    opj_stream_set_read_function(handles.stream, ReadInput);
    opj_stream_set_skip_function(handles.stream, SkipInput);
    opj_stream_set_seek_function(handles.stream, SeekInput);
    if (!opj_read_header(handles.stream, handles.codec, &handles.image) || !handles.image) {
        Fail();
    }
    opj_image_t& image = *handles.image;
    if (image.x1 <= image.x0 || image.y1 <= image.y0 || image.numcomps == 0) {
        Fail();
    }
    const uint32_t width = image.x1 - image.x0;
    const uint32_t height = image.y1 - image.y0;
    // Every component is decoded in full; its own size counts too.
    const DecodeStatus fits = sink.Check(width, height);
    if (fits != DecodeStatus::Decoded) {
        Fail(fits);
    }
    if (image.numcomps > 4 && sink.Check(width, uint64_t{height} * image.numcomps) != DecodeStatus::Decoded) {
        Fail(DecodeStatus::TooLarge);
    }
    sink.PollCancelled();
    if (!opj_decode(handles.codec, handles.stream, handles.image) ||
        !opj_end_decompress(handles.codec, handles.stream)) {
        Fail();
    }
    const uint32_t channels = image.numcomps;
    for (uint32_t c = 0; c < std::min(channels, 4u); ++c) {
        const opj_image_comp_t& component = image.comps[c];
        if (!component.data || component.w == 0 || component.h == 0) {
            Fail();
        }
    }
    const bool gray = channels < 3;
    const bool hasAlpha = channels == 2 || channels >= 4;
    const uint32_t alphaChannel = gray ? 1 : 3;
    Picture& frame = sink.NewFrame(width, height, hasAlpha);
    for (uint32_t y = 0; y < height; ++y) {
        sink.PollCancelled();
        uint8_t* out = frame.Row(y);
        for (uint32_t x = 0; x < width; ++x, out += 4) {
            const uint8_t red = Sample(image.comps[0], x, y);
            const uint8_t green = gray ? red : Sample(image.comps[1], x, y);
            const uint8_t blue = gray ? red : Sample(image.comps[2], x, y);
            PutPixel(out, red, green, blue, hasAlpha ? Sample(image.comps[alphaChannel], x, y) : 255);
        }
    }
}

} // namespace ondrix::platform::imaging::detail
