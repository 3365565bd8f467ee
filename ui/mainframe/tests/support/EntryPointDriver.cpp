// Drives the dialog an entry point builds for itself.
#include "EntryPointDriver.h"

#include "DialogDriver.h"

#include <gtest/gtest.h>

#include <wx/timer.h>
#include <wx/toplevel.h>

namespace ondrix::konfa::testing {

namespace {

// Set by a waiting step whose condition does not hold yet: the same step runs again at the next tick.
bool g_stepAgain = false;
constexpr int kPatienceTicks = 80;

class OpenDialogTimer : public wxTimer {
public:
    explicit OpenDialogTimer(std::vector<OpenDialogStep> steps) : m_steps(std::move(steps)) {}

    void Notify() override {
        wxDialog* dialog = FindModalDialog();
        if (dialog == nullptr || !InputHandled())
            return;
        if (m_next < m_steps.size()) {
            OpenDialogStep step = m_steps[m_next++];
            g_stepAgain = false;
            step(*dialog);
            if (g_stepAgain && ++m_waited < kPatienceTicks) {
                --m_next;
            } else {
                m_waited = 0;
            }
            return;
        }
        if (++m_idleTicks > 60) {
            ADD_FAILURE() << "the dialog stayed open after its last step";
            dialog->EndModal(-1);
        }
    }

private:
    std::vector<OpenDialogStep> m_steps;
    size_t m_next = 0;
    int m_idleTicks = 0;
    int m_waited = 0;
};

} // namespace

OpenDialogStep WaitUntil(std::function<bool(wxDialog& dialog)> condition) {
    return [condition = std::move(condition)](wxDialog& dialog) { g_stepAgain = !condition(dialog); };
}

wxDialog* FindModalDialog() {
    wxDialog* found = nullptr;
    for (wxWindow* window : wxTopLevelWindows) {
        auto* dialog = dynamic_cast<wxDialog*>(window);
        if (dialog != nullptr && dialog->IsModal())
            found = dialog; // the innermost is the last one opened
    }
    return found;
}

int DriveEntryPoint(const std::function<int()>& run, std::vector<OpenDialogStep> steps) {
    StopWaiting();
    OpenDialogTimer timer(std::move(steps));
    timer.Start(60);
    int result = run();
    timer.Stop();
    StopWaiting();
    Settle(3);
    return result;
}

} // namespace ondrix::konfa::testing
