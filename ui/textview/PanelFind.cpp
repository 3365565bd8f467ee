// Finding and replacing text in one file panel.
#include "ui/textview/PanelFind.h"

#include "documents/FileComparisonDoc.h"
#include "documents/TextCommands.h"
#include "documents/TextSearch.h"
#include "foundation/StringIds.h"
#include "foundation/StringTable.h"
#include "ui/framework/ApplicationServices.h"
#include "ui/framework/UiText.h"
#include "ui/textview/FileComparisonView.h"
#include "ui/textview/FilePanel.h"

#include <optional>

namespace ondrix::konfa {

namespace {

// Connects the find dialogs' actions to the text search and the panel's selection. The searches
// start from the caret or selection, and a match is centred, selected and remembered as the new
// caret point, so the next call continues from there. Replacing one match relies on that selection
// and then searches forward. Replacing all sends each match through the document's command manager
// inside one operation. A search without a match ends in a status text and a message box.
TextPosition ToTextPosition(const PanelPosition& position) {
    return {position.line, position.column};
}

PanelPosition ToPanelPosition(const TextPosition& position) {
    // The two position types list their members in a different order, so line and column must be
    // swapped here and not copied across.
    return {position.column, 0, position.line};
}

std::u16string Decimal(int64_t value) {
    std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

} // namespace

std::u16string CPanelFind::GetFindText() const {
    if (!m_panel.HasSideLines())
        return {};
    // A selection over several lines isn't used as search text; the word at the caret is taken
    // instead.
    if (m_panel.HasSelection() && m_panel.GetSelectionStart().line == m_panel.GetSelectionEnd().line)
        return m_panel.GetSelectedText();
    // The word at the caret: back and forward over word characters.
    const std::u16string text = m_panel.GetLineText(m_panel.m_caret.line);
    auto [from, to] = SearchWordAround(text, m_panel.m_caret.column);
    return text.substr(from, to - from);
}

void CPanelFind::NotFound(const std::u16string& text) {
    GetApplicationServices().SetMainStatusText(Text(stringid::kSearchTextNotFound, u"Search text not found"));
    std::u16string message = Text(stringid::kCannotFindText, u"Cannot find the text \"%1\".");
    // The text is put in by one plain replacement, so a "%1" inside the search text itself is not
    // expanded again. A message without the placeholder is shown unchanged.
    size_t at = message.find(u"%1");
    if (at != std::u16string::npos)
        message.replace(at, 2, text);
    GetApplicationServices().ShowMessageBox(message, kIconWarning, stringid::kCannotFindText);
}

// Requires a result that holds a match. The end is computed from the length of the search text, so
// the match is taken to lie within one line: 5 characters found at column 8 select columns 8 to
// 13.
void CPanelFind::SelectFound(const TextFindResult& result, const std::u16string& text) {
    PanelPosition found = ToPanelPosition(*result.found);
    m_panel.CentreLine(found.line, false);
    m_panel.SetSelection(found, {found.column + static_cast<int64_t>(text.size()), 0, found.line}, true,
                         false);
    // Read after SetSelection, so that the remembered point is the caret's new place and not the
    // one before the search.
    m_panel.RememberCaretPoint(m_panel.m_caret);
}

bool CPanelFind::FindForward(const std::u16string& text, bool matchCase, bool wholeWord) {
    if (!m_panel.HasSideLines() || text.empty())
        return false;
    TextFindResult result =
        FindNextText(m_panel.GetSideLines(), text, TextSearchOptions{matchCase, wholeWord},
                     ToTextPosition(m_panel.ClampTextPosition(m_panel.m_caret)));
    // This status is set before the result is tested; when nothing was found, NotFound overwrites
    // it.
    if (!result.wrapped)
        GetApplicationServices().SetMainStatusText(Text(stringid::kFound, u"Found"));
    if (!result.found) {
        NotFound(text);
        return false;
    }
    SelectFound(result, text);
    return true;
}

bool CPanelFind::FindBackward(const std::u16string& text, bool matchCase, bool wholeWord) {
    if (!m_panel.HasSideLines() || text.empty())
        return false;
    // The start of the selection is passed as well as the caret, because after an earlier match
    // the two lie at different ends of the selected text.
    TextFindResult result =
        FindPreviousText(m_panel.GetSideLines(), text, TextSearchOptions{matchCase, wholeWord},
                         ToTextPosition(m_panel.ClampTextPosition(m_panel.GetSelectionStart())),
                         ToTextPosition(m_panel.ClampTextPosition(m_panel.m_caret)));
    GetApplicationServices().SetMainStatusText(
        result.wrapped ? Text(stringid::kNoMarkedLineBelow, u"Searched from the end")
                       : Text(stringid::kFound, u"Found"));
    if (!result.found) {
        NotFound(text);
        return false;
    }
    SelectFound(result, text);
    return true;
}

bool CPanelFind::ReplaceAndFindNext(const std::u16string& text, const std::u16string& replacement,
                                    bool matchCase, bool wholeWord) {
    PanelPosition from = m_panel.GetSelectionStart(), to = m_panel.GetSelectionEnd();
    // Replaces nothing unless the selection is itself a match under the same options. The first
    // call after the user has moved the caret therefore just finds the next match, and a later
    // call replaces it.
    if (IsTextMatch(m_panel.GetSideLines(), ToTextPosition(from), ToTextPosition(to), text,
                    TextSearchOptions{matchCase, wholeWord})) {
        if (!m_panel.ReplaceSelection(replacement, Text(stringid::kReplace, u"Replace"), false))
            return false;
        // The selection collapses to the end of the inserted text so the search goes on behind it.
        // Replacing "a" at column 4 with "aa" continues from column 6 and does not find the new
        // letters.
        PanelPosition end{from.column + static_cast<int64_t>(replacement.size()), 0, from.line};
        m_panel.SetSelection(end, end, true, true);
    }
    return FindForward(text, matchCase, wholeWord);
}

int64_t CPanelFind::ReplaceAll(const std::u16string& text, const std::u16string& replacement, bool matchCase,
                               bool wholeWord, bool inSelection) {
    CFileComparisonView& view = *m_panel.GetFileView();
    CFileComparisonDoc* document = view.GetFileDocument();
    if (document == nullptr || !m_panel.HasSideLines() || text.empty())
        return 0;
    // The whole side is the default range, also when the selection was asked for but there is
    // none.
    PanelPosition from{0, 0, 0}, to = m_panel.GetDocumentEnd();
    if (inSelection && m_panel.HasSelection()) {
        from = m_panel.ClampTextPosition(m_panel.GetSelectionStart());
        to = m_panel.ClampTextPosition(m_panel.GetSelectionEnd());
    }
    // The same question as any edit of a read-only side.
    if (!m_panel.ConfirmEditable())
        return 0;
    const int side = m_panel.GetSide();
    const std::u16string name = Text(stringid::kReplaceAll, u"Replace All");
    auto& commands = document->GetCommandManager();
    // The view follows the replacements once, after the last one.
    commands.BeginOperation(name, name);
    std::optional<CFileComparisonView::EffectHold> hold(std::in_place, view);
    int64_t count = ReplaceAllText(
        m_panel.GetSideLines(), text, replacement, TextSearchOptions{matchCase, wholeWord},
        ToTextPosition(from), ToTextPosition(to), [&](TextPosition at) {
            // The replaced range ends at the match's column plus the length of the search text, on
            // the same line.
            commands.Execute(std::make_unique<CCmdReplaceText>(
                Text(stringid::kReplace, u"Replace"), document, side, replacement, at,
                TextPosition{at.line, at.column + static_cast<int64_t>(text.size())}, kEditedLineMark));
        });
    // The hold is kept in an optional so that it can be released here, before the operation ends,
    // and not at the end of the function.
    hold.reset();
    commands.EndOperation();
    if (count > 0)
        view.ArmPostEditRefresh(side);
    if (count == 0) {
        NotFound(text);
        return 0;
    }
    // The singular has a text of its own without a number, so the placeholder may be absent below.
    std::u16string message = count == 1 ? Text(stringid::kOneOccurrenceReplaced, u"1 occurrence replaced")
                                        : Text(stringid::kOccurrencesReplaced, u"%1 occurrences replaced");
    size_t pos = message.find(u"%1");
    if (pos != std::u16string::npos)
        message.replace(pos, 2, Decimal(count));
    GetApplicationServices().SetMainStatusText(message);
    return count;
}

} // namespace ondrix::konfa
