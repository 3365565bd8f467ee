// The vertical geometry of a text comparison.
#include "ui/textview/TextLayout.h"

#include "engine/text/ChangeRegions.h"
#include "engine/text/DiffTextLines.h"
#include "settings/KonfaConfig.h"
#include "settings/SettingIds.h"
#include "ui/framework/DisplayMetrics.h"

#include <algorithm>
#include <string>

namespace ondrix::konfa {

namespace {

// Keeps the pixel geometry of the lines of up to three sides, so that offsets and line numbers can
// be turned into each other. Recalculate measures the fonts, sizes the per-line arrays, marks
// hidden lines, sums the heights into tops and then pads shorter blocks; MeasureLines later
// replaces plain heights with wrapped ones for the pixels asked for. A side's tops hold one entry
// more than its heights, and that last entry is the total height. Padding lives only in the tops,
// as a gap between one line's end and the next line's top. Code that changes heights must clear
// paddingApplied before padding again.
int64_t SideLines(const engine::DiffTextLines* result, int side) {
    return result == nullptr ? 0 : static_cast<int64_t>(result->lines[static_cast<size_t>(side)].Size());
}

// Keeps the smallest offset at which a side changed, cut off at 0. An untouched entry stays at
// INT_MAX, which is how callers recognise that nothing moved.
void Lower(TextLayout::FirstMoved& firstMoved, int side, int y) {
    int& value = firstMoved[static_cast<size_t>(side)];
    value = std::max(0, std::min(value, y));
}

} // namespace

// Gives the layout a scaled row height to work with until MeasureFonts replaces it.
std::shared_ptr<TextLayout> MakeTextLayout() {
    auto layout = std::make_shared<TextLayout>();
    layout->lineHeight = static_cast<int>(16 * GetDisplayScale());
    return layout;
}

// Touches only the shared metrics and gutters, not tops or heights, so a caller that gets true
// still has to rebuild the lines. Recalculate ignores the result because it rebuilds them anyway.
bool TextLayout::MeasureFonts(ICanvas& canvas, const std::array<std::optional<LogFont>, 4>& fonts,
                              const engine::DiffTextLines* result) {
    const int oldHeight = lineHeight;
    const int oldDescent = descent;
    const auto oldGutters = gutterWidths;
    lineHeight = 0;
    descent = 0;
    paddingApplied = false;
    const double scale = GetDisplayScale();
    // One scaled pixel, rounded down but at least 1: a scale of 1.5 gives 1, a scale of 2 gives 2.
    const int unit = std::max(1, static_cast<int>(scale));
    LogFont saved = canvas.GetFont();
    // The row holds the tallest ascent above the shared baseline and the deepest descent below it.
    int above = 0, below = 0;
    // An empty entry selects nothing, so the font already selected on the canvas is measured
    // again.
    for (const auto& font : fonts) {
        if (font)
            canvas.SelectFont(*font);
        int height = canvas.GetLineHeight();
        // The clamp keeps height - ascent from going negative when a font reports an ascent
        // outside its height.
        int ascent = std::clamp(canvas.GetAscent(), 0, height);
        above = std::max(above, ascent);
        // Ascent and descent are maximised separately because the fonts share a baseline. With
        // ascent 12 of height 15 and ascent 10 of height 16, the row needs 12 + 6 = 18, more than
        // either font alone.
        below = std::max(below, height - ascent);
        // The descent of a font is about a fifth of its height.
        descent = std::max(descent, (height + 2) / 5);
    }
    // The spare unit is spread around the text by the baseline below, and the row never gets lower
    // than 14 scaled pixels plus that unit, however small the fonts are.
    lineHeight = std::max(above + below + unit, static_cast<int>(14 * scale) + unit);
    baseline = unit / 2 + above;
    for (int side = 0; side < 3; ++side) {
        int64_t n = SideLines(result, side);
        int gutter = 0;
        if (n > 0) {
            // The gutter is sized by digit count, not by the real numbers: 1234 lines are measured
            // as "5555". A side without lines gets no gutter.
            std::u16string sample(std::to_string(n).size(), u'5');
            int widest = 0;
            for (const auto& font : fonts) {
                if (font)
                    canvas.SelectFont(*font);
                widest = std::max(widest, canvas.MeasureText(sample).width);
            }
            gutter = widest + static_cast<int>(8 * scale);
        }
        gutterWidths[static_cast<size_t>(side)] = std::min(gutter, 320);
    }
    // The canvas belongs to the caller, so its font is put back after the measuring.
    canvas.SelectFont(saved);
    return oldHeight != lineHeight || oldDescent != descent || oldGutters != gutterWidths;
}

// Gives the lines from fromLine on their plain height and sums the tops anew, starting from the
// top already stored for fromLine, which must therefore be valid. Wrapped heights and padding in
// that stretch are lost, so callers clear paddingApplied or start from a fresh layout and then
// call ApplyVerticalPadding. The tops must already have one entry more than the heights.
void TextLayout::RebuildSide(int side, int64_t fromLine, int barHeight) {
    auto& t = tops[static_cast<size_t>(side)];
    auto& h = heights[static_cast<size_t>(side)];
    auto& hid = hidden[static_cast<size_t>(side)];
    auto& meas = measured[static_cast<size_t>(side)];
    const int64_t n = static_cast<int64_t>(h.size());
    fromLine = std::clamp<int64_t>(fromLine, 0, n);
    int total = t[static_cast<size_t>(fromLine)];
    for (int64_t i = fromLine; i < n; ++i) {
        size_t k = static_cast<size_t>(i);
        t[k] = total;
        bool isHidden = k < hid.size() && hid[k];
        int height = 0;
        if (!isHidden) {
            height = lineHeight;
            if (i > 0 && k - 1 < hid.size() && hid[k - 1])
                height += barHeight;
        }
        h[k] = height;
        // Clearing the mark makes MeasureLines ask for the wrapped height again.
        if (k < meas.size())
            meas[k] = false;
        total += height;
    }
    t[static_cast<size_t>(n)] = total;
}

// Builds the whole layout anew. The order matters: RebuildSide needs the line height from
// MeasureFonts and the hidden marks from CompactUnchangedBlocks, and the padding needs finished
// heights.
void TextLayout::Recalculate(ICanvas& canvas, const std::array<std::optional<LogFont>, 4>& fonts,
                             const engine::DiffTextLines* result, bool threeWay, const CKonfaConfig& config,
                             const std::array<ITextLayoutSide*, 3>& sides) {
    MeasureFonts(canvas, fonts, result);
    for (int side = 0; side < 3; ++side) {
        size_t s = static_cast<size_t>(side);
        int64_t n = SideLines(result, side);
        // The extra entry keeps back() valid on a side without lines. With a null result each side
        // ends up empty with a total height of 0.
        tops[s].assign(static_cast<size_t>(n) + 1, 0);
        heights[s].assign(static_cast<size_t>(n), 0);
        hidden[s].assign(static_cast<size_t>(n), false);
        measured[s].assign(static_cast<size_t>(n), false);
    }
    if (result == nullptr)
        return;
    if (config.longs[longsetting::kCompactUnchangedBlocks] != 0)
        CompactUnchangedBlocks(*result, threeWay, config);
    for (int side = 0; side < 3; ++side) {
        ITextLayoutSide* panel = sides[static_cast<size_t>(side)];
        RebuildSide(side, 0, panel != nullptr ? panel->GetCollapsedBarHeight() : 0);
    }
    // The offsets are dropped, since a full rebuild leaves no earlier geometry to compare with.
    FirstMoved ignored = NothingMoved();
    ApplyVerticalPadding(ignored, result, threeWay, config);
}

// Decides for each line whether it is hidden and returns whether a mark flipped. Heights and tops
// are left alone, so RebuildSide must follow, and the hidden arrays must already have their final
// size because lines beyond it are skipped.
bool TextLayout::CompactUnchangedBlocks(const engine::DiffTextLines& result, bool threeWay,
                                        const CKonfaConfig& config) {
    const int64_t k = std::max<int64_t>(0, config.longs[longsetting::kCompactUnchangedBlocksContext]);
    std::vector<Range> ranges;
    bool noChanges = true;
    if (!threeWay) {
        for (const engine::ChangeRecord& record : result.changes[0]) {
            // A record with either of the two lowest flag bits set counts as a change; the others
            // are candidates for hiding.
            if ((record.flags & 3) != 0) {
                noChanges = false;
                continue;
            }
            Range range;
            for (int s = 0; s < 2; ++s) {
                range.start[static_cast<size_t>(s)] = static_cast<int64_t>(record.start[s]);
                range.end[static_cast<size_t>(s)] = static_cast<int64_t>(record.start[s] + record.count[s]);
            }
            ranges.push_back(range);
        }
    } else {
        IntersectUnchangedBlocks(result, k, ranges, noChanges);
    }
    std::array<int64_t, 3> counts{SideLines(&result, 0), SideLines(&result, 1), SideLines(&result, 2)};
    bool changed = false;
    const int sideCount = threeWay ? 3 : 2;
    for (int side = 0; side < sideCount; ++side) {
        size_t s = static_cast<size_t>(side);
        auto& bits = hidden[s];
        size_t next = 0;
        for (int64_t j = 0; j < counts[s]; ++j) {
            // Lines and ranges both ascend, so next only moves forward and one pass over the side
            // is enough.
            while (next < ranges.size() && ranges[next].end[s] <= j)
                ++next;
            bool hide = false;
            if (next < ranges.size()) {
                const Range& range = ranges[next];
                // A range counts as touching the top or the end only if it does so on each
                // compared side. Otherwise the sides would keep different amounts of context for
                // the same block.
                bool atTop = true, atEnd = true;
                for (int t = 0; t < sideCount; ++t) {
                    atTop &= range.start[static_cast<size_t>(t)] == 0;
                    atEnd &= range.end[static_cast<size_t>(t)] == counts[static_cast<size_t>(t)];
                }
                int64_t a = range.start[s], e = range.end[s];
                int64_t from = !noChanges && atTop ? a : a + k;
                // Taking at most e away keeps the bound from going below 0. A short range simply
                // hides nothing: 10 to 14 with 3 lines of context gives from 13 and to 11.
                int64_t to = !noChanges && atEnd ? e : e - std::min(k, e);
                hide = from <= j && j < to;
            }
            if (static_cast<size_t>(j) < bits.size() && bits[static_cast<size_t>(j)] != hide) {
                bits[static_cast<size_t>(j)] = hide;
                changed = true;
            }
        }
    }
    return changed;
}

// Sweeps the unchanged records of both pairs in parallel along side 1, which is the second side of
// the first pair and the first side of the second. The ranges come out in ascending order, as
// CompactUnchangedBlocks needs.
void TextLayout::IntersectUnchangedBlocks(const engine::DiffTextLines& result, int64_t context,
                                          std::vector<Range>& ranges, bool& noChanges) {
    std::vector<engine::ChangeRecord> a, b;
    noChanges = true;
    for (const auto& record : result.changes[0])
        (record.flags & 3) == 0 ? a.push_back(record) : void(noChanges = false);
    for (const auto& record : result.changes[1])
        (record.flags & 3) == 0 ? b.push_back(record) : void(noChanges = false);
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        int64_t c = static_cast<int64_t>(a[i].start[1]), n = static_cast<int64_t>(a[i].count[1]);
        int64_t d = static_cast<int64_t>(b[j].start[0]), m = static_cast<int64_t>(b[j].count[0]);
        int64_t from = std::max(c, d), to = std::min(c + n, d + m);
        // An overlap shorter than the context on both ends is dropped. The second test excludes
        // empty overlaps when the context is 0.
        if (to - from >= 2 * context && to > from) {
            Range range;
            range.start[1] = from;
            range.end[1] = to;
            // Unchanged lines correspond one to one, so a constant offset carries the overlap to
            // the outer sides. If middle 10 to 30 matches side 0 at 12 to 32, and middle 20 to 40
            // matches side 2 at 25 to 45, the overlap 20 to 30 becomes 22 to 32 and 25 to 35.
            int64_t offset0 = static_cast<int64_t>(a[i].start[0]) - c;
            int64_t offset2 = static_cast<int64_t>(b[j].start[1]) - d;
            range.start[0] = from + offset0;
            range.end[0] = to + offset0;
            range.start[2] = from + offset2;
            range.end[2] = to + offset2;
            ranges.push_back(range);
        }
        // Only the block that ends first is left behind, because the other may still overlap the
        // next one. Blocks with equal ends are both finished.
        if (c + n < d + m)
            ++i;
        else if (d + m < c + n)
            ++j;
        else {
            ++i;
            ++j;
        }
    }
}

// Recomputes the tops from the heights, block by block, and lets the line after a shorter block
// start lower so that the following blocks are level. Earlier padding is not added up, as the tops
// are summed from zero. The call returns at once while paddingApplied is set, so it must be
// cleared after heights change.
void TextLayout::ApplyVerticalPadding(FirstMoved& firstMoved, const engine::DiffTextLines* result,
                                      bool threeWay, const CKonfaConfig& config) {
    if (result == nullptr || config.longs[longsetting::kInsertVerticalPadding] == 0 || paddingApplied)
        return;
    paddingApplied = true;
    const int sideCount = threeWay ? 3 : 2;
    std::array<int64_t, 3> next{0, 0, 0}; // the next line whose top is rebuilt
    std::array<int, 3> running{0, 0, 0};
    std::array<int, 3> pendingPad{0, 0, 0};
    // Writes the tops up to a line and spends the pending pad on the first line it reaches. If a
    // block has no lines on this side, nothing is reached and the pad waits, adding up with later
    // ones.
    auto advance = [&](int side, int64_t upTo) {
        size_t s = static_cast<size_t>(side);
        auto& t = tops[s];
        auto& h = heights[s];
        upTo = std::min<int64_t>(upTo, static_cast<int64_t>(h.size()));
        for (int64_t i = next[s]; i < upTo; ++i) {
            int top = running[s] + pendingPad[s];
            pendingPad[s] = 0;
            // Only tops that really differ are reported, so a repeated pass over an unchanged
            // layout reports no movement.
            if (t[static_cast<size_t>(i)] != top) {
                t[static_cast<size_t>(i)] = top;
                Lower(firstMoved, side, top);
            }
            running[s] = top + h[static_cast<size_t>(i)];
        }
        next[s] = std::max(next[s], upTo);
    };
    auto blockHeight = [&](int side, int64_t start, int64_t count) {
        const auto& h = heights[static_cast<size_t>(side)];
        int64_t sum = 0;
        for (int64_t i = start; i < start + count && i < static_cast<int64_t>(h.size()); ++i)
            sum += h[static_cast<size_t>(i)];
        return sum;
    };
    auto block = [&](const std::array<int64_t, 3>& start, const std::array<int64_t, 3>& count) {
        int64_t tallest = 0;
        std::array<int64_t, 3> height{};
        for (int s = 0; s < sideCount; ++s) {
            height[static_cast<size_t>(s)] =
                blockHeight(s, start[static_cast<size_t>(s)], count[static_cast<size_t>(s)]);
            tallest = std::max(tallest, height[static_cast<size_t>(s)]);
        }
        for (int s = 0; s < sideCount; ++s) {
            size_t k = static_cast<size_t>(s);
            // The block's own lines must be placed before the pad is added, or the gap would open
            // above the block instead of below it. A block of 54 pixels beside one of 18 leaves 36
            // pixels pending on the shorter side.
            advance(s, start[k] + count[k]);
            pendingPad[k] += static_cast<int>(tallest - height[k]);
        }
    };
    if (!threeWay) {
        for (const engine::ChangeRecord& record : result->changes[0])
            block({static_cast<int64_t>(record.start[0]), static_cast<int64_t>(record.start[1]), 0},
                  {static_cast<int64_t>(record.count[0]), static_cast<int64_t>(record.count[1]), 0});
    } else {
        ForEachChangeRegionPair(*result, result->changes[0], result->changes[1], [&](Span span) {
            block({static_cast<int64_t>(span.leftStart), static_cast<int64_t>(span.middleStart),
                   static_cast<int64_t>(span.rightStart)},
                  {static_cast<int64_t>(span.leftCount), static_cast<int64_t>(span.middleCount),
                   static_cast<int64_t>(span.rightCount)});
        });
    }
    // Places the lines after the last block. A pad still pending then has no line to go above, so
    // it goes into the total height.
    for (int s = 0; s < sideCount; ++s) {
        size_t k = static_cast<size_t>(s);
        advance(s, static_cast<int64_t>(heights[k].size()));
        int end = running[k] + pendingPad[k];
        if (tops[k].back() != end) {
            tops[k].back() = end;
            Lower(firstMoved, s, end);
        }
    }
}

// Walks from the line at fromY until toY is reached and replaces plain heights with measured ones.
// Only this side's heights change, but the padding is redone afterwards, so firstMoved can be
// lowered for the other sides too.
void TextLayout::MeasureLines(FirstMoved& firstMoved, ITextLayoutSide& panel, int fromY, int toY, bool extend,
                              const engine::DiffTextLines* result, bool threeWay,
                              const CKonfaConfig& config) {
    const int side = panel.GetLayoutSide();
    const size_t s = static_cast<size_t>(side);
    if (result == nullptr || fromY == toY || heights[s].empty())
        return;
    auto& t = tops[s];
    auto& h = heights[s];
    const int64_t n = static_cast<int64_t>(h.size());
    const bool wrap = config.longs[longsetting::kWrapText] != 0;
    const int bar = panel.GetCollapsedBarHeight();
    int64_t i = std::min(LineAtY(side, fromY), n);
    int y = t[static_cast<size_t>(std::min(i, n))];
    int shift = 0;
    bool moved = false;
    for (; y < toY && i < n; ++i) {
        size_t k = static_cast<size_t>(i);
        // The top of line k already carries the shift from the lines before it, while the next top
        // does not yet, so the shift is added before the two are compared.
        int old = t[k + 1] + shift - t[k];
        int height = old;
        if (!measured[s][k]) {
            if (hidden[s][k])
                height = 0;
            else {
                height = wrap ? panel.MeasureWrappedLineHeight(i) : lineHeight;
                if (i > 0 && hidden[s][k - 1])
                    height += bar;
            }
        }
        h[k] = height;
        measured[s][k] = true;
        shift += height - old;
        if (height != old) {
            Lower(firstMoved, side, t[k]);
            moved = true;
        }
        // With extend, the end moves along with growing lines, so the lines first in range stay in
        // range: a line growing from 18 to 54 moves an end of 100 to 136.
        if (extend && height > old)
            toY += height - old;
        t[k + 1] += shift;
        y += height;
    }
    if (shift != 0)
        for (int64_t j = i + 1; j <= n; ++j)
            t[static_cast<size_t>(j)] += shift;
    if (moved) {
        paddingApplied = false;
        // The padding pass reports into its own array, which is then merged by minimum with the
        // offsets found while measuring.
        FirstMoved padding = NothingMoved();
        ApplyVerticalPadding(padding, result, threeWay, config);
        for (size_t k = 0; k < 3; ++k)
            firstMoved[k] = std::min(firstMoved[k], padding[k]);
    }
}

// A new width makes all wrapped heights of the side stale, so the whole side goes back to plain
// heights until MeasureLines runs again. Padding can move the other sides as well, and the offsets
// of that are not passed on.
void TextLayout::RelayoutSide(ITextLayoutSide& panel, const engine::DiffTextLines* result, bool threeWay,
                              const CKonfaConfig& config) {
    int side = panel.GetLayoutSide();
    RebuildSide(side, 0, panel.GetCollapsedBarHeight());
    paddingApplied = false;
    if (result != nullptr) {
        FirstMoved ignored = NothingMoved();
        ApplyVerticalPadding(ignored, result, threeWay, config);
    }
}

// Expects the result to describe the text after the edit. Lines rewritten in place take a short
// path; a changed line count, a negative rewrittenLines or active collapsing takes the general
// one, which resizes the arrays and rebuilds.
bool TextLayout::UpdateAfterEdit(ITextLayoutSide& panel, const engine::DiffTextLines* result, bool threeWay,
                                 int64_t fromLine, const CKonfaConfig& config,
                                 const std::array<ITextLayoutSide*, 3>& sides, int64_t rewrittenLines) {
    const int side = panel.GetLayoutSide();
    const size_t s = static_cast<size_t>(side);
    const int64_t r = SideLines(result, side);
    const int64_t before = static_cast<int64_t>(heights[s].size());
    // Collapsing rules out the short path because an edit can change which blocks are hidden, on
    // the other sides too.
    if (rewrittenLines >= 0 && r == before && fromLine >= 0 && fromLine + rewrittenLines <= r &&
        config.longs[longsetting::kCompactUnchangedBlocks] == 0) {
        // Lines rewritten in place: only they take the plain height again until they are measured; the
        // lines after them move by the difference in one pass.
        auto& t = tops[s];
        auto& h = heights[s];
        int shift = 0;
        for (int64_t i = fromLine; i < fromLine + rewrittenLines; ++i) {
            size_t k = static_cast<size_t>(i);
            int height = hidden[s][k]
                             ? 0
                             : lineHeight + (i > 0 && hidden[s][k - 1] ? panel.GetCollapsedBarHeight() : 0);
            shift += height - h[k];
            h[k] = height;
            measured[s][k] = false;
            t[k + 1] = t[k] + height;
        }
        if (shift != 0)
            for (size_t k = static_cast<size_t>(fromLine + rewrittenLines) + 1; k < t.size(); ++k)
                t[k] += shift;
        paddingApplied = false;
        FirstMoved moved = NothingMoved();
        if (result != nullptr)
            ApplyVerticalPadding(moved, result, threeWay, config);
        return shift != 0 || moved != NothingMoved();
    }
    // New entries are filled with the old total height; the rebuild below overwrites them.
    tops[s].resize(static_cast<size_t>(r) + 1, tops[s].back());
    heights[s].resize(static_cast<size_t>(r), 0);
    measured[s].resize(static_cast<size_t>(r), false);
    // The old size must be read before the next line resizes the marks, or a changed line count
    // would go unnoticed.
    bool changed = r != static_cast<int64_t>(hidden[s].size());
    hidden[s].resize(static_cast<size_t>(r), false);
    paddingApplied = false;
    if (r > 0 && result != nullptr && config.longs[longsetting::kCompactUnchangedBlocks] != 0)
        changed |= CompactUnchangedBlocks(*result, threeWay, config);
    if (changed && config.longs[longsetting::kCompactUnchangedBlocks] != 0) {
        // New hidden marks can affect each side, so rebuilding the edited one alone would leave
        // the others with old heights.
        for (int k = 0; k < 3; ++k) {
            ITextLayoutSide* other = sides[static_cast<size_t>(k)];
            RebuildSide(k, 0, other != nullptr ? other->GetCollapsedBarHeight() : 0);
        }
    } else {
        // A line count change moves every later line of the side only.
        RebuildSide(side, std::min(fromLine, std::min(before, r)), panel.GetCollapsedBarHeight());
    }
    FirstMoved moved = NothingMoved();
    if (result != nullptr)
        ApplyVerticalPadding(moved, result, threeWay, config);
    return changed || moved != NothingMoved();
}

// Finds the last line whose top is at or above y. Offsets at or past the end give the line count,
// one past the last line, and offsets above the first line give 0.
int64_t TextLayout::LineAtY(int side, int64_t y) const {
    const auto& t = tops[static_cast<size_t>(side)];
    const int64_t n = static_cast<int64_t>(t.size()) - 1;
    if (y >= t.back())
        return n;
    auto it = std::upper_bound(t.begin(), t.end(), y);
    int64_t i = it == t.begin() ? 0 : static_cast<int64_t>(it - t.begin()) - 1;
    const auto& hid = hidden[static_cast<size_t>(side)];
    while (i > 0 && i < static_cast<int64_t>(hid.size()) && hid[static_cast<size_t>(i)])
        --i;
    return i;
}

// Lines outside the side count as visible, so callers may ask about the line before the first or
// after the last.
bool TextLayout::IsLineHidden(int side, int64_t line) const {
    const auto& hid = hidden[static_cast<size_t>(side)];
    return line >= 0 && line < static_cast<int64_t>(hid.size()) && hid[static_cast<size_t>(line)];
}

// Lines past the end give the total height, so the top of line + 1 is also the bottom of the last
// line.
int TextLayout::GetTop(int side, int64_t line) const {
    const auto& t = tops[static_cast<size_t>(side)];
    if (line < 0)
        return 0;
    return t[std::min(static_cast<size_t>(line), t.size() - 1)];
}

} // namespace ondrix::konfa
