// The status bar at the bottom of a main frame.
#pragma once

#include "documents/CommandIds.h"
#include "ui/framework/GlobalResources.h"

#include <wx/statusbr.h>
#include <wx/timer.h>

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

class wxGauge;

// The status bar at the bottom of a main frame. Its panes follow the active view: the frame hands it the
// view's list of pane ids, and everything else addresses panes by id, so a pane the view does not show is
// skipped. Three panes are its own: the progress pane (a progress control over it), the in-line comparison
// indicator (a blinking warning picture with a tip that opens the preferences) and the offset pane, as
// wide as an eight-digit hexadecimal number.

namespace ondrix::konfa {

class CKonfaConfig;

inline constexpr uint32_t kPaneMessage = 0;
inline constexpr uint32_t kPaneOffset = 108;
inline constexpr uint32_t kPaneEncoding = 109;
inline constexpr uint32_t kPaneSummary = 110;
inline constexpr uint32_t kPaneLine = 111;
inline constexpr uint32_t kPaneIndicator = 112;

class CMainStatusBar : public wxStatusBar, public CGlobalResourcesUser {
public:
    struct Pane {
        uint32_t id = 0;
        int width = 0; // -1 stretches
        bool disabled = false;
        bool ownerDrawn = false;
        wxString text;
    };

    // The indicator reads its thresholds from the settings.
    CMainStatusBar(wxWindow* parent, wxWindowID id, const CKonfaConfig& config);
    ~CMainStatusBar() override;

    // A new pane list (an empty one is the message pane alone), then the own panes are set up.
    void SetIndicators(const std::vector<uint32_t>& ids);
    const std::vector<Pane>& GetPanes() const { return m_panes; }

    void WithPane(uint32_t id, const std::function<void(int index)>& onFound,
                  const std::function<void()>& onMissing);
    bool ConfigureIndicatorPanes(bool result);
    void SetPaneInfoAndRefresh(int index, uint32_t id, bool ownerDrawn, bool disabled, int width);
    // An empty text disables the pane at the minimum width; else the pane fits the text.
    void SetPaneWidth(uint32_t id, const std::u16string& text, int minimumWidth);
    void FitOffsetPane(const std::u16string& text);
    // The pane's text, when the pane is shown.
    void SetPaneText(uint32_t id, const std::u16string& text);
    wxString GetPaneText(uint32_t id) const;
    bool IsPaneDisabled(uint32_t id) const;
    int GetPaneWidth(uint32_t id) const;

    void SetIndicator(bool on, uint64_t value, const std::u16string& text);
    bool IsIndicatorOn() const { return m_indicatorOn; }
    uint64_t GetIndicatorValue() const { return m_indicatorValue; }
    const std::u16string& GetIndicatorText() const { return m_indicatorText; }
    int GetBlinkCount() const { return m_blinkCount; }
    bool IsBlinking() const { return m_blinkTimer.IsRunning(); }
    // Whether the indicator's picture shows now (it is hidden on odd blink ticks).
    bool IsIndicatorPictureShown() const { return m_indicatorOn && m_blinkCount % 2 == 0; }

    // The progress of the active comparison, 0..100; the control shows for 1..99 over the progress pane.
    void SetProgress(int percent);
    int GetProgress() const { return m_progressPercent; }
    wxGauge* GetProgressControl() const { return m_progress; }
    // The pane's rectangle in client coordinates; empty when the pane is missing.
    wxRect GetPaneRect(uint32_t id) const;

    // A click on the indicator pane: opens the preferences on the page, with the indicator's value.
    std::function<void(const std::u16string& page, uint64_t value)> onOpenPreferences;
    // Asked on each update pass for each pane's state (text panes the frame or the view fill).
    std::function<void(CMainStatusBar&, uint32_t id)> onUpdatePane;

    void OnGlobalResourcesChanged() override;
    // A tick of the blink timer (the timer calls it every 500 ms).
    void OnBlinkTick();
    void OnIndicatorClick(wxPoint point);
    // How many texts the bar has measured on a device context: widths are kept per text and font, so
    // the idle passes that set the same pane texts again measure nothing.
    int GetTextMeasureCount() const { return m_textMeasureCount; }
    // A new font measures the texts again (as does a change of the system's colours and fonts).
    bool SetFont(const wxFont& font) override;

protected:
    // A text set before the bar has its size is drawn when it gets one: a field without a size is not
    // refreshed. A new text is painted with the next paint, not at once: a window that sets its text while
    // it works goes on working.
    void DoUpdateStatusText(int number) override;

private:
    void ApplyPanes();
    void PlaceProgressControl(int index);
    void PlaceOwnWindows();
    int TextWidth(const wxString& text);

    const CKonfaConfig& m_config;
    std::vector<Pane> m_panes;
    int32_t m_progressPercent = 0;
    bool m_indicatorOn = false;
    uint64_t m_indicatorValue = 0;
    int32_t m_blinkCount = 0;
    std::u16string m_indicatorText;
    wxGauge* m_progress = nullptr;
    wxWindow* m_indicatorWindow = nullptr;
    wxTimer m_blinkTimer;
    // Measured widths of pane texts in the bar's font; forgotten when the font changes. The font is not
    // asked for on each text: the toolkit builds the default one anew each time, and comparing two fonts
    // lays out text.
    std::unordered_map<std::wstring, int> m_textWidths;
    int m_textMeasureCount = 0;
    // The bar's height the last pane's room for the size grip was given for.
    int m_gripRoom = 0;
};

} // namespace ondrix::konfa
