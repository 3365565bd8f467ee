// The panel that scrolls.
#include "ui/framework/ScrollingPanel.h"

#include "settings/KonfaConfig.h"
#include "settings/SettingIds.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/PanelBorder.h"
#include "ui/framework/PanelComparisonView.h"

#include <gtk/gtk.h>
#include <wx/dcclient.h>
#include <wx/settings.h>
#include <wx/utils.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <optional>
#include <vector>

namespace ondrix::konfa {

namespace {

// Content shorter than the client area makes content - client negative, and the outer max turns
// that into 0. A value of 500 over content 800 in a client of 600 gives 200; over content 400 it
// gives 0.
int Clamp(int value, int content, int client) {
    return std::max(0, std::min(value, content - client));
}

// The record whose range on the side holds the line, else the record count.
size_t FindChangeContaining(const std::vector<engine::ChangeRecord>& records, int side, int64_t line) {
    // The binary search needs records sorted by their start on this side. It finds the first
    // record that starts after the line, so the one before it is the only candidate. Where several
    // share a start, that is the last of them.
    auto it =
        std::upper_bound(records.begin(), records.end(), line, [side](int64_t value, const auto& record) {
            return value < static_cast<int64_t>(record.start[side]);
        });
    // Also covers an empty list, where there is no earlier record to look at.
    if (it == records.begin())
        return records.size();
    const engine::ChangeRecord& record = *(it - 1);
    if (line < static_cast<int64_t>(record.start[side] + record.count[side]))
        return static_cast<size_t>(it - 1 - records.begin());
    return records.size();
}

} // namespace

CPanIndicator::CPanIndicator(wxWindow* parent, int x, int y, int size)
    : wxWindow(parent, 500, wxPoint(x, y), wxSize(size, size), wxBORDER_NONE) {
    // This style leaves the background to the paint handler, so nothing is erased before the
    // picture is drawn.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CPanIndicator::OnPaint, this);
}

void CPanIndicator::MakeRound() {
    // The window is the circle {0, 0, S + 1, S + 1}: the panel shows through around it.
    auto* widget = static_cast<GtkWidget*>(GetHandle());
    if (widget == nullptr)
        return;
    wxSize size = GetSize();
    // Builds the circle from one rectangle per pixel row, measured at the row's middle. For a size
    // of 32, r is 16.5; row 0 has dy -16 and a half width of about 4.03, so it starts at x 12 and
    // is 9 pixels wide.
    double r = (size.GetWidth() + 1) / 2.0;
    cairo_region_t* region = cairo_region_create();
    for (int y = 0; y < size.GetHeight(); ++y) {
        double dy = y + 0.5 - r;
        double half = r * r - dy * dy;
        // A row outside the circle, possible only if the window is taller than wide, would need
        // the root of a negative number.
        if (half <= 0)
            continue;
        half = std::sqrt(half);
        cairo_rectangle_int_t row{static_cast<int>(std::floor(r - half)), y,
                                  std::max(1, static_cast<int>(std::ceil(2 * half))), 1};
        cairo_region_union_rectangle(region, &row);
    }
    // GTK does not take over the caller's region, so it is destroyed right after.
    gtk_widget_shape_combine_region(widget, region);
    cairo_region_destroy(region);
}

void CPanIndicator::OnPaint(wxPaintEvent&) {
    // The paint DC is created even when there is no picture to draw, as wxWidgets requires of a
    // paint handler.
    wxPaintDC dc(this);
    if (auto resources = GetGlobalResources()) {
        const ImageList& list = resources->GetImpl().panningImages;
        if (list.GetImageCount() > 0)
            dc.DrawBitmap(list.GetBitmap(0, GetContentScaleFactor()), 0, 0, true);
    }
}

CScrollingPanel::CScrollingPanel(wxWindow* parent, CPanelComparisonView* view, int side)
    : CPanel(parent, view, side), m_panTimer(this, kPanTimer) {
    // Fallback for when the global resources are absent; the member has no initialiser of its own.
    m_indicatorSize = 32;
    if (auto resources = GetGlobalResources()) {
        m_indicatorSize = resources->GetImpl().panningImages.GetImageSize();
        // Paired with RemoveUser in the destructor, so the resources do not keep a pointer to a
        // destroyed panel.
        resources->AddUser(this);
    }
    Bind(wxEVT_MOUSEWHEEL, &CScrollingPanel::OnWheelEvent, this);
    // Only the press is bound, not the release: panning goes on after the button is let go, until
    // the next middle press or the loss of the capture.
    Bind(wxEVT_MIDDLE_DOWN, &CScrollingPanel::OnMiddleDownEvent, this);
    Bind(wxEVT_MOTION, &CScrollingPanel::OnMouseMoveEvent, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &CScrollingPanel::OnCaptureLost, this);
    Bind(wxEVT_TIMER, &CScrollingPanel::OnTimerEvent, this);
}

CScrollingPanel::~CScrollingPanel() {
    // No tick may arrive while the panel is being torn down.
    m_panTimer.Stop();
    if (auto resources = GetGlobalResources())
        resources->RemoveUser(this);
}

void CScrollingPanel::InvalidateLinkingWindows(bool updateNow) {
    if (m_view != nullptr)
        m_view->InvalidateLinkingWindows(updateNow);
}

void CScrollingPanel::ScrollTo(int x, int y, int flags) {
    // Holds every paint while the linked panels move, by freezing the windows around a second call
    // of this method. That call passes this block because IsFrozen() is then true, which relies on
    // this panel being among the held windows.
    if ((flags & kLinked) != 0 && m_view != nullptr && !IsFrozen() && PaintsLinkedScrollOnce()) {
        // The windows a linked scroll repaints: the panels, their scroll bars and the linking windows.
        std::vector<wxWindow*> held;
        for (int side = 0; side < 3; ++side)
            for (wxWindow* window :
                 std::initializer_list<wxWindow*>{m_view->GetPanel(side), m_view->GetVerticalScrollBar(side),
                                                  m_view->GetHorizontalScrollBar(side)})
                if (window != nullptr)
                    held.push_back(window);
        for (int i = 0; i < 2; ++i)
            if (wxWindow* window = m_view->GetLinkingWindow(i))
                held.push_back(window);
        // Freezes are counted, so each one here needs its Thaw below; an early return between the
        // two loops would leave windows that no longer paint.
        for (wxWindow* window : held)
            window->Freeze();
        // Immediate painting is taken out of the flags because frozen windows cannot paint; it is
        // made up for after the thaw.
        ScrollTo(x, y, flags & ~kRepaintNow);
        for (wxWindow* window : held)
            window->Thaw();
        if ((flags & kRepaintNow) != 0)
            Update();
        return;
    }
    int width = m_contentWidth, height = m_contentHeight;
    // AdjustScroll receives the target and the extents by reference and may change them. With
    // kSkipAdjust it is not called, and the same bit in the answer also turns off the linked
    // scrolling further down.
    int answer = (flags & kSkipAdjust) != 0 ? kSkipAdjust : AdjustScroll(x, y, width, height, flags);
    wxSize client = GetClientSize();
    x = Clamp(x, m_contentWidth, client.GetWidth());
    y = Clamp(y, m_contentHeight, client.GetHeight());
    bool full = (answer & 0x1) != 0;
    if (width != m_contentWidth || height != m_contentHeight) {
        m_contentWidth = width;
        m_contentHeight = height;
        full = true;
    }
    // Wrapped text, or a side without lines, has nothing to scroll sideways.
    if (!HasLines(m_side) || IsWrapText())
        x = 0;
    // These are old minus new, the way the picture moves: going from y 100 to 132 gives dy -32.
    // The members are set before the hooks and the repaint, as GetPaintOrigin reads them.
    int dx = m_x - x, dy = m_y - y;
    m_x = x;
    m_y = y;
    // A full repaint reports both axes as moved, even when the position stayed the same.
    bool hMoved = full || dx != 0;
    bool vMoved = full || dy != 0;
    OnScrollPositionChanged(hMoved, vMoved);
    if (full) {
        Refresh();
    } else if (dx != 0 || dy != 0) {
        // The indicator is a child lying over the area that moves, so it is hidden first and put
        // back at the anchor afterwards.
        if (m_indicator != nullptr)
            m_indicator->Hide();
        if (dx != 0) {
            // The margin on the left, with the line numbers when shown, stays put sideways and
            // follows only vertical movement. With a margin of 54 in a client 800 wide, the
            // remaining 746 pixels move in both directions.
            int strip = ScaleSize(14);
            if (m_view != nullptr && m_view->GetConfig().longs[longsetting::kShowLineNums] != 0)
                strip += GetLineNumberWidth();
            if (dy != 0)
                ScrollArea(0, dy, wxRect(0, 0, strip, client.GetHeight()));
            ScrollArea(dx, dy, wxRect(strip, 0, client.GetWidth() - strip, client.GetHeight()));
        } else {
            ScrollArea(0, dy, wxRect(0, 0, client.GetWidth(), client.GetHeight()));
        }
        if (m_indicator != nullptr) {
            m_indicator->Move(m_panAnchor.x - m_indicatorSize / 2, m_panAnchor.y - m_indicatorSize / 2);
            m_indicator->Show();
            m_indicator->Update();
        }
    }
    if (m_view != nullptr) {
        // The bars are brought up to date on every call, moved or not, since the extents or the
        // client size may have changed.
        if (CNewScrollBar* bar = m_view->GetVerticalScrollBar(m_side))
            bar->SetScrollInfo(0, m_contentHeight, client.GetHeight(), m_y);
        if (CNewScrollBar* bar = m_view->GetHorizontalScrollBar(m_side))
            bar->SetScrollInfo(0, m_contentWidth, client.GetWidth(), m_x);
    }
    // Synchronizing invalidates the linking windows itself, with immediate painting, so the other
    // branch is needed only when no linking takes place.
    if ((flags & kLinked) != 0 && (answer & kSkipAdjust) == 0)
        SynchronizeLinkedPanels();
    else
        InvalidateLinkingWindows(false);
    OnScrolled(hMoved, vMoved);
    if ((flags & kRepaintNow) != 0 && m_view != nullptr) {
        // Paints this side first and then goes on to the others. Items 0 to 2 are panels, 10 and
        // 11 the linking windows 0 and 1; those the view does not have are skipped.
        static const int kOrder[3][5] = {{0, 10, 1, 11, 2}, {1, 10, 0, 11, 2}, {2, 11, 1, 10, 0}};
        for (int item : kOrder[m_side]) {
            CDeferrableUpdateWnd* window =
                item >= 10 ? m_view->GetLinkingWindow(item - 10) : m_view->GetPanel(item);
            if (window != nullptr)
                window->UpdateNow();
        }
    }
}

void CScrollingPanel::ScrollArea(int dx, int dy, const wxRect& rect) {
    // The buffered paint of a panel draws whole rectangles cheaply; the uncovered and the moved parts are
    // both painted again, so the picture never depends on how the toolkit moves pixels.
    (void)dx;
    (void)dy;
    RefreshRect(rect, false);
}

void CScrollingPanel::SynchronizeLinkedPanels() {
    if (m_view == nullptr)
        return;
    auto panel = [this](int side) { return m_view->GetPanel(side); };
    auto align = [](CScrollingPanel* from, CScrollingPanel* to) {
        if (from != nullptr && to != nullptr)
            from->AlignPanel(to);
    };
    // The outer panels are aligned through the middle one, so from an outer side the middle must
    // be aligned first: it is the source for the far panel. With two panels the missing one is
    // skipped by the null test.
    switch (m_side) {
    case 0:
        align(this, panel(1));
        align(panel(1), panel(2));
        break;
    case 1:
        align(this, panel(0));
        align(this, panel(2));
        break;
    default:
        align(this, panel(1));
        align(panel(1), panel(0));
        break;
    }
    InvalidateLinkingWindows(true);
}

void CScrollingPanel::ForEachChangeFromLine(
    int pair, int sideOfPair, const std::function<bool(size_t, const engine::ChangeRecord&)>& callback,
    int64_t line) {
    ILinesProvider* provider = m_view != nullptr ? m_view->GetLinesProvider() : nullptr;
    if (provider == nullptr)
        return;
    const std::vector<engine::ChangeRecord>& records = provider->GetChanges(pair);
    if (records.empty())
        return;
    // A line past the last record gives the record count, so the walk back then starts at the end
    // of the list.
    size_t i = FindChangeContaining(records, sideOfPair, line);
    int k = 0;
    uint64_t lowest = std::numeric_limits<uint64_t>::max();
    // Goes back until five records with a bit of 0xC set have been counted, or the list begins.
    // Records sharing a start count once, since each counted start must be lower than the last:
    // starts 40, 40 and 30 count as two. Records without those bits are passed over but still
    // delivered later.
    while (i > 0 && k <= 4) {
        --i;
        const engine::ChangeRecord& record = records[i];
        if ((record.flags & 0xC) != 0 && record.start[sideOfPair] < lowest) {
            ++k;
            lowest = record.start[sideOfPair];
        }
    }
    for (; i < records.size(); ++i) {
        if (!callback(i, records[i]))
            return;
    }
}

void CScrollingPanel::ForEachChange(const std::function<bool(const engine::ChangeRecord&)>& callback,
                                    int64_t line) {
    ILinesProvider* provider = m_view != nullptr ? m_view->GetLinesProvider() : nullptr;
    if (provider == nullptr)
        return;
    // The middle side belongs to both pairs, as side 1 of the first and side 0 of the second, so
    // the two sorted lists are merged by start. This branch does not use the line: the callback
    // gets the records from the top.
    if (m_side == 1 && m_view->GetPanelCount() == 3) {
        const auto& first = provider->GetChanges(0);
        const auto& second = provider->GetChanges(1);
        constexpr uint64_t kEnd = std::numeric_limits<uint64_t>::max();
        std::optional<std::pair<uint64_t, uint16_t>> pending;
        // A merged record ends where the next one starts, so each is held back until the next key
        // is known. Starts 0 and 10 in one list and 0 and 6 in the other give the ranges 0-6, 6-10
        // and 10 to the end. Only start[1], count[1] and the flags are filled in.
        auto deliver = [&](uint64_t key, uint16_t flags) {
            if (pending) {
                engine::ChangeRecord record;
                record.start[1] = pending->first;
                record.count[1] = key - pending->first;
                record.flags = pending->second;
                if (!callback(record))
                    return false;
            }
            pending = {key, flags};
            return true;
        };
        size_t i = 0, j = 0;
        while (i < first.size() || j < second.size()) {
            // An exhausted list yields the largest value, so the other list keeps winning the
            // comparison.
            uint64_t a = i < first.size() ? first[i].start[1] : kEnd;
            uint64_t b = j < second.size() ? second[j].start[0] : kEnd;
            uint64_t key;
            uint16_t flags;
            if (a < b) {
                key = a;
                flags = first[i++].flags & 0xF;
            } else if (b < a) {
                key = b;
                flags = second[j++].flags & 0xF;
            } else {
                // Both lists advance on a common start, so it is delivered once. For each of the
                // two bit groups the first pair's bits win unless they are zero: 0x4 with 0xB
                // gives 0x4 | 0x3 = 0x7.
                uint16_t fa = first[i++].flags, fb = second[j++].flags;
                uint16_t high = (fa & 0xC) != 0 ? (fa & 0xC) : (fb & 0xC);
                uint16_t low = (fa & 0x3) != 0 ? (fa & 0x3) : (fb & 0x3);
                key = a;
                flags = static_cast<uint16_t>(high | low);
            }
            if (!deliver(key, flags))
                return;
        }
        // The last record has no successor and runs to the end of the text. When both lists are
        // empty, nothing is pending and the callback is not called.
        if (pending) {
            engine::ChangeRecord record;
            record.start[1] = pending->first;
            record.count[1] = static_cast<uint64_t>(GetLineCount(1)) - pending->first;
            record.flags = pending->second;
            callback(record);
        }
        return;
    }
    // Side 0 is the first side of pair 0, side 1 of two panels its second side, and side 2 the
    // second side of pair 1.
    int pair = m_side == 2 ? 1 : 0;
    int sideOfPair = m_side == 0 ? 0 : 1;
    ForEachChangeFromLine(
        pair, sideOfPair, [&](size_t, const engine::ChangeRecord& record) { return callback(record); }, line);
}

void CScrollingPanel::Flash() {
    {
        wxClientDC dc(this);
        wxSize size = GetClientSize();
        dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT)));
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.DrawRectangle(0, 0, size.GetWidth(), size.GetHeight());
    }
    // Blocks the UI thread for the 15 milliseconds the highlight is to stay; the refresh then
    // paints the content over it.
    wxMilliSleep(15);
    Refresh();
}

bool CScrollingPanel::IsHorizontalBar(CNewScrollBar* bar) const {
    // Whatever is not this side's horizontal bar, a null bar included, is treated as vertical by
    // the callers.
    return m_view != nullptr && bar != nullptr && bar == m_view->GetHorizontalScrollBar(m_side);
}

int CScrollingPanel::LinkFlag(bool horizontal) const {
    bool linkSetting =
        m_view != nullptr &&
        m_view->GetConfig().longs[horizontal ? longsetting::kHorzLink : longsetting::kVertLink] != 0;
    // A negative override means that the real keyboard state is read.
    bool control = m_controlOverride >= 0 ? m_controlOverride != 0 : wxGetKeyState(WXK_CONTROL);
    // Ctrl inverts the setting: with linking on, the scroll is linked unless Ctrl is held; with
    // linking off, only while it is held.
    return control == !linkSetting ? kLinked : 0;
}

void CScrollingPanel::OnLineUp(CNewScrollBar* bar) {
    bool h = IsHorizontalBar(bar);
    // The target may lie outside the content, as ScrollTo clamps it. The other axis keeps its
    // position.
    ScrollTo(h ? m_x - GetScrollStep() : m_x, h ? m_y : m_y - GetScrollStep(), kRepaintNow | LinkFlag(h));
}

void CScrollingPanel::OnLineDown(CNewScrollBar* bar) {
    bool h = IsHorizontalBar(bar);
    ScrollTo(h ? m_x + GetScrollStep() : m_x, h ? m_y : m_y + GetScrollStep(), kRepaintNow | LinkFlag(h));
}

void CScrollingPanel::OnPageUp(CNewScrollBar* bar) {
    bool h = IsHorizontalBar(bar);
    wxSize client = GetClientSize();
    ScrollTo(h ? m_x - client.GetWidth() : m_x, h ? m_y : m_y - client.GetHeight(),
             kRepaintNow | LinkFlag(h));
}

void CScrollingPanel::OnPageDown(CNewScrollBar* bar) {
    bool h = IsHorizontalBar(bar);
    wxSize client = GetClientSize();
    ScrollTo(h ? m_x + client.GetWidth() : m_x, h ? m_y : m_y + client.GetHeight(),
             kRepaintNow | LinkFlag(h));
}

void CScrollingPanel::OnThumbTrack(CNewScrollBar* bar, int64_t position) {
    bool h = IsHorizontalBar(bar);
    int p = static_cast<int>(position);
    ScrollTo(h ? p : m_x, h ? m_y : p, kRepaintNow | LinkFlag(h));
    // Paints the panel at once, so that the content follows the thumb during the drag.
    UpdateNow();
}

void CScrollingPanel::OnDrawTrack(CNewScrollBar* bar, ICanvas& canvas, const Rect& track) {
    if (m_view == nullptr || bar == nullptr)
        return;
    DrawChangeMap(canvas, m_view->GetOverviewCache(0), m_view->GetLinesProvider(), m_side,
                  m_view->GetPanelCount(), bar->GetOrientation() == 1, track, m_view->GetConfig());
}

void CScrollingPanel::HandleWheel(int delta, bool horizontal, bool pageMode) {
    if (horizontal && !IsHorizontallyScrollable())
        return;
    // Each axis keeps its own remainder, so that a tilt does not use up what the vertical wheel
    // has gathered.
    int& remainder = horizontal ? m_horizontalWheelRemainder : m_wheelRemainder;
    remainder += delta;
    // A delta of 120 scrolls one client size in page mode and 60 pixels otherwise. Five deltas of
    // 24 also give 5 * 12 = 60 pixels.
    int unit = pageMode ? 120 : 2;
    if (std::abs(remainder) < unit)
        return;
    // Division truncates towards zero, so the rest keeps its sign: -3 with unit 2 gives one step
    // back and leaves -1.
    int steps = remainder / unit;
    remainder -= steps * unit;
    wxSize client = GetClientSize();
    // Every unit that accumulated scrolls, so many small deltas add up to what one notch does.
    int amount = pageMode ? steps * (horizontal ? client.GetWidth() : client.GetHeight()) : steps;
    if (horizontal) {
        int x = Clamp(m_x + amount, m_contentWidth, client.GetWidth());
        if (x != m_x)
            ScrollTo(x, m_y, kLinked | kRepaintNow);
    } else {
        // A positive vertical rotation means up, hence the subtraction, while the horizontal one
        // adds. At the end of the content the position does not change and no scroll is started.
        // Wheel scrolls are linked whatever LinkFlag would say.
        int y = Clamp(m_y - amount, m_contentHeight, client.GetHeight());
        if (y != m_y)
            ScrollTo(m_x, y, kLinked | kRepaintNow);
    }
}

void CScrollingPanel::OnWheelEvent(wxMouseEvent& event) {
    bool horizontal = event.GetWheelAxis() == wxMOUSE_WHEEL_HORIZONTAL;
    HandleWheel(event.GetWheelRotation(), horizontal, event.IsPageScroll());
}

void CScrollingPanel::HandleMiddleDown(int x, int y) {
    // A second middle press ends the panning that the first one began.
    if (m_panning) {
        EndPanning();
        return;
    }
    int half = m_indicatorSize / 2;
    m_indicator = new CPanIndicator(this, x - half, y - half, m_indicatorSize);
    m_indicator->Show();
    m_indicator->MakeRound();
    SetCursor(wxCursor(wxCURSOR_SIZING));
    m_panning = true;
    m_panAnchor = wxPoint(x, y);
    StartPanTimer();
    // The capture keeps mouse events coming when the pointer leaves the panel; a window must not
    // capture twice.
    if (!HasCapture())
        CaptureMouse();
}

void CScrollingPanel::OnMiddleDownEvent(wxMouseEvent& event) {
    HandleMiddleDown(event.GetX(), event.GetY());
}

void CScrollingPanel::StartPanTimer() {
    // The timer repeats, so each tick makes one PanStep until StopPanTimer.
    m_panTimer.Start(kPanInterval);
}

void CScrollingPanel::StopPanTimer() {
    m_panTimer.Stop();
}

void CScrollingPanel::PanStep(int px, int py) {
    int dx = px - m_panAnchor.x, dy = py - m_panAnchor.y;
    // Within 16 pixels of the anchor (16 * 16 = 256) nothing moves.
    if (dx * dx + dy * dy < 256)
        return;
    wxSize client = GetClientSize();
    // The step grows with the distance: 64 pixels below the anchor gives 64 * 23 / 256 = 5 pixels
    // per tick. Sideways the divisor is doubled, so the same distance gives 2, and less than 23
    // pixels gives none.
    int y = Clamp(m_y + dy * 23 / 256, m_contentHeight, client.GetHeight());
    int x = m_x;
    CPanelBorder* border = m_view != nullptr ? m_view->GetPanelBorder(m_side) : nullptr;
    if (border != nullptr && border->HasHorizontalScrollBar())
        x = Clamp(m_x + dx * 23 / 512, m_contentWidth, client.GetWidth());
    if (x != m_x || y != m_y)
        ScrollTo(x, y, kLinked | kRepaintNow);
}

int CScrollingPanel::PanDirection(int x, int y) const {
    int dx = x - m_panAnchor.x, dy = y - m_panAnchor.y;
    if (dx * dx + dy * dy < 256)
        return 15;
    // The bits combine: dx 20 with dy -30 gives 2 | 4 = 6. The result can be 0 outside the dead
    // zone, as for dx 12 and dy 12, where the squares add up to 288 but neither axis reaches its
    // limit.
    return (dx < -16 ? 1 : 0) | (dx >= 16 ? 2 : 0) | (dy < -16 ? 4 : 0) | (dy >= 16 ? 8 : 0);
}

bool CScrollingPanel::UpdatePanCursor(bool overClient) {
    if (!overClient || !m_panning)
        return false;
    wxPoint p = ScreenToClient(wxGetMousePosition());
    wxStockCursor cursor;
    switch (PanDirection(p.x, p.y)) {
    case 1:
    case 2:
        cursor = wxCURSOR_SIZEWE;
        break;
    case 4:
    case 8:
        cursor = wxCURSOR_SIZENS;
        break;
    // Left with up and right with down share one diagonal cursor; right with up and left with
    // down, the next two cases, share the other.
    case 5:
    case 10:
        cursor = wxCURSOR_SIZENWSE;
        break;
    case 6:
    case 9:
        cursor = wxCURSOR_SIZENESW;
        break;
    case 15:
        cursor = wxCURSOR_SIZING;
        break;
    // Reached when no direction bit is set; the cursor stays as it was.
    default:
        return false;
    }
    SetCursor(wxCursor(cursor));
    return true;
}

void CScrollingPanel::EndPanning() {
    if (!m_panning)
        return;
    // Cleared first, so that a call coming back in while the capture is released returns at the
    // top.
    m_panning = false;
    // After a lost capture there is nothing left to release, and releasing it anyway would be an
    // error.
    if (HasCapture())
        ReleaseMouse();
    if (m_indicator != nullptr) {
        m_indicator->Destroy();
        // ScrollTo tests this pointer before moving the indicator, so it must not outlive the
        // window.
        m_indicator = nullptr;
    }
    StopPanTimer();
    SetCursor(wxNullCursor);
}

void CScrollingPanel::OnMouseMoveEvent(wxMouseEvent& event) {
    if (m_panning)
        UpdatePanCursor(true);
    // Lets the other handlers of mouse movement see the event too.
    event.Skip();
}

void CScrollingPanel::OnCaptureLost(wxMouseCaptureLostEvent&) {
    EndPanning();
}

void CScrollingPanel::OnTimerEvent(wxTimerEvent& event) {
    if (event.GetId() == kPanTimer) {
        // The pointer is read on each tick, not taken from a mouse event, so panning goes on while
        // the mouse rests.
        wxPoint p = ScreenToClient(wxGetMousePosition());
        PanStep(p.x, p.y);
    }
}

void CScrollingPanel::GoToNextChange(bool fromCaret, bool stayInFile) {
    // With the caret on the last line the search is left out and the neighbouring file is tried
    // directly.
    bool atEdge = fromCaret && GetCaretPosition().line + 1 == GetLineCount(m_side);
    if (!atEdge) {
        bool found = GoToChangeInDirection(1, fromCaret, true, false);
        // Without the caret as the starting point the method ends here, found or not, so only
        // caret navigation can leave the file.
        if (found || !fromCaret)
            return;
    }
    if (!stayInFile && m_view != nullptr)
        m_view->GoToAdjacentFolderItem(0, m_side);
}

void CScrollingPanel::GoToPreviousChange(bool fromCaret, bool stayInFile) {
    // Mirrors GoToNextChange, with the first line as the edge.
    bool atEdge = fromCaret && GetCaretPosition().line == 0;
    if (!atEdge) {
        bool found = GoToChangeInDirection(0, fromCaret, true, false);
        if (found || !fromCaret)
            return;
    }
    if (!stayInFile && m_view != nullptr)
        m_view->GoToAdjacentFolderItem(1, m_side);
}

} // namespace ondrix::konfa
