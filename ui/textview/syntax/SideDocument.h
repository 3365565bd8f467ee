// One side of a text comparison as a lexer's document, read and styled in place in the engine's lines.
#pragma once

#include "engine/text/DiffTextLines.h"
#include "ui/textview/syntax/LexerCatalogue.h"

#include <cstdint>
#include <vector>

// One side of a text comparison as a lexer's document, read and styled in place in the engine's lines:
// every line is its text plus one position for its line ending, whatever that ending is.

namespace ondrix::konfa {

// The byte a lexer sees for a UTF-16 unit: the unit itself below 0x100, else one placeholder byte that
// lexers take for a letter. A unit above 0xFF is never read as the ASCII character of its low byte
// (U+4E2D is no "-").
constexpr uint8_t kWideCharacterPlaceholder = 0x80;
inline uint8_t LexerByteOfUnit(char16_t unit) {
    return unit < 0x100 ? static_cast<uint8_t>(unit) : kWideCharacterPlaceholder;
}

// The span-list slot that holds a side's styles: the next file's for side 0, the previous file's for
// sides 1 and 2.
inline int StyleSlotOfSide(int side) {
    return side == 0 ? 1 : 0;
}

class SideDocument : public LexerDocument {
public:
    SideDocument(engine::DiffTextLines& engine, int side);

    uint64_t Length() const override { return m_lineStarts.back(); }
    uint8_t CharAt(uint64_t position) override;
    uint8_t StyleAt(uint64_t position) override;
    void SetStyles(uint64_t from, uint64_t to, uint8_t style) override;

    uint64_t LineCount() const { return m_lineStarts.size() - 1; }
    // 0 for lines below 1; the document length for lines past the end.
    uint64_t LineStart(int64_t line) const;
    uint64_t LineOfPosition(uint64_t position) const;
    engine::DiffTextLines& Engine() { return m_engine; }
    int Side() const { return m_side; }

    // Lexer bytes of positions [from, to), appended to `bytes`.
    void AppendBytes(uint64_t from, uint64_t to, std::string& bytes);
    // Styles of positions [from, from + count) from the array, one byte each.
    void SetStyleBytes(uint64_t from, const uint8_t* styles, uint64_t count);
    // Drops the remembered line; called before each slice of work, as the lines may have moved since.
    void Forget() { m_current = nullptr; }
    // Lines were edited from `line` on (the ones before it are as they were): positions are measured
    // again from there to the side's end.
    void MeasureFrom(uint64_t line);

private:
    // Puts the cursor on the position (inside the document).
    void MoveTo(uint64_t position);
    void StyleRun(uint64_t line, uint64_t firstColumn, uint64_t lastColumn, uint8_t style);

    engine::DiffTextLines& m_engine;
    int m_side;
    std::vector<uint64_t> m_lineStarts;
    uint64_t m_line = 0;
    const engine::Line* m_current = nullptr;
};

} // namespace ondrix::konfa
