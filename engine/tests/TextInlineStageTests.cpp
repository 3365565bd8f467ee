// The inline stage of a text comparison: character spans, whole-line states, pairing and tolerance.
#include "engine/SettingIds.h"
#include "engine/tests/DescribeRecords.h"
#include "engine/text/DiffTextLines.h"
#include "engine/text/TextEngineSettings.h"
#include "engine/text/TextOptionFlags.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace ondrix::konfa::engine;
using konfa::testing::Describe;

namespace {

// Runs whole comparisons on lines built in memory and checks the results as short strings: the
// change records of a pair of neighbouring files, and the character spans of a line. Slot 0 of a
// line holds its spans against the previous file and slot 1 those against the next, so a two-file
// test reads slot 1 of the first file and slot 0 of the second. Settings and the parallel switch
// are shared by all engines, so the tests put them in place before building an engine and restore
// them afterwards.
constexpr uint32_t kDetailed = TextOptionDetailedInlineChanges;
constexpr uint32_t kNumbers = TextOptionNumericTolerance;

// Writes each span as begin-end:state with the end exclusive, so 8-9:1 is the single character at
// 8. A line that has no list for the slot gives "none", which keeps it apart from a list covering
// the whole line.
std::string Spans(const Line& line, int slot) {
    if (!line.GetSpans(slot)) {
        return "none";
    }
    std::ostringstream out;
    for (const InlineSpan& span : line.GetSpans(slot)->spans) {
        out << (out.tellp() > 0 ? " " : "") << span.begin << '-' << span.end << ':'
            << static_cast<int>(span.state);
    }
    return out.str();
}

// Runs the comparison of the given files (one text per line, each ending in LF).
void Compare(DiffTextLines& engine, const std::vector<std::vector<std::u16string>>& files) {
    for (size_t f = 0; f < files.size(); ++f) {
        for (const std::u16string& text : files[f]) {
            // The added LF counts in the expected spans: "int x = 1;" has 10 characters, but its
            // last span ends at 11.
            engine.lines[f].EmplaceBack(text + u"\n", 1u);
        }
    }
    engine.RunComparison();
}

// Installs a BreakChangeBlocks value for the life of the object.
class BreakChangeBlocksSetting {
public:
    // Declare it before the engine: the readers are then in place while the engine is built and
    // run, and are removed only after it is destroyed. Indexes not named here read as 0.
    explicit BreakChangeBlocksSetting(int32_t value) {
        SetTextEngineSettingReaders(
            [value](int index) {
                return index == ondrix::konfa::longsetting::kBreakChangeBlocks             ? value
                       : index == ondrix::konfa::longsetting::kAutodetectResourceEncodings ? 1
                       : index == ondrix::konfa::longsetting::kSoftLineBreakLimit          ? 5120
                                                                                           : 0;
            },
            [](int index) { return index == ondrix::konfa::doublesetting::kNumericTolerance ? 0.002 : 0.0; });
    }
    ~BreakChangeBlocksSetting() { SetTextEngineSettingReaders(nullptr, nullptr); }
};

TEST(TextInlineStage, ChangedLinesGetCharacterSpans) {
    DiffTextLines engine(kDetailed);
    Compare(engine, {{u"a", u"int x = 1;", u"b"}, {u"a", u"int x = 2;", u"b"}});
    // A record reads as the start line in each file, the line count in each file, and the state,
    // where 0 is unchanged, 1 changed and 2 inserted.
    EXPECT_EQ(Describe(engine.changes[0]), "{0,0,1,1,0}{1,1,1,1,1}{2,2,1,1,0}");
    EXPECT_EQ(Spans(engine.lines[0].At(1), 1), "0-8:0 8-9:1 9-11:0");
    EXPECT_EQ(Spans(engine.lines[1].At(1), 0), "0-8:0 8-9:1 9-11:0");
    EXPECT_EQ(Spans(engine.lines[0].At(0), 1), "none");
}

TEST(TextInlineStage, InlineOffGivesWholeLineStates) {
    DiffTextLines engine(0);
    Compare(engine, {{u"a", u"int x = 1;", u"b"}, {u"a", u"int x = 2;", u"b"}});
    // The whole-line state equals the line's own state: no list is kept.
    EXPECT_EQ(Spans(engine.lines[0].At(1), 1), "none");
    EXPECT_EQ(Spans(engine.lines[1].At(1), 0), "none");
}

TEST(TextInlineStage, UnevenBlockIsPairedAndBrokenUpOnRequest) {
    const std::vector<std::vector<std::u16string>> files = {
        {u"keep", u"alpha beta", u"gamma delta", u"end"},
        {u"keep", u"alpha beta!", u"new line zz", u"gamma delta?", u"end"}};
    {
        BreakChangeBlocksSetting setting(0);
        DiffTextLines engine(kDetailed);
        Compare(engine, files);
        // The 2 lines against 3 stay one changed block, yet the lines inside it are still paired:
        // "new line zz" finds no partner and is marked over its full length, while "gamma delta?"
        // differs only by its question mark.
        EXPECT_EQ(Describe(engine.changes[0]), "{0,0,1,1,0}{1,1,2,3,1}{3,4,1,1,0}");
        EXPECT_EQ(Spans(engine.lines[1].At(2), 0), "0-12:2");
        EXPECT_EQ(Spans(engine.lines[1].At(3), 0), "0-11:0 11-12:2 12-13:0");
        EXPECT_EQ(engine.lines[1].At(2).GetStateAgainstPrevious(), DiffConstants::Changed);
    }
    {
        BreakChangeBlocksSetting setting(1);
        DiffTextLines engine(kDetailed);
        Compare(engine, files);
        // The same pairing now splits the block in three: a changed pair, the unpaired line as an
        // insertion with count 0 in the first file, and the second changed pair. The line's own
        // state follows its record, so it turns from Changed to Inserted.
        EXPECT_EQ(Describe(engine.changes[0]), "{0,0,1,1,0}{1,1,1,1,1}{2,2,0,1,2}{2,3,1,1,1}{3,4,1,1,0}");
        EXPECT_EQ(engine.lines[1].At(2).GetStateAgainstPrevious(), DiffConstants::Inserted);
        // The empty span 11-11 marks the place in the shorter line where the other side has its
        // extra character.
        EXPECT_EQ(Spans(engine.lines[0].At(2), 1), "0-11:0 11-11:2 11-12:0");
    }
}

TEST(TextInlineStage, SecondPairKeepsItsOrientation) {
    DiffTextLines engine(kDetailed);
    Compare(engine, {{u"same"}, {u"abXc"}, {u"abc"}});
    EXPECT_EQ(Describe(engine.changes[1]), "{0,0,1,1,1}");
    // Pair 1 describes file 1 against file 2: X is only in file 1.
    EXPECT_EQ(Spans(engine.lines[1].At(0), 1), "0-2:0 2-3:2 3-5:0");
    // The side that lacks the X gets an empty span at 2, with the same state 2 as the span over
    // the X itself.
    EXPECT_EQ(Spans(engine.lines[2].At(0), 0), "0-2:0 2-2:2 2-4:0");
}

TEST(TextInlineStage, TolerantPathComparesNumbersWithTheTolerance) {
    DiffTextLines engine(kDetailed | kNumbers);
    Compare(engine, {{u"x 1.000 a"}, {u"x 1.001 b"}});
    EXPECT_EQ(Describe(engine.changes[0]), "{0,0,1,1,1}");
    // 1.000 and 1.001 count as equal, so the number at 2-7 is unchanged although its text differs.
    // Only the final letter, at 8-9, is marked as changed.
    EXPECT_EQ(Spans(engine.lines[0].At(0), 1), "0-2:0 2-7:0 7-8:0 8-9:1 9-10:0");
}

TEST(TextInlineStage, LargeBlocksSetThePairingStatistics) {
    std::vector<std::u16string> first;
    std::vector<std::u16string> second;
    for (int i = 0; i < 8; ++i) {
        first.push_back(u"first side line " + std::u16string(1, static_cast<char16_t>(u'a' + i)));
        second.push_back(u"second side line " + std::u16string(1, static_cast<char16_t>(u'a' + i)));
    }
    DiffTextLines engine(kDetailed);
    // No line occurs on both sides, so all lines form one block of 8 against 8. Its product of 64
    // passes this threshold of 30, which has to be set before the comparison runs.
    engine.options->blockSizeThreshold = 30;
    Compare(engine, {first, second});
    EXPECT_TRUE(engine.blockLimitExceeded);
    EXPECT_EQ(engine.largestBlockProduct, 64u);
}

// The in-process library's engines score pairings on the calling thread: the results are the same.
TEST(TextInlineStage, SequentialEnginesPairLikeParallelOnes) {
    std::vector<std::u16string> first;
    std::vector<std::u16string> second;
    for (int i = 0; i < 24; ++i) {
        const std::u16string word(1, static_cast<char16_t>(u'a' + i % 7));
        first.push_back(u"value " + word + u" = " + std::u16string(static_cast<size_t>(i % 5 + 1), u'x'));
        second.push_back(u"value " + word + u" := " + std::u16string(static_cast<size_t>(i % 3 + 1), u'y'));
    }
    std::string results[2];
    for (int run = 0; run < 2; ++run) {
        SetEngineParallelTasks(run == 0);
        DiffTextLines engine(kDetailed);
        // The engine takes the switch over when it is built, so it can be turned back on at once.
        // The check below shows that the engine keeps the value it started with.
        SetEngineParallelTasks(true);
        EXPECT_EQ(engine.parallelTasks, run == 0);
        // Far above the 24 * 24 = 576 of this block, so the limit does not come into play.
        engine.options->blockSizeThreshold = 100000;
        Compare(engine, {first, second});
        results[run] = Describe(engine.changes[0]);
        for (int f = 0; f < 2; ++f) {
            for (uint64_t i = 0; i < engine.lines[f].Size(); ++i) {
                results[run] += "|" + Spans(engine.lines[f].At(i), f == 0 ? 1 : 0);
            }
        }
    }
    EXPECT_EQ(results[0], results[1]);
}

// A pair with thousands of change blocks of every shape (one line against one, small blocks of similar
// and of unrelated lines, one-sided runs, blocks past the exhaustive threshold) between unchanged lines.
std::vector<std::vector<std::u16string>> ManyBlockPair() {
    uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&state](uint64_t bound) {
        // The fixed starting state gives the same files on every call, so a failure can be
        // repeated. Unsigned overflow wraps by definition, and the result is taken from the high
        // bits because the low bits of such a generator repeat after short cycles. The bound must
        // not be 0.
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return (state >> 33) % bound;
    };
    auto word = [&next] {
        static const char16_t* const kWords[] = {u"alpha", u"beta",   u"gamma", u"delta", u"count", u"index",
                                                 u"value", u"return", u"if",    u"for",   u"(x)",   u"+= 1;"};
        // The bound has to match the number of words in the table.
        return std::u16string(kWords[next(12)]);
    };
    auto line = [&](int words) {
        std::u16string text;
        for (int w = 0; w < words; ++w) {
            text += (w == 0 ? u"" : u" ") + word();
        }
        return text;
    };
    std::vector<std::vector<std::u16string>> files(2);
    for (int block = 0; block < 3000; ++block) {
        // Both files get the same anchor, which keeps neighbouring blocks apart. The letter
        // repeats every 26 blocks and the run of # every 7, so an anchor text returns only after
        // 182 blocks.
        const std::u16string anchor = u"unchanged " +
                                      std::u16string(1, static_cast<char16_t>(u'A' + block % 26)) + u" " +
                                      std::u16string(static_cast<size_t>(block % 7 + 1), u'#');
        files[0].push_back(anchor);
        files[1].push_back(anchor);
        const uint64_t shape = next(10);
        // Shapes 0 to 3 give one line against one. Shapes 4 to 8 draw 0 to 3 lines for each side
        // separately, so a side can be empty, and shape 9 draws 6 to 9 for each.
        const uint64_t n = shape < 4 ? 1 : shape < 9 ? next(4) : 6 + next(4);
        const uint64_t m = shape < 4 ? 1 : shape < 9 ? next(4) : 6 + next(4);
        for (uint64_t i = 0; i < n; ++i) {
            files[0].push_back(line(3 + static_cast<int>(next(5))));
        }
        for (uint64_t j = 0; j < m; ++j) {
            // Half the second side's lines are a first-side line with one word changed.
            if (j < n && next(2) == 0) {
                // The last n lines of the first file belong to this block, so this is its line j:
                // with 10 lines in the file, n = 3 and j = 1 it is index 8.
                std::u16string text = files[0][files[0].size() - n + j];
                files[1].push_back(text + u" " + word());
            } else {
                files[1].push_back(line(3 + static_cast<int>(next(5))));
            }
        }
    }
    return files;
}

// Change blocks are paired on parallel tasks in batches: records, sub-records, line states, spans and the
// pairing statistics are those of pairing them one after another, with and without broken blocks.
TEST(TextInlineStage, BlocksPairedInParallelMatchThoseOneAfterAnother) {
    const auto files = ManyBlockPair();
    for (const int breakBlocks : {0, 1}) {
        BreakChangeBlocksSetting setting(breakBlocks);
        std::string results[2];
        for (int run = 0; run < 2; ++run) {
            SetEngineParallelTasks(run == 0);
            DiffTextLines engine(kDetailed);
            SetEngineParallelTasks(true);
            Compare(engine, files);
            results[run] = Describe(engine.changes[0]) + "|limit " +
                           std::to_string(engine.blockLimitExceeded) + " " +
                           std::to_string(engine.largestBlockProduct);
            for (int f = 0; f < 2; ++f) {
                for (uint64_t i = 0; i < engine.lines[f].Size(); ++i) {
                    const int slot = f == 0 ? 1 : 0;
                    // The state is recorded next to the spans because a line without a list gives
                    // just "none", which would hide a difference in state.
                    results[run] += "|" + std::to_string(engine.lines[f].At(i).GetState(slot)) + ":" +
                                    Spans(engine.lines[f].At(i), slot);
                }
            }
            // Guards against a comparison that agrees only because hardly any blocks were formed.
            EXPECT_GT(engine.changes[0].size(), 2000u) << "breakBlocks " << breakBlocks;
            EXPECT_TRUE(engine.blockLimitExceeded);
        }
        EXPECT_EQ(results[0], results[1]) << "breakBlocks " << breakBlocks;
    }
}

} // namespace
