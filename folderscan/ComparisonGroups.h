// Groups the selected file rows of a folder comparison into the file comparisons they open.
#pragma once

#include "folderscan/ResultTree.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

// Groups the selected file rows of a folder comparison into the comparisons they open: a row with both
// sides present opens alone, while single-sided rows join following rows that supply the missing sides
// (a file present only on the left and one present only on the right open one comparison).

namespace ondrix::konfa {

// One comparison to open: each side's entry and kind (0 absent, 1 folder, 2 file) and the rows it came
// from, in display order.
struct ComparisonGroup {
    std::array<base::FileSystemItemInfo, 3> items;
    std::array<int32_t, 3> kinds{};
    std::vector<ResultNode*> nodes;

    // The full path of the side; empty for an absent side.
    std::u16string GetPath(int side) const;
};

// The side kind of an entry by its attributes: -1 absent, a folder, anything else a file.
int32_t SideKindOf(const base::FileSystemItemInfo& item);

// The groups of the rows, visited in display order; a row takes part when the predicate selects it and
// none of its sides is a folder.
std::vector<ComparisonGroup> CollectComparisonGroups(const std::vector<ResultNode*>& displayedRows,
                                                     const std::function<bool(const ResultNode*)>& selected);

// The sides' full paths of each row the predicate selects and none of whose sides is a folder, one entry a
// row in display order (an absent side gives an empty path): the comparisons that printing the selection
// prints one after another.
std::vector<std::array<std::u16string, 3>>
CollectRowComparisons(const std::vector<ResultNode*>& displayedRows,
                      const std::function<bool(const ResultNode*)>& selected);

// The first present non-folder side of the group whose size is above the threshold (KiB), or -1.
int FindLargeSide(const ComparisonGroup& group, int64_t thresholdKiB);

} // namespace ondrix::konfa
