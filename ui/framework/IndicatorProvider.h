// The status-bar panes a comparison view shows while it is the active one, by pane id.
#pragma once

#include <cstdint>
#include <vector>

namespace ondrix::konfa {

// The status-bar panes a comparison view shows while it is the active one, by pane id (0 is the message
// pane). An empty list leaves the message pane alone.
class CIndicatorProvider {
public:
    virtual ~CIndicatorProvider() = default;
    virtual void SetIndicators(const uint32_t* ids, int count) { m_indicators.assign(ids, ids + count); }
    virtual std::vector<uint32_t> GetIndicators() const { return m_indicators; }

private:
    std::vector<uint32_t> m_indicators;
};

} // namespace ondrix::konfa
