// The tree's row index and id map after every kind of change, its events, ordering, and its stored record.
#include "folderscan/ResultTree.h"

#include "foundation/ByteStream.h"
#include "foundation/Exceptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

// The tree's row index and id map after every kind of change, its events, ordering, and its stored
// record, including damaged records.

using namespace ondrix::konfa;
using ondrix::base::ByteStream;
using ondrix::base::FileSystemItemInfo;

namespace {

FileSystemItemInfo Item(const std::u16string& name, bool folder, uint64_t time = 0, uint64_t size = 0) {
    FileSystemItemInfo item;
    item.ReplaceSegment(FileSystemItemInfo::Segment::Basename, name);
    item.SetFullPath(u"/root/" + name);
    item.attributes = folder ? kAttributeDirectory : 0x80;
    item.modificationTime = time;
    item.size = size;
    return item;
}

ResultNode* Node(const std::u16string& name, bool folder, uint8_t flags = ResultNode::kShown, int side = 0) {
    auto* node = new ResultNode;
    node->SetItem(side, Item(name, folder));
    node->flags = flags;
    return node;
}

// The row index the invariant asks for, walked from scratch.
std::vector<ResultNode*> ExpectedRows(const IndexedTree& tree) {
    std::vector<ResultNode*> rows;
    std::function<void(ResultNode*)> walk = [&](ResultNode* first) {
        for (ResultNode* node = first; node; node = node->next) {
            if (node->flags & ResultNode::kShown) {
                rows.push_back(node);
                if (node->IsExpanded()) {
                    walk(node->firstChild);
                }
            }
        }
    };
    walk(tree.firstRoot);
    return rows;
}

void ExpectIndexConsistent(IndexedTree& tree) {
    std::vector<ResultNode*> expected = ExpectedRows(tree);
    ASSERT_EQ(tree.rows, expected);
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(tree.RowIndexOf(expected[i]), static_cast<int32_t>(i));
    }
}

struct RecordingEvents : IndexedTreeEvents {
    void OnRemovingNode(ResultNode* node) override { log.push_back("removing " + Name(node)); }
    void OnTreeChanged() override { log.push_back("changed"); }
    void OnRemovingChildren(ResultNode* node) override { log.push_back("removing children " + Name(node)); }
    void OnChildrenChanged() override { log.push_back("children changed"); }
    static std::string Name(ResultNode* node) {
        if (!node) {
            return "all";
        }
        std::u16string name = node->items[0].GetRawBasename();
        return std::string(name.begin(), name.end());
    }
    std::vector<std::string> log;
};

// a(folder, expanded){ a1, a2(folder, collapsed){ a21 } }, b, c(hidden)
struct SampleTree {
    SampleTree() : tree(&events) {
        tree.LockUpdates(true);
        ResultNode* a = Node(u"a", true, ResultNode::kShown | ResultNode::kExpanded);
        tree.TakeOver(a);
        a = tree.firstRoot;
        ResultNode* a1 = Node(u"a1", false);
        tree.InsertNodes(a, a1);
        ResultNode* a2 = Node(u"a2", true);
        tree.InsertNodesAfter(a1, a2);
        tree.InsertNodes(a2, Node(u"a21", false));
        ResultNode* b = Node(u"b", false);
        tree.InsertNodesAfter(a, b);
        tree.InsertNodesAfter(b, Node(u"c", false, 0));
        tree.LockUpdates(false);
    }
    ResultNode* Find(const std::u16string& name) {
        for (auto& [id, node] : tree.nodesById) {
            if (node->items[0].GetRawBasename() == name) {
                return node;
            }
        }
        return nullptr;
    }
    RecordingEvents events;
    IndexedTree tree;
};

} // namespace

TEST(ResultTree, NodeIdsAreFreshAndIncreasing) {
    uint32_t first = NextResultNodeId();
    ResultNode node;
    EXPECT_GT(node.id, first);
    EXPECT_EQ(NextResultNodeId(), node.id + 1);
}

TEST(ResultTree, RowIndexListsCollapsedFolderButNotItsChildren) {
    SampleTree sample;
    ExpectIndexConsistent(sample.tree);
    ASSERT_EQ(sample.tree.rows.size(), 4u); // a, a1, a2, b
    EXPECT_EQ(sample.tree.rows[2], sample.Find(u"a2"));
    EXPECT_EQ(sample.tree.nodesById.size(), 6u);
}

TEST(ResultTree, NestedLocksRebuildOnlyAtTheLastUnlock) {
    SampleTree sample;
    EXPECT_TRUE(sample.tree.LockUpdates(true));
    EXPECT_FALSE(sample.tree.LockUpdates(true));
    sample.tree.InsertNodesAfter(sample.Find(u"b"), Node(u"b2", false));
    EXPECT_FALSE(sample.tree.LockUpdates(false));
    EXPECT_EQ(sample.tree.rows.size(), 4u);
    EXPECT_TRUE(sample.tree.LockUpdates(false));
    EXPECT_EQ(sample.tree.rows.size(), 5u);
    ExpectIndexConsistent(sample.tree);
}

TEST(ResultTree, StructuralOperationsKeepIndexIdsAndTellTheListener) {
    SampleTree sample;
    IndexedTree& tree = sample.tree;
    uint32_t generation = tree.generation;

    tree.SetExpanded(sample.Find(u"a2"), true);
    EXPECT_EQ(tree.generation, generation);
    ExpectIndexConsistent(tree);
    EXPECT_EQ(tree.rows.size(), 5u);

    tree.SetExpanded(sample.Find(u"a"), false);
    ExpectIndexConsistent(tree);
    EXPECT_EQ(tree.rows.size(), 2u);
    tree.SetExpanded(sample.Find(u"a"), true);

    tree.SetShown(sample.Find(u"c"), true);
    ExpectIndexConsistent(tree);
    tree.SetShown(sample.Find(u"a1"), false);
    ExpectIndexConsistent(tree);

    ResultNode* replacement = Node(u"x", false);
    replacement->next = Node(u"y", false);
    replacement->next->previous = replacement;
    tree.ReplaceChildren(sample.Find(u"a2"), replacement);
    EXPECT_EQ(replacement, nullptr);
    EXPECT_EQ(sample.Find(u"a21"), nullptr);
    ASSERT_NE(sample.Find(u"y"), nullptr);
    ExpectIndexConsistent(tree);

    ResultNode* a = sample.Find(u"a");
    uint32_t aId = a->id;
    size_t before = tree.nodesById.size();
    tree.RemoveNode(a);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(tree.FindNode(aId), nullptr);
    EXPECT_EQ(tree.nodesById.size(), before - 5); // a, a1, a2, x, y
    ExpectIndexConsistent(tree);
    EXPECT_GT(tree.generation, generation);

    tree.Clear();
    EXPECT_TRUE(tree.rows.empty());
    EXPECT_TRUE(tree.nodesById.empty());

    std::vector<std::string> expected = {
        "removing children a",  "children changed", // collapse a
        "removing a1",          "changed",          // hide a1
        "removing children a2", "children changed", // replace a2's children
        "removing a",           "changed",          // remove a
        "removing all",         "changed",          // clear
    };
    EXPECT_EQ(sample.events.log, expected);
}

// Folders opened and closed one at a time, some rows hidden, against the index the tree numbers afresh
// (a lock taken and let go): the same rows, and every row's number asked for in a random order.
TEST(ResultTree, RowsOfAFolderOpenedOrClosedMatchTheIndexNumberedAfresh) {
    std::mt19937 random(7);
    IndexedTree tree;
    std::vector<ResultNode*> folders;
    std::vector<ResultNode*> all;
    tree.LockUpdates(true);
    // Six roots, four levels of 2 to 6 children each; two in three a folder, one in eight hidden.
    std::function<ResultNode*(int)> chain = [&](int depth) {
        const int count = depth == 0 ? 6 : 2 + static_cast<int>(random() % 5);
        ResultNode* first = nullptr;
        ResultNode* last = nullptr;
        for (int i = 0; i < count; ++i) {
            const bool folder = depth < 4 && random() % 3 != 0;
            uint8_t flags = random() % 8 == 0 ? 0 : ResultNode::kShown;
            flags |= folder && random() % 2 == 0 ? ResultNode::kExpanded : 0;
            ResultNode* node = Node(u"n" + std::u16string(1, static_cast<char16_t>(u'a' + i)), folder, flags);
            all.push_back(node);
            if (folder) {
                folders.push_back(node);
                node->firstChild = chain(depth + 1);
                for (ResultNode* child = node->firstChild; child; child = child->next) {
                    child->parent = node;
                }
            }
            if (last) {
                last->next = node;
                node->previous = last;
            } else {
                first = node;
            }
            last = node;
        }
        return first;
    };
    ResultNode* roots = chain(0);
    tree.TakeOver(roots);
    tree.LockUpdates(false);
    ASSERT_GT(folders.size(), 20u);

    for (int step = 0; step < 400; ++step) {
        ResultNode* folder = folders[random() % folders.size()];
        if (step % 17 == 16) {
            tree.SetShown(all[random() % all.size()], random() % 2 == 0);
        } else {
            tree.SetExpanded(folder, !folder->IsExpanded());
        }
        const std::vector<ResultNode*> mended = tree.rows;
        // Numbers asked for out of order, some rows (or none) not asked for before the next change.
        std::vector<size_t> order(step % 4 == 3 ? 0 : mended.size());
        for (size_t i = 0; i < order.size(); ++i) {
            order[i] = i;
        }
        std::shuffle(order.begin(), order.end(), random);
        order.resize(order.size() / (1 + step % 3));
        for (size_t i : order) {
            ASSERT_EQ(tree.RowIndexOf(mended[i]), static_cast<int32_t>(i)) << "step " << step;
        }
        if (step % 5 == 0) {
            tree.LockUpdates(true);
            tree.LockUpdates(false);
            ASSERT_EQ(tree.rows, mended) << "step " << step;
        }
        ASSERT_EQ(tree.rows, ExpectedRows(tree)) << "step " << step;
    }
    ExpectIndexConsistent(tree);
}

TEST(ResultTree, NextAndPreviousWalkTheTree) {
    SampleTree sample;
    ResultNode* a = sample.Find(u"a");
    EXPECT_EQ(a->Next(true, 0), sample.Find(u"a1"));
    EXPECT_EQ(sample.Find(u"a2")->Next(true, 0), sample.Find(u"b")); // a2 collapsed
    EXPECT_EQ(sample.Find(u"a2")->Next(false, 1), sample.Find(u"a21"));
    EXPECT_EQ(sample.Find(u"b")->Next(true, 3), nullptr); // c hidden
    EXPECT_EQ(sample.Find(u"b")->Next(false, 3), sample.Find(u"c"));
    EXPECT_EQ(sample.Find(u"b")->Previous(true, 0), sample.Find(u"a2"));
    EXPECT_EQ(sample.Find(u"b")->Previous(false, 1), sample.Find(u"a21"));
    EXPECT_EQ(sample.Find(u"a1")->Previous(true, 0), a);
    EXPECT_EQ(a->CountDescendants(true, 0), 2u);
    EXPECT_EQ(a->CountDescendants(false, 1), 3u);
    EXPECT_EQ(a->CountDescendants(false, 2), 0u);
    EXPECT_EQ(sample.Find(u"a21")->GetRelativePath(), std::u16string(u"\x01"
                                                                     u"a\x01"
                                                                     u"a2\x01"
                                                                     u"a21"));
}

TEST(ResultTree, CloneCopiesRowsAndViewFlagsWithNewIds) {
    SampleTree sample;
    ResultNode* a = sample.Find(u"a");
    a->firstChild->flags |= 0x04 | 0x20;
    ResultNode* copy = nullptr;
    IndexedTree::CloneChildren(copy, nullptr, a);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->items[0].GetRawBasename(), u"a1");
    EXPECT_EQ(copy->flags, ResultNode::kShown | 0x04);
    EXPECT_NE(copy->id, a->firstChild->id);
    ASSERT_NE(copy->next, nullptr);
    ASSERT_NE(copy->next->firstChild, nullptr);
    EXPECT_EQ(copy->next->firstChild->parent, copy->next);
    IndexedTree::DeleteChain(copy);
}

TEST(ResultTree, SortingPutsFoldersFirstAndFollowsTheKey) {
    IndexedTree tree;
    tree.LockUpdates(true);
    const char16_t* names[] = {u"b.txt", u"A.txt", u"zdir", u"c.txt"};
    ResultNode* first = nullptr;
    ResultNode* last = nullptr;
    uint64_t time = 100;
    for (const char16_t* name : names) {
        ResultNode* node = Node(name, std::u16string(name) == u"zdir");
        node->items[0].modificationTime = time;
        time -= 10;
        if (!first) {
            tree.TakeOver(node);
            first = last = tree.firstRoot;
        } else {
            tree.InsertNodesAfter(last, node);
            last = last->next;
        }
    }
    auto order = [&] {
        std::u16string text;
        for (ResultNode* node = tree.firstRoot; node; node = node->next) {
            text += node->items[0].GetRawBasename() + u" ";
        }
        return text;
    };
    tree.SortChildren(0, tree.firstRoot);
    EXPECT_EQ(order(), u"zdir A.txt b.txt c.txt ");
    tree.SortChildren(0x10 | 0x04 | 2, tree.firstRoot); // name of side 0, descending
    EXPECT_EQ(order(), u"zdir c.txt b.txt A.txt ");
    tree.SortChildren(0x10 | 0x08 | 1, tree.firstRoot); // time of side 0, ascending
    EXPECT_EQ(order(), u"zdir c.txt A.txt b.txt ");
    EXPECT_EQ(tree.firstRoot->previous, nullptr);
    tree.LockUpdates(false);
}

TEST(ResultTree, EmptyFoldersAreCollectedDeepestFirst) {
    IndexedTree tree;
    ResultNode* outer = Node(u"outer", true);
    tree.TakeOver(outer);
    tree.InsertNodes(tree.firstRoot, Node(u"inner", true));
    ResultNode* file = Node(u"hidden.txt", false, 0);
    tree.InsertNodes(tree.firstRoot->firstChild, file);
    std::vector<ResultNode*> list;
    EXPECT_TRUE(tree.CollectEmptyFolders(tree.firstRoot, list));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], tree.firstRoot->firstChild);
    list.clear();
    file->results[0] = kPairNotCompared;
    EXPECT_FALSE(tree.CollectEmptyFolders(tree.firstRoot, list));
    EXPECT_TRUE(list.empty());
}

TEST(ResultTree, StoredTreeComesBackWithNewIdsAndItsFlags) {
    SampleTree sample;
    ResultNode* a1 = sample.Find(u"a1");
    a1->results[0] = 7;
    a1->errorTexts.Set(2, u"bad");
    a1->lineCounts[1] = 42;
    a1->summaries.Mutable(0).blocks[1][0] = 3;
    a1->flags |= 0x08 | 0x40;
    std::vector<uint8_t> bytes;
    {
        ByteStream out(bytes, true);
        sample.tree.Serialize(out);
    }
    IndexedTree loaded;
    {
        ByteStream in(bytes, false);
        loaded.Serialize(in);
    }
    EXPECT_EQ(loaded.lockCount, 0u);
    ASSERT_EQ(loaded.nodesById.size(), 6u);
    ExpectIndexConsistent(loaded);
    EXPECT_EQ(loaded.rows.size(), 4u);
    ResultNode* copy = loaded.rows[1];
    EXPECT_NE(copy->id, a1->id);
    EXPECT_TRUE(ResultRow::Equals(*copy, *a1));
    EXPECT_EQ(copy->flags, ResultNode::kShown | 0x08);

    std::vector<uint8_t> again;
    {
        ByteStream out(again, true);
        loaded.Serialize(out);
    }
    EXPECT_EQ(again, bytes);
}

TEST(ResultTree, DamagedStoredTreesAreRefusedAndLeaveTheTreeEmpty) {
    SampleTree sample;
    std::vector<uint8_t> good;
    {
        ByteStream out(good, true);
        sample.tree.Serialize(out);
    }
    // A node whose row has no side.
    IndexedTree sideless;
    ResultNode* empty = new ResultNode;
    sideless.TakeOver(empty);
    std::vector<uint8_t> noSide;
    {
        ByteStream out(noSide, true);
        sideless.Serialize(out);
    }
    // Nesting far deeper than any folder tree: each level is "node follows, record, has children".
    std::vector<uint8_t> deep;
    {
        ByteStream out(deep, true);
        out.SerializeVersion(1);
        uint8_t one = 1;
        out.Write(&one, 1);
        ResultNode level;
        level.SetItem(0, Item(u"d", true));
        for (int i = 0; i < IndexedTree::kMaxStoredDepth + 10; ++i) {
            out.Write(&one, 1);
            level.SerializeState(out);
            out.Write(&one, 1);
        }
    }
    std::vector<std::vector<uint8_t>> cases = {noSide, deep,
                                               std::vector<uint8_t>(good.begin(), good.end() - 3)};
    for (auto& bytes : cases) {
        IndexedTree tree;
        ByteStream in(bytes, false);
        EXPECT_THROW(tree.Serialize(in), ondrix::base::FileException);
        EXPECT_EQ(tree.firstRoot, nullptr);
        EXPECT_TRUE(tree.nodesById.empty());
        EXPECT_EQ(tree.lockCount, 0u);
    }
}

TEST(ResultTree, ItemUrlOfANodeOnNoSideIsEmpty) {
    ResultNode node;
    std::u16string url = u"old";
    node.GetItemUrl(url, u"/root", 1);
    EXPECT_EQ(url, u"");
    node.SetItem(2, Item(u"z", false));
    node.GetItemUrl(url, u"/root", 0);
    EXPECT_EQ(url, u"z");
}

TEST(ResultRowTest, NewestFileRankingUsesThePairTimeRule) {
    constexpr uint64_t kSecond = 10000000;
    struct Case {
        uint64_t times[3];
        int32_t tolerance;
        bool wholeHours;
        int32_t kinds[3];
    } cases[] = {
        {{100 * kSecond, 101 * kSecond, 100 * kSecond + 5000000}, 2000, false, {2, 2, 2}},
        {{100 * kSecond, 200 * kSecond, 150 * kSecond}, 2000, false, {2, 3, 2}},
        {{200 * kSecond, 200 * kSecond, 100 * kSecond}, 0, false, {3, 3, 2}},
        // An hour and a second apart with the whole-hours rule: "same time", so neither is newer.
        {{9 * 3600 * kSecond, 10 * 3600 * kSecond + kSecond, 0}, 2000, true, {2, 2, 0}},
        {{9 * 3600 * kSecond, 10 * 3600 * kSecond + kSecond, 0}, 2000, false, {2, 3, 0}},
    };
    for (const Case& c : cases) {
        ResultRow row;
        for (int side = 0; side < 3; ++side) {
            if (c.times[side]) {
                row.SetItem(side, Item(u"f", false, c.times[side]));
            }
        }
        row.RankModificationTimes(c.tolerance, c.wholeHours);
        for (int side = 0; side < 3; ++side) {
            EXPECT_EQ(row.kinds[side], c.kinds[side]) << side;
        }
        if (c.times[2] == 0) {
            EXPECT_EQ(row.kinds[0] == 3 || row.kinds[1] == 3,
                      !ModificationTimesEqual(c.times[0], c.times[1], c.tolerance, c.wholeHours));
        }
    }
}

TEST(ResultRowTest, TimeRuleEdges) {
    constexpr uint64_t kMs = 10000;
    constexpr uint64_t kHour = 3600000 * kMs;
    uint64_t nine = 9 * kHour;
    EXPECT_TRUE(ModificationTimesEqual(nine, nine + 2000 * kMs, 2000, false));
    EXPECT_FALSE(ModificationTimesEqual(nine, nine + 2001 * kMs, 2000, false));
    EXPECT_TRUE(ModificationTimesEqual(nine, 10 * kHour + 1500 * kMs, 2000, true));
    EXPECT_FALSE(ModificationTimesEqual(nine, 23 * kHour, 2000, true));
    EXPECT_FALSE(ModificationTimesEqual(10 * kHour - 100 * kMs, 11 * kHour + 100 * kMs, 2000, true));
}

TEST(ResultRowTest, PredicatesAndFormatting) {
    ResultRow row;
    row.SetItem(0, Item(u"x.LNK", false, 0, 1025));
    row.SetItem(1, Item(u"x.lnk", false, 0, 0));
    row.results[0] = -4;
    EXPECT_TRUE(row.IsLink(0));
    EXPECT_FALSE(row.IsLink(2));
    EXPECT_TRUE(row.IsPairChanged(0, false));
    EXPECT_FALSE(row.IsPairUnchanged(1, false));
    EXPECT_TRUE(row.HasDifferences(false));
    EXPECT_TRUE(row.MatchesState(3));
    EXPECT_EQ(FormatChangeCount(row, 0), u"\u22651");
    EXPECT_EQ(FormatChangeCount(row, 1), u"0");
    EXPECT_EQ(FormatSizeKB(row, 0), u"2 KB");
    EXPECT_EQ(FormatSizeKB(row, 1), u"0 KB");
    row.results[0] = 0;
    EXPECT_FALSE(row.HasDifferences(false));
    EXPECT_TRUE(row.HasDifferences(true));
}

TEST(ResultRowTest, SummariesAreHeldOnlyWhenNotZeroAndCopiedWhole) {
    ResultRow row;
    engine::ChangeSummary zero;
    row.SetChangeSummary(1, zero);
    EXPECT_FALSE(row.summaries.IsHeld());
    EXPECT_EQ(row.summaries[1].lines[2][0], 0u);
    engine::ChangeSummary some;
    some.lines[2][1] = 5;
    row.SetChangeSummary(2, some);
    ASSERT_TRUE(row.summaries.IsHeld());
    ResultRow copy = row;
    copy.summaries.Mutable(2).lines[2][1] = 6;
    EXPECT_EQ(row.summaries[2].lines[2][1], 5u); // the copy holds its own
    EXPECT_FALSE(ResultRow::Equals(row, copy));
    copy.SetChangeSummary(2, some);
    EXPECT_TRUE(ResultRow::Equals(row, copy));
    // Held zeros equal none held.
    ResultRow plain;
    ResultRow zeros;
    zeros.summaries.Mutable(0) = zero;
    EXPECT_TRUE(ResultRow::Equals(plain, zeros));
    row.SetChangeSummary(2, zero);
    EXPECT_TRUE(ResultRow::Equals(row, plain));
}

TEST(ResultRowTest, OneBlockSummariesAreNotHeldAndReadBackWhole) {
    // What a size-and-time comparison gives every pair: one block of a state on both sides, no lines.
    auto oneBlock = [](int state) {
        engine::ChangeSummary summary;
        summary.blocks[state][0] = 1;
        summary.blocks[state][1] = 1;
        return summary;
    };
    ResultRow row;
    row.SetChangeSummary(0, oneBlock(engine::DiffConstants::Unchanged));
    row.SetChangeSummary(2, oneBlock(engine::DiffConstants::Changed));
    EXPECT_FALSE(row.summaries.IsHeld());
    for (int state = 0; state < 4; ++state) {
        for (int side = 0; side < 2; ++side) {
            EXPECT_EQ(row.summaries[0].blocks[state][side],
                      state == engine::DiffConstants::Unchanged ? 1u : 0u);
            EXPECT_EQ(row.summaries[1].blocks[state][side], 0u);
            EXPECT_EQ(row.summaries[2].blocks[state][side],
                      state == engine::DiffConstants::Changed ? 1u : 0u);
            EXPECT_EQ(row.summaries[0].lines[state][side], 0u);
        }
    }
    // Not one block: one side only, lines, two blocks, two states.
    engine::ChangeSummary oneSide;
    oneSide.blocks[engine::DiffConstants::Inserted][1] = 1;
    engine::ChangeSummary withLines = oneBlock(engine::DiffConstants::Unchanged);
    withLines.lines[engine::DiffConstants::Unchanged][0] = 3;
    engine::ChangeSummary twoBlocks;
    twoBlocks.blocks[engine::DiffConstants::Changed][0] = 2;
    twoBlocks.blocks[engine::DiffConstants::Changed][1] = 2;
    engine::ChangeSummary twoStates = oneBlock(engine::DiffConstants::Changed);
    twoStates.blocks[engine::DiffConstants::Removed][0] = 1;
    twoStates.blocks[engine::DiffConstants::Removed][1] = 1;
    for (const engine::ChangeSummary& other : {oneSide, withLines, twoBlocks, twoStates}) {
        ResultRow held = row;
        held.SetChangeSummary(1, other);
        ASSERT_TRUE(held.summaries.IsHeld());
        // The pairs kept as one block are carried into the held summaries.
        EXPECT_EQ(held.summaries[0].blocks[engine::DiffConstants::Unchanged][1], 1u);
        EXPECT_EQ(held.summaries[2].blocks[engine::DiffConstants::Changed][0], 1u);
        EXPECT_EQ(held.summaries[1].blocks[engine::DiffConstants::Changed][0],
                  other.blocks[engine::DiffConstants::Changed][0]);
        EXPECT_EQ(held.summaries[1].lines[engine::DiffConstants::Unchanged][0],
                  other.lines[engine::DiffConstants::Unchanged][0]);
        // A row held and one kept short compare by their values.
        held.SetChangeSummary(1, engine::ChangeSummary());
        EXPECT_TRUE(ResultRow::Equals(held, row));
    }
    // Stored and loaded, the short form comes back short and equal.
    std::vector<uint8_t> bytes;
    {
        ByteStream out(bytes, true);
        row.Serialize(out);
    }
    ResultRow loaded;
    ByteStream in(bytes, false);
    loaded.Serialize(in);
    EXPECT_FALSE(loaded.summaries.IsHeld());
    EXPECT_TRUE(ResultRow::Equals(loaded, row));
    // Copies keep the short form apart from their source.
    ResultRow copy = row;
    copy.SetChangeSummary(0, oneBlock(engine::DiffConstants::Removed));
    EXPECT_EQ(row.summaries[0].blocks[engine::DiffConstants::Unchanged][0], 1u);
    EXPECT_EQ(copy.summaries[0].blocks[engine::DiffConstants::Unchanged][0], 0u);
    EXPECT_EQ(copy.summaries[0].blocks[engine::DiffConstants::Removed][1], 1u);
    EXPECT_FALSE(ResultRow::Equals(row, copy));
    // Changed in place: the summary given out is the pair's own.
    copy.summaries.Mutable(2).lines[engine::DiffConstants::Changed][0] = 7;
    EXPECT_EQ(copy.summaries[2].blocks[engine::DiffConstants::Changed][0], 1u);
    EXPECT_EQ(copy.summaries[2].lines[engine::DiffConstants::Changed][0], 7u);
    EXPECT_EQ(copy.summaries[0].blocks[engine::DiffConstants::Removed][0], 1u);
    EXPECT_EQ(row.summaries[2].lines[engine::DiffConstants::Changed][0], 0u);
}

TEST(ResultRowTest, ErrorTextsAreHeldOnlyWhenNotEmpty) {
    ResultRow row;
    row.errorTexts.Set(1, u"");
    EXPECT_FALSE(row.errorTexts.IsHeld());
    EXPECT_EQ(row.errorTexts[1], u"");
    row.errorTexts.Set(2, u"Cannot read b");
    ASSERT_TRUE(row.errorTexts.IsHeld());
    EXPECT_EQ(row.errorTexts[2], u"Cannot read b");
    EXPECT_EQ(row.errorTexts[0], u"");
    ResultRow copy = row;
    copy.errorTexts.Mutable(2) += u" again";
    EXPECT_EQ(row.errorTexts[2], u"Cannot read b"); // the copy holds its own
    EXPECT_FALSE(ResultRow::Equals(row, copy));
    copy.errorTexts.Set(2, u"");
    ResultRow plain;
    EXPECT_TRUE(ResultRow::Equals(copy, plain)); // held empty texts equal none held
    // Stored and loaded, a row without texts stays without; one with a text gets it back.
    for (ResultRow* source : {&plain, &row}) {
        std::vector<uint8_t> bytes;
        {
            ByteStream out(bytes, true);
            source->Serialize(out);
        }
        ResultRow loaded;
        ByteStream in(bytes, false);
        loaded.Serialize(in);
        EXPECT_EQ(loaded.errorTexts.IsHeld(), source == &row);
        EXPECT_TRUE(ResultRow::Equals(loaded, *source));
    }
}

TEST(ResultRowTest, SizeAndLocalTime) {
    // 2021-01-02 13:45:30 UTC as a FILETIME count.
    const uint64_t time = 116444736000000000ull + 1609595130ull * 10000000ull;
    ResultRow row;
    row.SetItem(0, Item(u"a.txt", false, time, 3 * 1024 * 1024 + 1));
    row.SetItem(1, Item(u"a.txt", false, 0, 10));
    row.items[2].reservedTime = time; // a side without an item shows its second time
    EXPECT_EQ(FormatLocalFileTime(row, 0, "en_GB", u"Europe/Prague"), u"14:45:30 02/01/2021");
    EXPECT_EQ(FormatSizeAndTime(row, 0, "en_GB", u"UTC"), u"3,073 KB, 13:45:30 02/01/2021");
    EXPECT_EQ(FormatLocalFileTime(row, 1), u"");
    EXPECT_EQ(FormatSizeAndTime(row, 1), u"1 KB");
    EXPECT_EQ(FormatLocalFileTime(row, 2, "en_GB", u"UTC"), u"13:45:30 02/01/2021");
}

TEST(ResultTree, StoredResultsCarryNoPassword) {
    IndexedTree tree;
    auto* node = new ResultNode;
    FileSystemItemInfo item = Item(u"f.txt", false);
    item.ReplaceSegment(FileSystemItemInfo::Segment::Location, u"ftp://user:secret@host/dir");
    item.SetFullPath(u"ftp://user:secret@host/dir/f.txt");
    node->SetItem(0, item);
    // A member inside an archive on a server: the inner URL's password goes too, and the error quoting it.
    FileSystemItemInfo member = Item(u"inner.txt", false);
    member.ReplaceSegment(FileSystemItemInfo::Segment::Location, u"arc://ftp://joe:secret@host/x.zip");
    member.SetFullPath(u"arc://ftp://joe:secret@host/x.zip/inner.txt");
    node->SetItem(1, member);
    node->errorTexts.Set(1, u"Cannot read arc://ftp://joe:secret@host/x.zip/inner.txt: refused");
    tree.TakeOver(node);
    std::vector<uint8_t> bytes;
    {
        ByteStream out(bytes, true);
        tree.Serialize(out);
    }
    std::string text(bytes.begin(), bytes.end());
    std::u16string wide = u"secret";
    std::string secretUtf16(reinterpret_cast<const char*>(wide.data()), wide.size() * 2);
    EXPECT_EQ(text.find(secretUtf16), std::string::npos);
    EXPECT_EQ(text.find("secret"), std::string::npos);
    IndexedTree loaded;
    ByteStream in(bytes, false);
    loaded.Serialize(in);
    EXPECT_EQ(loaded.firstRoot->items[0].GetFullPath(), u"ftp://user@host/dir/f.txt");
    EXPECT_EQ(loaded.firstRoot->items[1].GetFullPath(), u"arc://ftp://joe@host/x.zip/inner.txt");
    EXPECT_EQ(loaded.firstRoot->items[1].GetLocation(), u"arc://ftp://joe@host/x.zip");
    EXPECT_EQ(loaded.firstRoot->errorTexts[1], u"Cannot read arc://ftp://joe@host/x.zip/inner.txt: refused");
    EXPECT_EQ(tree.firstRoot->items[0].GetFullPath(), u"ftp://user:secret@host/dir/f.txt");
}
