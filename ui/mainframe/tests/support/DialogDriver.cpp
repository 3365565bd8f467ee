// Drives a modal dialog as a user would while its loop runs.
#include "DialogDriver.h"

#include "ui/mainframe/DialogTexts.h"
#include "ui/mainframe/MessageBox.h"

#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>

#include <wx/app.h>
#include <wx/time.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <memory>
#include <string>

namespace ondrix::konfa::testing {

namespace {

// Buttons activated from the keyboard click a quarter second after the key (the toolkit shows them pressed
// meanwhile), so the next step waits for that.
wxLongLong g_holdUntil = 0;

void HoldFor(int milliseconds) {
    g_holdUntil = wxGetLocalTimeMillis() + milliseconds;
}

// A step waiting for what the input before it brings about: the steps after it are held until it holds.
// Generous: on a loaded machine the toolkit may take seconds to act on a click.
constexpr int kWaitLimitMilliseconds = 30000;

struct Wait {
    std::function<bool()> condition;
    std::string what;
    wxLongLong since = 0;
};
Wait g_wait;

// Whether the X server has mapped the window: input sent before that goes elsewhere and is lost.
bool OnScreen(wxWindow& window) {
    GtkWidget* widget = window.GetHandle();
    GdkWindow* gdkWindow = widget != nullptr ? gtk_widget_get_window(widget) : nullptr;
    return gdkWindow != nullptr && (gdk_window_get_state(gdkWindow) & GDK_WINDOW_STATE_WITHDRAWN) == 0;
}

// False while a waited-for condition does not hold yet.
bool WaitOver() {
    if (!g_wait.condition)
        return true;
    if (!g_wait.condition()) {
        if (wxGetLocalTimeMillis() - g_wait.since < kWaitLimitMilliseconds)
            return false;
        ADD_FAILURE() << "waited in vain for " << g_wait.what;
    }
    g_wait = {};
    return true;
}

class StepTimer : public wxTimer {
public:
    StepTimer(wxDialog& dialog, std::vector<DialogStep> steps)
        : m_dialog(dialog), m_steps(std::move(steps)) {}

    void Notify() override {
        if (!m_dialog.IsModal())
            return; // not shown yet, or already ended
        if (wxGetLocalTimeMillis() < g_holdUntil || !WaitOver())
            return;
        if (m_next < m_steps.size()) {
            DialogStep step = m_steps[m_next++];
            step();
            return;
        }
        // Generous: on a loaded machine the toolkit may take seconds to act on the last keys.
        if (++m_idleTicks > 250) {
            // The innermost loop ends first.
            if (wxDialog* box = FindShowingMessageBox()) {
                ADD_FAILURE() << "a message box stayed open after the last step";
                box->EndModal(IDCANCEL);
                return;
            }
            ADD_FAILURE() << "the dialog stayed open after its last step";
            m_dialog.EndModal(-1);
        }
    }

private:
    wxDialog& m_dialog;
    std::vector<DialogStep> m_steps;
    size_t m_next = 0;
    int m_idleTicks = 0;
};

} // namespace

int DriveModal(wxDialog& dialog, const std::function<int()>& run, std::vector<DialogStep> steps) {
    // The first step waits for the dialog to be on the screen.
    g_wait = {[&dialog] { return OnScreen(dialog); }, "the dialog to show", wxGetLocalTimeMillis()};
    StepTimer timer(dialog, std::move(steps));
    timer.Start(60);
    int result = run();
    timer.Stop();
    g_wait = {};
    Settle(3);
    return result;
}

DialogStep WaitFor(std::function<bool()> condition, std::string what) {
    return [condition = std::move(condition), what = std::move(what)] {
        g_wait = {condition, what, wxGetLocalTimeMillis()};
    };
}

DialogStep WaitForMessageBox() {
    return WaitFor(
        [] {
            wxDialog* box = FindShowingMessageBox();
            return box != nullptr && OnScreen(*box);
        },
        "a message box");
}

DialogStep WaitForNoMessageBox() {
    return WaitFor([] { return FindShowingMessageBox() == nullptr; }, "the message box to close");
}

void Settle(int rounds) {
    for (int i = 0; i < rounds; ++i) {
        wxTheApp->Yield(true);
        wxMilliSleep(10);
    }
}

void FocusDialog(wxDialog& dialog) {
    wxUIActionSimulator simulator;
    wxRect rect = dialog.GetScreenRect();
    simulator.MouseMove(rect.GetLeft() + 3, rect.GetTop() + 3);
    simulator.MouseClick();
    dialog.Raise();
}

void TypeText(const wxString& text) {
    wxUIActionSimulator simulator;
    simulator.Text(text.utf8_str());
    // The keys arrive one after another; the next step reads what they typed.
    HoldFor(100 + 30 * static_cast<int>(text.length()));
}

void PressKey(int keyCode, int modifiers) {
    wxUIActionSimulator simulator;
    simulator.Char(keyCode, modifiers);
    if (keyCode == WXK_RETURN || keyCode == WXK_SPACE || keyCode == WXK_NUMPAD_ENTER)
        HoldFor(400);
}

void ClickWindow(wxWindow* window) {
    ASSERT_NE(window, nullptr);
    wxUIActionSimulator simulator;
    wxRect rect = window->GetScreenRect();
    simulator.MouseMove(rect.GetLeft() + rect.GetWidth() / 2, rect.GetTop() + rect.GetHeight() / 2);
    simulator.MouseClick();
}

void ClickControl(wxDialog& dialog, int id) {
    ClickWindow(dialog.FindWindow(id));
}

void RequestClose(wxDialog& dialog) {
    dialog.Close(false);
}

wxDialog* FindShowingMessageBox() {
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* box = dynamic_cast<CMessageBox*>(window); box != nullptr && box->IsModal())
            return box;
    return nullptr;
}

wxString ShowingMessageBoxText() {
    auto* box = static_cast<CMessageBox*>(FindShowingMessageBox());
    if (box == nullptr) {
        ADD_FAILURE() << "no message box is showing";
        return {};
    }
    return box->GetTextControl()->GetLabelText();
}

void AnswerMessageBox() {
    wxDialog* box = FindShowingMessageBox();
    if (box == nullptr) {
        ADD_FAILURE() << "no message box is showing";
        return;
    }
    FocusDialog(*box);
    PressKey(WXK_RETURN);
}

void ClickListCheckBox(wxWindow* window, long row) {
    auto* list = dynamic_cast<wxListCtrl*>(window);
    ASSERT_NE(list, nullptr);
    wxRect rect;
    ASSERT_TRUE(list->GetItemRect(row, rect, wxLIST_RECT_BOUNDS));
    wxPoint point = list->ClientToScreen(wxPoint(rect.x + rect.height / 2, rect.y + rect.height / 2));
    wxUIActionSimulator simulator;
    simulator.MouseMove(point);
    simulator.MouseClick();
    // Two clicks on one row in quick succession would make a double click.
    HoldFor(500);
}

} // namespace ondrix::konfa::testing
