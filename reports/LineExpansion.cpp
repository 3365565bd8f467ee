// A line as the text panels and the reports show it.
#include "reports/LineExpansion.h"

namespace ondrix::konfa {

// Records the shown text's length before appending each unit, which gives that unit's shown
// position; a tab width below 1 counts as 1.
ExpandedLine ExpandedLine::Expand(std::u16string_view line, bool expandTabs, int tabWidth) {
    ExpandedLine result;
    result.columns.reserve(line.size() + 1);
    const size_t width = tabWidth > 0 ? static_cast<size_t>(tabWidth) : 1;
    for (const char16_t c : line) {
        result.columns.push_back(static_cast<uint32_t>(result.text.size()));
        if (c == u'\t' && expandTabs) {
            // Width 4: after 2 shown units a tab adds 2 spaces, after 4 it adds 4.
            result.text.append(width - result.text.size() % width, u' ');
        } else {
            result.text += c;
        }
    }
    result.columns.push_back(static_cast<uint32_t>(result.text.size()));
    return result;
}

} // namespace ondrix::konfa
