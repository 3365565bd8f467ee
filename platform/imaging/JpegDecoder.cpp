// JPEG through libjpeg-turbo.
#include "platform/imaging/Decoders.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jerror.h>
#include <jpeglib.h>

// JPEG through libjpeg-turbo. Its error handler must not return, so it jumps back to the decoding
// function; everything alive across that jump is plain data, and the frame belongs to the sink.

namespace ondrix::platform::imaging::detail {

namespace {

struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf back;
    bool endedEarly;
};

void OnJpegError(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->back, 1);
}

// A stream that ends before its last row is decoded by libjpeg as grey rows with a warning; it is refused.
void OnJpegMessage(j_common_ptr info, int level) {
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) {
        reinterpret_cast<JpegError*>(info->err)->endedEarly = true;
    }
}

// Returns Decoded, or why not. Only trivially destructible objects live in this frame.
DecodeStatus DecodeJpegRows(const uint8_t* data, size_t size, FrameSink& sink, jpeg_decompress_struct* info,
                            JpegError* error, uint8_t* volatile* cmykRow) {
    if (setjmp(error->back)) {
        return DecodeStatus::Damaged;
    }
    jpeg_create_decompress(info);
    jpeg_mem_src(info, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(info, TRUE) != JPEG_HEADER_OK) {
        return DecodeStatus::Damaged;
    }
    const bool cmyk = info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK;
    info->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    DecodeStatus reason = sink.Check(info->image_width, info->image_height);
    if (reason != DecodeStatus::Decoded) {
        return reason;
    }
    jpeg_start_decompress(info);
    Picture* frame = sink.TryNewFrame(info->output_width, info->output_height, false, reason);
    if (!frame) {
        return reason;
    }
    if (cmyk) {
        *cmykRow = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(info->output_width) * 4));
        if (!*cmykRow) {
            return DecodeStatus::TooLarge;
        }
    }
    while (info->output_scanline < info->output_height) {
        if (sink.IsCancelled()) {
            return DecodeStatus::Cancelled;
        }
        const uint32_t y = info->output_scanline;
        JSAMPROW row = cmyk ? *cmykRow : frame->Row(y);
        if (jpeg_read_scanlines(info, &row, 1) != 1) {
            return DecodeStatus::Damaged;
        }
        if (cmyk) {
            // Adobe writes CMYK inverted: each byte is already 255 minus the ink.
            uint8_t* out = frame->Row(y);
            const uint8_t* in = *cmykRow;
            for (uint32_t x = 0; x < info->output_width; ++x, in += 4, out += 4) {
                const unsigned k = in[3];
                PutPixel(out, static_cast<uint8_t>(in[0] * k / 255), static_cast<uint8_t>(in[1] * k / 255),
                         static_cast<uint8_t>(in[2] * k / 255));
            }
        }
    }
    jpeg_finish_decompress(info);
    return error->endedEarly ? DecodeStatus::Damaged : DecodeStatus::Decoded;
}

} // namespace

void DecodeJpeg(const uint8_t* data, size_t size, FrameSink& sink) {
    jpeg_decompress_struct info{};
    JpegError error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = OnJpegError;
    error.manager.emit_message = OnJpegMessage;
    uint8_t* volatile cmykRow = nullptr;
    DecodeStatus status = DecodeStatus::Damaged;
    try {
        status = DecodeJpegRows(data, size, sink, &info, &error, &cmykRow);
    } catch (...) {
        std::free(cmykRow);
        jpeg_destroy_decompress(&info);
        throw;
    }
    std::free(cmykRow);
    jpeg_destroy_decompress(&info);
    if (status != DecodeStatus::Decoded) {
        Fail(status);
    }
}

} // namespace ondrix::platform::imaging::detail
