// The marker icons of a line or row: bookmark, edit, merge, conflict and resolved marks.
#include "ui/framework/LineMarkerIcons.h"

#include "ui/framework/GlobalResources.h"
#include "ui/framework/WxCanvas.h"

#include <wx/dc.h>

#include <vector>

namespace ondrix::konfa {

// Draws single pictures from an image list, and from them the stack of marker icons a line's bits
// ask for. DrawLineMarkerIcons picks the indexes and DrawListImage puts each at the same point, so
// later icons cover earlier ones. An index outside the list, an invalid bitmap or absent global
// resources draw nothing.
void DrawListImage(ICanvas& canvas, const ImageList& list, int index, int x, int y, double contentScale) {
    if (index < 0 || index >= list.GetImageCount())
        return;
    wxBitmap bitmap = list.GetBitmap(index, contentScale);
    if (!bitmap.IsOk())
        return;
    if (auto* wx = dynamic_cast<WxCanvas*>(&canvas)) {
        wx->GetDC().DrawBitmap(bitmap, x, y, true);
        return;
    }
    // Other canvases take raw pixels, so the bitmap is unpacked into row-by-row values with alpha
    // in the top byte; an image without alpha counts as opaque.
    wxImage image = bitmap.ConvertToImage();
    int w = image.GetWidth(), h = image.GetHeight();
    std::vector<uint32_t> argb(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            uint32_t a = image.HasAlpha() ? image.GetAlpha(i, j) : 255;
            argb[static_cast<size_t>(j * w + i)] = (a << 24) | (uint32_t(image.GetRed(i, j)) << 16) |
                                                   (uint32_t(image.GetGreen(i, j)) << 8) |
                                                   image.GetBlue(i, j);
        }
    canvas.DrawPixels(x, y, w, h, argb);
}

void DrawLineMarkerIcons(ICanvas& canvas, int x, int y, uint32_t marks, double contentScale) {
    auto resources = GetGlobalResources();
    if (!resources || (marks & 0x7F) == 0)
        return;
    const ImageList& list = resources->GetImpl().marginImages;
    auto draw = [&](int index) { DrawListImage(canvas, list, index, x, y, contentScale); };
    // Bookmark, then one of edited / merged from the left / from the right / removed, then conflict and
    // resolved over them.
    if (marks & 0x01)
        draw(4);
    // The lowest set bit wins: marks 0x06 draws image 5 and not 7.
    if (marks & 0x02)
        draw(5);
    else if (marks & 0x04)
        draw(7);
    else if (marks & 0x08)
        draw(8);
    else if (marks & 0x10)
        draw(9);
    if (marks & 0x20)
        draw(6);
    if (marks & 0x40)
        draw(14);
}

} // namespace ondrix::konfa
