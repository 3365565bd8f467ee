// The short messages the common dialogs put to the user while they stay open.
#pragma once

#include <functional>

#include <wx/string.h>

class wxWindow;

// The short messages the common dialogs put to the user while they stay open (a value out of range, a file
// that does not exist, whether to replace a file). Tests install their own answerers to see what was said.

namespace ondrix::konfa {

using DialogMessageShower = std::function<void(wxWindow* parent, const wxString& text)>;
void SetDialogMessageShower(DialogMessageShower shower);
// Shows the text with an OK button and waits for it.
void ShowDialogMessage(wxWindow* parent, const wxString& text);

using DialogQuestionAsker = std::function<bool(wxWindow* parent, const wxString& text)>;
void SetDialogQuestionAsker(DialogQuestionAsker asker);
// Asks a question with Yes and No (No the default); true for Yes.
bool AskDialogQuestion(wxWindow* parent, const wxString& text);

} // namespace ondrix::konfa
