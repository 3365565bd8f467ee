// A canvas that draws nothing and remembers every call, so tests can ask what was drawn where.
#pragma once

#include "ui/framework/Canvas.h"

#include <string>
#include <vector>

// A canvas that draws nothing and remembers every call, so tests can ask what was drawn where. Text is
// measured as a fixed advance per character and a fixed line height, which makes layouts predictable.

namespace ondrix::konfa {

struct DrawCall {
    enum class Kind {
        SelectFont,
        SetTextColour,
        FillRect,
        FrameRect,
        Line,
        SmoothLine,
        RoundedRect,
        Text,
        Pixels,
        Clip
    };
    Kind kind;
    Rect rect; // FillRect, FrameRect, Clip; a line's ends as left/top and right/bottom; the text's origin
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0, extra = 0; // smooth lines and rounded rectangles (radius)
    double width = 0;
    Colour colour = 0; // the fill or line colour; for text the text colour in effect
    LogFont font;      // SelectFont, and the font in effect for text
    std::u16string text;
    std::vector<uint32_t> pixels; // Pixels
};

class RecordingCanvas : public ICanvas {
public:
    explicit RecordingCanvas(int charWidth = 8, int lineHeight = 16)
        : m_charWidth(charWidth), m_lineHeight(lineHeight) {}

    void SelectFont(const LogFont& font) override;
    LogFont GetFont() const override { return m_font; }
    TextExtent MeasureText(const std::u16string& text) override;
    int GetLineHeight() override { return m_lineHeight; }
    int GetAscent() override { return m_lineHeight - (m_lineHeight + 2) / 5; }

    void SetTextColour(Colour colour) override;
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

    const std::vector<DrawCall>& Calls() const { return m_calls; }
    std::vector<DrawCall> CallsOf(DrawCall::Kind kind) const;
    void Clear() { m_calls.clear(); }

private:
    int m_charWidth;
    int m_lineHeight;
    LogFont m_font;
    Colour m_textColour = 0;
    std::vector<DrawCall> m_calls;
};

} // namespace ondrix::konfa
