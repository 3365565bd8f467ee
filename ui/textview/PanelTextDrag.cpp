// Dragging text out of a file panel and dropping text or files onto it.
#include "ui/textview/PanelTextDrag.h"

#include "documents/FileComparisonDoc.h"
#include "documents/TextCommands.h"
#include "foundation/StringIds.h"
#include "foundation/StringTable.h"
#include "platform/Utf.h"
#include "ui/framework/ClipboardText.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/UiText.h"
#include "ui/textview/FileComparisonView.h"
#include "ui/textview/FilePanel.h"

#include <wx/dataobj.h>
#include <wx/dnd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace ondrix::konfa {

namespace {

// Where a position moves when text is inserted at a point before or at it.
PanelPosition ShiftByInsertion(PanelPosition position, PanelPosition at, const std::u16string& text) {
    // Text dropped earlier in the document pushes the dragged range along, while a position ahead
    // of the insertion point keeps its place.
    if (PositionLess(position, at))
        return position;
    std::vector<std::u16string> lines;
    SplitIntoLines(lines, text);
    // Counts the lines the text adds: "x\nyz" splits into two lines and adds 1. A break at the
    // very end is counted on its own, and the last line then has length 0.
    int64_t added = lines.empty() ? 0 : static_cast<int64_t>(lines.size()) - 1;
    bool endsWithBreak = !text.empty() && (text.back() == u'\n' || text.back() == u'\r');
    if (endsWithBreak)
        ++added;
    int64_t lastLength = endsWithBreak || lines.empty() ? 0 : static_cast<int64_t>(lines.back().size());
    if (position.line == at.line) {
        position.column =
            added == 0 ? position.column + lastLength : lastLength + (position.column - at.column);
    }
    position.line += added;
    return position;
}

// The drop target of a file panel: text goes into the panel, files open a comparison.
class PanelDropTarget : public wxDropTarget {
public:
    explicit PanelDropTarget(CFilePanel& panel) : m_panel(panel) {
        auto* composite = new wxDataObjectComposite;
        m_own = new wxCustomDataObject(KonfaUnicodeTextFormat());
        m_text = new wxTextDataObject;
        m_files = new wxFileDataObject;
        // The own format is added as the preferred one. The composite owns its three parts and the
        // drop target owns the composite, so the member pointers are borrowed and must not be
        // deleted here.
        composite->Add(m_own, true);
        composite->Add(m_text);
        composite->Add(m_files);
        SetDataObject(composite);
    }
    wxDragResult OnDragOver(wxCoord x, wxCoord y, wxDragResult def) override {
        m_panel.DragScroll(x, y);
        return def;
    }
    wxDragResult OnData(wxCoord x, wxCoord y, wxDragResult def) override {
        // GetData fills the data object, so it has to succeed before the received format or any of
        // the parts is read.
        if (!GetData())
            return wxDragNone;
        auto* composite = static_cast<wxDataObjectComposite*>(GetDataObject());
        if (composite->GetReceivedFormat() == wxDataFormat(wxDF_FILENAME)) {
            std::vector<std::u16string> paths;
            for (const wxString& name : m_files->GetFilenames()) {
                const wxScopedCharBuffer utf8 = name.utf8_str();
                paths.push_back(platform::Utf8ToUtf16(std::string(utf8.data(), utf8.length())));
            }
            return m_panel.OnDropData(paths) ? wxDragCopy : wxDragNone;
        }
        std::u16string dropped;
        if (composite->GetReceivedFormat() == KonfaUnicodeTextFormat()) {
            // The program's own form: the text with the line endings of the side it came from.
            dropped = GlobalMemoryToString(
                std::string(static_cast<const char*>(m_own->GetData()), m_own->GetSize()), true);
        } else {
            const wxString text = m_text->GetText();
            const wxScopedCharBuffer utf8 = text.utf8_str();
            dropped = platform::Utf8ToUtf16(std::string(utf8.data(), utf8.length()));
        }
        // A refused drop reports wxDragNone, so a drag that started in a panel does not go on to
        // remove its text.
        return m_panel.DropText(x, y, dropped) ? def : wxDragNone;
    }

private:
    CFilePanel& m_panel;
    wxCustomDataObject* m_own;
    wxTextDataObject* m_text;
    wxFileDataObject* m_files;
};

} // namespace

wxDropTarget* CPanelTextDrag::MakeDropTarget() {
    return new PanelDropTarget(m_panel);
}

bool CPanelTextDrag::IsPointInSelection(int x, int y) {
    PanelPosition from = m_panel.GetSelectionStart(), to = m_panel.GetSelectionEnd();
    PanelPosition at = m_panel.PositionFromClientPoint(x, y);
    if (m_panel.IsInMargin(x))
        return false;
    // The range is half open: with columns 3 to 7 selected, column 3 is inside and column 7 is
    // not, so a press right at the end starts no drag.
    return !PositionLess(at, from) && PositionLess(at, to);
}

bool CPanelTextDrag::Press(int x, int y, bool shift) {
    if (!shift && m_panel.HasSelection() && IsPointInSelection(x, y)) {
        // A press on the selection may start a drag; the caret stays until the button is released.
        m_dragPending = true;
        m_dragStart = wxPoint(x, y);
        return true;
    }
    return false;
}

void CPanelTextDrag::Release(int x, int y) {
    if (m_dragPending) {
        // A click on the selection without a drag places the caret there.
        m_dragPending = false;
        m_panel.PlaceCaretAtPoint(x, y, false);
    }
}

void CPanelTextDrag::Motion(wxMouseEvent& event) {
    if (!m_dragPending)
        return;
    // The button came up without Release being called here, so the pending press is dropped and
    // the caret is left alone.
    if (!event.LeftIsDown()) {
        m_dragPending = false;
        return;
    }
    wxPoint delta = event.GetPosition() - m_dragStart;
    int threshold = std::max(4, ScaleSize(4));
    if (std::abs(delta.x) > threshold || std::abs(delta.y) > threshold) {
        // Cleared before the drag starts, so that a later Release does not also place the caret.
        m_dragPending = false;
        StartTextDrag();
    }
}

void CPanelTextDrag::BeginTextDrag() {
    CFileComparisonDoc* document = m_panel.GetFileView()->GetFileDocument();
    if (document == nullptr)
        return;
    m_dragging = true;
    m_droppedHere = false;
    // The range is remembered now because a drop into this panel changes the selection before the
    // move removes the text.
    m_dragFrom = m_panel.GetSelectionStart();
    m_dragTo = m_panel.GetSelectionEnd();
    const std::u16string name = Text(stringid::kDragAndDrop, u"Drag and Drop");
    // Opens the operation that groups the insertion and the removal; EndTextDrag has to close it,
    // whether or not anything moved.
    document->GetCommandManager().BeginOperation(name, name);
}

bool CPanelTextDrag::DropText(int x, int y, const std::u16string& text) {
    if (text.empty() || !m_panel.HasEngineResult())
        return false;
    PanelPosition at = m_panel.ClampTextPosition(m_panel.PositionFromClientPoint(x, y));
    if (m_dragging) {
        // Dropped back onto the dragged text: nothing moves.
        if (!PositionLess(at, m_dragFrom) && PositionLess(at, m_dragTo))
            return false;
        m_droppedHere = true;
    }
    // The selection is collapsed to the drop point, so ReplaceSelection inserts there and leaves
    // the previously selected text in place.
    m_panel.SetSelection(at, at, true, true);
    if (!m_panel.ReplaceSelection(m_panel.ConvertLineEndings(text), Text(stringid::kReplaceText, u"Drop"),
                                  false))
        return false;
    if (m_dragging) {
        // The dragged text is removed only after the drop, so its remembered range has to follow
        // the insertion. The converted text is used because that is what was inserted.
        m_dragFrom = ShiftByInsertion(m_dragFrom, at, m_panel.ConvertLineEndings(text));
        m_dragTo = ShiftByInsertion(m_dragTo, at, m_panel.ConvertLineEndings(text));
    }
    return true;
}

void CPanelTextDrag::EndTextDrag(bool moved) {
    CFileComparisonDoc* document = m_panel.GetFileView()->GetFileDocument();
    if (!m_dragging || document == nullptr)
        return;
    if (moved) {
        // Saved first, since selecting and deleting the dragged range moves the caret.
        PanelPosition caret = m_panel.m_caret;
        m_panel.SetSelection(m_dragFrom, m_dragTo, false, false);
        m_panel.ReplaceSelection(u"", Text(stringid::kMove, u"Move"), false);
        // The dropped text keeps the caret, moved back when it lay after the removed range.
        if (m_droppedHere && !PositionLess(caret, m_dragTo)) {
            // A caret on the line where the removed range ended joins the line where it began:
            // removing columns 5 to 9 moves a caret from column 15 to 5 + (15 - 9) = 11. On later
            // lines only the line number drops.
            if (caret.line == m_dragTo.line)
                caret = {m_dragFrom.column + (caret.column - m_dragTo.column), 0, m_dragFrom.line};
            else
                caret.line -= m_dragTo.line - m_dragFrom.line;
        }
        m_panel.SetSelection(caret, caret, true, true);
    }
    document->GetCommandManager().EndOperation();
    m_dragging = false;
}

void CPanelTextDrag::StartTextDrag() {
    std::u16string text = m_panel.GetSelectedText();
    if (text.empty())
        return;
    BeginTextDrag();
    std::unique_ptr<wxDataObjectComposite> data = MakeTextDataObject(PlainTextOf(text), text);
    wxDropSource source(*data, &m_panel);
    // Blocks until the drag is over. A drop on this same panel runs DropText inside this call,
    // between BeginTextDrag and EndTextDrag.
    wxDragResult result = source.DoDragDrop(wxDrag_AllowMove);
    // A move out of the window or into this view removes the text from here.
    EndTextDrag(result == wxDragMove);
}

} // namespace ondrix::konfa
