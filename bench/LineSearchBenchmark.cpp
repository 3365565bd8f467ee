// konfa-bench-linesearch: the line-level difference search alone on the benchmark corpora, for each
// width of the diagonal passes and with the search exact or cost-limited.
//
// The corpora are generated in memory (seed 1) at the scale of KONFA_BENCH_SCALE (default 1). Lines
// get class numbers by their exact text and only lines found in both files enter the search, as in
// the engine; reading, decoding and building the records are not measured here.

#include "bench/CorpusGenerator.h"
#include "engine/LineSearch.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

using namespace ondrix::konfa;

namespace {

// Lines of a corpus numbered by their exact text; only lines found in both files are in `sequences`.
// The line records carry no text: the search reads only class numbers and states.
struct PreparedPair {
    engine::ClassSequences sequences;
    engine::LineChunkList lines[2];
    uint64_t lineCount[2] = {0, 0};
};

double Scale() {
    const char* text = std::getenv("KONFA_BENCH_SCALE");
    if (text == nullptr || *text == '\0') {
        return 1.0;
    }
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    return end != text && value > 0 ? value : 1.0;
}

std::unique_ptr<PreparedPair> Prepare(char letter) {
    const bench::CorpusPair pair = bench::GenerateCorpus(letter, 1, Scale());
    const std::vector<std::string> texts[2] = {bench::SplitLines(pair.first), bench::SplitLines(pair.second)};
    std::unordered_map<std::string_view, uint32_t> classOf;
    std::vector<uint8_t> seenIn; // bit 1 << side per class
    std::vector<uint32_t> all[2];
    for (int side = 0; side < 2; ++side) {
        for (const std::string& line : texts[side]) {
            const auto [it, added] = classOf.emplace(line, static_cast<uint32_t>(seenIn.size()));
            if (added) {
                seenIn.push_back(0);
            }
            seenIn[it->second] |= static_cast<uint8_t>(1u << side);
            all[side].push_back(it->second);
        }
    }
    auto prepared = std::make_unique<PreparedPair>();
    for (int side = 0; side < 2; ++side) {
        prepared->lineCount[side] = all[side].size();
        for (uint64_t i = 0; i < all[side].size(); ++i) {
            engine::Line& line = prepared->lines[side].EmplaceBack(u"x", 0u);
            if (seenIn[all[side][i]] == 3) {
                prepared->sequences.Append(side, all[side][i], i);
            } else {
                line.SetState(side == 0 ? 1 : 0, engine::DiffConstants::Changed);
            }
        }
    }
    return prepared;
}

PreparedPair& Corpus(char letter) {
    static std::map<char, std::unique_ptr<PreparedPair>> cache;
    auto it = cache.find(letter);
    if (it == cache.end()) {
        it = cache.emplace(letter, Prepare(letter)).first;
    }
    return *it->second;
}

struct CountingSink {
    uint64_t marked = 0;
    void MarkFirst(int32_t from, int32_t to) { marked += static_cast<uint64_t>(to - from); }
    void MarkSecond(int32_t from, int32_t to) { marked += static_cast<uint64_t>(to - from); }
    void Resolved(uint64_t) {}
};

// Arguments: pass width (1, 8 or 16 diagonals), cost limit (0: exact).
void LineSearch(benchmark::State& state, char letter) {
    const int width = static_cast<int>(state.range(0));
    const int64_t costLimit = state.range(1);
    const PreparedPair& corpus = Corpus(letter);
    const engine::ClassSequences& sequences = corpus.sequences;
    const int previousWidth = engine::SetSnakePassWidth(width);
    if (engine::GetSnakePassWidth() != width) {
        engine::SetSnakePassWidth(previousWidth);
        state.SkipWithError("the processor lacks this pass width");
        return;
    }
    const int32_t n = static_cast<int32_t>(sequences.classes[0].size());
    const int32_t m = static_cast<int32_t>(sequences.classes[1].size());
    const engine::ClassEqual equal{sequences.classes[0].data(), sequences.classes[1].data()};
    // Reserved once outside the timed loop, as the engine does per file pair.
    engine::ScanProgressInfo scan;
    scan.Reserve(0, n, 0, m);
    uint64_t marked = 0;
    for (auto _ : state) {
        CountingSink sink;
        engine::MarkUnmatchedOf(0, n, 0, m, equal, scan, costLimit, costLimit <= 0, sink);
        marked = sink.marked;
        benchmark::DoNotOptimize(marked);
    }
    engine::SetSnakePassWidth(previousWidth);
    state.counters["lines"] = static_cast<double>(corpus.lineCount[0] + corpus.lineCount[1]);
    state.counters["searched"] = static_cast<double>(n + m);
    state.counters["marked"] = static_cast<double>(marked);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(corpus.lineCount[0] + corpus.lineCount[1]));
}

// The engine's entry points over the same sequences: marking line states through the position maps,
// progress, cancellation polls, and (argument 1) large pending ranges searched by parallel tasks.
void MarkLines(benchmark::State& state, char letter) {
    const bool parallel = state.range(0) != 0;
    PreparedPair& corpus = Corpus(letter);
    const engine::ClassSequences& sequences = corpus.sequences;
    const int32_t n = static_cast<int32_t>(sequences.classes[0].size());
    const int32_t m = static_cast<int32_t>(sequences.classes[1].size());
    engine::Abandonable owner;
    engine::ScanProgressInfo scan;
    scan.Reserve(0, n, 0, m);
    for (auto _ : state) {
        // Marks of an earlier iteration are set again to the same states: the work is the same.
        engine::BuildProgress progress(owner, 4 * (corpus.lineCount[0] + corpus.lineCount[1]));
        (parallel ? engine::MarkUnmatchedLinesParallel : engine::MarkUnmatchedLines)(
            0, n, 0, m, sequences, corpus.lines[0], corpus.lines[1], scan, progress, 0);
        benchmark::DoNotOptimize(progress.GetDone());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(corpus.lineCount[0] + corpus.lineCount[1]));
}

} // namespace

int main(int argc, char** argv) {
    for (char letter : {'a', 'b', 'c', 'd'}) {
        auto* b = benchmark::RegisterBenchmark(
            (std::string("LineSearch/") + bench::FindCorpus(letter).name).c_str(), LineSearch, letter);
        b->ArgNames({"width", "limit"})->Unit(benchmark::kMillisecond);
        for (int width : {1, 8, 16}) {
            b->Args({width, 0});
        }
        // A cost limit (DiagLimit 1500): what giving up exactness would buy.
        b->Args({16, 1500});
        auto* lines = benchmark::RegisterBenchmark(
            (std::string("MarkUnmatchedLines/") + bench::FindCorpus(letter).name).c_str(), MarkLines, letter);
        lines->ArgNames({"parallel"})->Unit(benchmark::kMillisecond)->UseRealTime()->Arg(0)->Arg(1);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
