// The short messages the common dialogs put to the user while they stay open.
#include "ui/mainframe/DialogPrompts.h"

#include "ui/mainframe/DialogTexts.h"
#include "ui/mainframe/MessageBox.h"

namespace ondrix::konfa {

namespace {

// Sends the common dialogs' warnings and questions to a replaceable function or, while none is
// set, to a message box. Each function sits in a function-local static, so it exists from its
// first use, and setting an empty function brings the message box back.
DialogMessageShower& Shower() {
    static DialogMessageShower shower;
    return shower;
}

DialogQuestionAsker& Asker() {
    static DialogQuestionAsker asker;
    return asker;
}

} // namespace

void SetDialogMessageShower(DialogMessageShower shower) {
    Shower() = std::move(shower);
}

void ShowDialogMessage(wxWindow* parent, const wxString& text) {
    if (Shower()) {
        Shower()(parent, text);
        return;
    }
    ShowMessageBox(parent, text, MB_OK | MB_ICONWARNING);
}

void SetDialogQuestionAsker(DialogQuestionAsker asker) {
    Asker() = std::move(asker);
}

bool AskDialogQuestion(wxWindow* parent, const wxString& text) {
    if (Asker()) {
        return Asker()(parent, text);
    }
    // Closing the box counts as No, because only IDYES gives true.
    return ShowMessageBox(parent, text, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
}

} // namespace ondrix::konfa
