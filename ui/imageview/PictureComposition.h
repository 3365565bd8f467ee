// What an image panel shows, pixel by pixel.
#pragma once

#include <cstdint>
#include <vector>

// What an image panel shows, pixel by pixel: the side's image over the transparency checkerboard, same and
// differing pixels shown or hidden, differing pixels tinted, the neighbouring images blended in. No window
// is involved, so the pictures are checked without a display.

namespace ondrix::konfa {

namespace engine {
class PictureEngine;
}

// Display flags of a panel.
inline constexpr int kShowSamePixels = 0x1;
inline constexpr int kShowDifferingPixels = 0x2;
inline constexpr int kTintShift = 8;
inline constexpr int kTintMask = 0xF00;

enum class PictureTint { None = 0, Lighter = 1, Darker = 2 };

inline int GetTintMode(int displayFlags) {
    return (displayFlags & kTintMask) >> kTintShift;
}
inline int WithTintMode(int displayFlags, int tint) {
    return (displayFlags & ~kTintMask) | ((tint << kTintShift) & kTintMask);
}

// The checkerboard behind transparent and hidden pixels; colours as 0x00BBGGRR like the settings hold them.
struct Checkerboard {
    int32_t cellWidth = 10;
    int32_t cellHeight = 10;
    uint32_t colourA = 0xFFFFFF;
    uint32_t colourB = 0xC0C0C0;
};

// Which images and pair results a panel of a side uses.
struct PanelSources {
    int own = 0;
    std::vector<int> neighbours;
    std::vector<int> pairs;
};
PanelSources GetPanelSources(int side, bool threeWay);

struct PictureDisplay {
    int flags = kShowSamePixels | kShowDifferingPixels | (2 << kTintShift);
    int blendPercent = 0;
};

// Composes the area of `width` × `rows` pixels whose top-left pixel is (x0, y0) in image coordinates into
// `out`, row by row, 0x00RRGGBB per pixel.
void ComposePictureRows(const engine::PictureEngine& engine, const PanelSources& sources,
                        const PictureDisplay& display, const Checkerboard& board, int32_t x0, int32_t y0,
                        int32_t width, int32_t rows, uint32_t* out);

// The same for a whole area, in strips of kStripRows rows composed on parallel tasks; `out` is resized to
// width × height.
inline constexpr int32_t kStripRows = 127;
void ComposePictureArea(const engine::PictureEngine& engine, const PanelSources& sources,
                        const PictureDisplay& display, const Checkerboard& board, int32_t x0, int32_t y0,
                        int32_t width, int32_t height, std::vector<uint32_t>& out);

} // namespace ondrix::konfa
