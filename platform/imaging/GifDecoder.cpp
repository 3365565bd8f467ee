// GIF through giflib, one record at a time so that every frame's size is checked before anything is.
#include "platform/imaging/Decoders.h"

#include <algorithm>

#include <gif_lib.h>

// GIF through giflib, one record at a time so that every frame's size is checked before anything is
// allocated for it. Each frame is given as the whole logical screen after that frame is drawn, with the
// previous frame's disposal applied; what no frame has drawn yet is transparent.

namespace ondrix::platform::imaging::detail {

namespace {

// Composes GIF frames on one canvas the size of the logical screen. The read callback feeds giflib
// from the memory block, and the loop takes records until the terminator. A graphics control
// extension sets the transparent index and disposal for the image after it. That image is drawn
// over the canvas, the canvas is copied into a frame owned by the sink, and the disposal then
// prepares the canvas for the next image. A failure at any record ends the whole decoding.
struct MemoryInput {
    const uint8_t* data;
    size_t size;
    size_t position;
};

// The position never passes the size, so the subtraction cannot wrap. A negative count becomes 0,
// and a request past the end gets only the bytes left: with 10 left, asking for 16 returns 10,
// which tells giflib that the data ended.
int ReadInput(GifFileType* gif, GifByteType* buffer, int count) {
    auto* input = static_cast<MemoryInput*>(gif->UserData);
    const size_t take = std::min(static_cast<size_t>(std::max(count, 0)), input->size - input->position);
    std::memcpy(buffer, input->data + input->position, take);
    input->position += take;
    return static_cast<int>(take);
}

// Closes the giflib handle on every way out of the decoder, including when Fail leaves by
// exception. The input is declared before the handle, so it outlives it.
struct GifHandle {
    GifFileType* gif = nullptr;
    ~GifHandle() {
        if (gif) {
            int error = 0;
            DGifCloseFile(gif, &error);
        }
    }
};

// The values are those stored in the file's graphics control extension. Any other value, 0
// included, leaves the canvas as drawn.
enum Disposal { KeepFrame = 1, ClearToBackground = 2, RestorePrevious = 3 };

} // namespace

void DecodeGif(const uint8_t* data, size_t size, FrameSink& sink) {
    MemoryInput input{data, size, 0};
    GifHandle handle;
    int error = 0;
    handle.gif = DGifOpen(&input, ReadInput, &error);
    if (!handle.gif) {
        Fail();
    }
    GifFileType* gif = handle.gif;
    // A negative size becomes 0, which Check reports as Damaged, so the cast cannot turn it into a
    // huge width.
    const uint32_t width = static_cast<uint32_t>(std::max(gif->SWidth, 0));
    const uint32_t height = static_cast<uint32_t>(std::max(gif->SHeight, 0));
    const DecodeStatus screenFits = sink.Check(width, height);
    if (screenFits != DecodeStatus::Decoded) {
        Fail(screenFits);
    }
    // New pictures are filled with zeros, so the canvas starts fully transparent.
    Picture canvas(width, height, true);
    Picture saved;
    std::vector<GifByteType> line;
    int transparentIndex = NO_TRANSPARENT_COLOR;
    int disposal = 0;
    for (;;) {
        sink.PollCancelled();
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &record) == GIF_ERROR) {
            Fail();
        }
        if (record == TERMINATE_RECORD_TYPE) {
            break;
        }
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* extension = nullptr;
            if (DGifGetExtension(gif, &code, &extension) == GIF_ERROR) {
                Fail();
            }
            // The first byte of an extension block is its length and the data follows it, hence
            // the offset of 1 below. A control block needs 4 data bytes.
            if (code == GRAPHICS_EXT_FUNC_CODE && extension && extension[0] >= 4) {
                GraphicsControlBlock control{};
                if (DGifExtensionToGCB(extension[0], extension + 1, &control) == GIF_OK) {
                    transparentIndex = control.TransparentColor;
                    disposal = control.DisposalMode;
                }
            }
            // The remaining sub-blocks must be consumed until giflib gives null, or the next
            // record type would be read from the middle of this extension.
            while (extension) {
                if (DGifGetExtensionNext(gif, &extension) == GIF_ERROR) {
                    Fail();
                }
            }
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE) {
            Fail();
        }
        if (DGifGetImageDesc(gif) == GIF_ERROR) {
            Fail();
        }
        const GifImageDesc& desc = gif->Image;
        // An image's own palette takes precedence over the screen's.
        const ColorMapObject* colours = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
        if (!colours || desc.Width <= 0 || desc.Height <= 0 || desc.Left < 0 || desc.Top < 0) {
            Fail();
        }
        // The frame is charged to the pixel budget before any row is read, and each frame costs
        // the full screen however small its image.
        Picture& frame = sink.NewFrame(width, height, true);
        // The copy must be taken before drawing, as it is what the canvas returns to afterwards.
        if (disposal == RestorePrevious) {
            saved = canvas;
        }
        line.resize(static_cast<size_t>(desc.Width));
        // Interlaced rows arrive in four passes: every 8th from 0, every 8th from 4, every 4th from 2,
        // every 2nd from 1.
        static const int kPassStart[4] = {0, 4, 2, 1};
        static const int kPassStep[4] = {8, 8, 4, 2};
        const int passes = desc.Interlace ? 4 : 1;
        // For an interlaced image of 10 rows the passes give 0 and 8, then 4, then 2 and 6, then
        // 1, 3, 5, 7 and 9: each row once.
        for (int pass = 0; pass < passes; ++pass) {
            const int start = desc.Interlace ? kPassStart[pass] : 0;
            const int step = desc.Interlace ? kPassStep[pass] : 1;
            for (int row = start; row < desc.Height; row += step) {
                sink.PollCancelled();
                if (DGifGetLine(gif, line.data(), desc.Width) == GIF_ERROR) {
                    Fail();
                }
                const int64_t y = int64_t{desc.Top} + row;
                // A row below the screen has already been read, because the compressed data is
                // sequential and the rows after it depend on that.
                if (y >= height) {
                    continue;
                }
                uint8_t* out = canvas.Row(static_cast<uint32_t>(y));
                for (int column = 0; column < desc.Width; ++column) {
                    const int64_t x = int64_t{desc.Left} + column;
                    const int index = line[static_cast<size_t>(column)];
                    // Skipping a transparent pixel keeps what earlier frames drew there. This test
                    // precedes the palette check, so a transparent index may lie outside the
                    // palette.
                    if (x >= width || index == transparentIndex) {
                        continue;
                    }
                    if (index >= colours->ColorCount) {
                        Fail();
                    }
                    const GifColorType& colour = colours->Colors[index];
                    PutPixel(out + x * 4, colour.Red, colour.Green, colour.Blue);
                }
            }
        }
        bool transparent = false;
        // Looks at the alpha byte of each pixel over the whole canvas, not only this image's
        // rectangle, and stops at the first transparent one.
        for (size_t i = 3; i < canvas.Pixels().size() && !transparent; i += 4) {
            transparent = canvas.Pixels()[i] == 0;
        }
        frame = canvas;
        // Must follow the assignment, which also copies the canvas's own alpha flag.
        frame.SetHasAlpha(transparent);
        // The disposal applies after the frame is shown, before the next one is drawn.
        if (disposal == ClearToBackground) {
            // Clears this image's rectangle, cut to the screen, to transparent rather than to a
            // background colour. With a top of 90 and 20 rows on a screen 100 high, rows 90 to 99
            // are cleared.
            for (int64_t y = desc.Top; y < std::min<int64_t>(int64_t{desc.Top} + desc.Height, height); ++y) {
                uint8_t* out = canvas.Row(static_cast<uint32_t>(y));
                for (int64_t x = desc.Left; x < std::min<int64_t>(int64_t{desc.Left} + desc.Width, width);
                     ++x) {
                    std::memset(out + x * 4, 0, 4);
                }
            }
        } else if (disposal == RestorePrevious) {
            canvas = saved;
        }
        // A graphics control applies to one image only; without the reset, an image lacking its
        // own would inherit these values.
        transparentIndex = NO_TRANSPARENT_COLOR;
        disposal = 0;
    }
}

} // namespace ondrix::platform::imaging::detail
