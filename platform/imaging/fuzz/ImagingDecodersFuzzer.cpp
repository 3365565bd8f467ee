// Any bytes through format detection and the decoder it picks.
#include "platform/imaging/Image.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

// Any bytes through format detection and the decoder it picks. A decoded image's frames must hold
// exactly the pixels their sizes say, and no more pixels in all than the limit allows.

namespace imaging = ondrix::platform::imaging;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    imaging::DecodeOptions options;
    options.maxPixels = uint64_t{1} << 22; // keeps each run small
    try {
        const imaging::DecodeResult result = imaging::Decode(data, size, options);
        if (result.status == imaging::DecodeStatus::Decoded) {
            uint64_t pixels = 0;
            for (const auto& frame : result.image->frames) {
                if (frame->Pixels().size() != uint64_t{frame->Width()} * frame->Height() * 4) {
                    __builtin_trap();
                }
                pixels += uint64_t{frame->Width()} * frame->Height();
            }
            if (pixels > options.maxPixels || result.image->frames.empty()) {
                __builtin_trap();
            }
        }
    } catch (const std::bad_alloc&) {
    }
    return 0;
}
