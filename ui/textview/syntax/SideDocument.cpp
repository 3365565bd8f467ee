// One side of a text comparison as a lexer's document, read and styled in place in the engine's lines.
#include "ui/textview/syntax/SideDocument.h"

#include <algorithm>
#include <cstring>

namespace ondrix::konfa {

namespace {

// A line ending counts as one position even when it is CR LF: "ab" with CR LF gives 3, and "ab"
// without an ending gives 2.
uint64_t Contribution(const engine::Line& line) {
    return line.GetContentLength() + (line.GetLineEndingLength() != 0 ? 1 : 0);
}

} // namespace

// The table gets each line's start and one closing entry, the document's length. The lines "ab"
// with an ending and "c" without one give 0, 3, 4: two lines, length 4. LineCount and Length both
// rely on that extra entry.
SideDocument::SideDocument(engine::DiffTextLines& engine, int side) : m_engine(engine), m_side(side) {
    const engine::LineChunkList& lines = engine.lines[static_cast<size_t>(side)];
    m_lineStarts.reserve(lines.Size() + 1);
    uint64_t position = 0;
    m_lineStarts.push_back(0);
    for (const auto& entry : lines.entries) {
        const auto& chunk = *entry.chunk;
        for (uint64_t i = 0; i < chunk.Size(); ++i) {
            position += Contribution(chunk[i]);
            m_lineStarts.push_back(position);
        }
    }
}

void SideDocument::MeasureFrom(uint64_t line) {
    // The remembered line may be gone after an edit, so it is dropped before anything else.
    m_current = nullptr;
    engine::LineChunkList& lines = m_engine.lines[static_cast<size_t>(m_side)];
    // The line is held within both the old table and the new line list, since the entry kept for
    // it must exist and the iterator must start inside the list.
    line = std::min<uint64_t>({line, lines.Size(), LineCount()});
    // Keeps the starts up to and including this line's own, which is still right because the lines
    // before it did not change; the rest is added up again from there.
    m_lineStarts.resize(line + 1);
    m_lineStarts.reserve(lines.Size() + 1);
    uint64_t position = m_lineStarts.back();
    if (line < lines.Size()) {
        engine::LineIterator it = lines.IteratorAt(line);
        for (uint64_t i = line; i < lines.Size(); ++i, ++it) {
            position += Contribution(*it);
            m_lineStarts.push_back(position);
        }
    }
    m_line = 0;
}

// The line just past the last one finds the closing entry, so it also yields the document's
// length.
uint64_t SideDocument::LineStart(int64_t line) const {
    if (line < 1) {
        return 0;
    }
    if (static_cast<uint64_t>(line) >= m_lineStarts.size()) {
        return Length();
    }
    return m_lineStarts[static_cast<size_t>(line)];
}

uint64_t SideDocument::LineOfPosition(uint64_t position) const {
    // The last line whose start is at or before the position.
    auto after = std::upper_bound(m_lineStarts.begin(), m_lineStarts.end() - 1, position);
    uint64_t line = static_cast<uint64_t>(after - m_lineStarts.begin());
    return line == 0 ? 0 : line - 1;
}

void SideDocument::MoveTo(uint64_t position) {
    // Lexers go almost in order: the current line and the next are tried before a search.
    if (m_current && position >= m_lineStarts[m_line] && position < m_lineStarts[m_line + 1]) {
        return;
    }
    // The size test comes first because the entry two further on does not exist when the cursor is
    // on the last line.
    if (m_current && m_line + 2 < m_lineStarts.size() && position >= m_lineStarts[m_line + 1] &&
        position < m_lineStarts[m_line + 2]) {
        ++m_line;
    } else {
        m_line = LineOfPosition(position);
        // Empty lines share their start with the next line: the line that holds the position is the
        // last of them.
        while (m_line + 1 < LineCount() && m_lineStarts[m_line + 1] <= position) {
            ++m_line;
        }
    }
    m_current = &m_engine.lines[static_cast<size_t>(m_side)].At(m_line);
}

uint8_t SideDocument::CharAt(uint64_t position) {
    MoveTo(position);
    uint64_t column = position - m_lineStarts[m_line];
    // Whatever the ending is, its single position reads as a line feed, so lexers see one kind of
    // line break.
    if (column >= m_current->GetContentLength()) {
        return '\n';
    }
    return LexerByteOfUnit(m_current->text[column]);
}

uint8_t SideDocument::StyleAt(uint64_t position) {
    MoveTo(position);
    uint64_t column = position - m_lineStarts[m_line];
    const engine::InlineSpanList* spans = m_current->GetSpans(StyleSlotOfSide(m_side));
    if (!spans || !spans->styleBuffer || column >= spans->GetStyleLength()) {
        return 0;
    }
    return spans->styleBuffer[column];
}

// Style 0 creates nothing, because StyleAt already answers 0 for a line without a list or buffer.
// Other styles create them on first use; the new list gets one span over the whole text with the
// line's own state.
void SideDocument::StyleRun(uint64_t lineIndex, uint64_t firstColumn, uint64_t lastColumn, uint8_t style) {
    engine::Line& line = m_engine.lines[static_cast<size_t>(m_side)].At(lineIndex);
    const int slot = StyleSlotOfSide(m_side);
    if (!line.GetSpans(slot)) {
        if (style == 0) {
            return;
        }
        auto list = std::make_unique<engine::InlineSpanList>();
        list->spans.push_back(engine::InlineSpan{0, line.text.size(), line.GetState(slot)});
        line.Spans(slot) = std::move(list);
    }
    engine::InlineSpanList& list = *line.Spans(slot);
    const uint64_t length = list.GetStyleLength();
    if (!list.styleBuffer) {
        if (style == 0) {
            return;
        }
        // The array form starts zeroed, so columns not yet styled read as 0.
        list.styleBuffer = std::make_unique<uint8_t[]>(length);
    }
    // Columns beyond the style length have no byte to hold a style and are dropped.
    lastColumn = std::min(lastColumn, length);
    if (firstColumn < lastColumn) {
        std::memset(list.styleBuffer.get() + firstColumn, style, lastColumn - firstColumn);
    }
}

// Splits the range at line boundaries, since each line has its own buffer. MoveTo picks the line
// that ends after the position, so every round moves on, past empty lines too.
void SideDocument::SetStyles(uint64_t from, uint64_t to, uint8_t style) {
    if (from > to) {
        std::swap(from, to);
    }
    to = std::min(to, Length());
    while (from < to) {
        MoveTo(from);
        const uint64_t lineStart = m_lineStarts[m_line];
        const uint64_t lineEnd = std::min(m_lineStarts[m_line + 1], to);
        StyleRun(m_line, from - lineStart, lineEnd - lineStart, style);
        from = lineEnd;
    }
}

// Joins equal neighbouring styles into one SetStyles call. Since `from` moves, end - count stands
// for the original start when indexing the array. Styles 4 4 4 0 from position 10 become [10, 13)
// with 4 and [13, 14) with 0.
void SideDocument::SetStyleBytes(uint64_t from, const uint8_t* styles, uint64_t count) {
    uint64_t end = from + count;
    while (from < end) {
        uint64_t runEnd = from + 1;
        while (runEnd < end && styles[runEnd - (end - count)] == styles[from - (end - count)]) {
            ++runEnd;
        }
        SetStyles(from, runEnd, styles[from - (end - count)]);
        from = runEnd;
    }
}

// Yields the same bytes as CharAt, but looks the line up once per line instead of once per byte.
// Earlier contents of `bytes` stay.
void SideDocument::AppendBytes(uint64_t from, uint64_t to, std::string& bytes) {
    to = std::min(to, Length());
    while (from < to) {
        MoveTo(from);
        const uint64_t lineStart = m_lineStarts[m_line];
        const uint64_t lineEnd = std::min(m_lineStarts[m_line + 1], to);
        const uint64_t content = m_current->GetContentLength();
        for (uint64_t column = from - lineStart; column < lineEnd - lineStart; ++column) {
            bytes.push_back(column < content ? static_cast<char>(LexerByteOfUnit(m_current->text[column]))
                                             : '\n');
        }
        from = lineEnd;
    }
}

} // namespace ondrix::konfa
