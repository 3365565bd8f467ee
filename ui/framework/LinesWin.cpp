// The narrow window between two neighbouring panels.
#include "ui/framework/LinesWin.h"

#include "foundation/MessageFormatter.h"
#include "foundation/StringIds.h"
#include "settings/KonfaConfig.h"
#include "settings/SettingIds.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/GlobalResources.h"
#include "ui/framework/MenuItemIds.h"
#include "ui/framework/WxCanvas.h"

#include <wx/dcbuffer.h>
#include <wx/menu.h>

#include <algorithm>
#include <cstdio>

namespace ondrix::konfa {

namespace {

// Draws the strip between two neighbouring panels and edits the synchronization links, called
// hints, that tie a left position to a right one. The provider supplies scroll positions, change
// records and hints; BuildMarkers turns hints into arrow rectangles that drawing, hit testing,
// tooltips and menu commands share. A drag runs from HandleLeftDown through HandleDragStep, fed by
// motion and timer events, to HandleLeftUp, and works on a private copy that reaches the provider
// at the release.
int LineWidth() {
    return std::max(1, static_cast<int>(GetDisplayScale()));
}

// An odd width needs the half pixel to fill whole pixel rows; an even one already does on whole
// coordinates.
double LineOffset() {
    return LineWidth() % 2 == 1 ? 0.5 : 0.0;
}

// The record whose range on the side holds the line, else the record count.
size_t FindContaining(const std::vector<engine::ChangeRecord>& records, int side, int64_t line) {
    auto it =
        std::upper_bound(records.begin(), records.end(), line, [side](int64_t value, const auto& record) {
            return value < static_cast<int64_t>(record.start[side]);
        });
    if (it == records.begin())
        return records.size();
    const engine::ChangeRecord& record = *(it - 1);
    if (line < static_cast<int64_t>(record.start[side] + record.count[side]))
        return static_cast<size_t>(it - 1 - records.begin());
    return records.size();
}

// Joins its points in the order they were added; a single point draws nothing.
struct Polyline {
    std::vector<std::pair<double, double>> points;
    void Add(double x, double y) { points.emplace_back(x, y); }
    void Draw(ICanvas& canvas, Colour colour, double width) const {
        for (size_t i = 1; i < points.size(); ++i)
            canvas.DrawSmoothLine(points[i - 1].first, points[i - 1].second, points[i].first,
                                  points[i].second, colour, width);
    }
};

// A filled triangle with a vertical base, drawn row by row: tip at (tipX, midY), base at baseX from top to
// bottom.
void FillArrow(ICanvas& canvas, double tipX, double baseX, double top, double bottom, Colour colour) {
    double mid = (top + bottom) / 2;
    double half = (bottom - top) / 2;
    if (half <= 0)
        return;
    // Samples each row at its centre. With top 0, bottom 8, base 8 and tip 0, the first row has y
    // 0.5 and reach 0.125, so it runs from 7 to 8; the row at 3.5 runs from 1 to 8.
    for (double y = top + 0.5; y < bottom; y += 1.0) {
        double reach = 1.0 - std::abs(y - mid) / half;
        double x = baseX + (tipX - baseX) * reach;
        canvas.DrawSmoothLine(std::min(x, baseX), y, std::max(x, baseX), y, colour, 1.0);
    }
}

// Right and bottom edges are outside, so rectangles that touch never share a pixel.
bool Contains(const Rect& rect, int x, int y) {
    return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
}

} // namespace

CLinesWin::CLinesWin(wxWindow* parent, ILinesProvider* provider, int pairIndex, CView* view)
    : CDeferrableUpdateWnd(parent, wxID_ANY), m_provider(provider), m_pair(pairIndex), m_view(view),
      m_timer(this, kDragTimer) {
    Bind(wxEVT_PAINT, &CLinesWin::OnPaint, this);
    Bind(wxEVT_TIMER, &CLinesWin::OnTimerEvent, this);
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& event) {
        HandleLeftDown(event.GetX(), event.GetY());
        event.Skip();
    });
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& event) {
        HandleLeftUp();
        event.Skip();
    });
    Bind(wxEVT_MOTION, &CLinesWin::OnMotion, this);
    Bind(wxEVT_RIGHT_DOWN, &CLinesWin::OnContextMenu, this);
    // wxWidgets requires a window that captures the mouse to handle this event; here a lost
    // capture drops the drag without storing it.
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { CancelDrag(); });
    Bind(wxEVT_SYS_COLOUR_CHANGED, [this](wxSysColourChangedEvent& event) {
        Refresh();
        event.Skip();
    });
}

CLinesWin::~CLinesWin() {
    m_timer.Stop();
}

// A non-negative override stands in for the real capture, and the drag methods then neither take
// nor release the mouse.
bool CLinesWin::HoldsCapture() const {
    return m_captureOverride >= 0 ? m_captureOverride != 0 : HasCapture();
}

std::vector<HintMarker> CLinesWin::BuildMarkers(const std::vector<ILinesProvider::Hint>& hints) const {
    std::vector<HintMarker> markers;
    int b = ScaleSize(8);
    int width = GetClientSize().GetWidth();
    int64_t scrollL = m_provider->GetScrollPosition(Left()), pageL = m_provider->GetPageHeight(Left());
    int64_t scrollR = m_provider->GetScrollPosition(Right()), pageR = m_provider->GetPageHeight(Right());
    for (const ILinesProvider::Hint& hint : hints) {
        int64_t yl = m_provider->GetHintPositionY(Left(), hint.first);
        int64_t yr = m_provider->GetHintPositionY(Right(), hint.second);
        bool firstBelow = yl > scrollL + pageL, firstAbove = yl < scrollL;
        bool secondBelow = yr > scrollR + pageR, secondAbove = yr < scrollR;
        // Drops a hint whose two ends are both above or both below the view. One end above and the
        // other below is kept, because its line still crosses the window.
        if ((firstBelow || secondAbove) && (secondBelow || firstAbove))
            continue;
        HintMarker marker;
        marker.hint = hint;
        // Centres the arrow on the position: y 100 with scroll 40 and b 8 gives 56 to 64. The
        // rectangles are relative to the panel's top, so DrawHints adds that top and HitMarker
        // takes it off the pointer.
        int top = static_cast<int>(yl - b / 2 - scrollL);
        marker.left = {0, top, b, top + b};
        top = static_cast<int>(yr - b / 2 - scrollR);
        marker.right = {width - b, top, width, top + b};
        for (const ILinesProvider::Hint& other : hints) {
            // Two hints cross when their order differs between the sides, as (10, 50) and (20, 40)
            // do. Equal positions on a side do not count.
            if ((other.first < hint.first && other.second > hint.second) ||
                (other.first > hint.first && other.second < hint.second)) {
                marker.crossing = true;
                break;
            }
        }
        markers.push_back(marker);
    }
    return markers;
}

wxPoint CLinesWin::GetCentreMarkerPosition(int width, int height) const {
    int percent = 50;
    if (auto resources = GetGlobalResources(); resources && resources->GetImpl().config) {
        const CKonfaConfig& config = *resources->GetImpl().config;
        // The configured percentage counts only while vertical padding is inserted; otherwise the
        // marker stays at the middle.
        if (config.longs[longsetting::kInsertVerticalPadding] != 0)
            percent = std::clamp(config.longs[longsetting::kCenteringPercentage], 10, 90);
    }
    int x = (width - ScaleSize(13)) / 2;
    // At height 400, 50 percent and a scaled 3 of 3 pixels this is 200 - 1.5 - 1 = 197.5, cut to
    // 197.
    int y = static_cast<int>(static_cast<double>(height) * percent / 100.0 - ScaleSize(3) * 0.5 - 1);
    return {x, y};
}

void CLinesWin::Draw(ICanvas& canvas, int width, int height) {
    canvas.FillRect({0, 0, width, height}, m_provider->GetBackgroundColour());
    DrawConnectors(canvas, width);
    DrawHints(canvas);
}

void CLinesWin::DrawConnectors(ICanvas& canvas, int width) {
    // When DrawLinkConnectors returns true, the ordinary connectors are left out.
    if (!m_provider->HasComparisonResult() || m_provider->DrawLinkConnectors(canvas, this, m_pair))
        return;
    const std::vector<engine::ChangeRecord>& records = m_provider->GetChanges(m_pair);
    if (records.empty())
        return;
    int w = LineWidth();
    double o = LineOffset();
    int d = ScaleSize(5);
    Colour colour = m_provider->GetConnectorColour();
    int64_t scrollL = m_provider->GetScrollPosition(Left()), pageL = m_provider->GetPageHeight(Left());
    int64_t scrollR = m_provider->GetScrollPosition(Right()), pageR = m_provider->GetPageHeight(Right());
    int64_t tL = m_provider->GetPanelTop(Left()), tR = m_provider->GetPanelTop(Right());
    // Starts at the earlier of the records at the top of each panel, so one still visible on just
    // one side is not missed. If neither top line lies in a record, both searches give the record
    // count and the loop does not run.
    size_t i = std::min(FindContaining(records, 0, m_provider->GetLineAtY(Left(), scrollL)),
                        FindContaining(records, 1, m_provider->GetLineAtY(Right(), scrollR)));
    for (; i < records.size(); ++i) {
        int64_t topL = m_provider->GetChangeTop(m_pair, 0, i) + tL;
        int64_t topR = m_provider->GetChangeTop(m_pair, 1, i) + tR;
        // Both sides must be past the bottom before stopping, since one panel may still show a
        // record the other has scrolled beyond.
        if (topL >= scrollL + pageL && topR >= scrollR + pageR)
            break;
        // Records with neither of the two lowest flag bits set get no connector.
        if ((records[i].flags & 0x3) == 0)
            continue;
        // Moves a line at the very top down by half its width, so that a thick stroke is not cut
        // by the window edge: width 2 gives 1.
        if (topL == 0)
            topL = w / 2;
        if (topR == 0)
            topR = w / 2;
        topL -= scrollL;
        topR -= scrollR;
        int64_t bottomL = m_provider->GetChangeBottom(m_pair, 0, i) + tL - scrollL;
        int64_t bottomR = m_provider->GetChangeBottom(m_pair, 1, i) + tR - scrollR;
        if (bottomL < 0 && bottomR < 0)
            continue;
        auto y = [o](int64_t value) { return static_cast<double>(value) + o; };
        double x0 = 0;
        double x1 = width + o;
        Polyline connector;
        // A range with height gets a bracket, and the connector leaves from its middle; an empty
        // range gets a short level stub at its position instead.
        if (bottomL != topL) {
            Polyline bracket;
            bracket.Add(x0, y(topL));
            bracket.Add(x0 + d + o, y(topL));
            bracket.Add(x0 + d + o, y(bottomL));
            bracket.Add(x0, y(bottomL));
            bracket.Draw(canvas, colour, w);
            connector.Add(x0 + d, y((topL + bottomL) / 2));
        } else {
            connector.Add(x0, y(topL));
            connector.Add(x0 + d, y(topL));
        }
        if (bottomR != topR) {
            Polyline bracket;
            bracket.Add(x1, y(topR));
            bracket.Add(x1 - d, y(topR));
            bracket.Add(x1 - d, y(bottomR));
            bracket.Add(x1, y(bottomR));
            bracket.Draw(canvas, colour, w);
            connector.Add(x1 - d, y((topR + bottomR) / 2));
        } else {
            connector.Add(x1 - d, y(topR));
            connector.Add(x1, y(topR));
        }
        connector.Draw(canvas, colour, w);
    }
}

void CLinesWin::DrawHints(ICanvas& canvas) {
    // During a drag the working copy is shown, as the provider still has the old hints.
    std::vector<HintMarker> markers =
        BuildMarkers(m_dragMode != 0 ? m_working : m_provider->GetHints(m_pair));
    int w = LineWidth();
    // Integer division in w / 2: width 1 shifts by 0.5 and width 2 by -1.
    double yShift = LineOffset() - w / 2;
    int reach = ScaleSize(4);
    int tL = m_provider->GetPanelTop(Left()), tR = m_provider->GetPanelTop(Right());
    for (HintMarker& marker : markers) {
        Colour colour = marker.crossing ? kCrossingHintColour : kHintColour;
        Rect l = marker.left, r = marker.right;
        l.top += tL;
        l.bottom += tL;
        r.top += tR;
        r.bottom += tR;
        FillArrow(canvas, l.left, l.right, l.top + yShift, l.bottom + yShift, colour);
        FillArrow(canvas, r.right, r.left, r.top + yShift, r.bottom + yShift, colour);
        // The line leaves each arrow level for a short reach before it slants, so its ends meet
        // the arrow bases squarely.
        double midL = (l.top + l.bottom) / 2.0 + yShift, midR = (r.top + r.bottom) / 2.0 + yShift;
        Polyline line;
        line.Add(l.right, midL);
        line.Add(l.right + reach, midL);
        line.Add(r.left - reach, midR);
        line.Add(r.left, midR);
        line.Draw(canvas, colour, w);
    }
}

// Returns the marker's index or -1, and sets end to 1 for left, 2 for right or 0 for none. All
// left ends are tried before any right end, and the first match wins where arrows overlap.
int CLinesWin::HitMarker(const std::vector<HintMarker>& markers, int x, int y, int* end) const {
    int tL = m_provider->GetPanelTop(Left()), tR = m_provider->GetPanelTop(Right());
    for (size_t i = 0; i < markers.size(); ++i) {
        if (Contains(markers[i].left, x, y - tL)) {
            *end = 1;
            return static_cast<int>(i);
        }
    }
    for (size_t i = 0; i < markers.size(); ++i) {
        if (Contains(markers[i].right, x, y - tR)) {
            *end = 2;
            return static_cast<int>(i);
        }
    }
    *end = 0;
    return -1;
}

void CLinesWin::HandleLeftDown(int x, int y) {
    if (!m_provider->HasComparisonResult())
        return;
    std::vector<ILinesProvider::Hint> hints = m_provider->GetHints(m_pair);
    std::vector<HintMarker> markers = BuildMarkers(hints);
    int end = 0;
    int hit = HitMarker(markers, x, y, &end);
    if (hit < 0)
        return;
    // The snapshot stays as it was, to notice a change made elsewhere; the working copy takes the
    // drag's edits.
    m_snapshot = hints;
    m_working = hints;
    m_dragged = markers[static_cast<size_t>(hit)].hint;
    // The drag mode is the end that was hit: 1 moves the left position, 2 the right.
    m_dragMode = end;
    m_modified = false;
    if (m_captureOverride < 0 && !HasCapture())
        CaptureMouse();
    // Ticks every 20 milliseconds keep the drag going, and the panel scrolling, while the pointer
    // rests outside the window.
    m_timer.Start(20);
}

// Ends the drag without storing: the working copy is simply no longer shown, and the next press
// replaces it.
void CLinesWin::CancelDrag() {
    if (m_captureOverride < 0 && HasCapture())
        ReleaseMouse();
    m_dragMode = 0;
    m_timer.Stop();
    Refresh();
}

void CLinesWin::HandleDragStep(int x, int y) {
    (void)x;
    if (m_dragMode == 0)
        return;
    // Hints that differ from the snapshot were changed during the drag, and storing the working
    // copy would overwrite that change.
    if (!HoldsCapture() || !m_provider->HasComparisonResult() || m_provider->GetHints(m_pair) != m_snapshot) {
        CancelDrag();
        return;
    }
    int panel = m_dragMode == 1 ? Left() : Right();
    // Window y becomes a position in the panel's content: y 50 with scroll 200 and panel top 10
    // gives 240.
    int64_t position = m_provider->GetHintPositionAtY(panel, y + m_provider->GetScrollPosition(panel) -
                                                                 m_provider->GetPanelTop(panel));
    int64_t current = m_dragMode == 1 ? m_dragged.first : m_dragged.second;
    if (position != current) {
        ILinesProvider::Hint updated = m_dragged;
        (m_dragMode == 1 ? updated.first : updated.second) = position;
        std::vector<ILinesProvider::Hint> list;
        // The dragged hint is found by value, so m_dragged must match its entry in m_working; both
        // are replaced together below.
        for (const ILinesProvider::Hint& hint : m_working) {
            if (hint != m_dragged)
                list.push_back(hint);
        }
        // Goes in after the last hint whose left position is not greater: with 3, 8 and 20 in the
        // list, a new 8 lands at index 2.
        size_t at = 0;
        for (size_t i = 0; i < list.size(); ++i) {
            if (list[i].first <= updated.first)
                at = i + 1;
        }
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), updated);
        m_working = std::move(list);
        m_dragged = updated;
        m_modified = true;
        Refresh();
    }
    int height = GetClientSize().GetHeight();
    // One line per step, so the next step finds a new position under a still pointer and the hint
    // follows the scrolling.
    if (y < 0)
        m_provider->ScrollPanelLine(panel, false);
    else if (y > height)
        m_provider->ScrollPanelLine(panel, true);
}

void CLinesWin::HandleLeftUp() {
    if (m_dragMode == 0)
        return;
    if (m_captureOverride < 0 && HasCapture())
        ReleaseMouse();
    m_dragMode = 0;
    m_timer.Stop();
    Refresh();
    // A click that moved nothing stores nothing and so causes no refresh.
    if (m_modified) {
        m_provider->SetHints(m_pair, m_working);
        m_provider->ScheduleRefresh(1);
        m_modified = false;
    }
}

bool CLinesWin::IsContextCommandEnabled(int command, int x, int y) const {
    int end = 0;
    // Adding at the pointer needs a free spot, while editing and removing need an arrow under it.
    bool hit = HitMarker(BuildMarkers(m_provider->GetHints(m_pair)), x, y, &end) >= 0;
    switch (command) {
    case ID_ADDHINTHERE:
        return !hit;
    case ID_DELETEHINT:
    case ID_EDITHINT:
        return hit;
    default:
        return true;
    }
}

void CLinesWin::StoreHints(std::vector<ILinesProvider::Hint> hints) {
    m_provider->SetHints(m_pair, hints);
    m_provider->ScheduleRefresh(1);
}

void CLinesWin::AddHint(const ILinesProvider::Hint& hint) {
    std::vector<ILinesProvider::Hint> hints = m_provider->GetHints(m_pair);
    // Erasing an equal hint first means adding the same one twice leaves a single entry, now at
    // the end of the list.
    std::erase(hints, hint);
    hints.push_back(hint);
    StoreHints(std::move(hints));
}

void CLinesWin::RemoveHint(const ILinesProvider::Hint& hint) {
    std::vector<ILinesProvider::Hint> hints = m_provider->GetHints(m_pair);
    std::erase(hints, hint);
    StoreHints(std::move(hints));
}

void CLinesWin::RunContextCommand(int command, int x, int y) {
    if (!m_provider->HasComparisonResult())
        return;
    std::vector<HintMarker> markers = BuildMarkers(m_provider->GetHints(m_pair));
    int end = 0;
    int hit = HitMarker(markers, x, y, &end);
    switch (command) {
    case ID_ADDHINT:
        OnAddHint();
        break;
    case ID_ADDHINTHERE: {
        // The same window y is read in both panels, each with its own scroll position and top, so
        // the link ties the lines seen side by side.
        auto at = [&](int panel) {
            int64_t line = m_provider->GetLineAtY(panel, y + m_provider->GetScrollPosition(panel) -
                                                             m_provider->GetPanelTop(panel));
            return m_provider->LineToHintPosition(panel, line);
        };
        AddHint({at(Left()), at(Right())});
        break;
    }
    case ID_DELETEHINT:
        if (hit >= 0)
            RemoveHint(markers[static_cast<size_t>(hit)].hint);
        break;
    case ID_REMOVEALLHINTS:
        // An empty list is not stored again, which spares a needless refresh.
        if (!m_provider->GetHints(m_pair).empty())
            StoreHints({});
        break;
    case ID_EDITHINT:
        if (hit >= 0) {
            ILinesProvider::Hint old = markers[static_cast<size_t>(hit)].hint;
            bool binary = m_provider->IsBinary();
            // Text lines are shown counting from 1, binary positions unchanged; HintFromDialog
            // undoes this.
            int64_t first = binary ? old.first : m_provider->HintPositionToLine(Left(), old.first) + 1;
            int64_t second = binary ? old.second : m_provider->HintPositionToLine(Right(), old.second) + 1;
            if (GetApplicationServices().ShowAddHintDialog(m_view, binary, true, first,
                                                           m_provider->GetLineCount(Left()), second,
                                                           m_provider->GetLineCount(Right()))) {
                // The old hint goes only once the dialog is accepted, so cancelling leaves the
                // list untouched.
                RemoveHint(old);
                AddHint(HintFromDialog(first, second));
            }
        }
        break;
    default:
        break;
    }
    Refresh();
}

bool CLinesWin::IsAddHintEnabled() const {
    return m_provider->HasComparisonResult();
}

void CLinesWin::OnAddHint() {
    bool binary = m_provider->IsBinary();
    int64_t first = binary ? 0 : 1, second = binary ? 0 : 1;
    if (!GetApplicationServices().ShowAddHintDialog(m_view, binary, false, first,
                                                    m_provider->GetLineCount(Left()), second,
                                                    m_provider->GetLineCount(Right())))
        return;
    AddHint(HintFromDialog(first, second));
    Refresh();
}

ILinesProvider::Hint CLinesWin::HintFromDialog(int64_t first, int64_t second) const {
    // The dialog shows a binary comparison's positions as they are, a text comparison's lines from 1.
    if (m_provider->IsBinary())
        return {first, second};
    return {m_provider->LineToHintPosition(Left(), first - 1),
            m_provider->LineToHintPosition(Right(), second - 1)};
}

// Empty when no arrow is under the point, which OnMotion also uses to choose the cursor.
std::u16string CLinesWin::GetToolTipText(int x, int y) const {
    if (!m_provider->HasComparisonResult())
        return {};
    std::vector<HintMarker> markers = BuildMarkers(m_provider->GetHints(m_pair));
    int end = 0;
    int hit = HitMarker(markers, x, y, &end);
    if (hit < 0)
        return {};
    const ILinesProvider::Hint& hint = markers[static_cast<size_t>(hit)].hint;
    if (m_provider->IsBinary()) {
        return base::MessageFormatter(stringid::kOffsetSynchronizationLink)
            .ArgHex(static_cast<uint32_t>(hint.first), 8)
            .ArgHex(static_cast<uint32_t>(hint.second), 8)
            .Str();
    }
    return base::MessageFormatter(stringid::kLineSynchronizationLink)
        .Arg(static_cast<uint64_t>(m_provider->HintPositionToLine(Left(), hint.first) + 1))
        .Arg(static_cast<uint64_t>(m_provider->HintPositionToLine(Right(), hint.second) + 1))
        .Str();
}

// Follows the steps of Draw but puts the centre picture between background and lines, so
// connectors and hints run over it.
void CLinesWin::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    WxCanvas canvas(dc);
    wxSize size = GetClientSize();
    canvas.FillRect({0, 0, size.GetWidth(), size.GetHeight()}, m_provider->GetBackgroundColour());
    if (auto resources = GetGlobalResources()) {
        const ImageList& list = resources->GetImpl().marginImages;
        // Index 15 is used below, so the list must hold at least 16 pictures.
        if (list.GetImageCount() > 15) {
            wxPoint at = GetCentreMarkerPosition(size.GetWidth(), size.GetHeight());
            dc.DrawBitmap(list.GetBitmap(15, GetContentScaleFactor()), at.x, at.y, true);
        }
    }
    DrawConnectors(canvas, size.GetWidth());
    DrawHints(canvas);
}

void CLinesWin::OnTimerEvent(wxTimerEvent&) {
    // A timer event carries no pointer position, so it is read from the screen.
    wxPoint p = ScreenToClient(wxGetMousePosition());
    HandleDragStep(p.x, p.y);
}

void CLinesWin::OnMotion(wxMouseEvent& event) {
    if (m_dragMode != 0) {
        HandleDragStep(event.GetX(), event.GetY());
    } else {
        std::u16string tip = GetToolTipText(event.GetX(), event.GetY());
        if (tip.empty()) {
            UnsetToolTip();
            SetCursor(wxNullCursor);
        } else {
            SetToolTip(wxString(std::wstring(tip.begin(), tip.end())));
            SetCursor(wxCursor(wxCURSOR_SIZENS));
        }
    }
    event.Skip();
}

void CLinesWin::OnContextMenu(wxMouseEvent& event) {
    if (!m_provider->HasComparisonResult())
        return;
    int x = event.GetX(), y = event.GetY();
    wxMenu menu;
    const std::pair<int, const char*> items[] = {{ID_ADDHINT, "Add Synchronization Link…"},
                                                 {ID_ADDHINTHERE, "Add Synchronization Link Here"},
                                                 {ID_EDITHINT, "Edit Synchronization Link…"},
                                                 {ID_DELETEHINT, "Remove Synchronization Link"},
                                                 {ID_REMOVEALLHINTS, "Remove All Synchronization Links"}};
    for (const auto& [id, text] : items) {
        // Command numbers are mapped to menu item ids here and back by CommandIdOfMenuItem after
        // the choice.
        menu.Append(MenuItemId(static_cast<uint32_t>(id)), wxString::FromUTF8(text));
        menu.Enable(MenuItemId(static_cast<uint32_t>(id)), IsContextCommandEnabled(id, x, y));
    }
    int chosen = GetPopupMenuSelectionFromUser(menu, event.GetPosition());
    // A menu closed without a choice returns wxID_NONE. The command gets the point of the right
    // click, not where the pointer ended up.
    if (chosen != wxID_NONE)
        RunContextCommand(static_cast<int>(CommandIdOfMenuItem(chosen)), x, y);
}

} // namespace ondrix::konfa
