// Tab and block indent of the selected lines, and decoding a side again.
#include "documents/FileComparisonDoc.h"
#include "documents/KonfaCommandManager.h"
#include "engine/text/DiffTextLines.h"
#include "foundation/CharacterEncoding.h"
#include "foundation/StringIds.h"
#include "foundation/StringTable.h"
#include "settings/KonfaConfig.h"
#include "settings/SettingIds.h"
#include "ui/framework/UiText.h"
#include "ui/textview/FileComparisonView.h"
#include "ui/textview/FilePanel.h"

#include <wx/utils.h>

#include <algorithm>

// Tab and block indent of the selected lines, and decoding a side again with another encoding.

namespace ondrix::konfa {

namespace {

// The column after a leading white-space character that starts at the column.
int64_t AdvanceColumn(char16_t c, int64_t column, int64_t tabWidth) {
    return c == u'\t' ? (column / tabWidth + 1) * tabWidth : column + 1;
}

} // namespace

void CFilePanel::GetSelectedLines(int64_t& first, int64_t& last) const {
    PanelPosition start = GetSelectionStart(), end = GetSelectionEnd();
    first = start.line;
    last = end.line;
    if (end.column == 0 && end.line > start.line)
        --last;
}

void CFilePanel::TypeTab(bool shift) {
    if (!HasEngineResult())
        return;
    if (HasSelection() && GetSelectionStart().line != GetSelectionEnd().line) {
        int64_t first = 0, last = 0;
        GetSelectedLines(first, last);
        IndentLines(first, last, !shift);
        return;
    }
    TypeText(u"\t");
}

void CFilePanel::OnCtrlTab() {
    // A tab even where the Tab key moves the focus.
    TypeTab(wxGetKeyState(WXK_SHIFT));
}

void CFilePanel::IndentSelectedLines(bool indent) {
    if (!HasSideLines())
        return;
    int64_t first = 0, last = 0;
    GetSelectedLines(first, last);
    IndentLines(first, last, indent);
}

void CFilePanel::IndentLines(int64_t first, int64_t last, bool indent) {
    const int64_t count = GetLineCount(m_side);
    if (!HasEngineResult() || first < 0 || first > last || last >= count)
        return;
    const CKonfaConfig& config = m_fileView->GetConfig();
    const int64_t tabWidth = std::max<int64_t>(kMinimumTabWidth, config.longs[longsetting::kTabExpandVal]);
    const int64_t block = std::max<int64_t>(0, config.longs[longsetting::kBlockIndent]);
    std::u16string replacement;
    bool changed = false;
    size_t lastBodyLength = 0;
    for (int64_t line = first; line <= last; ++line) {
        const engine::Line* l = GetLine(line);
        if (l == nullptr)
            return;
        const std::u16string full = l->text.str();
        const std::u16string body = GetLineText(line);
        size_t lead = 0;
        int64_t width = 0;
        while (lead < body.size() && (body[lead] == u' ' || body[lead] == u'\t'))
            width = AdvanceColumn(body[lead++], width, tabWidth);
        const int64_t newWidth = indent ? width + block : width - std::min(block, width);
        changed |= newWidth != width;
        // The old white space is kept as far as it fits; a tab is never split.
        const int64_t keepUpTo = std::min(width, newWidth);
        size_t kept = 0;
        int64_t column = 0;
        while (kept < lead) {
            int64_t next = AdvanceColumn(body[kept], column, tabWidth);
            if (next > keepUpTo)
                break;
            column = next;
            ++kept;
        }
        replacement.append(body, 0, kept);
        replacement.append(static_cast<size_t>(newWidth - column), u' ');
        replacement.append(body, lead, std::u16string::npos);
        if (line < last)
            replacement.append(full, body.size(), std::u16string::npos);
        else
            lastBodyLength = body.size();
    }
    if (!changed)
        return;
    // The whole block is one replacement; every line keeps its own ending.
    const PanelPosition anchor = m_anchor, caret = m_caret;
    m_anchor = {0, 0, first};
    m_caret = {static_cast<int64_t>(lastBodyLength), 0, last};
    if (!ReplaceSelection(replacement, Text(stringid::kIndent, u"Indent"), false)) {
        // Refused: the selection stays as the user left it.
        m_anchor = anchor;
        m_caret = caret;
        return;
    }
    PanelPosition end = last + 1 < GetLineCount(m_side) ? PanelPosition{0, 0, last + 1} : GetLineEnd(last);
    SetSelection({0, 0, first}, end, true, true);
}

void CFilePanel::OnEditLanguage() {
    CFileComparisonDoc* document = m_fileView->GetFileDocument();
    ITextViewDialogs* dialogs = m_fileView->GetDialogs();
    if (document == nullptr || dialogs == nullptr || !HasSideLines())
        return;
    std::shared_ptr<CharacterEncoding> encoding = document->GetSideEncoding(m_side);
    bool allSides = false;
    if (!dialogs->ShowEncodingDialog(encoding, allSides) || !encoding)
        return;
    const std::u16string name = Text(stringid::kChangeEncodingCommand, u"Change Encoding");
    auto& commands = document->GetCommandManager();
    commands.BeginOperation(name, name);
    // Every shown side with the all-sides choice: a side the window does not show has no file to change.
    for (int side = 0; side < m_fileView->GetPanelCount(); ++side) {
        if (!allSides && side != m_side)
            continue;
        document->ChangeEncoding(encoding, side);
        m_fileView->SetPanelPathBarContext(side, m_fileView->GetPathFieldText(side), encoding->codePage);
    }
    commands.EndOperation();
}

} // namespace ondrix::konfa
