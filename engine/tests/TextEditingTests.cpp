// Tables of small edits of compared texts with the exact records, states, texts and undo records they
// must leave.

#include "engine/tests/TextEditingSupport.h"

#include "foundation/CharacterEncoding.h"
#include "foundation/CodePageTable.h"

#include <functional>
#include <stdexcept>

using namespace editing_test;

namespace {

// Short strings are compared, one edit or merge is applied, and the outcome is read back as
// compact strings through Records, States and FileText. A record such as C2+3/2+1 is a state
// letter, then start and count in the pair's first file and in its second; a state string holds
// one letter for each line of a file. Pair 0 joins files 0 and 1, pair 1 joins files 1 and 2, and
// slot 0 of a line faces the previous file, slot 1 the next. Replacing a block patches the records
// of the merged pair in place, whereas inserting or removing through MergeLinesAt and
// RemoveBlockLines rebuilds them, so the expected strings differ in whether equal neighbours are
// joined. Merge tests capture the engine's state before the merge when they undo it afterwards.
EngineSetup TwoFiles(const std::string& first, const std::string& second, uint32_t flags = 0) {
    EngineSetup setup;
    setup.texts[0] = first;
    setup.texts[1] = second;
    setup.flags = flags;
    return setup;
}

// The second text belongs to both pairs, so an edit of file 1 has to keep two record lists right.
// A setup without threeFiles still has a pair 1, with an empty third file.
EngineSetup ThreeFiles(const std::string& first, const std::string& second, const std::string& third) {
    EngineSetup setup = TwoFiles(first, second);
    setup.texts[2] = third;
    setup.threeFiles = true;
    return setup;
}

// Arguments come in the order in which a record is printed, while the constructor wants both
// starts before both counts. Record(2, 1, 2, 0, Removed) is the record printed as R2+1/2+0.
ChangeRecord Record(uint64_t start0, uint64_t count0, uint64_t start1, uint64_t count1, LineState state) {
    return ChangeRecord(start0, start1, count0, count1, state);
}

// Pair 1 joins adjacent unchanged records that a patch left apart.
std::string JoinedRecords(const DiffTextLines& engine, int pair) {
    // The result can be set against a fresh comparison, which has one record where a patch leaves
    // several: U0+1/0+1 U1+1/1+1 becomes U0+2/0+2.
    ChangeList joined;
    for (const ChangeRecord& record : engine.changes[static_cast<size_t>(pair)]) {
        // The report state of the previous record is tested as well, so that a block with a
        // reported change is not swallowed by the unchanged lines behind it.
        if (!joined.empty() && record.GetBlockState() == DiffConstants::Unchanged &&
            joined.back().GetBlockState() == DiffConstants::Unchanged &&
            joined.back().GetReportState() == DiffConstants::Unchanged) {
            // Adding the counts is enough: records tile both files, so the first record's starts
            // remain right for the joined one.
            joined.back().count[0] = joined.back().count[0] + record.count[0];
            joined.back().count[1] = joined.back().count[1] + record.count[1];
        } else {
            joined.push_back(record);
        }
    }
    // Records formats the lists of an engine, so the joined list goes into a temporary one and the
    // caller's engine keeps its own records.
    DiffTextLines copy(engine.optionFlags);
    copy.changes[static_cast<size_t>(pair)] = joined;
    return Records(copy, pair);
}

// ---------------------------------------------------------------------------------------------------
// Inserting lines

struct InsertCase {
    // One insertion into a two-file comparison. The position counts lines before the insertion,
    // and the expected strings describe the engine afterwards.
    const char* name;
    EngineSetup setup;
    int side;
    uint64_t position;
    uint64_t count;
    // Pair 1 is compared just for insertions into the second file, since the first file has no
    // part in it; rows with side 0 leave it empty.
    const char* pair0;
    const char* pair1;
    const char* statesFile0; // slot 1
    const char* statesFile1; // slot 0
};

// Inserted lines must belong to exactly one record, and later records must shift on the edited
// side alone. A new line can carry the state letter C although its record is R or I, which is why
// the state strings are listed separately.
TEST(TextEditing, InsertLinesKeepsRecordsTiling) {
    // Inside U0+3/0+3 a line inserted at 1 splits the block into U0+1/0+1 R1+1/1+0 U2+2/1+2. On
    // either border of a changed block the new lines join that block: C2+1/2+1 becomes C2+3/2+1
    // and the last record starts at 5. A one-sided block grows on the side that has lines, but on
    // its empty side the insertion gets a record of its own, as in R1+2/1+0 I3+0/1+1.
    const InsertCase cases[] = {
        {"a new line inside equal lines, first file", TwoFiles(LinesOf("abc"), LinesOf("abc")), 0, 1, 1,
         "U0+1/0+1 R1+1/1+0 U2+2/1+2", "", "UCUU", "UUU"},
        {"a new line inside equal lines, second file", TwoFiles(LinesOf("abc"), LinesOf("abc")), 1, 1, 1,
         "U0+1/0+1 I1+0/1+1 U1+2/2+2", "R0+4/0+0", "UUU", "UCUU"},
        {"at the start of a change block", TwoFiles(LinesOf("abXd"), LinesOf("abYd")), 0, 2, 2,
         "U0+2/0+2 C2+3/2+1 U5+1/3+1", "", "UUCCCU", "UUCU"},
        {"at the end of a change block", TwoFiles(LinesOf("abXd"), LinesOf("abYd")), 0, 3, 1,
         "U0+2/0+2 C2+2/2+1 U4+1/3+1", "", "UUCCU", "UUCU"},
        {"into a removed block", TwoFiles(LinesOf("aXYb"), LinesOf("ab")), 0, 2, 1,
         "U0+1/0+1 R1+3/1+0 U4+1/1+1", "", "URCRU", "UU"},
        {"beside a removed block, in the other file", TwoFiles(LinesOf("aXYb"), LinesOf("ab")), 1, 1, 1,
         "U0+1/0+1 R1+2/1+0 I3+0/1+1 U3+1/2+1", "R0+3/0+0", "URRU", "UCU"},
        {"into a pair without records", TwoFiles("", ""), 1, 0, 2, "I0+0/0+2", "R0+2/0+0", "", "CC"},
        {"after the last line of an equal block, first file", TwoFiles(LinesOf("ab"), LinesOf("ab")), 0, 2, 1,
         "U0+2/0+2 R2+1/2+0", "", "UUC", "UU"},
        {"after the last line of an equal block, second file", TwoFiles(LinesOf("ab"), LinesOf("ab")), 1, 2,
         2, "U0+2/0+2 I2+0/2+2", "R0+4/0+0", "UU", "UUCC"},
        {"after an inserted block at the end", TwoFiles(LinesOf("ab"), LinesOf("abc")), 0, 2, 1,
         "U0+2/0+2 I2+0/2+1 R2+1/3+0", "", "UUC", "UUI"},
        {"at the end of a change block at the end", TwoFiles(LinesOf("aX"), LinesOf("aY")), 1, 2, 1,
         "U0+1/0+1 C1+1/1+2", "R0+3/0+0", "UC", "UCC"},
    };
    for (const InsertCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto engine = Compare(c.setup);
        EXPECT_TRUE(engine->InsertLines(c.side, c.position, c.count));
        EXPECT_EQ(Records(*engine, 0), c.pair0);
        // With two files pair 1 holds the second file as one removed block against nothing, so a
        // line added to three turns R0+3/0+0 into R0+4/0+0.
        if (c.side > 0) {
            EXPECT_EQ(Records(*engine, 1), c.pair1);
        }
        EXPECT_EQ(States(*engine, 0, 1), c.statesFile0);
        EXPECT_EQ(States(*engine, 1, 0), c.statesFile1);
        EXPECT_TRUE(Consistent(*engine));
        // The new lines are empty, without ending.
        for (uint64_t k = 0; k < c.count; ++k) {
            EXPECT_TRUE(engine->lines[c.side].At(c.position + k).text.empty());
        }
    }
}

// A point exactly at the insert position stays and one behind it moves. Inserting at 2 in the
// first file leaves (2, 2) and turns (3, 3) into (4, 3); two lines at the start of the second file
// then add 2 to both second numbers. The user's list takes the same shifts.
TEST(TextEditing, InsertLinesMovesPointsAfterThePosition) {
    EngineSetup setup = TwoFiles(LinesOf("abcd"), LinesOf("abcd"));
    setup.userPoints[0] = {{2, 2}, {3, 3}};
    auto engine = Compare(setup);
    engine->InsertLines(0, 2, 1);
    EXPECT_EQ(engine->options->syncPoints[0], (SyncPointList{{2, 2}, {4, 3}}));
    EXPECT_EQ(engine->options->userSyncPoints[0], engine->options->syncPoints[0]);
    engine->InsertLines(1, 0, 2);
    EXPECT_EQ(engine->options->syncPoints[0], (SyncPointList{{2, 4}, {4, 5}}));
    EXPECT_TRUE(Consistent(*engine));
}

// Position 3 lies past the end of a two-line file, whereas position 2, directly behind the last
// line, is valid and is used in the table above.
TEST(TextEditing, InsertLinesBeyondTheEndChangesNothing) {
    auto engine = Compare(TwoFiles(LinesOf("ab"), LinesOf("ab")));
    // Catching by hand allows the message to be compared too. FAIL leaves the test function if the
    // call returns normally.
    try {
        engine->InsertLines(0, 3, 1);
        FAIL() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "index out of range");
    }
    // The range check has to come before the first modification, so neither the line list nor the
    // records may show a trace of the refused call.
    EXPECT_EQ(engine->lines[0].Size(), 2u);
    EXPECT_EQ(Records(*engine, 0), "U0+2/0+2");
    // Inserting zero lines at a valid position succeeds and leaves the file as it was.
    EXPECT_TRUE(engine->InsertLines(0, 1, 0));
    EXPECT_EQ(engine->lines[0].Size(), 2u);
}

// ---------------------------------------------------------------------------------------------------
// Removing lines

struct RemoveCase {
    // One removal from a two-file comparison, with position and count in lines of the chosen file
    // before the edit. The expected strings cover pair 0 alone.
    const char* name;
    EngineSetup setup;
    int side;
    uint64_t position;
    uint64_t count;
    const char* pair0;
    const char* statesFile0; // slot 1
    const char* statesFile1; // slot 0
};

// Taking lines from one side leaves their former partners behind, and these must still be covered
// by a record. A record that loses its lines on both sides has to disappear.
TEST(TextEditing, RemoveLinesKeepsRecordsTiling) {
    const RemoveCase cases[] = {
        {"a side's whole part of a changed block", TwoFiles(LinesOf("aXb"), LinesOf("aYb")), 0, 1, 1,
         "U0+1/0+1 I1+0/1+1 U1+1/2+1", "UU", "UIU"},
        {"the only lines of a one-sided block", TwoFiles(LinesOf("aXb"), LinesOf("ab")), 0, 1, 1,
         "U0+1/0+1 U1+1/1+1", "UU", "UU"},
        {"inside equal lines", TwoFiles(LinesOf("abcd"), LinesOf("abcd")), 1, 1, 2,
         "U0+1/0+1 R1+2/1+0 U3+1/1+1", "URRU", "UU"},
        {"the start of equal lines", TwoFiles(LinesOf("abcd"), LinesOf("abcd")), 0, 0, 2, "I0+0/0+2 U0+2/2+2",
         "UU", "IIUU"},
        {"the end of equal lines", TwoFiles(LinesOf("abcd"), LinesOf("abcd")), 0, 3, 1, "U0+3/0+3 I3+0/3+1",
         "UUU", "UUUI"},
        {"across a block boundary", TwoFiles(LinesOf("abXd"), LinesOf("abYd")), 0, 1, 2,
         "U0+1/0+1 I1+0/1+1 I1+0/2+1 U1+1/3+1", "UU", "UIIU"},
        {"part of a changed block", TwoFiles(LinesOf("aXYZb"), LinesOf("aPb")), 0, 2, 1,
         "U0+1/0+1 C1+2/1+1 U3+1/2+1", "UCCU", "UCU"},
        {"a whole file", TwoFiles(LinesOf("aXb"), LinesOf("aYb")), 1, 0, 3, "R0+1/0+0 R1+1/0+0 R2+1/0+0",
         "RRR", ""},
    };
    for (const RemoveCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto engine = Compare(c.setup);
        EXPECT_TRUE(engine->RemoveLines(c.side, c.position, c.count));
        EXPECT_EQ(Records(*engine, 0), c.pair0);
        EXPECT_EQ(States(*engine, 0, 1), c.statesFile0);
        EXPECT_EQ(States(*engine, 1, 0), c.statesFile1);
        EXPECT_TRUE(Consistent(*engine));
    }
}

TEST(TextEditing, RemoveLinesMovesCoveredPointsToTheRangeStart) {
    EngineSetup setup = TwoFiles(LinesOf("abcdef"), LinesOf("abcdef"));
    setup.userPoints[0] = {{2, 2}, {3, 3}, {4, 4}, {5, 5}};
    auto engine = Compare(setup);
    engine->RemoveLines(0, 2, 2);
    EXPECT_EQ(engine->options->syncPoints[0], (SyncPointList{{2, 2}, {2, 3}, {2, 4}, {3, 5}}));
    EXPECT_EQ(engine->options->userSyncPoints[0], engine->options->syncPoints[0]);
    EXPECT_TRUE(Consistent(*engine));
}

TEST(TextEditing, RemoveLinesDropsPointsThatCrossed) {
    EngineSetup setup = TwoFiles(LinesOf("abcdef"), LinesOf("abcdef"));
    // (1, 4) and (3, 2) cross: neither takes part in the comparison, and neither may after the edit.
    setup.userPoints[0] = {{1, 4}, {3, 2}, {5, 5}};
    auto engine = Compare(setup);
    engine->RemoveLines(1, 2, 2);
    // Shifted alone, the crossing points would become (1, 2) and (3, 2), which are in order and
    // would begin to steer later comparisons. They are dropped instead, and (5, 5) moves to (5,
    // 3).
    EXPECT_EQ(engine->options->syncPoints[0], (SyncPointList{{5, 3}}));
    EXPECT_TRUE(Consistent(*engine));
}

TEST(TextEditing, RemovingTooMuchChangesNothing) {
    auto engine = Compare(TwoFiles(LinesOf("ab"), LinesOf("ab")));
    try {
        engine->RemoveLines(1, 1, 2);
        FAIL() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "removing too much");
    }
    EXPECT_EQ(FileText(*engine, 1), "a\nb\n");
    EXPECT_EQ(Records(*engine, 0), "U0+2/0+2");
    EXPECT_TRUE(engine->RemoveLines(1, 2, 0));
}

// ---------------------------------------------------------------------------------------------------
// Typing

TEST(TextEditing, SetLinesTextCutsAtTheFirstLineEnding) {
    // One text replaces one line, so whatever follows the first ending is discarded and does not
    // become a new line. From x, CR LF, y the line keeps x and CR LF, three characters in total.
    auto engine = Compare(TwoFiles(LinesOf("ab"), LinesOf("ab")));
    // This bookmark and its comment exist before the edit, to show that the edit adds its own bit
    // and leaves the other parts alone.
    engine->lines[0].At(1).SetBookmark(0x01, 0x7F, u"note");
    EXPECT_TRUE(engine->SetLinesText(0, 0, {u"x\r\ny", u"b\n"}, 0x04, 0x04));
    const Line& first = engine->lines[0].At(0);
    EXPECT_EQ(first.text, u"x\r\n");
    EXPECT_EQ(first.GetLineEndingLength(), 2u);
    // The changed line shows a change against its neighbour; its 2-bit state stays.
    EXPECT_EQ(first.GetStateAgainstNext(), DiffConstants::Unchanged);
    // Typing does not compare the line again; it marks the entire line as one changed span, ending
    // included, hence 0 to 3. The first file has no previous neighbour, so its slot 0 gets no
    // span.
    ASSERT_TRUE(first.GetSpans(1));
    EXPECT_EQ(first.GetSpans(1)->spans, (std::vector<InlineSpan>{{0, 3, DiffConstants::Changed}}));
    EXPECT_FALSE(first.GetSpans(0));
    // Every line of the range takes the bookmark bits, keeping its comment.
    EXPECT_EQ(first.GetBookmark().GetType(), 0x04);
    // The earlier bit 0x01 and the new bit 0x04 together give 0x05: bits outside the edit's mask
    // are preserved.
    EXPECT_EQ(engine->lines[0].At(1).GetBookmark().GetType(), 0x05);
    EXPECT_EQ(engine->lines[0].At(1).GetBookmark().GetComment(), u"note");
    // The second text equals what the line already held, so the line takes the bookmark but no
    // change mark.
    EXPECT_FALSE(engine->lines[0].At(1).GetSpans(1));
    // The statistics follow the new text.
    EXPECT_EQ(engine->lineEndingCounts[0], (std::array<uint64_t, 3>{1, 0, 1}));
    EXPECT_TRUE(Consistent(*engine));
}

// A change mark belongs in a slot that has a neighbour to face: slot 1 for the first file, both
// for the middle one, slot 0 for the last.
TEST(TextEditing, SetLinesTextMarksTheSlotsThatFaceNeighbours) {
    struct Case {
        int side;
        bool slot0;
        bool slot1;
    };
    for (const Case c : {Case{0, false, true}, Case{1, true, true}, Case{2, true, false}}) {
        SCOPED_TRACE(c.side);
        auto engine = Compare(ThreeFiles(LinesOf("ab"), LinesOf("ab"), LinesOf("ab")));
        EXPECT_TRUE(engine->SetLinesText(c.side, 1, {u"q"}, 0, 0));
        const Line& line = engine->lines[c.side].At(1);
        EXPECT_EQ(static_cast<bool>(line.GetSpans(0)), c.slot0);
        EXPECT_EQ(static_cast<bool>(line.GetSpans(1)), c.slot1);
        // The typed text had no ending and none is added, even though the line it replaces had
        // one.
        EXPECT_EQ(line.GetLineEndingLength(), 0u);
    }
}

// The return value reports whether a text changed, not whether the lines were touched: the
// bookmark bits are written although the call returns false.
TEST(TextEditing, SetLinesTextWithTheSameTextsChangesNothing) {
    auto engine = Compare(TwoFiles(LinesOf("ab"), LinesOf("ab")));
    EXPECT_FALSE(engine->SetLinesText(1, 0, {}, 0x04, 0x04));
    EXPECT_FALSE(engine->SetLinesText(1, 0, {u"a\n", u"b\n"}, 0x04, 0x04));
    EXPECT_FALSE(engine->lines[1].At(0).GetSpans(0));
    EXPECT_EQ(engine->lines[1].At(0).GetBookmark().GetType(), 0x04);
    EXPECT_THROW(engine->SetLinesText(1, 1, {u"x", u"y"}, 0, 0), std::out_of_range);
    EXPECT_EQ(FileText(*engine, 1), "a\nb\n");
}

// ---------------------------------------------------------------------------------------------------
// Statistics and line endings

TEST(TextEditing, UpdateLineStatisticsCountsEndingsAndTheLongestContent) {
    // Five lines cover each kind of ending and a last line with none. Length is measured without
    // the ending, so the longest line of the first file is the one of four letters.
    auto engine = Compare(TwoFiles("a\r\nbbbb\rcc\nd\ne", "xyz"));
    // Clearing both statistics proves that the following numbers come from the recount and are not
    // left over from the comparison.
    engine->lineEndingCounts = {};
    engine->longestLine = {};
    engine->UpdateLineStatistics();
    EXPECT_EQ(engine->lineEndingCounts[0], (std::array<uint64_t, 3>{1, 1, 2}));
    EXPECT_EQ(engine->longestLine[0], 4u);
    // A line without ending adds to no counter but does count for the longest content.
    EXPECT_EQ(engine->lineEndingCounts[1], (std::array<uint64_t, 3>{0, 0, 0}));
    EXPECT_EQ(engine->longestLine[1], 3u);
    EXPECT_EQ(engine->longestLine[2], 0u);
}

// The ending that occurs most often in the file replaces the line's own. Two CR, two LF and one CR
// LF give LF; one of each gives CR LF; two CR against one LF give CR. A last line without ending
// must stay so, otherwise the conversion would alter how the file ends.
TEST(TextEditing, ConvertLineEndingTakesThePrevailingEnding) {
    struct Case {
        const char* text;
        uint64_t line;
        const char* converted;
    };
    const Case cases[] = {
        // Equal CR and LF counts and fewer CR LF endings: LF.
        {"a\rb\nc\r\nd\re\nf", 0, "a\n"},
        // CR LF wins ties.
        {"a\rb\nc\r\nd", 0, "a\r\n"},
        // More CR than LF.
        {"a\nb\rc\rd", 0, "a\r"},
        // A line without ending keeps none.
        {"a\rb\nc\r\nd\re\nf", 5, "f"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto engine = Compare(TwoFiles(c.text, ""));
        engine->ConvertLineEnding(0, c.line);
        EXPECT_EQ(Narrow(engine->lines[0].At(c.line).text.view()), c.converted);
    }
}

// ---------------------------------------------------------------------------------------------------
// Steps of the merges

TEST(TextEditing, GetCorrespondingRangeInterpolatesInsideBlocks) {
    // Records: U0+2/0+2 C2+3/2+6 U5+1/8+1.
    auto engine = Compare(TwoFiles(LinesOf("abXYZc"), LinesOf("abPQRSTUc")));
    // The expectations below rest on this layout, so a different one stops the test at once rather
    // than producing misleading failures.
    ASSERT_EQ(Records(*engine, 0), "U0+2/0+2 C2+3/2+6 U5+1/8+1");
    struct Case {
        int side;
        uint64_t first;
        uint64_t count;
        std::pair<uint64_t, uint64_t> expected;
    };
    const Case cases[] = {
        {0, 0, 1, {0, 1}}, {0, 2, 3, {2, 6}}, {0, 3, 1, {4, 2}}, {0, 1, 2, {1, 3}}, {0, 5, 0, {8, 0}},
        {0, 2, 0, {2, 0}}, {1, 2, 6, {2, 3}}, {1, 3, 2, {2, 1}}, {1, 8, 1, {5, 1}}, {0, 6, 0, {9, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.side) + ": " + std::to_string(c.first) + "+" + std::to_string(c.count));
        EXPECT_EQ(engine->GetCorrespondingRange(0, c.side, c.first, c.count), c.expected);
    }
    // One-sided blocks: an inserted block faces no line of the first file.
    auto inserted = Compare(TwoFiles(LinesOf("ab"), LinesOf("aXYb")));
    ASSERT_EQ(Records(*inserted, 0), "U0+1/0+1 I1+0/1+2 U1+1/3+1");
    EXPECT_EQ(inserted->GetCorrespondingRange(0, 1, 1, 2), (std::pair<uint64_t, uint64_t>{1, 0}));
    // Position 1 of the first file touches both borders of the inserted block in the second; an
    // empty range there maps to the front one, 1 and not 3.
    EXPECT_EQ(inserted->GetCorrespondingRange(0, 0, 1, 0), (std::pair<uint64_t, uint64_t>{1, 0}));
    // A range that covers the lines on both sides of the inserted block takes the inserted lines
    // along, so two lines correspond to four.
    EXPECT_EQ(inserted->GetCorrespondingRange(0, 0, 0, 2), (std::pair<uint64_t, uint64_t>{0, 4}));
    // No records.
    auto empty = Compare(TwoFiles("", ""));
    EXPECT_EQ(empty->GetCorrespondingRange(0, 0, 0, 0), (std::pair<uint64_t, uint64_t>{0, 0}));
}

TEST(TextEditing, AdjustSyncPointsMovesPointsBehindTheBlock) {
    struct Case {
        const char* name;
        SyncPointList points;
        int side;
        // Change in the target's line count. With 0 the points behind the block stay, yet a point
        // inside still moves to the block's end.
        int32_t delta;
        SyncPointList expected;
        // Whether the other pair's points are gone afterwards. That happens for a nonzero delta,
        // even where the target is the first file, which pair 1 does not contain.
        bool otherCleared;
    };
    // Records: U0+2/0+2 C2+2/2+3 U4+3/5+3; the block is the changed one.
    const Case cases[] = {
        {"before and at the start", {{1, 1}, {2, 2}}, 1, 4, {{1, 1}, {2, 2}}, true},
        {"at the end and after", {{4, 5}, {6, 7}}, 1, -2, {{4, 3}, {6, 5}}, true},
        {"target side 0", {{4, 5}, {6, 7}}, 0, 3, {{7, 5}, {9, 7}}, true},
        {"inside, to the block's end", {{3, 3}, {3, 4}}, 1, 1, {{4, 6}, {4, 6}}, true},
        {"no change in line count", {{1, 1}, {5, 6}}, 1, 0, {{1, 1}, {5, 6}}, false},
        {"no change in line count, a point inside", {{3, 4}}, 1, 0, {{4, 5}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineSetup setup = ThreeFiles(LinesOf("abXYcde"), LinesOf("abPQRcde"), LinesOf("abPQRcde"));
        // A single point in pair 1 is there merely to show whether the call clears that list.
        setup.userPoints[1] = {{1, 1}};
        auto engine = Compare(setup);
        ASSERT_EQ(Records(*engine, 0), "U0+2/0+2 C2+2/2+3 U4+3/5+3");
        // The points are set after the comparison, because given beforehand they could split the
        // records and the block at index 1 would no longer be the one described.
        engine->options->syncPoints[0] = c.points;
        engine->AdjustSyncPoints(0, c.side, engine->changes[0][1], c.delta);
        EXPECT_EQ(engine->options->syncPoints[0], c.expected);
        EXPECT_EQ(engine->options->syncPoints[1].empty(), c.otherCleared);
        // InsertLines and RemoveLines carry the user's list along; this step works on the
        // effective points and leaves the user's list untouched.
        EXPECT_EQ(engine->options->userSyncPoints[0], SyncPointList{});
    }
}

TEST(TextEditing, ApplyChangeStatesToLinesWritesBlockStates) {
    auto engine = Compare(ThreeFiles(LinesOf("aXb"), LinesOf("aYbc"), LinesOf("aYb")));
    // Wiping the states written by the comparison ensures that the letters checked below come from
    // the calls under test.
    for (size_t f = 0; f < 3; ++f) {
        for (Line& line : engine->lines[f]) {
            line.SetStateAgainstPrevious(DiffConstants::Unchanged);
            line.SetStateAgainstNext(DiffConstants::Unchanged);
        }
    }
    // The two flags select pair 0 and pair 1. With the first alone, the middle file's slot 1 keeps
    // the wiped states, which the third check confirms.
    engine->ApplyChangeStatesToLines(true, false);
    EXPECT_EQ(States(*engine, 0, 1), "UCU");
    EXPECT_EQ(States(*engine, 1, 0), "UCUI");
    EXPECT_EQ(States(*engine, 1, 1), "UUUU");
    engine->ApplyChangeStatesToLines(false, true);
    EXPECT_EQ(States(*engine, 1, 1), "UUUR");
    EXPECT_EQ(States(*engine, 2, 0), "UUU");
}

// ---------------------------------------------------------------------------------------------------
// Merges of two files

enum class Mode { Replace, InsertBefore, InsertAfter, Remove };

// Maps the four ways to treat a block onto three engine calls. Replacing goes through
// MergeLinesByBlock, which needs a block found among the records; both insertions use
// MergeLinesAt, which accepts other blocks as well.
bool RunMerge(DiffTextLines& engine, Mode mode, const ChangeRecord& block, int pair, int side, bool convert,
              DiffTextLines::MergeUndoData& undo) {
    switch (mode) {
    case Mode::Replace:
        return engine.MergeLinesByBlock(block, pair, side, 0x10, 0x10, convert, undo);
    case Mode::InsertBefore: {
        ChangeRecord before = block;
        // MergeLinesAt puts the source lines behind the block's target part. Cutting that part to
        // zero lines moves the place to its start: for C2+1/2+1 the lines go in at 2 instead of 3.
        before.count[side] = 0;
        return engine.MergeLinesAt(before, pair, side, 0x10, 0x10, convert, undo);
    }
    case Mode::InsertAfter:
        return engine.MergeLinesAt(block, pair, side, 0x10, 0x10, convert, undo);
    case Mode::Remove:
        return engine.RemoveBlockLines(block, pair, side, undo);
    }
    return false;
}

struct MergeCase {
    // Input and complete outcome of one merge in pair 0. The target text is written with a bar in
    // place of each line feed.
    const char* name;
    EngineSetup setup;
    size_t block; // index in pair 0's records
    int side;     // target side
    Mode mode;
    const char* targetText;
    const char* pair0;
    const char* statesTarget; // target's slot facing the source
    // Undo record: position, line delta, and the saved range of the target and the source.
    uint64_t position;
    // Target lines after the merge minus those before: replacing Y by X and Z gives 1, deleting Y
    // gives -1.
    int32_t lineDelta;
    // The saved range can begin before the merge position, since a neighbouring line that is
    // altered has to be restorable too.
    uint64_t targetFirst;
    size_t targetSaved;
    size_t sourceSaved;
    // Lines of the target that carry the merge's bookmark bit (0x10).
    const char* bookmarked;
};

// Text, records, states, bookmarks and undo data are checked together because undo relies on all
// lines altered by the merge having been saved.
TEST(TextEditing, MergesOfTwoFiles) {
    // A deletion leaves no merged line to bookmark, so the line that moves up is marked and saved
    // with the deleted one, giving two saved lines. At the end of the file, replacing by nothing
    // marks the line before instead, so saving starts at 1 while the position is 2.
    // RemoveBlockLines marks nothing there and saves one line. Inserting after a block also saves
    // the target line in front of the new ones. After inserting before, the old Y still shows C
    // although its record is I3+0/3+1.
    const MergeCase cases[] = {
        {"replace a changed block", TwoFiles(LinesOf("abXd"), LinesOf("abYd")), 1, 1, Mode::Replace,
         "a|b|X|d|", "U0+2/0+2 U2+1/2+1 U3+1/3+1", "UUUU", 2, 0, 2, 1, 1, "..x."},
        {"replace by more lines", TwoFiles(LinesOf("abXZd"), LinesOf("abYd")), 1, 1, Mode::Replace,
         "a|b|X|Z|d|", "U0+2/0+2 U2+2/2+2 U4+1/4+1", "UUUUU", 2, 1, 2, 1, 2, "..xx."},
        {"replace by an empty part deletes", TwoFiles(LinesOf("abd"), LinesOf("abYd")), 1, 1, Mode::Replace,
         "a|b|d|", "U0+2/0+2 U2+1/2+1", "UUU", 2, -1, 2, 2, 0, "..x"},
        {"replace by an empty part at the end", TwoFiles(LinesOf("ab"), LinesOf("abY")), 1, 1, Mode::Replace,
         "a|b|", "U0+2/0+2", "UU", 2, -1, 1, 2, 0, ".x"},
        {"replace the first file's part", TwoFiles(LinesOf("abXd"), LinesOf("abYZd")), 1, 0, Mode::Replace,
         "a|b|Y|Z|d|", "U0+2/0+2 U2+2/2+2 U4+1/4+1", "UUUUU", 2, 1, 2, 1, 2, "..xx."},
        {"insert before", TwoFiles(LinesOf("abXd"), LinesOf("abYd")), 1, 1, Mode::InsertBefore, "a|b|X|Y|d|",
         "U0+3/0+3 I3+0/3+1 U3+1/4+1", "UUUCU", 2, 1, 2, 0, 1, "..x.."},
        {"insert after", TwoFiles(LinesOf("abXd"), LinesOf("abYd")), 1, 1, Mode::InsertAfter, "a|b|Y|X|d|",
         "U0+2/0+2 I2+0/2+1 U2+2/3+2", "UUIUU", 3, 1, 2, 1, 1, "...x."},
        {"insert after, first file", TwoFiles(LinesOf("abXd"), LinesOf("abYd")), 1, 0, Mode::InsertAfter,
         "a|b|X|Y|d|", "U0+2/0+2 R2+1/2+0 U3+2/2+2", "UURUU", 3, 1, 2, 1, 1, "...x."},
        {"insert before an equal block", TwoFiles(LinesOf("ab"), LinesOf("ab")), 0, 1, Mode::InsertBefore,
         "a|b|a|b|", "U0+2/0+2 I2+0/2+2", "UUII", 0, 2, 0, 2, 2, "xx.."},
        {"remove", TwoFiles(LinesOf("abXd"), LinesOf("abYd")), 1, 1, Mode::Remove, "a|b|d|",
         "U0+2/0+2 R2+1/2+0 U3+1/2+1", "UUU", 2, -1, 2, 2, 1, "..x"},
        {"remove at the end", TwoFiles(LinesOf("abX"), LinesOf("abY")), 1, 1, Mode::Remove, "a|b|",
         "U0+2/0+2 R2+1/2+0", "UU", 2, -1, 2, 1, 1, ".."},
        {"remove from the first file", TwoFiles(LinesOf("abXd"), LinesOf("abd")), 1, 0, Mode::Remove,
         "a|b|d|", "U0+3/0+3", "UUU", 2, -1, 2, 2, 0, "..x"},
    };
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto engine = Compare(c.setup);
        const int target = c.side;
        const int source = 1 - c.side;
        const std::string sourceText = FileText(*engine, source);
        ASSERT_LT(c.block, engine->changes[0].size());
        // A copy is needed: the merge rewrites the list this record comes from, and its source
        // start is compared with the undo data afterwards.
        const ChangeRecord block = engine->changes[0][c.block];
        DiffTextLines::MergeUndoData undo;
        ASSERT_TRUE(RunMerge(*engine, c.mode, block, 0, c.side, false, undo));
        std::string text = FileText(*engine, target);
        std::replace(text.begin(), text.end(), '\n', '|');
        EXPECT_EQ(text, c.targetText);
        // A merge may alter states in the source file but not its text.
        EXPECT_EQ(FileText(*engine, source), sourceText);
        EXPECT_EQ(Records(*engine, 0), c.pair0);
        EXPECT_EQ(States(*engine, target, FacingSlot(0, target)), c.statesTarget);
        EXPECT_TRUE(Consistent(*engine));
        EXPECT_EQ(undo.position, c.position);
        EXPECT_EQ(undo.lineDelta, c.lineDelta);
        EXPECT_EQ(undo.firstLine[target], c.targetFirst);
        EXPECT_EQ(undo.savedLines[target].size(), c.targetSaved);
        EXPECT_EQ(undo.firstLine[source], uint64_t{block.start[source]});
        EXPECT_EQ(undo.savedLines[source].size(), c.sourceSaved);
        EXPECT_TRUE(undo.savedLines[2].empty());
        std::string marks;
        for (const Line& line : engine->lines[target]) {
            marks += (line.GetBookmark().GetType() & 0x10) != 0 ? 'x' : '.';
        }
        EXPECT_EQ(marks, c.bookmarked);
    }
}

// Each mode runs against both files of pair 0, with a third file present so that side effects on
// pair 1 have to be undone as well.
TEST(TextEditing, MergeUndoRestoresEveryLine) {
    for (Mode mode : {Mode::Replace, Mode::InsertBefore, Mode::InsertAfter, Mode::Remove}) {
        for (int side = 0; side < 2; ++side) {
            SCOPED_TRACE(std::to_string(static_cast<int>(mode)) + " side " + std::to_string(side));
            auto engine = Compare(ThreeFiles(LinesOf("abXYd"), LinesOf("abZd"), LinesOf("aWbZd")));
            for (size_t f = 0; f < 3; ++f) {
                for (Line& line : engine->lines[f]) {
                    // Starting with a bookmark and a comment on each line shows that undo brings
                    // back whole lines and takes the merge's own bit away again.
                    line.SetBookmark(0x01, 0x01, u"kept");
                }
            }
            // Has to be captured before the merge: UndoMerge takes this state together with the
            // saved lines that the merge delivers.
            const MergeCommandState before(*engine);
            std::string texts[3];
            for (int f = 0; f < 3; ++f) {
                texts[f] = FileText(*engine, f);
            }
            const ChangeRecord block = engine->changes[0][1];
            DiffTextLines::MergeUndoData undo;
            ASSERT_TRUE(RunMerge(*engine, mode, block, 0, side, false, undo));
            UndoMerge(*engine, side, undo, before);
            for (int f = 0; f < 3; ++f) {
                EXPECT_EQ(FileText(*engine, f), texts[f]);
                for (const Line& line : engine->lines[f]) {
                    EXPECT_EQ(line.GetBookmark().GetType(), 0x01);
                    EXPECT_EQ(line.GetBookmark().GetComment(), u"kept");
                }
            }
            EXPECT_TRUE(Consistent(*engine));
        }
    }
}

// Refusal takes two forms. MergeLinesByBlock returns false for a block it cannot find, while
// MergeLinesAt and RemoveBlockLines throw for a range outside a file; both must leave the engine
// unchanged.
TEST(TextEditing, MergeLinesByBlockRefusesABlockNotAmongTheRecords) {
    auto engine = Compare(TwoFiles(LinesOf("abXd"), LinesOf("abYd")));
    const MergeCommandState before(*engine);
    DiffTextLines::MergeUndoData undo;
    ChangeRecord block = engine->changes[0][1];
    // Position and counts still match the record, but the different report state is enough to make
    // the block unknown.
    block.SetReportState(DiffConstants::Unchanged);
    EXPECT_FALSE(engine->MergeLinesByBlock(block, 0, 1, 0x10, 0x10, false, undo));
    // A genuine record of pair 0 is looked up in pair 1 here, where the second file stands against
    // nothing, and so is not found.
    EXPECT_FALSE(engine->MergeLinesByBlock(engine->changes[0][1], 1, 1, 0x10, 0x10, false, undo));
    EXPECT_EQ(engine->changes, before.changes);
    EXPECT_EQ(FileText(*engine, 1), "a\nb\nY\nd\n");
    EXPECT_TRUE(undo.savedLines[1].empty());
    // A block reaching past a file's end is refused before anything changes.
    ChangeRecord outside = Record(2, 1, 2, 9, DiffConstants::Changed);
    EXPECT_THROW(engine->MergeLinesAt(outside, 0, 0, 0x10, 0x10, false, undo), std::out_of_range);
    EXPECT_THROW(engine->RemoveBlockLines(outside, 0, 1, undo), std::out_of_range);
    EXPECT_EQ(engine->changes, before.changes);
    EXPECT_EQ(FileText(*engine, 0), "a\nb\nX\nd\n");
}

// Two lines must never run into one because the upper lacks an ending. A missing ending is added
// exactly where another line follows, and undo has to take it off again.
TEST(TextEditing, MergedLinesKeepLinesApart) {
    struct Case {
        const char* name;
        EngineSetup setup;
        ChangeRecord block; // in pair 0; the target is file 1
        Mode mode;
        const char* expected;
    };
    // In the second row X lands before Z and takes CR LF, which prevails in the target, though its
    // own file uses LF. In the fourth row Y gains a line feed and X, now last, stays without. The
    // last row ignores line endings so that b with and without one are equal and X alone forms the
    // removed block.
    const Case cases[] = {
        // At the end of the target the source's last line keeps having no ending.
        {"insert after, at the end", TwoFiles("a\nX", "a\nY\n"), Record(1, 1, 1, 1, DiffConstants::Changed),
         Mode::InsertAfter, "a\nY\nX"},
        // In the middle it takes the target's prevailing ending.
        {"insert after, in the middle", TwoFiles("a\nX", "a\r\nY\r\nZ\r\n"),
         Record(1, 1, 1, 1, DiffConstants::Changed), Mode::InsertAfter, "a\r\nY\r\nX\r\nZ\r\n"},
        {"insert before", TwoFiles("a\nX", "P\nQ\n"), Record(0, 2, 0, 2, DiffConstants::Changed),
         Mode::InsertBefore, "a\nX\nP\nQ\n"},
        // Lines added after a last line without ending: that line takes an ending first.
        {"insert after a last line without ending", TwoFiles("a\nX", "a\nY"),
         Record(1, 1, 1, 1, DiffConstants::Changed), Mode::InsertAfter, "a\nY\nX"},
        {"replace after a last line without ending",
         TwoFiles("a\nb\nX\n", "a\nb", TextOptionIgnoreLineEndings),
         Record(2, 1, 2, 0, DiffConstants::Removed), Mode::Replace, "a\nb\nX\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto engine = Compare(c.setup);
        const MergeCommandState before(*engine);
        const std::string original = FileText(*engine, 1);
        DiffTextLines::MergeUndoData undo;
        // Replacing requires the block to be one of the stored records. This check tells a wrong
        // table row apart from a failing merge and prints the real records.
        if (c.mode == Mode::Replace) {
            ASSERT_NE(std::find(engine->changes[0].begin(), engine->changes[0].end(), c.block),
                      engine->changes[0].end())
                << Records(*engine, 0);
        }
        ASSERT_TRUE(RunMerge(*engine, c.mode, c.block, 0, 1, false, undo));
        EXPECT_EQ(FileText(*engine, 1), c.expected);
        EXPECT_TRUE(Consistent(*engine));
        UndoMerge(*engine, 1, undo, before);
        EXPECT_EQ(FileText(*engine, 1), original);
    }
}

TEST(TextEditing, MergeConvertsLineEndingsWhenAsked) {
    // Line endings are ignored in the comparison, so the lines a and b are equal despite CR LF
    // against LF and just the middle line differs. Without conversion X brings its CR LF along,
    // giving counts 1, 0, 2; with conversion it takes the target's LF, giving 0, 0, 3.
    for (bool convert : {false, true}) {
        SCOPED_TRACE(convert);
        auto engine = Compare(TwoFiles("a\r\nX\r\nb\r\n", "a\nY\nb\n", TextOptionIgnoreLineEndings));
        ASSERT_EQ(Records(*engine, 0), "U0+1/0+1 C1+1/1+1 U2+1/2+1");
        DiffTextLines::MergeUndoData undo;
        ASSERT_TRUE(engine->MergeLinesByBlock(engine->changes[0][1], 0, 1, 0, 0, convert, undo));
        EXPECT_EQ(FileText(*engine, 1), convert ? "a\nX\nb\n" : "a\nX\r\nb\n");
        EXPECT_EQ(engine->lineEndingCounts[1],
                  (std::array<uint64_t, 3>{convert ? 0u : 1u, 0, convert ? 3u : 2u}));
        EXPECT_TRUE(Consistent(*engine));
    }
}

TEST(TextEditing, MergingEveryBlockMakesTheFilesEqual) {
    auto engine = Compare(TwoFiles(LinesOf("aXcYeZ"), LinesOf("aPcQRe")));
    ASSERT_EQ(Records(*engine, 0), "U0+1/0+1 C1+1/1+1 U2+1/2+1 C3+1/3+2 U4+1/5+1 R5+1/6+0");
    // Walking by index works because replacing turns a record into an unchanged one in its place:
    // the list keeps its length of six while the starts behind it shift. After C3+1/3+2 is merged,
    // R5+1/6+0 has become R5+1/5+0.
    for (size_t r = 0; r < engine->changes[0].size(); ++r) {
        if (engine->changes[0][r].GetBlockState() == DiffConstants::Unchanged) {
            continue;
        }
        DiffTextLines::MergeUndoData undo;
        ASSERT_TRUE(engine->MergeLinesByBlock(engine->changes[0][r], 0, 1, 0, 0, false, undo));
        ASSERT_TRUE(Consistent(*engine));
    }
    EXPECT_EQ(FileText(*engine, 1), FileText(*engine, 0));
    // The patched records stay apart where a fresh comparison has one block.
    EXPECT_EQ(Records(*engine, 0), "U0+1/0+1 U1+1/1+1 U2+1/2+1 U3+1/3+1 U4+1/4+1 U5+1/5+1");
    auto fresh = Compare(TwoFiles(FileText(*engine, 0), FileText(*engine, 1)));
    EXPECT_EQ(Records(*fresh, 0), "U0+6/0+6");
    EXPECT_EQ(JoinedRecords(*engine, 0), Records(*fresh, 0));
    EXPECT_EQ(States(*engine, 1, 0), States(*fresh, 1, 0));
}

TEST(TextEditing, MergeRefiltersIgnoredChanges) {
    EngineSetup setup = TwoFiles("a\nX ign\nc\nP\n", "a\nY ign\nW ign\nc\nQ\n");
    setup.ignoreChangesExpression = u"ign";
    auto engine = Compare(setup);
    // C:U is a changed block that is reported as unchanged, since its lines match the ignore
    // expression.
    ASSERT_EQ(Records(*engine, 0), "U0+1/0+1 C:U1+1/1+2 U2+1/3+1 C3+1/4+1");
    DiffTextLines::MergeUndoData undo;
    // Inserting P behind Q rebuilds the pair, which finds the ignored block anew as a plain
    // change. The filter must therefore run again, or the block would lose its C:U and its lines
    // would no longer show U.
    ASSERT_TRUE(engine->MergeLinesAt(engine->changes[0][3], 0, 1, 0, 0, false, undo));
    EXPECT_EQ(Records(*engine, 0), "U0+1/0+1 C:U1+1/1+2 U2+1/3+1 I3+0/4+1 U3+1/5+1");
    EXPECT_EQ(States(*engine, 1, 0), "UUUUIU");
    EXPECT_TRUE(Consistent(*engine));
}

// A merge that replaces the source's last line (no ending) in front of other target lines gives it
// an ending: the user typed a line after the end of the second file, then takes the first file's last
// line into it.
TEST(TextEditing, ReplacedLastLineBeforeTypedLinesTakesAnEnding) {
    auto engine = Compare(TwoFiles("a\nX", "a\n"));
    ASSERT_EQ(Records(*engine, 0), "U0+1/0+1 R1+1/1+0");
    // Position 1 touches the empty side of the removed block, so the typed line forms a record
    // behind it. The merge then has to place X in front of Z, where a missing ending would join
    // the two lines.
    engine->InsertLines(1, 1, 1);
    engine->SetLinesText(1, 1, {u"Z\n"}, 0, 0);
    ASSERT_EQ(Records(*engine, 0), "U0+1/0+1 R1+1/1+0 I2+0/1+1");
    DiffTextLines::MergeUndoData undo;
    ASSERT_TRUE(engine->MergeLinesByBlock(engine->changes[0][1], 0, 1, 0, 0, false, undo));
    EXPECT_EQ(FileText(*engine, 1), "a\nX\nZ\n");
    EXPECT_EQ(Records(*engine, 0), "U0+1/0+1 U1+1/1+1 I2+0/2+1");
    EXPECT_TRUE(Consistent(*engine));
}

// A point that typing left inside a change block must not stay inside it when the block is merged with
// another count of lines: the next rebuild of the pair would line up different lines on either side.
TEST(TextEditing, PointsInsideAMergedBlockMoveToItsEnd) {
    EngineSetup setup = TwoFiles(LinesOf("abXWcdE"), LinesOf("abYcdF"));
    setup.userPoints[0] = {{4, 3}};
    auto engine = Compare(setup);
    ASSERT_EQ(Records(*engine, 0), "U0+2/0+2 C2+2/2+1 U4+2/3+2 C6+1/5+1");
    // Two lines typed after Y join the change block; the point stays before them.
    engine->InsertLines(1, 3, 2);
    engine->SetLinesText(1, 3, {u"P\n", u"Q\n"}, 0, 0);
    ASSERT_EQ(Records(*engine, 0), "U0+2/0+2 C2+2/2+3 U4+2/5+2 C6+1/7+1");
    ASSERT_EQ(engine->options->syncPoints[0], (SyncPointList{{4, 3}}));
    DiffTextLines::MergeUndoData undo;
    // The block shrinks from three target lines to two, so its end moves from (4, 5) to (4, 4) and
    // the point goes there. Left at (4, 3) it would tie line c of the first file to line W of the
    // second.
    ASSERT_TRUE(engine->MergeLinesByBlock(engine->changes[0][1], 0, 1, 0, 0, false, undo));
    EXPECT_EQ(FileText(*engine, 1), LinesOf("abXWcdF"));
    EXPECT_EQ(Records(*engine, 0), "U0+2/0+2 U2+2/2+2 U4+2/4+2 C6+1/6+1");
    EXPECT_EQ(engine->options->syncPoints[0], (SyncPointList{{4, 4}}));
    // Rebuilding the pair lines up the equal lines again.
    ASSERT_TRUE(engine->MergeLinesAt(engine->changes[0][3], 0, 1, 0, 0, false, undo));
    EXPECT_EQ(Records(*engine, 0), "U0+4/0+4 U4+2/4+2 I6+0/6+1 U6+1/7+1");
    EXPECT_TRUE(Consistent(*engine));
}

// ---------------------------------------------------------------------------------------------------
// Merges of three files

struct ThreeWayCase {
    // One merge into the middle file, with the expected records of both pairs and both slots of
    // its lines.
    const char* name;
    EngineSetup setup;
    int pair;
    size_t block;
    // The middle file is side 1 of pair 0 and side 0 of pair 1, so this value always follows from
    // the pair.
    int side;
    Mode mode;
    const char* file1;
    const char* pair0;
    const char* pair1;
    const char* file1Slot0;
    const char* file1Slot1;
    // The outer file's lines saved for undo.
    int outer;
    uint64_t outerFirst;
    size_t outerSaved;
};

// Text taken from one neighbour changes how the middle file stands against the other. When X from
// the first file replaces Y, pair 0 becomes equal and pair 1, equal until then, gets C2+1/2+1.
TEST(TextEditing, MergesIntoTheMiddleFileKeepBothPairs) {
    // Replacing and removing save the outer file's line that faces the block, while the insertions
    // here save none. Deleting Y leaves its partner in the third file as I2+0/2+1 in pair 1, and
    // inserting X before Y gives R1+1/1+0 there.
    const ThreeWayCase cases[] = {
        {"replace from the first file", ThreeFiles(LinesOf("abXd"), LinesOf("abYd"), LinesOf("abYd")), 0, 1,
         1, Mode::Replace, "abXd", "U0+2/0+2 U2+1/2+1 U3+1/3+1", "U0+2/0+2 C2+1/2+1 U3+1/3+1", "UUUU", "UUCU",
         2, 2, 1},
        {"replace from the third file", ThreeFiles(LinesOf("abYd"), LinesOf("abYd"), LinesOf("abZZd")), 1, 1,
         0, Mode::Replace, "abZZd", "U0+2/0+2 C2+1/2+2 U3+1/4+1", "U0+2/0+2 U2+2/2+2 U4+1/4+1", "UUCCU",
         "UUUUU", 0, 2, 1},
        {"replace by nothing", ThreeFiles(LinesOf("abd"), LinesOf("abYd"), LinesOf("abYd")), 0, 1, 1,
         Mode::Replace, "abd", "U0+2/0+2 U2+1/2+1", "U0+2/0+2 I2+0/2+1 U2+1/3+1", "UUU", "UUU", 2, 2, 1},
        {"remove", ThreeFiles(LinesOf("abd"), LinesOf("abYd"), LinesOf("abYd")), 0, 1, 1, Mode::Remove, "abd",
         "U0+3/0+3", "U0+2/0+2 I2+0/2+1 U2+1/3+1", "UUU", "UUU", 2, 2, 1},
        {"insert after from the third file", ThreeFiles(LinesOf("abd"), LinesOf("abd"), LinesOf("abZd")), 1,
         1, 0, Mode::InsertAfter, "abZd", "U0+2/0+2 I2+0/2+1 U2+1/3+1", "U0+4/0+4", "UUIU", "UUUU", 0, 0, 0},
        {"insert before from the first file", ThreeFiles(LinesOf("aXd"), LinesOf("aYd"), LinesOf("aYd")), 0,
         1, 1, Mode::InsertBefore, "aXYd", "U0+2/0+2 I2+0/2+1 U2+1/3+1", "U0+1/0+1 R1+1/1+0 U2+2/1+2", "UUCU",
         "URUU", 2, 0, 0},
    };
    for (const ThreeWayCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto engine = Compare(c.setup);
        const MergeCommandState before(*engine);
        std::string texts[3];
        for (int f = 0; f < 3; ++f) {
            texts[f] = FileText(*engine, f);
        }
        DiffTextLines::MergeUndoData undo;
        ASSERT_TRUE(RunMerge(*engine, c.mode, engine->changes[c.pair][c.block], c.pair, c.side, false, undo));
        EXPECT_EQ(FileText(*engine, 1), LinesOf(c.file1));
        EXPECT_EQ(Records(*engine, 0), c.pair0);
        EXPECT_EQ(Records(*engine, 1), c.pair1);
        EXPECT_EQ(States(*engine, 1, 0), c.file1Slot0);
        EXPECT_EQ(States(*engine, 1, 1), c.file1Slot1);
        EXPECT_TRUE(Consistent(*engine));
        EXPECT_EQ(undo.savedLines[c.outer].size(), c.outerSaved);
        if (c.outerSaved > 0) {
            EXPECT_EQ(undo.firstLine[c.outer], c.outerFirst);
        }
        // The target is file 1 in each row, whichever pair the merge used, and undo has to restore
        // the outer file too.
        UndoMerge(*engine, 1, undo, before);
        for (int f = 0; f < 3; ++f) {
            EXPECT_EQ(FileText(*engine, f), texts[f]);
        }
        EXPECT_TRUE(Consistent(*engine));
    }
}

// Taking the first file's change and the third file's change into the middle file, as a three-way merge
// does with changes that do not conflict.
TEST(TextEditing, ThreeWayMergeOfNonConflictingChanges) {
    auto engine = Compare(ThreeFiles(LinesOf("aXcd"), LinesOf("abcd"), LinesOf("abcY")));
    ASSERT_EQ(Records(*engine, 0), "U0+1/0+1 C1+1/1+1 U2+2/2+2");
    ASSERT_EQ(Records(*engine, 1), "U0+3/0+3 C3+1/3+1");
    DiffTextLines::MergeUndoData undo;
    // Taking X into the middle file splits the equal lines of pair 1, so its records grow from two
    // to four.
    ASSERT_TRUE(engine->MergeLinesByBlock(engine->changes[0][1], 0, 1, 0, 0, false, undo));
    ASSERT_TRUE(Consistent(*engine));
    // The change at the end had index 1 before the first merge and has index 3 now, which is why
    // it is taken from the back of the current list.
    ASSERT_TRUE(engine->MergeLinesByBlock(engine->changes[1].back(), 1, 0, 0, 0, false, undo));
    ASSERT_TRUE(Consistent(*engine));
    EXPECT_EQ(FileText(*engine, 1), LinesOf("aXcY"));
    // Pair 0 was not the merged pair in the second step and comes out joined, as in a fresh
    // comparison. Pair 1 was patched and keeps U2+1/2+1 and U3+1/3+1 apart.
    EXPECT_EQ(Records(*engine, 0), "U0+3/0+3 C3+1/3+1");
    EXPECT_EQ(Records(*engine, 1), "U0+1/0+1 C1+1/1+1 U2+1/2+1 U3+1/3+1");
    // A fresh comparison of the merged texts agrees, but for the records the patch left apart.
    auto fresh = Compare(ThreeFiles(FileText(*engine, 0), FileText(*engine, 1), FileText(*engine, 2)));
    EXPECT_EQ(Records(*fresh, 0), Records(*engine, 0));
    EXPECT_EQ(Records(*fresh, 1), "U0+1/0+1 C1+1/1+1 U2+2/2+2");
    EXPECT_EQ(JoinedRecords(*engine, 1), Records(*fresh, 1));
}

// In a two-file comparison the engine still keeps pair 1 (the second file against an empty third):
// merges into the second file keep it tiling too.
TEST(TextEditing, MergesIntoTheSecondOfTwoFilesKeepPairOne) {
    for (Mode mode : {Mode::Replace, Mode::InsertBefore, Mode::InsertAfter, Mode::Remove}) {
        SCOPED_TRACE(static_cast<int>(mode));
        auto engine = Compare(TwoFiles(LinesOf("abXYd"), LinesOf("abZd")));
        ASSERT_EQ(Records(*engine, 1), "R0+4/0+0");
        DiffTextLines::MergeUndoData undo;
        // The block replaces or accompanies one target line with two source lines, so the file
        // ends up with 5 lines after replacing, 6 after either insertion and 3 after removing. The
        // single record of pair 1 must follow.
        ASSERT_TRUE(RunMerge(*engine, mode, engine->changes[0][1], 0, 1, false, undo));
        EXPECT_EQ(Records(*engine, 1), "R0+" + std::to_string(engine->lines[1].Size()) + "/0+0");
        EXPECT_TRUE(Consistent(*engine));
    }
}

// ---------------------------------------------------------------------------------------------------
// Swapping sides

TEST(TextEditing, SwapSidesAndRecompareComparesTheExchangedFiles) {
    // The files differ in line count, endings and letter case settings that matter to the
    // comparison, so data left with the wrong file would show up in the checks below.
    EngineSetup setup = ThreeFiles(LinesOf("abX"), "a\r\nb\r\nY\r\nZ\r\n", LinesOf("aW"));
    setup.flags = TextOptionIgnoreCase;
    setup.userPoints[0] = {{1, 1}};
    setup.userPoints[1] = {{1, 1}};
    auto engine = Compare(setup);
    engine->AddError(u"first", E_FAIL, 0);
    engine->AddError(u"second", E_FAIL, 1);
    // Just one of the two swapped files has an encoding, which makes the exchange visible.
    engine->encodings[0] = ondrix::konfa::GetEncoding(ondrix::base::CP_UTF8, true);
    // Typed before the swap: the exchange has to carry the current text of the file, not the text
    // it was first compared with.
    engine->SetLinesText(0, 0, {u"q\n"}, 0, 0);

    engine->SwapSidesAndRecompare(0, 1);
    EXPECT_EQ(engine->optionFlags, TextOptionIgnoreCase);
    EXPECT_EQ(FileText(*engine, 0), "a\r\nb\r\nY\r\nZ\r\n");
    EXPECT_EQ(FileText(*engine, 1), LinesOf("qbX"));
    EXPECT_EQ(engine->lineEndingCounts[0], (std::array<uint64_t, 3>{4, 0, 0}));
    EXPECT_EQ(engine->lineEndingCounts[1], (std::array<uint64_t, 3>{0, 0, 3}));
    // Points of both pairs are discarded, including those between files 1 and 2, because file 1
    // now holds other lines.
    for (size_t p = 0; p < 2; ++p) {
        EXPECT_TRUE(engine->options->syncPoints[p].empty());
        EXPECT_TRUE(engine->options->userSyncPoints[p].empty());
    }
    EXPECT_EQ(engine->GetErrors(1).at(0).text, u"first");
    EXPECT_EQ(engine->GetErrors(0).at(0).text, u"second");
    EXPECT_TRUE(engine->encodings[1]);
    EXPECT_FALSE(engine->encodings[0]);

    // The typed line is part of this setup, so a new engine over the exchanged texts gives the
    // reference for records, block counts and states.
    EngineSetup swapped = ThreeFiles("a\r\nb\r\nY\r\nZ\r\n", LinesOf("qbX"), LinesOf("aW"));
    swapped.flags = TextOptionIgnoreCase;
    auto fresh = Compare(swapped);
    for (int p = 0; p < 2; ++p) {
        EXPECT_EQ(Records(*engine, p), Records(*fresh, p));
        EXPECT_EQ(engine->changedBlocks[p], fresh->changedBlocks[p]);
    }
    EXPECT_EQ(States(*engine, 0, 1), States(*fresh, 0, 1));
    EXPECT_EQ(States(*engine, 1, 0), States(*fresh, 1, 0));
    EXPECT_EQ(States(*engine, 1, 1), States(*fresh, 1, 1));
    EXPECT_EQ(States(*engine, 2, 0), States(*fresh, 2, 0));
    // The line typed above has moved to file 1. Its whole-line change mark in slot 1 must not move
    // along, since it described the line against its former neighbour.
    EXPECT_FALSE(engine->lines[1].At(0).GetSpans(1));
}

// ---------------------------------------------------------------------------------------------------
// Synchronisation points

TEST(TextEditing, SetSyncPointsSortsAndCopiesToTheUserList) {
    // Points may arrive in any order; they are stored sorted, both as the effective points and as
    // the user's.
    auto engine = Compare(TwoFiles(LinesOf("abc"), LinesOf("abc")));
    engine->SetSyncPoints(0, {{2, 2}, {1, 1}});
    EXPECT_EQ(engine->options->syncPoints[0], (SyncPointList{{1, 1}, {2, 2}}));
    EXPECT_EQ(engine->options->userSyncPoints[0], (SyncPointList{{1, 1}, {2, 2}}));
    // The argument is the very list being assigned, which must not be emptied before it has been
    // read.
    engine->SetSyncPoints(0, engine->options->syncPoints[0]);
    EXPECT_EQ(engine->options->syncPoints[0], (SyncPointList{{1, 1}, {2, 2}}));
    EXPECT_TRUE(engine->options->syncPoints[1].empty());
    // Pairs are numbered 0 and 1, so 2 is refused even with an empty list.
    EXPECT_THROW(engine->SetSyncPoints(2, {}), std::out_of_range);
}

} // namespace
