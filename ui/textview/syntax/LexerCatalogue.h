// What every lexer reads and styles, and the catalogue that names the lexers.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// What every lexer reads and styles, and the catalogue that names the lexers: the program's own generic
// lexer beside the lexers of the editing control.

namespace ondrix::konfa {

// A document as lexers see it: one byte per position, one style byte per position.
class LexerDocument {
public:
    virtual ~LexerDocument() = default;
    virtual uint64_t Length() const = 0;
    // The byte at a position inside [0, Length()).
    virtual uint8_t CharAt(uint64_t position) = 0;
    virtual uint8_t StyleAt(uint64_t position) = 0;
    // Every position in [min(from, to), max(from, to)) gets the style.
    virtual void SetStyles(uint64_t from, uint64_t to, uint8_t style) = 0;
};

// The ten word lists of a lexer, as narrow texts of words cut at white space.
using WordListTexts = std::array<std::string, 10>;

// A lexer that colours a side a few lines at a time on the UI thread and keeps its state between the
// slices, so that the styles after the last slice equal those of one whole pass.
class IncrementalSideLexer {
public:
    virtual ~IncrementalSideLexer() = default;
    virtual uint64_t LineCount() const = 0;
    // Colours on from where the last call stopped, by about `lines` lines.
    virtual void ColourNext(uint64_t lines) = 0;
    // Lines [0, FinalLines()) carry the styles of a whole pass.
    virtual uint64_t FinalLines() const = 0;
    // Colours [first, last) ahead of the whole pass, from a fresh start shortly before them, so that
    // they show colours at once; the whole pass overwrites them when it gets there. A lexer whose
    // whole pass is quick enough may do nothing.
    virtual void ColourProvisionally(uint64_t first, uint64_t last) = 0;
    // The document's lines from `line` on were edited (the lines before it are as they were): colouring
    // goes on from `line` with the state the lexer kept there. False when the lexer kept no such state;
    // the side is then coloured again from its start.
    virtual bool RestartAt(uint64_t line) {
        (void)line;
        return false;
    }
    // The document's lines were replaced by copies without styles (a comparison run again), their texts
    // most likely as they were: the styles the lexer kept are put back where the text is unchanged, and
    // colouring goes on from the first line that differs. False when the lexer kept no styles.
    virtual bool Reload() { return false; }
};

class SideDocument;

struct LexerRecord {
    int languageId = 0;
    std::string name;
    // Styles [start, start + length) of the document in one pass.
    std::function<void(uint64_t start, uint64_t length, int initialStyle, const WordListTexts& lists,
                       LexerDocument& document)>
        colourise;
    std::vector<std::string> wordListDescriptions;
    int styleBits = 5;
    // False for lexers that live in a window and must run on the UI thread.
    bool anyThread = true;
    // A lexer of the side that works in slices; null when the record has none.
    std::function<std::unique_ptr<IncrementalSideLexer>(const WordListTexts& lists, SideDocument& document)>
        makeIncremental;
};

// A fixed number of slots filled at start-up; a registration beyond them is ignored.
class LexerCatalogue {
public:
    static constexpr size_t kSlots = 128;

    // The program's catalogue, with the generic lexer registered.
    static LexerCatalogue& Instance();

    // False when the catalogue is full.
    bool Register(LexerRecord record);
    // The first record whose name equals the name ignoring the case of A to Z; null when none does.
    const LexerRecord* Find(const std::u16string& name) const;
    size_t Count() const { return m_count; }

private:
    std::array<LexerRecord, kSlots> m_records;
    size_t m_count = 0;
};

} // namespace ondrix::konfa
