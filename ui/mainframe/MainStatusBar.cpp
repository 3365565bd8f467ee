// The status bar at the bottom of a main frame.
#include "ui/mainframe/MainStatusBar.h"
#include "foundation/StringIds.h"
#include "settings/SettingIds.h"
#include "ui/framework/UiText.h"

#include "foundation/StringTable.h"
#include "foundation/Url.h"
#include "platform/Utf.h"
#include "settings/KonfaConfig.h"
#include "ui/framework/DisplayMetrics.h"

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/gauge.h>

#include <algorithm>

namespace ondrix::konfa {

namespace {

// Lays out a main frame's status bar from a list of panes and keeps two child windows, a progress
// gauge and a blinking picture, placed over their panes. The pane list is the model: changes to
// widths and flags go into it first, ApplyPanes copies it to the toolkit's fields, and
// PlaceOwnWindows then moves the children onto the new field rectangles. Callers name a pane by id
// and WithPane turns that into an index, which is also the field number. Measured text widths are
// cached because update passes may set the same texts again and again. The indicator's state is
// shared between SetIndicator, the blink timer, the picture's paint code and the click handler.
constexpr int kProgressControlId = 100;
constexpr int kBlinkTimerId = 1;
constexpr int kBlinkInterval = 500;
// At 500 ms a tick, six ticks blink for three seconds. The count has to be even: the picture shows
// on even counts, so stopping at 6 leaves it visible, while stopping at 5 would leave the pane
// blank.
constexpr int kBlinkTicks = 6;
constexpr int kIndicatorImage = 11;
// Measured in the bar's font to give the offset pane a minimum width, so the pane does not change
// size while the offsets shown are narrower than this sample.
constexpr const char* kOffsetSample = " 0x55555555 ";

} // namespace

// The indicator pane's picture, a window of its own over the pane.
class CIndicatorPaneWindow : public wxWindow {
public:
    // The bar is the parent and so outlives this window, which is why a plain pointer to it is
    // enough. The paint background style is what the auto-buffered paint DC requires.
    explicit CIndicatorPaneWindow(CMainStatusBar* bar) : m_bar(bar) {
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        Create(bar, wxID_ANY, wxDefaultPosition, wxSize(1, 1), wxBORDER_NONE, "indicator");
        Bind(wxEVT_PAINT, [this](wxPaintEvent&) { Paint(); });
        // This window covers its pane, so the bar itself gets no mouse event there. The point is
        // converted from this window to the bar's coordinates because OnIndicatorClick compares it
        // with a pane rectangle of the bar.
        Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& event) {
            m_bar->OnIndicatorClick(m_bar->ScreenToClient(ClientToScreen(event.GetPosition())));
        });
    }

private:
    void Paint() {
        wxAutoBufferedPaintDC dc(this);
        // The background is cleared before the picture is considered, so on an odd blink count, or
        // with the indicator off, the pane is painted blank instead of keeping the old picture.
        dc.SetBackground(wxBrush(m_bar->GetBackgroundColour()));
        dc.Clear();
        auto resources = GetGlobalResources();
        if (!m_bar->IsIndicatorPictureShown() || !resources)
            return;
        const ImageList& list = resources->GetImpl().folderCompareImages;
        if (kIndicatorImage >= list.GetImageCount())
            return;
        // Centres the picture: in a window 40 wide a 16 pixel image starts at x = 12. In a window
        // smaller than the image the offset is negative and both sides are cut alike.
        wxSize size = GetClientSize();
        int image = list.GetImageSize();
        dc.DrawBitmap(list.GetBitmap(kIndicatorImage, GetContentScaleFactor()), (size.x - image) / 2,
                      (size.y - image) / 2, true);
    }

    CMainStatusBar* m_bar;
};

CMainStatusBar::CMainStatusBar(wxWindow* parent, wxWindowID id, const CKonfaConfig& config)
    : wxStatusBar(parent, id,
                  wxSTB_SIZEGRIP | wxSTB_SHOW_TIPS | wxSTB_ELLIPSIZE_END | wxFULL_REPAINT_ON_RESIZE),
      m_config(config), m_blinkTimer(this, kBlinkTimerId) {
    m_progress = new wxGauge(this, kProgressControlId, 100, wxDefaultPosition, wxDefaultSize,
                             wxGA_HORIZONTAL | wxGA_SMOOTH);
    m_progress->Hide();
    // The control's id is no command: the frame's command states never reach it.
    m_progress->Bind(wxEVT_UPDATE_UI, [](wxUpdateUIEvent&) {});
    m_indicatorWindow = new CIndicatorPaneWindow(this);
    m_indicatorWindow->Hide();
    // Registers for theme and font scale changes. The destructor takes the registration back, so
    // that no notice reaches a destroyed bar.
    if (auto resources = GetGlobalResources())
        resources->AddUser(this);
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        // The placing is put off until the size event has been handled, because the child windows
        // are placed from field rectangles that the base class works out for the new size.
        CallAfter([this] {
            // The size grip's room beside the last pane follows the bar's height, which it may have got
            // only now.
            if (GetClientSize().GetHeight() != m_gripRoom)
                ApplyPanes();
            PlaceOwnWindows();
        });
    });
    Bind(wxEVT_TIMER, [this](wxTimerEvent& event) {
        if (event.GetId() == kBlinkTimerId)
            OnBlinkTick();
        else
            event.Skip();
    });
    // A click elsewhere on the bar counts too: OnIndicatorClick then dismisses the indicator
    // without opening the preferences.
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& event) {
        OnIndicatorClick(event.GetPosition());
        event.Skip();
    });
    // The default font follows the system's, and its size in pixels the display's resolution.
    Bind(wxEVT_SYS_COLOUR_CHANGED, [this](wxSysColourChangedEvent& event) {
        m_textWidths.clear();
        event.Skip();
    });
    Bind(wxEVT_DPI_CHANGED, [this](wxDPIChangedEvent& event) {
        m_textWidths.clear();
        event.Skip();
    });
    Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& event) {
        // Update events travel up from child windows. One that did not start at the bar is passed
        // on, or the panes would be updated again for each child.
        if (event.GetEventObject() != this) {
            event.Skip();
            return;
        }
        // Runs over a copy because the callback gets the bar itself and may call SetIndicators,
        // which replaces m_panes and would end the loop's iterators. Owner-drawn panes and the
        // message pane are not asked about.
        if (onUpdatePane)
            for (const Pane& pane : std::vector<Pane>(m_panes))
                if (!pane.ownerDrawn && pane.id != kPaneMessage)
                    onUpdatePane(*this, pane.id);
    });
    // Has to come last: it ends in PlaceOwnWindows, which uses both the gauge and the indicator
    // window without a null check.
    SetIndicators({});
}

CMainStatusBar::~CMainStatusBar() {
    m_blinkTimer.Stop();
    if (auto resources = GetGlobalResources())
        resources->RemoveUser(this);
}

// The cache is keyed by text alone, so widths measured in the old font have to go before the new
// one is used.
bool CMainStatusBar::SetFont(const wxFont& font) {
    m_textWidths.clear();
    return wxStatusBar::SetFont(font);
}

// Looks the text up first and measures on a miss. The key holds no font, so whatever changes the
// font or its pixel size must clear m_textWidths.
int CMainStatusBar::TextWidth(const wxString& text) {
    std::wstring key = text.ToStdWstring();
    if (auto found = m_textWidths.find(key); found != m_textWidths.end())
        return found->second;
    // Pane texts are few (counts, positions, an encoding); a bar whose texts keep changing starts over
    // rather than growing without end.
    if (m_textWidths.size() >= 512)
        m_textWidths.clear();
    wxClientDC dc(this);
    dc.SetFont(GetFont());
    const int width = dc.GetTextExtent(text).x;
    ++m_textMeasureCount;
    m_textWidths.emplace(std::move(key), width);
    return width;
}

void CMainStatusBar::SetIndicators(const std::vector<uint32_t>& ids) {
    std::vector<uint32_t> list = ids.empty() ? std::vector<uint32_t>{kPaneMessage} : ids;
    // Built beside the old list, not in place, because m_panes is still read below for the texts
    // and widths to carry over.
    std::vector<Pane> panes;
    for (uint32_t id : list) {
        Pane pane;
        pane.id = id;
        // The message pane takes the room the others leave; a text pane starts narrow and empty until its
        // owner gives it a text.
        pane.width = id == kPaneMessage ? -1 : ScaleSize(64);
        pane.disabled = id != kPaneMessage;
        // A pane that shows the same thing in the next view keeps its text and width.
        for (const Pane& old : m_panes)
            if (old.id == id && id != kPaneMessage) {
                pane.width = old.width;
                pane.disabled = old.disabled;
                pane.text = old.text;
            }
        if (id == kPaneMessage)
            for (const Pane& old : m_panes)
                if (old.id == kPaneMessage)
                    pane.text = old.text;
        panes.push_back(pane);
    }
    // From here on indexes refer to the new list. The owner-drawn flag is not carried over, so
    // ConfigureIndicatorPanes has to follow to set it again on the progress and indicator panes.
    m_panes = std::move(panes);
    ApplyPanes();
    ConfigureIndicatorPanes(true);
}

// Gives the two owner-drawn panes their fixed widths where the view has them, and switches the
// indicator off, so a warning does not outlast a change of panes. The argument is handed back
// unchanged.
bool CMainStatusBar::ConfigureIndicatorPanes(bool result) {
    WithPane(
        kPaneIndicator,
        [this](int index) { SetPaneInfoAndRefresh(index, kPaneIndicator, true, false, 1 + ScaleSize(16)); },
        [] {});
    WithPane(
        kPaneProgress,
        [this](int index) { SetPaneInfoAndRefresh(index, kPaneProgress, true, false, ScaleSize(96)); },
        [] {});
    m_indicatorOn = false;
    m_blinkTimer.Stop();
    PlaceOwnWindows();
    return result;
}

// Pushes the whole list to the toolkit. Owner-drawn and disabled panes are drawn flat and get an
// empty text, while Pane::text keeps what was set for later.
void CMainStatusBar::ApplyPanes() {
    std::vector<int> widths, styles;
    for (const Pane& pane : m_panes) {
        widths.push_back(pane.width);
        styles.push_back(pane.ownerDrawn || pane.disabled ? wxSB_FLAT : wxSB_NORMAL);
    }
    // The size grip lies over the end of the last pane: a fixed last pane (the folder window's summary)
    // gets the grip's room besides its own, so its text is not cut short.
    m_gripRoom = GetClientSize().GetHeight();
    // The room is added to the local copy and not to Pane::width, so repeated calls do not add up:
    // with a height of 22, a last pane of 120 is passed as 142 each time. A stretching pane (-1)
    // or a single pane gets none.
    if (widths.size() > 1 && widths.back() > 0 && HasFlag(wxSTB_SIZEGRIP))
        widths.back() += m_gripRoom;
    int count = static_cast<int>(m_panes.size());
    // The count goes first, since the widths and styles passed next must have as many entries as
    // the bar has fields.
    if (GetFieldsCount() != count)
        SetFieldsCount(count);
    SetStatusWidths(count, widths.data());
    SetStatusStyles(count, styles.data());
    for (int i = 0; i < count; ++i) {
        const Pane& pane = m_panes[static_cast<size_t>(i)];
        wxString shown = pane.disabled || pane.ownerDrawn ? wxString() : pane.text;
        if (GetStatusText(i) != shown)
            SetStatusText(shown, i);
    }
}

// Calls exactly one of the two functions. With a duplicate id the first pane wins. It returns
// straight after onFound, so that function may change the pane list without upsetting the loop.
void CMainStatusBar::WithPane(uint32_t id, const std::function<void(int index)>& onFound,
                              const std::function<void()>& onMissing) {
    for (size_t i = 0; i < m_panes.size(); ++i) {
        if (m_panes[i].id == id) {
            onFound(static_cast<int>(i));
            return;
        }
    }
    onMissing();
}

void CMainStatusBar::SetPaneInfoAndRefresh(int index, uint32_t id, bool ownerDrawn, bool disabled,
                                           int width) {
    // Changes the entry in place, so references to panes held by callers stay valid. The index is
    // range-checked and throws when it is out of range.
    Pane& pane = m_panes.at(static_cast<size_t>(index));
    pane.id = id;
    pane.ownerDrawn = ownerDrawn;
    pane.disabled = disabled;
    pane.width = width;
    ApplyPanes();
    PlaceOwnWindows();
    Refresh();
}

void CMainStatusBar::SetPaneWidth(uint32_t id, const std::u16string& text, int minimumWidth) {
    WithPane(
        id,
        [&](int index) {
            Pane& pane = m_panes[static_cast<size_t>(index)];
            if (text.empty() && pane.width != minimumWidth) {
                pane.text.clear();
                SetPaneInfoAndRefresh(index, id, false, true, minimumWidth);
                return;
            }
            wxString shown = ToWx(text);
            // The text has to fit as well as the minimum. With a minimum of 50, a text of 70 and a
            // scaled inset of 8, max(54, 74) + 8 gives 82.
            int width = std::max(minimumWidth + 4, TextWidth(shown) + 4);
            // The generic status bar draws each field's text inset from its edges.
            width += ScaleSize(8);
            // Stored before the width is compared, because SetPaneInfoAndRefresh takes the text
            // from the list. When width and state are unchanged just the text is set, which spares
            // a new layout on each update pass.
            pane.text = shown;
            if (pane.width != width || pane.disabled) {
                SetPaneInfoAndRefresh(index, id, false, false, width);
            } else if (GetStatusText(index) != shown) {
                SetStatusText(shown, index);
            }
        },
        [] {});
}

void CMainStatusBar::FitOffsetPane(const std::u16string& text) {
    SetPaneWidth(kPaneOffset, text, TextWidth(kOffsetSample));
}

void CMainStatusBar::SetPaneText(uint32_t id, const std::u16string& text) {
    WithPane(
        id,
        [&](int index) {
            // A disabled pane keeps the text without showing it; ApplyPanes brings it up once the
            // pane is enabled.
            Pane& pane = m_panes[static_cast<size_t>(index)];
            // Whatever a pane is told, it shows no password of a location.
            pane.text = ToWx(base::StripUrlPassword(text));
            if (!pane.disabled && !pane.ownerDrawn && GetStatusText(index) != pane.text)
                SetStatusText(pane.text, index);
        },
        [] {});
}

wxString CMainStatusBar::GetPaneText(uint32_t id) const {
    for (const Pane& pane : m_panes)
        if (pane.id == id)
            return pane.disabled ? wxString() : pane.text;
    return {};
}

// A pane that is missing from the current view counts as disabled.
bool CMainStatusBar::IsPaneDisabled(uint32_t id) const {
    for (const Pane& pane : m_panes)
        if (pane.id == id)
            return pane.disabled;
    return true;
}

// The width asked for, not the one on screen: -1 for the stretching message pane, without the size
// grip's room for the last one, and 0 for a missing pane.
int CMainStatusBar::GetPaneWidth(uint32_t id) const {
    for (const Pane& pane : m_panes)
        if (pane.id == id)
            return pane.width;
    return 0;
}

wxRect CMainStatusBar::GetPaneRect(uint32_t id) const {
    for (size_t i = 0; i < m_panes.size(); ++i) {
        if (m_panes[i].id == id) {
            wxRect rect;
            if (GetFieldRect(static_cast<int>(i), rect))
                return rect;
        }
    }
    return {};
}

void CMainStatusBar::SetIndicator(bool on, uint64_t value, const std::u16string& text) {
    // A negative setting is raised to 0 before the cast; unsigned, -1 would become the largest
    // 64-bit number and let nearly every value through.
    uint64_t threshold = static_cast<uint64_t>(std::max<int32_t>(
        0, m_config.longs[longsetting::kMaxExhaustiveInlineComparisonsChangeBlockSizeThreshold]));
    // Values at or above the threshold leave the present indicator as it is, including its text
    // and blink.
    if (value >= threshold)
        return;
    bool changed = on != m_indicatorOn;
    m_indicatorText = text;
    m_indicatorOn = on;
    m_indicatorValue = value;
    // A blink left over from an earlier indicator ends here, so that a steady one does not blink.
    m_blinkTimer.Stop();
    if (on) {
        if (value < threshold / 4 || m_config.longs[longsetting::kNoBlinkingIndicator] != 0)
            m_blinkTimer.Start(kBlinkInterval);
        // Counting from 0 makes a new indicator start with its picture visible.
        m_blinkCount = 0;
    }
    m_indicatorWindow->SetToolTip(on && !text.empty() ? ToWx(text) : wxString());
    if (changed || on)
        PlaceOwnWindows();
    m_indicatorWindow->Refresh();
}

void CMainStatusBar::OnBlinkTick() {
    ++m_blinkCount;
    m_indicatorWindow->Refresh();
    if (m_blinkCount >= kBlinkTicks)
        m_blinkTimer.Stop();
}

void CMainStatusBar::OnIndicatorClick(wxPoint point) {
    if (!m_indicatorOn)
        return;
    // The page opens before the indicator is cleared, since the callback needs m_indicatorValue,
    // which the SetIndicator call below sets to 0.
    if (GetPaneRect(kPaneIndicator).Contains(point) && onOpenPreferences) {
        std::u16string page = base::LoadResourceString(stringid::kIndicatorPage);
        onOpenPreferences(page, m_indicatorValue);
    }
    SetIndicator(false, 0, u"");
}

void CMainStatusBar::SetProgress(int percent) {
    // The value is kept even when the view has no progress pane, so a later PlaceOwnWindows shows
    // the right progress. 130 becomes 100, which hides the gauge just as 0 does.
    m_progressPercent = std::clamp(percent, 0, 100);
    WithPane(
        kPaneProgress, [this](int index) { PlaceProgressControl(index); }, [this] { m_progress->Hide(); });
}

void CMainStatusBar::PlaceProgressControl(int index) {
    wxRect rect;
    if (!GetFieldRect(index, rect)) {
        m_progress->Hide();
        return;
    }
    // Takes a margin off both sides, so the test for 24 pixels below is about the gauge itself and
    // not its field.
    rect.Deflate(ScaleSize(4), 1);
    // Before the bar has its height its fields are empty: a control is never given an empty size.
    if (rect.width <= 0 || rect.height <= 0) {
        m_progress->Hide();
        return;
    }
    bool shown = rect.width >= 24 && m_progressPercent >= 1 && m_progressPercent <= 99;
    m_progress->SetSize(rect);
    m_progress->Show(shown);
    // The limit keeps this first value within the gauge's range of 100, where a progress of 100
    // would otherwise ask for 101.
    m_progress->SetValue(std::min(100, m_progressPercent + 1));
    m_progress->SetValue(m_progressPercent);
}

void CMainStatusBar::DoUpdateStatusText(int number) {
    wxRect rect;
    if (!GetFieldRect(number, rect) || rect.width <= 0 || rect.height <= 0)
        return;
    RefreshRect(rect);
}

// Must run after each change of field sizes, as the child windows do not follow the fields by
// themselves.
void CMainStatusBar::PlaceOwnWindows() {
    WithPane(
        kPaneProgress, [this](int index) { PlaceProgressControl(index); }, [this] { m_progress->Hide(); });
    WithPane(
        kPaneIndicator,
        [this](int index) {
            wxRect rect;
            if (!GetFieldRect(index, rect) || rect.width <= 0 || rect.height <= 0) {
                m_indicatorWindow->Hide();
                return;
            }
            m_indicatorWindow->SetSize(rect);
            // Shown even while the indicator is off: the window then paints plain background, and
            // OnIndicatorClick ignores its clicks.
            m_indicatorWindow->Show();
            m_indicatorWindow->Refresh();
        },
        [this] { m_indicatorWindow->Hide(); });
}

void CMainStatusBar::OnGlobalResourcesChanged() {
    // A new theme or font scale measures anew.
    m_textWidths.clear();
    m_indicatorWindow->Refresh();
}

} // namespace ondrix::konfa
