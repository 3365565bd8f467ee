// The program's own lexer for languages defined entirely by word lists.
#pragma once

#include "ui/textview/syntax/LexerCatalogue.h"
#include "ui/textview/syntax/WordList.h"

#include <array>
#include <cstdint>
#include <string_view>

// The program's own lexer for languages defined entirely by word lists: keywords, operators and
// comment delimiters. It walks the document once, byte by byte, and may stop at any position and go on
// later with the same state, so a side can be coloured in slices that add up to the whole pass.

namespace ondrix::konfa {

namespace generic_style {
enum : uint8_t {
    Default = 0,
    BlockComment = 1,
    LineComment = 2,
    Number = 3,
    Keyword = 4,
    Keyword2 = 5,
    String = 6,
    Operator = 7,
    Identifier = 8,
    Keyword3 = 9,
};
}

constexpr int kGenericLanguageId = 999;

class GenericLexer {
public:
    explicit GenericLexer(const WordListTexts& lists);

    // Starts styling [start, start + length) of the document with the initial style (modulo 32).
    void Start(LexerDocument& document, uint64_t start, uint64_t length, int initialStyle);
    // Goes on until the current position reaches `position` (or the end); true once it reached the end
    // and styled the last segment.
    bool RunUntil(uint64_t position);
    // Positions before this carry their final style.
    uint64_t StyledUpTo() const { return m_segmentStart; }
    // Styles the segment still open up to the current position with its state, when that state is one
    // the segment keeps to its end (all but a word, which a word list may restyle), and returns the
    // position before which every style is final.
    uint64_t StyleOpenSegment();
    bool Finished() const { return m_finished; }

    // The index in written order of the longest word of the list that the text at the current position
    // begins with, and its length; -1 and 0 when none does. Past the end the text reads as spaces.
    std::pair<int, size_t> LongestMatch(const WordList& list) const;
    bool MatchHere(std::string_view text) const;

    // The whole pass, as the catalogue calls it.
    static void Colourise(uint64_t start, uint64_t length, int initialStyle, const WordListTexts& lists,
                          LexerDocument& document);
    static LexerRecord Record();

private:
    uint8_t At(uint64_t position) const;
    void Forward();
    void Forward(size_t count);
    // Styles the segment up to the current position with the current state, then takes the new one.
    void SetState(uint8_t state);
    void ChangeState(uint8_t state) { m_state = state; }
    void ClassifyWord();

    std::array<WordList, 8> m_lists;
    bool m_ignoreCase = false;

    LexerDocument* m_document = nullptr;
    uint64_t m_end = 0;
    uint64_t m_position = 0;
    uint64_t m_segmentStart = 0;
    uint8_t m_state = 0;
    uint8_t m_ch = ' ';
    uint8_t m_chNext = ' ';
    bool m_atLineStart = true;
    bool m_atLineEnd = false;
    int m_commentIndex = -1;
    uint8_t m_quote = 0;
    bool m_finished = false;
};

} // namespace ondrix::konfa
