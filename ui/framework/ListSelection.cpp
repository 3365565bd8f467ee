// The selection of a list of rows.
#include "ui/framework/ListSelection.h"

#include <algorithm>

namespace ondrix::konfa {

// Keeps committed rows in a set and a gesture's tentative states in a map beside it. The queries
// differ in which of the two they consult, and committing folds the map into the set.
void CListSelection::Clear() {
    m_selected.clear();
    m_pending.clear();
}

void CListSelection::DiscardPending() {
    m_pending.clear();
}

void CListSelection::CommitPending() {
    // An entry holding false is a real change that deselects its row; rows without an entry keep
    // their committed state.
    for (const auto& [item, selected] : m_pending) {
        if (selected)
            m_selected.insert(item);
        else
            m_selected.erase(item);
    }
    m_pending.clear();
}

void CListSelection::Remove(const void* item) {
    m_selected.erase(item);
    m_pending.erase(item);
}

bool CListSelection::HasSelection() const {
    return !m_selected.empty() ||
           std::any_of(m_pending.begin(), m_pending.end(), [](const auto& entry) { return entry.second; });
}

bool CListSelection::IsSelected(const void* item) const {
    return m_selected.count(item) != 0;
}

bool CListSelection::IsEffectivelySelected(const void* item) const {
    auto found = m_pending.find(item);
    // A pending entry wins either way: a committed row with pending false answers false here,
    // though IsSelected still answers true.
    return found != m_pending.end() ? found->second : IsSelected(item);
}

bool CListSelection::GetPending(const void* item) const {
    auto found = m_pending.find(item);
    // No entry and a pending deselection both answer false.
    return found != m_pending.end() && found->second;
}

void CListSelection::RemovePending(const void* item) {
    m_pending.erase(item);
}

void CListSelection::SetSelected(const void* item, bool selected) {
    if (selected)
        m_selected.insert(item);
    else
        m_selected.erase(item);
}

void CListSelection::SetPending(const void* item, bool selected) {
    m_pending[item] = selected;
}

} // namespace ondrix::konfa
