// The strip of tabs along the top of a main frame, one tab per comparison window.
#pragma once

#include <wx/dnd.h>
#include <wx/font.h>
#include <wx/timer.h>
#include <wx/window.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

class wxDC;
class wxMenu;

// The strip of tabs along the top of a main frame, one tab per comparison window: the window's icon (a
// spinner while it is busy), its title shortened from the front, a close glyph, and at the right end a
// button with a menu of all windows. Tabs are dragged to another place on the bar or onto the bar of
// another main frame of the program, which moves the window there.

namespace ondrix::konfa {

// What the bar asks of the frame that holds it.
class CTabPanelControlBarDelegate {
public:
    virtual void ActivateTabWindow(wxWindow* window) = 0;
    virtual void CloseTabWindow(wxWindow* window) = 0;
    // Appends the frame's window entries to an empty popup menu.
    virtual void FillWindowMenu(wxMenu* menu) = 0;
    virtual wxWindow* GetLinkedWindow(wxWindow* window) = 0;
    // Takes a window dropped on this frame's bar from another frame (with its linked window, if any).
    virtual void AdoptWindow(wxWindow* window, wxWindow* linkedWindow, bool postActivate) = 0;
    // The window was dragged out to another frame.
    virtual void ReleaseWindow(wxWindow* window) = 0;

protected:
    ~CTabPanelControlBarDelegate() = default;
};

// Where each tab lies: the tabs in display order (indices into the window list), their sizes and left
// edges. The active window takes the place of the last tab that fits when it would lie beyond the area.
struct TabLayout {
    std::vector<int> displayOrder;
    std::vector<int> widths;
    std::vector<int> lefts;
    int totalWidth = 0;
    int activePosition = -1;
    int activeLeft = 0;
    int activeRight = 0;
};
TabLayout ComputeTabLayout(int areaWidth, int minimumWidth, int windowCount, int activeIndex);

// The title as it fits the room: whole, or the ellipsis followed by the title less its first characters.
std::u16string FitTabTitle(const std::u16string& title, int room, const std::u16string& ellipsis,
                           const std::function<int(const std::u16string&)>& measure);

// The payload of a tab drag: this process's id, the source bar, the dragged record (24 bytes).
inline constexpr const char* kTabDragFormat = "com.ondrix.konfa.tabpanel";

class CTabPanelControlBar : public wxWindow {
public:
    struct WindowInfo {
        wxWindow* hwnd = nullptr;
        std::u16string title;
        int32_t busyCount = 0;
    };

    // closeOnRight: every tab shows its close glyph at its right instead of the hovered tab over its icon.
    explicit CTabPanelControlBar(bool closeOnRight);
    ~CTabPanelControlBar() override;

    void SetDelegate(CTabPanelControlBarDelegate* delegate) { m_delegate = delegate; }
    // Called when the bar's height may have changed (the frame lays out its bars again).
    std::function<void()> onParentLayout;

    virtual int GetActiveTabLeft() const;
    virtual int GetActiveTabRight() const;
    virtual void AddWindow(wxWindow* window, const std::u16string& title, bool atEnd);
    virtual bool Create(wxWindow* parent, wxWindowID id);
    virtual void OnActiveWindowChanged() {}
    virtual int GetWindowCount() const { return static_cast<int>(m_windows.size()); }
    virtual void RecalcTabLayout();
    virtual void RemoveWindow(wxWindow* window);
    virtual int GetBarHeight() const { return m_tabHeight; }
    virtual int GetTotalTabWidth() const { return m_totalWidth; }
    virtual void SetActiveWindow(wxWindow* window);
    virtual void SetWindowTitle(wxWindow* window, const std::u16string& title);
    virtual wxWindow* GetNextWindow() const;
    virtual wxWindow* GetPreviousWindow() const;
    virtual wxWindow* GetLinkedWindow(wxWindow* window) const;
    virtual void AddBusyCount(wxWindow* window, int delta);
    virtual int GetBusyCount(wxWindow* window) const;
    virtual void UpdateFontsAndMetrics();
    virtual void DrawTabs(wxDC& dc, const wxRect& clipRect);
    virtual void RecalcParentLayout();
    virtual wxWindow* HitTestWindow(wxPoint point) const;
    virtual wxRect GetTabArea() const;
    virtual void DrawMenuButton(wxDC& dc);
    virtual int HitTestCloseButton(wxPoint point) const;
    virtual int HitTestTab(wxPoint point) const;
    virtual bool IsOverMenuButton(wxPoint point) const;
    virtual void UpdateBusyAnimation();
    virtual void InvalidateTabIcons();

    // The height the frame gives the bar: the tab height while it holds a window, else 0.
    int CalcFixedHeight() const { return m_windows.empty() ? 0 : m_tabHeight; }
    wxWindow* GetActiveWindow() const { return m_activeWindow; }
    const std::vector<std::shared_ptr<WindowInfo>>& GetWindows() const { return m_windows; }
    const std::vector<int>& GetDisplayOrder() const { return m_displayOrder; }
    // The tab of the window in client coordinates; empty when it has none.
    wxRect GetTabRect(wxWindow* window) const;
    int GetHoveredWindow() const { return m_hoveredWindow; }
    int GetDropPosition() const { return m_dropPosition; }
    uint8_t GetSpinnerCounter() const { return m_spinnerCounter; }
    bool IsSpinnerRunning() const { return m_spinnerTimerRunning; }
    // The text a tab shows in the room it has.
    std::u16string GetShownTitle(int displayPosition);

    // The drop side of a tab drag, in client coordinates (the drop target calls these).
    bool IsOwnProcessTabDrag(const void* data, size_t size) const;
    void OnTabDragEnter();
    void OnTabDragOver(int x);
    void OnTabDragLeave();
    bool OnTabDrop(const void* data, size_t size);
    // The source side once the drag has ended: a move takes the record out of this bar.
    void FinishTabDrag(const std::shared_ptr<WindowInfo>& record, bool moved);
    // The payload this bar offers when the record is dragged.
    std::vector<uint8_t> MakeTabDragPayload(const std::shared_ptr<WindowInfo>& record) const;

protected:
    virtual void OnPaintEvent(wxPaintEvent& event);
    virtual void OnLeftDown(wxMouseEvent& event);
    virtual void OnLeftUp(wxMouseEvent& event);
    virtual void OnMiddleDown(wxMouseEvent& event);
    virtual void OnRightDown(wxMouseEvent& event);
    virtual void OnMouseMove(wxMouseEvent& event);
    virtual void OnSizeEvent(wxSizeEvent& event);
    virtual void OnTimerEvent(wxTimerEvent& event);
    virtual void OnSysColourChanged(wxSysColourChangedEvent& event);

    // The context menu of a tab (the frame handles its commands).
    virtual void ShowTabMenu(wxPoint point);
    // The picture of a window that is not busy; the generic file picture here.
    virtual wxBitmap GetWindowIcon(wxWindow* window, int size) const;

private:
    // A title as fitted to a room in the plain or the bold font, and the height of the text shown.
    struct TitleKey {
        std::u16string title;
        int room = 0;
        bool bold = false;
        bool operator<(const TitleKey& other) const {
            return std::tie(room, bold, title) < std::tie(other.room, other.bold, other.title);
        }
    };
    struct ShownTitle {
        std::u16string shown;
        int height = 0;
    };
    const ShownTitle& FitShownTitle(int displayPosition);

    int FindWindowIndex(wxWindow* window) const;
    void SetHover(int hovered, bool hot);
    void UpdateToolTip();
    void StartDrag();
    wxRect CloseSquare(int displayPosition) const;
    wxRect IconSquare(int displayPosition) const;

    std::vector<std::shared_ptr<WindowInfo>> m_windows;
    wxWindow* m_activeWindow = nullptr;
    wxFont m_font;
    wxFont m_boldFont;
    std::vector<int> m_displayOrder;
    std::vector<wxSize> m_tabSizes;
    std::vector<wxPoint> m_tabPositions;
    int32_t m_totalWidth = 0;
    int32_t m_tabHeight = 0;
    int32_t m_textOffset = 0;
    int m_hoveredWindow = -1;
    bool m_menuButtonHot = false;
    int m_activePosition = -1;
    int m_activeLeft = 0;
    int m_activeRight = 0;
    CTabPanelControlBarDelegate* m_delegate = nullptr;
    uint8_t m_spinnerCounter = 0;
    bool m_closeOnRight = false;
    int m_dropPosition = -1;
    wxPoint m_dragOrigin;
    bool m_spinnerTimerRunning = false;
    wxTimer m_spinnerTimer;
    wxString m_toolTip;
    std::map<TitleKey, ShownTitle> m_shownTitles;
};

} // namespace ondrix::konfa
