// The notification bar: a small dark window near the bottom-right corner that shows one notice at a time.
#pragma once

#include "documents/FileComparisonJobs.h"
#include "foundation/WhimperNotification.h"
#include "ui/framework/Canvas.h"

#include <wx/bmpbndl.h>
#include <wx/control.h>
#include <wx/frame.h>
#include <wx/timer.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

// Notices queue in the order they arrive and show one after the other for about 21 seconds each, fading
// in and out by the window's opacity where a compositor allows it. The pure parts (fade, size) are free
// functions so they can be checked without a display.

namespace ondrix::konfa {

// A context that opens its address when the notice is clicked. Only https addresses and file addresses
// (our own documentation) are opened, with xdg-open and the address as one argument.
class CWhimperUriContext : public CWhimperContext {
public:
    explicit CWhimperUriContext(std::u16string uri) : m_uri(std::move(uri)) {}
    void OnClicked() override;
    const std::u16string& Uri() const { return m_uri; }

private:
    std::u16string m_uri;
};

// Whether the notification bar may hand the address to xdg-open.
bool IsOpenableNoticeAddress(const std::u16string& uri);

// One step of the fade, for the seconds since the notice appeared: the new opacity (0..255) when it
// changes, or the end of the notice.
struct WhimperFadeStep {
    std::optional<int> alpha;
    bool dismiss = false;
};
WhimperFadeStep WhimperFadeAt(double seconds);
inline constexpr double kWhimperTickSeconds = 0.033;

// What the size of a notice is made of: the title and the text wrapped to the text width, and the height
// of the check box's one line.
struct WhimperMeasures {
    int titleWidth = 0;
    int titleHeight = 0;
    int textWidth = 0;
    int textHeight = 0;
    int boxTextHeight = 0;
};
struct WhimperSize {
    int width = 0;
    int height = 0;
    bool operator==(const WhimperSize&) const = default;
};
WhimperSize WhimperWindowSize(const WhimperMeasures& measures, bool offerSuppress);

// The owner-drawn do-not-show-again box: light grey on black; a click toggles it.
class CWhimperSuppressButton : public wxControl {
public:
    CWhimperSuppressButton(wxWindow* parent, int id, const wxString& label);
    bool IsChecked() const { return m_checked != 0; }
    void SetChecked(bool checked);
    // What a click does: the state inverted.
    void Toggle() { SetChecked(!IsChecked()); }

private:
    void OnPaint(wxPaintEvent& event);
    wxSize DoGetBestSize() const override;

    int32_t m_checked = 0;
};

class CWhimperWindow : public wxFrame, public INotificationBar {
public:
    // `mainWindow` answers the window whose monitor the notices appear on (none: the primary one).
    explicit CWhimperWindow(std::function<wxWindow*()> mainWindow);
    ~CWhimperWindow() override;

    // A notice arrives (UI thread only): dropped when its context does not want it or a queued notice has
    // its key, otherwise queued and shown when nothing else is.
    void Notify(const WhimperNotification& notice) override;

    bool IsShowing() const { return m_showing; }
    const std::vector<WhimperNotification>& Queue() const { return m_queue; }
    CWhimperSuppressButton* SuppressButton() const { return m_suppress; }
    double Elapsed() const { return m_elapsed; }
    int Alpha() const { return m_alpha; }
    // One tick of the fade timer; the timer calls it every 33 ms.
    void AdvanceFade();
    // The shown notice goes away (its context learns the box's state) and the next one shows.
    void Dismiss();
    // A click on the notice outside the check box.
    void Click();

    // The pictures a notice may show at the left: 0 information, 1 an available update.
    static wxBitmapBundle Picture(int index);

private:
    void ShowNext();
    void SetAlpha(int alpha);
    WhimperMeasures Measure(const WhimperNotification& notice) const;
    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);

    std::function<wxWindow*()> m_mainWindow;
    std::vector<WhimperNotification> m_queue;
    wxFont m_titleFont;
    wxFont m_bodyFont;
    bool m_showing = false;
    double m_elapsed = 0;
    int m_alpha = 0;
    wxTimer m_timer;
    CWhimperSuppressButton* m_suppress = nullptr;
};

} // namespace ondrix::konfa
