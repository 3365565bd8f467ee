// The difference search of the engines against a reference longest common subsequence.
#include "engine/LineSearch.h"
#include "engine/tests/ReferenceLcs.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

// POSIX leaves the declaration of environ to the program. It is passed to posix_spawn so that the
// diff process inherits the environment of the test.
extern char** environ;

using namespace ondrix::konfa::engine;
using konfa::testing::ReferenceLcs;

namespace {

using Seq = std::vector<uint32_t>;

// Counts polls with plain integers, so it suits only searches that run on one thread;
// ThreadSafeAdvisor serves the parallel ones.
class CountingAdvisor : public AbandonedAdvisor {
public:
    // The count goes up before the comparison: with abandonAfter at 3, polls 1 to 3 answer false
    // and the fourth answers true. After Abandon the next poll is already true.
    bool IsAbandoned() override { return ++polls > abandonAfter; }
    void ReportProgress(int percent) override { last = percent; }
    void Abandon() override { abandonAfter = 0; }
    int polls = 0;
    int abandonAfter = 1 << 30;
    int last = -1;
};

// Two files of lines whose content is the class number, compacted as the engine does: only lines whose
// class occurs in both files enter the search; the others are marked changed beforehand.
struct SearchRun {
    LineChunkList lines[2];
    ClassSequences sequences;
    // Lines marked by the constructor never reach the search, so its progress does not include
    // them. CheckCommonSubsequence adds this count to get the full total.
    uint64_t silentlyCounted = 0;
    uint64_t reported = 0;

    // For {1, 2, 9, 9, 3} against {1, 2, 3}, both 9s are marked and counted here, and each side of
    // the sequences becomes 1, 2, 3. The first side keeps the line positions 0, 1 and 4.
    SearchRun(const Seq& a, const Seq& b) {
        const Seq* files[2] = {&a, &b};
        std::set<uint32_t> present[2] = {{a.begin(), a.end()}, {b.begin(), b.end()}};
        for (int side = 0; side < 2; ++side) {
            for (uint64_t i = 0; i < files[side]->size(); ++i) {
                uint32_t cls = (*files[side])[i];
                // All lines have the same text, so only the classes in the sequences can tell them
                // apart.
                Line& line = lines[side].EmplaceBack(u"x", 0u);
                if (present[1 - side].count(cls)) {
                    // The position passed is that in the whole file, not in the shortened
                    // sequence, so that marks land on the right line.
                    sequences.Append(side, cls, i);
                } else {
                    // A line keeps its state under the index of the other file: 1 for the first
                    // file's lines and 0 for the second's. Marks has to read the same index.
                    line.SetState(side == 0 ? 1 : 0, DiffConstants::Changed);
                    ++silentlyCounted;
                }
            }
        }
    }

    void Run(int32_t diagLimit, AbandonedAdvisor* advisor = nullptr, bool parallel = false) {
        Abandonable engine;
        engine.advisor = advisor;
        int32_t n = static_cast<int32_t>(sequences.classes[0].size());
        int32_t m = static_cast<int32_t>(sequences.classes[1].size());
        BuildProgress progress(engine, 4 * static_cast<uint64_t>(lines[0].Size() + lines[1].Size()));
        ScanProgressInfo scan;
        // The ranges count elements of the compacted sequences, not lines. The vectors are
        // reserved for the full range before the search starts.
        scan.Reserve(0, n, 0, m);
        (parallel ? MarkUnmatchedLinesParallel : MarkUnmatchedLines)(0, n, 0, m, sequences, lines[0],
                                                                     lines[1], scan, progress, diagLimit);
        // Reached only when the search returns. If it throws, reported keeps its earlier value.
        reported = progress.GetDone();
    }

    std::vector<bool> Marks(int side) {
        std::vector<bool> marks;
        for (uint64_t i = 0; i < lines[side].Size(); ++i) {
            // Covers the marks set by the constructor as well as those of the search, so the
            // result speaks of the whole file.
            marks.push_back(lines[side].At(i).GetState(side == 0 ? 1 : 0) != DiffConstants::Unchanged);
        }
        return marks;
    }

    // The unmarked lines of both files, in order.
    std::vector<uint64_t> Kept(int side) {
        std::vector<uint64_t> kept;
        auto marks = Marks(side);
        for (uint64_t i = 0; i < marks.size(); ++i) {
            if (!marks[i]) {
                kept.push_back(i);
            }
        }
        return kept;
    }
};

// Checks that the unmarked lines pair up into a common subsequence and returns its length.
size_t CheckCommonSubsequence(SearchRun& run, const Seq& a, const Seq& b) {
    // The k-th unmarked line of one file is taken as the partner of the k-th in the other. Equal
    // counts and equal classes then prove a common subsequence, but not a longest one; callers
    // compare the returned length for that.
    auto keptA = run.Kept(0);
    auto keptB = run.Kept(1);
    EXPECT_EQ(keptA.size(), keptB.size());
    // A difference in counts is reported above without ending the function, so the loop stops at
    // the shorter list to stay in range.
    for (size_t k = 0; k < std::min(keptA.size(), keptB.size()); ++k) {
        EXPECT_EQ(a[keptA[k]], b[keptB[k]]) << "pair " << k;
    }
    // Every element is counted once: 2 per matched pair, 1 per marked line.
    EXPECT_EQ(run.reported + run.silentlyCounted, a.size() + b.size());
    return keptA.size();
}

// Random sequences in the shapes real files take.
Seq RandomBase(std::mt19937& random, size_t length, uint32_t alphabet) {
    Seq seq(length);
    for (auto& v : seq) {
        // Classes run from 1 to alphabet, here and in Edit, so 0 never occurs.
        v = 1 + random() % alphabet;
    }
    return seq;
}

Seq Edit(std::mt19937& random, Seq seq, int edits, uint32_t alphabet) {
    for (int e = 0; e < edits; ++e) {
        // The position may be one past the end, which lets an insertion append. Deletion and
        // replacement do nothing there, and a replacement may draw the class already present, so
        // edits is an upper bound on the real changes.
        size_t at = seq.empty() ? 0 : random() % (seq.size() + 1);
        switch (random() % 3) {
        case 0:
            seq.insert(seq.begin() + static_cast<std::ptrdiff_t>(at), 1 + random() % alphabet);
            break;
        case 1:
            if (at < seq.size()) {
                seq.erase(seq.begin() + static_cast<std::ptrdiff_t>(at));
            }
            break;
        default:
            if (at < seq.size()) {
                seq[at] = 1 + random() % alphabet;
            }
        }
    }
    return seq;
}

Seq MoveBlocks(std::mt19937& random, Seq seq, int moves) {
    for (int m = 0; m < moves && seq.size() > 2; ++m) {
        size_t from = random() % seq.size();
        // The block is limited by what follows its start and by about a fifth of the sequence.
        // With 10 elements and a start at 8 the bound is min(2, 3), so 1 or 2 elements move. The
        // bound is at least 1, which keeps the modulo valid.
        size_t length = 1 + random() % std::min<size_t>(seq.size() - from, 1 + seq.size() / 5);
        Seq block(seq.begin() + static_cast<std::ptrdiff_t>(from),
                  seq.begin() + static_cast<std::ptrdiff_t>(from + length));
        seq.erase(seq.begin() + static_cast<std::ptrdiff_t>(from),
                  seq.begin() + static_cast<std::ptrdiff_t>(from + length));
        // Drawn after the erase, because the target is a position in the shortened sequence. It
        // can be the old place, in which case nothing moves.
        size_t to = random() % (seq.size() + 1);
        seq.insert(seq.begin() + static_cast<std::ptrdiff_t>(to), block.begin(), block.end());
    }
    return seq;
}

Seq RepeatBlocks(std::mt19937& random, const Seq& pieces, size_t length) {
    Seq seq;
    // The last block is not cut, so the result can exceed length by up to 7 elements. Empty pieces
    // end the loop at once, since they could never fill it and would make the modulo divide by
    // zero.
    while (seq.size() < length && !pieces.empty()) {
        size_t from = random() % pieces.size();
        size_t count = 1 + random() % std::min<size_t>(pieces.size() - from, 8);
        seq.insert(seq.end(), pieces.begin() + static_cast<std::ptrdiff_t>(from),
                   pieces.begin() + static_cast<std::ptrdiff_t>(from + count));
    }
    return seq;
}

// Shape 0 gives an edited copy, 1 a copy with moved blocks, 2 two files built from the same few
// pieces, and any other value two unrelated files. Small alphabets of 2 to 41 classes make many
// lines match in several places.
std::pair<Seq, Seq> RandomPair(std::mt19937& random, int shape, size_t length) {
    uint32_t alphabet = 2 + random() % 40;
    Seq a = RandomBase(random, length, alphabet);
    switch (shape) {
    case 0:
        // For a length of 90 this makes 1 to 31 edits. The + 1 inside the modulo keeps it valid
        // for length 0, which then gets one edit.
        return {a, Edit(random, a, 1 + static_cast<int>(random() % (length / 3 + 1)), alphabet)};
    case 1:
        return {a, MoveBlocks(random, a, 1 + static_cast<int>(random() % 4))};
    case 2: {
        // Both files are cut from the same 12 elements, so long repeats give many equally good
        // alignments.
        Seq pieces = RandomBase(random, 12, alphabet);
        Seq r = RepeatBlocks(random, pieces, length);
        return {
            r, Edit(random, RepeatBlocks(random, pieces, length / 2 + random() % (length + 1)), 3, alphabet)};
    }
    default:
        return {a, RandomBase(random, random() % (length + 1), alphabet)};
    }
}

} // namespace

TEST(LineSearchTest, ExactSearchFindsALongestCommonSubsequence) {
    std::mt19937 random(2024);
    for (int trial = 0; trial < 600; ++trial) {
        auto [a, b] = RandomPair(random, trial % 4, random() % 120);
        SearchRun run(a, b);
        // Limits 0 and -1 must both mean an exact search. Even trials, which have shapes 0 and 2,
        // use 0; odd ones use -1.
        run.Run(trial % 2 == 0 ? 0 : -1);
        ASSERT_EQ(CheckCommonSubsequence(run, a, b), ReferenceLcs(a, b)) << "trial " << trial;
    }
}

TEST(LineSearchTest, CostLimitStillGivesACommonSubsequence) {
    std::mt19937 random(77);
    size_t shorter = 0;
    for (int trial = 0; trial < 600; ++trial) {
        auto [a, b] = RandomPair(random, trial % 4, 20 + random() % 300);
        SearchRun run(a, b);
        // Limits of 1 to 6 are small enough to cut searches short. The result may then be shorter
        // than the best, but must still be a valid common subsequence.
        run.Run(1 + static_cast<int32_t>(random() % 6));
        size_t found = CheckCommonSubsequence(run, a, b);
        size_t best = ReferenceLcs(a, b);
        ASSERT_LE(found, best) << "trial " << trial;
        shorter += found < best;
    }
    // The limit does cut searches short on inputs like these.
    EXPECT_GT(shorter, 0u);
}

TEST(LineSearchTest, IdenticalAndOneSidedRanges) {
    Seq same = {1, 2, 3, 2, 1};
    SearchRun identical(same, same);
    identical.Run(0);
    EXPECT_TRUE(identical.Kept(0).size() == 5 && identical.Kept(1).size() == 5);
    EXPECT_EQ(identical.reported, 10u);

    // The first file has no 4, so the constructor marks all three lines and the search gets two
    // empty ranges, which it must accept.
    SearchRun empty({}, {4, 4, 4});
    empty.Run(0);
    EXPECT_EQ(empty.Marks(1), (std::vector<bool>{true, true, true}));
    SearchRun emptied({4, 4}, {});
    emptied.Run(0);
    EXPECT_EQ(emptied.Marks(0), (std::vector<bool>{true, true}));

    // A difference in the middle that leaves one side empty.
    SearchRun middle({1, 2, 9, 9, 3}, {1, 2, 3});
    // The 9s occur in the first file only and are marked already, so the search sees 1, 2, 3 on
    // both sides and must leave those lines alone.
    middle.Run(0);
    EXPECT_EQ(middle.Marks(0), (std::vector<bool>{false, false, true, true, false}));
    EXPECT_EQ(middle.Marks(1), (std::vector<bool>{false, false, false}));
}

TEST(LineSearchTest, TieBreaksChooseTheSameSubsequence) {
    struct Case {
        Seq a, b;
        std::vector<bool> marksA, marksB;
    };
    // Worked by hand through the search: forward pass first, highest diagonal first, ties step from
    // diagonal k - 1.
    const Case cases[] = {
        {{1, 2}, {2, 1}, {true, false}, {false, true}},          // overlap found backward (even)
        {{2, 1, 1}, {1, 2}, {true, true, false}, {false, true}}, // overlap found forward (odd)
        {{1, 2, 3}, {3, 1, 2}, {false, false, true}, {true, false, false}},
    };
    // In the first case keeping 1 or keeping 2 is equally long, and the marks demand the 2. The
    // third case has just one longest answer, the pair 1, 2. A changed tie-break would keep the
    // lengths right and still fail here.
    for (const Case& c : cases) {
        // Keep every line in the search (all classes occur on both sides except the lone ones, whose
        // marks are fixed anyway).
        SearchRun run(c.a, c.b);
        run.Run(0);
        EXPECT_EQ(run.Marks(0), c.marksA);
        EXPECT_EQ(run.Marks(1), c.marksB);
    }
}

TEST(LineSearchTest, SplitFoundWithinTheLimitIsTheExactOne) {
    std::mt19937 random(5);
    int twoPoint = 0;
    for (int trial = 0; trial < 300; ++trial) {
        auto [a, b] = RandomPair(random, trial % 3, 10 + random() % 60);
        // Sequences without the compaction, so any shape reaches the search.
        ClassSequences sequences;
        for (uint64_t i = 0; i < a.size(); ++i) {
            sequences.Append(0, a[i], i);
        }
        for (uint64_t i = 0; i < b.size(); ++i) {
            sequences.Append(1, b[i], i);
        }
        int32_t n = static_cast<int32_t>(a.size());
        int32_t m = static_cast<int32_t>(b.size());
        int32_t xs = 0, ys = 0, xe = n, ye = m;
        // Equal ends are trimmed so that the split search gets ranges that differ at both ends.
        // From 1, 2, 3, 4 and 1, 5, 4 this leaves 2, 3 against 5.
        while (xs < xe && ys < ye && a[xs] == b[ys]) {
            ++xs, ++ys;
        }
        while (xs < xe && ys < ye && a[xe - 1] == b[ye - 1]) {
            --xe, --ye;
        }
        // With one side used up there is nothing left to split.
        if (xs == xe || ys == ye) {
            continue;
        }
        ScanProgressInfo scan;
        scan.Reserve(0, n, 0, m);
        SplitResult exact = FindMiddleSnake(xs, xe, ys, ye, sequences, scan, -1);
        // This limit is far beyond the cost that sequences of this size can reach, so the result
        // must equal that of the unlimited search. The same scan serves all the calls, so what an
        // earlier one left in the vectors must not matter.
        SplitResult generous = FindMiddleSnake(xs, xe, ys, ye, sequences, scan, 1 << 20);
        EXPECT_FALSE(exact.extra);
        EXPECT_FALSE(generous.extra);
        EXPECT_EQ(exact.main, generous.main);
        EXPECT_TRUE(exact.main.exactBefore && exact.main.exactAfter);

        SplitResult tight = FindMiddleSnake(xs, xe, ys, ye, sequences, scan, 1);
        const SplitPoint& p = tight.main;
        EXPECT_TRUE(p.x >= xs && p.x <= xe && p.y >= ys && p.y <= ye);
        if (tight.extra) {
            // Counted so that the final check can prove that the two-point case came up at all;
            // otherwise the checks in this branch might never run.
            ++twoPoint;
            // Two points: the middle region is left for another search with the heuristic allowed.
            EXPECT_LE(p.x, tight.extra->x);
            EXPECT_LE(p.y, tight.extra->y);
            EXPECT_TRUE(p.exactBefore && !p.exactAfter);
            EXPECT_TRUE(!tight.extra->exactBefore && tight.extra->exactAfter);
        }
    }
    EXPECT_GT(twoPoint, 0);
}

TEST(LineSearchTest, CancellationLeavesThroughTheProgressPoll) {
    std::mt19937 random(9);
    Seq a = RandomBase(random, 400, 30);
    Seq b = Edit(random, a, 80, 30);
    SearchRun run(a, b);
    CountingAdvisor advisor;
    advisor.abandonAfter = 3;
    EXPECT_THROW(run.Run(0, &advisor), ExAbandoned);
    // Three polls pass and the fourth stops the search. A count of exactly 4 also shows that
    // nothing polls again while the exception makes its way out.
    EXPECT_EQ(advisor.polls, 4);
}

// Large ranges searched by parallel tasks get exactly the marks of the search one range after another.
TEST(LineSearchTest, ParallelTasksMarkTheSameLines) {
    std::mt19937 random(404);
    for (int trial = 0; trial < 8; ++trial) {
        auto [a, b] = RandomPair(random, trial % 4, 5000 + random() % 7000);
        // With limit 40 the heuristic may choose the splits, so those choices too must not depend
        // on how the work is divided among tasks.
        for (int32_t diagLimit : {0, 40}) {
            SearchRun alone(a, b);
            alone.Run(diagLimit);
            SearchRun parallel(a, b);
            parallel.Run(diagLimit, nullptr, true);
            ASSERT_EQ(parallel.Marks(0), alone.Marks(0)) << "trial " << trial << " limit " << diagLimit;
            ASSERT_EQ(parallel.Marks(1), alone.Marks(1)) << "trial " << trial << " limit " << diagLimit;
            EXPECT_EQ(parallel.reported, alone.reported);
        }
    }
}

// Tasks may poll at the same time, so the counters are atomic. abandonAfter is a plain integer and
// has to be set before the search starts.
class ThreadSafeAdvisor : public AbandonedAdvisor {
public:
    // fetch_add returns the old count, and adding 1 gives this call its own poll number, so the
    // numbering matches CountingAdvisor.
    bool IsAbandoned() override { return polls.fetch_add(1) + 1 > abandonAfter; }
    void ReportProgress(int percent) override {
        // Progress may repeat a value but must not go back.
        EXPECT_GE(percent, last.load());
        last = percent;
    }
    void Abandon() override {}
    std::atomic<int> polls{0};
    int abandonAfter = 1 << 30;
    std::atomic<int> last{0};
};

TEST(LineSearchTest, ParallelSearchReportsInOrderAndStopsWhenAbandoned) {
    std::mt19937 random(505);
    // Two unrelated files with only 20 classes: practically every class is in both, so the
    // compaction removes next to nothing and the search gets the full size.
    Seq a = RandomBase(random, 30000, 20);
    Seq b = RandomBase(random, 30000, 20);
    SearchRun run(a, b);
    ThreadSafeAdvisor ordered;
    run.Run(0, &ordered, true);
    EXPECT_EQ(run.reported + run.silentlyCounted, a.size() + b.size());
    SearchRun abandoned(a, b);
    ThreadSafeAdvisor advisor;
    advisor.abandonAfter = 50;
    // The exception has to reach the thread that called Run, even if a task raised it. No exact
    // poll count is checked, because other tasks may still poll before they stop.
    EXPECT_THROW(abandoned.Run(0, &advisor, true), ExAbandoned);
}

TEST(ScanProgressInfoTest, ReservesOnlyWhenLarger) {
    ScanProgressInfo scan;
    scan.Reserve(0, 10, 0, 20);
    // Diagonals x - y run from -20 to 10, which is 31 entries, and one more on each side makes 33.
    // The origin is the diagonal of the first entry, -20 - 1.
    EXPECT_EQ(scan.GetCapacity(), 33u);
    EXPECT_EQ(scan.GetOrigin(), -21);
    int32_t* forward = scan.Forward();
    // A smaller range needs only 8 entries, so capacity and memory stay as they are, but the
    // origin must still move to the new range.
    scan.Reserve(2, 5, 1, 3);
    EXPECT_EQ(scan.GetCapacity(), 33u);
    EXPECT_EQ(scan.Forward(), forward);
    EXPECT_EQ(scan.GetOrigin(), 2 - 3 - 1);
    scan.Reserve(0, 40, 0, 1);
    EXPECT_EQ(scan.GetCapacity(), 44u);
    // A range of 2^40 lines has to be refused with an exception before any vector is made for it.
    EXPECT_THROW(scan.Reserve(0, 1ll << 40, 0, 1), std::length_error);
}

TEST(ScanProgressInfoTest, VectorsComeZeroedWhateverTheirSize) {
    // Heap memory written and given back first, so that a vector taken from it would show the old bytes.
    for (size_t bytes : {size_t{4} << 10, size_t{1} << 20, size_t{8} << 20}) {
        void* used = std::malloc(bytes);
        ASSERT_NE(used, nullptr);
        // A non-zero pattern makes reused memory recognisable. Whether the allocator hands these
        // blocks out again is up to it.
        std::memset(used, 0x5A, bytes);
        std::free(used);
    }
    // Below and above the size from which a vector is mapped on its own.
    for (int64_t length : {int64_t{100}, int64_t{60000}, int64_t{1} << 20}) {
        ScanProgressInfo scan;
        scan.Reserve(0, length, 0, length);
        // The padding after the capacity belongs to the vector too, so it must be zeroed and
        // writable like the rest.
        const uint64_t entries = scan.GetCapacity() + ScanProgressInfo::kPadding;
        for (int32_t* vector : {scan.Forward(), scan.Backward()}) {
            EXPECT_TRUE(std::all_of(vector, vector + entries, [](int32_t v) { return v == 0; })) << length;
            // Writing both ends of the forward vector before the backward one is checked also
            // shows that these writes do not reach into the other.
            vector[0] = 1;
            vector[entries - 1] = 1;
        }
    }
}

namespace {

// Runs GNU diff --minimal on two files and counts the removed and inserted lines of its normal output.
size_t GnuDiffMinimalCount(const konfa::testing::TempDir& dir, const Seq& a, const Seq& b) {
    // Every line ends in a newline, so diff has no missing final newline to report, and an empty
    // sequence gives an empty file.
    auto text = [](const Seq& seq) {
        std::string s;
        for (uint32_t v : seq) {
            s += "line " + std::to_string(v) + "\n";
        }
        return s;
    };
    std::string first = dir.Write("a.txt", text(a)).string();
    std::string second = dir.Write("b.txt", text(b)).string();
    std::string output = (dir / "out.txt").string();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Opens the file as descriptor 1 in the child only; the output of the test itself is not
    // redirected.
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // posix_spawn does not search PATH, so the program is given by its full path. The strings must
    // all be in place before pointers to them are collected, since growing the vector could move
    // them.
    std::vector<std::string> args = {"/usr/bin/diff", "--minimal", "--", first, second};
    std::vector<char*> argv;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(rc, 0);
    int status = 0;
    // Waiting for the exit ensures that the output is complete before it is read.
    waitpid(pid, &status, 0);
    // diff exits with 0 for equal files, 1 for differing ones and 2 for trouble, so both 0 and 1
    // are good results.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) <= 1);

    size_t count = 0;
    std::string out = konfa::testing::TempDir::Read(output);
    size_t pos = 0;
    while (pos < out.size()) {
        size_t end = out.find('\n', pos);
        if (end == std::string::npos) {
            end = out.size();
        }
        // In the normal format removed lines start with "< " and inserted ones with "> ". Commands
        // such as 2,3d1 and the --- separators match neither and are not counted.
        if (out.compare(pos, 2, "< ") == 0 || out.compare(pos, 2, "> ") == 0) {
            ++count;
        }
        pos = end + 1;
    }
    return count;
}

} // namespace

TEST(LineSearchTest, RemovedPlusInsertedMatchesGnuDiffMinimal) {
    konfa::testing::TempDir dir;
    std::mt19937 random(31337);
    for (int trial = 0; trial < 60; ++trial) {
        size_t length = trial < 40 ? 50 + random() % 400 : 2000 + random() % 3000;
        auto [a, b] = RandomPair(random, trial % 4, length);
        SearchRun run(a, b);
        run.Run(0);
        size_t common = CheckCommonSubsequence(run, a, b);
        // Lines outside the common subsequence are removed from one file or inserted from the
        // other. Sizes 5 and 3 with 3 in common give 2 + 0. A smaller common part would raise the
        // sum above the minimal count.
        size_t ours = (a.size() - common) + (b.size() - common);
        ASSERT_EQ(ours, GnuDiffMinimalCount(dir, a, b))
            << "trial " << trial << " sizes " << a.size() << " " << b.size();
    }
}

TEST(LineSearchTest, VectorPassesGiveTheSameSplitsAsOneDiagonalAtATime) {
    const int widest = GetSnakePassWidth();
    std::vector<int> widths;
    for (int width : {8, 16}) {
        // The width is read back because only a setting that really took effect is worth testing.
        // If neither width is available the list stays empty and only width 1 runs.
        if (SetSnakePassWidth(width) >= 0 && GetSnakePassWidth() == width) {
            widths.push_back(width);
        }
    }
    SetSnakePassWidth(widest);
    std::mt19937 random(123);
    for (int trial = 0; trial < 300; ++trial) {
        // Sizes around and well past the diagonals of a vector group.
        size_t length = trial < 200 ? random() % 80 : 300 + random() % 2000;
        auto [a, b] = RandomPair(random, trial % 4, length);
        ClassSequences sequences;
        for (uint64_t i = 0; i < a.size(); ++i) {
            sequences.Append(0, a[i], i);
        }
        for (uint64_t i = 0; i < b.size(); ++i) {
            sequences.Append(1, b[i], i);
        }
        int32_t n = static_cast<int32_t>(a.size());
        int32_t m = static_cast<int32_t>(b.size());
        ScanProgressInfo scan;
        scan.Reserve(0, n, 0, m);
        // Random sub-ranges with differing ends, searched every way.
        for (int r = 0; r < 10 && n > 0 && m > 0; ++r) {
            int32_t xs = static_cast<int32_t>(random() % static_cast<uint32_t>(n));
            // The end lies after the start and at most at n, so the range is never empty: with n =
            // 10 and xs = 7, xe is 8, 9 or 10.
            int32_t xe = xs + 1 + static_cast<int32_t>(random() % static_cast<uint32_t>(n - xs));
            int32_t ys = static_cast<int32_t>(random() % static_cast<uint32_t>(m));
            int32_t ye = ys + 1 + static_cast<int32_t>(random() % static_cast<uint32_t>(m - ys));
            // Ranges with an equal first or last pair are skipped, because the split search is
            // used on ranges whose common ends are already trimmed.
            if (a[xs] == b[ys] || a[xe - 1] == b[ye - 1]) {
                continue;
            }
            // Rounds 0, 3, 6 and 9 get a cost limit of 1 to 30, the others search exactly. Under a
            // limit the wider passes must also give up at the same point as the plain one.
            int64_t limit = r % 3 == 0 ? 1 + static_cast<int64_t>(random() % 30) : -1;
            // Set again in each round, because the loop over the widths leaves the last one in
            // force.
            SetSnakePassWidth(1);
            SplitResult plain = FindMiddleSnake(xs, xe, ys, ye, sequences, scan, limit);
            for (int width : widths) {
                SetSnakePassWidth(width);
                SplitResult vector = FindMiddleSnake(xs, xe, ys, ye, sequences, scan, limit);
                ASSERT_EQ(plain.main, vector.main) << "trial " << trial << " width " << width;
                // Checked before the values are compared, so that the second result is not read
                // when it has no extra point.
                ASSERT_EQ(plain.extra.has_value(), vector.extra.has_value());
                if (plain.extra) {
                    ASSERT_EQ(*plain.extra, *vector.extra);
                }
            }
        }
        // Whole runs mark the same lines.
        SetSnakePassWidth(1);
        SearchRun one(a, b);
        one.Run(trial % 5 == 0 ? 3 : 0);
        for (int width : widths) {
            SetSnakePassWidth(width);
            SearchRun wide(a, b);
            wide.Run(trial % 5 == 0 ? 3 : 0);
            ASSERT_EQ(one.Marks(0), wide.Marks(0)) << "trial " << trial << " width " << width;
            ASSERT_EQ(one.Marks(1), wide.Marks(1)) << "trial " << trial << " width " << width;
        }
    }
    // The width stays in force after this test, so the one found at the start is put back for the
    // tests that follow.
    SetSnakePassWidth(widest);
}
