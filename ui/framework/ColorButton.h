// The colour chooser of the preferences pages.
#pragma once

#include "ui/framework/Canvas.h"

#include <wx/button.h>
#include <wx/popupwin.h>
#include <wx/window.h>

#include <vector>

// The colour chooser of the preferences pages: a button showing the colour as a swatch with a drop-down
// arrow, and the popup below it with a grid of colours and a button for any other colour.

namespace ondrix::konfa {

class CColorBtn;

class CColorBtnEvents {
public:
    virtual ~CColorBtnEvents() = default;
    virtual void OnColorChanged(CColorBtn*, Colour) {}
    virtual void OnPopupShown(CColorBtn*, bool) {}
    virtual void OnColorPreview(CColorBtn*, Colour) {}
};

class CColorBtnPopupEvents {
public:
    virtual ~CColorBtnPopupEvents() = default;
    virtual void OnPopupShown(bool shown) = 0;
    virtual void OnColorChosen(Colour colour) = 0;
    virtual void OnColorPreview(Colour colour) = 0;
    virtual bool WantsColorPreview() = 0;
};

class CColorBtnPopup;

class CColorBtnCustom : public wxButton {
public:
    CColorBtnCustom(CColorBtnPopup* popup, const wxString& label);

private:
    CColorBtnPopup* m_popup;
};

// The 20 colours of the classic default palette, in palette order.
const std::vector<Colour>& DefaultPaletteColours();

class CColorBtnPopup : public wxPopupWindow {
public:
    static constexpr int kCustomButtonId = 21;

    explicit CColorBtnPopup(CColorBtnPopupEvents* owner);
    ~CColorBtnPopup() override;

    // Creates the window below the owner window, or shows it again.
    bool CreatePopup(wxWindow* parent);

    virtual void DrawCell(wxDC& dc, int column, int row);
    virtual Colour GetColorByIndex(int index) const;
    virtual wxSize GetGridSize() const { return wxSize(m_columns, m_rows); }
    virtual Colour GetColorAt(int column, int row) const;
    virtual wxPoint GetCellOrigin(int column, int row) const;
    virtual void Close();
    virtual wxPoint GetInitialCell() const { return wxPoint(-1, -1); }
    virtual void SelectCell(int column, int row);
    // E_INVALIDARG unless both are above 0.
    virtual int SetGridSize(int columns, int rows);
    virtual void SetColorAt(int column, int row, Colour colour);
    virtual void Show(const wxPoint& point);
    virtual void RecalcLayout();

    wxPoint GetSelectedCell() const { return m_selected; }
    wxSize GetPopupSize() const { return wxSize(m_width, m_height); }
    wxSize GetCellSize() const { return wxSize(m_cellWidth, m_cellHeight); }
    bool IsClosing() const { return m_closing; }
    bool IsOpen() const { return m_open; }
    wxButton* GetCustomButton() const { return m_custom; }

    // Input as the handlers receive it; also driven by tests.
    void HandleKey(int keyCode);
    void HandleMouseMove(const wxPoint& point);
    void HandleLeftDown(const wxPoint& point);
    void ChooseCustomColour();
    // The top-left corner for a popup of this size shown at the point, kept inside the work area.
    static wxPoint PlaceInside(const wxPoint& point, const wxSize& size, const Rect& workArea);

private:
    bool CellAt(const wxPoint& point, int& column, int& row) const;
    void OnPaint(wxPaintEvent& event);

    CColorBtnPopupEvents* m_owner;
    int m_width = 0, m_height = 0;
    int m_cellWidth = 0, m_cellHeight = 0;
    int m_gridLeft = 0, m_gridTop = 0;
    wxPoint m_selected{-1, -1};
    bool m_closing = false;
    bool m_open = false;
    std::vector<Colour> m_colours;
    int m_colourCount = 0;
    int m_columns = 4, m_rows = 5;
    wxPoint m_lastMouse{-1, -1};
    int m_textHeight = 18;
    CColorBtnCustom* m_custom = nullptr;
    bool m_dialogOpen = false;
};

class CColorBtn : public wxWindow, public CColorBtnPopupEvents {
public:
    CColorBtn(wxWindow* parent, wxWindowID id, CColorBtnEvents* listener,
              const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize);
    ~CColorBtn() override;

    void SetColor(Colour colour);
    Colour GetColor() const { return m_colour; }
    virtual void ShowPopup();
    CColorBtnPopup& GetPopup() { return *m_popup; }
    bool IsPressed() const { return m_pressed; }

    void OnPopupShown(bool shown) override;
    void OnColorChosen(Colour colour) override;
    void OnColorPreview(Colour colour) override;
    bool WantsColorPreview() override { return false; }

    // The whole button on a device context (what a paint draws).
    void DrawButton(wxDC& dc);

private:
    void OnPaint(wxPaintEvent& event);
    wxSize DoGetBestSize() const override;

    Colour m_colour = 0;
    CColorBtnPopup* m_popup;
    bool m_focused = false;
    bool m_pressed = false;
    bool m_hot = false;
    CColorBtnEvents* m_listener;
};

} // namespace ondrix::konfa
