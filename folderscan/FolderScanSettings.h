// The settings a folder comparison job reads, taken from the settings table once when the job starts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

// The settings a folder comparison job reads, taken from the settings table once when the job starts.

namespace ondrix::konfa {

class CKonfaConfig;

enum FileComparisonThoroughness : int32_t {
    fctCheckTimestampsAndSizes = 0,
    fctAlwaysThorough = 1,
    fctThoroughOnlyIfTimestampsAndSizesDifferent = 2,
};

struct FolderScanSettings {
    int32_t thoroughComparison = fctAlwaysThorough;         // 31
    int32_t topLevelFilesOnly = 0;                          // 32
    int32_t quickDiffForLargeFiles = 1;                     // 87
    int32_t quickDiffLimit = 512;                           // 88, KiB
    int32_t timestampTolerance = 0;                         // 155, milliseconds
    int32_t timestampDaylightSavings = 0;                   // 156
    int32_t scanConcealedFolders = 0;                       // 248
    int32_t breakChangeBlocks = 0;                          // 262
    int32_t retryFileIO = 0;                                // 268
    int32_t retryFileIODelay = 1000;                        // 269, milliseconds
    int32_t showLineCountChanges = 0;                       // 271
    int32_t scanConcealedFiles = 0;                         // 272
    int32_t useFilterProgramsInFolderComparisons = 0;       // 280
    int32_t gatherStatisticsForInsertedAndRemovedFiles = 0; // 281
    int32_t multiprocessorFolderComparisons = 1;            // 308
    std::u16string patternFilterSchemes;                    // string 195
    // The table the text engine takes its options and rules from; null: the engine's own defaults.
    std::shared_ptr<const CKonfaConfig> config;
    // Every content comparison compares bytes (the engine's byte mode), whatever the file type.
    bool bytesOnly = false;
    // Files whose bytes are equal are settled without the engine (rows as the engine gives them).
    bool byteEqualFastPath = true;

    static FolderScanSettings FromConfig(std::shared_ptr<const CKonfaConfig> config);
};

} // namespace ondrix::konfa
