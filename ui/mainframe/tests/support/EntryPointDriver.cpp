#include "EntryPointDriver.h"

#include "DialogDriver.h"

#include <gtest/gtest.h>

#include <wx/timer.h>
#include <wx/toplevel.h>

namespace ondrix::konfa::testing {

namespace {

class OpenDialogTimer : public wxTimer {
public:
    explicit OpenDialogTimer(std::vector<OpenDialogStep> steps) : m_steps(std::move(steps)) {}

    void Notify() override {
        wxDialog* dialog = FindModalDialog();
        if (dialog == nullptr)
            return;
        if (m_next < m_steps.size()) {
            OpenDialogStep step = m_steps[m_next++];
            step(*dialog);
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
};

} // namespace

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
    OpenDialogTimer timer(std::move(steps));
    timer.Start(60);
    int result = run();
    timer.Stop();
    Settle(3);
    return result;
}

} // namespace ondrix::konfa::testing
