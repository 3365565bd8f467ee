// The frame around a side panel.
#include "ui/framework/PanelBorder.h"

#include "foundation/Conversions.h"
#include "ui/framework/Colours.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/GlobalResources.h"
#include "ui/framework/NewScrollBar.h"
#include "ui/framework/Panel.h"
#include "ui/framework/ThemedDrawing.h"
#include "ui/framework/WxCanvas.h"

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/dnd.h>
#include <wx/settings.h>

#include <algorithm>
#include <cstdlib>

namespace ondrix::konfa {

namespace {

// Surrounds a side panel with a frame, two scroll bars and an information note, and passes dropped
// files and clicks to the panel. Messages wait in a queue whose front entry is shown; a repeating
// timer removes it, and the note's window goes when the queue runs empty or is cleared. When the
// note opens, advances or closes, OnInformationPanelChanged lays out the border, repaints it and
// then tells the panel. Measuring the note's height and drawing it both go through WrapText, so
// their widths must be kept in step. Nothing is laid out until SetPanel has supplied a panel.
Colour Lighten(const wxColour& colour, int percent) {
    auto channel = [percent](int c) { return c + (255 - c) * percent / 100; };
    return MakeRgb(channel(colour.Red()), channel(colour.Green()), channel(colour.Blue()));
}

// Weighted brightness in whole numbers. The weights add up to 1000, so the result stays within 0
// to 255; pure green gives 255 * 587 / 1000 = 149.
int Luma(const wxColour& c) {
    return (c.Red() * 299 + c.Green() * 587 + c.Blue() * 114) / 1000;
}

// The note's fill: the tool-tip background lightened. A theme whose tool tips are dark on light windows
// (GTK's default) would give a grey slab; the note then takes the window colour tinted with the selection.
Colour NoteColour() {
    wxColour info = wxSystemSettings::GetColour(wxSYS_COLOUR_INFOBK);
    wxColour window = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
    // The distance counts in both directions, so a light tip colour on a dark window is replaced
    // too. White against black differs by 255 and is blended; a pale yellow of (255, 255, 225) has
    // brightness 251, only 4 from white, and is kept.
    if (std::abs(Luma(info) - Luma(window)) > 128)
        return BlendColor(ColourOf(window), ColourOf(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT)),
                          12);
    // Each channel moves 60 percent of its way to 255: 100 becomes 100 + 155 * 60 / 100 = 193.
    return Lighten(info, 60);
}

std::u16string ToU16(const wxString& text) {
    // The buffer is held in a variable so that both pointers into it stay valid during the
    // conversion.
    wxScopedCharBuffer utf8 = text.ToUTF8();
    return base::ToWide(utf8.data(), utf8.data() + utf8.length(), true);
}

} // namespace

// The bar's window: it exists only while a message is queued.
class CInformationPanel::Window : public wxWindow {
public:
    // The window starts with no size; the border's RecalcLayout gives it its place.
    Window(wxWindow* parent, CInformationPanel& owner)
        : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxSize(0, 0),
                   wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE),
          m_owner(owner), m_timer(this, 1) {
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        Bind(wxEVT_PAINT, &Window::OnPaint, this);
        Bind(wxEVT_TIMER, [this](wxTimerEvent&) { m_owner.OnTimer(); });
    }
    ~Window() override { m_timer.Stop(); }
    wxTimer& Timer() { return m_timer; }

private:
    void OnPaint(wxPaintEvent&) {
        // Created before the early return because wx expects a paint handler to make a paint
        // device context even when it draws nothing.
        wxAutoBufferedPaintDC dc(this);
        wxRect box = GetUpdateRegion().GetBox();
        Rect update{box.GetLeft(), box.GetTop(), box.GetRight() + 1, box.GetBottom() + 1};
        if (update.IsEmpty())
            return;
        WxCanvas canvas(dc);
        wxSize size = GetClientSize();
        m_owner.Draw(canvas, update, size.GetWidth(), size.GetHeight());
        // The message's picture sits at the top-left corner of the note's inner area.
        if (auto resources = GetGlobalResources(); resources && !m_owner.GetQueue().empty()) {
            const ImageList& list = resources->GetImpl().folderCompareImages;
            // The index is checked against the list, so a shorter list just leaves the picture's
            // place empty. Draw keeps that room free in either case, by moving the text right by
            // the image size.
            int index = m_owner.GetQueue().front().isInformation ? 11 : 10;
            if (index < list.GetImageCount())
                dc.DrawBitmap(list.GetBitmap(index, GetContentScaleFactor()), 2 * ScaleSize(4),
                              2 * ScaleSize(4), true);
        }
    }

    CInformationPanel& m_owner;
    wxTimer m_timer;
};

wxWindow* CInformationPanel::GetWindow() const {
    return m_window;
}

CInformationPanel::~CInformationPanel() {
    // The window is a child of the border and goes with it.
    m_window = nullptr;
}

void CInformationPanel::Queue(CInformationPanelOwner* owner, const InformationMessage& message) {
    m_owner = owner;
    m_queue.push_back(message);
    // Only a message that finds the queue empty opens the window; one that arrives while the note
    // is up waits its turn.
    if (m_queue.size() == 1 && m_window == nullptr && owner != nullptr &&
        owner->GetOwnerWindow() != nullptr) {
        m_window = new Window(owner->GetOwnerWindow(), *this);
        // The timer repeats and each tick removes one message, so waiting messages follow one
        // another without a restart.
        m_window->Timer().Start(kMessageMilliseconds);
        m_window->Refresh();
        // m_window has to be set by now: the border's layout asks for it to reserve the note's
        // height and to place it.
        owner->OnInformationPanelChanged();
        m_window->Show();
    }
}

// The result tells whether a window was closed, so the border lays out again only when something
// disappeared. The queue is emptied either way.
bool CInformationPanel::Clear() {
    m_queue.clear();
    if (m_window == nullptr)
        return false;
    // A child window is deleted at once by Destroy(), and its destructor stops the timer. OnTimer
    // has to delay this step because it runs inside the window's own event.
    m_window->Destroy();
    m_window = nullptr;
    return true;
}

void CInformationPanel::OnTimer() {
    if (!m_queue.empty())
        m_queue.erase(m_queue.begin());
    if (m_queue.empty()) {
        if (m_window != nullptr) {
            // The timer's own event is running in the window: it goes once that event has been handled (or
            // with its parent, which discards the pending call).
            Window* window = m_window;
            // Cleared now rather than in the delayed call: the layout triggered below must find no
            // window, and a message queued before that call runs can then open a new one. The
            // local pointer keeps the old window reachable.
            m_window = nullptr;
            window->Timer().Stop();
            window->Hide();
            window->GetParent()->CallAfter([window] { window->Destroy(); });
        }
    } else if (m_window != nullptr) {
        m_window->Refresh();
    }
    // Told after every tick, also when another message follows, since that one may wrap to a
    // different number of lines.
    if (m_owner != nullptr)
        m_owner->OnInformationPanelChanged();
}

LogFont CInformationPanel::GetFont() {
    return GetStatusLogFont();
}

// Splits the text at line feeds, then fills lines word by word. The result holds at least one
// line: empty text gives one empty line, and a final line feed adds an empty line at the end,
// which is why the loop also runs with start equal to the size.
std::vector<std::u16string> CInformationPanel::WrapText(ITextMeasurer& measurer, const std::u16string& text,
                                                        int width) {
    std::vector<std::u16string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(u'\n', start);
        std::u16string paragraph =
            text.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
        // Removes the carriage return left over from a CR LF line end, which would otherwise be
        // measured and drawn.
        if (!paragraph.empty() && paragraph.back() == u'\r')
            paragraph.pop_back();
        // Words are added while they fit; a word wider than the whole line stands on a line of its own.
        std::u16string line;
        size_t i = 0;
        while (i < paragraph.size()) {
            size_t space = paragraph.find(u' ', i);
            size_t wordEnd = space == std::u16string::npos ? paragraph.size() : space;
            // If seven characters fit, "one two three" grows to "one two", then "three" is too
            // much: "one two" is stored and "three" begins the next line. Extra spaces between
            // words count as empty words and are kept, while spaces before the first word vanish
            // because the line is still empty.
            std::u16string candidate = line.empty() ? paragraph.substr(i, wordEnd - i)
                                                    : line + u" " + paragraph.substr(i, wordEnd - i);
            if (!line.empty() && measurer.MeasureText(candidate).width > width) {
                lines.push_back(line);
                line = paragraph.substr(i, wordEnd - i);
            } else {
                line = candidate;
            }
            i = wordEnd == paragraph.size() ? wordEnd : wordEnd + 1;
        }
        // Stores the unfinished last line, and for an empty paragraph the blank line that stands
        // for it.
        lines.push_back(line);
        if (end == std::u16string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

void CInformationPanel::Draw(ICanvas& canvas, const Rect& update, int width, int height) {
    // The window colour goes down first because the rounded corners and the margin around the note
    // leave it visible.
    canvas.FillRect(update, ColourOf(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW)));
    if (m_queue.empty())
        return;
    int inset = ScaleSize(4);
    Rect r{inset, inset, width - inset, height - inset};
    double radius = ScaleSize(5) / 2.0;
    Colour outline = ColourOf(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW));
    canvas.FillRoundedRect(r.left, r.top, r.right, r.bottom, radius, outline);
    // The same shape one pixel smaller on each side lets the first fill show through as a
    // one-pixel outline.
    canvas.FillRoundedRect(r.left + 1, r.top + 1, r.right - 1, r.bottom - 1, radius, NoteColour());
    r = {r.left + inset, r.top + inset, r.right - inset, r.bottom - inset};
    int imageSize = 16;
    if (auto resources = GetGlobalResources())
        imageSize = resources->GetImpl().folderCompareImages.GetImageSize();
    r.left += imageSize + inset;
    canvas.SelectFont(GetFont());
    canvas.SetTextColour(Lighten(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT), 20));
    int lineHeight = std::max(canvas.GetLineHeight(), 1);
    int y = r.top;
    // Lines are not cut off at the bottom of the rectangle; they fit because
    // GetInformationPanelHeight sized the window from the same wrapping.
    for (const std::u16string& line : WrapText(canvas, m_queue.front().text, r.Width())) {
        canvas.DrawText(r.left, y, line);
        y += lineHeight;
    }
}

class CPanelBorder::DropTarget : public wxFileDropTarget {
public:
    explicit DropTarget(CPanelBorder& border) : m_border(border) {}
    bool OnDropFiles(wxCoord, wxCoord, const wxArrayString& names) override {
        // The panel is looked up at each drop, so the target follows whatever SetPanel last set;
        // with none the drop is refused.
        CPanel* panel = m_border.GetPanel();
        if (panel == nullptr)
            return false;
        std::vector<std::u16string> paths;
        for (const wxString& name : names)
            paths.push_back(ToU16(name));
        return panel->OnDropData(paths);
    }
    // Files dragged near an edge of the panel scroll it there.
    wxDragResult OnDragOver(wxCoord x, wxCoord y, wxDragResult result) override {
        if (CPanel* panel = m_border.GetPanel()) {
            // The point arrives in the border's client coordinates and goes through the screen to
            // the panel's. If the panel's client area begins at (17, 1), the point (20, 5) becomes
            // (3, 4).
            const wxPoint point = panel->ScreenToClient(m_border.ClientToScreen(wxPoint(x, y)));
            panel->DragScroll(point.x, point.y);
        }
        return wxFileDropTarget::OnDragOver(x, y, result);
    }

private:
    CPanelBorder& m_border;
};

CPanelBorder::CPanelBorder(wxWindow* parent, int panelIndex)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE | wxCLIP_CHILDREN),
      m_panelIndex(panelIndex) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // Panels 0 to 2 give the vertical bars ids 13 to 15 and the horizontal ones 10 to 12, so the
    // ranges do not overlap.
    m_vertical = new CNewScrollBar(this, panelIndex + 13, 1);
    m_horizontal = new CNewScrollBar(this, panelIndex + 10, 0);
    if (auto resources = GetGlobalResources()) {
        const ImageList& list = resources->GetImpl().marginImages;
        int size = list.GetImageSize();
        // The button holds a pointer to the image list, not a copy, so the list must outlive its
        // use by the bar. Without global resources the bars have no buttons.
        m_vertical->AddButton({&list, 16, size, 0, 0, false, true, 0, ScrollBarButton::LineUp});
        m_vertical->AddButton({&list, 17, size, 0, 0, false, true, 1, ScrollBarButton::LineDown});
        m_horizontal->AddButton({&list, 18, size, 0, 0, false, true, 0, ScrollBarButton::LineUp});
        m_horizontal->AddButton({&list, 19, size, 0, 0, false, true, 1, ScrollBarButton::LineDown});
    }
    for (CNewScrollBar* bar : {m_vertical, m_horizontal}) {
        bar->RecalcLayout();
        bar->Refresh();
        // A click on a bar goes to the bar's window and not to the border, so it is bound here as
        // well. Skip() lets the bar's own handling follow.
        bar->Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& event) {
            ActivatePanel();
            event.Skip();
        });
    }
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& event) {
        ActivatePanel();
        event.Skip();
    });
    Bind(wxEVT_PAINT, &CPanelBorder::OnPaint, this);
    Bind(wxEVT_SIZE, &CPanelBorder::OnSize, this);
    Bind(wxEVT_SYS_COLOUR_CHANGED, [this](wxSysColourChangedEvent& event) {
        RecalcLayout();
        event.Skip();
    });
}

CPanelBorder::~CPanelBorder() {
    // The bars are child windows, deleted only after this body by the base class. Detaching them
    // first keeps them from calling a panel that is already gone.
    m_vertical->SetDelegate(nullptr);
    m_horizontal->SetDelegate(nullptr);
}

void CPanelBorder::SetPanel(int index, CPanel* panel) {
    m_panelIndex = index;
    m_panel = panel;
    // The window owns its drop target and deletes the previous one; null ends dropping. A null
    // panel likewise returns both bars to the delegate that does nothing.
    SetDropTarget(panel != nullptr ? new DropTarget(*this) : nullptr);
    m_vertical->SetDelegate(panel);
    m_horizontal->SetDelegate(panel);
}

int CPanelBorder::GetFrameWidth() const {
    return 1;
}

bool CPanelBorder::IsVerticalScrollBarEnabled() const {
    return m_vertical != nullptr && m_vertical->IsEnabled();
}

void CPanelBorder::RecalcLayout() {
    // Size events can arrive before the panel is set; there is nothing to arrange until then.
    if (m_vertical == nullptr || m_horizontal == nullptr || m_panel == nullptr)
        return;
    int f = GetFrameWidth();
    wxSize size = GetClientSize();
    int w = size.GetWidth() - 2 * f, h = size.GetHeight() - 2 * f;
    int t = ScaleSize(16);
    int c = HasHorizontalScrollBar() ? t : 0;
    int i = GetInformationPanelHeight();
    wxWindow* bar = m_information.GetWindow();
    auto place = [](wxWindow* window, int x, int y, int width, int height) {
        // A small border can make sizes negative: 17 pixels wide leaves w = 15, and w - t is -1 at
        // a bar width of 16. SetSize takes -1 as "default", so negative values are raised to 0.
        if (window != nullptr)
            window->SetSize(x, y, std::max(width, 0), std::max(height, 0));
    };
    // The first panel has its vertical bar on the left unless the layout is stacked; otherwise it
    // is on the right. For a 200 by 100 client area with 16-pixel bars and no note, the left form
    // puts the panel at (17, 1) with 182 by 82 and the horizontal bar at (17, 83). The note takes
    // its height from the panel only; the vertical bar runs beside both.
    if (m_panelIndex == 0 && !IsStackedLayout()) {
        place(m_panel, f + t, f + i, w - t, h - i - c);
        place(bar, f + t, f, w - t, i);
        place(m_vertical, f, f, t, h - c);
        place(m_horizontal, f + t, f + h - c, w - t, c);
    } else {
        place(m_panel, f, f + i, w - t, h - i - c);
        place(bar, f, f, w - t, i);
        place(m_vertical, f + w - t, f, t, h - c);
        place(m_horizontal, f, f + h - c, w - t, c);
    }
    m_vertical->Show();
    m_horizontal->Show(c > 0);
}

int CPanelBorder::GetInformationPanelHeight() {
    if (!m_information.HasWindow() || m_information.GetQueue().empty())
        return 0;
    int inset = ScaleSize(4);
    int imageSize = 16;
    if (auto resources = GetGlobalResources())
        imageSize = resources->GetImpl().folderCompareImages.GetImageSize();
    // Repeats the subtractions of Draw: frame, scroll bar, five insets and the picture, then 2
    // pixels of slack. Unscaled, 400 pixels with a 16-pixel picture give 344 here against 346 when
    // drawing, so the drawn text has no less room than was measured. Change both together.
    int width = GetClientSize().GetWidth() - 2 * GetFrameWidth() - ScaleSize(16) - 5 * inset - imageSize - 2;
    wxClientDC dc(this);
    WxCanvas canvas(dc);
    canvas.SelectFont(CInformationPanel::GetFont());
    size_t lines = CInformationPanel::WrapText(canvas, m_information.GetQueue().front().text, width).size();
    // The four insets are the two above and the two below the text in Draw: three lines of 13
    // pixels with an inset of 4 need 39 + 16 = 55.
    return static_cast<int>(lines) * canvas.GetLineHeight() + 4 * inset;
}

void CPanelBorder::ShowInformation(const InformationMessage& message) {
    m_information.Queue(this, message);
    RecalcLayout();
}

void CPanelBorder::ClearInformation() {
    if (m_information.Clear())
        OnInformationPanelChanged();
}

void CPanelBorder::OnInformationPanelChanged() {
    // The layout comes first so that the repaints requested next use the new sizes.
    RecalcLayout();
    Refresh();
    if (m_panel != nullptr)
        m_panel->OnLayoutChanged();
}

void CPanelBorder::ActivatePanel() {
    if (m_panel == nullptr)
        return;
    wxWindow* focus = wxWindow::FindFocus();
    // Focus that is already on the panel or on a control inside it stays there; a click on the
    // frame must not take it from such a control.
    if (focus == nullptr || (focus != m_panel && !m_panel->IsDescendant(focus)))
        m_panel->SetFocus();
}

void CPanelBorder::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    wxSize size = GetClientSize();
    dc.SetBackground(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW)));
    dc.Clear();
    // Only focus on the panel itself counts, not on a child of it. CPanel refreshes the border
    // whenever it gains or loses focus, which keeps this state current.
    bool focused = m_panel != nullptr && wxWindow::FindFocus() == m_panel;
    DrawThemedEditBorder(this, dc, Rect{0, 0, size.GetWidth(), size.GetHeight()}, focused);
}

void CPanelBorder::OnSize(wxSizeEvent& event) {
    RecalcLayout();
    // The window lacks the full-repaint style, so without this a resize could leave parts of the
    // old frame standing.
    Refresh();
    event.Skip();
}

} // namespace ondrix::konfa
