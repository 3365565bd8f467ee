#include "ui/mainframe/DialogPrompts.h"

#include "ui/mainframe/DialogTexts.h"

#include <wx/msgdlg.h>

namespace ondrix::konfa {

namespace {

constexpr uint32_t kCaption = 166;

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
    wxMessageDialog box(parent, text, MessageText(kCaption), wxOK | wxICON_WARNING);
    box.ShowModal();
}

void SetDialogQuestionAsker(DialogQuestionAsker asker) {
    Asker() = std::move(asker);
}

bool AskDialogQuestion(wxWindow* parent, const wxString& text) {
    if (Asker()) {
        return Asker()(parent, text);
    }
    wxMessageDialog box(parent, text, MessageText(kCaption), wxYES_NO | wxNO_DEFAULT | wxICON_WARNING);
    return box.ShowModal() == wxID_YES;
}

} // namespace ondrix::konfa
