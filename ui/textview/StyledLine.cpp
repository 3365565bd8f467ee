// One line drawn as styled runs.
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

enum RunFlag : uint32_t {
    kLineEndingRun = 1,
    kSetsText = 2,
    kSetsBackground = 4,
    kSetsFont = 8,
    kDifference = 16,
};

struct Run {
    uint64_t start = 0;
    uint64_t end = 0;
    uint32_t flags = 0;
    Colour text = 0;
    Colour background = 0;
    std::optional<LogFont> font;
};

struct Segment {
    Run run;
    int64_t width = 0;
};

using Row = std::vector<Segment>;

constexpr uint64_t kLongestUnwrappedRun = 256;

Colour Average(Colour a, Colour b) {
    return MakeRgb((RedOf(a) + RedOf(b)) / 2, (GreenOf(a) + GreenOf(b)) / 2, (BlueOf(a) + BlueOf(b)) / 2);
}

void TakeProperties(Run& piece, const Run& incoming, bool blend) {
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
void MergeRun(std::vector<Run>& list, const Run& incoming, bool blend) {
    bool empty = incoming.start == incoming.end;
    if (empty &&
        (list.empty() || (list.back().start != list.back().end && list.back().end == incoming.start))) {
        list.push_back(incoming);
        return;
    }
    std::vector<Run> merged;
    merged.reserve(list.size() + 2);
    bool emptyPlaced = false;
    for (size_t i = 0; i < list.size(); ++i) {
        const Run& run = list[i];
        uint64_t from = 0, to = 0;
        bool overlaps = false;
        if (empty) {
            uint64_t x = incoming.start;
            bool followedByEmptyAtX =
                i + 1 < list.size() && list[i + 1].start == x && list[i + 1].end == x && run.end == x;
            overlaps = !emptyPlaced && run.start <= x && x <= run.end && !followedByEmptyAtX;
            from = to = x;
        } else if (run.start == run.end) {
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
        if (run.start < from) {
            Run before = run;
            before.end = from;
            merged.push_back(before);
        }
        Run piece = run;
        piece.start = from;
        piece.end = to;
        TakeProperties(piece, incoming, blend);
        merged.push_back(piece);
        if (empty)
            emptyPlaced = true;
        if (to < run.end) {
            Run after = run;
            after.start = to;
            merged.push_back(after);
        }
    }
    list.swap(merged);
}

// The font and text colour the drawing sets, changed only when they differ and put back at the end.
class StyledTextState {
public:
    explicit StyledTextState(ICanvas& canvas)
        : m_canvas(canvas), m_savedFont(canvas.GetFont()), m_font(m_savedFont),
          m_savedText(canvas.GetTextColour()), m_text(m_savedText) {}
    ~StyledTextState() {
        if (!(m_font == m_savedFont))
            m_canvas.SelectFont(m_savedFont);
        if (m_text != m_savedText)
            m_canvas.SetTextColour(m_savedText);
    }
    void SelectFont(const std::optional<LogFont>& font) {
        if (font && !(*font == m_font)) {
            m_canvas.SelectFont(*font);
            m_font = *font;
        }
    }
    void SetTextColour(Colour colour) {
        if (colour != m_text) {
            m_canvas.SetTextColour(colour);
            m_text = colour;
        }
    }
    int FontHeight() {
        for (const auto& [font, height] : m_heights)
            if (font == m_font)
                return height;
        int height = m_canvas.GetLineHeight();
        m_heights.emplace_back(m_font, height);
        return height;
    }

private:
    ICanvas& m_canvas;
    LogFont m_savedFont;
    LogFont m_font;
    Colour m_savedText;
    Colour m_text;
    std::vector<std::pair<LogFont, int>> m_heights;
};

bool IsHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}
bool HasSurrogates(std::u16string_view text) {
    for (char16_t c : text)
        if (c >= 0xD800 && c <= 0xDFFF)
            return true;
    return false;
}

std::u16string ByteMarkText(uint8_t byte) {
    static const char16_t digits[] = u"0123456789ABCDEF";
    return std::u16string{digits[byte >> 4], digits[byte & 15]};
}

int ByteMarkWidth(ICanvas& canvas, uint8_t byte) {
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
        if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            i += 2;
            continue;
        }
        if (c >= 0xD800 && c <= 0xDFFF) {
            if (start < i)
                onText(text.substr(start, i - start));
            onMark(c);
            start = ++i;
            continue;
        }
        ++i;
    }
    if (start < text.size())
        onText(text.substr(start));
}

} // namespace

int MeasureDrawnText(ICanvas& canvas, std::u16string_view text) {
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
            Colour text = canvas.GetTextColour();
            double inset = std::max(1, ScaleSize(1));
            canvas.FillRoundedRect(x + inset / 2, rowTop + inset, x + width - inset / 2, rowBottom - inset,
                                   2.0 * inset, BlendColor(background, text, 22));
            canvas.DrawText(x + pad, y, ByteMarkText(*byte));
            x += width;
        });
}

uint64_t FitCharacters(ICanvas& canvas, std::u16string_view text, uint64_t count, int width, bool floor) {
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
            n = probe - 1;
            break;
        }
        taken += probe;
        remaining -= extent;
        uint64_t estimate =
            extent > 0 ? probe * static_cast<uint64_t>(remaining) / static_cast<uint64_t>(extent) : probe * 2;
        step = std::clamp<uint64_t>(estimate - estimate / 8, 1, 2 * taken + 64);
    }
    while (n > 0) {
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
int64_t MeasureUpTo(ICanvas& canvas, std::u16string_view text, int64_t limit) {
    constexpr size_t kWhole = 256;
    if (text.size() <= kWhole)
        return MeasureDrawnText(canvas, text);
    int64_t sum = 0;
    size_t step = 64;
    for (size_t from = 0; from < text.size(); from += step, step *= 2) {
        sum += MeasureDrawnText(canvas, text.substr(from, step));
        if (sum >= limit)
            return sum;
    }
    return MeasureDrawnText(canvas, text);
}

} // namespace

void DrawStyledLine(StyledLineRequest& request, ICanvas& canvas, const ExpandedLineCache& line,
                    const engine::InlineSpanList* spansA, const engine::InlineSpanList* spansB,
                    uint64_t selectionStart, uint64_t selectionEnd, bool hasFocus, CTextContext& context,
                    const Rect& textRectIn, int lineHeight, int descent, const StyledLineOptions& options,
                    const Rect* clip) {
    Rect textRect = textRectIn;
    request.bounds = {textRect.left, textRect.top, textRect.left, textRect.top + lineHeight};
    StyledTextState state(canvas);
    const double scale = GetDisplayScale();
    const std::u16string& text = line.GetText();

    if (options.indentLevel > 0) {
        if (request.mode == StyledLineRequest::Paint)
            canvas.FillRect(
                {textRect.left, textRect.top, textRect.left + 16 * options.indentLevel, textRect.bottom},
                MakeRgb(240, 240, 240));
        textRect.left += 16 * options.indentLevel;
    }

    // The runs.
    std::vector<Run> runs;
    auto styleOf = [&](int lineState, Run& run) {
        const StateStyle& style = context.GetStyle(lineState);
        run.text = BlendMergedColor(style.text, context.IsFaded(), context.GetStyle(0).background,
                                    context.GetMergedBlendFactor());
        run.background = context.GetStateBackgroundColour(lineState);
        run.font = style.font;
    };
    auto spanRun = [&](const engine::InlineSpan& span, bool swapInsertedRemoved) {
        int lineState = span.state & 3;
        if (swapInsertedRemoved && (lineState == 2 || lineState == 3))
            lineState = 5 - lineState;
        Run run;
        run.start = line.ColumnOfCharacter(span.begin);
        run.end = line.ColumnOfCharacter(span.end);
        run.flags = kSetsText | kSetsBackground | kSetsFont | (lineState != 0 ? kDifference : 0);
        styleOf(lineState, run);
        return run;
    };
    if (spansA != nullptr)
        for (const engine::InlineSpan& span : spansA->spans)
            runs.push_back(spanRun(span, false));
    if (spansB != nullptr && spansB != spansA)
        for (const engine::InlineSpan& span : spansB->spans)
            MergeRun(runs, spanRun(span, true), true);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r' || text[i] == u'\n') {
            Run ending;
            ending.start = i;
            ending.end = i + 1;
            ending.flags = kLineEndingRun;
            MergeRun(runs, ending, true);
        }
    }
    if (!options.wrap) {
        std::vector<Run> cut;
        cut.reserve(runs.size());
        for (const Run& run : runs) {
            if (run.end - run.start <= kLongestUnwrappedRun) {
                cut.push_back(run);
                continue;
            }
            for (uint64_t from = run.start; from < run.end; from += kLongestUnwrappedRun) {
                Run piece = run;
                piece.start = from;
                piece.end = std::min(run.end, from + kLongestUnwrappedRun);
                cut.push_back(piece);
            }
        }
        runs.swap(cut);
    }
    if (const auto* colours = context.GetSyntaxColours();
        colours != nullptr && spansA != nullptr && spansA->styleBuffer != nullptr) {
        uint64_t length = spansA->GetStyleLength();
        uint64_t i = 0;
        while (i < length) {
            uint8_t style = spansA->styleBuffer[i];
            uint64_t j = i + 1;
            while (j < length && spansA->styleBuffer[j] == style)
                ++j;
            // A style the table gives no colour keeps the line's text colour (light on a dark theme).
            if (style != 0 && (*colours)[style] != 0) {
                Run run;
                run.start = line.ColumnOfCharacter(i);
                run.end = line.ColumnOfCharacter(j);
                run.flags = kSetsText;
                run.text = (*colours)[style];
                MergeRun(runs, run, false);
            }
            i = j;
        }
    }

    int rightEdge = std::max(textRect.left + 32, textRect.right - options.rightMarginWidth);
    const int fullRight = rightEdge + options.rightMarginWidth;
    const Colour blendAB = BlendColor(options.backgroundA, options.backgroundB, 50);

    if (runs.empty()) {
        if (request.mode == StyledLineRequest::Paint)
            canvas.FillRect({textRect.left, textRect.top, rightEdge, textRect.top + lineHeight}, blendAB);
        if (request.mode == StyledLineRequest::PointOfColumn) {
            request.resultX = textRect.left;
            request.resultY = textRect.top;
        }
        return;
    }

    auto measure = [&](const Run& run, uint64_t from, uint64_t to) -> int64_t {
        if (run.flags & kLineEndingRun)
            return options.showLineEndings ? static_cast<int64_t>(14 * scale) : 0;
        if (from == to)
            return static_cast<int64_t>(2 * scale);
        state.SelectFont(run.font);
        return MeasureDrawnText(canvas, std::u16string_view(text).substr(from, to - from));
    };

    // When wrapping, a run wider than a row is only measured far enough to know that; it is broken
    // before it is drawn, and the pieces that end up on a row are measured whole.
    const int64_t wrapLimit = static_cast<int64_t>(rightEdge - textRect.left) + 1;
    auto measureForRow = [&](const Run& run, uint64_t from, uint64_t to) -> int64_t {
        if (!options.wrap || (run.flags & kLineEndingRun) || from == to)
            return measure(run, from, to);
        state.SelectFont(run.font);
        return MeasureUpTo(canvas, std::u16string_view(text).substr(from, to - from), wrapLimit);
    };

    std::vector<Row> rows(1);
    rows[0].reserve(runs.size());
    for (const Run& run : runs)
        rows[0].push_back({run, measureForRow(run, run.start, run.end)});

    if (options.wrap) {
        // Rows end where the strip of merge buttons and wrap marks begins.
        const int64_t width = rightEdge - textRect.left;
        for (size_t r = 0; r < rows.size(); ++r) {
            Row& row = rows[r];
            int64_t accumulated = 0;
            size_t breakAt = row.size();
            int64_t before = 0;
            for (size_t s = 0; s < row.size(); ++s) {
                if (accumulated + row[s].width > width) {
                    breakAt = s;
                    before = accumulated;
                    break;
                }
                accumulated += row[s].width;
            }
            if (breakAt == row.size())
                continue;
            Segment& segment = row[breakAt];
            uint64_t fit = 0;
            if (!(segment.run.flags & kLineEndingRun) && segment.run.start != segment.run.end) {
                state.SelectFont(segment.run.font);
                fit = FitCharacters(canvas, std::u16string_view(text).substr(segment.run.start),
                                    segment.run.end - segment.run.start, static_cast<int>(width - before),
                                    true);
            }
            uint64_t rowFirst = row.front().run.start;
            uint64_t breakColumn = segment.run.start + fit;
            size_t breakSegment = breakAt;
            if (options.wordWrap) {
                uint64_t k = breakColumn;
                auto isWord = [&](uint64_t column) {
                    char16_t c = text[column];
                    return c == u'_' || std::iswalnum(static_cast<wint_t>(c));
                };
                while (k > rowFirst && k <= text.size() && isWord(k - 1))
                    --k;
                if (k != breakColumn && k > rowFirst) {
                    breakColumn = k;
                    for (size_t s = 0; s <= breakAt; ++s)
                        if (row[s].run.start <= k && k < row[s].run.end) {
                            breakSegment = s;
                            break;
                        }
                }
            }
            Segment& broken = row[breakSegment];
            Row next;
            if (breakColumn > broken.run.start && breakColumn < broken.run.end) {
                Segment tail = broken;
                tail.run.start = breakColumn;
                broken.run.end = breakColumn;
                broken.width = measure(broken.run, broken.run.start, broken.run.end);
                tail.width = measureForRow(tail.run, tail.run.start, tail.run.end);
                next.push_back(tail);
                next.insert(next.end(), row.begin() + static_cast<ptrdiff_t>(breakSegment) + 1, row.end());
                row.erase(row.begin() + static_cast<ptrdiff_t>(breakSegment) + 1, row.end());
            } else {
                size_t from = breakColumn >= broken.run.end ? breakSegment + 1 : breakSegment;
                if (from == 0) {
                    // Every row keeps at least one character.
                    if (broken.run.end - broken.run.start > 1 && !(broken.run.flags & kLineEndingRun)) {
                        Segment tail = broken;
                        tail.run.start = broken.run.start + 1;
                        broken.run.end = tail.run.start;
                        broken.width = measure(broken.run, broken.run.start, broken.run.end);
                        tail.width = measureForRow(tail.run, tail.run.start, tail.run.end);
                        next.push_back(tail);
                    }
                    from = 1;
                }
                next.insert(next.end(), row.begin() + static_cast<ptrdiff_t>(from), row.end());
                row.erase(row.begin() + static_cast<ptrdiff_t>(from), row.end());
            }
            if (!next.empty())
                rows.push_back(std::move(next));
        }
    }

    const int imageOffset = static_cast<int>(12 * scale) + descent;
    Colour selection = options.selection;
    if (!hasFocus)
        selection = BlendColor(selection, MakeRgb(255, 255, 255), 50);
    auto characterOf = [&](uint64_t column) {
        return std::min(line.CharacterOfColumn(column), line.GetTextLength());
    };

    Rect R{textRect.left, textRect.top, textRect.right, textRect.top + lineHeight};
    const bool hitTest =
        request.mode == StyledLineRequest::ColumnUnder || request.mode == StyledLineRequest::ColumnNearest;
    for (size_t r = 0; r < rows.size(); ++r) {
        const Row& row = rows[r];
        const bool lastRow = r + 1 == rows.size();
        if (hitTest) {
            if (request.pointY < R.top) {
                request.columnResult = 0;
                request.atRunStart = 0;
                return;
            }
            if (request.pointY < R.bottom && request.pointX <= R.left) {
                request.columnResult = characterOf(row.front().run.start);
                request.atRunStart = 1;
                return;
            }
        }
        int x = R.left;
        bool stopRow = false;
        for (size_t s = 0; s < row.size() && !stopRow; ++s) {
            const Segment& segment = row[s];
            const Run& run = segment.run;
            state.SelectFont(run.font);
            state.SetTextColour(run.text);
            Rect S{x, R.top, static_cast<int>(x + segment.width), R.bottom};
            request.bounds.left = std::min(request.bounds.left, S.left);
            request.bounds.top = std::min(request.bounds.top, S.top);
            request.bounds.right = std::max(request.bounds.right, S.right);
            request.bounds.bottom = std::max(request.bounds.bottom, S.bottom);
            switch (request.mode) {
            case StyledLineRequest::Paint: {
                if (s + 1 == row.size())
                    canvas.FillRect({S.right, R.top, fullRight, R.bottom}, blendAB);
                bool visible = clip == nullptr || (S.left < clip->right && S.right > clip->left &&
                                                   S.top < clip->bottom && S.bottom > clip->top);
                if (visible) {
                    uint64_t selFrom = std::max(run.start, selectionStart);
                    uint64_t selTo = std::min(run.end, selectionEnd);
                    bool anySelected = selFrom < selTo;
                    if ((run.flags & kLineEndingRun) || run.start == run.end) {
                        canvas.FillRect(S, anySelected ? selection : run.background);
                        if ((run.flags & kLineEndingRun) && options.showLineEndings && options.drawImage)
                            options.drawImage(text[run.start] == u'\r' ? kMarginImageCr : kMarginImageLf,
                                              S.left + static_cast<int>(scale), R.bottom - imageOffset);
                    } else {
                        int fontHeight = state.FontHeight();
                        int textY = R.top + (lineHeight - fontHeight) / 2;
                        // Unselected before, selected, unselected after.
                        uint64_t cuts[4] = {run.start, run.end, run.end, run.end};
                        if (anySelected) {
                            cuts[1] = selFrom;
                            cuts[2] = selTo;
                        }
                        int px = S.left;
                        for (int piece = 0; piece < 3; ++piece) {
                            uint64_t from = cuts[piece], to = cuts[piece + 1];
                            if (from >= to)
                                continue;
                            std::u16string_view chars = std::u16string_view(text).substr(from, to - from);
                            int width = piece == 0 && !anySelected ? static_cast<int>(segment.width)
                                                                   : MeasureDrawnText(canvas, chars);
                            bool selected = piece == 1;
                            Colour background = selected ? selection : run.background;
                            canvas.FillRect({px, R.top, px + width, R.bottom}, background);
                            if (selected)
                                state.SetTextColour(options.selectedText);
                            DrawTextWithByteMarks(canvas, px, textY, R.top, R.bottom, chars, background);
                            if (selected)
                                state.SetTextColour(run.text);
                            px += width;
                        }
                    }
                }
                if (S.right - textRect.left >= fullRight - textRect.left && lastRow) {
                    if (options.concealedChangeIndication && options.drawImage) {
                        bool concealed = false;
                        for (size_t t = s; t < row.size(); ++t)
                            concealed |= (row[t].run.flags & kDifference) != 0;
                        if (concealed)
                            options.drawImage(kMarginImageConcealed, fullRight - static_cast<int>(16 * scale),
                                              R.bottom - imageOffset);
                    }
                    stopRow = true;
                }
                break;
            }
            case StyledLineRequest::ColumnUnder:
            case StyledLineRequest::ColumnNearest:
                if (request.pointY >= R.top && request.pointY < R.bottom && S.left <= request.pointX &&
                    request.pointX <= S.right && !(run.flags & kLineEndingRun)) {
                    uint64_t n = run.start == run.end
                                     ? 0
                                     : FitCharacters(canvas, std::u16string_view(text).substr(run.start),
                                                     run.end - run.start, request.pointX - S.left,
                                                     request.mode == StyledLineRequest::ColumnUnder);
                    request.columnResult = characterOf(run.start + n);
                    request.atRunStart = n == 0 ? 1 : 0;
                    return;
                }
                break;
            case StyledLineRequest::PointOfColumn: {
                uint64_t c = request.column;
                if ((run.start <= c && c < run.end) || (c == run.end && !(request.placement & 1))) {
                    int width = run.flags & kLineEndingRun
                                    ? 0
                                    : MeasureDrawnText(
                                          canvas, std::u16string_view(text).substr(run.start, c - run.start));
                    request.resultX = S.left + width;
                    request.resultY = R.top;
                    return;
                }
                break;
            }
            default:
                break;
            }
            x = S.right;
        }
        if (request.mode == StyledLineRequest::Paint && !lastRow && options.showWrapIndicator &&
            options.drawImage)
            options.drawImage(kMarginImageWrapped, rightEdge, R.bottom - imageOffset);
        if (hitTest && (lastRow || request.pointY < R.bottom)) {
            request.columnResult = characterOf(row.back().run.end);
            request.atRunStart = 0;
            return;
        }
        R.top += lineHeight;
        R.bottom += lineHeight;
    }
    if (request.mode == StyledLineRequest::PointOfColumn) {
        request.resultX = request.bounds.right;
        request.resultY = R.top - lineHeight;
    }
}

} // namespace ondrix::konfa
