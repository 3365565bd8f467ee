// The program's own lexer for languages defined entirely by word lists.
#include "ui/textview/syntax/GenericLexer.h"

#include <algorithm>

namespace ondrix::konfa {

namespace {

// Word lists by role, numbered as the user's definitions number them.
enum List {
    // The numbers index m_lists, which holds eight lists, so the last two of the ten texts handed
    // to the constructor are not read. Reordering the names changes which of the user's lists
    // plays which part.
    Keywords = 0,
    Keywords2,
    Operators,
    LineComments,
    BlockStarts,
    BlockEnds,
    CaseInsensitive,
    Keywords3
};

// Bytes from 0x80 up count as letters, so the placeholder byte 0x80 that stands for a wide
// character carries a word on instead of cutting it.
bool IsWordStart(uint8_t c) {
    return c >= 0x80 || c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsWordCharacter(uint8_t c) {
    return IsWordStart(c) || (c >= '0' && c <= '9');
}

// Letters and dots stay inside a number, so 0x1F and 1.5e3 are each one segment.
bool IsNumberCharacter(uint8_t c) {
    return c == '.' || IsWordCharacter(c);
}

bool IsDigit(uint8_t c) {
    return c >= '0' && c <= '9';
}

constexpr size_t kLongestWord = 255;

} // namespace

GenericLexer::GenericLexer(const WordListTexts& lists) {
    for (size_t i = 0; i < m_lists.size(); ++i) {
        m_lists[i].Set(lists[i]);
    }
    // The seventh list is a switch, not a set of words to colour: the word "true" in it makes
    // delimiters, operators and keywords match without regard to case.
    m_ignoreCase = m_lists[CaseInsensitive].Contains("true", false);
}

// Reading a space past the document's end lets the look-ahead and MatchHere run over the end
// without their own bounds checks.
uint8_t GenericLexer::At(uint64_t position) const {
    return position < m_document->Length() ? m_document->CharAt(position) : ' ';
}

void GenericLexer::Start(LexerDocument& document, uint64_t start, uint64_t length, int initialStyle) {
    m_document = &document;
    m_end = std::min(start + length, document.Length());
    m_position = start;
    m_segmentStart = start;
    // The mask keeps the five style bits that Record() announces.
    m_state = static_cast<uint8_t>(initialStyle & 31);
    m_finished = false;
    // With -1 the closer check in RunUntil is skipped until an opener sets the index.
    m_commentIndex = -1;
    m_quote = 0;
    // CR LF is one line break, so the position between its two bytes is no line start; the one
    // after a lone CR is.
    m_atLineStart = start == 0 || At(start - 1) == '\n' || (At(start - 1) == '\r' && At(start) != '\n');
    if (m_position < m_end) {
        m_ch = At(m_position);
        m_chNext = At(m_position + 1);
        m_atLineEnd = (m_ch == '\r' && m_chNext != '\n') || m_ch == '\n' || m_position >= m_end;
    } else {
        m_ch = ' ';
        m_chNext = ' ';
        m_atLineEnd = true;
    }
}

void GenericLexer::Forward() {
    if (m_position < m_end) {
        // The new position starts a line exactly when the old one ended it, so this must be copied
        // before m_atLineEnd is worked out again.
        m_atLineStart = m_atLineEnd;
        ++m_position;
        m_ch = m_chNext;
        m_chNext = At(m_position + 1);
        m_atLineEnd = (m_ch == '\r' && m_chNext != '\n') || m_ch == '\n' || m_position >= m_end;
    } else {
        m_atLineStart = false;
        m_ch = ' ';
        m_chNext = ' ';
        m_atLineEnd = true;
    }
}

void GenericLexer::Forward(size_t count) {
    for (size_t i = 0; i < count; ++i) {
        Forward();
    }
}

// The bytes passed since the last change get the old state; an empty segment writes nothing.
// ChangeState, by contrast, relabels the whole open segment, because it swaps the state before
// anything is written.
void GenericLexer::SetState(uint8_t state) {
    if (m_position > m_segmentStart) {
        m_document->SetStyles(m_segmentStart, m_position, m_state);
        m_segmentStart = m_position;
    }
    m_state = state;
}

bool GenericLexer::MatchHere(std::string_view text) const {
    for (size_t i = 0; i < text.size(); ++i) {
        uint8_t here = At(m_position + i);
        uint8_t wanted = static_cast<uint8_t>(text[i]);
        if (m_ignoreCase ? ToLowerAscii(here) != ToLowerAscii(wanted) : here != wanted) {
            return false;
        }
    }
    return true;
}

std::pair<int, size_t> GenericLexer::LongestMatch(const WordList& list) const {
    int best = -1;
    size_t bestLength = 0;
    const std::vector<std::string>& words = list.Words();
    for (size_t i = 0; i < words.size(); ++i) {
        // The strict comparison skips empty words, which MatchHere would accept anywhere, and
        // keeps the first of two equally long ones. With "<" and "<=" in the list, the text "<="
        // gives length 2 in either order.
        if (words[i].size() > bestLength && MatchHere(words[i])) {
            best = static_cast<int>(i);
            bestLength = words[i].size();
        }
    }
    return {best, bestLength};
}

// Must run before SetState closes the word, since it only changes the state which that call then
// writes. The lists are tried in a fixed order, so a word in several takes the first one's style.
// A longer word is looked up by its first 255 bytes.
void GenericLexer::ClassifyWord() {
    std::string word;
    for (uint64_t p = m_segmentStart; p < m_position && word.size() < kLongestWord; ++p) {
        word.push_back(static_cast<char>(At(p)));
    }
    if (m_lists[Keywords].Contains(word, m_ignoreCase)) {
        ChangeState(generic_style::Keyword);
    } else if (m_lists[Keywords2].Contains(word, m_ignoreCase)) {
        ChangeState(generic_style::Keyword2);
    } else if (m_lists[Keywords3].Contains(word, m_ignoreCase)) {
        ChangeState(generic_style::Keyword3);
    }
}

bool GenericLexer::RunUntil(uint64_t position) {
    using namespace generic_style;
    // Each round first ends the running state, then may open a new one at the same byte, then
    // steps on. The target is tested once a round, so a long delimiter can carry the lexer past
    // it.
    while (!m_finished && m_position < m_end && m_position < position) {
        // Finish the current state.
        switch (m_state) {
        case BlockComment:
            if (m_commentIndex >= 0 &&
                static_cast<size_t>(m_commentIndex) < m_lists[BlockEnds].Words().size()) {
                // An opener and its closer share an index in their two lists: the first opener is
                // ended by the first closer alone.
                const std::string& closer = m_lists[BlockEnds].Words()[static_cast<size_t>(m_commentIndex)];
                if (MatchHere(closer)) {
                    // Stepping over the closer before the state changes gives it the comment's
                    // style; the byte after it is then examined in this same round.
                    Forward(closer.size());
                    SetState(Default);
                }
            }
            break;
        case LineComment:
            // Waiting for the next line's start keeps the line break itself in the comment's
            // style.
            if (m_atLineStart) {
                SetState(Default);
            }
            break;
        case Number:
            if (m_ch < 0x80 && !IsNumberCharacter(m_ch)) {
                SetState(Default);
            }
            break;
        case String:
            if (m_ch == '\\' && (m_chNext == '"' || m_chNext == '\'' || m_chNext == '\\')) {
                // This skips the backslash and the step at the end of the round skips the escaped
                // character, so an escaped quote does not close the string.
                Forward();
            } else if (m_ch == m_quote) {
                Forward();
                SetState(Default);
            }
            break;
        case Operator:
            // The round that opened the operator already stepped over all of it, so it ends here
            // at once.
            SetState(Default);
            break;
        case Identifier:
            if (m_ch < 0x80 && !IsWordCharacter(m_ch)) {
                ClassifyWord();
                SetState(Default);
            }
            break;
        default:
            break;
        }
        // Decide what starts here.
        if (m_state == Default) {
            // Comment delimiters go before operators, so "(*" opens a comment even when "(" is an
            // operator. Each branch moves length - 1 bytes because the Forward() that ends the
            // round takes the last one.
            if (auto [index, length] = LongestMatch(m_lists[LineComments]); index >= 0) {
                SetState(LineComment);
                Forward(length - 1);
            } else if (auto [opener, openerLength] = LongestMatch(m_lists[BlockStarts]); opener >= 0) {
                SetState(BlockComment);
                m_commentIndex = opener;
                Forward(openerLength - 1);
            } else if (auto [op, opLength] = LongestMatch(m_lists[Operators]); op >= 0) {
                SetState(Operator);
                Forward(opLength - 1);
            } else if (m_ch == '"' || m_ch == '\'') {
                SetState(String);
                // Remembering which quote opened the string lets the other kind stand inside it.
                m_quote = m_ch;
            } else if (IsDigit(m_ch) || (m_ch == '.' && IsDigit(m_chNext))) {
                SetState(Number);
            } else if (IsWordStart(m_ch)) {
                SetState(Identifier);
            }
        }
        Forward();
    }
    if (!m_finished && m_position >= m_end) {
        // Setting the same state again writes out the last open segment.
        SetState(m_state);
        m_finished = true;
    }
    return m_finished;
}

uint64_t GenericLexer::StyleOpenSegment() {
    if (m_finished || m_state == generic_style::Identifier) {
        return m_segmentStart;
    }
    // m_segmentStart stays put, so the segment is written again in full when its state ends. For
    // an open word nothing is written and its start is returned, since ClassifyWord may still
    // change its style.
    if (m_position > m_segmentStart) {
        m_document->SetStyles(m_segmentStart, m_position, m_state);
    }
    return m_position;
}

void GenericLexer::Colourise(uint64_t start, uint64_t length, int initialStyle, const WordListTexts& lists,
                             LexerDocument& document) {
    GenericLexer lexer(lists);
    lexer.Start(document, start, length, initialStyle);
    lexer.RunUntil(start + length);
}

} // namespace ondrix::konfa
