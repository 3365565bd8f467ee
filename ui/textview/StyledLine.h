// One line drawn as styled runs.
#pragma once

#include "ui/framework/Canvas.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ondrix::konfa::engine {
struct InlineSpanList;
}

// One line drawn as styled runs: the in-line changes against one or two neighbouring files, syntax
// colours, line-ending marks and the selection, wrapped into rows when asked. The runs are built without a
// canvas, then laid out into rows on a text measurer; painting, measuring, finding the column under a point
// and the point of a column only read that layout. Bytes that did not decode (the lone
// surrogates U+DC80-U+DCFF that stand for them) are drawn as framed hexadecimal byte marks; no unpaired
// surrogate ever reaches the toolkit as text.

namespace ondrix::konfa {

class CTextContext;
class ExpandedLineCache;

// A piece of a line that shares its colours and font, in columns of the drawn text.
struct StyledRun {
    enum Flag : uint32_t {
        kLineEndingRun = 1,
        kSetsText = 2, // the run gives a text colour (when runs are merged)
        kSetsBackground = 4,
        kSetsFont = 8,
        kDifference = 16, // the text differs from a neighbour's
    };
    uint64_t start = 0;
    uint64_t end = 0;
    uint32_t flags = 0;
    Colour text = 0;
    Colour background = 0;
    std::optional<LogFont> font; // none: the font of the run before it
    bool operator==(const StyledRun&) const = default;
};

// What each line state (unchanged, changed, inserted, removed) gives a run, and the syntax colours by
// style byte: everything the runs take from the text context.
struct RunStyle {
    Colour text = 0;
    Colour background = 0;
    std::optional<LogFont> font;
    bool operator==(const RunStyle&) const = default;
};

struct RunStyles {
    std::array<RunStyle, 4> states;
    const std::array<Colour, 256>* syntaxColours = nullptr;
};

// The state styles as a line of the context draws them (faded lines blended toward the background).
RunStyles RunStylesOf(const CTextContext& context);

// The runs of a line: the in-line changes of the first neighbour, those of the second blended in (its
// inserted and removed swapped), each line-ending character a run of its own, and the syntax colours of
// the first neighbour's style bytes over the text colour. Unwrapped, no run is longer than 256 columns.
std::vector<StyledRun> BuildRuns(const ExpandedLineCache& line, const engine::InlineSpanList* spansA,
                                 const engine::InlineSpanList* spansB, const RunStyles& styles, bool wrap);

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

// Where a line goes in its text rectangle: the text after the indent, the right edge of the text (where
// the strip of merge buttons and wrap marks begins, 32 pixels from the left at the least) and the right
// edge of that strip.
struct StyledLineFrame {
    Rect text;
    int rightEdge = 0;
    int fullRight = 0;
    int RowWidth() const { return rightEdge - text.left; }
};

StyledLineFrame FrameOf(const Rect& textRect, const StyledLineOptions& options);

// A line measured into rows of positioned runs; x positions follow from the widths, from the left of the
// text. A line without runs has no rows.
struct StyledLineLayout {
    struct Piece {
        StyledRun run;
        int64_t width = 0;
    };
    using Row = std::vector<Piece>;
    std::vector<Row> rows;
};

// Measures the runs, and when wrapping breaks them into rows of the width (before words with word wrap).
StyledLineLayout LayOutLine(ITextMeasurer& measurer, std::u16string_view text, std::vector<StyledRun> runs,
                            int rowWidth, const StyledLineOptions& options);

// The layout of the last few lines laid out, each kept while its runs, text, measurer and font, scale and
// row width stay the same.
class StyledLineLayoutCache {
public:
    const StyledLineLayout& Get(ITextMeasurer& measurer, std::u16string_view text,
                                std::vector<StyledRun> runs, int rowWidth, const StyledLineOptions& options);
    void Clear() { m_entries.clear(); }

private:
    struct Entry {
        const ITextMeasurer* measurer = nullptr;
        LogFont font;
        double scale = 0;
        bool wrap = false;
        bool wordWrap = false;
        bool showLineEndings = false;
        int rowWidth = 0;
        std::u16string text;
        std::vector<StyledRun> runs;
        StyledLineLayout layout;
    };
    std::vector<Entry> m_entries;
    size_t m_next = 0;
};

// The rectangle the laid-out line covers from the left of the text rectangle, one row high at the least.
Rect BoundsOf(const StyledLineLayout& layout, const Rect& textRect, const StyledLineFrame& frame,
              int lineHeight);

struct StyledLinePaint {
    uint64_t selectionStart = 0; // columns
    uint64_t selectionEnd = 0;
    bool hasFocus = true;
    int lineHeight = 0;
    int descent = 0;
    const Rect* clip = nullptr; // runs outside it are not drawn
    int baseline = -1;          // from the row's top; below 0 each font's text is centred in the row
};

// Paints the laid-out line: the indent, the runs with the selection, the line-ending and wrap marks, the
// concealed-change mark and the backgrounds to the right of each row.
void PaintLine(ICanvas& canvas, const StyledLineLayout& layout, std::u16string_view text,
               const Rect& textRect, const StyledLineOptions& options, const StyledLinePaint& paint);

struct ColumnHit {
    uint64_t character = 0;
    bool atRunStart = false;
};

// The character under a point of the text rectangle's coordinates (nearest: the boundary nearest to it),
// or nothing for a line without runs.
std::optional<ColumnHit> CharacterAtPoint(ITextMeasurer& measurer, const StyledLineLayout& layout,
                                          const ExpandedLineCache& line, const StyledLineFrame& frame,
                                          int lineHeight, int x, int y, bool nearest);

struct ColumnPoint {
    int x = 0;
    int y = 0;
};

// The top-left point of a column; at a row boundary, with nextRow, the start of the next row.
ColumnPoint PointAtColumn(ITextMeasurer& measurer, const StyledLineLayout& layout, std::u16string_view text,
                          const StyledLineFrame& frame, const Rect& textRect, int lineHeight, uint64_t column,
                          bool nextRow);

// One question to a line in a single call: paint it, measure it, find the character under a point or the
// point of a column.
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

// Answers the request from a layout.
void AnswerRequest(StyledLineRequest& request, ICanvas& canvas, const StyledLineLayout& layout,
                   const ExpandedLineCache& line, const Rect& textRect, const StyledLineOptions& options,
                   const StyledLinePaint& paint);

// Builds the runs, lays them out and answers the request, keeping nothing.
void DrawStyledLine(StyledLineRequest& request, ICanvas& canvas, const ExpandedLineCache& line,
                    const engine::InlineSpanList* spansA, const engine::InlineSpanList* spansB,
                    uint64_t selectionStart, uint64_t selectionEnd, bool hasFocus, CTextContext& context,
                    const Rect& textRect, int lineHeight, int descent, const StyledLineOptions& options,
                    const Rect* clip);

// The width of text as drawn, byte marks included.
int MeasureDrawnText(ITextMeasurer& measurer, std::u16string_view text);
// Draws text with its top at y; byte marks are framed in a tint of the text colour over the background.
void DrawTextWithByteMarks(ICanvas& canvas, int x, int y, int rowTop, int rowBottom, std::u16string_view text,
                           Colour background);
// The largest number of leading characters whose width is below the width; without floor, one more when
// at least half of it fits.
uint64_t FitCharacters(ITextMeasurer& measurer, std::u16string_view text, uint64_t count, int width,
                       bool floor);
// The byte a unit stands for when it marks an undecodable byte.
inline std::optional<uint8_t> UndecodableByte(char16_t c) {
    if (c >= 0xDC80 && c <= 0xDCFF)
        return static_cast<uint8_t>(c - 0xDC00);
    return std::nullopt;
}

} // namespace ondrix::konfa
