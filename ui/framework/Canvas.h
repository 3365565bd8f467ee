// What every owner-drawn window and every printed page draws on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What every owner-drawn window and every printed page draws on. Painting code speaks only to these two
// interfaces, so the same code paints a window, a print page or a recording a test reads back.

namespace ondrix::konfa {

// A colour as the settings store it: 0x00BBGGRR.
using Colour = uint32_t;

constexpr Colour MakeRgb(int red, int green, int blue) {
    return static_cast<Colour>((red & 0xFF) | ((green & 0xFF) << 8) | ((blue & 0xFF) << 16));
}
constexpr int RedOf(Colour c) {
    return static_cast<int>(c & 0xFF);
}
constexpr int GreenOf(Colour c) {
    return static_cast<int>((c >> 8) & 0xFF);
}
constexpr int BlueOf(Colour c) {
    return static_cast<int>((c >> 16) & 0xFF);
}

// A logical font: the fields of a stored font setting. Heights are in pixels; a negative height is the
// character height, a positive one the cell height. The face name is kept whole, however long.
struct LogFont {
    int32_t height = 0;
    int32_t width = 0;
    int32_t escapement = 0;
    int32_t orientation = 0;
    int32_t weight = 0;
    uint8_t italic = 0;
    uint8_t underline = 0;
    uint8_t strikeOut = 0;
    uint8_t charSet = 0;
    uint8_t outPrecision = 0;
    uint8_t clipPrecision = 0;
    uint8_t quality = 0;
    uint8_t pitchAndFamily = 0;
    std::u16string faceName;

    bool operator==(const LogFont&) const = default;
};

inline constexpr int32_t kFontWeightNormal = 400;
inline constexpr int32_t kFontWeightBold = 700;
inline constexpr uint8_t kQualityNonAntialiased = 3;
inline constexpr uint8_t kQualityProof = 2;
inline constexpr uint8_t kOutPrecisionTrueTypeOnly = 7;
inline constexpr uint8_t kClipPrecisionStroke = 2;
inline constexpr uint8_t kVariablePitch = 2;

struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    bool operator==(const Rect&) const = default;
};

struct TextExtent {
    int width = 0;
    int height = 0;
};

// Measures text in the font last selected. Widths are logical pixels.
class ITextMeasurer {
public:
    virtual ~ITextMeasurer() = default;
    virtual void SelectFont(const LogFont& font) = 0;
    virtual LogFont GetFont() const = 0;
    virtual TextExtent MeasureText(const std::u16string& text) = 0;
    // Height plus external leading of the selected font: the distance between two text rows.
    virtual int GetLineHeight() = 0;
    // From the top of a text row of the selected font to its baseline.
    virtual int GetAscent() = 0;
};

class ICanvas : public ITextMeasurer {
public:
    virtual void SetTextColour(Colour colour) = 0;
    virtual Colour GetTextColour() const = 0;
    virtual void FillRect(const Rect& rect, Colour colour) = 0;
    // A one-pixel frame inside the rectangle.
    virtual void FrameRect(const Rect& rect, Colour colour) = 0;
    // Crisp line of whole pixels, end point excluded.
    virtual void DrawLine(int x1, int y1, int x2, int y2, Colour colour, int width) = 0;
    // Anti-aliased line on fractional coordinates with flat caps.
    virtual void DrawSmoothLine(double x1, double y1, double x2, double y2, Colour colour, double width) = 0;
    virtual void FillRoundedRect(double left, double top, double right, double bottom, double radius,
                                 Colour colour) = 0;
    // Text with its top-left corner at (x, y), transparent background, in the selected font and colour.
    virtual void DrawText(int x, int y, const std::u16string& text) = 0;
    // Text whose every character is one cell of the given width wide, as a dump's digits and characters
    // are: the n-th character's cell starts at x + n · cellWidth. A canvas may place each character's glyph
    // there itself, with no shaping of the whole text; by default the text is drawn as DrawText draws it.
    virtual void DrawCellText(int x, int y, const std::u16string& text, int cellWidth) {
        (void)cellWidth;
        DrawText(x, y, text);
    }
    // A picture of width × height pixels, 0xAARRGGBB each, row by row from the top, blended by its alpha.
    virtual void DrawPixels(int x, int y, int width, int height, const std::vector<uint32_t>& argb) = 0;
    virtual void SetClip(const Rect& rect) = 0;
    virtual void ResetClip() = 0;
};

} // namespace ondrix::konfa
