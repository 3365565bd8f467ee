// Styled lines: the runs a line is drawn in, their layout into rows on a text measurer, a few layouts
// kept, and the painting and hit testing that read a layout.
#include "ui/textview/StyledLine.h"

#include "engine/text/LineStore.h"
#include "ui/framework/Colours.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/TextContext.h"
#include "ui/textview/ExpandedLineCache.h"

#include <algorithm>
#include <cwctype>
#include <limits>
#include <map>
#include <vector>

namespace ondrix::konfa {

namespace {

// Turns one line of text into coloured runs, measures and breaks them into rows, and answers
// painting, hit testing and caret placement from the result. BuildRuns merges difference spans,
// line endings and syntax colours into an ordered list of runs, LayOutLine gives each run a width
// and wraps the rows, and AnswerRequest reads that layout. Runs count columns of the expanded
// text, while spans and hit results count characters, so ExpandedLineCache converts at both ends.
// Measuring and drawing have to treat fonts, byte marks and rounding alike, or the caret and the
// selection drift away from the glyphs. Font and text colour are changed on the shared canvas and
// put back by small guard objects.
constexpr uint32_t kLineEndingRun = StyledRun::kLineEndingRun;
constexpr uint32_t kSetsText = StyledRun::kSetsText;
constexpr uint32_t kSetsBackground = StyledRun::kSetsBackground;
constexpr uint32_t kSetsFont = StyledRun::kSetsFont;
constexpr uint32_t kDifference = StyledRun::kDifference;

constexpr uint64_t kLongestUnwrappedRun = 256;
// Once this many layouts are held, the slots are reused in turn.
constexpr size_t kCachedLayouts = 4;

// Each channel is averaged on its own and rounded down, so 255 and 0 give 127.
Colour Average(Colour a, Colour b) {
    return MakeRgb((RedOf(a) + RedOf(b)) / 2, (GreenOf(a) + GreenOf(b)) / 2, (BlueOf(a) + BlueOf(b)) / 2);
}

// Blending averages a colour only when both runs set it; otherwise the incoming colour is taken as
// it is. The piece keeps its own font in both modes. Without blending only the colours and their
// flags pass over, so the difference and line ending flags of the piece survive a syntax colour.
void TakeProperties(StyledRun& piece, const StyledRun& incoming, bool blend) {
    if (blend) {
        if (incoming.flags & kSetsText)
            piece.text = (piece.flags & kSetsText) ? Average(piece.text, incoming.text) : incoming.text;
        if (incoming.flags & kSetsBackground)
            piece.background = (piece.flags & kSetsBackground)
                                   ? Average(piece.background, incoming.background)
                                   : incoming.background;
        piece.flags |= incoming.flags & ~static_cast<uint32_t>(kSetsFont);
    } else {
        if (incoming.flags & kSetsText)
            piece.text = incoming.text;
        if (incoming.flags & kSetsBackground)
            piece.background = incoming.background;
        piece.flags |= incoming.flags & (kSetsText | kSetsBackground);
    }
}

// Merges one run into an ordered list: only the columns the list covers take its properties.
void MergeRun(std::vector<StyledRun>& list, const StyledRun& incoming, bool blend) {
    bool empty = incoming.start == incoming.end;
    // An empty run at the very end of the list is appended as it stands, unless an empty run is
    // already there to take its properties.
    if (empty &&
        (list.empty() || (list.back().start != list.back().end && list.back().end == incoming.start))) {
        list.push_back(incoming);
        return;
    }
    std::vector<StyledRun> merged;
    merged.reserve(list.size() + 2);
    bool emptyPlaced = false;
    for (size_t i = 0; i < list.size(); ++i) {
        const StyledRun& run = list[i];
        uint64_t from = 0, to = 0;
        bool overlaps = false;
        if (empty) {
            uint64_t x = incoming.start;
            // An empty run can touch two neighbours at the same column. If the next run is itself
            // empty at that column, this one stands back so that the two empty runs merge instead
            // of lying side by side.
            bool followedByEmptyAtX =
                i + 1 < list.size() && list[i + 1].start == x && list[i + 1].end == x && run.end == x;
            overlaps = !emptyPlaced && run.start <= x && x <= run.end && !followedByEmptyAtX;
            from = to = x;
        } else if (run.start == run.end) {
            // An existing empty run is covered when it lies at the start of the incoming run or
            // inside it, but not at its end, so adjoining incoming runs do not both colour it.
            overlaps = incoming.start <= run.start && run.start < incoming.end;
            from = to = run.start;
        } else {
            from = std::max(run.start, incoming.start);
            to = std::min(run.end, incoming.end);
            overlaps = from < to;
        }
        if (!overlaps) {
            merged.push_back(run);
            continue;
        }
        // The covered run is cut into up to three parts, and only the middle one changes: [0,10)
        // with [4,6) merged in gives [0,4), [4,6) and [6,10). An empty run at 4 gives [0,4), [4,4)
        // and [4,10).
        if (run.start < from) {
            StyledRun before = run;
            before.end = from;
            merged.push_back(before);
        }
        StyledRun piece = run;
        piece.start = from;
        piece.end = to;
        TakeProperties(piece, incoming, blend);
        merged.push_back(piece);
        // An empty run is placed once; without this the neighbour that starts at the same column
        // would receive it a second time.
        if (empty)
            emptyPlaced = true;
        if (to < run.end) {
            StyledRun after = run;
            after.start = to;
            merged.push_back(after);
        }
    }
    list.swap(merged);
}

// The font the drawing selects, changed only when it differs and put back at the end.
class FontState {
public:
    explicit FontState(ITextMeasurer& measurer)
        : m_measurer(measurer), m_saved(measurer.GetFont()), m_font(m_saved) {}
    // Restores the font found at construction, so the caller's measurer looks untouched after
    // layout, painting or hit testing.
    ~FontState() {
        if (!(m_font == m_saved))
            m_measurer.SelectFont(m_saved);
    }
    FontState(const FontState&) = delete;
    FontState& operator=(const FontState&) = delete;
    // A run without a font leaves the current selection as it is; it does not go back to the saved
    // font.
    void Select(const std::optional<LogFont>& font) {
        if (font && !(*font == m_font)) {
            m_measurer.SelectFont(*font);
            m_font = *font;
        }
    }
    // Ascents are remembered per font, because a row can switch between a few fonts many times.
    // The search is linear, which suits the small number of fonts in one line.
    int FontAscent() {
        for (const auto& [font, ascent] : m_ascents)
            if (font == m_font)
                return ascent;
        int ascent = m_measurer.GetAscent();
        m_ascents.emplace_back(m_font, ascent);
        return ascent;
    }
    int FontHeight() {
        for (const auto& [font, height] : m_heights)
            if (font == m_font)
                return height;
        int height = m_measurer.GetLineHeight();
        m_heights.emplace_back(m_font, height);
        return height;
    }

private:
    ITextMeasurer& m_measurer;
    LogFont m_saved;
    LogFont m_font;
    std::vector<std::pair<LogFont, int>> m_heights;
    std::vector<std::pair<LogFont, int>> m_ascents;
};

// The text colour the drawing sets, changed only when it differs and put back at the end.
class TextColourState {
public:
    explicit TextColourState(ICanvas& canvas)
        : m_canvas(canvas), m_saved(canvas.GetTextColour()), m_colour(m_saved) {}
    ~TextColourState() {
        if (m_colour != m_saved)
            m_canvas.SetTextColour(m_saved);
    }
    TextColourState(const TextColourState&) = delete;
    TextColourState& operator=(const TextColourState&) = delete;
    // Comparing with the remembered colour spares the canvas repeated calls, but it relies on
    // nobody else changing the text colour while this object lives.
    void Set(Colour colour) {
        if (colour != m_colour) {
            m_canvas.SetTextColour(colour);
            m_colour = colour;
        }
    }

private:
    ICanvas& m_canvas;
    Colour m_saved;
    Colour m_colour;
};

bool IsHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}
// Lets ordinary text take the short path and go to the toolkit in one call; only text with
// surrogates needs to be taken apart.
bool HasSurrogates(std::u16string_view text) {
    for (char16_t c : text)
        if (c >= 0xD800 && c <= 0xDFFF)
            return true;
    return false;
}

// Two upper-case hexadecimal digits, the high half first: 0xE9 becomes "E9".
std::u16string ByteMarkText(uint8_t byte) {
    static const char16_t digits[] = u"0123456789ABCDEF";
    return std::u16string{digits[byte >> 4], digits[byte & 15]};
}

// The digits plus padding on both sides. DrawTextWithByteMarks uses the same padding, so both have
// to change together.
int ByteMarkWidth(ITextMeasurer& canvas, uint8_t byte) {
    return canvas.MeasureText(ByteMarkText(byte)).width + 2 * std::max(1, ScaleSize(2));
}

// Calls the handler for each stretch of ordinary text (kept whole, pairs of surrogates included) and each
// unit that cannot go to the toolkit as it is (byte marks, and other unpaired surrogates as U+FFFD).
template <class TextFn, class MarkFn>
void ForEachPiece(std::u16string_view text, TextFn&& onText, MarkFn&& onMark) {
    size_t start = 0;
    size_t i = 0;
    while (i < text.size()) {
        char16_t c = text[i];
        // A proper pair is stepped over as a whole and stays within the current stretch, so it is
        // never handed over in halves.
        if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            i += 2;
            continue;
        }
        if (c >= 0xD800 && c <= 0xDFFF) {
            // The ordinary text gathered so far goes out before the mark, which keeps the calls in
            // text order.
            if (start < i)
                onText(text.substr(start, i - start));
            onMark(c);
            // The next stretch begins after the mark; the tail behind the last mark is sent once
            // the loop is done.
            start = ++i;
            continue;
        }
        ++i;
    }
    if (start < text.size())
        onText(text.substr(start));
}

} // namespace

// Gives the advance that DrawTextWithByteMarks produces for the same text in the same font. Both
// split the text with ForEachPiece, since measuring it whole would give byte marks the wrong
// width.
int MeasureDrawnText(ITextMeasurer& canvas, std::u16string_view text) {
    if (!HasSurrogates(text))
        return canvas.MeasureText(std::u16string(text)).width;
    int width = 0;
    ForEachPiece(
        text, [&](std::u16string_view piece) { width += canvas.MeasureText(std::u16string(piece)).width; },
        [&](char16_t c) {
            if (auto byte = UndecodableByte(c))
                width += ByteMarkWidth(canvas, *byte);
            else
                width += canvas.MeasureText(u"\uFFFD").width;
        });
    return width;
}

// Draws from left to right and moves x on by the width of each piece. The row's top and bottom are
// needed only for the boxes behind byte marks, and the background only to mix their colour.
void DrawTextWithByteMarks(ICanvas& canvas, int x, int y, int rowTop, int rowBottom, std::u16string_view text,
                           Colour background) {
    if (!HasSurrogates(text)) {
        canvas.DrawText(x, y, std::u16string(text));
        return;
    }
    ForEachPiece(
        text,
        [&](std::u16string_view piece) {
            std::u16string owned(piece);
            canvas.DrawText(x, y, owned);
            x += canvas.MeasureText(owned).width;
        },
        [&](char16_t c) {
            auto byte = UndecodableByte(c);
            if (!byte) {
                canvas.DrawText(x, y, u"\uFFFD");
                x += canvas.MeasureText(u"\uFFFD").width;
                return;
            }
            int width = ByteMarkWidth(canvas, *byte);
            int pad = std::max(1, ScaleSize(2));
            // The box takes a mix of the background and the current text colour, so it follows
            // selection and difference colours without a setting of its own.
            Colour text = canvas.GetTextColour();
            double inset = std::max(1, ScaleSize(1));
            // The box is drawn slightly inside its advance width, which leaves a gap between
            // neighbouring byte marks.
            canvas.FillRoundedRect(x + inset / 2, rowTop + inset, x + width - inset / 2, rowBottom - inset,
                                   2.0 * inset, BlendColor(background, text, 22));
            canvas.DrawText(x + pad, y, ByteMarkText(*byte));
            x += width;
        });
}

// Returns how many leading characters are narrower in total than the width; text exactly as wide
// as the width does not fit whole. Without floor the result is rounded to the nearest character
// edge, which suits placing a caret. It measures growing pieces first and then halves the piece
// that was too wide.
uint64_t FitCharacters(ITextMeasurer& canvas, std::u16string_view text, uint64_t count, int width,
                       bool floor) {
    count = std::min<uint64_t>(count, text.size());
    uint64_t taken = 0;
    int remaining = width;
    // Pieces grow from a short one towards what the rest of the width holds at the average width seen,
    // never more than the characters taken so far again, so that what is measured stays in proportion to
    // what fits, however long the text.
    uint64_t step = 16;
    uint64_t n = 0; // the characters of the last piece that may still fit, when it did not fit whole
    while (taken < count) {
        uint64_t probe = std::min(step, count - taken);
        int extent = MeasureDrawnText(canvas, text.substr(taken, probe));
        if (extent >= remaining) {
            // The whole piece was too wide, so at most one character fewer can fit. This leaves an
            // upper bound for the halving below.
            n = probe - 1;
            break;
        }
        taken += probe;
        remaining -= extent;
        // With a width of 1000 and 16 characters measuring 160, 840 remain and the estimate is 16
        // * 840 / 160 = 84. An eighth is held back, giving 74, which is below the cap of 2 * 16 +
        // 64 = 96. A piece of no width just doubles the step.
        uint64_t estimate =
            extent > 0 ? probe * static_cast<uint64_t>(remaining) / static_cast<uint64_t>(extent) : probe * 2;
        step = std::clamp<uint64_t>(estimate - estimate / 8, 1, 2 * taken + 64);
    }
    while (n > 0) {
        // Tries just over half of the candidates. With n = 15 it measures 8: if they fit, 7 are
        // left to try, and if not, at most 7 can fit, so n shrinks on each pass and the loop ends.
        uint64_t probe = n / 2 + 1;
        int extent = MeasureDrawnText(canvas, text.substr(taken, probe));
        if (extent < remaining) {
            taken += probe;
            remaining -= extent;
            n -= probe;
        } else {
            n /= 2;
        }
    }
    // The next character counts as reached when at least half its width is left: a 10 pixel
    // character needs 5 remaining pixels.
    if (!floor && taken < count) {
        int next = MeasureDrawnText(canvas, text.substr(taken, 1));
        if (remaining * 2 >= next)
            ++taken;
    }
    return taken;
}

namespace {

// The width of text when it is below the limit; otherwise a width at or above the limit, found by
// measuring pieces no longer than about twice what fits within it.
int64_t MeasureUpTo(ITextMeasurer& canvas, std::u16string_view text, int64_t limit) {
    constexpr size_t kWhole = 256;
    if (text.size() <= kWhole)
        return MeasureDrawnText(canvas, text);
    // Pieces double in length, covering 64, 192 and then 448 characters, so a very long line is
    // given up soon after the limit is passed.
    int64_t sum = 0;
    size_t step = 64;
    for (size_t from = 0; from < text.size(); from += step, step *= 2) {
        sum += MeasureDrawnText(canvas, text.substr(from, step));
        if (sum >= limit)
            return sum;
    }
    // The sum stayed below the limit, so the text is measured once more as a whole: separately
    // measured pieces need not add up to the exact width that drawing uses.
    return MeasureDrawnText(canvas, text);
}

} // namespace

// Collects what BuildRuns needs from the context into plain values, one style for each of the four
// line states. The syntax colours may be null, in which case no syntax colouring is merged.
RunStyles RunStylesOf(const CTextContext& context) {
    RunStyles styles;
    for (int state = 0; state < 4; ++state) {
        const StateStyle& style = context.GetStyle(state);
        RunStyle& run = styles.states[static_cast<size_t>(state)];
        // The text colour is blended against the background of state 0 for all states, while each
        // state's own background comes from the context's state colour.
        run.text = BlendMergedColor(style.text, context.IsFaded(), context.GetStyle(0).background,
                                    context.GetMergedBlendFactor());
        run.background = context.GetStateBackgroundColour(state);
        run.font = style.font;
    }
    styles.syntaxColours = context.GetSyntaxColours();
    return styles;
}

namespace {

StyledRun SpanRun(const ExpandedLineCache& line, const engine::InlineSpan& span, const RunStyles& styles,
                  bool swapInsertedRemoved) {
    // The low two bits choose one of the four styles, which also keeps the index inside the table.
    int lineState = span.state & 3;
    // Subtracting from the sum of the two states exchanges them: Inserted becomes Removed and
    // Removed becomes Inserted.
    if (swapInsertedRemoved && (lineState == CTextContext::Inserted || lineState == CTextContext::Removed))
        lineState = CTextContext::Inserted + CTextContext::Removed - lineState;
    const RunStyle& style = styles.states[static_cast<size_t>(lineState)];
    StyledRun run;
    // A span counts characters and a run counts columns. The two differ where the expanded text is
    // longer than the original, so both ends are converted.
    run.start = line.ColumnOfCharacter(span.begin);
    run.end = line.ColumnOfCharacter(span.end);
    run.flags = kSetsText | kSetsBackground | kSetsFont;
    // Painting looks at this flag later to tell whether the hidden part of a long line holds a
    // difference.
    if (lineState != CTextContext::Unchanged)
        run.flags |= kDifference;
    run.text = style.text;
    run.background = style.background;
    run.font = style.font;
    return run;
}

// Each CR and LF becomes a run of its own, so "\r\n" yields two. The merged run sets no colour, so
// the piece keeps its colours and merely gains the line ending flag.
void MergeLineEndings(std::vector<StyledRun>& runs, std::u16string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r' || text[i] == u'\n') {
            StyledRun ending;
            ending.start = i;
            ending.end = i + 1;
            ending.flags = kLineEndingRun;
            MergeRun(runs, ending, true);
        }
    }
}

// Unwrapped, long runs are cut so that a row is drawn and measured in pieces of bounded length.
void CutLongRuns(std::vector<StyledRun>& runs) {
    // A run of 600 columns becomes pieces of 256, 256 and 88 with the same colours and font.
    // Painting can then skip pieces outside the clip and stop at the right edge without handling
    // the whole run.
    std::vector<StyledRun> cut;
    cut.reserve(runs.size());
    for (const StyledRun& run : runs) {
        if (run.end - run.start <= kLongestUnwrappedRun) {
            cut.push_back(run);
            continue;
        }
        for (uint64_t from = run.start; from < run.end; from += kLongestUnwrappedRun) {
            StyledRun piece = run;
            piece.start = from;
            piece.end = std::min(run.end, from + kLongestUnwrappedRun);
            cut.push_back(piece);
        }
    }
    runs.swap(cut);
}

// Groups neighbouring characters of equal style into one run before merging. The syntax colour
// replaces the text colour that the line state gave, while the background and the font stay.
void MergeSyntaxColours(std::vector<StyledRun>& runs, const ExpandedLineCache& line,
                        const engine::InlineSpanList& spans, const std::array<Colour, 256>& colours) {
    uint64_t length = spans.GetStyleLength();
    uint64_t i = 0;
    while (i < length) {
        uint8_t style = spans.styleBuffer[i];
        uint64_t j = i + 1;
        while (j < length && spans.styleBuffer[j] == style)
            ++j;
        // A style the table gives no colour keeps the line's text colour (light on a dark theme).
        if (style != 0 && colours[style] != 0) {
            StyledRun run;
            run.start = line.ColumnOfCharacter(i);
            run.end = line.ColumnOfCharacter(j);
            run.flags = kSetsText;
            run.text = colours[style];
            MergeRun(runs, run, false);
        }
        i = j;
    }
}

} // namespace

// The first span list lays down the columns and the later merges only recolour or cut them, so it
// has to come first. Line endings are split off before long runs are cut, and syntax colours come
// last so that they override the blended text colours.
std::vector<StyledRun> BuildRuns(const ExpandedLineCache& line, const engine::InlineSpanList* spansA,
                                 const engine::InlineSpanList* spansB, const RunStyles& styles, bool wrap) {
    std::vector<StyledRun> runs;
    if (spansA != nullptr)
        for (const engine::InlineSpan& span : spansA->spans)
            runs.push_back(SpanRun(line, span, styles, false));
    // When both pointers name the same list, the second pass is left out; it would otherwise
    // average the line with its own exchanged colours. Inserted and removed are exchanged in the
    // second list before it is blended in.
    if (spansB != nullptr && spansB != spansA)
        for (const engine::InlineSpan& span : spansB->spans)
            MergeRun(runs, SpanRun(line, span, styles, true), true);
    MergeLineEndings(runs, line.GetText());
    if (!wrap)
        CutLongRuns(runs);
    if (styles.syntaxColours != nullptr && spansA != nullptr && spansA->styleBuffer != nullptr)
        MergeSyntaxColours(runs, line, *spansA, *styles.syntaxColours);
    return runs;
}

// Works out where the text starts and ends. For a rectangle from 0 to 500 with indent level 2 and
// a right margin of 20, the text starts at 32, wraps at 480 and the strip ends at 500. At least 32
// pixels stay for the text, even if that goes past the rectangle.
StyledLineFrame FrameOf(const Rect& textRect, const StyledLineOptions& options) {
    StyledLineFrame frame;
    frame.text = textRect;
    if (options.indentLevel > 0)
        frame.text.left += 16 * options.indentLevel;
    frame.rightEdge = std::max(frame.text.left + 32, frame.text.right - options.rightMarginWidth);
    frame.fullRight = frame.rightEdge + options.rightMarginWidth;
    return frame;
}

namespace {

using Piece = StyledLineLayout::Piece;
using Row = StyledLineLayout::Row;

// Measures runs in their fonts. When wrapping, a run wider than a row is only measured far enough to know
// that; it is broken before it is drawn, and the pieces that end up on a row are measured whole.
class RunMeasurer {
public:
    // The limit is one pixel more than a row, so a run that just fills the row is still measured
    // exactly and only a wider one may be cut short. The options are kept by reference and have to
    // outlive the measurer.
    RunMeasurer(ITextMeasurer& measurer, std::u16string_view text, int64_t rowWidth,
                const StyledLineOptions& options)
        : m_measurer(measurer), m_font(measurer), m_text(text), m_scale(GetDisplayScale()),
          m_wrapLimit(rowWidth + 1), m_options(options) {}

    // Gives the exact drawn width. A line ending takes 14 scaled pixels when shown and none when
    // hidden; an empty run takes 2 scaled pixels, so that it can be seen as a narrow bar.
    int64_t Whole(const StyledRun& run, uint64_t from, uint64_t to) {
        if (run.flags & kLineEndingRun)
            return m_options.showLineEndings ? static_cast<int64_t>(14 * m_scale) : 0;
        if (from == to)
            return static_cast<int64_t>(2 * m_scale);
        m_font.Select(run.font);
        return MeasureDrawnText(m_measurer, m_text.substr(from, to - from));
    }
    // Without wrapping there is no later break that would measure the run again, so it needs its
    // exact width at once.
    int64_t ForRow(const StyledRun& run) {
        if (!m_options.wrap || (run.flags & kLineEndingRun) || run.start == run.end)
            return Whole(run, run.start, run.end);
        m_font.Select(run.font);
        return MeasureUpTo(m_measurer, m_text.substr(run.start, run.end - run.start), m_wrapLimit);
    }
    // The characters of the run that fit in the width.
    uint64_t Fit(const StyledRun& run, int64_t width) {
        // Line endings and empty runs cannot be divided, so they report that nothing fits and are
        // moved or kept whole.
        if ((run.flags & kLineEndingRun) || run.start == run.end)
            return 0;
        m_font.Select(run.font);
        return FitCharacters(m_measurer, m_text.substr(run.start), run.end - run.start,
                             static_cast<int>(width), true);
    }
    // Ends the piece at the column and gives the rest as a piece of its own.
    Piece Split(Piece& piece, uint64_t column) {
        // The front part stays on its row and needs its exact width. The tail may be broken again,
        // so it is only measured as far as a row reaches.
        Piece tail = piece;
        tail.run.start = column;
        piece.run.end = column;
        piece.width = Whole(piece.run, piece.run.start, piece.run.end);
        tail.width = ForRow(tail.run);
        return tail;
    }

private:
    ITextMeasurer& m_measurer;
    FontState m_font;
    std::u16string_view m_text;
    double m_scale;
    int64_t m_wrapLimit;
    const StyledLineOptions& m_options;
};

// With word wrap, the break moves back to the start of the word it falls in, unless that is the row's start.
size_t MoveBreakBeforeWord(const Row& row, size_t breakAt, std::u16string_view text, uint64_t& breakColumn) {
    // For "foo bar_baz" with the break at column 9, the loop steps back over "bar_b" to column 4,
    // where the word starts. Letters, digits and the underscore count as word characters.
    uint64_t rowFirst = row.front().run.start;
    uint64_t k = breakColumn;
    auto isWord = [&](uint64_t column) {
        char16_t c = text[column];
        return c == u'_' || std::iswalnum(static_cast<wint_t>(c));
    };
    while (k > rowFirst && k <= text.size() && isWord(k - 1))
        --k;
    // Either the character before the break is not part of a word, or the word reaches back to the
    // row's start. In the second case moving the break would leave the row empty, so the word is
    // broken where the width ends.
    if (k == breakColumn || k <= rowFirst)
        return breakAt;
    breakColumn = k;
    // The word may have begun in an earlier run, for instance where a colour changes inside it, so
    // the piece that holds the new break is looked up again.
    for (size_t s = 0; s <= breakAt; ++s)
        if (row[s].run.start <= k && k < row[s].run.end)
            return s;
    return breakAt;
}

// Breaks the row where it grows wider than the width; the pieces after the break, or nothing when it fits.
Row BreakRow(Row& row, int64_t width, std::u16string_view text, bool wordWrap, RunMeasurer& measure) {
    int64_t accumulated = 0;
    size_t breakAt = row.size();
    int64_t before = 0;
    // Finds the first piece that passes the right edge, and the width taken up before it. A row
    // exactly as wide as the limit still fits.
    for (size_t s = 0; s < row.size(); ++s) {
        if (accumulated + row[s].width > width) {
            breakAt = s;
            before = accumulated;
            break;
        }
        accumulated += row[s].width;
    }
    if (breakAt == row.size())
        return {};
    Piece& segment = row[breakAt];
    // Only the width left after the earlier pieces is offered to the piece that overflows.
    uint64_t breakColumn = segment.run.start + measure.Fit(segment.run, width - before);
    size_t breakSegment = wordWrap ? MoveBreakBeforeWord(row, breakAt, text, breakColumn) : breakAt;
    Piece& broken = row[breakSegment];
    Row next;
    // The break falls inside a piece: its tail opens the next row, followed by the pieces after
    // it.
    if (breakColumn > broken.run.start && breakColumn < broken.run.end) {
        next.push_back(measure.Split(broken, breakColumn));
        next.insert(next.end(), row.begin() + static_cast<ptrdiff_t>(breakSegment) + 1, row.end());
        row.erase(row.begin() + static_cast<ptrdiff_t>(breakSegment) + 1, row.end());
        return next;
    }
    // The break falls between pieces. If it lies at the end of this piece, the piece stays and the
    // next row starts behind it; otherwise the whole piece moves down.
    size_t from = breakColumn >= broken.run.end ? breakSegment + 1 : breakSegment;
    if (from == 0) {
        // Every row keeps at least one character.
        if (broken.run.end - broken.run.start > 1 && !(broken.run.flags & kLineEndingRun))
            next.push_back(measure.Split(broken, broken.run.start + 1));
        // The first piece stays even if it is wider than the row. Without this an unbreakable
        // piece would be passed from row to row and the wrapping would never end.
        from = 1;
    }
    next.insert(next.end(), row.begin() + static_cast<ptrdiff_t>(from), row.end());
    row.erase(row.begin() + static_cast<ptrdiff_t>(from), row.end());
    return next;
}

} // namespace

StyledLineLayout LayOutLine(ITextMeasurer& measurer, std::u16string_view text, std::vector<StyledRun> runs,
                            int rowWidth, const StyledLineOptions& options) {
    StyledLineLayout layout;
    // No runs means no rows at all, and the painting and hit testing below handle that case on
    // their own.
    if (runs.empty())
        return layout;
    RunMeasurer measure(measurer, text, rowWidth, options);
    layout.rows.resize(1);
    layout.rows[0].reserve(runs.size());
    for (StyledRun& run : runs) {
        // Measured before the run is moved into the row, since the move may leave the run's
        // contents unusable.
        int64_t width = measure.ForRow(run);
        layout.rows[0].push_back({std::move(run), width});
    }
    if (!options.wrap)
        return layout;
    // The loop also visits the rows it appends: what is left over from one row is broken in turn,
    // until a row fits. The new row is appended only after BreakRow has returned, because
    // appending may move the rows in memory.
    for (size_t r = 0; r < layout.rows.size(); ++r) {
        Row next = BreakRow(layout.rows[r], rowWidth, text, options.wordWrap, measure);
        if (!next.empty())
            layout.rows.push_back(std::move(next));
    }
    return layout;
}

// Returns a kept layout when everything that shapes it is unchanged. The reference points into the
// cache and holds only until its slot is reused, so it should not be stored across further calls.
const StyledLineLayout& StyledLineLayoutCache::Get(ITextMeasurer& measurer, std::u16string_view text,
                                                   std::vector<StyledRun> runs, int rowWidth,
                                                   const StyledLineOptions& options) {
    const LogFont font = measurer.GetFont();
    const double scale = GetDisplayScale();
    // The row width plays no part in an unwrapped layout, so it is stored as 0 and resizing the
    // window still finds the entry.
    const int width = options.wrap ? rowWidth : 0;
    // The key covers what LayOutLine depends on, including the scale and the font selected at the
    // start, which runs without a font are measured in. A new option that affects widths or breaks
    // has to be added here.
    for (const Entry& entry : m_entries)
        if (entry.measurer == &measurer && entry.scale == scale && entry.wrap == options.wrap &&
            entry.wordWrap == options.wordWrap && entry.showLineEndings == options.showLineEndings &&
            entry.rowWidth == width && entry.font == font && entry.text == text && entry.runs == runs)
            return entry.layout;
    // The values in the braces are evaluated from left to right, so the runs are copied into the
    // key before they are moved into LayOutLine. Changing the order of the fields could store an
    // emptied list as the key.
    Entry entry{&measurer,
                font,
                scale,
                options.wrap,
                options.wordWrap,
                options.showLineEndings,
                width,
                std::u16string(text),
                runs,
                LayOutLine(measurer, text, std::move(runs), rowWidth, options)};
    if (m_entries.size() < kCachedLayouts) {
        // Reserving all the slots at once keeps the entries in place while the cache fills, so
        // references returned earlier stay valid.
        m_entries.reserve(kCachedLayouts);
        m_entries.push_back(std::move(entry));
        return m_entries.back().layout;
    }
    Entry& slot = m_entries[m_next];
    m_next = (m_next + 1) % kCachedLayouts;
    slot = std::move(entry);
    return slot.layout;
}

// The bounds start as one line height of no width at the left of the text rectangle, which is also
// the result for an empty layout. Each row adds one line height, so three rows of 16 pixels reach
// 48 pixels down.
Rect BoundsOf(const StyledLineLayout& layout, const Rect& textRect, const StyledLineFrame& frame,
              int lineHeight) {
    Rect bounds{textRect.left, textRect.top, textRect.left, textRect.top + lineHeight};
    int top = frame.text.top;
    for (const Row& row : layout.rows) {
        int x = frame.text.left;
        for (const Piece& piece : row) {
            bounds.left = std::min(bounds.left, x);
            // Rounded down after each piece, in the same way as in painting and hit testing, so
            // that fractions do not add up differently in the three places.
            x = static_cast<int>(x + piece.width);
            bounds.right = std::max(bounds.right, x);
        }
        bounds.top = std::min(bounds.top, top);
        top += lineHeight;
        bounds.bottom = std::max(bounds.bottom, top);
    }
    return bounds;
}

namespace {

// Paints the rows of one line, piece by piece, in the order the pieces were laid out.
class LinePainter {
public:
    // Keeps references to the frame, the options and the paint values, so it is meant to be used
    // within the call that creates it. Without the focus the selection colour is mixed half and
    // half with white.
    LinePainter(ICanvas& canvas, std::u16string_view text, const StyledLineFrame& frame,
                const StyledLineOptions& options, const StyledLinePaint& paint)
        : m_canvas(canvas), m_colour(canvas), m_font(canvas), m_text(text), m_frame(frame),
          m_options(options), m_paint(paint), m_scale(GetDisplayScale()),
          m_background(BlendColor(options.backgroundA, options.backgroundB, 50)),
          m_imageOffset(static_cast<int>(12 * m_scale) + paint.descent),
          m_selection(paint.hasFocus ? options.selection
                                     : BlendColor(options.selection, MakeRgb(255, 255, 255), 50)) {}

    void PaintRows(const StyledLineLayout& layout) {
        Rect row{m_frame.text.left, m_frame.text.top, m_frame.text.right,
                 m_frame.text.top + m_paint.lineHeight};
        for (size_t r = 0; r < layout.rows.size(); ++r) {
            const bool lastRow = r + 1 == layout.rows.size();
            PaintRow(layout.rows[r], row, lastRow);
            // The sign for a wrapped row stands in the right margin of a row that continues below,
            // and so not on the last one.
            if (!lastRow && m_options.showWrapIndicator && m_options.drawImage)
                m_options.drawImage(kMarginImageWrapped, m_frame.rightEdge, row.bottom - m_imageOffset);
            row.top += m_paint.lineHeight;
            row.bottom += m_paint.lineHeight;
        }
    }

private:
    void PaintRow(const Row& row, const Rect& R, bool lastRow) {
        int x = R.left;
        for (size_t s = 0; s < row.size(); ++s) {
            const Piece& piece = row[s];
            // The font and the colour are chosen before PaintPiece runs, because it reads the
            // font's ascent or height and draws with whatever is selected.
            m_font.Select(piece.run.font);
            m_colour.Set(piece.run.text);
            Rect S{x, R.top, static_cast<int>(x + piece.width), R.bottom};
            // After the last piece the rest of the row is filled up to the end of the margin, so
            // nothing painted earlier shows through.
            if (s + 1 == row.size())
                m_canvas.FillRect({S.right, R.top, m_frame.fullRight, R.bottom}, m_background);
            if (IsVisible(S))
                PaintPiece(piece, S);
            // Once the last row reaches the end of the strip, the remaining pieces would lie
            // outside it, so painting stops. This keeps the cost of a very long unwrapped line
            // down to its visible part.
            if (S.right - m_frame.text.left >= m_frame.fullRight - m_frame.text.left && lastRow) {
                PaintConcealedMark(row, s, R);
                return;
            }
            x = S.right;
        }
    }

    // No clip means that everything is painted. Rectangles that merely touch at an edge do not
    // count as overlapping.
    bool IsVisible(const Rect& S) const {
        const Rect* clip = m_paint.clip;
        return clip == nullptr ||
               (S.left < clip->right && S.right > clip->left && S.top < clip->bottom && S.bottom > clip->top);
    }

    void PaintPiece(const Piece& piece, const Rect& S) {
        const StyledRun& run = piece.run;
        // The selection is cut down to this run; when the two do not overlap, the start is not
        // below the end and nothing is selected.
        uint64_t selFrom = std::max(run.start, m_paint.selectionStart);
        uint64_t selTo = std::min(run.end, m_paint.selectionEnd);
        bool anySelected = selFrom < selTo;
        // Line endings and empty runs have no text to draw, only a background and, for a line
        // ending, its image when these are shown.
        if ((run.flags & kLineEndingRun) || run.start == run.end) {
            m_canvas.FillRect(S, anySelected ? m_selection : run.background);
            if ((run.flags & kLineEndingRun) && m_options.showLineEndings && m_options.drawImage)
                m_options.drawImage(m_text[run.start] == u'\r' ? kMarginImageCr : kMarginImageLf,
                                    S.left + static_cast<int>(m_scale), S.bottom - m_imageOffset);
            return;
        }
        // With a baseline given, fonts of different size share it: baseline 14 and ascent 11 put
        // the text 3 pixels below the row's top. A negative baseline centres the text by its font
        // height instead.
        int textY = m_paint.baseline >= 0 ? S.top + m_paint.baseline - m_font.FontAscent()
                                          : S.top + (m_paint.lineHeight - m_font.FontHeight()) / 2;
        // Unselected before, selected, unselected after.
        uint64_t cuts[4] = {run.start, run.end, run.end, run.end};
        // For a run from 0 to 10 and a selection from 3 to 6 the cuts are 0, 3, 6 and 10. Without
        // a selection the first part is the whole run and the other two are empty.
        if (anySelected) {
            cuts[1] = selFrom;
            cuts[2] = selTo;
        }
        int px = S.left;
        for (int part = 0; part < 3; ++part) {
            uint64_t from = cuts[part], to = cuts[part + 1];
            if (from >= to)
                continue;
            std::u16string_view chars = m_text.substr(from, to - from);
            // An unselected piece already has its width from the layout, so only pieces cut by the
            // selection are measured again.
            int width =
                part == 0 && !anySelected ? static_cast<int>(piece.width) : MeasureDrawnText(m_canvas, chars);
            bool selected = part == 1;
            Colour background = selected ? m_selection : run.background;
            m_canvas.FillRect({px, S.top, px + width, S.bottom}, background);
            if (selected)
                m_colour.Set(m_options.selectedText);
            DrawTextWithByteMarks(m_canvas, px, textY, S.top, S.bottom, chars, background);
            // The part after the selection belongs to the same run, so its own text colour has to
            // come back.
            if (selected)
                m_colour.Set(run.text);
            px += width;
        }
    }

    // The line goes on past the strip at the right: a mark says when what is hidden holds differences.
    void PaintConcealedMark(const Row& row, size_t from, const Rect& R) {
        if (!m_options.concealedChangeIndication || !m_options.drawImage)
            return;
        bool concealed = false;
        // The search starts with the piece that reaches the edge, as part of it may be hidden too,
        // and covers all the pieces after it.
        for (size_t t = from; t < row.size(); ++t)
            concealed |= (row[t].run.flags & kDifference) != 0;
        if (concealed)
            m_options.drawImage(kMarginImageConcealed, m_frame.fullRight - static_cast<int>(16 * m_scale),
                                R.bottom - m_imageOffset);
    }

    ICanvas& m_canvas;
    TextColourState m_colour;
    FontState m_font;
    std::u16string_view m_text;
    const StyledLineFrame& m_frame;
    const StyledLineOptions& m_options;
    const StyledLinePaint& m_paint;
    double m_scale;
    Colour m_background;
    int m_imageOffset;
    Colour m_selection;
};

} // namespace

// Paints a laid-out line into its rectangle. The indent is filled down to the rectangle's bottom
// in a fixed light grey, and a layout without rows gets one line of plain background.
void PaintLine(ICanvas& canvas, const StyledLineLayout& layout, std::u16string_view text,
               const Rect& textRect, const StyledLineOptions& options, const StyledLinePaint& paint) {
    const StyledLineFrame frame = FrameOf(textRect, options);
    if (options.indentLevel > 0)
        canvas.FillRect({textRect.left, textRect.top, frame.text.left, textRect.bottom},
                        MakeRgb(240, 240, 240));
    if (layout.rows.empty()) {
        canvas.FillRect({frame.text.left, frame.text.top, frame.rightEdge, frame.text.top + paint.lineHeight},
                        BlendColor(options.backgroundA, options.backgroundB, 50));
        return;
    }
    LinePainter(canvas, text, frame, options, paint).PaintRows(layout);
}

// Walks the rows and pieces with the widths from the layout and measures text only in the piece
// under the point. The result is empty when the layout has no rows. With nearest set, the closer
// edge of a character wins; otherwise it is the character under the point.
std::optional<ColumnHit> CharacterAtPoint(ITextMeasurer& measurer, const StyledLineLayout& layout,
                                          const ExpandedLineCache& line, const StyledLineFrame& frame,
                                          int lineHeight, int x, int y, bool nearest) {
    if (layout.rows.empty())
        return std::nullopt;
    FontState font(measurer);
    // Columns past the text are held at its length, so the caller does not get a character beyond
    // the end.
    auto characterOf = [&](uint64_t column) {
        return std::min(line.CharacterOfColumn(column), line.GetTextLength());
    };
    int top = frame.text.top;
    for (size_t r = 0; r < layout.rows.size(); ++r) {
        const Row& row = layout.rows[r];
        const int bottom = top + lineHeight;
        // Only a point above the first row gets here, because the loop moves on only to rows that
        // start at or above the point.
        if (y < top)
            return ColumnHit{0, false};
        // A point in the indent or left of the text belongs to the first character of its row.
        if (y < bottom && x <= frame.text.left)
            return ColumnHit{characterOf(row.front().run.start), true};
        int left = frame.text.left;
        for (const Piece& piece : row) {
            const StyledRun& run = piece.run;
            font.Select(run.font);
            const int right = static_cast<int>(left + piece.width);
            // Both edges are included, so a point on the border of two pieces goes to the left
            // one. Line endings are passed over, which sends a click on them to the end of the
            // row.
            if (y >= top && y < bottom && left <= x && x <= right && !(run.flags & kLineEndingRun)) {
                uint64_t n =
                    run.start == run.end
                        ? 0
                        : FitCharacters(measurer, std::u16string_view(line.GetText()).substr(run.start),
                                        run.end - run.start, x - left, !nearest);
                return ColumnHit{characterOf(run.start + n), n == 0};
            }
            left = right;
        }
        // The point lies right of the text on this row or below the last row; both give the end of
        // the row.
        if (r + 1 == layout.rows.size() || y < bottom)
            return ColumnHit{characterOf(row.back().run.end), false};
        top = bottom;
    }
    return ColumnHit{};
}

// Finds where a column is drawn, as the top left corner for a caret. At a wrap the same column
// ends one row and starts the next: if a row breaks at column 40, column 40 is placed at the end
// of the upper row, or with nextRow at the start of the lower one.
ColumnPoint PointAtColumn(ITextMeasurer& measurer, const StyledLineLayout& layout, std::u16string_view text,
                          const StyledLineFrame& frame, const Rect& textRect, int lineHeight, uint64_t column,
                          bool nextRow) {
    if (layout.rows.empty())
        return {frame.text.left, frame.text.top};
    FontState font(measurer);
    int top = frame.text.top;
    for (const Row& row : layout.rows) {
        int left = frame.text.left;
        for (const Piece& piece : row) {
            const StyledRun& run = piece.run;
            font.Select(run.font);
            if ((run.start <= column && column < run.end) || (column == run.end && !nextRow)) {
                // A line ending has no text to measure, so the point stays at its left edge.
                int width = run.flags & kLineEndingRun
                                ? 0
                                : MeasureDrawnText(measurer, text.substr(run.start, column - run.start));
                return {left + width, top};
            }
            left = static_cast<int>(left + piece.width);
        }
        top += lineHeight;
    }
    // No piece took the column, for instance the end of the last run with nextRow set. The point
    // goes to the right of the widest row, on the last row; top has already moved one row too far
    // and is taken back.
    return {BoundsOf(layout, textRect, frame, lineHeight).right, top - lineHeight};
}

void AnswerRequest(StyledLineRequest& request, ICanvas& canvas, const StyledLineLayout& layout,
                   const ExpandedLineCache& line, const Rect& textRect, const StyledLineOptions& options,
                   const StyledLinePaint& paint) {
    const StyledLineFrame frame = FrameOf(textRect, options);
    // The bounds are filled in for every mode, so a request that wants nothing else still gets
    // them through the default case.
    request.bounds = BoundsOf(layout, textRect, frame, paint.lineHeight);
    switch (request.mode) {
    case StyledLineRequest::Paint:
        PaintLine(canvas, layout, line.GetText(), textRect, options, paint);
        break;
    case StyledLineRequest::ColumnUnder:
    case StyledLineRequest::ColumnNearest:
        // When there is no hit, the result fields keep what the caller put in them.
        if (auto hit = CharacterAtPoint(canvas, layout, line, frame, paint.lineHeight, request.pointX,
                                        request.pointY, request.mode == StyledLineRequest::ColumnNearest)) {
            request.columnResult = hit->character;
            request.atRunStart = hit->atRunStart ? 1 : 0;
        }
        break;
    case StyledLineRequest::PointOfColumn: {
        // The lowest bit of the placement chooses the start of the lower row when the column lies
        // at a wrap.
        ColumnPoint point = PointAtColumn(canvas, layout, line.GetText(), frame, textRect, paint.lineHeight,
                                          request.column, (request.placement & 1) != 0);
        request.resultX = point.x;
        request.resultY = point.y;
        break;
    }
    default:
        break;
    }
}

// Does the whole work for one line in a single call and keeps no layout afterwards. The layout is
// made with the same canvas, options and frame that answer the request, as its widths and breaks
// hold only for those.
void DrawStyledLine(StyledLineRequest& request, ICanvas& canvas, const ExpandedLineCache& line,
                    const engine::InlineSpanList* spansA, const engine::InlineSpanList* spansB,
                    uint64_t selectionStart, uint64_t selectionEnd, bool hasFocus, CTextContext& context,
                    const Rect& textRect, int lineHeight, int descent, const StyledLineOptions& options,
                    const Rect* clip) {
    const StyledLineFrame frame = FrameOf(textRect, options);
    StyledLineLayout layout = LayOutLine(canvas, line.GetText(),
                                         BuildRuns(line, spansA, spansB, RunStylesOf(context), options.wrap),
                                         frame.RowWidth(), options);
    AnswerRequest(request, canvas, layout, line, textRect, options,
                  {selectionStart, selectionEnd, hasFocus, lineHeight, descent, clip});
}

} // namespace ondrix::konfa
