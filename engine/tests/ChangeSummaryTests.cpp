// How many blocks and elements of each state one pair of compared files has, per side.
#include "engine/ChangeSummary.h"

#include "engine/text/DiffTextLines.h"
#include "engine/tests/PairChanges.h"
#include "foundation/BufferedFileWriter.h"
#include "foundation/ByteStream.h"
#include "foundation/Exceptions.h"
#include "foundation/StringTable.h"
#include "foundation/tests/TestStreams.h"
#include "platform/Utf.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

using namespace ondrix::konfa::engine;
using konfa::testing::PairChanges;
using konfa::testing::SplitLines;
using ondrix::base::ByteStream;
using ondrix::base::FileException;

namespace {

using Counts = std::array<std::array<uint64_t, 2>, 4>;

// Copies the counts into nested arrays, indexed by state and then side, so that one EXPECT_EQ
// compares all eight.
Counts LinesOf(const ChangeSummary& summary) {
    Counts counts{};
    for (int s = 0; s < 4; ++s) {
        counts[s] = {summary.lines[s][0], summary.lines[s][1]};
    }
    return counts;
}

Counts BlocksOf(const ChangeSummary& summary) {
    Counts counts{};
    for (int s = 0; s < 4; ++s) {
        counts[s] = {summary.blocks[s][0], summary.blocks[s][1]};
    }
    return counts;
}

class ChangeSummaryTest : public ::testing::Test {
protected:
    void SetUp() override { ondrix::base::SetCurrentResourceModule(ondrix::base::LoadLanguageStrings(2057)); }
    void TearDown() override { ondrix::base::SetCurrentResourceModule(nullptr); }
};

// Adds nothing to DiffLines; the tests fill its change lists directly instead of running a
// comparison.
struct Engine : DiffLines {};

// Summaries of comparisons of small texts, their change lists found by the line search.
TEST_F(ChangeSummaryTest, CountsSmallComparisons) {
    struct Case {
        const char16_t* first;
        const char16_t* second;
        Counts lines; // Unchanged, Changed, Inserted, Removed; side 0, side 1
        Counts blocks;
    };
    // A block counts on a side only if it has lines there. In the third case x, y and z stand
    // between a and b: the inserted block gives 0 and 3 lines but 0 and 1 blocks, and it splits
    // the unchanged text into two blocks of one line each.
    const Case cases[] = {
        {u"", u"", {}, {}},
        {u"a\nb\nc\nd\ne\nf\ng\nh\ni\nj\n", u"a\nb\nc\nd\ne\nf\ng\nh\ni\nj\n", {{{10, 10}}}, {{{1, 1}}}},
        {u"a\nb\n",
         u"a\nx\ny\nz\nb\n",
         {{{2, 2}, {0, 0}, {0, 3}, {0, 0}}},
         {{{2, 2}, {0, 0}, {0, 1}, {0, 0}}}},
        {u"a\nb\nc\nd\n", u"a\nd\n", {{{2, 2}, {0, 0}, {0, 0}, {2, 0}}}, {{{2, 2}, {0, 0}, {0, 0}, {1, 0}}}},
        // Two changed blocks of 3 and 4 lines on side 0 and 5 and 1 on side 1.
        {u"k\na1\na2\na3\nm\nb1\nb2\nb3\nb4\nn\n",
         u"k\nx1\nx2\nx3\nx4\nx5\nm\ny1\nn\n",
         {{{3, 3}, {7, 6}, {0, 0}, {0, 0}}},
         {{{3, 3}, {2, 2}, {0, 0}, {0, 0}}}},
        // Every state at once.
        {u"s\nold\nt\ngone\nu\n",
         u"s\nnew\nt\nu\nadded\n",
         {{{3, 3}, {1, 1}, {0, 1}, {1, 0}}},
         {{{3, 3}, {1, 1}, {0, 1}, {1, 0}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(&c - cases);
        Engine engine;
        engine.changes[0] = PairChanges(SplitLines(c.first), SplitLines(c.second));
        ChangeSummary summary(engine, 0);
        EXPECT_EQ(LinesOf(summary), c.lines);
        EXPECT_EQ(BlocksOf(summary), c.blocks);
        // Pair 1 is counted from its own list.
        engine.changes[1] = engine.changes[0];
        // Now only pair 1 holds the list, so a summary that read pair 0 regardless of its argument
        // would come out as zeros. The last check shows that an empty list gives no blocks, not
        // one empty unchanged block.
        engine.changes[0].clear();
        ChangeSummary second(engine, 1);
        EXPECT_EQ(LinesOf(second), c.lines);
        EXPECT_EQ(BlocksOf(ChangeSummary(engine, 0)), Counts{});
    }
}

LineChunkList ToLines(const std::vector<std::u16string>& text) {
    LineChunkList lines;
    for (const std::u16string& line : text) {
        // The second argument is 1 for a line that ends in a line feed and 0 otherwise. The empty
        // test comes first because back() on an empty string is undefined.
        lines.PushBack(Line(line, line.empty() || line.back() != u'\n' ? 0 : 1));
    }
    return lines;
}

// The text engine's own results: a change whose lines the ignorable-changes filter cleared counts as an
// unchanged block, with its lines on both sides.
TEST_F(ChangeSummaryTest, CountsTheTextEnginesResults) {
    // Without a filter head, body and tail are unchanged, the changed blocks have 2 + 1 lines on
    // side 0 and 1 + 2 on side 1, and "added" is inserted. With "^//" the comment block moves to
    // the unchanged row: 3 + 2 = 5 and 3 + 1 = 4 lines, and a fourth block, which leaves one
    // changed block of 1 and 2 lines.
    const char16_t* first = u"head\n// one\n// two\nbody\nold\ntail\n";
    const char16_t* second = u"head\n// changed\nbody\nnew\nextra\ntail\nadded\n";
    struct Case {
        std::u16string ignoreChanges;
        Counts lines;
        Counts blocks;
    };
    const Case cases[] = {
        {u"", {{{3, 3}, {3, 3}, {0, 1}, {0, 0}}}, {{{3, 3}, {2, 2}, {0, 1}, {0, 0}}}},
        {u"^//", {{{5, 4}, {1, 2}, {0, 1}, {0, 0}}}, {{{4, 4}, {1, 1}, {0, 1}, {0, 0}}}},
    };
    for (const Case& c : cases) {
        DiffTextLines engine(0);
        engine.options->ignoreChangesExpression = c.ignoreChanges;
        engine.lines[0] = ToLines(SplitLines(first));
        engine.lines[1] = ToLines(SplitLines(second));
        // The expression and both line lists must be in place before this call, which fills the
        // change list that the summary reads.
        engine.RunComparison();
        ChangeSummary summary(engine, 0);
        EXPECT_EQ(LinesOf(summary), c.lines) << ondrix::platform::Utf16ToUtf8(c.ignoreChanges);
        EXPECT_EQ(BlocksOf(summary), c.blocks);
    }
}

TEST_F(ChangeSummaryTest, CountsByReportStateNotBlockState) {
    Engine engine;
    // Covers 2 lines on side 0 and 3 on side 1. Its block state stays Changed while its report
    // state becomes Unchanged, so its lines land in the unchanged row, where the two sides may
    // therefore differ. The second record starts at 2 and 3, where this one ends.
    ChangeRecord ignored(0, 0, 2, 3, DiffConstants::Changed);
    ignored.SetReportState(DiffConstants::Unchanged);
    engine.changes[0] = {ignored, ChangeRecord(2, 3, 1, 1, DiffConstants::Changed)};
    ChangeSummary summary(engine, 0);
    EXPECT_EQ(LinesOf(summary), (Counts{{{2, 3}, {1, 1}, {0, 0}, {0, 0}}}));
    EXPECT_EQ(BlocksOf(summary), (Counts{{{1, 1}, {1, 1}, {0, 0}, {0, 0}}}));
}

TEST_F(ChangeSummaryTest, PairOutOfRangeIsRefused) {
    Engine engine;
    // Pairs 0 and 1 can be counted; the indexes just outside them must throw from the constructor.
    EXPECT_THROW(ChangeSummary(engine, 2), std::out_of_range);
    EXPECT_THROW(ChangeSummary(engine, -1), std::out_of_range);
}

TEST_F(ChangeSummaryTest, ResetClearsFolderCountsThroughTheBase) {
    FolderComparisonChangeSummary folder;
    for (int s = 0; s < 4; ++s) {
        folder.lines[s][0] = folder.lines[s][1] = 5;
        folder.blocks[s][0] = folder.blocks[s][1] = 6;
        folder.files[s] = 7;
        folder.fileLines[s] = 8;
    }
    // The call goes through a base reference, so Reset has to dispatch to the folder type. If it
    // were bound to the base alone, files and fileLines would keep their 7 and 8.
    ChangeSummary& base = folder;
    base.Reset();
    for (int s = 0; s < 4; ++s) {
        EXPECT_EQ(folder.lines[s][0] + folder.lines[s][1] + folder.blocks[s][0] + folder.blocks[s][1], 0u);
        EXPECT_EQ(folder.files[s], 0u);
        EXPECT_EQ(folder.fileLines[s], 0u);
    }
}

std::vector<uint8_t> Le64(std::initializer_list<uint64_t> values) {
    std::vector<uint8_t> bytes;
    for (uint64_t value : values) {
        for (int i = 0; i < 8; ++i) {
            // The lowest byte goes first: 0x0102 becomes 02 01 and six zero bytes.
            bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
        }
    }
    return bytes;
}

// A memory archive's header (magic "007K", version 1, flags 4), then the record.
std::vector<uint8_t> Archived(const std::vector<uint8_t>& record) {
    std::vector<uint8_t> bytes = Le64({ByteStream::Magic, 1, ByteStream::WrittenFlag});
    bytes.insert(bytes.end(), record.begin(), record.end());
    return bytes;
}

ChangeSummary Numbered() {
    ChangeSummary summary;
    uint64_t next = 1;
    for (int s = 0; s < 4; ++s) {
        // The order here is the stored order: for each state lines and blocks of side 0, then
        // lines and blocks of side 1. Each slot gets a different number, so two swapped fields
        // cannot go unnoticed.
        summary.lines[s][0] = next++;
        summary.blocks[s][0] = next++;
        summary.lines[s][1] = next++;
        summary.blocks[s][1] = next++;
    }
    summary.lines[3][1] = 0xFFFFFFFFFFFFFFFFull; // all 64 bits survive
    return summary;
}

TEST_F(ChangeSummaryTest, StoredFormIsVersionTwoThenSixteenValues) {
    ChangeSummary summary = Numbered();
    std::vector<uint8_t> memory;
    {
        // The inner scope ends the writing archive before its bytes are compared and read back.
        ByteStream archive(memory, true);
        summary.Serialize(archive);
    }
    EXPECT_EQ(memory,
              Archived(Le64({2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0xFFFFFFFFFFFFFFFFull, 16})));

    ChangeSummary loaded;
    ByteStream reader(memory, false);
    loaded.Serialize(reader);
    EXPECT_EQ(LinesOf(loaded), LinesOf(summary));
    EXPECT_EQ(BlocksOf(loaded), BlocksOf(summary));
    EXPECT_EQ(reader.GetRemainingSize(), 0u);
}

TEST_F(ChangeSummaryTest, VersionOneLoadsSideZeroOnly) {
    // After the version come lines and blocks for each state, with no values for a second side: 10
    // and 11 belong to state 0, 20 and 21 to state 1.
    std::vector<uint8_t> memory = Archived(Le64({1, 10, 11, 20, 21, 30, 31, 40, 41}));
    FolderComparisonChangeSummary loaded;
    // Planted so that the test fails if loading leaves side 1 untouched instead of setting it to
    // zero.
    loaded.lines[0][1] = 99;
    ByteStream reader(memory, false);
    loaded.Serialize(reader);
    EXPECT_EQ(LinesOf(loaded), (Counts{{{10, 0}, {20, 0}, {30, 0}, {40, 0}}}));
    EXPECT_EQ(BlocksOf(loaded), (Counts{{{11, 0}, {21, 0}, {31, 0}, {41, 0}}}));
    EXPECT_EQ(reader.GetRemainingSize(), 0u);
}

// Damaged or foreign records raise a file error and leave the summary as it was.
TEST_F(ChangeSummaryTest, BadRecordsAreRefusedWithoutChange) {
    std::vector<std::vector<uint8_t>> records = {
        Le64({3, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}), // newer than this reader
        Le64({0, 1, 2, 3, 4, 5, 6, 7, 8}),                                // no such version
        Le64({0xFFFFFFFFu, 1, 2, 3, 4, 5, 6, 7, 8}),                      // -1
        Le64({2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}),     // one value short
        Le64({1, 1, 2, 3}),
        {},
    };
    for (auto& record : records) {
        std::vector<uint8_t> memory = Archived(record);
        // The summary starts with known values, so a load that stored fields before reaching the
        // end of a short record would show. The version 2 record with 15 values agrees with these
        // in the first 14, and only its last one would give it away: lines[3][1] would become 15
        // instead of all ones.
        ChangeSummary summary = Numbered();
        ByteStream reader(memory, false);
        EXPECT_THROW(summary.Serialize(reader), FileException);
        EXPECT_EQ(LinesOf(summary), LinesOf(Numbered()));
        EXPECT_EQ(BlocksOf(summary), BlocksOf(Numbered()));
    }
}

std::u16string WrittenText(const std::vector<uint8_t>& bytes) {
    std::u16string text;
    // Joins two bytes into one unit, low byte first. Testing i + 1 drops an odd last byte and also
    // copes with an empty vector, where size() - 1 would wrap around.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        text.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
    }
    return text;
}

TEST_F(ChangeSummaryTest, ChangeCountElementsInOrder) {
    // Two changed blocks of 3 and 4 lines on side 0 and 5 and 1 lines on side 1, in one file pair of 40
    // lines in all; one inserted block of 3 lines; nothing else.
    FolderComparisonChangeSummary summary;
    summary.blocks[DiffConstants::Changed][0] = 2;
    summary.blocks[DiffConstants::Changed][1] = 2;
    summary.lines[DiffConstants::Changed][0] = 7;
    summary.lines[DiffConstants::Changed][1] = 6;
    summary.files[DiffConstants::Changed] = 1;
    summary.fileLines[DiffConstants::Changed] = 40;
    summary.blocks[DiffConstants::Inserted][1] = 1;
    summary.lines[DiffConstants::Inserted][1] = 3;
    summary.blocks[DiffConstants::Removed][0] = 4;
    summary.blocks[DiffConstants::Removed][1] = 5; // only a folder total has both; the attribute adds them

    auto stream =
        ondrix::platform::ComPtr<konfa::testing::ScriptedStream>(new konfa::testing::ScriptedStream({}));
    {
        ondrix::konfa::CBufferedFileWriter writer(stream.Get(), u"report.xml");
        ChangeSummary::WriteXml(writer, summary);
        // Flushed while the writer still exists, so that writtenBytes holds the complete text when
        // it is compared.
        writer.Flush();
    }
    // The rows run unchanged, removed, inserted, changed, which is not the order of the state
    // indexes. "blocks" adds both sides for removed (4 + 5 = 9) and inserted (0 + 1 = 1), but a
    // changed block exists on both sides and counts once, so 2 and 2 give 2. "lines" is a sum in
    // the changed row too: 7 + 6 = 13.
    EXPECT_EQ(
        WrittenText(stream->writtenBytes),
        u"  \t  <kf:changeCount type=\"unchanged\" files=\"0\" blocks1=\"0\" blocks2=\"0\" blocks=\"0\" "
        u"lines1=\"0\" lines2=\"0\" lines=\"0\" fileLines=\"0\" />\n"
        u"  \t  <kf:changeCount type=\"removed\" files=\"0\" blocks1=\"4\" blocks2=\"5\" blocks=\"9\" "
        u"lines1=\"0\" lines2=\"0\" lines=\"0\" fileLines=\"0\" />\n"
        u"  \t  <kf:changeCount type=\"inserted\" files=\"0\" blocks1=\"0\" blocks2=\"1\" blocks=\"1\" "
        u"lines1=\"0\" lines2=\"3\" lines=\"3\" fileLines=\"0\" />\n"
        u"  \t  <kf:changeCount type=\"changed\" files=\"1\" blocks1=\"2\" blocks2=\"2\" blocks=\"2\" "
        u"lines1=\"7\" lines2=\"6\" lines=\"13\" fileLines=\"40\" />\n");
}

} // namespace
