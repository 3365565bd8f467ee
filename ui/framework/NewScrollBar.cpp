// The owner-drawn scroll bar of the comparison windows.
#include "ui/framework/NewScrollBar.h"

#include "settings/ApplicationSettings.h"
#include "settings/SettingIds.h"
#include "ui/framework/Colours.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/GlobalResources.h"
#include "ui/framework/WxCanvas.h"

#include <wx/dcbuffer.h>
#include <wx/settings.h>
#include <wx/utils.h>

#include <algorithm>

namespace ondrix::konfa {

namespace {

// Draws a scroll bar with buttons and a proportional thumb, and turns mouse input and timer ticks
// into calls on a delegate. RecalcLayout derives the track, the button squares and two thumb
// rectangles from the size, range, page and position; painting and hit testing read those results,
// so a change to the inputs needs a new layout. A press starts a capture mode, which movement,
// timers and release consult until HandleCaptureLost ends it. An inert delegate stands in when
// none is set, so the calls need no null check.
class NoDelegate : public INewScrollBarDelegate {
public:
    void OnLineUp(CNewScrollBar*) override {}
    void OnLineDown(CNewScrollBar*) override {}
    void OnPageUp(CNewScrollBar*) override {}
    void OnPageDown(CNewScrollBar*) override {}
    void OnThumbTrack(CNewScrollBar*, int64_t) override {}
    void OnDrawTrack(CNewScrollBar*, ICanvas&, const Rect&) override {}
};

NoDelegate g_noDelegate;

bool Contains(const Rect& r, int x, int y) {
    // The right and bottom edges are excluded, so a pixel on the border of two adjoining
    // rectangles belongs to just one of them.
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

Colour Scale(Colour c, float factor, float add) {
    // The mask wraps instead of clamping, so factor and add must keep the result within 0 to 255:
    // with 0.8 and 51, a channel of 255 stays 255, but a larger add would turn bright channels
    // dark.
    auto channel = [&](int v) { return static_cast<int>(static_cast<float>(v) * factor + add) & 0xFF; };
    return MakeRgb(channel(RedOf(c)), channel(GreenOf(c)), channel(BlueOf(c)));
}

// The bar's own blend: b·(1 − x) + a·x per channel.
Colour Mix(Colour a, Colour b, float x) {
    auto channel = [&](int va, int vb) {
        return static_cast<int>(static_cast<float>(vb) * (1 - x) + static_cast<float>(va) * x) & 0xFF;
    };
    return MakeRgb(channel(RedOf(a), RedOf(b)), channel(GreenOf(a), GreenOf(b)),
                   channel(BlueOf(a), BlueOf(b)));
}

// The setting as the application has it; on (its default) before settings are installed.
bool ClickPositioning() {
    auto config = GetApplicationSettings();
    return config == nullptr || config->longs[longsetting::kScrollBarClickPositioning] != 0;
}

} // namespace

CNewScrollBar::CNewScrollBar(wxWindow* parent, wxWindowID id, int orientation)
    : m_orientation(orientation), m_inset(ScaleSize(3)), m_minimumThumb(ScaleSize(30)),
      m_delegate(&g_noDelegate) {
    // The auto-buffered DC in OnPaint requires this style. The background is then not erased
    // beforehand, which is why DrawBar fills the whole client area first.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Create(parent, id, wxDefaultPosition, wxDefaultSize, wxFULL_REPAINT_ON_RESIZE | wxBORDER_NONE);
    // The three timers share one event handler, which tells them apart by these ids.
    m_hoverTimer.SetOwner(this, kHoverTimer);
    m_pageTimer.SetOwner(this, kPageTimer);
    m_lineTimer.SetOwner(this, kLineTimer);
    Bind(wxEVT_PAINT, &CNewScrollBar::OnPaint, this);
    Bind(wxEVT_SIZE, &CNewScrollBar::OnSize, this);
    Bind(wxEVT_TIMER, &CNewScrollBar::OnTimerEvent, this);
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) { HandleLeftDown(e.GetX(), e.GetY(), e.ShiftDown()); });
    // The second press of a quick double click arrives as this event and not as a left-down;
    // without it, every other fast click on a button would be lost.
    Bind(wxEVT_LEFT_DCLICK, [this](wxMouseEvent& e) { HandleLeftDown(e.GetX(), e.GetY(), e.ShiftDown()); });
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) { HandleLeftUp(e.GetX(), e.GetY()); });
    Bind(wxEVT_MOTION, [this](wxMouseEvent& e) { HandleMouseMove(e.GetX(), e.GetY()); });
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { HandleCaptureLost(); });
    Bind(wxEVT_MOUSE_CAPTURE_CHANGED, [this](wxMouseCaptureChangedEvent& e) {
        // Only capture going elsewhere ends the gesture; gaining it here must not cancel the mode
        // that StartCapture has just set.
        if (e.GetCapturedWindow() != this)
            HandleCaptureLost();
    });
    RecalcLayout();
}

CNewScrollBar::~CNewScrollBar() {
    // wx requires a window to give up the mouse capture before it is destroyed.
    if (HasCapture())
        ReleaseMouse();
}

void CNewScrollBar::SetDelegate(INewScrollBarDelegate* delegate) {
    // Null restores the inert delegate, so the pointer can be called at any time. The bar does not
    // own the delegate, which has to stay alive while it is set.
    m_delegate = delegate ? delegate : &g_noDelegate;
}

void CNewScrollBar::SetOrientation(int orientation) {
    m_orientation = orientation;
    RecalcLayout();
    Refresh();
}

void CNewScrollBar::SetButtonEnabled(int index, bool enabled) {
    // An index out of range, negative ones included, throws here. For line buttons the flag lasts
    // only until the next layout, which derives it from the position.
    ScrollBarButton& button = m_buttons.at(static_cast<size_t>(index));
    if (button.enabled != enabled) {
        button.enabled = enabled;
        Refresh();
    }
}

void CNewScrollBar::SetScrollInfo(int64_t minimum, int64_t maximum, int64_t page, int64_t position) {
    // The three limits are settled in turn: maximum not below minimum, page not above the range,
    // position between minimum and maximum − page. With 0 to 100, page 30 and position 90, 90 + 30
    // exceeds 100 and the position becomes 70.
    maximum = std::max(maximum, minimum);
    page = std::min(page, maximum - minimum);
    if (position + page > maximum)
        position = maximum - page;
    position = std::max(position, minimum);
    const bool moved = position != m_position;
    m_minimum = minimum;
    m_maximum = maximum;
    m_page = page;
    m_position = position;
    RecalcLayout();
    Refresh();
    // A moved thumb is painted at once, so it keeps up with the scrolling; a new range or page (a window
    // laid out anew, lines added) paints with the next paint. A frozen window paints once it thaws,
    // whoever froze it paints it then.
    if (moved && !IsFrozen())
        Update();
}

void CNewScrollBar::AddButton(const ScrollBarButton& button) {
    // Inserting at the front puts the newest button outermost at its end of the bar, since the
    // layout hands out squares from the ends inwards. The indices of the buttons already there go
    // up by one.
    m_buttons.insert(m_buttons.begin(), button);
    RecalcLayout();
    Refresh();
}

void CNewScrollBar::RecalcLayout() {
    wxSize client = GetClientSize();
    m_track = {0, 0, client.GetWidth(), client.GetHeight()};
    m_buttonRects.clear();
    // The thumbs start out empty, so the early return further down leaves the bar without one.
    m_thumb = m_exactThumb = Rect{};
    bool vertical = m_orientation == 1;
    int thickness = vertical ? client.GetWidth() : client.GetHeight();
    int length = vertical ? client.GetHeight() : client.GetWidth();
    // Each button takes a square as long as the bar is thick. If they do not all fit, none is
    // placed: three buttons on a bar 20 thick need a length of 60. The rectangles therefore either
    // match m_buttons index by index or are absent, and loops that draw or hit-test run over the
    // rectangles.
    if (length >= thickness * static_cast<int>(m_buttons.size())) {
        for (const ScrollBarButton& button : m_buttons) {
            Rect square;
            if (vertical) {
                if (button.placement == 0) {
                    square = {m_track.left, m_track.top, m_track.right, m_track.top + thickness};
                    m_track.top += thickness;
                } else {
                    square = {m_track.left, m_track.bottom - thickness, m_track.right, m_track.bottom};
                    m_track.bottom -= thickness;
                }
            } else {
                if (button.placement == 0) {
                    square = {m_track.left, m_track.top, m_track.left + thickness, m_track.bottom};
                    m_track.left += thickness;
                } else {
                    square = {m_track.right - thickness, m_track.top, m_track.right, m_track.bottom};
                    m_track.right -= thickness;
                }
            }
            m_buttonRects.push_back(square);
        }
    }
    bool canScroll = m_page < m_maximum - m_minimum;
    bool changed = false;
    // Line buttons follow the position and go dead at their end of the range; command buttons keep
    // the state given by SetButtonEnabled.
    for (ScrollBarButton& button : m_buttons) {
        bool enabled = button.enabled;
        if (button.kind == ScrollBarButton::LineUp)
            enabled = canScroll && m_position != m_minimum;
        else if (button.kind == ScrollBarButton::LineDown)
            enabled = canScroll && m_position + m_page != m_maximum;
        changed |= enabled != button.enabled;
        button.enabled = enabled;
    }
    if (changed)
        Refresh();

    // During a drag the thumb follows the mouse's own position, so a delegate that reports back a
    // different one through SetScrollInfo does not pull it from under the pointer.
    int64_t used = m_captureMode == ThumbDrag && HasCapture() ? m_trackingPosition : m_position;
    int64_t t = TrackLength();
    int64_t range = m_maximum - m_minimum;
    // No thumb is laid out when the track is shorter than the smallest thumb or there is nothing
    // to scroll. This also keeps a zero range out of the divisions below.
    if (t < m_minimumThumb || range == 0 || m_page >= range)
        return;
    // Multiplying before dividing keeps the precision. With a track of 200, a range from 0 to
    // 1000, page 50 and position 500, the exact thumb runs from 100 to 110.
    int64_t a = (used - m_minimum) * t / range;
    int64_t n = m_page * t / range;
    // A page too small for one pixel still gets a thumb one pixel long.
    int64_t exactStart = a, exactEnd = n == 0 ? a + 1 : a + n;
    int64_t start = exactStart, end = exactEnd;
    if (exactEnd - exactStart < m_minimumThumb) {
        // The missing length is spread over both sides, then pushed back into the track. With a
        // minimum of 30, an exact thumb of 100 to 110 grows to 90 to 120; one of 190 to 200 on a
        // track of 200 would end at 210 and becomes 170 to 200.
        int64_t d = m_minimumThumb - (exactEnd - exactStart);
        start = a - d / 2;
        if (start < 0)
            start = 0;
        end = start + m_minimumThumb;
        if (end > t) {
            end = t;
            start = t - m_minimumThumb;
        }
    }
    int base = TrackStart();
    auto place = [&](int64_t from, int64_t to) {
        if (vertical)
            return Rect{m_track.left + m_inset, base + static_cast<int>(from), m_track.right - m_inset,
                        base + static_cast<int>(to)};
        return Rect{base + static_cast<int>(from), m_track.top + m_inset, base + static_cast<int>(to),
                    m_track.bottom - m_inset};
    };
    m_exactThumb = place(exactStart, exactEnd);
    m_thumb = place(start, end);
}

Colour CNewScrollBar::PalerTwin(Colour colour) {
    // Moves each channel a fifth of the way to white: 0 becomes 51, 100 becomes 131 and 255 stays.
    return Scale(colour, 0.8f, 51.0f);
}

Colour CNewScrollBar::GetThumbColour() const {
    Colour dark = Scale(ColourOf(wxSystemSettings::GetColour(wxSYS_COLOUR_3DDKSHADOW)), 0.92f, 0.0f);
    Colour light = Scale(ColourOf(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW)), 0.92f, 20.4f);
    // Any gesture shows the dark colour, a held button included, and takes precedence over
    // hovering.
    if (m_captureMode != None)
        return dark;
    if (m_hovering)
        return Mix(dark, light, 0.35f);
    return light;
}

void CNewScrollBar::DrawBar(ICanvas& canvas) {
    wxSize client = GetClientSize();
    canvas.FillRect({0, 0, client.GetWidth(), client.GetHeight()},
                    ColourOf(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
    Colour thumb = GetThumbColour();
    // The widened thumb goes down first in the paler colour and the exact one over it, so the true
    // proportion stays visible within the larger grab area.
    if (!m_thumb.IsEmpty())
        canvas.FillRect(m_thumb, PalerTwin(thumb));
    if (!m_exactThumb.IsEmpty())
        canvas.FillRect(m_exactThumb, thumb);
    if (m_maximum - m_minimum > m_page)
        m_delegate->OnDrawTrack(this, canvas, m_track);
}

void CNewScrollBar::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    WxCanvas canvas(dc);
    DrawBar(canvas);
    double scale = GetContentScaleFactor();
    for (size_t i = 0; i < m_buttonRects.size(); ++i) {
        const ScrollBarButton& button = m_buttons[i];
        if (button.imageList == nullptr)
            continue;
        const Rect& r = m_buttonRects[i];
        // Centres the image in its square; a held button's image moves one pixel right and down.
        int x = (r.left + r.right - button.imageSize) / 2 + (button.pressed ? 1 : 0);
        int y = (r.top + r.bottom - button.imageSize) / 2 + (button.pressed ? 1 : 0);
        wxBitmap bitmap = button.imageList->GetBitmap(button.imageIndex, scale);
        if (!button.enabled) {
            wxImage image = bitmap.ConvertToImage();
            // GetAlpha gives null for an image without an alpha channel, so one is created before
            // it is halved to fade the picture.
            if (!image.HasAlpha())
                image.InitAlpha();
            unsigned char* alpha = image.GetAlpha();
            for (int p = 0; p < image.GetWidth() * image.GetHeight(); ++p)
                alpha[p] = static_cast<unsigned char>(alpha[p] / 2);
            bitmap = wxBitmap(image);
            // A bitmap made from an image starts at scale 1 and would be drawn too large on a
            // high-density display.
            bitmap.SetScaleFactor(scale);
        }
        dc.DrawBitmap(bitmap, x, y, true);
    }
}

void CNewScrollBar::OnSize(wxSizeEvent& event) {
    RecalcLayout();
    Refresh();
    event.Skip();
}

wxTimer& CNewScrollBar::Timer(int id) {
    return id == kHoverTimer ? m_hoverTimer : id == kPageTimer ? m_pageTimer : m_lineTimer;
}

void CNewScrollBar::StartCapture(int mode) {
    m_captureMode = mode;
    // A capture has to be matched by one release, so a press during a running gesture must not
    // capture again.
    if (!HasCapture())
        CaptureMouse();
}

void CNewScrollBar::EndCapture() {
    // Releasing does not reliably tell the releasing window; end the gesture here either way.
    if (HasCapture())
        ReleaseMouse();
    HandleCaptureLost();
}

void CNewScrollBar::HandleLeftDown(int x, int y, bool shift) {
    for (size_t i = 0; i < m_buttonRects.size(); ++i) {
        if (!Contains(m_buttonRects[i], x, y))
            continue;
        ScrollBarButton& button = m_buttons[i];
        if (!button.enabled) {
            // The press ends here, so a disabled button does not pass it on to the track.
            wxBell();
            return;
        }
        m_pressedButton = static_cast<int>(i);
        button.pressed = true;
        StartCapture(ButtonHeld);
        RefreshRect(wxRect(m_buttonRects[i].left, m_buttonRects[i].top, m_buttonRects[i].Width(),
                           m_buttonRects[i].Height()));
        if (button.kind != ScrollBarButton::Command) {
            // The first step happens at once, the next after half a second, and HandleTimer then
            // repeats every 50 ms. Command buttons wait for the release instead.
            m_lineTimer.Start(500, wxTIMER_ONE_SHOT);
            if (button.kind == ScrollBarButton::LineUp)
                m_delegate->OnLineUp(this);
            else
                m_delegate->OnLineDown(this);
        }
        return;
    }
    bool clickPositioning = ClickPositioning();
    bool jump;
    // Shift reverses the setting for this press. With positioning on and no Shift, the thumb drags
    // and the rest of the track jumps; with it off, Shift jumps from any point outside the
    // buttons. The other two combinations page.
    if (clickPositioning && !shift) {
        if (Contains(m_thumb, x, y)) {
            BeginDrag(x, y);
            return;
        }
        if (!Contains(m_track, x, y))
            return;
        jump = true;
    } else if (!clickPositioning && shift) {
        jump = true;
    } else {
        jump = false;
    }
    if (jump) {
        int64_t t = std::max(1, TrackLength());
        // Centres the page on the pointer: on a track of 200 with range 0 to 1000 and page 50, a
        // press at 100 gives 500 − 25 = 475. SetScrollInfo pulls results near the ends back into
        // range, so the delegate is then given m_position and not this value.
        int64_t wanted = (Along(x, y) - TrackStart()) * (m_maximum - m_minimum) / t + m_minimum - m_page / 2;
        SetScrollInfo(m_minimum, m_maximum, m_page, wanted);
        m_delegate->OnThumbTrack(this, m_position);
        // The drag must start after the new layout, because the grab offset is measured from the
        // moved thumb.
        BeginDrag(x, y);
        return;
    }
    if (Contains(m_thumb, x, y)) {
        BeginDrag(x, y);
        return;
    }
    int thumbStart = m_orientation == 1 ? m_thumb.top : m_thumb.left;
    int thumbEnd = m_orientation == 1 ? m_thumb.bottom : m_thumb.right;
    if (!m_thumb.IsEmpty() && Along(x, y) < thumbStart) {
        // Paging leaves the position alone; the thumb moves only once SetScrollInfo is called with
        // the new one.
        m_delegate->OnPageUp(this);
        StartCapture(PageUpRepeat);
    } else if (m_thumb.IsEmpty() || Along(x, y) >= thumbEnd) {
        m_delegate->OnPageDown(this);
        StartCapture(PageDownRepeat);
    } else {
        return;
    }
    m_pageTimer.Start(500, wxTIMER_ONE_SHOT);
    Refresh();
}

void CNewScrollBar::BeginDrag(int x, int y) {
    // Set before the mode changes, since the layout reads this position as soon as a drag is on.
    m_trackingPosition = m_position;
    StartCapture(ThumbDrag);
    // Measured from the exact thumb, which carries the true proportion. A press on the paler
    // margin before it gives a negative offset: at 95 with the exact thumb starting at 100, it is
    // −5.
    m_grabOffset = Along(x, y) - (m_orientation == 1 ? m_exactThumb.top : m_exactThumb.left);
    m_lastPoint = wxPoint(x, y);
    RecalcLayout();
    Refresh();
}

void CNewScrollBar::DragStep(int x, int y) {
    // Without movement nothing is recomputed, so a plain click on the thumb does not shift the
    // position by rounding.
    if (wxPoint(x, y) == m_lastPoint)
        return;
    m_lastPoint = wxPoint(x, y);
    int64_t t = std::max(1, TrackLength());
    int64_t wanted = (m_maximum - m_minimum) * (Along(x, y) - TrackStart() - m_grabOffset) / t;
    // SetScrollInfo keeps the page within the range, so the upper bound is not below the lower
    // one, as std::clamp requires.
    wanted = std::clamp(wanted, m_minimum, m_maximum - m_page);
    if (wanted != m_trackingPosition) {
        m_trackingPosition = wanted;
        RecalcLayout();
        Refresh();
        // The thumb is painted before the delegate hears of the move, so it keeps up with the
        // mouse even when scrolling the content takes long. m_position stays as it is until
        // SetScrollInfo is called.
        Update();
        m_delegate->OnThumbTrack(this, wanted);
    }
}

void CNewScrollBar::Hover(int x, int y) {
    if (Contains(m_track, x, y)) {
        if (!m_hovering) {
            m_hovering = true;
            Refresh();
            // No motion events arrive once the mouse is outside the window, so the position is
            // polled every 100 ms until it has left the track.
            m_hoverTimer.Start(100);
        }
    } else {
        m_hoverTimer.Stop();
        if (m_hovering) {
            m_hovering = false;
            Refresh();
        }
    }
}

void CNewScrollBar::HandleMouseMove(int x, int y) {
    if (m_captureMode == ThumbDrag && HasCapture()) {
        DragStep(x, y);
    } else if (m_captureMode == ButtonHeld && m_pressedButton >= 0) {
        ScrollBarButton& button = m_buttons[static_cast<size_t>(m_pressedButton)];
        bool inside = Contains(m_buttonRects[static_cast<size_t>(m_pressedButton)], x, y);
        // Sliding off a held button lifts it and pauses its repeats; sliding back on presses it
        // again.
        if (inside != button.pressed) {
            button.pressed = inside;
            Refresh();
        }
    } else if (m_captureMode == None) {
        Hover(x, y);
    }
}

void CNewScrollBar::HandleLeftUp(int x, int y) {
    // A release whose press did not start a gesture here is ignored.
    if (m_captureMode == None)
        return;
    if (m_captureMode == ThumbDrag)
        DragStep(x, y);
    if (m_captureMode == ButtonHeld && m_pressedButton >= 0) {
        const ScrollBarButton& button = m_buttons[static_cast<size_t>(m_pressedButton)];
        // A command runs only if the mouse is still over its button, so sliding off before
        // releasing cancels it.
        if (button.kind == ScrollBarButton::Command &&
            Contains(m_buttonRects[static_cast<size_t>(m_pressedButton)], x, y) && GetParent() != nullptr) {
            wxCommandEvent command(wxEVT_MENU, button.commandId);
            command.SetEventObject(this);
            // The handler runs to its end before the capture is released, so it must not destroy
            // the bar, which EndCapture still uses.
            GetParent()->GetEventHandler()->ProcessEvent(command);
        }
    }
    EndCapture();
}

void CNewScrollBar::HandleCaptureLost() {
    // One release can lead here twice, through the capture event and through EndCapture. The
    // second pass finds no mode and no pressed button, and merely lays out and paints again.
    if (m_captureMode == ButtonHeld && m_pressedButton >= 0)
        m_buttons[static_cast<size_t>(m_pressedButton)].pressed = false;
    m_pageTimer.Stop();
    m_lineTimer.Stop();
    m_captureMode = None;
    m_pressedButton = -1;
    // With the drag mode gone, the thumb returns to m_position, which differs from the dragged
    // place if the delegate did not take it over.
    RecalcLayout();
    Refresh();
}

void CNewScrollBar::OnTimerEvent(wxTimerEvent& event) {
    HandleTimer(event.GetId());
}

void CNewScrollBar::HandleTimer(int id) {
    if (id == kHoverTimer) {
        wxPoint point = ScreenToClient(wxGetMousePosition());
        if (m_captureMode == None)
            Hover(point.x, point.y);
    } else if (id == kPageTimer) {
        // The mode alone decides, so paging goes on until the release wherever the mouse or thumb
        // is by then. A tick arriving after the gesture ended does not restart the timer.
        if (m_captureMode == PageUpRepeat)
            m_delegate->OnPageUp(this);
        else if (m_captureMode == PageDownRepeat)
            m_delegate->OnPageDown(this);
        else
            return;
        m_pageTimer.Start(50, wxTIMER_ONE_SHOT);
    } else if (id == kLineTimer) {
        if (m_captureMode != ButtonHeld || m_pressedButton < 0)
            return;
        const ScrollBarButton& button = m_buttons[static_cast<size_t>(m_pressedButton)];
        if (button.pressed) {
            if (button.kind == ScrollBarButton::LineUp)
                m_delegate->OnLineUp(this);
            else if (button.kind == ScrollBarButton::LineDown)
                m_delegate->OnLineDown(this);
        }
        // Restarted even while the mouse is off the button, so the steps resume when it comes
        // back.
        m_lineTimer.Start(50, wxTIMER_ONE_SHOT);
    }
}

} // namespace ondrix::konfa
