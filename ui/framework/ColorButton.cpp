// The colour chooser of the preferences pages.
#include "ui/framework/ColorButton.h"
#include "foundation/StringIds.h"

#include "foundation/StringTable.h"
#include "platform/Utf.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/ThemedDrawing.h"
#include "ui/framework/WxCanvas.h"

#include <wx/colordlg.h>
#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/renderer.h>
#include <wx/settings.h>

#include <algorithm>

namespace ondrix::konfa {

namespace {

// Implements a button that shows a colour swatch and drops a palette popup below itself. The
// button creates the popup's window on first use, hears from it through CColorBtnPopupEvents,
// stores the chosen colour and passes it on to its own listener. A colour picked by mouse, key or
// dialog goes to the owner's OnColorChosen, after which the popup closes. RecalcLayout has to run
// before cells are drawn or hit-tested, because it computes the geometry that GetCellOrigin,
// CellAt and OnPaint share.
constexpr int kEdge = 2; // the width of a three-dimensional edge

wxColour System(wxSystemColour which) {
    return wxSystemSettings::GetColour(which);
}

// A missing or negative metric counts as 0, and the scaled 17 is the lower limit, so the cells and
// the arrow derived from this never collapse.
int ScrollBarThickness(const wxWindow* window) {
    int metric = wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, window);
    return std::max(metric > 0 ? metric : 0, ScaleSize(17));
}

// Draws a frame one pixel thick and shrinks r by one pixel on each side, so successive calls nest
// frames from the outside in. DrawLine leaves out its end point, which is why some ends carry a +
// 1. The bottom left corner ends up in the bottomRight colour because that line is drawn last.
void FrameRect(wxDC& dc, wxRect& r, const wxColour& topLeft, const wxColour& bottomRight) {
    dc.SetPen(wxPen(topLeft));
    dc.DrawLine(r.GetLeft(), r.GetBottom(), r.GetLeft(), r.GetTop());
    dc.DrawLine(r.GetLeft(), r.GetTop(), r.GetRight() + 1, r.GetTop());
    dc.SetPen(wxPen(bottomRight));
    dc.DrawLine(r.GetRight(), r.GetTop() + 1, r.GetRight(), r.GetBottom() + 1);
    dc.DrawLine(r.GetLeft(), r.GetBottom(), r.GetRight(), r.GetBottom());
    r.Deflate(1);
}

wxString OtherColourLabel() {
    std::u16string text = base::LoadResourceString(stringid::kOtherColour);
    if (text.empty())
        text = u"&Other Colour…";
    std::string utf8 = platform::Utf16ToUtf8(text);
    return wxString::FromUTF8(utf8.data(), utf8.size());
}

// The custom colours of the colour dialog, shared by every colour button while the program runs.
wxColourData& SharedColourData() {
    static wxColourData data;
    return data;
}

} // namespace

const std::vector<Colour>& DefaultPaletteColours() {
    static const std::vector<Colour> colours = {
        MakeRgb(0, 0, 0),       MakeRgb(128, 0, 0),     MakeRgb(0, 128, 0),     MakeRgb(128, 128, 0),
        MakeRgb(0, 0, 128),     MakeRgb(128, 0, 128),   MakeRgb(0, 128, 128),   MakeRgb(192, 192, 192),
        MakeRgb(192, 220, 192), MakeRgb(166, 202, 240), MakeRgb(255, 251, 240), MakeRgb(160, 160, 164),
        MakeRgb(128, 128, 128), MakeRgb(255, 0, 0),     MakeRgb(0, 255, 0),     MakeRgb(255, 255, 0),
        MakeRgb(0, 0, 255),     MakeRgb(255, 0, 255),   MakeRgb(0, 255, 255),   MakeRgb(255, 255, 255)};
    return colours;
}

CColorBtnCustom::CColorBtnCustom(CColorBtnPopup* popup, const wxString& label)
    : wxButton(popup, CColorBtnPopup::kCustomButtonId, label), m_popup(popup) {
    // A case that does not call Skip ends the key here. Other keys, such as Return, go on to the
    // normal button handling.
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
        switch (e.GetKeyCode()) {
        case WXK_ESCAPE:
            m_popup->Close();
            break;
        case WXK_TAB:
            m_popup->SetFocus();
            break;
        case WXK_LEFT:
        case WXK_RIGHT:
        case WXK_UP:
        case WXK_DOWN:
            break; // swallowed
        default:
            e.Skip();
        }
    });
}

// Sets up the data only; the window comes into being in CreatePopup. The 20 default colours
// exactly fill the grid of 4 columns by 5 rows.
CColorBtnPopup::CColorBtnPopup(CColorBtnPopupEvents* owner) : m_owner(owner) {
    m_colours = DefaultPaletteColours();
    m_colourCount = static_cast<int>(m_colours.size());
    m_columns = 4;
    m_rows = 5;
}

CColorBtnPopup::~CColorBtnPopup() = default;

bool CColorBtnPopup::CreatePopup(wxWindow* parent) {
    if (!Create(parent, wxBORDER_NONE))
        return false;
    // wxAutoBufferedPaintDC in OnPaint requires this background style.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    wxFont menuFont = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    SetFont(menuFont);
    m_textHeight = GetCharHeight() + ScaleSize(6);
    m_custom = new CColorBtnCustom(this, OtherColourLabel());
    m_custom->SetFont(menuFont);
    // The row must hold the native button at its own best height, which can exceed the text height
    // plus padding.
    m_textHeight = std::max(m_textHeight, m_custom->GetBestSize().GetHeight());
    Bind(wxEVT_PAINT, &CColorBtnPopup::OnPaint, this);
    Bind(wxEVT_MOTION, [this](wxMouseEvent& e) { HandleMouseMove(e.GetPosition()); });
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) {
        HandleLeftDown(e.GetPosition());
        e.Skip();
    });
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
        // A char hook event travels from the focused child up to its parent. Keys that the custom
        // button let through must be passed on, or the palette would take its Return key.
        if (e.GetEventObject() == m_custom)
            e.Skip();
        else
            HandleKey(e.GetKeyCode());
    });
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { ChooseCustomColour(); }, kCustomButtonId);
    Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
        wxWindow* next = e.GetWindow();
        // Focus moving between the popup and its button, or into the colour dialog, must not close
        // the popup. CallAfter puts the closing off until the focus change has been handled.
        if (!m_dialogOpen && next != this && next != m_custom)
            CallAfter([this] { Close(); });
        e.Skip();
    });
    m_custom->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
        wxWindow* next = e.GetWindow();
        if (!m_dialogOpen && next != this && next != m_custom)
            CallAfter([this] { Close(); });
        e.Skip();
    });
    // The layout needs m_custom to exist, since the label's width can widen the popup and shift
    // the grid.
    RecalcLayout();
    return true;
}

Colour CColorBtnPopup::GetColorByIndex(int index) const {
    if (m_colourCount <= 0)
        return 0;
    // Wraps the index in both directions: with 20 colours, 21 gives 1, and -1 gives (-1 + 20) % 20
    // = 19. The second modulo is needed because % keeps the sign of a negative index.
    return m_colours[static_cast<size_t>(((index % m_colourCount) + m_colourCount) % m_colourCount)];
}

Colour CColorBtnPopup::GetColorAt(int column, int row) const {
    if (column < 0 || column >= m_columns || row < 0 || row >= m_rows)
        return 0;
    // Colours are stored row by row: column 2 of row 3 in a grid of 4 columns is index 2 + 3 * 4 =
    // 14.
    return GetColorByIndex(column + row * m_columns);
}

wxPoint CColorBtnPopup::GetCellOrigin(int column, int row) const {
    // Neighbouring cells are 2 pixels apart: with cells 21 wide and the grid starting at 4, column
    // 2 begins at 2 * 23 + 4 = 50.
    return wxPoint(column * (m_cellWidth + 2) + m_gridLeft, row * (m_cellHeight + 2) + m_gridTop);
}

void CColorBtnPopup::Close() {
    if (m_closing || !m_open)
        return;
    m_owner->OnPopupShown(false);
    // Both flags change before Hide, so a Close caused by the focus loss during hiding returns at
    // once and does not notify the owner again.
    m_closing = true;
    m_open = false;
    Hide();
    m_closing = false;
}

void CColorBtnPopup::SelectCell(int column, int row) {
    if (m_selected == wxPoint(column, row))
        return;
    wxPoint previous = m_selected;
    // The new selection must be stored before drawing, because DrawCell compares its cell with
    // m_selected; only so does the previous cell lose its highlight.
    m_selected = wxPoint(column, row);
    if (GetHandle() != nullptr && IsShown()) {
        wxClientDC dc(this);
        // The point (-1, -1) stands for no selection, so there is no old cell to repaint.
        if (previous != wxPoint(-1, -1))
            DrawCell(dc, previous.x, previous.y);
        DrawCell(dc, column, row);
    }
    if (m_owner->WantsColorPreview())
        m_owner->OnColorPreview(GetColorAt(column, row));
}

int CColorBtnPopup::SetGridSize(int columns, int rows) {
    if (columns <= 0 || rows <= 0)
        return static_cast<int>(0x80070057); // E_INVALIDARG
    m_columns = columns;
    m_rows = rows;
    RecalcLayout();
    return 0;
}

void CColorBtnPopup::SetColorAt(int column, int row, Colour colour) {
    if (column < 0 || column >= m_columns || row < 0 || row >= m_rows)
        return;
    // RecalcLayout keeps m_colours at least m_columns * m_rows long, so the range check above also
    // covers this index.
    m_colours[static_cast<size_t>(column + row * m_columns)] = colour;
    if (GetHandle() != nullptr)
        Refresh();
}

void CColorBtnPopup::RecalcLayout() {
    int scroll = ScrollBarThickness(this);
    m_cellWidth = 2 * kEdge + scroll;
    m_cellHeight = 2 * kEdge + scroll;
    m_gridLeft = kEdge + 2;
    if (m_custom != nullptr) {
        int gridWidth = m_columns * (m_cellWidth + 2);
        // The terms reduce to the label width + 2. For a best width of 120 and 4 columns of 21
        // pixels, 122 exceeds the grid's 92, so the grid moves right by 15 to 19. The popup
        // becomes 128 wide, and the cells end at 109, which leaves 19 pixels on the right as well.
        int labelWidth = m_custom->GetBestSize().GetWidth() + 4 * kEdge - 2 * kEdge - 2;
        if (labelWidth > gridWidth)
            m_gridLeft += (labelWidth - gridWidth) / 2; // the grid centred over the wider button
    }
    m_gridTop = kEdge + 2;
    m_width = 2 * kEdge + m_columns * (m_cellWidth + 2) + 2;
    // The button's label is never cut: a label wider than the grid widens the popup.
    if (m_custom != nullptr)
        m_width = std::max(m_width, m_custom->GetBestSize().GetWidth() + 4 * kEdge);
    // With a text height of 30 and 5 rows of 21 pixels this is 8 + 30 + 115 + 2 = 155. The button
    // then starts at 155 - 30 - 4 = 121, 4 pixels below the last row, which ends at 117.
    m_height = 4 * kEdge + m_textHeight + m_rows * (m_cellHeight + 2) + 2;
    if (m_custom != nullptr)
        m_custom->SetSize(2 * kEdge, m_height - m_textHeight - 2 * kEdge, m_width - 4 * kEdge, m_textHeight);
    int cells = m_columns * m_rows;
    // The list grows but never shrinks here: a grid of 5 by 5 adds five white entries to the
    // default 20, while a smaller grid keeps the surplus colours.
    if (cells > static_cast<int>(m_colours.size())) {
        m_colours.resize(static_cast<size_t>(cells), MakeRgb(255, 255, 255));
        m_colourCount = cells;
    }
    // A hidden popup needs no resizing now, because Show applies the size itself.
    if (GetHandle() != nullptr && IsShown()) {
        SetSize(m_width, m_height);
        Refresh();
    }
}

// The near edges are applied first, then the far ones. With a work area from 0 to 1920, a popup 98
// wide asked for at 1900 moves to 1920 - 98 = 1822.
wxPoint CColorBtnPopup::PlaceInside(const wxPoint& point, const wxSize& size, const Rect& work) {
    int x = std::max(point.x, work.left);
    if (x + size.GetWidth() > work.right)
        x = work.right - size.GetWidth();
    int y = std::max(point.y, work.top);
    if (y + size.GetHeight() > work.bottom)
        y = work.bottom - size.GetHeight();
    return wxPoint(x, y);
}

void CColorBtnPopup::Show(const wxPoint& point) {
    // Each opening replaces the selection left from the last one; GetInitialCell gives no
    // selection unless a subclass overrides it.
    m_selected = GetInitialCell();
    RecalcLayout();
    // A rectangle of one pixel at the point picks the monitor whose work area applies.
    Rect work = GetMonitorWorkArea({point.x, point.y, point.x + 1, point.y + 1});
    wxPoint place = PlaceInside(point, wxSize(m_width, m_height), work);
    SetSize(place.x, place.y, m_width, m_height);
    m_open = true;
    // The base class must be named, since the Show taking a point hides the one taking a bool.
    wxPopupWindow::Show(true);
    Raise();
    SetFocus();
    Refresh();
    Update();
    m_owner->OnPopupShown(true);
}

// The gaps between cells belong to no cell. On a miss the function returns false and leaves column
// and row unset, so callers must check the result first.
bool CColorBtnPopup::CellAt(const wxPoint& point, int& column, int& row) const {
    for (int c = 0; c < m_columns; ++c) {
        for (int r = 0; r < m_rows; ++r) {
            wxPoint origin = GetCellOrigin(c, r);
            if (wxRect(origin, wxSize(m_cellWidth, m_cellHeight)).Contains(point)) {
                column = c;
                row = r;
                return true;
            }
        }
    }
    return false;
}

void CColorBtnPopup::HandleMouseMove(const wxPoint& point) {
    // Motion events can repeat without movement; ignoring them keeps a resting pointer from
    // undoing a selection made with the arrow keys.
    if (point == m_lastMouse)
        return;
    m_lastMouse = point;
    int c, r;
    if (CellAt(point, c, r))
        SelectCell(c, r);
}

void CColorBtnPopup::HandleLeftDown(const wxPoint& point) {
    int c, r;
    if (!CellAt(point, c, r))
        return;
    SelectCell(c, r);
    // The colour is reported before Close, so the owner hears of the choice before
    // OnPopupShown(false).
    m_owner->OnColorChosen(GetColorAt(c, r));
    Close();
}

// Called by the popup's own key hook and also by CColorBtn, which forwards its keys while the
// popup is open.
void CColorBtnPopup::HandleKey(int keyCode) {
    switch (keyCode) {
    case WXK_ESCAPE:
        Close();
        return;
    case WXK_LEFT:
    case WXK_RIGHT:
    case WXK_UP:
    case WXK_DOWN: {
        // The first arrow key, whichever it is, selects the top left cell.
        if (m_selected == wxPoint(-1, -1)) {
            SelectCell(0, 0);
            return;
        }
        int c = m_selected.x, r = m_selected.y;
        if (keyCode == WXK_LEFT)
            c = (c + m_columns - 1) % m_columns;
        else if (keyCode == WXK_RIGHT)
            c = (c + 1) % m_columns;
        else if (keyCode == WXK_UP)
            r = (r + m_rows - 1) % m_rows;
        else
            r = (r + 1) % m_rows;
        SelectCell(c, r);
        return;
    }
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
        // Nothing is chosen before a cell is selected; the key is ignored then.
        if (m_selected == wxPoint(-1, -1))
            return;
        m_owner->OnColorChosen(GetColorAt(m_selected.x, m_selected.y));
        Close();
        return;
    case WXK_TAB:
        if (m_custom != nullptr)
            m_custom->SetFocus();
        return;
    default:
        return; // every other key is swallowed
    }
}

void CColorBtnPopup::ChooseCustomColour() {
    Colour initial = m_selected == wxPoint(-1, -1) ? 0 : GetColorAt(m_selected.x, m_selected.y);
    wxColourData& data = SharedColourData();
    data.SetChooseFull(true);
    // A value of 0, which also stands for no selection here, leaves the colour last kept in the
    // shared data as the starting colour.
    if (initial != 0)
        data.SetColour(WxColour(initial));
    // Must be set before the dialog takes the focus, or the focus handlers would close the popup
    // under it. It is cleared only after SetFocus has asked for the focus back.
    m_dialogOpen = true;
    Disable();
    wxColourDialog dialog(GetParent(), &data);
    int answer = dialog.ShowModal();
    Enable();
    SetFocus();
    m_dialogOpen = false;
    if (answer == wxID_OK) {
        // Copying the whole object keeps the custom colours edited in the dialog for the next one,
        // whichever button opens it. After a cancel nothing is copied, but the popup still closes.
        data = dialog.GetColourData();
        m_owner->OnColorChosen(ColourOf(data.GetColour()));
    }
    Close();
}

void CColorBtnPopup::DrawCell(wxDC& dc, int column, int row) {
    wxRect r(GetCellOrigin(column, row), wxSize(m_cellWidth, m_cellHeight));
    // The frame reaches one pixel into the gap around the cell. Three frames then take 3 pixels
    // from each side, so a 21 pixel cell grows to 23 and leaves 17 for the colour.
    r.Inflate(1);
    if (ui::IsWindowThemeActive(this)) {
        // The theme's flat look: a thin frame, and the selection in the theme's highlight colour.
        bool selected = m_selected == wxPoint(column, row);
        wxColour outer = selected ? System(wxSYS_COLOUR_HIGHLIGHT) : System(wxSYS_COLOUR_BTNFACE);
        FrameRect(dc, r, outer, outer);
        FrameRect(dc, r, outer, outer);
        FrameRect(dc, r, System(wxSYS_COLOUR_BTNSHADOW), System(wxSYS_COLOUR_BTNSHADOW));
    } else if (m_selected == wxPoint(column, row)) {
        FrameRect(dc, r, System(wxSYS_COLOUR_3DDKSHADOW), System(wxSYS_COLOUR_3DDKSHADOW));
        FrameRect(dc, r, System(wxSYS_COLOUR_BTNHIGHLIGHT), System(wxSYS_COLOUR_BTNHIGHLIGHT));
        FrameRect(dc, r, System(wxSYS_COLOUR_3DDKSHADOW), System(wxSYS_COLOUR_3DDKSHADOW));
    } else {
        FrameRect(dc, r, System(wxSYS_COLOUR_BTNFACE), System(wxSYS_COLOUR_BTNFACE));
        FrameRect(dc, r, System(wxSYS_COLOUR_BTNSHADOW), System(wxSYS_COLOUR_BTNHIGHLIGHT));
        FrameRect(dc, r, System(wxSYS_COLOUR_3DDKSHADOW), System(wxSYS_COLOUR_3DLIGHT));
    }
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(WxColour(GetColorByIndex(column + row * m_columns))));
    dc.DrawRectangle(r);
}

void CColorBtnPopup::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    wxRect r(0, 0, m_width, m_height);
    if (ui::IsWindowThemeActive(this)) {
        FrameRect(dc, r, System(wxSYS_COLOUR_BTNSHADOW), System(wxSYS_COLOUR_BTNSHADOW));
        FrameRect(dc, r, System(wxSYS_COLOUR_BTNFACE), System(wxSYS_COLOUR_BTNFACE));
    } else {
        FrameRect(dc, r, System(wxSYS_COLOUR_3DLIGHT), System(wxSYS_COLOUR_3DDKSHADOW));
        FrameRect(dc, r, System(wxSYS_COLOUR_BTNHIGHLIGHT), System(wxSYS_COLOUR_BTNSHADOW));
    }
    // The two frames above have shrunk r, so this fill covers just the inside. It has to come
    // before the cells, which it would otherwise paint over.
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(System(wxSYS_COLOUR_BTNFACE)));
    dc.DrawRectangle(r);
    for (int c = 0; c < m_columns; ++c)
        for (int row = 0; row < m_rows; ++row)
            DrawCell(dc, c, row);
}

CColorBtn::CColorBtn(wxWindow* parent, wxWindowID id, CColorBtnEvents* listener, const wxPoint& position,
                     const wxSize& size)
    : m_popup(new CColorBtnPopup(this)), m_listener(listener) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // wxWANTS_CHARS brings keys such as the arrows and Return to this window instead of leaving
    // them to the dialog's navigation.
    Create(parent, id, position, size, wxBORDER_NONE | wxWANTS_CHARS);
    Bind(wxEVT_PAINT, &CColorBtn::OnPaint, this);
    // The open palette takes no keyboard of its own from the desktop: the keys reach the dialog through
    // this button, and are the palette's while it shows (Escape closes the palette, not the dialog).
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
        if (m_popup != nullptr && m_popup->IsOpen())
            m_popup->HandleKey(e.GetKeyCode());
        else
            e.Skip();
    });
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) {
        m_focused = true;
        Refresh();
        e.Skip();
    });
    Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
        m_focused = false;
        Refresh();
        e.Skip();
    });
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) {
        SetFocus();
        // Capture keeps motion and the release coming here while the pointer is outside, which the
        // pressed look and the check on release depend on.
        if (!HasCapture())
            CaptureMouse();
        m_pressed = true;
        Refresh();
        e.Skip();
    });
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) {
        bool wasPressed = m_pressed;
        m_pressed = false;
        if (wasPressed)
            Refresh();
        if (HasCapture()) {
            ReleaseMouse();
            // Releasing outside the button cancels the click.
            if (GetClientRect().Contains(e.GetPosition()))
                ShowPopup();
        }
    });
    Bind(wxEVT_MOTION, [this](wxMouseEvent& e) {
        bool inside = GetClientRect().Contains(e.GetPosition());
        if (inside != m_hot) {
            m_hot = inside;
            Refresh();
        }
        if (HasCapture()) {
            // During a press the pressed look follows the pointer out of the button and back in.
            if (inside != m_pressed) {
                m_pressed = inside;
                Refresh();
            }
        } else if (m_pressed) {
            // Without capture no mouse press is under way, so a pressed state still set, for
            // instance by the space bar, ends at the next movement.
            m_pressed = false;
            Refresh();
        }
        e.Skip();
    });
    Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent& e) {
        if (m_hot) {
            m_hot = false;
            Refresh();
        }
        e.Skip();
    });
    // wxWidgets expects a window that captures the mouse to handle the loss of it; the press is
    // dropped without opening the popup.
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) {
        m_pressed = false;
        Refresh();
    });
    Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& e) {
        if (e.GetKeyCode() == WXK_SPACE) {
            m_pressed = true;
            Refresh();
        } else if (e.GetKeyCode() == WXK_ESCAPE) {
            // Giving up the capture makes the later mouse release do nothing, since that handler
            // opens the popup only while it holds the capture.
            if (HasCapture())
                ReleaseMouse();
            m_pressed = false;
            Refresh();
        } else {
            e.Skip();
        }
    });
    Bind(wxEVT_KEY_UP, [this](wxKeyEvent& e) {
        // The popup opens on release, as with the mouse. A press already cancelled by Escape has
        // cleared m_pressed and opens nothing.
        if (e.GetKeyCode() == WXK_SPACE && m_pressed) {
            m_pressed = false;
            Refresh();
            ShowPopup();
        } else {
            e.Skip();
        }
    });
}

CColorBtn::~CColorBtn() {
    if (HasCapture())
        ReleaseMouse();
    // Once created, the popup is a child window that wxWidgets destroys along with this one, so
    // deleting it here too would free it twice.
    if (m_popup->GetHandle() == nullptr)
        delete m_popup; // never opened: not a child window yet
}

wxSize CColorBtn::DoGetBestSize() const {
    return wxSize(ScaleSize(64), ScaleSize(28));
}

// Does not notify the listener, unlike OnColorChosen, so setting a colour from code raises no
// OnColorChanged.
void CColorBtn::SetColor(Colour colour) {
    m_colour = colour;
    Refresh(false);
}

void CColorBtn::ShowPopup() {
    if (m_popup->GetHandle() == nullptr)
        m_popup->CreatePopup(this);
    // The anchor is the button's bottom left corner in screen coordinates; the popup may still
    // shift to stay in the work area.
    m_popup->Show(ClientToScreen(wxPoint(0, GetClientSize().GetHeight())));
}

void CColorBtn::OnPopupShown(bool shown) {
    if (m_listener)
        m_listener->OnPopupShown(this, shown);
}

void CColorBtn::OnColorChosen(Colour colour) {
    m_colour = colour;
    Refresh(false);
    if (m_listener)
        m_listener->OnColorChanged(this, colour);
}

// The popup calls this only when WantsColorPreview returns true, which takes a subclass that
// overrides it.
void CColorBtn::OnColorPreview(Colour colour) {
    if (m_listener)
        m_listener->OnColorPreview(this, colour);
}

void CColorBtn::DrawButton(wxDC& dc) {
    wxSize size = GetClientSize();
    Rect client{0, 0, size.GetWidth(), size.GetHeight()};
    bool enabled = IsEnabled();
    wxRect r(0, 0, size.GetWidth(), size.GetHeight());
    if (ui::IsWindowThemeActive(this)) {
        DrawThemedPushButton(this, dc, client, std::nullopt, m_pressed, enabled, m_hot);
        r.Deflate(3);
    } else {
        DrawThemedPushButton(nullptr, dc, client, std::nullopt, m_pressed, enabled, false);
        r.Deflate(kEdge);
    }
    if (m_focused)
        wxRendererNative::Get().DrawFocusRect(this, dc, r);
    // Shifted after the focus rectangle is drawn, so only the arrow, the separator and the swatch
    // move with a press.
    if (m_pressed)
        r.Offset(1, 1);
    r.Deflate(2);
    wxDCClipper clip(dc, r);
    int d = ScrollBarThickness(this) / 4;
    // An odd size is forced: a thickness of 17 gives 4, then 3, for an arrow 2 * 3 + 1 = 7 pixels
    // wide and 4 high.
    if (d % 2 == 0)
        d -= 1;
    auto arrow = [&](int n, const wxColour& colour) {
        // Places the arrow's right corner on the last column of r: if that is 89 and d is 3, x is
        // 83 and x + 2 * d is 89. The n shifts the arrow diagonally.
        int x = r.GetRight() + 1 - 1 - 2 * d + n;
        int y = r.GetTop() + (r.GetHeight() - d - 1) / 2 + n;
        wxPoint points[3] = {{x, y}, {x + d, y + d}, {x + 2 * d, y}};
        dc.SetPen(wxPen(colour));
        dc.SetBrush(wxBrush(colour));
        dc.DrawPolygon(3, points);
    };
    if (enabled) {
        arrow(0, System(wxSYS_COLOUR_WINDOWTEXT));
    } else {
        // The light copy, one pixel down and right, must come first so that the shadow copy covers
        // it and leaves an embossed edge.
        arrow(1, System(wxSYS_COLOUR_BTNHIGHLIGHT));
        arrow(0, System(wxSYS_COLOUR_BTNSHADOW));
    }
    // With the last column at 89 and d at 3, the separator takes columns 79 and 80, which leaves
    // two free before the arrow at 83. The later subtraction of 3 leaves a gap between swatch and
    // separator.
    int right = r.GetRight() + 1 - (2 * d + 5);
    int left = r.GetLeft() + 1;
    dc.SetPen(wxPen(System(wxSYS_COLOUR_BTNSHADOW)));
    dc.DrawLine(right, r.GetTop(), right, r.GetBottom() + 1);
    dc.SetPen(wxPen(System(wxSYS_COLOUR_BTNHIGHLIGHT)));
    dc.DrawLine(right + 1, r.GetTop(), right + 1, r.GetBottom() + 1);
    right -= 3;
    wxRect swatch(left, r.GetTop(), right - left, r.GetHeight());
    dc.SetPen(wxPen(enabled ? System(wxSYS_COLOUR_BTNTEXT) : System(wxSYS_COLOUR_BTNSHADOW)));
    dc.SetBrush(wxBrush(WxColour(m_colour)));
    dc.DrawRectangle(swatch);
}

void CColorBtn::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    DrawButton(dc);
}

} // namespace ondrix::konfa
