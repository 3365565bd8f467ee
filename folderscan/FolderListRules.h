// The decisions of the folder list: row states, column widths, sort clicks and the search for changes.
#pragma once

#include "folderscan/ResultTree.h"

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

// The decisions the folder list makes over a results tree, free of any window: which state colours a
// cell, how the header's width is shared between the side groups, what a click on a header cell does to
// the sort order, which rows count as changes and where the next and previous of them are.

namespace ondrix::konfa {

// The state of a side pair or a cell; the order is that of the state colour settings.
enum class RowState : int { Same = 0, Changed = 1, Inserted = 2, Removed = 3 };

// Pair 0 is sides 0 and 1, pair 1 sides 1 and 2, pair 2 sides 0 and 2. A pair with both sides absent
// counts as same, as do the scan's special results.
RowState PairState(const ResultRow& row, int pair);

// The state whose text colour and font a side's cell is drawn in.
RowState CellTextState(const ResultRow& row, int side, bool threeWay);

// The background of a side's cell: a flat colour (first == second) or, for the middle side of a three-way
// row whose pairs differ, a gradient from the first state to the second.
struct CellBackground {
    RowState first = RowState::Same;
    RowState second = RowState::Same;
};
CellBackground CellBackgroundStates(const ResultRow& row, int side, bool threeWay);

// The state a row's mark in the change map takes from a pair (Same: no mark).
RowState ChangeMapPairState(const ResultRow& row, int pair);

// Whether a row counts as a change for next/previous change: a side of the compared pair(s) absent, or a
// pair whose result differs.
bool IsChangedRow(const ResultRow& row, bool threeWay);

// The sort order after a click on a header cell of group (0..2) and sub-column (0 name, 1 stamps,
// 2 changes): ascending, then descending, then unsorted.
int32_t NextSortOrder(int32_t current, int group, int subColumn);
// The group a sort order sorts by (-1: none), and whether it is ascending.
int SortColumnOf(int32_t order);

// The widths of the side groups sharing `width` pixels by the fractions (two or three groups; the third
// is 0 in a two-way layout).
std::array<int, 3> GroupWidths(int width, bool threeWay, const std::array<float, 3>& fractions);

// A group's width split into its name, file-stamps and changes columns; the name column keeps at least
// 96 pixels while the group has them, and the changes column keeps its width before the stamps column.
struct SubColumnWidths {
    int name = 0;
    int stamps = 0;
    int changes = 0;
};
SubColumnWidths SplitGroup(int groupWidth, int stampsWidth, int changesWidth);

// A stored column fraction as the list uses it: the fallback for a value that is not a number or lies
// outside (0, 1).
float UsableFraction(double stored, float fallback);
// A stored sub-column width as the list uses it: the fallback for a negative width or one wider than the
// screen.
int UsableColumnWidth(int64_t stored, int fallback, int screenWidth);

// The next / previous changed node in tree order after / before `from` over shown nodes, searching
// collapsed folders too; null when there is none.
ResultNode* FindNextChange(const ResultNode* from, bool threeWay);
ResultNode* FindPreviousChange(const ResultNode* from, bool threeWay);
// The first shown node of a chain (null when none is shown).
ResultNode* FirstShownNode(ResultNode* first);

// The name a find looks at: the comparable name of the row's first side that holds an item.
std::u16string RowSearchName(const ResultRow& row);
// Whether the name answers the find text: equal with whole word, else containing it; in any letter case
// unless matchCase.
bool RowNameMatches(const std::u16string& name, const std::u16string& text, bool matchCase, bool wholeWord);
// The row a find goes to: the shown rows in tree order (collapsed folders searched too) after `from`
// (before it, backward), then once more from the first (last) shown row round to `from` itself; without
// `from`, from the first (last) shown row on. Null for an empty text or when no row matches.
ResultNode* FindRowByName(ResultNode* firstRoot, ResultNode* from, const std::u16string& text, bool matchCase,
                          bool wholeWord, bool forward);

// Exchanges two sides in every node of the tree, shown or not: items, kinds and line counts change places;
// pair results and change summaries stay for the re-comparison to replace. Indexes outside 0..2 or equal
// ones change nothing.
void SwapTreeSides(IndexedTree& tree, int first, int second);
// The displayed file rows in tree order (shown, every ancestor shown and expanded, no side a folder): the
// rows a swap compares again.
std::vector<uint32_t> DisplayedFileRows(const IndexedTree& tree);

// Shows every row of the tree but those whose key (ResultNode::GetRelativePath) is in `hidden`, and
// numbers the rows again.
void ShowRowsExcept(IndexedTree& tree, const std::set<std::u16string>& hidden);

} // namespace ondrix::konfa
