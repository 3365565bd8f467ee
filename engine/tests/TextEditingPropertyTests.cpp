// Random edit sequences over small two- and three-file comparisons: after every operation each pair's
// records must tile both files, the lines' states must follow the records, unchanged blocks must pair
// equal lines and the working synchronisation points must still cut the records; merges must change the
// texts as their mode says and their undo records must restore every line. At the end of each sequence
// the edited result is held against a fresh comparison of the edited texts.

#include "engine/SettingIds.h"
#include "engine/tests/TextEditingSupport.h"
#include "engine/text/TextEngineSettings.h"

#include <algorithm>
#include <random>

using namespace editing_test;

namespace {

// Seeds 1 to 400 each run one sequence of up to 30 operations. Some operations return without an
// edit, for instance removing from an empty file, so 30 is an upper bound on the edits.
constexpr int kSequences = 400;
constexpr int kOperations = 30;

// A fresh engine over copies of the engine's lines (texts and endings as they stand), compared with the
// same option word and no synchronisation points.
std::unique_ptr<DiffTextLines> CompareCopies(const DiffTextLines& edited) {
    auto fresh = std::make_unique<DiffTextLines>(edited.optionFlags);
    fresh->parallelTasks = false;
    for (size_t f = 0; f < 3; ++f) {
        for (uint64_t i = 0; i < edited.lines[f].Size(); ++i) {
            const Line& line = edited.lines[f].At(i);
            // Only the text and ending length are handed over. States, spans and bookmarks stay
            // behind, so whatever the fresh engine reports comes from its own comparison and not
            // from the edited engine.
            fresh->lines[f].EmplaceBack(line.text, line.GetLineEndingLength());
        }
    }
    // The expression has to be in place before RunComparison, as in Compare; otherwise the fresh
    // engine would filter nothing while the edited one hides changes.
    fresh->options->ignoreChangesExpression = edited.options->ignoreChangesExpression;
    fresh->UpdateLineStatistics();
    fresh->RunComparison();
    fresh->CountChangedBlocks();
    return fresh;
}

// Keeps each text on one log line: "a\r\nb" is written "a^|b".
std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        out += c == '\n' ? std::string("|") : c == '\r' ? std::string("^") : std::string(1, c);
    }
    return out;
}

// Lines are cut to their content length, so endings are left out. Merge compares this form because
// a merge may convert endings or supply one to a last line that had none.
std::vector<std::u16string> Contents(const DiffTextLines& engine, int file) {
    std::vector<std::u16string> out;
    const LineChunkList& list = engine.lines[static_cast<size_t>(file)];
    for (uint64_t i = 0; i < list.Size(); ++i) {
        const Line& line = list.At(i);
        out.emplace_back(line.text.view().substr(0, static_cast<size_t>(line.GetContentLength())));
    }
    return out;
}

// The part of a line that a merge's undo must bring back exactly, ending and bookmark included.
// States and spans are not held here; Consistent judges states against the restored records.
struct LineSnapshot {
    std::u16string text;
    unsigned ending;
    uint8_t bookmarkType;
    std::u16string comment;
    bool operator==(const LineSnapshot&) const = default;
};

std::vector<LineSnapshot> Snapshot(const DiffTextLines& engine, int file) {
    std::vector<LineSnapshot> out;
    const LineChunkList& list = engine.lines[static_cast<size_t>(file)];
    for (uint64_t i = 0; i < list.Size(); ++i) {
        const Line& line = list.At(i);
        out.push_back({line.text.str(), line.GetLineEndingLength(), line.GetBookmark().GetType(),
                       line.GetBookmark().GetComment()});
    }
    return out;
}

// The relevant results of two engines agree: records, and each line's state and spans in the slots that
// face a pair.
::testing::AssertionResult SameResults(const DiffTextLines& a, const DiffTextLines& b) {
    for (int p = 0; p < 2; ++p) {
        if (a.changes[p] != b.changes[p]) {
            return ::testing::AssertionFailure()
                   << "pair " << p << " records " << Records(a, p) << " vs " << Records(b, p);
        }
    }
    for (int f = 0; f < 3; ++f) {
        for (int slot = 0; slot < 2; ++slot) {
            // Slot 0 faces the file before and slot 1 the file after, so file 0 has no neighbour
            // in slot 0 and file 2 none in slot 1. The other four combinations are compared.
            if ((f == 0 && slot == 0) || (f == 2 && slot == 1)) {
                continue;
            }
            if (States(a, f, slot) != States(b, f, slot)) {
                return ::testing::AssertionFailure() << "file " << f << " slot " << slot << " states "
                                                     << States(a, f, slot) << " vs " << States(b, f, slot);
            }
            // The state strings hold one letter per line and were just found equal, so both files
            // have the same number of lines and the index is valid in b too.
            for (uint64_t i = 0; i < a.lines[f].Size(); ++i) {
                const InlineSpanList* x = a.lines[f].At(i).GetSpans(slot);
                const InlineSpanList* y = b.lines[f].At(i).GetSpans(slot);
                // Either both lists are missing or both are present with equal spans. The first
                // test settles the mixed case, so y is dereferenced only when x and y both exist.
                if (static_cast<bool>(x) != static_cast<bool>(y) || (x && x->spans != y->spans)) {
                    return ::testing::AssertionFailure()
                           << "file " << f << " line " << i << " slot " << slot << ": span lists differ";
                }
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// Runs one seeded sequence: Start builds the engine, Step edits it, Finish compares the outcome
// with a fresh engine. Every choice is drawn from the one generator in order, so adding or
// removing a draw anywhere changes everything that follows for that seed.
class EditSequence {
public:
    EditSequence(uint32_t seed) : m_random(seed) {}

    void Run() {
        Start();
        // A failed ASSERT leaves only the method that contains it. The loop therefore asks for a
        // fatal failure before each step, so that no further operation starts on an engine already
        // found inconsistent.
        for (int op = 0; op < kOperations && !::testing::Test::HasFatalFailure(); ++op) {
            Step();
        }
        if (!::testing::Test::HasFatalFailure()) {
            Finish();
        }
    }

    // Static because a new EditSequence is made for each seed; the test reads the total after the
    // last one.
    static int sequencesAgreeing;

private:
    // Both bounds are inclusive and low must not exceed high. The arguments must have the same
    // type: an int with a uint64_t matches neither overload better, which is why callers write
    // uint64_t{0}.
    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }
    uint64_t Pick(uint64_t low, uint64_t high) {
        return std::uniform_int_distribution<uint64_t>(low, high)(m_random);
    }
    bool Chance(double p) { return std::bernoulli_distribution(p)(m_random); }

    // The lists are short so that equal lines turn up often and can be paired. With
    // TextOptionIgnoreCase the words include "a" and "A", lines that are equal to the comparison
    // though their texts differ.
    std::string Word() {
        static const char* const plain[] = {"a", "b", "cat", "cut", "x = 1", "x = 2"};
        static const char* const mixed[] = {"a", "A", "cat", "Cat", "x = 1", "b"};
        return (m_setup.flags & TextOptionIgnoreCase) != 0 ? mixed[Pick(0, 5)] : plain[Pick(0, 5)];
    }
    std::string Ending() { return Chance(0.8) ? "\n" : "\r\n"; }

    void Start() {
        m_setup.threeFiles = Chance(0.5);
        static const uint32_t flagChoices[] = {
            0, TextOptionSimpleInlineChanges, TextOptionDetailedInlineChanges,
            TextOptionIgnoreLineEndings | TextOptionSimpleInlineChanges, TextOptionIgnoreCase};
        m_setup.flags = flagChoices[Pick(0, 4)];
        // Changed blocks give way to the records of their paired lines.
        const bool breakBlocks = Chance(0.3);
        // The readers stay installed after Start returns, so the lambda must capture breakBlocks
        // by value. They are set before Compare so that the first comparison already sees the
        // chosen setting.
        SetTextEngineSettingReaders(
            [breakBlocks](int index) {
                return index == ondrix::konfa::longsetting::kBreakChangeBlocks ? (breakBlocks ? 1 : 0)
                       : index == ondrix::konfa::longsetting::kAutodetectResourceEncodings ? 1
                                                                                           : 0;
            },
            nullptr);
        for (int f = 0; f < (m_setup.threeFiles ? 3 : 2); ++f) {
            const int count = Pick(0, 12);
            std::string text;
            for (int i = 0; i < count; ++i) {
                text += Word();
                if (i + 1 < count || Chance(0.7)) {
                    text += Ending();
                }
            }
            m_setup.texts[f] = text;
        }
        for (int p = 0; p < (m_setup.threeFiles ? 2 : 1); ++p) {
            if (Chance(0.4)) {
                for (int k = Pick(1, 3); k > 0; --k) {
                    // Files start with at most 12 lines, yet positions go up to 13, and nothing
                    // sorts them. The engine is thus also given points that lie past the end,
                    // repeat or cross one another.
                    m_setup.userPoints[p].emplace_back(Pick(0, 13), Pick(0, 13));
                }
            }
        }
        // Some comparisons hide changes whose lines match an expression; every merge filters again.
        if (Chance(0.15)) {
            // Matches the words "x = 1" and "x = 2". A set expression also relaxes the checks:
            // Consistent no longer compares the lines of unchanged blocks, and Finish returns at
            // once.
            m_setup.ignoreChangesExpression = u"x = ";
        }
        m_engine = Compare(m_setup);
        m_log = "texts: [" + Escape(m_setup.texts[0]) + "] [" + Escape(m_setup.texts[1]) + "] [" +
                Escape(m_setup.texts[2]) + "] flags " + std::to_string(m_setup.flags) +
                (breakBlocks ? " breaking blocks" : "") +
                (m_setup.ignoreChangesExpression.empty() ? "" : " ignoring changes") + "\n";
        for (int p = 0; p < 2; ++p) {
            for (const SyncPoint& point : m_setup.userPoints[p]) {
                m_log += "point pair " + std::to_string(p) + " (" + std::to_string(point.first) + "," +
                         std::to_string(point.second) + ")\n";
            }
        }
        Check("comparison");
    }

    int Files() const { return m_setup.threeFiles ? 3 : 2; }

    // A failure returns from Check alone, so the calling operation runs on to its end before Run
    // stops the sequence. The message carries the whole log, which replays the sequence by hand.
    void Check(const std::string& what) { ASSERT_TRUE(Consistent(*m_engine)) << m_log << "after " << what; }

    void Step() {
        // Out of 100 draws, 30 type, 8 insert, 8 remove, 6 retype, 43 merge and 5 swap.
        const int kind = Pick(0, 99);
        if (kind < 30) {
            Typing();
        } else if (kind < 38) {
            InsertOnly();
        } else if (kind < 46) {
            RemoveOnly();
        } else if (kind < 52) {
            RetypeOnly();
        } else if (kind < 95) {
            Merge();
        } else {
            Swap();
        }
    }

    // sideSize must be the line count at the time the texts are written, after any insertion or
    // removal. Only the text that lands on the file's last line may go without an ending.
    std::vector<std::u16string> NewTexts(uint64_t first, uint64_t count, uint64_t sideSize) {
        std::vector<std::u16string> texts;
        for (uint64_t j = 0; j < count; ++j) {
            // With first 3, count 2 and sideSize 5, the text for j = 1 is last, since 3 + 1 + 1 is
            // 5.
            const bool last = first + j + 1 == sideSize;
            texts.push_back(Wide(Word() + (last && Chance(0.3) ? "" : Ending())));
        }
        return texts;
    }

    // The typing command: the net change in line count at the first line, then the new texts; undone at
    // once now and then as its command would.
    void Typing() {
        const int side = Pick(0, Files() - 1);
        LineChunkList& list = m_engine->lines[side];
        // The position may equal the size, which means typing after the last line. Nothing is left
        // to replace there, and the bound on the next line becomes 0.
        const uint64_t first = Pick(uint64_t{0}, list.Size());
        const uint64_t replaced = Pick(uint64_t{0}, std::min<uint64_t>(2, list.Size() - first));
        const uint64_t typed = Pick(uint64_t{0}, uint64_t{2});
        // The old texts are copied before the edit, because the undo writes them back after the
        // lines that held them have been removed or overwritten.
        const std::vector<std::u16string> old = [&] {
            std::vector<std::u16string> texts;
            for (uint64_t j = 0; j < replaced; ++j) {
                texts.push_back(list.At(first + j).text.str());
            }
            return texts;
        }();
        const std::string before = FileText(*m_engine, side);
        const std::array<SyncPointList, 2> points = m_engine->options->syncPoints;
        m_log += "type side " + std::to_string(side) + " at " + std::to_string(first) + " replacing " +
                 std::to_string(replaced) + " by " + std::to_string(typed) + "\n";
        // Both counts are cast before subtracting, since an unsigned 1 - 2 would wrap. Replacing 2
        // lines by 1 gives -1: one line is removed at first, then the line now there receives the
        // new text.
        ChangeLineCount(side, first, static_cast<int64_t>(typed) - static_cast<int64_t>(replaced));
        if (typed > 0) {
            m_engine->SetLinesText(side, first, NewTexts(first, typed, list.Size()), 0x02, 0x02);
            Check("typing");
        }
        if (!Chance(0.2)) {
            return;
        }
        m_log += "undo typing\n";
        // The opposite change in count comes first, so that there is room for the old texts. After
        // 2 lines were replaced by 1, one line is inserted and both old texts are written from
        // first on.
        ChangeLineCount(side, first, static_cast<int64_t>(replaced) - static_cast<int64_t>(typed));
        if (replaced > 0) {
            m_engine->SetLinesText(side, first, old, 0, 0);
        }
        // The saved points are positions in the text as it was before typing, so they go back only
        // once its lines are in place again.
        for (int p = 0; p < 2; ++p) {
            m_engine->SetSyncPoints(p, points[p]);
        }
        ASSERT_EQ(FileText(*m_engine, side), before) << m_log;
        Check("typing undone");
    }

    // A delta of 0 does nothing and checks nothing. For a negative delta, the callers make sure
    // that the lines from at onwards exist. The check here covers the state in between, before any
    // new texts are set.
    void ChangeLineCount(int side, uint64_t at, int64_t delta) {
        if (delta > 0) {
            EXPECT_TRUE(m_engine->InsertLines(side, at, static_cast<uint64_t>(delta)));
            Check("inserting lines");
        } else if (delta < 0) {
            EXPECT_TRUE(m_engine->RemoveLines(side, at, static_cast<uint64_t>(-delta)));
            Check("removing lines");
        }
    }

    void InsertOnly() {
        const int side = Pick(0, Files() - 1);
        const uint64_t at = Pick(uint64_t{0}, m_engine->lines[side].Size());
        const uint64_t count = Pick(uint64_t{1}, uint64_t{3});
        m_log += "insert side " + std::to_string(side) + " at " + std::to_string(at) + " count " +
                 std::to_string(count) + "\n";
        ChangeLineCount(side, at, static_cast<int64_t>(count));
    }

    void RemoveOnly() {
        const int side = Pick(0, Files() - 1);
        const uint64_t size = m_engine->lines[side].Size();
        // With no lines, size - 1 would wrap to the largest uint64_t and the position drawn would
        // be meaningless.
        if (size == 0) {
            return;
        }
        const uint64_t at = Pick(uint64_t{0}, size - 1);
        // Keeps the range inside the file: with 5 lines and position 3, the count is 1 or 2.
        const uint64_t count = Pick(uint64_t{1}, std::min<uint64_t>(4, size - at));
        m_log += "remove side " + std::to_string(side) + " at " + std::to_string(at) + " count " +
                 std::to_string(count) + "\n";
        ChangeLineCount(side, at, -static_cast<int64_t>(count));
    }

    void RetypeOnly() {
        const int side = Pick(0, Files() - 1);
        const uint64_t size = m_engine->lines[side].Size();
        if (size == 0) {
            return;
        }
        const uint64_t at = Pick(uint64_t{0}, size - 1);
        const uint64_t count = Pick(uint64_t{1}, std::min<uint64_t>(3, size - at));
        m_log += "retype side " + std::to_string(side) + " at " + std::to_string(at) + "\n";
        m_engine->SetLinesText(side, at, NewTexts(at, count, size), 0, 0);
        Check("retyping");
    }

    // Picks any record, unchanged ones included, and applies one of four merges to it. The
    // expected target contents are worked out on plain vectors, independently of the engine, and
    // compared afterwards.
    void Merge() {
        const int pair = m_setup.threeFiles ? Pick(0, 1) : 0;
        const ChangeList& records = m_engine->changes[pair];
        if (records.empty()) {
            return;
        }
        // Taken by value, because the merge changes the engine's records while the block is still
        // needed, and mode 1 alters its count.
        ChangeRecord block = records[static_cast<size_t>(Pick(0, static_cast<int>(records.size()) - 1))];
        const int k = Pick(0, 1);
        const int mode = Pick(0, 3);
        const bool convert = (m_setup.flags & TextOptionIgnoreLineEndings) != 0 && Chance(0.5);
        // k is the side of the pair that receives the lines. For pair 1 and k = 0 the target is
        // file 1 and the source file 2.
        const int target = pair + k;
        const int source = pair + 1 - k;
        m_log += "merge mode " + std::to_string(mode) + " pair " + std::to_string(pair) + " target side " +
                 std::to_string(k) + " block " + std::to_string(block.start[0]) + "+" +
                 std::to_string(block.count[0]) + "/" + std::to_string(block.start[1]) + "+" +
                 std::to_string(block.count[1]) + (convert ? " converting" : "") + "\n";

        // Records and points must be copied before the merge, since its own undo record does not
        // keep them. The same copy serves to show that a refused merge left the records alone.
        const MergeCommandState before(*m_engine);
        std::array<std::vector<LineSnapshot>, 3> linesBefore;
        for (int f = 0; f < 3; ++f) {
            linesBefore[f] = Snapshot(*m_engine, f);
        }
        // What the target's contents must become.
        std::vector<std::u16string> expected = Contents(*m_engine, target);
        const std::vector<std::u16string> sourceContents = Contents(*m_engine, source);
        const auto i = static_cast<std::ptrdiff_t>(block.start[k]);
        const auto d = static_cast<std::ptrdiff_t>(block.count[k]);
        const auto r = static_cast<std::ptrdiff_t>(block.start[1 - k]);
        const auto m = static_cast<std::ptrdiff_t>(block.count[1 - k]);
        const auto sourceFirst = sourceContents.begin() + r;

        DiffTextLines::MergeUndoData undo;
        // Mode 0 replaces the target's lines by the source's, mode 3 only removes them, mode 1
        // inserts the source's lines before them and mode 2 after them.
        if (mode == 0) {
            if (Chance(0.1)) {
                // A block that is not among the records changes nothing.
                ChangeRecord stranger = block;
                stranger.count[k] = stranger.count[k] + 1;
                ASSERT_FALSE(m_engine->MergeLinesByBlock(stranger, pair, k, 0x10, 0x10, convert, undo));
                ASSERT_EQ(m_engine->changes, before.changes);
                for (int f = 0; f < 3; ++f) {
                    ASSERT_EQ(Snapshot(*m_engine, f), linesBefore[f]);
                }
            }
            ASSERT_TRUE(m_engine->MergeLinesByBlock(block, pair, k, 0x10, 0x10, convert, undo)) << m_log;
            // Erasing first leaves i as the insertion point. For target lines a b c d with i = 1,
            // d = 2 and one source line X, the steps give a d and then a X d. Either count may be
            // 0, for one-sided blocks.
            expected.erase(expected.begin() + i, expected.begin() + i + d);
            expected.insert(expected.begin() + i, sourceFirst, sourceFirst + m);
        } else if (mode == 3) {
            ASSERT_TRUE(m_engine->RemoveBlockLines(block, pair, k, undo));
            expected.erase(expected.begin() + i, expected.begin() + i + d);
        } else {
            if (mode == 1) {
                // With the target count at 0, the insertion point is the block's start. For a
                // block at 4 with 2 lines, mode 1 inserts at 4 and mode 2 at 6.
                block.count[k] = 0;
            }
            const auto at = static_cast<std::ptrdiff_t>(block.start[k] + block.count[k]);
            ASSERT_TRUE(m_engine->MergeLinesAt(block, pair, k, 0x10, 0x10, convert, undo));
            expected.insert(expected.begin() + at, sourceFirst, sourceFirst + m);
        }
        Check("merge");
        ASSERT_EQ(Contents(*m_engine, target), expected) << m_log;
        for (int f = 0; f < 3; ++f) {
            if (f != target) {
                // The source and the third file must keep their full texts, endings included,
                // which is stricter than the contents check on the target.
                ASSERT_EQ(FileText(*m_engine, f),
                          [&] {
                              std::string text;
                              for (const LineSnapshot& line : linesBefore[f]) {
                                  text += Narrow(line.text);
                              }
                              return text;
                          }())
                    << m_log << "file " << f << " changed";
            }
        }
        if (Chance(0.3)) {
            m_log += "undo merge\n";
            UndoMerge(*m_engine, target, undo, before);
            for (int f = 0; f < 3; ++f) {
                // All three files are compared, since the undo data holds saved lines for each of
                // them. Endings, bookmark types and comments must return as well as the texts.
                ASSERT_EQ(Snapshot(*m_engine, f), linesBefore[f]) << m_log << "file " << f << " not restored";
            }
            Check("merge undone");
        }
    }

    void Swap() {
        const int a = Pick(0, Files() - 1);
        int b = Pick(0, Files() - 2);
        // b is drawn from one value fewer and moved past a, so the two always differ. With three
        // files and a = 1, a draw of 0 stays 0 and a draw of 1 becomes 2.
        b += b >= a ? 1 : 0;
        m_log += "swap " + std::to_string(a) + " " + std::to_string(b) + "\n";
        m_engine->SwapSidesAndRecompare(a, b);
        Check("swap");
        // A swap compares everything again, so exact agreement in records, states and spans is
        // required here, while Finish accepts a less complete match after edits.
        ASSERT_TRUE(SameResults(*m_engine, *CompareCopies(*m_engine))) << m_log;
    }

    // The edited result lines up no more equal lines than a fresh comparison finds (it finds the most);
    // it may show fewer, and split or join blocks differently.
    void Finish() {
        if (!m_setup.ignoreChangesExpression.empty()) {
            return; // hidden changes join unchanged blocks, which then pair lines that differ
        }
        auto fresh = CompareCopies(*m_engine);
        bool agree = true;
        for (int p = 0; p < (m_setup.threeFiles ? 2 : 1); ++p) {
            uint64_t edited = 0;
            // The count leaves out pairs that show a change through their spans and pairs equal
            // only when endings are ignored, so it holds just the lines that a fresh comparison
            // could pair as equal.
            ASSERT_TRUE(UnchangedPairsEqual(*m_engine, p, &edited));
            uint64_t found = 0;
            for (const ChangeRecord& record : fresh->changes[p]) {
                if (record.GetBlockState() == DiffConstants::Unchanged) {
                    found += record.count[0];
                }
            }
            // An edited result with 4 equal pairs passes where the fresh one has 5; 6 would mean
            // that the records claim pairs the comparison could not find.
            EXPECT_LE(edited, found) << m_log << "pair " << p;
            agree = agree && m_engine->changes[p] == fresh->changes[p];
        }
        sequencesAgreeing += agree ? 1 : 0;
    }

    std::mt19937 m_random;
    EngineSetup m_setup;
    std::unique_ptr<DiffTextLines> m_engine;
    // Each operation adds its line before it touches the engine, so the last line of a failure
    // message names the operation that failed.
    std::string m_log;
};

int EditSequence::sequencesAgreeing = 0;

TEST(TextEditingProperty, RandomEditSequencesKeepResultsConsistent) {
    for (int seed = 1; seed <= kSequences && !HasFatalFailure(); ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        EditSequence(static_cast<uint32_t>(seed)).Run();
    }
    // The readers are global to the process; clearing them keeps the last sequence's settings from
    // reaching tests that run later.
    SetTextEngineSettingReaders(nullptr, nullptr);
    // Not asserted: how often the edited records are exactly those of a fresh comparison.
    RecordProperty("sequencesAgreeingWithFreshComparison", EditSequence::sequencesAgreeing);
}

// Merging every change block of pair 0 into one side makes the two files equal: then the edited result
// must agree with a fresh comparison, but for the unchanged records that the patches leave apart.
TEST(TextEditingProperty, MergingEveryBlockAgreesWithAFreshComparison) {
    // A fixed seed gives the same runs each time within one build.
    std::mt19937 random(7);
    auto pick = [&random](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    static const char* const words[] = {"a", "b", "cat", "cut", "x = 1", "x = 2"};
    for (int run = 0; run < 200 && !HasFatalFailure(); ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        EngineSetup setup;
        setup.threeFiles = pick(0, 1) == 1;
        setup.flags = pick(0, 1) == 1 ? uint32_t{TextOptionSimpleInlineChanges} : 0u;
        for (int f = 0; f < (setup.threeFiles ? 3 : 2); ++f) {
            for (int i = pick(0, 10); i > 0; --i) {
                setup.texts[f] += std::string(words[pick(0, 5)]) + "\n";
            }
        }
        auto engine = Compare(setup);
        const int side = pick(0, 1);
        // Each merge changes the record list, so the size and the record at r are looked up anew
        // in every round. Unchanged records are passed over, and the loop further down confirms
        // that no other kind is left.
        for (size_t r = 0; r < engine->changes[0].size(); ++r) {
            if (engine->changes[0][r].GetBlockState() == DiffConstants::Unchanged) {
                continue;
            }
            DiffTextLines::MergeUndoData undo;
            ASSERT_TRUE(engine->MergeLinesByBlock(engine->changes[0][r], 0, side, 0, 0, false, undo));
            ASSERT_TRUE(Consistent(*engine));
        }
        ASSERT_EQ(FileText(*engine, 0), FileText(*engine, 1));
        auto fresh = CompareCopies(*engine);
        uint64_t lines = 0;
        for (const ChangeRecord& record : engine->changes[0]) {
            EXPECT_EQ(record.GetBlockState(), DiffConstants::Unchanged);
            // With equal files, both sides of each record must start at the number of lines
            // covered so far. Records of 2 and 3 lines start at 0/0 and 2/2 and bring the total to
            // 5.
            EXPECT_EQ(uint64_t{record.start[0]}, lines);
            EXPECT_EQ(uint64_t{record.start[1]}, lines);
            lines += record.count[0];
        }
        // The fresh comparison must give a single record over the whole file, such as "U0+5/0+5"
        // for 5 lines, however many records the merges left. Two empty files give no record and so
        // an empty string.
        EXPECT_EQ(Records(*fresh, 0),
                  lines == 0 ? "" : "U0+" + std::to_string(lines) + "/0+" + std::to_string(lines));
        // Pair 0 is seen from file 0 in slot 1 and from file 1 in slot 0. States are held per
        // line, so they must agree even where the records are divided differently.
        EXPECT_EQ(States(*engine, 0, 1), States(*fresh, 0, 1));
        EXPECT_EQ(States(*engine, 1, 0), States(*fresh, 1, 0));
    }
}

} // namespace
