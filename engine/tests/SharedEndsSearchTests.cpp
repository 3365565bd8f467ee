// Two files compared without their shared start and end give the results of comparing every line: the
// same records, line states and inline spans, also where changes next to the shared lines slide into them.
#include "engine/text/DiffTextLines.h"

#include "engine/text/LineReduction.h"
#include "engine/text/TextEngineSettings.h"
#include "foundation/VirtualFileSystem.h"
#include "platform/Utf.h"
#include "tests/support/LocalFileSystemFake.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace ondrix::konfa;
using namespace ondrix::konfa::engine;

namespace {

// Files in a private folder, compared through the local file system with every line taking part or
// with the shared ends left out.
class Comparison {
public:
    std::unique_ptr<DiffTextLines> Run(uint32_t flags, const std::vector<std::string>& texts, bool leaveOut,
                                       bool parallel, const ColumnRangeList& columns = {}) {
        SetSharedEndsLeftOutForTesting(leaveOut);
        auto engine = std::make_unique<DiffTextLines>(flags);
        engine->parallelTasks = parallel;
        engine->options->columnRanges = columns;
        std::array<std::u16string, 3> urls;
        for (size_t f = 0; f < texts.size(); ++f) {
            urls[f] = ondrix::platform::Utf8ToUtf16(
                dir.Write("file" + std::to_string(f) + ".txt", texts[f]).string());
        }
        engine->CompareFiles(urls, {});
        SetSharedEndsLeftOutForTesting(true);
        return engine;
    }

    konfa::testing::TempDir dir;
    konfa::testing::ScopedLocalFileSystem fileSystem;
};

std::string Join(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

// Records, every line's states and inline spans of both pairs agree.
void ExpectSameResults(DiffTextLines& left, DiffTextLines& whole) {
    EXPECT_EQ(left.GetErrors(-1), whole.GetErrors(-1));
    for (int pair = 0; pair < 2; ++pair) {
        EXPECT_EQ(left.changes[pair], whole.changes[pair]) << "pair " << pair;
    }
    for (size_t f = 0; f < 3; ++f) {
        ASSERT_EQ(left.lines[f].Size(), whole.lines[f].Size());
        for (uint64_t i = 0; i < left.lines[f].Size(); ++i) {
            const Line& a = left.lines[f][i];
            const Line& b = whole.lines[f][i];
            ASSERT_EQ(a.flags, b.flags) << "file " << f << " line " << i;
            for (int slot = 0; slot < 2; ++slot) {
                const InlineSpanList* x = a.GetSpans(slot);
                const InlineSpanList* y = b.GetSpans(slot);
                ASSERT_EQ(x == nullptr, y == nullptr) << "file " << f << " line " << i;
                if (x) {
                    ASSERT_EQ(x->spans.size(), y->spans.size()) << "file " << f << " line " << i;
                    for (size_t s = 0; s < x->spans.size(); ++s) {
                        EXPECT_EQ(x->spans[s].begin, y->spans[s].begin);
                        EXPECT_EQ(x->spans[s].end, y->spans[s].end);
                        EXPECT_EQ(x->spans[s].state, y->spans[s].state);
                    }
                }
            }
        }
    }
}

} // namespace

// Random pairs of a shared start, changed middles and a shared end, drawn from a few texts so that runs
// of changes slide across the cuts and the middles' lines recur in the shared ends: one middle empty,
// one the start or the end of the other, lines the other middle lacks but a shared end holds, and
// changes right next to the cuts; some with a column left out, so that lines are compared masked.
TEST(SharedEndsSearchTest, RandomPairsGiveTheResultsOfComparingEveryLine) {
    std::mt19937 random(2812);
    const std::vector<uint32_t> flagSets = {
        0u,
        TextOptionIgnoreCase | TextOptionCollapseWhitespace,
        TextOptionDetailedInlineChanges | TextOptionCollapseWhitespace | TextOptionIgnoreLineEndings,
    };
    Comparison comparison;
    for (int trial = 0; trial < 400; ++trial) {
        SCOPED_TRACE(trial);
        const int texts = 2 + static_cast<int>(random() % 4);
        auto text = [&] {
            const int t = static_cast<int>(random() % static_cast<unsigned>(texts));
            // Texts that differ only in case or spacing are equal under some of the rules.
            switch (random() % 6) {
            case 0:
                return "Line " + std::to_string(t);
            case 1:
                return "line  " + std::to_string(t);
            default:
                return "line " + std::to_string(t);
            }
        };
        auto lines = [&](size_t count) {
            std::vector<std::string> out;
            for (size_t i = 0; i < count; ++i) {
                out.push_back(text());
            }
            return out;
        };
        const std::vector<std::string> head = lines(random() % 3 == 0 ? 0 : random() % 12);
        const std::vector<std::string> tail = lines(random() % 3 == 0 ? 0 : random() % 12);
        std::vector<std::string> first = lines(random() % 6);
        std::vector<std::string> second;
        switch (random() % 5) {
        case 0: // the second middle is the first's with more after it
            second = first;
            for (const std::string& line : lines(1 + random() % 4)) {
                second.push_back(line);
            }
            break;
        case 1: // the second middle is the first's with more before it
            second = lines(1 + random() % 4);
            second.insert(second.end(), first.begin(), first.end());
            break;
        case 2: // a line only a shared end holds
            second = first;
            second.insert(second.begin() + static_cast<std::ptrdiff_t>(random() % (second.size() + 1)),
                          "only in the ends");
            break;
        default:
            second = lines(random() % 6);
        }
        if (random() % 4 == 0) {
            std::swap(first, second);
        }
        std::vector<std::string> a = head;
        std::vector<std::string> b = head;
        a.insert(a.end(), first.begin(), first.end());
        b.insert(b.end(), second.begin(), second.end());
        a.insert(a.end(), tail.begin(), tail.end());
        b.insert(b.end(), tail.begin(), tail.end());
        if (random() % 3 == 0) {
            // A shared end holding the line only the ends hold; the cut is found by the lines' bytes.
            const bool atEnd = random() % 2 == 0;
            a.insert(atEnd ? a.end() : a.begin(), "only in the ends");
            b.insert(atEnd ? b.end() : b.begin(), "only in the ends");
        }
        const uint32_t flags = flagSets[static_cast<size_t>(trial) % flagSets.size()];
        const bool parallel = trial % 2 == 0;
        const bool lastLineEnded = random() % 4 != 0;
        std::string x = Join(a);
        std::string y = Join(b);
        if (!lastLineEnded && !x.empty() && !y.empty()) {
            x.pop_back();
            y.pop_back();
        }
        // Every fourth trial leaves the first column out: lines are compared as masked lines.
        const ColumnRangeList columns = trial % 4 == 3 ? ColumnRangeList{{0, 0}} : ColumnRangeList{};
        auto left = comparison.Run(flags, {x, y}, true, parallel, columns);
        auto whole = comparison.Run(flags, {x, y}, false, parallel, columns);
        ExpectSameResults(*left, *whole);
        if (::testing::Test::HasFailure()) {
            return;
        }
    }
}

// Large files: the numbering in partitions, the shared lines probed on tasks, the compaction in chunks and
// the search on tasks; also with hashes that different texts share.
TEST(SharedEndsSearchTest, LargePairsGiveTheResultsOfComparingEveryLine) {
    std::mt19937 random(1406);
    auto text = [&random](unsigned distinct) { return "entry " + std::to_string(random() % distinct); };
    Comparison comparison;
    for (int trial = 0; trial < 6; ++trial) {
        SCOPED_TRACE(trial);
        const unsigned distinct = trial % 2 == 0 ? 30 : 60000;
        std::vector<std::string> head;
        std::vector<std::string> tail;
        for (int i = 0; i < (trial % 3 == 0 ? 0 : 20000); ++i) {
            head.push_back(text(distinct));
        }
        for (int i = 0; i < 40000; ++i) {
            tail.push_back(text(distinct));
        }
        std::vector<std::string> first;
        std::vector<std::string> second;
        for (int i = 0; i < 3000; ++i) {
            second.push_back(text(distinct));
            if (trial >= 2 && random() % 3 != 0) {
                first.push_back(random() % 10 == 0 ? text(distinct) : second.back());
            }
        }
        std::vector<std::string> a = head;
        std::vector<std::string> b = head;
        a.insert(a.end(), first.begin(), first.end());
        b.insert(b.end(), second.begin(), second.end());
        a.insert(a.end(), tail.begin(), tail.end());
        b.insert(b.end(), tail.begin(), tail.end());
        SetLineHashBitsForTesting(trial >= 4 ? 14 : 64);
        auto left = comparison.Run(TextOptionIgnoreCase, {Join(a), Join(b)}, true, true);
        auto whole = comparison.Run(TextOptionIgnoreCase, {Join(a), Join(b)}, false, true);
        auto swapped = comparison.Run(TextOptionIgnoreCase, {Join(b), Join(a)}, true, true);
        auto swappedWhole = comparison.Run(TextOptionIgnoreCase, {Join(b), Join(a)}, false, true);
        SetLineHashBitsForTesting(64);
        ExpectSameResults(*left, *whole);
        ExpectSameResults(*swapped, *swappedWhole);
    }
}
