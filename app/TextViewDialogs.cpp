// The dialogs a text comparison view asks for.
#include "app/TextViewDialogs.h"
#include "app/ShellMenus.h"
#include "foundation/StringIds.h"
#include "settings/SettingIds.h"
#include "ui/framework/UiText.h"

#include "foundation/StringTable.h"
#include "settings/KonfaConfig.h"
#include "ui/mainframe/DialogTexts.h"
#include "ui/mainframe/FileDialogs.h"
#include "ui/mainframe/LanguageDialog.h"
#include "ui/mainframe/SmallDialogs.h"
#include "ui/textview/FilePanel.h"

#include <algorithm>
#include <memory>

namespace ondrix::konfa {

namespace {

// Answers a comparison view's requests for dialogs by running them modally over the view and
// copying accepted values back into the caller's arguments. Find and replace work the other way
// round: the object hands itself to the dialog as its sink, and the dialog calls back to search or
// replace while it is still open. Those callbacks look up the active panel afresh and do nothing
// when there is none. Installation ties the object's lifetime to the view it serves.
TextPosition ToTextPosition(const PanelPosition& p) {
    return TextPosition{p.line, p.column};
}

} // namespace

CTextViewDialogs::CTextViewDialogs(CFileComparisonView& view, CKonfaConfig& config)
    : m_view(view), m_config(config), m_printing(view, config) {}

bool CTextViewDialogs::Print(PrintKind kind) {
    return m_printing.Print(kind);
}

// Path and line ending change only on IDOK. The encoding reference goes straight to the dialog
// function, so this method does not hold back a change to it.
int CTextViewDialogs::ShowSaveFileDialog(const std::u16string& title, std::u16string& path, int& lineEnding,
                                         std::shared_ptr<CharacterEncoding>& encoding, int folderSetting) {
    // A local copy takes the dialog's choice, so cancelling leaves the caller's line ending as it
    // was.
    auto style = static_cast<LineEndingStyle>(lineEnding);
    std::u16string chosen;
    // The namespace must be spelled out: inside the class, the member of the same name hides the
    // free function.
    int answer = konfa::ShowSaveFileDialog(&m_view, DialogTitle(title), path, chosen, style, encoding,
                                           folderSetting, m_config);
    if (answer == IDOK) {
        path = chosen;
        lineEnding = style;
    }
    return answer;
}

// Works like the file variant, but the title and the folder setting are ignored.
int CTextViewDialogs::ShowSaveFileUrlDialog(const std::u16string&, std::u16string& path, int& lineEnding,
                                            std::shared_ptr<CharacterEncoding>& encoding, int) {
    auto style = static_cast<LineEndingStyle>(lineEnding);
    std::u16string chosen;
    int answer = konfa::ShowSaveFileUrlDialog(&m_view, path, chosen, style, encoding, m_config);
    if (answer == IDOK) {
        path = chosen;
        lineEnding = style;
    }
    return answer;
}

// Only the two search options travel back through the request; its text is used to fill the dialog
// and is not updated.
bool CTextViewDialogs::ShowFindDialog(bool replace, FindRequest& request) {
    CFilePanel* panel = m_view.GetActivePanel();
    if (panel == nullptr)
        return false;
    // The dialog windows are destroyed by the toolkit, never on the stack.
    auto run = [&](CFindTextDialog* dialog) {
        dialog->initialText = request.text;
        dialog->matchCase = request.matchCase;
        dialog->wholeWord = request.wholeWord;
        dialog->DoModal();
        // The options are kept whatever the outcome; the search history was kept by the dialog.
        request.matchCase = dialog->matchCase;
        request.wholeWord = dialog->wholeWord;
        // Stored as 0 or 1, so the next search can start from the same options.
        m_config.longs[longsetting::kSearchMatchCase] = dialog->matchCase ? 1 : 0;
        m_config.longs[longsetting::kSearchWholeWord] = dialog->wholeWord ? 1 : 0;
        dialog->Destroy();
    };
    if (!replace) {
        auto* dialog = new CFindTextDialog(&m_view);
        // The sink has to be set before run, which does not return until the dialog closes.
        dialog->sink = this;
        run(dialog);
        return false;
    }
    auto* dialog = new CReplaceTextDialog(&m_view);
    dialog->sink = this;
    dialog->replaceSink = this;
    // The scope is taken before the dialog opens, because searches started from it move the
    // selection.
    dialog->SetScopeRange(
        TextRange{ToTextPosition(panel->GetSelectionStart()), ToTextPosition(panel->GetSelectionEnd())});
    panel->Refresh();
    run(dialog);
    panel->Refresh();
    return false;
}

// The dialog edits its own copy, which must be read before Destroy.
bool CTextViewDialogs::ShowBookmarkCommentDialog(std::u16string& comment) {
    auto* dialog = new CBookmarkComment(&m_view);
    dialog->comment = comment;
    bool ok = dialog->DoModal() == IDOK;
    if (ok)
        comment = dialog->comment;
    dialog->Destroy();
    return ok;
}

bool CTextViewDialogs::ShowGoToLineDialog(int64_t& line) {
    CGotoLineDialog* dialog = CGotoLineDialog::CreateLine(&m_view);
    // The dialog's value is unsigned, so a negative line is raised to 0 first; a plain cast would
    // turn -1 into 18446744073709551615.
    dialog->value = static_cast<uint64_t>(std::max<int64_t>(line, 0));
    bool ok = dialog->DoModal() == IDOK;
    if (ok)
        line = static_cast<int64_t>(dialog->value);
    dialog->Destroy();
    return ok;
}

bool CTextViewDialogs::ShowEncodingDialog(std::shared_ptr<CharacterEncoding>& encoding, bool& allSides) {
    auto* dialog = new CLanguageDialog(&m_view);
    dialog->chosenEncoding = encoding;
    dialog->applyToAll = allSides;
    // OK without a chosen encoding counts as a cancel, and both arguments keep their values.
    bool ok = dialog->DoModal() == IDOK && dialog->chosenEncoding != nullptr;
    if (ok) {
        encoding = dialog->chosenEncoding;
        allSides = dialog->applyToAll;
    }
    dialog->Destroy();
    return ok;
}

bool CTextViewDialogs::FindNext(CFindTextDialog& dialog) {
    CFilePanel* panel = m_view.GetActivePanel();
    return panel != nullptr && panel->FindForward(dialog.GetFindText(), dialog.matchCase, dialog.wholeWord);
}

bool CTextViewDialogs::FindPrevious(CFindTextDialog& dialog) {
    CFilePanel* panel = m_view.GetActivePanel();
    return panel != nullptr && panel->FindBackward(dialog.GetFindText(), dialog.matchCase, dialog.wholeWord);
}

// Returns false without touching the text unless the selection is exactly one match under the
// dialog's current options.
bool CTextViewDialogs::Replace(CReplaceTextDialog& dialog) {
    CFilePanel* panel = m_view.GetActivePanel();
    if (panel == nullptr)
        return false;
    // Only the text a search has just selected is replaced.
    std::u16string text = dialog.GetFindText();
    // The length test comes before the costlier match: for "cat" selected from column 4 to 7, 7 -
    // 4 equals the 3 code units sought. A selection across lines is refused.
    PanelPosition from = panel->GetSelectionStart(), to = panel->GetSelectionEnd();
    if (text.empty() || from.line != to.line ||
        to.column - from.column != static_cast<int64_t>(text.size()) ||
        !CFilePanel::MatchesAt(panel->GetLineText(from.line), static_cast<size_t>(from.column), text,
                               dialog.matchCase, dialog.wholeWord))
        return false;
    std::u16string replacement = dialog.GetReplaceText();
    if (!panel->ReplaceSelection(replacement, Text(stringid::kReplace, u"Replace"), false))
        return false;
    // The caret goes behind the new text: "horse" put in at column 4 gives column 9. As the
    // selection is now empty, a second Replace does nothing until another search selects a match.
    PanelPosition end{from.column + static_cast<int64_t>(replacement.size()), 0, from.line};
    panel->SetSelection(end, end, true, true);
    return true;
}

bool CTextViewDialogs::ReplaceAll(CReplaceTextDialog& dialog) {
    CFilePanel* panel = m_view.GetActivePanel();
    if (panel == nullptr)
        return false;
    // A default range means that no scope was set. The panel gets only this flag, not the range
    // itself.
    bool inSelection = !(dialog.GetScopeRange() == TextRange{});
    return panel->ReplaceAll(dialog.GetFindText(), dialog.GetReplaceText(), dialog.matchCase,
                             dialog.wholeWord, inSelection) > 0;
}

// The view uses one object through two registrations, but only the client object slot deletes it.
// Setting a new client object deletes the previous one, so the dialogs pointer is switched first
// and is not left pointing at a deleted object.
void InstallTextViewDialogs(CFileComparisonView& view, CKonfaConfig& config) {
    auto* dialogs = new CTextViewDialogs(view, config);
    view.SetDialogs(dialogs);
    view.SetShellMenuShower(&ShowShellContextMenu);
    // The view owns its client object and deletes it with itself.
    view.SetClientObject(dialogs);
}

} // namespace ondrix::konfa
