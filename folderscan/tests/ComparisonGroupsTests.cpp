// Tests of grouping selected folder rows into the file comparisons they open.
#include "folderscan/ComparisonGroups.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>

using namespace ondrix::konfa;
using ondrix::base::FileSystemItemInfo;

namespace {

// Checks how selected rows become file comparisons, on rows built in memory without creating a
// file. Small helpers make the nodes, with paths that tell their sides apart. The tests hand raw
// pointers to these nodes to the collecting functions, with a callback that says which are
// selected, and compare the groups, paths and kinds that come back, and the side FindLargeSide
// picks, with the expected ones. The test keeps the nodes, which must outlive the groups pointing
// to them.
FileSystemItemInfo Item(const std::u16string& path, bool folder, uint64_t size = 0) {
    FileSystemItemInfo item;
    item.ReplaceSegment(FileSystemItemInfo::Segment::Basename, path.substr(path.rfind(u'/') + 1));
    item.SetFullPath(path);
    item.attributes = folder ? kAttributeDirectory : 0x80;
    item.size = size;
    return item;
}

// A row from a pattern per side: '-' absent, 'f' a file, 'd' a folder.
std::unique_ptr<ResultNode> Row(const char* name, const char* sides, uint64_t size = 0) {
    auto node = std::make_unique<ResultNode>();
    // The pattern must hold at least three characters, one for each side. With the name "r", "-f-"
    // sets only side 1, to the file /s1/r; the skipped sides keep their default item.
    for (int side = 0; side < 3; ++side) {
        const char kind = sides[side];
        if (kind == '-') {
            continue;
        }
        std::u16string path = u"/s" + std::u16string(1, static_cast<char16_t>(u'0' + side)) + u"/";
        for (const char* c = name; *c; ++c) {
            path += static_cast<char16_t>(*c);
        }
        node->SetItem(side, Item(path, kind == 'd', size));
    }
    return node;
}

// The indexes in groups count the whole rows list, folder and unselected rows included: {0, 2} for
// "f--", "x-f-", "-f-" passes over row 1.
struct GroupCase {
    const char* name;
    std::vector<const char*> rows; // side patterns, all selected unless lower-case 'x' leads
    // Each group: the indexes of its rows.
    std::vector<std::vector<int>> groups;
};

TEST(ComparisonGroupsTest, GroupsSelectedRowsAsTheyFit) {
    const GroupCase cases[] = {
        {"left then right join", {"f--", "-f-"}, {{0, 1}}},
        {"left, left, right: second left opens alone", {"f--", "f--", "-f-"}, {{0}, {1}, {2}}},
        {"both sides present never takes a side", {"ff-", "-f-", "f--"}, {{0}, {1}, {2}}},
        {"a full row ends a building group", {"f--", "ff-", "-f-"}, {{0}, {1}, {2}}},
        {"folders are ignored", {"dd-", "d--", "-d-"}, {}},
        {"a folder between halves is passed over", {"f--", "dd-", "-f-"}, {{0, 2}}},
        {"three single sides make one triple", {"--f", "f--", "-f-"}, {{0, 1, 2}}},
        {"unselected rows take no part", {"f--", "x-f-", "-f-"}, {{0, 2}}},
        {"nothing selected", {"xff-"}, {}},
    };
    for (const GroupCase& c : cases) {
        std::vector<std::unique_ptr<ResultNode>> owned;
        // These pointers stay good while owned grows, since a growing vector moves the unique_ptrs
        // and leaves the nodes where they are.
        std::vector<ResultNode*> rows;
        std::vector<bool> selected;
        for (const char* pattern : c.rows) {
            const bool off = pattern[0] == 'x';
            owned.push_back(Row("r", off ? pattern + 1 : pattern));
            rows.push_back(owned.back().get());
            selected.push_back(!off);
        }
        const auto groups = CollectComparisonGroups(rows, [&](const ResultNode* node) {
            for (size_t i = 0; i < rows.size(); ++i) {
                if (rows[i] == node) {
                    // Reading a vector<bool> that is not const gives a proxy object, so the cast
                    // is needed for both returns of the lambda to deduce bool.
                    return static_cast<bool>(selected[i]);
                }
            }
            return false;
        });
        ASSERT_EQ(groups.size(), c.groups.size()) << c.name;
        for (size_t g = 0; g < groups.size(); ++g) {
            ASSERT_EQ(groups[g].nodes.size(), c.groups[g].size()) << c.name << " group " << g;
            for (size_t n = 0; n < groups[g].nodes.size(); ++n) {
                EXPECT_EQ(groups[g].nodes[n], rows[static_cast<size_t>(c.groups[g][n])]) << c.name;
            }
        }
    }
}

// The two rows differ in folder and name and still share one group, because each fills a side the
// other lacks. The third side, which neither fills, must give an empty path and the absent kind.
TEST(ComparisonGroupsTest, ComplementaryRowsGiveEachSideItsOwnFile) {
    auto left = std::make_unique<ResultNode>();
    left->SetItem(0, Item(u"/a/old.txt", false));
    auto right = std::make_unique<ResultNode>();
    right->SetItem(1, Item(u"/b/new.txt", false));
    const auto groups =
        CollectComparisonGroups({left.get(), right.get()}, [](const ResultNode*) { return true; });
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].GetPath(0), u"/a/old.txt");
    EXPECT_EQ(groups[0].GetPath(1), u"/b/new.txt");
    EXPECT_EQ(groups[0].GetPath(2), u"");
    EXPECT_EQ(groups[0].kinds[0], kKindFile);
    EXPECT_EQ(groups[0].kinds[2], kKindAbsent);
}

TEST(ComparisonGroupsTest, LargeSideIsTheFirstAboveTheThreshold) {
    struct Case {
        int64_t thresholdKiB;
        uint64_t size;
        int expected;
    };
    // Both sides get the same size, so a hit is reported for side 0. The threshold counts KiB: 512
    // means 524288 bytes, and 4194304 comes to 4294967296 bytes, which 32-bit arithmetic would
    // turn into 0, making the 1 MiB file count as large.
    const Case cases[] = {
        {512, 512 * 1024, -1},     // equal is not above
        {512, 512 * 1024 + 1, 0},  // one byte more asks
        {0, 1, 0},                 // zero asks for every non-empty file
        {0, 0, -1},                // an empty file never asks
        {4194304, 5ull << 30, 0},  // 4 GiB threshold against a 5 GiB file
        {4194304, 1ull << 20, -1}, // and not for a small one: no 32-bit wrap to zero
    };
    for (const Case& c : cases) {
        auto row = Row("big", "ff-", c.size);
        const auto groups = CollectComparisonGroups({row.get()}, [](const ResultNode*) { return true; });
        ASSERT_EQ(groups.size(), 1u);
        EXPECT_EQ(FindLargeSide(groups[0], c.thresholdKiB), c.expected)
            << c.thresholdKiB << " KiB, " << c.size << " bytes";
    }
    auto second = Row("two", "ff-");
    // Only side 1 grows, to 10240 bytes against a limit of 1024, while side 0 stays empty: the
    // search must go on past a side that is small enough.
    second->items[1].size = 10 * 1024;
    const auto groups = CollectComparisonGroups({second.get()}, [](const ResultNode*) { return true; });
    EXPECT_EQ(FindLargeSide(groups[0], 1), 1);
}

// Printing the selection prints one comparison a row: single-sided rows are not paired up, folder rows and
// unselected rows give none, and each entry holds the row's own paths with an absent side empty.
TEST(ComparisonGroupsTest, RowComparisonsAreOneForEachSelectedFileRow) {
    const struct {
        const char* pattern; // as Row's, unselected when 'x' leads
        std::array<const char16_t*, 3> paths;
    } rows[] = {
        {"ff-", {u"/s0/r0", u"/s1/r0", u""}},
        {"f--", {u"/s0/r1", u"", u""}},
        {"-f-", {u"", u"/s1/r2", u""}},
        {"dd-", {}},
        {"xff-", {}},
        {"fd-", {}},
        {"fff", {u"/s0/r6", u"/s1/r6", u"/s2/r6"}},
    };
    std::vector<std::unique_ptr<ResultNode>> owned;
    std::vector<ResultNode*> displayed;
    std::vector<const ResultNode*> chosen;
    std::vector<std::array<std::u16string, 3>> expected;
    for (size_t i = 0; i < std::size(rows); ++i) {
        const bool off = rows[i].pattern[0] == 'x';
        const std::string name = "r" + std::to_string(i);
        owned.push_back(Row(name.c_str(), rows[i].pattern + (off ? 1 : 0)));
        displayed.push_back(owned.back().get());
        if (!off) {
            chosen.push_back(owned.back().get());
        }
        // An empty {} leaves the path pointers null, which marks a row that gives no comparison.
        // An absent side is the non-null u"" instead, so "-f-" still adds an entry.
        if (rows[i].paths[0] != nullptr) {
            expected.push_back({rows[i].paths[0], rows[i].paths[1], rows[i].paths[2]});
        }
    }
    const auto comparisons = CollectRowComparisons(displayed, [&](const ResultNode* node) {
        return std::find(chosen.begin(), chosen.end(), node) != chosen.end();
    });
    EXPECT_EQ(comparisons, expected);
}

} // namespace
