// The lines one conflict holds on every side of a three-way comparison, and resolving them together.
#pragma once

#include "documents/MergeCommands.h"

#include <array>
#include <cstdint>
#include <vector>

// A conflict is marked on each side of the comparison, each side a run of its own lines. The runs of one
// conflict lie where the comparison pairs their lines; a side whose part of the conflict is empty marks
// the line after it, which lies at the point where the neighbour's lines pair.

namespace ondrix::konfa {

class CFileComparisonDoc;
class ILinesProvider;

// Per side, the unresolved conflict runs that meet the lines [first, last] of the side, and those of the
// other sides that pair with them (directly or through the middle side); each run once, in line order.
std::array<std::vector<ConflictRun>, 3> FindConflictRunsAcrossSides(const engine::DiffTextLines& result,
                                                                    const ILinesProvider& lines,
                                                                    int sideCount, int side, int64_t first,
                                                                    int64_t last);

// True when any side holds a run.
bool HoldsConflictRuns(const std::array<std::vector<ConflictRun>, 3>& runs);

// Marks every run resolved (its conflict and merged-removal marks cleared), one undoable command per run;
// the caller holds the operation that makes them one step with the command that resolved the conflict.
void MarkConflictRunsResolved(CFileComparisonDoc& document,
                              const std::array<std::vector<ConflictRun>, 3>& runs);

} // namespace ondrix::konfa
