// A real image document over picture files on disk, shown by the real image view in a frame.
#pragma once

#include "documents/PictureComparisonDoc.h"
#include "engine/picture/PictureEngine.h"
#include "ui/framework/tests/support/ViewHarness.h"
#include "ui/imageview/PictureComparisonView.h"
#include "ui/imageview/PicturePanel.h"

#include <wx/image.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// A real image document over picture files on disk, shown by the real image view in a frame, and the
// pictures it compares: a small drawn landscape in variants that differ in a few places.

namespace ondrix::konfa::testing {

class RecordingServices : public NullApplicationServices {
public:
    void SetMainStatusText(const std::u16string& text) override { statusTexts.push_back(text); }
    std::vector<std::u16string> statusTexts;
};

// A landscape of w x h pixels: sky, sun, hills and a house. Variant 1 moves the sun and lights a window,
// variant 2 plants a tree and paints the door; with fade, the sky fades out to transparent at the top.
inline wxImage MakeScene(int w, int h, int variant, bool fade = false) {
    wxImage image(w, h);
    image.InitAlpha();
    const double sunX = variant == 1 ? w * 0.62 : w * 0.78, sunY = h * 0.22, sunR = h * 0.11;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            double t = static_cast<double>(y) / h;
            int r = static_cast<int>(110 + 90 * t), g = static_cast<int>(165 + 60 * t), b = 235;
            unsigned char alpha = 255;
            if (fade && y < h / 4)
                alpha = static_cast<unsigned char>(255.0 * y / (h / 4.0));
            const double hill = h * (0.62 + 0.06 * std::sin(x * 6.28 / w * 1.5));
            if (y > hill) {
                r = 80 + (y * 7 % 9);
                g = 150 - static_cast<int>(30 * t);
                b = 70;
                alpha = 255;
            }
            const double dx = x - sunX, dy = y - sunY;
            if (dx * dx + dy * dy < sunR * sunR) {
                r = 255;
                g = 210;
                b = 60;
            }
            image.SetRGB(x, y, static_cast<unsigned char>(r), static_cast<unsigned char>(g),
                         static_cast<unsigned char>(b));
            image.SetAlpha(x, y, alpha);
        }
    }
    auto fill = [&](int left, int top, int right, int bottom, unsigned char r, unsigned char g,
                    unsigned char b) {
        for (int y = std::max(0, top); y < std::min(h, bottom); ++y)
            for (int x = std::max(0, left); x < std::min(w, right); ++x) {
                image.SetRGB(x, y, r, g, b);
                image.SetAlpha(x, y, 255);
            }
    };
    // The house: walls, a roof, a window and a door.
    const int hx = w / 5, hy = h * 55 / 100, hw = w / 4, hh = h / 4;
    fill(hx, hy, hx + hw, hy + hh, 225, 205, 170);
    for (int i = 0; i < hh / 2; ++i)
        fill(hx - 6 + i * (hw + 12) / hh, hy - i, hx + hw + 6 - i * (hw + 12) / hh, hy - i + 1, 170, 60, 50);
    const bool lit = variant == 1;
    fill(hx + hw / 6, hy + hh / 5, hx + hw / 6 + hw / 4, hy + hh / 5 + hh / 4, lit ? 255 : 90,
         lit ? 230 : 120, lit ? 120 : 160);
    fill(hx + hw * 3 / 5, hy + hh / 2, hx + hw * 3 / 5 + hw / 5, hy + hh, variant == 2 ? 40 : 110,
         variant == 2 ? 90 : 70, variant == 2 ? 160 : 40);
    if (variant == 2) {
        // A tree right of the house.
        const int tx = hx + hw + w / 8;
        fill(tx - 3, hy + hh / 3, tx + 3, hy + hh, 100, 70, 40);
        const double cx = tx, cy = hy + hh / 4.0, radius = h / 9.0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) < radius * radius)
                    fill(x, y, x + 1, y + 1, 40, 120, 50);
    }
    return image;
}

class ImageViewHarness
    : public ViewHarness<CPictureComparisonDoc, CPictureComparisonView, RecordingServices> {
public:
    ImageViewHarness() {
        if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr)
            wxImage::AddHandler(new wxPNGHandler);
    }
    std::u16string WritePicture(const std::string& name, const wxImage& image) {
        const std::filesystem::path path = dir / name;
        std::filesystem::create_directories(path.parent_path());
        image.SaveFile(path.string(), wxBITMAP_TYPE_PNG);
        return platform::Utf8ToUtf16(path.string());
    }
    // Shows the view, then compares the files at once (the third may be empty).
    void OpenPaths(const std::u16string& first, const std::u16string& second, const std::u16string& third,
                   int width = 900, int height = 560) {
        ShowView(width, height);
        document->Compare(first, second, third, request::Synchronous);
        Settle();
        view->RecalcLayout();
        Settle();
    }
    CPicturePanel* Panel(int side) { return view->GetPicturePanel(side); }
};

} // namespace ondrix::konfa::testing
