// A comparison view that can describe its change counts for the statistics window.
#pragma once

#include <string>

namespace ondrix::konfa {

// A comparison view that can describe its change counts for the statistics window: a window title and a
// document of the report format (root kf:report of the comparison's statistics type).
class CStatisticsProvider {
public:
    virtual ~CStatisticsProvider() = default;
    virtual void GetStatistics(std::u16string& title, std::u16string& statisticsXml) = 0;
    // Whether the comparison has statistics to show.
    virtual bool HasStatistics() const = 0;
};

} // namespace ondrix::konfa
