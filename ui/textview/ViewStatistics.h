// The change counts of a text comparison as the statistics window reads them.
#pragma once

#include "engine/ChangeSummary.h"

#include <cstdint>
#include <string>
#include <vector>

// The change counts of a text comparison as the statistics window reads them: one line of report-format
// XML, root kf:report of type "FileComparisonStatistics".

namespace ondrix::konfa {

struct ChangeRegion;

struct FileComparisonStatistics {
    bool hasResult = false;
    bool threeWay = false;
    // Per side: the file's name and folder, and its modification time as the user reads it.
    std::u16string names[3];
    std::u16string locations[3];
    std::u16string lastModified[3];
    // Pairs 0-1 and 1-2.
    engine::ChangeSummary pairs[2];
    // Over the three files: the changes of one outer file against the middle one, and the conflicts.
    uint64_t removedBlocks = 0;
    uint64_t removedLines = 0;
    uint64_t insertedBlocks = 0;
    uint64_t insertedLines = 0;
    uint64_t changedBlocks = 0;
    uint64_t changedLines = 0;
    uint64_t conflicts = 0;

    // Adds the regions that are a change of one outer file alone (conflicts are counted apart).
    void CountRegions(const std::vector<ChangeRegion>& regions);
};

// The statistics document, in UTF-16 as the text names it.
std::u16string FormatFileComparisonStatisticsXml(const FileComparisonStatistics& statistics);

} // namespace ondrix::konfa
