// The log console's frame: a plain window with a multi-line text that its close box hides.
#include "app/LogConsole.h"

#include "ui/framework/FontSettings.h"
#include "ui/framework/UiText.h"
#include "ui/framework/WxCanvas.h"

#include <wx/frame.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <deque>

namespace ondrix::konfa {

namespace {

// "Courier New" is not a face this desktop is sure to have; its monospace alias always is.
constexpr char16_t kConsoleFontText[] = u"8.Monospace";

class CLogFrame : public wxFrame {
public:
    CLogFrame()
        : wxFrame(nullptr, wxID_ANY, "Ondrix Konfa Console", wxPoint(32, 32), wxSize(640, 320),
                  wxDEFAULT_FRAME_STYLE | wxCLIP_CHILDREN) {
        m_edit = new wxTextCtrl(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                                wxTE_MULTILINE | wxTE_DONTWRAP | wxHSCROLL);
        if (auto font = CreateFontFromSetting(96, 1.0, kConsoleFontText, false)) {
            wxFont wxfont = WxFontFromLogFont(*font);
            wxfont.SetFamily(wxFONTFAMILY_TELETYPE);
            m_edit->SetFont(wxfont);
        }
        // The frame's only child fills its client area as the frame is sized.
        Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
            if (event.CanVeto()) {
                event.Veto();
                Hide();
            } else {
                event.Skip();
            }
        });
    }

    wxTextCtrl* Edit() const { return m_edit; }

private:
    wxTextCtrl* m_edit;
};

class LogConsoleWindow : public ILogConsoleWindow {
public:
    LogConsoleWindow() : m_frame(new CLogFrame()) {
        m_later.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { RunLater(); });
    }
    ~LogConsoleWindow() override {
        m_later.Stop();
        m_frame->Destroy();
    }

    size_t GetTextLength() const override { return static_cast<size_t>(m_frame->Edit()->GetLastPosition()); }
    void ClearText() override { m_frame->Edit()->Clear(); }
    void AppendText(const std::u16string& text) override {
        // AppendText puts the caret at the end and scrolls it into view.
        m_frame->Edit()->AppendText(ToWx(text));
    }
    void ShowWindow() override { m_frame->Show(); }
    void CallAfterPaint(std::function<void()> call) override {
        m_calls.push_back(std::move(call));
        // A timer, not a posted call: the toolkit's input and paints, due by the time it fires, run
        // before it, where posted calls would all run in the same pass.
        if (!m_later.IsRunning())
            m_later.StartOnce(kLaterMilliseconds);
    }

private:
    static constexpr int kLaterMilliseconds = 1;

    // One call a tick, so each has the toolkit's turn before it.
    void RunLater() {
        if (m_calls.empty())
            return;
        std::function<void()> call = std::move(m_calls.front());
        m_calls.pop_front();
        call();
        if (!m_calls.empty() && !m_later.IsRunning())
            m_later.StartOnce(kLaterMilliseconds);
    }

    CLogFrame* m_frame;
    wxTimer m_later;
    std::deque<std::function<void()>> m_calls;
};

} // namespace

std::unique_ptr<ILogConsoleWindow> CreateLogConsoleWindow() {
    return std::make_unique<LogConsoleWindow>();
}

} // namespace ondrix::konfa
