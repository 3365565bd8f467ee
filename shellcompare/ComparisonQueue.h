// The file managers' comparison queue and menu: at most two paths, shared by every window and file
// manager of the session.
#pragma once

#include <string>
#include <vector>

namespace shellcompare {

// The queue lives in one file under the user's runtime folder, read and written under flock, so a path
// queued in one file manager window is compared from another. Paths are stored whole and as their bytes.
class ComparisonQueue {
public:
    // `folder` holds the queue file; it is made (mode 0700) when missing.
    explicit ComparisonQueue(std::string folder);
    static std::string DefaultFolder();

    std::vector<std::string> Read() const;
    // Appends paths while fewer than two are queued; the rest are dropped.
    void Append(const std::vector<std::string>& paths);
    void Clear();
    // The queued paths, the queue emptied in the same lock.
    std::vector<std::string> Take();

private:
    template <typename Change> std::vector<std::string> Locked(bool write, Change change) const;
    std::string m_folder;
};

inline constexpr size_t kQueueLimit = 2;

struct MenuItem {
    std::string verb;
    std::string label;
    std::string tip;
    bool sensitive = true;
};

// The items the file manager shows for a selection: none for an empty selection or when the setting
// "shellcompare" is 0; compare (with " (+ N in queue)"), queue (greyed at two queued), clear (only while
// something is queued).
std::vector<MenuItem> BuildMenu(size_t selected, size_t queued, bool enabled);

// The comparison's items: the queued paths first, then the selection, at most three; one item is compared
// with itself.
std::vector<std::string> ComparisonItems(const std::vector<std::string>& queued,
                                         const std::vector<std::string>& selection);

// The selection as konfa gets it: absolute, and only the items that exist.
std::vector<std::string> ResolveSelection(const std::vector<std::string>& paths);

} // namespace shellcompare
