// Which lexer colours a side and with which word lists, and colouring a comparison's sides in one pass.
#pragma once

#include "engine/text/DiffTextLines.h"
#include "ui/textview/syntax/LexerCatalogue.h"
#include "ui/textview/syntax/SideDocument.h"
#include "ui/textview/syntax/Styles.h"

#include <array>
#include <memory>
#include <string>

// Which lexer colours a side and with which word lists, and colouring a comparison's sides in one pass.

namespace ondrix::konfa {

struct SideLexerChoice {
    const LexerRecord* record = nullptr;
    // The file name that led to the lexer: the side's own, or a neighbour's when its own has none.
    std::u16string chosenName;
    WordListTexts wordLists;
};

// The lexer of the side: its own name first, then the next side's and the one after; no record when
// none of the three selects a lexer of the catalogue.
SideLexerChoice ChooseSideLexer(const Styles& styles, const LexerCatalogue& catalogue,
                                const std::array<std::u16string, 3>& names, int side);

// The names colouring looks up: each side's extension (dot included) or its whole name.
std::array<std::u16string, 3> SideNamesOf(const engine::DiffTextLines& engine);

// Colours one side in one pass with its chosen lexer; nothing when there is none.
void ColouriseSide(const Styles& styles, const LexerCatalogue& catalogue, SideDocument& document,
                   const std::array<std::u16string, 3>& names, int side);

// Colours the three sides in one pass each, as parallel tasks when every chosen lexer may run off the
// UI thread. Nothing happens when `enabled` is false (the SyntaxHighlighting setting).
void PrepareSyntaxColouring(engine::DiffTextLines& engine, const Styles& styles,
                            const LexerCatalogue& catalogue, bool enabled);
// The same with the names the lexers are chosen by given.
void PrepareSyntaxColouring(engine::DiffTextLines& engine, const std::array<std::u16string, 3>& names,
                            const Styles& styles, const LexerCatalogue& catalogue, bool enabled);
// The SyntaxHighlighting setting of the application's settings (on when none are installed).
bool IsSyntaxHighlightingEnabled();

// The lexer that colours a side in slices: the record's own, else one that runs the whole pass on the
// first slice. Null when the side has no lexer.
std::unique_ptr<IncrementalSideLexer> MakeIncrementalSideLexer(const SideLexerChoice& choice,
                                                               SideDocument& document);

} // namespace ondrix::konfa
