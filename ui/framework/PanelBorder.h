// The frame around a side panel.
#pragma once

#include "ui/framework/Canvas.h"

#include <wx/timer.h>
#include <wx/window.h>

#include <string>
#include <vector>

// The frame around a side panel: the themed edge of an edit field, the panel's two scroll bars, the drop
// target, and the information bar above the panel that shows one message at a time for 15 seconds.

namespace ondrix::konfa {

class CNewScrollBar;
class CPanel;

struct InformationMessage {
    std::u16string text;
    bool isInformation = true; // false: a warning
};

class CInformationPanelOwner {
public:
    virtual ~CInformationPanelOwner() = default;
    virtual wxWindow* GetOwnerWindow() = 0;
    // The bar appeared, changed its message or disappeared.
    virtual void OnInformationPanelChanged() = 0;
};

class CInformationPanel {
public:
    static constexpr int kMessageMilliseconds = 15000;

    CInformationPanel() = default;
    ~CInformationPanel();
    CInformationPanel(const CInformationPanel&) = delete;
    CInformationPanel& operator=(const CInformationPanel&) = delete;

    void Queue(CInformationPanelOwner* owner, const InformationMessage& message);
    // Empties the queue; true when the bar's window existed (and is gone now).
    bool Clear();
    // One period of the timer: the front message goes, and the bar with the last one.
    void OnTimer();
    bool HasWindow() const { return m_window != nullptr; }
    wxWindow* GetWindow() const;
    const std::vector<InformationMessage>& GetQueue() const { return m_queue; }
    // The front message drawn into the client rectangle of the given size.
    void Draw(ICanvas& canvas, const Rect& update, int width, int height);
    // The text lines of the front message broken to fit the width, measured in the bar's font.
    static std::vector<std::u16string> WrapText(ITextMeasurer& measurer, const std::u16string& text,
                                                int width);
    static LogFont GetFont();

private:
    class Window;
    CInformationPanelOwner* m_owner = nullptr;
    std::vector<InformationMessage> m_queue;
    Window* m_window = nullptr;
};

class CPanelBorder : public wxWindow, public CInformationPanelOwner {
public:
    CPanelBorder(wxWindow* parent, int panelIndex);
    ~CPanelBorder() override;

    virtual void SetPanel(int index, CPanel* panel);
    virtual void RecalcLayout();
    virtual bool IsStackedLayout() const { return false; }
    virtual bool IsVerticalScrollBarEnabled() const;
    virtual bool HasHorizontalScrollBar() const { return false; }
    virtual int GetInformationPanelHeight();

    void ShowInformation(const InformationMessage& message);
    void ClearInformation();

    wxWindow* GetOwnerWindow() override { return this; }
    void OnInformationPanelChanged() override;

    int GetPanelIndex() const { return m_panelIndex; }
    CPanel* GetPanel() const { return m_panel; }
    CNewScrollBar* GetHorizontalScrollBar() const { return m_horizontal; }
    CNewScrollBar* GetVerticalScrollBar() const { return m_vertical; }
    CInformationPanel& GetInformationPanel() { return m_information; }
    // The width of the drawn edge on each side; the panel and bars lie inside it.
    int GetFrameWidth() const;
    // Moves the focus to the panel (a click on a bar or the frame).
    void ActivatePanel();

private:
    class DropTarget;
    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);

    int m_panelIndex;
    CNewScrollBar* m_horizontal = nullptr;
    CNewScrollBar* m_vertical = nullptr;
    CPanel* m_panel = nullptr;
    CInformationPanel m_information;
};

} // namespace ondrix::konfa
