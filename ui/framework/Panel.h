// The side panels of a panel comparison view.
#pragma once

#include "ui/framework/ApplicationServices.h"
#include "ui/framework/Canvas.h"
#include "ui/framework/GlobalResources.h"
#include "ui/framework/NewScrollBar.h"

#include <wx/window.h>

#include <memory>
#include <string>
#include <vector>

// The side panels of a panel comparison view: a window that can hold back synchronous repaints while its
// view groups edits, and the panel base every text, binary and image panel derives from.

namespace ondrix::konfa {

class CPanelComparisonView;
class CTextContext;

// A window whose synchronous repaints its view may hold back: UpdateNow() paints at once while updates are
// enabled and remembers the request otherwise; enabling updates again paints a remembered request.
class CDeferrableUpdateWnd : public wxWindow {
public:
    CDeferrableUpdateWnd(wxWindow* parent, wxWindowID id, long style = 0);

    bool AreUpdatesEnabled() const { return m_updatesEnabled; }
    bool IsUpdatePending() const { return m_updatePending; }
    void UpdateNow();
    void EnableUpdates(bool enable);

private:
    bool m_updatesEnabled = true;
    bool m_updatePending = false;
};

struct PaintOrigin {
    int x = 0;
    int y = 0;
};

class CPanel : public CDeferrableUpdateWnd,
               public IdleHandler,
               public CGlobalResourcesUser,
               public INewScrollBarDelegate {
public:
    static constexpr uint32_t kUndoCommand = 57643;
    static constexpr uint32_t kRedoCommand = 57644;

    CPanel(wxWindow* parent, CPanelComparisonView* view, int side);
    ~CPanel() override;

    // Drag and drop as the border's drop target forwards it; the panel kinds fill these in.
    virtual void DragEnter() {}
    virtual void DragLeave() {}
    virtual void DragOver(int /*x*/, int /*y*/) {}
    virtual void DragScroll(int /*x*/, int /*y*/) {}
    // Files dropped on the panel; false (refused) without files. The paths are handled after the drop ends.
    virtual bool OnDropData(const std::vector<std::u16string>& paths);
    virtual void HandleDroppedData(const std::vector<std::u16string>& paths);
    virtual CPanelComparisonView* GetView() const { return m_view; }
    virtual void ScrollLineToCentre(int64_t /*line*/) {}
    virtual void SynchronizeLinkedPanels() {}
    virtual PaintOrigin GetPaintOrigin() const { return {}; }
    // The border's information bar changed: the other panels and the linking windows are repainted.
    virtual void OnLayoutChanged();
    // A new context with copies of the state fonts and the colour settings of the four line states.
    virtual std::shared_ptr<CTextContext> CreateTextContext(ICanvas& canvas);
    // The context made from the global state fonts.
    virtual std::shared_ptr<CTextContext> CreateSharedTextContext(ICanvas& canvas);
    virtual std::u16string GetFileExtension(int /*side*/) const { return {}; }
    // Paints the rectangle (client coordinates) of the client area.
    virtual void Draw(ICanvas& canvas, const Rect& update) = 0;

    // INewScrollBarDelegate: nothing here; the scrolling panel scrolls.
    void OnLineUp(CNewScrollBar*) override {}
    void OnLineDown(CNewScrollBar*) override {}
    void OnPageUp(CNewScrollBar*) override {}
    void OnPageDown(CNewScrollBar*) override {}
    void OnThumbTrack(CNewScrollBar*, int64_t) override {}
    void OnDrawTrack(CNewScrollBar*, ICanvas&, const Rect&) override {}
    void OnGlobalResourcesChanged() override {}

    int GetSide() const { return m_side; }
    int GetClientWidth() const { return m_clientWidth; }
    int GetClientHeight() const { return m_clientHeight; }
    const std::vector<std::u16string>& GetDroppedPaths() const { return m_droppedPaths; }

    // The key handling of the panel, also driven by tests: true when the key was used.
    bool HandleKeyDown(int keyCode, bool control);
    // Paints the update rectangle as a paint event does, onto the given device context.
    void PaintInto(wxDC& dc, const Rect& update);

protected:
    CPanelComparisonView* m_view;
    int m_side;
    int m_clientWidth = 0;
    int m_clientHeight = 0;
    std::vector<std::u16string> m_droppedPaths;

private:
    void OnPaintEvent(wxPaintEvent& event);
    void OnSizeEvent(wxSizeEvent& event);
    void OnFocusEvent(wxFocusEvent& event);
    void OnKeyDownEvent(wxKeyEvent& event);
};

// True when the setting that marks concealed changes is on and word wrap is off.
class CKonfaConfig;
bool IsConcealedChangeIndicationOn(const CKonfaConfig& config);
// The status font of the desktop (the information bar's text).
LogFont GetStatusLogFont();

} // namespace ondrix::konfa
