// The lexers of the toolkit's editing control, run on a hidden control on the UI thread.
#pragma once

#include "ui/textview/syntax/LexerCatalogue.h"

#include <memory>
#include <string>
#include <vector>

class wxStyledTextCtrl;
class wxFrame;

// The lexers of the toolkit's editing control, run on a hidden control on the UI thread. The control is
// fed one byte per text position (as SideDocument reads them) and its styles are copied back into the
// lines, so positions match one to one.

namespace ondrix::konfa {

// One hidden editing control set up for one lexer and its word lists.
class HiddenLexerControl {
public:
    HiddenLexerControl(const std::string& lexerName, const WordListTexts& lists);
    ~HiddenLexerControl();
    HiddenLexerControl(const HiddenLexerControl&) = delete;
    HiddenLexerControl& operator=(const HiddenLexerControl&) = delete;

    // False when the control knows no lexer of that name.
    bool HasLexer() const { return m_hasLexer; }
    void Clear();
    // Makes room for that many bytes at once, so that appending never moves the text already there.
    void Reserve(uint64_t bytes);
    void Append(const std::string& bytes);
    // Takes out the text from the position to the end; the styles and line states before it stay.
    void DeleteFrom(int64_t position);
    int64_t Length() const;
    // Styles [start, end) of the control's text, as the lexer would when the text is edited there.
    void Colourise(int64_t start, int64_t end);
    // The style bytes of [start, end).
    std::vector<uint8_t> StylesOf(int64_t start, int64_t end) const;
    // The text bytes of [start, end).
    std::string TextOf(int64_t start, int64_t end) const;

private:
    wxFrame* m_frame = nullptr;
    wxStyledTextCtrl* m_control = nullptr;
    bool m_hasLexer = false;
};

// The lexer names the program registers, in catalogue order.
const std::vector<std::string>& EditingControlLexerNames();

// Registers every lexer of EditingControlLexerNames that the control knows. Needs the started toolkit;
// call once on the UI thread at start-up.
void RegisterEditingControlLexers(LexerCatalogue& catalogue);

// A lexer of the control that colours a side in slices. Exposed for tests and benchmarks: `lookahead`
// lines are fed beyond each slice's end so that the lexer sees what follows.
std::unique_ptr<IncrementalSideLexer> MakeEditingControlSideLexer(const std::string& lexerName,
                                                                  const WordListTexts& lists,
                                                                  SideDocument& document,
                                                                  uint64_t lookahead = 64);

} // namespace ondrix::konfa
