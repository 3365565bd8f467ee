// The decisions of the folder list: row states, column widths, sort clicks and the search for changes.
#include "folderscan/FolderListRules.h"

#include "foundation/TextHelpers.h"

#include <algorithm>
#include <cmath>

namespace ondrix::konfa {

namespace {

// Answers the folder list's questions about rows with two or three sides: how cells are marked,
// how wide columns are, what a sort click does and which row a search reaches. Pair 0 joins sides
// 0 and 1, pair 1 joins sides 1 and 2, and pair 2 joins sides 0 and 2. Most answers are computed
// from the arguments alone; SwapTreeSides and ShowRowsExcept instead change every node of the tree
// and then raise its generation.
constexpr int kMinimumNameWidth = 96;

bool Present(const ResultRow& row, int side) {
    return row.kinds[static_cast<size_t>(side)] != kKindAbsent;
}

} // namespace

// Presence is settled first, so the stored comparison result counts only when both sides exist. A
// pair with both sides absent, or an index outside 0 to 2, is Same.
RowState PairState(const ResultRow& row, int pair) {
    static constexpr int kSides[3][2] = {{0, 1}, {1, 2}, {0, 2}};
    if (pair < 0 || pair > 2) {
        return RowState::Same;
    }
    const bool left = Present(row, kSides[pair][0]);
    const bool right = Present(row, kSides[pair][1]);
    if (!left && right) {
        return RowState::Inserted;
    }
    if (left && !right) {
        return RowState::Removed;
    }
    if (left && right && ResultRow::PairDiffers(row.results[static_cast<size_t>(pair)])) {
        return RowState::Changed;
    }
    return RowState::Same;
}

// The first rule that fits wins: changed, then inserted against the side to the left, then removed
// against the side to the right. In a three-way row present only on side 1, the cell is Inserted
// rather than Removed, unless IsPairChanged already made it Changed.
RowState CellTextState(const ResultRow& row, int side, bool threeWay) {
    if (side < 0 || side > 2 || !Present(row, side)) {
        return RowState::Same;
    }
    if (row.IsPairChanged(side, threeWay)) {
        return RowState::Changed;
    }
    if ((side == 1 || side == 2) && !Present(row, side - 1)) {
        return RowState::Inserted;
    }
    if ((side == 0 && !Present(row, 1)) || (threeWay && side == 1 && !Present(row, 2))) {
        return RowState::Removed;
    }
    return RowState::Same;
}

// The middle side of a three-way row borders two pairs, so it alone can get two different states.
// In a two-way row both values come from pair 0.
CellBackground CellBackgroundStates(const ResultRow& row, int side, bool threeWay) {
    const RowState left = PairState(row, 0);
    const RowState right = threeWay ? PairState(row, 1) : left;
    switch (side) {
    case 1:
        return {left, threeWay ? right : left};
    case 2:
        return {right, right};
    default:
        return {left, left};
    }
}

RowState ChangeMapPairState(const ResultRow& row, int pair) {
    return PairState(row, pair);
}

// Unlike PairState, a pair with both sides absent counts as changed here. Pair 2 is not consulted,
// so a three-way row is judged by its neighbouring sides only.
bool IsChangedRow(const ResultRow& row, bool threeWay) {
    auto differs = [&](int pair, int left, int right) {
        return !Present(row, left) || !Present(row, right) ||
               ResultRow::PairDiffers(row.results[static_cast<size_t>(pair)]);
    };
    return differs(0, 0, 1) || (threeWay && differs(1, 1, 2));
}

// Packs the order into bits: 16, 32 or 48 for the group, 4, 8 or 64 for the sub-column, and 1 for
// ascending or 2 for descending. Repeated clicks on group 1, sub-column 0 go from 0 to 37, then
// 38, then back to 0, which means unsorted.
int32_t NextSortOrder(int32_t current, int group, int subColumn) {
    static constexpr int32_t kKeyBits[3] = {4, 8, 64};
    const int32_t column = (std::clamp(group, 0, 2) + 1) * 16;
    const int32_t key = kKeyBits[std::clamp(subColumn, 0, 2)];
    const int32_t descending = column | key | 2;
    const int32_t ascending = column | key | 1;
    if ((current & descending) == descending) {
        return 0;
    }
    if ((current & ascending) == ascending) {
        return descending;
    }
    return ascending;
}

// Reverses the group part of NextSortOrder: 37 / 16 is 2, which gives group 1, and an order of 0
// gives -1 for no column.
int SortColumnOf(int32_t order) {
    return ((order / 16) % 4) - 1;
}

// The fractions are cut to whole pixels and the last group takes the remainder, so the widths add
// up to the total. A width of 100 with fractions of 0.333 gives 33, 33 and 34; the third fraction
// is never read.
std::array<int, 3> GroupWidths(int width, bool threeWay, const std::array<float, 3>& fractions) {
    width = std::max(width, 0);
    const float whole = static_cast<float>(width);
    if (!threeWay) {
        const int first = static_cast<int>(whole * fractions[0]);
        return {first, width - first, 0};
    }
    const int first = static_cast<int>(whole * fractions[0]);
    const int second = static_cast<int>(whole * fractions[1]);
    return {first, second, width - first - second};
}

// Space goes to the name first, then to changes, then to stamps. A group of 200 with stamps 120
// and changes 40 gives a name of 96, changes of 40 and the remaining 64 to stamps. A group of 80
// is narrower than the minimum, so the name takes it all.
SubColumnWidths SplitGroup(int groupWidth, int stampsWidth, int changesWidth) {
    SubColumnWidths widths;
    groupWidth = std::max(groupWidth, 0);
    widths.name = std::min(std::max(kMinimumNameWidth, groupWidth - stampsWidth - changesWidth), groupWidth);
    widths.changes = std::max(0, std::min(changesWidth, groupWidth - widths.name));
    widths.stamps = std::max(0, std::min(stampsWidth, groupWidth - widths.name - widths.changes));
    return widths;
}

float UsableFraction(double stored, float fallback) {
    // NaN would slip through both range comparisons, so it has to be caught separately.
    if (!std::isfinite(stored) || stored <= 0.0 || stored >= 1.0) {
        return fallback;
    }
    return static_cast<float>(stored);
}

int UsableColumnWidth(int64_t stored, int fallback, int screenWidth) {
    // The comparison is made in 64 bits, before the value is narrowed. A screen width of 0 or less
    // switches the upper bound off.
    if (stored < 0 || (screenWidth > 0 && stored > screenWidth)) {
        return fallback;
    }
    return static_cast<int>(stored);
}

// The search starts after the given row and does not wrap round; without a starting row it finds
// nothing.
ResultNode* FindNextChange(const ResultNode* from, bool threeWay) {
    for (ResultNode* node = from ? from->Next(true, 1) : nullptr; node; node = node->Next(true, 1)) {
        if (IsChangedRow(*node, threeWay)) {
            return node;
        }
    }
    return nullptr;
}

ResultNode* FindPreviousChange(const ResultNode* from, bool threeWay) {
    for (ResultNode* node = from ? from->Previous(true, 1) : nullptr; node; node = node->Previous(true, 1)) {
        if (IsChangedRow(*node, threeWay)) {
            return node;
        }
    }
    return nullptr;
}

ResultNode* FirstShownNode(ResultNode* first) {
    while (first && !(first->flags & ResultNode::kShown)) {
        first = first->next;
    }
    return first;
}

// Takes the first present side's name, so a differing name on a later side is not searched.
std::u16string RowSearchName(const ResultRow& row) {
    for (size_t side = 0; side < 3; ++side) {
        if (row.kinds[side] != kKindAbsent) {
            return row.items[side].GetComparableBasename();
        }
    }
    return {};
}

bool RowNameMatches(const std::u16string& name, const std::u16string& text, bool matchCase, bool wholeWord) {
    // Without this, a substring search for empty text would match every row.
    if (text.empty()) {
        return false;
    }
    if (wholeWord) {
        // Whole word here means that the entire name equals the text.
        return matchCase ? name == text : base::EqualsNoCase(name, text);
    }
    return matchCase ? base::Contains(name, text) : base::ContainsNoCase(name, text);
}

ResultNode* FindRowByName(ResultNode* firstRoot, ResultNode* from, const std::u16string& text, bool matchCase,
                          bool wholeWord, bool forward) {
    if (text.empty()) {
        return nullptr;
    }
    ResultNode* first = FirstShownNode(firstRoot);
    if (first == nullptr) {
        return nullptr;
    }
    ResultNode* start = first;
    // A backward search that wraps must restart at the last row, which is found by walking forward
    // to the end.
    if (!forward) {
        for (ResultNode* node = first; node; node = node->Next(true, 1)) {
            start = node;
        }
    }
    auto step = [forward](ResultNode* node) {
        return forward ? node->Next(true, 1) : node->Previous(true, 1);
    };
    auto matches = [&](const ResultNode* node) {
        return RowNameMatches(RowSearchName(*node), text, matchCase, wholeWord);
    };
    if (from != nullptr) {
        for (ResultNode* node = step(from); node; node = step(node)) {
            if (matches(node)) {
                return node;
            }
        }
    }
    // Round again from the start, up to the row the find began on.
    for (ResultNode* node = start; node; node = step(node)) {
        if (matches(node)) {
            return node;
        }
        // Checked after the match, so the starting row is tried last and is returned when it is
        // the only hit. With no starting row, this pass simply runs to the end.
        if (node == from) {
            break;
        }
    }
    return nullptr;
}

void SwapTreeSides(IndexedTree& tree, int first, int second) {
    if (first == second || first < 0 || first > 2 || second < 0 || second > 2) {
        return;
    }
    const auto a = static_cast<size_t>(first);
    const auto b = static_cast<size_t>(second);
    // The stack holds the first node of each sibling chain still to visit, so deep trees need no
    // recursion. An empty tree pushes a null that the inner loop skips.
    std::vector<ResultNode*> pending{tree.firstRoot};
    while (!pending.empty()) {
        ResultNode* node = pending.back();
        pending.pop_back();
        for (; node; node = node->next) {
            node->items[a].swap(node->items[b]);
            std::swap(node->kinds[a], node->kinds[b]);
            std::swap(node->lineCounts[a], node->lineCounts[b]);
            if (node->firstChild) {
                pending.push_back(node->firstChild);
            }
        }
    }
    ++tree.generation;
}

// The ids follow the order of tree.rows, with rows that are not file rows left out.
std::vector<uint32_t> DisplayedFileRows(const IndexedTree& tree) {
    std::vector<uint32_t> ids;
    for (const ResultNode* row : tree.rows) {
        if (row->IsFileRow()) {
            ids.push_back(row->id);
        }
    }
    return ids;
}

void ShowRowsExcept(IndexedTree& tree, const std::set<std::u16string>& hidden) {
    tree.LockUpdates(true);
    std::vector<ResultNode*> pending{tree.firstRoot};
    while (!pending.empty()) {
        ResultNode* node = pending.back();
        pending.pop_back();
        for (; node; node = node->next) {
            // Each node is judged by its own path alone: children of a hidden folder are still
            // visited and keep the shown flag unless they are listed too. An empty set shows
            // everything.
            const bool shown = hidden.empty() || hidden.count(node->GetRelativePath()) == 0;
            node->flags = static_cast<uint8_t>(shown ? node->flags | ResultNode::kShown
                                                     : node->flags & ~ResultNode::kShown);
            if (node->firstChild) {
                pending.push_back(node->firstChild);
            }
        }
    }
    // Raised while updates are still locked, so anything the unlocking sets off already sees the
    // new generation.
    ++tree.generation;
    tree.LockUpdates(false);
}

} // namespace ondrix::konfa
