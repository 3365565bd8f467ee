// The selection of a list of rows.
#pragma once

#include <map>
#include <set>

// The selection of a list of rows: a committed set, and the tentative changes of a mouse or keyboard
// gesture in progress, which count as the state of their rows until committed or discarded.

namespace ondrix::konfa {

class CListSelection {
public:
    virtual ~CListSelection() = default;
    virtual void Clear();
    virtual void DiscardPending();
    virtual void CommitPending();
    virtual void Remove(const void* item);
    virtual bool HasSelection() const;
    virtual bool IsSelected(const void* item) const;
    virtual bool IsEffectivelySelected(const void* item) const;
    virtual bool GetPending(const void* item) const;
    virtual void RemovePending(const void* item);
    virtual void SetSelected(const void* item, bool selected);
    virtual void SetPending(const void* item, bool selected);

private:
    std::map<const void*, bool> m_pending;
    std::set<const void*> m_selected;
};

} // namespace ondrix::konfa
