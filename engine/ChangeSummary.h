// How many blocks and elements of each state one pair of compared files has, per side.
#pragma once

#include "engine/EngineBase.h"

#include <cstdint>
#include <string>

namespace ondrix::base {
class ByteStream;
}

namespace ondrix::konfa {
class CBufferedFileWriter;
}

namespace ondrix::konfa::engine {

class FolderComparisonChangeSummary;

// How many blocks and elements of each state one pair of compared files has, per side. Index the arrays
// by LineState (Unchanged, Changed, Inserted, Removed), then by side (0 or 1).
class ChangeSummary {
public:
    ChangeSummary() = default;
    // Counts the change list of the engine's pair (0 or 1) by each record's reportState. Throws
    // std::out_of_range for any other pair.
    ChangeSummary(const DiffLines& engine, int pair);
    virtual ~ChangeSummary() = default;
    ChangeSummary(const ChangeSummary&) = default;
    ChangeSummary& operator=(const ChangeSummary&) = default;

    // Every count of lines and blocks becomes 0.
    virtual void Reset();

    // Stores or loads lines and blocks: a record of version 2 and, per state, lines and blocks of side 0,
    // then lines and blocks of side 1. Version 1 records hold side 0 only; side 1 then loads as 0. A load
    // that fails leaves the summary as it was.
    void Serialize(base::ByteStream& archive);

    // The four kf:changeCount elements of a folder summary, in the order unchanged, removed, inserted,
    // changed, one line each.
    static void WriteXml(CBufferedFileWriter& writer, const FolderComparisonChangeSummary& summary);
    static void WriteChangeCountElement(CBufferedFileWriter& writer,
                                        const FolderComparisonChangeSummary& summary, LineState state,
                                        const std::u16string& type);

    uint64_t lines[4][2] = {};
    uint64_t blocks[4][2] = {};
};

// The totals of a folder comparison for one pair of sides: the summaries of its file pairs added up, and
// per state the number of file pairs and their lines.
class FolderComparisonChangeSummary : public ChangeSummary {
public:
    FolderComparisonChangeSummary() = default;

    // Also clears files and fileLines.
    void Reset() override;

    uint64_t files[4] = {};
    uint64_t fileLines[4] = {};
};

} // namespace ondrix::konfa::engine
