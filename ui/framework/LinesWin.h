// The narrow window between two neighbouring panels.
#pragma once

#include "documents/CommandIds.h"
#include "ui/framework/ChangeMap.h"
#include "ui/framework/Panel.h"

#include <wx/timer.h>

#include <utility>
#include <vector>

// The narrow window between two neighbouring panels: brackets over each change block on both edges joined
// by a connector, the user's linking hints as arrow markers joined by a line (dragged, added, edited and
// removed here), and the centre-line marker.

namespace ondrix::konfa {

class CView;

struct HintMarker {
    ILinesProvider::Hint hint;
    Rect left;
    Rect right;
    bool crossing = false;
};

class CLinesWin : public CDeferrableUpdateWnd {
public:
    static constexpr int kDragTimer = 1;
    static constexpr Colour kHintColour = MakeRgb(28, 167, 242);
    static constexpr Colour kCrossingHintColour = MakeRgb(223, 26, 26);

    CLinesWin(wxWindow* parent, ILinesProvider* provider, int pairIndex, CView* view = nullptr);
    ~CLinesWin() override;

    // The markers of the hints for the window's current height.
    std::vector<HintMarker> BuildMarkers(const std::vector<ILinesProvider::Hint>& hints) const;
    // Background, connectors and hint markers (everything but the centre-line picture).
    void Draw(ICanvas& canvas, int width, int height);
    // Where the centre-line picture goes.
    wxPoint GetCentreMarkerPosition(int width, int height) const;

    // Input as the event handlers receive it; also driven by tests.
    void HandleLeftDown(int x, int y);
    void HandleDragStep(int x, int y);
    void HandleLeftUp();
    // Which context commands are offered at the point, and running one.
    bool IsContextCommandEnabled(int command, int x, int y) const;
    void RunContextCommand(int command, int x, int y);
    void OnAddHint();
    bool IsAddHintEnabled() const;
    // The tool-tip text over a marker; empty elsewhere.
    std::u16string GetToolTipText(int x, int y) const;

    int GetDragMode() const { return m_dragMode; }
    bool HoldsCapture() const;
    int GetPairIndex() const { return m_pair; }
    const std::vector<ILinesProvider::Hint>& GetWorkingHints() const { return m_working; }
    // Whether the window counts the mouse as captured (tests that do not press a real button set it).
    void SetCaptureOverride(int held) { m_captureOverride = held; }

private:
    int HitMarker(const std::vector<HintMarker>& markers, int x, int y, int* end) const;
    void CancelDrag();
    void OnPaint(wxPaintEvent& event);
    void OnTimerEvent(wxTimerEvent& event);
    void OnContextMenu(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void DrawConnectors(ICanvas& canvas, int width);
    void DrawHints(ICanvas& canvas);
    void StoreHints(std::vector<ILinesProvider::Hint> hints);
    void AddHint(const ILinesProvider::Hint& hint);
    // A hint from the values of the hint dialog.
    ILinesProvider::Hint HintFromDialog(int64_t first, int64_t second) const;
    void RemoveHint(const ILinesProvider::Hint& hint);
    int Left() const { return m_pair; }
    int Right() const { return m_pair + 1; }

    ILinesProvider* m_provider;
    int m_pair;
    CView* m_view;
    ILinesProvider::Hint m_dragged{0, 0};
    std::vector<ILinesProvider::Hint> m_working;
    std::vector<ILinesProvider::Hint> m_snapshot;
    bool m_modified = false;
    int m_dragMode = 0;
    int m_captureOverride = -1;
    wxTimer m_timer;
};

} // namespace ondrix::konfa
