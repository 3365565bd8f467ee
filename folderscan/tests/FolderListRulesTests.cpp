// The folder list's decisions: cell states, column widths, sort clicks, stored widths, change search.
#include "folderscan/FolderListRules.h"
#include "platform/Utf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// The folder list's decisions over rows made by hand: the state colours of each cell in two- and
// three-way layouts, the header's sharing of its width, the three-click sort cycle, stored column
// fractions and widths from an exchanged options file, and next/previous change through collapsed
// folders past hidden rows.

using namespace ondrix::konfa;

namespace {

// Kinds and pair results of a row: 'f' file, 'd' folder, '-' absent per side.
ResultRow MakeRow(const char* sides, int64_t pair0 = 0, int64_t pair1 = 0, const char16_t* name = u"n") {
    ResultRow row;
    for (int side = 0; side < 3; ++side) {
        row.kinds[side] = sides[side] == 'f' ? kKindFile : sides[side] == 'd' ? kKindFolder : kKindAbsent;
        if (row.kinds[side] != kKindAbsent) {
            row.items[side].ReplaceSegment(ondrix::base::FileSystemItemInfo::Segment::Basename, name);
            row.items[side].attributes = row.kinds[side] == kKindFolder ? kAttributeDirectory : 0;
        }
    }
    row.results = {pair0, pair1, 0};
    return row;
}

constexpr RowState S = RowState::Same, C = RowState::Changed, I = RowState::Inserted, R = RowState::Removed;

} // namespace

TEST(FolderListRules, CellStatesOfEachSide) {
    struct Case {
        const char* sides;
        int64_t pair0, pair1;
        bool threeWay;
        RowState text[3];
        CellBackground background[3];
    };
    const Case cases[] = {
        // Two-way: equal, differing with a count and without, one-sided either way.
        {"ff-", 0, 0, false, {S, S, S}, {{S, S}, {S, S}, {S, S}}},
        {"ff-", 3, 0, false, {C, C, S}, {{C, C}, {C, C}, {C, C}}},
        {"ff-", kPairDiffersUncounted, 0, false, {C, C, S}, {{C, C}, {C, C}, {C, C}}},
        {"f--", 0, 0, false, {R, S, S}, {{R, R}, {R, R}, {R, R}}},
        {"-f-", 0, 0, false, {S, I, S}, {{I, I}, {I, I}, {I, I}}},
        // The scan's special results count as same.
        {"ff-", kPairFailed, 0, false, {S, S, S}, {{S, S}, {S, S}, {S, S}}},
        // A folder row is never "changed" in its text, whatever its result.
        {"dd-", 5, 0, false, {S, S, S}, {{C, C}, {C, C}, {C, C}}},
        // Three-way: changed on the left, inserted on the right: the middle is a gradient.
        {"ff-", 2, 0, true, {C, C, S}, {{C, C}, {C, R}, {R, R}}},
        {"f-f", 0, 0, true, {R, S, I}, {{R, R}, {R, I}, {I, I}}},
        {"fff", 0, 4, true, {S, C, C}, {{S, S}, {S, C}, {C, C}}},
        {"ff-", 0, 0, true, {S, R, S}, {{S, S}, {S, R}, {R, R}}},
    };
    for (const Case& c : cases) {
        ResultRow row = MakeRow(c.sides, c.pair0, c.pair1);
        for (int side = 0; side < 3; ++side) {
            SCOPED_TRACE(std::string(c.sides) + " side " + std::to_string(side) + (c.threeWay ? " 3" : " 2"));
            EXPECT_EQ(CellTextState(row, side, c.threeWay), c.text[side]);
            CellBackground background = CellBackgroundStates(row, side, c.threeWay);
            EXPECT_EQ(background.first, c.background[side].first);
            EXPECT_EQ(background.second, c.background[side].second);
        }
    }
}

TEST(FolderListRules, ChangedRowsForNavigation) {
    EXPECT_FALSE(IsChangedRow(MakeRow("ff-"), false));
    EXPECT_TRUE(IsChangedRow(MakeRow("ff-", 1), false));
    EXPECT_TRUE(IsChangedRow(MakeRow("f--"), false));
    EXPECT_TRUE(IsChangedRow(MakeRow("-d-"), false));
    EXPECT_FALSE(IsChangedRow(MakeRow("dd-"), false));
    // A third side matters only in three-way.
    EXPECT_FALSE(IsChangedRow(MakeRow("ff-"), false));
    EXPECT_TRUE(IsChangedRow(MakeRow("ff-"), true));
    EXPECT_TRUE(IsChangedRow(MakeRow("fff", 0, kPairDiffersUncounted), true));
    EXPECT_FALSE(IsChangedRow(MakeRow("fff", 0, kPairNotCompared), true));
}

TEST(FolderListRules, SortClicksCycleAscendingDescendingUnsorted) {
    struct Case {
        int32_t current;
        int group, subColumn;
        int32_t next;
    };
    const Case cases[] = {
        {0, 0, 0, 16 | 4 | 1},
        {16 | 4 | 1, 0, 0, 16 | 4 | 2},
        {16 | 4 | 2, 0, 0, 0},
        {16 | 4 | 1, 1, 0, 32 | 4 | 1},
        {0, 2, 1, 48 | 8 | 1},
        {48 | 8 | 1, 2, 1, 48 | 8 | 2},
        {0, 1, 2, 32 | 64 | 1},
        {32 | 64 | 1, 1, 2, 32 | 64 | 2},
        // A name order on the same column does not count as a stamps order.
        {16 | 4 | 1, 0, 1, 16 | 8 | 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NextSortOrder(c.current, c.group, c.subColumn), c.next)
            << c.current << " " << c.group << " " << c.subColumn;
    }
    EXPECT_EQ(SortColumnOf(0), -1);
    EXPECT_EQ(SortColumnOf(16 | 4 | 1), 0);
    EXPECT_EQ(SortColumnOf(48 | 8 | 2), 2);
}

TEST(FolderListRules, GroupsShareTheWidthByTheirFractions) {
    EXPECT_EQ(GroupWidths(1001, false, {0.5f, 0.5f, 0}), (std::array<int, 3>{500, 501, 0}));
    EXPECT_EQ(GroupWidths(900, true, {1 / 3.0f, 1 / 3.0f, 1 / 3.0f}), (std::array<int, 3>{300, 300, 300}));
    EXPECT_EQ(GroupWidths(100, true, {0.2f, 0.5f, 0.3f}), (std::array<int, 3>{20, 50, 30}));
    EXPECT_EQ(GroupWidths(-5, false, {0.5f, 0.5f, 0}), (std::array<int, 3>{0, 0, 0}));

    struct Case {
        int group, stamps, changes;
        SubColumnWidths widths;
    };
    const Case cases[] = {
        {400, 156, 60, {184, 156, 60}},
        // Too narrow for all three: the changes column keeps its width before the stamps column.
        {200, 156, 60, {96, 44, 60}},
        {120, 156, 60, {96, 0, 24}},
        // Below the name column's least width the name takes the whole group.
        {80, 156, 60, {80, 0, 0}},
        {300, 0, 0, {300, 0, 0}},
    };
    for (const Case& c : cases) {
        SubColumnWidths widths = SplitGroup(c.group, c.stamps, c.changes);
        EXPECT_EQ(widths.name, c.widths.name) << c.group;
        EXPECT_EQ(widths.stamps, c.widths.stamps) << c.group;
        EXPECT_EQ(widths.changes, c.widths.changes) << c.group;
        EXPECT_LE(widths.name + widths.stamps + widths.changes, c.group);
    }
}

TEST(FolderListRules, StoredColumnsOutsideTheirRangeFallBack) {
    EXPECT_FLOAT_EQ(UsableFraction(0.25, 0.5f), 0.25f);
    for (double bad : {0.0, 1.0, -0.5, 7.0, std::numeric_limits<double>::quiet_NaN(),
                       std::numeric_limits<double>::infinity()}) {
        EXPECT_FLOAT_EQ(UsableFraction(bad, 0.5f), 0.5f) << bad;
    }
    EXPECT_EQ(UsableColumnWidth(120, 156, 1920), 120);
    EXPECT_EQ(UsableColumnWidth(0, 156, 1920), 0);
    EXPECT_EQ(UsableColumnWidth(-1, 156, 1920), 156);
    EXPECT_EQ(UsableColumnWidth(5000, 156, 1920), 156);
}

namespace {

// a/ (collapsed: a/x changed, a/y same), b same, c removed (hidden), d inserted.
struct SmallTree {
    SmallTree() {
        auto node = [](const char* sides, int64_t pair0, const char16_t* name) {
            auto* n = new ResultNode;
            n->Row() = MakeRow(sides, pair0, 0, name);
            n->flags = ResultNode::kShown;
            return n;
        };
        a = node("dd-", 0, u"a");
        x = node("ff-", 2, u"x");
        y = node("ff-", 0, u"y");
        b = node("ff-", 0, u"b");
        c = node("f--", 0, u"c");
        d = node("-f-", 0, u"d");
        auto chain = [](std::initializer_list<ResultNode*> nodes, ResultNode* parent) {
            ResultNode* previous = nullptr;
            for (ResultNode* n : nodes) {
                n->parent = parent;
                n->previous = previous;
                if (previous) {
                    previous->next = n;
                }
                previous = n;
            }
        };
        chain({x, y}, a);
        a->firstChild = x;
        chain({a, b, c, d}, nullptr);
        c->flags = 0;
        ResultNode* first = a;
        tree.TakeOver(first);
    }
    IndexedTree tree;
    ResultNode *a, *x, *y, *b, *c, *d;
};

} // namespace

TEST(FolderListRules, NextAndPreviousChangeSearchCollapsedFoldersAndSkipHiddenRows) {
    SmallTree t;
    EXPECT_EQ(FindNextChange(t.a, false), t.x) << "inside the collapsed folder";
    EXPECT_EQ(FindNextChange(t.x, false), t.d) << "the hidden removed row is passed over";
    EXPECT_EQ(FindNextChange(t.d, false), nullptr);
    EXPECT_EQ(FindPreviousChange(t.d, false), t.x);
    EXPECT_EQ(FindPreviousChange(t.x, false), nullptr);
    EXPECT_EQ(FindNextChange(nullptr, false), nullptr);
    EXPECT_EQ(FirstShownNode(t.c), t.d);
}

TEST(FolderListRules, ShowingRowsLeavesTheHiddenKeysOut) {
    SmallTree t;
    ShowRowsExcept(t.tree, {t.b->GetRelativePath()});
    EXPECT_TRUE(t.c->flags & ResultNode::kShown);
    EXPECT_FALSE(t.b->flags & ResultNode::kShown);
    // a collapsed: its children have no rows.
    ASSERT_EQ(t.tree.rows.size(), 3u);
    EXPECT_EQ(t.tree.rows[0], t.a);
    EXPECT_EQ(t.tree.rows[1], t.c);
    EXPECT_EQ(t.tree.rows[2], t.d);
    t.tree.SetExpanded(t.a, true);
    EXPECT_EQ(t.tree.rows.size(), 5u);
}

TEST(FolderListRules, SwappingSidesExchangesItemsKindsAndCountsOfEveryNode) {
    SmallTree t;
    t.x->lineCounts = {3, 5, 0};
    t.x->results = {2, 0, 0};
    SwapTreeSides(t.tree, 0, 1);
    // The collapsed folder's child and the hidden row change too.
    EXPECT_EQ(t.x->lineCounts[0], 5u);
    EXPECT_EQ(t.x->lineCounts[1], 3u);
    EXPECT_EQ(t.x->results[0], 2) << "the result waits for the re-comparison";
    EXPECT_EQ(t.c->kinds[0], kKindAbsent);
    EXPECT_EQ(t.c->kinds[1], kKindFile);
    EXPECT_EQ(PairState(*t.c, 0), RowState::Inserted);
    EXPECT_EQ(PairState(*t.d, 0), RowState::Removed);
    EXPECT_EQ(t.d->items[0].GetRawBasename(), u"d");
    EXPECT_FALSE(t.d->HasItem(1));
    const uint32_t generation = t.tree.generation;
    SwapTreeSides(t.tree, 1, 1);
    SwapTreeSides(t.tree, 0, 3);
    EXPECT_EQ(t.tree.generation, generation);
}

TEST(FolderListRules, OnlyDisplayedFileRowsAreComparedAgain) {
    SmallTree t;
    ShowRowsExcept(t.tree, {t.d->GetRelativePath()});
    // a collapsed: x and y have no rows; the folder row itself is no file row; d is hidden.
    EXPECT_EQ(DisplayedFileRows(t.tree), (std::vector<uint32_t>{t.b->id, t.c->id}));
    t.tree.SetExpanded(t.a, true);
    EXPECT_EQ(DisplayedFileRows(t.tree), (std::vector<uint32_t>{t.x->id, t.y->id, t.b->id, t.c->id}));
}

TEST(FolderListRules, FindMatchesNamesByCaseAndWholeWord) {
    struct Case {
        const char16_t* name;
        const char16_t* text;
        bool matchCase, wholeWord, matches;
    } cases[] = {
        {u"Report.TXT", u"report", false, false, true},    {u"Report.TXT", u"report", true, false, false},
        {u"Report.TXT", u"Report", true, false, true},     {u"Report.TXT", u"report.txt", false, true, true},
        {u"Report.TXT", u"report.txt", true, true, false}, {u"Report.TXT", u"Report", false, true, false},
        {u"Report.TXT", u"", false, false, false},         {u"a", u"ab", false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RowNameMatches(c.name, c.text, c.matchCase, c.wholeWord), c.matches)
            << "name " << ondrix::platform::Utf16ToUtf8(c.name) << ", text "
            << ondrix::platform::Utf16ToUtf8(c.text) << ", case " << c.matchCase << ", whole " << c.wholeWord;
    }
    // The name is the first side's that holds an item.
    EXPECT_EQ(RowSearchName(MakeRow("-ff", 0, 0, u"right")), u"right");
}

TEST(FolderListRules, FindWalksShownRowsIntoClosedFoldersAndWrapsOnce) {
    SmallTree t;
    // a/ (closed: x, y), b, c (hidden), d.
    EXPECT_EQ(FindRowByName(t.tree.firstRoot, t.a, u"y", false, false, true), t.y)
        << "inside the closed folder";
    EXPECT_EQ(FindRowByName(t.tree.firstRoot, t.b, u"c", false, false, true), nullptr)
        << "hidden rows are passed";
    EXPECT_EQ(FindRowByName(t.tree.firstRoot, t.d, u"x", false, false, true), t.x) << "wraps to the start";
    EXPECT_EQ(FindRowByName(t.tree.firstRoot, t.b, u"b", false, false, true), t.b) << "the start row last";
    EXPECT_EQ(FindRowByName(t.tree.firstRoot, t.x, u"d", false, false, false), t.d)
        << "backward wraps to the end";
    EXPECT_EQ(FindRowByName(t.tree.firstRoot, t.d, u"a", false, false, false), t.a);
    EXPECT_EQ(FindRowByName(t.tree.firstRoot, nullptr, u"a", false, false, true), t.a)
        << "no focus: from the first";
    EXPECT_EQ(FindRowByName(t.tree.firstRoot, nullptr, u"d", false, false, false), t.d)
        << "backward: from the last";
    EXPECT_EQ(FindRowByName(t.tree.firstRoot, t.a, u"", false, false, true), nullptr);
}
