// One line drawn as styled runs.
#pragma once

#include "ui/framework/Canvas.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ondrix::konfa::engine {
struct InlineSpanList;
}

// One line drawn as styled runs: the in-line changes against one or two neighbouring files, syntax
// colours, line-ending marks and the selection, wrapped into rows when asked; the same layout paints,
// measures, finds the column under a point and the point of a column. Bytes that did not decode (the lone
// surrogates U+DC80-U+DCFF that stand for them) are drawn as framed hexadecimal byte marks; no unpaired
// surrogate ever reaches the toolkit as text.

namespace ondrix::konfa {

class CTextContext;
class ExpandedLineCache;

struct StyledLineRequest {
    enum Mode { Paint = 0, Measure = 1, ColumnUnder = 2, ColumnNearest = 3, PointOfColumn = 4 };
    int mode = Paint;
    int pointX = 0; // modes 2 and 3, in the coordinates of the text rectangle
    int pointY = 0;
    uint64_t column = 0;    // mode 4
    uint32_t placement = 0; // mode 4: bit 0, a column at a row boundary belongs to the next row
    Rect bounds;
    int resultX = 0; // mode 4
    int resultY = 0;
    uint64_t columnResult = 0; // modes 2 and 3: a character index
    uint8_t atRunStart = 0;
};

struct StyledLineOptions {
    bool wrap = false;
    bool wordWrap = false;
    bool showWrapIndicator = false;
    bool showLineEndings = false;
    bool concealedChangeIndication = false;
    Colour backgroundA = 0;
    Colour backgroundB = 0;
    int rightMarginWidth = 0;
    int indentLevel = 0;
    Colour selection = MakeRgb(53, 132, 228);
    Colour selectedText = MakeRgb(255, 255, 255);
    // Margin images by their index in the margin list (2 "CR", 3 "LF", 10 "ConcealedChanges",
    // 11 "WrappedLine"); nothing is drawn without it.
    std::function<void(int image, int x, int y)> drawImage;
};

inline constexpr int kMarginImageCr = 2;
inline constexpr int kMarginImageLf = 3;
inline constexpr int kMarginImageConcealed = 10;
inline constexpr int kMarginImageWrapped = 11;

void DrawStyledLine(StyledLineRequest& request, ICanvas& canvas, const ExpandedLineCache& line,
                    const engine::InlineSpanList* spansA, const engine::InlineSpanList* spansB,
                    uint64_t selectionStart, uint64_t selectionEnd, bool hasFocus, CTextContext& context,
                    const Rect& textRect, int lineHeight, int descent, const StyledLineOptions& options,
                    const Rect* clip);

// The width of text as drawn, byte marks included.
int MeasureDrawnText(ICanvas& canvas, std::u16string_view text);
// Draws text with its top at y; byte marks are framed in a tint of the text colour over the background.
void DrawTextWithByteMarks(ICanvas& canvas, int x, int y, int rowTop, int rowBottom, std::u16string_view text,
                           Colour background);
// The largest number of leading characters whose width is below the width; without floor, one more when
// at least half of it fits.
uint64_t FitCharacters(ICanvas& canvas, std::u16string_view text, uint64_t count, int width, bool floor);
// The byte a unit stands for when it marks an undecodable byte.
inline std::optional<uint8_t> UndecodableByte(char16_t c) {
    if (c >= 0xDC80 && c <= 0xDCFF)
        return static_cast<uint8_t>(c - 0xDC00);
    return std::nullopt;
}

} // namespace ondrix::konfa
