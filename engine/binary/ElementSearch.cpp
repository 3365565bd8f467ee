// The element-level search of the binary engine.
#include "engine/binary/ElementSearch.h"

#include "engine/binary/SplitChain.h"

#include "foundation/MessageFormatter.h"
#include "foundation/StringIds.h"

#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace ondrix::konfa::engine {

namespace {

constexpr HRESULT kFileTooLarge = static_cast<HRESULT>(0x800700DFu); // ERROR_FILE_TOO_LARGE
constexpr uint8_t kMarked = DiffConstants::Changed;

// Equal elements at the start of both ranges, crossed in 64-bit positions before the search proper.
template <class T>
uint64_t EqualPrefix(const uint8_t* first, uint64_t x, const uint8_t* second, uint64_t y, uint64_t n) {
    if constexpr (std::is_integral_v<T>) {
        return EqualPrefixBytes(first + x * sizeof(T), second + y * sizeof(T), n * sizeof(T)) / sizeof(T);
    } else {
        uint64_t i = 0;
        while (i < n && ElementsEqual(LoadElement<T>(first, x + i), LoadElement<T>(second, y + i))) {
            ++i;
        }
        return i;
    }
}

template <class T>
uint64_t EqualSuffix(const uint8_t* first, uint64_t xEnd, const uint8_t* second, uint64_t yEnd, uint64_t n) {
    if constexpr (std::is_integral_v<T>) {
        return EqualSuffixBytes(first + xEnd * sizeof(T), second + yEnd * sizeof(T), n * sizeof(T)) /
               sizeof(T);
    } else {
        uint64_t i = 0;
        while (i < n &&
               ElementsEqual(LoadElement<T>(first, xEnd - 1 - i), LoadElement<T>(second, yEnd - 1 - i))) {
            ++i;
        }
        return i;
    }
}

// Sets states [from, to) to the value and marks their blocks written. A long stretch (a file against an
// empty one, a long differing middle) of a StateVector becomes views of shared pages that hold the value
// (engine/binary/StateRoom.h): written one by one, nearly all of its time was the system providing the
// memory, and the view of two files never reads the states of the second against the missing third.
// Other memory is written, a long stretch on several tasks. (Large pages would save most of the
// providing too, but where memory is fragmented the system first compacts it, which took seconds on a
// busy machine.)
void FillStates(const BinaryEngine::PairSearch& search, uint8_t* states, size_t roomBytes,
                WrittenBlocks* written, uint64_t from, uint64_t to, uint8_t value, bool mayFork = true) {
    if (from >= to) {
        return;
    }
    if (written) {
        written->MarkRange(from, to);
    }
    if (roomBytes != 0) {
        FillStateRoom(states, roomBytes, static_cast<size_t>(from), static_cast<size_t>(to), value);
        return;
    }
    constexpr uint64_t kSlice = uint64_t{4} << 20;
    if (!search.parallel || !mayFork || to - from < 4 * kSlice) {
        std::memset(states + from, value, static_cast<size_t>(to - from));
        return;
    }
    tbb::parallel_for(uint64_t{0}, (to - from + kSlice - 1) / kSlice, [=](uint64_t slice) {
        const uint64_t start = from + slice * kSlice;
        std::memset(states + start, value, static_cast<size_t>(std::min(to, start + kSlice) - start));
    });
}

// Exact ranges of more elements than this (both sides) that the search leaves pending are searched by
// tasks of their own when the engine may use several threads.
constexpr int64_t kTaskRangeElements = 256;
// The diagonal vectors that such tasks may hold at one time, in bytes. Vectors this large are mappings of
// their own whose pages come into memory only where a search goes (a few around each range's middle
// diagonals for scattered changes), so the bound is on what they could take, not on what they take.
constexpr int64_t kTaskScanBytes = int64_t{1} << 30;
// A task whose vectors are at most this large keeps them for the thread's next task; a larger one has
// vectors of its own, given back when it ends, so that no thread keeps more than this many bytes of them
// between tasks.
constexpr int64_t kKeptScanBytes = int64_t{64} << 20;

// What the tasks of one range's search share. Marks go into the state vectors under the lock, never
// forking there (a thread waiting for its fork could take up a task that waits for the lock).
template <class T> struct RangeTasks {
    RangeTasks(BinaryEngine::PairSearch& search, const ElementEqual<T>& equal, uint64_t xBase, uint64_t yBase)
        : search(search), equal(equal), xBase(xBase), yBase(yBase) {}

    BinaryEngine::PairSearch& search;
    ElementEqual<T> equal;
    uint64_t xBase;
    uint64_t yBase;
    // The exact ranges take three quarters of the threads: the chain of costly splits, which bounds the
    // whole search, runs on half of them (each direction's crew, SplitBands) and waits at every meeting
    // of its bands for the slowest, and a pool's idle workers looking for the next task (many small ones
    // come one after another) took whole cores from it.
    tbb::task_arena arena{std::max(2, tbb::this_task_arena::max_concurrency() * 3 / 4), 1};
    tbb::task_group group;

    template <class Work> void Run(Work&& work) {
        arena.execute([&] { group.run(std::forward<Work>(work)); });
    }
    void Wait() {
        arena.execute([&] { group.wait(); });
    }
    std::mutex marksLock;
    // The diagonal vectors of the tasks up to kKeptScanBytes, one pair per thread that runs them, kept
    // from task to task: a search sets every entry it reads, and mapping and unmapping a vector per task
    // made the system stop every thread of the process to forget the pages.
    tbb::enumerable_thread_specific<ScanProgressInfo> scans;
    // What the tasks of each thread know about long snakes: begun as a copy of what the pair's memory
    // knew when the thread took its first task (the long stretches the first splits crossed), then what
    // its own tasks learn. Facts about the pair's elements, true for any of its ranges.
    tbb::enumerable_thread_specific<std::unique_ptr<SnakeMemory>> memories;
    std::atomic<uint64_t> resolved{0};
    std::atomic<int64_t> scanBytes{0};

    void Mark(bool first, int32_t from, int32_t to) {
        if (first) {
            FillStates(search, search.firstStates, search.firstRoomBytes, search.firstWritten,
                       xBase + static_cast<uint64_t>(from), xBase + static_cast<uint64_t>(to), kMarked,
                       false);
        } else {
            FillStates(search, search.secondStates, search.secondRoomBytes, search.secondWritten,
                       yBase + static_cast<uint64_t>(from), yBase + static_cast<uint64_t>(to), kMarked,
                       false);
        }
    }
};

template <class T> bool OffloadRange(RangeTasks<T>& shared, const RangeTask& task);

// The marks of one task: kept until the task is done, then written under the lock. Large exact ranges
// it leaves pending go to tasks of their own too.
template <class T> struct TaskMarks {
    RangeTasks<T>& tasks;
    struct Span {
        bool first;
        int32_t from;
        int32_t to;
    };
    std::vector<Span> spans;
    uint64_t resolved = 0;

    void MarkFirst(int32_t from, int32_t to) { spans.push_back({true, from, to}); }
    void MarkSecond(int32_t from, int32_t to) { spans.push_back({false, from, to}); }
    void Resolved(uint64_t count) {
        resolved += count;
        tasks.search.engine->PollAbandoned();
    }
    void Finish() {
        {
            std::lock_guard lock(tasks.marksLock);
            for (const Span& span : spans) {
                tasks.Mark(span.first, span.from, span.to);
            }
        }
        tasks.resolved.fetch_add(resolved);
    }
    bool Offload(const RangeTask& task) { return OffloadRange(tasks, task); }
};

// Hands a large exact range to a task of its own (false: not taken).
template <class T> bool OffloadRange(RangeTasks<T>& shared, const RangeTask& task) {
    if (task.exact == 0) {
        return false;
    }
    const int64_t elements =
        static_cast<int64_t>(task.xEnd - task.xStart) + static_cast<int64_t>(task.yEnd - task.yStart);
    if (elements < kTaskRangeElements) {
        return false;
    }
    const int64_t bytes = (elements + 3 + static_cast<int64_t>(ScanProgressInfo::kPadding)) * 2 *
                          static_cast<int64_t>(sizeof(int32_t));
    if (shared.scanBytes.fetch_add(bytes) + bytes > kTaskScanBytes) {
        shared.scanBytes.fetch_sub(bytes);
        return false;
    }
    shared.Run([&shared, task, bytes] {
        struct Release {
            RangeTasks<T>& shared;
            int64_t bytes;
            ~Release() { shared.scanBytes.fetch_sub(bytes); }
        } release{shared, bytes};
        std::optional<ScanProgressInfo> own;
        ScanProgressInfo& scan = bytes <= kKeptScanBytes ? shared.scans.local() : own.emplace();
        scan.Reserve(task.xStart, task.xEnd, task.yStart, task.yEnd);
        alignas(64) SearchPoll poll{shared.search.engine};
        ElementEqual<T> equal = shared.equal.OneWay();
        equal.poll = &poll;
        if (equal.memory) {
            std::unique_ptr<SnakeMemory>& memory = shared.memories.local();
            if (!memory) {
                memory = std::make_unique<SnakeMemory>();
                memory->CopyFrom(*equal.memory);
            }
            equal.memory = memory.get();
        }
        TaskMarks<T> marks{shared, {}, 0};
        MarkUnmatchedOf(task.xStart, task.xEnd, task.yStart, task.yEnd, equal, scan, shared.search.costLimit,
                        true, marks);
        marks.Finish();
    });
    return true;
}

// Receives the search's marks, in positions relative to the range it was given. With tasks, large exact
// ranges left pending go to tasks of their own: every range is searched the same way wherever it is, so
// the marks are the same. Progress is reported on this thread, with what the tasks have resolved.
template <class T> struct RangeMarks {
    BinaryEngine::PairSearch& search;
    uint64_t xBase;
    uint64_t yBase;
    RangeTasks<T>* tasks = nullptr;

    void MarkFirst(int32_t from, int32_t to) {
        if (tasks) {
            std::lock_guard lock(tasks->marksLock);
            tasks->Mark(true, from, to);
            return;
        }
        FillStates(search, search.firstStates, search.firstRoomBytes, search.firstWritten,
                   xBase + static_cast<uint64_t>(from), xBase + static_cast<uint64_t>(to), kMarked);
    }
    void MarkSecond(int32_t from, int32_t to) {
        if (tasks) {
            std::lock_guard lock(tasks->marksLock);
            tasks->Mark(false, from, to);
            return;
        }
        FillStates(search, search.secondStates, search.secondRoomBytes, search.secondWritten,
                   yBase + static_cast<uint64_t>(from), yBase + static_cast<uint64_t>(to), kMarked);
    }
    void Resolved(uint64_t count) { search.Resolved(count + (tasks ? tasks->resolved.exchange(0) : 0)); }
    bool Offload(const RangeTask& task) { return tasks && OffloadRange(*tasks, task); }
};

// Whether the chain of costly splits may take the first split of a range of n and m elements. A short
// forward probe shows how far the forward direction gets per round; when at that pace its costLimit + 1
// rounds would carry it past the range's middle, the two directions meet (the split is an ordinary one:
// scattered changes in long equal stretches), and the chain would give that split up only after both
// directions had run all their rounds, crossing most of both files for nothing. The probe decides no more
// than that: the records are those of the search with the chain or without it.
template <class T>
bool DirectionsMayStayApart(int32_t n, int32_t m, const ElementEqual<T>& equal, ScanProgressInfo& scan,
                            int64_t costLimit) {
    constexpr int64_t kProbeRounds = 64;
    if (costLimit <= 2 * kProbeRounds) {
        return true;
    }
    const HalfSplit probe = HalfOfSplit<true>(0, 0, n, m, equal, scan, kProbeRounds - 1);
    const double reached = probe.found ? static_cast<double>(probe.pointX) + probe.pointY
                                       : static_cast<double>(probe.startX) + probe.startY;
    const double perRound = reached / static_cast<double>(kProbeRounds);
    return perRound * static_cast<double>(costLimit + 1) < 0.5 * (static_cast<double>(n) + m);
}

// A distance in elements as a search position, at most the longest the search takes.
int32_t WordRoom(uint64_t elements) {
    return static_cast<int32_t>(std::min<uint64_t>(elements, static_cast<uint64_t>(kMaxSearchLength)));
}

} // namespace

template <class T>
void CompareElementRange(BinaryEngine::PairSearch& search, uint64_t xStart, uint64_t xEnd, uint64_t yStart,
                         uint64_t yEnd) {
    if (xStart == xEnd || yStart == yEnd) {
        // One side empty: every element of the other is one-sided; no pass can change that.
        const auto stored = [&search](uint8_t state) { return search.swapSides ? SwapSides(state) : state; };
        if (xStart < xEnd) {
            FillStates(search, search.firstStates, search.firstRoomBytes, search.firstWritten, xStart, xEnd,
                       stored(DiffConstants::Removed));
        } else if (yStart < yEnd) {
            FillStates(search, search.secondStates, search.secondRoomBytes, search.secondWritten, yStart,
                       yEnd, stored(DiffConstants::Inserted));
        }
        search.Resolved((xEnd - xStart) + (yEnd - yStart));
        return;
    }

    // 1. The search. Its positions are 32-bit and relative to what is left once the equal start and
    // end are taken off here in 64 bits, so files of any size compare as long as their differing middle
    // fits the search.
    const uint64_t prefix =
        EqualPrefix<T>(search.first, xStart, search.second, yStart, std::min(xEnd - xStart, yEnd - yStart));
    uint64_t xs = xStart + prefix;
    uint64_t ys = yStart + prefix;
    const uint64_t suffix =
        EqualSuffix<T>(search.first, xEnd, search.second, yEnd, std::min(xEnd - xs, yEnd - ys));
    const uint64_t xe = xEnd - suffix;
    const uint64_t ye = yEnd - suffix;
    search.Resolved(2 * (prefix + suffix));
    if (xs < xe || ys < ye) {
        if (xe - xs > static_cast<uint64_t>(kMaxSearchLength) ||
            ye - ys > static_cast<uint64_t>(kMaxSearchLength)) {
            // Too long a differing middle for the search: shown as one changed block, and said so.
            FillStates(search, search.firstStates, search.firstRoomBytes, search.firstWritten, xs, xe,
                       kMarked);
            FillStates(search, search.secondStates, search.secondRoomBytes, search.secondWritten, ys, ye,
                       kMarked);
            search.spanTooLarge = true;
            search.Resolved((xe - xs) + (ye - ys));
        } else {
            const int32_t n = static_cast<int32_t>(xe - xs);
            const int32_t m = static_cast<int32_t>(ye - ys);
            search.scan.Reserve(0, n, 0, m);
            PartnerThread partner;
            const ElementEqual<T> equal{search.first + xs * sizeof(T),
                                        search.second + ys * sizeof(T),
                                        &search.poll,
                                        IsSnakeMemoryEnabled() ? &search.memory : nullptr,
                                        xs,
                                        static_cast<int64_t>(xs) - static_cast<int64_t>(ys),
                                        WordRoom(search.firstCount - xs),
                                        WordRoom(search.secondCount - ys),
                                        WordRoom(xs),
                                        WordRoom(ys),
                                        search.parallel,
                                        search.parallel ? &partner : nullptr,
                                        IsSnakeMemoryEnabled() ? &search.backwardMemory : nullptr};
            std::optional<RangeTasks<T>> tasks;
            if (search.parallel) {
                tasks.emplace(search, equal, xs, ys);
            }
            RangeMarks<T> marks{search, xs, ys, tasks ? &*tasks : nullptr};
            try {
                // A long range past the cost limit: its chain of costly splits with the two directions
                // apart, then whatever is left as before.
                RangeTask rest{0, m, 0, n, 0};
                if (tasks && search.costLimit > 0 && IsSplitChainEnabled() &&
                    equal.BothWaysWorthIt(static_cast<int64_t>(n) + m, search.costLimit) &&
                    (!IsSplitPaceGuessEnabled() ||
                     DirectionsMayStayApart(n, m, equal.OneWay(), search.scan, search.costLimit))) {
                    const ElementEqual<T> forwardEqual = equal.OneWay();
                    alignas(64) SearchPoll backwardPoll{search.engine};
                    ElementEqual<T> backwardEqual = equal.OneWay();
                    backwardEqual.poll = &backwardPoll;
                    backwardEqual.memory = IsSnakeMemoryEnabled() ? &search.backwardMemory : nullptr;
                    const auto searchExact = [&](const RangeTask& task) {
                        ScanProgressInfo scan;
                        scan.Reserve(task.xStart, task.xEnd, task.yStart, task.yEnd);
                        MarkUnmatchedOf(task.xStart, task.xEnd, task.yStart, task.yEnd, forwardEqual, scan,
                                        search.costLimit, true, marks);
                    };
                    const int bands = GetSplitBands().threads;
                    BandCrew forwardCrew(bands);
                    BandCrew backwardCrew(bands);
                    rest = RunSplitChain(n, m, forwardEqual, backwardEqual, partner, search.scan,
                                         search.costLimit, marks, searchExact, &forwardCrew, &backwardCrew);
                }
                MarkUnmatchedOf(rest.xStart, rest.xEnd, rest.yStart, rest.yEnd, equal, search.scan,
                                search.costLimit, rest.exact != 0, marks);
            } catch (...) {
                // The tasks refer to this frame: they finish (or see the cancellation) before it goes.
                if (tasks) {
                    try {
                        tasks->Wait();
                    } catch (...) {
                    }
                }
                throw;
            }
            if (tasks) {
                tasks->Wait();
                search.Resolved(tasks->resolved.exchange(0));
            }
        }
    }

    // 2. to 4. The refinement passes over the whole range, elements standing in for class numbers.
    const ElementView<T> firstElements{search.first};
    const ElementView<T> secondElements{search.second};
    ElementStates firstStates{search.firstStates, search.firstWritten, search.swapSides};
    ElementStates secondStates{search.secondStates, search.secondWritten, search.swapSides};
    refinement::Slide(xStart, xEnd, yStart, yEnd, firstElements, firstStates, secondStates);
    refinement::Slide(yStart, yEnd, xStart, xEnd, secondElements, secondStates, firstStates);
    refinement::Coalesce(xStart, xEnd, yStart, yEnd, firstStates, secondStates, 3, firstElements,
                         secondElements);
    refinement::Classify(xStart, xEnd, yStart, yEnd, firstStates, secondStates);
}

namespace {
std::atomic<bool> snakeMemoryEnabled{true};
std::mutex splitBandsLock;
SplitBands splitBands = [] {
    // The two directions' crews take half the machine, the range tasks the other half; more than four
    // threads a direction gain little, as each computes again a few dozen of its neighbours' diagonals.
    SplitBands bands;
    bands.threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency() / 4, 1u, 4u));
    return bands;
}();
std::atomic<bool> splitChainEnabled{true};
std::atomic<bool> splitPaceGuessEnabled{true};
} // namespace

SplitBands SetSplitBands(const SplitBands& bands) {
    std::lock_guard lock(splitBandsLock);
    return std::exchange(splitBands, bands);
}
SplitBands GetSplitBands() {
    std::lock_guard lock(splitBandsLock);
    return splitBands;
}

bool SetSplitPaceGuessEnabled(bool enabled) {
    return splitPaceGuessEnabled.exchange(enabled);
}
bool IsSplitPaceGuessEnabled() {
    return splitPaceGuessEnabled.load();
}

bool SetSplitChainEnabled(bool enabled) {
    return splitChainEnabled.exchange(enabled);
}
bool IsSplitChainEnabled() {
    return splitChainEnabled.load();
}

bool SetSnakeMemoryEnabled(bool enabled) {
    return snakeMemoryEnabled.exchange(enabled);
}
bool IsSnakeMemoryEnabled() {
    return snakeMemoryEnabled.load();
}

SnakeMemory::Known SnakeMemory::Forward(int64_t diagonal, uint64_t x, uint64_t limit) const {
    std::shared_lock lock(m_lock);
    const auto found = m_runs.find(diagonal);
    if (found == m_runs.end()) {
        return {x, false};
    }
    const std::map<uint64_t, Run>& runs = found->second;
    auto it = runs.upper_bound(x);
    if (it == runs.begin()) {
        return {x, false};
    }
    --it;
    if (x > it->second.end || (x == it->second.end && !it->second.differsAtEnd)) {
        return {x, false};
    }
    if (it->second.end >= limit) {
        return {limit, true};
    }
    return {it->second.end, it->second.differsAtEnd};
}

SnakeMemory::Known SnakeMemory::Backward(int64_t diagonal, uint64_t x, uint64_t limit) const {
    std::shared_lock lock(m_lock);
    const auto found = m_runs.find(diagonal);
    if (found == m_runs.end()) {
        return {x, false};
    }
    const std::map<uint64_t, Run>& runs = found->second;
    // The run holding element x - 1, or one starting at x whose previous pair differs.
    auto it = runs.upper_bound(x);
    if (it == runs.begin()) {
        return {x, false};
    }
    --it;
    if (it->first == x) {
        if (it->second.differsBefore) {
            return {x, true};
        }
        if (it == runs.begin()) {
            return {x, false};
        }
        --it;
    }
    if (x == 0 || x - 1 >= it->second.end) {
        return {x, false};
    }
    if (it->first <= limit) {
        return {limit, true};
    }
    return {it->first, it->second.differsBefore};
}

void SnakeMemory::Record(int64_t diagonal, uint64_t start, uint64_t end, bool differsBefore,
                         bool differsAtEnd) {
    std::unique_lock lock(m_lock);
    RecordLocked(diagonal, start, end, differsBefore, differsAtEnd);
}

void SnakeMemory::RecordLocked(int64_t diagonal, uint64_t start, uint64_t end, bool differsBefore,
                               bool differsAtEnd) {
    if (m_count >= kMostRuns || start >= end) {
        return;
    }
    std::map<uint64_t, Run>& runs = m_runs[diagonal];
    // Joined with every run it overlaps or touches: together they are one equal stretch.
    auto it = runs.upper_bound(start);
    if (it != runs.begin() && std::prev(it)->second.end >= start) {
        --it;
    }
    while (it != runs.end() && it->first <= end) {
        if (it->first < start) {
            start = it->first;
            differsBefore = it->second.differsBefore;
        } else if (it->first == start) {
            differsBefore = differsBefore || it->second.differsBefore;
        }
        if (it->second.end > end) {
            end = it->second.end;
            differsAtEnd = it->second.differsAtEnd;
        } else if (it->second.end == end) {
            differsAtEnd = differsAtEnd || it->second.differsAtEnd;
        }
        it = runs.erase(it);
        --m_count;
    }
    runs.emplace(start, Run{end, differsBefore, differsAtEnd});
    ++m_count;
}

void SnakeMemory::CopyFrom(const SnakeMemory& other) {
    std::unique_lock lock(m_lock, std::defer_lock);
    std::shared_lock otherLock(other.m_lock, std::defer_lock);
    std::lock(lock, otherLock);
    m_runs = other.m_runs;
    m_count = other.m_count;
}

void SnakeMemory::Absorb(SnakeMemory& other) {
    std::scoped_lock lock(m_lock, other.m_lock);
    for (const auto& [diagonal, runs] : other.m_runs) {
        for (const auto& [start, run] : runs) {
            RecordLocked(diagonal, start, run.end, run.differsBefore, run.differsAtEnd);
        }
    }
    other.m_runs.clear();
    other.m_count = 0;
}

// What the search does not take, recorded once per pair.
void RecordSpanTooLarge(BinaryEngine& engine) {
    engine.AddError(base::MessageFormatter(stringid::kBinarySpanTooLarge)
                        .Arg(static_cast<uint64_t>(kMaxSearchLength))
                        .Str(),
                    kFileTooLarge, -2);
}

template void CompareElementRange<uint8_t>(BinaryEngine::PairSearch&, uint64_t, uint64_t, uint64_t, uint64_t);
template void CompareElementRange<uint16_t>(BinaryEngine::PairSearch&, uint64_t, uint64_t, uint64_t,
                                            uint64_t);
template void CompareElementRange<uint32_t>(BinaryEngine::PairSearch&, uint64_t, uint64_t, uint64_t,
                                            uint64_t);
template void CompareElementRange<uint64_t>(BinaryEngine::PairSearch&, uint64_t, uint64_t, uint64_t,
                                            uint64_t);
template void CompareElementRange<float>(BinaryEngine::PairSearch&, uint64_t, uint64_t, uint64_t, uint64_t);
template void CompareElementRange<double>(BinaryEngine::PairSearch&, uint64_t, uint64_t, uint64_t, uint64_t);

} // namespace ondrix::konfa::engine
