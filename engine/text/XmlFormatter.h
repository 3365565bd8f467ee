// A structure tokenizer, not a validating parser.
#pragma once

#include "engine/text/LineStore.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace ondrix::konfa::engine {

class DiffTextLines;

// What a line had before a reformat or unformat replaced it.
struct SavedLineData {
    uint8_t indentLevel = 0;
    Bookmark bookmark;
};

// The undo data of one file's reformatting: the source line of every break inserted, in order, and every
// source line's level and bookmark.
struct ReformatUndoData {
    std::vector<uint64_t> breaks;
    std::vector<SavedLineData> savedLines;
};

// One line that unformatting made from several: its index in the unformatted list and the full length
// (line ending included) of each line it was joined from.
struct UnformatJoin {
    uint64_t outputLine = 0;
    std::vector<uint64_t> pieceLengths;
};

struct UnformatUndoData {
    std::vector<UnformatJoin> joins;
    std::vector<SavedLineData> savedLines;
};

// The NameStartChar and NameChar productions of XML 1.0 in the basic multilingual plane; surrogates are
// neither.
bool IsXmlNameStartChar(char16_t c);
bool IsXmlNameChar(char16_t c);

// Reads one file's lines as one stream of characters (each line's content, then one line-feed mark when
// it has a line ending) and builds the new line list: breaking a line splits off what was read of it
// since its start or the previous break as a line without ending. The source lines are only read: the
// characters split off a line are remembered and left out when the rest of it is copied, so the source
// stays whole until the caller puts the output in its place.
class CharacterReader {
public:
    // Reading past the last line.
    struct ExEndOfInput {};

    // breaks receives the source line index of every break.
    CharacterReader(const LineChunkList& source, std::vector<uint64_t>& breaks);

    char16_t Next();
    // One character back, over line boundaries too.
    void Back();
    // Mode 1 breaks before the next character that is not a blank (blanks stay with the piece before);
    // mode 0 breaks here (blanks start the next piece). No break where the line ends anyway, at the end
    // of the input, or where nothing was read since the last break.
    void BreakLine(int mode);
    // Copies the source lines before the current one, gives every output line not yet levelled the level
    // in force, and makes `level` the level in force.
    void FlushLines(uint8_t level);
    // 1-based line and column of the position in the formatted text.
    uint64_t GetLineNumber() const;
    uint64_t GetColumn() const;
    // Marks the characters split off the current line as gone from it.
    void DropConsumedPrefix();
    // Moves the position past the last line.
    void MoveToEnd();

    LineChunkList TakeOutput() { return std::move(m_output); }

private:
    struct Position {
        uint64_t line;
        uint64_t consumed;
        uint64_t offset;
    };

    static uint64_t StreamLength(const Line& line) {
        return line.GetContentLength() + (line.GetLineEndingLength() != 0 ? 1 : 0);
    }
    const Line& Current() const;
    void SetPosition(const Position& position) {
        m_line = position.line;
        m_consumed = position.consumed;
        m_offset = position.offset;
    }
    void CopySourceLines();

    const LineChunkList& m_source;
    std::vector<uint64_t>& m_breaks;
    uint64_t m_copyPosition = 0;
    uint64_t m_line = 0;
    uint64_t m_consumed = 0;
    uint64_t m_offset = 0;
    // Lines left with characters split off them, not yet copied: line index to characters split off.
    std::map<uint64_t, uint64_t> m_dropped;
    LineChunkList m_output;
    uint64_t m_leveled = 0;
    uint8_t m_levelInForce = 0;
    // The current line, cached while m_cachedLine equals m_line.
    mutable const Line* m_cached = nullptr;
    mutable uint64_t m_cachedLine = ~uint64_t(0);
};

// A structure tokenizer, not a validating parser: it puts every tag, comment, declaration and attribute
// on a line of its own and records the nesting as indent levels. It keeps no stack (the depth is 8 bits
// and wraps) and expands nothing, so any input runs in one linear pass.
class XmlFormatter {
public:
    // The file is not XML the formatter can follow; text is the warning of the message id.
    struct ExMalformed {
        uint32_t messageId;
        uint64_t line;
        uint64_t column;
        std::u16string text;
    };

    explicit XmlFormatter(CharacterReader& reader) : m_reader(reader) {}

    // Formats until the reader's input ends (CharacterReader::ExEndOfInput) or the input is malformed
    // (ExMalformed).
    void Run();
    // Whether the literal follows; the position does not move.
    bool Peek(std::u16string_view literal);
    // Consumes the literal when it follows; otherwise the position does not move.
    bool Match(std::u16string_view literal);
    // Skips blanks and line-feed marks, then reads an XML name.
    void ReadName();
    void Back() { m_reader.Back(); }

private:
    void SkipBlanks();
    // Consumes characters up to and including the next occurrence of the terminator.
    void ConsumeThrough(std::u16string_view terminator);
    [[noreturn]] void Raise(uint32_t messageId);

    CharacterReader& m_reader;
    int32_t m_state = 0; // 0 content, 1 inside a tag
    uint8_t m_depth = 0;
};

// The line-list forms of the engine's reformat and unformat operations, for one file's lines.
// Reformats the lines in place and returns the warning for a malformed file (empty when the whole file
// was formatted); the lines are then formatted up to the error.
std::u16string ReformatXmlLines(LineChunkList& lines, ReformatUndoData& undo);
// Gives back the texts, line endings, levels and bookmarks the lines had before ReformatXmlLines. Undo
// data that does not fit the lines raises std::invalid_argument and changes nothing.
void RestoreReformattedXmlLines(LineChunkList& lines, const ReformatUndoData& undo);
// Joins every line without line ending with the line after it.
void UnformatXmlLines(LineChunkList& lines, UnformatUndoData& undo);
// Undoes UnformatXmlLines; undo data that does not fit raises std::invalid_argument and changes nothing.
void RestoreUnformattedXmlLines(LineChunkList& lines, const UnformatUndoData& undo);

// The text engine's reformat and unformat operations (DiffTextLines::ReformatXml and the others) on one
// of its files, 0 to 2 (another number raises std::out_of_range). ReformatXml replaces the file's
// warnings by the malformed file's warning, if any; nothing else is raised for a malformed file.
void ReformatXml(DiffTextLines& engine, int file, ReformatUndoData& undo);
// Undoes ReformatXml of all three files; when any file's undo data does not fit, nothing changes.
void RestoreReformattedLines(DiffTextLines& engine, const std::array<ReformatUndoData, 3>& undo);
void UnformatXml(DiffTextLines& engine, int file, UnformatUndoData& undo);
void RestoreUnformattedLines(DiffTextLines& engine, int file, const UnformatUndoData& undo);

} // namespace ondrix::konfa::engine
