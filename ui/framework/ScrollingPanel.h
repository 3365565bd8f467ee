// The panel that scrolls.
#pragma once

#include "engine/EngineBase.h"
#include "ui/framework/Panel.h"

#include <wx/timer.h>

#include <functional>

// The panel that scrolls: a horizontal and a vertical position over a content extent, kept in step with
// the border's scroll bars, the mouse wheels, middle-button panning, linked scrolling of the other panels
// and change navigation that hops to the neighbouring file of a folder comparison.

namespace ondrix::konfa {

// The round picture at the anchor while the middle button pans.
class CPanIndicator : public wxWindow {
public:
    CPanIndicator(wxWindow* parent, int x, int y, int size);
    // Cuts the window to the round picture.
    void MakeRound();

private:
    void OnPaint(wxPaintEvent& event);
};

class CScrollingPanel : public CPanel {
public:
    static constexpr int kLinked = 0x1;
    static constexpr int kSkipAdjust = 0x2;
    static constexpr int kRepaintNow = 0x4;
    static constexpr int kPanTimer = 1;
    static constexpr int kPanInterval = 20;

    CScrollingPanel(wxWindow* parent, CPanelComparisonView* view, int side);
    ~CScrollingPanel() override;

    // The panel kind may change a scroll target and the extents; bit 0x1 asks for a full repaint, 0x2
    // suppresses linked scrolling.
    virtual int AdjustScroll(int& /*x*/, int& /*y*/, int& /*width*/, int& /*height*/, int /*flags*/) {
        return 0;
    }
    virtual void OnScrollPositionChanged(bool /*horizontal*/, bool /*vertical*/) {}
    virtual void OnScrolled(bool /*horizontal*/, bool /*vertical*/) {}
    // Whether a linked scroll holds the paints of the panels, their scroll bars and the linking windows
    // until every linked panel has moved, then paints each of them once: the toolkit paints every invalid
    // window of the frame whenever one window asks to be painted now, so each step of the linking would
    // paint them all again.
    virtual bool PaintsLinkedScrollOnce() const { return false; }
    virtual void InvalidateLinkingWindows(bool updateNow);
    virtual bool HasEngineResult() const = 0;
    virtual bool HasLines(int side) const { return HasEngineResult() && GetLineCount(side) != 0; }
    virtual int64_t GetLineCount(int side) const = 0;
    virtual bool IsHorizontallyScrollable() const { return true; }
    virtual int GetLineNumberWidth() const { return 0; }
    virtual int GetLineHeight() const = 0;
    virtual void AlignPanel(CScrollingPanel* /*other*/) {}
    virtual int GetScrollStep() const { return 32; }
    virtual void StartPanTimer();
    virtual void StopPanTimer();
    virtual void PanStep(int x, int y);
    virtual void EndPanning();
    // Sets the cursor that shows the pan direction; false when not panning or the direction has none.
    virtual bool UpdatePanCursor(bool overClient);
    virtual void GoToNextChange(bool fromCaret, bool stayInFile);
    virtual void GoToPreviousChange(bool fromCaret, bool stayInFile);
    virtual bool GoToChangeInDirection(int /*direction*/, bool /*fromCaret*/, bool /*move*/,
                                       bool /*skipInsertions*/) {
        return false;
    }
    virtual void UpdateCaret() {}
    struct CaretPosition {
        int64_t column = 0;
        int placement = 0;
        int64_t line = 0;
    };
    virtual CaretPosition GetCaretPosition() const { return {}; }
    virtual bool IsWrapText() const { return false; }

    void SynchronizeLinkedPanels() override;
    PaintOrigin GetPaintOrigin() const override { return {-m_x, -m_y}; }
    void OnGlobalResourcesChanged() override { Refresh(); }

    void ScrollTo(int x, int y, int flags);
    // The pair's change records from a few blocks above the line on, with their index; stops when the
    // callback answers false.
    void ForEachChangeFromLine(int pair, int sideOfPair,
                               const std::function<bool(size_t, const engine::ChangeRecord&)>& callback,
                               int64_t line);
    // This side's change records; the middle side of three joins both pairs.
    void ForEachChange(const std::function<bool(const engine::ChangeRecord&)>& callback, int64_t line);
    void Flash();

    // INewScrollBarDelegate
    void OnLineUp(CNewScrollBar* bar) override;
    void OnLineDown(CNewScrollBar* bar) override;
    void OnPageUp(CNewScrollBar* bar) override;
    void OnPageDown(CNewScrollBar* bar) override;
    void OnThumbTrack(CNewScrollBar* bar, int64_t position) override;
    void OnDrawTrack(CNewScrollBar* bar, ICanvas& canvas, const Rect& track) override;

    int GetScrollX() const { return m_x; }
    int GetScrollY() const { return m_y; }
    int GetContentWidth() const { return m_contentWidth; }
    int GetContentHeight() const { return m_contentHeight; }
    bool IsPanning() const { return m_panning; }
    wxPoint GetPanAnchor() const { return m_panAnchor; }
    CPanIndicator* GetPanIndicator() const { return m_indicator; }
    // The pan direction bits for a pointer position: 15 near the anchor, else left 1, right 2, up 4, down 8.
    int PanDirection(int x, int y) const;

    // Input as the event handlers receive it; also driven by tests. The wheel delta is in 120ths of a notch.
    void HandleWheel(int delta, bool horizontal, bool pageMode);
    void HandleMiddleDown(int x, int y);
    // Whether Ctrl counts as held for the scroll-bar actions (tests set it).
    void SetControlOverride(int held) { m_controlOverride = held; }

protected:
    int m_x = 0;
    int m_contentWidth = 0;
    int m_y = 0;
    int m_contentHeight = 0;

private:
    bool IsHorizontalBar(CNewScrollBar* bar) const;
    int LinkFlag(bool horizontal) const;
    void ScrollArea(int dx, int dy, const wxRect& rect);
    void OnWheelEvent(wxMouseEvent& event);
    void OnMiddleDownEvent(wxMouseEvent& event);
    void OnMouseMoveEvent(wxMouseEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);
    void OnTimerEvent(wxTimerEvent& event);

    int m_wheelRemainder = 0;
    int m_horizontalWheelRemainder = 0;
    bool m_panning = false;
    wxPoint m_panAnchor;
    CPanIndicator* m_indicator = nullptr;
    int m_indicatorSize;
    wxTimer m_panTimer;
    int m_controlOverride = -1;
};

} // namespace ondrix::konfa
