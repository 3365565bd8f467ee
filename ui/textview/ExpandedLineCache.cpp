// The display form of one text line, cached by line number.
#include "ui/textview/ExpandedLineCache.h"

#include "engine/text/LineStore.h"

#include <algorithm>

namespace ondrix::konfa {

// Turns one line of text into the form that is drawn and keeps it until another line number is
// expanded or the cache is invalidated. Expand fills the display text and, with tab expansion on,
// also the drawn text, the table of start columns and the filler flags. The two lookups read that
// table, so they answer for the line expanded last.
void ExpandedLineCache::Expand(int64_t lineNumber, const engine::Line& line, bool expandTabs, int tabWidth,
                               bool showWhitespace) {
    if (lineNumber == m_lineNumber)
        return;
    Expand(lineNumber, line.text.view(), line.GetLineEndingLength(), expandTabs, tabWidth, showWhitespace);
}

void ExpandedLineCache::Expand(int64_t lineNumber, std::u16string_view text, unsigned endingLength,
                               bool expandTabs, int tabWidth, bool showWhitespace) {
    // A negative number is rebuilt even when it matches, because -1 is also what Invalidate
    // stores.
    if (lineNumber == m_lineNumber && lineNumber >= 0)
        return;
    m_expand = expandTabs;
    m_lineNumber = lineNumber;
    m_display.assign(text);
    if (showWhitespace) {
        for (char16_t& c : m_display) {
            if (c == u' ')
                c = kVisibleSpace;
            else if (c == u'\t' && !expandTabs)
                c = kVisibleTab;
        }
    }
    m_textLength = text.size() > endingLength ? text.size() - endingLength : 0;
    m_expanded.clear();
    m_columns.clear();
    m_filler.clear();
    m_expandedLength = 0;
    if (!expandTabs)
        return;
    int width = std::max(tabWidth, kMinimumTabWidth);
    ExpandedLine expanded = ExpandedLine::Expand(text, true, width);
    m_expanded = std::move(expanded.text);
    m_columns = std::move(expanded.columns);
    m_filler.assign(m_expanded.size(), false);
    // The table has one entry more than the text, so i + 1 is valid for the last character too.
    // With tab width 4, "a", tab, "b" start at columns 0, 1 and 4: the tab's mark goes to column
    // 1, and columns 2 and 3 become filler.
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t first = m_columns[i];
        uint32_t end = m_columns[i + 1];
        if (text[i] == u'\t') {
            m_expanded[first] = showWhitespace ? kVisibleTab : u' ';
            for (uint32_t c = first + 1; c < end; ++c) {
                m_expanded[c] = showWhitespace ? kVisibleSpace : u' ';
                m_filler[c] = true;
            }
        } else if (text[i] == u' ' && showWhitespace) {
            m_expanded[first] = kVisibleSpace;
        }
    }
    uint64_t total = m_columns.back();
    m_expandedLength = total > endingLength ? total - endingLength : 0;
}

uint64_t ExpandedLineCache::ColumnOfCharacter(uint64_t character) const {
    if (!m_expand || m_columns.empty())
        return std::min<uint64_t>(character, m_display.size());
    return m_columns[std::min<uint64_t>(character, m_columns.size() - 1)];
}

uint64_t ExpandedLineCache::CharacterOfColumn(uint64_t column) const {
    if (!m_expand || m_columns.empty())
        return std::min<uint64_t>(column, m_display.size());
    // With start columns 0, 1, 4, 5, column 3 finds the entry 4 and steps back to character 1, the
    // tab that covers it.
    auto it = std::upper_bound(m_columns.begin(), m_columns.end(), column);
    uint64_t character = it == m_columns.begin() ? 0 : static_cast<uint64_t>(it - m_columns.begin() - 1);
    return std::min<uint64_t>(character, m_display.size());
}

} // namespace ondrix::konfa
