// The padding above and below lines of the text layout.
#include "ui/textview/TextLayout.h"

#include <algorithm>

namespace ondrix::konfa {

int GetPaddingAbove(const TextLayout& layout, int side, int64_t line) {
    const auto& tops = layout.tops[static_cast<size_t>(side)];
    const auto& heights = layout.heights[static_cast<size_t>(side)];
    const int64_t count = static_cast<int64_t>(heights.size());
    if (line < 0 || line > count || static_cast<size_t>(line) >= tops.size())
        return 0;
    // Lines follow each other without gaps but for the padding.
    const int end =
        line == 0 ? 0 : tops[static_cast<size_t>(line - 1)] + heights[static_cast<size_t>(line - 1)];
    return std::max(0, tops[static_cast<size_t>(line)] - end);
}

} // namespace ondrix::konfa
