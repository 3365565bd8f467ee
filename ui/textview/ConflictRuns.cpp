// The lines one conflict holds on every side of a three-way comparison, and resolving them together.
#include "ui/textview/ConflictRuns.h"

#include "documents/FileComparisonDoc.h"
#include "documents/TextCommands.h"
#include "ui/framework/ChangeMap.h"
#include "ui/textview/LineMarks.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <utility>

namespace ondrix::konfa {

namespace {

// Whether the run meets the lines [first, last], or ends right before them: the mark of a side whose part
// is empty lies after the point its neighbour's lines pair with.
bool Meets(const ConflictRun& run, int64_t first, int64_t last) {
    return static_cast<int64_t>(run.begin) <= last && static_cast<int64_t>(run.end) >= first;
}

} // namespace

std::array<std::vector<ConflictRun>, 3> FindConflictRunsAcrossSides(const engine::DiffTextLines& result,
                                                                    const ILinesProvider& lines,
                                                                    int sideCount, int side, int64_t first,
                                                                    int64_t last) {
    std::array<std::vector<ConflictRun>, 3> all;
    for (int s = 0; s < sideCount && s < 3; ++s)
        all[static_cast<size_t>(s)] = FindConflictRuns(result, s);
    std::array<std::vector<ConflictRun>, 3> found;
    std::deque<std::pair<int, ConflictRun>> pending;
    auto take = [&](int s, int64_t from, int64_t to, bool touching) {
        for (const ConflictRun& run : all[static_cast<size_t>(s)]) {
            bool meets = touching
                             ? Meets(run, from, to)
                             : static_cast<int64_t>(run.begin) <= to && static_cast<int64_t>(run.end) > from;
            auto& kept = found[static_cast<size_t>(s)];
            // A run is queued once only. Neighbouring sides lead back to each other, so without
            // this check the search would never end.
            if (meets && std::find(kept.begin(), kept.end(), run) == kept.end()) {
                kept.push_back(run);
                pending.push_back({s, run});
            }
        }
    };
    // Checked before `take` uses `side` as an index; an unknown side yields three empty lists.
    if (side < 0 || side >= sideCount || side > 2)
        return found;
    take(side, first, last, false);
    while (!pending.empty()) {
        auto [s, run] = pending.front();
        pending.pop_front();
        // Only adjacent sides are paired, so side 0 reaches side 2 through the runs found on side
        // 1.
        for (int other : {s - 1, s + 1}) {
            if (other < 0 || other >= sideCount)
                continue;
            // The pair is numbered by its lower side: 0 for sides 0 and 1, 1 for sides 1 and 2.
            const int pair = std::min(s, other);
            int64_t from = lines.GetCorrespondingLine(s, static_cast<int64_t>(run.begin), pair);
            int64_t to = lines.GetCorrespondingLine(s, static_cast<int64_t>(run.end) - 1, pair);
            // For an empty run at 7 the last line asked for is 6, so the two ends can come back
            // reversed.
            if (from > to)
                std::swap(from, to);
            take(other, from, to, true);
        }
    }
    // Runs were added in the order they were reached, which need not be line order.
    for (auto& runs : found)
        std::sort(runs.begin(), runs.end(),
                  [](const ConflictRun& a, const ConflictRun& b) { return a.begin < b.begin; });
    return found;
}

bool HoldsConflictRuns(const std::array<std::vector<ConflictRun>, 3>& runs) {
    return std::any_of(runs.begin(), runs.end(), [](const auto& side) { return !side.empty(); });
}

void MarkConflictRunsResolved(CFileComparisonDoc& document,
                              const std::array<std::vector<ConflictRun>, 3>& runs) {
    // The conflict and merged-removed marks are in the mask too, so that a resolved line does not
    // keep them.
    constexpr uint8_t kResolvedClears = kResolvedMark | kConflictLineMark | kMergedRemovedMark;
    for (int side = 0; side < 3; ++side)
        for (const ConflictRun& run : runs[static_cast<size_t>(side)])
            document.GetCommandManager().Execute(std::make_unique<CCmdSetBookmark>(
                &document, side, static_cast<int64_t>(run.begin), static_cast<int64_t>(run.end),
                kResolvedMark, kResolvedClears, false, std::u16string()));
}

} // namespace ondrix::konfa
