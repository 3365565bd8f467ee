// The results of a folder comparison.
#pragma once

#include "engine/ChangeSummary.h"
#include "engine/text/LineStore.h"
#include "foundation/FileSystemItemInfo.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// The results of a folder comparison: one row per name found on any side, kept as a tree of nodes with
// a row index of the visible ones, and the tree's structural operations and stored record.

namespace ondrix::base {
class ByteStream;
}

namespace ondrix::konfa {

// Pair result codes of a row.
enum : int64_t {
    kPairFailed = -1,
    kPairFiltered = -2,
    kPairNotCompared = -3,
    kPairDiffersUncounted = -4,
};

// Side kinds of a row.
enum : int32_t { kKindAbsent = 0, kKindFolder = 1, kKindFile = 2, kKindNewestFile = 3 };

// Attribute bits read from items.
inline constexpr int32_t kAttributeDirectory = 0x10;
inline constexpr int32_t kAttributeReparsePoint = 0x400;
inline constexpr int32_t kAttributeSystem = 0x4;

// One FILETIME hour.
inline constexpr uint64_t kFileTimeHour = 36000000000ull;

// Whether two modification times count as equal: within the tolerance, or (with the whole-hours rule)
// at most 13 whole hours apart and within the tolerance inside the hour. The pair comparison and the
// newest-file ranking both use it, so a pair shown "same time" is never ranked newer on one side.
bool ModificationTimesEqual(uint64_t a, uint64_t b, int32_t toleranceMs, bool ignoreWholeHours);

// The change summaries of a row's three pairs, held only once one of them is more than one block of a
// state on both sides without lines: most rows have no other (folders and one-sided files have none,
// pairs settled by size and time one block each) and a tree may hold millions of rows.
class PairSummaries {
public:
    PairSummaries() = default;
    PairSummaries(const PairSummaries& other);
    PairSummaries& operator=(const PairSummaries& other);
    PairSummaries(PairSummaries&&) noexcept = default;
    PairSummaries& operator=(PairSummaries&&) noexcept = default;

    // The pair's summary; all zero when none is held.
    const engine::ChangeSummary& operator[](size_t pair) const;
    // The pair's summary to change (all three are made on first use).
    engine::ChangeSummary& Mutable(size_t pair);
    // Replaces the pair's summary; an all-zero one, or one block of a state on both sides without
    // lines, makes nothing where nothing is held.
    void Set(size_t pair, const engine::ChangeSummary& summary);
    bool IsHeld() const { return m_summaries != nullptr; }

private:
    // Per pair while nothing is held: 0 for all zero, else 1 + the state of its one block on both sides.
    using Blocks = std::array<uint8_t, 3>;

    std::unique_ptr<std::array<engine::ChangeSummary, 3>> m_summaries;
    Blocks m_oneBlock{};
};

// The error texts of a row's three pairs, held only once one of them is not empty: most rows have none.
class PairErrorTexts {
public:
    PairErrorTexts() = default;
    PairErrorTexts(const PairErrorTexts& other);
    PairErrorTexts& operator=(const PairErrorTexts& other);
    PairErrorTexts(PairErrorTexts&&) noexcept = default;
    PairErrorTexts& operator=(PairErrorTexts&&) noexcept = default;

    // The pair's text; empty when none is held.
    const std::u16string& operator[](size_t pair) const;
    // The pair's text to change (all three are made on first use).
    std::u16string& Mutable(size_t pair);
    // Replaces the pair's text; an empty one makes nothing where nothing is held.
    void Set(size_t pair, std::u16string text);
    bool IsHeld() const { return m_texts != nullptr; }

private:
    std::unique_ptr<std::array<std::u16string, 3>> m_texts;
};

class ResultRow {
public:
    ResultRow() = default;

    void SetItem(int side, const base::FileSystemItemInfo& item);
    void SetItem(int side, base::FileSystemItemInfo&& item);
    void SetChangeSummary(int pair, const engine::ChangeSummary& summary) { summaries.Set(pair, summary); }
    void Serialize(base::ByteStream& archive);

    bool HasItem(int side) const { return items[side].attributes != -1; }
    bool IsFolderSide(int side) const { return kinds[side] == kKindFolder; }
    bool HasFolderSide() const;
    bool HasAnySide() const { return kinds[0] != 0 || kinds[1] != 0 || kinds[2] != 0; }
    // No side is a folder.
    bool IsFileRow() const { return !HasFolderSide(); }
    static bool PairDiffers(int64_t result) { return result > 0 || result == kPairDiffersUncounted; }

    bool IsLink(int side) const;
    bool MatchesState(int state) const;
    bool IsPairUnchanged(int selector, bool threeWay) const;
    bool IsPairChanged(int selector, bool threeWay) const;
    bool TestSideFlags(int selector, bool threeWay) const;
    bool HasDifferences(bool threeWay) const;
    // Kind 3 for the newest present file(s) when not all present files are equally new.
    void RankModificationTimes(int32_t toleranceMs, bool ignoreWholeHours);

    // True when every field a comparison can change is equal.
    static bool Equals(const ResultRow& a, const ResultRow& b);

    std::array<base::FileSystemItemInfo, 3> items;
    std::array<int32_t, 3> kinds{};
    std::array<int64_t, 3> results{};
    std::array<uint64_t, 3> lineCounts{};
    PairSummaries summaries;
    PairErrorTexts errorTexts;
};

std::u16string FormatChangeCount(const ResultRow& row, int pair);
std::u16string FormatSizeKB(const ResultRow& row, int side);
// The side's modification time (for a side without an item, its second time) as local time and date;
// empty for no time. localeName and timeZoneId null: the user's locale and the system's time zone.
std::u16string FormatLocalFileTime(const ResultRow& row, int side, const char* localeName = nullptr,
                                   const char16_t* timeZoneId = nullptr);
// FormatSizeKB, then ", " and the time when there is one.
std::u16string FormatSizeAndTime(const ResultRow& row, int side, const char* localeName = nullptr,
                                 const char16_t* timeZoneId = nullptr);

class Selectable {
public:
    virtual ~Selectable() = default;
};

uint32_t NextResultNodeId();

class IndexedTree;

class ResultNode : public ResultRow, public Selectable, public engine::Bookmark {
public:
    enum : uint8_t { kShown = 1, kExpanded = 2, kViewMarks = 0x0C, kStoredFlags = 0x0F };

    ResultNode();
    ~ResultNode() override;
    ResultNode(const ResultNode&) = delete;
    ResultNode& operator=(const ResultNode&) = delete;

    ResultRow& Row() { return *this; }
    const ResultRow& Row() const { return *this; }

    bool IsShown() const;
    bool IsExpanded() const { return (flags & kExpanded) != 0; }
    ResultNode* Next(bool shownOnly, int mode) const;
    ResultNode* Previous(bool shownOnly, int mode) const;
    size_t CountDescendants(bool shownOnly, int mode) const;
    std::u16string GetRelativePath() const;
    // The node's path below the compared folder on the first side (from `side`, wrapping) that holds it.
    // A node on no side gives an empty path.
    void GetItemUrl(std::u16string& out, const std::u16string& rootUrl, int side) const;
    // The URL the node's item has, or would have, on the side; `append` joins a name to a URL as the
    // side's file system does.
    template <class Append>
    void GetSideUrl(std::u16string& out, const std::u16string& fallbackRootUrl, int side,
                    Append&& append) const;
    void SerializeState(base::ByteStream& archive);

    ResultNode* next = nullptr;
    ResultNode* previous = nullptr;
    ResultNode* parent = nullptr;
    ResultNode* firstChild = nullptr;
    uint32_t id = 0;
    // The row number the tree last gave this node; `IndexedTree::RowIndexOf` tells the current one.
    int32_t rowIndexHint = 0;
    uint8_t flags = 0;
};

template <class Append>
void ResultNode::GetSideUrl(std::u16string& out, const std::u16string& fallbackRootUrl, int side,
                            Append&& append) const {
    std::vector<std::u16string> names;
    std::u16string base = fallbackRootUrl;
    for (const ResultNode* node = this; node; node = node->parent) {
        if (node->items[side].attributes != -1) {
            base = node->items[side].GetFullPath();
            break;
        }
        for (int step = 1; step <= 2; ++step) {
            const base::FileSystemItemInfo& other = node->items[(side + step) % 3];
            if (other.attributes != -1) {
                names.push_back(other.GetRawBasename());
                break;
            }
        }
    }
    out = base;
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
        out = append(out, *name);
    }
}

// The listener of a tree (the folder list).
class IndexedTreeEvents {
public:
    virtual ~IndexedTreeEvents() = default;
    virtual void OnRemovingNode(ResultNode* node) = 0;
    virtual void OnTreeChanged() = 0;
    virtual void OnRemovingChildren(ResultNode* node) = 0;
    virtual void OnChildrenChanged() = 0;
};

// True when row a goes before row b under the sort key; key 0 is the scan's order (folders first, then names
// in any letter case, names that differ only in case by their exact text).
bool CompareResultRows(int32_t sortKey, const ResultRow& a, const ResultRow& b);

class IndexedTree {
public:
    // Saved trees deeper than this are refused.
    static constexpr int kMaxStoredDepth = 512;

    explicit IndexedTree(IndexedTreeEvents* events = nullptr);
    ~IndexedTree();
    IndexedTree(const IndexedTree&) = delete;
    IndexedTree& operator=(const IndexedTree&) = delete;

    bool LockUpdates(bool lock);

    static void DeleteChain(ResultNode*& first);
    void RegisterNodeIds(ResultNode* first);
    void UnregisterDescendantIds(ResultNode* node);
    void InsertNodes(ResultNode* parent, ResultNode* node);
    void InsertNodesAfter(ResultNode* sibling, ResultNode* node);
    void RemoveNode(ResultNode*& node);
    void ReplaceChildren(ResultNode* node, ResultNode*& newFirstChild);
    void SetExpanded(ResultNode* node, bool expand);
    void SetShown(ResultNode* node, bool shown);
    void Clear();
    void TakeOver(ResultNode*& first);
    static void CloneChildren(ResultNode*& firstCopy, ResultNode* parent, const ResultNode* source);
    void SortChildren(int32_t sortKey, ResultNode* first);
    bool CollectEmptyFolders(ResultNode* first, std::vector<ResultNode*>& list);
    void Serialize(base::ByteStream& archive);

    ResultNode* FindNode(uint32_t id) const;
    size_t NodeCount() const { return nodesById.size(); }
    // The number of a shown row (its place in `rows`). Rows below a folder opened or closed are
    // numbered again only when asked for, from the first one not yet numbered down to the one asked
    // for. A node that is not a row keeps the number it last had.
    int32_t RowIndexOf(const ResultNode* node);

    ResultNode* firstRoot = nullptr;
    std::vector<ResultNode*> rows;
    // Every node of the tree by its id (a hash: a tree may hold millions of rows).
    std::unordered_map<uint32_t, ResultNode*> nodesById;
    uint32_t lockCount = 0;
    uint32_t generation = 1;
    IndexedTreeEvents* events = nullptr;

private:
    void RebuildRowIndex();
    void NumberRowsUpTo(const ResultNode* node);
    void SpliceChildRows(ResultNode* node, bool expanded);
    bool IsVisible(const ResultNode* node) const;
    void StoreChain(base::ByteStream& archive, ResultNode* first);
    ResultNode* LoadChain(base::ByteStream& archive, ResultNode* parent, int depth);

    // rows[i]->rowIndexHint == i for every i below this.
    size_t numberedRows = 0;
};

} // namespace ondrix::konfa
