#include "ui/textview/FileComparisonView.h"

#include "documents/FileComparisonDoc.h"
#include "documents/KonfaCommandManager.h"
#include "engine/text/DiffTextLines.h"
#include "settings/KonfaConfig.h"
#include "ui/framework/GlobalResources.h"
#include "ui/framework/NewScrollBar.h"
#include "ui/framework/WxCanvas.h"
#include "ui/textview/FilePanel.h"

#include <wx/dcmemory.h>

#include <algorithm>

namespace ondrix::konfa {

namespace {
constexpr int kWrapText = 213;
constexpr intptr_t kHintCommandEffect = 18;
} // namespace

CFilePanelBorder::CFilePanelBorder(CPanelComparisonView* view, int side)
    : CPanelBorder(view, side), m_view(view) {}

bool CFilePanelBorder::HasHorizontalScrollBar() const {
    return m_view->GetConfig().longs[kWrapText] == 0;
}

CFileComparisonView::CFileComparisonView(wxWindow* parent, CKonfaConfig& config)
    : CPanelComparisonView(parent, config), m_layout(MakeTextLayout()) {
    for (int side = 0; side < 3; ++side) {
        auto* border = new CFilePanelBorder(this, side);
        auto* panel = new CFilePanel(border, this, side);
        border->SetPanel(side, panel);
        SetPanel(side, border, panel);
    }
    for (int i = 0; i < 2; ++i)
        m_lines[static_cast<size_t>(i)] = new CLinesWin(this, this, i, this);
    SetPanelCount(2);
}

CFileComparisonView::~CFileComparisonView() {
    if (CDocument* document = GetDocument())
        document->RemoveView(this);
}

CFileComparisonDoc* CFileComparisonView::GetFileDocument() const {
    return dynamic_cast<CFileComparisonDoc*>(GetDocument());
}

engine::DiffTextLines* CFileComparisonView::GetResult() const {
    CFileComparisonDoc* document = GetFileDocument();
    return document == nullptr ? nullptr : document->GetComparisonResult().get();
}

CFilePanel* CFileComparisonView::GetFilePanel(int side) const {
    if (side < 0 || side > 2)
        return nullptr;
    return static_cast<CFilePanel*>(GetPanel(side));
}

CFilePanel* CFileComparisonView::GetActivePanel() const {
    wxWindow* focus = wxWindow::FindFocus();
    for (int side = 0; side < GetPanelCount(); ++side)
        if (focus != nullptr && focus == GetPanel(side)) {
            const_cast<CFileComparisonView*>(this)->m_lastActiveSide = side;
            return GetFilePanel(side);
        }
    return GetFilePanel(
        std::min(const_cast<CFileComparisonView*>(this)->GetFocusedSide(), GetPanelCount() - 1));
}

bool CFileComparisonView::HasComparisonResult() const {
    return GetResult() != nullptr;
}

bool CFileComparisonView::HasRunningComparisons() const {
    CFileComparisonDoc* document = GetFileDocument();
    return document != nullptr && document->HasRunningJobs();
}

std::u16string CFileComparisonView::GetSideFullPath(int side) const {
    CFileComparisonDoc* document = GetFileDocument();
    if (document == nullptr || !HasComparisonResult())
        return GetPathFieldText(side);
    return document->GetSideUrl(side);
}

command::CCommandManager* CFileComparisonView::GetCommandManager() {
    CFileComparisonDoc* document = GetFileDocument();
    return document == nullptr ? nullptr : &document->GetCommandManager();
}

bool CFileComparisonView::IsSideModified(int side) const {
    CFileComparisonDoc* document = GetFileDocument();
    return document != nullptr && document->IsSideModified(side);
}

bool CFileComparisonView::IsSideReadOnly(int side) const {
    CFileComparisonDoc* document = GetFileDocument();
    return document != nullptr && document->IsSideReadOnly(side, true);
}

void CFileComparisonView::RecalculateLayout() {
    wxBitmap bitmap(1, 1);
    wxMemoryDC dc(bitmap);
    WxCanvas canvas(dc);
    std::array<std::optional<LogFont>, 4> fonts;
    if (auto resources = GetGlobalResources())
        for (int i = 0; i < 4; ++i)
            fonts[static_cast<size_t>(i)] = resources->GetStateFont(i);
    if (fonts[0])
        canvas.SelectFont(*fonts[0]);
    m_charWidth = std::max(1, canvas.MeasureText(u"0123456789abcdefghijklmnopqrstuvwxyz").width / 36);
    std::array<ITextLayoutSide*, 3> sides{GetFilePanel(0), GetFilePanel(1), GetFilePanel(2)};
    m_layout->Recalculate(canvas, fonts, GetResult(), IsThreeWayComparison(), m_config, sides);
    UpdatePanelExtents();
}

void CFileComparisonView::UpdatePanelExtents() {
    for (int side = 0; side < 3; ++side) {
        CFilePanel* panel = GetFilePanel(side);
        panel->ValidateSelection();
        panel->ScrollTo(panel->GetScrollX(), panel->GetScrollY(), 0);
    }
}

void CFileComparisonView::RefreshDisplay(int what) {
    RecalculateLayout();
    CPanelComparisonView::RefreshDisplay(what);
    InvalidateOverviews();
    for (int side = 0; side < 3; ++side)
        GetFilePanel(side)->Refresh();
    InvalidateLinkingWindows(false);
}

void CFileComparisonView::OnViewSized() {
    CPanelComparisonView::OnViewSized();
    UpdatePanelExtents();
}

void CFileComparisonView::RepaintAll() {
    for (int side = 0; side < GetPanelCount(); ++side)
        GetFilePanel(side)->Refresh();
    InvalidateOverviews();
    InvalidateLinkingWindows(false);
}

void CFileComparisonView::ApplyCommandEffect(const CommandEffect& effect) {
    engine::DiffTextLines* result = GetResult();
    std::array<ITextLayoutSide*, 3> sides{GetFilePanel(0), GetFilePanel(1), GetFilePanel(2)};
    if (effect.side) {
        int side = *effect.side;
        CFilePanel* panel = GetFilePanel(side);
        int64_t from = effect.firstLine.value_or(0);
        m_layout->UpdateAfterEdit(*panel, result, IsThreeWayComparison(), from, m_config, sides);
        if (effect.layoutChanged.value_or(false) || effect.changesChanged.value_or(false)) {
            // The other sides' states changed with the blocks; their heights stay.
            for (int other = 0; other < 3; ++other)
                if (other != side)
                    m_layout->UpdateAfterEdit(*GetFilePanel(other), result, IsThreeWayComparison(), 0,
                                              m_config, sides);
        }
        if (effect.caretLine) {
            PanelPosition caret{effect.caretColumn.value_or(0), 0, *effect.caretLine};
            PanelPosition anchor = caret;
            if (effect.selectionEndLine)
                anchor = {effect.selectionEndColumn.value_or(0), 0, *effect.selectionEndLine};
            panel->SetSelection(caret, anchor, true, true);
            if (effect.selectionEndLine)
                panel->SetSelection(caret, anchor, true, true);
        }
    } else {
        // Marks only: no line moved.
        for (int side = 0; side < 3; ++side)
            GetFilePanel(side)->ValidateSelection();
    }
    for (int side = 0; side < 3; ++side) {
        CFilePanel* panel = GetFilePanel(side);
        panel->ValidateSelection();
        panel->ScrollTo(panel->GetScrollX(), panel->GetScrollY(), 0);
        panel->Refresh();
    }
    RepaintAll();
}

void CFileComparisonView::OnUpdate(CView* sender, intptr_t hint, void* hintObject) {
    if (hint == kHintCommandEffect && hintObject != nullptr) {
        ApplyCommandEffect(*static_cast<CommandEffect*>(hintObject));
        return;
    }
    if (hint == 0 || hint == 1) {
        engine::DiffTextLines* result = GetResult();
        bool threeWay = result != nullptr && result->lines[2].Size() > 0 && !GetSideFullPath(2).empty();
        if (threeWay != IsThreeWayComparison())
            SetLayout(threeWay ? 3 : 2, IsStackedLayout());
    }
    CPanelComparisonView::OnUpdate(sender, hint, hintObject);
}

bool CFileComparisonView::OnCommand(uint32_t id) {
    CFilePanel* panel = GetActivePanel();
    auto* document = GetFileDocument();
    switch (id) {
    case ID_EDIT_COPY:
        panel->Copy();
        return true;
    case ID_EDIT_CUT:
        panel->Cut();
        return true;
    case ID_EDIT_PASTE:
        panel->Paste();
        return true;
    case ID_EDIT_SELECT_ALL:
        panel->SelectAll();
        return true;
    case ID_EDIT_NEXT_CHANGE:
    case ID_EDIT_NEXT_CHANGE_NO_IP:
        panel->SetFocus();
        panel->GoToChangeInDirection(1, true, true, id == ID_EDIT_NEXT_CHANGE_NO_IP);
        return true;
    case ID_EDIT_PREV_CHANGE:
    case ID_EDIT_PREV_CHANGE_NO_IP:
        panel->SetFocus();
        panel->GoToChangeInDirection(0, true, true, id == ID_EDIT_PREV_CHANGE_NO_IP);
        return true;
    case ID_REPLACE_LEFT:
        panel->ApplyMergeLeft();
        return true;
    case ID_REPLACE_RIGHT:
        panel->ApplyMergeRight();
        return true;
    case ID_APPEND_LEFT:
        panel->ApplyMergeLeftShifted();
        return true;
    case ID_APPEND_RIGHT:
        panel->ApplyMergeRightShifted();
        return true;
    case ID_DELETE_CHANGE:
        panel->DeleteChange();
        return true;
    case ID_EDIT_TOGGLE_BOOKMARK:
        panel->ToggleBookmark();
        return true;
    case ID_EDIT_NEXT_BOOKMARK:
        panel->GoToMarkedLine(true, 0x01);
        return true;
    case ID_EDIT_PREVIOUS_BOOKMARK:
        panel->GoToMarkedLine(false, 0x01);
        return true;
    case ID_EDIT_NEXT_EDIT:
        panel->GoToMarkedLine(true, 0x02);
        return true;
    case ID_EDIT_PREVIOUS_EDIT:
        panel->GoToMarkedLine(false, 0x02);
        return true;
    case ID_EDIT_NEXT_CONFLICT:
        panel->GoToMarkedLine(true, 0x20);
        return true;
    case ID_EDIT_PREVIOUS_CONFLICT:
        panel->GoToMarkedLine(false, 0x20);
        return true;
    case ID_EDIT_DELETE_BOOKMARKS:
        if (document != nullptr) {
            document->GetCommandManager().BeginOperation(u"Delete bookmarks", u"Delete bookmarks");
            for (int side = 0; side < GetPanelCount(); ++side)
                GetFilePanel(side)->DeleteBookmarks();
            document->GetCommandManager().EndOperation();
        }
        return true;
    case ID_EDIT_UNDO:
        if (document != nullptr && document->GetCommandManager().CanUndo())
            document->GetCommandManager().Undo();
        return true;
    case ID_EDIT_REDO:
        if (document != nullptr && document->GetCommandManager().CanRedo())
            document->GetCommandManager().Redo();
        return true;
    default:
        break;
    }
    return CPanelComparisonView::OnCommand(id);
}

bool CFileComparisonView::OnUpdateCommand(CommandState& state) {
    CFilePanel* panel = GetActivePanel();
    bool lines = panel != nullptr && panel->HasLines(panel->GetSide());
    switch (state.id) {
    case ID_EDIT_COPY:
    case ID_EDIT_CUT:
        state.enabled = panel != nullptr && panel->HasSelection();
        return true;
    case ID_EDIT_SELECT_ALL:
    case ID_EDIT_TOGGLE_BOOKMARK:
    case ID_EDIT_NEXT_BOOKMARK:
    case ID_EDIT_PREVIOUS_BOOKMARK:
    case ID_DELETE_CHANGE:
        state.enabled = lines;
        if (state.id == ID_EDIT_TOGGLE_BOOKMARK)
            state.checked = lines && panel->AllSelectedLinesHave(0x01);
        return true;
    case ID_EDIT_NEXT_CHANGE:
        state.enabled = lines && panel->GoToChangeInDirection(1, true, false, false);
        return true;
    case ID_EDIT_PREV_CHANGE:
        state.enabled = lines && panel->GoToChangeInDirection(0, true, false, false);
        return true;
    case ID_REPLACE_LEFT:
    case ID_APPEND_LEFT:
        state.enabled = lines && panel->HasMergeButtonAt(panel->GetCaretPosition().line, panel->GetSide(),
                                                         panel->GetSide() - 1, panel->GetSide() == 0);
        return true;
    case ID_REPLACE_RIGHT:
    case ID_APPEND_RIGHT:
        state.enabled =
            lines && panel->HasMergeButtonAt(panel->GetCaretPosition().line, panel->GetSide(),
                                             panel->GetSide() + 1, panel->GetSide() + 1 == GetPanelCount());
        return true;
    default:
        break;
    }
    return CPanelComparisonView::OnUpdateCommand(state);
}

void CFileComparisonView::InvalidateLinkingWindows(bool updateNow) {
    for (CLinesWin* lines : m_lines) {
        if (lines == nullptr || !lines->IsShown())
            continue;
        lines->Refresh();
        if (updateNow)
            lines->UpdateNow();
    }
}

void CFileComparisonView::ShowLinkingWindows(bool show0, bool show1) {
    m_lines[0]->Show(show0);
    m_lines[1]->Show(show1);
}

void CFileComparisonView::PositionLinkingWindow(int i, int x, int y, int width, int height) {
    m_lines[static_cast<size_t>(i)]->SetSize(x, y, std::max(width, 0), std::max(height, 0));
}

int64_t CFileComparisonView::GetContentHeight(int panel) const {
    return m_layout->GetTotalHeight(panel);
}

const std::vector<engine::ChangeRecord>& CFileComparisonView::GetChanges(int pair) const {
    static const std::vector<engine::ChangeRecord> kNone;
    engine::DiffTextLines* result = GetResult();
    return result == nullptr ? kNone : result->changes[static_cast<size_t>(pair)];
}

int64_t CFileComparisonView::GetChangeTop(int pair, int sideOfPair, size_t change) const {
    const engine::ChangeRecord& record = GetChanges(pair)[change];
    return m_layout->GetTop(pair + sideOfPair, static_cast<int64_t>(record.start[sideOfPair]));
}

int64_t CFileComparisonView::GetChangeBottom(int pair, int sideOfPair, size_t change) const {
    const engine::ChangeRecord& record = GetChanges(pair)[change];
    return m_layout->GetTop(pair + sideOfPair,
                            static_cast<int64_t>(record.start[sideOfPair] + record.count[sideOfPair]));
}

int64_t CFileComparisonView::GetLineY(int panel, int64_t line) const {
    return GetFilePanel(panel)->GetLineTop(line);
}

void CFileComparisonView::ForEachBookmark(
    int panel, const std::function<void(int64_t, int64_t, uint32_t)>& callback) const {
    engine::DiffTextLines* result = GetResult();
    if (result == nullptr)
        return;
    const auto& lines = result->lines[static_cast<size_t>(panel)];
    for (uint64_t i = 0; i < lines.Size(); ++i) {
        uint32_t type = lines.At(i).GetBookmark().GetType();
        if (type != 0)
            callback(static_cast<int64_t>(i), static_cast<int64_t>(i) + 1, type);
    }
}

int64_t CFileComparisonView::GetScrollPosition(int panel) const {
    return GetFilePanel(panel)->GetScrollY();
}

int64_t CFileComparisonView::GetPageHeight(int panel) const {
    return GetFilePanel(panel)->GetClientSize().GetHeight();
}

int CFileComparisonView::GetPanelTop(int panel) const {
    return GetFilePanel(panel)->GetPosition().y - GetPanelBorder(panel)->GetFrameWidth();
}

int64_t CFileComparisonView::GetLineAtY(int panel, int64_t y) const {
    return m_layout->LineAtY(panel, y);
}

void CFileComparisonView::ScrollPanelLine(int panel, bool down) {
    CFilePanel* p = GetFilePanel(panel);
    int step = p->GetLineHeight();
    p->ScrollTo(p->GetScrollX(), p->GetScrollY() + (down ? step : -step), CScrollingPanel::kRepaintNow);
}

int64_t CFileComparisonView::GetLineCount(int panel) const {
    engine::DiffTextLines* result = GetResult();
    return result == nullptr ? 0 : static_cast<int64_t>(result->lines[static_cast<size_t>(panel)].Size());
}

} // namespace ondrix::konfa
