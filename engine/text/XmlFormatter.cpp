// A structure tokenizer, not a validating parser.
#include "engine/text/XmlFormatter.h"

#include "engine/text/DiffTextLines.h"
#include "foundation/MessageFormatter.h"
#include "foundation/StringIds.h"

#include <stdexcept>

namespace ondrix::konfa::engine {

// Splits XML text so that tags, attributes and text runs get lines of their own with an indent
// level, joins lines that have no ending, and undoes either change. XmlFormatter walks the
// characters as a two-state tokenizer and tells CharacterReader where to break and which level
// follows; the reader builds the output beside the untouched source. Each direction fills an undo
// record, which its restore function checks against the lines before rebuilding text, levels and
// bookmarks from it. The DiffTextLines methods at the end apply this to the engine's files and
// drop the line tally afterwards.
bool IsXmlNameStartChar(char16_t c) {
    return c == u':' || (c >= u'A' && c <= u'Z') || c == u'_' || (c >= u'a' && c <= u'z') ||
           (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) ||
           (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD);
}

bool IsXmlNameChar(char16_t c) {
    return IsXmlNameStartChar(c) || c == u'-' || c == u'.' || (c >= u'0' && c <= u'9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || c == 0x203F || c == 0x2040;
}

namespace {

// A newline does not count as blank: BreakLine has to stop at it, and SkipBlanks tests for it
// separately.
bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r';
}

void SaveLines(const LineChunkList& lines, std::vector<SavedLineData>& saved) {
    saved.clear();
    saved.reserve(static_cast<size_t>(lines.Size()));
    for (uint64_t i = 0; i < lines.Size(); ++i) {
        const Line& line = lines.At(i);
        saved.push_back(SavedLineData{static_cast<uint8_t>(line.GetIndentLevel()), line.GetBookmark()});
    }
}

// Looks up saved entries by line number without a check of its own; the restore functions compare
// the counts before they get here.
void ApplySavedLines(LineChunkList& lines, const std::vector<SavedLineData>& saved) {
    for (uint64_t i = 0; i < lines.Size(); ++i) {
        Line& line = lines.At(i);
        line.SetIndentLevel(saved[static_cast<size_t>(i)].indentLevel);
        line.SetBookmark(saved[static_cast<size_t>(i)].bookmark);
    }
}

[[noreturn]] void ThrowUndoMismatch() {
    throw std::invalid_argument("the undo data does not fit the lines");
}

} // namespace

CharacterReader::CharacterReader(const LineChunkList& source, std::vector<uint64_t>& breaks)
    : m_source(source), m_breaks(breaks) {}

// Keeps a pointer into the source list, so that list must not change while the reader is in use.
const Line& CharacterReader::Current() const {
    if (m_cachedLine != m_line) {
        m_cached = &m_source.At(m_line);
        m_cachedLine = m_line;
    }
    return *m_cached;
}

// A line ending of any length is delivered as one newline, so "ab" with a two-character ending
// yields three characters. Lines without an ending run straight on into the next line.
char16_t CharacterReader::Next() {
    const uint64_t count = m_source.Size();
    for (;;) {
        if (m_line >= count) {
            throw ExEndOfInput{};
        }
        const Line& line = Current();
        uint64_t position = m_consumed + m_offset;
        uint64_t content = line.GetContentLength();
        char16_t c = 0;
        if (position < content) {
            c = line.text[position];
        } else if (position == content && line.GetLineEndingLength() != 0) {
            c = u'\n';
        } else {
            // A line of length 0 (or one left at its end by Back) contributes nothing more.
            DropConsumedPrefix();
            SetPosition(Position{m_line + 1, 0, 0});
            continue;
        }
        ++m_offset;
        // Having read a line's last character is being past the line: the lines before the position are
        // then complete, so flushing gives them the level they were read under.
        if (position + 1 == StreamLength(line)) {
            DropConsumedPrefix();
            SetPosition(Position{m_line + 1, 0, 0});
        }
        return c;
    }
}

// Can cross into an earlier line, skipping lines that hold no characters, but not into a piece
// already split off. For a line of 12 characters, newline included, with 7 split off, stepping
// back from the next line restores consumed 7 and offset 12 - 7 - 1 = 4.
void CharacterReader::Back() {
    if (m_offset > 0) {
        --m_offset;
        return;
    }
    if (m_consumed > 0 || m_line > m_source.Size()) {
        throw std::logic_error("stepping back over characters already split off");
    }
    uint64_t previous = m_line;
    do {
        if (previous == 0) {
            throw std::logic_error("stepping back before the first character");
        }
        --previous;
    } while (StreamLength(m_source.At(previous)) == 0);
    auto found = m_dropped.find(previous);
    uint64_t consumed = found != m_dropped.end() ? found->second : 0;
    uint64_t length = StreamLength(m_source.At(previous));
    if (consumed >= length) {
        throw std::logic_error("stepping back over characters already split off");
    }
    SetPosition(Position{previous, consumed, length - consumed - 1});
}

// Splits the source line at the current position unless only blanks remain on it. Mode 1 first
// moves past the blanks, leaving them at the end of the finished piece; mode 0 returns to where it
// started, so they open the next piece. When a newline follows, it is consumed and no break is
// made.
void CharacterReader::BreakLine(int mode) {
    const Position remembered{m_line, m_consumed, m_offset};
    try {
        for (;;) {
            char16_t c = Next();
            if (IsBlank(c)) {
                continue;
            }
            if (c == u'\n') {
                return; // the source line ends here anyway
            }
            if (mode == 1) {
                Back();
            } else {
                SetPosition(remembered);
            }
            break;
        }
    } catch (const ExEndOfInput&) {
        SetPosition(remembered);
        return;
    }
    // Nothing has been read since the last split or line start, so repeated calls at one place add
    // no empty piece.
    if (m_offset == 0) {
        return;
    }
    const Line& line = Current();
    // At the end of a line's content the line ends anyway: a break there would only add an empty line
    // (and a second reformatting would keep adding them).
    if (m_consumed + m_offset >= line.GetContentLength()) {
        return;
    }
    // Earlier source lines must reach the output before this piece, or the order of the text would
    // change.
    CopySourceLines();
    m_breaks.push_back(m_line);
    m_output.PushBack(
        Line(line.text.substr(static_cast<size_t>(m_consumed), static_cast<size_t>(m_offset)), 0));
    m_consumed += m_offset;
    m_offset = 0;
}

// Stops short of the line being read. The remainder of a split line is a copy of its source line
// and so keeps the ending, while the pieces before it were made with none.
void CharacterReader::CopySourceLines() {
    for (; m_copyPosition < m_line; ++m_copyPosition) {
        Line copy = m_source.At(m_copyPosition);
        auto found = m_dropped.find(m_copyPosition);
        if (found != m_dropped.end()) {
            copy.text = copy.text.view().substr(static_cast<size_t>(found->second));
            m_dropped.erase(found);
        }
        m_output.PushBack(std::move(copy));
    }
}

// The level passed in applies to lines finished after this call; those finished since the last
// flush receive the level given back then. Callers therefore break first and flush second, so that
// the finished piece keeps the old level.
void CharacterReader::FlushLines(uint8_t level) {
    CopySourceLines();
    for (uint64_t i = m_leveled; i < m_output.Size(); ++i) {
        m_output.At(i).SetIndentLevel(m_levelInForce);
    }
    m_leveled = m_output.Size();
    m_levelInForce = level;
}

uint64_t CharacterReader::GetLineNumber() const {
    return m_output.Size() + (m_line - m_copyPosition) + 1;
}

uint64_t CharacterReader::GetColumn() const {
    return m_offset + 1;
}

// Remembers how much of the line went out as pieces. CopySourceLines needs this to avoid writing
// that text twice, and Back needs it to return into the line.
void CharacterReader::DropConsumedPrefix() {
    if (m_consumed > 0 && m_line < m_source.Size()) {
        m_dropped[m_line] = m_consumed;
    }
}

void CharacterReader::MoveToEnd() {
    DropConsumedPrefix();
    SetPosition(Position{m_source.Size(), 0, 0});
}

// Leaves the position unchanged by stepping back once for each character read, the mismatching one
// included. Reaching the end of input counts as no match rather than ending the run.
bool XmlFormatter::Peek(std::u16string_view literal) {
    size_t read = 0;
    bool matched = true;
    try {
        for (char16_t expected : literal) {
            char16_t c = m_reader.Next();
            ++read;
            if (c != expected) {
                matched = false;
                break;
            }
        }
    } catch (const CharacterReader::ExEndOfInput&) {
        matched = false;
    }
    for (; read > 0; --read) {
        m_reader.Back();
    }
    return matched;
}

bool XmlFormatter::Match(std::u16string_view literal) {
    if (!Peek(literal)) {
        return false;
    }
    for (size_t i = 0; i < literal.size(); ++i) {
        m_reader.Next();
    }
    return true;
}

void XmlFormatter::SkipBlanks() {
    for (;;) {
        char16_t c = m_reader.Next();
        if (!IsBlank(c) && c != u'\n') {
            m_reader.Back();
            return;
        }
    }
}

void XmlFormatter::ReadName() {
    SkipBlanks();
    if (!IsXmlNameStartChar(m_reader.Next())) {
        // Stepping back first makes the reported column point at the offending character instead
        // of the one after it.
        m_reader.Back();
        Raise(stringid::kXmlNameExpected);
    }
    while (IsXmlNameChar(m_reader.Next())) {
    }
    m_reader.Back();
}

void XmlFormatter::ConsumeThrough(std::u16string_view terminator) {
    // The last characters read, compared with the terminator as a whole so overlapping starts ("--->")
    // are found.
    std::u16string tail;
    for (;;) {
        tail.push_back(m_reader.Next());
        if (tail.size() > terminator.size()) {
            tail.erase(0, 1);
        }
        if (tail == terminator) {
            return;
        }
    }
}

void XmlFormatter::Raise(uint32_t messageId) {
    uint64_t line = m_reader.GetLineNumber();
    uint64_t column = m_reader.GetColumn();
    std::u16string text = base::MessageFormatter(messageId).Arg(line).Arg(column).Str();
    throw ExMalformed{messageId, line, column, std::move(text)};
}

// Leaves the loop only by exception: the end of input is the normal finish, malformed text an
// early stop. State 0 is outside tags, state 1 inside one after its name. The longer openings are
// tested before the plain "<", which would match them all.
void XmlFormatter::Run() {
    for (;;) {
        if (m_state == 0) {
            if (Peek(u"<?")) {
                m_reader.BreakLine(1);
                Match(u"<?");
                ReadName();
                m_state = 1;
            } else if (Peek(u"<!")) {
                m_reader.BreakLine(1);
                Match(u"<!");
                if (Match(u"--")) {
                    ConsumeThrough(u"-->");
                    m_reader.BreakLine(1);
                } else if (Match(u"DOCTYPE")) {
                    ConsumeThrough(u">");
                    m_reader.BreakLine(0);
                } else if (Match(u"[CDATA[")) {
                    ConsumeThrough(u"]]>");
                    m_reader.BreakLine(0);
                } else {
                    Raise(stringid::kXmlUnknownDeclaration);
                }
            } else if (Peek(u"</")) {
                // Breaking first finishes any text before the tag under the inner level. The depth
                // drops before the tag is read, so the tag lines up with its start tag; at depth 0
                // it stays there.
                m_reader.BreakLine(1);
                if (m_depth > 0) {
                    --m_depth;
                    m_reader.FlushLines(m_depth);
                }
                Match(u"</");
                ReadName();
                SkipBlanks();
                if (!Match(u">")) {
                    Raise(stringid::kXmlEndTagNotClosed);
                }
                m_reader.BreakLine(0);
            } else if (Peek(u"<")) {
                m_reader.BreakLine(1);
                Match(u"<");
                ReadName();
                m_state = 1;
            } else {
                m_reader.Next();
            }
            continue;
        }
        SkipBlanks();
        if (Match(u"/>") || Match(u"?>")) {
            m_state = 0;
            m_reader.BreakLine(0);
        } else if (Match(u">")) {
            m_state = 0;
            // The break comes before the deeper level is set, so the start tag keeps its own level
            // and only what follows is indented.
            m_reader.BreakLine(0);
            ++m_depth; // wraps from 255 to 0
            m_reader.FlushLines(m_depth);
        } else {
            // An attribute, on a line of its own one level deeper than its element.
            m_reader.BreakLine(1);
            ++m_depth;
            m_reader.FlushLines(m_depth);
            ReadName();
            SkipBlanks();
            if (Match(u"=")) {
                SkipBlanks();
                char16_t quote = m_reader.Next();
                if (quote != u'"' && quote != u'\'') {
                    m_reader.Back();
                    Raise(stringid::kXmlValueNotQuoted);
                }
                ConsumeThrough(std::u16string_view(&quote, 1));
            }
            // Ends the attribute's line before the level drops back. At depth 0, <a x="1">
            // followed by more text on the line gives "<a " at level 0, the attribute at level 1
            // and ">" at level 0.
            m_reader.BreakLine(1);
            if (m_depth > 0) {
                --m_depth;
                m_reader.FlushLines(m_depth);
            }
        }
    }
}

// Returns the warning for malformed text, or an empty string. With a newline at its end,
// "<a><b/></a>" becomes "<a>", "<b/>" and "</a>" at levels 0, 1 and 0, with breaks {0, 0}. The
// list is replaced only at the end because the reader refers to it throughout.
std::u16string ReformatXmlLines(LineChunkList& lines, ReformatUndoData& undo) {
    undo.breaks.clear();
    SaveLines(lines, undo.savedLines);
    CharacterReader reader(lines, undo.breaks);
    XmlFormatter formatter(reader);
    std::u16string warning;
    try {
        formatter.Run();
    } catch (const XmlFormatter::ExMalformed& malformed) {
        warning = malformed.text;
    } catch (const CharacterReader::ExEndOfInput&) {
    }
    // Needed after either kind of stop: the final flush then copies the unread lines unsplit,
    // along with the remainder of a partly split one. Without this step their text would be lost.
    reader.MoveToEnd();
    reader.FlushLines(0);
    lines = reader.TakeOutput();
    return warning;
}

namespace {

// Throws unless the undo data is the reformatting of exactly these lines.
void CheckReformatUndo(const LineChunkList& lines, const ReformatUndoData& undo) {
    const uint64_t count = lines.Size();
    uint64_t read = 0;
    for (size_t k = 0; k < undo.breaks.size(); ++k) {
        uint64_t previous = k == 0 ? 0 : undo.breaks[k - 1];
        // Equal neighbours are valid, since one source line can be split several times.
        if (k > 0 && undo.breaks[k] < previous) {
            ThrowUndoMismatch();
        }
        // The lines copied before the join, then the joined line and the one it joins.
        uint64_t copied = undo.breaks[k] - previous;
        // The first test keeps the subtraction in the second from wrapping below zero. At least
        // two lines must remain, the piece and the line it is joined to.
        if (copied > count - read || count - read - copied < 2) {
            ThrowUndoMismatch();
        }
        read += copied + 1;
    }
    // Each break added one line, so three lines with breaks {0, 0} must come with one saved line.
    if (count - undo.breaks.size() != undo.savedLines.size()) {
        ThrowUndoMismatch();
    }
}

void CheckUnformatUndo(const LineChunkList& lines, const UnformatUndoData& undo) {
    const uint64_t count = lines.Size();
    uint64_t expected = count;
    for (size_t k = 0; k < undo.joins.size(); ++k) {
        const UnformatJoin& join = undo.joins[k];
        if (join.outputLine >= count || (k > 0 && join.outputLine <= undo.joins[k - 1].outputLine) ||
            join.pieceLengths.empty()) {
            ThrowUndoMismatch();
        }
        const Line& line = lines.At(join.outputLine);
        uint64_t total = 0;
        for (uint64_t length : join.pieceLengths) {
            // The running total never exceeds the text size, so the subtraction cannot wrap, and
            // an oversized length is caught before it is added.
            if (length > line.text.size() - total) {
                ThrowUndoMismatch();
            }
            total += length;
        }
        // The lengths must cover the text exactly, and the last piece must contain the whole line
        // ending, because it alone is given that ending on restore.
        if (total != line.text.size() || join.pieceLengths.back() < line.GetLineEndingLength()) {
            ThrowUndoMismatch();
        }
        expected += join.pieceLengths.size() - 1;
    }
    if (expected != undo.savedLines.size()) {
        ThrowUndoMismatch();
    }
}

} // namespace

// The check comes before any line is moved, so undo data that does not fit throws with the list
// unchanged.
void RestoreReformattedXmlLines(LineChunkList& lines, const ReformatUndoData& undo) {
    CheckReformatUndo(lines, undo);
    const uint64_t count = lines.Size();
    LineChunkList result;
    std::u16string carried;
    uint64_t read = 0;
    // Puts text carried over from joined pieces in front of the line, which keeps its own ending.
    auto copyLine = [&]() {
        Line& line = lines.At(read++);
        if (!carried.empty()) {
            carried += line.text.view();
            line.text = carried;
            carried.clear();
        }
        result.PushBack(std::move(line));
    };
    for (size_t k = 0; k < undo.breaks.size(); ++k) {
        uint64_t previous = k == 0 ? 0 : undo.breaks[k - 1];
        for (uint64_t n = undo.breaks[k] - previous; n > 0; --n) {
            copyLine();
        }
        // Join: the line's full text goes in front of the next line's.
        carried += lines.At(read++).text;
    }
    while (read < count) {
        copyLine();
    }
    ApplySavedLines(result, undo.savedLines);
    lines = std::move(result);
}

void UnformatXmlLines(LineChunkList& lines, UnformatUndoData& undo) {
    SaveLines(lines, undo.savedLines);
    undo.joins.clear();
    LineChunkList result;
    std::u16string accumulated;
    uint64_t pieces = 0;
    for (uint64_t i = 0; i < lines.Size(); ++i) {
        const Line& line = lines.At(i);
        // A join is recorded only when a second piece arrives, so a line that stands alone leaves
        // no entry. At this point the accumulated text is exactly the first piece.
        if (pieces == 1) {
            undo.joins.push_back(UnformatJoin{result.Size(), {accumulated.size()}});
        }
        accumulated += line.text;
        if (pieces >= 1) {
            undo.joins.back().pieceLengths.push_back(line.text.size());
        }
        ++pieces;
        if (line.GetLineEndingLength() != 0) {
            result.PushBack(Line(std::move(accumulated), line.GetLineEndingLength()));
            // The string has been handed over by move, so it is cleared to a known empty state
            // before reuse.
            accumulated.clear();
            pieces = 0;
        }
    }
    // The last lines may have no ending at all; their text is still kept as one final line.
    if (pieces > 0) {
        result.PushBack(Line(std::move(accumulated), 0));
    }
    lines = std::move(result);
}

// Cuts each joined line back into its recorded lengths and moves the others across as they are.
// Levels and bookmarks can be applied only once the full line count is restored.
void RestoreUnformattedXmlLines(LineChunkList& lines, const UnformatUndoData& undo) {
    CheckUnformatUndo(lines, undo);
    const uint64_t count = lines.Size();
    LineChunkList result;
    uint64_t read = 0;
    for (const UnformatJoin& join : undo.joins) {
        while (read < join.outputLine) {
            result.PushBack(std::move(lines.At(read++)));
        }
        const Line& joined = lines.At(read++);
        uint64_t position = 0;
        for (size_t piece = 0; piece < join.pieceLengths.size(); ++piece) {
            uint64_t length = join.pieceLengths[piece];
            bool last = piece + 1 == join.pieceLengths.size();
            result.PushBack(
                Line(joined.text.substr(static_cast<size_t>(position), static_cast<size_t>(length)),
                     last ? joined.GetLineEndingLength() : 0));
            position += length;
        }
    }
    while (read < count) {
        result.PushBack(std::move(lines.At(read++)));
    }
    ApplySavedLines(result, undo.savedLines);
    lines = std::move(result);
}

namespace {

LineChunkList& FileLines(DiffTextLines& engine, int file) {
    if (file < 0 || file > 2) {
        throw std::out_of_range("index out of range");
    }
    return engine.lines[static_cast<size_t>(file)];
}

} // namespace

void ReformatXml(DiffTextLines& engine, int file, ReformatUndoData& undo) {
    LineChunkList& lines = FileLines(engine, file);
    engine.ClearWarnings(file);
    std::u16string warning = ReformatXmlLines(lines, undo);
    if (!warning.empty()) {
        engine.SetWarning(file, warning);
    }
}

// All three records are checked before any file changes, so a mismatch in the last one leaves the
// first two as they were. A record without breaks still needs one saved entry for each line of its
// file.
void RestoreReformattedLines(DiffTextLines& engine, const std::array<ReformatUndoData, 3>& undo) {
    for (int file = 0; file < 3; ++file) {
        CheckReformatUndo(engine.lines[static_cast<size_t>(file)], undo[static_cast<size_t>(file)]);
    }
    for (int file = 0; file < 3; ++file) {
        RestoreReformattedXmlLines(engine.lines[static_cast<size_t>(file)], undo[static_cast<size_t>(file)]);
    }
}

void UnformatXml(DiffTextLines& engine, int file, UnformatUndoData& undo) {
    UnformatXmlLines(FileLines(engine, file), undo);
}

void RestoreUnformattedLines(DiffTextLines& engine, int file, const UnformatUndoData& undo) {
    RestoreUnformattedXmlLines(FileLines(engine, file), undo);
}

// The namespace qualifier is required, since the member of the same name hides the free function
// here. The tally is dropped only after the call returns, so a bad file index throws before
// reaching it.
void DiffTextLines::ReformatXml(int file, ReformatUndoData& undo) {
    engine::ReformatXml(*this, file, undo);
    ForgetLineTally(file);
}

void DiffTextLines::RestoreReformattedLines(const std::array<ReformatUndoData, 3>& undo) {
    engine::RestoreReformattedLines(*this, undo);
    for (int f = 0; f < 3; ++f) {
        ForgetLineTally(f);
    }
}

void DiffTextLines::UnformatXml(int file, UnformatUndoData& undo) {
    engine::UnformatXml(*this, file, undo);
    ForgetLineTally(file);
}

void DiffTextLines::RestoreUnformattedLines(int file, const UnformatUndoData& undo) {
    engine::RestoreUnformattedLines(*this, file, undo);
    ForgetLineTally(file);
}

} // namespace ondrix::konfa::engine
