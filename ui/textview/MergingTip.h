// The small window that explains the merge buttons while the pointer rests on one.
#pragma once

#include "ui/framework/Canvas.h"

#include <wx/popupwin.h>
#include <wx/timer.h>

#include <functional>
#include <memory>
#include <vector>

// The small window that explains the merge buttons while the pointer rests on one: after a short delay it
// appears below the pointer, and it goes away when the pointer leaves the button or its panel.

namespace ondrix::konfa {

class CMergingTip {
public:
    // What the tip shows: it measures itself and draws itself on the tip.
    class Content {
    public:
        virtual ~Content() = default;
        virtual wxSize Measure(wxDC& dc) = 0;
        virtual void Draw(wxDC& dc) = 0;
    };
    struct Entry {
        Rect hot; // the button, in the owner's client coordinates
        std::shared_ptr<Content> content;
    };
    static constexpr int kHoverDelay = 500;
    static constexpr int kTrackingInterval = 250;

    explicit CMergingTip(wxWindow* owner);
    ~CMergingTip();

    // The buttons as last painted: the hovered entry stays when its button has not moved, otherwise the tip
    // closes.
    void SetEntries(std::vector<Entry> entries);
    // The pointer moved over the owner (client coordinates) without a button held.
    void OnMouseMove(wxPoint point);
    // 0: the hover delay is over; 1: the pointer is checked while the tip is shown.
    void OnTimer(int index);
    void Show(wxPoint screenPoint);
    void Close();

    int GetHoveredIndex() const { return m_index; }
    bool IsShown() const { return m_window != nullptr && m_window->IsShown(); }
    wxWindow* GetWindow() const { return m_window; }
    bool IsHoverTimerRunning() const { return m_hover.IsRunning(); }
    // Where the pointer is (screen coordinates) and the window under it; the real pointer unless replaced.
    using PointerSource = std::function<std::pair<wxPoint, wxWindow*>()>;
    void SetPointerSource(PointerSource source) { m_pointer = std::move(source); }

    // Where a window of the size placed at the point goes: moved left and up (never right or down) into the
    // work area.
    static Rect PlaceInside(wxPoint point, wxSize size, const Rect& workArea);

private:
    bool PointerInHotArea() const;
    void Paint(wxDC& dc);
    wxWindow* m_owner;
    std::vector<Entry> m_entries;
    int m_index = -1;
    Rect m_hot{};
    wxPopupWindow* m_window = nullptr;
    wxTimer m_hover;
    wxTimer m_tracking;
    PointerSource m_pointer;
};

// The image of a merge button in the merge image list: the way of merging (replace, insert before, add
// after, delete), the direction and whether it is shown pressed.
int MergeButtonImageIndex(int mode, bool towardsRight, bool pressed);

// The tip of a merge button: four lines, each with the image of a way of merging, for a button that merges
// towards the left or the right file.
class CMergingTipLegend : public CMergingTip::Content {
public:
    CMergingTipLegend(bool towardsRight, double contentScale);
    wxSize Measure(wxDC& dc) override;
    void Draw(wxDC& dc) override;
    const uint32_t* GetTextIds() const { return m_ids; }

private:
    uint32_t m_ids[4];
    bool m_towardsRight;
    double m_contentScale;
};

} // namespace ondrix::konfa
