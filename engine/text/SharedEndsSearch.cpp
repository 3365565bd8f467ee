// Comparing two files without their shared start and end: the lines between them are numbered, compacted,
// searched and slid as they would be over every line, and the shared lines are compared directly where a
// change next to them reaches them.
#include "engine/ChangeBlockRefinement.h"
#include "engine/LineSearch.h"
#include "engine/text/DiffTextLines.h"
#include "engine/text/LineReduction.h"
#include "engine/text/TextOptionFlags.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <limits>
#include <string>
#include <vector>

namespace ondrix::konfa::engine {

namespace {

std::atomic<bool> g_leaveSharedEndsOut{true};

// Slots of a line's state in a pair, as in the change building.
constexpr int kFirstFileSlot = 1;
constexpr int kSecondFileSlot = 0;

// Shared lines probed for the classes they hold, per task.
constexpr uint64_t kProbeBlockLines = 16384;
// Below this many shared lines, they are probed on the calling thread.
constexpr uint64_t kParallelProbeLines = 32768;

// Whether two lines of the comparison are equal for it, from their texts (or masked lines) under the
// option word's rules: what equal class numbers tell of numbered lines.
class DirectLineEquality {
public:
    DirectLineEquality(const std::array<LineChunkList, 3>& lines,
                       const std::array<std::vector<MaskedLine>, 3>& prepared, uint32_t optionFlags,
                       bool masked)
        : m_lines(lines), m_prepared(prepared), m_reduction(optionFlags), m_masked(masked) {}

    bool operator()(int fa, uint64_t a, int fb, uint64_t b) const {
        if (m_masked) {
            m_reduction.Reduce(m_prepared[static_cast<size_t>(fa)][a], m_a);
            m_reduction.Reduce(m_prepared[static_cast<size_t>(fb)][b], m_b);
            return m_a == m_b;
        }
        return m_reduction.Equal(m_lines[static_cast<size_t>(fa)].At(a),
                                 m_lines[static_cast<size_t>(fb)].At(b), m_a, m_b);
    }

private:
    const std::array<LineChunkList, 3>& m_lines;
    const std::array<std::vector<MaskedLine>, 3>& m_prepared;
    const LineReduction m_reduction;
    const bool m_masked;
    mutable std::u16string m_a;
    mutable std::u16string m_b;
};

// The classes of one file's lines for the sliding: class numbers between the shared ends, the lines'
// own comparison where either line lies in a shared end.
class ClassesAcrossEnds {
public:
    ClassesAcrossEnds(const std::vector<uint32_t>& classes, uint64_t begin, uint64_t end,
                      const DirectLineEquality& equal, int file)
        : m_classes(classes.data()), m_begin(begin), m_end(end), m_equal(equal), m_file(file) {}

    struct Element {
        const ClassesAcrossEnds* view;
        uint64_t line;
        bool operator==(const Element& other) const { return view->Same(line, other.line); }
    };
    Element operator[](uint64_t line) const { return Element{this, line}; }

private:
    bool Same(uint64_t a, uint64_t b) const {
        if (a == b) {
            return true;
        }
        if (a >= m_begin && a < m_end && b >= m_begin && b < m_end) {
            return m_classes[a] == m_classes[b];
        }
        return m_equal(m_file, a, m_file, b);
    }

    const uint32_t* m_classes;
    uint64_t m_begin;
    uint64_t m_end;
    const DirectLineEquality& m_equal;
    int m_file;
};

// A file's line states for the sliding, keeping the lowest and highest line it makes changed.
class TrackedStates {
public:
    TrackedStates(LineChunkList& lines, int slot) : m_access(lines, slot) {}

    bool IsChanged(uint64_t i) { return m_access.IsChanged(i); }
    LineState Get(uint64_t i) { return m_access.Get(i); }
    void Set(uint64_t i, LineState state) {
        if (state != DiffConstants::Unchanged) {
            lowest = std::min(lowest, i);
            highest = std::max(highest, i + 1);
        }
        m_access.Set(i, state);
    }

    uint64_t lowest = std::numeric_limits<uint64_t>::max();
    uint64_t highest = 0;

private:
    LineStateAccess m_access;
};

} // namespace

void SetSharedEndsLeftOutForTesting(bool on) {
    g_leaveSharedEndsOut.store(on);
}

bool DiffTextLines::MayLeaveSharedEndsOut() const {
    // Synchronisation points cut the search into segments and coalescing reads the classes of matched
    // lines across both files: those comparisons take every line. A third file would be numbered
    // against the shared lines' classes.
    return g_leaveSharedEndsOut.load(std::memory_order_relaxed) && lines[2].Empty() &&
           options->userSyncPoints[0].empty() && options->userSyncPoints[1].empty() &&
           (optionFlags & (TextOptionCoalesceCloseChanges | TextOptionNumericTolerance)) == 0;
}

bool DiffTextLines::MiddleOfOneFileAlone() const {
    if (!MayLeaveSharedEndsOut()) {
        return false;
    }
    const SharedEnds& ends = m_sharedEnds[1];
    const uint64_t sizes[2] = {lines[0].Size(), lines[1].Size()};
    if (ends.head + ends.tail == 0 || m_lineHashes[0].size() != sizes[0] ||
        m_lineHashes[1].size() != sizes[1]) {
        return false;
    }
    const uint64_t middles[2] = {sizes[0] - ends.head - ends.tail, sizes[1] - ends.head - ends.tail};
    if ((middles[0] == 0) == (middles[1] == 0)) {
        return false;
    }
    if (ends.tail == 0) {
        return true;
    }
    // Over every line the search first matches the common start: the shared start, then, the shorter
    // side's lines between the cuts being none, the first line of its shared end against the first of the
    // longer side's lines that take part. When no line between the cuts equals that line, the matching
    // stops there and its common end leaves the longer side's lines between the cuts unmatched.
    const int longer = middles[0] == 0 ? 1 : 0;
    const uint64_t firstShared = sizes[0] - ends.tail;
    const uint64_t hash = m_lineHashes[0][firstShared];
    const LineHashes& hashes = m_lineHashes[static_cast<size_t>(longer)];
    const DirectLineEquality equal(lines, preparedLines, optionFlags, NeedsMaskedLines());
    for (uint64_t i = ends.head; i < sizes[longer] - ends.tail; ++i) {
        if (hashes[i] == hash && equal(longer, i, 0, firstShared)) {
            return false;
        }
    }
    return true;
}

void DiffTextLines::MarkClassesOfSharedEnds(LineClassTable& table,
                                            const std::vector<uint32_t>& representatives,
                                            const SharedEnds& ends) {
    const uint64_t firstCount = lines[0].Size();
    const LineHashes& firstHashes = m_lineHashes[0];
    const LineHashes& secondHashes = m_lineHashes[1];
    auto hashOfPlace = [&](uint64_t place) {
        return place < firstCount ? firstHashes[place] : secondHashes[place - firstCount];
    };
    // The classes only one file holds between the shared ends, by the hash of their lines.
    uint64_t candidates = 0;
    for (size_t c = 1; c < table.files.size(); ++c) {
        candidates += table.files[c] != 3;
    }
    if (candidates == 0) {
        return;
    }
    // Open addressing; a slot holds the top 32 bits of the hash (their lowest bit set, so that a slot in
    // use is never 0) and the class, or 0 once the class is known to be held by both.
    uint64_t capacity = 16;
    while (capacity < 2 * candidates) {
        capacity *= 2;
    }
    const uint64_t mask = capacity - 1;
    auto tagOf = [](uint64_t hash) { return (hash >> 32 | 1) << 32; };
    std::vector<uint64_t> slots(capacity, 0);
    for (size_t c = 1; c < table.files.size(); ++c) {
        if (table.files[c] == 3) {
            continue;
        }
        const uint64_t hash = hashOfPlace(representatives[c]);
        uint64_t at = hash & mask;
        while (slots[at] != 0) {
            at = (at + 1) & mask;
        }
        slots[at] = tagOf(hash) | c;
    }
    // Each shared line of file 0 (file 1 holds the same) marks the class of its text as held by both.
    auto probe = [&](uint64_t begin, uint64_t end) {
        const DirectLineEquality equal(lines, preparedLines, optionFlags, NeedsMaskedLines());
        constexpr uint64_t kAhead = 16;
        for (uint64_t i = begin; i < end; ++i) {
            if (i + kAhead < end) {
                __builtin_prefetch(&slots[firstHashes[i + kAhead] & mask]);
            }
            const uint64_t hash = firstHashes[i];
            const uint64_t tag = tagOf(hash);
            for (uint64_t at = hash & mask;; at = (at + 1) & mask) {
                std::atomic_ref<uint64_t> slot(slots[at]);
                const uint64_t value = slot.load(std::memory_order_relaxed);
                if (value == 0) {
                    break;
                }
                const auto c = static_cast<uint32_t>(value);
                if ((value & ~uint64_t{0xFFFFFFFF}) != tag || c == 0) {
                    continue;
                }
                const uint64_t place = representatives[c];
                const int file = place < firstCount ? 0 : 1;
                if (equal(0, i, file, place - (file == 0 ? 0 : firstCount))) {
                    std::atomic_ref<uint8_t>(table.files[c]).store(3, std::memory_order_relaxed);
                    slot.store(tag, std::memory_order_relaxed);
                }
            }
        }
    };
    const uint64_t ranges[2][2] = {{0, ends.head}, {firstCount - ends.tail, firstCount}};
    for (const auto& range : ranges) {
        const uint64_t count = range[1] - range[0];
        if (parallelTasks && count >= kParallelProbeLines) {
            const uint64_t blocks = (count + kProbeBlockLines - 1) / kProbeBlockLines;
            tbb::parallel_for(uint64_t{0}, blocks, [&](uint64_t b) {
                const uint64_t begin = range[0] + b * kProbeBlockLines;
                probe(begin, std::min(range[1], begin + kProbeBlockLines));
            });
        } else {
            probe(range[0], range[1]);
        }
        PollAbandoned();
    }
}

void DiffTextLines::CompareBetweenSharedEnds(const SharedEnds& ends, bool numbered, ClassSequences& sequences,
                                             ScanProgressInfo& scan, BuildProgress& progress,
                                             const std::vector<uint32_t>& firstClasses,
                                             const std::vector<uint32_t>& secondClasses, int32_t diagLimit) {
    LineChunkList& firstLines = lines[0];
    LineChunkList& secondLines = lines[1];
    const uint64_t sizes[2] = {firstLines.Size(), secondLines.Size()};
    const uint64_t head = ends.head;
    const uint64_t tail = ends.tail;
    const DirectLineEquality equal(lines, preparedLines, optionFlags, NeedsMaskedLines());
    // The shared lines are matched, as the search's common start and end over every line would match
    // them.
    progress.AddSilently(2 * (head + tail));
    // Per file, the lines that may be changed: [low, high).
    uint64_t low[2] = {head, head};
    uint64_t high[2] = {sizes[0] - tail, sizes[1] - tail};

    PollAbandoned();
    const std::vector<uint32_t>& x = sequences.classes[0];
    const std::vector<uint32_t>& y = sequences.classes[1];
    const uint64_t n = x.size();
    const uint64_t m = y.size();
    uint64_t common = 0;
    while (common < n && common < m && x[common] == y[common]) {
        ++common;
    }
    if ((common == n) != (common == m)) {
        // One side's lines are the start of the other's. Over every line the search's common start goes
        // on past them into the shared end, matching its lines with the rest of the longer side's and
        // then with the longer side's own shared end; the rest of that side, moved down as far as this
        // matching went, is what remains unmatched.
        const int longer = common == n ? 1 : 0;
        const int shorter = 1 - longer;
        const uint64_t rest = (longer == 1 ? m : n) - common;
        const std::vector<uint32_t>& numbers = sequences.lineNumbers[longer];
        const uint64_t longerEnd = sizes[longer] - tail;
        auto lineAt = [&](uint64_t z) -> uint64_t {
            return z < rest ? numbers[common + z] : longerEnd + (z - rest);
        };
        uint64_t moved = 0;
        while (moved < tail && equal(shorter, sizes[shorter] - tail + moved, longer, lineAt(moved))) {
            ++moved;
            if (moved % 16384 == 0) {
                PollAbandoned();
            }
        }
        LineStateAccess marks(lines[static_cast<size_t>(longer)],
                              longer == 0 ? kFirstFileSlot : kSecondFileSlot);
        for (uint64_t z = moved; z < moved + rest; ++z) {
            marks.Set(lineAt(z), DiffConstants::Changed);
        }
        high[longer] = std::max(high[longer], lineAt(moved + rest - 1) + 1);
        progress.Advance(n + m);
    } else if (common < n) {
        scan.Reserve(0, static_cast<int64_t>(n), 0, static_cast<int64_t>(m));
        PollAbandoned();
        (parallelTasks ? MarkUnmatchedLinesParallel
                       : MarkUnmatchedLines)(0, static_cast<int32_t>(n), 0, static_cast<int32_t>(m),
                                             sequences, firstLines, secondLines, scan, progress, diagLimit);
    } else {
        progress.Advance(n + m);
    }
    PollAbandoned();
    sequences = ClassSequences();

    // The sliding walks from the first line changed in either file (all before it are unchanged in both,
    // so both walks would be there together) to the last changed line of the runs' file.
    {
        const ClassesAcrossEnds classes(firstClasses, head, numbered ? sizes[0] - tail : head, equal, 0);
        TrackedStates runs(firstLines, kFirstFileSlot);
        LineStateAccess other(secondLines, kSecondFileSlot);
        refinement::SlideWithin(0, sizes[0], 0, sizes[1], std::min(low[0], low[1]), high[0], classes, runs,
                                other);
        low[0] = std::min(low[0], runs.lowest);
        high[0] = std::max(high[0], runs.highest);
    }
    {
        const ClassesAcrossEnds classes(secondClasses, head, numbered ? sizes[1] - tail : head, equal, 1);
        TrackedStates runs(secondLines, kSecondFileSlot);
        LineStateAccess other(firstLines, kFirstFileSlot);
        refinement::SlideWithin(0, sizes[1], 0, sizes[0], std::min(low[0], low[1]), high[1], classes, runs,
                                other);
        low[1] = std::min(low[1], runs.lowest);
        high[1] = std::max(high[1], runs.highest);
    }
    const uint64_t segmentLines = sizes[0] + sizes[1];
    progress.Advance(segmentLines);
    // Before `start` and in the last `after` lines of both files every line is unchanged, and matched
    // line by line: the classification and the records are made for the lines between, then the
    // unchanged stretches are joined to them.
    const uint64_t start = std::min(low[0], low[1]);
    const uint64_t after = std::min(sizes[0] - high[0], sizes[1] - high[1]);
    ClassifyUnmatchedRuns(start, sizes[0] - after, start, sizes[1] - after, firstLines, secondLines);
    progress.Advance(segmentLines);

    ChangeList& records = changes[0];
    records.clear();
    if (records.capacity() < 100) {
        records.reserve(100);
    }
    if (start > 0) {
        records.emplace_back(0, 0, start, start, DiffConstants::Unchanged);
    }
    const ChangeRunCallback append = [&records](uint64_t firstStart, uint64_t secondStart, uint64_t firstEnd,
                                                uint64_t secondEnd, LineState kind) {
        if (kind == DiffConstants::Unchanged && !records.empty() &&
            records.back().GetBlockState() == DiffConstants::Unchanged) {
            records.back().count[0] += firstEnd - firstStart;
            records.back().count[1] += secondEnd - secondStart;
            return;
        }
        records.emplace_back(firstStart, secondStart, firstEnd - firstStart, secondEnd - secondStart, kind);
    };
    EmitChangeRuns(firstLines.IteratorAt(start), firstLines.IteratorAt(sizes[0] - after),
                   secondLines.IteratorAt(start), secondLines.IteratorAt(sizes[1] - after), append);
    if (after > 0) {
        append(sizes[0] - after, sizes[1] - after, sizes[0], sizes[1], DiffConstants::Unchanged);
    }
}

} // namespace ondrix::konfa::engine
