// The syntax definitions and lexers the text views colour with, shared by every view of the program.
#pragma once

#include "ui/textview/syntax/LexerCatalogue.h"
#include "ui/textview/syntax/Styles.h"

#include <memory>

// The syntax definitions and lexers the text views colour with, shared by every view of the program.

namespace ondrix::konfa {

// The definitions the views colour with: those installed here, else the global resources' own, else
// (no global resources) "highlight.styles" read from the resource folder at the first call. Null when
// that file cannot be read. UI thread only.
std::shared_ptr<Styles> GetTextViewStyles();
// Installs definitions in place of the global resources' (tests, other hosts).
void SetTextViewStyles(std::shared_ptr<Styles> styles);

// The program's lexer catalogue with the editing control's lexers registered (once; the toolkit must have
// started).
LexerCatalogue& GetTextViewLexers();

} // namespace ondrix::konfa
