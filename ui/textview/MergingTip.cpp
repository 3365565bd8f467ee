// The small window that explains the merge buttons while the pointer rests on one.
#include "ui/textview/MergingTip.h"

#include "foundation/StringTable.h"
#include "platform/Utf.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/GlobalResources.h"

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/settings.h>

#include <algorithm>

namespace ondrix::konfa {

namespace {

// Runs a hover tip with two timers: entering a button starts a one-shot delay, its end shows a
// popup, and a repeating check closes the popup once the pointer has left. The hovered index and
// the button's remembered rectangle are shared by the mouse, timer and repaint paths. The popup is
// created on showing and destroyed on closing, while the content object measures and draws itself
// in it. Measuring and drawing must use the same font and spacing, or the lines won't fit the
// window.
wxString TipText(uint32_t id) {
    std::u16string text = base::LoadResourceString(id);
    return wxString::FromUTF8(platform::Utf16ToUtf8(text));
}

// The tip's background: the window colour a shade darker.
wxColour TipBackground() {
    wxColour c = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
    // Integer division takes off a whole hundredth: 255 becomes 253, while values below 100 stay
    // as they are.
    auto shade = [](unsigned char v) { return static_cast<unsigned char>(v - v / 100); };
    return wxColour(shade(c.Red()), shade(c.Green()), shade(c.Blue()));
}

} // namespace

// For example, inserting before towards the left (mode 1) is 1 + 4 = 5, and 5 + 7 = 12 when
// pressed.
int MergeButtonImageIndex(int mode, bool towardsRight, bool pressed) {
    // Replace, insert before and add after to the right are 0-2, to the left 4-6; delete is 3 either way;
    // the pressed looks follow as 7-13.
    int index = mode == 3 ? 3 : std::clamp(mode, 0, 2) + (towardsRight ? 0 : 4);
    return index + (pressed ? 7 : 0);
}

CMergingTip::CMergingTip(wxWindow* owner) : m_owner(owner) {
    m_hover.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { OnTimer(0); });
    m_tracking.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { OnTimer(1); });
    // The pointer is read through a replaceable function, which returns the position and the
    // window under it together.
    m_pointer = [] {
        wxPoint at = wxGetMousePosition();
        return std::make_pair(at, wxFindWindowAtPoint(at));
    };
}

CMergingTip::~CMergingTip() {
    Close();
}

// Repainting hands over fresh entries, so the hovered index is kept only if the entry at that
// index has exactly the remembered rectangle. This also keeps a running hover delay alive across a
// repaint; otherwise Close stops it.
void CMergingTip::SetEntries(std::vector<Entry> entries) {
    if (m_index >= 0) {
        bool same = m_index < static_cast<int>(entries.size());
        if (same) {
            const Rect& r = entries[static_cast<size_t>(m_index)].hot;
            same = r.left == m_hot.left && r.top == m_hot.top && r.right == m_hot.right &&
                   r.bottom == m_hot.bottom;
        }
        if (!same)
            m_index = -1;
    }
    m_entries = std::move(entries);
    if (m_index < 0)
        Close();
    else if (m_window != nullptr)
        m_window->Refresh();
}

void CMergingTip::OnMouseMove(wxPoint point) {
    int found = -1;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const Rect& r = m_entries[i].hot;
        // Right and bottom edges are exclusive, so touching buttons don't both claim a point.
        if (point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom) {
            found = static_cast<int>(i);
            break;
        }
    }
    if (m_index < 0) {
        if (found < 0) {
            m_hover.Stop();
        } else if (wxTheApp == nullptr || wxTheApp->IsActive()) {
            m_hot = m_entries[static_cast<size_t>(found)].hot;
            // The delay counts from entering the button: further moves inside it find the same
            // index and don't restart the timer.
            m_hover.StartOnce(kHoverDelay);
        }
    } else if (found != m_index) {
        Close();
    }
    m_index = found;
}

bool CMergingTip::PointerInHotArea() const {
    auto [at, window] = m_pointer();
    // Another window lying over the button, including the tip itself, counts as having left it.
    if (window != m_owner)
        return false;
    wxPoint p = m_owner->ScreenToClient(at);
    return p.x >= m_hot.left && p.x < m_hot.right && p.y >= m_hot.top && p.y < m_hot.bottom;
}

void CMergingTip::OnTimer(int index) {
    if (index == 0) {
        m_hover.Stop();
        // The pointer may have gone to another window during the delay without a move reaching the
        // owner, so its position is read again before showing.
        if (m_index < 0 || !PointerInHotArea())
            return;
        Show(m_pointer().first + wxPoint(0, 20));
        m_tracking.Start(kTrackingInterval);
    } else if (!PointerInHotArea()) {
        Close();
    }
}

// With a work area ending at 1920, a tip 100 wide at x = 1850 would end at 1950, so it shifts left
// by 30 to 1820.
Rect CMergingTip::PlaceInside(wxPoint point, wxSize size, const Rect& workArea) {
    Rect r{point.x, point.y, point.x + size.GetWidth(), point.y + size.GetHeight()};
    int dx = std::max(0, r.right - workArea.right), dy = std::max(0, r.bottom - workArea.bottom);
    return {r.left - dx, r.top - dy, r.right - dx, r.bottom - dy};
}

void CMergingTip::Show(wxPoint screenPoint) {
    if (m_window == nullptr) {
        m_window = new wxPopupWindow(m_owner, wxBORDER_SIMPLE);
        // Paint clears the whole window itself, so the separate background erase is turned off.
        m_window->SetBackgroundStyle(wxBG_STYLE_PAINT);
        m_window->Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
            wxPaintDC dc(m_window);
            Paint(dc);
        });
    }
    wxSize size(1, 1);
    if (m_index >= 0 && m_index < static_cast<int>(m_entries.size())) {
        // Measuring needs a device context of the popup, which is why the window is created before
        // its size is known.
        wxClientDC dc(m_window);
        size = m_entries[static_cast<size_t>(m_index)].content->Measure(dc);
    }
    Rect wanted{screenPoint.x, screenPoint.y, screenPoint.x + size.GetWidth(),
                screenPoint.y + size.GetHeight()};
    Rect placed = PlaceInside(screenPoint, size, GetMonitorWorkArea(wanted));
    m_window->SetClientSize(size);
    m_window->Move(placed.left, placed.top);
    m_window->Show();
    m_window->Refresh();
    m_window->Update();
}

// May be called at any time, also with no tip shown. Clearing the pointer makes the next Show
// build a new window.
void CMergingTip::Close() {
    m_hover.Stop();
    m_tracking.Stop();
    if (m_window != nullptr) {
        m_window->Destroy();
        m_window = nullptr;
    }
}

void CMergingTip::Paint(wxDC& dc) {
    dc.SetBackground(wxBrush(TipBackground()));
    dc.Clear();
    if (m_index >= 0 && m_index < static_cast<int>(m_entries.size()))
        m_entries[static_cast<size_t>(m_index)].content->Draw(dc);
}

// The four texts stand in the order of merge modes 0 to 3, so Draw can use the line number as the
// mode for the image. The first and third texts depend on the direction.
CMergingTipLegend::CMergingTipLegend(bool towardsRight, double contentScale)
    : m_ids{towardsRight ? 598u : 597u, 462u, towardsRight ? 192u : 191u, 297u}, m_towardsRight(towardsRight),
      m_contentScale(contentScale) {}

wxSize CMergingTipLegend::Measure(wxDC& dc) {
    dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    const int m = ScaleSize(3), pad = ScaleSize(6), image = ScaleSize(14);
    int width = 0, height = 0;
    for (uint32_t id : m_ids) {
        wxSize text = dc.GetTextExtent(TipText(id));
        width = std::max(width, text.GetWidth());
        height += std::max(image, text.GetHeight());
    }
    // A tool tip's breathing room around the lines, the lines themselves m apart.
    return {width + ScaleSize(15) + m + 2 * pad, height + 3 * m + 2 * pad + 2};
}

void CMergingTipLegend::Draw(wxDC& dc) {
    dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    dc.SetBackgroundMode(wxTRANSPARENT);
    dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT));
    const int m = ScaleSize(3), pad = ScaleSize(6), image = ScaleSize(14);
    // The images of the buttons: replace, insert before, add after, delete.
    auto resources = GetGlobalResources();
    int y = pad + 1;
    for (int line = 0; line < 4; ++line) {
        wxString text = TipText(m_ids[line]);
        int h = dc.GetTextExtent(text).GetHeight();
        dc.DrawText(text, pad + ScaleSize(15) + m, y);
        // Without the shared resources the texts are still drawn, just without images.
        if (resources) {
            wxBitmap bitmap = resources->GetImpl().mergeButtonImages.GetBitmap(
                MergeButtonImageIndex(line, m_towardsRight, false), m_contentScale);
            if (bitmap.IsOk())
                dc.DrawBitmap(bitmap, pad, y + (h - image) / 2 + (line == 0 ? 2 : 1), true);
        }
        y += std::max(image, h) + m;
    }
}

} // namespace ondrix::konfa
