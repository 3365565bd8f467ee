// The line markers of one file panel: bookmarks and marks, and moving between marked lines.
#include "ui/textview/PanelMarkers.h"

#include "documents/FileComparisonDoc.h"
#include "documents/TextCommands.h"
#include "foundation/MessageFormatter.h"
#include "foundation/StringIds.h"
#include "foundation/StringTable.h"
#include "ui/framework/ApplicationServices.h"
#include "ui/textview/ConflictRuns.h"
#include "ui/textview/FileComparisonView.h"
#include "ui/textview/FilePanel.h"
#include "ui/textview/LineMarks.h"

#include <algorithm>

// The bookmark and mark commands over the selected lines, and moving between marked lines across the panels
// of a view. The marker menu and the marker tip are in LineMarkerMenu.cpp.

namespace ondrix::konfa {

namespace {

// Sets and clears mark bits on the selected lines through undoable document commands, and moves
// the caret between marked lines. Every change goes through SetMarkers, which takes a half-open
// line range and a mask of the bits to touch. Toggling first asks whether all selected lines
// already have the bits. Moving treats neighbouring marked lines as one run and continues into the
// view's other panels until it is back at the starting one. Reaching a conflict also scrolls the
// panels so that the conflict can be seen whole.
constexpr uint32_t kFoundNext = 441;
constexpr uint32_t kFoundPrevious = 442;
constexpr uint32_t kNoneAbove = 552;
constexpr uint32_t kNoneBelow = 553;

std::u16string Message(uint32_t id, const char16_t* fallback, const std::u16string& argument = {}) {
    // An empty entry in the string table counts as missing and gives way to the built-in text.
    std::u16string text = base::LoadResourceString(id);
    if (text.empty())
        text = fallback;
    return base::MessageFormatter(text).Arg(argument).Str();
}

void ShowStatus(const std::u16string& text) {
    GetApplicationServices().SetMainStatusText(text);
}

} // namespace

// The range excludes `to`, so callers with an inclusive last line pass last + 1. Bits of `value`
// outside `mask` are dropped, which means that a value of 0 asks for the masked bits to be
// cleared.
void CPanelMarkers::SetMarkers(int64_t from, int64_t to, uint8_t value, uint8_t mask, bool setComment,
                               const std::u16string& comment) {
    CFileComparisonDoc* document = m_panel.GetFileView()->GetFileDocument();
    if (document == nullptr || !m_panel.HasSideLines())
        return;
    document->GetCommandManager().Execute(std::make_unique<CCmdSetBookmark>(
        document, m_panel.GetSide(), from, to, value & mask, mask, setComment, comment));
}

bool CPanelMarkers::AllSelectedLinesHave(uint8_t mask) const {
    PanelPosition from = m_panel.GetSelectionStart(), to = m_panel.GetSelectionEnd();
    int64_t last = to.line;
    if (to.column == 0 && to.line > from.line)
        --last;
    for (int64_t line = from.line; line <= last; ++line) {
        const engine::Line* l = m_panel.GetLine(line);
        // Every bit of the mask must be present, and a missing line counts as unmarked.
        if (l == nullptr || (l->GetBookmark().GetType() & mask) != mask)
            return false;
    }
    return true;
}

void CPanelMarkers::ToggleMarks(uint8_t mask) {
    if (!m_panel.HasSideLines())
        return;
    PanelPosition from = m_panel.GetSelectionStart(), to = m_panel.GetSelectionEnd();
    int64_t last = to.line;
    if (to.column == 0 && to.line > from.line)
        --last;
    // A mixed selection is marked completely first: with two of three lines marked, one call marks
    // all three and the next clears them.
    bool set = !AllSelectedLinesHave(mask);
    SetMarkers(from.line, last + 1, set ? mask : 0, mask, false, {});
}

void CPanelMarkers::EditBookmarkComment() {
    ITextViewDialogs* dialogs = m_panel.GetFileView()->GetDialogs();
    if (!m_panel.HasSideLines() || dialogs == nullptr)
        return;
    auto [first, last] = GetSelectedLineRange();
    // The first comment among the selected lines is the one edited; every selected line gets it.
    std::u16string comment;
    for (int64_t line = first; line <= last && comment.empty(); ++line)
        comment = GetMarkerComment(line);
    // Cancelling the dialog leaves both marks and comments as they were. Confirming also bookmarks
    // every selected line, even those that had no bookmark before.
    if (!dialogs->ShowBookmarkCommentDialog(comment))
        return;
    SetMarkers(first, last + 1, kBookmarkMark, kBookmarkMark, true, comment);
}

void CPanelMarkers::ToggleBookmark() {
    if (!m_panel.HasSideLines())
        return;
    PanelPosition from = m_panel.GetSelectionStart(), to = m_panel.GetSelectionEnd();
    int64_t last = to.line;
    if (to.column == 0 && to.line > from.line)
        --last;
    bool set = !AllSelectedLinesHave(kBookmarkMark);
    SetMarkers(from.line, last + 1, set ? kBookmarkMark : 0, kBookmarkMark, false, {});
}

void CPanelMarkers::DeleteBookmarks() {
    // Only the user's bookmarks go; merge, edit and conflict marks stay.
    if (m_panel.HasSideLines())
        SetMarkers(0, m_panel.GetLineCount(m_panel.GetSide()), 0, kBookmarkMark, false, {});
}

// Both ends are inclusive, with the same treatment of a selection that ends at column 0 as in
// AllSelectedLinesHave.
std::pair<int64_t, int64_t> CPanelMarkers::GetSelectedLineRange() const {
    PanelPosition from = m_panel.GetSelectionStart(), to = m_panel.GetSelectionEnd();
    int64_t last = to.line;
    if (to.column == 0 && to.line > from.line)
        --last;
    return {from.line, last};
}

void CPanelMarkers::MarkResolved() {
    if (!m_panel.HasSideLines())
        return;
    auto [first, last] = GetSelectedLineRange();
    constexpr uint8_t kResolved = 0x40;
    const bool resolving = !AllSelectedLinesHave(kResolved);
    CFileComparisonView* view = m_panel.GetFileView();
    CFileComparisonDoc* document = view->GetFileDocument();
    const engine::DiffTextLines* result = view->GetResult();
    // A conflict the selection touches is resolved whole, on every side that marks it.
    std::array<std::vector<ConflictRun>, 3> conflicts;
    // Runs are looked up just when resolving; taking the resolved mark away affects the selected
    // lines alone.
    if (resolving && document != nullptr && result != nullptr)
        conflicts = FindConflictRunsAcrossSides(*result, *view, view->GetPanelCount(), m_panel.GetSide(),
                                                first, last);
    if (!HoldsConflictRuns(conflicts)) {
        // The mask 0x70 spans 0x10, 0x20 and 0x40, so setting 0x40 also clears the other two,
        // among them the conflict bit 0x20. Taking the mark back clears all three and does not
        // bring the conflict mark back.
        SetMarkers(first, last + 1, resolving ? kResolved : 0, 0x70, false, {});
        return;
    }
    // The document is known to exist here, because runs are looked up only when it does. The
    // operation joins the selected lines and the conflict's lines on all sides into one undo step.
    auto& commands = document->GetCommandManager();
    const std::u16string name = base::LoadResourceString(stringid::kBookmark);
    commands.BeginOperation(name, name);
    SetMarkers(first, last + 1, kResolved, 0x70, false, {});
    MarkConflictRunsResolved(*document, conflicts);
    commands.EndOperation();
}

// The mask is compared as a whole, so a combination of bits is named as an edit.
std::u16string CPanelMarkers::MarkerKindText(uint32_t mask) {
    if (mask == 0x01)
        return Message(stringid::kBookmarkMarker, u"bookmark");
    if (mask == 0x20)
        return Message(stringid::kConflictMarker, u"conflict");
    return Message(stringid::kEditMarker, u"edit");
}

bool CPanelMarkers::GoToMarkedLine(bool forward, uint8_t mask) {
    std::u16string kind = MarkerKindText(mask);
    return forward ? FindNextMarkedLine(mask, kind, &m_panel, false)
                   : FindPreviousMarkedLine(mask, kind, &m_panel, false);
}

// Walks the panels from this one rightwards and round again, for example 1, 2, 0, 1 with three
// panels. `start` is where the search gives up: its second visit covers all its lines from the
// top, so marks above the caret and the caret's own run can still be found. A panel without lines
// ends the search.
bool CPanelMarkers::FindNextMarkedLine(uint32_t mask, const std::u16string& kind, CFilePanel* start,
                                       bool wrapped) {
    CFileComparisonView* view = m_panel.GetFileView();
    CFilePanel* panel = &m_panel;
    for (;;) {
        if (!panel->HasSideLines())
            return false;
        int64_t from = 0;
        bool inRun = false;
        if (!wrapped) {
            from = panel->m_caret.line + 1;
            inRun = panel->LineHasMarkers(panel->m_caret.line, mask) != 0;
        }
        // The line count is read at every step.
        for (int64_t i = from; i < panel->GetLineCount(panel->m_side); ++i) {
            bool marked = panel->LineHasMarkers(i, mask) != 0;
            if (marked && !inRun) {
                MoveCaretToMarkedLine(panel, i, mask);
                ShowStatus(Message(stringid::kWentToNextMarker, u"Went to the next %1.", kind));
                return true;
            }
            // The first unmarked line ends the caret's run; from then on any marked line is a
            // target.
            inRun = inRun && marked;
        }
        panel->Flash();
        // Shown each time a panel is exhausted; a match in a later panel replaces this text.
        ShowStatus(Message(stringid::kNoMarkedLineBelow, u"No marked line found up to the end."));
        if (panel == start && wrapped)
            return false;
        int count = view->GetPanelCount();
        panel = view->GetFilePanel((panel->m_side + 1) % count);
        wrapped = true;
    }
}

void CPanelMarkers::MoveCaretToMarkedLine(CFilePanel* panel, int64_t line, uint32_t mask) {
    PanelPosition at{0, 0, line};
    panel->SetSelection(at, at, true, true);
    panel->RememberCaretPoint(at);
    // The line may be in another panel than the one the search began in, so the keyboard focus
    // moves along.
    panel->SetFocus();
    if (mask == kConflictLineMark)
        ShowConflictWhole(panel, line);
}

void CPanelMarkers::ShowConflictWhole(CFilePanel* panel, int64_t line) {
    CFileComparisonView* view = panel->GetFileView();
    const engine::DiffTextLines* result = view->GetResult();
    if (result == nullptr)
        return;
    const std::array<std::vector<ConflictRun>, 3> runs =
        FindConflictRunsAcrossSides(*result, *view, view->GetPanelCount(), panel->GetSide(), line, line);
    // The y at which the panel shows the lines [begin, end) whole and in its middle, or from their start.
    auto placing = [](CFilePanel* shown, const ConflictRun& run) {
        const int top = shown->GetLineTop(static_cast<int64_t>(run.begin));
        // The run's end is exclusive, so the top of that line is the bottom edge of the run.
        const int bottom = shown->GetLineTop(static_cast<int64_t>(run.end));
        const int height = shown->GetClientSize().GetHeight();
        // A run from 300 to 360 in a panel 200 high scrolls to (300 + 360 - 200) / 2 = 230,
        // leaving 70 above and below. Near the start of the file the result is held at 0.
        return bottom - top >= height ? top : std::max(0, (top + bottom - height) / 2);
    };
    const auto& own = runs[static_cast<size_t>(panel->GetSide())];
    if (own.empty())
        return;
    // The panel takes its neighbours along; those that still miss a part of the conflict move on their own.
    panel->ScrollTo(panel->GetScrollX(), placing(panel, own.front()), CScrollingPanel::kLinked);
    for (int side = 0; side < view->GetPanelCount(); ++side) {
        CFilePanel* other = view->GetFilePanel(side);
        const auto& parts = runs[static_cast<size_t>(side)];
        if (other == nullptr || other == panel || parts.empty())
            continue;
        // A side can hold the conflict in several runs; they are treated as one stretch from the
        // first begin to the last end, including the lines between.
        const ConflictRun whole{parts.front().begin, parts.back().end};
        const int top = other->GetLineTop(static_cast<int64_t>(whole.begin));
        const int bottom = other->GetLineTop(static_cast<int64_t>(whole.end));
        const int shownTop = other->GetScrollY();
        const int shownBottom = shownTop + other->GetClientSize().GetHeight();
        const bool fits = bottom - top <= shownBottom - shownTop;
        // A stretch that fits moves the panel only if part of it is out of view; one that is too
        // tall must have its first line at the top edge.
        if (fits ? top < shownTop || bottom > shownBottom : top != shownTop)
            other->ScrollTo(other->GetScrollX(), placing(other, whole), 0);
    }
    view->InvalidateLinkingWindows(false);
}

bool CPanelMarkers::FindPreviousMarkedLine(uint32_t mask, const std::u16string& kind, CFilePanel* start,
                                           bool wrapped) {
    CFileComparisonView* view = m_panel.GetFileView();
    CFilePanel* panel = &m_panel;
    for (;;) {
        if (!panel->HasSideLines())
            return false;
        int64_t from = panel->GetLineCount(panel->m_side) - 1;
        bool inRun = false;
        if (!wrapped) {
            from = panel->m_caret.line - 1;
            inRun = panel->LineHasMarkers(panel->m_caret.line, mask) != 0;
        }
        // The start is limited to the last existing line, in case the caret lies beyond the end;
        // an empty panel gives -1 and the loop does not run.
        for (int64_t i = std::min(from, panel->GetLineCount(panel->m_side) - 1); i >= 0; --i) {
            bool marked = panel->LineHasMarkers(i, mask) != 0;
            if (marked && !inRun) {
                MoveCaretToMarkedLine(panel, i, mask);
                ShowStatus(Message(stringid::kWentToPreviousMarker, u"Went to the previous %1.", kind));
                return true;
            }
            inRun = inRun && marked;
        }
        panel->Flash();
        ShowStatus(Message(stringid::kNoMarkedLineAbove, u"No marked line found up to the start."));
        if (panel == start && wrapped)
            return false;
        int count = view->GetPanelCount();
        panel = view->GetFilePanel(panel->m_side == 0 ? count - 1 : panel->m_side - 1);
        wrapped = true;
    }
}

} // namespace ondrix::konfa
