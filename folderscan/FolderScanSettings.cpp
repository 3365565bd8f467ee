// The settings a folder comparison job reads, taken from the settings table once when the job starts.
#include "folderscan/FolderScanSettings.h"

#include "settings/KonfaConfig.h"
#include "settings/SettingIds.h"

namespace ondrix::konfa {

// Copies numbered entries of the settings table into a plain struct, so the job reads named fields
// instead of table positions. A null table leaves the struct at its defaults, with config null as
// well.
FolderScanSettings FolderScanSettings::FromConfig(std::shared_ptr<const CKonfaConfig> config) {
    FolderScanSettings s;
    if (!config) {
        return s;
    }
    const auto& l = config->longs;
    s.thoroughComparison = l[31];
    s.topLevelFilesOnly = l[32];
    s.quickDiffForLargeFiles = l[87];
    s.quickDiffLimit = l[88];
    s.timestampTolerance = l[155];
    s.timestampDaylightSavings = l[156];
    s.scanConcealedFolders = l[248];
    s.breakChangeBlocks = l[262];
    s.retryFileIO = l[268];
    s.retryFileIODelay = l[269];
    s.showLineCountChanges = l[271];
    s.scanConcealedFiles = l[272];
    s.useFilterProgramsInFolderComparisons = l[280];
    s.gatherStatisticsForInsertedAndRemovedFiles = l[281];
    s.multiprocessorFolderComparisons = l[308];
    s.patternFilterSchemes = config->strings[stringsetting::kPatternFilterSchemes];
    // The move empties the parameter, so every read through it has to stand above this line.
    s.config = std::move(config);
    return s;
}

} // namespace ondrix::konfa
