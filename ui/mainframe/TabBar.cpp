// The strip of tabs along the top of a main frame, one tab per comparison window.
#include "ui/mainframe/TabBar.h"
#include "foundation/StringIds.h"
#include "ui/framework/ResourceSymbolTable.h"
#include "ui/framework/UiText.h"

#include "foundation/StringTable.h"
#include "platform/Utf.h"
#include "ui/framework/Colours.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/GlobalResources.h"
#include "ui/framework/WxCanvas.h"
#include "ui/mainframe/MainFrame.h"

#include <wx/dataobj.h>
#include <wx/dcbuffer.h>
#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/weakref.h>

#include <algorithm>
#include <cstring>
#include <unistd.h>

namespace ondrix::konfa {

namespace {

// Draws a strip of tabs and turns mouse input into requests to a delegate, which activates,
// closes, adopts and releases the windows. The records in m_windows are in window order;
// ComputeTabLayout derives from them a display order with positions and widths, which drawing and
// hit testing share. A change to the records, the active window or the size must therefore be
// followed by RecalcTabLayout before the next paint or click. Dragging a tab sends a payload of
// pointers through the toolkit's drag and drop: the target bar inserts a copy of the record first,
// and the source bar removes its own afterwards.
constexpr int kSpinnerTimerId = 2;
constexpr int kSpinnerInterval = 40;
constexpr int kSpinnerFrames = 12;
constexpr int kCloseGlyph = 1;
constexpr int kMenuGlyph = 2;
constexpr size_t kPayloadSize = 24;

std::u16string Ellipsis() {
    std::u16string text = base::LoadResourceString(stringid::kEllipsis);
    return text.empty() ? u"..." : text;
}

// What travels with a dragged tab: a process id and two addresses. The addresses mean something in
// the process that wrote them and nowhere else, and the static_assert keeps the struct free of
// padding beyond the size that is copied.
struct TabPayload {
    uint64_t processId;
    uint64_t bar;
    uint64_t record;
};
static_assert(sizeof(TabPayload) == kPayloadSize);

// Longer data is accepted and its tail ignored. The result is false for a payload of another
// process, and then the bar and record fields must not be turned back into pointers, although they
// have been filled.
bool ReadPayload(const void* data, size_t size, TabPayload& payload) {
    if (data == nullptr || size < kPayloadSize)
        return false;
    std::memcpy(&payload, data, kPayloadSize);
    return payload.processId == static_cast<uint64_t>(static_cast<uint32_t>(getpid()));
}

// The bar is its own drop target for tabs dragged from any bar of this process.
class TabDropTarget : public wxDropTarget {
public:
    explicit TabDropTarget(CTabPanelControlBar* bar)
        : wxDropTarget(new wxCustomDataObject(wxDataFormat(kTabDragFormat))), m_bar(bar) {}

    wxDragResult OnEnter(wxCoord x, wxCoord y, wxDragResult result) override {
        m_bar->OnTabDragEnter();
        return OnDragOver(x, y, result);
    }
    wxDragResult OnDragOver(wxCoord x, wxCoord, wxDragResult) override {
        if (!GetMatchingPair().GetId().IsSameAs(kTabDragFormat))
            return wxDragNone;
        m_bar->OnTabDragOver(x);
        return wxDragMove;
    }
    // GTK tells of the leave before the drop, so the insertion place is cleared only afterwards.
    void OnLeave() override {
        // The call runs later, when the bar may already be destroyed; the weak reference is null
        // by then and the call does nothing.
        wxWeakRef<CTabPanelControlBar> bar(m_bar);
        m_bar->CallAfter([bar] {
            if (bar)
                bar->OnTabDragLeave();
        });
    }
    wxDragResult OnData(wxCoord, wxCoord, wxDragResult) override {
        bool dropped = false;
        if (GetData()) {
            auto* object = static_cast<wxCustomDataObject*>(GetDataObject());
            dropped = m_bar->OnTabDrop(object->GetData(), object->GetSize());
        }
        // Done after the drop, which still needs the insertion place.
        m_bar->OnTabDragLeave();
        return dropped ? wxDragMove : wxDragNone;
    }

private:
    CTabPanelControlBar* m_bar;
};

} // namespace

// Shares the area among the tabs without touching a window. With 400 pixels, a minimum of 128 and
// 3 windows the widths are 133, 133 and 134, the last tab taking the remainder. With 5 windows 80
// is below the minimum, so the tabs are 128 wide and run past the area.
TabLayout ComputeTabLayout(int areaWidth, int minimumWidth, int windowCount, int activeIndex) {
    TabLayout layout;
    if (windowCount <= 0)
        return layout;
    int n = windowCount;
    int w = std::max(areaWidth, 0) / n;
    bool overflows = false;
    if (w < minimumWidth) {
        w = minimumWidth;
        overflows = true;
    }
    layout.displayOrder.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        layout.displayOrder[static_cast<size_t>(i)] = i;
    // The active tab is kept in view: it takes the place of the last tab that fits.
    int lastVisible = -1;
    for (int i = 0; i < n; ++i) {
        int right = (i + 1) * w;
        if (right <= areaWidth) {
            // Here the active tab does not fit. For 5 tabs of 128 in 400 pixels with window 4
            // active, positions 0 to 2 fit, so positions 2 and 4 trade places: the order becomes
            // 0, 1, 4, 3, 2 and the active tab spans 256 to 384. When not even one tab fits,
            // nothing is swapped.
            lastVisible = i;
        } else if (i == activeIndex) {
            if (lastVisible >= 0)
                std::swap(layout.displayOrder[static_cast<size_t>(lastVisible)],
                          layout.displayOrder[static_cast<size_t>(i)]);
            break;
        }
    }
    int x = 0;
    for (int i = 0; i < n; ++i) {
        int width = !overflows && i == lastVisible ? areaWidth - x : w;
        layout.widths.push_back(width);
        layout.lefts.push_back(x);
        if (layout.displayOrder[static_cast<size_t>(i)] == activeIndex) {
            layout.activePosition = i;
            layout.activeLeft = x;
            layout.activeRight = x + width;
        }
        layout.totalWidth += width;
        x += width;
    }
    return layout;
}

// Shortens a title from the front, so the end of a path stays readable. A title of one character
// or none is returned as it is, whatever its width.
std::u16string FitTabTitle(const std::u16string& title, int room, const std::u16string& ellipsis,
                           const std::function<int(const std::u16string&)>& measure) {
    if (title.size() <= 1 || measure(title) <= room)
        return title;
    // A text loses width with every character that goes from its front, so the first candidate that fits
    // is found by halving the range (a few measurements for a long path, not one per character). The
    // last candidate is shown when none fits.
    size_t low = 1, high = title.size() - 1;
    // Invariant: the answer lies between low and high. With 10 characters of width 1, an ellipsis
    // of width 1 and room for 5, low and high start at 1 and 9; cut 5 is too wide, cuts 7 and 6
    // fit, and the search ends at 6, showing the ellipsis and the last 4 characters.
    while (low < high) {
        size_t middle = low + (high - low) / 2;
        if (measure(ellipsis + title.substr(middle)) <= room)
            high = middle;
        else
            low = middle + 1;
    }
    return ellipsis + title.substr(low);
}

CTabPanelControlBar::CTabPanelControlBar(bool closeOnRight)
    : m_closeOnRight(closeOnRight), m_spinnerTimer(this, kSpinnerTimerId) {}

CTabPanelControlBar::~CTabPanelControlBar() {
    m_spinnerTimer.Stop();
    if (HasCapture())
        ReleaseMouse();
}

bool CTabPanelControlBar::Create(wxWindow* parent, wxWindowID id) {
    // Set before the window is created, and needed by the buffered paint DC: the toolkit then
    // leaves the background to the paint handler, which avoids flicker.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    if (!wxWindow::Create(parent, id, wxDefaultPosition, wxSize(1, 1), wxFULL_REPAINT_ON_RESIZE, "tabbar"))
        return false;
    UpdateFontsAndMetrics();
    // The window takes ownership of the drop target, so it is not deleted here.
    SetDropTarget(new TabDropTarget(this));
    Bind(wxEVT_PAINT, &CTabPanelControlBar::OnPaintEvent, this);
    Bind(wxEVT_LEFT_DOWN, &CTabPanelControlBar::OnLeftDown, this);
    // The second press of a quick pair arrives as a double click and not as a press; without this
    // binding, fast clicks on tabs or close glyphs would lose every other one.
    Bind(wxEVT_LEFT_DCLICK, &CTabPanelControlBar::OnLeftDown, this);
    Bind(wxEVT_LEFT_UP, &CTabPanelControlBar::OnLeftUp, this);
    Bind(wxEVT_MIDDLE_DOWN, &CTabPanelControlBar::OnMiddleDown, this);
    Bind(wxEVT_RIGHT_DOWN, &CTabPanelControlBar::OnRightDown, this);
    Bind(wxEVT_MOTION, &CTabPanelControlBar::OnMouseMove, this);
    Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent& event) {
        // While the mouse is captured the pointer may leave the window in the middle of a press,
        // so the hover state stays.
        if (!HasCapture())
            SetHover(-1, false);
        event.Skip();
    });
    // The toolkit expects a window that captures the mouse to handle its loss, and asserts
    // otherwise. There is no state to undo here.
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [](wxMouseCaptureLostEvent&) {});
    Bind(wxEVT_SIZE, &CTabPanelControlBar::OnSizeEvent, this);
    Bind(wxEVT_TIMER, &CTabPanelControlBar::OnTimerEvent, this);
    Bind(wxEVT_SYS_COLOUR_CHANGED, &CTabPanelControlBar::OnSysColourChanged, this);
    return true;
}

int CTabPanelControlBar::FindWindowIndex(wxWindow* window) const {
    for (size_t i = 0; i < m_windows.size(); ++i)
        if (m_windows[i]->hwnd == window)
            return static_cast<int>(i);
    return -1;
}

// Gives 0, as does the right edge, while the bar is hidden or has fewer than two windows, so the
// caller sees an empty span then.
int CTabPanelControlBar::GetActiveTabLeft() const {
    return !IsShown() || m_windows.size() < 2 ? 0 : m_activeLeft;
}

int CTabPanelControlBar::GetActiveTabRight() const {
    return !IsShown() || m_windows.size() < 2 ? 0 : m_activeRight;
}

// A window already in the bar is left where it is, title included. The first window added becomes
// the active one.
void CTabPanelControlBar::AddWindow(wxWindow* window, const std::u16string& title, bool atEnd) {
    if (FindWindowIndex(window) >= 0)
        return;
    // From one window to two the parent's layout may change. The callback is posted and not run
    // here, so it sees the list with the new record in it.
    if (m_windows.size() < 2)
        RecalcParentLayout();
    if (m_activeWindow == nullptr)
        m_activeWindow = window;
    auto record = std::make_shared<WindowInfo>(WindowInfo{window, title, 0});
    if (atEnd)
        m_windows.push_back(record);
    else
        m_windows.insert(m_windows.begin(), record);
    RecalcTabLayout();
    Refresh();
    UpdateBusyAnimation();
}

// Removing the active window leaves no active one; the bar does not choose a successor, so a
// SetActiveWindow call has to follow if one is wanted.
void CTabPanelControlBar::RemoveWindow(wxWindow* window) {
    if (window == m_activeWindow)
        m_activeWindow = nullptr;
    int index = FindWindowIndex(window);
    if (index >= 0)
        m_windows.erase(m_windows.begin() + index);
    // The hover state is an index into m_windows; one past the shortened list would point at
    // nothing.
    if (m_hoveredWindow >= GetWindowCount())
        m_hoveredWindow = -1;
    RecalcTabLayout();
    Refresh();
    if (m_windows.size() < 2)
        RecalcParentLayout();
    UpdateBusyAnimation();
}

void CTabPanelControlBar::SetActiveWindow(wxWindow* window) {
    m_activeWindow = window;
    // The layout comes first because the active tab may have to trade places to stay in view, and
    // its edges must be up to date when OnActiveWindowChanged runs.
    RecalcTabLayout();
    OnActiveWindowChanged();
    Refresh();
}

void CTabPanelControlBar::SetWindowTitle(wxWindow* window, const std::u16string& title) {
    if (window == m_activeWindow)
        OnActiveWindowChanged();
    int index = FindWindowIndex(window);
    if (index >= 0)
        m_windows[static_cast<size_t>(index)]->title = title;
    RecalcTabLayout();
    UpdateToolTip();
    Refresh();
}

// Walks the windows in record order, not display order, so the swap that keeps the active tab in
// view does not disturb the cycle. Hidden windows are skipped and the end wraps to the start; if
// the active window is not among those shown, the first one is returned.
wxWindow* CTabPanelControlBar::GetNextWindow() const {
    std::vector<wxWindow*> visible;
    for (const auto& record : m_windows)
        if (record->hwnd != nullptr && record->hwnd->IsShown())
            visible.push_back(record->hwnd);
    if (visible.empty())
        return nullptr;
    auto at = std::find(visible.begin(), visible.end(), m_activeWindow);
    if (at == visible.end())
        return visible.front();
    ++at;
    return at == visible.end() ? visible.front() : *at;
}

wxWindow* CTabPanelControlBar::GetPreviousWindow() const {
    std::vector<wxWindow*> visible;
    for (const auto& record : m_windows)
        if (record->hwnd != nullptr && record->hwnd->IsShown())
            visible.push_back(record->hwnd);
    if (visible.empty())
        return nullptr;
    auto at = std::find(visible.begin(), visible.end(), m_activeWindow);
    // The mirror of GetNextWindow: without a shown active window the cycle starts from the back.
    if (at == visible.end())
        return visible.back();
    return at == visible.begin() ? visible.back() : *(at - 1);
}

wxWindow* CTabPanelControlBar::GetLinkedWindow(wxWindow* window) const {
    return m_delegate == nullptr ? nullptr : m_delegate->GetLinkedWindow(window);
}

// Adds delta to the window's count, so nested work can raise and lower it independently; the
// spinner shows while the count is not 0. A window without a record is ignored.
void CTabPanelControlBar::AddBusyCount(wxWindow* window, int delta) {
    int index = FindWindowIndex(window);
    if (index >= 0)
        m_windows[static_cast<size_t>(index)]->busyCount += delta;
    UpdateBusyAnimation();
}

int CTabPanelControlBar::GetBusyCount(wxWindow* window) const {
    int index = FindWindowIndex(window);
    return index < 0 ? 0 : m_windows[static_cast<size_t>(index)]->busyCount;
}

void CTabPanelControlBar::UpdateFontsAndMetrics() {
    // The cached titles were fitted with the old fonts, so they go before the new ones are set.
    m_shownTitles.clear();
    m_font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    m_boldFont = m_font.Bold();
    m_tabHeight = ScaleSize(25);
    wxClientDC dc(this);
    dc.SetFont(m_boldFont);
    wxFontMetrics metrics = dc.GetFontMetrics();
    // The larger of two heights wins: icon plus padding, or bold text plus padding. Unscaled, that
    // is 1 + 16 + 8 = 25 against the font height plus 8, so fonts higher than 17 make the bar
    // grow. The bold font is measured since the active tab uses it.
    m_tabHeight = std::max(1 + ScaleSize(16) + 2 * ScaleSize(4), metrics.height + 2 * ScaleSize(4));
    m_textOffset = (metrics.descent - metrics.internalLeading) / 2;
}

wxRect CTabPanelControlBar::GetTabArea() const {
    wxRect area(wxPoint(0, 0), GetClientSize());
    // The strip of 23 units at the right belongs to the menu button; in a bar narrower than that
    // the tab area has width 0, not a negative one.
    area.width = std::max(0, area.width - ScaleSize(23));
    return area;
}

// Rebuilds the cached layout from the records, the active window and the client size. Position i
// in the cached lists belongs to window m_displayOrder[i], so the two kinds of index must not be
// mixed.
void CTabPanelControlBar::RecalcTabLayout() {
    wxRect area = GetTabArea();
    int activeIndex = FindWindowIndex(m_activeWindow);
    TabLayout layout = ComputeTabLayout(area.width, ScaleSize(128), GetWindowCount(), activeIndex);
    m_displayOrder = layout.displayOrder;
    m_tabSizes.clear();
    m_tabPositions.clear();
    for (size_t i = 0; i < layout.widths.size(); ++i) {
        m_tabSizes.emplace_back(layout.widths[i], m_tabHeight);
        m_tabPositions.emplace_back(layout.lefts[i], 0);
    }
    m_totalWidth = layout.totalWidth;
    m_activePosition = layout.activePosition;
    m_activeLeft = layout.activeLeft;
    m_activeRight = layout.activeRight;
}

void CTabPanelControlBar::RecalcParentLayout() {
    if (onParentLayout) {
        // Posted so that the parent lays out after the current change is complete. The callback is
        // tested again because it may have been cleared in the meantime.
        CallAfter([this] {
            if (onParentLayout)
                onParentLayout();
        });
    }
}

// Searches for the display position that holds the window's index. A window without a tab gives an
// empty rectangle.
wxRect CTabPanelControlBar::GetTabRect(wxWindow* window) const {
    int index = FindWindowIndex(window);
    for (size_t i = 0; i < m_displayOrder.size() && index >= 0; ++i)
        if (m_displayOrder[i] == index)
            return wxRect(m_tabPositions[i], m_tabSizes[i]);
    return {};
}

wxRect CTabPanelControlBar::IconSquare(int displayPosition) const {
    int x = m_tabPositions[static_cast<size_t>(displayPosition)].x;
    int h = m_tabSizes[static_cast<size_t>(displayPosition)].y;
    return wxRect(x + ScaleSize(4), (h - ScaleSize(16)) / 2, ScaleSize(16), ScaleSize(16));
}

// Without the right-hand option this is the icon's own square, so the close glyph replaces the
// icon while the tab is hovered. With it, the square ends 2 units before the tab's right edge.
wxRect CTabPanelControlBar::CloseSquare(int displayPosition) const {
    wxRect square = IconSquare(displayPosition);
    if (m_closeOnRight) {
        int x = m_tabPositions[static_cast<size_t>(displayPosition)].x;
        int w = m_tabSizes[static_cast<size_t>(displayPosition)].x;
        square.x = x + w - ScaleSize(2) - ScaleSize(16);
    }
    return square;
}

wxWindow* CTabPanelControlBar::HitTestWindow(wxPoint point) const {
    for (size_t i = 0; i < m_displayOrder.size(); ++i)
        if (wxRect(m_tabPositions[i], m_tabSizes[i]).Contains(point))
            return m_windows[static_cast<size_t>(m_displayOrder[i])]->hwnd;
    return nullptr;
}

int CTabPanelControlBar::HitTestTab(wxPoint point) const {
    wxWindow* window = HitTestWindow(point);
    return window == nullptr ? -1 : FindWindowIndex(window);
}

// Returns an index into m_windows, not a display position, so the caller can look up the record
// directly.
int CTabPanelControlBar::HitTestCloseButton(wxPoint point) const {
    for (size_t i = 0; i < m_displayOrder.size(); ++i) {
        if (CloseSquare(static_cast<int>(i)).Contains(point))
            return m_displayOrder[i];
    }
    return -1;
}

bool CTabPanelControlBar::IsOverMenuButton(wxPoint point) const {
    wxSize size = GetClientSize();
    int width = ScaleSize(23);
    return wxRect(size.x - width, 0, width, size.y).Contains(point);
}

std::u16string CTabPanelControlBar::GetShownTitle(int displayPosition) {
    return FitShownTitle(displayPosition).shown;
}

// Returns a reference into the cache, to be used before the next call, because that call may clear
// the cache. The display position must be valid; at throws otherwise.
const CTabPanelControlBar::ShownTitle& CTabPanelControlBar::FitShownTitle(int displayPosition) {
    const auto& record =
        m_windows.at(static_cast<size_t>(m_displayOrder.at(static_cast<size_t>(displayPosition))));
    bool bold = record->hwnd == m_activeWindow;
    int w = m_tabSizes[static_cast<size_t>(displayPosition)].x;
    // Icon, gap and padding take 26 units, and a close glyph on the right 18 more: a tab of 128
    // leaves 102 or 84 for the text.
    int room = w - ScaleSize(2) - 2 * ScaleSize(4) - ScaleSize(16);
    if (m_closeOnRight)
        room -= ScaleSize(2) + ScaleSize(16);
    // Every paint shows every tab's title: each is measured once for its room and font, not on each paint.
    TitleKey key{record->title, room, bold};
    if (auto known = m_shownTitles.find(key); known != m_shownTitles.end())
        return known->second;
    // Old titles and widths pile up while windows are renamed or resized, so the cache is emptied
    // at a limit: 64 entries for up to 16 windows, 80 for 20.
    if (m_shownTitles.size() >= 4 * std::max<size_t>(m_windows.size(), 16))
        m_shownTitles.clear();
    wxClientDC dc(this);
    dc.SetFont(bold ? m_boldFont : m_font);
    ShownTitle fitted;
    fitted.shown = FitTabTitle(record->title, room, Ellipsis(),
                               [&](const std::u16string& text) { return dc.GetTextExtent(ToWx(text)).x; });
    // An empty title has no height of its own, so a sample text stands in to keep the vertical
    // placement steady.
    fitted.height = dc.GetTextExtent(fitted.shown.empty() ? wxString("Ag") : ToWx(fitted.shown)).y;
    return m_shownTitles.emplace(std::move(key), std::move(fitted)).first->second;
}

// A comparison window supplies its own picture; if that gives no bitmap, or the window is of
// another kind, the "File" image is used. The result may be an invalid bitmap, so callers test
// IsOk before drawing.
wxBitmap CTabPanelControlBar::GetWindowIcon(wxWindow* window, int size) const {
    if (auto* comparison = dynamic_cast<CComparisonWindow*>(window)) {
        wxBitmapBundle picture = ComparisonWindowPicture(comparison);
        const double scale = GetContentScaleFactor();
        // Requested in physical pixels and then marked with the scale factor, so it keeps its
        // logical size and stays sharp: size 16 at scale 2 gives 32 pixels drawn as 16.
        wxBitmap bitmap = picture.IsOk() ? picture.GetBitmap(wxSize(size, size) * scale) : wxBitmap();
        if (bitmap.IsOk()) {
            if (scale != 1.0)
                bitmap.SetScaleFactor(scale);
            return bitmap;
        }
    }
    auto resources = GetGlobalResources();
    if (!resources)
        return {};
    const ImageList& list = resources->GetImpl().folderCompareImages;
    const auto& names = FolderCompareImageNames();
    auto at = std::find(names.begin(), names.end(), "File");
    if (at == names.end() || static_cast<int>(at - names.begin()) >= list.GetImageCount())
        return {};
    return list.GetBitmap(static_cast<int>(at - names.begin()), GetContentScaleFactor());
}

void CTabPanelControlBar::DrawTabs(wxDC& dc, const wxRect& clipRect) {
    Colour light = GetSeparatorLightColor();
    Colour dark = GetSeparatorDarkColor();
    Colour buttonText = ColourOf(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT));
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(WxColour(light)));
    dc.DrawRectangle(clipRect);

    wxRect area = GetTabArea();
    // Tabs that overflow would otherwise be painted under the menu button.
    dc.SetClippingRegion(area);
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    Colour activeFill = UseSystemColours() ? SystemButtonFace() : MakeRgb(243, 247, 252);
    auto resources = GetGlobalResources();
    double scale = GetContentScaleFactor();
    for (size_t i = 0; i < m_displayOrder.size(); ++i) {
        const auto& record = m_windows[static_cast<size_t>(m_displayOrder[i])];
        int x = m_tabPositions[i].x, w = m_tabSizes[i].x, h = m_tabSizes[i].y;
        if (x + w < clipRect.x)
            continue;
        bool active = record->hwnd == m_activeWindow;
        const ShownTitle& title = FitShownTitle(static_cast<int>(i));
        dc.SetFont(active ? m_boldFont : m_font);

        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(WxColour(active ? activeFill : light)));
        dc.DrawRectangle(x, area.y, w, area.height);
        dc.SetPen(wxPen(WxColour(dark)));
        dc.DrawLine(x + w - 1, area.y, x + w - 1, area.GetBottom() + 1);

        wxRect icon = IconSquare(static_cast<int>(i));
        bool hovered = m_displayOrder[i] == m_hoveredWindow;
        if (resources && (hovered || m_closeOnRight)) {
            const ImageList& panel = resources->GetImpl().panelImages;
            if (kCloseGlyph < panel.GetImageCount()) {
                wxRect close = CloseSquare(static_cast<int>(i));
                int size = panel.GetImageSize();
                dc.DrawBitmap(panel.GetBitmap(kCloseGlyph, scale), close.x + (close.width - size) / 2,
                              close.y + (close.height - size) / 2, true);
            }
        }
        // On a hovered tab with its close glyph at the left, the icon is left out because the
        // glyph has just been drawn in the same square.
        if (!hovered || m_closeOnRight) {
            wxBitmap bitmap;
            if (record->busyCount != 0 && resources) {
                const ImageList& spinner = resources->GetImpl().spinnerImages;
                if (spinner.GetImageCount() == kSpinnerFrames)
                    bitmap =
                        spinner.GetBitmap((m_spinnerCounter + static_cast<int>(i)) % kSpinnerFrames, scale);
            } else {
                bitmap = GetWindowIcon(record->hwnd, icon.width);
            }
            if (bitmap.IsOk())
                dc.DrawBitmap(bitmap, icon.x, icon.y, true);
        }

        dc.SetTextForeground(WxColour(active ? buttonText : BlendColor(light, buttonText, 55)));
        int y = (h - 2 * ScaleSize(4) - 1 - title.height) / 2 + ScaleSize(4) + m_textOffset;
        dc.DrawText(ToWx(title.shown), x + ScaleSize(2) + ScaleSize(16) + ScaleSize(4), y);
    }
    // The lines and the drop mark below reach beyond the tab area, so the clipping ends here.
    dc.DestroyClippingRegion();

    wxSize client = GetClientSize();
    // The bottom line is broken under the active tab, which makes that tab look joined to the
    // content below. Equal edges mean there is no active tab, and no line is drawn.
    if (m_activeRight != m_activeLeft) {
        dc.SetPen(wxPen(WxColour(dark)));
        dc.DrawLine(0, client.y - 1, m_activeLeft, client.y - 1);
        dc.DrawLine(m_activeRight, client.y - 1, client.x, client.y - 1);
    }
    if (m_dropPosition >= 0 && !m_displayOrder.empty()) {
        // A drop position equal to the number of tabs means behind the last one, so its right edge
        // is used.
        int x = static_cast<size_t>(m_dropPosition) < m_tabPositions.size()
                    ? m_tabPositions[static_cast<size_t>(m_dropPosition)].x
                    : m_tabPositions.back().x + m_tabSizes.back().x;
        // Keeps the mark visible when its edge lies at the very left or belongs to a tab beyond
        // the area.
        x = std::max(1, std::min(x, area.GetRight() + 1));
        int top = area.y, bottom = area.y + area.height;
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(*wxBLACK_BRUSH);
        dc.DrawRectangle(x - 1, top, 2, area.height);
        wxPoint upper[] = {{x - 1, top + 3}, {x - 4, top}, {x + 3, top}, {x, top + 3}};
        wxPoint lower[] = {{x - 1, bottom - 4}, {x - 4, bottom - 1}, {x + 3, bottom - 1}, {x, bottom - 4}};
        dc.DrawPolygon(4, upper);
        dc.DrawPolygon(4, lower);
    }
}

void CTabPanelControlBar::DrawMenuButton(wxDC& dc) {
    wxSize client = GetClientSize();
    int width = ScaleSize(23);
    wxRect strip(client.x - width, 0, width, client.y);
    if (m_menuButtonHot) {
        Colour highlight = ColourOf(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT));
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(WxColour(BlendColor(highlight, MakeRgb(255, 255, 255), 75))));
        // One pixel shorter than the strip, to spare the bottom line that DrawTabs drew before.
        dc.DrawRectangle(strip.x, strip.y, strip.width, strip.height - 1);
    }
    auto resources = GetGlobalResources();
    if (!resources)
        return;
    const ImageList& panel = resources->GetImpl().panelImages;
    if (kMenuGlyph >= panel.GetImageCount())
        return;
    int size = panel.GetImageSize();
    dc.DrawBitmap(panel.GetBitmap(kMenuGlyph, GetContentScaleFactor()), strip.x + (strip.width - size) / 2,
                  strip.y + (strip.height - size) / 2, true);
}

void CTabPanelControlBar::OnPaintEvent(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    wxRect box = GetUpdateRegion().GetBox();
    // Widened by a pixel, then cut to the client area. An empty box means the whole bar is
    // painted.
    box.Inflate(1);
    box.Intersect(wxRect(wxPoint(0, 0), GetClientSize()));
    if (box.IsEmpty())
        box = wxRect(wxPoint(0, 0), GetClientSize());
    DrawTabs(dc, box);
    DrawMenuButton(dc);
}

// The one place that changes the hover state, so the tooltip and the repaint follow it, and mouse
// moves within the same tab cost nothing.
void CTabPanelControlBar::SetHover(int hovered, bool hot) {
    if (hovered != m_hoveredWindow) {
        m_hoveredWindow = hovered;
        UpdateToolTip();
        Refresh();
    }
    if (hot != m_menuButtonHot) {
        m_menuButtonHot = hot;
        Refresh();
    }
}

void CTabPanelControlBar::UpdateToolTip() {
    wxString tip;
    // The full title, since the tab itself may show a shortened one.
    if (m_hoveredWindow >= 0 && m_hoveredWindow < GetWindowCount())
        tip = ToWx(m_windows[static_cast<size_t>(m_hoveredWindow)]->title);
    // Setting an unchanged tip again could make it flicker or restart its delay.
    if (tip == m_toolTip)
        return;
    m_toolTip = tip;
    if (tip.empty())
        UnsetToolTip();
    else
        SetToolTip(tip);
}

void CTabPanelControlBar::OnMouseMove(wxMouseEvent& event) {
    wxPoint point = event.GetPosition();
    if (HasCapture() && event.LeftIsDown()) {
        wxPoint delta = point - m_dragOrigin;
        // Compares squared distances, so a drag begins 4 pixels from the press: a move of (3, 2)
        // gives 13 and is still a click, (3, 3) gives 18 and starts the drag.
        if (delta.x * delta.x + delta.y * delta.y >= 16) {
            // The capture has to go before the drag begins, because drag and drop takes over the
            // pointer itself.
            ReleaseMouse();
            SetHover(-1, false);
            StartDrag();
        }
        return;
    }
    if (IsOverMenuButton(point))
        SetHover(-1, true);
    else
        SetHover(HitTestTab(point), false);
    event.Skip();
}

void CTabPanelControlBar::OnLeftDown(wxMouseEvent& event) {
    wxPoint point = event.GetPosition();
    // The close square lies inside its tab, so it is tested first; otherwise a press on it would
    // activate the tab.
    int close = HitTestCloseButton(point);
    if (close >= 0) {
        if (m_delegate != nullptr)
            m_delegate->CloseTabWindow(m_windows[static_cast<size_t>(close)]->hwnd);
    } else if (IsOverMenuButton(point)) {
        wxMenu menu;
        if (m_delegate != nullptr)
            m_delegate->FillWindowMenu(&menu);
        if (menu.GetMenuItemCount() > 0)
            PopupMenu(&menu, point);
    } else {
        wxWindow* window = HitTestWindow(point);
        if (window != nullptr && m_delegate != nullptr)
            m_delegate->ActivateTabWindow(window);
        // Remembers the press as the start of a possible drag; OnMouseMove measures from here as
        // long as the capture lasts.
        m_dragOrigin = point;
        if (!HasCapture())
            CaptureMouse();
    }
    event.Skip();
}

void CTabPanelControlBar::OnLeftUp(wxMouseEvent& event) {
    if (HasCapture())
        ReleaseMouse();
    event.Skip();
}

void CTabPanelControlBar::OnMiddleDown(wxMouseEvent& event) {
    int index = HitTestTab(event.GetPosition());
    if (index >= 0 && m_delegate != nullptr)
        m_delegate->CloseTabWindow(m_windows[static_cast<size_t>(index)]->hwnd);
    event.Skip();
}

void CTabPanelControlBar::OnRightDown(wxMouseEvent& event) {
    wxWindow* window = HitTestWindow(event.GetPosition());
    if (window == nullptr)
        return;
    // The menu's commands carry no tab, so the clicked tab is made active before the menu opens.
    if (m_delegate != nullptr)
        m_delegate->ActivateTabWindow(window);
    ShowTabMenu(event.GetPosition());
}

void CTabPanelControlBar::ShowTabMenu(wxPoint point) {
    // The frame's commands carry ids below 0x8000 in menus (see the main frame).
    auto id = [](int command) { return command >= 0x8000 ? command - 0x8000 : command; };
    wxMenu menu;
    menu.Append(id(57602), "&Close");
    menu.Append(id(ID_WINDOW_CLOSE_ALL_BUT_THIS), "Close &Others");
    menu.Append(id(ID_WINDOW_CLOSE_ALL2), "Close &All");
    menu.AppendSeparator();
    menu.Append(id(ID_MOVE_TAB_TO_NEW_WINDOW), "&Move to New Window");
    menu.AppendSeparator();
    menu.Append(id(ID_WINDOW_LIST), "&Windows...");
    PopupMenu(&menu, point);
}

void CTabPanelControlBar::OnSizeEvent(wxSizeEvent& event) {
    RecalcTabLayout();
    Refresh();
    event.Skip();
}

void CTabPanelControlBar::OnSysColourChanged(wxSysColourChangedEvent& event) {
    event.Skip();
    // Metrics first: the tab height computed here goes into the tab sizes of the new layout.
    UpdateFontsAndMetrics();
    RecalcTabLayout();
    RecalcParentLayout();
    Refresh();
}

// Has to run after a change to a busy count or to the list of records. The timer is touched when
// the answer changes and not otherwise, so repeated calls do not restart its interval; the final
// repaint brings back the normal icons.
void CTabPanelControlBar::UpdateBusyAnimation() {
    bool busy = std::any_of(m_windows.begin(), m_windows.end(),
                            [](const auto& record) { return record->busyCount != 0; });
    if (busy == m_spinnerTimerRunning)
        return;
    if (busy)
        m_spinnerTimer.Start(kSpinnerInterval);
    else
        m_spinnerTimer.Stop();
    m_spinnerTimerRunning = busy;
    Refresh();
}

// Repaints the icon squares instead of the whole bar, since this runs on each spinner tick. Tabs
// that begin beyond the tab area are passed over.
void CTabPanelControlBar::InvalidateTabIcons() {
    int width = GetTabArea().width;
    for (size_t i = 0; i < m_displayOrder.size(); ++i)
        if (m_tabPositions[i].x <= width)
            RefreshRect(IconSquare(static_cast<int>(i)), false);
}

void CTabPanelControlBar::OnTimerEvent(wxTimerEvent& event) {
    if (event.GetId() != kSpinnerTimerId) {
        event.Skip();
        return;
    }
    ++m_spinnerCounter;
    InvalidateTabIcons();
}

// Holds the bare address of the record without keeping it alive; the caller must hold the shared
// pointer until the drag is over.
std::vector<uint8_t>
CTabPanelControlBar::MakeTabDragPayload(const std::shared_ptr<WindowInfo>& record) const {
    TabPayload payload{static_cast<uint64_t>(static_cast<uint32_t>(getpid())),
                       reinterpret_cast<uint64_t>(this), reinterpret_cast<uint64_t>(record.get())};
    std::vector<uint8_t> bytes(kPayloadSize);
    std::memcpy(bytes.data(), &payload, kPayloadSize);
    return bytes;
}

// Drags the active window's tab, which the preceding press on a tab asked the delegate to
// activate. DoDragDrop returns when the drag has ended, and the local shared pointer keeps the
// record alive for the target until then.
void CTabPanelControlBar::StartDrag() {
    int index = FindWindowIndex(m_activeWindow);
    if (index < 0)
        return;
    std::shared_ptr<WindowInfo> record = m_windows[static_cast<size_t>(index)];
    std::vector<uint8_t> payload = MakeTabDragPayload(record);
    wxCustomDataObject data{wxDataFormat(kTabDragFormat)};
    data.SetData(payload.size(), payload.data());
    wxDropSource source(data, this);
    wxDragResult result = source.DoDragDrop(wxDrag_DefaultMove);
    FinishTabDrag(record, result == wxDragMove);
}

void CTabPanelControlBar::FinishTabDrag(const std::shared_ptr<WindowInfo>& record, bool moved) {
    if (!moved)
        return;
    wxWindow* window = record->hwnd;
    // Removed by record and not by window, because a drop on this same bar has inserted a copy
    // with the same window. Dragging A to the end of A, B, C gives A, B, C, A after the drop and
    // B, C, A after this line.
    m_windows.erase(std::remove(m_windows.begin(), m_windows.end(), record), m_windows.end());
    // After a move within the bar the copy is found and the window stays active. If it is missing,
    // the window went to another bar, whose delegate has already been asked to adopt it, and this
    // side lets go of it.
    if (FindWindowIndex(m_activeWindow) < 0) {
        m_activeWindow = nullptr;
        if (m_delegate != nullptr)
            m_delegate->ReleaseWindow(window);
    }
    m_hoveredWindow = -1;
    UpdateBusyAnimation();
    RecalcTabLayout();
    RecalcParentLayout();
    Refresh();
}

bool CTabPanelControlBar::IsOwnProcessTabDrag(const void* data, size_t size) const {
    TabPayload payload{};
    return ReadPayload(data, size, payload);
}

void CTabPanelControlBar::OnTabDragEnter() {
    m_dropPosition = -1;
    Refresh();
}

// Picks the tab edge nearest to the pointer; the right edge of position i counts as position i +
// 1. With two tabs of 128 and x at 100, the edge at 128 is 28 away and gives 1. On a tie the edge
// found first stays.
void CTabPanelControlBar::OnTabDragOver(int x) {
    int choice = -1, best = 0;
    for (size_t i = 0; i < m_displayOrder.size(); ++i) {
        int edges[2] = {m_tabPositions[i].x, m_tabPositions[i].x + m_tabSizes[i].x};
        for (int side = 0; side < 2; ++side) {
            int distance = std::abs(x - edges[side]);
            if (choice < 0 || distance < best) {
                choice = static_cast<int>(i) + side;
                best = distance;
            }
        }
    }
    if (choice != m_dropPosition) {
        m_dropPosition = choice;
        Refresh();
    }
}

void CTabPanelControlBar::OnTabDragLeave() {
    if (m_dropPosition >= 0) {
        m_dropPosition = -1;
        Refresh();
    }
}

// Inserts the dragged tab here but does not remove the original; the source bar does that in
// FinishTabDrag when the drag reports a move.
bool CTabPanelControlBar::OnTabDrop(const void* data, size_t size) {
    TabPayload payload{};
    if (!ReadPayload(data, size, payload)) {
        OnTabDragLeave();
        return false;
    }
    auto* source = reinterpret_cast<CTabPanelControlBar*>(payload.bar);
    auto* dragged = reinterpret_cast<WindowInfo*>(payload.record);
    // Translates the display position into an index of m_windows, which must happen before the
    // insertion shifts the records. Position 0 in display order 2, 1, 0 inserts before record 2; a
    // position past the end appends, and no position at all inserts at the front.
    size_t insertAt = 0;
    if (m_dropPosition >= 0) {
        if (static_cast<size_t>(m_dropPosition) >= m_displayOrder.size())
            insertAt = m_windows.size();
        else
            insertAt = static_cast<size_t>(m_displayOrder[static_cast<size_t>(m_dropPosition)]);
    }
    m_windows.insert(m_windows.begin() + static_cast<std::ptrdiff_t>(insertAt),
                     std::make_shared<WindowInfo>(*dragged));
    // A move within one bar changes the order alone and needs no adoption. Between bars the source
    // is asked for the linked window now, while it still holds the dragged one.
    if (source != this && m_delegate != nullptr) {
        wxWindow* linked = source->GetLinkedWindow(dragged->hwnd);
        m_delegate->AdoptWindow(dragged->hwnd, linked, true);
    }
    UpdateBusyAnimation();
    RecalcTabLayout();
    RecalcParentLayout();
    Refresh();
    OnTabDragLeave();
    return true;
}

} // namespace ondrix::konfa
