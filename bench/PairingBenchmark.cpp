// konfa-bench-pairing [--cases LIST] [--limit SECONDS] [--cancels N] [--quick]: the line pairing of large
// changed blocks, with the options a user with default preferences gets (default settings table), on
// generated blocks of unrelated lines:
//
//   recursive-400x300     400 x 400 lines of 300 characters: past the exhaustive threshold (100,000 line
//                         pairs), so paired recursively
//   recursive-100x5000    100 x 100 lines of 5,000 characters (line feed included), threshold 0: paired
//                         recursively
//   exhaustive-100x5000   the same block with the default threshold: scored exhaustively, then every pair
//                         compared for display
//
// For each case it prints the wall time of pairing the block on all cores (median of three runs), the
// number of records and a digest of the records and inline spans (equal digests: equal results); then,
// with the block paired again on the calling thread alone (so that no thread waits idle between two
// polls), the longest time without a poll for cancellation, the most steps of the work meter between
// two polls (SearchWork.h; the tests bound them) and the meter's pace; and the longest delay between a
// cancellation and the pairing's return over N cancellations spread over the fastest run (all cores; a
// cancellation that comes after the block is paired is not seen). --limit abandons a run that takes
// longer and reports it unfinished; --quick times one run on all cores only.

#include "bench/Random.h"
#include "engine/text/DiffTextLines.h"
#include "engine/text/LinePairing.h"
#include "engine/text/SearchWork.h"
#include "settings/EngineConfiguration.h"
#include "settings/KonfaConfig.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using namespace ondrix::konfa;
using namespace ondrix::konfa::engine;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Lines of lower-case words and spaces, each drawn on its own: two lines have nothing in common but what
// chance gives.
std::vector<std::u16string> UnrelatedLines(bench::Random& random, int count, int length) {
    std::vector<std::u16string> lines;
    for (int i = 0; i < count; ++i) {
        std::u16string line;
        while (static_cast<int>(line.size()) < length - 1) {
            const int word = static_cast<int>(random.Between(1, 9));
            for (int c = 0; c < word && static_cast<int>(line.size()) < length - 1; ++c) {
                line += static_cast<char16_t>(u'a' + random.Below(26));
            }
            if (static_cast<int>(line.size()) < length - 1) {
                line += u' ';
            }
        }
        lines.push_back(line + u"\n");
    }
    return lines;
}

// Polls timed on the calling thread, and a cancellation requested from outside.
class TimingAdvisor : public AbandonedAdvisor {
public:
    bool IsAbandoned() override {
        const Clock::time_point now = Clock::now();
        if (std::this_thread::get_id() == m_owner) {
            m_longestGap = std::max(m_longestGap, now - m_lastPoll);
            m_lastPoll = now;
            const uint64_t work = WorkDone();
            m_longestWork = std::max(m_longestWork, work - m_lastWork);
            m_lastWork = work;
        }
        return m_abandoned.load(std::memory_order_relaxed);
    }
    void ReportProgress(int) override {}
    void Abandon() override { m_abandoned = true; }

    void Start() {
        m_owner = std::this_thread::get_id();
        m_lastPoll = Clock::now();
        m_longestGap = {};
        m_lastWork = WorkDone();
        m_longestWork = 0;
        m_abandoned = false;
    }
    // The stretch after the last poll counts too.
    Clock::duration Finish() {
        m_longestGap = std::max(m_longestGap, Clock::now() - m_lastPoll);
        m_longestWork = std::max(m_longestWork, WorkDone() - m_lastWork);
        return m_longestGap;
    }
    // The most steps of the work meter between two polls.
    uint64_t LongestWork() const { return m_longestWork; }

private:
    std::thread::id m_owner;
    Clock::time_point m_lastPoll;
    Clock::duration m_longestGap{};
    uint64_t m_lastWork = 0;
    uint64_t m_longestWork = 0;
    std::atomic<bool> m_abandoned{false};
};

// Abandons the advisor after a delay unless stopped first.
class Canceller {
public:
    Canceller(AbandonedAdvisor& advisor, Clock::duration delay)
        : m_thread([this, &advisor, delay] {
              std::unique_lock lock(m_mutex);
              if (!m_stop.wait_for(lock, delay, [this] { return m_stopped; })) {
                  m_when = Clock::now();
                  advisor.Abandon();
              }
          }) {}
    ~Canceller() { Stop(); }
    void Stop() {
        {
            std::lock_guard lock(m_mutex);
            m_stopped = true;
        }
        m_stop.notify_all();
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }
    std::optional<Clock::time_point> When() const { return m_when; }

private:
    std::mutex m_mutex;
    std::condition_variable m_stop;
    bool m_stopped = false;
    std::optional<Clock::time_point> m_when;
    std::thread m_thread;
};

struct Case {
    const char* name;
    int lines;
    int length;
    int64_t threshold; // -1: the default settings' value
    uint64_t seed;
};

struct Options {
    std::shared_ptr<DiffTextLines> engine; // holds the option record
    uint32_t flags = 0;
};

// A block with the engine's default options and its own lines.
struct Block {
    LineChunkList lines[2];
    InlineComparisonContext context;

    Block(const Options& options, const Case& c) {
        bench::Random random(c.seed);
        const std::vector<std::u16string> first = UnrelatedLines(random, c.lines, c.length);
        const std::vector<std::u16string> second = UnrelatedLines(random, c.lines, c.length);
        for (const std::u16string& text : first) {
            lines[0].EmplaceBack(text, 1u).SetStateAgainstNext(DiffConstants::Changed);
        }
        for (const std::u16string& text : second) {
            lines[1].EmplaceBack(text, 1u).SetStateAgainstPrevious(DiffConstants::Changed);
        }
        const DiffTextLinesOptions& o = *options.engine->options;
        context.optionFlags = options.flags;
        context.numericTolerance = options.engine->numericTolerance;
        context.costThreshold = o.costThreshold;
        context.blockSizeThreshold = c.threshold >= 0 ? c.threshold : o.blockSizeThreshold;
        context.windowSize = o.windowSize;
        context.ignoreExpressions = o.ignoreExpressions;
        context.pairingExpressions = o.pairingExpressions;
        context.columnRanges = &o.columnRanges;
        context.lines = {&lines[0], &lines[1]};
    }

    // FNV-1a over the records and every inline span of both sides.
    uint64_t Digest(const ChangeList& records) const {
        uint64_t hash = 0xcbf29ce484222325ULL;
        auto mix = [&hash](uint64_t value) {
            for (int i = 0; i < 8; ++i) {
                hash = (hash ^ ((value >> (8 * i)) & 0xff)) * 0x100000001b3ULL;
            }
        };
        for (const ChangeRecord& r : records) {
            mix(r.start[0]);
            mix(r.start[1]);
            mix(r.count[0]);
            mix(r.count[1]);
            mix(r.GetBlockState());
        }
        for (int side = 0; side < 2; ++side) {
            for (uint64_t i = 0; i < lines[side].Size(); ++i) {
                const InlineSpanList* list = lines[side].At(i).GetSpans(side == 0 ? 1 : 0);
                mix(list ? list->spans.size() + 1 : 0);
                if (list) {
                    for (const InlineSpan& span : list->spans) {
                        mix(span.begin);
                        mix(span.end);
                        mix(span.state);
                    }
                }
            }
        }
        return hash;
    }
};

struct Run {
    bool finished = false;
    double seconds = 0.0;
    uint64_t digest = 0;
    uint64_t records = 0;
    double longestGapMs = 0.0;
    double cancelDelayMs = 0.0; // cancelled runs: from the cancellation to the return
    uint64_t work = 0;          // steps of the work meter on the calling thread
    uint64_t longestWork = 0;   // the most of them between two polls
};

// Pairs a fresh block; abandons it after `cancelAfter` when given.
Run PairOnce(const Options& options, const Case& c, bool parallel,
             std::optional<Clock::duration> cancelAfter) {
    Block block(options, c);
    TimingAdvisor advisor;
    Abandonable engine;
    engine.advisor = &advisor;
    block.context.engine = &engine;
    block.context.parallelScoring = parallel;
    ChangeList records;
    Run run;
    advisor.Start();
    Canceller canceller(advisor, cancelAfter.value_or(Clock::duration::max() / 4));
    const uint64_t workBefore = WorkDone();
    const Clock::time_point start = Clock::now();
    try {
        PairChangeBlock(block.context, 0, block.lines[0].Size(), 0, block.lines[1].Size(), records);
        run.finished = true;
    } catch (const ExAbandoned&) {
        if (canceller.When()) {
            run.cancelDelayMs = 1000.0 * Seconds(Clock::now() - *canceller.When());
        }
    }
    const Clock::time_point end = Clock::now();
    run.work = WorkDone() - workBefore;
    canceller.Stop();
    run.seconds = Seconds(end - start);
    run.longestGapMs = 1000.0 * Seconds(advisor.Finish());
    run.longestWork = advisor.LongestWork();
    if (run.finished) {
        run.digest = block.Digest(records);
        run.records = records.size();
    }
    return run;
}

const Case kCases[] = {
    {"recursive-400x300", 400, 300, -1, 1},
    {"recursive-100x5000", 100, 5000, 0, 2},
    {"exhaustive-100x5000", 100, 5000, -1, 2},
};

} // namespace

int main(int argc, char** argv) {
    std::string selected;
    double limit = 0.0;
    int cancels = 5;
    bool quick = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--cases" && i + 1 < argc) {
            selected = argv[++i];
        } else if (arg == "--limit" && i + 1 < argc) {
            limit = std::atof(argv[++i]);
        } else if (arg == "--quick") {
            quick = true;
        } else if (arg == "--cancels" && i + 1 < argc) {
            cancels = std::atoi(argv[++i]);
        } else {
            std::fprintf(
                stderr,
                "usage: konfa-bench-pairing [--cases NAME,...] [--limit SECONDS] [--cancels N] [--quick]\n");
            return 2;
        }
    }
    auto settings = std::make_shared<CKonfaConfig>();
    Options options;
    options.flags = GetTextComparisonFlags(*settings);
    options.engine = std::make_shared<DiffTextLines>(options.flags);
    ConfigureTextEngine(options.engine, *settings);

    std::optional<Clock::duration> cap;
    if (limit > 0) {
        cap = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limit));
    }
    std::printf("| case | all cores s | records | digest | one thread s | longest gap between polls ms | "
                "most steps between polls | metered steps per ms (one thread) | cancellations seen | "
                "longest cancel delay ms |\n|---|---:|---:|---|---:|---:|---:|---:|---:|---:|\n");
    for (const Case& c : kCases) {
        if (!selected.empty() && selected.find(c.name) == std::string::npos) {
            continue;
        }
        // The median of three runs on all cores; cancellations are spread over the fastest.
        std::vector<Run> runs;
        for (int k = 0; k < (quick ? 1 : 3); ++k) {
            runs.push_back(PairOnce(options, c, true, cap));
            if (!runs.back().finished || runs.back().digest != runs.front().digest) {
                break;
            }
        }
        std::sort(runs.begin(), runs.end(), [](const Run& x, const Run& y) { return x.seconds < y.seconds; });
        const Run all = runs[runs.size() / 2];
        const double fastest = runs.front().seconds;
        const Run one = quick ? Run{} : PairOnce(options, c, false, cap);
        double longestDelay = 0.0;
        int made = 0;
        if (all.finished && !quick) {
            for (int k = 1; k <= cancels; ++k) {
                const auto at = std::chrono::duration_cast<Clock::duration>(
                    std::chrono::duration<double>(fastest * k / (cancels + 1)));
                const Run cancelled = PairOnce(options, c, true, at);
                if (!cancelled.finished) {
                    longestDelay = std::max(longestDelay, cancelled.cancelDelayMs);
                    ++made;
                }
            }
        }
        auto seconds = [&](const Run& run) {
            char text[64];
            if (&run == &one && quick) {
                std::snprintf(text, sizeof text, "-");
            } else if (run.finished) {
                std::snprintf(text, sizeof text, "%.3f", run.seconds);
            } else {
                std::snprintf(text, sizeof text, "> %.0f (abandoned)", run.seconds);
            }
            return std::string(text);
        };
        const double pace = one.seconds > 0 ? static_cast<double>(one.work) / (1000.0 * one.seconds) : 0.0;
        std::printf("| %s | %s | %llu | %016llx | %s | %.1f | %llu | %.0f | %d of %d | %.1f |\n", c.name,
                    seconds(all).c_str(), static_cast<unsigned long long>(all.records),
                    static_cast<unsigned long long>(all.digest), seconds(one).c_str(), one.longestGapMs,
                    static_cast<unsigned long long>(one.longestWork), pace, made, quick ? 0 : cancels,
                    longestDelay);
        const bool differ =
            runs.back().digest != runs.front().digest || (one.finished && all.digest != one.digest);
        if (all.finished && differ) {
            std::printf("results differ between runs\n");
            return 1;
        }
        std::fflush(stdout);
    }
    return 0;
}
