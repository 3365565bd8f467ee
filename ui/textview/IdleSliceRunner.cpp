// Slices of work run from the application's idle events.
#include "ui/textview/IdleSliceRunner.h"

#include <wx/app.h>
#include <wx/event.h>

namespace ondrix::konfa {

WxIdleSliceRunner::WxIdleSliceRunner() {
    wxTheApp->Bind(wxEVT_IDLE, &WxIdleSliceRunner::OnIdle, this);
}

WxIdleSliceRunner::~WxIdleSliceRunner() {
    if (wxTheApp) {
        wxTheApp->Unbind(wxEVT_IDLE, &WxIdleSliceRunner::OnIdle, this);
    }
}

void WxIdleSliceRunner::RunWhenIdle(std::function<void()> slice) {
    m_slices.push_back(std::move(slice));
    // Idle events stop once the application has nothing to do: wake it for the new slice.
    wxWakeUpIdle();
}

void WxIdleSliceRunner::OnIdle(wxIdleEvent& event) {
    event.Skip();
    if (m_slices.empty()) {
        return;
    }
    std::function<void()> slice = std::move(m_slices.front());
    m_slices.pop_front();
    slice();
    if (!m_slices.empty()) {
        event.RequestMore();
    }
}

} // namespace ondrix::konfa
