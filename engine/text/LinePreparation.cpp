// Preparing a text comparison's lines: reduced under the rules, hashed and paired.
#include "engine/rules/RegularExpr.h"
#include "engine/text/DiffTextLines.h"
#include "engine/text/LineReduction.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace ondrix::konfa::engine {

namespace {

// Preparation polls cancellation whenever the line count reaches a multiple of this.
constexpr uint64_t kPreparePollInterval = 0x4000;
// Below this many lines in all files, the files are prepared one after another, unless a line is at
// least kParallelPreparationUnits long (a minified file is one line of megabytes).
constexpr uint64_t kParallelPreparationLines = 1000;
constexpr uint64_t kParallelPreparationUnits = uint64_t{1} << 16;
// Below this many lines in all files, the numbering runs on the calling thread alone.
constexpr uint64_t kParallelNumberingLines = 20000;

// The record-prefix pairing rule: a colon and eight hexadecimal digits at the start of the line.
constexpr char16_t kRecordPrefixPattern[] =
    u"^(:[0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F]).*$";

// Puts the pairing list back when a run ends, however it ends.
class PairingListRestorer {
public:
    PairingListRestorer(DiffTextLinesOptions& options, std::shared_ptr<ExpressionList> replaced)
        : m_options(options), m_replaced(std::move(replaced)) {}
    ~PairingListRestorer() { m_options.pairingExpressions = std::move(m_replaced); }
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

// Whether two lines hold the same units and the same line ending: such lines reduce alike under every
// rule, so they share their hash and their class.
bool SameLine(const Line& a, const Line& b) {
    const std::u16string_view x = a.text.view();
    const std::u16string_view y = b.text.view();
    return a.GetLineEndingLength() == b.GetLineEndingLength() && x.size() == y.size() &&
           (x.data() == y.data() || std::memcmp(x.data(), y.data(), x.size() * sizeof(char16_t)) == 0);
}

// Walks a line list chunk by chunk, from its first line forwards or from its last line backwards, after
// leaving out `skipped` lines there.
class LineWalk {
public:
    LineWalk(const LineChunkList& list, bool backwards, uint64_t skipped)
        : m_list(list), m_backwards(backwards) {
        m_entry = backwards ? list.entries.size() : 0;
        // Whole chunks are left out at once.
        while (skipped > 0 && (backwards ? m_entry > 0 : m_entry < list.entries.size())) {
            const size_t e = backwards ? m_entry - 1 : m_entry;
            const uint64_t size = list.entries[e].chunk->Size();
            if (skipped < size) {
                m_offset = backwards ? size - skipped : skipped;
                m_entry = e;
                return;
            }
            skipped -= size;
            m_entry = backwards ? e : e + 1;
        }
    }
    // The next line, or null at the end of the list.
    const Line* Next() {
        if (m_backwards) {
            while (m_offset == 0) {
                if (m_entry == 0) {
                    return nullptr;
                }
                --m_entry;
                m_offset = m_list.entries[m_entry].chunk->Size();
            }
            --m_offset;
            return &(*m_list.entries[m_entry].chunk)[m_offset];
        }
        while (m_entry < m_list.entries.size() && m_offset == m_list.entries[m_entry].chunk->Size()) {
            ++m_entry;
            m_offset = 0;
        }
        if (m_entry == m_list.entries.size()) {
            return nullptr;
        }
        return &(*m_list.entries[m_entry].chunk)[m_offset++];
    }

private:
    const LineChunkList& m_list;
    bool m_backwards;
    size_t m_entry = 0;
    uint64_t m_offset = 0;
};

// How many lines from the start (or the end) of two lists are the same, at most `limit`, the first
// `known` of them (at most `limit`) known to be; stops early, with the count so far, when the comparison
// is abandoned.
uint64_t CountSameLines(const LineChunkList& a, const LineChunkList& b, bool backwards, uint64_t limit,
                        uint64_t known, const Abandonable& engine) {
    known = std::min(known, limit);
    LineWalk first(a, backwards, known);
    LineWalk second(b, backwards, known);
    uint64_t n = known;
    for (; n < limit; ++n) {
        if (n % kPreparePollInterval == kPreparePollInterval - 1 && engine.IsAbandoned()) {
            break;
        }
        const Line* x = first.Next();
        const Line* y = second.Next();
        if (!x || !y || !SameLine(*x, *y)) {
            break;
        }
    }
    return n;
}

} // namespace

void DiffTextLines::RunComparison() {
    if ((optionFlags & TextOptionRecordPrefixPairing) == 0) {
        CompareLoadedLines();
        return;
    }
    auto withPrefix = std::make_shared<ExpressionList>(*options->pairingExpressions);
    auto regex = std::make_shared<RegularExpr>(kRecordPrefixPattern, RegexSyntaxPerl | RegexCaseInsensitive);
    withPrefix->push_back(Expression(regex, {false, true}));
    PairingListRestorer restorer(*options, options->pairingExpressions);
    options->pairingExpressions = std::move(withPrefix);
    CompareLoadedLines();
}

bool DiffTextLines::NeedsMaskedLines() const {
    return (optionFlags & TextOptionNumericTolerance) != 0 || !options->ignoreExpressions->empty() ||
           !options->columnRanges.empty();
}

void DiffTextLines::CompareLoadedLines() {
    // Lines as read stay so only up to this comparison.
    const bool linesAsRead = std::exchange(m_linesAsRead, false);
    uint64_t total = 0;
    for (int f = 0; f < 3; ++f) {
        total += lines[f].Size();
    }
    const uint64_t longest = std::max({longestLine[0], longestLine[1], longestLine[2]});
    ForEachFile(total >= kParallelPreparationLines || longest >= kParallelPreparationUnits,
                [this](int f) { PrepareLines(f); });
    PollAbandoned();
    if ((optionFlags & TextOptionNumericTolerance) != 0) {
        CompareLinesTolerant();
        return;
    }
    LineClassNumbers classNumbers;
    LineClassTable table;
    HashUnhashedLines(false);
    if (MiddleOfOneFileAlone()) {
        m_leftOut = m_sharedEnds[1];
        m_middleAlone = true;
        m_lineHashes = {};
        m_sharedEnds = {};
        m_unhashedEnds = {};
    } else {
        HashUnhashedLines(true);
        NumberLines(classNumbers, table);
    }
    ReportProgress(40);
    BuildChanges(classNumbers, table, linesAsRead);
}

void DiffTextLines::PrepareLines(int file) {
    LineChunkList& list = lines[file];
    const uint64_t count = list.Size();
    m_sharedEnds[static_cast<size_t>(file)] = {};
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
    // The lines this file shares with the start and the end of the previous one take their hashes from
    // there (the numbering copies them): files that differ in a few places hash those places only.
    SharedEnds ends;
    if (file > 0) {
        const LineChunkList& previous = lines[file - 1];
        const uint64_t shorter = std::min(previous.Size(), count);
        // Lines file 1 was read with as copies of file 0's are the same; the count goes on from them.
        const SharedEnds known = file == 1 ? m_readSharedEnds : SharedEnds{};
        ends.head = CountSameLines(previous, list, false, shorter, known.head, *this);
        ends.tail = CountSameLines(previous, list, true, shorter - ends.head, known.tail, *this);
    }
    // The hashes of the reduced texts. File 0's lines that file 1 was read sharing are hashed only once
    // the comparison needs them (HashUnhashedLines): a comparison that leaves the shared ends out and
    // numbers nothing reads one of them.
    LineHashes& hashes = m_lineHashes[file];
    hashes.clear();
    hashes.resize(count);
    SharedEnds unhashed;
    if (file == 0 && MayLeaveSharedEndsOut()) {
        unhashed.head = std::min(m_readSharedEnds.head, count);
        unhashed.tail = std::min(m_readSharedEnds.tail, count - unhashed.head);
    }
    m_unhashedEnds = unhashed;
    if (masked && prepared.size() != count) {
        return; // abandoned while masking
    }
    HashLines(file, std::max(ends.head, unhashed.head), count - std::max(ends.tail, unhashed.tail));
    m_sharedEnds[static_cast<size_t>(file)] = ends;
}

void DiffTextLines::HashLines(int file, uint64_t begin, uint64_t end) {
    if (begin >= end) {
        return;
    }
    const LineChunkList& list = lines[file];
    const std::vector<MaskedLine>& prepared = preparedLines[file];
    const bool masked = NeedsMaskedLines();
    LineHashes& hashes = m_lineHashes[file];
    const LineReduction reduction(optionFlags);
    const uint64_t hashMask = LineHashMask();
    // A chunk of lines at a time on as many threads as are free.
    auto hashChunks = [&](size_t firstEntry, size_t endEntry) {
        std::u16string buffer;
        for (size_t e = firstEntry; e < endEntry; ++e) {
            if (IsAbandoned()) {
                return;
            }
            const auto& entry = list.entries[e];
            const auto& chunk = *entry.chunk;
            const uint64_t size = chunk.Size();
            uint64_t* out = hashes.data() + entry.firstIndex;
            // The chunk's lines within [begin, end).
            const uint64_t from =
                std::clamp(begin, entry.firstIndex, entry.firstIndex + size) - entry.firstIndex;
            const uint64_t to = std::clamp(end, entry.firstIndex, entry.firstIndex + size) - entry.firstIndex;
            if (masked) {
                for (uint64_t k = from; k < to; ++k) {
                    out[k] =
                        ShortenedLineHash(reduction.Hash(prepared[entry.firstIndex + k], buffer), hashMask);
                }
            } else {
                for (uint64_t k = from; k < to; ++k) {
                    out[k] = ShortenedLineHash(reduction.Hash(chunk[k], buffer), hashMask);
                }
            }
        }
    };
    const size_t firstEntry = begin == 0 ? 0 : list.FindChunk(begin);
    const size_t endEntry = end == list.Size() ? list.entries.size() : list.FindChunk(end - 1) + 1;
    if (parallelTasks && end - begin >= kParallelPreparationLines) {
        tbb::parallel_for(
            tbb::blocked_range<size_t>(firstEntry, endEntry, 4),
            [&](const tbb::blocked_range<size_t>& range) { hashChunks(range.begin(), range.end()); });
    } else {
        hashChunks(firstEntry, endEntry);
    }
}

void DiffTextLines::HashUnhashedLines(bool all) {
    const SharedEnds unhashed = std::exchange(m_unhashedEnds, {});
    const uint64_t count = lines[0].Size();
    if (unhashed.head + unhashed.tail == 0 || m_lineHashes[0].size() != count) {
        return;
    }
    // Left unhashed: file 0's lines of the shared ends as counted now (which go on from those read
    // shared), but the first line of the shared end, which tells whether the middle of one file alone
    // is changed.
    SharedEnds kept;
    if (!all) {
        kept.head = std::min(unhashed.head, m_sharedEnds[1].head);
        kept.tail = std::min(unhashed.tail, m_sharedEnds[1].tail == 0 ? 0 : m_sharedEnds[1].tail - 1);
    }
    HashLines(0, kept.head, unhashed.head);
    HashLines(0, count - unhashed.tail, count - kept.tail);
    m_unhashedEnds = kept;
}

void DiffTextLines::ReleasePreparedLines() {
    for (auto& prepared : preparedLines) {
        std::vector<MaskedLine>().swap(prepared);
    }
    m_lineHashes = {};
    m_sharedEnds = {};
    m_unhashedEnds = {};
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
    if (total >= std::numeric_limits<uint32_t>::max()) {
        throw std::length_error("too many lines to compare");
    }
    // The hashes of the lines a file shares with the ends of the previous one, which are the previous
    // file's own (filled first for file 1, which file 2 copies from).
    for (size_t f = 1; f < 3; ++f) {
        const SharedEnds& ends = m_sharedEnds[f];
        const LineHashes& previous = m_lineHashes[f - 1];
        LineHashes& own = m_lineHashes[f];
        if (ends.head + ends.tail > std::min(previous.size(), own.size())) {
            throw std::logic_error("shared ends do not match the lines");
        }
        std::copy_n(previous.begin(), ends.head, own.begin());
        std::copy(previous.end() - static_cast<ptrdiff_t>(ends.tail), previous.end(),
                  own.end() - static_cast<ptrdiff_t>(ends.tail));
    }
    // Lines of a shared end are left to the copy below: they are never the first line of their class
    // (the previous file's line comes first), so the numbers of all other lines are those of numbering
    // every line. When the comparison leaves the shared ends of files 0 and 1 out, file 0's are not
    // numbered either; their lines get no class.
    m_leftOut = {};
    m_middleAlone = false;
    const SharedEnds leftOut = MayLeaveSharedEndsOut() ? m_sharedEnds[1] : SharedEnds{};
    auto keptBegin = [&](int f) { return f == 0 ? leftOut.head : m_sharedEnds[static_cast<size_t>(f)].head; };
    auto keptEnd = [&](int f) {
        return lines[f].Size() - (f == 0 ? leftOut.tail : m_sharedEnds[static_cast<size_t>(f)].tail);
    };
    const uint64_t starts[3] = {0, lines[0].Size(), lines[0].Size() + lines[1].Size()};
    auto fileOf = [&starts](uint64_t g) { return g < starts[1] ? 0 : g < starts[2] ? 1 : 2; };
    auto hashAt = [&](uint64_t g) {
        const int f = fileOf(g);
        return m_lineHashes[f][g - starts[f]];
    };
    for (int f = 0; f < 3; ++f) {
        classNumbers[f].resize(lines[f].Size());
    }
    // Lines are numbered per partition of the hash values (the top bits), the partitions in parallel;
    // within each, in the order of the comparison (file 0, 1, 2, line by line). A class number is its
    // partition's first number plus its place there: equal texts get equal numbers all the same. With
    // 256 partitions a partition's slots stay in a processor's nearest caches for files of a few
    // hundred thousand lines.
    const bool parallel = parallelTasks && total >= kParallelNumberingLines;
    const unsigned partitionBits = parallel ? 8 : 0;
    const size_t partitions = size_t{1} << partitionBits;
    auto partitionOf = [partitionBits](uint64_t hash) {
        return partitionBits == 0 ? size_t{0} : static_cast<size_t>(hash >> (64 - partitionBits));
    };
    // With partitions: the lines of each partition, in order, and their hashes beside them (read in
    // turn by the partition's numbering rather than looked up far apart in the files). Every place is
    // written before it is read: the arrays are not cleared first.
    std::unique_ptr<uint32_t[]> order;
    std::unique_ptr<uint64_t[]> orderHashes;
    std::vector<uint64_t> partitionStart(partitions + 1, 0);
    if (partitions > 1) {
        // Ranges of lines are counted and placed in parallel, ranges in order.
        constexpr uint64_t kRangeLines = 16384;
        const uint64_t ranges = (total + kRangeLines - 1) / kRangeLines;
        std::vector<uint64_t> counts(ranges * partitions, 0);
        auto forRange = [&](uint64_t r, auto&& body) {
            for (uint64_t g = r * kRangeLines; g < std::min(total, (r + 1) * kRangeLines);) {
                const int f = fileOf(g);
                const uint64_t end = std::min({total, (r + 1) * kRangeLines, starts[f] + lines[f].Size()});
                const uint64_t* hashes = m_lineHashes[f].data();
                const uint64_t to = std::min(end, starts[f] + keptEnd(f));
                for (g = std::max(g, starts[f] + keptBegin(f)); g < to; ++g) {
                    body(g, hashes[g - starts[f]]);
                }
                g = end;
            }
        };
        tbb::parallel_for(uint64_t{0}, ranges, [&](uint64_t r) {
            forRange(r, [&](uint64_t, uint64_t hash) { ++counts[r * partitions + partitionOf(hash)]; });
        });
        uint64_t running = 0;
        for (size_t q = 0; q < partitions; ++q) {
            partitionStart[q] = running;
            for (uint64_t r = 0; r < ranges; ++r) {
                const uint64_t count = counts[r * partitions + q];
                counts[r * partitions + q] = running;
                running += count;
            }
        }
        partitionStart[partitions] = running;
        order.reset(new uint32_t[running]);
        orderHashes.reset(new uint64_t[running]);
        tbb::parallel_for(uint64_t{0}, ranges, [&](uint64_t r) {
            forRange(r, [&](uint64_t g, uint64_t hash) {
                const uint64_t at = counts[r * partitions + partitionOf(hash)]++;
                order[at] = static_cast<uint32_t>(g);
                orderHashes[at] = hash;
            });
        });
    } else {
        partitionStart[1] = total;
    }
    PollAbandoned();

    struct Partition {
        std::vector<uint8_t> files;            // per class of the partition
        std::vector<uint32_t> representatives; // per class: its first line (comparison order)
    };
    std::vector<Partition> parts(partitions);
    auto numberPartition = [&](size_t q) {
        Partition& part = parts[q];
        const uint64_t begin = partitionStart[q];
        const uint64_t end = partitionStart[q + 1];
        auto lineAt = [&](uint64_t k) -> uint64_t { return partitions > 1 ? order[k] : k; };
        auto hashOf = [&](uint64_t k) { return partitions > 1 ? orderHashes[k] : hashAt(k); };
        // Open addressing; a slot holds 32 bits of the hash (bits 24 to 55, apart from those that
        // choose the partition and, up to 2^24 slots, the slot) and the class's place plus one (0:
        // empty). The table grows to stay at most 70 percent full.
        auto tagOf = [](uint64_t hash) { return ((hash >> 24) & 0xFFFFFFFFull) << 32; };
        uint64_t capacity = 16;
        while (capacity * 7 < std::min<uint64_t>(end - begin, lines[0].Size() + 1) * 10) {
            capacity *= 2;
        }
        std::vector<uint64_t> slots(capacity, 0);
        uint64_t mask = capacity - 1;
        part.files.reserve(end - begin);
        part.representatives.reserve(end - begin);
        auto grow = [&]() {
            std::vector<uint64_t> larger(slots.size() * 2, 0);
            const uint64_t largerMask = larger.size() - 1;
            for (uint64_t slot : slots) {
                if (slot == 0) {
                    continue;
                }
                uint64_t at = hashAt(part.representatives[static_cast<uint32_t>(slot) - 1]) & largerMask;
                while (larger[at] != 0) {
                    at = (at + 1) & largerMask;
                }
                larger[at] = slot;
            }
            slots.swap(larger);
            mask = slots.size() - 1;
        };
        // A partition's lines lie far apart in the files, so their class numbers are cache misses: they
        // are fetched twice as far ahead as the slots their hashes choose.
        constexpr uint64_t kAhead = 16;
        for (uint64_t k = begin; k < end; ++k) {
            if (k + 2 * kAhead < end) {
                const uint64_t ahead = lineAt(k + 2 * kAhead);
                const int f = fileOf(ahead);
                __builtin_prefetch(classNumbers[f].data() + (ahead - starts[f]), 1);
            }
            if (k + kAhead < end) {
                __builtin_prefetch(&slots[hashOf(k + kAhead) & mask]);
            }
            const uint64_t g = lineAt(k);
            const uint64_t hash = hashOf(k);
            const uint64_t tag = tagOf(hash);
            uint64_t at = hash & mask;
            uint32_t place = 0;
            for (;;) {
                const uint64_t slot = slots[at];
                if (slot == 0) {
                    place = static_cast<uint32_t>(part.files.size());
                    slots[at] = tag | (place + 1);
                    part.files.push_back(0);
                    part.representatives.push_back(static_cast<uint32_t>(g));
                    if (part.files.size() * 10 > slots.size() * 7) {
                        grow();
                    }
                    break;
                }
                if ((slot & ~uint64_t{0xFFFFFFFF}) == tag) {
                    place = static_cast<uint32_t>(slot) - 1;
                    break;
                }
                at = (at + 1) & mask;
            }
            const int f = fileOf(g);
            classNumbers[f][g - starts[f]] = place;
            part.files[place] |= static_cast<uint8_t>(1u << f);
        }
    };
    if (partitions > 1) {
        tbb::parallel_for(size_t{0}, partitions, numberPartition);
    } else {
        numberPartition(0);
    }
    order.reset();
    orderHashes.reset();
    PollAbandoned();

    // Class numbers from 1, partition after partition.
    std::vector<uint32_t> firstNumber(partitions, 0);
    uint64_t classes = 1;
    for (size_t q = 0; q < partitions; ++q) {
        firstNumber[q] = static_cast<uint32_t>(classes);
        classes += parts[q].files.size();
    }
    table.files.assign(1, 0);
    table.files.reserve(classes);
    // Per class: its first line, as a place in the comparison order (all lines fit in 32 bits).
    std::vector<uint32_t> representatives;
    representatives.reserve(classes);
    representatives.push_back(0);
    for (Partition& part : parts) {
        table.files.insert(table.files.end(), part.files.begin(), part.files.end());
        representatives.insert(representatives.end(), part.representatives.begin(),
                               part.representatives.end());
        part = Partition();
    }
    // Every line must equal its class's first line; a shared hash of different texts fails this. The
    // same pass turns each line's place in its partition into its class number.
    const LineReduction reduction(optionFlags);
    const bool masked = NeedsMaskedLines();
    std::atomic<bool> collision{false};
    auto check = [&](int f, size_t firstEntry, size_t endEntry) {
        std::u16string a;
        std::u16string b;
        const LineChunkList& list = lines[f];
        for (size_t e = firstEntry; e < endEntry && !collision.load(std::memory_order_relaxed); ++e) {
            const auto& entry = list.entries[e];
            const LineHashes& hashes = m_lineHashes[f];
            std::vector<uint32_t>& numbers = classNumbers[f];
            for (uint64_t k = 0; k < entry.chunk->Size(); ++k) {
                const uint64_t i = entry.firstIndex + k;
                // A line of a shared end is the same as a line of the previous file, checked there; it
                // takes that line's class below.
                if (i < keptBegin(f) || i >= keptEnd(f)) {
                    continue;
                }
                numbers[i] += firstNumber[partitionOf(hashes[i])];
                const uint64_t ref = representatives[numbers[i]];
                if (ref == starts[f] + i) {
                    continue;
                }
                const int rf = fileOf(ref);
                const uint64_t ri = ref - starts[rf];
                bool equal;
                if (masked) {
                    reduction.Reduce(preparedLines[f][i], a);
                    reduction.Reduce(preparedLines[rf][ri], b);
                    equal = a == b;
                } else {
                    equal = reduction.Equal((*entry.chunk)[k], lines[rf][ri], a, b);
                }
                if (!equal) {
                    collision.store(true, std::memory_order_relaxed);
                    return;
                }
            }
        }
    };
    ForEachFile((parallelTasks || fileThreads) && total >= kParallelPreparationLines, [&](int f) {
        const size_t entries = lines[f].entries.size();
        if (parallelTasks && entries > 1) {
            tbb::parallel_for(
                tbb::blocked_range<size_t>(0, entries, 4),
                [&](const tbb::blocked_range<size_t>& range) { check(f, range.begin(), range.end()); });
        } else {
            check(f, 0, entries);
        }
    });
    PollAbandoned();
    if (collision.load()) {
        NumberLinesComparingTexts(classNumbers, table);
    } else if (leftOut.head + leftOut.tail != 0) {
        MarkClassesOfSharedEnds(table, representatives, leftOut);
        m_leftOut = leftOut;
    } else {
        // The shared ends take the classes of the previous file's lines, which they also occur in.
        for (size_t f = 1; f < 3; ++f) {
            const SharedEnds& ends = m_sharedEnds[f];
            const std::vector<uint32_t>& previous = classNumbers[f - 1];
            std::vector<uint32_t>& own = classNumbers[f];
            const uint8_t bit = static_cast<uint8_t>(1u << f);
            for (uint64_t i = 0; i < ends.head; ++i) {
                own[i] = previous[i];
                table.files[own[i]] |= bit;
            }
            for (uint64_t j = 1; j <= ends.tail; ++j) {
                own[own.size() - j] = previous[previous.size() - j];
                table.files[own[own.size() - j]] |= bit;
            }
        }
    }
    m_lineHashes = {};
    m_sharedEnds = {};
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
    std::vector<uint32_t> slots(capacity, 0);
    std::vector<uint64_t> classHashes(1, 0);
    std::vector<uint64_t> representatives(1, 0);
    table.files.assign(1, 0);
    std::u16string text;
    std::u16string other;
    // Each line's hash comes from the text reduced here: the prepared hashes leave out the lines of
    // shared ends, which are numbered here too.
    const uint64_t hashMask = LineHashMask();
    for (int f = 0; f < 3; ++f) {
        PollAbandoned();
        const uint64_t count = lines[f].Size();
        for (uint64_t i = 0; i < count; ++i) {
            if (i % kPreparePollInterval == 0) {
                PollAbandoned();
            }
            reduce(f, i, text);
            const uint64_t hash = ShortenedLineHash(HashUnits(text.data(), text.size()), hashMask);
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
                if (classHashes[k] != hash) {
                    continue;
                }
                const uint64_t ref = representatives[k];
                reduce(static_cast<int>(ref >> 62), ref & ((uint64_t{1} << 62) - 1), other);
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

int32_t DiffTextLines::GetPrevailingLineEnding(int file) const {
    const auto& counts = lineEndingCounts.at(static_cast<size_t>(file));
    if (counts[0] >= counts[1] && counts[0] >= counts[2]) {
        return 0;
    }
    return counts[1] > counts[2] ? 1 : 2;
}

} // namespace ondrix::konfa::engine
