// Which rows of a folder comparison are shown, and which rows the bulk selections and the select dialog pick.
#pragma once

#include "folderscan/FilterSchemes.h"
#include "folderscan/FolderFilter.h"
#include "folderscan/ResultTree.h"

#include <array>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

// The folder list's visibility rule and its row pickers, free of any window: a hidden folder hides what it
// holds, then rows the user hid by name, rows the scan excluded, unchanged files, the folder filter and the
// visibility filter's words decide; the same category bits pick rows for the select dialog, and the bulk
// selections (all files, changed, inserted, removed) walk the shown rows in tree order.

namespace ondrix::konfa {

// Why a row is hidden (Shown: it is not).
enum class VisibilityResult : uint32_t { Shown = 0, Filtered = 1, HiddenByUser = 2, Excluded = 3 };

// The category bits of the visibility filter's words and the select dialog's criteria.
namespace rowcategory {
inline constexpr uint32_t kAbsent = 0x001;
inline constexpr uint32_t kOnlyHereFile = 0x002;
inline constexpr uint32_t kOnlyOtherFile = 0x004;
inline constexpr uint32_t kPairChanged = 0x008;
inline constexpr uint32_t kPairUnchanged = 0x010;
inline constexpr uint32_t kFile = 0x020;
inline constexpr uint32_t kFolder = 0x040;
inline constexpr uint32_t kNewest = 0x080;
inline constexpr uint32_t kMerged = 0x100;
inline constexpr uint32_t kOnlyHereFolder = 0x200;
inline constexpr uint32_t kOnlyOtherFolder = 0x400;
// The bits of rows found on one side only, which Show Inserted and Removed toggles.
inline constexpr uint32_t kOneSided = 0x606;
} // namespace rowcategory

// The bookmark flag of a row merged into its neighbour.
inline constexpr uint8_t kMergedBookmark = 0x40;

// Whether a visibility filter word (0 first side, 1 second, 2 third; the third only three-way) hides the row.
bool VisibilityWordHides(const ResultNode& row, int word, uint32_t bits, bool threeWay);

// Whether the row matches one side's select-dialog word.
bool SelectCriteriaMatches(const ResultNode& row, int side, uint32_t word, bool threeWay);

// The select dialog's choice: the view's three-way flag and one word per side.
struct SelectCriteria {
    bool threeWay = false;
    std::array<uint32_t, 3> words{0, 0, 0};
    // The row matches side 0's word, or side 1's, or side 2's.
    bool Matches(const ResultNode& row) const;
};

// The settings and document state the rule reads.
struct VisibilityRule {
    bool threeWay = false;
    bool showUnchanged = true;
    // The visibility filter's words of the view's kind (third 0 in a two-way view).
    std::array<uint32_t, 3> words{0, 0, 0};
    // Row keys (ResultNode::GetRelativePath) the user hid; null for none.
    const std::set<std::u16string>* hidden = nullptr;
    // The folder filter schemes; null or empty for none.
    const std::vector<engine::PatternsScheme>* schemes = nullptr;
    FolderFilterList::SeparatorSource separatorsOf = FolderFilterList::RegistrySeparators;

    // The result of the node's own row (its parents not asked).
    VisibilityResult EvaluateOwn(const ResultNode& node, const std::u16string& relativePath) const;
    // The result of the node: a hidden parent's result first, then the node's own.
    VisibilityResult Evaluate(const ResultNode& node) const;
};

// Applies the rule to every node of the tree (below `under` only, when given), in tree order, inside one
// update bracket of the tree: shown-though-hidden (0x04, with showHidden) and hidden-by-filter (0x08)
// marks, the shown bit through IndexedTree::SetShown. `becameShown` hears of each node the rule showed that
// has differences, so that its folders can be opened; `hiding` of each node before it is hidden.
struct VisibilityChanges {
    size_t shown = 0;
    size_t hidden = 0;
};
VisibilityChanges ApplyVisibilityRule(IndexedTree& tree, const VisibilityRule& rule, bool showHidden,
                                      const ResultNode* under, const std::function<void(ResultNode*)>& hiding,
                                      const std::function<void(ResultNode*)>& becameShown);

// The same for the given nodes and what is below them (rows a comparison has just finished).
VisibilityChanges ApplyVisibilityRuleToRows(IndexedTree& tree, const VisibilityRule& rule, bool showHidden,
                                            const std::vector<ResultNode*>& nodes,
                                            const std::function<void(ResultNode*)>& hiding);

// The rule applied first to what can be a row now (the top level and, inside open folders, their
// children) and to what lies inside closed folders later, some nodes at a time: each node ends as
// `ApplyVisibilityRule` leaves it, and a node the rule hides is never shown meanwhile (a node waiting for
// the rule is not shown). The rule's hidden keys and schemes are copied.
class SlicedVisibilityRule {
public:
    SlicedVisibilityRule(IndexedTree& tree, const VisibilityRule& rule, bool showHidden,
                         std::function<void(ResultNode*)> hiding);
    // Applies the rule to what can be a row now.
    VisibilityChanges Start();
    // Applies it to about `budget` more nodes; true when no node is left waiting.
    bool Continue(size_t budget);
    bool IsDone() const { return m_waiting.empty(); }

    // Sibling nodes waiting for the rule, their parent's result and key.
    struct Waiting {
        ResultNode* first;
        VisibilityResult parentResult;
        std::u16string parentPath;
    };

private:
    IndexedTree& m_tree;
    VisibilityRule m_rule;
    std::set<std::u16string> m_hidden;
    std::vector<engine::PatternsScheme> m_schemes;
    bool m_showHidden;
    std::function<void(ResultNode*)> m_hiding;
    std::vector<Waiting> m_waiting;
};

// The nodes the bulk selections pick, in tree order over shown nodes (collapsed folders searched too).
enum class BulkSelection { AllFiles, Changed, Inserted, Removed };
std::vector<ResultNode*> PickRows(const IndexedTree& tree, BulkSelection kind, bool threeWay);
std::vector<ResultNode*> PickRows(const IndexedTree& tree, const SelectCriteria& criteria);

// The shown file rows of the tree, collapsed folders included: what Invert Selection turns over.
std::vector<ResultNode*> ShownFileRows(const IndexedTree& tree);

// The empty folders (no shown file row or excluded file row below them), inner ones first.
std::vector<ResultNode*> EmptyFolders(IndexedTree& tree);

// Ranks the modification times of every file row again (the newest file of a row is kind 3).
void RankAllModificationTimes(IndexedTree& tree, int32_t toleranceMs, bool ignoreWholeHours);

// Show Inserted and Removed: the words after the toggle (clears the one-sided bits when any is set, sets them
// otherwise), and whether the command shows as checked.
std::array<uint32_t, 3> ToggleOneSidedWords(const std::array<uint32_t, 3>& words, bool threeWay);
bool ShowsOneSidedRows(const std::array<uint32_t, 3>& words);

} // namespace ondrix::konfa
