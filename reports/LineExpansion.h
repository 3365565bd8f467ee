// A line as the text panels and the reports show it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ondrix::konfa {

// A line as the text panels and the reports show it: tabs turned into spaces up to the next tab stop
// when expansion is on. `columns` gives, for each unit of the original text and one past its end, the
// unit position in the shown text, so that character spans can be carried over.
struct ExpandedLine {
    std::u16string text;
    std::vector<uint32_t> columns;

    static ExpandedLine Expand(std::u16string_view line, bool expandTabs, int tabWidth);
};

} // namespace ondrix::konfa
