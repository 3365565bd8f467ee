// Header and footer templates of printed comparisons.
#pragma once

#include <array>
#include <string>
#include <string_view>

// Header and footer templates of printed comparisons: RTF text with tags for the sides' paths, names and
// titles, the page numbers, the print time, the summary, and a block kept only in three-way comparisons.

namespace ondrix::konfa {

struct PrintTemplateValues {
    // Sides 1-3 from the left.
    std::array<std::u16string, 3> paths;
    std::array<std::u16string, 3> basenames;
    std::array<std::u16string, 3> titles;
    int page = 1;
    int pageCount = 1;
    std::u16string time;
    std::u16string summary;
};

// The longest shortened path or title of a template, in characters.
inline constexpr size_t kPrintTemplateShortLength = 64;

// Replaces every tag in one pass from the left; inserted text is never searched for tags. Paths, names and
// titles are escaped for RTF (non-ASCII characters as \u escapes, so they print as themselves), and the
// shortened forms are cut before escaping, so that no escape is ever split. The ellipsis is message 320. A
// value placed right after a control word gets a space first, so that it cannot run on into the word.
std::u16string ExpandPrintTemplate(std::u16string_view printTemplate, const PrintTemplateValues& values);

} // namespace ondrix::konfa
