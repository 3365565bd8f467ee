// A canvas over a cairo image surface that lays text out with Pango: drawing without a display or a window
// toolkit, on any thread.
#pragma once

#include "ui/framework/Canvas.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// A canvas that paints into pixels of its own: a cairo image surface of 24-bit colour, with text shaped by
// Pango as the window canvas shapes it on a bitmap (the same font description for a logical font, the same
// layout sizes), so a page drawn here and a page drawn into a bitmap of the window toolkit come out alike.
// It needs no display and no toolkit; one canvas belongs to one thread at a time (each canvas has its own
// Pango context, on the calling thread's font map).

struct _cairo;
struct _cairo_surface;
struct _PangoContext;
struct _PangoFontDescription;
struct _PangoLayout;

namespace ondrix::konfa {

class CairoCanvas : public ICanvas {
public:
    // A white surface of width × height pixels. Fonts are sized in points from the font resolution, as the
    // window canvas sizes them (fontDpi: the display's resolution bucket), and laid out at the text
    // resolution (the screen's font resolution, or fontDpi where there is no screen).
    CairoCanvas(int width, int height, double fontDpi, double textResolution);
    ~CairoCanvas() override;
    CairoCanvas(const CairoCanvas&) = delete;
    CairoCanvas& operator=(const CairoCanvas&) = delete;

    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    // The pixels as rows of red, green and blue, top row first, no padding.
    void ReadRgb(std::vector<uint8_t>& rgb);

    void SelectFont(const LogFont& font) override;
    LogFont GetFont() const override { return m_font; }
    TextExtent MeasureText(const std::u16string& text) override;
    int GetLineHeight() override;
    int GetAscent() override;

    void SetTextColour(Colour colour) override { m_textColour = colour; }
    Colour GetTextColour() const override { return m_textColour; }
    void FillRect(const Rect& rect, Colour colour) override;
    void FrameRect(const Rect& rect, Colour colour) override;
    void DrawLine(int x1, int y1, int x2, int y2, Colour colour, int width) override;
    void DrawSmoothLine(double x1, double y1, double x2, double y2, Colour colour, double width) override;
    void FillRoundedRect(double left, double top, double right, double bottom, double radius,
                         Colour colour) override;
    void DrawText(int x, int y, const std::u16string& text) override;
    void DrawPixels(int x, int y, int width, int height, const std::vector<uint32_t>& argb) override;
    void SetClip(const Rect& rect) override;
    void ResetClip() override;

private:
    void SetSource(Colour colour);
    // A layout of the text in the selected font, with underline and strike-through as attributes.
    _PangoLayout* MakeLayout(const std::u16string& text);

    int m_width = 0;
    int m_height = 0;
    double m_fontDpi = 96;
    _cairo_surface* m_surface = nullptr;
    _cairo* m_cairo = nullptr;
    _PangoContext* m_pango = nullptr;
    LogFont m_font;
    Colour m_textColour = 0;
    // The fonts selected so far (a page switches between a few of them): each one's description, line
    // height (-1 until asked) and the widths of texts measured in it.
    struct KnownFont {
        LogFont font;
        _PangoFontDescription* description = nullptr;
        int lineHeight = -1;
        std::unordered_map<std::u16string, TextExtent> extents;
    };
    std::vector<std::unique_ptr<KnownFont>> m_known;
    KnownFont* m_current = nullptr;
};

// The Pango font description the window canvas uses for a logical font at the font resolution: size in
// points from the pixel height, the desktop's generic families by name, weight and slant. The caller frees
// it with pango_font_description_free.
_PangoFontDescription* PangoDescriptionOf(const LogFont& font, double fontDpi);

} // namespace ondrix::konfa
