// The display form of one text line, cached by line number.
#pragma once

#include "reports/LineExpansion.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ondrix::konfa::engine {
struct Line;
}

// The display form of one text line, cached by line number: tabs expanded to their stops (the expansion the
// reports share), spaces and tabs made visible on request, and the table between characters and columns.

namespace ondrix::konfa {

inline constexpr char16_t kVisibleSpace = u'\u00B7';
inline constexpr char16_t kVisibleTab = u'\u2192';
// The smallest tab width the tab-width setting accepts; a stored 0 counts as this.
inline constexpr int kMinimumTabWidth = 1;

class ExpandedLineCache {
public:
    ExpandedLineCache() = default;
    virtual ~ExpandedLineCache() = default;

    // Rebuilds the form unless the line number is the cached one (then the other arguments are not read).
    void Expand(int64_t lineNumber, const engine::Line& line, bool expandTabs, int tabWidth,
                bool showWhitespace);
    // The same for a text and its line-ending length.
    void Expand(int64_t lineNumber, std::u16string_view text, unsigned endingLength, bool expandTabs,
                int tabWidth, bool showWhitespace);
    void Invalidate() { m_lineNumber = -1; }

    int64_t GetLineNumber() const { return m_lineNumber; }
    bool IsExpanded() const { return m_expand; }
    // The characters drawn: the expanded text, else the display text; line ending included.
    const std::u16string& GetText() const { return m_expand ? m_expanded : m_display; }
    // Characters of the line without its ending, and columns of the drawn text without the ending.
    uint64_t GetTextLength() const { return m_textLength; }
    uint64_t GetDisplayLength() const { return m_expand ? m_expandedLength : m_textLength; }
    // The display column where a character starts (one past the last character: the total).
    uint64_t ColumnOfCharacter(uint64_t character) const;
    // The last character that starts at or before the column, at most the display text's length.
    uint64_t CharacterOfColumn(uint64_t column) const;
    // Whether the column is the second or a later column of an expanded tab.
    bool IsTabFiller(uint64_t column) const { return column < m_filler.size() && m_filler[column]; }

private:
    bool m_expand = false;
    int64_t m_lineNumber = -1;
    std::u16string m_display;
    uint64_t m_textLength = 0;
    std::u16string m_expanded;
    uint64_t m_expandedLength = 0;
    std::vector<uint32_t> m_columns;
    std::vector<bool> m_filler;
};

} // namespace ondrix::konfa
