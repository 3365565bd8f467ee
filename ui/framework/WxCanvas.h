// The canvas over a wx device context, with a graphics context for the anti-aliased parts.
#pragma once

#include "ui/framework/Canvas.h"

#include <wx/colour.h>
#include <wx/font.h>

#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

// The canvas over a wx device context, with a graphics context for the anti-aliased parts.

class wxDC;
class wxGraphicsContext;
struct _cairo;

namespace ondrix::konfa {

struct WxCanvasFontLayouts;

wxFont WxFontFromLogFont(const LogFont& font);
LogFont LogFontFromWxFont(const wxFont& font);
inline wxColour WxColour(Colour c) {
    return wxColour(RedOf(c), GreenOf(c), BlueOf(c));
}
inline Colour ColourOf(const wxColour& c) {
    return MakeRgb(c.Red(), c.Green(), c.Blue());
}

class WxCanvas : public ICanvas {
public:
    explicit WxCanvas(wxDC& dc);
    ~WxCanvas() override;

    void SelectFont(const LogFont& font) override;
    LogFont GetFont() const override { return m_font; }
    TextExtent MeasureText(const std::u16string& text) override;
    int GetLineHeight() override;
    int GetAscent() override;

    void SetTextColour(Colour colour) override;
    Colour GetTextColour() const override { return m_textColour; }
    void FillRect(const Rect& rect, Colour colour) override;
    void FrameRect(const Rect& rect, Colour colour) override;
    void DrawLine(int x1, int y1, int x2, int y2, Colour colour, int width) override;
    void DrawSmoothLine(double x1, double y1, double x2, double y2, Colour colour, double width) override;
    void FillRoundedRect(double left, double top, double right, double bottom, double radius,
                         Colour colour) override;
    void DrawText(int x, int y, const std::u16string& text) override;
    // Each character's glyph, shaped once per font and character and kept, is placed in its cell.
    void DrawCellText(int x, int y, const std::u16string& text, int cellWidth) override;
    void DrawPixels(int x, int y, int width, int height, const std::vector<uint32_t>& argb) override;
    void SetClip(const Rect& rect) override;
    void ResetClip() override;

    wxDC& GetDC() { return m_dc; }

    // Texts drawn on a cairo device context are shaped once per font and text and kept for later paints
    // (a bounded number of them), so repainting the same lines does not lay them out again. Switched off,
    // every text goes through the device context's own text drawing; the pixels are the same either way.
    // On unless switched off; painting happens on the main thread only.
    static void SetTextLayoutCaching(bool enabled);
    static bool IsTextLayoutCaching();
    // How many texts the canvases laid out anew and how many they drew from the kept layouts.
    struct TextLayoutCounts {
        uint64_t shaped = 0;
        uint64_t reused = 0;
        // Characters DrawCellText placed from kept glyphs.
        uint64_t placed = 0;
    };
    static TextLayoutCounts GetTextLayoutCounts();
    // Whether DrawCellText places kept glyphs (on unless switched off; off, it draws as DrawText does).
    static void SetCellGlyphs(bool enabled);

private:
    wxGraphicsContext* Graphics();
    bool DrawCachedText(int x, int y, const std::u16string& text);
    bool MeasureCachedText(const std::u16string& text, TextExtent& extent);
    // The cairo context kept texts may be drawn on, or null where the device context draws them itself.
    ::_cairo* CachedTextCairo();

    wxDC& m_dc;
    std::unique_ptr<wxGraphicsContext> m_ownedGraphics;
    wxGraphicsContext* m_graphics = nullptr;
    LogFont m_font;
    // Whether m_font is on the device context through SelectFont (not only read from it).
    bool m_fontSelected = false;
    Colour m_textColour = 0;
    // The kept layouts of the selected font (owned by the process-wide cache), found once per font change.
    std::shared_ptr<WxCanvasFontLayouts> m_fontLayouts;
    // Whether this canvas brought the kept layouts' Pango context up to date with its cairo context yet.
    bool m_layoutContextChecked = false;
    // Widths of texts already measured in the selected font: panels measure the same runs on every paint.
    std::unordered_map<std::u16string, TextExtent> m_extentCache;
    // The line heights of the fonts the device context held when they were measured.
    std::vector<std::pair<wxFont, int>> m_lineHeights;
};

} // namespace ondrix::konfa
