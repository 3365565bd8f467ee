// Slices of work run from the application's idle events.
#pragma once

#include "ui/textview/syntax/ColouringScheduler.h"

#include <deque>
#include <functional>

class wxIdleEvent;

// Slices of work run from the application's idle events: one slice per idle event, asking for another
// while slices are waiting, so that input and painting always come first.

namespace ondrix::konfa {

class WxIdleSliceRunner : public IIdleSliceRunner {
public:
    WxIdleSliceRunner();
    ~WxIdleSliceRunner() override;
    WxIdleSliceRunner(const WxIdleSliceRunner&) = delete;
    WxIdleSliceRunner& operator=(const WxIdleSliceRunner&) = delete;

    void RunWhenIdle(std::function<void()> slice) override;
    size_t Waiting() const { return m_slices.size(); }

private:
    void OnIdle(wxIdleEvent& event);

    std::deque<std::function<void()>> m_slices;
};

} // namespace ondrix::konfa
