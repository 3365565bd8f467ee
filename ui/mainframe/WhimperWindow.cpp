// The notification bar: a small dark window near the bottom-right corner that shows one notice at a time.
#include "ui/mainframe/WhimperWindow.h"

#include "foundation/StringIds.h"
#include "foundation/TextHelpers.h"
#include "ui/framework/ApplicationServices.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/FontSettings.h"
#include "ui/framework/UiText.h"
#include "ui/framework/WxCanvas.h"

#include <wx/artprov.h>
#include <wx/dcbuffer.h>
#include <wx/dcclient.h>

#include <algorithm>

namespace ondrix::konfa {

namespace {

// Queues notices and shows them one at a time in a borderless window that fades in, stays and
// fades out. Notify filters and queues a notice, ShowNext measures it, places the window and
// starts the timer, and AdvanceFade applies the opacity schedule until Dismiss removes it and
// shows the next. While m_showing is set, the front of m_queue is the notice on screen, so it must
// stay there until Dismiss. Measuring and painting share the same wrapping code and fonts, which
// keeps the window size in step with the drawn text.
const wxColour kRim(192, 192, 192);
const wxColour kInk(204, 204, 204);
constexpr int kTextLeft = 120;
constexpr int kTop = 14;
constexpr int kScreenMargin = 32;

// The one wrap width for both measuring and painting; if they used different widths, lines could
// break differently from the measured size.
int TextWidth() {
    return ScaleSize(256);
}

// The lines of a text broken at spaces to fit the width (a word wider than the width gets a line of its
// own) and at the text's own line ends.
std::vector<wxString> WrapWords(wxDC& dc, const wxString& text, int width) {
    std::vector<wxString> lines;
    for (const wxString& paragraph : wxSplit(text, '\n', '\0')) {
        wxString line;
        for (const wxString& word : wxSplit(paragraph, ' ', '\0')) {
            wxString longer = line.empty() ? word : line + " " + word;
            // The test for an empty line lets a word that is too wide stand alone instead of
            // pushing an empty line before it.
            if (!line.empty() && dc.GetTextExtent(longer).x > width) {
                lines.push_back(line);
                line = word;
            } else {
                line = longer;
            }
        }
        // Pushes the rest of the paragraph. A blank paragraph gives an empty line here, so it
        // keeps its height.
        lines.push_back(line);
    }
    return lines;
}

// The width and height of the wrapped text in the DC's font; an empty text is nothing high.
wxSize WrappedExtent(wxDC& dc, const wxString& text, int width) {
    if (text.empty())
        return {0, 0};
    wxSize extent(0, 0);
    for (const wxString& line : WrapWords(dc, text, width)) {
        extent.x = std::max(extent.x, dc.GetTextExtent(line).x);
        extent.y += dc.GetCharHeight();
    }
    return extent;
}

// Moves down by the character height per line, the same step WrappedExtent adds up.
void DrawWrapped(wxDC& dc, const wxString& text, int left, int top, int width) {
    if (text.empty())
        return;
    for (const wxString& line : WrapWords(dc, text, width)) {
        dc.DrawText(line, left, top);
        top += dc.GetCharHeight();
    }
}

// A description that yields no font falls back to the normal wx font, so the caller gets a font to
// measure with either way.
wxFont FontFromDescription(const std::u16string& description) {
    std::optional<LogFont> font =
        CreateFontFromSetting(GetDisplayDpi(), GetDisplayScale(), description, false);
    return font ? WxFontFromLogFont(*font) : *wxNORMAL_FONT;
}

} // namespace

bool IsOpenableNoticeAddress(const std::u16string& uri) {
    return base::StartsWithNoCase(uri, u"https://") || base::StartsWithNoCase(uri, u"file:///");
}

void CWhimperUriContext::OnClicked() {
    // The address is one argument of xdg-open, never a shell's input; plain http is never opened.
    if (IsOpenableNoticeAddress(m_uri))
        SpawnProgram(u"xdg-open", {m_uri});
}

// Opacity rises to 225 over the first half second and falls back to 0 between 20.5 and 21 seconds,
// so 0.25 and 20.75 both give 112. In between the step carries no alpha, which leaves the window
// as it is. Only a time past 21 asks for dismissal.
WhimperFadeStep WhimperFadeAt(double seconds) {
    if (seconds <= 0.5)
        return {static_cast<int>(seconds * 2 * 225), false};
    if (seconds >= 20.5 && seconds <= 21)
        return {static_cast<int>((1 - (seconds - 20.5) * 2) * 225), false};
    if (seconds > 21)
        return {std::nullopt, true};
    return {};
}

// The extra 136 is the 120 left of the text plus 16 to its right. For a title 200 by 20, a text
// 240 by 30 and a box text 15 high, the width is 376. The height is max(119, 93) + 32 = 151 with
// the box and max(96, 64) + 32 = 128 without it.
WhimperSize WhimperWindowSize(const WhimperMeasures& measures, bool offerSuppress) {
    const int width = std::max(measures.titleWidth, measures.textWidth) + 136;
    const int text = measures.titleHeight + measures.textHeight;
    const int c = measures.boxTextHeight;
    const int height = offerSuppress ? std::max(c + 104, text + 28 + c) + 32 : std::max(96, text + 14) + 32;
    return {width, height};
}

CWhimperSuppressButton::CWhimperSuppressButton(wxWindow* parent, int id, const wxString& label)
    : wxControl(parent, id, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE) {
    SetLabel(label);
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CWhimperSuppressButton::OnPaint, this);
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent&) {
        // Toggles first so that the event sent to the parent carries the new state.
        Toggle();
        wxCommandEvent clicked(wxEVT_CHECKBOX, GetId());
        clicked.SetEventObject(this);
        clicked.SetInt(m_checked);
        ProcessWindowEvent(clicked);
    });
}

// Kept as 1 or 0 because the check box event passes it on as its integer.
void CWhimperSuppressButton::SetChecked(bool checked) {
    m_checked = checked ? 1 : 0;
    Refresh();
}

// The box is a square as high as the label, followed by a gap of 4. A label of 150 by 15 gives 169
// by 15.
wxSize CWhimperSuppressButton::DoGetBestSize() const {
    wxClientDC dc(const_cast<CWhimperSuppressButton*>(this));
    dc.SetFont(GetFont());
    wxSize text = dc.GetTextExtent(GetLabel());
    return {text.y + 4 + text.x, text.y};
}

void CWhimperSuppressButton::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const wxSize size = GetClientSize();
    dc.SetBrush(*wxBLACK_BRUSH);
    dc.SetPen(*wxBLACK_PEN);
    dc.DrawRectangle(0, 0, size.x, size.y);
    const int side = size.y;
    dc.SetPen(wxPen(kInk, 1));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(0, 0, side, side);
    // The tick is a cross. DrawLine leaves out its end point, so the first line runs to side and
    // still ends inside the box.
    if (m_checked) {
        dc.DrawLine(0, 0, side, side);
        dc.DrawLine(0, side - 1, side - 1, 0);
    }
    dc.SetFont(GetFont());
    dc.SetTextForeground(kInk);
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    const wxSize text = dc.GetTextExtent(GetLabel());
    dc.DrawText(GetLabel(), side + 4, (size.y - text.y) / 2);
}

// Takes a function rather than a window, so the main window is looked up each time a notice is
// placed and may be absent.
CWhimperWindow::CWhimperWindow(std::function<wxWindow*()> mainWindow)
    : wxFrame(nullptr, wxID_ANY, "Konfa notification", wxDefaultPosition, wxDefaultSize,
              wxFRAME_NO_TASKBAR | wxSTAY_ON_TOP | wxFRAME_TOOL_WINDOW | wxBORDER_NONE),
      m_mainWindow(std::move(mainWindow)), m_timer(this, 1) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetCursor(*wxSTANDARD_CURSOR);
    m_titleFont = FontFromDescription(u"12.Arial Black");
    m_bodyFont = FontFromDescription(u"9.Arial");
    m_suppress = new CWhimperSuppressButton(this, 1, ToWx(Text(stringid::kDoNotShowNoticeAgain, u"")));
    m_suppress->SetFont(m_bodyFont);
    m_suppress->Hide();
    Bind(wxEVT_PAINT, &CWhimperWindow::OnPaint, this);
    Bind(wxEVT_SIZE, &CWhimperWindow::OnSize, this);
    // The id 1 is the one given to m_timer in the initialiser list; the two must agree for the
    // fade to advance.
    Bind(
        wxEVT_TIMER, [this](wxTimerEvent&) { AdvanceFade(); }, 1);
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& event) {
        // A click the box's own window did not take (its label's line) still ticks the box.
        if (m_suppress->IsShown() && m_suppress->GetRect().Contains(event.GetPosition()))
            m_suppress->Toggle();
        else
            Click();
    });
}

CWhimperWindow::~CWhimperWindow() {
    m_timer.Stop();
}

// Index 1 asks for the update icon and falls back to the information icon when the art provider
// has none. Other indexes get the information icon.
wxBitmapBundle CWhimperWindow::Picture(int index) {
    const wxSize size(96, 96);
    if (index == 1) {
        wxBitmapBundle update =
            wxArtProvider::GetBitmapBundle("software-update-available", wxART_OTHER, size);
        if (update.IsOk())
            return update;
    }
    return wxArtProvider::GetBitmapBundle(wxART_INFORMATION, wxART_OTHER, size);
}

// A notice whose context no longer wants it is dropped on arrival. The key is compared with the
// whole queue, including the notice on screen, so a repeat is ignored until the first one has been
// dismissed.
void CWhimperWindow::Notify(const WhimperNotification& notice) {
    if (notice.context && !notice.context->IsWanted())
        return;
    for (const WhimperNotification& queued : m_queue)
        if (queued.key == notice.key)
            return;
    m_queue.push_back(notice);
    if (!m_showing)
        ShowNext();
}

WhimperMeasures CWhimperWindow::Measure(const WhimperNotification& notice) const {
    wxClientDC dc(const_cast<CWhimperWindow*>(this));
    WhimperMeasures measures;
    dc.SetFont(m_titleFont);
    const wxSize title = WrappedExtent(dc, ToWx(notice.title), TextWidth());
    dc.SetFont(m_bodyFont);
    const wxSize text = WrappedExtent(dc, ToWx(notice.text), TextWidth());
    measures.titleWidth = title.x;
    measures.titleHeight = title.y;
    measures.textWidth = text.x;
    measures.textHeight = text.y;
    // Read while the body font is still selected, since that is the font of the check box.
    measures.boxTextHeight = dc.GetTextExtent(m_suppress->GetLabel()).y;
    return measures;
}

void CWhimperWindow::ShowNext() {
    if (m_showing || m_queue.empty())
        return;
    const WhimperNotification& first = m_queue.front();
    Rect mainRect;
    if (wxWindow* main = m_mainWindow ? m_mainWindow() : nullptr) {
        const wxRect r = main->GetScreenRect();
        // Rect holds edges, not a size: x 100 with width 800 gives a right edge of 900. Without a
        // main window the default Rect goes to GetMonitorWorkArea.
        mainRect = {r.x, r.y, r.x + r.width, r.y + r.height};
    }
    const Rect area = GetMonitorWorkArea(mainRect);
    const WhimperMeasures measures = Measure(first);
    const WhimperSize size = WhimperWindowSize(measures, first.offerSuppress);
    // With a work area ending at 1920 by 1040, a notice of 376 by 128 is placed at 1512, 880.
    SetSize(area.right - size.width - kScreenMargin, area.bottom - size.height - kScreenMargin, size.width,
            size.height);
    // One check box serves all notices, so the tick from the previous one must be cleared.
    m_suppress->SetChecked(false);
    if (first.offerSuppress) {
        const int c = measures.boxTextHeight;
        // Leaves 14 below the box and 12 to its right. In a window 151 high with a box text of 15,
        // the top is at 122.
        m_suppress->SetSize(kTextLeft, size.height - c - 14, size.width - 132, c);
        m_suppress->Show();
    } else {
        m_suppress->Hide();
    }
    // Made transparent before it is shown, so the notice does not flash at full opacity before the
    // first tick.
    SetAlpha(0);
    m_showing = true;
    m_elapsed = 0;
    ShowWithoutActivating();
    Raise();
    Refresh();
    // Ticks about 30 times a second. The fade counts ticks through m_elapsed rather than reading a
    // clock, so late ticks stretch it.
    m_timer.Start(33);
}

void CWhimperWindow::SetAlpha(int alpha) {
    m_alpha = alpha;
    // Without a compositor the notice simply shows and goes, without a fade.
    if (CanSetTransparent())
        SetTransparent(static_cast<wxByte>(std::clamp(alpha, 0, 255)));
}

void CWhimperWindow::AdvanceFade() {
    if (!m_showing)
        return;
    const WhimperFadeStep step = WhimperFadeAt(m_elapsed);
    if (step.dismiss) {
        Dismiss();
        return;
    }
    // A step without alpha becomes -1 and is skipped, so the last opacity holds between the two
    // fades.
    if (const int alpha = step.alpha.value_or(-1); alpha >= 0)
        SetAlpha(alpha);
    m_elapsed += kWhimperTickSeconds;
}

void CWhimperWindow::Dismiss() {
    if (!m_showing)
        return;
    // The context stays alive while it hears of the dismissal, even when it drops the last reference.
    std::shared_ptr<CWhimperContext> context = m_queue.front().context;
    // Told before ShowNext clears the tick for the next notice. A hidden box counts as not ticked.
    if (context)
        context->OnDismissed(m_suppress->IsShown() && m_suppress->IsChecked());
    m_timer.Stop();
    SetAlpha(0);
    Hide();
    m_queue.erase(m_queue.begin());
    // Must be cleared before ShowNext, which returns at once while a notice is showing.
    m_showing = false;
    ShowNext();
}

// Without a context a click does nothing and the notice runs its time. Otherwise the context is
// copied first, because Dismiss erases the queue entry. It hears OnDismissed before OnClicked, and
// the next notice may be up by then.
void CWhimperWindow::Click() {
    if (!m_showing || !m_queue.front().context)
        return;
    std::shared_ptr<CWhimperContext> context = m_queue.front().context;
    Dismiss();
    context->OnClicked();
}

void CWhimperWindow::OnSize(wxSizeEvent& event) {
    // Not skipped: the frame would stretch its only child, the check box, over the whole notice.
    (void)event;
    // The window stays rectangular: a shaped window's input region takes no clicks on some X servers, and
    // the light rim already rounds the dark body.
    Refresh();
}

void CWhimperWindow::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const wxSize size = GetClientSize();
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(kRim));
    dc.DrawRectangle(0, 0, size.x, size.y);
    dc.SetBrush(*wxBLACK_BRUSH);
    // The inset of 2 on each side leaves the light rim visible around the black body.
    dc.DrawRoundedRectangle(2, 2, size.x - 4, size.y - 4, 2.5);
    // The queue can be empty between notices, and then only the background is painted.
    if (m_queue.empty())
        return;
    const WhimperNotification& shown = m_queue.front();
    // An image index of -1 means no picture; the text keeps its left edge all the same.
    if (shown.imageIndex != -1) {
        wxBitmapBundle picture = Picture(shown.imageIndex);
        if (picture.IsOk())
            dc.DrawBitmap(picture.GetBitmapFor(this), 12, kTop, true);
    }
    dc.SetTextForeground(kInk);
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    dc.SetFont(m_titleFont);
    const wxString title = ToWx(shown.title);
    DrawWrapped(dc, title, kTextLeft, kTop, TextWidth());
    const int titleHeight = WrappedExtent(dc, title, TextWidth()).y;
    dc.SetFont(m_bodyFont);
    // The 28 is the top margin of 14 plus a gap of 14 under the title, so a title 20 high puts the
    // text at 48.
    DrawWrapped(dc, ToWx(shown.text), kTextLeft, titleHeight + 28, TextWidth());
}

} // namespace ondrix::konfa
