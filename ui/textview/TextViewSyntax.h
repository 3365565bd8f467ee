#pragma once

#include "ui/textview/syntax/LexerCatalogue.h"
#include "ui/textview/syntax/Styles.h"

#include <memory>

// The syntax definitions and lexers the text views colour with, shared by every view of the program.

namespace ondrix::konfa {

// The installed definitions; the first call without any reads "highlight.styles" from the resource folder.
// Null when that file cannot be read. UI thread only.
std::shared_ptr<Styles> GetTextViewStyles();
// Installs the definitions the views colour with (the application after reading its settings, tests).
void SetTextViewStyles(std::shared_ptr<Styles> styles);

// The program's lexer catalogue with the editing control's lexers registered (once; the toolkit must have
// started).
LexerCatalogue& GetTextViewLexers();

} // namespace ondrix::konfa
