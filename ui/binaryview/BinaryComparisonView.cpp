// The window of a binary comparison.
#include "ui/binaryview/BinaryComparisonView.h"

#include "documents/BinaryComparisonDoc.h"
#include "foundation/Exceptions.h"
#include "foundation/MessageFormatter.h"
#include "foundation/Numbers.h"
#include "foundation/StringIds.h"
#include "foundation/Url.h"
#include "platform/Errors.h"
#include "settings/KonfaConfig.h"
#include "settings/SettingIds.h"
#include "ui/binaryview/BinaryControlPanel.h"
#include "ui/binaryview/BinaryPanel.h"
#include "ui/framework/UiText.h"

#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/wupdlock.h>

#include <algorithm>
#include <climits>

namespace ondrix::konfa {

// Ties the panels, linking windows and options bar of a binary comparison to its document and
// engine. Options flow from the bar to the panels' layout and, once committed, to the document,
// which runs the comparison; its result comes back through OnUpdate, which fits the number of
// panels and moves the carets. Commands are looked up in two tables filled at construction before
// the base class is asked. Later methods answer the linking windows by converting between changes
// counted in elements, byte offsets, rows and pixels. The engine belongs to the document and can
// be absent, so it is fetched anew for each use.
std::u16string FormatCaretOffset(uint64_t offset) {
    return u"0x" + base::UInt64ToHex(offset);
}

// All three panels and both linking windows are made at once, though two panels are shown at
// first; OnUpdate later changes the number shown. The bar comes after the panels, which is why
// several methods test m_bar for null. ApplyOptionsBar stands last because it needs both.
CBinaryComparisonView::CBinaryComparisonView(wxWindow* parent, CKonfaConfig& config)
    : CPanelComparisonView(parent, config) {
    for (int side = 0; side < 3; ++side) {
        auto* border = new CBinaryPanelBorder(this, side);
        auto* panel = new CBinaryPanel(border, this, side);
        border->SetPanel(side, panel);
        SetPanel(side, border, panel);
    }
    // Linking window i joins panels i and i + 1, the numbering that the pair arguments further
    // down use.
    for (int i = 0; i < 2; ++i)
        m_lines[static_cast<size_t>(i)] = new CLinesWin(this, this, i, this);
    m_bar = new BinaryControlPanel(this, this);
    SetPanelCount(2);
    // The text of kOffsetPane is supplied by OnUpdateCommand. The count passed next must match the
    // length of this array.
    static const uint32_t indicators[] = {0, kPaneProgress, 110, kOffsetPane};
    SetIndicators(indicators, 4);
    SetFocusPanelWindow(GetPanel(0));
    RegisterCommands();
    ApplyOptionsBar();
}

// The document must forget this view before it is gone, or its next update would reach a destroyed
// object.
CBinaryComparisonView::~CBinaryComparisonView() {
    if (CDocument* document = GetDocument())
        document->RemoveView(this);
}

CBinaryComparisonDoc* CBinaryComparisonView::GetBinaryDocument() const {
    return dynamic_cast<CBinaryComparisonDoc*>(GetDocument());
}

// The pointer is borrowed from the document's result. Null means there is no document or no result
// yet, and HasComparisonResult rests on that.
engine::BinaryEngine* CBinaryComparisonView::GetEngine() const {
    CBinaryComparisonDoc* document = GetBinaryDocument();
    return document == nullptr ? nullptr : document->GetComparisonResult().get();
}

CBinaryPanel* CBinaryComparisonView::GetBinaryPanel(int side) const {
    return GetPanelAs<CBinaryPanel>(side);
}

CBinaryPanel* CBinaryComparisonView::GetFocusedPanel() const {
    const int side = GetKeyboardFocusSide();
    return side < 0 ? nullptr : GetBinaryPanel(side);
}

// Serves select-all and the bookmark commands, which must leave the panels alone while the user
// types in a path field. Moves between changes and to an offset use GetActivePanel, which has no
// such exception.
CBinaryPanel* CBinaryComparisonView::GetCommandPanel() const {
    if (CBinaryPanel* panel = GetFocusedPanel())
        return panel;
    // The keyboard in another control of the view (a path field, the options bar): no panel. Elsewhere, as
    // while the menu bar's menus hold the keyboard, the panel that had it last.
    wxWindow* focus = wxWindow::FindFocus();
    if (focus != nullptr && (focus == this || IsDescendant(focus)))
        return nullptr;
    return GetActivePanel();
}

CBinaryPanel* CBinaryComparisonView::GetActivePanel() const {
    if (CBinaryPanel* panel = GetFocusedPanel())
        return panel;
    auto* self = const_cast<CBinaryComparisonView*>(this);
    // The remembered side can lie beyond the panels shown: side 2, left from a three-way
    // comparison, becomes min(2, 1) = 1 when two are shown.
    return GetBinaryPanel(std::min(self->GetFocusedSide(), GetPanelCount() - 1));
}

const engine::BinaryOptions& CBinaryComparisonView::GetBarOptions() const {
    return m_bar->GetOptions();
}

// Panels can ask before the bar is made, and get the little-endian hexadecimal format until then.
int32_t CBinaryComparisonView::GetNumberFormat() const {
    return m_bar != nullptr ? m_bar->GetNumberFormat() : HexLittleEndian;
}

// Lays out all three panels, hidden ones too, for the bar's column count, where 0 asks for as many
// as fit. What must survive the change is first saved as byte offsets, since a row and column mean
// other bytes once the row width differs.
void CBinaryComparisonView::ApplyOptionsBar() {
    if (m_bar == nullptr)
        return;
    const int requested = m_bar->GetOptions().columns;
    // Each panel's new extents set its scroll bars, and a scroll bar paints at once, with it every window
    // that waits for a paint: the view is painted once the panels are laid out.
    wxWindowUpdateLocker hold(this);
    for (int side = 0; side < 3; ++side) {
        CBinaryPanel* panel = GetBinaryPanel(side);
        // Rows of another width: the byte in the middle of the panel stays in its middle (one at the start
        // stays at the start), and the caret and the selection stay on their bytes, where the same scroll
        // position and row and column would show bytes far from those the user was looking at.
        const bool compared = panel->HasComparison();
        const int columns = panel->GetColumns();
        const int rowHeight = panel->GetRowHeight();
        const bool atStart = panel->GetScrollY() == 0;
        // At scroll position 400, with 200 pixels shown and rows of 20, the middle is row (400 +
        // 100) / 20 = 25, which starts at byte 400 with 16 bytes a row. The test of the row height
        // prevents a division by zero before the fonts are measured.
        const uint64_t middleOffset =
            compared && rowHeight > 0 ? panel->GetRowStartOffset(static_cast<uint64_t>(
                                            (panel->GetScrollY() + panel->GetShownHeight() / 2) / rowHeight))
                                      : 0;
        const uint64_t anchorOffset = compared ? panel->PositionToOffset(panel->GetAnchor()) : 0;
        const uint64_t caretOffset = compared ? panel->PositionToOffset(panel->GetCaretPosition()) : 0;
        panel->SetColumns(requested, requested == 0 ? panel->ComputeAutoColumns() : requested);
        panel->RecalculateLayout();
        // The automatic count needs the metrics of the fonts: once more with them.
        if (requested == 0)
            panel->SetColumns(0, panel->ComputeAutoColumns());
        panel->RecalculateLayout();
        // When the column count comes out the same, the selection and the scroll position are left
        // untouched.
        if (compared && panel->GetColumns() != columns) {
            panel->SetSelection(panel->OffsetToPosition(anchorOffset, false),
                                panel->OffsetToPosition(caretOffset, false), false, false);
            if (!atStart) {
                // Puts the centre of the saved byte's new row at the centre of the panel. Byte 400
                // with 32 bytes a row lies in row 12; rows of 20 and a height of 200 give 240 + 10
                // - 100 = 150. Row times height is computed in 64 bits, and a negative result near
                // the start is clamped to 0.
                const int64_t y =
                    static_cast<int64_t>(panel->OffsetToRow(middleOffset)) * panel->GetRowHeight() +
                    panel->GetRowHeight() / 2 - panel->GetClientSize().GetHeight() / 2;
                panel->ScrollTo(panel->GetScrollX(), static_cast<int>(std::clamp<int64_t>(y, 0, INT_MAX / 2)),
                                0);
            }
        }
    }
    // Linked panels are aligned after the loop, when each has its final row width; inside it they
    // would be matched against a panel still in the old layout.
    GetBinaryPanel(0)->SynchronizeLinkedPanels();
    InvalidateOverviews();
    InvalidateLinkingWindows(false);
}

void CBinaryComparisonView::RepaintAll() {
    for (int side = 0; side < 3; ++side)
        GetBinaryPanel(side)->Refresh();
    InvalidateLinkingWindows(false);
    InvalidateOverviews();
}

bool CBinaryComparisonView::HasComparisonResult() const {
    return GetEngine() != nullptr;
}

// Once there is a result, a side that exists counts as read-only; a missing side, or a view
// without a result, does not.
bool CBinaryComparisonView::IsSideReadOnly(int side) const {
    CBinaryComparisonDoc* document = GetBinaryDocument();
    return document != nullptr && HasComparisonResult() && document->GetSideItem(side).Exists();
}

void CBinaryComparisonView::CancelComparisons() {
    if (CBinaryComparisonDoc* document = GetBinaryDocument())
        document->CancelComparisons();
}

void CBinaryComparisonView::SwapSides(int a, int b) {
    if (CBinaryComparisonDoc* document = GetBinaryDocument())
        document->ExchangeSides(a, b);
}

std::u16string CBinaryComparisonView::SideErrorText(int side, const engine::ErrorEntry& entry) const {
    // A side that cannot be read says so in words: which file, and the system's reason without its code.
    CBinaryComparisonDoc* document = GetBinaryDocument();
    const std::u16string path = document != nullptr ? document->GetSideItem(side).GetFullPath() : u"";
    // Without a failure code or a path there is no file to name, so the engine's own text is used
    // as it stands.
    if (!FAILED(entry.code) || path.empty())
        return entry.text;
    std::u16string reason = entry.text;
    if (const std::optional<std::u16string> known =
            platform::SystemErrorText(static_cast<uint32_t>(entry.code));
        known && !known->empty()) {
        // The system's wording replaces the engine's reason when that is empty or already contains
        // it, which drops whatever surrounded it, such as a code. A reason that says something
        // else is kept, as it tells more than the general message.
        const std::u16string system = base::GetSystemErrorMessage(static_cast<uint32_t>(entry.code));
        if (reason.empty() || reason.find(system) != std::u16string::npos)
            reason = system;
    }
    // The path may be a URL with a password in it, which must not appear in the message shown.
    return base::StripUrlPassword(
        base::MessageFormatter(stringid::kFileReadError).Arg(path).Arg(reason).Str());
}

// Collects what one side has to report. The errors stay in the engine and come back on the next
// call, while the warning is cleared once copied and so is handed out a single time.
CPanelComparisonView::SideMessages CBinaryComparisonView::TakeSideMessages(int side) {
    SideMessages messages;
    engine::BinaryEngine* engine = GetEngine();
    if (engine == nullptr)
        return messages;
    for (const engine::ErrorEntry& entry : engine->GetErrors(side))
        messages.errors.push_back(SideErrorText(side, entry));
    // Errors listed under -2 belong to no single side. They are returned with each side's call, in
    // a list of their own so the caller can tell them apart.
    for (const engine::ErrorEntry& entry : engine->GetErrors(-2))
        messages.commonErrors.push_back(entry.text);
    messages.warning = engine->GetWarningText(side);
    engine->ClearWarnings(side);
    return messages;
}

int CBinaryComparisonView::GetControlBarHeight() const {
    // As many rows as the view's width needs: a narrow window never cuts the bar's controls off.
    return m_bar == nullptr ? 0 : m_bar->ArrangeForWidth(GetClientSize().GetWidth());
}

void CBinaryComparisonView::PositionControlBar() {
    if (m_bar == nullptr)
        return;
    // The bar sits at the bottom edge: a client height of 600 and a bar of 40 put it at y = 560.
    // Its height depends on the width, so it is asked for first.
    wxSize client = GetClientSize();
    const int height = GetControlBarHeight();
    m_bar->SetSize(0, client.GetHeight() - height, client.GetWidth(), height);
    m_bar->Layout();
}

// The panels take the bar's options before the base class refreshes, so that it works with the new
// row layout.
void CBinaryComparisonView::RefreshDisplay(int what) {
    ApplyOptionsBar();
    CPanelComparisonView::RefreshDisplay(what);
    InvalidateOverviews();
    RepaintAll();
}

void CBinaryComparisonView::RefreshSide(int) {
    // A comparison of the loaded bytes again: same sides, new changes.
    ApplyOptionsBar();
    RepaintAll();
}

// Hidden panels are included, so a third side shown later already has scroll extents for the new
// size.
void CBinaryComparisonView::OnViewSized() {
    CPanelComparisonView::OnViewSized();
    for (int side = 0; side < 3; ++side)
        GetBinaryPanel(side)->UpdateScrollExtent();
}

// Opens in a fixed order: the base class takes the locations, the bar commits its fields, and then
// the document starts comparing with them. A bar that does not commit makes this return false
// before any comparison starts, though the base class has already run.
bool CBinaryComparisonView::OpenComparison(const SideLocation locations[3], int flags) {
    if (!CPanelComparisonView::OpenComparison(locations, flags))
        return false;
    CBinaryComparisonDoc* document = GetBinaryDocument();
    if (m_bar == nullptr || !m_bar->Commit(true))
        return false;
    // The bar's values are now the ones in use, so there is nothing left to apply.
    m_bar->EnableApply(false);
    if (document == nullptr)
        return true;
    const bool three = GetPanelCount() == 3;
    document->CompareWithOptions(locations[0].location, locations[1].location,
                                 three ? locations[2].location : std::u16string(),
                                 static_cast<uint32_t>(flags), m_bar->GetOptions());
    return true;
}

// Compares the loaded sides again. If the bar does not commit its fields, the comparison still
// runs, with the options of the last result.
void CBinaryComparisonView::Recompare(int side, bool asynchronous) {
    CPanelComparisonView::Recompare(side, asynchronous);
    CBinaryComparisonDoc* document = GetBinaryDocument();
    engine::BinaryEngine* engine = GetEngine();
    const bool committed = m_bar != nullptr && m_bar->Commit(true);
    if (document == nullptr || engine == nullptr)
        return;
    // Starts from a copy of the engine's options rather than the bar's, because the anchors set
    // through SetHints live there. Taking the bar's options whole would lose the user's hints.
    engine::BinaryOptions options = engine->options;
    if (committed) {
        m_bar->EnableApply(false);
        const engine::BinaryOptions& bar = m_bar->GetOptions();
        options.columns = bar.columns;
        options.elementFormat = bar.elementFormat;
        options.diagLimit = bar.diagLimit;
        options.extraValue = bar.extraValue;
        options.extraFlag = bar.extraFlag;
    }
    // A negative side becomes 0; cast directly, -1 would turn into 4294967295.
    document->RecompareWithOptions(options, static_cast<uint32_t>(std::max(0, side)), asynchronous);
}

// The type name is compared as well, so the template is recognised even while the view has no
// document.
bool CBinaryComparisonView::IsOwnTemplate(CDocTemplate* docTemplate) const {
    if (docTemplate == nullptr)
        return false;
    const CDocument* document = GetDocument();
    return (document != nullptr && docTemplate == document->GetDocTemplate()) ||
           docTemplate->GetTypeName() == kBinaryComparisonTypeName;
}

void CBinaryComparisonView::OnUpdate(CView* sender, intptr_t hint, void* hintObject) {
    const UpdateHint kind = UnpackUpdate(hint);
    if (kind == UpdateHint::Refresh || kind == UpdateHint::NewResult) {
        engine::BinaryEngine* engine = GetEngine();
        CBinaryComparisonDoc* document = GetBinaryDocument();
        const bool threeWay = engine != nullptr && document != nullptr && document->HasThirdSide();
        // The number of panels is corrected before the base class handles the hint, so that it
        // already sees the layout of the new result. An unchanged number leaves the layout alone.
        if (engine != nullptr && threeWay != IsThreeWayComparison())
            SetLayout(threeWay ? 3 : 2, IsStackedLayout());
    }
    CPanelComparisonView::OnUpdate(sender, hint, hintObject);
    auto installed = UnpackUpdate<NewResultRecord>(hint, hintObject);
    if (!installed || !HasComparisonResult())
        return;
    const uint32_t flags = installed->requestFlags;
    // Bits 13 and 14 of the request hold the side to move on: 0x4800 shifted right by 13 is 2, so
    // the third side is meant, and its 0x800 bit asks for the first change.
    const int side = static_cast<int>((flags >> 13) & 3);
    // Asks to land on the first change: the carets go to the start and the panel steps forward.
    // This bit is looked at before 0x1000, so it wins when both are set.
    if ((flags & 0x800) != 0) {
        for (int s = 0; s < 3; ++s)
            GetBinaryPanel(s)->SetSelection({0, 0, 0}, {0, 0, 0}, false, false);
        if (CBinaryPanel* panel = GetBinaryPanel(side); panel != nullptr && side < GetPanelCount()) {
            engine::BinaryEngine* engine = GetEngine();
            // Finds the side within a pair: side 0 is the first of pair 0, side 1 the second of
            // pair 0, and side 2 the second of pair 1.
            const int link = side == 2 ? 1 : 0;
            const int s = side == 0 ? 0 : 1;
            const auto& changes = engine->changes[static_cast<size_t>(link)];
            // With a reportable change at element 0 the caret already stands on it, and a step
            // forward would pass on to the second change.
            const bool atChange =
                !changes.empty() && changes.front().GetReportState() != 0 && changes.front().start[s] == 0;
            if (!atChange)
                panel->NavigateToChange(1, true, true, false);
        }
    } else if ((flags & 0x1000) != 0) {
        for (int s = 0; s < 3; ++s) {
            CBinaryPanel* panel = GetBinaryPanel(s);
            // Asks for the last change: each panel goes to its own end, as the sides differ in
            // length, and then one steps backward.
            PanelPosition end = panel->GetDocumentEnd();
            panel->SetSelection(end, end, false, false);
        }
        if (CBinaryPanel* panel = GetBinaryPanel(side); panel != nullptr && side < GetPanelCount())
            panel->NavigateToChange(0, true, true, false);
    }
}

// The order is that of the Tab key's travel: path fields, then panels, then the bar's controls.
std::vector<wxWindow*> CBinaryComparisonView::GetFocusChain() {
    // The sides shown only: a third panel kept for three-way comparisons lies in a hidden border.
    std::vector<wxWindow*> chain;
    for (int side = 0; side < GetPanelCount(); ++side)
        chain.push_back(GetPathField(side));
    for (int side = 0; side < GetPanelCount(); ++side)
        chain.push_back(GetPanel(side));
    if (m_bar != nullptr)
        for (wxWindow* control : m_bar->GetFocusControls())
            chain.push_back(control);
    return chain;
}

void CBinaryComparisonView::UpdateStatusText() {
    CPanelComparisonView::UpdateStatusText();
}

void CBinaryComparisonView::GoToOffset(uint64_t offset) {
    if (CBinaryPanel* panel = GetActivePanel()) {
        panel->SetFocus();
        panel->GoToOffset(offset);
    }
}

// The entries carry the ids of the main commands, so RegisterCommands decides what they do and
// when they are enabled. The entries without an id separate the groups.
std::vector<SidePopupEntry> CBinaryComparisonView::GetContextMenuEntries() {
    std::vector<SidePopupEntry> entries;
    entries.push_back({ID_EDIT_NEXT_CHANGE, Text(stringid::kSidePopupNextChange, u"&Next Change")});
    entries.push_back({ID_EDIT_PREV_CHANGE, Text(stringid::kSidePopupPreviousChange, u"Pre&vious Change")});
    entries.push_back({});
    SidePopupEntry bookmark{ID_EDIT_TOGGLE_BOOKMARK, Text(stringid::kSidePopupBookmark, u"&Bookmark")};
    bookmark.checkable = true;
    entries.push_back(bookmark);
    entries.push_back({ID_EDIT_BOOKMARK_COMMENT, Text(stringid::kBookmarkComment, u"Bookmark Co&mment...")});
    entries.push_back({});
    entries.push_back({ID_EDIT_SELECT_ALL, Text(stringid::kSidePopupSelectAll, u"Select &All")});
    return entries;
}

void CBinaryComparisonView::ShowPanelContextMenu(int side, Point client) {
    CBinaryPanel* panel = GetBinaryPanel(side);
    if (panel == nullptr)
        return;
    ShowSidePopupMenu(*this, panel, side, wxPoint(client.x, client.y), GetContextMenuEntries(),
                      m_showShellMenu);
}

// A direction of 1 goes to the next change and 0 to the previous one.
void CBinaryComparisonView::GoToChange(int direction, bool onThisSideOnly) {
    if (CBinaryPanel* panel = GetActivePanel()) {
        panel->NavigateToChange(direction, true, true, onThisSideOnly);
        panel->SetFocus();
    }
}

// Fills the two tables that OnCommand and OnUpdateCommand search, one with actions and one with
// the state of menu items. The entries look up the panel, document and engine when they run, not
// here, so they stay valid when the document or its result changes. The helper lambdas are copied
// into the entries and so outlive this method.
void CBinaryComparisonView::RegisterCommands() {
    auto hasRows = [this](CommandState& state) {
        CBinaryPanel* panel = GetActivePanel();
        state.enabled = panel != nullptr && panel->GetRowCount() != 0;
    };
    m_commands[ID_GOTO_OFFSET] = [this] {
        uint64_t offset = 0;
        // Nothing happens when no question has been installed or when the user gives no offset.
        if (m_askOffset && m_askOffset(offset))
            GoToOffset(offset);
    };
    m_updates[ID_GOTO_OFFSET] = hasRows;
    // The menu's and Ctrl+G's go-to command goes to an offset here.
    m_commands[ID_GOTO_LINE] = m_commands[ID_GOTO_OFFSET];
    m_updates[ID_GOTO_LINE] = hasRows;
    const struct {
        uint32_t id;
        int direction;
        bool thisSide;
    } moves[] = {{ID_EDIT_NEXT_CHANGE, 1, false},
                 {ID_EDIT_NEXT_CHANGE_NO_IP, 1, true},
                 {ID_EDIT_PREV_CHANGE, 0, false},
                 {ID_EDIT_PREV_CHANGE_NO_IP, 0, true}};
    for (auto move : moves) {
        m_commands[move.id] = [this, move] { GoToChange(move.direction, move.thisSide); };
        m_updates[move.id] = [this, move](CommandState& state) {
            CBinaryPanel* panel = GetActivePanel();
            // The same call as in GoToChange but with its third argument false: it tests whether
            // there is a change to go to without going there. Moves confined to one side skip the
            // test and are enabled whenever there is a panel.
            state.enabled = panel != nullptr &&
                            (move.thisSide || panel->NavigateToChange(move.direction, true, false, false));
        };
    }
    m_commands[ID_FILE_SAVE_COMPARISON] = [this] {
        if (HasComparisonResult())
            SaveComparison(Text(stringid::kComparisonFileName, u"Comparison.cmp7"),
                           Text(stringid::kSaveComparisonAs, u"Save Comparison As"));
    };
    m_updates[ID_FILE_SAVE_COMPARISON] = [this](CommandState& state) {
        state.enabled = HasComparisonResult();
    };
    m_commands[ID_EDIT_SELECT_ALL] = [this] {
        if (CBinaryPanel* panel = GetCommandPanel())
            panel->SelectAll();
    };
    m_updates[ID_EDIT_SELECT_ALL] = hasRows;
    m_commands[ID_ADDHINT] = [this] {
        // With two panels there is just pair 0; with three the user picks the pair, and cancelling
        // adds nothing.
        int pair = 0;
        if (GetPanelCount() == 3 && !DoAddHintPairDialog(this, pair))
            return;
        m_lines[static_cast<size_t>(pair)]->OnAddHint();
    };
    m_updates[ID_ADDHINT] = [this](CommandState& state) { state.enabled = m_lines[0]->IsAddHintEnabled(); };
    m_commands[ID_REMOVEALLHINTS] = [this] {
        // Clears the anchors of both pairs in the engine's options. The comparison that follows
        // copies those options in Recompare and so runs without hints.
        SetHints(0, {});
        SetHints(1, {});
        ArmPostEditRefresh(1);
    };
    m_updates[ID_REMOVEALLHINTS] = [this](CommandState& state) {
        engine::BinaryEngine* engine = GetEngine();
        state.enabled =
            engine != nullptr && (!engine->options.anchors[0].empty() || !engine->options.anchors[1].empty());
    };
    // Bookmarks: the focused panel's, except clearing, which takes every shown panel's in one step.
    auto focusedRows = [this](CommandState& state) {
        CBinaryPanel* panel = GetCommandPanel();
        state.enabled = panel != nullptr && panel->GetRowCount() != 0;
        return panel;
    };
    m_commands[ID_EDIT_TOGGLE_BOOKMARK] = [this] {
        if (CBinaryPanel* panel = GetCommandPanel())
            panel->ToggleBookmark();
    };
    m_updates[ID_EDIT_TOGGLE_BOOKMARK] = [focusedRows](CommandState& state) {
        if (CBinaryPanel* panel = focusedRows(state); state.enabled)
            state.checked =
                (panel->GetRowBookmarkFlags(static_cast<uint64_t>(panel->GetCaretPosition().line), 1) & 1) !=
                0;
    };
    for (bool next : {true, false}) {
        const uint32_t id = next ? ID_EDIT_NEXT_BOOKMARK : ID_EDIT_PREVIOUS_BOOKMARK;
        m_commands[id] = [this, next] {
            if (CBinaryPanel* panel = GetCommandPanel())
                panel->GoToBookmark(next);
        };
        m_updates[id] = [focusedRows](CommandState& state) { focusedRows(state); };
    }
    m_commands[ID_EDIT_BOOKMARK_COMMENT] = [this] {
        if (CBinaryPanel* panel = GetCommandPanel())
            panel->EditBookmarkComment();
    };
    m_updates[ID_EDIT_BOOKMARK_COMMENT] = [focusedRows](CommandState& state) { focusedRows(state); };
    // The marker menu's item returns to the menu's caller; here it is always there to choose.
    m_updates[ID_BOOKMARKPOPUP_COMMENT] = [](CommandState& state) { state.enabled = true; };
    m_commands[ID_EDIT_DELETE_BOOKMARKS] = [this] {
        CBinaryComparisonDoc* document = GetBinaryDocument();
        if (document == nullptr)
            return;
        auto& commands = document->GetCommandManager();
        // The begin and end calls must enclose the whole loop, so that one undo brings back the
        // bookmarks of all the panels.
        commands.BeginOperation(Text(stringid::kBookmark, u"Bookmark"),
                                Text(stringid::kBookmark, u"Bookmark"));
        for (int side = 0; side < GetPanelCount(); ++side)
            GetBinaryPanel(side)->ClearAllBookmarks();
        commands.EndOperation();
    };
    m_updates[ID_EDIT_DELETE_BOOKMARKS] = [focusedRows](CommandState& state) { focusedRows(state); };
    // Printing a hex dump is not offered.
    for (uint32_t id : {57609u, 57607u, 57606u}) {
        // The ids are registered with an empty action so that the lookup finds them here and they
        // do not reach the base class.
        m_commands[id] = [] {};
        m_updates[id] = [](CommandState& state) { state.enabled = false; };
    }
}

// An id in the table counts as handled even if its action found nothing to do. The base class
// therefore does not see it, which is how this view replaces the general commands.
bool CBinaryComparisonView::OnCommand(uint32_t id) {
    if (auto it = m_commands.find(id); it != m_commands.end()) {
        it->second();
        return true;
    }
    return CPanelComparisonView::OnCommand(id);
}

bool CBinaryComparisonView::OnUpdateCommand(CommandState& state) {
    if (state.id == kOffsetPane) {
        CBinaryPanel* panel = GetActivePanel();
        // Without a panel or a result the pane is disabled and its text is left as it was.
        state.enabled = panel != nullptr && HasComparisonResult();
        if (state.enabled)
            state.text = FormatCaretOffset(panel->PositionToOffset(panel->GetCaretPosition()));
        return true;
    }
    if (auto it = m_updates.find(state.id); it != m_updates.end()) {
        it->second(state);
        return true;
    }
    return CPanelComparisonView::OnUpdateCommand(state);
}

// ---------------------------------------------------------------------------------------------------------
// What the linking windows and scroll bars ask

int64_t CBinaryComparisonView::GetContentHeight(int panel) const {
    return GetBinaryPanel(panel)->GetContentHeight();
}

const std::vector<engine::ChangeRecord>& CBinaryComparisonView::GetChanges(int pair) const {
    // Gives callers a valid empty list to refer to while there is no result.
    static const std::vector<engine::ChangeRecord> kNone;
    engine::BinaryEngine* engine = GetEngine();
    return engine == nullptr ? kNone : engine->changes[static_cast<size_t>(pair)];
}

// Changes count elements, so the start is multiplied by the element size to get bytes. Start 40
// with 4-byte elements is byte 160, row 10 at 16 bytes a row, and y = 200 with rows of 20. The
// index must come from GetChanges, which is empty without a result, so the engine exists here.
int64_t CBinaryComparisonView::GetChangeTop(int pair, int sideOfPair, size_t change) const {
    const engine::ChangeRecord& record = GetChanges(pair)[change];
    CBinaryPanel* panel = GetBinaryPanel(pair + sideOfPair);
    const uint64_t size = GetEngine()->GetElementSize();
    return static_cast<int64_t>(panel->OffsetToRow(record.start[sideOfPair] * size)) * panel->GetRowHeight();
}

// The end is exclusive: this is the top of the row holding the first byte after the change. Start
// 40 and count 24 with 4-byte elements end at byte 256, which is row 16 at 16 bytes a row.
int64_t CBinaryComparisonView::GetChangeBottom(int pair, int sideOfPair, size_t change) const {
    const engine::ChangeRecord& record = GetChanges(pair)[change];
    CBinaryPanel* panel = GetBinaryPanel(pair + sideOfPair);
    const uint64_t size = GetEngine()->GetElementSize();
    return static_cast<int64_t>(
               panel->OffsetToRow((record.start[sideOfPair] + record.count[sideOfPair]) * size)) *
           panel->GetRowHeight();
}

int64_t CBinaryComparisonView::GetLineY(int panel, int64_t line) const {
    return line * GetBinaryPanel(panel)->GetRowHeight();
}

// Calls back once for each bookmark, with the half-open range of its one row. Two bookmarks in the
// same row therefore give two calls.
void CBinaryComparisonView::ForEachBookmark(
    int panel, const std::function<void(int64_t, int64_t, uint32_t)>& callback) const {
    engine::BinaryEngine* engine = GetEngine();
    if (engine == nullptr)
        return;
    CBinaryPanel* p = GetBinaryPanel(panel);
    auto marks = engine->GetBookmarks(panel, 0, UINT64_MAX);
    for (const auto& [offset, bookmark] : *marks) {
        // Only the low seven bits are passed on: a type of 0x81 is reported as 1, and one of 0x80
        // is skipped.
        uint32_t flags = bookmark.GetType() & 0x7F;
        if (flags != 0) {
            int64_t row = static_cast<int64_t>(p->OffsetToRow(offset));
            callback(row, row + 1, flags);
        }
    }
}

int64_t CBinaryComparisonView::GetScrollPosition(int panel) const {
    return GetBinaryPanel(panel)->GetScrollY();
}

int64_t CBinaryComparisonView::GetPageHeight(int panel) const {
    return GetBinaryPanel(panel)->GetClientSize().GetHeight();
}

int CBinaryComparisonView::GetPanelTop(int panel) const {
    // The panel is a child of its border, so its position is measured inside the border.
    return GetBinaryPanel(panel)->GetPosition().y - GetPanelBorder(panel)->GetFrameWidth();
}

int64_t CBinaryComparisonView::GetLineAtY(int panel, int64_t y) const {
    // A y above the content counts as 0, and the upper bound keeps the cast to int in range.
    return GetBinaryPanel(panel)->LineFromY(static_cast<int>(std::clamp<int64_t>(y, 0, INT_MAX)));
}

void CBinaryComparisonView::ScrollPanelLine(int panel, bool down) {
    CBinaryPanel* p = GetBinaryPanel(panel);
    int step = p->GetRowHeight();
    p->ScrollTo(p->GetScrollX(), p->GetScrollY() + (down ? step : -step), CScrollingPanel::kRepaintNow);
}

int64_t CBinaryComparisonView::GetLineCount(int panel) const {
    return static_cast<int64_t>(GetBinaryPanel(panel)->GetRowCount());
}

Colour CBinaryComparisonView::GetConnectorColour() const {
    return static_cast<Colour>(m_config.longs[longsetting::kBinaryLinesFgnd]);
}

// Returns a copy of the pair's anchors, so changing the list has no effect until it is given to
// SetHints.
std::vector<ILinesProvider::Hint> CBinaryComparisonView::GetHints(int pair) const {
    std::vector<Hint> hints;
    engine::BinaryEngine* engine = GetEngine();
    if (engine == nullptr)
        return hints;
    for (const auto& [first, second] : engine->options.anchors[static_cast<size_t>(pair)])
        hints.emplace_back(static_cast<int64_t>(first), static_cast<int64_t>(second));
    return hints;
}

// Replaces the pair's whole list in the engine's options, with negative offsets raised to 0. No
// comparison is started here, so the caller has to ask for one, as the command that removes all
// hints does.
void CBinaryComparisonView::SetHints(int pair, const std::vector<Hint>& hints) {
    engine::BinaryEngine* engine = GetEngine();
    if (engine == nullptr)
        return;
    engine::BinaryOptions::AnchorList anchors;
    for (const Hint& hint : hints)
        anchors.emplace_back(static_cast<uint64_t>(std::max<int64_t>(0, hint.first)),
                             static_cast<uint64_t>(std::max<int64_t>(0, hint.second)));
    engine->options.anchors[static_cast<size_t>(pair)] = std::move(anchors);
}

int64_t CBinaryComparisonView::LineToHintPosition(int panel, int64_t line) const {
    return static_cast<int64_t>(
        GetBinaryPanel(panel)->GetRowStartOffset(static_cast<uint64_t>(std::max<int64_t>(0, line))));
}

// Maps a row of one side to the matching row across the given pair, with a negative row taken as
// 0.
int64_t CBinaryComparisonView::GetCorrespondingLine(int side, int64_t row, int pair) const {
    CBinaryPanel* panel = GetBinaryPanel(side);
    return panel == nullptr ? 0
                            : static_cast<int64_t>(panel->MapRowToOtherSide(
                                  static_cast<uint64_t>(std::max<int64_t>(0, row)), pair));
}

int64_t CBinaryComparisonView::HintPositionToLine(int panel, int64_t position) const {
    CBinaryPanel* p = GetBinaryPanel(panel);
    return p == nullptr
               ? 0
               : static_cast<int64_t>(p->OffsetToRow(static_cast<uint64_t>(std::max<int64_t>(0, position))));
}

// Snaps to the start of the row under y, so hints set by pointing begin at a row's first byte.
int64_t CBinaryComparisonView::GetHintPositionAtY(int panel, int64_t y) const {
    return LineToHintPosition(panel, GetLineAtY(panel, y));
}

// The result is the top of the row, counted from the top of the content; the scroll position is
// not taken off.
int64_t CBinaryComparisonView::GetHintPositionY(int panel, int64_t position) const {
    return HintPositionToLine(panel, position) * GetBinaryPanel(panel)->GetRowHeight();
}

// The pair's left panel draws the connectors, in its own coordinates. The result is true whether
// or not there was something to draw.
bool CBinaryComparisonView::DrawLinkConnectors(ICanvas& canvas, wxWindow* linkingWindow, int pair) {
    CBinaryPanel* left = GetBinaryPanel(pair);
    if (left == nullptr || !HasComparisonResult() || !left->IsShownOnScreen() ||
        !linkingWindow->IsShownOnScreen())
        return true;
    // The linking window's top left corner is carried to the left panel's coordinates by way of
    // the screen, which works whatever parents the two windows have.
    wxPoint origin = left->ScreenToClient(linkingWindow->ClientToScreen(wxPoint(0, 0)));
    left->DrawChangeConnectors(canvas, pair, origin.x, origin.y);
    return true;
}

} // namespace ondrix::konfa
