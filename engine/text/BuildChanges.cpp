// Building the change records and line states of a text comparison from the search's results.
#include "engine/ChangeBlockRefinement.h"
#include "engine/LineSearch.h"
#include "engine/SettingIds.h"
#include "engine/rules/RegularExpr.h"
#include "engine/text/DiffTextLines.h"
#include "engine/text/InlineComparison.h"
#include "engine/text/LinePairing.h"
#include "engine/text/TextEngineSettings.h"

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace ondrix::konfa::engine {

namespace {

// Slots of a line's state in a pair: the first file keeps it in stateAgainstNext, the second in
// stateAgainstPrevious.
constexpr int kFirstFileSlot = 1;
constexpr int kSecondFileSlot = 0;

// Below this many lines in a pair, its per-line passes run on the calling thread alone.
constexpr uint64_t kParallelLines = 1000;
// Below this many lines of a side, its compaction runs on one task.
constexpr uint64_t kParallelCompactionLines = 32768;

// The inline stage pairs change blocks on parallel tasks in batches of at most this many records or,
// once reached, this many paired lines; progress is reported after each batch.
constexpr size_t kInlineBatchRecords = 1024;
constexpr uint64_t kInlineBatchLines = 4096;

// Cost limit of the tolerant search's inexact ranges.
constexpr int64_t kTolerantCostLimit = 200;

// The segments between synchronisation points: body(firstStart, firstEnd, secondStart, secondEnd) for
// each point that differs from the previous one, then for the tail when it is not empty.
template <class Body>
void ForEachSegment(const SyncPointList& points, uint64_t firstCount, uint64_t secondCount, Body&& body) {
    uint64_t o = 0;
    uint64_t u = 0;
    for (const SyncPoint& point : points) {
        if (point.first == o && point.second == u) {
            continue;
        }
        body(o, point.first, u, point.second);
        o = point.first;
        u = point.second;
    }
    if (o != firstCount || u != secondCount) {
        body(o, firstCount, u, secondCount);
    }
}

void SwapPointMembers(SyncPointList& points) {
    for (SyncPoint& point : points) {
        std::swap(point.first, point.second);
    }
}

// Marks lines of the tolerant search: Changed on unmatched lines; polls cancellation, reports nothing.
class TolerantMarker {
public:
    TolerantMarker(LineChunkList& first, LineChunkList& second, const Abandonable& engine)
        : m_first(first, kFirstFileSlot), m_second(second, kSecondFileSlot), m_engine(engine) {}

    void MarkFirst(int32_t from, int32_t to) {
        for (int32_t x = from; x < to; ++x) {
            m_first.Set(static_cast<uint64_t>(x), DiffConstants::Changed);
        }
    }
    void MarkSecond(int32_t from, int32_t to) {
        for (int32_t y = from; y < to; ++y) {
            m_second.Set(static_cast<uint64_t>(y), DiffConstants::Changed);
        }
    }
    void Resolved(uint64_t) { m_engine.PollAbandoned(); }

private:
    LineStateAccess m_first;
    LineStateAccess m_second;
    const Abandonable& m_engine;
};

// Sets one state field of every line of a list.
void SetAllStates(LineChunkList& lines, int slot, LineState state) {
    LineStateAccess access(lines, slot);
    for (uint64_t i = 0; i < lines.Size(); ++i) {
        access.Set(i, state);
    }
}

} // namespace

void DiffTextLines::SetUserSyncPoints(int pair, const SyncPointList& list) {
    SyncPointList& target = options->userSyncPoints.at(static_cast<size_t>(pair));
    if (&list != &target) {
        target = list;
    }
    std::sort(target.begin(), target.end());
}

void DiffTextLines::ResetSyncPoints() {
    options->syncPoints = options->userSyncPoints;
}

SyncPointList DiffTextLines::GetSyncPoints(int pair) const {
    SyncPointList points = options->syncPoints.at(static_cast<size_t>(pair));
    const uint64_t firstCount = lines[static_cast<size_t>(pair)].Size();
    const uint64_t secondCount = lines[static_cast<size_t>(pair) + 1].Size();
    for (SyncPoint& point : points) {
        point.first = std::min(point.first, firstCount);
        point.second = std::min(point.second, secondCount);
    }
    std::sort(points.begin(), points.end());
    // A point crosses another when it has the smaller first member and the larger second member; both
    // go. Points are grouped by first member: the largest second member of the groups before a point
    // and the smallest of the groups after it tell whether it crosses anything.
    const size_t n = points.size();
    std::vector<uint64_t> maxBefore(n, 0);
    std::vector<uint64_t> minAfter(n, std::numeric_limits<uint64_t>::max());
    uint64_t running = 0;
    bool any = false;
    for (size_t i = 0; i < n;) {
        size_t end = i;
        while (end < n && points[end].first == points[i].first) {
            ++end;
        }
        for (size_t k = i; k < end; ++k) {
            maxBefore[k] = any ? running : 0;
        }
        for (size_t k = i; k < end; ++k) {
            running = std::max(running, points[k].second);
        }
        any = true;
        i = end;
    }
    uint64_t lowest = std::numeric_limits<uint64_t>::max();
    for (size_t i = n; i > 0;) {
        size_t begin = i;
        while (begin > 0 && points[begin - 1].first == points[i - 1].first) {
            --begin;
        }
        for (size_t k = begin; k < i; ++k) {
            minAfter[k] = lowest;
        }
        for (size_t k = begin; k < i; ++k) {
            lowest = std::min(lowest, points[k].second);
        }
        i = begin;
    }
    SyncPointList kept;
    kept.reserve(n);
    for (size_t k = 0; k < n; ++k) {
        const bool crossesEarlier = maxBefore[k] > points[k].second;
        const bool crossesLater = minAfter[k] < points[k].second;
        if (!crossesEarlier && !crossesLater) {
            kept.push_back(points[k]);
        }
    }
    return kept;
}

void DiffTextLines::SwapLineSlots() {
    auto swapChunks = [](LineChunkList& list, int slot, size_t first, size_t end) {
        for (size_t e = first; e < end; ++e) {
            auto& chunk = *list.entries[e].chunk;
            for (uint64_t k = 0; k < chunk.Size(); ++k) {
                chunk[k].SwapNeighbourSlots(slot);
            }
        }
    };
    for (int f = 1; f <= 2; ++f) {
        LineChunkList& list = lines[static_cast<size_t>(f)];
        const int slot = f == 1 ? 1 : 0;
        if (parallelTasks && list.Size() >= kParallelLines) {
            tbb::parallel_for(tbb::blocked_range<size_t>(0, list.entries.size()),
                              [&](const tbb::blocked_range<size_t>& range) {
                                  swapChunks(list, slot, range.begin(), range.end());
                              });
        } else {
            swapChunks(list, slot, 0, list.entries.size());
        }
    }
}

void DiffTextLines::SwapFiles12(LineClassNumbers* classNumbers) {
    std::swap(lines[1], lines[2]);
    std::swap(preparedLines[1], preparedLines[2]);
    if (classNumbers) {
        std::swap((*classNumbers)[1], (*classNumbers)[2]);
    }
}

void DiffTextLines::BuildChanges(LineClassNumbers& classNumbers, const LineClassTable& table,
                                 bool linesAsRead) {
    const int32_t diagLimit = ReadIntegerSetting(longsetting::kDiagLimit);
    // What the numbering left out holds for this run alone.
    const SharedEnds leftOut = MayLeaveSharedEndsOut() ? m_leftOut : SharedEnds{};
    // Lines without classes: those between the shared ends of the file that has any are all changed.
    const bool middleAlone = m_middleAlone && leftOut.head + leftOut.tail != 0;
    m_leftOut = {};
    m_middleAlone = false;
    ResetSyncPoints();
    std::array<SyncPointList, 2> points = {GetSyncPoints(0), GetSyncPoints(1)};
    blockLimitExceeded = false;
    largestBlockProduct = 0;
    for (int f = 0; f < 3; ++f) {
        if (classNumbers[f].size() != lines[f].Size() && !middleAlone) {
            throw std::logic_error("class numbers do not match the lines");
        }
    }
    BuildProgress progress(*this, 4 * (lines[0].Size() + 2 * lines[1].Size() + lines[2].Size()));
    ScanProgressInfo scan;
    for (int p = 0; p < 2; ++p) {
        SyncPointList& pairPoints = points[p];
        if (p == 1 && lines[2].Empty() && pairPoints.empty()) {
            BuildPairAgainstEmptyFile(progress, linesAsRead);
            break;
        }
        if (p == 1) {
            SwapFiles12(&classNumbers);
            SwapLineSlots();
            SwapPointMembers(pairPoints);
        }
        LineChunkList& firstLines = lines[p];
        LineChunkList& secondLines = lines[p + 1];
        const std::vector<uint32_t>& firstClasses = classNumbers[p];
        const std::vector<uint32_t>& secondClasses = classNumbers[p + 1];
        // The class table's file sets name files, not positions: pair 1 is files 1 and 2 either way.
        const uint8_t pairFiles = static_cast<uint8_t>(p == 0 ? 0x3 : 0x6);

        // Lines of the shared ends left out of the comparison are unchanged: only the lines between
        // them, [from, side size - tail), are compacted and searched.
        const bool leaveOut = p == 0 && leftOut.head + leftOut.tail != 0;
        const uint64_t from = leaveOut ? leftOut.head : 0;
        const uint64_t tail = leaveOut ? leftOut.tail : 0;
        // Lines as read are Unchanged already: those left out keep their states.
        const bool markLeftOut = !linesAsRead || p != 0;

        // Compaction: lines whose content the other file lacks are changed without a search. The two
        // sides are independent.
        ClassSequences sequences;
        uint64_t unmatched[2] = {0, 0};
        auto compact = [&](int side) {
            LineChunkList& sideLines = side == 0 ? firstLines : secondLines;
            const std::vector<uint32_t>& sideClasses = side == 0 ? firstClasses : secondClasses;
            const unsigned shift = side == 0 ? 4 : 2;
            if (sideLines.Size() >= static_cast<uint64_t>(kMaxSearchLength)) {
                throw std::length_error("too many lines to compare");
            }
            const uint64_t to = sideLines.Size() - tail;
            std::vector<uint32_t>& classes = sequences.classes[side];
            std::vector<uint32_t>& numbers = sequences.lineNumbers[side];
            classes.resize(to - from);
            numbers.resize(to - from);
            // The part of a chunk's lines [begin, end) that takes part.
            auto partOf = [&](const auto& entry) {
                const uint64_t size = entry.chunk->Size();
                return std::pair<uint64_t, uint64_t>(
                    std::clamp(from, entry.firstIndex, entry.firstIndex + size) - entry.firstIndex,
                    std::clamp(to, entry.firstIndex, entry.firstIndex + size) - entry.firstIndex);
            };
            // Marks a chunk's lines and writes the ones that take part from `taken` on; their count.
            auto compactChunk = [&](size_t e, size_t taken) {
                const auto& entry = sideLines.entries[e];
                auto& chunk = *entry.chunk;
                const uint64_t size = chunk.Size();
                const auto [begin, end] = partOf(entry);
                const size_t first = taken;
                auto setState = [&chunk, shift](uint64_t k, unsigned state) {
                    uint16_t& flags = chunk[k].flags;
                    flags = static_cast<uint16_t>((flags & ~(3u << shift)) | (state << shift));
                };
                for (uint64_t k = 0; k < begin && markLeftOut; ++k) {
                    setState(k, DiffConstants::Unchanged);
                }
                for (uint64_t k = begin; k < end; ++k) {
                    if (middleAlone) {
                        setState(k, DiffConstants::Changed);
                        continue;
                    }
                    const uint32_t lineClass = sideClasses[entry.firstIndex + k];
                    unsigned state = DiffConstants::Unchanged;
                    if ((table.files[lineClass] & pairFiles) == pairFiles) {
                        classes[taken] = lineClass;
                        numbers[taken] = static_cast<uint32_t>(entry.firstIndex + k);
                        ++taken;
                    } else {
                        state = DiffConstants::Changed;
                    }
                    setState(k, state);
                }
                for (uint64_t k = end; k < size && markLeftOut; ++k) {
                    setState(k, DiffConstants::Unchanged);
                }
                return taken - first;
            };
            const size_t entries = sideLines.entries.size();
            size_t taken = 0;
            if (parallelTasks && sideLines.Size() >= kParallelCompactionLines && entries > 1) {
                // The participating lines of each chunk are counted on parallel tasks; then each chunk
                // writes them at its place in the sequence, again in parallel.
                std::vector<size_t> offsets(entries + 1, 0);
                tbb::parallel_for(size_t{0}, entries, [&](size_t e) {
                    size_t count = 0;
                    const auto& entry = sideLines.entries[e];
                    const auto [begin, end] = partOf(entry);
                    for (uint64_t k = begin; k < end && !middleAlone; ++k) {
                        count += (table.files[sideClasses[entry.firstIndex + k]] & pairFiles) == pairFiles;
                    }
                    offsets[e + 1] = count;
                });
                for (size_t e = 0; e < entries; ++e) {
                    offsets[e + 1] += offsets[e];
                }
                tbb::parallel_for(size_t{0}, entries, [&](size_t e) { compactChunk(e, offsets[e]); });
                taken = offsets[entries];
            } else {
                for (size_t e = 0; e < entries; ++e) {
                    taken += compactChunk(e, taken);
                }
            }
            classes.resize(taken);
            numbers.resize(taken);
            unmatched[side] = (to - from) - taken;
        };
        PollAbandoned();
        if (parallelTasks && firstLines.Size() + secondLines.Size() >= kParallelLines) {
            tbb::parallel_invoke([&] { compact(0); }, [&] { compact(1); });
        } else {
            compact(0);
            PollAbandoned();
            compact(1);
        }
        progress.AddSilently(unmatched[0] + unmatched[1]);
        if (leaveOut) {
            CompareBetweenSharedEnds(leftOut, !middleAlone, sequences, scan, progress, firstClasses,
                                     secondClasses, diagLimit);
            RunInlineComparisons(
                p, changes[p], [&progress](uint64_t count) { progress.Advance(count); }, linesAsRead);
            continue;
        }

        PollAbandoned();
        // The points in sequence positions: the participating lines before each member.
        SyncPointList mapped;
        mapped.reserve(pairPoints.size());
        for (const SyncPoint& point : pairPoints) {
            auto before = [](const std::vector<uint32_t>& numbers, uint64_t line) {
                return static_cast<uint64_t>(std::lower_bound(numbers.begin(), numbers.end(), line) -
                                             numbers.begin());
            };
            mapped.emplace_back(before(sequences.lineNumbers[0], point.first),
                                before(sequences.lineNumbers[1], point.second));
        }
        const int64_t n = static_cast<int64_t>(sequences.classes[0].size());
        const int64_t m = static_cast<int64_t>(sequences.classes[1].size());
        scan.Reserve(0, n, 0, m);
        PollAbandoned();

        ForEachSegment(mapped, static_cast<uint64_t>(n), static_cast<uint64_t>(m),
                       [&](uint64_t g, uint64_t l, uint64_t h, uint64_t d) {
                           (parallelTasks ? MarkUnmatchedLinesParallel : MarkUnmatchedLines)(
                               static_cast<int32_t>(g), static_cast<int32_t>(l), static_cast<int32_t>(h),
                               static_cast<int32_t>(d), sequences, firstLines, secondLines, scan, progress,
                               diagLimit);
                       });
        PollAbandoned();
        sequences = ClassSequences();

        ForEachSegment(pairPoints, firstLines.Size(), secondLines.Size(),
                       [&](uint64_t o, uint64_t v, uint64_t u, uint64_t w) {
                           SlideChangeBoundaries(o, v, u, w, firstClasses, firstLines, secondLines);
                           SlideChangeBoundaries(u, w, o, v, secondClasses, secondLines, firstLines, true);
                           if ((optionFlags & TextOptionCoalesceCloseChanges) != 0) {
                               CoalesceChangeBlocks(o, v, u, w, firstLines, secondLines, 1, firstClasses,
                                                    secondClasses);
                           }
                           const uint64_t segmentLines = (v - o) + (w - u);
                           progress.Advance(segmentLines);
                           ClassifyUnmatchedRuns(o, v, u, w, firstLines, secondLines);
                           progress.Advance(segmentLines);
                       });

        BuildChangeRecords(p, pairPoints);
        RunInlineComparisons(
            p, changes[p], [&progress](uint64_t count) { progress.Advance(count); }, linesAsRead && p == 0);

        if (p == 1) {
            SwapFiles12(&classNumbers);
            SwapSecondPairSides();
            SwapLineSlots();
            SwapPointMembers(pairPoints);
        }
    }
    PollAbandoned();
    ReleasePreparedLines();
    PollAbandoned();
    IgnoreMatchingChanges(options->ignoreChangesExpression);
}

// Pair 1 of a two-file comparison: file 2 is empty, so the computation with file 2 first ends with
// every line of file 1 Inserted (its stateAgainstNext), no inline spans against file 2, and one Removed
// record over file 1. This gives those results and the same progress steps without the passes; lines as
// read already have them.
void DiffTextLines::BuildPairAgainstEmptyFile(BuildProgress& progress, bool linesAsRead) {
    PollAbandoned();
    LineChunkList& middle = lines[1];
    auto mark = [&middle](size_t first, size_t end) {
        for (size_t e = first; e < end; ++e) {
            auto& chunk = *middle.entries[e].chunk;
            for (uint64_t k = 0; k < chunk.Size(); ++k) {
                Line& line = chunk[k];
                line.SetStateAgainstNext(DiffConstants::Inserted);
                line.ResetSpans(1);
            }
        }
    };
    if (linesAsRead) {
        // nothing to mark
    } else if (parallelTasks && middle.Size() >= kParallelLines) {
        tbb::parallel_for(tbb::blocked_range<size_t>(0, middle.entries.size()),
                          [&](const tbb::blocked_range<size_t>& range) { mark(range.begin(), range.end()); });
    } else {
        mark(0, middle.entries.size());
    }
    const uint64_t count = middle.Size();
    ChangeList& records = changes[1];
    records.clear();
    if (records.capacity() < 100) {
        records.reserve(100);
    }
    if (count != 0) {
        // Compaction, the two steps of the segment, the one record of the inline stage.
        progress.AddSilently(count);
        progress.Advance(count);
        progress.Advance(count);
        records.emplace_back(0, 0, count, 0, DiffConstants::Removed);
        progress.Advance(count);
    }
}

void DiffTextLines::BuildChangeRecords(int pair, const SyncPointList& points) {
    ChangeList& records = changes.at(static_cast<size_t>(pair));
    records.clear();
    if (records.capacity() < 100) {
        records.reserve(100);
    }
    LineChunkList& first = lines[static_cast<size_t>(pair)];
    LineChunkList& second = lines[static_cast<size_t>(pair) + 1];
    const ChangeRunCallback append = [&records](uint64_t firstStart, uint64_t secondStart, uint64_t firstEnd,
                                                uint64_t secondEnd, LineState kind) {
        records.emplace_back(firstStart, secondStart, firstEnd - firstStart, secondEnd - secondStart, kind);
    };
    ForEachSegment(points, first.Size(), second.Size(), [&](uint64_t o, uint64_t v, uint64_t u, uint64_t w) {
        EmitChangeRuns(first.IteratorAt(o), first.IteratorAt(v), second.IteratorAt(u), second.IteratorAt(w),
                       append);
    });
}

namespace {

// What the inline stage reads of the engine for pair p, in the computing orientation (the first file at
// position p, the second at p + 1).
InlineComparisonContext MakeInlineContext(DiffTextLines& engine, int pair) {
    const size_t first = static_cast<size_t>(pair);
    const size_t second = first + 1;
    InlineComparisonContext context;
    context.optionFlags = engine.optionFlags;
    context.numericTolerance = engine.numericTolerance;
    context.costThreshold = engine.options->costThreshold;
    context.blockSizeThreshold = engine.options->blockSizeThreshold;
    context.windowSize = engine.options->windowSize;
    context.ignoreExpressions = engine.options->ignoreExpressions;
    context.pairingExpressions = engine.options->pairingExpressions;
    context.columnRanges = &engine.options->columnRanges;
    context.lines = {&engine.lines[first], &engine.lines[second]};
    // Without prepared lines (matching needed no masks) the display masks are built per line pair.
    context.preparedLines = {engine.preparedLines[first].empty() ? nullptr : &engine.preparedLines[first],
                             engine.preparedLines[second].empty() ? nullptr : &engine.preparedLines[second]};
    context.engine = &engine;
    context.parallelScoring = engine.parallelTasks;
    return context;
}

} // namespace

void DiffTextLines::RunInlineComparisons(int pair, ChangeList& records,
                                         const std::function<void(uint64_t)>& progress, bool noSpans) {
    const bool inlineOn =
        (optionFlags & (TextOptionSimpleInlineChanges | TextOptionDetailedInlineChanges)) != 0;
    const bool breakBlocks = ReadIntegerSetting(longsetting::kBreakChangeBlocks) != 0;
    InlineComparisonContext context = MakeInlineContext(*this, pair);
    LineChunkList& firstLines = lines[static_cast<size_t>(pair)];
    LineChunkList& secondLines = lines[static_cast<size_t>(pair) + 1];
    // Whether the record is paired line by line; a record that is not has its lines set to its state.
    auto pairs = [inlineOn](const ChangeRecord& record) {
        return inlineOn && record.GetReportState() == DiffConstants::Changed;
    };
    // The inline stage of one record: its sub-records, when it is paired, go to subRecords.
    auto settle = [&pairs, noSpans](InlineComparisonContext& recordContext, LineStateAccess& first,
                                    LineStateAccess& second, const ChangeRecord& record,
                                    ChangeList& subRecords) {
        if (!pairs(record)) {
            const LineState state = record.GetBlockState();
            // The lines of an unchanged record are unchanged on both sides: without spans they are settled.
            if (noSpans && state == DiffConstants::Unchanged) {
                return;
            }
            for (uint64_t i = 0; i < record.count[0]; ++i) {
                Line& line = first.LineAt(record.start[0] + i);
                if (line.GetSpans(kFirstFileSlot) || line.GetState(kFirstFileSlot) != state) {
                    line.SetInlineState(kFirstFileSlot, state);
                }
            }
            for (uint64_t j = 0; j < record.count[1]; ++j) {
                Line& line = second.LineAt(record.start[1] + j);
                if (line.GetSpans(kSecondFileSlot) || line.GetState(kSecondFileSlot) != state) {
                    line.SetInlineState(kSecondFileSlot, state);
                }
            }
            return;
        }
        subRecords.clear();
        PairChangeBlock(recordContext, record.start[0], record.start[0] + record.count[0], record.start[1],
                        record.start[1] + record.count[1], subRecords);
    };
    // With BreakChangeBlocks, each paired block's record gives way to its sub-records; the new list is
    // built alongside rather than by inserting into the walked one.
    ChangeList broken;
    auto finish = [&](const ChangeRecord& record, ChangeList& subRecords) {
        if (breakBlocks) {
            if (!pairs(record)) {
                broken.push_back(record);
            } else {
                if (subRecords.size() > 1) {
                    JoinSubRecords(pair, subRecords);
                }
                broken.insert(broken.end(), subRecords.begin(), subRecords.end());
            }
        }
        if (progress) {
            progress(record.count[0] + record.count[1]);
        }
    };
    // Each block's pairing reads and writes only its own lines, so blocks are paired on parallel tasks,
    // a batch at a time, and their sub-records joined and reported in order. Expression searches record
    // the first reason one gave up, which must not depend on the order of the blocks: with expressions,
    // or without parallel tasks, the blocks are paired one after the other.
    const bool expressions = (context.ignoreExpressions && !context.ignoreExpressions->empty()) ||
                             (context.pairingExpressions && !context.pairingExpressions->empty());
    if (inlineOn && context.parallelScoring && !expressions) {
        tbb::enumerable_thread_specific<InlineComparisonContext> contexts(context);
        std::vector<ChangeList> subRecords;
        size_t r = 0;
        while (r < records.size()) {
            PollAbandoned();
            // A batch ends after kInlineBatchLines paired lines or kInlineBatchRecords records, so that
            // progress is reported as the stage goes.
            size_t end = r;
            uint64_t pairedLines = 0;
            while (end < records.size() && end - r < kInlineBatchRecords && pairedLines < kInlineBatchLines) {
                if (pairs(records[end])) {
                    pairedLines += records[end].count[0] + records[end].count[1];
                }
                ++end;
            }
            subRecords.resize(end - r);
            tbb::parallel_for(tbb::blocked_range<size_t>(r, end),
                              [&](const tbb::blocked_range<size_t>& range) {
                                  InlineComparisonContext& local = contexts.local();
                                  LineStateAccess first(firstLines, kFirstFileSlot);
                                  LineStateAccess second(secondLines, kSecondFileSlot);
                                  for (size_t k = range.begin(); k != range.end(); ++k) {
                                      settle(local, first, second, records[k], subRecords[k - r]);
                                  }
                              });
            for (size_t k = r; k < end; ++k) {
                finish(records[k], subRecords[k - r]);
            }
            r = end;
        }
        for (const InlineComparisonContext& local : contexts) {
            context.blockLimitExceeded = context.blockLimitExceeded || local.blockLimitExceeded;
            context.largestBlockProduct = std::max(context.largestBlockProduct, local.largestBlockProduct);
        }
    } else {
        LineStateAccess first(firstLines, kFirstFileSlot);
        LineStateAccess second(secondLines, kSecondFileSlot);
        ChangeList subRecords;
        for (size_t r = 0; r < records.size(); ++r) {
            PollAbandoned();
            const ChangeRecord record = records[r];
            settle(context, first, second, record, subRecords);
            finish(record, subRecords);
        }
    }
    if (breakBlocks) {
        records.swap(broken);
    }
    blockLimitExceeded = blockLimitExceeded || context.blockLimitExceeded;
    largestBlockProduct = std::max(largestBlockProduct, context.largestBlockProduct);
}

void DiffTextLines::JoinSubRecords(int pair, ChangeList& list) {
    if (list.empty()) {
        return;
    }
    auto oneSided = [](LineState state) {
        return state == DiffConstants::Inserted || state == DiffConstants::Removed;
    };
    size_t kept = 0;
    for (size_t r = 1; r < list.size(); ++r) {
        ChangeRecord& retained = list[kept];
        const ChangeRecord& current = list[r];
        if (oneSided(retained.GetBlockState()) && retained.GetBlockState() == current.GetBlockState()) {
            for (int side = 0; side < 2; ++side) {
                retained.count[side] = current.start[side] + current.count[side] - retained.start[side];
            }
        } else {
            list[++kept] = current;
        }
    }
    list.resize(kept + 1);
    LineStateAccess first(lines[static_cast<size_t>(pair)], kFirstFileSlot);
    LineStateAccess second(lines[static_cast<size_t>(pair) + 1], kSecondFileSlot);
    for (const ChangeRecord& record : list) {
        const LineState state = record.GetBlockState();
        if (!oneSided(state)) {
            continue;
        }
        for (uint64_t i = 0; i < record.count[0]; ++i) {
            first.Set(record.start[0] + i, state);
        }
        for (uint64_t j = 0; j < record.count[1]; ++j) {
            second.Set(record.start[1] + j, state);
        }
    }
}

void DiffTextLines::IgnoreMatchingChanges(const std::u16string& text) {
    if (text.empty()) {
        return;
    }
    try {
        uint32_t syntax = RegexSyntaxPerl;
        if ((optionFlags & TextOptionIgnoreCase) != 0) {
            syntax |= RegexCaseInsensitive;
        }
        const RegularExpr expression(text.c_str(), syntax);
        for (int p = 0; p < 2; ++p) {
            for (int side = 0; side < 2; ++side) {
                PollAbandoned();
                const int f = p + side;
                const int slot = side == 0 ? kFirstFileSlot : kSecondFileSlot;
                for (Line& line : lines[f]) {
                    if (line.GetState(slot) == DiffConstants::Unchanged) {
                        continue;
                    }
                    const char16_t* start = line.text.data();
                    if (!expression.Matches(start, start + line.GetContentLength())) {
                        continue;
                    }
                    line.SetState(slot, DiffConstants::Unchanged);
                    if (f < 2) {
                        line.SetInlineState(1, DiffConstants::Unchanged);
                    }
                    if (f > 0) {
                        line.SetInlineState(0, DiffConstants::Unchanged);
                    }
                }
                RepairRecords(p);
            }
        }
    } catch (const BadExpression&) {
        // A filter that cannot run shows every change; what it changed so far stays.
    }
}

// After the filter: blocks whose lines all became Unchanged show Unchanged, and a fully ignored
// changed block of equal counts merges with its unchanged neighbours.
void DiffTextLines::RepairRecords(int pair) {
    ChangeList& records = changes.at(static_cast<size_t>(pair));
    LineStateAccess first(lines[static_cast<size_t>(pair)], kFirstFileSlot);
    LineStateAccess second(lines[static_cast<size_t>(pair) + 1], kSecondFileSlot);
    auto hasChangedLine = [&](const ChangeRecord& record) {
        for (uint64_t i = 0; i < record.count[0]; ++i) {
            if (first.IsChanged(record.start[0] + i)) {
                return true;
            }
        }
        for (uint64_t j = 0; j < record.count[1]; ++j) {
            if (second.IsChanged(record.start[1] + j)) {
                return true;
            }
        }
        return false;
    };
    size_t write = 0;
    for (size_t r = 0; r < records.size(); ++r) {
        ChangeRecord current = records[r];
        if (current.GetBlockState() == DiffConstants::Unchanged || hasChangedLine(current)) {
            records[write++] = current;
            continue;
        }
        current.SetReportState(DiffConstants::Unchanged);
        if (current.GetBlockState() == DiffConstants::Changed && current.count[0] == current.count[1]) {
            if (write > 0 && records[write - 1].GetBlockState() == DiffConstants::Unchanged) {
                const ChangeRecord previous = records[--write];
                for (int side = 0; side < 2; ++side) {
                    current.count[side] += current.start[side] - previous.start[side];
                    current.start[side] = previous.start[side];
                }
                current.SetBlockState(DiffConstants::Unchanged);
            }
            if (r + 1 < records.size() && records[r + 1].GetBlockState() == DiffConstants::Unchanged) {
                const ChangeRecord& next = records[r + 1];
                for (int side = 0; side < 2; ++side) {
                    current.count[side] = next.start[side] + next.count[side] - current.start[side];
                }
                current.SetBlockState(DiffConstants::Unchanged);
                ++r;
            }
        }
        records[write++] = current;
    }
    records.resize(write);
}

void DiffTextLines::CompareLinesTolerant() {
    numericTolerance = ReadFloatingPointSetting(doublesetting::kNumericTolerance) + 2.220446049250313e-14;
    ResetSyncPoints();
    std::array<SyncPointList, 2> points = {GetSyncPoints(0), GetSyncPoints(1)};
    blockLimitExceeded = false;
    largestBlockProduct = 0;
    for (int f = 0; f < 3; ++f) {
        if (preparedLines[f].size() != lines[f].Size()) {
            throw std::logic_error("prepared lines do not match the lines");
        }
    }
    ScanProgressInfo scan;
    for (int p = 0; p < 2; ++p) {
        SyncPointList& pairPoints = points[p];
        if (p == 1) {
            SwapFiles12(nullptr);
            SwapLineSlots();
            SwapPointMembers(pairPoints);
        }
        LineChunkList& firstLines = lines[p];
        LineChunkList& secondLines = lines[p + 1];
        SetAllStates(firstLines, kFirstFileSlot, DiffConstants::Unchanged);
        SetAllStates(secondLines, kSecondFileSlot, DiffConstants::Unchanged);
        const int64_t n = static_cast<int64_t>(firstLines.Size());
        const int64_t m = static_cast<int64_t>(secondLines.Size());
        scan.Reserve(0, n, 0, m);
        const std::vector<MaskedLine>& firstPrepared = preparedLines[p];
        const std::vector<MaskedLine>& secondPrepared = preparedLines[p + 1];
        const uint32_t flags = optionFlags;
        const double tolerance = numericTolerance;
        auto equal = [&](int32_t x, int32_t y) {
            return firstPrepared[static_cast<size_t>(x)].EqualsWithTolerance(
                secondPrepared[static_cast<size_t>(y)], flags, tolerance);
        };
        TolerantMarker marker(firstLines, secondLines, *this);
        ForEachSegment(pairPoints, firstLines.Size(), secondLines.Size(),
                       [&](uint64_t o, uint64_t v, uint64_t u, uint64_t w) {
                           MarkUnmatchedOf(static_cast<int32_t>(o), static_cast<int32_t>(v),
                                           static_cast<int32_t>(u), static_cast<int32_t>(w), equal, scan,
                                           kTolerantCostLimit, false, marker);
                           ClassifyUnmatchedRuns(o, v, u, w, firstLines, secondLines);
                       });
        BuildChangeRecords(p, pairPoints);
        RunInlineComparisons(p, changes[p], nullptr);
        if (p == 1) {
            SwapFiles12(nullptr);
            SwapSecondPairSides();
            SwapLineSlots();
            SwapPointMembers(pairPoints);
        }
    }
    ReleasePreparedLines();
    PollAbandoned();
    IgnoreMatchingChanges(options->ignoreChangesExpression);
}

} // namespace ondrix::konfa::engine
