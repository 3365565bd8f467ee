// Whether the files of each pair of a folder-comparison row differ and by how much.
#pragma once

#include "engine/ChangeSummary.h"
#include "engine/EngineBase.h"
#include "folderscan/FolderScanSettings.h"
#include "foundation/FileSystemItemInfo.h"

#include <cstdint>
#include <string>
#include <vector>

// Whether the files of each pair of a folder-comparison row differ and by how much: by size and time,
// then (as thoroughness asks) by content through the text engine, line by line or byte by byte.

namespace ondrix::konfa {

class ResultRow;

struct PairResult {
    bool differs = false;
    int64_t changeCount = -1;
    engine::ErrorList errors;
    engine::ChangeSummary summary;
    uint64_t lineCounts[2] = {0, 0};
};

// Size and time: true when the sizes differ or the times differ beyond the tolerance rules.
bool SizesOrTimesDiffer(const base::FileSystemItemInfo& a, const base::FileSystemItemInfo& b,
                        const FolderScanSettings& settings);

PairResult CompareFilePair(const base::FileSystemItemInfo& a, const base::FileSystemItemInfo& b,
                           const FolderScanSettings& settings);
// Counts the lines of a file present on one side of the pair (0 first, 1 second). Polls the advisor
// before the first line and every 1024 lines.
PairResult SummariseOneSidedFile(const base::FileSystemItemInfo& item, int sideOfPair,
                                 engine::AbandonedAdvisor* advisor);
// Fills every pair of the row, then ranks the files' modification times.
void CompareRowFiles(const bool present[3], ResultRow& row, bool threeWay, const FolderScanSettings& settings,
                     engine::AbandonedAdvisor* advisor);

// Special files (pipes, devices, sockets) are never opened for their content.
bool IsSpecialFile(const base::FileSystemItemInfo& item);

} // namespace ondrix::konfa
