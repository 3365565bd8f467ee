// The main window.
#pragma once

#include "documents/DocumentBase.h"
#include "documents/DocumentServices.h"
#include "ui/framework/RibbonUser.h"
#include "ui/framework/ToolBars.h"
#include "ui/mainframe/MainStatusBar.h"
#include "ui/mainframe/Ribbon.h"
#include "ui/mainframe/TabBar.h"
#include "ui/mainframe/ToolBarMenus.h"

#include <wx/accel.h>
#include <wx/aui/aui.h>
#include <wx/bmpbndl.h>
#include <wx/dnd.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// The main window: a frame with the menus, the two classic toolbars, the tab bar of comparison windows
// over its own client area and the status bar. Commands go to the active comparison's view (and through it
// to its document), then to the application.

namespace ondrix::konfa {

class CComparisonView;
class CKonfaConfig;

// Where a window and its partner below it go in a height: the upper window ends at primaryBottom, the
// partner spans from partnerTop to the bottom (when shown) and the handle between them is handleTop and
// handleHeight. The upper window takes the ratio of the height, never less than the minimum; when that
// leaves the partner less than the minimum, the upper window takes everything and the partner is hidden.
struct PartnerLayout {
    int primaryBottom = 0;
    int partnerTop = 0;
    bool partnerShown = false;
    int handleTop = 0;
    int handleHeight = 0;
    bool operator==(const PartnerLayout&) const = default;
};
PartnerLayout LayOutPartner(int height, float ratio, int minimum, int handleHeight);

// One tab: the window that holds a comparison's view, and below it the window of a comparison linked with
// it (a folder comparison's accessory), with a handle between them that shares the height.
class CComparisonWindow : public wxPanel {
public:
    static constexpr float kDefaultPartnerRatio = 0.333f;

    explicit CComparisonWindow(wxWindow* parent);
    void SetView(CComparisonView* view);
    CComparisonView* GetView() const { return m_view; }
    CDocument* GetDocument() const;
    int GetBusyCount() const { return m_busy; }
    void AddBusy(int step) { m_busy = std::max(0, m_busy + step); }
    const std::u16string& GetTitle() const { return m_title; }
    void SetTitle(const std::u16string& title) { m_title = title; }

    // The partner window below the view: made empty when there is none yet; null when there is none.
    CComparisonWindow* MakePartner();
    CComparisonWindow* GetPartner() const { return m_partner; }
    // Destroys the partner window (its document has been closed).
    void DropPartner();
    // The share of the height the view takes while a partner shows (0..1).
    float GetPartnerRatio() const { return m_ratio; }
    void SetPartnerRatio(float ratio);
    // The partner's view when the keyboard focus last went into the partner, else this window's view.
    CComparisonView* GetFocusedView() const;
    // Places the view, the handle and the partner in the window.
    void ArrangeChildren();

private:
    void OnHandleMouse(wxMouseEvent& event);

    CComparisonView* m_view = nullptr;
    CComparisonWindow* m_partner = nullptr;
    wxWindow* m_handle = nullptr;
    float m_ratio = kDefaultPartnerRatio;
    bool m_partnerFocused = false;
    int m_dragAnchor = 0;
    // Where on the handle the pointer was at the last step of the drag taken (the press or a motion).
    int m_dragLastY = 0;
    int m_busy = 0;
    std::u16string m_title;
};

// The window's picture in its tab and in the window list: the desktop's icon for its comparison's kind
// (a folder, a text, a picture, a binary file), of the size the window draws it at.
wxBitmapBundle ComparisonWindowPicture(const CComparisonWindow* window);

class CMainFrame : public wxFrame,
                   public IComparisonFrame,
                   public CTabPanelControlBarDelegate,
                   public RibbonUser {
public:
    // Makes the view of a document inside a comparison window; null when the kind has no view.
    using ViewFactory = std::function<CComparisonView*(wxWindow* parent, CKonfaDocTemplate&, CDocument&)>;
    // The application's commands: the handler answers true when it took the command; the update handler
    // true when it set the state.
    using CommandHandler = std::function<bool(uint32_t id)>;
    using UpdateHandler = std::function<bool(CommandState& state)>;

    CMainFrame(CKonfaConfig& config, ViewFactory factory);
    ~CMainFrame() override;

    void SetApplicationCommands(CommandHandler handler, UpdateHandler update) {
        m_appCommand = std::move(handler);
        m_appUpdate = std::move(update);
    }
    // What the frame does with paths dropped on it.
    std::function<void(const std::vector<std::u16string>&)> onDropPaths;
    // Asked before a comparison window closes; false keeps it open. Without it the document asks.
    std::function<bool(CComparisonWindow*)> confirmClose;
    // Called when the frame has closed (after its comparisons).
    std::function<void(CMainFrame*)> onClosed;
    // Makes and shows a new main frame, for a comparison window moved out of this one; null when none
    // could be made.
    std::function<CMainFrame*()> makeFrame;

    // IComparisonFrame
    bool CreateComparisonWindow(CKonfaDocTemplate& docTemplate, CDocument& document) override;
    bool CreateEmbeddedView(CKonfaDocTemplate& docTemplate, CDocument& document, void* hostWindow) override;
    void SetTabTitle(CView* view, const std::u16string& title) override;
    void AddTabBusyCount(CView* view, int step) override;
    void SetStatusText(const std::u16string& text) override;
    void SetSummaryPaneText(CView* view, const std::u16string& text) override;

    // CTabPanelControlBarDelegate
    void ActivateTabWindow(wxWindow* window) override;
    void CloseTabWindow(wxWindow* window) override;
    void FillWindowMenu(wxMenu* menu) override;
    wxWindow* GetLinkedWindow(wxWindow* window) override;
    void AdoptWindow(wxWindow* window, wxWindow* linkedWindow, bool postActivate) override;
    void ReleaseWindow(wxWindow* window) override;

    // RibbonUser
    wxWindow* GetHostWindow() override { return this; }
    void RecalcHostLayout() override;
    RibbonHolder& GetRibbonHolder() override { return m_ribbon; }
    std::u16string GetItemLabel(uint32_t commandId) override;
    bool IsItemChecked(uint32_t commandId) override;
    // Whether the frame shows the ribbon in place of the toolbars.
    bool HasRibbon() const { return m_ribbon.GetBar() != nullptr; }

    // The status bar's panes: the active view's list, or the message pane alone.
    void SetIndicators(const std::vector<uint32_t>& ids);

    // The comparison windows, the current one first, then in the order they were last made current.
    std::vector<CComparisonWindow*> GetWindowList() const;
    CComparisonWindow* GetActiveComparisonWindow() const;
    CComparisonView* GetActiveView() const;
    void ActivateComparisonWindow(CComparisonWindow* window);
    // Asks about unsaved changes, then closes; false when the user kept the window.
    bool CloseComparisonWindow(CComparisonWindow* window);
    bool CloseAllComparisonWindows();
    // Comparisons an automation client owns outlive their closing by the user: the window leaves the tab
    // bar and the window list and hides, its view alive, until the client shows it again or lets it go.
    void HideComparisonWindow(CComparisonWindow* window);
    // Back in the tab bar (when it was hidden) and the active comparison.
    void RevealComparisonWindow(CComparisonWindow* window);
    bool IsComparisonWindowHidden(CComparisonWindow* window) const;
    // The window (listed or hidden) that shows the document.
    CComparisonWindow* FindWindowOfDocument(CDocument* document) const;
    // Closes the comparison without asking: its document closes the ordinary way.
    void DiscardComparisonWindow(CComparisonWindow* window);
    // Closes every comparison (asking) and then the frame; false when the user kept one.
    bool CloseFrame();
    // The next comparison window in the tab bar's order (the previous one when not forward), which
    // Ctrl+Tab and Ctrl+F6 (with Shift: backwards) make current.
    void ActivateAdjacentWindow(bool forward);
    // Moves the comparison window, with the window linked to it, into the other frame as its current one.
    void MoveWindowToFrame(CComparisonWindow* window, CMainFrame& target);

    // Brings the summary pane up to date with the current comparison's summary.
    void UpdateSummaryPane();
    // The running jobs of the current comparison's document: their status text and percentage in the
    // status bar (the job timer's tick). Views that follow their jobs themselves are left to it.
    void ShowJobProgress();
    // Runs a command as a menu, button or key would; false when nothing took it.
    bool RunCommand(uint32_t id);
    // The state a menu item or button of the command shows.
    CommandState GetCommandState(uint32_t id);

    CTabPanelControlBar* GetTabBar() const { return m_tabBar; }
    CMainStatusBar* GetMainStatusBar() const { return m_statusBar; }
    // The area below the toolbars that holds the tab bar and the current comparison window.
    wxWindow* GetClientArea() const { return m_client; }
    CToolBarManager& GetToolBars() { return m_toolBars; }
    // Opens the dialog that customises the toolbars, on the toolbar at the index.
    void ShowCustomizeToolBars(size_t toolBarIndex);
    // Gives a toolbar whose buttons changed the room they need, where it is among the bars.
    void LayOutToolBar(CKonfaToolBar* toolBar);
    // The menu of a toolbar's context: the toolbars to show and the customisation; its items carry the
    // commands' menu ids, the customisation that of ID_VIEW_CUSTOMIZE_TOOLBARS.
    std::unique_ptr<wxMenu> CreateToolBarMenu();
    wxAuiManager& GetBarManager() { return m_bars; }
    CKonfaConfig& GetConfig() const { return m_config; }
    // Saves the window's place and size into the settings.
    void SaveWindowPlacement();
    // Stores the place and size and the toolbar layouts (at close and at shut-down).
    void SaveState();
    void RestoreWindowPlacement();

private:
    void BuildMenus();
    // Keeps the menu bar out of the window's layout until the window has its first real size.
    void HoldMenuBarUntilPlaced(wxMenuBar* bar);
    // Once, when the window manager's frame is first known: moves and shrinks the window so that the
    // frame lies on the work area.
    void FitFrameIntoWorkArea();
    void BuildToolBars();
    void BuildStatusBar();
    void OnMenu(wxCommandEvent& event);
    void OnUpdateUi(wxUpdateUIEvent& event);
    void OnClose(wxCloseEvent& event);
    // Ctrl+Tab, Ctrl+F6 and their Shift forms anywhere in the frame; true when the key was taken.
    bool OnFrameKey(wxKeyEvent& event);
    void OnMenuOpen(wxMenuEvent& event);
    // Makes the window menu's numbered entries again when the window list or a title changed.
    void RefreshWindowMenu();
    void OnToolDropDown(wxAuiToolBarEvent& event);
    // A right click on a toolbar (at the point in its window), and a double click on its empty part.
    void ShowToolBarMenu(CKonfaToolBar* toolBar, wxPoint at);
    void OnToolBarDoubleClick(CKonfaToolBar* toolBar, wxMouseEvent& event);
    size_t ToolBarIndex(const CKonfaToolBar* toolBar) const;
    ActiveComparisonKind GetActiveComparisonKind() const;
    // Opens the menu of a toolbar button below it; false when the button has none now.
    bool ShowToolDropDown(CKonfaToolBar* toolBar, int buttonId);
    // The menu behind a button with a drop-down arrow, its settings lists filled; null when it has none now.
    std::unique_ptr<wxMenu> CreateCommandDropDownMenu(int buttonId);
    // The ribbon in place of the toolbars, unless the settings or the installation say otherwise.
    bool BuildRibbon();
    void UpdateStatusPane(uint32_t id);
    void LayOutClient();
    void ShowComparisonWindow(CComparisonWindow* window);
    void ShowWindowList();
    CComparisonWindow* FindWindowOfView(CView* view) const;
    void Touch(CComparisonWindow* window);
    // Gives the keyboard to the current comparison when the focus was left in a window now out of sight.
    void KeepFocusIn(CComparisonWindow* window);

    CKonfaConfig& m_config;
    ViewFactory m_factory;
    RibbonHolder m_ribbon;
    CommandHandler m_appCommand;
    UpdateHandler m_appUpdate;
    std::vector<std::u16string> m_windowMenuEntries;
    bool m_windowMenuFilled = false;
    wxAuiManager m_bars;
    CToolBarManager m_toolBars;
    wxPanel* m_client = nullptr;
    CTabPanelControlBar* m_tabBar = nullptr;
    CMainStatusBar* m_statusBar = nullptr;
    CComparisonWindow* m_active = nullptr;
    wxMenu* m_windowMenu = nullptr;
    std::vector<CComparisonWindow*> m_order; // most recently current first
    std::vector<CComparisonWindow*> m_hidden;
    bool m_closing = false;
    bool m_frameFitted = false;
    // The outer size last given to the window (default or restored).
    wxSize m_requestedSize;
};

// Dropped on any part of the frame: files and folders become a comparison (the application decides how),
// a tab dragged from another frame's tab bar goes to this frame's tab bar at the same left-right place.
class CMainFrameDropTarget : public wxDropTarget {
public:
    explicit CMainFrameDropTarget(CMainFrame* frame);

    wxDragResult OnEnter(wxCoord x, wxCoord y, wxDragResult result) override;
    wxDragResult OnDragOver(wxCoord x, wxCoord y, wxDragResult result) override;
    void OnLeave() override;
    wxDragResult OnData(wxCoord x, wxCoord y, wxDragResult result) override;

    // The two kinds of drop, at a point in the frame's client coordinates; true when taken.
    bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& names);
    bool DropTab(const void* data, size_t size, wxPoint point);

private:
    bool IsTabDrag() const;
    int TabBarX(wxCoord x, wxCoord y) const;

    CMainFrame* m_frame;
    wxFileDataObject* m_files;
    wxCustomDataObject* m_tab;
};

// The comparison window's tab text: the title with a URL's password taken out.
std::u16string TabText(const std::u16string& title);

// The menu text with an access key of its own among the other entries of its menu: before the first free
// capital of the text (up to a tab), else before its first free letter or digit; unchanged when the text
// has one already or none is free.
std::u16string AssignMenuMnemonic(const std::vector<std::u16string>& otherLabels, const std::u16string& text);

// The keys of the frame's commands (the command ids, not yet the menu ids), each key given once; the menu
// entries show the same keys.
std::vector<wxAcceleratorEntry> FrameKeys();

// The window after the current one in the tab order (before it when not forward), round at the ends; the
// first (last) when none is current; null when there are none.
wxWindow* AdjacentTabWindow(const std::vector<wxWindow*>& tabOrder, wxWindow* current, bool forward);

// The main window's show state as the settings keep it: 1 shown normally, 3 maximised.
inline constexpr int kShowNormal = 1;
inline constexpr int kShowMaximized = 3;
// Whether a window placed by these settings opens maximised: the preference to maximise the program's
// window, else the state it was closed in.
bool OpensMaximized(int appMax, int showCommand);

} // namespace ondrix::konfa
