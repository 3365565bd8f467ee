// The passes that turn the search's marks (state Changed on unmatched lines) into the blocks the user sees.
#pragma once

#include "engine/EngineBase.h"
#include "engine/text/LineStore.h"

#include <cstdint>
#include <functional>
#include <vector>

// The passes that turn the search's marks (state Changed on unmatched lines) into the blocks the user
// sees: sliding runs over equal lines, optionally coalescing close changes, classifying one-sided runs
// and emitting alternating unchanged and changed runs. Each pass works on one segment of a file pair:
// [aStart, aEnd) of the first file (state in stateAgainstNext) and [bStart, bEnd) of the second
// (stateAgainstPrevious). Class numbers are indexed by line number and equal exactly for equal lines.
//
// The passes are written once over state accessors (IsChanged, Get, Set by index), so the byte-level
// comparison can run them over its own element states. An accessor may also answer UnchangedRun(i, end),
// the number of unchanged elements from i on before end, or UnchangedRunWith(i, end, other, j, otherEnd),
// those unchanged in both files together, and ChangedRun(i, end), the number of changed ones: the passes
// then cross long stretches in one step instead of element by element, with the same result.

namespace ondrix::konfa::engine {

namespace refinement {

// How many elements from i and j on are unchanged in both files: at least 1 when both are unchanged
// and in range. Without the accessors' UnchangedRun, 1 or 0.
template <class First, class Second>
uint64_t CommonUnchanged(First& first, uint64_t i, uint64_t aEnd, Second& second, uint64_t j, uint64_t bEnd) {
    if (i >= aEnd || j >= bEnd || first.IsChanged(i) || second.IsChanged(j)) {
        return 0;
    }
    if constexpr (requires { first.UnchangedRunWith(i, aEnd, second, j, bEnd); }) {
        return first.UnchangedRunWith(i, aEnd, second, j, bEnd);
    } else if constexpr (requires { first.UnchangedRun(i, aEnd) + second.UnchangedRun(j, bEnd); }) {
        const uint64_t a = first.UnchangedRun(i, aEnd);
        const uint64_t b = second.UnchangedRun(j, bEnd);
        return a < b ? a : b;
    } else {
        return 1;
    }
}

// How many elements from i on before end are changed: with the accessor's ChangedRun in one step,
// otherwise element by element.
template <class States> uint64_t ChangedFrom(States& states, uint64_t i, uint64_t end) {
    if (i >= end) {
        return 0;
    }
    if constexpr (requires { states.ChangedRun(i, end); }) {
        return states.ChangedRun(i, end);
    } else {
        uint64_t k = i;
        while (k < end && states.IsChanged(k)) {
            ++k;
        }
        return k - i;
    }
}

// classes[i] is element i's class (any indexable whose elements compare with ==: class numbers, or the
// characters themselves). Runs slide within [aStart, aEnd); the walk looking for them starts `from`
// elements into both ranges and ends at aStop. Starting there gives the same result when those first
// elements are unchanged in both files; ending at aStop does when no element of the runs' file from aStop
// on is changed.
template <class Runs, class Other, class Classes>
void SlideWithin(uint64_t aStart, uint64_t aEnd, uint64_t bStart, uint64_t bEnd, uint64_t from,
                 uint64_t aStop, const Classes& classes, Runs& runs, Other& other) {
    const uint64_t aLow = aStart;
    const uint64_t bLow = bStart;
    uint64_t i = aStart + from;
    uint64_t j = bStart + from;
    for (;;) {
        // Next run; j keeps to the line of the other file that corresponds to i.
        while (i < aStop && !runs.IsChanged(i)) {
            // Where both files are unchanged, i and j step together.
            if (const uint64_t both = CommonUnchanged(runs, i, aEnd, other, j, bEnd); both > 1) {
                i += both;
                j += both;
                continue;
            }
            ++i;
            j += ChangedFrom(other, j, bEnd);
            if (j < bEnd) {
                ++j;
            }
        }
        if (i >= aStop) {
            return;
        }
        uint64_t start = i;
        uint64_t end = i;
        end += ChangedFrom(runs, end, aEnd);
        j += ChangedFrom(other, j, bEnd);

        uint64_t corresponding = aEnd;
        uint64_t correspondingJ = bEnd;
        uint64_t runLength = 0;
        do {
            runLength = end - start;
            // Up, while the line above equals the run's last line, joining runs above.
            while (start > aLow && classes[start - 1] == classes[end - 1]) {
                runs.Set(--start, DiffConstants::Changed);
                runs.Set(--end, DiffConstants::Unchanged);
                while (start > aLow && runs.IsChanged(start - 1)) {
                    --start;
                }
                while (j > bLow) {
                    --j;
                    if (!other.IsChanged(j)) {
                        break;
                    }
                }
            }
            if (j > bLow && other.IsChanged(j - 1)) {
                corresponding = end;
                correspondingJ = j;
            } else {
                corresponding = aEnd;
                correspondingJ = bEnd;
            }
            // Down, while the line below equals the run's first line, joining runs below.
            while (end < aEnd && classes[start] == classes[end]) {
                runs.Set(start++, DiffConstants::Unchanged);
                runs.Set(end++, DiffConstants::Changed);
                end += ChangedFrom(runs, end, aEnd);
                if (j + 1 < bEnd) {
                    ++j;
                    if (other.IsChanged(j)) {
                        corresponding = end;
                        correspondingJ = j;
                        while (j + 1 < bEnd && other.IsChanged(j)) {
                            ++j;
                        }
                    }
                }
            }
        } while (runLength != end - start);

        // Back up to where the run last lay next to a changed run of the other file.
        if (end > corresponding) {
            for (uint64_t k = end - corresponding; k > 0 && start > aLow; --k) {
                runs.Set(--start, DiffConstants::Changed);
                runs.Set(--end, DiffConstants::Unchanged);
            }
            j = correspondingJ;
        }
        i = end;
    }
}

template <class Runs, class Other, class Classes>
void Slide(uint64_t aStart, uint64_t aEnd, uint64_t bStart, uint64_t bEnd, const Classes& classes, Runs& runs,
           Other& other) {
    SlideWithin(aStart, aEnd, bStart, bEnd, 0, aEnd, classes, runs, other);
}

// firstClasses[i] == secondClasses[j] says whether two elements are equal (class numbers, or the elements).
template <class First, class Second, class Classes>
void Coalesce(uint64_t aStart, uint64_t aEnd, uint64_t bStart, uint64_t bEnd, First& first, Second& second,
              uint64_t limit, const Classes& firstClasses, const Classes& secondClasses) {
    // Swallow short runs of matched pairs between changes.
    uint64_t i = aStart;
    uint64_t j = bStart;
    while (i < aEnd || j < bEnd) {
        const uint64_t i0 = i;
        const uint64_t j0 = j;
        i += ChangedFrom(first, i, aEnd);
        j += ChangedFrom(second, j, bEnd);
        const uint64_t runI = i;
        const uint64_t runJ = j;
        while (const uint64_t both = CommonUnchanged(first, i, aEnd, second, j, bEnd)) {
            i += both;
            j += both;
        }
        const uint64_t run = i - runI;
        if (run != 0 && run <= limit) {
            for (uint64_t k = 0; k < run; ++k) {
                first.Set(runI + k, DiffConstants::Changed);
                second.Set(runJ + k, DiffConstants::Changed);
            }
        }
        if (i == i0 && j == j0) {
            break; // unmatched unchanged lines: nothing more to pair
        }
    }

    // Trim matching pairs off the edges of every block.
    i = aStart;
    j = bStart;
    while (i < aEnd || j < bEnd) {
        const uint64_t i0 = i;
        const uint64_t j0 = j;
        uint64_t top0 = i;
        uint64_t top1 = j;
        i += ChangedFrom(first, i, aEnd);
        j += ChangedFrom(second, j, bEnd);
        while (top0 < i && top1 < j && firstClasses[top0] == secondClasses[top1]) {
            first.Set(top0++, DiffConstants::Unchanged);
            second.Set(top1++, DiffConstants::Unchanged);
        }
        while (top0 < i && top1 < j && firstClasses[i - 1] == secondClasses[j - 1]) {
            first.Set(--i, DiffConstants::Unchanged);
            second.Set(--j, DiffConstants::Unchanged);
        }
        while (const uint64_t both = CommonUnchanged(first, i, aEnd, second, j, bEnd)) {
            i += both;
            j += both;
        }
        if (i == i0 && j == j0) {
            break;
        }
    }
}

template <class First, class Second>
void Classify(uint64_t aStart, uint64_t aEnd, uint64_t bStart, uint64_t bEnd, First& first, Second& second) {
    constexpr LineState kChanged = DiffConstants::Changed;
    uint64_t i = aStart;
    uint64_t j = bStart;
    while (i < aEnd || j < bEnd) {
        const uint64_t i0 = i;
        const uint64_t j0 = j;
        if (i >= aEnd || first.Get(i) != kChanged) {
            if (j < bEnd && second.Get(j) == kChanged) {
                while (j < bEnd && second.Get(j) == kChanged) {
                    second.Set(j++, DiffConstants::Inserted);
                }
            } else {
                while (i < aEnd && j < bEnd && first.Get(i) != kChanged && second.Get(j) != kChanged) {
                    // Unchanged elements are not Changed: step over both files' common stretch.
                    const uint64_t both = CommonUnchanged(first, i, aEnd, second, j, bEnd);
                    i += both > 1 ? both : 1;
                    j += both > 1 ? both : 1;
                }
            }
        } else if (j >= bEnd || second.Get(j) != kChanged) {
            while (i < aEnd && first.Get(i) == kChanged) {
                first.Set(i++, DiffConstants::Removed);
            }
        } else {
            while (i < aEnd && first.Get(i) == kChanged) {
                ++i;
            }
            while (j < bEnd && second.Get(j) == kChanged) {
                ++j;
            }
        }
        if (i == i0 && j == j0) {
            return;
        }
    }
}

// report(aStart, bStart, aEnd, bEnd, kind) for alternating unchanged (kind 0) and changed runs (1 both
// sides, 3 first file only, 2 second file only) that together cover both ranges.
template <class First, class Second, class Report>
void Emit(uint64_t a, uint64_t aEnd, uint64_t b, uint64_t bEnd, First& first, Second& second,
          Report&& report) {
    while (a < aEnd || b < bEnd) {
        const uint64_t a0 = a;
        const uint64_t b0 = b;
        if ((a >= aEnd || !first.IsChanged(a)) && (b >= bEnd || !second.IsChanged(b))) {
            while (a < aEnd && b < bEnd && !first.IsChanged(a) && !second.IsChanged(b)) {
                ++a;
                ++b;
            }
            if (a != a0) {
                report(a0, b0, a, b, DiffConstants::Unchanged);
                continue;
            }
            // Unchanged lines facing the other file's end have no counterpart: report them one-sided
            // rather than lose them.
            if (a < aEnd) {
                while (a < aEnd && !first.IsChanged(a)) {
                    ++a;
                }
                report(a0, b0, a, b, DiffConstants::Removed);
            } else {
                while (b < bEnd && !second.IsChanged(b)) {
                    ++b;
                }
                report(a0, b0, a, b, DiffConstants::Inserted);
            }
            continue;
        }
        a += ChangedFrom(first, a, aEnd);
        b += ChangedFrom(second, b, bEnd);
        LineState kind = a != a0 && b != b0 ? DiffConstants::Changed
                         : a != a0          ? DiffConstants::Removed
                                            : DiffConstants::Inserted;
        report(a0, b0, a, b, kind);
    }
}

} // namespace refinement

// Slides the runs of one file of the pair. With runsOfSecond false the runs are the first file's
// (lines: first file, otherLines: second file, classes: the first file's, segment bounds in that
// order); with it true the roles are exchanged: lines is the second file and [aStart, aEnd) its range.
void SlideChangeBoundaries(uint64_t aStart, uint64_t aEnd, uint64_t bStart, uint64_t bEnd,
                           const std::vector<uint32_t>& classes, LineChunkList& lines,
                           LineChunkList& otherLines, bool runsOfSecond = false);

// Swallows runs of at most `limit` matched line pairs between changes, then trims matching pairs off
// the edges of every block.
void CoalesceChangeBlocks(uint64_t aStart, uint64_t aEnd, uint64_t bStart, uint64_t bEnd,
                          LineChunkList& firstLines, LineChunkList& secondLines, uint64_t limit,
                          const std::vector<uint32_t>& firstClasses,
                          const std::vector<uint32_t>& secondClasses);

// Changed runs facing only matched lines become Removed (first file) or Inserted (second file).
void ClassifyUnmatchedRuns(uint64_t aStart, uint64_t aEnd, uint64_t bStart, uint64_t bEnd,
                           LineChunkList& firstLines, LineChunkList& secondLines);

// Receives the start and end lines of a run in both files and its kind (a LineState).
using ChangeRunCallback = std::function<void(uint64_t firstStart, uint64_t secondStart, uint64_t firstEnd,
                                             uint64_t secondEnd, LineState)>;

// Walks [first, firstEnd) of the pair's first file and [second, secondEnd) of its second file and reports
// alternating unchanged and changed runs covering both.
void EmitChangeRuns(const LineIterator& first, const LineIterator& firstEnd, const LineIterator& second,
                    const LineIterator& secondEnd, const ChangeRunCallback& callback);

} // namespace ondrix::konfa::engine
