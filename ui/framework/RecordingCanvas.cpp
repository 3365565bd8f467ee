// A canvas that draws nothing and remembers every call, so tests can ask what was drawn where.
#include "ui/framework/RecordingCanvas.h"

namespace ondrix::konfa {

// The font is kept as state as well as recorded, because DrawText stamps it on each text call.
// Clear() drops the recorded calls but not this state, so text drawn afterwards still carries the
// last font and colour.
void RecordingCanvas::SelectFont(const LogFont& font) {
    m_font = font;
    DrawCall call{DrawCall::Kind::SelectFont};
    call.font = font;
    m_calls.push_back(call);
}

// Counts UTF-16 code units, so a surrogate pair is two advances wide, and the selected font has no
// influence. With the default 8 by 16, "abc" measures 24 by 16 and empty text 0 by 16. Measuring
// is not recorded.
TextExtent RecordingCanvas::MeasureText(const std::u16string& text) {
    return {static_cast<int>(text.size()) * m_charWidth, m_lineHeight};
}

void RecordingCanvas::SetTextColour(Colour colour) {
    m_textColour = colour;
    DrawCall call{DrawCall::Kind::SetTextColour};
    call.colour = colour;
    m_calls.push_back(call);
}

void RecordingCanvas::FillRect(const Rect& rect, Colour colour) {
    DrawCall call{DrawCall::Kind::FillRect};
    call.rect = rect;
    call.colour = colour;
    m_calls.push_back(call);
}

void RecordingCanvas::FrameRect(const Rect& rect, Colour colour) {
    DrawCall call{DrawCall::Kind::FrameRect};
    call.rect = rect;
    call.colour = colour;
    m_calls.push_back(call);
}

void RecordingCanvas::DrawLine(int x1, int y1, int x2, int y2, Colour colour, int width) {
    DrawCall call{DrawCall::Kind::Line};
    // The ends are stored as given, so a line drawn leftwards or upwards has right below left or
    // bottom below top.
    call.rect = {x1, y1, x2, y2};
    call.x1 = x1;
    call.y1 = y1;
    call.x2 = x2;
    call.y2 = y2;
    call.colour = colour;
    call.width = width;
    m_calls.push_back(call);
}

void RecordingCanvas::DrawSmoothLine(double x1, double y1, double x2, double y2, Colour colour,
                                     double width) {
    // The fractional ends go only into x1 to y2; rect stays at its default.
    DrawCall call{DrawCall::Kind::SmoothLine};
    call.x1 = x1;
    call.y1 = y1;
    call.x2 = x2;
    call.y2 = y2;
    call.colour = colour;
    call.width = width;
    m_calls.push_back(call);
}

void RecordingCanvas::FillRoundedRect(double left, double top, double right, double bottom, double radius,
                                      Colour colour) {
    DrawCall call{DrawCall::Kind::RoundedRect};
    call.x1 = left;
    call.y1 = top;
    call.x2 = right;
    call.y2 = bottom;
    call.extra = radius;
    call.colour = colour;
    m_calls.push_back(call);
}

void RecordingCanvas::DrawText(int x, int y, const std::u16string& text) {
    DrawCall call{DrawCall::Kind::Text};
    TextExtent extent = MeasureText(text);
    // With the default metrics, "abc" at (10, 20) gives the rectangle 10, 20, 34, 36.
    call.rect = {x, y, x + extent.width, y + extent.height};
    call.colour = m_textColour;
    call.font = m_font;
    call.text = text;
    m_calls.push_back(call);
}

void RecordingCanvas::DrawPixels(int x, int y, int width, int height, const std::vector<uint32_t>& argb) {
    DrawCall call{DrawCall::Kind::Pixels};
    call.rect = {x, y, x + width, y + height};
    // The whole buffer is copied, and its length is not compared with width times height.
    call.pixels = argb;
    m_calls.push_back(call);
}

void RecordingCanvas::SetClip(const Rect& rect) {
    DrawCall call{DrawCall::Kind::Clip};
    call.rect = rect;
    m_calls.push_back(call);
}

void RecordingCanvas::ResetClip() {
    // A reset has the same kind as SetClip and differs only by its default rectangle.
    DrawCall call{DrawCall::Kind::Clip};
    m_calls.push_back(call);
}

// Returns copies in drawing order, which stay valid after Clear(); the order relative to other
// kinds shows only in Calls().
std::vector<DrawCall> RecordingCanvas::CallsOf(DrawCall::Kind kind) const {
    std::vector<DrawCall> out;
    for (const DrawCall& call : m_calls)
        if (call.kind == kind)
            out.push_back(call);
    return out;
}

} // namespace ondrix::konfa
