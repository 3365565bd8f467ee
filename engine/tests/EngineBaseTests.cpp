// The states of elements and blocks of a pair of files, as every engine shares them.
#include "engine/EngineBase.h"

#include "foundation/CharacterEncoding.h"
#include "foundation/Exceptions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace ondrix::konfa::engine;

namespace {

// The two codes that stand for a missing file. The tests below expect them to be tolerated on
// single sides, unlike other errors such as E_FAIL.
constexpr HRESULT kNotFound = MakeHResult(0x80070002u);
constexpr HRESULT kPathNotFound = MakeHResult(0x80070003u);

// Takes start and count side by side for each side, while the constructor wants both starts and
// then both counts. Record(3, 0, 3, 2, Inserted) is thus an empty range at 3 on side 0 against
// elements 3 and 4 on side 1.
ChangeRecord Record(uint64_t s0, uint64_t c0, uint64_t s1, uint64_t c1, LineState state) {
    return ChangeRecord(s0, s1, c0, c1, state);
}

// Records the entries in the order given, which the selection tests rely on. An entry is written
// as side, code, text, but AddError takes text, code, side.
ErrorHolder Holder(std::initializer_list<ErrorEntry> entries) {
    ErrorHolder holder;
    for (const ErrorEntry& entry : entries) {
        holder.AddError(entry.text, entry.code, entry.side);
    }
    return holder;
}

// Reduces a list to its side numbers in list order, so that one comparison checks both which
// entries were selected and how they are ordered.
std::vector<int32_t> Sides(const ErrorList& list) {
    std::vector<int32_t> sides;
    for (const ErrorEntry& entry : list) {
        sides.push_back(entry.side);
    }
    return sides;
}

// An engine whose element states come from a table.
class TableEngine : public DiffEngine {
public:
    // Uses at(), so a query for an element outside the table throws and fails the test instead of
    // reading past the end.
    LineState GetLineState(int pair, int index, uint64_t element) const override {
        return states[pair][index].at(element);
    }
    // Indexed by pair, then by side within the pair, then by element.
    std::vector<LineState> states[2][2];
};

// Keeps each reported percentage for later comparison. The flag is atomic, but the vector has no
// lock, so progress must come from one thread at a time.
class RecordingAdvisor : public AbandonedAdvisor {
public:
    bool IsAbandoned() override { return abandoned; }
    void ReportProgress(int percent) override { reports.push_back(percent); }
    void Abandon() override { abandoned = true; }
    std::atomic<bool> abandoned{false};
    std::vector<int> reports;
};

} // namespace

TEST(ChangeRecordTest, EqualityIgnoresTheUpperFlagBits) {
    ChangeRecord a = Record(1, 2, 3, 4, DiffConstants::Changed);
    ChangeRecord b = a;
    // Sets bits 4 to 15 and leaves the low four, which hold the states, as they were.
    b.flags |= 0xFFF0;
    EXPECT_EQ(a, b);
    // The report state is kept apart from the block state: changing it makes the records unequal,
    // yet GetBlockState still returns Changed.
    b.SetReportState(DiffConstants::Unchanged);
    EXPECT_NE(a, b);
    EXPECT_EQ(b.GetBlockState(), DiffConstants::Changed);
    EXPECT_EQ(a.flags, 0x5);
}

TEST(FindChangeContainingTest, Cases) {
    // The records follow each other without gaps on both sides. Record 1 has no elements on side 0
    // and record 3 has none on side 1, so a search has to step over them.
    const ChangeList list = {
        Record(0, 3, 0, 3, DiffConstants::Unchanged), Record(3, 0, 3, 2, DiffConstants::Inserted),
        Record(3, 2, 5, 1, DiffConstants::Changed),   Record(5, 1, 6, 0, DiffConstants::Removed),
        Record(6, 4, 6, 4, DiffConstants::Unchanged),
    };
    struct Case {
        int side;
        uint64_t element;
        size_t expected;
    };
    // Element 3 of side 0 lies in record 2, although record 1 also starts at 3 there, because
    // record 1 is empty on that side. Element 10 is past both sides and gives 5, the size of the
    // list.
    const Case cases[] = {
        {0, 0, 0}, {0, 2, 0}, {0, 3, 2}, {0, 4, 2}, {0, 5, 3}, {0, 9, 4},  {0, 10, 5},
        {1, 3, 1}, {1, 4, 1}, {1, 5, 2}, {1, 6, 4}, {1, 9, 4}, {1, 10, 5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindChangeContaining(list, c.side, c.element), c.expected) << c.side << " " << c.element;
    }
    EXPECT_EQ(FindChangeContaining({}, 0, 0), 0u);
    // An element before every record.
    const ChangeList late = {Record(5, 1, 5, 1, DiffConstants::Unchanged)};
    // The list size, here 1, also answers for an element that lies before the first record, so
    // callers must check the result before indexing.
    EXPECT_EQ(FindChangeContaining(late, 0, 2), 1u);
}

TEST(ErrorHolderTest, HasFatalErrors) {
    struct Case {
        std::vector<ErrorEntry> entries;
        bool fatal;
    };
    // One or two sides with a missing file are not fatal, but all three are. A missing-file code
    // under -1 or -2 is fatal by itself, as is another code on a single side, even next to a
    // tolerated entry.
    const Case cases[] = {
        {{}, false},
        {{{1, kNotFound, u""}}, false},
        {{{0, kNotFound, u""}, {1, kPathNotFound, u""}}, false},
        {{{0, kNotFound, u""}, {1, kPathNotFound, u""}, {2, kNotFound, u""}}, true},
        {{{-2, kPathNotFound, u""}}, true},
        {{{-1, kNotFound, u""}}, true},
        {{{0, E_FAIL, u""}}, true},
        {{{0, kNotFound, u""}, {1, E_ACCESSDENIED, u"x"}}, true},
    };
    for (const Case& c : cases) {
        ErrorHolder holder;
        for (const ErrorEntry& entry : c.entries) {
            holder.AddError(entry.text, entry.code, entry.side);
        }
        EXPECT_EQ(holder.HasFatalErrors(), c.fatal) << c.entries.size();
    }
}

TEST(ErrorHolderTest, MissingFileStatus) {
    struct Case {
        std::vector<ErrorEntry> entries;
        int status;
    };
    // The order of recording does not decide: with path-not-found recorded first and not-found
    // second, the status is still 2. Out of memory gives 1 alone but 13 once side 2 is missing
    // too, and E_FAIL leaves the status at 0.
    const Case cases[] = {
        {{}, 0},
        {{{1, kPathNotFound, u""}, {0, kNotFound, u""}}, 2},
        {{{1, kPathNotFound, u""}}, 3},
        {{{2, kNotFound, u""}, {-2, E_OUTOFMEMORY, u""}}, 13},
        {{{-2, E_OUTOFMEMORY, u""}}, 1},
        {{{0, E_FAIL, u""}}, 0},
    };
    for (const Case& c : cases) {
        ErrorHolder holder;
        for (const ErrorEntry& entry : c.entries) {
            holder.AddError(entry.text, entry.code, entry.side);
        }
        EXPECT_EQ(holder.GetMissingFileStatus(), c.status);
    }
}

TEST(ErrorHolderTest, TransientErrors) {
    // 0x80070020 wraps the Win32 sharing violation and 0x80070040 a lost network name. One such
    // entry is enough, even when an ordinary error was recorded before it.
    EXPECT_TRUE(Holder({{0, MakeHResult(0x80070020u), u""}}).HasTransientIoError());
    EXPECT_TRUE(Holder({{1, E_FAIL, u""}, {2, MakeHResult(0x80070040u), u""}}).HasTransientIoError());
    EXPECT_FALSE(Holder({{1, E_FAIL, u""}}).HasTransientIoError());
}

TEST(ErrorHolderTest, ClearingAndSelecting) {
    ErrorHolder holder = Holder(
        {{0, E_FAIL, u"a"}, {1, E_FAIL, u"b"}, {-1, E_FAIL, u"c"}, {2, E_FAIL, u"d"}, {-2, E_FAIL, u"e"}});
    holder.SetWarning(1, u"w1");
    holder.SetWarning(-1, u"wg");
    holder.SetWarning(0, u"w0");
    // As a selector, -2 picks the entries that belong to no single side, stored under -1 or -2,
    // while -1 picks everything. A real side number matches only itself, without the unsided
    // entries.
    EXPECT_EQ(Sides(holder.GetErrors(-2)), (std::vector<int32_t>{-1, -2}));
    EXPECT_EQ(Sides(holder.GetErrors(-1)), (std::vector<int32_t>{0, 1, -1, 2, -2}));
    EXPECT_EQ(Sides(holder.GetErrors(2)), (std::vector<int32_t>{2}));
    // Setting the warning of side 0 removed the unsided one too.
    EXPECT_EQ(Sides(holder.GetWarnings()), (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(holder.GetWarningText(0), u"w0");
    EXPECT_EQ(holder.GetWarningText(2), u"");

    // Clearing one side also drops the unsided errors: from 0, 1, -1, 2, -2 only 0 and 2 remain.
    // The warning of side 1 goes as well, and that of side 0 stays.
    holder.ClearErrors(1);
    EXPECT_EQ(Sides(holder.GetErrors(-1)), (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(Sides(holder.GetWarnings()), (std::vector<int32_t>{0}));
    // Clearing with -2 empties both lists, including the entries of single sides.
    holder.ClearErrors(-2);
    EXPECT_TRUE(holder.GetErrors(-1).empty());
    EXPECT_TRUE(holder.GetWarnings().empty());
}

TEST(ErrorHolderTest, ErrorTextJoinsMessages) {
    ErrorHolder holder = Holder({{0, E_FAIL, u"first"}, {1, E_FAIL, u"second"}, {-2, E_FAIL, u"whole"}});
    // Messages are joined in recording order, with the separator only between them. Asking for
    // side 1 leaves out the unsided message.
    EXPECT_EQ(holder.GetErrorText(u" | ", -1), u"first | second | whole");
    EXPECT_EQ(holder.GetErrorText(u" | ", 1), u"second");
    EXPECT_EQ(holder.GetErrorText(u" | ", 2), u"");

    // An entry without text shows the system's message for its code, on one line.
    ErrorHolder bare = Holder({{0, E_ACCESSDENIED, u""}});
    std::u16string text = bare.GetErrorText(u"\n", -1);
    EXPECT_EQ(text, ondrix::base::GetSystemErrorMessage(static_cast<uint32_t>(E_ACCESSDENIED)));
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find(u'\n'), std::u16string::npos);
    EXPECT_NE(text.back(), u' ');
}

TEST(ErrorHolderTest, ParallelRecordingKeepsEveryEntry) {
    ErrorHolder holder;
    std::vector<std::thread> threads;
    for (int32_t side = 0; side < 3; ++side) {
        // The side is captured by value, since the loop variable changes while the threads run.
        // Errors and warnings are written in turn, so both kinds of update overlap between
        // threads.
        threads.emplace_back([&holder, side] {
            for (int k = 0; k < 500; ++k) {
                holder.AddError(u"x", E_FAIL, side);
                holder.SetWarning(side, u"w");
            }
        });
    }
    // The threads must be joined before the counts are read, and destroying a thread that is still
    // joinable would end the process.
    for (auto& thread : threads) {
        thread.join();
    }
    // 3 threads with 500 errors each give 1500, so a lost update shows up as a smaller total.
    EXPECT_EQ(holder.GetErrors(-1).size(), 1500u);
    EXPECT_EQ(holder.GetErrors(1).size(), 500u);
}

TEST(DiffLinesTest, SwapSecondPairSides) {
    DiffLines lines;
    lines.changes[0] = {Record(0, 1, 0, 0, DiffConstants::Removed)};
    lines.changes[1] = {
        Record(0, 2, 0, 2, DiffConstants::Unchanged), Record(2, 0, 2, 3, DiffConstants::Inserted),
        Record(2, 4, 5, 0, DiffConstants::Removed), Record(6, 1, 5, 2, DiffConstants::Changed)};
    // A removed block that is reported as unchanged: the swap has to turn its block state into
    // Inserted and still keep the differing report state.
    ChangeRecord ignored = Record(7, 1, 7, 0, DiffConstants::Removed);
    ignored.SetReportState(DiffConstants::Unchanged);
    lines.changes[1].push_back(ignored);
    lines.SwapSecondPairSides();
    ChangeRecord ignoredSwapped = Record(7, 0, 7, 1, DiffConstants::Inserted);
    ignoredSwapped.SetReportState(DiffConstants::Unchanged);
    // Starts and counts trade places and Inserted and Removed are exchanged, while Changed and
    // Unchanged stay. The record (2, 4, 5, 0, Removed) becomes (5, 0, 2, 4, Inserted). The order
    // of the list is kept.
    EXPECT_EQ(lines.changes[1], (ChangeList{Record(0, 2, 0, 2, DiffConstants::Unchanged),
                                            Record(2, 3, 2, 0, DiffConstants::Removed),
                                            Record(5, 0, 2, 4, DiffConstants::Inserted),
                                            Record(5, 2, 6, 1, DiffConstants::Changed), ignoredSwapped}));
    EXPECT_EQ(lines.changes[0], (ChangeList{Record(0, 1, 0, 0, DiffConstants::Removed)}));
}

TEST(DiffEngineTest, CountChangedBlocksSkipsBlocksWhoseElementsAreUnchanged) {
    TableEngine engine;
    using S = DiffConstants;
    // Block states alone would give three changed blocks. The element states below decide which of
    // them count.
    engine.changes[0] = {Record(0, 1, 0, 1, S::Unchanged), Record(1, 2, 1, 1, S::Changed),
                         Record(3, 1, 2, 0, S::Removed), Record(4, 0, 2, 2, S::Inserted)};
    engine.states[0][0] = {S::Unchanged, S::Unchanged, S::Unchanged, S::Removed};
    engine.states[0][1] = {S::Unchanged, S::Changed, S::Unchanged, S::Unchanged};
    // A leftover count for a pair without records, which the call must reset to 0.
    engine.changedBlocks[1] = 7;
    engine.CountChangedBlocks();
    // The changed block counts through its second side; the inserted block reports only Unchanged.
    EXPECT_EQ(engine.changedBlocks[0], 2u);
    EXPECT_EQ(engine.changedBlocks[1], 0u);
}

TEST(DiffEngineBaseTest, CopiesAndSwapsSides) {
    TableEngine engine;
    RecordingAdvisor advisor;
    engine.advisor = &advisor;
    engine.AddError(u"zero", E_FAIL, 0);
    engine.AddError(u"one", E_FAIL, 1);
    engine.AddError(u"two", E_FAIL, 2);
    engine.AddError(u"all", E_FAIL, -2);
    engine.SetWarning(1, u"warn");
    engine.changes[0] = {Record(0, 1, 0, 1, DiffConstants::Unchanged)};
    auto utf8 = std::make_shared<ondrix::konfa::CharacterEncoding>(u"UTF-8", 0, 65001, false);
    engine.encodings[0] = utf8;
    engine.urls[0].SetFullPath(u"/tmp/left.txt");
    engine.urls[2].SetFullPath(u"/tmp/third.txt");

    // The copy also serves as a snapshot of the state before SwapSides, so it has to be made
    // first.
    TableEngine copy(engine);
    EXPECT_EQ(copy.encodings[0], utf8);
    EXPECT_EQ(copy.urls[0].GetRawBasename(), engine.urls[0].GetRawBasename());
    EXPECT_EQ(copy.urls[0].Text(), engine.urls[0].Text());
    // The copy points to the same advisor object, so abandoning through it reaches both engines.
    EXPECT_EQ(copy.advisor, &advisor);
    EXPECT_EQ(copy.changes[0], engine.changes[0]);
    EXPECT_EQ(copy.GetErrors(-1), engine.GetErrors(-1));
    EXPECT_EQ(copy.GetWarningText(1), u"warn");
    auto& same = copy; // self-assignment through another name changes nothing
    copy = same;
    EXPECT_EQ(copy.GetErrors(-1).size(), 4u);

    // Errors of sides 0 and 1 trade numbers along with encodings and paths, while side 2 and the
    // unsided error stay. Side 1 never had a path, so side 0 ends up with an empty one.
    engine.SwapSides(0, 1);
    EXPECT_EQ(engine.encodings[1], utf8);
    EXPECT_EQ(engine.encodings[0], nullptr);
    EXPECT_EQ(engine.urls[1].Text(), copy.urls[0].Text());
    EXPECT_EQ(engine.urls[0].Text(), ondrix::base::FileSystemItemInfo().Text());
    EXPECT_EQ(engine.urls[2].Text(), copy.urls[2].Text());
    EXPECT_EQ(engine.GetErrorText(u",", 1), u"zero");
    EXPECT_EQ(engine.GetErrorText(u",", 0), u"one");
    EXPECT_EQ(engine.GetErrorText(u",", 2), u"two");
    EXPECT_EQ(engine.GetErrorText(u",", -2), u"all");
    EXPECT_EQ(engine.GetWarningText(1), u"warn");
    // The copy holds its own errors, so swapping the source leaves them alone.
    EXPECT_EQ(copy.GetErrorText(u",", 0), u"zero");
    EXPECT_EQ(engine.GetElementSize(), 1u);
}

TEST(BuildProgressTest, ReportsOnlyChangedPercentages) {
    RecordingAdvisor advisor;
    Abandonable engine;
    engine.advisor = &advisor;
    // The percentage is 40 + done * 59 / total in integer arithmetic, so it runs from 40 to 99.
    BuildProgress progress(engine, 1000);
    progress.Advance(10); // 40 + 590 / 1000 = 40
    progress.Advance(7);  // 17 * 59 / 1000 = 1 -> 41
    // 18 * 59 / 1000 is still 1, so the value stays at 41 and nothing is reported.
    progress.Advance(1);
    progress.Advance(982);
    EXPECT_EQ(advisor.reports, (std::vector<int>{40, 41, 99}));

    // With a total of 0 the formula would divide by zero; the last reported value must still be
    // 99.
    BuildProgress empty(engine, 0);
    empty.Advance(0);
    EXPECT_EQ(advisor.reports.back(), 99);

    advisor.Abandon();
    EXPECT_THROW(progress.PollAbandoned(), ExAbandoned);
    // Without an advisor there is nobody to ask, so polling must return quietly.
    Abandonable detached;
    EXPECT_NO_THROW(detached.PollAbandoned());
}
