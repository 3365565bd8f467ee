// The overview of a whole comparison over the track of a panel's vertical scroll bar.
#include "ui/framework/ChangeMap.h"

#include "settings/KonfaConfig.h"
#include "settings/SettingIds.h"
#include "ui/framework/Colours.h"
#include "ui/framework/DisplayMetrics.h"

#include <algorithm>

namespace ondrix::konfa {

namespace {

// The rows [a', b') a content range maps to, at least one row, never past the last.
void MapRange(int64_t top, int64_t bottom, int64_t rows, int64_t content, int64_t& from, int64_t& to) {
    // With 100 rows for 1000 pixels of content, the range 120 to 123 gives 12 and 12 after
    // rounding, and is widened to 12 to 13 so that a small change stays visible.
    from = MulDiv(top, rows, content);
    to = MulDiv(bottom, rows, content);
    if (from == to) {
        // At the very bottom there is no row below to grow into, so the range grows upwards: 998
        // to 1000 gives 100 and 100, then 99 to 100.
        if (to == rows)
            from = std::max<int64_t>(0, from - 1);
        else
            to = to + 1;
    }
    // Callers index their rows with these bounds unchecked, so both stay within 0 to rows; a range
    // wholly outside the content ends up empty.
    from = std::clamp<int64_t>(from, 0, rows);
    to = std::clamp<int64_t>(to, 0, rows);
}

} // namespace

// A zero divisor gives -1, which looks the same as a true result of -1, so callers with a possible
// zero must test it first. The quotient has to fit in 64 bits.
int64_t MulDiv(int64_t a, int64_t b, int64_t c) {
    if (c == 0)
        return -1;
    // The product of two 64-bit values can need up to 127 bits, hence the wider type.
    __int128 product = static_cast<__int128>(a) * b;
    bool negative = (product < 0) != (c < 0);
    __int128 magnitude = product < 0 ? -product : product;
    __int128 divisor = c < 0 ? -static_cast<__int128>(c) : c;
    // Adding half the divisor to the magnitude rounds halves away from zero: 5·1/2 gives 3 and
    // -5·1/2 gives -3. The sign is put back afterwards.
    __int128 quotient = (magnitude + divisor / 2) / divisor;
    return static_cast<int64_t>(negative ? -quotient : quotient);
}

// Expects rows zeroed and sized to the picture's height. Changes are assigned first and bookmark
// bits are OR-ed in after; the other way round, a change would wipe the marks on its rows.
void CollectChangeMapRows(std::vector<uint8_t>& rows, const ILinesProvider& provider, int pair,
                          int sideOfPair) {
    int64_t h = static_cast<int64_t>(rows.size());
    if (h == 0)
        return;
    // Pair 0 joins panels 0 and 1, pair 1 joins panels 1 and 2, so side 1 of pair 1 is panel 2.
    int panel = pair + sideOfPair;
    int64_t n = provider.GetContentHeight(panel);
    const std::vector<engine::ChangeRecord>& changes = provider.GetChanges(pair);
    for (size_t i = 0; i < changes.size(); ++i) {
        uint8_t kind = static_cast<uint8_t>(changes[i].GetReportState());
        if (kind == 0)
            continue;
        // Content of no height has no scale to map by, so a change then marks just the first row.
        int64_t from = 0, to = 1;
        if (n != 0)
            MapRange(provider.GetChangeTop(pair, sideOfPair, i),
                     provider.GetChangeBottom(pair, sideOfPair, i), h, n, from, to);
        // Where several changes share a row, the last one in the list decides its state.
        for (int64_t r = from; r < to; ++r)
            rows[static_cast<size_t>(r)] = kind;
    }
    if (n == 0)
        return;
    provider.ForEachBookmark(panel, [&](int64_t first, int64_t end, uint32_t flags) {
        int64_t from = 0, to = 0;
        MapRange(provider.GetLineY(panel, first), provider.GetLineY(panel, end), h, n, from, to);
        // Flag values and row bits differ: flag 0x20 becomes row bit 0x40, and flag 0x01 becomes
        // row bit 0x20.
        uint8_t bits =
            static_cast<uint8_t>(((flags & 0x20) ? kRowConflict : 0) | ((flags & 0x01) ? kRowBookmark : 0));
        for (int64_t r = from; r < to; ++r)
            rows[static_cast<size_t>(r)] |= bits;
    });
}

void ChangeMapPicture::Fill(const Rect& rect, Colour colour) {
    // Clipping here lets callers pass rectangles that stick out of the picture; an empty or
    // inverted one paints nothing.
    int left = std::max(0, rect.left), right = std::min(width, rect.right);
    int top = std::max(0, rect.top), bottom = std::min(height, rect.bottom);
    // Red and blue change places between the two formats: the colour 0x000000FF becomes the pixel
    // 0xFFFF0000.
    uint32_t argb = 0xFF000000u | (static_cast<uint32_t>(RedOf(colour)) << 16) |
                    (static_cast<uint32_t>(GreenOf(colour)) << 8) | static_cast<uint32_t>(BlueOf(colour));
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] = argb;
}

void DrawChangeMapRuns(ChangeMapPicture& picture, const Colour fills[4], const Colour outlines[4],
                       const std::vector<uint8_t>& rows, const Rect& draw) {
    int h = static_cast<int>(rows.size());
    int inset = ScaleSize(3);
    for (int r = 0; r < h;) {
        // The mask drops the bookmark and conflict bits, so a mark inside a change does not split
        // its band.
        int state = rows[static_cast<size_t>(r)] & 3;
        if (state == 0) {
            ++r;
            continue;
        }
        int end = r + 1;
        while (end < h && (rows[static_cast<size_t>(end)] & 3) == state)
            ++end;
        Rect band{draw.left + inset, r, draw.right - inset, end};
        Rect outline{band.left - 1, band.top - 1, band.right + 1, band.bottom + 1};
        // A run at the top moves down to make room for its outline: rows 0 to 5 become a band from
        // 1 to 6 in an outline from 0 to 7. If that passes the bottom, both are shortened.
        if (outline.top < 0) {
            int shift = -outline.top;
            band.top += shift, band.bottom += shift, outline.top += shift, outline.bottom += shift;
            if (outline.bottom >= h) {
                int excess = outline.bottom - h;
                band.bottom -= excess + 1;
                outline.bottom = h - 1;
            }
        } else if (outline.bottom >= h) {
            // The same at the bottom, keeping the size: with h 100, a run from 95 to 100 becomes a
            // band from 93 to 98 in an outline from 92 to 99.
            int shift = outline.bottom - (h - 1);
            band.top -= shift, band.bottom -= shift, outline.top -= shift, outline.bottom -= shift;
        }
        // The band is painted over the filled outline, which leaves a one-pixel border showing.
        picture.Fill(outline, outlines[state]);
        picture.Fill(band, fills[state]);
        r = end;
    }
}

// The cache's width and height must be set beforehand, as they give the picture its size.
void BuildChangeMapBitmap(OverviewCache& cache, const ILinesProvider& provider, int pair, int sideOfPair,
                          const Rect& draw, const CKonfaConfig& config) {
    cache.Clear();
    if (cache.width <= 0 || cache.height <= 0)
        return;
    ChangeMapPicture picture{
        cache.width, cache.height,
        std::vector<uint32_t>(static_cast<size_t>(cache.width) * static_cast<size_t>(cache.height), 0)};
    std::vector<uint8_t> rows(static_cast<size_t>(cache.height), 0);
    CollectChangeMapRows(rows, provider, pair, sideOfPair);
    bool highContrast = config.longs[longsetting::kHighContrastOverviews] != 0;
    Colour fills[4] = {
        0,
        HighContrastOverviewColor(static_cast<Colour>(config.longs[longsetting::kChangedBgnd]), highContrast),
        HighContrastOverviewColor(static_cast<Colour>(config.longs[longsetting::kInsertedBgnd]),
                                  highContrast),
        HighContrastOverviewColor(static_cast<Colour>(config.longs[longsetting::kRemovedBgnd]),
                                  highContrast)};
    Colour outlines[4] = {0, 0, 0, 0};
    // Outlines are the fill at 80 percent, so a channel of 200 becomes 160; in high contrast they
    // equal the fill.
    for (int s = 1; s < 4; ++s)
        outlines[s] = highContrast ? fills[s]
                                   : MakeRgb(RedOf(fills[s]) * 80 / 100, GreenOf(fills[s]) * 80 / 100,
                                             BlueOf(fills[s]) * 80 / 100);
    DrawChangeMapRuns(picture, fills, outlines, rows, draw);
    int v = ScaleSize(2);
    for (int r = 0; r < cache.height; ++r) {
        uint8_t state = rows[static_cast<size_t>(r)];
        if ((state & (kRowBookmark | kRowConflict)) == 0)
            continue;
        // Painted after the bands so that marks lie on top. With v at 2, row 10 gets a mark over
        // rows 9 to 13, and a conflict wins over a bookmark on the same row.
        picture.Fill({draw.left + 2 * v, r - v + 1, draw.right - 2 * v, r + v + 2},
                     (state & kRowConflict) ? MakeRgb(209, 74, 73) : MakeRgb(57, 163, 229));
    }
    cache.bitmap = std::move(picture.pixels);
    // Set even when no row was marked, so an empty map is not rebuilt at each paint.
    cache.hasBitmap = true;
}

void DrawChangeMap(ICanvas& canvas, OverviewCache caches[2], const ILinesProvider* provider, int panel,
                   int panelCount, bool vertical, const Rect& track, const CKonfaConfig& config) {
    if (provider == nullptr || !vertical || config.longs[longsetting::kShowOverviews] == 0)
        return;
    int cacheIndex, pair, side;
    if (panel == 0) {
        cacheIndex = 0, pair = 0, side = 0;
    } else if (panel == panelCount - 1) {
        cacheIndex = 1, pair = panelCount == 3 ? 1 : 0, side = 1;
    } else {
        return;
    }
    OverviewCache& cache = caches[cacheIndex];
    Rect normal{std::min(track.left, track.right), std::min(track.top, track.bottom),
                std::max(track.left, track.right), std::max(track.top, track.bottom)};
    // Just the size is compared, so after new results or colours the cache has to be cleared
    // elsewhere for the map to change.
    if (cache.width != normal.Width() || cache.height != normal.Height())
        cache.Clear(); // a track of another size needs a picture of its own
    cache.rect = normal;
    cache.width = normal.Width();
    cache.height = normal.Height();
    int inset = ScaleSize(3);
    Rect draw{inset, track.top, track.right - inset, track.bottom};
    // Without a comparison result nothing is built, but a picture already cached is still drawn.
    if (!cache.hasBitmap && provider->HasComparisonResult())
        BuildChangeMapBitmap(cache, *provider, pair, side, draw, config);
    if (!cache.hasBitmap)
        return;
    canvas.DrawPixels(0, track.top, cache.width, cache.height, cache.bitmap);
}

} // namespace ondrix::konfa
