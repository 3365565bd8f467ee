/*
 * Reduces the loaded lines of the three files to class numbers, equal for lines that count as
 * equal, and passes them to BuildChanges. RunComparison may first extend the pairing list;
 * CompareLoadedLines then runs PrepareLines for each file, which fills preparedLines and
 * m_lineHashes. NumberLines needs those hashes and drops them at its end. With numeric tolerance
 * no hashes exist and the masked lines go to CompareLinesTolerant instead. Workers that notice an
 * abandoned comparison just return, and a later PollAbandoned throws.
 */
#include "engine/DiffTextLines.h"
#include "engine/LineReduction.h"
#include "engine/RegularExpr.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>

namespace ondrix::konfa::engine {

namespace {

// Preparation polls cancellation whenever the line count reaches a multiple of this.
constexpr uint64_t kPreparePollInterval = 0x4000;
// Below this many lines in all files, the files are prepared one after another.
constexpr uint64_t kParallelPreparationLines = 1000;

// The record-prefix pairing rule: a colon and eight hexadecimal digits at the start of the line.
constexpr char16_t kRecordPrefixPattern[] =
    u"^(:[0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F]).*$";

// Puts the pairing list back when a run ends, however it ends.
class PairingListRestorer {
public:
    // Holds the options by reference, so they must outlive this object.
    PairingListRestorer(DiffTextLinesOptions& options, std::shared_ptr<ExpressionList> replaced)
        : m_options(options), m_replaced(std::move(replaced)) {}
    ~PairingListRestorer() { m_options.pairingExpressions = std::move(m_replaced); }
    // A copy would put the list back a second time, when its own life ends.
    PairingListRestorer(const PairingListRestorer&) = delete;
    PairingListRestorer& operator=(const PairingListRestorer&) = delete;

private:
    DiffTextLinesOptions& m_options;
    std::shared_ptr<ExpressionList> m_replaced;
};

// Where a line of the comparison is: file in the top two bits, line number below.
constexpr uint64_t LineRef(int file, uint64_t line) {
    return static_cast<uint64_t>(file) << 62 | line;
}

} // namespace

void DiffTextLines::RunComparison() {
    if ((optionFlags & TextOptionRecordPrefixPairing) == 0) {
        CompareLoadedLines();
        return;
    }
    // The rule is added to a copy, because the list is held by a shared pointer and other holders
    // must not see the extra entry.
    auto withPrefix = std::make_shared<ExpressionList>(*options->pairingExpressions);
    auto regex = std::make_shared<RegularExpr>(kRecordPrefixPattern, RegexSyntaxPerl | RegexCaseInsensitive);
    withPrefix->push_back(Expression(regex, {false, true}));
    // Must be built before the list is replaced, since it keeps the old pointer. From here on an
    // exception, ExAbandoned included, also restores the list.
    PairingListRestorer restorer(*options, options->pairingExpressions);
    options->pairingExpressions = std::move(withPrefix);
    CompareLoadedLines();
}

bool DiffTextLines::NeedsMaskedLines() const {
    return (optionFlags & TextOptionNumericTolerance) != 0 || !options->ignoreExpressions->empty() ||
           !options->columnRanges.empty();
}

void DiffTextLines::CompareLoadedLines() {
    uint64_t total = 0;
    for (int f = 0; f < 3; ++f) {
        total += lines[f].Size();
    }
    ForEachFile(total >= kParallelPreparationLines, [this](int f) { PrepareLines(f); });
    // PrepareLines returns early without an error when abandoned, leaving incomplete hashes or
    // masked lines. This poll keeps them from being used.
    PollAbandoned();
    // This has to branch off before NumberLines, which throws when a file's hashes do not match
    // its line count.
    if ((optionFlags & TextOptionNumericTolerance) != 0) {
        CompareLinesTolerant();
        return;
    }
    LineClassNumbers classNumbers;
    LineClassTable table;
    NumberLines(classNumbers, table);
    ReportProgress(40);
    BuildChanges(classNumbers, table);
}

// Writes only to this file's entries of preparedLines and m_lineHashes, so calls for different
// files can run side by side.
void DiffTextLines::PrepareLines(int file) {
    LineChunkList& list = lines[file];
    const uint64_t count = list.Size();
    const bool masked = NeedsMaskedLines();
    std::vector<MaskedLine>& prepared = preparedLines[file];
    prepared.clear();
    if (masked) {
        prepared.reserve(count);
        const ExpressionList& expressions = *options->ignoreExpressions;
        uint64_t i = 0;
        for (const auto& entry : list.entries) {
            const auto& chunk = *entry.chunk;
            for (uint64_t k = 0; k < chunk.Size(); ++k, ++i) {
                if (i % kPreparePollInterval == 0 && IsAbandoned()) {
                    return;
                }
                prepared.emplace_back(optionFlags, chunk[k], expressions, options->columnRanges);
            }
        }
    }
    if ((optionFlags & TextOptionNumericTolerance) != 0) {
        return; // the tolerant comparison reads the masked lines themselves
    }
    // The hashes of the reduced texts, a chunk of lines at a time on as many threads as are free.
    std::vector<uint64_t>& hashes = m_lineHashes[file];
    // The full size is set before any thread starts: each line then writes its own element and the
    // vector never moves.
    hashes.assign(count, 0);
    const LineReduction reduction(optionFlags);
    // Runs on several threads at once, so the advisor's IsAbandoned must allow concurrent calls.
    // The buffer for reduced text is local to each call for the same reason.
    auto hashChunks = [&](size_t firstEntry, size_t endEntry) {
        std::u16string reduced;
        for (size_t e = firstEntry; e < endEntry; ++e) {
            if (IsAbandoned()) {
                return;
            }
            const auto& entry = list.entries[e];
            const auto& chunk = *entry.chunk;
            const uint64_t size = chunk.Size();
            for (uint64_t k = 0; k < size; ++k) {
                const uint64_t i = entry.firstIndex + k;
                uint64_t hash;
                if (masked) {
                    reduction.Reduce(prepared[i], reduced);
                    hash = HashUnits(reduced.data(), reduced.size());
                } else if (reduction.IsPlain()) {
                    std::u16string_view view = reduction.PlainView(chunk[k]);
                    hash = HashUnits(view.data(), view.size());
                } else {
                    reduction.Reduce(chunk[k], reduced);
                    hash = HashUnits(reduced.data(), reduced.size());
                }
                hashes[i] = hash;
            }
        }
    };
    if (masked && prepared.size() != count) {
        return; // abandoned while masking
    }
    if (parallelTasks && count >= kParallelPreparationLines) {
        tbb::parallel_for(
            tbb::blocked_range<size_t>(0, list.entries.size(), 4),
            [&](const tbb::blocked_range<size_t>& range) { hashChunks(range.begin(), range.end()); });
    } else {
        hashChunks(0, list.entries.size());
    }
}

void DiffTextLines::ReleasePreparedLines() {
    for (auto& prepared : preparedLines) {
        // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
        std::vector<MaskedLine>().swap(prepared);
    }
    m_lineHashes = {};
}

// Numbers the lines into classes of equal reduced texts: first by their hashes, then every line is
// checked against its class's first line; only when two different texts share a hash does the
// numbering run again comparing texts.
void DiffTextLines::NumberLines(LineClassNumbers& classNumbers, LineClassTable& table) {
    uint64_t total = 0;
    for (int f = 0; f < 3; ++f) {
        total += lines[f].Size();
        if (m_lineHashes[f].size() != lines[f].Size()) {
            throw std::logic_error("prepared hashes do not match the lines");
        }
    }
    // Class numbers are 32 bits wide and, in the worst case, every line gets a class of its own.
    if (total >= std::numeric_limits<uint32_t>::max()) {
        throw std::length_error("too many lines to compare");
    }
    // A power of two lets the mask replace a division, and at least twice the lines keeps half the
    // slots empty, so every probe ends. 100 lines give 256 slots, since 128 is below 200.
    uint64_t capacity = 16;
    while (capacity < 2 * total) {
        capacity *= 2;
    }
    const uint64_t mask = capacity - 1;
    // Slot: the upper half of the hash and the class number; 0 is empty (no class 0).
    std::vector<uint64_t> slots(capacity, 0);
    std::vector<uint64_t> representatives;
    representatives.reserve(total + 1);
    // Takes up index 0 here and in table.files, so that classes start at 1 and a used slot is
    // never 0, even when the upper half of its hash is.
    representatives.push_back(0);
    table.files.clear();
    table.files.reserve(total + 1);
    table.files.push_back(0);
    for (int f = 0; f < 3; ++f) {
        PollAbandoned();
        const std::vector<uint64_t>& hashes = m_lineHashes[f];
        std::vector<uint32_t>& numbers = classNumbers[f];
        numbers.resize(hashes.size());
        const uint64_t n = hashes.size();
        constexpr uint64_t kAhead = 16;
        for (uint64_t i = 0; i < n; ++i) {
            if (i + kAhead < n) {
                __builtin_prefetch(&slots[hashes[i + kAhead] & mask]);
            }
            const uint64_t hash = hashes[i];
            const uint64_t tag = hash & ~uint64_t{0xFFFFFFFF};
            uint64_t at = hash & mask;
            uint32_t found = 0;
            for (;;) {
                const uint64_t slot = slots[at];
                if (slot == 0) {
                    found = static_cast<uint32_t>(table.files.size());
                    slots[at] = tag | found;
                    table.files.push_back(0);
                    representatives.push_back(LineRef(f, i));
                    break;
                }
                // Only the upper halves are compared, so lines whose full hashes differ can also
                // land in one class. The check below finds those as well.
                if ((slot & ~uint64_t{0xFFFFFFFF}) == tag) {
                    found = static_cast<uint32_t>(slot);
                    break;
                }
                at = (at + 1) & mask;
            }
            numbers[i] = found;
            // One bit for each file in which the class occurs: lines in files 0 and 2 give 1 | 4 =
            // 5.
            table.files[found] |= static_cast<uint8_t>(1u << f);
        }
    }
    // The table is no longer needed, and its memory is freed before the check and a possible
    // second numbering.
    std::vector<uint64_t>().swap(slots);

    // Every line must equal its class's first line; a shared hash of different texts fails this.
    const LineReduction reduction(optionFlags);
    const bool masked = NeedsMaskedLines();
    std::atomic<bool> collision{false};
    // Only reads the lines, numbers and representatives, and writes nothing shared but the atomic
    // flag, so ranges can be checked in parallel. Comparing each line with the first one of its
    // class is enough, since equality carries over to the rest.
    auto check = [&](int f, size_t firstEntry, size_t endEntry) {
        std::u16string a;
        std::u16string b;
        const LineChunkList& list = lines[f];
        for (size_t e = firstEntry; e < endEntry && !collision.load(std::memory_order_relaxed); ++e) {
            const auto& entry = list.entries[e];
            for (uint64_t k = 0; k < entry.chunk->Size(); ++k) {
                const uint64_t i = entry.firstIndex + k;
                const uint64_t ref = representatives[classNumbers[f][i]];
                if (ref == LineRef(f, i)) {
                    continue;
                }
                const int rf = static_cast<int>(ref >> 62);
                const uint64_t ri = ref & ((uint64_t{1} << 62) - 1);
                bool equal;
                if (masked) {
                    reduction.Reduce(preparedLines[f][i], a);
                    reduction.Reduce(preparedLines[rf][ri], b);
                    equal = a == b;
                } else if (reduction.IsPlain()) {
                    equal = reduction.PlainView((*entry.chunk)[k]) == reduction.PlainView(lines[rf][ri]);
                } else {
                    reduction.Reduce((*entry.chunk)[k], a);
                    reduction.Reduce(lines[rf][ri], b);
                    equal = a == b;
                }
                if (!equal) {
                    // Relaxed order is enough, because the flag publishes no other data. It only
                    // lets the other ranges stop early.
                    collision.store(true, std::memory_order_relaxed);
                    return;
                }
            }
        }
    };
    ForEachFile(parallelTasks && total >= kParallelPreparationLines, [&](int f) {
        const size_t entries = lines[f].entries.size();
        if (parallelTasks && entries > 1) {
            tbb::parallel_for(
                tbb::blocked_range<size_t>(0, entries, 4),
                [&](const tbb::blocked_range<size_t>& range) { check(f, range.begin(), range.end()); });
        } else {
            check(f, 0, entries);
        }
    });
    // Comes before the second numbering, so an abandoned comparison does not start that slower
    // pass.
    PollAbandoned();
    if (collision.load()) {
        NumberLinesComparingTexts(classNumbers, table);
    }
    // Not before this point, because NumberLinesComparingTexts still reads the hashes. Another
    // numbering needs PrepareLines to run again.
    m_lineHashes = {};
}

// The numbering for hashes shared by different texts: a hash match counts only when the texts agree.
void DiffTextLines::NumberLinesComparingTexts(LineClassNumbers& classNumbers, LineClassTable& table) {
    const LineReduction reduction(optionFlags);
    const bool masked = NeedsMaskedLines();
    auto reduce = [&](int f, uint64_t i, std::u16string& out) {
        if (masked) {
            reduction.Reduce(preparedLines[f][i], out);
        } else {
            reduction.Reduce(lines[f][i], out);
        }
    };
    uint64_t total = 0;
    for (int f = 0; f < 3; ++f) {
        total += lines[f].Size();
    }
    uint64_t capacity = 16;
    while (capacity < 2 * total) {
        capacity *= 2;
    }
    const uint64_t mask = capacity - 1;
    // A slot holds just the class number, which indexes classHashes, representatives and
    // table.files. The three grow together, each with an unused element 0.
    std::vector<uint32_t> slots(capacity, 0);
    std::vector<uint64_t> classHashes(1, 0);
    std::vector<uint64_t> representatives(1, 0);
    table.files.assign(1, 0);
    std::u16string text;
    std::u16string other;
    for (int f = 0; f < 3; ++f) {
        PollAbandoned();
        const std::vector<uint64_t>& hashes = m_lineHashes[f];
        for (uint64_t i = 0; i < hashes.size(); ++i) {
            if (i % kPreparePollInterval == 0) {
                PollAbandoned();
            }
            const uint64_t hash = hashes[i];
            reduce(f, i, text);
            uint64_t at = hash & mask;
            uint32_t found = 0;
            for (;; at = (at + 1) & mask) {
                const uint32_t k = slots[at];
                if (k == 0) {
                    found = static_cast<uint32_t>(table.files.size());
                    slots[at] = found;
                    table.files.push_back(0);
                    classHashes.push_back(hash);
                    representatives.push_back(LineRef(f, i));
                    break;
                }
                // The full hash is tested first, which saves reducing the representative's text
                // again. continue still moves on to the next slot through the loop's increment.
                if (classHashes[k] != hash) {
                    continue;
                }
                const uint64_t ref = representatives[k];
                reduce(static_cast<int>(ref >> 62), ref & ((uint64_t{1} << 62) - 1), other);
                // When the texts differ despite equal hashes, probing goes on until it meets the
                // right class or an empty slot, where the text gets a class of its own.
                if (other == text) {
                    found = k;
                    break;
                }
            }
            classNumbers[f][i] = found;
            table.files[found] |= static_cast<uint8_t>(1u << f);
        }
    }
}

// Index 0 wins its ties, also when all counts are zero, but 2 wins a tie with 1: {5, 5, 3} gives 0
// and {2, 4, 4} gives 2. A file outside the array throws from at().
int32_t DiffTextLines::GetPrevailingLineEnding(int file) const {
    const auto& counts = lineEndingCounts.at(static_cast<size_t>(file));
    if (counts[0] >= counts[1] && counts[0] >= counts[2]) {
        return 0;
    }
    return counts[1] > counts[2] ? 1 : 2;
}

} // namespace ondrix::konfa::engine
