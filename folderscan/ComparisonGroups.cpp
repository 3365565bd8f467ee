// Groups the selected file rows of a folder comparison into the file comparisons they open.
#include "folderscan/ComparisonGroups.h"

namespace ondrix::konfa {

// Turns the displayed rows of a folder comparison into the comparisons to open, and tells which
// path a side has and which side is large. An entry's attributes are first reduced to a side kind,
// and the grouping goes by that kind. Grouping is one pass with a single open group, which takes
// rows while their present sides fill its gaps; the listing by row keeps rows apart. A group holds
// plain pointers to its rows, so the rows must live as long as those are used.
std::u16string ComparisonGroup::GetPath(int side) const {
    if (kinds[static_cast<size_t>(side)] == kKindAbsent) {
        return {};
    }
    return items[static_cast<size_t>(side)].GetFullPath();
}

int32_t SideKindOf(const base::FileSystemItemInfo& item) {
    // The absent value -1 has every bit set, the directory bit included, so testing that bit first
    // would turn an absent side into a folder.
    if (item.attributes == -1) {
        return kKindAbsent;
    }
    return (item.attributes & kAttributeDirectory) != 0 ? kKindFolder : kKindFile;
}

std::vector<ComparisonGroup> CollectComparisonGroups(const std::vector<ResultNode*>& displayedRows,
                                                     const std::function<bool(const ResultNode*)>& selected) {
    std::vector<ComparisonGroup> groups;
    ComparisonGroup building;
    for (ResultNode* row : displayedRows) {
        std::array<int32_t, 3> kinds{};
        bool folder = false;
        for (size_t side = 0; side < 3; ++side) {
            kinds[side] = SideKindOf(row->items[side]);
            folder = folder || kinds[side] == kKindFolder;
        }
        if (folder || !selected(row)) {
            continue;
        }
        bool fits = true;
        for (size_t side = 0; side < 3; ++side) {
            // A side clashes only when the row and the open group both have it: a left-only row
            // and then a right-only row share a group, but another left-only row clashes on side
            // 0.
            fits = fits && !(kinds[side] != kKindAbsent && building.kinds[side] != kKindAbsent);
        }
        if (fits) {
            for (size_t side = 0; side < 3; ++side) {
                if (kinds[side] != kKindAbsent) {
                    building.items[side] = row->items[side];
                    building.kinds[side] = kinds[side];
                }
            }
            building.nodes.push_back(row);
            continue;
        }
        if (!building.nodes.empty()) {
            groups.push_back(std::move(building));
        }
        // The move leaves the kinds array as it was, so without this reset the finished group's
        // sides would still count as taken.
        building = ComparisonGroup{};
        // The clashing row is closed as a group of its own at once; the next row meets an empty
        // group.
        ComparisonGroup alone;
        for (size_t side = 0; side < 3; ++side) {
            if (kinds[side] != kKindAbsent) {
                alone.items[side] = row->items[side];
                alone.kinds[side] = kinds[side];
            }
        }
        alone.nodes.push_back(row);
        groups.push_back(std::move(alone));
    }
    if (!building.nodes.empty()) {
        groups.push_back(std::move(building));
    }
    return groups;
}

std::vector<std::array<std::u16string, 3>>
CollectRowComparisons(const std::vector<ResultNode*>& displayedRows,
                      const std::function<bool(const ResultNode*)>& selected) {
    std::vector<std::array<std::u16string, 3>> comparisons;
    for (ResultNode* row : displayedRows) {
        bool folder = false;
        for (const base::FileSystemItemInfo& item : row->items) {
            folder = folder || SideKindOf(item) == kKindFolder;
        }
        if (folder || !selected(row)) {
            continue;
        }
        std::array<std::u16string, 3>& paths = comparisons.emplace_back();
        for (size_t side = 0; side < 3; ++side) {
            if (SideKindOf(row->items[side]) != kKindAbsent) {
                paths[side] = row->items[side].GetFullPath();
            }
        }
    }
    return comparisons;
}

int FindLargeSide(const ComparisonGroup& group, int64_t thresholdKiB) {
    // Computed in 64 bits: a threshold of 4,194,304 KiB must not wrap to zero.
    const uint64_t limit = static_cast<uint64_t>(thresholdKiB < 0 ? 0 : thresholdKiB) * 1024u;
    for (int side = 0; side < 3; ++side) {
        const base::FileSystemItemInfo& item = group.items[static_cast<size_t>(side)];
        if (group.kinds[static_cast<size_t>(side)] == kKindAbsent ||
            (item.attributes != -1 && (item.attributes & kAttributeDirectory) != 0)) {
            continue;
        }
        // The limit itself still passes: with a threshold of 1, a file of 1024 bytes is skipped
        // and one of 1025 is reported.
        if (item.size > limit) {
            return side;
        }
    }
    return -1;
}

} // namespace ondrix::konfa
