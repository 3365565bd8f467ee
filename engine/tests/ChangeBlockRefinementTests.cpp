// The passes that turn the search's marks into blocks: sliding, coalescing, classifying and emitting.
#include "engine/ChangeBlockRefinement.h"

#include "engine/LineSearch.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <tuple>
#include <vector>

using namespace ondrix::konfa::engine;

namespace {

// A file pair written as one character per line (the character is the line's content and class) with
// each line's state against the other file written as a digit.
struct Pair {
    LineChunkList lines[2];
    std::vector<uint32_t> classes[2];

    Pair(const std::string& a, const std::string& b, const std::string& statesA, const std::string& statesB) {
        Fill(0, a, statesA);
        Fill(1, b, statesB);
    }

    void Fill(int side, const std::string& text, const std::string& states) {
        EXPECT_EQ(text.size(), states.size());
        for (size_t i = 0; i < text.size(); ++i) {
            Line& line =
                lines[side].EmplaceBack(std::u16string(1, static_cast<char16_t>(text[i])) + u"\n", 1u);
            line.SetState(Slot(side), static_cast<LineState>(states[i] - '0'));
            classes[side].push_back(static_cast<uint32_t>(text[i]));
        }
    }

    static int Slot(int side) { return side == 0 ? 1 : 0; }

    std::string States(int side) {
        std::string s;
        for (uint64_t i = 0; i < lines[side].Size(); ++i) {
            s += static_cast<char>('0' + lines[side].At(i).GetState(Slot(side)));
        }
        return s;
    }

    uint64_t Size(int side) const { return lines[side].Size(); }
};

struct EmittedRun {
    uint64_t a0, b0, a1, b1;
    LineState kind;
    bool operator==(const EmittedRun& other) const = default;
};

std::vector<EmittedRun> Emit(Pair& pair, uint64_t a0, uint64_t a1, uint64_t b0, uint64_t b1) {
    std::vector<EmittedRun> runs;
    EmitChangeRuns(pair.lines[0].IteratorAt(a0), pair.lines[0].IteratorAt(a1), pair.lines[1].IteratorAt(b0),
                   pair.lines[1].IteratorAt(b1),
                   [&](uint64_t s0, uint64_t s1, uint64_t e0, uint64_t e1, LineState k) {
                       runs.push_back(EmittedRun{s0, s1, e0, e1, k});
                   });
    return runs;
}

} // namespace

TEST(SlideChangeBoundariesTest, Cases) {
    struct Case {
        const char* a;
        const char* b;
        const char* statesA;
        const char* statesB;
        bool runsOfSecond;
        const char* expectedA;
        const char* expectedB;
    };
    const Case cases[] = {
        // A line added among repeated lines slides down as far as the repetition allows...
        {"aaaa", "aaa", "1000", "000", false, "0001", "000"},
        // ...unless it meets a changed run of the other file, which it then lies next to.
        {"aaaa", "aaXa", "1000", "0010", false, "0010", "0010"},
        // Two runs separated only by lines equal to their edges become one run.
        {"aaa", "a", "101", "0", false, "011", "0"},
        {"abab", "ab", "1100", "00", false, "0011", "00"},
        {"abab", "ab", "1010", "00", false, "1010", "00"},
        // Nothing to slide over.
        {"abc", "ac", "010", "00", false, "010", "00"},
        // The second file's runs, against the first file.
        {"aaa", "aaaa", "000", "1000", true, "000", "0001"},
        {"aXaa", "aaaa", "0100", "1000", true, "0100", "0100"},
    };
    for (const Case& c : cases) {
        Pair pair(c.a, c.b, c.statesA, c.statesB);
        if (c.runsOfSecond) {
            SlideChangeBoundaries(0, pair.Size(1), 0, pair.Size(0), pair.classes[1], pair.lines[1],
                                  pair.lines[0], true);
        } else {
            SlideChangeBoundaries(0, pair.Size(0), 0, pair.Size(1), pair.classes[0], pair.lines[0],
                                  pair.lines[1]);
        }
        EXPECT_EQ(pair.States(0), c.expectedA) << c.a << " / " << c.b;
        EXPECT_EQ(pair.States(1), c.expectedB) << c.a << " / " << c.b;
    }
}

TEST(CoalesceChangeBlocksTest, Cases) {
    struct Case {
        const char* a;
        const char* b;
        const char* statesA;
        const char* statesB;
        const char* expectedA;
        const char* expectedB;
    };
    const Case cases[] = {
        // Changes on lines 2 and 4 with line 3 equal become one block; on lines 2 and 5 they stay apart.
        {"aBcDe", "aXcYe", "01010", "01010", "01110", "01110"},
        {"aBcdEf", "aXcdYf", "010010", "010010", "010010", "010010"},
        // Single matched pairs at the segment's edges come back.
        {"aBc", "aXc", "010", "010", "010", "010"},
        // One-sided changes around single pairs: the pair in the middle is swallowed, the edges return.
        {"aXbYc", "abc", "01010", "000", "01110", "010"},
        // Trimming gives back pairs that match at a block's edges.
        {"abXd", "abYd", "1110", "1110", "0010", "0010"},
    };
    for (const Case& c : cases) {
        Pair pair(c.a, c.b, c.statesA, c.statesB);
        CoalesceChangeBlocks(0, pair.Size(0), 0, pair.Size(1), pair.lines[0], pair.lines[1], 1,
                             pair.classes[0], pair.classes[1]);
        EXPECT_EQ(pair.States(0), c.expectedA) << c.a << " / " << c.b;
        EXPECT_EQ(pair.States(1), c.expectedB) << c.a << " / " << c.b;
    }
}

TEST(ClassifyUnmatchedRunsTest, Cases) {
    struct Case {
        const char* statesA;
        const char* statesB;
        const char* expectedA;
        const char* expectedB;
    };
    const Case cases[] = {
        {"0110", "00", "0330", "00"},     // facing nothing: removed
        {"00", "010", "00", "020"},       // facing nothing: inserted
        {"010", "010", "010", "010"},     // facing each other: both changed
        {"0110", "010", "0110", "010"},   // unequal lengths still changed
        {"0100", "0010", "0300", "0020"}, // a removal, then an insertion
        {"1", "", "3", ""},
        {"", "11", "", "22"},
        {"001", "001", "001", "001"},
    };
    for (const Case& c : cases) {
        std::string a(std::string(c.statesA).size(), 'x');
        std::string b(std::string(c.statesB).size(), 'x');
        Pair pair(a, b, c.statesA, c.statesB);
        ClassifyUnmatchedRuns(0, pair.Size(0), 0, pair.Size(1), pair.lines[0], pair.lines[1]);
        EXPECT_EQ(pair.States(0), c.expectedA) << c.statesA << " / " << c.statesB;
        EXPECT_EQ(pair.States(1), c.expectedB) << c.statesA << " / " << c.statesB;
    }
}

TEST(EmitChangeRunsTest, Cases) {
    using S = DiffConstants;
    struct Case {
        const char* statesA;
        const char* statesB;
        std::vector<EmittedRun> expected;
    };
    const Case cases[] = {
        {"000", "000", {{0, 0, 3, 3, S::Unchanged}}},
        {"0330", "00", {{0, 0, 1, 1, S::Unchanged}, {1, 1, 3, 1, S::Removed}, {3, 1, 4, 2, S::Unchanged}}},
        {"010", "010", {{0, 0, 1, 1, S::Unchanged}, {1, 1, 2, 2, S::Changed}, {2, 2, 3, 3, S::Unchanged}}},
        {"00", "0022", {{0, 0, 2, 2, S::Unchanged}, {2, 2, 2, 4, S::Inserted}}},
        {"31", "21", {{0, 0, 2, 2, S::Changed}}},
        {"", "", {}},
        {"", "2", {{0, 0, 0, 1, S::Inserted}}},
        // An unchanged line facing the other file's end has no counterpart; it still gets a run.
        {"00", "0", {{0, 0, 1, 1, S::Unchanged}, {1, 1, 2, 1, S::Removed}}},
    };
    for (const Case& c : cases) {
        std::string a(std::string(c.statesA).size(), 'x');
        std::string b(std::string(c.statesB).size(), 'x');
        Pair pair(a, b, c.statesA, c.statesB);
        EXPECT_EQ(Emit(pair, 0, pair.Size(0), 0, pair.Size(1)), c.expected)
            << c.statesA << " / " << c.statesB;
    }
}

namespace {

using Seq = std::vector<uint32_t>;

std::string ToText(const Seq& seq) {
    std::string s;
    for (uint32_t v : seq) {
        s += static_cast<char>('a' + v);
    }
    return s;
}

// The whole road of one segment: search, slide both ways, optionally coalesce, classify.
void Refine(Pair& pair, uint64_t a0, uint64_t a1, uint64_t b0, uint64_t b1, bool coalesce) {
    ClassSequences sequences;
    for (uint64_t i = a0; i < a1; ++i) {
        sequences.Append(0, pair.classes[0][i], i);
    }
    for (uint64_t j = b0; j < b1; ++j) {
        sequences.Append(1, pair.classes[1][j], j);
    }
    Abandonable engine;
    BuildProgress progress(engine, 0);
    ScanProgressInfo scan;
    int32_t n = static_cast<int32_t>(a1 - a0);
    int32_t m = static_cast<int32_t>(b1 - b0);
    scan.Reserve(0, n, 0, m);
    MarkUnmatchedLines(0, n, 0, m, sequences, pair.lines[0], pair.lines[1], scan, progress, 0);
    SlideChangeBoundaries(a0, a1, b0, b1, pair.classes[0], pair.lines[0], pair.lines[1]);
    SlideChangeBoundaries(b0, b1, a0, a1, pair.classes[1], pair.lines[1], pair.lines[0], true);
    if (coalesce) {
        CoalesceChangeBlocks(a0, a1, b0, b1, pair.lines[0], pair.lines[1], 1, pair.classes[0],
                             pair.classes[1]);
    }
    ClassifyUnmatchedRuns(a0, a1, b0, b1, pair.lines[0], pair.lines[1]);
}

size_t CountUnchanged(const std::string& states) {
    return static_cast<size_t>(std::count(states.begin(), states.end(), '0'));
}

} // namespace

TEST(RefinementRoadTest, RandomPairsKeepAValidAlignmentAndTileBothFiles) {
    std::mt19937 random(4711);
    for (int trial = 0; trial < 400; ++trial) {
        uint32_t alphabet = 1 + random() % 6;
        Seq a(random() % 40), b;
        for (auto& v : a) {
            v = random() % alphabet;
        }
        b = a;
        for (int e = static_cast<int>(random() % 8); e > 0; --e) {
            size_t at = random() % (b.size() + 1);
            if (random() % 2 && at < b.size()) {
                b.erase(b.begin() + static_cast<std::ptrdiff_t>(at));
            } else {
                b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), random() % (alphabet + 2));
            }
        }
        bool coalesce = trial % 3 == 0;
        std::string textA = ToText(a), textB = ToText(b);
        Pair pair(textA, textB, std::string(a.size(), '0'), std::string(b.size(), '0'));
        Refine(pair, 0, a.size(), 0, b.size(), coalesce);
        std::string statesA = pair.States(0), statesB = pair.States(1);

        // Unchanged lines still pair up with equal content, in order.
        std::vector<uint32_t> keptA, keptB;
        for (size_t i = 0; i < a.size(); ++i) {
            if (statesA[i] == '0') {
                keptA.push_back(a[i]);
            }
            EXPECT_TRUE(statesA[i] == '0' || statesA[i] == '1' || statesA[i] == '3');
        }
        for (size_t j = 0; j < b.size(); ++j) {
            if (statesB[j] == '0') {
                keptB.push_back(b[j]);
            }
            EXPECT_TRUE(statesB[j] == '0' || statesB[j] == '1' || statesB[j] == '2');
        }
        ASSERT_EQ(keptA, keptB) << textA << " / " << textB << " " << statesA << " " << statesB;

        // Sliding never loses a match: without coalescing the alignment is still a longest one.
        if (!coalesce) {
            Pair searched(textA, textB, std::string(a.size(), '0'), std::string(b.size(), '0'));
            ClassSequences sequences;
            for (uint64_t i = 0; i < a.size(); ++i) {
                sequences.Append(0, a[i], i);
            }
            for (uint64_t j = 0; j < b.size(); ++j) {
                sequences.Append(1, b[j], j);
            }
            Abandonable engine;
            BuildProgress progress(engine, 0);
            ScanProgressInfo scan;
            scan.Reserve(0, static_cast<int64_t>(a.size()), 0, static_cast<int64_t>(b.size()));
            MarkUnmatchedLines(0, static_cast<int32_t>(a.size()), 0, static_cast<int32_t>(b.size()),
                               sequences, searched.lines[0], searched.lines[1], scan, progress, 0);
            EXPECT_EQ(CountUnchanged(statesA), CountUnchanged(searched.States(0)));
        }

        // The emitted runs tile both files, with shapes and line states matching their kinds.
        uint64_t a0 = 0, b0 = 0;
        for (const EmittedRun& run : Emit(pair, 0, a.size(), 0, b.size())) {
            EXPECT_EQ(run.a0, a0);
            EXPECT_EQ(run.b0, b0);
            uint64_t na = run.a1 - run.a0, nb = run.b1 - run.b0;
            EXPECT_TRUE(na + nb > 0);
            char expectA = "0113"[run.kind], expectB = "0121"[run.kind];
            switch (run.kind) {
            case DiffConstants::Unchanged:
                EXPECT_EQ(na, nb);
                break;
            case DiffConstants::Changed:
                EXPECT_TRUE(na > 0 && nb > 0);
                break;
            case DiffConstants::Inserted:
                EXPECT_EQ(na, 0u);
                break;
            case DiffConstants::Removed:
                EXPECT_EQ(nb, 0u);
                break;
            }
            for (uint64_t i = run.a0; i < run.a1; ++i) {
                EXPECT_EQ(statesA[i], expectA);
            }
            for (uint64_t j = run.b0; j < run.b1; ++j) {
                EXPECT_EQ(statesB[j], expectB);
            }
            a0 = run.a1;
            b0 = run.b1;
        }
        EXPECT_EQ(a0, a.size());
        EXPECT_EQ(b0, b.size());
    }
}

TEST(RefinementRoadTest, PassesStayInsideTheirSegment) {
    std::mt19937 random(99);
    for (int trial = 0; trial < 200; ++trial) {
        std::string a, b;
        for (int k = static_cast<int>(random() % 20); k > 0; --k) {
            a += static_cast<char>('a' + random() % 3);
        }
        for (int k = static_cast<int>(random() % 20); k > 0; --k) {
            b += static_cast<char>('a' + random() % 3);
        }
        bool coalesce = trial % 2 == 0;
        Pair plain(a, b, std::string(a.size(), '0'), std::string(b.size(), '0'));
        Refine(plain, 0, a.size(), 0, b.size(), coalesce);

        // The same segment between changed lines of equal content that it must not touch or slide over.
        std::string padA = "aa" + a + "aa", padB = "a" + b + "aaa";
        std::string statesA = "11" + std::string(a.size(), '0') + "33";
        std::string statesB = "2" + std::string(b.size(), '0') + "111";
        Pair padded(padA, padB, statesA, statesB);
        Refine(padded, 2, 2 + a.size(), 1, 1 + b.size(), coalesce);
        EXPECT_EQ(padded.States(0), "11" + plain.States(0) + "33") << a << " / " << b;
        EXPECT_EQ(padded.States(1), "2" + plain.States(1) + "111") << a << " / " << b;
    }
}
