#pragma once

#include "ui/framework/ApplicationServices.h"

#include <string>
#include <vector>

// The recently compared locations as one text setting: a version line, the count, then per entry and side
// a line of "T" (present) or "F" with the location and a line with the encoding's identifier. Locations
// are kept without their passwords.

namespace ondrix::konfa {

class ComparisonHistory {
public:
    explicit ComparisonHistory(size_t limit = 20) : m_limit(limit) {}

    void LoadText(const std::u16string& text);
    std::u16string SaveText() const;
    // Puts the entry first: an equal entry is dropped, the oldest go beyond the limit. An entry whose sides
    // are all temporary (empty, missing, or in the temporary folder) is not added.
    void Add(const std::vector<SideLocation>& sides);
    const std::vector<HistoryEntry>& GetEntries() const { return m_entries; }

    static bool IsTemporary(const std::u16string& location);

private:
    size_t m_limit;
    std::vector<HistoryEntry> m_entries;
};

} // namespace ondrix::konfa
