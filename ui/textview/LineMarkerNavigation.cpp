// Moving between marked lines across the panels of a view, and the marker commands over the selected lines.
#include "foundation/MessageFormatter.h"
#include "foundation/StringIds.h"
#include "foundation/StringTable.h"
#include "ui/framework/ApplicationServices.h"
#include "ui/textview/FileComparisonView.h"
#include "ui/textview/FilePanel.h"

// Moving between marked lines across the panels of a view, and the marker commands over the selected lines.

namespace ondrix::konfa {

namespace {

// Searches for runs of marked lines up or down from the caret, and sets or clears the resolved
// mark over the selected lines. A search begins in the panel it is called on and moves round the
// other panels of the view as a ring. It ends with the caret on a marked line, the focus in that
// panel and a status text, or with no hit once the starting panel has been searched a second time.
// Status texts come from the string table, with the English ones here as a fallback.
std::u16string Message(uint32_t id, const char16_t* fallback, const std::u16string& argument = {}) {
    std::u16string text = base::LoadResourceString(id);
    if (text.empty())
        text = fallback;
    return base::MessageFormatter(text).Arg(argument).Str();
}

void ShowStatus(const std::u16string& text) {
    GetApplicationServices().SetMainStatusText(text);
}

} // namespace

std::pair<int64_t, int64_t> CFilePanel::GetSelectedLineRange() const {
    PanelPosition from = GetSelectionStart(), to = GetSelectionEnd();
    int64_t last = to.line;
    if (to.column == 0 && to.line > from.line)
        --last;
    return {from.line, last};
}

void CFilePanel::MarkResolved() {
    if (!HasSideLines())
        return;
    auto [first, last] = GetSelectedLineRange();
    constexpr uint8_t kResolved = 0x40;
    // Works as a toggle: the resolved bit is passed unless all selected lines have it already,
    // then 0. The 0x70 spans the removed, conflict and resolved marks, not the resolved one alone.
    SetMarkers(first, last + 1, AllSelectedLinesHave(kResolved) ? 0 : kResolved, 0x70, false, {});
}

std::u16string CFilePanel::MarkerKindText(uint32_t mask) {
    if (mask == 0x01)
        return Message(stringid::kBookmarkMarker, u"bookmark");
    if (mask == 0x20)
        return Message(stringid::kConflictMarker, u"conflict");
    return Message(stringid::kEditMarker, u"edit");
}

bool CFilePanel::FindNextMarkedLine(uint32_t mask, const std::u16string& kind, CFilePanel* start,
                                    bool wrapped) {
    CFilePanel* panel = this;
    for (;;) {
        if (!panel->HasSideLines())
            return false;
        int64_t from = 0;
        bool inRun = false;
        if (!wrapped) {
            from = panel->m_caret.line + 1;
            // A caret on a marked line is inside a run, and the rest of that run is no hit. With
            // marks on 4 to 6 and 9 and the caret on 4, the search stops at 9.
            inRun = panel->LineHasMarkers(panel->m_caret.line, mask) != 0;
        }
        // The line count is read at every step.
        for (int64_t i = from; i < panel->GetLineCount(panel->m_side); ++i) {
            bool marked = panel->LineHasMarkers(i, mask) != 0;
            if (marked && !inRun) {
                PanelPosition at{0, 0, i};
                panel->SetSelection(at, at, true, true);
                panel->RememberCaretPoint(at);
                panel->SetFocus();
                ShowStatus(Message(stringid::kWentToNextMarker, u"Went to the next %1.", kind));
                return true;
            }
            inRun = inRun && marked;
        }
        panel->Flash();
        ShowStatus(Message(stringid::kNoMarkedLineBelow, u"No marked line found up to the end."));
        // The starting panel gets a second pass over all its lines, which finds marks on the
        // caret's other side. The start passed in must be a panel of this ring, or this end is not
        // reached.
        if (panel == start && wrapped)
            return false;
        int count = m_fileView->GetPanelCount();
        panel = m_fileView->GetFilePanel((panel->m_side + 1) % count);
        wrapped = true;
    }
}

bool CFilePanel::FindPreviousMarkedLine(uint32_t mask, const std::u16string& kind, CFilePanel* start,
                                        bool wrapped) {
    CFilePanel* panel = this;
    for (;;) {
        if (!panel->HasSideLines())
            return false;
        int64_t from = panel->GetLineCount(panel->m_side) - 1;
        bool inRun = false;
        if (!wrapped) {
            from = panel->m_caret.line - 1;
            inRun = panel->LineHasMarkers(panel->m_caret.line, mask) != 0;
        }
        // Going up meets a run at its last line: marks on 4 to 6 and the caret on 9 give 6. The
        // minimum keeps a caret beyond the last line in range.
        for (int64_t i = std::min(from, panel->GetLineCount(panel->m_side) - 1); i >= 0; --i) {
            bool marked = panel->LineHasMarkers(i, mask) != 0;
            if (marked && !inRun) {
                PanelPosition at{0, 0, i};
                panel->SetSelection(at, at, true, true);
                panel->RememberCaretPoint(at);
                panel->SetFocus();
                ShowStatus(Message(stringid::kWentToPreviousMarker, u"Went to the previous %1.", kind));
                return true;
            }
            inRun = inRun && marked;
        }
        panel->Flash();
        ShowStatus(Message(stringid::kNoMarkedLineAbove, u"No marked line found up to the start."));
        if (panel == start && wrapped)
            return false;
        int count = m_fileView->GetPanelCount();
        panel = m_fileView->GetFilePanel(panel->m_side == 0 ? count - 1 : panel->m_side - 1);
        wrapped = true;
    }
}

} // namespace ondrix::konfa
