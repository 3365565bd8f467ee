// The recently compared locations as one text setting.
#pragma once

#include "foundation/CharacterEncoding.h"
#include "ui/framework/ApplicationServices.h"

#include <array>
#include <memory>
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
    // Puts the entry first: an entry with the same locations and encodings is dropped, the oldest go beyond
    // the limit. An entry whose sides are all temporary (empty, missing, or in the temporary folder) is not
    // added.
    void Add(const std::vector<SideLocation>& sides);
    const std::vector<HistoryEntry>& GetEntries() const { return m_entries; }

    static bool IsTemporary(const std::u16string& location);
    // The encodings a comparison of these locations reads its sides with: none (the default) for code
    // page 0, else the code page's encoding.
    static std::array<std::shared_ptr<CharacterEncoding>, 3> SideEncodings(const SideLocation locations[3]);

private:
    size_t m_limit;
    std::vector<HistoryEntry> m_entries;
};

} // namespace ondrix::konfa
