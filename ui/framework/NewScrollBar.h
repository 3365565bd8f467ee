// The owner-drawn scroll bar of the comparison windows.
#pragma once

#include "ui/framework/Canvas.h"

#include <wx/timer.h>
#include <wx/window.h>

#include <cstdint>
#include <vector>

// The owner-drawn scroll bar of the comparison windows: arrow and command buttons, track and thumb. It
// never moves itself in answer to the user; it tells its delegate, which scrolls and sets the bar back.

namespace ondrix::konfa {

class ImageList;
class CNewScrollBar;

class INewScrollBarDelegate {
public:
    virtual ~INewScrollBarDelegate() = default;
    virtual void OnLineUp(CNewScrollBar* bar) = 0;
    virtual void OnLineDown(CNewScrollBar* bar) = 0;
    virtual void OnPageUp(CNewScrollBar* bar) = 0;
    virtual void OnPageDown(CNewScrollBar* bar) = 0;
    virtual void OnThumbTrack(CNewScrollBar* bar, int64_t position) = 0;
    // Paint over the finished track (the change map); only while the content does not fit the page.
    virtual void OnDrawTrack(CNewScrollBar* bar, ICanvas& canvas, const Rect& track) = 0;
};

struct ScrollBarButton {
    enum Kind { LineUp = 0, LineDown = 1, Command = 2 };
    const ImageList* imageList = nullptr;
    int imageIndex = 0;
    int imageSize = 16;
    int commandId = 0;
    int toolTipId = 0;
    bool pressed = false;
    bool enabled = true;
    int placement = 0; // 0 at the start (top or left), 1 at the end
    int kind = LineUp;
};

class CNewScrollBar : public wxWindow {
public:
    enum CaptureMode { None = 0, ThumbDrag = 1, PageUpRepeat = 2, PageDownRepeat = 3, ButtonHeld = 4 };
    static constexpr int kHoverTimer = 1;
    static constexpr int kPageTimer = 2;
    static constexpr int kLineTimer = 3;

    CNewScrollBar(wxWindow* parent, wxWindowID id, int orientation = 1);
    ~CNewScrollBar() override;

    void SetScrollInfo(int64_t minimum, int64_t maximum, int64_t page, int64_t position);
    void RecalcLayout();
    void AddButton(const ScrollBarButton& button);
    // The delegate is not owned; null goes back to the one that does nothing.
    void SetDelegate(INewScrollBarDelegate* delegate);
    void SetOrientation(int orientation);
    void SetButtonEnabled(int index, bool enabled);

    int GetOrientation() const { return m_orientation; }
    int64_t GetMinimum() const { return m_minimum; }
    int64_t GetMaximum() const { return m_maximum; }
    int64_t GetPage() const { return m_page; }
    int64_t GetPosition() const { return m_position; }
    int64_t GetTrackingPosition() const { return m_trackingPosition; }
    int GetCaptureMode() const { return m_captureMode; }
    bool IsHovering() const { return m_hovering; }
    const Rect& GetThumbRect() const { return m_thumb; }
    const Rect& GetExactThumbRect() const { return m_exactThumb; }
    const Rect& GetTrackRect() const { return m_track; }
    const std::vector<Rect>& GetButtonRects() const { return m_buttonRects; }
    const std::vector<ScrollBarButton>& GetButtons() const { return m_buttons; }
    int GetMinimumThumbLength() const { return m_minimumThumb; }
    int GetThumbInset() const { return m_inset; }

    // The whole bar drawn on a canvas (what a paint draws); buttons need a wx device context and are
    // drawn by the paint handler.
    void DrawBar(ICanvas& canvas);
    // The three thumb colours: light, hovered, while the mouse is held.
    Colour GetThumbColour() const;
    static Colour PalerTwin(Colour colour);

    // Mouse input as the event handlers receive it; also driven by tests.
    void HandleLeftDown(int x, int y, bool shift);
    void HandleMouseMove(int x, int y);
    void HandleLeftUp(int x, int y);
    void HandleCaptureLost();
    void HandleTimer(int id);

private:
    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnTimerEvent(wxTimerEvent& event);
    int Along(int x, int y) const { return m_orientation == 1 ? y : x; }
    int TrackStart() const { return m_orientation == 1 ? m_track.top : m_track.left; }
    int TrackLength() const { return m_orientation == 1 ? m_track.Height() : m_track.Width(); }
    void BeginDrag(int x, int y);
    void DragStep(int x, int y);
    void Hover(int x, int y);
    void StartCapture(int mode);
    void EndCapture();
    wxTimer& Timer(int id);

    int m_orientation;
    int64_t m_minimum = 0, m_maximum = 0, m_page = 0, m_position = 0;
    int64_t m_trackingPosition = 0;
    int m_grabOffset = 0;
    wxPoint m_lastPoint{-1, -1};
    int m_inset;
    int m_minimumThumb;
    bool m_hovering = false;
    int m_captureMode = None;
    int m_pressedButton = -1;
    Rect m_thumb, m_exactThumb, m_track;
    std::vector<Rect> m_buttonRects;
    std::vector<ScrollBarButton> m_buttons;
    INewScrollBarDelegate* m_delegate;
    wxTimer m_hoverTimer, m_pageTimer, m_lineTimer;
};

} // namespace ondrix::konfa
