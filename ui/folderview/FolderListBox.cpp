// The owner-drawn list of a folder comparison's rows, with its own column header.
#include "ui/folderview/FolderListBox.h"

#include "folderscan/RowVisibility.h"
#include "foundation/StringIds.h"
#include "foundation/Url.h"
#include "settings/KonfaConfig.h"
#include "settings/SettingIds.h"
#include "ui/framework/Colours.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/FileIcons.h"
#include "ui/framework/LineMarkerIcons.h"
#include "ui/framework/ShellPaths.h"
#include "ui/framework/UiText.h"
#include "ui/framework/WxCanvas.h"

#include <wx/dcbuffer.h>
#include <wx/dnd.h>
#include <wx/filefn.h>
#include <wx/settings.h>

#include <algorithm>
#include <optional>

namespace ondrix::konfa {

namespace {

// Shows an IndexedTree of comparison results as rows of one height, painted by hand under a header
// with a group of columns for each side. Mouse, keyboard and scroll bar input changes the
// selection, the focus row, the top row or the open folders, and what goes beyond the list is
// passed to the sink. The tree reports its own changes back through its events pointer, so that
// the focus, anchor and top pointers can leave nodes that go away. Bulk changes run between
// LockUpdates(true) and ApplyPendingSorts, which ends the bracket and brings rows, scroll bar and
// picture up to date once.
constexpr int kMinimumNameWidth = 96;
// Pictures of the folder comparison list.
enum FolderImage : int {
    // The values are positions in the shared folderCompareImages list, so they must follow its
    // order. DrawImage draws nothing for a position outside that list.
    kImageFolder = 0,
    kImageFolderOpen = 1,
    kImageFile = 2,
    kImageExpand = 3,
    kImageCollapse = 4,
    kImageNewer = 28,
    kImageLink = 29
};

Colour System(wxSystemColour colour) {
    return ColourOf(wxSystemSettings::GetColour(colour));
}

// Counts the ancestors, so a root row has depth 0. Painting and the hit tests for the expand glyph
// both indent by 16 scaled pixels a level, and have to agree on this number.
int Depth(const ResultNode& node) {
    int depth = 0;
    for (const ResultNode* up = node.parent; up; up = up->parent) {
        ++depth;
    }
    return depth;
}

// The walk starts at the node itself, so a node counts as inside itself. Callers that mean
// descendants alone have to exclude that case, as Relocate does for childrenOnly.
bool IsInside(const ResultNode* node, const ResultNode* ancestor) {
    for (const ResultNode* up = node; up; up = up->parent) {
        if (up == ancestor) {
            return true;
        }
    }
    return false;
}

// Folders dropped on the list.
class FolderListDropTarget : public wxFileDropTarget {
public:
    explicit FolderListDropTarget(CFolderListBox* list) : m_list(list) {}
    // While the list's own rows are being dragged out it refuses them as a target, so the pointer
    // shows that a drop here does nothing.
    wxDragResult OnDragOver(wxCoord x, wxCoord y, wxDragResult result) override {
        return m_list->IsDraggingOut() ? wxDragNone : wxFileDropTarget::OnDragOver(x, y, result);
    }
    // The names are filtered and turned into a side by DropPaths, whose result tells the toolkit
    // whether the drop was taken.
    bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& names) override {
        if (m_list->IsDraggingOut()) {
            return false;
        }
        std::vector<std::u16string> paths;
        for (const wxString& name : names) {
            paths.push_back(FromWx(name));
        }
        return m_list->DropPaths(x, y, paths);
    }

private:
    CFolderListBox* m_list;
};

// A node has a row when its own shown flag is set and each ancestor is both shown and expanded. A
// null node gives false, which lets callers pass a pointer they have not tested.
bool IsVisibleNode(const ResultNode* node) {
    if (!node || !(node->flags & ResultNode::kShown)) {
        return false;
    }
    for (const ResultNode* up = node->parent; up; up = up->parent) {
        if (!(up->flags & ResultNode::kShown) || !up->IsExpanded()) {
            return false;
        }
    }
    return true;
}

// Text cut with an ellipsis to fit the width.
std::u16string Fitted(ICanvas& canvas, const std::u16string& text, int width) {
    if (width <= 0) {
        return {};
    }
    if (canvas.MeasureText(text).width <= width) {
        return text;
    }
    std::u16string cut = text;
    // The ellipsis is measured together with the text, as it needs room too. When not even one
    // character fits beside it, the ellipsis alone is returned, which may still be wider than the
    // width asked for.
    while (!cut.empty() && canvas.MeasureText(cut + u"\u2026").width > width) {
        cut.pop_back();
    }
    return cut + u"\u2026";
}

} // namespace

// Recomputes the column positions from the header's rectangle, the shares of the groups and the
// stored column widths. It has to run again after a change to any of these, to the mode or to the
// columns shown, because painting and hit testing read the positions from m_groups.
void CFolderListBox::Header::Layout(int marginWidth) {
    const int width = rect.right - rect.left + 1 - marginWidth;
    std::array<float, 3> fractions =
        threeWay ? threeWayFractions : std::array<float, 3>{twoWayFractions[0], twoWayFractions[1], 0};
    std::array<int, 3> widths = GroupWidths(width, threeWay, fractions);
    int x = rect.left + marginWidth;
    for (int g = 0; g < 3; ++g) {
        Group& group = m_groups[static_cast<size_t>(g)];
        group = Group{};
        // In a two-way view the third group collapses to an empty range at the right end, so code
        // that looks at it finds no width.
        if (g >= GroupCount()) {
            group.left = group.right = x;
            continue;
        }
        // Two-way groups use entries 0 and 1 and three-way groups entries 3 to 5, so widths
        // dragged in one mode leave the other mode's alone. DragHeaderBoundary writes to the same
        // entries.
        const auto& pair = subColumnWidths[static_cast<size_t>(threeWay ? 3 + g : g)];
        // A hidden column is passed as width 0, which keeps its stored width for the time it is
        // shown again.
        SubColumnWidths split = SplitGroup(widths[static_cast<size_t>(g)], showStamps ? pair[0] : 0,
                                           HasChangesColumn(g) ? pair[1] : 0);
        group.left = x;
        // The columns stand end to end as half-open ranges: the right of one is the left of the
        // next, so an x position belongs to one column at most.
        group.name = {x, x + split.name};
        group.stamps = {group.name.right, group.name.right + split.stamps};
        group.changes = {group.stamps.right, group.stamps.right + split.changes};
        group.right = group.changes.right;
        x = group.right;
    }
}

// Gives the group and the column within it: 0 for the name, 1 for size and date, 2 for the
// changes. Hidden columns have no width and are passed over; the margin and the space after the
// last group give nothing.
std::optional<std::pair<int, int>> CFolderListBox::Header::HitTestCell(int x) const {
    for (int g = 0; g < GroupCount(); ++g) {
        const Group& group = m_groups[static_cast<size_t>(g)];
        const Column columns[3] = {group.name, group.stamps, group.changes};
        for (int c = 0; c < 3; ++c) {
            if (columns[c].right > columns[c].left && x >= columns[c].left && x < columns[c].right) {
                return std::pair{g, c};
            }
        }
    }
    return std::nullopt;
}

// Finds the column whose right edge lies within the slack on either side: with a slack of 2, an
// edge at 300 answers from 298 to 302. Columns no wider than the slack are left out, which keeps
// the edge of a hidden column from being taken for that of its neighbour.
std::optional<std::pair<int, int>> CFolderListBox::Header::HitTestSplitter(int x, int slack) const {
    for (int g = 0; g < GroupCount(); ++g) {
        const Group& group = m_groups[static_cast<size_t>(g)];
        const Column columns[3] = {group.name, group.stamps, group.changes};
        for (int c = 0; c < 3; ++c) {
            if (columns[c].right - columns[c].left > slack && std::abs(x - columns[c].right) <= slack) {
                return std::pair{g, c};
            }
        }
    }
    return std::nullopt;
}

CFolderListBox::CFolderListBox(wxWindow* parent, wxWindowID id, CKonfaConfig& config)
    : wxWindow(parent, id, wxDefaultPosition, wxDefaultSize, wxBORDER_THEME | wxWANTS_CHARS),
      m_config(config), m_tree(std::make_shared<IndexedTree>(this)) {
    // The buffered paint DC needs this style. It also means that the toolkit erases nothing
    // beforehand, so painting has to cover the area itself.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    m_header.showStamps = config.longs[longsetting::kShowFileStamps] != 0;
    m_header.showChanges = config.longs[longsetting::kShowChangesColumn] != 0;
    UpdateMetrics();
    if (auto resources = GetGlobalResources()) {
        // Registers for OnGlobalResourcesChanged; the destructor takes the list out again, so that
        // no call reaches a destroyed window.
        resources->AddUser(this);
    }
    Bind(wxEVT_PAINT, &CFolderListBox::OnPaint, this);
    Bind(wxEVT_SIZE, &CFolderListBox::OnSize, this);
    for (const auto& type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_LEFT_DCLICK, wxEVT_MOTION,
                             wxEVT_MOUSEWHEEL, wxEVT_RIGHT_DOWN}) {
        Bind(type, &CFolderListBox::OnMouse, this);
    }
    // The toolkit may take the capture away in the middle of a drag, and no button release follows
    // then. Both kinds of drag are ended here, or the list would go on treating motion as part of
    // them.
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) {
        m_headerDrag.reset();
        EndDragSelection();
    });
    // While a drag selection holds the pointer above or below the rows, the list scrolls on.
    m_dragTimer.SetOwner(this);
    // Both timers have this window as their owner, so the handlers are told apart by the timer's
    // id.
    Bind(
        wxEVT_TIMER, [this](wxTimerEvent&) { DragSelectToPointer(); }, m_dragTimer.GetId());
    // Icons still being fetched show generic until this repaint finds them.
    m_iconTimer.SetOwner(this);
    Bind(
        wxEVT_TIMER, [this](wxTimerEvent&) { Refresh(false); }, m_iconTimer.GetId());
    Bind(wxEVT_KEY_DOWN, &CFolderListBox::OnKeyDown, this);
    // The menu key and Shift+F10: the menu of the focus row's first side, just below its name.
    Bind(wxEVT_CONTEXT_MENU, [this](wxContextMenuEvent& event) {
        // An event with a position comes from the pointer, and OnMouse has already shown the menu
        // for the right button. Letting it through would show the menu a second time.
        if (event.GetPosition() != wxDefaultPosition) {
            return;
        }
        // A focus row scrolled out of sight gets no menu, as there is no place on the screen that
        // belongs to it.
        if (m_focus && RowNumberOf(m_focus) >= GetTopRowNumber() &&
            RowNumberOf(m_focus) < GetTopRowNumber() + VisibleRowCount()) {
            const int y =
                HeaderHeight() + (RowNumberOf(m_focus) - GetTopRowNumber()) * m_rowHeight + m_rowHeight / 2;
            // The x position lies well inside the first group, past the margin, so
            // ShowContextMenuAt chooses the row menu for side 0 and not the menu of the marks.
            ShowContextMenuAt(m_header.GetGroup(0).name.left + ScaleSize(40), y);
        }
    });
    // The window takes ownership of the drop target, so it is not deleted here.
    SetDropTarget(new FolderListDropTarget(this));
    Bind(wxEVT_SET_FOCUS, &CFolderListBox::OnFocusChange, this);
    Bind(wxEVT_KILL_FOCUS, &CFolderListBox::OnFocusChange, this);
}

CFolderListBox::~CFolderListBox() {
    if (auto resources = GetGlobalResources()) {
        resources->RemoveUser(this);
    }
    // The tree is shared and may outlive the list. Its events pointer is cleared while it still
    // points here, so that later tree changes do not call a destroyed object.
    if (m_tree && m_tree->events == this) {
        m_tree->events = nullptr;
    }
}

// Measures with the font and pictures in force now. With pictures of 16, text 16 high and no
// scaling, a row is max(17, 22) = 22 high and the header ends at 26. The constructor calls it
// before anything divides by the row height.
void CFolderListBox::UpdateMetrics() {
    int imageSize = ScaleSize(16);
    int textHeight = ScaleSize(16);
    wxFont font = GetFont();
    if (auto resources = GetGlobalResources()) {
        imageSize = std::max(imageSize, resources->GetImpl().folderCompareImages.GetImageSize());
        font = WxFontFromLogFont(resources->GetImpl().uiFont);
    }
    wxClientDC dc(this);
    dc.SetFont(font);
    textHeight = dc.GetCharHeight();
    // Rows as tall as the desktop's lists: the picture or the text with some air, whichever is taller.
    m_rowHeight = std::max(imageSize + 1, textHeight + ScaleSize(6));
    m_header.rect.top = 0;
    m_header.rect.bottom = textHeight + ScaleSize(10);
}

// The strip to the left of the columns, where a row's marks are drawn: a marker of 12 in a width
// of 14 leaves one pixel on either side. Clicks and tips in it concern the marks, not a side.
int CFolderListBox::MarginWidth() const {
    return ScaleSize(14);
}

// Keeps 16 scaled pixels free for the scroll bar that lies over the list's right edge: an unscaled
// client width of 800 ends the columns at 784.
int CFolderListBox::ColumnAreaRight() const {
    return std::max(0, GetClientSize().GetWidth() - ScaleSize(16));
}

// The change map has to go as well, because its colours come from one pair in a two-way view and
// from the mean of two pairs in a three-way view.
void CFolderListBox::SetThreeWay(bool threeWay) {
    m_header.threeWay = threeWay;
    m_header.Layout(MarginWidth());
    DiscardChangeMap();
    wxWindow::Refresh();
}

// Clears first, so that no focus, anchor, top or selection still refers to the old tree. A null
// tree leaves the list empty. Otherwise the closing Refresh puts the top and the focus on the
// first row and tells the sink.
void CFolderListBox::SetResults(std::shared_ptr<IndexedTree> tree) {
    ClearResults();
    if (!tree) {
        return;
    }
    // This is the empty tree ClearResults has just made; it is detached before the new one takes
    // its place.
    m_tree->events = nullptr;
    m_tree = std::move(tree);
    m_tree->events = this;
    Refresh();
}

// Replaces the tree by an empty one instead of a null pointer, so the other methods can read
// m_tree->rows without a test.
void CFolderListBox::ClearResults() {
    if (m_tree) {
        // Others may still hold the old tree, and its changes no longer concern this list.
        m_tree->events = nullptr;
    }
    m_tree = std::make_shared<IndexedTree>(this);
    ResultNode* previous = m_focus;
    m_focus = m_anchor = m_top = nullptr;
    m_pendingSorts.clear();
    m_selection.Clear();
    InvalidateNeighbours();
    DiscardChangeMap();
    // The sink hears of the lost focus row after all pointers are reset, so that a call back into
    // the list finds it empty and consistent.
    if (previous && m_sink) {
        m_sink->FocusRowChanged(nullptr);
    }
    UpdateScrollBar();
    wxWindow::Refresh();
}

// A number outside the rows gives null, negative ones included. Painting uses that as its end, and
// the hit tests as their answer for the space below the last row.
ResultNode* CFolderListBox::RowAt(int number) const {
    if (number < 0 || static_cast<size_t>(number) >= m_tree->rows.size()) {
        return nullptr;
    }
    return m_tree->rows[static_cast<size_t>(number)];
}

// A folder whose children are all hidden gets no glyph and cannot be opened from the list, since
// opening it would show nothing.
bool CFolderListBox::IsExpandable(const ResultNode& node) const {
    return node.HasFolderSide() && FirstShownNode(node.firstChild) != nullptr;
}

// Opens one folder and mends the change map instead of building it anew. Inside an update bracket
// the rows are not refreshed here; that is left to the end of the bracket.
void CFolderListBox::Expand(ResultNode* node) {
    BeforeTreeWalk();
    if (!node || node->IsExpanded()) {
        return;
    }
    // The mend point and the old row count have to be taken before SetExpanded changes the rows.
    // If row 4 opens to show three children and the list grows from 10 rows to 13, the map is
    // mended from row 5 for three new rows.
    const std::optional<size_t> mendAt = ChangeMapMendPoint(node);
    const size_t rowsBefore = m_tree->rows.size();
    m_tree->SetExpanded(node, true);
    MendChangeMap(mendAt, rowsBefore);
    if (m_tree->lockCount == 0) {
        // True keeps the change map, which has just been mended.
        RefreshRows(true);
        wxWindow::Refresh();
    }
    if (m_sink) {
        m_sink->ExpansionChanged(node);
    }
}

// Closes one folder and takes all its descendants out of the selection, so that commands do not
// act on rows the user can no longer see.
void CFolderListBox::Collapse(ResultNode* node) {
    if (!node || !node->IsExpanded()) {
        return;
    }
    const std::optional<size_t> mendAt = ChangeMapMendPoint(node);
    const size_t rowsBefore = m_tree->rows.size();
    // The tree's news of the change repaints nothing: the rows are repainted once the map is mended.
    m_folding = true;
    m_tree->SetExpanded(node, false);
    m_folding = false;
    MendChangeMap(mendAt, rowsBefore);
    // Walks the subtree over its raw links, without recursion. With the children A (holding a1 and
    // a2) and B, it visits A, a1, a2 and B.
    for (ResultNode* inner = node->firstChild ? node->firstChild : nullptr; inner;) {
        m_selection.Remove(inner);
        // Every descendant, shown or not.
        if (inner->firstChild) {
            inner = inner->firstChild;
            continue;
        }
        // At the last of its siblings the walk climbs until a node has a next sibling, and stops
        // below the closed folder. That node's own siblings are therefore not touched.
        while (inner && !inner->next && inner->parent != node) {
            inner = inner->parent;
        }
        inner = inner ? inner->next : nullptr;
    }
    if (m_tree->lockCount == 0) {
        RefreshRows(true);
        wxWindow::Refresh();
    }
    if (m_sink) {
        m_sink->ExpansionChanged(node);
    }
}

// Opens all folders in one bracket, so the rows are numbered and drawn once at its end. A folder
// is opened before the walk asks for the node after it.
void CFolderListBox::ExpandAll() {
    BeforeTreeWalk();
    m_tree->LockUpdates(true);
    for (ResultNode* node = FirstShownNode(m_tree->firstRoot); node; node = node->Next(true, 0)) {
        if (IsExpandable(*node) && !node->IsExpanded()) {
            m_tree->SetExpanded(node, true);
        }
    }
    // Ends the bracket begun above. Each LockUpdates(true) in this list is paired with such a
    // call, or the list would stop refreshing.
    ApplyPendingSorts();
    if (m_sink) {
        // Null tells the sink that the change is not about one folder.
        m_sink->ExpansionChanged(nullptr);
    }
}

// The whole selection is cleared, root rows included, unlike Collapse, which deselects the rows
// inside the folder alone.
void CFolderListBox::CollapseAll() {
    BeforeTreeWalk();
    m_tree->LockUpdates(true);
    for (ResultNode* node = FirstShownNode(m_tree->firstRoot); node; node = node->Next(true, 1)) {
        if (node->IsExpanded()) {
            m_tree->SetExpanded(node, false);
        }
    }
    m_selection.Clear();
    ApplyPendingSorts();
    if (m_sink) {
        m_sink->ExpansionChanged(nullptr);
    }
}

// Opens the closed folders above the node so that it can have a row. It does not scroll, and it
// does not show a node that the visibility rule hides.
void CFolderListBox::EnsureNodeVisible(ResultNode* node) {
    BeforeTreeWalk();
    if (!node) {
        return;
    }
    std::vector<ResultNode*> collapsed;
    for (ResultNode* up = node->parent; up; up = up->parent) {
        if (!up->IsExpanded()) {
            collapsed.push_back(up);
        }
    }
    m_tree->LockUpdates(true);
    // The folders were collected from the inside out and are opened from the outside in, so that a
    // folder's own parents are open before it is.
    for (auto it = collapsed.rbegin(); it != collapsed.rend(); ++it) {
        m_tree->SetExpanded(*it, true);
    }
    ApplyPendingSorts();
    if (!collapsed.empty()) {
        DiscardChangeMap();
    }
    if (!collapsed.empty() && m_sink) {
        m_sink->ExpansionChanged(node);
    }
}

// Sorts the siblings below the node, or the roots when the node is null. Order 0 means unsorted
// and is skipped unless forced.
void CFolderListBox::SortChildren(int32_t order, ResultNode* node, bool force) {
    if (!force && order == 0) {
        return;
    }
    wxBusyCursor wait;
    m_tree->LockUpdates(true);
    if (m_tree->firstRoot) {
        if (!node) {
            m_tree->SortChildren(order, m_tree->firstRoot);
        } else if (node->firstChild) {
            m_tree->SortChildren(order, node->firstChild);
        }
    }
    // Ends the bracket and also sorts what was put off meanwhile, then refreshes the list.
    ApplyPendingSorts();
}

// Ends one update bracket. Only the end of the outermost one goes further: it sorts the folders
// that were waiting and refreshes the list once for everything done inside.
void CFolderListBox::ApplyPendingSorts() {
    if (!m_tree->LockUpdates(false)) {
        return;
    }
    if (!m_pendingSorts.empty()) {
        // The sorts get a bracket of their own, so that the tree's news of them does not refresh
        // the list for each folder.
        m_tree->LockUpdates(true);
        std::set<ResultNode*> pending;
        // The set is emptied by the swap before the loop, so parents added while sorting do not
        // disturb the walk over it.
        pending.swap(m_pendingSorts);
        if (m_header.sortOrder != 0) {
            for (ResultNode* parent : pending) {
                // A null entry stands for the root level, which has no parent node.
                ResultNode* first = parent ? parent->firstChild : m_tree->firstRoot;
                if (first) {
                    m_tree->SortChildren(m_header.sortOrder, first);
                }
            }
        }
        m_tree->LockUpdates(false);
    }
    Refresh();
}

// Hides the window's method of the same name and does more: it brings row state, scroll bar and
// change map up to date before repainting. Code that needs nothing but a repaint calls
// wxWindow::Refresh by name.
void CFolderListBox::Refresh(bool eraseBackground, const wxRect* rect) {
    RefreshRows(false);
    wxWindow::Refresh(eraseBackground, rect);
}

// Brings everything that depends on the row numbers up to date after rows came or went. With
// keepChangeMap the caller vouches that the map already fits the rows.
void CFolderListBox::RefreshRows(bool keepChangeMap) {
    if (!m_top) {
        m_top = RowAt(0);
    }
    // A list that has just received its first rows gives the focus to row 0, without selecting it,
    // and tells the sink.
    if (!m_focus && RowAt(0)) {
        ResultNode* previous = m_focus;
        m_focus = RowAt(0);
        NotifyFocus(previous);
    }
    InvalidateNeighbours();
    if (!keepChangeMap) {
        DiscardChangeMap();
    }
    UpdateScrollBar();
    ClampScrollPosition();
}

// To be called after m_focus has its new value. The sink hears nothing when the row is the same as
// before.
void CFolderListBox::NotifyFocus(ResultNode* previous) {
    if (previous != m_focus && m_sink) {
        m_sink->FocusRowChanged(m_focus);
    }
}

// Moves the focus alone: selection, anchor, scrolling and repainting are up to the caller.
void CFolderListBox::SetFocusRow(ResultNode* node) {
    ResultNode* previous = m_focus;
    m_focus = node;
    InvalidateNeighbours();
    NotifyFocus(previous);
}

// With Shift the rows from the anchor to the node are selected and the anchor stays: anchor 3 and
// node 6 select 3 to 6, and a following Shift move to 1 selects 1 to 3. Without Shift or Control
// the node becomes the one selected row and the anchor. With Control the focus and the anchor move
// and the selection stays. A null node changes nothing.
void CFolderListBox::MoveFocusTo(ResultNode* node, bool shift, bool control) {
    if (!node) {
        return;
    }
    if (!IsVisibleNode(node)) {
        EnsureNodeVisible(node);
    }
    // An anchor inside a closed folder has no row number to start a range from, so the move is
    // then handled as one without Shift.
    if (shift && m_anchor && IsVisibleNode(m_anchor)) {
        SelectRowRange(RowNumberOf(m_anchor), RowNumberOf(node));
        m_selection.CommitPending();
    } else if (!control) {
        m_selection.Clear();
        m_selection.SetSelected(node, true);
        m_anchor = node;
    } else {
        m_anchor = node;
    }
    SetFocusRow(node);
    EnsureRowVisible(RowNumberOf(node));
    wxWindow::Refresh();
}

// Makes the rows between the two numbers the selection, in whichever order they come: 7 and 4
// select 4 to 7. New rows are set as pending, which lets a drag grow and shrink the range; the
// caller has to commit them, at once in MoveFocusTo or at the end of a drag.
void CFolderListBox::SelectRowRange(int first, int last) {
    const int low = std::min(first, last);
    const int high = std::max(first, last);
    for (size_t i = 0; i < m_tree->rows.size(); ++i) {
        ResultNode* row = m_tree->rows[i];
        const bool inside = static_cast<int>(i) >= low && static_cast<int>(i) <= high;
        if (m_selection.IsSelected(row) && !inside) {
            m_selection.Remove(row);
        } else if (!m_selection.IsSelected(row) && inside) {
            m_selection.SetPending(row, true);
        }
    }
}

void CFolderListBox::SetRowSelected(ResultNode* node, bool selected) {
    m_selection.SetSelected(node, selected);
    wxWindow::Refresh();
}

// Selects the nodes and opens the folders above them. The result is the number of nodes passed in,
// those already selected included.
size_t CFolderListBox::SelectNodes(const std::vector<ResultNode*>& nodes, bool keep) {
    BeforeTreeWalk();
    if (!keep) {
        m_selection.Clear();
    }
    // One bracket for every folder opened, so that a million rows are numbered once.
    m_tree->LockUpdates(true);
    bool expanded = false;
    for (ResultNode* node : nodes) {
        for (ResultNode* up = node->parent; up; up = up->parent) {
            if (!up->IsExpanded()) {
                m_tree->SetExpanded(up, true);
                expanded = true;
            }
        }
        m_selection.SetSelected(node, true);
    }
    ApplyPendingSorts();
    if (expanded && m_sink) {
        m_sink->ExpansionChanged(nullptr);
    }
    // Scrolls to the first node of the caller's order. This has to wait until the bracket has
    // ended, as row numbers are not up to date before.
    if (!nodes.empty()) {
        EnsureRowVisible(RowNumberOf(nodes.front()));
    }
    wxWindow::Refresh();
    return nodes.size();
}

void CFolderListBox::InvertSelection(const std::vector<ResultNode*>& nodes) {
    for (ResultNode* node : nodes) {
        m_selection.SetSelected(node, !m_selection.IsSelected(node));
    }
    // Refresh marks the window for painting, and Update paints it at once.
    wxWindow::Refresh();
    Update();
}

// Counts whole rows only, and at least 1 however small the window is. A height of 500 less a
// header of 26 leaves 474, which holds 21 rows of 22.
int CFolderListBox::VisibleRowCount() const {
    const int height = GetClientSize().GetHeight() - HeaderHeight();
    return std::max(1, height / std::max(1, m_rowHeight));
}

// Moves the top row by the count, down when positive, within the limits of the list. With 100
// rows, 21 of them visible and the top at 75, a count of 10 stops at 79. A list shorter than the
// window stays at 0.
void CFolderListBox::ScrollRows(int count) {
    if (count == 0 || !m_top) {
        return;
    }
    const int rows = static_cast<int>(m_tree->rows.size());
    const int top = std::max(0, std::min(RowNumberOf(m_top) + count, rows - VisibleRowCount()));
    if (top != RowNumberOf(m_top) && RowAt(top)) {
        m_top = RowAt(top);
        InvalidateNeighbours();
        UpdateScrollBar();
        wxWindow::Refresh();
    }
}

// Scrolls by the least that brings the row fully into view. With the top at 10 and 21 rows
// visible, rows 10 to 30 show, and row 31 moves the top by one.
void CFolderListBox::EnsureRowVisible(int row) {
    const int top = GetTopRowNumber();
    const int visible = VisibleRowCount();
    if (row < top) {
        ScrollRows(row - top);
    } else if (row >= top + visible) {
        ScrollRows(row + 1 - top - visible);
    }
}

// After rows have gone or the window has grown, the old top row could leave empty space below the
// last row. The top then moves up to the last position that fills the window.
void CFolderListBox::ClampScrollPosition() {
    if (!m_top) {
        return;
    }
    const int rows = static_cast<int>(m_tree->rows.size());
    const int limit = std::max(0, rows - VisibleRowCount());
    if (RowNumberOf(m_top) > limit && RowAt(limit)) {
        m_top = RowAt(limit);
        UpdateScrollBar();
    }
}

void CFolderListBox::UpdateScrollBar() {
    // Inside a bracket the rows are still changing; the refresh at its end comes back here.
    if (!m_scrollBar || m_tree->lockCount != 0) {
        return;
    }
    const int height = std::max(0, GetClientSize().GetHeight() - HeaderHeight());
    const int64_t rows = static_cast<int64_t>(m_tree->rows.size());
    // A partly visible row at the bottom adds one to both the maximum and the page. For 100 rows
    // of 22 in a height of 474 that gives 101 and 22, whose difference of 79 is the same last top
    // row that ScrollRows allows.
    const int64_t maximum = rows + (height % m_rowHeight != 0 ? 1 : 0);
    const int64_t page = height / m_rowHeight + (height % m_rowHeight != 0 ? 1 : 0);
    m_scrollBar->SetScrollInfo(0, maximum, page, GetTopRowNumber());
    m_scrollBar->Refresh();
}

// Finds the changed rows before and after the focus row and keeps them until InvalidateNeighbours.
// Whatever moves the focus or changes the rows has to invalidate them, or the commands would go to
// an outdated node.
void CFolderListBox::UpdateChangeNeighbours() {
    if (m_neighboursValid) {
        return;
    }
    ResultNode* start = m_focus ? m_focus : FirstShownNode(m_tree->firstRoot);
    m_nextChange = start ? FindNextChange(start, m_header.threeWay) : nullptr;
    // The first row itself is a change the focus has not reached when the list was just filled.
    if (start && !m_focus && IsChangedRow(*start, m_header.threeWay)) {
        m_nextChange = start;
    }
    m_previousChange = start ? FindPreviousChange(start, m_header.threeWay) : nullptr;
    m_neighboursValid = true;
}

void CFolderListBox::GoToNextChange() {
    BeforeTreeWalk();
    ResultNode* target = GetNextChange();
    // The command may come from a menu or a button with no key event to ask, so the keyboard's
    // present state decides whether the selection is extended. Without a further change the target
    // is null and MoveFocusTo does nothing.
    const bool shift = wxGetKeyState(WXK_SHIFT);
    MoveFocusTo(target, shift, false);
}

void CFolderListBox::GoToPreviousChange() {
    BeforeTreeWalk();
    ResultNode* target = GetPreviousChange();
    const bool shift = wxGetKeyState(WXK_SHIFT);
    MoveFocusTo(target, shift, false);
}

// Drops the map and has the scroll bar repainted; OnDrawTrack builds it again when it next draws.
void CFolderListBox::DiscardChangeMap() {
    m_changeMap.Discard();
    if (m_scrollBar) {
        m_scrollBar->Refresh();
    }
}

// Null for the header and for the space below the last row. With a header of 26 and rows of 22, y
// = 70 gives (70 - 26) / 22 = 2, the third row shown.
ResultNode* CFolderListBox::HitTestRow(int y) const {
    if (y < HeaderHeight() || !m_top) {
        return nullptr;
    }
    return RowAt(GetTopRowNumber() + (y - HeaderHeight()) / m_rowHeight);
}

bool CFolderListBox::UsesFolderColours() const {
    return m_config.longs[longsetting::kUseFontFgndPrefsInFolderComparisons] != 0;
}

// The folder settings of one state lie three places apart, while the general ones follow each
// other directly: index 2 reads kFolderUnchangedBgnd + 6 or kUnchangedBgnd + 2. The order of
// RowState therefore has to match the order of these settings.
Colour CFolderListBox::Background(RowState state) const {
    const int index = static_cast<int>(state);
    return static_cast<Colour>(UsesFolderColours()
                                   ? m_config.longs[longsetting::kFolderUnchangedBgnd + 3 * index]
                                   : m_config.longs[longsetting::kUnchangedBgnd + index]);
}

Colour CFolderListBox::TextColour(RowState state) const {
    if (!UsesFolderColours()) {
        return System(wxSYS_COLOUR_WINDOWTEXT);
    }
    return static_cast<Colour>(
        m_config.longs[longsetting::kFolderUnchangedFgnd + 3 * static_cast<int>(state)]);
}

// The fonts of the folder states start at index 4 of the shared state fonts. Where a state has no
// font of its own, or folder colours are off, the interface font is used, and the window's own
// font when there are no shared resources.
LogFont CFolderListBox::CellFont(const ResultNode& node, int side) const {
    auto resources = GetGlobalResources();
    if (!resources) {
        return LogFontFromWxFont(GetFont());
    }
    if (UsesFolderColours()) {
        const int state = static_cast<int>(CellTextState(node, side, m_header.threeWay));
        if (const auto& font = resources->GetStateFont(4 + state)) {
            return *font;
        }
    }
    return resources->GetImpl().uiFont;
}

// Quietly draws nothing without a device context or resources, so callers that paint on a canvas
// alone can pass null.
void CFolderListBox::DrawImage(wxDC* dc, int index, int x, int y, bool dimmed) {
    auto resources = GetGlobalResources();
    if (!dc || !resources) {
        return;
    }
    const ImageList& images = resources->GetImpl().folderCompareImages;
    if (index < 0 || index >= images.GetImageCount()) {
        return;
    }
    wxBitmap bitmap = images.GetBitmap(index, GetContentScaleFactor());
    if (dimmed && bitmap.IsOk()) {
        bitmap = bitmap.ConvertToDisabled();
    }
    if (bitmap.IsOk()) {
        dc->DrawBitmap(bitmap, x, y, true);
    }
}

void CFolderListBox::DrawItemIcon(wxDC* dc, const base::FileSystemItemInfo& item, bool open, int x, int y,
                                  int side, bool dimmed) {
    if (!dc) {
        return;
    }
    const std::u16string location = item.GetFullPath();
    const uint32_t attributes = static_cast<uint32_t>(item.attributes);
    const bool folder = (attributes & kAttributeFolder) != 0;
    FileIcon icon = GetCachedFileIcon(location, attributes, folder && open);
    // A generic icon may stand in for one still being fetched. If the source has not stored an
    // icon for the item yet, a repaint follows after half a second; the test for a running timer
    // lets many such rows share that one repaint.
    if (icon.IsGeneric()) {
        auto source = GetFileIconSource();
        if (source && !source->IsFileIconStored(location, folder && open) && !m_iconTimer.IsRunning()) {
            m_iconTimer.StartOnce(500);
        }
    }
    wxBitmap bitmap = FileIconBitmap(icon, side, GetContentScaleFactor());
    if (dimmed && bitmap.IsOk()) {
        bitmap = bitmap.ConvertToDisabled();
    }
    if (bitmap.IsOk()) {
        dc->DrawBitmap(bitmap, x, y, true);
    }
}

void CFolderListBox::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    WxCanvas canvas(dc);
    // Only what the toolkit asks for: the scroll bar over the list's right edge, painted as the list
    // scrolls, asks for the strip under it alone.
    const wxRect box = GetUpdateRegion().GetBox();
    // The toolkit's right and bottom are the last pixels inside the box, while Rect ends one past
    // them, hence the added one.
    PaintContent(canvas, &dc, Rect{box.GetLeft(), box.GetTop(), box.GetRight() + 1, box.GetBottom() + 1});
}

// Paints the header and those rows that meet the update rectangle. The header is laid out before
// the test for an empty update, so the column positions are current after any call.
void CFolderListBox::PaintContent(ICanvas& canvas, wxDC* dc, const Rect& update) {
    const wxSize size = GetClientSize();
    m_header.rect.right = ColumnAreaRight();
    m_header.Layout(MarginWidth());
    if (update.IsEmpty()) {
        return;
    }
    if (update.top < HeaderHeight()) {
        PaintHeader(canvas, dc, update);
    }
    int y = HeaderHeight();
    const Colour window = System(wxSYS_COLOUR_WINDOW);
    // Rows outside the update are counted but not drawn, so that y stays right for those that
    // follow. The loop ends at the bottom of the window or after the last row.
    for (int number = GetTopRowNumber(); y < size.GetHeight(); ++number) {
        ResultNode* node = RowAt(number);
        if (!node) {
            break;
        }
        Rect row{0, y, size.GetWidth(), y + m_rowHeight};
        if (row.bottom > update.top && row.top < update.bottom) {
            PaintRow(canvas, dc, *node, row, update);
        }
        y += m_rowHeight;
    }
    // The space below the last row has to be filled here, as the background is not erased before
    // painting.
    if (y < size.GetHeight()) {
        canvas.FillRect(Rect{0, y, size.GetWidth(), size.GetHeight()},
                        UsesFolderColours() ? static_cast<Colour>(m_config.longs[longsetting::kFolderBgnd])
                                            : window);
    }
}

void CFolderListBox::PaintHeader(ICanvas& canvas, wxDC* dc, const Rect& update) {
    const Rect& rect = m_header.rect;
    const Colour face = System(wxSYS_COLOUR_BTNFACE);
    const Colour shadow = System(wxSYS_COLOUR_BTNSHADOW);
    canvas.FillRect(rect, face);
    canvas.DrawLine(rect.left, rect.bottom - 1, rect.right, rect.bottom - 1, shadow, 1);
    if (auto resources = GetGlobalResources()) {
        canvas.SelectFont(resources->GetImpl().uiFont);
    }
    canvas.SetTextColour(System(wxSYS_COLOUR_BTNTEXT));
    // The sort order packs three things: the group, which SortColumnOf extracts, the direction in
    // the two lowest bits, where 1 is ascending, and the column as 4 for names, 8 for size and
    // date or 64 for changes. The cells below are passed their own bit to compare with.
    const int sortColumn = SortColumnOf(m_header.sortOrder);
    const int textHeight = canvas.GetLineHeight();
    auto cell = [&](const Header::Column& column, const std::u16string& caption, bool groupEnd, int sortBit,
                    int group) {
        const int width = column.right - column.left;
        if (width <= 0 || column.right <= update.left || column.left >= update.right) {
            return;
        }
        // The caption stands between the cell's left margin and two pixels before its right end.
        const bool captionNeeded =
            column.right - ScaleSize(2) > update.left && column.left + ScaleSize(4) < update.right;
        canvas.DrawLine(column.right - 1, rect.top + ScaleSize(4), column.right - 1,
                        rect.bottom - ScaleSize(4),
                        groupEnd ? BlendColor(shadow, System(wxSYS_COLOUR_BTNTEXT), 40) : shadow, 1);
        int textWidth = width - ScaleSize(8);
        const bool sorted = group == sortColumn && (m_header.sortOrder & sortBit) == sortBit;
        if (sorted) {
            // A small triangle at the right end of the cell, pointing the way the rows ascend.
            const int size = ScaleSize(4);
            const int cx = column.right - ScaleSize(10);
            const int cy = (rect.top + rect.bottom) / 2;
            const bool ascending = (m_header.sortOrder & 3) == 1;
            // Draws the triangle line by line. At a size of 4 the half-widths are 0, 1, 2, 3 when
            // ascending, with the point at the top, and 3, 2, 1, 0 otherwise.
            for (int i = 0; i < size; ++i) {
                const int half = ascending ? i : size - 1 - i;
                canvas.DrawLine(cx - half, cy - size / 2 + i, cx + half + 1, cy - size / 2 + i,
                                System(wxSYS_COLOUR_BTNTEXT), 1);
            }
            // The caption gives up the room of the triangle and is cut to what is left.
            textWidth -= ScaleSize(14);
        }
        if (textWidth > 0 && captionNeeded) {
            canvas.DrawText(column.left + ScaleSize(6), rect.top + (rect.Height() - textHeight) / 2,
                            Fitted(canvas, caption, textWidth));
        }
    };
    (void)dc;
    const std::u16string name = Text(stringid::kNameColumnCaption, u"Name");
    const std::u16string stamps = Text(stringid::kFileStampsColumnCaption, u"Size and date");
    const std::u16string changes = Text(stringid::kChangesColumnCaption, u"Changes");
    for (int g = 0; g < m_header.GroupCount(); ++g) {
        const Header::Group& group = m_header.GetGroup(g);
        const bool hasStamps = group.stamps.right > group.stamps.left;
        const bool hasChanges = group.changes.right > group.changes.left;
        // The last visible column of a group gets the darker line. The name column has it when
        // neither of the others shows; the changes column can pass true outright, since a hidden
        // column draws nothing.
        cell(group.name, name, !hasStamps && !hasChanges, 4, g);
        cell(group.stamps, stamps, !hasChanges, 8, g);
        cell(group.changes, changes, true, 64, g);
    }
}

// Paints the margin and then, for each side the update touches, the background, the icons and
// name, size and time, and the change count. An update may cover a narrow strip only, so each part
// is tested against it before the costly measuring and drawing.
void CFolderListBox::PaintRow(ICanvas& canvas, wxDC* dc, const ResultNode& node, const Rect& row,
                              const Rect& update) {
    const bool threeWay = m_header.threeWay;
    const bool hasFocus = wxWindow::FindFocus() == this;
    // The icon is 16 scaled pixels, or less when the row has no room for it.
    const int imageSize = m_rowHeight - 1 > ScaleSize(16) ? ScaleSize(16) : m_rowHeight - 1;
    const int indent = ScaleSize(16) * Depth(node);
    const Colour window = System(wxSYS_COLOUR_WINDOW);
    const bool margin = update.left < MarginWidth();
    if (margin) {
        canvas.FillRect(Rect{0, row.top, MarginWidth(), row.bottom}, window);
    }
    // The row's marks in the margin: bookmark, copied, merged, deleted, not done, resolved.
    if (const uint8_t marks = node.GetType(); marks != 0 && margin) {
        const int markerSize = ScaleSize(12);
        DrawLineMarkerIcons(canvas, (MarginWidth() - markerSize) / 2,
                            row.top + (m_rowHeight - markerSize) / 2, marks, GetContentScaleFactor());
    }
    const bool resolved = (node.GetType() & kMergedBookmark) != 0;
    const int blendFactor = m_config.longs[longsetting::kMergedBlendFactor];
    for (int side = 0; side < m_header.GroupCount(); ++side) {
        const Header::Group& group = m_header.GetGroup(side);
        // A group draws inside its own columns only.
        if (group.right <= update.left || group.left >= update.right) {
            continue;
        }
        Rect cell{group.left, row.top, group.right, row.bottom};
        CellBackground states = CellBackgroundStates(node, side, threeWay);
        if (states.first == states.second) {
            canvas.FillRect(cell, Background(states.first));
        } else {
            // The middle side of a three-way row between two different pairs: a left-to-right blend.
            const Colour from = Background(states.first);
            const Colour to = Background(states.second);
            const int width = std::max(1, cell.Width());
            const int step = std::max(1, width / 64);
            // The blend is drawn as some 64 bands instead of single pixel columns. A cell 640 wide
            // gets bands of 10, and the band at x = 320 mixes the two colours at 50 percent.
            for (int x = 0; x < width; x += step) {
                canvas.FillRect(
                    Rect{cell.left + x, cell.top, cell.left + std::min(width, x + step), cell.bottom},
                    BlendColor(from, to, x * 100 / width));
            }
        }
        // A thin line where one side's group ends.
        canvas.DrawLine(group.right - 1, row.top, group.right - 1, row.bottom,
                        BlendColor(window, System(wxSYS_COLOUR_BTNSHADOW), 50), 1);
        // A side without the item keeps its coloured background and gets no icon or text.
        if (node.kinds[static_cast<size_t>(side)] == kKindAbsent) {
            continue;
        }
        // HandleLeftDown and HandleAltPress compute the same glyph position to recognise a press
        // on it. A change here has to be made there too.
        const int glyphX = group.name.left + ScaleSize(2) + indent;
        const int iconX = glyphX + ScaleSize(16);
        const int imageY = row.top + (m_rowHeight - imageSize) / 2;
        // This flag greys the icon, and draws the name in the shadow colour unless the row is
        // selected.
        const bool dimmed = (node.flags & 0x04) != 0;
        // Each column's drawing is left out where the update misses it: a deep row's icons may stand
        // beyond its name column; a text's glyphs stand no further than half its margin beyond its advance.
        auto needed = [&](int left, int right) { return right > update.left && left < update.right; };
        const int nameLeft = iconX + imageSize + ScaleSize(2);
        const int nameRight = group.name.right - ScaleSize(2);
        const bool nameNeeded = needed(group.name.left, std::max(nameRight, iconX + ScaleSize(16)));
        // A resolved row's texts fade toward their background.
        const RowState textState = CellTextState(node, side, threeWay);
        const Colour cellText =
            BlendMergedColor(TextColour(textState), resolved, Background(textState), blendFactor);
        canvas.SelectFont(CellFont(node, side));
        const int textTop = row.top + (m_rowHeight - canvas.GetLineHeight()) / 2;
        if (nameNeeded) {
            if (IsExpandable(node)) {
                DrawImage(dc, node.IsExpanded() ? kImageCollapse : kImageExpand, glyphX, imageY, false);
            }
            DrawItemIcon(dc, node.items[static_cast<size_t>(side)], node.IsExpanded(), iconX, imageY,
                         imageSize, dimmed);
            // One small picture at most is laid over the icon, and the mark of the newest file
            // goes before that of a link.
            if (node.kinds[static_cast<size_t>(side)] == kKindNewestFile) {
                DrawImage(dc, kImageNewer, iconX, imageY, false);
            } else if (node.IsLink(side)) {
                DrawImage(dc, kImageLink, iconX, imageY, false);
            }
            // The name, with the selection behind it.
            const std::u16string name = Fitted(canvas, node.items[static_cast<size_t>(side)].GetRawBasename(),
                                               nameRight - nameLeft - ScaleSize(4));
            const bool selected = m_selection.IsSelected(&node);
            Colour text = cellText;
            if (selected) {
                const int width = canvas.MeasureText(name).width + ScaleSize(4);
                // The highlight is as wide as the name with two scaled pixels on either side, and
                // ends with the name column at the latest.
                Rect highlight{nameLeft, row.top + 1, std::min(nameRight, nameLeft + width), row.bottom - 1};
                const Colour colour = System(wxSYS_COLOUR_HIGHLIGHT);
                // While another window has the keyboard focus, the highlight is blended halfway to
                // white, which shows that keys do not act on this list.
                canvas.FillRect(highlight,
                                hasFocus ? colour : BlendColor(colour, MakeRgb(255, 255, 255), 50));
                text = System(wxSYS_COLOUR_HIGHLIGHTTEXT);
            } else if (dimmed) {
                text = System(wxSYS_COLOUR_BTNSHADOW);
            }
            // The frame shows the focus row, which need not be selected: a move with Control
            // changes the focus and leaves the selection.
            if (hasFocus && &node == m_focus) {
                const int width = canvas.MeasureText(name).width + ScaleSize(4);
                canvas.FrameRect(
                    Rect{nameLeft, row.top + 1, std::min(nameRight, nameLeft + width), row.bottom - 1},
                    System(wxSYS_COLOUR_WINDOWTEXT));
            }
            canvas.SetTextColour(text);
            canvas.DrawText(nameLeft + ScaleSize(2), textTop, name);
        }
        // The side's size and time, right-aligned.
        canvas.SetTextColour(cellText);
        // The text is given the width less 8, so a column no wider than that has no room for any
        // of it.
        if (group.stamps.right - group.stamps.left > ScaleSize(8) &&
            needed(group.stamps.left + ScaleSize(2), group.stamps.right - ScaleSize(2))) {
            const std::u16string stamps = Fitted(canvas, FormatSizeAndTime(node, side),
                                                 group.stamps.right - group.stamps.left - ScaleSize(8));
            canvas.DrawText(group.stamps.right - ScaleSize(4) - canvas.MeasureText(stamps).width, textTop,
                            stamps);
        }
        // The change count of the group's pair, in bold.
        static constexpr int kPairOfGroup[3] = {0, 1, 2};
        // Group 0 shows the count of sides 0 and 1, group 1 that of sides 1 and 2, and group 2
        // that of sides 2 and 0.
        static constexpr int kOtherSide[3] = {1, 2, 0};
        const int pair = kPairOfGroup[side];
        if (group.changes.right - group.changes.left > ScaleSize(8) && node.IsFileRow() &&
            node.kinds[static_cast<size_t>(kOtherSide[side])] != kKindAbsent) {
            const int64_t result = node.results[static_cast<size_t>(pair)];
            // These three values are states and not counts, so the column stays empty for them.
            if (result != kPairFailed && result != kPairFiltered && result != kPairNotCompared) {
                LogFont bold = CellFont(node, side);
                bold.weight = kFontWeightBold;
                // The bold font has to be selected before the count is measured, or its right
                // alignment would use the narrower widths of the plain font.
                canvas.SelectFont(bold);
                const std::u16string count = FormatChangeCount(node, pair);
                const int countRight = group.changes.right - ScaleSize(4);
                const int countLeft = countRight - canvas.MeasureText(count).width;
                if (needed(countLeft - ScaleSize(2), countRight + ScaleSize(2))) {
                    canvas.DrawText(countLeft, textTop, count);
                }
            }
        }
    }
}

// Returns four fonts, indexed by state as CellFont chooses them, with the same fallbacks where a
// state has no font of its own.
std::vector<LogFont> CFolderListBox::GetStateFonts() const {
    std::vector<LogFont> fonts;
    auto resources = GetGlobalResources();
    for (int state = 0; state < 4; ++state) {
        if (resources && UsesFolderColours()) {
            if (const auto& font = resources->GetStateFont(4 + state)) {
                fonts.push_back(*font);
                continue;
            }
        }
        fonts.push_back(resources ? resources->GetImpl().uiFont : LogFontFromWxFont(GetFont()));
    }
    return fonts;
}

// Draws one row for a page from the header's current layout, with the list's columns and
// backgrounds but without selection, focus frame or marks. Open folders, sort order and hidden
// columns print as the list has them.
void CFolderListBox::PrintRow(ICanvas& canvas, wxDC* dc, const ResultNode& node, Rect row, int number,
                              bool numbered, double fontFactor) {
    const bool threeWay = m_header.threeWay;
    // Works on a copy of the font, so the list's own fonts keep their size.
    auto printed = [fontFactor](LogFont font) {
        font.height = static_cast<int32_t>(font.height * fontFactor);
        font.width = static_cast<int32_t>(font.width * fontFactor);
        return font;
    };
    canvas.SelectFont(printed(CellFont(node, 0)));
    const int textHeight = std::max(1, canvas.GetLineHeight());
    const Colour ink = MakeRgb(0, 0, 0);
    if (numbered) {
        const int width = canvas.MeasureText(u"0000").width;
        canvas.SetTextColour(ink);
        const std::string digits = std::to_string(number);
        canvas.DrawText(row.left, row.top + (row.Height() - textHeight) / 2,
                        std::u16string(digits.begin(), digits.end()));
        // The row number takes its room from the row before the columns are mapped, so the columns
        // are squeezed into the rest and none is cut off.
        row.left += width + 2;
    }
    // The list's x positions, stretched to the row: the page keeps the columns' proportions.
    const int listWidth = std::max(1, m_header.rect.right);
    // With a list 800 wide and a row that starts at 100 and is 1600 wide, x = 200 becomes 100 +
    // 400 = 500. The product is formed in 64 bits, since printer resolutions could make it too
    // large for an int.
    auto mapX = [&](int x) {
        return row.left + static_cast<int>(static_cast<int64_t>(x) * row.Width() / listWidth);
    };
    const int imageSize = std::min(16, std::max(1, row.Height() - 1));
    const int step = std::max(textHeight, imageSize + 2);
    // Two steps before the name are kept for the glyph and the icon. With a step of 20, a row at
    // depth 1 has its glyph at 20, its icon at 40 and its name at 60 from the group's left.
    const int indent = step * (Depth(node) + 2);
    const bool resolved = (node.GetType() & kMergedBookmark) != 0;
    const int blendFactor = m_config.longs[longsetting::kMergedBlendFactor];
    for (int side = 0; side < m_header.GroupCount(); ++side) {
        const Header::Group& group = m_header.GetGroup(side);
        const Rect cell{mapX(group.left), row.top, mapX(group.right), row.bottom};
        const CellBackground states = CellBackgroundStates(node, side, threeWay);
        if (states.first == states.second) {
            canvas.FillRect(cell, Background(states.first));
        } else {
            const Colour from = Background(states.first);
            const Colour to = Background(states.second);
            const int width = std::max(1, cell.Width());
            const int band = std::max(1, width / 64);
            for (int x = 0; x < width; x += band) {
                canvas.FillRect(
                    Rect{cell.left + x, cell.top, cell.left + std::min(width, x + band), cell.bottom},
                    BlendColor(from, to, x * 100 / width));
            }
        }
        if (node.kinds[static_cast<size_t>(side)] == kKindAbsent) {
            continue;
        }
        const int nameRight = mapX(group.name.right) - 2;
        // A deep row's indent may pass the end of the column, so it is limited below. With a step
        // of 20, a name column from 0 to 300 and depth 15, the indent of 340 is pulled back to 300
        // - 96 = 204. In a narrow column the name still starts no further left than two steps,
        // which keeps the glyph inside the group.
        int nameLeft = mapX(group.name.left) + indent;
        // Deep rows keep room for some of their name.
        nameLeft =
            std::min(nameLeft, std::max(mapX(group.name.left) + 2 * step, nameRight - kMinimumNameWidth));
        const int imageY = row.top + (row.Height() - imageSize) / 2;
        const bool dimmed = (node.flags & 0x04) != 0;
        if (IsExpandable(node)) {
            DrawImage(dc, node.IsExpanded() ? kImageCollapse : kImageExpand, nameLeft - 2 * step, imageY,
                      false);
        }
        const bool folder = node.kinds[static_cast<size_t>(side)] == kKindFolder;
        // Print uses the list's own folder and file pictures; the file's real icon from
        // DrawItemIcon is for the screen.
        DrawImage(dc, folder ? (node.IsExpanded() ? kImageFolderOpen : kImageFolder) : kImageFile,
                  nameLeft - step, imageY, dimmed);
        if (node.kinds[static_cast<size_t>(side)] == kKindNewestFile) {
            DrawImage(dc, kImageNewer, nameLeft - step, imageY, false);
        } else if (node.IsLink(side)) {
            DrawImage(dc, kImageLink, nameLeft - step, imageY, false);
        }
        const RowState textState = CellTextState(node, side, threeWay);
        const Colour text =
            dimmed ? System(wxSYS_COLOUR_BTNSHADOW)
                   : BlendMergedColor(TextColour(textState), resolved, Background(textState), blendFactor);
        canvas.SelectFont(printed(CellFont(node, side)));
        const int textTop = row.top + (row.Height() - canvas.GetLineHeight()) / 2;
        canvas.SetTextColour(text);
        canvas.DrawText(
            nameLeft + 2, textTop,
            Fitted(canvas, node.items[static_cast<size_t>(side)].GetRawBasename(), nameRight - nameLeft - 2));
        const int stampsLeft = mapX(group.stamps.left);
        const int stampsRight = mapX(group.stamps.right) - 2;
        if (m_header.showStamps && stampsRight - stampsLeft > 4) {
            const std::u16string stamps =
                Fitted(canvas, FormatSizeAndTime(node, side), stampsRight - stampsLeft);
            canvas.DrawText(stampsRight - canvas.MeasureText(stamps).width, textTop, stamps);
        }
        static constexpr int kOtherSide[3] = {1, 2, 0};
        const int changesLeft = mapX(group.changes.left);
        const int changesRight = mapX(group.changes.right) - 2;
        if (changesRight - changesLeft > 4 && node.IsFileRow() &&
            node.kinds[static_cast<size_t>(kOtherSide[side])] != kKindAbsent) {
            // Side and pair have the same number here: the pair of a side is the one with the side
            // that kOtherSide names.
            const int64_t result = node.results[static_cast<size_t>(side)];
            if (result != kPairFailed && result != kPairFiltered && result != kPairNotCompared) {
                LogFont bold = printed(CellFont(node, side));
                bold.weight = kFontWeightBold;
                canvas.SelectFont(bold);
                const std::u16string count = FormatChangeCount(node, side);
                canvas.DrawText(changesRight - canvas.MeasureText(count).width, textTop, count);
            }
        }
    }
}

// The columns are laid out anew for the new width, and a taller window may need the top row moved
// up. The event is skipped so that the toolkit's own handling still takes place.
void CFolderListBox::OnSize(wxSizeEvent& event) {
    event.Skip();
    m_header.rect.right = ColumnAreaRight();
    m_header.Layout(MarginWidth());
    ClampScrollPosition();
    UpdateScrollBar();
    wxWindow::Refresh();
}

// The highlight and the frame of the focus row depend on the keyboard focus, so both events call
// for a repaint.
void CFolderListBox::OnFocusChange(wxFocusEvent& event) {
    event.Skip();
    wxWindow::Refresh();
}

void CFolderListBox::OnMouse(wxMouseEvent& event) {
    const wxEventType type = event.GetEventType();
    if (type == wxEVT_MOUSEWHEEL) {
        // Fine wheels and touchpads send fractions of a notch, which are gathered until they make
        // a whole one. With a notch of 120, three turns of 40 scroll three rows together, and what
        // remains is kept for the next event.
        m_wheelDelta += event.GetWheelRotation();
        const int delta = std::max(1, event.GetWheelDelta());
        const int steps = m_wheelDelta / delta;
        m_wheelDelta -= steps * delta;
        ScrollRows(-steps * 3);
        return;
    }
    const int x = event.GetX();
    const int y = event.GetY();
    if (type == wxEVT_LEFT_DOWN) {
        SetFocus();
        m_dragOutSide.reset();
        // With Alt alone a press prepares dragging the selected rows out of the list. If
        // HandleAltPress declines, the press goes on as an ordinary one.
        if (event.AltDown() && !event.ShiftDown() && !event.ControlDown() && HandleAltPress(x, y)) {
            return;
        }
        if (y < HeaderHeight()) {
            // The splitter is tested before the cell, as its slack reaches into the cells on both
            // sides and would otherwise start a sort.
            if (auto splitter = m_header.HitTestSplitter(x, ScaleSize(2))) {
                m_headerDrag = splitter;
                m_dragStartX = x;
                CaptureMouse();
                return;
            }
            if (auto cell = m_header.HitTestCell(x)) {
                if (m_header.listener) {
                    m_header.listener->SortOrderChanged(
                        NextSortOrder(m_header.sortOrder, cell->first, cell->second));
                }
            }
            return;
        }
        HandleLeftDown(x, y, event.ShiftDown(), event.ControlDown());
        // Selecting by dragging starts only if the pressed row is now the focus row. A press on
        // the glyph of another row has opened or closed a folder instead, and one with Control has
        // toggled a single row.
        if (HitTestRow(y) && !event.ControlDown() && m_focus == HitTestRow(y)) {
            m_dragSelecting = true;
            if (!HasCapture()) {
                CaptureMouse();
            }
        }
    } else if (type == wxEVT_RIGHT_DOWN) {
        SetFocus();
        if (y >= HeaderHeight()) {
            HandleRightDown(x, y, event.ShiftDown(), event.ControlDown());
        }
    } else if (type == wxEVT_LEFT_DCLICK) {
        if (y >= HeaderHeight()) {
            HandleDoubleClick(x, y);
        } else if (auto cell = m_header.HitTestCell(x);
                   cell && m_header.listener && !m_header.HitTestSplitter(x, ScaleSize(2))) {
            // A second click on a header cell soon after the first is one more click, not a double-click.
            m_header.listener->SortOrderChanged(NextSortOrder(m_header.sortOrder, cell->first, cell->second));
        }
    } else if (type == wxEVT_MOTION) {
        // The drag starts once the pointer has moved by the desktop's drag distance, so a press
        // with a slight tremble stays a press. The system may report no such distance, and 1 is
        // then the least.
        if (m_dragOutSide) {
            const int slackX = std::max(1, wxSystemSettings::GetMetric(wxSYS_DRAG_X, this));
            const int slackY = std::max(1, wxSystemSettings::GetMetric(wxSYS_DRAG_Y, this));
            // The button was released where the list did not see it, so the prepared drag is
            // dropped.
            if (!event.LeftIsDown()) {
                m_dragOutSide.reset();
            } else if (std::abs(x - m_dragOutX) >= slackX || std::abs(y - m_dragOutY) >= slackY) {
                DragRowsOut();
            }
            return;
        }
        if (m_headerDrag && event.LeftIsDown()) {
            DragHeaderBoundary(x);
        }
        if (m_dragSelecting && event.LeftIsDown()) {
            DragSelectTo(y);
        } else if (!m_headerDrag) {
            ShowTipAt(x, y);
        }
        const bool overSplitter = y < HeaderHeight() && m_header.HitTestSplitter(x, ScaleSize(2));
        SetCursor(overSplitter || m_headerDrag ? wxCursor(wxCURSOR_SIZEWE) : wxNullCursor);
    } else if (type == wxEVT_LEFT_UP) {
        m_dragOutSide.reset();
        // A drag of a column boundary has been applied with each motion, so its end just gives
        // back the capture.
        if (m_headerDrag) {
            if (HasCapture()) {
                ReleaseMouse();
            }
            m_headerDrag.reset();
        }
        if (m_dragSelecting) {
            // The release point counts, whatever motion the toolkit folded into it.
            DragSelectTo(y);
            EndDragSelection();
        }
    }
}

// A press on an unselected row selects it first, so that the menu acts on what was clicked. On a
// selected row the selection stays and the menu serves all of it, and a press in the margin does
// not change it either.
void CFolderListBox::HandleRightDown(int x, int y, bool shift, bool control) {
    ResultNode* node = HitTestRow(y);
    if (!node) {
        return;
    }
    if (!m_selection.IsSelected(node) && x >= MarginWidth()) {
        HandleLeftDown(x, y, shift, control);
    }
    ShowContextMenuAt(x, y);
}

void CFolderListBox::ShowContextMenuAt(int x, int y) {
    ResultNode* node = HitTestRow(y);
    if (!node || !m_sink) {
        return;
    }
    if (x < MarginWidth()) {
        // A row without marks has no menu in the margin.
        if (node->GetType() != 0) {
            m_sink->ShowRowMarkMenu(node, x, y);
        }
        return;
    }
    m_sink->ShowRowMenu(SideAt(x), x, y);
}

// Positions in no group, such as the margin or the strip under the scroll bar, count as side 0.
int CFolderListBox::SideAt(int x) const {
    for (int side = 0; side < m_header.GroupCount(); ++side) {
        const Header::Group& group = m_header.GetGroup(side);
        if (x >= group.left && x < group.right) {
            return side;
        }
    }
    return 0;
}

// Gathers the side's items of the selected rows in display order, as full paths or bare names,
// together with the one folder they share. It is all or nothing: a.txt and b.txt of one folder and
// c.txt of another give an empty list. Selected rows without an item on the side are passed over.
void CFolderListBox::CollectSelectedItems(int side, bool fullPaths, std::vector<std::u16string>& items,
                                          std::u16string& folder) const {
    items.clear();
    folder.clear();
    for (const ResultNode* node : m_tree->rows) {
        if (!m_selection.IsSelected(node) || !node->HasItem(side)) {
            continue;
        }
        const base::FileSystemItemInfo& item = node->items[static_cast<size_t>(side)];
        const std::u16string location = item.GetLocation();
        if (!items.empty() && location != folder) {
            // Items of different folders: the desktop is asked about none of them.
            items.clear();
            folder.clear();
            return;
        }
        folder = location;
        items.push_back(fullPaths ? item.GetFullPath() : item.GetRawBasename());
    }
}

// Extends the selection from the anchor to the row at y and makes that row the focus row. The rows
// stay pending until EndDragSelection commits them.
void CFolderListBox::DragSelectTo(int y) {
    if (m_tree->rows.empty() || !m_anchor) {
        return;
    }
    const int header = HeaderHeight();
    const int height = GetClientSize().GetHeight();
    const int last = static_cast<int>(m_tree->rows.size()) - 1;
    // Above the rows the row before the top one, below them the one after the last shown.
    int row = GetTopRowNumber() + (y - header) / std::max(1, m_rowHeight);
    if (y < header) {
        row = GetTopRowNumber() - 1;
    } else if (y >= height) {
        row = GetTopRowNumber() + VisibleRowCount();
    }
    // The space below a short list counts as its last row, and dragging above the first row stays
    // at row 0.
    row = std::clamp(row, 0, last);
    ResultNode* node = RowAt(row);
    if (!node) {
        return;
    }
    // Motion inside the same row changes nothing and is not worth a repaint of the list.
    if (node != m_focus) {
        SetFocusRow(node);
        SelectRowRange(RowNumberOf(m_anchor), row);
        EnsureRowVisible(row);
        wxWindow::Refresh();
    }
    const bool outside = y < header || y >= height;
    // Outside the rows each tick moves one row further, at most about twenty a second. Back
    // inside, the timer stops and motion events take over.
    if (outside && !m_dragTimer.IsRunning()) {
        m_dragTimer.Start(50);
    } else if (!outside && m_dragTimer.IsRunning()) {
        m_dragTimer.Stop();
    }
}

// A pointer held still outside the list sends no motion events, so the timer asks for its
// position. If the drag is over or the capture is gone, the drag is ended here.
void CFolderListBox::DragSelectToPointer() {
    if (!m_dragSelecting || !HasCapture()) {
        EndDragSelection();
        return;
    }
    DragSelectTo(ScreenToClient(wxGetMousePosition()).y);
}

// May be called when no drag is going on, as the timer and the lost-capture handler do; it then
// just stops the timer.
void CFolderListBox::EndDragSelection() {
    m_dragTimer.Stop();
    if (!m_dragSelecting) {
        return;
    }
    m_dragSelecting = false;
    m_selection.CommitPending();
    if (HasCapture()) {
        ReleaseMouse();
    }
    wxWindow::Refresh();
}

// Takes the first three folders among the dropped paths and ignores files. False, with nothing
// done, when there is no folder or no sink.
bool CFolderListBox::DropPaths(int x, int y, const std::vector<std::u16string>& paths) {
    std::vector<std::u16string> folders;
    for (const std::u16string& path : paths) {
        if (folders.size() < 3 && wxDirExists(ToWx(path))) {
            folders.push_back(path);
        }
    }
    if (folders.empty() || !m_sink) {
        return false;
    }
    // One folder takes the place of the side whose column lies under the pointer (the first elsewhere).
    int side = 0;
    for (int group = 0; group < m_header.GroupCount(); ++group) {
        if (x >= m_header.GetGroup(group).left && x < m_header.GetGroup(group).right) {
            side = group;
        }
    }
    (void)y;
    m_sink->FoldersDropped(folders, side);
    return true;
}

// An empty text means no tip. The name column shows the full path and the changes column the
// change count; in the margin a marked row shows its comment, whatever side it concerns.
std::u16string CFolderListBox::TipText(int x, int y) const {
    const ResultNode* node = HitTestRow(y);
    if (!node || m_config.longs[longsetting::kDisableFileAndFolderPathTips] != 0) {
        return {};
    }
    // The margin: the marked row's comment.
    if (x < MarginWidth()) {
        if (node->GetType() == 0) {
            return {};
        }
        const std::u16string comment = node->GetComment();
        return comment.empty() ? Text(stringid::kNoComment, u"No comment") : comment;
    }
    for (int side = 0; side < m_header.GroupCount(); ++side) {
        const Header::Group& group = m_header.GetGroup(side);
        if (x >= group.name.left && x < group.name.right) {
            if (!node->HasItem(side)) {
                return {};
            }
            const base::FileSystemItemInfo& item = node->items[static_cast<size_t>(side)];
            // A path may be a URL with a password in it, which must not appear on the screen.
            std::u16string text = base::StripUrlPassword(item.GetFullPath());
            if ((item.attributes & kAttributeReparsePoint) != 0) {
                text += u" [LINK]";
            }
            return text;
        }
        if (m_header.HasChangesColumn(side) && x >= group.changes.left && x < group.changes.right &&
            node->IsFileRow()) {
            return FormatChangeCount(*node, side);
        }
    }
    return {};
}

// Motion events come in quick succession, so the toolkit's tip is touched only when the text
// differs from the last one.
void CFolderListBox::ShowTipAt(int x, int y) {
    const std::u16string text = TipText(x, y);
    if (text != m_tipText) {
        m_tipText = text;
        if (text.empty()) {
            UnsetToolTip();
        } else {
            SetToolTip(ToWx(text));
        }
    }
}

// Applies the movement since the last accepted position. m_dragStartX moves on only when a change
// was made, so at a limit the pointer has to come back before the boundary follows again.
void CFolderListBox::DragHeaderBoundary(int x) {
    const int delta = x - m_dragStartX;
    if (delta == 0 || !m_headerDrag) {
        return;
    }
    const auto [g, column] = *m_headerDrag;
    const Header::Group& group = m_header.GetGroup(g);
    // True when the dragged edge is that of the group's last visible column, whichever columns are
    // shown.
    const bool groupEnd =
        (column == 2) || (column == 1 && group.changes.right <= group.changes.left) ||
        (column == 0 && group.stamps.right <= group.stamps.left && group.changes.right <= group.changes.left);
    auto& pair = m_header.subColumnWidths[static_cast<size_t>(m_header.threeWay ? 3 + g : g)];
    if (groupEnd) {
        // The boundary between two groups moves the share of the one on its left.
        if (g + 1 >= m_header.GroupCount()) {
            return;
        }
        const float width = static_cast<float>(std::max(1, m_header.rect.Width() - MarginWidth()));
        // The movement becomes a share of the width: 50 pixels of 1000 are 0.05, which turns 0.50
        // and 0.50 into 0.55 and 0.45. What one group gains the next loses, so their sum stays the
        // same.
        const float step = static_cast<float>(delta) / width;
        float* fractions =
            m_header.threeWay ? m_header.threeWayFractions.data() : m_header.twoWayFractions.data();
        const float left = fractions[g] + step;
        const float right = fractions[g + 1] - step;
        // Neither group may fall below a twentieth of the width, where it could hardly be grasped
        // again.
        if (left < 0.05f || right < 0.05f) {
            return;
        }
        fractions[g] = left;
        fractions[g + 1] = right;
    } else if (column == 0) {
        // The name column has no stored width. Its right edge is moved by making the next visible
        // column narrower or wider, down to 8 scaled pixels.
        int& width = m_header.showStamps ? pair[0] : pair[1];
        width = std::max(ScaleSize(8), width - delta);
    } else {
        pair[1] = std::max(ScaleSize(8), pair[1] - delta);
    }
    m_dragStartX = x;
    m_header.Layout(MarginWidth());
    if (m_header.listener) {
        m_header.listener->LayoutChanged();
    }
    wxWindow::Refresh();
}

// A press on the expand glyph opens or closes the folder and leaves selection and focus as they
// are, except for rows inside a folder that closes. Elsewhere Control toggles the row, Shift
// selects a range, and a plain press selects the row alone.
void CFolderListBox::HandleLeftDown(int x, int y, bool shift, bool control) {
    ResultNode* node = HitTestRow(y);
    if (!node) {
        return;
    }
    // A press on the expand glyph of any side opens or closes the folder.
    for (int side = 0; side < m_header.GroupCount(); ++side) {
        const Header::Group& group = m_header.GetGroup(side);
        const int glyphX = group.name.left + ScaleSize(2) + ScaleSize(16) * Depth(*node);
        // A side without the item shows no glyph, so a press at that place counts as an ordinary
        // one.
        if (IsExpandable(*node) && x >= glyphX && x < glyphX + ScaleSize(16) &&
            node->kinds[static_cast<size_t>(side)] != kKindAbsent) {
            if (node->IsExpanded()) {
                Collapse(node);
            } else {
                Expand(node);
            }
            return;
        }
    }
    if (control && !shift) {
        m_selection.SetSelected(node, !m_selection.IsSelected(node));
        m_anchor = node;
        SetFocusRow(node);
        wxWindow::Refresh();
        return;
    }
    // Control together with Shift also ends up here and selects a range as Shift alone does.
    MoveFocusTo(node, shift, false);
}

// Returns whether the press was taken as the start of a drag. The margin, the header, the space
// below the rows and the expand glyphs decline it.
bool CFolderListBox::HandleAltPress(int x, int y) {
    ResultNode* node = y >= HeaderHeight() ? HitTestRow(y) : nullptr;
    if (!node || x < MarginWidth()) {
        return false;
    }
    for (int side = 0; side < m_header.GroupCount(); ++side) {
        const int glyphX = m_header.GetGroup(side).name.left + ScaleSize(2) + ScaleSize(16) * Depth(*node);
        if (IsExpandable(*node) && x >= glyphX && x < glyphX + ScaleSize(16)) {
            return false;
        }
    }
    // A drag takes the whole selection along. A row outside it becomes the selection first, so
    // that the row under the pointer is among those dragged.
    if (!m_selection.IsSelected(node)) {
        MoveFocusTo(node, false, false);
    }
    m_dragOutSide = SideAt(x);
    m_dragOutX = x;
    m_dragOutY = y;
    return true;
}

// Unlike CollectSelectedItems, this accepts items of different folders, as a file drag can carry
// them together.
std::vector<std::u16string> CFolderListBox::DraggedPaths(int side) const {
    std::vector<std::u16string> paths;
    for (const ResultNode* node : m_tree->rows) {
        if (m_selection.IsSelected(node) && node->HasItem(side)) {
            paths.push_back(node->items[static_cast<size_t>(side)].GetFullPath());
        }
    }
    return paths;
}

void CFolderListBox::DragRowsOut() {
    const int side = m_dragOutSide.value_or(0);
    // Cleared before the drag begins, so that later motion events do not start a second one.
    m_dragOutSide.reset();
    const std::vector<std::u16string> paths = DraggedPaths(side);
    if (paths.empty()) {
        return;
    }
    // While this flag is up, the list's own drop target refuses the files.
    m_draggingOut = true;
    DragFilesOut(this, paths);
    m_draggingOut = false;
}

void CFolderListBox::HandleDoubleClick(int x, int y) {
    (void)x;
    ResultNode* node = HitTestRow(y);
    if (node && m_sink) {
        m_sink->RowDoubleClicked(node);
    }
}

// The window asks for all keys, Tab included, so moving on to the next or previous control has to
// be done by hand.
void CFolderListBox::OnKeyDown(wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    if (key == WXK_TAB) {
        if (m_sink) {
            event.ShiftDown() ? m_sink->FocusPreviousControl() : m_sink->FocusNextControl();
        }
        return;
    }
    // Keys with Alt are the frame's commands and menus (Alt+Right copies the selection to the right).
    if (event.AltDown() || !HandleKey(key, event.ShiftDown(), event.ControlDown())) {
        event.Skip();
    }
}

// Returns whether the key was used; OnKeyDown passes the others on. In an empty list no key is
// used here.
bool CFolderListBox::HandleKey(int keyCode, bool shift, bool control) {
    if (m_tree->rows.empty()) {
        return false;
    }
    if (!m_focus) {
        SetFocusRow(RowAt(0));
        m_anchor = m_focus;
    }
    const int current = m_focus ? RowNumberOf(m_focus) : 0;
    const int last = static_cast<int>(m_tree->rows.size()) - 1;
    // A page is one row less than the window shows, so that one row stays in view for orientation:
    // 20 of 21.
    const int page = std::max(1, VisibleRowCount() - 1);
    auto moveTo = [&](int row) { MoveFocusTo(RowAt(std::clamp(row, 0, last)), shift, control); };
    switch (keyCode) {
    case WXK_UP:
        moveTo(current - 1);
        break;
    case WXK_DOWN:
        moveTo(current + 1);
        break;
    case WXK_PAGEUP:
        moveTo(current - page);
        break;
    case WXK_PAGEDOWN:
        moveTo(current + page);
        break;
    case WXK_HOME:
        moveTo(0);
        break;
    case WXK_END:
        moveTo(last);
        break;
    case WXK_RIGHT:
    case WXK_NUMPAD_ADD:
    case '+':
    case '=':
        // Control with a plus key opens all folders, while Control with the right arrow opens the
        // focus row alone as without it.
        if (control && keyCode != WXK_RIGHT) {
            ExpandAll();
        } else if (m_focus && IsExpandable(*m_focus)) {
            Expand(m_focus);
        }
        break;
    case WXK_LEFT:
    case WXK_NUMPAD_SUBTRACT:
    case '-':
        if (control && keyCode != WXK_LEFT) {
            CollapseAll();
        } else if (m_focus && m_focus->IsExpanded()) {
            // The left arrow first closes an open folder and on the next press goes to the parent;
            // the minus keys stop at closing.
            Collapse(m_focus);
        } else if (m_focus && m_focus->parent && keyCode == WXK_LEFT) {
            MoveFocusTo(m_focus->parent, false, false);
        }
        break;
    case WXK_SPACE:
        // Toggles the focus row where it stands, so together with moves under Control, rows that
        // are apart can be selected.
        if (m_focus) {
            m_selection.SetSelected(m_focus, !m_selection.IsSelected(m_focus));
            wxWindow::Refresh();
        }
        break;
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
        if (m_sink) {
            m_sink->OpenSelection();
        }
        break;
    case WXK_DELETE:
        if (m_sink && m_focus) {
            DeleteAndFocusNextRow();
        }
        break;
    case 'A':
        if (!control) {
            return false;
        }
        if (m_sink) {
            // Shift is passed as the sink's keep flag, so what is already selected stays.
            m_sink->SelectAll(shift);
        }
        break;
    case 'H':
        if (m_sink) {
            m_sink->HideSelection();
        }
        break;
    case 'R':
        if (m_sink) {
            m_sink->ToggleRowMark();
        }
        break;
    default:
        return false;
    }
    return true;
}

// Needs a focus row and a sink, both of which HandleKey has tested.
void CFolderListBox::DeleteAndFocusNextRow() {
    // The row after the focus row as shown (into the children of expanded folders) takes the focus and the
    // selection. It is found again by its id, as the deletion may rework the tree under it.
    // Rows that go with the selection cannot take it.
    ResultNode* after = m_focus->Next(true, 0);
    while (after && (!IsVisibleNode(after) || IsRowSelected(after))) {
        after = after->Next(true, 0);
    }
    const std::optional<uint32_t> afterId = after ? std::optional<uint32_t>(after->id) : std::nullopt;
    // Told no, nothing went: the selection stays as the user made it.
    if (!m_sink->DeleteSelection()) {
        return;
    }
    // The id gives null if the row has gone, and a row that is now hidden or in a closed folder is
    // dropped below. Focus and anchor are then null until a refresh or the next key chooses the
    // first row.
    ResultNode* next = afterId ? m_tree->FindNode(*afterId) : nullptr;
    if (next && !IsVisibleNode(next)) {
        next = nullptr;
    }
    m_selection.Clear();
    m_anchor = next;
    if (next) {
        m_selection.SetSelected(next, true);
    }
    SetFocusRow(next);
    if (next) {
        EnsureRowVisible(RowNumberOf(next));
    }
    wxWindow::Refresh();
}

void CFolderListBox::OnGlobalResourcesChanged() {
    UpdateMetrics();
    wxWindow::Refresh();
}

// Moves a pointer out of a subtree that is about to go; one that points elsewhere stays. It has to
// run while the node is still linked, as it walks from there to its neighbours. A null node means
// that the whole tree goes, and so does the pointer.
void CFolderListBox::Relocate(ResultNode*& pointer, ResultNode* node, bool childrenOnly) {
    if (!pointer) {
        return;
    }
    if (!node) {
        pointer = nullptr;
        return;
    }
    const bool inside = childrenOnly ? pointer != node && IsInside(pointer, node) : IsInside(pointer, node);
    if (!inside) {
        return;
    }
    // When just the children go, the folder itself is the nearest row that remains.
    if (childrenOnly && IsVisibleNode(node)) {
        pointer = node;
        return;
    }
    // The nearest row above, else the first row after the subtree.
    ResultNode* above = node->Previous(true, 0);
    while (above && !IsVisibleNode(above)) {
        above = above->Previous(true, 0);
    }
    if (above) {
        pointer = above;
        return;
    }
    ResultNode* after = node->Next(true, 3);
    // A node that is the last of its siblings has nothing after it on its level, so the search
    // goes on after its parent, then after the parent's parent.
    for (const ResultNode* up = node; !after && up; up = up->parent) {
        after = up->Next(true, 3);
    }
    while (after && !IsVisibleNode(after)) {
        after = after->Next(true, 0);
    }
    // Null when no visible row is left on either side.
    pointer = after;
}

// Called by the tree before a node goes, with null for all of them. Focus, anchor and top are raw
// pointers and would otherwise point at freed nodes.
void CFolderListBox::OnRemovingNode(ResultNode* node) {
    for (ResultNode** pointer : {&m_focus, &m_anchor, &m_top}) {
        Relocate(*pointer, node, false);
    }
    // Sorts waiting for the node or a folder inside it are dropped, as these parents will be gone
    // when the bracket ends.
    for (auto it = m_pendingSorts.begin(); it != m_pendingSorts.end();) {
        it = *it && IsInside(*it, node) ? m_pendingSorts.erase(it) : std::next(it);
    }
    if (node) {
        m_selection.Remove(node);
    } else {
        m_selection.Clear();
    }
    InvalidateNeighbours();
}

void CFolderListBox::OnTreeChanged() {
    // Inside a bracket the refresh comes from ApplyPendingSorts, and during Collapse from that
    // method itself, after it has mended the map.
    if (m_tree->lockCount == 0 && !m_folding) {
        Refresh();
    }
}

void CFolderListBox::OnRemovingChildren(ResultNode* node) {
    for (ResultNode** pointer : {&m_focus, &m_anchor, &m_top}) {
        Relocate(*pointer, node, true);
    }
    for (auto it = m_pendingSorts.begin(); it != m_pendingSorts.end();) {
        // The node itself stays, so a sort waiting for it is kept; those for folders inside it go.
        it = *it && *it != node && IsInside(*it, node) ? m_pendingSorts.erase(it) : std::next(it);
    }
    InvalidateNeighbours();
}

void CFolderListBox::OnChildrenChanged() {
    OnTreeChanged();
}

void CFolderListBox::OnLineUp(CNewScrollBar*) {
    ScrollRows(-1);
    // Paints at once, so that the rows keep up with the scroll bar while its button is held down.
    // The other scroll handlers do the same.
    Update();
}

void CFolderListBox::OnLineDown(CNewScrollBar*) {
    ScrollRows(1);
    Update();
}

void CFolderListBox::OnPageUp(CNewScrollBar*) {
    ScrollRows(-VisibleRowCount());
    Update();
}

void CFolderListBox::OnPageDown(CNewScrollBar*) {
    ScrollRows(VisibleRowCount());
    Update();
}

void CFolderListBox::OnThumbTrack(CNewScrollBar*, int64_t position) {
    // The bar gives the absolute number of the top row. It is turned into a distance, so that the
    // limits in ScrollRows apply here too.
    ScrollRows(static_cast<int>(position - GetTopRowNumber()));
    Update();
}

// The colour of one row in the change map: the mean of its two pairs in a three-way view, so that
// channels of 40 and 200 give 120. In a two-way view both halves are the same pair and the mean is
// its own colour.
Colour CFolderListBox::ChangeMapColour(size_t row) const {
    const Colour none = System(wxSYS_COLOUR_BTNFACE);
    const ResultRow& node = *m_tree->rows[row];
    auto pairColour = [&](int pair) {
        RowState state = ChangeMapPairState(node, pair);
        // Unchanged pairs give the same button face colour that Build and Mend receive as their
        // colour for nothing, so an unchanged row leaves no trace in the map.
        return state == RowState::Same ? none : Background(state);
    };
    const Colour left = pairColour(0);
    const Colour right = m_header.threeWay ? pairColour(1) : left;
    return MakeRgb(RedOf(left) + (RedOf(right) - RedOf(left)) / 2,
                   GreenOf(left) + (GreenOf(right) - GreenOf(left)) / 2,
                   BlueOf(left) + (BlueOf(right) - BlueOf(left)) / 2);
}

// Tells where the map changes when the node opens or closes, and has to be asked before that
// happens. No value means that the map cannot be mended, 0 that no row will change, and otherwise
// it is the number of the first row under the node.
std::optional<size_t> CFolderListBox::ChangeMapMendPoint(ResultNode* node) const {
    if (m_tree->lockCount != 0 || !m_changeMap.IsBuilt() ||
        m_changeMap.GetRowCount() != m_tree->rows.size()) {
        return std::nullopt;
    }
    const int number = RowNumberOf(node);
    // A node without a row of its own may give a number that belongs to another, so the row at
    // that number is compared with it.
    if (number < 0 || static_cast<size_t>(number) >= m_tree->rows.size() ||
        m_tree->rows[static_cast<size_t>(number)] != node) {
        return 0; // not a row: opening or closing it changes no row
    }
    return static_cast<size_t>(number) + 1;
}

// Replaces the stretch of the map that belongs to the rows that came or went, so the colours of
// all the others need not be worked out again.
void CFolderListBox::MendChangeMap(std::optional<size_t> at, size_t rowsBefore) {
    if (!at) {
        DiscardChangeMap();
        return;
    }
    const size_t rowsNow = m_tree->rows.size();
    if (*at == 0) {
        return;
    }
    const auto colour = [this](size_t row) { return ChangeMapColour(row); };
    const Colour none = System(wxSYS_COLOUR_BTNFACE);
    if (rowsNow >= rowsBefore) {
        // The arguments are the start, the old end and the new end. Opening at 5 with 10 rows
        // becoming 13 gives 5, 5, 8, and closing again gives 5, 8, 5.
        m_changeMap.Mend(*at, *at, *at + (rowsNow - rowsBefore), colour, none);
    } else {
        m_changeMap.Mend(*at, *at + (rowsBefore - rowsNow), *at, colour, none);
    }
    if (m_scrollBar) {
        m_scrollBar->Refresh();
    }
}

void CFolderListBox::OnDrawTrack(CNewScrollBar*, ICanvas& canvas, const Rect& track) {
    const size_t rows = m_tree->rows.size();
    if (rows == 0 || track.Height() < 1 || m_config.longs[longsetting::kShowOverviews] == 0) {
        return;
    }
    // The map is built when it is first needed. The comparison of the row counts also catches a
    // map left over from before the rows changed.
    if (!m_changeMap.IsBuilt() || m_changeMap.GetRowCount() != rows) {
        m_changeMap.Build(
            rows, [this](size_t row) { return ChangeMapColour(row); }, System(wxSYS_COLOUR_BTNFACE));
    }
    m_changeMap.Draw(canvas, track, ScaleSize(3), m_config.longs[longsetting::kHighContrastOverviews] != 0);
}

} // namespace ondrix::konfa
