#include "DialogDriver.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <memory>

namespace ondrix::konfa::testing {

namespace {

class StepTimer : public wxTimer {
public:
    StepTimer(wxDialog& dialog, std::vector<DialogStep> steps)
        : m_dialog(dialog), m_steps(std::move(steps)) {}

    void Notify() override {
        if (!m_dialog.IsModal())
            return; // not shown yet, or already ended
        if (m_next < m_steps.size()) {
            DialogStep step = m_steps[m_next++];
            step();
            return;
        }
        if (++m_idleTicks > 40) {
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
    StepTimer timer(dialog, std::move(steps));
    timer.Start(60);
    int result = run();
    timer.Stop();
    Settle(3);
    return result;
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
}

void PressKey(int keyCode, int modifiers) {
    wxUIActionSimulator simulator;
    simulator.Char(keyCode, modifiers);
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

} // namespace ondrix::konfa::testing
