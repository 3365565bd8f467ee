// The vertical geometry of a text comparison.
#pragma once

#include "ui/framework/Canvas.h"

#include <array>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// The vertical geometry of a text comparison: the common line height and descent, each side's
// line-number gutter, the top and height of every line of every side, the lines hidden in collapsed
// unchanged blocks, the lines measured for wrapping, and the padding that keeps corresponding blocks level.

namespace ondrix::konfa {

namespace engine {
class DiffTextLines;
}
class CKonfaConfig;

// What the layout asks of a side's panel.
class ITextLayoutSide {
public:
    virtual ~ITextLayoutSide() = default;
    virtual int GetLayoutSide() const = 0;
    virtual int GetCollapsedBarHeight() const = 0;
    // The height of the line's rows as the panel wraps it now.
    virtual int MeasureWrappedLineHeight(int64_t line) = 0;
};

class TextLayout {
public:
    using FirstMoved = std::array<int, 3>;
    static FirstMoved NothingMoved() { return {INT_MAX, INT_MAX, INT_MAX}; }

    // The metrics of the four state fonts and the gutters for the result's line counts; true when any
    // changed.
    bool MeasureFonts(ICanvas& canvas, const std::array<std::optional<LogFont>, 4>& fonts,
                      const engine::DiffTextLines* result);
    void Recalculate(ICanvas& canvas, const std::array<std::optional<LogFont>, 4>& fonts,
                     const engine::DiffTextLines* result, bool threeWay, const CKonfaConfig& config,
                     const std::array<ITextLayoutSide*, 3>& sides);
    // Measures the wrapped heights of the side's lines between two offsets.
    void MeasureLines(FirstMoved& firstMoved, ITextLayoutSide& side, int fromY, int toY, bool extend,
                      const engine::DiffTextLines* result, bool threeWay, const CKonfaConfig& config);
    // After the side's width changed.
    void RelayoutSide(ITextLayoutSide& side, const engine::DiffTextLines* result, bool threeWay,
                      const CKonfaConfig& config);
    // After an edit of the side from a line on; true when anything moved. When the edit rewrote a known
    // number of lines in place (the line count unchanged), only those lines are measured again.
    bool UpdateAfterEdit(ITextLayoutSide& side, const engine::DiffTextLines* result, bool threeWay,
                         int64_t fromLine, const CKonfaConfig& config,
                         const std::array<ITextLayoutSide*, 3>& sides, int64_t rewrittenLines = -1);
    int64_t LineAtY(int side, int64_t y) const;
    bool IsLineHidden(int side, int64_t line) const;
    void ApplyVerticalPadding(FirstMoved& firstMoved, const engine::DiffTextLines* result, bool threeWay,
                              const CKonfaConfig& config);
    bool CompactUnchangedBlocks(const engine::DiffTextLines& result, bool threeWay,
                                const CKonfaConfig& config);

    struct Range {
        std::array<int64_t, 3> start{};
        std::array<int64_t, 3> end{};
    };
    // The unchanged stretches common to both pairs of a three-way comparison that are long enough to hide.
    static void IntersectUnchangedBlocks(const engine::DiffTextLines& result, int64_t context,
                                         std::vector<Range>& ranges, bool& noChanges);

    int64_t GetLineCount(int side) const {
        return static_cast<int64_t>(heights[static_cast<size_t>(side)].size());
    }
    int GetTop(int side, int64_t line) const;
    int GetTotalHeight(int side) const { return tops[static_cast<size_t>(side)].back(); }

    int lineHeight = 16;
    int descent = 0;
    // From a row's top to the baseline the texts of every state's font share.
    int baseline = 0;
    std::array<int, 3> gutterWidths{0, 0, 0};
    std::array<std::vector<int>, 3> tops{std::vector<int>{0}, std::vector<int>{0}, std::vector<int>{0}};
    std::array<std::vector<int>, 3> heights;
    std::array<std::vector<bool>, 3> hidden;
    std::array<std::vector<bool>, 3> measured;
    bool paddingApplied = false;

private:
    void RebuildSide(int side, int64_t fromLine, int barHeight);
};

std::shared_ptr<TextLayout> MakeTextLayout();

// The padding the layout put above a line of the side (for the line count: above the end) to keep
// corresponding blocks level; 0 without.
int GetPaddingAbove(const TextLayout& layout, int side, int64_t line);

} // namespace ondrix::konfa
