// Which rows of a folder comparison are shown, and which rows the bulk selections and the select dialog pick.
#include "folderscan/RowVisibility.h"

#include "folderscan/FolderListRules.h"

#include <iterator>

namespace ondrix::konfa {

namespace {

using namespace rowcategory;

// The bookmark is one bit of the row's type value, so it is masked out here. Other bits of that
// value may be set without making the row count as merged.
bool IsMerged(const ResultNode& node) {
    return (node.GetType() & kMergedBookmark) != 0;
}

// A node in tree order over shown nodes, into the children of collapsed folders too.
ResultNode* NextShown(const ResultNode* node) {
    // The first argument limits the step to shown nodes; RankAllModificationTimes passes false to
    // reach hidden ones as well.
    return node->Next(true, 1);
}

// The shared walk behind both PickRows and ShownFileRows. The result holds plain pointers to nodes
// the tree still owns, in tree order, and is empty when no shown node passes the test.
template <class Test> std::vector<ResultNode*> PickShown(const IndexedTree& tree, Test&& test) {
    std::vector<ResultNode*> picked;
    for (ResultNode* node = FirstShownNode(tree.firstRoot); node; node = NextShown(node)) {
        if (test(*node)) {
            picked.push_back(node);
        }
    }
    return picked;
}

} // namespace

// Set bits are alternatives: the row is hidden as soon as one of them fits, so adding a bit can
// only hide more. In the kinds, 0 is an absent item, 1 a folder and 2 or more a file. The
// one-sided tests compare a side with its direct neighbour, so the first and third sides are never
// held against each other.
bool VisibilityWordHides(const ResultNode& row, int word, uint32_t bits, bool threeWay) {
    // A third word left over from a three-way view must not hide rows of a two-way one, so it is
    // ignored here rather than by each caller.
    if (bits == 0 || word < 0 || word > 2 || (word == 2 && !threeWay)) {
        return false;
    }
    const int32_t k1 = row.kinds[0], k2 = row.kinds[1], k3 = row.kinds[2];
    const bool fileRow = row.IsFileRow();
    const auto has = [bits](uint32_t bit) { return (bits & bit) != 0; };
    // Tested before the side is looked at, because the bookmark belongs to the whole row: the bit
    // works the same in whichever word carries it.
    if (has(kMerged) && IsMerged(row)) {
        return true;
    }
    switch (word) {
    case 0:
        // The first side has only the second as neighbour. Kinds {2, 0, 0} are hidden by 0x002,
        // kinds {1, 0, 0} only by 0x200. A folder on the third side also makes it a folder case,
        // so {2, 0, 1} needs 0x200 too.
        return (has(kAbsent) && k1 == 0) ||
               (has(kOnlyHereFile) && k1 != 0 && k2 == 0 && k1 != 1 && k3 != 1) ||
               (has(kOnlyHereFolder) && k1 != 0 && k2 == 0 && (k1 == 1 || k3 == 1)) ||
               (has(kPairUnchanged) && fileRow && row.IsPairUnchanged(0, threeWay)) ||
               (has(kPairChanged) && fileRow && row.IsPairChanged(0, threeWay));
    case 1:
        // The second side has two neighbours: the "other" bits compare it with the first side, the
        // "here" bits with the third, and those count only in a three-way view. A two-way row {0,
        // 2, 0} is thus hidden by 0x004 in this word, while 0x002 does nothing.
        return (has(kAbsent) && k2 == 0) || (has(kOnlyOtherFile) && k1 == 0 && k2 >= 2 && k3 != 1) ||
               (has(kOnlyOtherFolder) && k1 == 0 && k2 != 0 && (k2 == 1 || k3 == 1)) ||
               (threeWay && has(kOnlyHereFile) && k2 != 0 && k3 == 0 && k1 != 1 && k2 != 1) ||
               (threeWay && has(kOnlyHereFolder) && k2 != 0 && k3 == 0 && (k1 == 1 || k2 == 1)) ||
               (has(kPairUnchanged) && fileRow && row.IsPairUnchanged(1, threeWay)) ||
               (has(kPairChanged) && fileRow && row.IsPairChanged(1, threeWay));
    case 2:
        // The third side is compared with the second. A three-way row {2, 0, 2} can therefore be
        // hidden from either end: by 0x002 in the first word or by 0x004 in this one.
        return ((has(kAbsent) && k3 == 0) ||
                (has(kOnlyOtherFile) && k2 == 0 && k3 != 0 && k1 != 1 && k3 != 1) ||
                (has(kOnlyOtherFolder) && k2 == 0 && k3 != 0 && (k1 == 1 || k3 == 1)) ||
                (has(kPairUnchanged) && fileRow && row.IsPairUnchanged(2, threeWay)) ||
                (has(kPairChanged) && fileRow && row.IsPairChanged(2, threeWay)));
    default:
        return false;
    }
}

// The counterpart of VisibilityWordHides for picking rows. It also knows the file, folder and
// newest bits, and it separates files from folders by the row as a whole instead of by single
// kinds. A word of 0 picks nothing.
bool SelectCriteriaMatches(const ResultNode& row, int side, uint32_t word, bool threeWay) {
    if (word == 0 || side < 0 || side > 2) {
        return false;
    }
    const auto& k = row.kinds;
    const int32_t ka = k[static_cast<size_t>(side)];
    const bool folderRow = row.HasFolderSide();
    const auto has = [word](uint32_t bit) { return (word & bit) != 0; };
    // This side holds an item the side before it lacks (none before the first side).
    const bool afterAbsent = (side == 1 && k[0] == 0 && k[1] != 0) || (side == 2 && k[1] == 0 && k[2] != 0);
    // This side holds an item the side after it lacks (the second side only in a three-way view).
    const bool beforeAbsent =
        (side == 0 && k[0] != 0 && k[1] == 0) || (side == 1 && threeWay && k[1] != 0 && k[2] == 0);
    // The newest file is still a file, so the file bit accepts both kinds. Where the first side
    // holds the newest file and the second an older one, the file bit matches on both sides, the
    // newest bit on the first only.
    return (has(kFile) && (ka == kKindFile || ka == kKindNewestFile)) ||
           (has(kFolder) && ka == kKindFolder) || (has(kNewest) && ka == kKindNewestFile) ||
           (has(kAbsent) && ka == kKindAbsent) || (has(kOnlyOtherFile) && !folderRow && afterAbsent) ||
           (has(kOnlyOtherFolder) && folderRow && afterAbsent) ||
           (has(kOnlyHereFile) && !folderRow && beforeAbsent) ||
           (has(kOnlyHereFolder) && folderRow && beforeAbsent) ||
           (has(kPairUnchanged) && !folderRow && row.IsPairUnchanged(side, threeWay)) ||
           (has(kPairChanged) && !folderRow && row.IsPairChanged(side, threeWay)) ||
           (has(kMerged) && IsMerged(row));
}

bool SelectCriteria::Matches(const ResultNode& row) const {
    // All three words are read whatever threeWay says; a word of 0 takes its side out of the
    // choice.
    for (int side = 0; side < 3; ++side) {
        if (SelectCriteriaMatches(row, side, words[static_cast<size_t>(side)], threeWay)) {
            return true;
        }
    }
    return false;
}

// The order of the tests decides which reason is reported when several apply. RuleWalk marks only
// Filtered rows with 0x08, so a row both hidden by name and caught by a filter comes back as
// HiddenByUser and goes without that mark. `relativePath` must be the node's full key, since the
// hidden names are looked up by it.
VisibilityResult VisibilityRule::EvaluateOwn(const ResultNode& node,
                                             const std::u16string& relativePath) const {
    if (hidden && !hidden->empty() && hidden->count(relativePath) != 0) {
        return VisibilityResult::HiddenByUser;
    }
    if (node.results[0] == kPairNotCompared) {
        return VisibilityResult::Excluded;
    }
    // Every side in use must hold the file and every pair must be equal. A file missing on one
    // side is never "unchanged", and in a three-way view a difference in the second pair alone
    // keeps the row. Folder rows are not touched by this setting.
    const bool unchangedFile = node.IsFileRow() && !showUnchanged && node.HasItem(0) && node.HasItem(1) &&
                               !ResultRow::PairDiffers(node.results[0]) &&
                               (!threeWay || (node.HasItem(2) && !ResultRow::PairDiffers(node.results[1])));
    if (unchangedFile) {
        return VisibilityResult::Filtered;
    }
    if (schemes && !schemes->empty()) {
        // A copy, so that the third kind can be blanked for the filter in a two-way view without
        // changing the node.
        ResultRow sides = node.Row();
        if (!threeWay) {
            sides.kinds[2] = kKindAbsent;
        }
        if (FolderFilterList::MatchesRow(*schemes, sides, relativePath, separatorsOf)) {
            return VisibilityResult::Filtered;
        }
    }
    for (int word = 0; word < (threeWay ? 3 : 2); ++word) {
        if (VisibilityWordHides(node, word, words[static_cast<size_t>(word)], threeWay)) {
            return VisibilityResult::Filtered;
        }
    }
    return VisibilityResult::Shown;
}

// Climbs to the root first, so the outermost hidden folder gives the result, and the node's key is
// built only when all its parents are shown. RuleWalk avoids this climb by handing each result
// down.
VisibilityResult VisibilityRule::Evaluate(const ResultNode& node) const {
    if (node.parent) {
        if (const VisibilityResult up = Evaluate(*node.parent); up != VisibilityResult::Shown) {
            return up;
        }
    }
    return EvaluateOwn(node, node.GetRelativePath());
}

namespace {

// The name of the first side that has an item, or empty when none has. It has to agree with the
// name ResultNode::GetRelativePath uses for a level, or the keys built during the walk would not
// be found among the hidden ones.
std::u16string OwnName(const ResultNode& node) {
    for (int side = 0; side < 3; ++side) {
        if (node.kinds[side] != 0) {
            return node.items[side].GetComparableBasenameRaw();
        }
    }
    return {};
}

// The state of one walk. It refers to the tree, the rule and the callbacks without owning them, so
// they must outlive it. `changes` counts only nodes whose visibility flipped, `visited` every node
// the rule was applied to.
struct RuleWalk {
    IndexedTree& tree;
    const VisibilityRule& rule;
    bool showHidden;
    const std::function<void(ResultNode*)>& hiding;
    const std::function<void(ResultNode*)>& becameShown;
    VisibilityChanges changes;

    // With `later`, the children of a closed folder (or of every node, with `allLater`) are left there
    // for later instead of walked now.
    std::vector<SlicedVisibilityRule::Waiting>* later = nullptr;
    bool allLater = false;
    size_t visited = 0;

    // `path` holds the parent's key on entry and again on return: the key grows level by level as
    // ResultNode::GetRelativePath makes it, in one buffer for the whole walk, rather than from the root
    // again for every row or as a copy per level of a deep tree.
    void Apply(ResultNode* node, VisibilityResult parentResult, std::u16string& path) {
        ++visited;
        const size_t parentLength = path.size();
        // The separator comes before each name, the top level included: below "\x01a", the child
        // "b" gets the key "\x01a\x01b".
        path += u'\x01';
        path += OwnName(*node);
        // Below a hidden folder the node's own row is not examined; it takes over the folder's
        // result, and with it the folder's reason.
        const VisibilityResult result =
            parentResult != VisibilityResult::Shown ? parentResult : rule.EvaluateOwn(*node, path);
        const bool shownAnyway = showHidden && result != VisibilityResult::Shown;
        const bool show = result == VisibilityResult::Shown || shownAnyway;
        // Both marks are rewritten on each visit so that none survives from an earlier rule. A
        // Filtered node gets 0x08, or 0x0C with showHidden; an Excluded one gets nothing, or 0x04
        // with showHidden.
        node->flags = static_cast<uint8_t>((node->flags & ~0x0C) | (shownAnyway ? 0x04 : 0) |
                                           (result == VisibilityResult::Filtered ? 0x08 : 0));
        const bool wasShown = (node->flags & ResultNode::kShown) != 0;
        if (show != wasShown) {
            // `hiding` runs before SetShown, while the node still counts as shown; `becameShown`
            // runs after it.
            if (!show && hiding) {
                hiding(node);
            }
            tree.SetShown(node, show);
            ++(show ? changes.shown : changes.hidden);
            if (show && becameShown && node->HasDifferences(rule.threeWay)) {
                becameShown(node);
            }
        }
        if (later && node->firstChild && (allLater || !node->IsExpanded())) {
            // Stores this node's result and a copy of its key, since the shared buffer is cut back
            // below. Only the first child is kept; its siblings are reached through `next`.
            later->push_back(SlicedVisibilityRule::Waiting{node->firstChild, result, path});
        } else {
            for (ResultNode* child = node->firstChild; child; child = child->next) {
                Apply(child, result, path);
            }
        }
        // Without this the next sibling's key would contain this node's name.
        path.resize(parentLength);
    }
};

} // namespace

VisibilityChanges ApplyVisibilityRule(IndexedTree& tree, const VisibilityRule& rule, bool showHidden,
                                      const ResultNode* under, const std::function<void(ResultNode*)>& hiding,
                                      const std::function<void(ResultNode*)>& becameShown) {
    RuleWalk walk{tree, rule, showHidden, hiding, becameShown, {}};
    tree.LockUpdates(true);
    if (under) {
        // `under` keeps its own state, but its children inherit its result, so that is worked out
        // from the root down.
        const VisibilityResult top = rule.Evaluate(*under);
        std::u16string path = under->GetRelativePath();
        for (ResultNode* child = under->firstChild; child; child = child->next) {
            walk.Apply(child, top, path);
        }
    } else {
        std::u16string path;
        for (ResultNode* node = tree.firstRoot; node; node = node->next) {
            walk.Apply(node, VisibilityResult::Shown, path);
        }
    }
    // Raised even when no row was shown or hidden, as the marks in the flags may still have
    // changed.
    ++tree.generation;
    tree.LockUpdates(false);
    return walk.changes;
}

// Each node is judged from its own parents, so the list needs no order. A node listed together
// with one of its folders is walked twice, and the second pass finds nothing to change.
VisibilityChanges ApplyVisibilityRuleToRows(IndexedTree& tree, const VisibilityRule& rule, bool showHidden,
                                            const std::vector<ResultNode*>& nodes,
                                            const std::function<void(ResultNode*)>& hiding) {
    // RuleWalk keeps a reference to the callback, so an empty one needs a name that lives as long
    // as the walk.
    const std::function<void(ResultNode*)> none;
    RuleWalk walk{tree, rule, showHidden, hiding, none, {}};
    tree.LockUpdates(true);
    for (ResultNode* node : nodes) {
        const VisibilityResult up = node->parent ? rule.Evaluate(*node->parent) : VisibilityResult::Shown;
        std::u16string path = node->parent ? node->parent->GetRelativePath() : std::u16string();
        walk.Apply(node, up, path);
    }
    ++tree.generation;
    tree.LockUpdates(false);
    return walk.changes;
}

SlicedVisibilityRule::SlicedVisibilityRule(IndexedTree& tree, const VisibilityRule& rule, bool showHidden,
                                           std::function<void(ResultNode*)> hiding)
    : m_tree(tree), m_rule(rule), m_showHidden(showHidden), m_hiding(std::move(hiding)) {
    if (rule.hidden) {
        m_hidden = *rule.hidden;
    }
    if (rule.schemes) {
        m_schemes = *rule.schemes;
    }
    // The copied rule still points at the caller's containers, so it is turned to the members: the
    // caller may change or drop its own between slices. A null pointer becomes an empty container,
    // which the rule treats the same.
    m_rule.hidden = &m_hidden;
    m_rule.schemes = &m_schemes;
}

// Run this before Continue: until then nothing waits, and IsDone already answers true. The waiting
// entries are plain node pointers, so those nodes must stay in the tree until the last slice.
VisibilityChanges SlicedVisibilityRule::Start() {
    const std::function<void(ResultNode*)> none;
    RuleWalk walk{m_tree, m_rule, m_showHidden, m_hiding, none, {}};
    walk.later = &m_waiting;
    m_tree.LockUpdates(true);
    std::u16string path;
    for (ResultNode* node = m_tree.firstRoot; node; node = node->next) {
        walk.Apply(node, VisibilityResult::Shown, path);
    }
    ++m_tree.generation;
    m_tree.LockUpdates(false);
    return walk.changes;
}

bool SlicedVisibilityRule::Continue(size_t budget) {
    if (m_waiting.empty()) {
        return true;
    }
    const std::function<void(ResultNode*)> none;
    RuleWalk walk{m_tree, m_rule, m_showHidden, m_hiding, none, {}};
    // What waits lies inside closed folders: no row changes, so the rows are numbered once at the end.
    std::vector<Waiting> found;
    walk.later = &found;
    // Makes each Apply handle exactly one node and queue its children, so a deep folder cannot run
    // away with a slice.
    walk.allLater = true;
    m_tree.LockUpdates(true);
    // The budget is checked only between groups of siblings. With a budget of 100 and groups of 80
    // and 500 nodes, both are walked and the slice ends at 580. A budget of 0 does no work.
    while (!m_waiting.empty() && walk.visited < budget) {
        Waiting next = std::move(m_waiting.back());
        m_waiting.pop_back();
        found.clear();
        for (ResultNode* node = next.first; node; node = node->next) {
            walk.Apply(node, next.parentResult, next.parentPath);
        }
        // The list is used as a stack, so the groups go on in reverse: for siblings A and B, A's
        // children end up at the back and are taken next. This keeps the walk in tree order.
        m_waiting.insert(m_waiting.end(), std::make_move_iterator(found.rbegin()),
                         std::make_move_iterator(found.rend()));
    }
    ++m_tree.generation;
    m_tree.LockUpdates(false);
    return m_waiting.empty();
}

// Inserted and Removed take folder rows too; the other two kinds take only files.
std::vector<ResultNode*> PickRows(const IndexedTree& tree, BulkSelection kind, bool threeWay) {
    return PickShown(tree, [kind, threeWay](const ResultNode& node) {
        switch (kind) {
        case BulkSelection::AllFiles:
            return node.IsFileRow();
        case BulkSelection::Changed:
            if (!node.IsFileRow()) {
                return false;
            }
            return threeWay ? node.MatchesState(1)
                            : node.HasItem(0) && node.HasItem(1) && ResultRow::PairDiffers(node.results[0]);
        case BulkSelection::Inserted:
            // A three-way view judges by the second side: {2, 0, 2} is inserted and {0, 2, 0}
            // removed. A two-way view reads {0, 2} as inserted and {2, 0} as removed.
            return threeWay ? node.kinds[1] == kKindAbsent : node.kinds[0] == kKindAbsent;
        case BulkSelection::Removed:
            return threeWay ? node.kinds[0] == kKindAbsent && node.kinds[2] == kKindAbsent
                            : node.kinds[1] == kKindAbsent;
        }
        return false;
    });
}

std::vector<ResultNode*> PickRows(const IndexedTree& tree, const SelectCriteria& criteria) {
    return PickShown(tree, [&criteria](const ResultNode& node) { return criteria.Matches(node); });
}

std::vector<ResultNode*> ShownFileRows(const IndexedTree& tree) {
    return PickShown(tree, [](const ResultNode& node) { return node.IsFileRow(); });
}

std::vector<ResultNode*> EmptyFolders(IndexedTree& tree) {
    std::vector<ResultNode*> folders;
    if (tree.firstRoot) {
        tree.CollectEmptyFolders(tree.firstRoot, folders);
    }
    return folders;
}

void RankAllModificationTimes(IndexedTree& tree, int32_t toleranceMs, bool ignoreWholeHours) {
    // Hidden rows are ranked as well, so their kinds are right when a rule shows them later.
    for (ResultNode* node = tree.firstRoot; node; node = node->Next(false, 1)) {
        if (node->IsFileRow()) {
            node->RankModificationTimes(toleranceMs, ignoreWholeHours);
        }
    }
    ++tree.generation;
}

std::array<uint32_t, 3> ToggleOneSidedWords(const std::array<uint32_t, 3>& words, bool threeWay) {
    std::array<uint32_t, 3> result = words;
    // 0x202 joins the file and folder bits of "only here", 0x404 those of "only other". From {0,
    // 0, 0} a two-way toggle gives {0x202, 0x404, 0}, and the next one gives {0, 0, 0} again. From
    // {0x010, 0x400, 0} it gives {0x010, 0, 0}: unrelated bits stay.
    const std::array<uint32_t, 3> bits =
        threeWay ? std::array<uint32_t, 3>{0x404, 0x202, 0x404} : std::array<uint32_t, 3>{0x202, 0x404, 0};
    // Any one-sided bit set: one-sided rows are hidden and the command turns every one of them off.
    const bool clear = !ShowsOneSidedRows(threeWay ? words : std::array<uint32_t, 3>{words[0], words[1], 0});
    for (size_t i = 0; i < 3; ++i) {
        result[i] = clear ? (result[i] & ~bits[i]) : (result[i] | bits[i]);
    }
    return result;
}

// The words say what to hide, so the command is checked when no one-sided bit is set. All three
// words count here, whatever the view.
bool ShowsOneSidedRows(const std::array<uint32_t, 3>& words) {
    return ((words[0] | words[1] | words[2]) & kOneSided) == 0;
}

} // namespace ondrix::konfa
