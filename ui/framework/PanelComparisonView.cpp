// The view of every comparison shown as two or three side panels.
#include "ui/framework/PanelComparisonView.h"

#include "documents/FileComparisonDocBase.h"
#include "foundation/Environment.h"
#include "foundation/MessageFormatter.h"
#include "foundation/StringIds.h"
#include "settings/KonfaConfig.h"
#include "settings/SettingIds.h"
#include "ui/framework/Colours.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/NewScrollBar.h"
#include "ui/framework/PanelBorder.h"
#include "ui/framework/ScrollingPanel.h"
#include "ui/framework/SideTitle.h"
#include "ui/framework/UiText.h"
#include "ui/framework/WxCanvas.h"

#include <wx/dc.h>
#include <wx/region.h>
#include <wx/settings.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>

namespace ondrix::konfa {

namespace {

// The left and top edges count as inside, the right and bottom ones do not, so neighbouring
// rectangles never both claim a pixel and an empty rectangle contains nothing. {0, 0, 16, 16}
// holds (15, 15) but not (16, 0).
bool Inside(const Rect& rect, Point point) {
    return point.x >= rect.left && point.x < rect.right && point.y >= rect.top && point.y < rect.bottom;
}

// The path fields' buttons and their tips.
const std::pair<int, uint32_t> kPathFieldButtonTips[] = {
    {2126, stringid::kChooseFile},          {2286, stringid::kChooseFile},
    {2318, stringid::kChooseFile},          {2128, stringid::kRecentComparisons},
    {2288, stringid::kRecentComparisons},   {2320, stringid::kRecentComparisons},
    {2458, stringid::kOtherVersionsOfFile}, {2459, stringid::kOtherVersionsOfFile},
    {2460, stringid::kOtherVersionsOfFile}};

// Keeps a percentage between 15 and 85. In a two-way view this leaves the other side at least 15
// too: a drag to 92 gives 85 and 15.
double ClampProportion(double value) {
    if (value >= 85)
        value = 85;
    if (value <= 15)
        value = 15;
    return value;
}

} // namespace

// Sets the tips of the path fields' buttons and binds the mouse, timer and key events. An id for
// which no button is found is skipped. The handlers skip their mouse and key events after use, so
// the default handling still runs.
CPanelComparisonView::CPanelComparisonView(wxWindow* parent, CKonfaConfig& config)
    : CComparisonView(parent, config), m_refreshTimer(this, kPostEditRefreshTimer) {
    // The buttons are windows of their own: the pointer over one never moves over the view, whose tip
    // (a splitter's, say) would otherwise show there.
    for (const auto& [id, message] : kPathFieldButtonTips)
        if (wxWindow* button = FindWindow(id))
            button->SetToolTip(ToWx(base::MessageFormatter(message).Str()));
    Bind(wxEVT_TIMER, &CPanelComparisonView::OnTimerEvent, this);
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& event) {
        HandleLeftDown({event.GetX(), event.GetY()});
        event.Skip();
    });
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& event) {
        HandleLeftUp();
        event.Skip();
    });
    Bind(wxEVT_LEFT_DCLICK, [this](wxMouseEvent& event) {
        HandleDoubleClick({event.GetX(), event.GetY()});
        event.Skip();
    });
    // A drag in progress takes the motion for itself. Otherwise the tip is worked out anew from
    // the pointer's place, because one window carries different tips for its marks and splitters.
    Bind(wxEVT_MOTION, [this](wxMouseEvent& event) {
        Point point{event.GetX(), event.GetY()};
        if (m_dragging) {
            HandleMouseMove(point);
        } else {
            std::u16string tip = GetToolTipText(point);
            if (tip.empty())
                UnsetToolTip();
            else
                SetToolTip(wxString(std::wstring(tip.begin(), tip.end())));
        }
        event.Skip();
    });
    // wxWidgets requires a window that captures the mouse to handle the loss of the capture. The
    // capture is already gone here, so the drag just ends, without ReleaseMouse; the proportions
    // reached so far stay.
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { m_dragging = false; });
    Bind(wxEVT_SET_CURSOR, &CPanelComparisonView::OnSetCursor, this);
    Bind(wxEVT_CHAR, [this](wxKeyEvent& event) {
        if (event.GetKeyCode() == WXK_TAB)
            FocusNextWindow();
        event.Skip();
    });
}

// The order matters: the timer stops first so that it can't fire into a view being torn down, then
// the child windows go while the view's members are still alive.
CPanelComparisonView::~CPanelComparisonView() {
    m_refreshTimer.Stop();
    GetApplicationServices().RecordOpenedFromFolderComparison(this, nullptr);
    // The panels and borders call back into the view while they go (focus, resources): they go while it
    // is whole.
    DestroyChildren();
    // These arrays hold plain pointers, and the windows behind them have just been destroyed.
    m_borders = {};
    m_panels = {};
}

// Before the global resources exist there is no image list to ask, so a scaled 16 stands in and
// the layout can still be computed.
int CPanelComparisonView::GetImageSize() const {
    if (auto resources = GetGlobalResources())
        return resources->GetImpl().panelImages.GetImageSize();
    return ScaleSize(16);
}

// The clamp is applied before scaling, so both limits are in unscaled units; a stored -5 becomes
// 0.
int CPanelComparisonView::LinkingWidth() const {
    // The stored width may have been edited to anything; it stays within what a window can be.
    return ScaleSize(
        std::clamp(m_config.longs[longsetting::kCentralLinesWidth], 0, kLargestWindowExtent / 8));
}

// Returns 1 or 2 for a splitter and 0 for none; splitter k follows side k - 1, which is how
// HandleMouseMove finds the panel being resized. The second one is tested with three panels only,
// because in a two-way layout its rectangle is a placeholder in the top left corner.
int CPanelComparisonView::HitTestSplitter(Point point) const {
    if (Inside(m_splitters[0], point))
        return 1;
    if (GetPanelCount() == 3 && Inside(m_splitters[1], point))
        return 2;
    return 0;
}

// The side must be a valid index of both arrays: at() throws std::out_of_range for anything else.
void CPanelComparisonView::SetPanel(int side, CPanelBorder* border, CScrollingPanel* panel) {
    m_borders.at(static_cast<size_t>(side)) = border;
    m_panels.at(static_cast<size_t>(side)) = panel;
}

CNewScrollBar* CPanelComparisonView::GetHorizontalScrollBar(int side) const {
    CPanelBorder* border = GetPanelBorder(side);
    return border != nullptr ? border->GetHorizontalScrollBar() : nullptr;
}

CNewScrollBar* CPanelComparisonView::GetVerticalScrollBar(int side) const {
    CPanelBorder* border = GetPanelBorder(side);
    return border != nullptr ? border->GetVerticalScrollBar() : nullptr;
}

// Looks for the real keyboard focus in the path field, the border and the border's descendants of
// each shown side, and remembers the side it finds. When the focus is nowhere or outside the sides
// (in another window, say), the side remembered last is the answer.
int CPanelComparisonView::GetFocusedSide() {
    wxWindow* focus = wxWindow::FindFocus();
    if (focus == nullptr)
        return m_focusedSide;
    int sides = GetPanelCount() == 3 ? 3 : 2;
    for (int side = 0; side < sides; ++side) {
        CPanelBorder* border = GetPanelBorder(side);
        if (focus == GetPathField(side) ||
            (border != nullptr && (focus == border || border->IsDescendant(focus)))) {
            SetFocusedSide(side);
            return side;
        }
    }
    return m_focusedSide;
}

std::u16string CPanelComparisonView::GetStateMessage() {
    return base::MessageFormatter(GetApplicationServices().IsOpenedFromFolderComparison(this)
                                      ? stringid::kOpenedFromFolderComparison
                                      : stringid::kReadyToCompare)
        .Str();
}

// While comparisons are running the cursor is left as it is; the null cursor gives the window back
// its default one.
void CPanelComparisonView::RestoreCursorWhenIdle() {
    if (!HasRunningComparisons())
        SetCursor(wxNullCursor);
}

void CPanelComparisonView::SetPathFields(const SideLocation locations[3]) {
    for (int side = 0; side < 3; ++side)
        SetPanelPathBarContext(side, locations[side].location, locations[side].encoding);
}

// Without a result the fields keep what was typed into them. With one, the document's paths
// replace the text, and the cue is set for a field that is or becomes empty.
void CPanelComparisonView::UpdatePathFieldsFromDocument() {
    if (!HasComparisonResult())
        return;
    for (int side = 0; side < 3; ++side) {
        SetPanelPathBarContext(side, GetSideFullPath(side), GetPathFieldEncoding(side));
        SetPathFieldCue(side, base::MessageFormatter(stringid::kTypeAPathOrDropAFile).Str());
    }
}

void CPanelComparisonView::RefreshDisplay(int) {
    RestoreCursorWhenIdle();
    RecalcLayout();
    Refresh();
}

void CPanelComparisonView::ShowWithNewSettings() {
    RefreshDisplay(0);
    RecalcLayout();
    RefreshOwnSurface();
}

// Repaints the view's own background, marks and titles without touching the panels. The shown
// children's rectangles are cut out of the client area, and what is left is invalidated piece by
// piece.
void CPanelComparisonView::RefreshOwnSurface() {
    const wxSize client = GetClientSize();
    wxRegion own(0, 0, client.GetWidth(), client.GetHeight());
    // Hidden children are not cut out, since the view's surface shows through where they lie.
    // Top-level children, such as dialogs, are positioned in screen coordinates, so their
    // rectangles mean nothing in this region.
    for (wxWindow* child : GetChildren()) {
        if (child->IsShown() && !child->IsTopLevel())
            own.Subtract(child->GetRect());
    }
    for (wxRegionIterator it(own); it; ++it)
        RefreshRect(it.GetRect(), true);
}

// Refresh only queues a repaint, so the caches are already empty by the time the bars draw
// themselves. The caches are cleared for hidden sides too, so a third side that is shown later
// starts without a stale one.
void CPanelComparisonView::InvalidateOverviews() {
    int sides = GetPanelCount() == 3 ? 3 : 2;
    for (int side = 0; side < sides; ++side) {
        if (CNewScrollBar* bar = GetVerticalScrollBar(side))
            bar->Refresh();
    }
    for (OverviewCache& cache : m_overviewCaches)
        cache.Clear();
}

// True means that the comparison belongs in this view and opening may go on; false means that
// saving did not succeed or that another template's comparison has taken the paths over. Flag
// 0x200 makes SaveChanges a precondition, and 0x400 keeps the paths here whatever template fits
// them. The array must hold three entries, even for two sides.
bool CPanelComparisonView::OpenComparison(const SideLocation locations[3], int flags) {
    if ((flags & 0x200) != 0 && !SaveChanges())
        return false;
    IApplicationServices& services = GetApplicationServices();
    CDocTemplate* docTemplate = services.FindDocTemplateForPaths(locations);
    if ((flags & 0x400) == 0 && !IsOwnTemplate(docTemplate)) {
        services.LoadUrlsIntoComparison(docTemplate, locations, flags);
        return false;
    }
    // The history gets the sides in use: a two-way view leaves out the third location even if its
    // field holds text. Paths handed to another template have returned above and are not recorded
    // here.
    std::vector<SideLocation> sides(locations, locations + (GetPanelCount() == 3 ? 3 : 2));
    {
        wxBusyCursor wait;
        services.AddToFileComparisonHistory(sides, 20);
    }
    return true;
}

void CPanelComparisonView::GoToAdjacentFolderItem(int direction, int side) {
    GetApplicationServices().GoToAdjacentFolderItem(this, direction, side);
}

// A comparison started now makes the delayed one after an edit needless, so the pending timer is
// stopped. Both parameters are ignored at this level.
void CPanelComparisonView::Recompare(int, bool) {
    CancelPostEditRefresh();
}

// Running comparisons are cancelled at once, while the new one waits for the timer. Another edit
// starts the wait over, so a burst of typing leads to one refresh, for the side edited last.
void CPanelComparisonView::ArmPostEditRefresh(int side) {
    m_pendingRefreshSide = side;
    CancelComparisons();
    // At least one millisecond: wxTimer takes an interval of -1 as "the one used before", so a
    // zero or negative setting must not reach it.
    m_refreshTimer.Start(std::max(1, m_config.longs[longsetting::kPostEditRefreshTimeout]), wxTIMER_ONE_SHOT);
}

void CPanelComparisonView::CancelPostEditRefresh() {
    m_refreshTimer.Stop();
}

// The timer is stopped before the handler is called, not after, so a handler that arms it again
// keeps its new wait.
void CPanelComparisonView::OnTimerEvent(wxTimerEvent& event) {
    if (event.GetId() == kPostEditRefreshTimer) {
        CancelPostEditRefresh();
        OnPostEditRefreshTimer(m_pendingRefreshSide);
    }
}

// The middle field is the optional ancestor among three sides but simply the second side among
// two, so its cue depends on the panel count. A cue shows only in an empty field, so one with text
// is left alone.
void CPanelComparisonView::UpdateMiddlePathCue() {
    if (!GetPathFieldText(1).empty())
        return;
    SetPathFieldCue(1, base::MessageFormatter(GetPanelCount() == 3 ? stringid::kCommonAncestorOptional
                                                                   : stringid::kTypeAPathOrDropAFile)
                           .Str());
}

// Places one side in the given rectangle: the path field on top, the marks to its right, and the
// border 8 scaled pixels below the field. It also records where the marks go, for
// DrawSplitterDecorations to draw and GetToolTipText to hit-test.
void CPanelComparisonView::PositionPanel(int x, int y, int width, int height, CPanelBorder* border,
                                         int side) {
    int mark = ScaleSize(9), gap = ScaleSize(3), image = GetImageSize();
    int pathBar = GetPathBarHeight();
    bool readOnly = IsSideReadOnly(side), modified = IsSideModified(side);
    // Either mark costs the field its width plus the gap, 9 + 3 = 12 pixels unscaled. Both marks
    // share that one column, so the second costs nothing more.
    int fieldWidth = readOnly || modified ? width - mark - gap : width;
    if (wxTextCtrl* field = GetPathField(side))
        field->SetSize(x, y, std::max(fieldWidth, 0), pathBar);
    // The visible mark is the lowest 9 pixels of its image, so the image may start above the
    // field. With y = 8, a path bar of 24 and images of 16, upper is 2 and lower is 15: the marks
    // then cover 9 to 18 and 22 to 31, one pixel inside the field at each end.
    int upper = y + mark - image + 1;
    int lower = y + pathBar - image - 1;
    int middle = (upper + lower) / 2;
    int markX = x + fieldWidth + gap;
    // With both marks the modified one goes above and the read-only one below; a single mark is
    // centred on the field.
    m_readOnlyMarks.at(static_cast<size_t>(side)) = {markX, modified ? lower : middle};
    m_modifiedMarks.at(static_cast<size_t>(side)) = {markX, readOnly ? upper : middle};
    if (border == nullptr)
        return;
    wxRect rect(x, y + pathBar + ScaleSize(8), width, height - pathBar - ScaleSize(8));
    // Setting the same rectangle again would bring no size event, so the border is told directly
    // to lay out its contents, which may have changed even though its size did not.
    if (border->GetRect() == rect)
        border->RecalcLayout();
    else
        border->SetSize(rect.x, rect.y, std::max(rect.width, 0), std::max(rect.height, 0));
}

// Divides the client area among the sides, in columns with linking windows between them or in
// stacked rows with a margin between them. Fixed parts are subtracted first and the proportions
// share out the rest. The visibility of fields, the third border and the linking windows is set
// here too, so a change of panel count or direction needs no other step for them.
void CPanelComparisonView::LayoutChildren() {
    wxSize client = GetClientSize();
    int l = 0, t = 0, r = client.GetWidth(), b = client.GetHeight();
    int width = r - l, height = b - t;
    int n = GetPanelCount();
    bool three = n == 3;
    bool st = IsStackedLayout();
    int cols = st ? 1 : n, rows = st ? n : 1;
    int bar = GetControlBarHeight();
    double p0 = three ? m_threeWayProportions[0] : m_twoWayProportion;
    double p1 = three ? m_threeWayProportions[1] : 0;
    int m = ScaleSize(8);
    int linking = LinkingWidth();
    int pathBar = GetPathBarHeight();
    int q = GetImageSize();

    // Columns need the two outer margins and a linking strip between neighbours: 1000 pixels with
    // margins of 8 and one strip of 40 leave 944. Rows need a margin above, below and between
    // them. HandleMouseMove repeats both formulas and must change along with them.
    int availW = width - 2 * m - (cols - 1) * linking;
    int availH = height - (rows + 1) * m - bar;
    int h0 = availH, h1 = availH, h2 = availH;
    int w0 = availW, w1 = availW, w2 = availW;
    // Only the direction of the split is divided; in the other one every side keeps the full
    // extent. The last side takes the remainder, so rounding leaves no gap: 943 at 50 percent
    // gives 471 and 472.
    if (st) {
        h0 = static_cast<int>(availH * p0) / 100;
        h1 = three ? static_cast<int>(availH * p1) / 100 : availH - h0;
        h2 = three ? availH - h0 - h1 : 0;
    } else {
        w0 = static_cast<int>(availW * p0) / 100;
        w1 = three ? static_cast<int>(availW * p1) / 100 : availW - w0;
        w2 = three ? availW - w0 - w1 : 0;
    }
    int cy = 1;
    // Puts the linking windows level with the borders, which start one path bar and one margin
    // below the side's top, and one pixel shorter at each end.
    int linkTop = t + 2 * m + pathBar + cy;
    int linkHeight = availH - 2 * cy - pathBar - m;

    // A side with a title shows the title in its field's place.
    GetPathField(0)->Show(GetSideTitle(0).empty());
    GetPathField(1)->Show(GetSideTitle(1).empty());
    // The third field needs both conditions: it stays hidden in a two-way view even when its side
    // has no title.
    bool showThird = three && GetSideTitle(2).empty();
    GetPathField(2)->Show(showThird);
    if (CPanelBorder* border = GetPanelBorder(2))
        border->Show(three);
    // Linking windows exist for sides next to each other; stacked sides show none, and the second
    // needs a third column.
    ShowLinkingWindows(!st, three && !st);

    // Stacked, the whole margin between two rows can be dragged. Side by side it is a square the
    // size of the image, centred in the linking strip and on the path bar: a strip of 40 and an
    // image of 16 put it 12 pixels in.
    auto splitter = [&](int x, int y) {
        if (st)
            return Rect{l + m, y, r - m, y + m};
        int left = x + (linking - q) / 2, top = y + (pathBar - q) / 2;
        return Rect{left, top, left + q, top + q};
    };
    int x = l + m, y = t + m;
    PositionPanel(x, y, w0, h0, GetPanelBorder(0), 0);
    if (!st)
        x += w0;
    else
        y += h0;
    m_splitters[0] = splitter(x, y);
    PositionLinkingWindow(0, x, linkTop, linking, linkHeight);
    if (!st)
        x += linking;
    else
        y += m;
    PositionPanel(x, y, w1, h1, GetPanelBorder(1), 1);
    if (three) {
        if (!st)
            x += w1;
        else
            y += h1;
        m_splitters[1] = splitter(x, y);
        PositionLinkingWindow(1, x, linkTop, linking, linkHeight);
        if (!st)
            x += linking;
        else
            y += m;
        PositionPanel(x, y, w2, h2, GetPanelBorder(2), 2);
    } else {
        // A placeholder for the missing splitter; HitTestSplitter and the drawing code leave it
        // out when there are two panels.
        m_splitters[1] = {0, 0, q, q};
    }
    PositionControlBar();
}

// The background is filled in any case. Without a device context or the global resources it stays
// at that, as the images and the title font are missing.
void CPanelComparisonView::DrawSplitterDecorations(ICanvas& canvas, wxDC* dc, const Rect& rect) {
    FillViewBackground(canvas, rect);
    if (dc == nullptr)
        return;
    auto resources = GetGlobalResources();
    if (!resources)
        return;
    const ImageList& list = resources->GetImpl().panelImages;
    double scale = GetContentScaleFactor();
    // An index beyond the end of the image list draws nothing.
    auto draw = [&](int index, int x, int y) {
        if (index < list.GetImageCount())
            dc->DrawBitmap(list.GetBitmap(index, scale), x, y, true);
    };
    bool three = GetPanelCount() == 3;
    // Stacked sides have no splitter image; there the cursor and the tip show that the margin can
    // be dragged.
    if (!IsStackedLayout()) {
        draw(0, m_splitters[0].left, m_splitters[0].top);
        if (three)
            draw(0, m_splitters[1].left, m_splitters[1].top);
    }
    DrawSideTitles(canvas, resources->GetImpl().uiFont);
    for (int side = 0; side < (three ? 3 : 2); ++side) {
        if (IsSideModified(side))
            draw(3, m_modifiedMarks[static_cast<size_t>(side)].x,
                 m_modifiedMarks[static_cast<size_t>(side)].y);
        if (IsSideReadOnly(side))
            draw(4, m_readOnlyMarks[static_cast<size_t>(side)].x,
                 m_readOnlyMarks[static_cast<size_t>(side)].y);
    }
}

// Draws a side's title where its path field would be. The hidden field still gets its position
// from PositionPanel, so its rectangle remains the right place. The font is selected first because
// shortening the title measures text with it.
void CPanelComparisonView::DrawSideTitles(ICanvas& canvas, const LogFont& font) {
    canvas.SelectFont(font);
    canvas.SetTextColour(ColourOf(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT)));
    for (int side = 0; side < GetPanelCount(); ++side) {
        std::u16string title = GetSideTitle(side);
        if (title.empty())
            continue;
        wxRect field = GetPathField(side)->GetRect();
        std::u16string shown = ShortenTitleInMiddle(title, field.width, [&canvas](std::u16string_view text) {
            return canvas.MeasureText(std::u16string(text)).width;
        });
        int y = field.y + (field.height - canvas.GetLineHeight()) / 2;
        // The clip holds the title within the field's place even if the shortened text is still
        // too wide, or the line higher than the field.
        canvas.SetClip({field.x, field.y, field.x + field.width, field.y + field.height});
        canvas.DrawText(field.x, y, shown);
        canvas.ResetClip();
    }
}

// A press outside the splitters starts nothing. The capture keeps motion events coming when the
// pointer leaves the view; a view not on screen starts the drag without it.
void CPanelComparisonView::HandleLeftDown(Point point) {
    int k = HitTestSplitter(point);
    if (k == 0)
        return;
    if (IsShownOnScreen() && !HasCapture())
        CaptureMouse();
    m_dragging = true;
    m_dragSplitter = k;
}

void CPanelComparisonView::HandleLeftUp() {
    if (!m_dragging)
        return;
    // ReleaseMouse may be called only by the window that has the capture, and HandleLeftDown does
    // not take it in every case.
    if (HasCapture())
        ReleaseMouse();
    m_dragging = false;
}

// Turns the pointer's place into the share of the side before the dragged splitter, as a
// percentage of the same space that LayoutChildren divides. The layout and the repaint follow only
// when a proportion really changed.
void CPanelComparisonView::HandleMouseMove(Point point) {
    if (!m_dragging)
        return;
    wxSize client = GetClientSize();
    bool three = GetPanelCount() == 3;
    bool st = IsStackedLayout();
    int n = GetPanelCount();
    int cols = st ? 1 : n, rows = st ? n : 1;
    int m = ScaleSize(8);
    int linking = LinkingWidth();
    int availW = client.GetWidth() - 2 * m - (cols - 1) * linking;
    int availH = client.GetHeight() - (rows + 1) * m - GetControlBarHeight();
    CPanelBorder* border = GetPanelBorder(m_dragSplitter - 1);
    if (border == nullptr)
        return;
    wxRect rb = border->GetRect();
    double pos, total;
    if (!st) {
        // Half the strip is taken off so that the pointer stays at its middle. With a strip of 40,
        // a panel starting at 8 and 960 pixels to share, a pointer at 268 gives 268 - 20 - 8 =
        // 240, or 25 percent.
        pos = point.x - linking / 2 - rb.GetLeft();
        total = availW;
    } else {
        // The border starts one path bar and one margin below the side's top, so both are added
        // back; half the margin between the rows comes off to keep the pointer at its middle.
        pos = point.y - rb.GetTop() + GetPathBarHeight() + m - m / 2;
        total = availH;
    }
    // A window too small for its margins has nothing to share out, and dividing by zero or less
    // would give a useless proportion.
    if (total <= 0)
        return;
    double pct = pos * 100.0 / total;
    bool changed = false;
    if (m_dragSplitter == 1 && !three) {
        double value = ClampProportion(pct);
        changed = value != m_twoWayProportion;
        m_twoWayProportion = value;
    } else if (m_dragSplitter == 1) {
        // The first splitter moves space between the first two sides, and the third keeps its
        // share. Whatever the clamp adds to the second side is taken from the first again: from 30
        // and 40, a drag to 60 would leave the second 10, so it becomes 15 and the first 55, with
        // the sum still 70.
        double p0 = m_threeWayProportions[0], p1 = m_threeWayProportions[1];
        double a = ClampProportion(pct);
        double second = p1 - (a - p0);
        double clamped = ClampProportion(second);
        double n0 = a + (second - clamped), n1 = clamped;
        changed = n0 != p0 || n1 != p1;
        m_threeWayProportions = {n0, n1};
    } else {
        // The second splitter leaves the first side alone and moves space between the other two.
        // The first two together may take 85 at most, so the third keeps 15: with the first at 40,
        // a drag to 60 stops at 45.
        double p0 = m_threeWayProportions[0];
        double value = ClampProportion(pct);
        if (value + p0 > 85)
            value = 85 - p0;
        changed = value != m_threeWayProportions[1];
        m_threeWayProportions[1] = value;
    }
    // Refresh only marks areas as dirty; Update paints the view at once, so the picture follows
    // the pointer during the drag instead of waiting for idle time.
    if (changed) {
        RecalcLayout();
        Refresh();
        InvalidateLinkingWindows(false);
        Update();
        RepaintLinkingWindowsIfWrapping();
    }
}

// Gives the sides equal shares again. Two-way and three-way views have proportions of their own,
// and only those of the current panel count are reset.
void CPanelComparisonView::HandleDoubleClick(Point point) {
    if (HitTestSplitter(point) == 0)
        return;
    bool changed = false;
    if (GetPanelCount() == 3) {
        if (m_threeWayProportions[0] != kThirdProportion || m_threeWayProportions[1] != kThirdProportion) {
            m_threeWayProportions = {kThirdProportion, kThirdProportion};
            changed = true;
        }
    } else if (m_twoWayProportion != 50.0) {
        m_twoWayProportion = 50.0;
        changed = true;
    }
    if (changed) {
        RecalcLayout();
        Refresh();
        Update();
        RepaintLinkingWindowsIfWrapping();
    }
}

void CPanelComparisonView::OnSetCursor(wxSetCursorEvent& event) {
    // During a drag the sizing cursor stays even when the pointer has run off the splitter, as it
    // does once a proportion reaches its limit.
    if (HitTestSplitter({event.GetX(), event.GetY()}) != 0 || m_dragging) {
        event.SetCursor(wxCursor(IsStackedLayout() ? wxCURSOR_SIZENS : wxCURSOR_SIZEWE));
        return;
    }
    event.Skip();
}

// The linked panels are synchronized last, when the layout has given them their new sizes; the
// focused side is the one they follow.
void CPanelComparisonView::OnViewSized() {
    RecalcLayout();
    InvalidateOverviews();
    Refresh();
    int side = m_focusedSide;
    if (CScrollingPanel* panel = GetPanel(side))
        panel->SynchronizeLinkedPanels();
}

// Replaces what each side's information bar shows, including the state message from
// ShowStateMessage, with the messages of the finished comparison. Without a result nothing is
// taken or cleared.
void CPanelComparisonView::ShowSideMessages() {
    if (!HasComparisonResult())
        return;
    for (int side = 0; side < 3; ++side) {
        CPanelBorder* border = GetPanelBorder(side);
        SideMessages messages = TakeSideMessages(side);
        if (border == nullptr)
            continue;
        border->ClearInformation();
        auto join = [](const std::vector<std::u16string>& parts) {
            std::u16string text;
            for (const std::u16string& part : parts) {
                if (!text.empty())
                    text += u"\r\n";
                text += part;
            }
            return text;
        };
        // A side's own errors and the common ones become one message, a line each: "A", "B" and a
        // common "C" give three lines. The extra line break goes in only when both parts have
        // text, so no blank line appears at either end.
        std::u16string text = join(messages.errors);
        std::u16string common = join(messages.commonErrors);
        if (!text.empty() && !common.empty())
            text += u"\r\n";
        text += common;
        if (!text.empty())
            border->ShowInformation({text, false});
        // The warning is a message of its own, passed on after the errors rather than joined to
        // them, so the bar shows it separately.
        if (!messages.warning.empty())
            border->ShowInformation({messages.warning, false});
    }
}

void CPanelComparisonView::EnablePanelUpdates(bool enable) {
    for (CScrollingPanel* panel : m_panels) {
        if (panel != nullptr)
            panel->EnableUpdates(enable);
    }
}

void CPanelComparisonView::UpdateStatusText() {
    SetStatusText(base::MessageFormatter(stringid::kComparisonFinished).Str());
}

// Automatic reloading answers yes without a question and comes before everything else, even an
// empty mask. Otherwise the user is asked only if checking is switched on and a side has changed;
// bit n of the mask stands for side n.
bool CPanelComparisonView::ConfirmReloadModifiedFiles(int mask, const std::u16string locations[3]) {
    if (m_config.longs[longsetting::kAutomaticallyReloadExternallyModifiedFiles] != 0)
        return true;
    if (m_config.longs[longsetting::kCheckForExternallyModifiedFiles] == 0 || mask == 0)
        return false;
    std::vector<std::u16string> names;
    for (int side = 0; side < 3; ++side) {
        if ((mask & (1 << side)) != 0)
            names.push_back(locations[side]);
    }
    // The message is chosen by the number of names, since its text has a place for each: one file
    // gives 124, three give 126. The same number identifies the message box.
    int id = 123 + static_cast<int>(names.size());
    base::MessageFormatter message(static_cast<uint32_t>(id));
    for (const std::u16string& name : names)
        message.Arg(name);
    return GetApplicationServices().ShowMessageBox(message.Str(), kButtonsYesNo, id) == kAnswerYes;
}

// The path fields come first, then the panels, both in side order. A side with a title still
// contributes its field, although that is hidden.
std::vector<wxWindow*> CPanelComparisonView::GetFocusChain() {
    // The sides shown only: the third side's panel is kept in a hidden border in two-way comparisons, and
    // a window whose parent is hidden still says it is shown.
    std::vector<wxWindow*> chain;
    for (int side = 0; side < GetPanelCount(); ++side)
        chain.push_back(GetPathField(side));
    for (int side = 0; side < GetPanelCount(); ++side)
        chain.push_back(GetPanel(side));
    return chain;
}

// The area of a side below its path field, down to the border's bottom, including the gap between
// the two. A wxRect's right and bottom are its last pixels while Rect's lie just past them, hence
// the + 1: a border at 8 with a width of 472 ends at 479 and gives 480.
Rect CPanelComparisonView::GetSideRect(int side) const {
    Rect rect;
    if (CPanelBorder* border = GetPanelBorder(side)) {
        wxRect b = border->GetRect();
        rect = {b.GetLeft(), 0, b.GetRight() + 1, b.GetBottom() + 1};
    }
    wxRect field = GetPathField(side)->GetRect();
    rect.top = field.GetBottom() + 1;
    return rect;
}

// Reads the three fields whatever the panel count, because OpenComparison expects three locations.
// Environment variables are expanded in the locations only; the fields keep the text as typed.
void CPanelComparisonView::OpenPathFieldLocations(int flags) {
    SideLocation locations[3];
    bool expand = m_config.longs[longsetting::kExpandEnvironmentVariables] != 0;
    for (int side = 0; side < 3; ++side) {
        std::u16string text = GetPathFieldText(side);
        locations[side] = {expand ? base::ExpandEnvironment(text) : text, GetPathFieldEncoding(side)};
    }
    OpenComparison(locations, flags);
}

// Enter in one field opens what all the fields hold, not just this one; the field decides which
// panel gets the focus and which flags are passed on.
void CPanelComparisonView::OnPathFieldEnter(int field) {
    if (CScrollingPanel* panel = GetPanel(field))
        panel->SetFocus();
    OpenPathFieldLocations(CompareFieldFlags(field));
}

// The base class handles the update first, then this view reacts to the hint; a hint it does not
// know is ignored.
void CPanelComparisonView::OnUpdate(CView* sender, intptr_t hint, void* hintObject) {
    CComparisonView::OnUpdate(sender, hint, hintObject);
    switch (UnpackUpdate(hint)) {
    case UpdateHint::Refresh:
        UpdatePathFieldsFromDocument();
        RefreshDisplay(0);
        break;
    case UpdateHint::NewResult:
        UpdatePathFieldsFromDocument();
        RefreshDisplay(0);
        // The titles and the panel count are brought up to date before the messages are shown,
        // through hints that are cases of this same switch. A third path turns the view into a
        // three-way one; an empty third path leaves the panel count as it is.
        TakeUpdate(PackUpdate(UpdateHint::PanelTitles), sender);
        if (!GetSideFullPath(2).empty())
            TakeUpdate(PackUpdate(UpdateHint::ThreeSides), sender);
        ShowSideMessages();
        SetProgress(0);
        UpdateStatusText();
        break;
    case UpdateHint::RecompareMerged:
        RefreshSide(static_cast<int>(UnpackUpdate<RecompareMergedRecord>(hint, hintObject)->value));
        ShowSideMessages();
        SetProgress(0);
        UpdateStatusText();
        break;
    case UpdateHint::SettingsChanged: {
        // The two tests are independent: one change of settings can call for a redisplay, a new
        // comparison, both or neither.
        uint32_t flags = UnpackUpdate<SettingsChangedRecord>(hint, hintObject)->changeFlags;
        if (NeedsRedisplay(flags))
            RefreshDisplay(0);
        if (NeedsRecompare(flags))
            Recompare(1, true);
        break;
    }
    case UpdateHint::PanelTitles:
        for (int side = 0; side < 3; ++side) {
            // The same rule as in LayoutChildren: a field is shown if its side is in use and has
            // no title. The two must agree, or the next layout would undo this.
            bool shown = (side < 2 || GetPanelCount() == 3) && GetSideTitle(side).empty();
            GetPathField(side)->Show(shown);
        }
        break;
    case UpdateHint::SideReadOnlyChanged:
    case UpdateHint::SideModifiedChanged:
        // A side's modified or read-only mark: the panels keep what they show (and repaint themselves
        // when the layout moved them).
        RecalcLayout();
        // The marks are painted on the view itself. When a second mark joins the first, the field
        // keeps its width but the first mark moves away from the middle, so the layout alone would
        // repaint nothing.
        RefreshOwnSurface();
        break;
    case UpdateHint::ThreeSides:
        SetLayout(3, IsStackedLayout());
        break;
    case UpdateHint::TwoSides:
        SetLayout(2, IsStackedLayout());
        break;
    case UpdateHint::SaveModifiedSides:
        for (int side = 0; side < 3; ++side) {
            if (IsSideModified(side))
                SaveSide(side, false, {});
        }
        break;
    case UpdateHint::NewDocument:
        UpdatePathFieldsFromDocument();
        break;
    case UpdateHint::ChangeBracket:
        // The opening half of a bracket has ends false and switches the panels' updates off; the
        // closing half switches them on again. A bracket that is never closed would leave them
        // off.
        EnablePanelUpdates(UnpackUpdate<ChangeBracketRecord>(hint, hintObject)->ends);
        break;
    default:
        break;
    }
}

void CPanelComparisonView::OnInitialUpdate() {
    CComparisonView::OnInitialUpdate();
    ShowStateMessage();
}

// The state message is information rather than a warning, and it replaces whatever the bars were
// showing. The third border gets it as well, even if it is hidden at the moment.
void CPanelComparisonView::ShowStateMessage() {
    std::u16string state = GetStateMessage();
    for (int side = 0; side < 3; ++side) {
        if (CPanelBorder* border = GetPanelBorder(side)) {
            border->ClearInformation();
            border->ShowInformation({state, true});
        }
    }
}

void CPanelComparisonView::OnActivateView(bool activate) {
    CComparisonView::OnActivateView(activate);
    InvalidateOverviews();
}

void CPanelComparisonView::OnGlobalResourcesChanged() {
    UpdatePathBarFonts();
    Refresh();
    RecalcLayout();
}

// Tries the buttons, then the marks, then the splitters, and returns the first match; an empty
// string means no tip here.
std::u16string CPanelComparisonView::GetToolTipText(Point point) const {
    for (const auto& [id, message] : kPathFieldButtonTips) {
        wxWindow* button = FindWindow(id);
        if (button != nullptr && button->IsShown() && button->GetRect().Contains(point.x, point.y))
            return base::MessageFormatter(message).Str();
    }
    int mark = ScaleSize(9), q = GetImageSize();
    bool three = GetPanelCount() == 3;
    for (int side = 0; side < (three ? 3 : 2); ++side) {
        // Only the lower left part of the image carries the mark, so only that part reacts. An
        // image of 16 at (100, 8) with a mark of 9 gives x from 100 to 109 and y from 15 to 24,
        // matching the positions set in PositionPanel.
        auto square = [&](Point at) { return Rect{at.x, at.y + q - mark, at.x + mark, at.y + q}; };
        if (IsSideReadOnly(side) && Inside(square(m_readOnlyMarks[static_cast<size_t>(side)]), point))
            return base::MessageFormatter(stringid::kFileIsReadOnly).Str();
        if (IsSideModified(side) && Inside(square(m_modifiedMarks[static_cast<size_t>(side)]), point))
            return base::MessageFormatter(stringid::kFileHasBeenModified).Str();
    }
    if (HitTestSplitter(point) != 0)
        return base::MessageFormatter(stringid::kDragToResizePanels).Str();
    return {};
}

// Counts only the panels themselves, so a focus in a path field or on a scroll bar gives -1.
// Unlike GetFocusedSide it neither falls back on the remembered side nor changes it.
int CPanelComparisonView::GetKeyboardFocusSide() const {
    wxWindow* focus = wxWindow::FindFocus();
    for (int side = 0; side < GetPanelCount(); ++side)
        if (focus != nullptr && focus == GetPanel(side))
            return side;
    return -1;
}

// Null both when the view has no document and when the document is of another kind, so the callers
// below check for it.
CFileComparisonDocBase* CPanelComparisonView::GetFileComparisonDocument() const {
    return dynamic_cast<CFileComparisonDocBase*>(GetDocument());
}

// The manager is reached through the document, so the pointer is good only as long as that
// document lives.
command::CCommandManager* CPanelComparisonView::GetCommandManager() {
    CFileComparisonDocBase* document = GetFileComparisonDocument();
    return document == nullptr ? nullptr : &document->GetCommandManager();
}

bool CPanelComparisonView::HasRunningComparisons() const {
    CFileComparisonDocBase* document = GetFileComparisonDocument();
    return document != nullptr && document->HasRunningJobs();
}

std::u16string CPanelComparisonView::GetSideTitle(int side) const {
    CFileComparisonDocBase* document = GetFileComparisonDocument();
    return document != nullptr ? document->GetPanelTitle(side) : std::u16string();
}

// Until there is a result the path field is the only source of a path; afterwards the document's
// answer counts, even if the user has since typed something else into the field.
std::u16string CPanelComparisonView::GetSideFullPath(int side) const {
    CFileComparisonDocBase* document = GetFileComparisonDocument();
    if (document == nullptr || !HasComparisonResult())
        return GetPathFieldText(side);
    return document->GetSideUrl(side);
}

// Hidden linking windows are passed over. With updateNow false the repaint is only queued, as
// HandleMouseMove wants it during a drag.
void CPanelComparisonView::InvalidateLinkingWindows(bool updateNow) {
    for (int i = 0; i < 2; ++i) {
        CDeferrableUpdateWnd* lines = GetLinkingWindow(i);
        if (lines == nullptr || !lines->IsShown())
            continue;
        lines->Refresh();
        if (updateNow)
            lines->UpdateNow();
    }
}

void CPanelComparisonView::ShowLinkingWindows(bool show0, bool show1) {
    const bool show[2] = {show0, show1};
    for (int i = 0; i < 2; ++i)
        if (CDeferrableUpdateWnd* lines = GetLinkingWindow(i))
            lines->Show(show[i]);
}

// A very small view makes the computed height negative: 20 pixels of room with a path bar of 24
// and a margin of 8 give 20 - 2 - 24 - 8 = -14. The limit of 0 also keeps out -1, which wxWidgets
// would take as a default size.
void CPanelComparisonView::PositionLinkingWindow(int i, int x, int y, int width, int height) {
    if (CDeferrableUpdateWnd* lines = GetLinkingWindow(i))
        lines->SetSize(x, y, std::max(width, 0), std::max(height, 0));
}

} // namespace ondrix::konfa
