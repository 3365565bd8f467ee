// The folder list's visibility rule, select-dialog criteria and bulk row selections.
#include "folderscan/RowVisibility.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <random>
#include <set>
#include <string>

// Rows made by hand: each visibility filter bit against rows of every shape in two- and three-way views,
// the rule's order (a hidden folder's reason reaches its contents, scan exclusions before filters,
// unchanged files), the shown-though-hidden marks, rows hidden while selected heard of first, a re-shown
// changed row opening its folder; the select criteria and the four bulk selections over collapsed folders
// past hidden rows; empty folders inner first; the Show Inserted and Removed toggle.

using namespace ondrix::konfa;
using namespace ondrix::konfa::rowcategory;

namespace {

// 'f' file, 'n' newest file, 'd' folder, '-' absent per side; pair results 1-2 and 2-3.
void Fill(ResultNode& row, const char* sides, int64_t pair0, int64_t pair1, const char16_t* name) {
    for (int side = 0; side < 3; ++side) {
        const char c = sides[side];
        row.kinds[side] = c == 'f'   ? kKindFile
                          : c == 'n' ? kKindNewestFile
                          : c == 'd' ? kKindFolder
                                     : kKindAbsent;
        if (row.kinds[side] != kKindAbsent) {
            row.items[side].ReplaceSegment(ondrix::base::FileSystemItemInfo::Segment::Basename, name);
            row.items[side].attributes = row.kinds[side] == kKindFolder ? kAttributeDirectory : 0;
        }
    }
    row.results = {pair0, pair1, 0};
}

ResultNode* Node(const char* sides, int64_t pair0 = 0, int64_t pair1 = 0, const char16_t* name = u"n") {
    auto* node = new ResultNode;
    Fill(*node, sides, pair0, pair1, name);
    node->flags = ResultNode::kShown;
    return node;
}

void Chain(std::initializer_list<ResultNode*> nodes, ResultNode* parent) {
    ResultNode* previous = nullptr;
    for (ResultNode* n : nodes) {
        n->parent = parent;
        n->previous = previous;
        if (previous) {
            previous->next = n;
        } else if (parent) {
            parent->firstChild = n;
        }
        previous = n;
    }
}

// dir/ (collapsed: changed, same, only-left), same, changed-uncounted, only-right, empty/ (holding only
// an unchanged file), excluded.
struct Tree {
    Tree() {
        dir = Node("dd-", 0, 0, u"dir");
        inner = Node("ff-", 3, 0, u"inner");
        innerSame = Node("ff-", 0, 0, u"innersame");
        innerLeft = Node("f--", 0, 0, u"innerleft");
        same = Node("ff-", 0, 0, u"same");
        changed = Node("ff-", kPairDiffersUncounted, 0, u"changed");
        right = Node("-f-", 0, 0, u"right");
        empty = Node("dd-", 0, 0, u"empty");
        emptyInner = Node("ff-", 0, 0, u"kept");
        excluded = Node("ff-", kPairNotCompared, 0, u"excluded");
        Chain({inner, innerSame, innerLeft}, dir);
        Chain({emptyInner}, empty);
        Chain({dir, same, changed, right, empty, excluded}, nullptr);
        ResultNode* first = dir;
        tree.TakeOver(first);
    }
    IndexedTree tree;
    ResultNode *dir, *inner, *innerSame, *innerLeft, *same, *changed, *right, *empty, *emptyInner, *excluded;
};

std::vector<std::u16string> Names(const std::vector<ResultNode*>& nodes) {
    std::vector<std::u16string> names;
    for (const ResultNode* node : nodes) {
        names.push_back(node->items[node->HasItem(0) ? 0 : node->HasItem(1) ? 1 : 2].GetRawBasename());
    }
    return names;
}

} // namespace

TEST(RowVisibility, EachFilterBitHidesItsRows) {
    struct Case {
        const char* sides;
        int64_t pair0, pair1;
        bool threeWay;
        int word;
        uint32_t bit;
        bool hides;
    };
    const Case cases[] = {
        // First word: absent, one-sided file or folder, unchanged, changed.
        {"-f-", 0, 0, false, 0, kAbsent, true},
        {"ff-", 0, 0, false, 0, kAbsent, false},
        {"f--", 0, 0, false, 0, kOnlyHereFile, true},
        {"d--", 0, 0, false, 0, kOnlyHereFile, false},
        {"d--", 0, 0, false, 0, kOnlyHereFolder, true},
        {"f--", 0, 0, false, 0, kOnlyHereFolder, false},
        {"ff-", 0, 0, false, 0, kPairUnchanged, true},
        {"ff-", kPairFailed, 0, false, 0, kPairUnchanged, true},
        {"ff-", 2, 0, false, 0, kPairUnchanged, false},
        {"ff-", kPairDiffersUncounted, 0, false, 0, kPairChanged, true},
        {"ff-", 0, 0, false, 0, kPairChanged, false},
        {"dd-", 2, 0, false, 0, kPairChanged, false},
        // Bits with no meaning for a word change nothing.
        {"-f-", 0, 0, false, 0, kOnlyOtherFile, false},
        // Second word.
        {"f--", 0, 0, false, 1, kAbsent, true},
        {"-f-", 0, 0, false, 1, kOnlyOtherFile, true},
        {"-n-", 0, 0, false, 1, kOnlyOtherFile, true},
        {"-d-", 0, 0, false, 1, kOnlyOtherFile, false},
        {"-d-", 0, 0, false, 1, kOnlyOtherFolder, true},
        // Its one-sided-here bits only in a three-way view.
        {"ff-", 0, 0, false, 1, kOnlyHereFile, false},
        {"ff-", 0, 0, true, 1, kOnlyHereFile, true},
        {"dd-", 0, 0, true, 1, kOnlyHereFolder, true},
        {"ff-", 0, 0, false, 1, kPairUnchanged, true},
        {"fff", 1, 0, true, 1, kPairUnchanged, true},
        {"fff", 1, 0, false, 1, kPairUnchanged, false},
        {"fff", 0, 4, true, 1, kPairChanged, true},
        {"fff", 0, 4, false, 1, kPairChanged, false},
        // Third word: never in a two-way view.
        {"ff-", 0, 0, true, 2, kAbsent, true},
        {"ff-", 0, 0, false, 2, kAbsent, false},
        {"f-f", 0, 0, true, 2, kOnlyOtherFile, true},
        {"d-d", 0, 0, true, 2, kOnlyOtherFolder, true},
        {"fff", 0, 2, true, 2, kPairChanged, true},
        {"fff", 0, 0, true, 2, kPairUnchanged, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sides) + " word " + std::to_string(c.word) + " bit " +
                     std::to_string(c.bit) + (c.threeWay ? " three-way" : " two-way"));
        ResultNode row;
        Fill(row, c.sides, c.pair0, c.pair1, u"n");
        EXPECT_EQ(VisibilityWordHides(row, c.word, c.bit, c.threeWay), c.hides);
    }
    ResultNode merged;
    Fill(merged, "ff-", 0, 0, u"n");
    EXPECT_FALSE(VisibilityWordHides(merged, 0, kMerged, false));
    merged.Set(kMergedBookmark, kMergedBookmark, u"");
    EXPECT_TRUE(VisibilityWordHides(merged, 0, kMerged, false));
    EXPECT_FALSE(VisibilityWordHides(merged, 2, kMerged, false)) << "no third word in a two-way view";
}

TEST(RowVisibility, SelectCriteriaMatchEachSide) {
    struct Case {
        const char* sides;
        int64_t pair0, pair1;
        bool threeWay;
        int side;
        uint32_t bit;
        bool matches;
    };
    const Case cases[] = {
        {"fd-", 0, 0, false, 0, kFile, true},
        {"fd-", 0, 0, false, 1, kFile, false},
        {"fd-", 0, 0, false, 1, kFolder, true},
        {"nf-", 0, 0, false, 0, kFile, true},
        {"nf-", 0, 0, false, 0, kNewest, true},
        {"nf-", 0, 0, false, 1, kNewest, false},
        {"-f-", 0, 0, false, 0, kAbsent, true},
        // Only on the first side, file or folder rows.
        {"f--", 0, 0, false, 0, kOnlyHereFile, true},
        {"d--", 0, 0, false, 0, kOnlyHereFile, false},
        {"d--", 0, 0, false, 0, kOnlyHereFolder, true},
        {"f--", 0, 0, false, 2, kOnlyHereFile, false},
        // Present on this side, absent on the side before.
        {"-f-", 0, 0, false, 1, kOnlyOtherFile, true},
        {"-f-", 0, 0, false, 0, kOnlyOtherFile, false},
        {"-d-", 0, 0, false, 1, kOnlyOtherFolder, true},
        {"f-f", 0, 0, true, 2, kOnlyOtherFile, true},
        // The middle side against the third only three-way.
        {"ff-", 0, 0, true, 1, kOnlyHereFile, true},
        {"ff-", 0, 0, false, 1, kOnlyHereFile, false},
        {"ff-", 0, 0, false, 0, kPairUnchanged, true},
        {"ff-", 5, 0, false, 0, kPairChanged, true},
        {"ff-", 5, 0, false, 0, kPairUnchanged, false},
        {"fff", 0, 5, true, 2, kPairChanged, true},
        {"fff", 0, 5, true, 0, kPairChanged, false},
        {"dd-", 5, 0, false, 0, kPairChanged, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sides) + " side " + std::to_string(c.side) + " bit " +
                     std::to_string(c.bit));
        ResultNode row;
        Fill(row, c.sides, c.pair0, c.pair1, u"n");
        EXPECT_EQ(SelectCriteriaMatches(row, c.side, c.bit, c.threeWay), c.matches);
        SelectCriteria criteria{c.threeWay, {0, 0, 0}};
        criteria.words[static_cast<size_t>(c.side)] = c.bit;
        EXPECT_EQ(criteria.Matches(row), c.matches);
    }
}

TEST(RowVisibility, RuleOrderAndReasons) {
    Tree t;
    std::set<std::u16string> hidden{t.dir->GetRelativePath()};
    VisibilityRule rule;
    rule.hidden = &hidden;
    // A folder hidden by name hides what it holds with its reason, whatever else would hold.
    EXPECT_EQ(rule.Evaluate(*t.dir), VisibilityResult::HiddenByUser);
    EXPECT_EQ(rule.Evaluate(*t.inner), VisibilityResult::HiddenByUser);
    EXPECT_EQ(rule.Evaluate(*t.excluded), VisibilityResult::Excluded);
    EXPECT_EQ(rule.Evaluate(*t.same), VisibilityResult::Shown);
    rule.showUnchanged = false;
    EXPECT_EQ(rule.Evaluate(*t.same), VisibilityResult::Filtered);
    EXPECT_EQ(rule.Evaluate(*t.changed), VisibilityResult::Shown) << "a difference without a count differs";
    EXPECT_EQ(rule.Evaluate(*t.right), VisibilityResult::Shown) << "a one-sided file is no unchanged file";
    rule.words = {0, kOnlyOtherFile, 0};
    EXPECT_EQ(rule.Evaluate(*t.right), VisibilityResult::Filtered);
    // An excluded row stays excluded ahead of the filter.
    rule.words = {kPairUnchanged, 0, 0};
    EXPECT_EQ(rule.Evaluate(*t.excluded), VisibilityResult::Excluded);
    // Three-way: an unchanged file needs its third side unchanged too.
    ResultNode three;
    Fill(three, "ff-", 0, 0, u"n");
    rule = VisibilityRule{};
    rule.showUnchanged = false;
    EXPECT_EQ(rule.Evaluate(three), VisibilityResult::Filtered);
    rule.threeWay = true;
    EXPECT_EQ(rule.Evaluate(three), VisibilityResult::Shown);
}

TEST(RowVisibility, FolderFilterHidesMatchingRows) {
    using ondrix::konfa::engine::Pattern;
    std::vector<ondrix::konfa::engine::PatternsScheme> schemes(1);
    schemes[0].patterns = {
        Pattern(ondrix::konfa::engine::pfInclude, ondrix::konfa::engine::pmFilesAndFolders, u"*"),
        Pattern(ondrix::konfa::engine::pfExclude, ondrix::konfa::engine::pmFiles, u"*.bak")};
    VisibilityRule rule;
    rule.schemes = &schemes;
    rule.separatorsOf = [](const ondrix::base::FileSystemItemInfo&) { return std::u16string(u"/"); };
    ResultNode kept;
    Fill(kept, "ff-", 0, 0, u"notes.txt");
    ResultNode backup;
    Fill(backup, "f--", 0, 0, u"notes.bak");
    EXPECT_EQ(rule.EvaluateOwn(kept, u"\x01notes.txt"), VisibilityResult::Shown);
    EXPECT_EQ(rule.EvaluateOwn(backup, u"\x01notes.bak"), VisibilityResult::Filtered);
    // A two-way view does not ask the filter about a third side a three-way scan left in the row.
    ResultNode third;
    Fill(third, "ff-", 0, 0, u"notes.txt");
    third.kinds[2] = kKindFile;
    third.items[2].ReplaceSegment(ondrix::base::FileSystemItemInfo::Segment::Basename, u"notes.bak");
    third.items[2].attributes = 0;
    EXPECT_EQ(rule.EvaluateOwn(third, u"\x01notes.txt"), VisibilityResult::Shown);
    rule.threeWay = true;
    EXPECT_EQ(rule.EvaluateOwn(third, u"\x01notes.txt"), VisibilityResult::Filtered);
}

TEST(RowVisibility, ApplyingTheRuleHidesMarksAndReshows) {
    Tree t;
    std::set<std::u16string> hidden{t.dir->GetRelativePath(), t.right->GetRelativePath()};
    VisibilityRule rule;
    rule.hidden = &hidden;
    rule.showUnchanged = false;
    std::vector<ResultNode*> heard;
    std::vector<ResultNode*> reshown;
    const auto hiding = [&](ResultNode* node) { heard.push_back(node); };
    const auto shown = [&](ResultNode* node) { reshown.push_back(node); };
    VisibilityChanges changes = ApplyVisibilityRule(t.tree, rule, false, nullptr, hiding, shown);
    // dir and its three rows, same, right, the empty folder's unchanged file, excluded.
    EXPECT_EQ(changes.hidden, 8u);
    EXPECT_EQ(heard.size(), 8u);
    EXPECT_EQ(Names(t.tree.rows), (std::vector<std::u16string>{u"changed", u"empty"}));
    EXPECT_TRUE(t.same->flags & 0x08) << "hidden by a filter";
    EXPECT_FALSE(t.dir->flags & 0x08) << "hidden by the user";
    EXPECT_FALSE(t.excluded->flags & 0x08);

    // Shown anyway: every row is back, marked.
    heard.clear();
    changes = ApplyVisibilityRule(t.tree, rule, true, nullptr, hiding, shown);
    EXPECT_EQ(changes.shown, 8u);
    EXPECT_TRUE(heard.empty());
    EXPECT_TRUE(t.dir->flags & 0x04);
    EXPECT_TRUE(t.inner->flags & 0x04);
    EXPECT_TRUE(t.same->flags & 0x08);
    EXPECT_FALSE(t.changed->flags & 0x0C);
    // The rows that came back with differences: the changed row in the collapsed folder, the one-sided
    // rows; not the unchanged ones.
    EXPECT_EQ(Names(reshown), (std::vector<std::u16string>{u"inner", u"innerleft", u"right"}));

    // Only below one folder.
    hidden.clear();
    rule.showUnchanged = true;
    ApplyVisibilityRule(t.tree, rule, false, nullptr, nullptr, nullptr);
    hidden.insert(t.inner->GetRelativePath());
    changes = ApplyVisibilityRule(t.tree, rule, false, t.dir, nullptr, nullptr);
    EXPECT_EQ(changes.hidden, 1u);
    EXPECT_FALSE(t.inner->flags & ResultNode::kShown);
    EXPECT_TRUE(t.dir->flags & ResultNode::kShown);
}

TEST(RowVisibility, BulkSelectionsWalkShownRowsIntoCollapsedFolders) {
    Tree t;
    t.tree.SetShown(t.same, false);
    EXPECT_EQ(Names(PickRows(t.tree, BulkSelection::AllFiles, false)),
              (std::vector<std::u16string>{u"inner", u"innersame", u"innerleft", u"changed", u"right",
                                           u"kept", u"excluded"}));
    EXPECT_EQ(Names(PickRows(t.tree, BulkSelection::Changed, false)),
              (std::vector<std::u16string>{u"inner", u"changed"}));
    EXPECT_EQ(Names(PickRows(t.tree, BulkSelection::Inserted, false)),
              (std::vector<std::u16string>{u"right"}));
    EXPECT_EQ(Names(PickRows(t.tree, BulkSelection::Removed, false)),
              (std::vector<std::u16string>{u"innerleft"}));
    // Three-way: inserted lacks the middle side, removed lacks both outer ones.
    EXPECT_EQ(Names(PickRows(t.tree, BulkSelection::Inserted, true)),
              (std::vector<std::u16string>{u"innerleft"}));
    EXPECT_EQ(Names(PickRows(t.tree, BulkSelection::Removed, true)), (std::vector<std::u16string>{u"right"}));
    // Folder rows may match criteria.
    SelectCriteria folders{false, {kFolder, 0, 0}};
    EXPECT_EQ(Names(PickRows(t.tree, folders)), (std::vector<std::u16string>{u"dir", u"empty"}));
    SelectCriteria either{false, {kOnlyHereFile, kOnlyOtherFile, 0}};
    EXPECT_EQ(Names(PickRows(t.tree, either)), (std::vector<std::u16string>{u"innerleft", u"right"}));
    // A hidden folder's rows are not visited.
    t.tree.SetShown(t.dir, false);
    EXPECT_EQ(Names(ShownFileRows(t.tree)),
              (std::vector<std::u16string>{u"changed", u"right", u"kept", u"excluded"}));
}

TEST(RowVisibility, EmptyFoldersInnerFirst) {
    Tree t;
    EXPECT_TRUE(EmptyFolders(t.tree).empty());
    t.tree.SetShown(t.emptyInner, false);
    EXPECT_EQ(EmptyFolders(t.tree), (std::vector<ResultNode*>{t.empty}));
    // A folder whose only file the scan excluded is not empty.
    t.emptyInner->results[0] = kPairNotCompared;
    EXPECT_TRUE(EmptyFolders(t.tree).empty());
}

TEST(RowVisibility, NewestFilesRankedAgain) {
    Tree t;
    t.inner->items[0].modificationTime = 1000 * 10000ull;
    t.inner->items[1].modificationTime = 5000 * 10000ull;
    RankAllModificationTimes(t.tree, 0, false);
    EXPECT_EQ(t.inner->kinds[1], kKindNewestFile);
    EXPECT_EQ(t.inner->kinds[0], kKindFile);
    RankAllModificationTimes(t.tree, 5000, false);
    EXPECT_EQ(t.inner->kinds[1], kKindFile) << "within the tolerance both are equally new";
    EXPECT_EQ(t.dir->kinds[0], kKindFolder);
}

TEST(RowVisibility, ShowInsertedAndRemovedToggles) {
    using Words = std::array<uint32_t, 3>;
    EXPECT_EQ(ToggleOneSidedWords({0, 0, 0}, false), (Words{0x202, 0x404, 0}));
    EXPECT_EQ(ToggleOneSidedWords({0x202 | kPairUnchanged, 0x404, 0}, false), (Words{kPairUnchanged, 0, 0}));
    // One bit is enough to count as hidden; the third word is not a two-way view's.
    EXPECT_EQ(ToggleOneSidedWords({0, 0x400, 0}, false), (Words{0, 0, 0}));
    EXPECT_EQ(ToggleOneSidedWords({0, 0, 0x606}, false), (Words{0x202, 0x404, 0x606}));
    EXPECT_EQ(ToggleOneSidedWords({0, 0, 0}, true), (Words{0x404, 0x202, 0x404}));
    EXPECT_EQ(ToggleOneSidedWords({0, 0, 0x004}, true), (Words{0, 0, 0}));
    EXPECT_TRUE(ShowsOneSidedRows({kPairUnchanged, 0, 0}));
    EXPECT_FALSE(ShowsOneSidedRows({0, 0x200, 0}));
}

namespace {

// Folders three levels deep of up to 8 rows of every shape, some open, nothing shown yet (a scan's tree
// as it is handed over); the same tree for the same seed.
ResultNode* RandomRows(std::mt19937& random, int depth, std::vector<ResultNode*>& all) {
    static const char* const kShapes[] = {"ff-", "f--", "-f-", "nf-", "fn-"};
    static const int64_t kResults[] = {0, 0, 3, kPairDiffersUncounted, kPairNotCompared};
    ResultNode* first = nullptr;
    ResultNode* previous = nullptr;
    const int count = 1 + static_cast<int>(random() % 8);
    for (int i = 0; i < count; ++i) {
        const bool folder = depth < 3 && random() % 3 == 0;
        const std::u16string name = (random() % 4 == 0 ? u"x" : u"n") + std::u16string(1, u'a' + i) +
                                    (random() % 5 == 0 ? u".bak" : u"");
        ResultNode* node = folder ? Node("dd-", 0, 0, name.c_str())
                                  : Node(kShapes[random() % 5], kResults[random() % 5], 0, name.c_str());
        node->flags = folder && random() % 2 == 0 ? ResultNode::kExpanded : 0;
        all.push_back(node);
        node->parent = nullptr;
        if (previous) {
            previous->next = node;
            node->previous = previous;
        } else {
            first = node;
        }
        previous = node;
        if (folder) {
            node->firstChild = RandomRows(random, depth + 1, all);
            for (ResultNode* child = node->firstChild; child; child = child->next) {
                child->parent = node;
            }
        }
    }
    return first;
}

} // namespace

TEST(RowVisibility, TheRuleInSlicesShowsTheRowsAtOnceAndEndsAsTheRuleAppliedWhole) {
    using ondrix::konfa::engine::Pattern;
    std::vector<ondrix::konfa::engine::PatternsScheme> schemes(1);
    schemes[0].patterns = {
        Pattern(ondrix::konfa::engine::pfInclude, ondrix::konfa::engine::pmFilesAndFolders, u"*"),
        Pattern(ondrix::konfa::engine::pfExclude, ondrix::konfa::engine::pmFiles, u"*.bak")};
    int manySlices = 0;
    for (unsigned seed = 1; seed <= 20; ++seed) {
        for (bool showHidden : {false, true}) {
            std::mt19937 randomWhole(seed), randomSliced(seed);
            std::vector<ResultNode*> whole, sliced;
            IndexedTree wholeTree, slicedTree;
            ResultNode* first = RandomRows(randomWhole, 0, whole);
            wholeTree.TakeOver(first);
            first = RandomRows(randomSliced, 0, sliced);
            slicedTree.TakeOver(first);
            ASSERT_EQ(whole.size(), sliced.size());
            // Rows hidden by hand: every node whose name starts with x, and what is under it.
            std::set<std::u16string> hidden;
            for (ResultNode* node : whole) {
                if (node->items[node->HasItem(0) ? 0 : 1].GetRawBasename()[0] == u'x') {
                    hidden.insert(node->GetRelativePath());
                }
            }
            VisibilityRule rule;
            rule.showUnchanged = seed % 2 == 0;
            rule.words = {seed % 3 == 0 ? kOneSided : 0u, 0u, 0u};
            rule.hidden = &hidden;
            rule.schemes = &schemes;
            rule.separatorsOf = [](const ondrix::base::FileSystemItemInfo&) { return std::u16string(u"/"); };
            size_t wholeHeard = 0, slicedHeard = 0;
            ApplyVisibilityRule(
                wholeTree, rule, showHidden, nullptr, [&](ResultNode*) { ++wholeHeard; }, nullptr);

            SlicedVisibilityRule slices(slicedTree, rule, showHidden, [&](ResultNode*) { ++slicedHeard; });
            hidden.clear(); // the slices keep their own copy of the keys
            slices.Start();
            // The rows are there at once: the same nodes in the same places.
            ASSERT_EQ(slicedTree.rows.size(), wholeTree.rows.size()) << "seed " << seed;
            for (size_t i = 0; i < wholeTree.rows.size(); ++i) {
                ASSERT_EQ(std::find(sliced.begin(), sliced.end(), slicedTree.rows[i]) - sliced.begin(),
                          std::find(whole.begin(), whole.end(), wholeTree.rows[i]) - whole.begin());
            }
            int steps = 0;
            do {
                // Meanwhile no node is shown that the whole rule leaves hidden.
                for (size_t i = 0; i < whole.size(); ++i) {
                    if (sliced[i]->flags & ResultNode::kShown) {
                        ASSERT_TRUE(whole[i]->flags & ResultNode::kShown)
                            << "seed " << seed << ", node " << i;
                    }
                }
                ++steps;
            } while (!slices.Continue(3));
            EXPECT_TRUE(slices.IsDone());
            for (size_t i = 0; i < whole.size(); ++i) {
                ASSERT_EQ(sliced[i]->flags, whole[i]->flags) << "seed " << seed << ", node " << i;
            }
            EXPECT_EQ(slicedHeard, wholeHeard);
            EXPECT_EQ(slicedTree.rows.size(), wholeTree.rows.size());
            manySlices += steps > 2 ? 1 : 0;
        }
    }
    // Most trees had closed folders enough for several slices.
    EXPECT_GT(manySlices, 10);
}
