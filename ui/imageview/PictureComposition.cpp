// What an image panel shows, pixel by pixel.
#include "ui/imageview/PictureComposition.h"

#include "engine/picture/PictureEngine.h"
#include "engine/text/TextEngineSettings.h"

#include <tbb/parallel_for.h>

#include <array>
#include <memory>

namespace ondrix::konfa {

namespace {

using platform::imaging::Picture;

// Computes the colours an image panel shows, without touching a window. A caller first asks which
// images and pair results belong to a side, then has an area composed, which is cut into
// horizontal strips that run in parallel or one after another. Each strip looks up its frames and
// results once, then builds its pixels in a fixed order: checkerboard, own image, neighbour blend,
// tint. A layer holds its frame by shared pointer, so the frame stays alive while a strip reads
// its rows.
struct Layer {
    std::shared_ptr<const Picture> picture;
    bool hasAlpha = false;
    int64_t width = 0;
    int64_t height = 0;
};

// An empty image slot gives a layer of height 0, so the row lookup below yields null instead of
// reaching into a missing picture.
Layer MakeLayer(const engine::PictureEngine& engine, int file) {
    Layer layer;
    const auto& image = engine.impl->images[static_cast<size_t>(file)];
    if (!image)
        return layer;
    layer.picture = image->GetFrame(engine.impl->frameNumbers[static_cast<size_t>(file)]);
    // Without alpha in both the image and this frame, the fourth byte of a pixel is ignored and
    // the pixel counts as opaque.
    layer.hasAlpha = image->hasAlpha && layer.picture->HasAlpha();
    layer.width = layer.picture->Width();
    layer.height = layer.picture->Height();
    return layer;
}

} // namespace

// Pair 0 belongs to images 0 and 1, pair 1 to images 1 and 2. In a two-way comparison both sides
// use pair 0; in a three-way one the middle side uses both pairs, so a pixel that differs from
// either neighbour counts as differing.
PanelSources GetPanelSources(int side, bool threeWay) {
    PanelSources sources;
    sources.own = side;
    if (!threeWay || side == 0) {
        sources.neighbours = {side == 0 ? 1 : 0};
        sources.pairs = {0};
    } else if (side == 1) {
        sources.neighbours = {0, 2};
        sources.pairs = {0, 1};
    } else {
        sources.neighbours = {1};
        sources.pairs = {1};
    }
    return sources;
}

// `out` needs room for width × rows values. x0 and y0 must not be negative, because only the right
// and bottom limits of the pictures are tested.
void ComposePictureRows(const engine::PictureEngine& engine, const PanelSources& sources,
                        const PictureDisplay& display, const Checkerboard& board, int32_t x0, int32_t y0,
                        int32_t width, int32_t rows, uint32_t* out) {
    const Layer own = MakeLayer(engine, sources.own);
    std::vector<Layer> neighbours;
    for (int file : sources.neighbours)
        neighbours.push_back(MakeLayer(engine, file));
    std::vector<const engine::PictureEngine::Impl::Results*> pairs;
    for (int pair : sources.pairs)
        if (const auto& results = engine.impl->results[static_cast<size_t>(pair)])
            pairs.push_back(results.get());
    // A cell size of 0 or less becomes 1, since both sizes are divisors below.
    const uint32_t cellWidth = static_cast<uint32_t>(std::max(1, board.cellWidth));
    const uint32_t cellHeight = static_cast<uint32_t>(std::max(1, board.cellHeight));
    // Index 0 is red, 1 green and 2 blue, taken from the lowest byte up: 0x0000FF becomes {255, 0,
    // 0}.
    const std::array<uint32_t, 3> colourA{board.colourA & 0xFF, (board.colourA >> 8) & 0xFF,
                                          (board.colourA >> 16) & 0xFF};
    const std::array<uint32_t, 3> colourB{board.colourB & 0xFF, (board.colourB >> 8) & 0xFF,
                                          (board.colourB >> 16) & 0xFF};
    const bool showSame = (display.flags & kShowSamePixels) != 0;
    const bool showDiffering = (display.flags & kShowDifferingPixels) != 0;
    const int tint = GetTintMode(display.flags);
    const int blend = display.blendPercent;
    // What a row reads, found once per row: the pictures' rows (null outside a picture) and where each
    // pair's bits of the row begin.
    struct PairRow {
        const engine::PictureEngine::Impl::Results* results;
        // The results hold one bit per pixel, row after row: at a width of 100, pixel (5, 2) is
        // bit 205.
        uint64_t firstBit;
        int64_t width;
    };
    std::vector<PairRow> pairRows;
    std::vector<const uint8_t*> neighbourRows(neighbours.size());
    auto rowOf = [](const Layer& layer, int64_t y) -> const uint8_t* {
        return y < layer.height ? layer.picture->Row(static_cast<uint32_t>(y)) : nullptr;
    };
    for (int32_t row = 0; row < rows; ++row) {
        const int64_t y = int64_t{y0} + row;
        const uint32_t cellRow = static_cast<uint32_t>(y) / cellHeight;
        uint32_t* line = out + static_cast<size_t>(row) * static_cast<size_t>(width);
        const uint8_t* ownRow = rowOf(own, y);
        pairRows.clear();
        for (const auto* results : pairs)
            if (y < results->height)
                pairRows.push_back({results, static_cast<uint64_t>(y) * static_cast<uint64_t>(results->width),
                                    results->width});
        for (size_t i = 0; i < neighbours.size(); ++i)
            neighbourRows[i] = rowOf(neighbours[i], y);
        for (int32_t column = 0; column < width; ++column) {
            const int64_t x = int64_t{x0} + column;
            const uint32_t cellColumn = static_cast<uint32_t>(x) / cellWidth;
            // With cells of 10 × 10, pixel (12, 3) lies in column 1 of row 0; the parities differ,
            // so it gets colourB.
            const auto& checker = ((cellColumn & 1) == (cellRow & 1)) ? colourA : colourB;
            uint32_t c[3] = {checker[0], checker[1], checker[2]};
            bool differs = false;
            // One pair with its bit set is enough. Positions outside a pair's results count as the
            // same.
            for (const PairRow& pair : pairRows)
                differs = differs ||
                          (x < pair.width && pair.results->IsSet(pair.firstBit + static_cast<uint64_t>(x)));
            // A hidden pixel, or one outside the own image, keeps the checkerboard colour, which
            // the blend and the tint can still change.
            if ((differs ? showDiffering : showSame) && ownRow != nullptr && x < own.width) {
                const uint8_t* bgra = ownRow + x * 4;
                const uint32_t pixel[3] = {bgra[2], bgra[1], bgra[0]};
                const uint32_t alpha = own.hasAlpha ? bgra[3] : 255;
                // Black at alpha 128 over a white cell gives (255 × 127 + 0) / 255 = 127.
                for (int k = 0; k < 3; ++k)
                    c[k] = alpha == 255 ? pixel[k] : (c[k] * (255 - alpha) + pixel[k] * alpha) / 255;
            }
            if (blend != 0) {
                uint32_t sum[4] = {0, 0, 0, 0};
                uint32_t count = 0;
                for (size_t i = 0; i < neighbours.size(); ++i) {
                    // A neighbour that does not reach this pixel stays out of the average, so it
                    // does not darken the result.
                    if (neighbourRows[i] == nullptr || x >= neighbours[i].width)
                        continue;
                    const uint8_t* bgra = neighbourRows[i] + x * 4;
                    sum[0] += bgra[2];
                    sum[1] += bgra[1];
                    sum[2] += bgra[0];
                    sum[3] += neighbours[i].hasAlpha ? bgra[3] : 255;
                    ++count;
                }
                if (count != 0) {
                    const uint32_t averageAlpha = sum[3] / count;
                    // The average alpha scales the blend: alpha 128 at 50 percent gives a weight
                    // of 25, and 200 blended with 100 becomes 175. The percentage must lie in 0 to
                    // 100, because 100 - weight is unsigned.
                    const auto weight =
                        static_cast<uint32_t>(static_cast<double>(averageAlpha) / 255.0 * blend);
                    for (int k = 0; k < 3; ++k)
                        c[k] = (c[k] * (100 - weight) + (sum[k] / count) * weight) / 100;
                }
            }
            // Moves each channel about halfway to 255: 0 becomes 128 and 100 becomes 177.
            if (differs && tint == static_cast<int>(PictureTint::Lighter)) {
                for (uint32_t& channel : c)
                    channel = (channel * 127 + 255 * 128) / 255;
            } else if (differs && tint == static_cast<int>(PictureTint::Darker)) {
                // Moves each channel about halfway to 64: 255 becomes 159, while 0 rises to 32.
                for (uint32_t& channel : c)
                    channel = (channel * 127 + 64 * 128) / 255;
            }
            line[column] = (c[0] << 16) | (c[1] << 8) | c[2];
        }
    }
}

void ComposePictureArea(const engine::PictureEngine& engine, const PanelSources& sources,
                        const PictureDisplay& display, const Checkerboard& board, int32_t x0, int32_t y0,
                        int32_t width, int32_t height, std::vector<uint32_t>& out) {
    // An empty area leaves `out` empty, which a caller can test before drawing.
    if (width <= 0 || height <= 0) {
        out.clear();
        return;
    }
    out.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    // Rounds up so that the last strip may be short: 300 rows make strips of 127, 127 and 46.
    const int32_t strips = (height + kStripRows - 1) / kStripRows;
    auto composeStrip = [&](int32_t strip) {
        const int32_t first = strip * kStripRows;
        const int32_t rows = std::min(kStripRows, height - first);
        ComposePictureRows(engine, sources, display, board, x0, y0 + first, width, rows,
                           out.data() + static_cast<size_t>(first) * static_cast<size_t>(width));
    };
    // Strips are independent: each writes its own rows and only reads the immutable pictures.
    if (strips > 1 && engine::GetEngineParallelTasks()) {
        // The call returns after the last strip is done, so the locals captured by reference
        // outlive the tasks.
        tbb::parallel_for(int32_t{0}, strips, composeStrip);
    } else {
        for (int32_t strip = 0; strip < strips; ++strip)
            composeStrip(strip);
    }
}

} // namespace ondrix::konfa
