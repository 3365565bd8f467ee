// The side panels of a panel comparison view.
#include "ui/framework/Panel.h"

#include "settings/KonfaConfig.h"
#include "settings/SettingIds.h"
#include "ui/framework/PanelBorder.h"
#include "ui/framework/PanelComparisonView.h"
#include "ui/framework/ScrollingPanel.h"
#include "ui/framework/TextContext.h"
#include "ui/framework/WxCanvas.h"

#include <wx/dcbuffer.h>
#include <wx/settings.h>

#include <filesystem>

namespace ondrix::konfa {

namespace {

// Runs the window side of one comparison panel: painting, resizing, focus, undo and redo keys and
// dropped files, with the content left to the derived Draw. The constructor binds the handlers,
// which pass on to the view whatever concerns more than this panel. They accept a null view; the
// two functions that make a text context need a real one. Dropped paths are stored first and
// opened from a later event. The base window keeps two flags that hold back synchronous repaints
// and make up for them later.
bool IsFolder(const std::u16string& path) {
    std::error_code error;
    return std::filesystem::is_directory(std::filesystem::path(path), error);
}

} // namespace

CDeferrableUpdateWnd::CDeferrableUpdateWnd(wxWindow* parent, wxWindowID id, long style)
    : wxWindow(parent, id, wxDefaultPosition, wxDefaultSize, style | wxFULL_REPAINT_ON_RESIZE) {
    // wxAutoBufferedPaintDC requires this style; it also keeps the background from being erased
    // before the paint handler runs.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
}

void CDeferrableUpdateWnd::UpdateNow() {
    // A frozen window paints once it thaws, whoever froze it paints it then.
    if (IsFrozen())
        return;
    // The request is a flag, not a count: three calls while updates are off lead to one Update()
    // later.
    if (m_updatesEnabled)
        Update();
    else
        m_updatePending = true;
}

void CDeferrableUpdateWnd::EnableUpdates(bool enable) {
    m_updatesEnabled = enable;
    // Calls do not nest: one call with true ends the hold however many calls with false came
    // before.
    if (enable && m_updatePending) {
        m_updatePending = false;
        Update();
    }
}

CPanel::CPanel(wxWindow* parent, CPanelComparisonView* view, int side)
    : CDeferrableUpdateWnd(parent, wxID_ANY, wxWANTS_CHARS), m_view(view), m_side(side) {
    Bind(wxEVT_PAINT, &CPanel::OnPaintEvent, this);
    Bind(wxEVT_SIZE, &CPanel::OnSizeEvent, this);
    Bind(wxEVT_SET_FOCUS, &CPanel::OnFocusEvent, this);
    Bind(wxEVT_KILL_FOCUS, &CPanel::OnFocusEvent, this);
    Bind(wxEVT_KEY_DOWN, &CPanel::OnKeyDownEvent, this);
}

CPanel::~CPanel() = default;

bool CPanel::OnDropData(const std::vector<std::u16string>& paths) {
    if (paths.empty())
        return false;
    // The caller's vector may end with the drop, so the paths are copied. The delayed call reads
    // the member when it runs; a second drop before then replaces the list.
    m_droppedPaths = paths;
    CallAfter([this] { HandleDroppedData(m_droppedPaths); });
    return true;
}

void CPanel::HandleDroppedData(const std::vector<std::u16string>& paths) {
    if (m_view == nullptr)
        return;
    // Starting from the present path fields lets the sides that receive no file keep their path
    // and encoding.
    SideLocation locations[3];
    for (int i = 0; i < 3; ++i)
        locations[i] = {m_view->GetPathFieldText(i), m_view->GetPathFieldEncoding(i)};
    int n = m_view->GetPanelCount() == 3 ? 3 : 2;
    int taken = 0;
    for (const std::u16string& path : paths) {
        if (taken == n)
            break;
        // The test reports errors as false instead of throwing, so a path that cannot be examined
        // counts as a file. A skipped folder uses up no side.
        if (IsFolder(path))
            continue;
        // Files fill the sides from this panel onwards and wrap round: with three panels, two
        // files dropped on side 2 go to sides 2 and 0.
        locations[(m_side + taken) % n] = {path, 0};
        ++taken;
    }
    m_view->OpenComparison(locations, 0xA00);
}

void CPanel::OnLayoutChanged() {
    if (m_view == nullptr)
        return;
    for (int side = 0; side < 3; ++side) {
        if (side == m_side)
            continue;
        // The loop covers three sides whatever the panel count, hence the null test. This panel is
        // left out because the border refreshes itself before it calls here.
        if (CScrollingPanel* panel = m_view->GetPanel(side))
            panel->Refresh();
    }
    m_view->InvalidateLinkingWindows(false);
}

std::shared_ptr<CTextContext> CPanel::CreateTextContext(ICanvas& canvas) {
    auto resources = GetGlobalResources();
    const CKonfaConfig& config = m_view->GetConfig();
    auto style = [&](int state) {
        StateStyle s;
        if (resources)
            s.font = resources->CreateFontCopy(state);
        // The state is added to the first setting's index, so the four text colours must stay
        // consecutive and in state order, and so must the four backgrounds.
        s.text = static_cast<Colour>(config.longs[static_cast<size_t>(longsetting::kUnchangedFgnd + state)]);
        s.background =
            static_cast<Colour>(config.longs[static_cast<size_t>(longsetting::kUnchangedBgnd + state)]);
        return s;
    };
    return std::make_shared<CTextContext>(canvas, style(0), style(1), style(2), style(3), true, nullptr,
                                          config.longs[longsetting::kMergedBlendFactor]);
}

std::shared_ptr<CTextContext> CPanel::CreateSharedTextContext(ICanvas& canvas) {
    auto resources = GetGlobalResources();
    if (!resources)
        return CreateTextContext(canvas);
    return MakeTextContext(canvas, m_view->GetConfig(), *resources, nullptr);
}

bool CPanel::HandleKeyDown(int keyCode, bool control) {
    if (!control || m_view == nullptr)
        return false;
    // The comma drops the command's result: the key counts as used even if the command had nothing
    // to do, and is not passed on.
    if (keyCode == 'Y')
        return m_view->OnCommand(kRedoCommand), true;
    if (keyCode == 'Z')
        return m_view->OnCommand(kUndoCommand), true;
    return false;
}

void CPanel::PaintInto(wxDC& dc, const Rect& update) {
    if (update.IsEmpty())
        return;
    WxCanvas canvas(dc);
    canvas.SetClip(update);
    Draw(canvas, update);
    canvas.ResetClip();
}

void CPanel::OnPaintEvent(wxPaintEvent&) {
    wxRect box = GetUpdateRegion().GetBox();
    // wxRect's right and bottom are inclusive, Rect's are exclusive: a box at 0 with width 100 has
    // GetRight() 99 and becomes 0 to 100.
    Rect update{box.GetLeft(), box.GetTop(), box.GetRight() + 1, box.GetBottom() + 1};
    bool direct = m_view != nullptr && m_view->GetConfig().longs[longsetting::kDisableRetainedRendering] != 0;
    if (direct) {
        wxPaintDC dc(this);
        PaintInto(dc, update);
    } else {
        wxAutoBufferedPaintDC dc(this);
        PaintInto(dc, update);
    }
}

void CPanel::OnSizeEvent(wxSizeEvent& event) {
    wxSize size = GetClientSize();
    m_clientWidth = size.GetWidth();
    m_clientHeight = size.GetHeight();
    event.Skip();
}

void CPanel::OnFocusEvent(wxFocusEvent& event) {
    // Only gaining focus changes the view's focused side, but both events repaint the border,
    // whose frame shows the focus.
    if (event.GetEventType() == wxEVT_SET_FOCUS && m_view != nullptr)
        m_view->SetFocusedSide(m_side);
    if (m_view != nullptr) {
        if (CPanelBorder* border = m_view->GetPanelBorder(m_side))
            border->Refresh();
    }
    event.Skip();
}

void CPanel::OnKeyDownEvent(wxKeyEvent& event) {
    // Without Skip() an unused key would end here and produce no character event.
    if (!HandleKeyDown(event.GetKeyCode(), event.ControlDown()))
        event.Skip();
}

bool IsConcealedChangeIndicationOn(const CKonfaConfig& config) {
    return config.longs[longsetting::kIndicateConcealedChanges] != 0 &&
           config.longs[longsetting::kWrapText] == 0;
}

LogFont GetStatusLogFont() {
    wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    if (!font.IsOk())
        font = wxFont(wxFontInfo(8).FaceName("Arial"));
    return LogFontFromWxFont(font);
}

} // namespace ondrix::konfa
